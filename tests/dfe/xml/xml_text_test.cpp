/*
 * Exercises the XML text helpers through their string inputs and outputs: decoding and escaping of
 * entities, narrowing to Windows-1252, the XML declaration, element content by tag name and the
 * removal of markup. Most tests are a table of rows walked by one loop, which streams the input
 * into the failure message so that the broken row can be found. Entity decoding is also compared
 * with Python's html.unescape, run as a child process over a corpus file, with a table of accepted
 * differences. The tests share no mutable state, so their order does not matter. Expected texts
 * are UTF-8.
 */
#include "dfe/xml/xml_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dfe/text/unicode.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// ---- Reference decoding against Python's html.unescape ----

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line, while empty lines in the middle are kept: "a\n\nb\n" gives
  // three lines. The Python script drops its last empty piece to count the same way, and the two
  // must stay in step.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Takes the digits in pairs, so "c3a9" becomes the two bytes of "é". An odd last digit is ignored,
// a pair such as "zz" makes std::stoi throw, and an empty string gives an empty string.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Python's unescape of every line of the file, each result as hex of its UTF-8 so that decoded
// line breaks cannot shift the lines.
std::vector<std::string> PythonUnescape(const std::string& path) {
  // Prints one line of hex per input line, so result i belongs to corpus line i. Splitting at '\n'
  // alone matches std::getline; Python's splitlines() would also break at characters such as
  // U+2028 and shift the pairs.
  const std::string script =
      "import html, sys\n"
      "lines = open(sys.argv[1], encoding='utf-8').read().split('\\n')\n"
      "if lines and lines[-1] == '': lines.pop()\n"
      "for l in lines: print(html.unescape(l).encode('utf-8').hex())\n";
  std::vector<std::string> results;
  // A line that unescapes to nothing arrives as an empty line. SplitLines keeps it and FromHex
  // turns it into an empty string, so the positions hold.
  for (const std::string& line :
       SplitLines(test::ProgramOutput(test::PythonCommand({"-c", script, path}))))
    results.push_back(FromHex(line));
  return results;
}

// The text expected from DecodeHtmlEntities for one corpus line, and the reason shown when that
// expectation fails.
struct Deviation {
  std::string ours;
  const char* why;
};

// Where the decoder deliberately differs from an HTML5 decoder.
const std::map<std::string, Deviation>& Deviations() {
  // A key is a whole corpus line, not a single reference, and must equal that line byte for byte.
  // A new entry needs its line in the corpus file exactly once, because the test compares the
  // number of hits with the size of this table.
  static const std::map<std::string, Deviation> table = {
      {"&nbsp;", {" ", "&nbsp; gives a plain blank, not U+00A0"}},
      {"&hellip; &AMP;", {"&hellip; &AMP;", "only the table's names, matched with case"}},
      {"&notit; &amp x &eacute x;",
       {"&notit; &amp x &eacute x;", "a named reference needs its ';'"}},
      {"&#233 x &#x41", {"&#233 x &#x41", "a numeric reference needs its ';'"}},
      {"&#128;&#150;", {"\u0080\u0096", "the number is a Unicode code, not Windows-1252"}},
      {"&#1;&#x7F;", {"\x01\x7F", "control characters are decoded, not dropped"}},
      {"&#0; &#xD800; &#x110000; &#99999999999;",
       {"&#0; &#xD800; &#x110000; &#99999999999;",
        "no Unicode scalar value: the reference stays as written"}},
  };
  return table;
}

// A corpus line listed in Deviations() must give the listed text; any other line must give the
// same bytes as Python.
TEST(XmlTextTest, DecodeHtmlEntitiesAgreesWithPythonUnescape) {
  const std::string path = std::string(ORV_TEST_DATA_DIR) + "/xml_text/html_entities.txt";
  const std::vector<std::string> corpus = SplitLines(test::ReadFile(path));
  ASSERT_FALSE(corpus.empty()) << path;
  const std::vector<std::string> python = PythonUnescape(path);
  // This has to end the test on a mismatch: the loop reads python[i] for each corpus index, and a
  // shorter list would be read past its end.
  ASSERT_EQ(python.size(), corpus.size());

  std::size_t deviationsSeen = 0;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const std::string ours = DecodeHtmlEntities(corpus[i]);
    const auto deviation = Deviations().find(corpus[i]);
    if (deviation == Deviations().end()) {
      EXPECT_EQ(ours, python[i]) << "line " << i + 1 << ": " << corpus[i];
      continue;
    }
    ++deviationsSeen;
    EXPECT_EQ(ours, deviation->second.ours) << "line " << i + 1 << ": " << deviation->second.why;
    // An entry must still be a real difference. Once both decoders agree on a line, this fails and
    // the entry no longer belongs in the table.
    EXPECT_NE(ours, python[i]) << "line " << i + 1 << " no longer differs: " << corpus[i];
  }
  // Without this count, an entry whose line is absent from the corpus would go untested and
  // unnoticed. A line that occurs twice breaks the equality too.
  EXPECT_EQ(deviationsSeen, Deviations().size()) << "every deviation must be in the corpus";
}

