/*
 * Runs the text helpers over tables of input and expected output, most rows standing for one edge
 * of a rule. Empty text is tried on nearly every helper, because the answer differs: one gives
 * "0", one a pair of quotes, others nothing. Accented letters appear throughout so that a helper
 * working on bytes instead of characters fails.
 */
#include "data/routines/text_routines.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(TextRoutinesTest, DigitsAndDots) {
  const Case digits[] = {
      {"(41) 3333-4444", "4133334444"}, {"abc", ""}, {"", ""}, {"1.234,5ção9", "123459"}};
  for (const Case& c : digits) {
    EXPECT_EQ(SoNumeros(c.in), c.out) << c.in;
    EXPECT_EQ(ExtraiDigitos(c.in), c.out) << c.in;
  }
  // The "0" stands only for text that was empty from the start: "." loses its one point and stays
  // "".
  const Case dots[] = {
      {"", "0"}, {"1.234.567", "1234567"}, {"a..b", "ab"}, {".", ""}, {"12-34", "12-34"}};
  for (const Case& c : dots) EXPECT_EQ(TIRAPONTO(c.in), c.out) << c.in;
}

TEST(TextRoutinesTest, Replacements) {
  // Inner quotes are doubled, then the outer pair is added: two quotes become four, plus two makes
  // six.
  const Case quoted[] = {{"", "''"}, {"abc", "'abc'"}, {"D'Ávila", "'D''Ávila'"}, {"''", "''''''"}};
  for (const Case& c : quoted) EXPECT_EQ(QuotedString(c.in), c.out) << c.in;
  EXPECT_EQ(StrDateToSQLDate("05/03/2026"), "05.03.2026");
  // Only the comma changes; a point already in the text stays, hence two points here.
  EXPECT_EQ(FormatValorPix("1.234,56"), "1.234.56");
  EXPECT_EQ(FormatValorPix("10,50"), "10.50");
}

TEST(TextRoutinesTest, CopyFromTheRight) {
  const std::string key = "35250162023453000160550010000001231123456785";
  // A stored message ending with the key and one more character.
  EXPECT_EQ(CopiaDaDireita("Rejeicao: chave " + key + "]", 2, 44), key);
  EXPECT_EQ(CopiaDaDireita("abcdef", 1, 2), "ef");
  // The second argument is the position of the last character taken, counted from the right
  // starting at 1, and the third is how many to take. Here position 2 is "e", and three characters
  // ending there are "cde".
  EXPECT_EQ(CopiaDaDireita("abcdef", 2, 3), "cde");
  EXPECT_EQ(CopiaDaDireita("abc", 2, 44), "ab");  // shorter than asked
  EXPECT_EQ(CopiaDaDireita("abc", 5, 2), "");
  EXPECT_EQ(CopiaDaDireita("", 2, 44), "");
  EXPECT_EQ(CopiaDaDireita("maçã!", 2, 2), "çã");  // characters, not bytes
}

TEST(TextRoutinesTest, Telephones) {
  // Digits are grouped from the right: 13 of them split as 5, 504, 1, 9999 and 8888. With 15 the
  // text comes back as it was typed.
  const Case cases[] = {
      {"", ""},
      {"abc", ""},
      {"123", "123"},
      {"1234567", "1234567"},
      {"33334444", "3333-4444"},
      {"933334444", "9 3333-4444"},
      {"(41) 3333-4444", "(41) 3333-4444"},
      {"4133334444", "(41) 3333-4444"},
      {"41 9 9999-8888", "(41)9 9999-8888"},
      {"041999998888", "(041)9 9999-8888"},
      {"5504199998888", "5 (504)1 9999-8888"},
      {"55041999998888", "55 (041)9 9999-8888"},
      {"+55 041 99999-88881", "+55 041 99999-88881"},  // 15 digits
  };
  for (const Case& c : cases) EXPECT_EQ(FormataFone(c.in), c.out) << c.in;
}

TEST(TextRoutinesTest, Masks) {
  struct MaskCase {
    std::string mask, text, out;
  };
  // After the mask come two fields: 0 means the literals are inserted, 1 that the text already
  // holds them; then the character for unfilled places.
  const MaskCase cases[] = {
      {"(99) 9999-9999;0;_", "4133334444", "(41) 3333-4444"},
      {"(99) 9999-9999;0;_", "41333", "(41) 333_-____"},  // blanks fill the rest
      {"(99) 9999-9999;0;*", "41", "(41) ****-****"},
      {"9999-9999", "123456789", "1234-5678"},         // extra characters dropped
      {"99/99/9999;1;_", "05/03/2026", "05/03/2026"},  // literals held in the text
      {"99/99/9999;0;_", "05032026", "05/03/2026"},
      {"99-99;0;_", "çãõé", "çã-õé"},
  };
  for (const MaskCase& c : cases) EXPECT_EQ(FormataMascara(c.mask, c.text), c.out) << c.mask;
}

TEST(TextRoutinesTest, CpfAndCnpjPunctuation) {
  // Length alone picks the pattern, 11 or 14 digits; the other lengths tried give an empty string.
  const Case cases[] = {
      {"52998224725", "529.982.247-25"},
      {"11222333000181", "11.222.333/0001-81"},
      {"5299822472", ""},
      {"112223330001811", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatarCPFCNPJ(c.in), c.out) << c.in;
}

TEST(TextRoutinesTest, WideCopy) {
  EXPECT_EQ(TextoParaPWideChar("ação"), u"ação");
  // One character of four UTF-8 bytes must become two UTF-16 units, a surrogate pair.
  EXPECT_EQ(TextoParaPWideChar("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
  EXPECT_EQ(TextoParaPWideChar(""), u"");
}

}  // namespace
}  // namespace orv
