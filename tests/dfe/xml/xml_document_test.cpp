/*
 * Exercises TOrvXmlDocument, its node, attribute and namespace wrappers, and the libxml2 parsing
 * beneath them. Documents are loaded from a file, text or stream, or built node by node, then
 * changed through the wrappers and compared as serialised text, often with a second load to show
 * that the output reads back. A failed load must leave the former tree in place, which several
 * tests check with a kept pointer or a marker element. Pointers returned by the tree are borrowed,
 * while the Create methods return an owner that AppendChild or SetRoot takes over.
 */
#include "dfe/xml/xml_document.h"

#include <gtest/gtest.h>

#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dfe/time/date_time.h"
#include "dfe/xml/libxml_parse.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// ORV_TEST_DATA_DIR has to be defined by the build as a string; without it the tests do not
// compile.
std::string Fixture(const std::string& name) {
  return std::string(ORV_TEST_DATA_DIR) + "/xml_document/" + name;
}

// The canonical form of an XML file by the libxml2 command line.
std::string Canonical(const std::string& path) {
  // Canonical XML is UTF-8, has no declaration, writes empty elements with two tags and puts
  // attributes in a fixed order, so files that differ only in such spelling compare equal.
  // Whitespace inside the root still counts.
  return RunCommand("xmllint --c14n " + ShellQuote(path));
}

// Asserts that the call raises EOrvXmlException with exactly that message.
template <class Call>
void ExpectXmlError(Call call, const std::string& message) {
  // An exception of another type is not caught here; it leaves the helper and fails the test by
  // itself. The full message is compared, which makes its wording part of the contract.
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const EOrvXmlException& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// XML_SAVE_FORMAT is left out, so nothing is indented and tests can compare whole documents as
// strings. A newline still follows the root.
const TSaveOptions kWriterOptions{TSaveOption::XML_SAVE_NO_DECL, TSaveOption::XML_SAVE_NO_EMPTY};

// ---- Parse and serialise ----

TEST(XmlDocumentTest, RoundTripKeepsTheCanonicalDocument) {
  const std::vector<std::string> files = {
      "mixed.xml",         "latin1.xml",       "retConsStatServ.xml", "retEnviNFe.xml",
      "retConsSitNFe.xml", "retEnvEvento.xml", "retDistDFeInt.xml"};
  const std::vector<TSaveOptions> optionSets = {
      kWriterOptions, TSaveOptions{TSaveOption::XML_SAVE_AS_XML}, TSaveOptions{}};
  TempDir dir;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string expected = Canonical(Fixture(file));
    // Empty text here would mean that xmllint produced nothing, and comparing empty with empty
    // would then pass without testing anything.
    ASSERT_FALSE(expected.empty());
    // The options are read back from the document, so the expected presence of the declaration
    // follows whichever set is active. The file text.xml is overwritten by each call and read at
    // once.
    const auto check = [&](TOrvXmlDocument& doc, const std::string& how) {
      SCOPED_TRACE(how);
      EXPECT_EQ(Canonical(dir.Write("text.xml", doc.Xml())), expected);
      EXPECT_EQ(doc.Xml().starts_with("<?xml"),
                !doc.SaveOptions().Contains(TSaveOption::XML_SAVE_NO_DECL));
    };
    // Every way in, every set of options out.
    TOrvXmlDocument fromFile, fromText, fromStream;
    fromFile.LoadFromFile(Fixture(file));
    fromText.LoadFromXml(ReadFile(Fixture(file)));
    std::istringstream in(ReadFile(Fixture(file)));
    fromStream.LoadFromStream(in);
    for (const TSaveOptions& options : optionSets) {
      // The tree is parsed once and only the options change between rounds, so serialising must
      // not alter the tree it writes.
      fromFile.SetSaveOptions(options);
      check(fromFile, "options " + std::to_string(options.Value()));
    }
    // (The default options indent element-only content, which changes a compact document.)
    fromText.SetSaveOptions(kWriterOptions);
    fromStream.SetSaveOptions(kWriterOptions);
    check(fromText, "text");
    check(fromStream, "stream");
    // File and stream output carry the same document as the text.
    fromFile.SaveToFile(dir.File("file.xml"));
    // fromFile still carries the last set of the loop, the empty one, so the file, the stream and
    // Xml() are all written under the same options.
    EXPECT_EQ(Canonical(dir.File("file.xml")), expected);
    std::ostringstream out;
    fromFile.SaveToStream(out);
    EXPECT_EQ(out.str(), fromFile.Xml());
  }
}

TEST(XmlDocumentTest, TextIsUtf8InBothDirections) {
  TOrvXmlDocument doc;
  doc.SetSaveOptions(kWriterOptions);
  doc.LoadFromFile(Fixture("latin1.xml"));
  TOrvXmlNode* nome = doc.Root()->Childrens().Find("nome");
  ASSERT_NE(nome, nullptr);
  EXPECT_EQ(nome->Content(), "João da Conceição");
  // Serialised as UTF-8 characters, never as character references or double-encoded bytes.
  EXPECT_EQ(nome->OuterXml(), "<nome>João da Conceição</nome>");
  EXPECT_NE(doc.Xml().find("<nome>João da Conceição</nome>"), std::string::npos);

  TOrvXmlDocument built("raiz");
  built.SetSaveOptions(kWriterOptions);
  // The euro sign takes three bytes in UTF-8 and the emoji four. The emoji lies beyond the 16-bit
  // range, so it would break in a conversion that assumes one 16-bit unit per character.
  built.Root()->AddChild("xNome")->SetContent("Ação € 😀");
  built.Root()->SetAttribute("obs", "coração");
  EXPECT_EQ(built.Xml(), "<raiz obs=\"coração\"><xNome>Ação € 😀</xNome></raiz>\n");
  EXPECT_EQ(built.Root()->Attributes().GetItem("obs")->Content(), "coração");

  // Bytes that are not UTF-8 (a Windows-1252 text) are taken as that code page, so the output
  // stays well-formed and reads back to the same characters.
  TOrvXmlDocument ansi("raiz");
  ansi.SetSaveOptions(kWriterOptions);
  // The byte 0xE3 followed by an ASCII letter is no UTF-8 sequence, which brings in the fallback.
  // 0x80 tells the code pages apart: it is the euro sign in Windows-1252 but a control character
  // in ISO-8859-1.
  ansi.Root()->AddChild("xNome")->SetContent("Jo\xe3o \x80");
  ansi.Root()->AddChild("obs")->SetContent("<![CDATA[a\xe7\xe3o]]>");
  ansi.Root()->SetAttribute("x", "cora\xe7\xe3o");
  // SetAttribute wrote the value first; the added exclamation mark shows that the output holds
  // this second write, converted from the same kind of bytes.
  ansi.Root()->Attributes().GetItem("x")->SetContent("cora\xe7\xe3o!");
  const std::string expected =
      "<raiz x=\"coração!\"><xNome>João €</xNome><obs><![CDATA[ação]]></obs></raiz>\n";
  EXPECT_EQ(ansi.Xml(), expected);
  TOrvXmlDocument reread;
  reread.LoadFromXml(ansi.Xml());
  EXPECT_EQ(reread.Root()->Childrens().Find("xNome")->Content(), "João €");
}