TEST(XmlTextTest, DecodeHtmlEntitiesCases) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Decoding is a single pass: "&amp;amp;" gives "&amp;", because the "&" that comes out is not
  // read again. Text that forms no known reference, down to a lone "&" or "&;", is copied as it
  // stands.
  const Case cases[] = {
      {"AT&amp;T &#233; &#xE9; &foo; & x", "AT&T é é &foo; & x"},
      // An unknown reference does not hide a later one.
      {"a & b &amp; c", "a & b & c"},
      {"&foo &lt;", "&foo <"},
      // Code points above U+FFFF are kept whole.
      {"&#x1F600;&#128512;", "😀😀"},
      {"&amp;amp;", "&amp;"},
      {"&#39;&apos;&quot;", "''\""},
      {"", ""},
      {"&", "&"},
      {"&;", "&;"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHtmlEntities(c.in), c.out) << "input: " << c.in;
}

// Every "&" looks for the ";" that ends its reference: without one, or with one far away, the
// decoders must still take one pass (1 MiB of "&" took seconds when each "&" searched anew).
TEST(XmlTextTest, DecodersTakeLinearTimeOverUnendedReferences) {
  constexpr std::size_t kSize = 1 << 20;
  struct Input {
    const char* name;
    std::string text;
    std::string decoded;  // by the element-text decoder
  };
  const Input inputs[] = {
      {"ampersands only", std::string(kSize, '&'), std::string(kSize, '&')},
      {"ampersands, then one semicolon", std::string(kSize, '&') + ";",
       std::string(kSize, '&') + ";"},
      {"unended references",
       [] {
         // Each round adds 13 characters without a ";", so the text ends at 1,048,580 characters,
         // the first multiple of 13 that reaches kSize.
         std::string t;
         while (t.size() < kSize) t += "&#x41&amp&#65";
         return t;
       }(),
       ""},
      {"references before a far semicolon",
       std::string(kSize / 2, '&') + "&amp;" + std::string(kSize / 2, '&') + "&#233;",
       std::string(kSize / 2, '&') + "&" + std::string(kSize / 2, '&') + "é"},
  };
  using Decoder = std::string (*)(std::string_view);
  // The lambdas bring functions with different parameter lists to one signature. They must stay
  // without captures, or they no longer convert to the Decoder pointer.
  const std::pair<const char*, Decoder> decoders[] = {
      {"element text", [](std::string_view t) { return DecodeHtmlEntities(t); }},
      {"attribute value", [](std::string_view t) { return DecodeXmlAttributeText(t); }},
      {"reply", [](std::string_view t) { return ConvertXmlEntities(t, true, true); }},
  };
  for (const Input& input : inputs) {
    for (const auto& [name, decode] : decoders) {
      SCOPED_TRACE(std::string(input.name) + ", " + name);
      const auto start = std::chrono::steady_clock::now();
      const std::string decoded = decode(input.text);
      const auto elapsed = std::chrono::steady_clock::now() - start;
      // Linear work is a fraction of a second here, even under the sanitizers; quadratic work
      // would be a minute.
      EXPECT_LT(elapsed, std::chrono::seconds(10));
      // An empty expected text means that the row checks only time and size. The text is compared
      // for one decoder because the others treat some references differently: the attribute
      // decoder, for one, accepts a hexadecimal reference that runs to the end of the text.
      if (!input.decoded.empty() && std::string_view(name) == "element text") {
        // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of about 1 MiB
        // each, as EXPECT_EQ would.
        EXPECT_TRUE(decoded == input.decoded);
      }
      // A decoded reference is no longer than its source in these inputs: "&#233;" is six bytes
      // and "é" is two.
      EXPECT_LE(decoded.size(), input.text.size());
    }
  }
}

