/*
 * Checks a library of helpers for UTF-8 text: padding, filters, search and replace, splitting,
 * wrapping, accent removal, code pages, number parsing, EAN-13 digits, state codes and named
 * properties. Tables pair an input or a ready result with the expected value, and a short loop
 * compares them. The recurring distinction is between characters and bytes: accented rows show
 * which of the two a helper counts. The tests share no mutable state, so their order does not
 * matter, but the state table test reads a CSV file from the source tree.
 */
#include "dfe/text/text_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

using Items = std::vector<std::string>;

// ---- Padding and cutting ----

TEST(TextUtilsTest, FitWidthCountsCharactersAndCutsOnTheRight) {
  // The results are computed while the table is built, so an exception from one helper ends the
  // test before any row is compared. The name is what identifies a failed row.
  struct Case {
    const char* name;
    std::string got, want;
  };
  // "ação" has 4 characters but 6 bytes, so a width of 6 adds two dots when characters are counted
  // and none when bytes are. Text that is too long loses its end even in the left-filling helpers:
  // "12345" cut to 3 is "123". Centring "ab" in 7 leaves 5 places, 2 on the left and 3 on the
  // right. Zero filling treats the number as text, so -5 in 4 places becomes "00-5", with the
  // zeros before the sign.
  const Case cases[] = {
      {"right fill multibyte", FitWidthFillRight("ação", 6, '.'), "ação.."},
      {"right cut multibyte", FitWidthFillRight("ação", 2, '.'), "aç"},
      {"right exact", FitWidthFillRight("ação", 4, '.'), "ação"},
      {"right fill multibyte char", FitWidthFillRight("a", 3, U'ÿ'), "aÿÿ"},
      {"left fill", FitWidthFillLeft("ção", 5, '*'), "**ção"},
      {"left cut keeps the start", FitWidthFillLeft("12345", 3, '0'), "123"},
      {"left zero width", FitWidthFillLeft("abc", 0, '0'), ""},
      {"left negative width", FitWidthFillLeft("abc", -2, '0'), ""},
      {"centre odd room right", FitWidthCentre("ab", 7, '-'), "--ab---"},
      {"centre multibyte", FitWidthCentre("é", 4, '.'), ".é.."},
      {"centre cut", FitWidthCentre("abcdef", 3, '.'), "abc"},
      {"bytes right counts bytes", FitBytesFillRight("ação", 6, '.'), "ação"},
      {"bytes right fill", FitBytesFillRight("ab", 4, '.'), "ab.."},
      {"bytes left cut", FitBytesFillLeft("12345", 3, '0'), "123"},
      {"bytes left fill", FitBytesFillLeft("7", 3, '0'), "007"},
      {"bytes centre", FitBytesCentre("ab", 5, '*'), "*ab**"},
      {"zero integer", ZeroFillInteger(7, 3), "007"},
      {"zero negative before sign", ZeroFillInteger(-5, 4), "00-5"},
      {"zero longer keeps start", ZeroFillNumber(12345, 3), "123"},
      {"zero int64", ZeroFillNumber(std::numeric_limits<std::int64_t>::max(), 20),
       "09223372036854775807"},
      {"zero text trimmed", ZeroFillText(" 42 ", 5), "00042"},
      {"left text", LeftText("ação", 3), "açã"},
      {"right text", RightText("ação", 2), "ão"},
      {"right text longer count", RightText("ab", 5), "ab"},
      {"right text none", RightText("ab", 0), ""},
      {"blanks", BlankString(3), "   "},
      {"hyphens", HyphenString(2), "--"},
      {"equals none", EqualsSignString(-1), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(TextLength("ação"), 4u);
}

TEST(TextUtilsTest, JustifyAtSeparatorsSpreadsTheRoomOverTheSeparators) {
  // The separator marks where the room goes and does not survive in the result; fill is what takes
  // its place. With trim, outer blanks go before anything is counted.
  struct Case {
    std::string text;
    int width;
    char32_t separator, fill;
    bool trim;
    std::string want;
  };
  // The room is the width less the characters that are not separators, shared over the separators
  // with the remainder going to later runs. For "a|b|c|d" at 12, four letters leave 8 places for
  // three runs, which get 2, 3 and 3. Text over the width is cut before that: at 5, "a|b|c|d" is
  // first reduced to "a|b|c", so the last letter is lost and the two remaining runs get one place
  // each.
  const Case cases[] = {
      {"a|b|c", 9, '|', ' ', false, "a   b   c"},
      {"a|b|c", 10, '|', ' ', false, "a   b    c"},  // the odd character goes to the last run
      {"a|b|c|d", 12, '|', '.', false, "a..b...c...d"},
      {"ab", 5, '|', '.', false, "ab..."},       // no separator: filled on the right
      {"a b", 6, ' ', ' ', false, "a    b"},     // separator equal to the fill
      {"a|b|c|d", 5, '|', '-', false, "a-b-c"},  // cut to the width first
      {" a|b ", 7, '|', '.', true, "a.....b"},   // trimmed before counting
      {" a|b ", 7, '|', '.', false, " a...b "},  // not trimmed
      {" a ", 5, ' ', '.', true, "a...."},       // trimming removes every separator
      {"ç|ã", 5, '|', '.', false, "ç...ã"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JustifyAtSeparators(c.text, c.width, c.separator, c.fill, c.trim), c.want)
        << "'" << c.text << "' width " << c.width;
}

// ---- Filters and tests ----

TEST(TextUtilsTest, FiltersKeepOnlyTheirCharacters) {
  struct Case {
    const char* name;
    std::string got, want;
  };
  // Letters here mean ASCII letters, so "ação" keeps just "ao". A CharSet covers codes up to 255:
  // ç fits, but € is U+20AC, so naming it in the set has no effect and it is filtered out.
  // RemoveNumberPunctuation works the other way round, dropping punctuation and blanks but keeping
  // the letter x.
  const Case cases[] = {
      {"digits", KeepDigits("CNPJ 12.345/0001-9ç"), "1234500019"},
      {"digits second name", StripNonDigits("(11) 9-8"), "1198"},
      {"letters ascii only", KeepLetters("ação 1b"), "aob"},
      {"letters and digits", KeepLettersAndDigits("R$ 1,5x"), "R15x"},
      {"set with latin-1", KeepCharsInSet("açúcar-1", MakeCharSet("aç-")), "aça-"},
      {"set never above 255", KeepCharsInSet("a€b", MakeCharSet("a€")), "a"},
      {"number punctuation", RemoveNumberPunctuation("(11) 3.456-7/8,9x"), "113456789x"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(TextUtilsTest, WholeTextTests) {
  struct Case {
    std::string text;
    bool digits, letters, lettersOrDigits, hex, binary;
  };
  // Empty text is the case to watch: it fails the digits test but passes the other four, so a
  // caller that needs content must check for it separately. Accented letters fail all five tests
  // because the classes are ASCII.
  const Case cases[] = {
      {"", false, true, true, true, true},        {"0123", true, false, true, true, false},
      {"0101", true, false, true, true, true},    {"abcF", false, true, true, true, false},
      {"12a", false, false, true, true, false},   {"g1", false, false, true, false, false},
      {"1 2", false, false, false, false, false}, {"é", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAllDigits(c.text), c.digits) << "'" << c.text << "'";
    EXPECT_EQ(IsAllLetters(c.text), c.letters) << "'" << c.text << "'";
    EXPECT_EQ(IsAllLettersOrDigits(c.text), c.lettersOrDigits) << "'" << c.text << "'";
    EXPECT_EQ(IsAllHexDigits(c.text), c.hex) << "'" << c.text << "'";
    EXPECT_EQ(IsAllBinaryDigits(c.text), c.binary) << "'" << c.text << "'";
  }
  EXPECT_TRUE(IsBase64Char('+'));
  // '=' is padding and not part of the Base64 alphabet, so the character test refuses it although
  // IsBase64Text accepts it at the end.
  EXPECT_FALSE(IsBase64Char('='));
  EXPECT_FALSE(IsLetterChar(U'é'));
  EXPECT_FALSE(IsDigitChar(U'\u0661'));  // a digit of another script
  EXPECT_TRUE(IsHexDigitChar('f'));
  EXPECT_FALSE(IsHexDigitChar('g'));
}

TEST(TextUtilsTest, IsBase64Text) {
  // Whole groups of four are required, with at most two '=' and those at the very end: "QQ=="
  // passes, "Q===" and "Q=QQ" do not. A line break is not skipped, so "QQ\n=" fails despite its
  // four characters. Because this is a std::map, a second row with the same key would be dropped
  // silently.
  const std::map<std::string, bool> cases = {
      {"QQ==", true},   {"QUI=", true},  {"QUJD", true},  {"QQ=", false},
      {"Q===", false},  {"", false},     {"====", false}, {"Q=QQ", false},
      {"QQ\n=", false}, {"ação", false}, {"a+/9", true},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(IsBase64Text(text), want) << "'" << text << "'";
}

TEST(TextUtilsTest, SmallPredicates) {
  // A blank counts as content; nothing is trimmed before the test for emptiness.
  EXPECT_FALSE(TextIsEmpty(" "));
  EXPECT_TRUE(TextIsEmpty(""));
  EXPECT_TRUE(TextIsNotEmpty(" "));
  EXPECT_TRUE(TextHasLength("ação", 4));
  EXPECT_FALSE(TextHasLength("ação", 6));
  EXPECT_TRUE(FloatIsZero(-0.0));
  // Zero is tested without a tolerance: 1e-300 counts as nonzero, while -0.0 equals zero.
  EXPECT_FALSE(FloatIsZero(1e-300));
  EXPECT_TRUE(FloatIsNonZero(1e-300));
  EXPECT_TRUE(IntIsZero(0));
  EXPECT_TRUE(IntIsNonZero(-1));
  EXPECT_TRUE(TextInList("b", {"a", "b"}));
  // List membership is case-sensitive, and an empty list contains nothing, not even the empty
  // text.
  EXPECT_FALSE(TextInList("B", {"a", "b"}));
  EXPECT_FALSE(TextInList("", {}));
}

// ---- Search and edit ----

TEST(TextUtilsTest, TextBetweenMarkers) {
  struct Case {
    std::string text, start, end;
    bool keep;
    std::string want;
  };
  // The search for the end marker starts behind the start marker. That makes "]x[y]z]" yield "y"
  // despite the earlier ']', and lets both markers be the same, as in "a-b-c". If either marker is
  // missing the result is empty, even with keep set, so a caller cannot tell a missing marker from
  // an empty content between two markers when keep is off.
  const Case cases[] = {
      {"<?xml?><NFe x>1</NFe><a/>", "<NFe", "</NFe>", false, " x>1"},
      {"<?xml?><NFe x>1</NFe><a/>", "<NFe", "</NFe>", true, "<NFe x>1</NFe>"},
      {"abc", "[", "]", false, ""},  // start marker absent
      {"abc", "[", "]", true, ""},
      {"[abc", "[", "]", false, ""},  // no end marker after the start
      {"[abc", "[", "]", true, ""},
      {"]x[y]z]", "[", "]", false, "y"},  // the end marker is searched after the start
      {"a-b-c", "-", "-", false, "b"},
      {"[]", "[", "]", true, "[]"},
      {"ação[é]", "[", "]", false, "é"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextBetweenMarkers(c.text, c.start, c.end, c.keep), c.want)
        << "'" << c.text << "' keep " << c.keep;
}

TEST(TextUtilsTest, CountingAndPositions) {
  // Counting moves on by one character after a hit, so overlapping hits count: "aa" occurs twice
  // in "aaa". ReplaceOccurrences differs, since its hits do not overlap. An empty pattern counts
  // as 0.
  EXPECT_EQ(CountOccurrences("aaa", "aa"), 2u);
  EXPECT_EQ(CountOccurrences("abcabc", "bc"), 2u);
  EXPECT_EQ(CountOccurrences("ããã", "ãã"), 2u);
  EXPECT_EQ(CountOccurrences("abc", ""), 0u);
  EXPECT_EQ(CountOccurrences("", "a"), 0u);

  // Positions start at 1, which leaves 0 free to mean not found. The two accented letters take two
  // bytes apiece, so the final "a" is character 6 but byte 8.
  EXPECT_EQ(LastPosOf("a", "ação a"), 6u);  // a character position, not a byte offset
  EXPECT_EQ(LastPosOf("ão", "ão ão"), 4u);
  EXPECT_EQ(LastPosOf("x", "abc"), 0u);
  EXPECT_EQ(LastPosOf("", "abc"), 0u);

  struct Nth {
    std::string pattern, bytes;
    int n;
    std::size_t want;
  };
  // These positions count bytes from 1, and hits may overlap: the second "aa" in "aaa" is at 2. An
  // n of 0, an n beyond the last hit and an empty pattern give 0.
  const Nth nths[] = {
      {"ab", "abab ab", 1, 1}, {"ab", "abab ab", 2, 3}, {"ab", "abab ab", 3, 6},
      {"ab", "abab ab", 4, 0}, {"aa", "aaa", 2, 2},     {"ab", "abab", 0, 0},
      {"", "abab", 1, 0},
  };
  for (const Nth& c : nths)
    EXPECT_EQ(PosOfNthOccurrence(c.pattern, c.bytes, c.n), c.want) << c.bytes << " n=" << c.n;

  // The third argument is the 1-based byte where the search begins, but the answer is still
  // counted from the start of the text: from 3, the hit is at 4. A start of 0 behaves like 1, and
  // one past the end finds nothing.
  EXPECT_EQ(BytePosFrom("b", "abcb", 1), 2u);
  EXPECT_EQ(BytePosFrom("b", "abcb", 3), 4u);
  EXPECT_EQ(BytePosFrom("b", "abcb", 5), 0u);
  EXPECT_EQ(BytePosFrom("b", "abcb", 0), 2u);
}

TEST(TextUtilsTest, ReplaceOccurrences) {
  struct Case {
    std::string text, pattern, replacement;
    unsigned flags;
    std::string want;
  };
  const unsigned all = rfReplaceAll;
  const unsigned allNoCase = rfReplaceAll | rfIgnoreCase;
  // Inserted text is not searched again; otherwise replacing "-" with "--" would not end. Without
  // rfReplaceAll the first hit alone is replaced. Case folding cannot simply flip one bit in the
  // Latin-1 range: × (U+00D7) and ÷ (U+00F7) differ by 32, just as À and à do, yet are unrelated
  // signs, so "÷" must leave "×" in place. An empty pattern returns the text unchanged.
  const Case cases[] = {
      {"a-b-c", "-", "+", 0, "a+b-c"},
      {"a-b-c", "-", "+", all, "a+b+c"},
      {"a-b-c", "-", "--", all, "a--b--c"},
      {"a--b", "--", "", all, "ab"},
      {"aaaa", "aa", "b", all, "bb"},  // hits do not overlap
      {"Nfe nFE NFE", "nfe", "X", allNoCase, "X X X"},
      {"Nfe nFE NFE", "nfe", "X", rfIgnoreCase, "X nFE NFE"},
      {"Nfe nFE nfe", "nfe", "X", all, "Nfe nFE X"},
      // Accented letters fold too; the signs × and ÷ and the sharp s have no other case.
      {"AçãoAÇÃO", "ação", "x", allNoCase, "xx"},
      {"São PAULO, SÃO paulo", "são paulo", "X", allNoCase, "X, X"},
      {"ÉÇ éç", "éç", "-", rfIgnoreCase, "- éç"},
      {"a×b A÷B", "÷", "-", allNoCase, "a×b A-B"},
      {"ßSS", "ß", "x", allNoCase, "xSS"},
      {"Ação", "AÇÃO", "x", all, "Ação"},
      {"1.2.3", ".", ",", allNoCase, "1,2,3"},
      {"abc", "", "x", all, "abc"},
      {"", "a", "b", all, ""},
      {"abc", "x", "y", all, "abc"},
      {"ação e ação", "ação", "acao", all, "acao e acao"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplaceOccurrences(c.text, c.pattern, c.replacement, c.flags), c.want)
        << "'" << c.text << "' '" << c.pattern << "' flags " << c.flags;

  std::string big;
  // Nine bytes per round make 180000 in all. Turning "&lt;" into "<" saves 3 bytes at each of
  // 20000 hits, which leaves 120000.
  for (int i = 0; i < 20000; ++i) big += "&lt;x&gt;";
  const std::string replaced = ReplaceOccurrences(big, "&lt;", "<", all);
  EXPECT_EQ(replaced.size(), big.size() - 20000 * 3);
  EXPECT_EQ(CountOccurrences(replaced, "<x&gt;"), 20000u);

  EXPECT_EQ(RemoveAllOccurrences("-", "a-b-"), "ab");
  // The longest pattern goes first; shortest first would leave "xml?>".
  EXPECT_EQ(RemoveByteStrings("<?xml?>a<?b", {"<?", "<?xml?>", ""}), "ab");
}

TEST(TextUtilsTest, Edits) {
  struct Case {
    const char* name;
    std::string got, want;
  };
  // StripTrailingText removes one ending at most; with no ending given, or an empty one, that
  // ending is CR LF, and a lone LF stays. StripLeadingZeros spares the last character, so "0000"
  // becomes "0" and not an empty text. The trim flag of TextOrDefault affects the test for
  // emptiness and not the value returned: " x " comes back with its blanks. NormalizeLineBreaks
  // takes CR LF as one break, and returns text made of nothing but blanks and breaks unchanged.
  const Case cases[] = {
      {"strip crlf", StripTrailingText("abc\r\n"), "abc"},
      {"strip one crlf only", StripTrailingText("abc\r\n\r\n", ""), "abc\r\n"},
      {"strip ending", StripTrailingText("abc.xml", ".xml"), "abc"},
      {"strip absent", StripTrailingText("abc", "x"), "abc"},
      {"strip lone lf kept", StripTrailingText("abc\n"), "abc\n"},
      {"zeros all", StripLeadingZeros("0000"), "0"},
      {"zeros empty", StripLeadingZeros(""), ""},
      {"zeros inner kept", StripLeadingZeros("00120"), "120"},
      {"zeros before letter", StripLeadingZeros("0a"), "a"},
      {"zeros single", StripLeadingZeros("0"), "0"},
      {"collapse", CollapseBlanks("  a   b  c \t"), "a b c"},
      {"collapse empty", CollapseBlanks(""), ""},
      {"default when blank trimmed", TextOrDefault("  ", "d", true), "d"},
      {"blank kept untrimmed", TextOrDefault("  ", "d", false), "  "},
      {"text itself untrimmed", TextOrDefault(" x ", "d", true), " x "},
      {"default when empty", TextOrDefault("", "d", false), "d"},
      {"breaks to marker", NormalizeLineBreaks("a\r\nb\rc\nd", "|"), "a|b|c|d"},
      {"breaks to lf", NormalizeLineBreaks("a\r\nb\rc", "\n"), "a\nb\nc"},
      {"breaks removed", NormalizeLineBreaks("a\r\n\r\nb", ""), "ab"},
      {"breaks to crlf", NormalizeLineBreaks("a\nb\r\n", "\r\n"), "a\r\nb\r\n"},
      {"blank text unchanged", NormalizeLineBreaks(" \r\n ", "|"), " \r\n "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  EXPECT_EQ(FirstListedDelimiter("a,b;c"), U';');  // list order, not text order
  EXPECT_EQ(FirstListedDelimiter("a|b"), U'|');
  // A blank is the answer when no listed delimiter occurs in the text.
  EXPECT_EQ(FirstListedDelimiter("abc"), U' ');
  EXPECT_EQ(FirstListedDelimiter("a#b;", "#"), U'#');
  EXPECT_EQ(FirstListedDelimiter("açb", "xç"), U'ç');
}

// ---- Splitting ----

TEST(TextUtilsTest, SplitDelimitedIsStrictAndUnquotes) {
  struct Case {
    std::string text;
    char32_t delimiter, quote;
    Items want;
  };
  // Inside quotes the delimiter is plain text, and a doubled quote stands for one. A quote left
  // open runs to the end, so "\"open,end" is one item. A trailing delimiter adds an empty last
  // item, yet empty text gives no items at all.
  const Case cases[] = {
      {"a,b,c", ',', '"', {"a", "b", "c"}},
      {"a, b ,c", ',', '"', {"a", " b ", "c"}},  // blanks do not split and stay
      {"\"x,y\",z", ',', '"', {"x,y", "z"}},
      {"a,b,", ',', '"', {"a", "b", ""}},
      {"", ',', '"', {}},
      {"\"say \"\"hi\"\"\",2", ',', '"', {"say \"hi\"", "2"}},
      {"a;;b", ';', '"', {"a", "", "b"}},
      {"'a|b'|c", '|', '\'', {"a|b", "c"}},
      {"\"open,end", ',', '"', {"open,end"}},
      {"ação;pão", ';', '"', {"ação", "pão"}},
  };
  for (const Case& c : cases) {
    Items got;
    EXPECT_EQ(SplitDelimited(c.text, c.delimiter, got, c.quote), static_cast<int>(c.want.size()))
        << c.text;
    EXPECT_EQ(got, c.want) << c.text;
  }
  // Items are appended to what the target already holds, and the return value counts the new ones:
  // 2 here, although the target ends with 3.
  Items target = {"keep"};
  EXPECT_EQ(SplitDelimited("x,y", ',', target), 2);
  EXPECT_EQ(target, (Items{"keep", "x", "y"}));
  EXPECT_EQ(SplitToArray(';', "1;\"2;3\""), (Items{"1", "2;3"}));
}

TEST(TextUtilsTest, SplitQuotedSkipsControlsAfterDelimiters) {
  struct Case {
    std::string text;
    char32_t quote, delimiter;
    Items want;
  };
  // Blanks and control characters directly after a delimiter are skipped, so "a, " ends in an
  // empty item and "a, b" gives a bare "b". The first item has no delimiter before it and keeps
  // its leading blank. Note the argument order, quote before delimiter, the reverse of
  // SplitDelimited.
  const Case cases[] = {
      {"a, b,\t c", '"', ',', {"a", "b", "c"}},
      {"\"x, y\", z", '"', ',', {"x, y", "z"}},
      {"a,", '"', ',', {"a", ""}},
      {"a, ", '"', ',', {"a", ""}},
      {" a,b", '"', ',', {" a", "b"}},
      {"'it''s',x", '\'', ',', {"it's", "x"}},
      {"1; 2", '"', ';', {"1", "2"}},
      {"", '"', ',', {}},
  };
  for (const Case& c : cases) {
    // The old content must be gone afterwards: unlike SplitDelimited, SplitQuoted replaces the
    // target.
    Items got = {"old"};
    SplitQuoted(c.text, got, c.quote, c.delimiter);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

TEST(TextUtilsTest, StartsWithListedItem) {
  struct Case {
    std::string text, list;
    bool want;
  };
  // An item counts only when a bar closes it, so the final "NFe" of "|CTe|NFe" is not considered.
  // The match is a prefix test, which lets "NFe123" through and refuses "MDFe". An empty item
  // between two bars does not match empty text.
  const Case cases[] = {
      {"NFe123", "|CTe|NFe|", true},
      {"MDFe", "|CTe|NFe|", false},
      {"NFe", "|CTe|NFe", false},
      {"x", "||x|", true},
      {"", "||", false},
      {"abc", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StartsWithListedItem(c.text, c.list), c.want) << c.text << " in " << c.list;
}

TEST(TextUtilsTest, SplitLinesAtEveryKindOfBreak) {
  struct Case {
    std::string text;
    std::vector<std::string_view> want;
  };
  // CR LF is one break, while LF CR is two and leaves an empty line between them. The break that
  // ends the text opens no further line: "a\n" is one line and "a\r\n\r\n" is two. That differs
  // from SplitDelimited, where a trailing delimiter does add an empty item. The expected lines are
  // views of string literals, which outlive the test.
  const Case cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"\n\nb", {"", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.want) << "\"" << c.text << "\"";
}

TEST(TextUtilsTest, Wrapping) {
  struct Case {
    const char* name;
    std::string got, want;
  };
  const CharSet blank = MakeCharSet(" ");
  // WrapBytesToWidth ends its lines with LF, the last one included; a limit of 2 lines drops the
  // remaining "gh", and a width of 0 returns the text as it came. WrapTextAtBreaks joins with CR
  // LF and leaves the break character at the end of its line. At width 10, "Rua das Fl" is cut
  // back to just after the last blank, giving "Rua das ", and the remaining "Flores 123" fits
  // exactly. With no break character in reach, the text is cut at the width.
  const Case cases[] = {
      {"bytes plain", WrapBytesToWidth("abcdefgh", 3), "abc\ndef\ngh\n"},
      {"bytes padded", WrapBytesToWidth("abcdefgh", 3, 0, true), "abc\ndef\ngh \n"},
      {"bytes line limit", WrapBytesToWidth("abcdefgh", 3, 2), "abc\ndef\n"},
      {"bytes own breaks", WrapBytesToWidth("ab\r\ncd", 5, 0, true), "ab   \ncd   \n"},
      {"bytes empty line kept", WrapBytesToWidth("a\n\nb", 4), "a\n\nb\n"},
      {"bytes empty", WrapBytesToWidth("", 3), ""},
      {"bytes no width", WrapBytesToWidth("abc", 0), "abc"},
      {"text at blank", WrapTextAtBreaks("Rua das Flores 123", 10, blank),
       "Rua das \r\nFlores 123"},
      {"text no break", WrapTextAtBreaks("abcdefghij", 4, blank), "abcd\r\nefgh\r\nij"},
      {"text multibyte", WrapTextAtBreaks("ação, pão", 6, MakeCharSet(",")), "ação,\r\n pão"},
      {"text own breaks", WrapTextAtBreaks("ab\ncd\r\n", 10, blank), "ab\r\ncd\r\n"},
      {"text short", WrapTextAtBreaks("abc", 3, blank), "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// ---- Accents ----

TEST(TextUtilsTest, RemoveAccentsLeavesPrintableAscii) {
  const std::map<std::string, std::string> cases = {
      {"Ação nº 5", "Acao n  5"},
      {"São Paulo", "Sao Paulo"},
      {"ÀÁÂÃÄÅÆ", "AAAAAAA"},
      {"Çç", "Cc"},
      {"ÈÉÊËèéêë", "EEEEeeee"},
      {"ÌÍÎÏìíîï", "IIIIiiii"},
      {"Ðð Ññ", "Do Nn"},
      {"ÒÓÔÕÖòóôõö", "OOOOOooooo"},
      {"ÙÚÛÜùúûü", "UUUUuuuu"},
      {"ß×÷Øø", "Bx/00"},
      {"ÞþÝýÿ", "bbYyy"},
      {"°§ª€", "    "},  // 128-191 become blanks
      {std::string("a\tb\x01", 4), "a b "},
      {"a\r\nb\bc", "a\r\nb\bc"},
      {"漢", "?"},  // not in the code page
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(RemoveAccents(text), want) << text;
  // Bytes below 192 come back unchanged here, 128 to 191 included, so the blanks that
  // RemoveAccents gives for that range come from a separate step in it.
  for (int b = 0; b < 192; ++b)
    EXPECT_EQ(AccentFreeChar(static_cast<std::uint8_t>(b)), b) << "byte " << b;
}

// ---- Code pages ----

TEST(TextUtilsTest, CodePages) {
  struct Case {
    const char* name;
    std::string got, want;
  };
  // The pages differ at byte 0x80: it is € in 1252 but the control character U+0080 in 28591,
  // which has no € and writes '?' instead. Page 0 is expected to encode ç as 1252 does. On the way
  // in, a broken UTF-8 byte becomes U+FFFD, one per byte, so a cut three-byte sequence gives two.
  // ConvertCodePage takes the target page before the source page. The literal "a\xE7" "b" is split
  // because b is a hexadecimal digit and would otherwise join the escape.
  const Case cases[] = {
      {"to 1252", TextToCodePage("ação €", 1252), "a\xE7\xE3o \x80"},
      {"to system page", TextToCodePage("ç", 0), "\xE7"},
      {"to latin-1", TextToCodePage("ação €", 28591), "a\xE7\xE3o ?"},
      {"to ascii", TextToCodePage("ação €", 20127), "a??o ?"},
      {"to utf-8", TextToCodePage("ação", 65001), "ação"},
      {"from 1252", CodePageToText("\xE7\x80", 1252), "ç€"},
      {"from latin-1", CodePageToText("\xE7\x80", 28591), "ç\u0080"},
      {"from ascii", CodePageToText("a\xE7", 20127), "a?"},
      {"from utf-8", CodePageToText("ação", 65001), "ação"},
      {"from bad utf-8",
       CodePageToText("a\xE7"
                      "b",
                      65001),
       "a\uFFFDb"},
      {"from cut utf-8", CodePageToText("\xE2\x82", 65001), "\uFFFD\uFFFD"},
      {"convert", ConvertCodePage("\xE7", 65001, 1252), "ç"},
      {"fit to ansi", FitToAnsiCodePage("ação €漢"), "ação €?"},
      {"bytes as ansi", BytesToText("\xE7", false), "ç"},
      {"bytes as utf-8", BytesToText("\xC3\xA7", true), "ç"},
      {"bad utf-8 falls back", BytesToText("\xE7", true), "ç"},
      {"ansi round trip", AnsiBytesToText(TextToAnsiBytes("Ação")), "Ação"},
      {"utf-8 bytes", Utf8BytesAsAnsi("ç"), "\xC3\xA7"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  // The message has to name the rejected page, so the exception is inspected by hand. ADD_FAILURE
  // does not leave the test, and the check after this block still runs.
  try {
    TextToCodePage("a", 437);
    ADD_FAILURE() << "code page 437 accepted";
  } catch (const EOrvDFeException& e) {
    EXPECT_NE(std::string(e.what()).find("437"), std::string::npos) << e.what();
  }
  EXPECT_THROW(CodePageToText("a", 932), EOrvDFeException);
}

// ---- Numbers ----

// Outside text in an error, a memo or a log line: short, printable, one line where it must be.
TEST(TextUtilsTest, ExcerptsOfOutsideText) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string excerpt, bounded, single;
  };
  const std::string acao = "a\xC3\xA7\xC3\xA3o";  // "ação"
  // The limit counts bytes, and the note after a cut gives the full size. "ação" cut at 2 would
  // split ç, whose bytes are the second and third, so just "a" is kept; at 3 the ç fits.
  // ReplyExcerpt turns each control character into a blank, which makes CR LF two blanks;
  // SingleLine writes " | " for a whole line break; BoundedText changes nothing but the length, so
  // bytes that are not UTF-8 stay as they are.
  const Case cases[] = {
      {"curto", 10, "curto", "curto", "curto"},
      {"a\r\nb\rc\nd\te\x7F", 100, "a  b c d e ", "a\r\nb\rc\nd\te\x7F", "a | b | c | d e "},
      {"0123456789", 4, "0123... (10 bytes)", "0123... (10 bytes)", "0123... (10 bytes)"},
      // Never half a character: "ç" is two bytes.
      {acao, 2, "a... (6 bytes)", "a... (6 bytes)", "a... (6 bytes)"},
      {acao, 3, "a\xC3\xA7... (6 bytes)", "a\xC3\xA7... (6 bytes)", "a\xC3\xA7... (6 bytes)"},
      // Not UTF-8: read as Windows-1252.
      {"a\xE7\xE3o", 100, acao, "a\xE7\xE3o", acao},
      {"x\r\n", 2, "x ... (3 bytes)", "x\r... (3 bytes)", "x | ... (3 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplyExcerpt(c.text, c.max), c.excerpt);
    EXPECT_EQ(BoundedText(c.text, c.max), c.bounded);
    EXPECT_EQ(SingleLine(c.text, c.max), c.single);
  }
  // The 16 extra bytes are the note "... (5000 bytes)" with its leading dots, so this sum depends
  // on the size having four digits.
  EXPECT_EQ(ReplyExcerpt(std::string(5000, 'x')).size(), kTamanhoMaximoTrecho + 16);
}

TEST(TextUtilsTest, StartupSettingsAreBrazilianWhateverTheMachine) {
  const RegionalFormatSettings fs = StartupFormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, '.');
  EXPECT_EQ(fs.DateSeparator, '/');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "dd/mm/yyyy");
  // The settings must also work when handed to FormatFloat, where the mask's ',' becomes a '.' in
  // the output.
  EXPECT_EQ(FormatFloat(",0.00", 1234.5, fs), "1.234,50");
}

TEST(TextUtilsTest, FormattingNumbers) {
  struct Case {
    const char* name;
    std::string got, want;
  };
  // FormatFloatWithSeparator discards grouping even when the mask asks for it, whereas
  // FormatFloatComma keeps it. FloatToImpliedDecimals writes the scaled value without a point:
  // 1.005 with 2 places is 100.5 on its decimal digits and gives "101". It uses the absolute
  // number of places, and the lowest int, which has no positive counterpart in that type, must
  // still give "INF" and not overflow. DecimalFormatMask returns "0" for no places, even with
  // grouping requested.
  const Case cases[] = {
      {"point", FormatFloatWithSeparator('.', "0.00", 1234.5), "1234.50"},
      {"grouping removed", FormatFloatWithSeparator('.', ",0.00", 1234567.891), "1234567.89"},
      {"comma", FormatFloatWithSeparator(',', ",0.00", 1234.5), "1234,50"},
      {"general format", FormatFloatWithSeparator('.', "", 1234.5), "1234.5"},
      {"negative", FormatFloatWithSeparator('.', "0.0000", -0.5), "-0.5000"},
      {"half away", FormatFloatWithSeparator('.', "0", 2.5), "3"},
      {"comma default mask", FormatFloatComma(1234.5), "1.234,50"},
      {"comma own mask", FormatFloatComma(0.125, "0.00"), "0,13"},
      {"comma grouping", FormatFloatComma(-1234567.891, ",0.000"), "-1.234.567,891"},
      {"mask grouped", DecimalFormatMask(2, true), ",0.00"},
      {"mask none", DecimalFormatMask(0, true), "0"},
      {"mask negative", DecimalFormatMask(-1, false), "0"},
      {"mask plain", DecimalFormatMask(3, false), "0.000"},
      {"mask four", DecimalFormatMask(4, true), ",0.0000"},
      {"implied", FloatToImpliedDecimals(2, 123.45), "12345"},
      {"implied rounds on decimals", FloatToImpliedDecimals(2, 1.005), "101"},
      {"implied abs places", FloatToImpliedDecimals(-2, 1.005), "101"},
      {"implied none", FloatToImpliedDecimals(0, 2.5), "3"},
      {"implied negative", FloatToImpliedDecimals(2, -0.125), "-13"},
      {"implied negative zero", FloatToImpliedDecimals(2, -0.001), "0"},
      {"implied places beyond range", FloatToImpliedDecimals(std::numeric_limits<int>::min(), 1.5),
       "INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(TextUtilsTest, ParsingNumbersAcceptsPointOrComma) {
  // When both marks occur, the later one is the decimal mark and the other is grouping, so
  // "1,234.56" and "1.234,56" are the same number. A single mark is read as decimal: "1.234" is a
  // little over one, not over a thousand.
  const std::map<std::string, double> good = {
      {" 1.234.567,89 ", 1234567.89}, {"1.234", 1.234}, {"1,234.56", 1234.56},
      {"1.234,56", 1234.56},          {"-0,5", -0.5},   {"10", 10.0},
  };
  for (const auto& [text, want] : good)
    EXPECT_DOUBLE_EQ(ParseDecimalText(text), want) << "'" << text << "'";
  for (const char* bad : {"", "abc", "1,2x", " "})
    EXPECT_THROW(ParseDecimalText(bad), EConvertError) << "'" << bad << "'";

  EXPECT_DOUBLE_EQ(ParseDecimalTextOrDefault("", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(ParseDecimalTextOrDefault("x", 7.0), 7.0);
  EXPECT_DOUBLE_EQ(ParseDecimalTextOrDefault("2,5", 7.0), 2.5);

  struct Implied {
    std::string digits;
    int places;
    double want;
  };
  // The last digits are the decimals, so "5" with 2 places is 0.05. Empty text gives 0 here, while
  // ParseDecimalText raises on it.
  const Implied implied[] = {
      {"12345", 2, 123.45}, {"5", 2, 0.05},  {"5", 0, 5.0},
      {"", 2, 0.0},         {"100", 3, 0.1}, {"-12345", 2, -123.45},
  };
  for (const Implied& c : implied)
    EXPECT_DOUBLE_EQ(ImpliedDecimalsToFloat(c.digits, c.places), c.want)
        << c.digits << " / " << c.places;
  EXPECT_THROW(ImpliedDecimalsToFloat("12a", 2), EConvertError);
}

TEST(TextUtilsTest, Ean13) {
  // 7891000315507: odd positions 7+9+0+0+1+5 = 22, even 8+1+0+3+5+0 = 17, x3 = 51; 22 + 51 = 73,
  // up to 80: digit 7.
  // 4006381333931: odd 4+0+3+1+3+9 = 20, even 0+6+8+3+3+3 = 23, x3 = 69; 89, up to 90: digit 1.
  // 12345 is filled to 000000012345: odd 0+0+0+0+2+4 = 6, even 0+0+0+1+3+5 = 9, x3 = 27; 33: 7.
  const std::map<std::string, std::string> digits = {
      {"789100031550", "7"}, {"7891000315507", "7"},  {"400638133393", "1"}, {"000000000000", "0"},
      {"12345", "7"},        {" 789100031550 ", "7"}, {"12a", ""},           {"", "0"},
  };
  // A thirteenth digit does not change the answer, so a complete code can be passed as well as its
  // first twelve digits. Text with a letter gives an empty result, but empty text is filled with
  // zeros and gives "0".
  for (const auto& [code, want] : digits)
    EXPECT_EQ(Ean13CheckDigit(code), want) << "'" << code << "'";

  // Validation is stricter than the digit calculation: exactly 13 digits are needed, so the
  // 12-digit form fails although its check digit can be computed.
  const std::map<std::string, bool> valid = {
      {"7891000315507", true},   {"4006381333931", true},
      {"7891000315508", false},  {"789100031550", false},
      {"78910003155070", false}, {"789100031550a", false},
      {"78910003155a7", false},  {"", false},
  };
  for (const auto& [code, want] : valid) {
    EXPECT_EQ(Ean13HasValidDigit(code), want) << code;
    EXPECT_EQ(EAN13IsValid(code), want) << code;
  }
}

TEST(TextUtilsTest, StateTableMatchesTheIbgeTable) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/resources/tables/estados.csv");
  // Without the file there is nothing to compare, so the test stops here.
  ASSERT_TRUE(in) << "estados.csv not found";
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const Items fields = SplitToArray(',', line);
    // Must hold before the two fields are indexed below; a short row ends the test instead of
    // reading past the vector.
    ASSERT_GE(fields.size(), 2u) << line;
    const int code = std::stoi(fields[0]);
    EXPECT_EQ(StateCodeToAbbrev(code), fields[1]) << line;
    EXPECT_EQ(StateAbbrevToCode(fields[1]), code) << line;
    ++rows;
  }
  // Guards against a file with missing rows, which the loop alone would accept: 26 states and the
  // Federal District make 27.
  EXPECT_EQ(rows, 27);

  // Codes 90 and 91 also give "DF", yet the way back gives 53, so code and abbreviation do not
  // round-trip for them. The reverse lookup is exact: lower case, a leading blank or two
  // abbreviations joined by a point give 0.
  const std::map<int, std::string> extra = {{90, "DF"}, {91, "DF"}, {99, ""}, {0, ""}, {-12, ""}};
  for (const auto& [code, want] : extra) EXPECT_EQ(StateCodeToAbbrev(code), want) << code;
  const std::map<std::string, int> reverse = {{"DF", 53}, {"df", 0},    {"EX", 0},
                                              {"", 0},    {"AC.AL", 0}, {" SP", 0}};
  for (const auto& [abbrev, want] : reverse)
    EXPECT_EQ(StateAbbrevToCode(abbrev), want) << "'" << abbrev << "'";
}

TEST(TextUtilsTest, CharCodes) {
  // The length is passed because the text holds a zero byte, at which a plain literal would end.
  EXPECT_EQ(BytesToCharCodes(std::string("AB\0\xFF", 4)), "#65,#66,#0,#255");
  EXPECT_EQ(BytesToCharCodes(""), "");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Covers the 256 byte values, so zero, the comma and '#' itself must survive the round trip.
  EXPECT_EQ(CharCodesToBytes(BytesToCharCodes(all)), all);
  // Pieces that are not a valid code stay as text: "#300" exceeds a byte, "#" has no number and
  // "#4a" is not decimal. The commas and the outer blanks are dropped.
  EXPECT_EQ(CharCodesToBytes(" #72,#105,x,#300,#,#4a "), "Hix#300##4a");
}

// ---- Named properties ----

class Component {
 public:
  // The virtual destructor makes the class polymorphic, which a run-time cast from Component* to
  // an unrelated base such as PublishedProperties requires.
  virtual ~Component() = default;
};

class PdfFilter : public Component, public PublishedProperties {
 public:
  bool SetPublishedProperty(std::string_view name, std::string_view value) override {
    // False reports an unknown name and leaves the object as it was.
    if (name != "Transparency") return false;
    transparency = std::string(value);
    return true;
  }
  std::string transparency = "True";
};

// With no virtual function, this type cannot be the source of such a run-time cast, so the call
// with it has to compile by another path and do nothing.
struct NotPolymorphic {
  int value = 1;
};

TEST(TextUtilsTest, SetPublishedPropertyIfPresent) {
  PdfFilter filter;
  Component* asComponent = &filter;  // reached through another base, as owners hold them
  SetPublishedPropertyIfPresent(asComponent, "Transparency", "False");
  EXPECT_EQ(filter.transparency, "False");
  // The filter answers false for this name, and the helper takes that as nothing to do: no
  // exception, no change.
  SetPublishedPropertyIfPresent(&filter, "Missing", "x");
  EXPECT_EQ(filter.transparency, "False");

  Component plain;  // no properties: nothing happens
  SetPublishedPropertyIfPresent(&plain, "Transparency", "False");
  NotPolymorphic simple;
  // A plain data member of that name is not a published property and stays at 1.
  SetPublishedPropertyIfPresent(&simple, "value", "2");
  EXPECT_EQ(simple.value, 1);
  // A null pointer is accepted; the cast just gives it the type the call needs.
  SetPublishedPropertyIfPresent(static_cast<Component*>(nullptr), "Transparency", "False");
}

}  // namespace
}  // namespace orv
