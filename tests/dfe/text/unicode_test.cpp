/*
 * Checks helpers that validate, measure, cut, search, trim and convert text in UTF-8, Windows-1252
 * and Latin-1. Most tests loop over a table of inputs and exact results, and the EXPECT macros let
 * a loop go on after a failure, with the streamed input naming the broken row. Lengths and
 * positions are expected in characters, not bytes, and malformed UTF-8 must give a defined result.
 * The tests share no state, so their order does not matter.
 */
#include "dfe/text/unicode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orv {
namespace {

TEST(UnicodeTest, Utf8Validation) {
  // The rows sit on the edges of the valid ranges: F4 8F BF BF is the last code point and F4 90 80
  // 80 the one after it. An overlong form carries a value that fits in fewer bytes: C0 AF holds
  // the bits of 0x2F, which is a plain "/", so accepting it would give one character two
  // spellings.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"abc", true},
      {"ação", true},
      {"\xE2\x82\xAC", true},           // U+20AC
      {"\xF0\x9F\x98\x80", true},       // U+1F600
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xEF\xBF\xBF", true},           // U+FFFF
      {"\xC0\xAF", false},              // overlong "/"
      {"\xC1\xBF", false},              // overlong
      {"\xE0\x80\xAF", false},          // overlong
      {"\xF0\x80\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},          // surrogate U+D800
      {"\xED\xBF\xBF", false},          // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
      {"\x80", false},                  // lone continuation
      {"a\xC3", false},                 // truncated
      {"\xC3\x28", false},              // bad continuation
      {"S\xE3o", false},                // Latin-1
      {"\xFF", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

TEST(UnicodeTest, LengthCountsCharacters) {
  // A byte that starts no complete sequence counts as one character, so "S\xE3o" has length 3
  // although E3 announces three bytes. The emoji literal is split before "a" because a hex escape
  // takes in every hex digit that follows it.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"ação", 4},
      {"\xF0\x9F\x98\x80"
       "a",
       2},
      {"€5", 2},
      {"S\xE3o", 3},
      {"\xC3", 1},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(Utf8Length(text), length) << text;
}

TEST(UnicodeTest, CopyIsOneBasedOnCharactersAndNeverThrows) {
  struct Case {
    const char* text;
    // Signed, so that rows can pass zero and negative values. An index below 1 starts at the first
    // character without shortening the count: index 0 with count 2 gives "aç".
    std::ptrdiff_t index, count;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"ação", 1, 4, "ação"}, {"ação", 2, 2, "çã"}, {"ação", 3, 10, "ão"},
      {"ação", 4, 1, "o"},    {"ação", 5, 1, ""},   {"ação", 0, 2, "aç"},
      {"ação", -5, 1, "a"},   {"ação", 1, 0, ""},   {"ação", 1, -1, ""},
      {"abc", 100, 5, ""},    {"", 1, 3, ""},       {"S\xE3o!", 2, 2, "\xE3o"},
      {"x€y", 2, 1, "€"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Copy(c.text, c.index, c.count), c.expected)
        << c.text << " " << c.index << " " << c.count;
}

// The result is a one-based character position, or 0 for no match. The offset sets where the
// search starts, itself included, but the result still counts from the start of the text: "a" in
// "banana" from 3 is found at 4. In "a§b§" the second "§" is character 4 although it begins at the
// fifth byte.
TEST(UnicodeTest, PosCountsCharactersAndMatchesWholeCharacters) {
  struct Case {
    const char* sub;
    const char* text;
    std::size_t offset;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"ç", "ação", 1, 2},
      {"o", "ação", 1, 4},
      {"ão", "ação", 1, 3},
      {"x", "ação", 1, 0},
      {"", "abc", 1, 0},
      {"a", "banana", 3, 4},
      {"a", "banana", 6, 6},
      {"a", "banana", 7, 0},
      {"a", "abc", 0, 1},
      {"abcd", "abc", 1, 0},
      {"\xA7", "§", 1, 0},  // a byte inside a character
                            // is no match
      {"§", "a§b§", 3, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Pos(c.sub, c.text, c.offset), c.expected)
        << "'" << c.sub << "' in '" << c.text << "' from " << c.offset;
}

TEST(UnicodeTest, TrimRemovesEveryControlCharacterAndBlank) {
  struct Case {
    // These are std::string and not const char* because some rows hold NUL bytes, which need an
    // explicit length to survive construction.
    std::string text, both, left, right;
  };
  const std::vector<Case> cases = {
      {"\t\r\n abc \x01\x1F", "abc", "abc \x01\x1F", "\t\r\n abc"},
      {std::string("\0x\0", 3), "x", std::string("x\0", 2), std::string("\0x", 2)},
      {" a\xC2\xA0", "a\xC2\xA0", "a\xC2\xA0", " a\xC2\xA0"},  // no-break space stays
      {" \t\n", "", "", ""},
      {"ação", "ação", "ação", "ação"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.text), c.both) << c.text;
    EXPECT_EQ(TrimLeft(c.text), c.left) << c.text;
    EXPECT_EQ(TrimRight(c.text), c.right) << c.text;
  }
}

// Only the ASCII letters change; bytes of multi-byte characters pass through, so lengths and
// offsets stay valid. That is also why "ação" and "AÇÃO" do not compare as the same text.
TEST(UnicodeTest, AsciiCaseMappingKeepsBytePositions) {
  EXPECT_EQ(UpperAscii("ação Ç nfe-4"), "AçãO Ç NFE-4");
  EXPECT_EQ(LowerAscii("AÇÃO ç NFe"), "aÇÃo ç nfe");
  EXPECT_TRUE(SameTextAscii("NFe", "nfE"));
  EXPECT_TRUE(SameTextAscii("", ""));
  EXPECT_FALSE(SameTextAscii("ação", "AÇÃO"));
  EXPECT_FALSE(SameTextAscii("ab", "abc"));
}

TEST(UnicodeTest, Cp1252TableRoundTripsEveryByte) {
  std::set<char32_t> seen;
  // The counter is an int because an unsigned char would wrap to 0 and never reach 256.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = Cp1252ToUtf8(byte);
    EXPECT_TRUE(IsValidUtf8(utf8)) << b;
    EXPECT_EQ(Utf8ToCp1252(utf8), byte) << b;
    const char32_t cp = Cp1252ToUnicode(static_cast<unsigned char>(b));
    EXPECT_EQ(UnicodeToCp1252(cp), b) << b;
    seen.insert(cp);
  }
  // 256 distinct code points mean that no two bytes share one, which the way back to bytes depends
  // on.
  EXPECT_EQ(seen.size(), 256u);
}

TEST(UnicodeTest, Cp1252Characters) {
  // Bytes without a Windows-1252 character, such as 0x81 and 0x8D, map to the control character of
  // the same number, which keeps the table reversible.
  const std::vector<std::pair<unsigned char, char32_t>> cases = {
      {0x41, U'A'},   {0x80, U'€'},   {0x81, 0x0081}, {0x83, U'ƒ'}, {0x8A, U'Š'}, {0x8D, 0x008D},
      {0x8F, 0x008F}, {0x90, 0x0090}, {0x93, U'“'},   {0x96, U'–'}, {0x99, U'™'}, {0x9D, 0x009D},
      {0x9F, U'Ÿ'},   {0xA0, 0x00A0}, {0xE3, U'ã'},   {0xFF, U'ÿ'},
  };
  for (const auto& [byte, cp] : cases) EXPECT_EQ(Cp1252ToUnicode(byte), cp) << int(byte);
  // U+0080 has no byte of its own, since byte 0x80 already stands for the euro sign.
  EXPECT_EQ(UnicodeToCp1252(0x0080), -1);
  EXPECT_EQ(UnicodeToCp1252(0x4E2D), -1);
  // A character without a byte becomes one replacement, however many UTF-8 bytes it had.
  EXPECT_EQ(Utf8ToCp1252("ação €漢"), "a\xE7\xE3o \x80?");
  EXPECT_EQ(Utf8ToCp1252("漢x", '_'), "_x");
}

TEST(UnicodeTest, DecodeUtf8OrAnsi) {
  // Valid UTF-8 comes back unchanged. The bytes of "ç\xE7" are C3 A7 E7; the last one breaks the
  // sequence, so all three are read singly as "Ã", "§" and "ç".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"São", "São"},   {"S\xE3o", "São"}, {"\x93x\x94 \x80", "“x” €"},
      {"ç\xE7", "Ã§ç"},  // one invalid byte makes the whole text Windows-1252
      {"", ""},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(DecodeUtf8OrAnsi(bytes), text) << bytes;
}

TEST(UnicodeTest, NarrowToLatin1KeepsLatin1AndRefusesWhatHasNoPlainEquivalent) {
  struct Case {
    std::string text;
    std::string narrowed;
    // Characters that could not be narrowed stay in the text and are listed here once each, in
    // order of first appearance: the euro sign occurs twice in its row but is listed once.
    std::u32string unnarrowed;
  };
  const std::vector<Case> cases = {
      {"Ação nº 1ª ½ «x» ¿", "Ação nº 1ª ½ «x» ¿", {}},  // Latin-1 as it is
      {"“Oferta” ‘já’ – válida… até 10—20 − 3 ″",
       "\"Oferta\" 'já' - válida... até 10-20 - 3 \"",
       {}},
      {"Œuvre Šíp Žal ƒ ™ ‹a› ˆ˜ • x", "OEuvre Síp Zal f TM <a> ^~ - x", {}},
      {"a\u00a0b\u2009c\u200bd\ufeffe\u2060f", "a\u00a0b cdef", {}},  // blanks, invisible marks
      // Windows-1252 bytes read as Latin-1 controls; an undefined byte stays a control.
      {"\u0093x\u0094 \u0096 \u0081", "\"x\" - \u0081", {0x81}},
      {"R$ 10 € ✓ 😀 €", "R$ 10 € ✓ 😀 €", {0x20AC, 0x2713, 0x1F600}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    std::u32string unnarrowed;
    EXPECT_EQ(NarrowToLatin1(c.text, unnarrowed), c.narrowed) << c.text;
    EXPECT_EQ(unnarrowed, c.unnarrowed) << c.text;
  }
}

TEST(UnicodeTest, CodePoints) {
  const std::string text = "a€\xF0\x9F\x98\x80";
  // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
  // inside the braces.
  EXPECT_EQ(Utf8ToCodePoints(text), (std::u32string{U'a', 0x20AC, 0x1F600}));
  EXPECT_EQ(CodePointsToUtf8(Utf8ToCodePoints(text)), text);
  // A stray byte is read as its Windows-1252 character.
  EXPECT_EQ(Utf8ToCodePoints("x\x80\xE3"), (std::u32string{U'x', 0x20AC, 0xE3}));
  std::string out;
  // A surrogate and a value above U+10FFFF cannot be encoded, so each appends U+FFFD, the bytes EF
  // BF BD.
  AppendUtf8(out, 0xD800);
  AppendUtf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orv