// The argument must be exactly one named entity from "&" to ";", in the right case. Anything else
// comes back unchanged, including a numeric reference, a missing "&" or ";" and text after the
// ";".
TEST(XmlTextTest, HtmlEntityToTextMatchesWholeNamesOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"&amp;", "&"},       {"&Ccedil;", "Ç"}, {"&euro;", "€"},  {"&nbsp;", " "},
      {"&Amp;", "&Amp;"},   {"&amp", "&amp"},  {"amp;", "amp;"}, {"&amp;x", "&amp;x"},
      {"&#233;", "&#233;"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlEntityToText(c.in), c.out) << "input: " << c.in;
}

// ---- Escaping, reply decoding and attribute values ----

TEST(XmlTextTest, ConvertXmlEntitiesEncodesText) {
  struct Case {
    std::string bytes;
    const char* out;
  };
  // Existing references are not spared: "&amp;" becomes "&amp;amp;", so escaping a text twice
  // changes its meaning. The result is UTF-8 even when the input bytes were Windows-1252.
  const Case cases[] = {
      {"a<b&\"c\"", "a&lt;b&amp;&quot;c&quot;"},
      {"x > y's", "x &gt; y&#39;s"},
      {"&amp;", "&amp;amp;"},
      {"Ação & Cia ≥ 1", "Ação &amp; Cia ≥ 1"},
      // Bytes that are not UTF-8 are read as Windows-1252.
      {Utf8ToCp1252("Ação & Cia"), "Ação &amp; Cia"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // With the second argument false the function escapes, and the third must then make no
    // difference, so each row runs with both values.
    EXPECT_EQ(ConvertXmlEntities(c.bytes, false, false), c.out) << "input: " << c.bytes;
    EXPECT_EQ(ConvertXmlEntities(c.bytes, false, true), c.out) << "input: " << c.bytes;
  }
}

TEST(XmlTextTest, ConvertXmlEntitiesDecodesReplyReferencesOnce) {
  struct Case {
    std::string bytes;
    bool utf8;
    const char* text;  // the decoded text
  };
  // This direction knows a fixed list of references: "&#45;" and "&#39;" are decoded, "&#233;" is
  // not. In rows with raw bytes, a \x escape takes in all hexadecimal digits that follow it, so
  // the next letter must not be one of a to f.
  const Case cases[] = {
      {"&amp;lt;", false, "&lt;"},
      {"&lt;xMotivo&gt;Rejei&ccedil;&atilde;o: &quot;x&quot; &#45; &#39;y&apos;&lt;/xMotivo&gt;",
       true, "<xMotivo>Rejeição: \"x\" - 'y'</xMotivo>"},
      {"&Aacute;&Eacute;&Iacute;&Oacute;&Uacute;&Uuml;&Ocirc;", true, "ÁÉÍÓÚÜÔ"},
      // Outside the reply list: stays.
      {"&euro; &#233; &eacute", true, "&euro; &#233; &eacute"},
      // Raw UTF-8 bytes and, when they are not UTF-8, Windows-1252 bytes.
      {"S\xC3\xA3o &amp; Jo\xC3\xA3o", true, "São & João"},
      {"S\xE3o &amp; Jo\xE3o", true, "São & João"},
      {"S\xE3o &amp; Jo\xE3o", false, "São & João"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertXmlEntities(c.bytes, true, c.utf8), c.text) << "input: " << c.bytes;
  }
}

TEST(XmlTextTest, EntityRoundTripsKeepAccentedText) {
  // New texts must have no blank at either end, since the attribute decoder trims, and only
  // characters that Windows-1252 has, since two of the checks pass through it. A "≥" would come
  // back from PrepareXmlText as "?".
  const char* texts[] = {
      "Ação & <Preço> \"Único\" d'Ávila",
      "ÁÉÍÓÚ àèìòù âêô ãõ ç Ç ü",
      "R$ 1.234,56 > 0 & € 5",
      "a&amp;b &lt; literal",
  };
  for (const char* t : texts) {
    const std::string escaped = ConvertXmlEntities(t, false, false);
    // The "&" is left out of this search because the references that replace the other characters
    // begin with it.
    EXPECT_EQ(escaped.find_first_of("<>\"'"), std::string::npos) << t;
    EXPECT_EQ(DecodeHtmlEntities(escaped), t) << escaped;
    EXPECT_EQ(DecodeXmlAttributeText(escaped), t) << escaped;
    EXPECT_EQ(ConvertXmlEntities(escaped, true, true), t) << escaped;
    EXPECT_EQ(ConvertXmlEntities(Utf8ToCp1252(escaped), true, false), t) << escaped;
    EXPECT_EQ(DecodeHtmlEntities(PrepareXmlText(false, t, false, "", false)), t) << t;
  }
}

TEST(XmlTextTest, DecodeXmlAttributeText) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The two number forms fail differently. A hexadecimal reference loses its "&#x" and, if
  // present, its ";", so "a&#xZZ;b" gives "aZZb"; a decimal one such as "&#12a;" stays whole.
  // Blanks at both ends are trimmed, also around a CDATA section.
  const Case cases[] = {
      {"  a &lt;b&gt; &quot;c&quot; &#39;d&apos; &amp;lt;  ", "a <b> \"c\" 'd' &lt;"},
      // A hexadecimal reference is one code point, whatever its digits.
      {"&#x00E9;", "é"},
      {"&#xE9;", "é"},
      {"&#x20AC;", "€"},
      {"&#xe7;&#XC7;", "çÇ"},
      {"&#x1F600;", "😀"},
      {"&#233;&#8364;", "é€"},
      // Decoded once.
      {"&amp;#x41;", "&#x41;"},
      // A hexadecimal reference without ";" runs to the end of the text.
      {"x &#x41", "x A"},
      {"x &#xE7 y", "x E7 y"},
      // Hexadecimal digits that name no character stand in place of the reference.
      {"a&#xZZ;b", "aZZb"},
      {"a&#x;b", "ab"},
      {"&#xD800;|&#x110000;", "D800|110000"},
      // Other invalid references stay as written.
      {"&#0; &#12a; &euro; & x", "&#0; &#12a; &euro; & x"},
      // A CDATA section is only unwrapped.
      {" <![CDATA[a &amp; <b>]]> ", "a &amp; <b>"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeXmlAttributeText(c.in), c.out) << "input: " << c.in;
}

TEST(XmlTextTest, ReplaceEntityIfPresent) {
  // All occurrences are replaced, and a text without the entity comes back unchanged.
  EXPECT_EQ(ReplaceEntityIfPresent("a&euro;b&euro;", "&euro;", "€"), "a€b€");
  EXPECT_EQ(ReplaceEntityIfPresent("sem entidade", "&euro;", "€"), "sem entidade");
}

TEST(XmlTextTest, PrepareXmlText) {
  struct Case {
    bool collapse;
    const char* text;
    bool removeAccents;
    const char* lineBreak;
    bool normalize;
    const char* out;
  };
  // In "Ação\r\nnº    5\rfim" the pair "\r\n" counts as one line break and the lone "\r" as
  // another, each replaced by ";". Removing accents turns "Ação" into "Acao" and drops the "º",
  // and collapsing leaves one blank before the 5. The replacement text is used only when normalize
  // is true: with false, "linha1\nlinha2" keeps its "\n" although "|" is given.
  const Case cases[] = {
      {true, "  Ação   & <x>  ", false, ";", false, "Ação &amp; &lt;x&gt;"},
      {false, "a  b", false, ";", false, "a  b"},
      {true, "Ação\r\nnº    5\rfim", true, ";", true, "Acao;n 5;fim"},
      {false, "linha1\nlinha2", false, "|", true, "linha1|linha2"},
      {false, "linha1\nlinha2", false, "|", false, "linha1\nlinha2"},
      // Plain printable text comes back as it is; one character more sends it the long way.
      {true, "NOTEBOOK 15 POL. ~ A-1 (CX/2)", true, ";", true, "NOTEBOOK 15 POL. ~ A-1 (CX/2)"},
      {true, " NOTEBOOK", true, ";", true, "NOTEBOOK"},
      {true, "NOTE  BOOK", true, ";", true, "NOTE BOOK"},
      {true, "a\tb", true, ";", true, "a b"},
      {true, "P&D", true, ";", true, "P&amp;D"},
      {true, "fim\x7F", true, ";", true, "fim"},
      // Narrowed to Windows-1252: what it lacks becomes "?", what it has stays (the euro sign,
      // Latin-1 letters); bytes that are not UTF-8 are read as Windows-1252.
      {false, "≥ 5 'x' 😀 ção € œ", false, "", false, "? 5 &#39;x&#39; ? ção € œ"},
      {false, "Ra\xE7\xE3o \x80", false, "", false, "Ração €"},
      {false, "≥ 5 😀", true, "", false, "? 5 ?"},
  };
  for (const Case& c : cases) {
    // Each row runs twice, with escaping and without. The second check decodes both sides so that
    // one expected column serves for both: "P&amp;D" decodes to "P&D", and the unescaped "P&D"
    // stays the same when decoded.
    EXPECT_EQ(PrepareXmlText(c.collapse, c.text, c.removeAccents, c.lineBreak, c.normalize), c.out)
        << "input: " << c.text;
    // The texts that documents escape on output are narrowed alike.
    EXPECT_EQ(DecodeHtmlEntities(PrepareXmlText(c.collapse, c.text, c.removeAccents, c.lineBreak,
                                                c.normalize, /*escape=*/false)),
              DecodeHtmlEntities(c.out));
  }
}

// ---- XML declaration and encoding ----

TEST(XmlTextTest, DeclaresUtf8EncodingAndBom) {
  struct Case {
    std::string xml;
    bool utf8;
  };
  // The encoding counts only inside the declaration, so "utf-8" in the element text does not.
  // Either kind of quote and either case will do, but a long run of blanks before the attribute
  // makes the answer false.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
      {"<?xml version='1.0' encoding='utf-8'?>", true},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>utf-8</a>", false},
      {"<?xml version=\"1.0\"?><a>utf-8</a>", false},
      {"<a>utf-8 encoding</a>", false},
      {"<?xml version=\"1.0\"                            encoding=\"UTF-8\"?>", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DeclaresUtf8Encoding(c.xml), c.utf8) << c.xml;

  // Only the three raw bytes count as a BOM. Read as Windows-1252 and converted, the same bytes
  // become the characters "ï»¿", six bytes in UTF-8, and the answer is false.
  const struct {
    std::string text;
    bool bom;
  } boms[] = {
      {"\xEF\xBB\xBF<a/>", true},
      {Cp1252ToUtf8("\xEF\xBB\xBF") + "<a/>", false},
      {"<a/>", false},
      {Cp1252ToUtf8("\xEF\xBB"), false},
      {"", false},
  };
  for (const auto& b : boms) EXPECT_EQ(StartsWithUtf8Bom(b.text), b.bom) << b.text;
}

TEST(XmlTextTest, FindRemoveAndPrependDeclaration) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct FindCase {
    std::string xml;
    std::string found;
  };
  // The result runs from the first "<?" to the next "?>" after it, whatever the name in between.
  // In "?><?x?>" the leading "?>" is passed over, and a declaration that is never closed counts as
  // none.
  const FindCase finds[] = {
      {decl + "<a/>", decl},
      {"<a/>", ""},
      {"<?xml version=\"1.0\"", ""},
      {"?><?x?>", "<?x?>"},
  };
  for (const FindCase& c : finds) EXPECT_EQ(FindXmlDeclaration(c.xml), c.found) << c.xml;

  struct RemoveCase {
    std::string xml;
    bool all;
    std::string out;
  };
  // With all set, only copies equal to the first declaration go: "<?a?><b/><?c?><?a?>" loses both
  // "<?a?>" and keeps "<?c?>".
  const RemoveCase removes[] = {
      {decl + "<a/>" + decl, false, "<a/>" + decl},
      {decl + "<a/>" + decl, true, "<a/>"},
      {"<?a?><b/><?c?><?a?>", true, "<b/><?c?>"},
      {"<a/>", true, "<a/>"},
  };
  for (const RemoveCase& c : removes)
    EXPECT_EQ(RemoveXmlDeclaration(c.xml, c.all), c.out) << c.xml << " all=" << c.all;

  struct PrependCase {
    std::string xml;
    std::string declaration;
    std::string out;
  };
  // The text stays as it is when it already has a declaration or when the given one is not
  // complete. "<?>" is refused because its single "?" cannot belong to both "<?" and "?>".
  const PrependCase prepends[] = {
      {"<a/>", decl, decl + "<a/>"},
      {"<?xml version=\"1.0\"?><a/>", decl, "<?xml version=\"1.0\"?><a/>"},
      {"<a/>", "xml", "<a/>"},
      {"<a/>", "<?xml", "<a/>"},
      {"<a/>", "<?>", "<a/>"},
  };
  for (const PrependCase& c : prepends)
    EXPECT_EQ(PrependXmlDeclaration(c.xml, c.declaration), c.out) << c.declaration;
}