// Values in the tree are plain characters, whatever their spelling in the text. Callers must not
// escape a value before setting it, or its ampersands would be escaped a second time on output.
TEST(XmlDocumentTest, ContentAndAttributesAreEscapedOnlyOnOutput) {
  TOrvXmlDocument doc;
  doc.LoadFromXml("<a x=\"1 &amp; 2 &lt; 3\"><b>&lt;a&gt; &amp; &#233;</b></a>");
  TOrvXmlNode* b = doc.Root()->Childrens().Find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Content(), "<a> & é");
  EXPECT_EQ(doc.Root()->Attributes().GetItem("x")->Content(), "1 & 2 < 3");

  TOrvXmlDocument built("r");
  built.SetSaveOptions(kWriterOptions);
  built.Root()->AddChild("c")->SetContent("x < y & z > w");
  built.Root()->SetAttribute("v", "\"q\" & <t>");
  // A double quote is escaped in the attribute because it would end the value there. The
  // greater-than sign is escaped in text as well as in attributes.
  EXPECT_EQ(built.Xml(),
            "<r v=\"&quot;q&quot; &amp; &lt;t&gt;\"><c>x &lt; y &amp; z &gt; w</c></r>\n");
}

TEST(XmlDocumentTest, WriterOptionsWriteEmptyElementsWithTwoTagsAndNoDeclaration) {
  TOrvXmlDocument doc("evento");
  EXPECT_EQ(doc.SaveOptions(),
            (TSaveOptions{TSaveOption::XML_SAVE_FORMAT, TSaveOption::XML_SAVE_AS_XML}));
  // The value is the sum of libxml2's own flags: 1 for the format and 32 for output as XML.
  EXPECT_EQ(doc.SaveOptions().Value(), 33u);
  EXPECT_EQ(doc.Xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<evento/>\n");
  doc.SetSaveOptions(kWriterOptions);
  // Now 2 for no declaration and 4 for no short empty tags. The new set replaces the default one;
  // added to it, the value would be 39.
  EXPECT_EQ(doc.SaveOptions().Value(), 6u);
  doc.Root()->AddChild("vazio");
  EXPECT_EQ(doc.Xml(), "<evento><vazio></vazio></evento>\n");
}

// A prefix of blanks counts as none, so the second row declares the default namespace just as the
// first does. In the third row the name already carries ds, and the prefix argument must not
// double it.
TEST(XmlDocumentTest, CreateWithNameAndNamespaceDeclaresItOnTheRoot) {
  struct Case {
    std::string name, ns, prefix, expected;
  };
  const std::vector<Case> cases = {
      {"envEvento", "http://www.portalfiscal.inf.br/nfe", "",
       "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"></envEvento>\n"},
      {"envEvento", "http://www.portalfiscal.inf.br/nfe", "  ",
       "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"></envEvento>\n"},
      {"ds:Signature", "http://www.w3.org/2000/09/xmldsig#", "ds",
       "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"></ds:Signature>\n"},
      {"raiz", "", "", "<raiz></raiz>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.ns + " [" + c.prefix + "]");
    TOrvXmlDocument doc(c.name, c.ns, c.prefix);
    doc.SetSaveOptions(kWriterOptions);
    EXPECT_EQ(doc.Xml(), c.expected);
    EXPECT_EQ(doc.Root()->Name(), c.name);
    EXPECT_EQ(doc.Root()->Namespaces().Count(), c.ns.empty() ? 0 : 1);
  }
  // Without a name the document starts with no root, and Name() answers with empty text instead of
  // failing on the null pointer.
  TOrvXmlDocument empty;
  EXPECT_EQ(empty.Root(), nullptr);
  EXPECT_EQ(empty.Name(), "");
}

// ---- Parsing safety ----

TEST(XmlDocumentTest, RefusesDocumentsWithADoctype) {
  TempDir dir;
  // The file really exists and can be read, so an entity that did get expanded would put its text
  // into the tree, where the search at the end of the loop would find it.
  const std::string secret = dir.Write("secret.txt", "segredo-do-servidor");
  const std::string dtd = dir.Write("ext.dtd", "<!ENTITY e SYSTEM \"file://" + secret + "\">");
  // The rows are an entity naming a local file, an external DTD on disk, nested entities, a bare
  // DOCTYPE and a DTD at a network address. The nested ones grow tenfold per level: 10 characters
  // in a, 100 in b, 1000 in c, so 3000 in r, and a few more levels would fill the memory. The bare
  // row shows that the DOCTYPE itself is refused even when it defines nothing.
  const std::vector<std::string> inputs = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>",
      "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;&c;&c;</r>",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r><r/>",
      "<!DOCTYPE r PUBLIC \"-//x//y\" \"http://127.0.0.1:1/x.dtd\"><r/>",
  };
  const std::string refused =
      "Documento XML com declaração DOCTYPE não é aceito (DTD e entidades externas são recusados).";
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    TOrvXmlDocument doc;
    // Loaded anew for each input, so that there is a former tree which the three refused calls
    // could damage.
    doc.LoadFromXml("<anterior>mantido</anterior>");
    ExpectXmlError([&] { doc.LoadFromXml(input); }, refused);
    ExpectXmlError([&] { doc.LoadFromFile(dir.Write("doctype.xml", input)); }, refused);
    EXPECT_THROW(doc.Root()->ImportXml(input), EOrvXmlException);
    // The previous tree stays, and nothing of the entity's target leaked into it.
    EXPECT_EQ(doc.Root()->Name(), "anterior");
    EXPECT_EQ(doc.Root()->Content(), "mantido");
    EXPECT_EQ(doc.Xml().find("segredo"), std::string::npos);
  }
}

// The check of a document's form, which builds no tree, refuses what the parser refuses.
TEST(XmlDocumentTest, TheCheckOfFormRefusesWhatTheParserRefuses) {
  TempDir dir;
  const std::string secret = dir.Write("secret.txt", "segredo-do-servidor");
  const struct {
    std::string xml;
    std::string erro;  // "" well-formed; else how the error starts
  } casos[] = {
      {"<?xml version=\"1.0\"?><NFe xmlns=\"x\"><a b=\"1\">&amp;&lt;ç</a><![CDATA[<>]]></NFe>",
       ""},
      {"<a><b></a>", "XML mal formado --> "},
      {"<a>&x;</a>", "XML mal formado --> "},
      {"<p:a/>", "XML mal formado --> "},
      {"<a/><b/>", "XML mal formado --> "},
      {"<a b=\"1\" b=\"2\"/>", "XML mal formado --> "},
      {"", "XML mal formado"},
      {"<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]><r>&x;</r>",
       "DOCTYPE não é aceito"},
      {"<a " + [] {
         // The loop includes the limit itself, which gives one attribute too many: with a limit of
         // 256, a0 to a256 are 257. The names differ, so the refusal comes from the count and not
         // from a repeated attribute.
         std::string atributos;
         for (std::size_t i = 0; i <= libxml::kMaxAttributesPerTag; ++i)
           atributos += "a" + std::to_string(i) + "=\"1\" ";
         return atributos;
       }() + "/>",
       "XML mal formado --> Elemento XML com mais de"},
  };
  for (const auto& caso : casos) {
    // Cut to 80 bytes, since the row with the attributes runs to more than two thousand.
    SCOPED_TRACE(caso.xml.substr(0, 80));
    const std::string erro = libxml::WellFormedError(caso.xml);
    if (caso.erro.empty()) {
      EXPECT_EQ(erro, "");
    } else {
      EXPECT_TRUE(erro.starts_with(caso.erro)) << erro;
    }
    // The same verdict as a parse that builds the tree.
    const libxml::ParseResult parsed = libxml::ParseMemory(caso.xml, 0);
    // A returned tree is not enough: libxml2 records an undeclared prefix, as in the p:a row, as
    // an error but can still hand back a document. Only a tree without errors matches an empty
    // WellFormedError.
    EXPECT_EQ(erro.empty(), parsed.doc && !parsed.errors.AnyError());
  }
}

// The parser never opens files itself: it would unpack a compressed one (a few kilobytes of gzip
// or xz becoming gigabytes of XML).
TEST(XmlDocumentTest, FilesAreReadByTheLayerNeverUnpacked) {
  TempDir dir;
  const std::string xml = "<r>" + std::string(100000, 'x') + "</r>";
  const std::string plain = dir.Write("nota.xml", xml);
  RunCommand("gzip -c " + ShellQuote(plain) + " > " + ShellQuote(dir.File("nota.xml.gz")));
  // xz may not be installed, so its failure is swallowed here, and an archive that does not exist
  // is skipped in the loop below.
  RunCommand("xz -c " + ShellQuote(plain) + " > " + ShellQuote(dir.File("nota.xml.xz")) +
             " 2>/dev/null || true");
  TOrvXmlDocument doc;
  doc.LoadFromFile(plain);
  EXPECT_EQ(doc.Root()->Content().size(), 100000u);
  for (const char* packed : {"nota.xml.gz", "nota.xml.xz"}) {
    if (!std::filesystem::exists(dir.File(packed))) continue;
    SCOPED_TRACE(packed);
    // The packed bytes reach the parser as they are and are no XML. If they were unpacked on the
    // way, the load would succeed with the same content as the plain file.
    EXPECT_THROW(doc.LoadFromFile(dir.File(packed)), EOrvXmlException);
    EXPECT_EQ(doc.Root()->Name(), "r");
  }
}

TEST(XmlDocumentTest, DocumentsBeyondTheLimitAreRefusedUnparsed) {
  TempDir dir;
  const std::string limit = std::to_string(kMaxXmlDocumentSize);
  // A document of exactly the limit (texts of at most 1 MiB, as the parser takes by default), then
  // one byte more.
  std::string fits = "<r>";
  const std::string close = "</r>";
  while (fits.size() + close.size() < kMaxXmlDocumentSize) {
    // The 7 bytes taken off are the opening and closing t tags around each piece. What remains is
    // the room for text, so the last, shorter piece fills the document to the exact limit and ends
    // the loop.
    const std::size_t room = kMaxXmlDocumentSize - fits.size() - close.size() - 7;
    fits += "<t>" + std::string(std::min<std::size_t>(room, 1 << 20), 'x') + "</t>";
  }
  fits += close;
  // The test needs the exact size: one byte off, and the two documents would no longer lie
  // directly on either side of the limit.
  ASSERT_EQ(fits.size(), kMaxXmlDocumentSize);
  TOrvXmlDocument doc;
  doc.LoadFromXml(fits);
  EXPECT_EQ(doc.Root()->Name(), "r");
  std::string beyond = fits;
  // The extra byte lands behind the bracket that opens the first t, making it an xt that its
  // closing tag does not match. The text is thus malformed as well as too long, and the message
  // about the size shows that the length is checked before parsing.
  beyond.insert(4, "x");
  doc.LoadFromXml("<anterior/>");
  const std::string message = "Documento XML maior que o limite de " + limit + " bytes";
  ExpectXmlError([&] { doc.LoadFromXml(beyond); }, message);
  std::istringstream stream(beyond);
  // The limit holds for a stream and for an imported fragment with the same message as for text;
  // only the file message below names its path.
  ExpectXmlError([&] { doc.LoadFromStream(stream); }, message);
  ExpectXmlError([&] { doc.Root()->ImportXml(beyond); }, message);
  // A file is read no further than the limit (this one is sparse: it costs no disk).
  const std::string big = dir.File("grande.xml");
  // Growing the file fills it with zeros behind its first four bytes. The ull suffix matters: 4
  // shifted by 30 does not fit a 32-bit int.
  std::filesystem::resize_file(dir.Write("grande.xml", "<r/>"), 4ull << 30);
  ExpectXmlError([&] { doc.LoadFromFile(big); },
                 "Arquivo: " + big + " maior que o limite de " + limit + " bytes");
  EXPECT_EQ(doc.Root()->Name(), "anterior");
}

// libxml2 takes quadratic time over the attributes of one tag (50,000 take half a minute).
TEST(XmlDocumentTest, TagsWithTooManyAttributesAreRefusedBeforeParsing) {
  // The values hold an equals sign and double quotes inside single quotes. A counter that ignored
  // the outer quotes would count more than one attribute for each and refuse the tag of 256.
  const auto element = [](std::size_t attributes, bool namespaces) {
    std::string xml = "<r";
    for (std::size_t i = 0; i < attributes; ++i)
      xml += namespaces ? " xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\""
                        : " a" + std::to_string(i) + "='x=\"y\"'";
    return xml + "/>";
  };
  TOrvXmlDocument doc;
  for (const bool namespaces : {false, true}) {
    SCOPED_TRACE(namespaces ? "namespace declarations" : "attributes");
    doc.LoadFromXml(element(256, namespaces));
    // The tree keeps namespace declarations apart from attributes, so in each round one list holds
    // 256 and the other none; the limit applies to both kinds.
    EXPECT_EQ(doc.Root()->Attributes().Count() + doc.Root()->Namespaces().Count(), 256);
    // 257 is the first count refused. With 50000 the refusal must come from a cheap count made
    // beforehand, or the test would run for a very long time.
    for (const std::size_t count : {std::size_t{257}, std::size_t{50000}}) {
      ExpectXmlError([&] { doc.LoadFromXml(element(count, namespaces)); },
                     "Elemento XML com mais de 256 atributos");
    }
  }
  // Quotes, comments and CDATA sections do not count.
  doc.LoadFromXml("<r a='" + std::string(300, '=') + "'><!--" + std::string(300, '=') +
                  "--><![CDATA[" + std::string(300, '=') + "]]>" + std::string(300, '=') + "</r>");
  // Each run of 300 equals signs is above the limit of 256, and they lie in a value, a comment, a
  // CDATA section and plain text. Only the attribute a is real.
  EXPECT_EQ(doc.Root()->Attributes().Count(), 1);
}

TEST(XmlDocumentTest, WideTreesWithManyDeclarationsAreReleasedWhole) {
  // Every declaration of the root and every attribute of the 20,000 children goes with one free of
  // the root; any wrapper left pointing at freed memory shows under the sanitizers.
  std::string xml = "<r";
  // The 200 prefixes share one URI, so only the prefix tells the declarations apart. The children
  // use p7 for themselves and p3 for an attribute.
  for (int i = 0; i < 200; ++i) xml += " xmlns:p" + std::to_string(i) + "=\"u\"";
  xml += ">";
  for (int i = 0; i < 20000; ++i) xml += "<p7:c p3:a=\"1\" b=\"2\">t</p7:c>";
  xml += "</r>";
  TOrvXmlDocument doc;
  doc.LoadFromXml(xml);
  ASSERT_EQ(doc.Root()->Childrens().Count(), 20000);
  // Single removals come first, while the rest of the tree is alive: one child with its
  // attributes, then p199, the last declaration, which no child uses.
  doc.Root()->Childrens().Remove(doc.Root()->Childrens().GetItem(0));
  doc.Root()->Namespaces().Remove(doc.Root()->Namespaces().GetItem(199));
  EXPECT_EQ(doc.Root()->Childrens().Count(), 19999);
  // Loading over a live tree and then clearing releases a whole tree twice, once by replacement
  // and once by Clear().
  doc.LoadFromXml(xml);
  doc.Clear();
  EXPECT_EQ(doc.Root(), nullptr);
}

TEST(XmlDocumentTest, MalformedTextRaisesTheLibraryMessageAndKeepsTheTree) {
  struct Case {
    std::string input, messagePart;
  };
  const std::vector<Case> cases = {
      {"<a><b></a>", "Premature end of data in tag a"},  // the last of the library's errors
      {"<a>", "Premature end of data"},
      {"", "Document is empty"},
      {"<a>&naoexiste;</a>", "Entity 'naoexiste' not defined"},
      {"<a/><b/>", "Extra content at the end of the document"},
      {"\xff\xfe<a/>", ""},
  };
  TOrvXmlDocument doc;
  doc.LoadFromXml("<r><filho>1</filho></r>");
  TOrvXmlNode* before = doc.Root();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    try {
      doc.LoadFromXml(c.input);
      ADD_FAILURE() << "no exception";
    } catch (const EOrvXmlException& e) {
      // The last case has an empty part, which find locates at position 0, so for it only the next
      // check decides. Its first two bytes are a UTF-16 byte order mark in front of single-byte
      // characters, and the wording of the error is left open.
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
      EXPECT_FALSE(std::string(e.what()).empty());
    }
    // The pointer is compared and not just the content: a node obtained before a failed load stays
    // usable after it.
    EXPECT_EQ(doc.Root(), before);
    EXPECT_EQ(doc.Root()->Childrens().Find("filho")->AsInteger(), 1);
  }
  EXPECT_THROW(doc.LoadFromFile(Fixture("nao_existe.xml")), EOrvXmlException);
  EXPECT_EQ(doc.Root(), before);
}

// Parse errors are kept per parse: threads parsing different bad texts each get their own text.
TEST(XmlDocumentTest, ParseErrorsDoNotCrossThreads) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"<a><b></c></a>", "Opening and ending tag mismatch: b line 1 and c"},
      {"<a>", "Premature end of data"},
      {"<a/><b/>", "Extra content at the end of the document"},
      {"<a x='1' x='2'/>", "Attribute x redefined"},
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (const auto& [input, message] : inputs) {
    // The captures refer to the elements of inputs and to the counter, not to copies, so both must
    // outlive the threads. The joins below ensure that.
    threads.emplace_back([&input = input, &message = message, &wrong] {
      for (int i = 0; i < 200; ++i) {
        try {
          TOrvXmlDocument doc;
          doc.LoadFromXml(input);
          // Reached only when a malformed text loads without an exception, which counts as wrong
          // just like a message that belongs to another text.
          ++wrong;
        } catch (const EOrvXmlException& e) {
          if (std::string(e.what()).find(message) == std::string::npos) ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// ---- Tree and names ----

TEST(XmlDocumentTest, FindComparesQualifiedNamesAndFindAnyNsLocalNames) {
  TOrvXmlDocument doc;
  doc.LoadFromFile(Fixture("retConsSitNFe.xml"));
  TOrvXmlNode* root = doc.Root();
  EXPECT_EQ(root->Name(), "ns2:retConsSitNFe");
  EXPECT_EQ(root->LocalName(), "retConsSitNFe");
  TOrvXmlNode* prot = root->Childrens().FindAnyNs("protNFe");
  ASSERT_NE(prot, nullptr);
  EXPECT_EQ(prot->Name(), "ns2:protNFe");
  // An unprefixed name does not match a prefixed element. The sender of a document chooses its
  // prefixes, so code reading documents from elsewhere needs FindAnyNs, or it will miss elements
  // that are there.
  EXPECT_EQ(root->Childrens().Find("protNFe"), nullptr);
  EXPECT_EQ(root->Childrens().Find("ns2:protNFe"), prot);
  TOrvXmlNode* infProt = prot->Childrens().FindAnyNs("infProt");
  ASSERT_NE(infProt, nullptr);
  EXPECT_EQ(prot->Childrens().Find("infProt"), nullptr);
  EXPECT_EQ(prot->Childrens().FindAnyNs("Signature")->Name(), "ds:Signature");

  // Every child of any type is wrapped, in order; FindAll/FindAllAnyNs keep document order.
  EXPECT_EQ(root->Childrens().FindAllAnyNs("chNFe").size(), 1u);
  EXPECT_EQ(root->Childrens().FindAll("ns2:chNFe").size(), 1u);
  EXPECT_TRUE(root->Childrens().FindAll("chNFe").empty());
  // Text ahead of the first element takes index 0, so tpAmb is at 1. An index into this list is
  // therefore not a count of elements.
  EXPECT_EQ(root->Childrens().Items(0)->NodeType(), TOrvXmlNodeType::ntText);
  EXPECT_EQ(root->Childrens().Items(1)->LocalName(), "tpAmb");

  TOrvXmlDocument evento;
  evento.LoadFromFile(Fixture("retEnvEvento.xml"));
  const auto ret = evento.Root()->Childrens().FindAllAnyNs("retEvento");
  ASSERT_EQ(ret.size(), 2u);
  // The elements here carry no prefix, so plain Find reaches them. The two codes differ, so
  // results in the wrong order would be noticed.
  EXPECT_EQ(ret[0]->Childrens().Find("infEvento")->Childrens().Find("cStat")->AsInteger(), 135);
  EXPECT_EQ(ret[1]->Childrens().Find("infEvento")->Childrens().Find("cStat")->AsInteger(), 573);
}

TEST(XmlDocumentTest, NodeTypesFollowTheLibraryNumbering) {
  TOrvXmlDocument doc;
  doc.LoadFromXml("<r>t<![CDATA[c]]><!--k--><?p i?><e/></r>");
  const std::vector<TOrvXmlNodeType> expected = {
      TOrvXmlNodeType::ntText, TOrvXmlNodeType::ntCData, TOrvXmlNodeType::ntComment,
      TOrvXmlNodeType::ntProcessingInstr, TOrvXmlNodeType::ntElement};
  ASSERT_EQ(doc.Root()->Childrens().Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < doc.Root()->Childrens().Count(); ++i)
    EXPECT_EQ(doc.Root()->Childrens().Items(i)->NodeType(), expected[static_cast<std::size_t>(i)])
        << i;
  // 21 is libxml2's own number for this node type. The enum has to keep the library's values, so
  // an entry must not be inserted or removed where later values are counted up from it.
  EXPECT_EQ(static_cast<int>(TOrvXmlNodeType::ntDocbDocument), 21);
  EXPECT_EQ(doc.Root()->InnerXml(), "t<![CDATA[c]]><!--k--><?p i?><e/>");
  EXPECT_EQ(doc.Root()->OuterXml(), "<r>t<![CDATA[c]]><!--k--><?p i?><e/></r>");
}

// Content: only a whole CDATA section becomes a CDATA child; any other text (even one holding
// the word CDATA or a section in the middle) is kept as text.
TEST(XmlDocumentTest, ContentBecomesCDataOnlyForAWholeSection) {
  struct Case {
    std::string value, expectedXml, expectedContent;
    TOrvXmlNodeType childType;
  };
  // Both markers are needed, one at the very start and one at the very end; an opening marker
  // alone is text. An ampersand inside a section stays as it is. An empty section still makes a
  // child, so each row ends with exactly one.
  const std::vector<Case> cases = {
      {"<![CDATA[a&b]]>", "<c><![CDATA[a&b]]></c>", "a&b", TOrvXmlNodeType::ntCData},
      {"<![CDATA[<p>x</p>]]>", "<c><![CDATA[<p>x</p>]]></c>", "<p>x</p>", TOrvXmlNodeType::ntCData},
      {"<![CDATA[]]>", "<c><![CDATA[]]></c>", "", TOrvXmlNodeType::ntCData},
      {"texto com CDATA no meio", "<c>texto com CDATA no meio</c>", "texto com CDATA no meio",
       TOrvXmlNodeType::ntText},
      {"antes <![CDATA[x]]>", "<c>antes &lt;![CDATA[x]]&gt;</c>", "antes <![CDATA[x]]>",
       TOrvXmlNodeType::ntText},
      {"<![CDATA[x]]> depois", "<c>&lt;![CDATA[x]]&gt; depois</c>", "<![CDATA[x]]> depois",
       TOrvXmlNodeType::ntText},
      {"<![CDATA[", "<c>&lt;![CDATA[</c>", "<![CDATA[", TOrvXmlNodeType::ntText},
      {"x < y", "<c>x &lt; y</c>", "x < y", TOrvXmlNodeType::ntText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TOrvXmlDocument doc("r");
    TOrvXmlNode* node = doc.Root()->AddChild("c");
    node->SetContent(c.value);
    EXPECT_EQ(node->OuterXml(), c.expectedXml);
    EXPECT_EQ(node->Content(), c.expectedContent);
    ASSERT_EQ(node->Childrens().Count(), 1);
    EXPECT_EQ(node->Childrens().Items(0)->NodeType(), c.childType);
    // The serialised document reads back to the same content.
    TOrvXmlDocument again;
    again.LoadFromXml(doc.Xml());
    EXPECT_EQ(again.Root()->Childrens().Find("c")->Content(), c.expectedContent);
  }
  // A section holding the end marker is split by the library so the output stays well-formed.
  TOrvXmlDocument doc("r");
  // The value starts and ends with markers, so it counts as one whole section. Without the outer
  // markers the content is a]]>b<![CDATA[c, which holds an end marker that cannot stand inside a
  // single section.
  doc.Root()->SetContent("<![CDATA[a]]>b<![CDATA[c]]>");
  TOrvXmlDocument again;
  again.LoadFromXml(doc.Xml());
  // Content() joins the sections that the split produced, so a reader gets the original text and
  // need not know of the split.
  EXPECT_EQ(again.Root()->Content(), "a]]>b<![CDATA[c");
}

TEST(XmlDocumentTest, ContentIsAddedAfterTheExistingContent) {
  TOrvXmlDocument doc("r");
  doc.SetSaveOptions(kWriterOptions);
  TOrvXmlNode* root = doc.Root();
  // On a node SetContent appends, in contrast to an attribute, where it replaces the value.
  // Calling it twice to correct a text leaves both texts.
  root->SetContent("um");
  root->SetContent(" dois");
  EXPECT_EQ(root->Childrens().Count(), 1);  // the library merges adjacent texts
  root->AddChild("e");
  root->SetContent("<![CDATA[tres]]>");
  // Text that follows a CDATA section is not merged into it, so this becomes the fourth child.
  root->SetContent("quatro");
  EXPECT_EQ(doc.Xml(), "<r>um dois<e></e><![CDATA[tres]]>quatro</r>\n");
  EXPECT_EQ(root->Content(), "um doistresquatro");
  // The empty element appears in its short form although the document's options ask for two tags:
  // InnerXml() does not follow XML_SAVE_NO_EMPTY.
  EXPECT_EQ(root->InnerXml(), "um dois<e/><![CDATA[tres]]>quatro");
  EXPECT_EQ(root->Childrens().Count(), 4);
}

TEST(XmlDocumentTest, NamesAndRenaming) {
  TOrvXmlDocument doc;
  doc.LoadFromXml(
      "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\" xmlns:q=\"urn:q\"><p:a q:x=\"1\" y=\"2\"/></p:r>");
  TOrvXmlNode* a = doc.Root()->Childrens().Find("p:a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Attributes().Items(0)->Name(), "q:x");
  EXPECT_EQ(a->Attributes().GetItem("q:x")->Content(), "1");
  // The attribute's local name is x, but the list looks attributes up by qualified name, so the
  // bare name finds nothing.
  EXPECT_EQ(a->Attributes().GetItem("x"), nullptr);

  struct Case {
    std::string newName, expectedName, expectedLocal;
  };
  const std::vector<Case> cases = {
      {"q:b", "q:b", "b"},  // a declared prefix moves the element to that namespace
      {"c", "c", "c"},      // no prefix: the default namespace in scope
      {"z:d", "z:d", "d"},  // an undeclared prefix is kept in the name as given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newName);
    // The same node is renamed in each round, so the steps build on one another: p:a becomes q:b,
    // then c, then z:d.
    a->SetName(c.newName);
    EXPECT_EQ(a->Name(), c.expectedName);
    EXPECT_EQ(a->LocalName(), c.expectedLocal);
    TOrvXmlDocument again;
    // The z:d round also shows that a load tolerates a prefix without a declaration, which
    // WellFormedError reports as malformed for p:a in the test above.
    again.LoadFromXml(doc.Xml());
    EXPECT_NE(again.Root()->Childrens().Find(c.expectedName), nullptr);
  }
  ExpectXmlError([&] { a->SetName(""); }, "O nome do nó não pode ser vazio.");
  ExpectXmlError([&] { doc.CreateElement(""); }, "O nome do nó não pode ser vazio.");
}

TEST(XmlDocumentTest, AttributesKeepOneWrapperEachAndRename) {
  TOrvXmlDocument doc("r");
  doc.SetSaveOptions(kWriterOptions);
  TOrvXmlNode* root = doc.Root();
  TOrvXmlAttribute* a = root->SetAttribute("a", "1");
  root->SetAttribute("b", "2");
  EXPECT_EQ(root->SetAttribute("a", "3"), a);  // updated in place
  EXPECT_EQ(root->Attributes().Count(), 2);
  EXPECT_EQ(a->Content(), "3");
  a->SetContent("4");
  EXPECT_EQ(doc.Xml(), "<r a=\"4\" b=\"2\"></r>\n");

  // A rename keeps both the wrapper and the value, so a pointer held across it goes on working
  // under the new name.
  a->SetName("c");
  EXPECT_EQ(a->Name(), "c");
  EXPECT_EQ(a->Content(), "4");
  EXPECT_EQ(root->Attributes().GetItem("a"), nullptr);
  // The attribute that was called b is gone after this, so a pointer kept from its SetAttribute
  // call must no longer be used.
  a->SetName("b");  // takes the place of the other attribute of that name
  EXPECT_EQ(root->Attributes().Count(), 1);
  EXPECT_EQ(root->Attributes().GetItem("b"), a);
  EXPECT_EQ(doc.Xml(), "<r b=\"4\"></r>\n");
  EXPECT_EQ(a->Node(), root);

  ExpectXmlError([&] { a->SetName(""); }, "O nome do atributo não pode ser vazio.");
  ExpectXmlError([&] { root->SetAttribute("", "x"); }, "O nome do atributo não pode ser vazio.");
  auto cdata = doc.CreateCDATA("x");
  // Only elements carry attributes, so the call on a CDATA node has to raise instead of returning
  // a null wrapper.
  ExpectXmlError([&] { cdata->SetAttribute("a", "1"); }, "Erro ao adicionar atributo");
}

TEST(XmlDocumentTest, RenamingBetweenPrefixesOfOneNamespaceKeepsOneLiveAttribute) {
  struct Case {
    const char* name;
    const char* renamed;  // the attribute renamed
    const char* to;
    const char* xml;  // the element afterwards
  };
  // Both prefixes stand for the URI u, so a:x and b:x are the same attribute to XML, and an
  // element may hold only one of them. In the first row the attribute already holding the new name
  // is the renamed one itself; removing it as a duplicate would leave its wrapper on freed memory.
  const Case cases[] = {
      {"to another prefix of its namespace", "a:x", "b:x",
       "<r xmlns:a=\"u\" xmlns:b=\"u\" b:x=\"1\" y=\"2\"></r>"},
      {"onto an attribute of the same namespace under another prefix", "y", "a:x",
       "<r xmlns:a=\"u\" xmlns:b=\"u\" a:x=\"2\"></r>"},
      {"to an undeclared prefix", "a:x", "z:x",
       "<r xmlns:a=\"u\" xmlns:b=\"u\" y=\"2\" z:x=\"1\"></r>"},
      {"out of its namespace", "a:x", "y", "<r xmlns:a=\"u\" xmlns:b=\"u\" y=\"1\"></r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOrvXmlDocument doc;
    doc.SetSaveOptions(kWriterOptions);
    doc.LoadFromXml("<r xmlns:a=\"u\" xmlns:b=\"u\" a:x=\"1\" y=\"2\"/>");
    TOrvXmlNode* root = doc.Root();
    TOrvXmlAttribute* attribute = root->Attributes().GetItem(c.renamed);
    ASSERT_NE(attribute, nullptr);
    // Kept to show which value survives: in the second row y brings its 2 to a:x, and the
    // attribute that held 1 gives way.
    const std::string content = attribute->Content();
    attribute->SetName(c.to);
    EXPECT_EQ(attribute->Name(), c.to);
    EXPECT_EQ(attribute->Content(), content);
    EXPECT_EQ(doc.Xml(), std::string(c.xml) + "\n");
    // One wrapper per attribute, each on a live attribute of the element.
    std::vector<std::string> names;
    for (TOrvXmlAttribute* item : root->Attributes()) names.push_back(item->Name());
    std::vector<std::string> serialised;
    // These names come from libxml2's own list and bypass the wrappers. An undeclared prefix has
    // no ns record and sits in the name itself, so z:x comes out alike on both sides.
    for (const xmlAttr* raw = root->XmlNode()->properties; raw != nullptr; raw = raw->next)
      serialised.push_back((raw->ns != nullptr
                                ? std::string(reinterpret_cast<const char*>(raw->ns->prefix)) + ":"
                                : std::string()) +
                           reinterpret_cast<const char*>(raw->name));
    // A rename can move an attribute to the end, as the z:x row shows, and the two lists need not
    // agree on the order.
    std::sort(names.begin(), names.end());
    std::sort(serialised.begin(), serialised.end());
    EXPECT_EQ(names, serialised);
    // Finding the new value in the output proves that the wrapper still points at an attribute of
    // the tree and not at a detached or freed one.
    attribute->SetContent("novo");
    EXPECT_NE(doc.Xml().find("=\"novo\""), std::string::npos);
  }
}

TEST(XmlDocumentTest, NamespacesAreDeclaredWithoutChangingTheElementUnlessAdded) {
  TOrvXmlDocument doc("envEvento");
  doc.SetSaveOptions(kWriterOptions);
  TOrvXmlNode* root = doc.Root();
  TOrvXmlNamespace* def = root->SetNamespace("http://www.portalfiscal.inf.br/nfe");
  EXPECT_EQ(def->Prefixo(), "");
  EXPECT_EQ(def->Content(), "http://www.portalfiscal.inf.br/nfe");
  EXPECT_EQ(def->Node(), root);
  EXPECT_EQ(root->Name(), "envEvento");

  TOrvXmlNode* sig = root->AddChild("Signature");
  // From here on the parent's Find no longer matches the plain name Signature, because the
  // qualified name has gained the prefix.
  TOrvXmlNamespace* ds = sig->Namespaces().Add("http://www.w3.org/2000/09/xmldsig#", "ds");
  EXPECT_EQ(ds->Prefixo(), "ds");
  EXPECT_EQ(sig->Name(), "ds:Signature");  // Add makes it the element's own namespace
  EXPECT_EQ(doc.Xml(),
            "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"><ds:Signature "
            "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"></ds:Signature></envEvento>\n");

  ExpectXmlError([&] { root->SetNamespace("  "); }, "Erro Namespace não pode ser vazio ou nulo");
  // The root already declares a default namespace, and an element can hold only one declaration
  // per prefix. A second URI for the empty prefix is therefore an error, not a replacement.
  ExpectXmlError([&] { root->SetNamespace("urn:outro"); }, "Erro ao adicionar namespace");
  // The XML namespaces standard reserves both prefixes, so they cannot be bound to a URI of one's
  // own.
  for (const char* reserved : {"xml", "xmlns"})
    ExpectXmlError([&] { sig->SetNamespace("urn:x", reserved); }, "Erro ao adicionar namespace");
  // The refused calls left no declaration behind; only ds remains.
  EXPECT_EQ(sig->Namespaces().Count(), 1);
}

// ---- Enumerators and lists ----

TEST(XmlDocumentTest, EnumeratorsStopOnceThenStartOver) {
  TOrvXmlDocument doc;
  doc.LoadFromXml("<r xmlns:a=\"urn:a\" x=\"1\" y=\"2\"><b/><c/><vazio/></r>");
  TOrvXmlNode* root = doc.Root();

  std::vector<std::string> names;
  TOrvXmlNode* child = nullptr;
  // Nothing is reset between the passes. The call that reports the end sets the variable to null
  // and rewinds, so the next call gives the first child again.
  for (int pass = 0; pass < 2; ++pass)
    while (root->GetNextChild(child)) names.push_back(child->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "vazio", "b", "c", "vazio"}));
  EXPECT_EQ(child, nullptr);

  TOrvXmlNode* empty = root->Childrens().Find("vazio");
  // Starts out non-null to show that the failing call itself clears the variable. Asking an empty
  // list a second time must simply fail again.
  TOrvXmlNode* item = root;
  EXPECT_FALSE(empty->GetNextChild(item));
  EXPECT_EQ(item, nullptr);
  EXPECT_FALSE(empty->GetNextChild(item));

  TOrvXmlAttribute* attribute = nullptr;
  std::string attrs;
  while (root->GetNextAttribute(attribute)) attrs += attribute->Name();
  EXPECT_EQ(attrs, "xy");
  EXPECT_EQ(attribute, nullptr);
  TOrvXmlNamespace* ns = nullptr;
  ASSERT_TRUE(root->GetNextNamespace(ns));
  EXPECT_EQ(ns->Prefixo(), "a");
  EXPECT_FALSE(root->GetNextNamespace(ns));
  EXPECT_EQ(ns, nullptr);

  auto enumerator = root->Childrens().GetEnumerator();
  // There is no current item before the first MoveNext(), so Current() must not be dereferenced
  // yet.
  EXPECT_EQ(enumerator->Current(), nullptr);
  ASSERT_TRUE(enumerator->MoveNext());
  EXPECT_EQ(enumerator->Current(), root->Childrens().Items(0));
}

TEST(XmlDocumentTest, RemoveFreesTheItemAndKeepsTheOthersInOrder) {
  TOrvXmlDocument doc;
  doc.SetSaveOptions(kWriterOptions);
  doc.LoadFromXml(
      "<r xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" a=\"1\" b=\"2\" c=\"3\"><p:x p:k=\"v\"><y/></p:x>"
      "<z/></r>");
  TOrvXmlNode* root = doc.Root();
  root->Attributes().Remove(root->Attributes().GetItem("a"));
  ASSERT_EQ(root->Attributes().Count(), 2);
  // Later items move down after a removal: b goes from index 1 to 0. A loop that removes by index
  // has to allow for this.
  EXPECT_EQ(root->Attributes().Items(0)->Name(), "b");
  EXPECT_EQ(root->Attributes().Items(1)->Name(), "c");

  TOrvXmlNode* z = root->Childrens().Find("z");
  // Membership is checked against the list that Remove is called on, not against the document. The
  // refused item is not freed and stays in its own element.
  ExpectXmlError([&] { z->Attributes().Remove(root->Attributes().Items(0)); },
                 "Item não se encontra na lista.");
  ExpectXmlError([&] { z->Childrens().Remove(root->Childrens().Find("p:x")); },
                 "Item não se encontra na lista.");

  // A namespace in use can go: its users fall back to no namespace and the output stays
  // well-formed.
  root->Namespaces().Remove(root->Namespaces().Items(0));
  EXPECT_EQ(root->Namespaces().Count(), 1);
  EXPECT_EQ(root->Namespaces().Items(0)->Prefixo(), "q");
  // The attribute loses its prefix along with the element: p:x with p:k becomes x with k. They
  // must let go of the declaration, since it is freed and would otherwise be read later on.
  EXPECT_EQ(root->Childrens().Items(0)->Name(), "x");
  TOrvXmlDocument again;
  again.LoadFromXml(doc.Xml());
  EXPECT_EQ(doc.Xml(), "<r xmlns:q=\"urn:q\" b=\"2\" c=\"3\"><x k=\"v\"><y></y></x><z></z></r>\n");

  root->Childrens().Remove(root->Childrens().Items(0));
  EXPECT_EQ(root->Childrens().Count(), 1);
  EXPECT_EQ(doc.Xml(), "<r xmlns:q=\"urn:q\" b=\"2\" c=\"3\"><z></z></r>\n");
}

// ---- Ownership ----

TEST(XmlDocumentTest, LoadTwiceClearAndRootReplacementFreeEachTreeOnce) {
  TOrvXmlDocument doc;
  doc.LoadFromFile(Fixture("retEnvEvento.xml"));
  TOrvXmlNode* first = doc.Root();
  EXPECT_EQ(first->LocalName(), "retEnvEvento");
  // The load releases the former tree, so first is invalid from here on and is not used again.
  doc.LoadFromFile(Fixture("retDistDFeInt.xml"));
  EXPECT_EQ(doc.Root()->LocalName(), "retDistDFeInt");
  doc.LoadFromXml(ReadFile(Fixture("retDistDFeInt.xml")));
  doc.Clear();
  EXPECT_EQ(doc.Root(), nullptr);
  // Clearing a document that is already empty has to be harmless.
  doc.Clear();
  EXPECT_EQ(doc.Xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  doc.LoadFromFile(Fixture("mixed.xml"));
  // SetRoot takes over the new element and releases the tree loaded from mixed.xml. Passing null
  // afterwards removes the root without putting another in its place.
  doc.SetRoot(doc.CreateElement("novo"));
  EXPECT_EQ(doc.Root()->Name(), "novo");
  doc.SetRoot(nullptr);
  EXPECT_EQ(doc.Root(), nullptr);
  ExpectXmlError([&] { doc.SetRoot(doc.CreateCDATA("x")); },
                 "Somente um elemento pode ser a raiz do documento.");
}

TEST(XmlDocumentTest, DetachedNodesBelongToTheCallerUntilAppended) {
  TOrvXmlDocument doc("r");
  doc.SetSaveOptions(kWriterOptions);
  // Dropped without being appended: freed by its wrapper.
  { auto dropped = doc.CreateElement("solto", "urn:x"); }
  // Built detached, then appended whole; the pointer is emptied and the node lives on.
  auto group = doc.CreateElement("grupo");
  TOrvXmlNode* inner = group->AddChild("item");
  inner->SetContent("1");
  // The returned pointer is the one to keep, since group is emptied by the move. It is borrowed,
  // because the document now owns the node.
  TOrvXmlNode* appended = doc.Root()->AppendChild(std::move(group));
  EXPECT_EQ(group, nullptr);
  EXPECT_EQ(appended->Document(), &doc);
  EXPECT_EQ(doc.Root()->AppendChild(nullptr), nullptr);
  EXPECT_EQ(doc.Xml(), "<r><grupo><item>1</item></grupo></r>\n");

  // Appending a node inside itself is refused and the caller keeps it.
  auto outer = doc.CreateElement("fora");
  TOrvXmlNode* child = outer->AddChild("dentro");
  // The child sits inside outer and would become its parent, which closes a ring. The refusal has
  // to come before ownership passes, so that outer still holds the node despite std::move.
  ExpectXmlError([&] { child->AppendChild(std::move(outer)); },
                 "Um nó não pode ser incluído dentro dele mesmo.");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->Childrens().Count(), 1);

  // A node moved to another document belongs to that one.
  TOrvXmlDocument other("outro");
  other.SetSaveOptions(kWriterOptions);
  {
    TOrvXmlDocument source("fonte");
    // source is destroyed at the end of this block while the node lives on in other. The append
    // must cut every tie to source, including names that libxml2 can keep in a dictionary owned by
    // the document.
    TOrvXmlNode* moved = other.Root()->AppendChild(source.CreateElement("movido"));
    moved->SetAttribute("a", "b");
    EXPECT_EQ(moved->Document(), &other);
  }
  EXPECT_EQ(other.Xml(), "<outro><movido a=\"b\"></movido></outro>\n");

  // A detached node that outlives its document is inert, not dangling.
  std::unique_ptr<TOrvXmlNode> orphan;
  {
    TOrvXmlDocument shortLived("x");
    orphan = shortLived.CreateElement("orfao");
    orphan->AddChild("filho")->SetAttribute("a", "1");
  }
  // Destroying the document leaves the wrapper without a node. Document() then answers null, while
  // calls that need the node raise.
  EXPECT_EQ(orphan->Document(), nullptr);
  ExpectXmlError([&] { (void)orphan->Name(); }, "XmlNode não pode ser nulo.");
  // Appending a wrapper that has lost its node gives null, as appending nullptr does, and raises
  // nothing.
  EXPECT_EQ(doc.Root()->AppendChild(std::move(orphan)), nullptr);

  // The same when the document loads another tree.
  auto stale = doc.CreateElement("velho");
  doc.LoadFromXml("<novo/>");
  // A load invalidates detached nodes as well as the tree, so a created element has to be appended
  // before the next load.
  ExpectXmlError([&] { stale->AddChild("x"); }, "XmlNode não pode ser nulo.");
}

TEST(XmlDocumentTest, ImportXmlCopiesElementsOrImportsNothing) {
  TOrvXmlDocument doc("r");
  doc.SetSaveOptions(kWriterOptions);
  TOrvXmlNode* root = doc.Root();
  // Empty text imports nothing and is no error, whereas LoadFromXml refuses it.
  root->ImportXml("");
  root->ImportXml("texto<a x=\"1\"><b>c</b></a> meio <ns:d xmlns:ns=\"urn:d\"/>fim");
  // The loose texts texto, meio and fim are dropped; only the two top-level elements are copied,
  // each with what it contains.
  ASSERT_EQ(root->Childrens().Count(), 2);
  EXPECT_EQ(root->Childrens().Items(0)->Childrens().Find("b")->Content(), "c");
  EXPECT_EQ(root->Childrens().Items(1)->Name(), "ns:d");
  const std::string before = doc.Xml();
  EXPECT_EQ(before, "<r><a x=\"1\"><b>c</b></a><ns:d xmlns:ns=\"urn:d\"></ns:d></r>\n");

  // In the second text the first element is complete, so an unchanged count shows that nothing is
  // copied before the whole fragment has been accepted. The third closes an element it never
  // opened and must not break out of its place in the tree.
  for (const char* bad : {"<a><b></a>", "<ok/><quebrado", "</r><x>", "<a>&x;</a>"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(root->ImportXml(bad), EOrvXmlException);
    EXPECT_EQ(root->Childrens().Count(), 2);
    EXPECT_EQ(doc.Xml(), before);
  }
}

TEST(XmlDocumentTest, TypedAccessorsUseAPointWhateverTheText) {
  TOrvXmlDocument doc;
  doc.LoadFromXml(
      "<r><i> 42 </i><d>1234.56</d><c>1,5</c><dh>2024-03-05T14:07:09-03:00</dh>"
      "<h>08:30:15</h><x>abc</x></r>");
  const TOrvXMLNodeList& items = doc.Root()->Childrens();
  EXPECT_EQ(items.Find("i")->AsInteger(), 42);
  EXPECT_DOUBLE_EQ(items.Find("d")->AsDouble(), 1234.56);
  // A comma is refused here although Variant accepts one: element values follow the XML notation
  // with a point.
  EXPECT_THROW((void)items.Find("c")->AsDouble(), EConvertError);
  EXPECT_THROW((void)items.Find("x")->AsInteger(), EConvertError);
  EXPECT_EQ(items.Find("x")->AsString(), "abc");
  const TDateTime dh = items.Find("dh")->AsDateTime();
  int year, month, day, hour, minute, second, ms;
  DecodeDate(dh, year, month, day);
  DecodeTime(dh, hour, minute, second, ms);
  // The offset of -03:00 is not applied: the hour stays 14 as written and does not become 17, the
  // hour in UTC.
  EXPECT_EQ(std::vector<int>({year, month, day, hour, minute, second}),
            std::vector<int>({2024, 3, 5, 14, 7, 9}));
  EXPECT_DOUBLE_EQ(items.Find("dh")->AsDate(), DateOf(dh));
  // Splitting the fraction from a much larger day number costs low bits, so the times are compared
  // within 1e-9 of a day, about 86 microseconds.
  EXPECT_NEAR(items.Find("dh")->AsTime(), TimeOf(dh), 1e-9);
  DecodeTime(items.Find("h")->AsTime(), hour, minute, second, ms);
  EXPECT_EQ(std::vector<int>({hour, minute, second}), std::vector<int>({8, 30, 15}));
}

}  // namespace
}  // namespace orv