TEST(XmlTextTest, EnsureUtf8DeclarationKeepsTheTextAndDecodesBack) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // Already UTF-8: untouched.
  const std::string declared = decl + "<a>São</a>";
  EXPECT_EQ(EnsureUtf8XmlDeclaration(declared), declared);

  const std::string bodies[] = {"<a>São José ÁÉ €</a>", "<a>😀 ≥</a>", "<a/>", ""};
  for (const std::string& body : bodies) {
    const std::string ensured = EnsureUtf8XmlDeclaration(body);
    // This has to end the test on failure: substr below throws when the text is shorter than the
    // declaration.
    ASSERT_TRUE(ensured.starts_with(decl)) << body;
    EXPECT_EQ(ensured.substr(decl.size()), body) << body;
    EXPECT_EQ(DecodeUtf8Xml(ensured), body) << body;
  }

  // A declaration of another encoding gives way instead of making a second one.
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Á</a>";
  const std::string ensured = EnsureUtf8XmlDeclaration(latin);
  // The search starts at index 1 to pass over the declaration at the front, so a hit would be a
  // second one.
  EXPECT_EQ(ensured.find("<?xml", 1), std::string::npos) << ensured;
  EXPECT_EQ(DecodeUtf8Xml(ensured), "<a>Á</a>");
}

TEST(XmlTextTest, DecodeUtf8Xml) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Case {
    std::string xml;
    std::string out;
  };
  // The "≥" row shows that valid UTF-8 is kept whole here and not narrowed to Windows-1252 as in
  // PrepareXmlText.
  const Case cases[] = {
      // Not declared: unchanged, even bytes that are not UTF-8.
      {"<a>S\xE3o</a>", "<a>S\xE3o</a>"},
      // Declared: the declaration goes; Windows-1252 bytes are read as such.
      {decl + "<a>São</a>", "<a>São</a>"},
      {decl + "<a>S\xE3o</a>", "<a>São</a>"},
      {decl + "<a>≥ São</a>", "<a>≥ São</a>"},
      // Only the first declaration goes.
      {decl + "<a/>" + decl, "<a/>" + decl},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8Xml(c.xml), c.out) << c.xml;
}

// ---- Element content by tag name ----

struct TagCase {
  // The fields follow the argument order of ExtractTagContent. The three flags are easily swapped
  // in a row: tags in the result, case ignored, prefix tried.
  std::string xml;
  const char* tag;
  bool withTags;
  bool ignoreCase;
  bool tryPrefix;
  std::string out;
};

// A failure is reported at the EXPECT_EQ in this function, not at the row, so the message carries
// all the arguments needed to find it.
void CheckTagCases(const std::vector<TagCase>& cases) {
  for (const TagCase& c : cases)
    EXPECT_EQ(ExtractTagContent(c.xml, c.tag, c.withTags, c.ignoreCase, c.tryPrefix), c.out)
        << "tag " << c.tag << " tags=" << c.withTags << " case=" << c.ignoreCase
        << " prefix=" << c.tryPrefix << " in " << c.xml;
}

TEST(XmlTextTest, ExtractTagContentFindsRealTags) {
  // An absent tag, an empty name, a self-closing element and a missing closing tag all give the
  // same empty string. When case is ignored, the start and closing tags may differ from each other
  // as well as from the name asked for.
  CheckTagCases({
      {"<a><b x=\"1\">v</b></a>", "b", false, false, false, "v"},
      {"<a><b x=\"1\">v</b></a>", "b", true, false, false, "<b x=\"1\">v</b>"},
      {"<a><b x=\"1\">v</b></a>", "c", false, false, false, ""},
      {"<a><b x=\"1\">v</b></a>", "", false, false, false, ""},
      // A longer name and a self-closing element are not the element.
      {"<bc>x</bc><b>v</b>", "b", false, false, false, "v"},
      {"<b/>", "b", true, false, true, ""},
      {"<b x=\"1\"/>", "b", false, false, false, ""},
      {"<a><b/><b>v</b></a>", "b", false, false, false, "v"},
      // Blanks after the name, a ">" inside an attribute value, blanks in the closing tag.
      {"<b\n  x=\"1\">v</b>", "b", false, false, false, "v"},
      {"<b x=\"1>2\">v</b>", "b", true, false, false, "<b x=\"1>2\">v</b>"},
      {"<b>v</b  >", "b", true, false, false, "<b>v</b  >"},
      // No closing tag after the start tag.
      {"<b>v", "b", false, false, false, ""},
      {"</b><b>v", "b", false, false, false, ""},
      {"</b><b>v</b>", "b", false, false, false, "v"},
      {"<b>v</bc></b>", "b", false, false, false, "v</bc>"},
      // Nested elements of the same name end at the first closing tag.
      {"<a><a>x</a>y</a>", "a", false, false, false, "<a>x"},
      {"<a><a>x</a>y</a>", "a", true, false, false, "<a><a>x</a>"},
      // Case.
      {"<NFE>v</nfe>", "NFe", false, true, false, "v"},
      {"<NFE>v</nfe>", "NFe", false, false, false, ""},
      {"<nfe>v</nfe><NFe>w</NFe>", "NFe", false, false, false, "w"},
  });
}

TEST(XmlTextTest, ExtractTagContentWithPrefixes) {
  // A prefixed element is a second choice: in "<p:b>1</p:b><b>2</b>" the later plain "b" wins. A
  // name that already holds its prefix, such as "ns2:b", is found without tryPrefix.
  CheckTagCases({
      {"<ns2:b>v</ns2:b>", "b", false, false, true, "v"},
      {"<ns2:b>v</ns2:b>", "b", true, false, true, "<ns2:b>v</ns2:b>"},
      {"<ns2:b>v</ns2:b>", "b", false, false, false, ""},
      {"<ns2:b>v</ns2:b>", "ns2:b", false, false, false, "v"},
      // The plain name comes first.
      {"<p:b>1</p:b><b>2</b>", "b", false, false, true, "2"},
      // The closing tag carries the same prefix.
      {"<p:b>1</q:b>2</p:b>", "b", false, false, true, "1</q:b>2"},
      // ":b" inside an attribute value is no prefix.
      {"<a x=\"y:b\">q</a><p:b>v</p:b>", "b", false, false, true, "v"},
      {"<soap:Body><ret:retConsStatServ><cStat>107</cStat></ret:RETCONSSTATSERV></soap:Body>",
       "retconsstatserv", false, true, true, "<cStat>107</cStat>"},
  });
  // The last argument ignores case: "X" finds "p:x" only when it is true.
  EXPECT_EQ(ExtractTagContentAnyPrefix("<S:Body><p:x>v</p:x></S:Body>", "X", true), "v");
  EXPECT_EQ(ExtractTagContentAnyPrefix("<S:Body><p:x>v</p:x></S:Body>", "X", false), "");
}

TEST(XmlTextTest, ExtractTagContentOfProcessedDocument) {
  const std::string ns = "http://www.portalfiscal.inf.br/nfe";
  // The names "infNFe" and "protNFe" end in "NFe", so these rows also check that a search for
  // "NFe" matches whole names.
  const std::string infNFe =
      "<infNFe Id=\"NFe35190000000000000000550010000000011000000010\" "
      "versao=\"4.00\"><ide><cUF>35</cUF></ide></infNFe>";
  const std::string nfe = "<NFe xmlns=\"" + ns + "\">" + infNFe + "</NFe>";
  const std::string prot =
      "<protNFe versao=\"4.00\"><infProt><cStat>100</cStat></infProt></protNFe>";
  const std::string proc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"" + ns +
                           "\" versao=\"4.00\">" + nfe + prot + "</nfeProc>";
  // Only the two outer elements carry the prefix. The inner one stays plain, so the content of
  // "ns0:NFe" equals that of the unprefixed document.
  const std::string prefixed =
      "<ns0:nfeProc xmlns:ns0=\"" + ns + "\"><ns0:NFe>" + infNFe + "</ns0:NFe></ns0:nfeProc>";
  CheckTagCases({
      // The namespace text ".../nfe" before the element is no closing tag.
      {proc, "NFe", true, true, true, nfe},
      {proc, "NFe", false, true, true, infNFe},
      {proc, "nfe", true, true, false, nfe},
      {proc, "NFe", true, false, false, nfe},
      {proc, "protNFe", true, true, true, prot},
      {proc, "cStat", false, true, true, "100"},
      {proc, "nfeProc", false, false, false, nfe + prot},
      {prefixed, "NFe", false, true, true, infNFe},
      {prefixed, "NFe", true, false, true, "<ns0:NFe>" + infNFe + "</ns0:NFe>"},
  });
}

TEST(XmlTextTest, ExtractFirstTagContent) {
  const std::string xml = "<r><b>  </b><c> v </c><d>w</d></r>";
  // The order of the names decides, not the order in the document. "x" is absent, "b" holds only
  // blanks and counts as not found, "c" gives " v " trimmed to "v", and "d" is not needed.
  EXPECT_EQ(ExtractFirstTagContent({"x", "b", "c", "d"}, xml, false, false, false), "v");
  EXPECT_EQ(ExtractFirstTagContent({"D", "c"}, xml, true, false, false), "w");
  // The last argument keeps the tags, and the blanks inside them then stay.
  EXPECT_EQ(ExtractFirstTagContent({"x", "c"}, xml, false, false, true), "<c> v </c>");
  EXPECT_EQ(ExtractFirstTagContent({"x", "b"}, xml, false, false, false), "");
  EXPECT_EQ(ExtractFirstTagContent({}, xml, false, false, false), "");
}

// ---- Markup removal ----

TEST(XmlTextTest, FindNextMarkupTag) {
  struct Case {
    const char* bytes;
    std::size_t start;
    std::size_t position;
    const char* tag;
  };
  // Positions count from 1, and 0 with an empty tag means that none was found; a start of 0 works
  // like 1. In "a<<B>c" the first "<" meets another "<" before any ">", so the tag begins at 3.
  // The whole tag is lowercased, attribute values included.
  const Case cases[] = {
      {"a<B>c", 1, 2, "<b>"},
      {"a<<B>c", 1, 3, "<b>"},
      {"<a>x<b>", 2, 5, "<b>"},
      {"<a>x<b>", 0, 1, "<a>"},
      {"a<b", 1, 0, ""},
      {"abc", 1, 0, ""},
      {"x>y<P class=\"Z\">", 1, 4, "<p class=\"z\">"},
      {"", 1, 0, ""},
  };
  for (const Case& c : cases) {
    const MarkupTag tag = FindNextMarkupTag(c.bytes, c.start);
    EXPECT_EQ(tag.position, c.position) << c.bytes << " from " << c.start;
    EXPECT_EQ(tag.tag, c.tag) << c.bytes << " from " << c.start;
  }
}

TEST(XmlTextTest, StripMarkupTags) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A "<" is text unless a ">" closes it before the next "<": in "1 < 2 <i>x</i>" the first one
  // stays and the two tags go.
  const Case cases[] = {
      {"<p>Olá <b>mundo</b></p>", "Olá mundo"},
      {"a < b", "a < b"},
      {"1 < 2 <i>x</i>", "1 < 2 x"},
      {"x > y", "x > y"},
      {"<br/>linha<br/>", "linha"},
      // Characters outside Windows-1252 survive.
      {"<b>≥ 5 €</b> 😀", "≥ 5 € 😀"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripMarkupTags(c.in), c.out) << "input: " << c.in;
}

TEST(XmlTextTest, ElementWithNamespace) {
  const std::string uri = "http://www.portalfiscal.inf.br/nfe";
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct Row {
    std::string xml, expected;
  };
  // The element is rebuilt under the name asked for: "ns2:NFe" and "nfe" both come out as "NFe"
  // with the namespace, and one already present is not doubled. A declaration in the input is put
  // in front. If the element is missing, the result is empty even when there was a declaration.
  const std::vector<Row> rows = {
      {decl + "<a><NFe xmlns=\"" + uri + "\"><infNFe/></NFe></a>",
       decl + "<NFe xmlns=\"" + uri + "\"><infNFe/></NFe>"},
      {decl + "<ns2:NFe><infNFe Id=\"x\"/></ns2:NFe>",
       decl + "<NFe xmlns=\"" + uri + "\"><infNFe Id=\"x\"/></NFe>"},
      {"<nfe><infNFe/></nfe>", "<NFe xmlns=\"" + uri + "\"><infNFe/></NFe>"},
      {decl + "<CTe><x/></CTe>", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(ExtractElementWithNamespace(r.xml, "NFe", uri), r.expected);
}

}  // namespace
}  // namespace orv
