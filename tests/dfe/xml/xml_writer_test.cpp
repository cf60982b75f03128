/*
 * Checks the XML writer base and the text and node readers that go with it against tables of
 * inputs, expected markup and expected alert messages. Writing tests build a node through a small
 * concrete writer, look at the writer's alert list, then hand the node to the writer's document
 * and compare the serialised text. Reading tests parse sample replies and compare converted values
 * with what xmllint reports for the same path, so the reference does not come from the code under
 * test. An end-to-end writer at the end runs three times on one object to show that a run leaves
 * nothing behind for the next.
 */
#include "dfe/xml/xml_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dfe/text/format_float.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/signature.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using enum TOrvTipoCampo;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Must match the xmlns text spelled out in the expected output of the end-to-end test.
constexpr const char* kNfeNamespace = "http://www.portalfiscal.inf.br/nfe";

// The data directory is a macro string the build has to define. Wrapping it in std::string first
// makes the additions string concatenation rather than arithmetic on pointers.
std::string Fixture(const std::string& name) {
  return std::string(ORV_TEST_DATA_DIR) + "/xml_document/" + name;
}

// Schemas come from the source tree's resources, not from the test data, so the checks run against
// the same files the project keeps there.
std::string Schema(const std::string& name) {
  return std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/" + name;
}

// Smallest concrete writer: it fills in the two overrides and nothing else, so the tests see the
// base class behaviour with default options.
class TestWriter : public TOrvXmlWriter {
 public:
  std::unique_ptr<TOrvXmlWriterOptions> NewOptions() const override {
    return std::make_unique<TOrvXmlWriterOptions>();
  }
  // The tests using this class call the node builders directly, so there is no document to
  // generate here.
  bool GerarXml() override { return false; }
};

// The document holding just the node, as the writer serialises it.
std::string Written(TestWriter& writer, std::unique_ptr<TOrvXmlNode> node) {
  // The document takes ownership of the node, which is why the parameter is moved and callers
  // cannot use their pointer afterwards. The serialised text ends with a line feed, so callers add
  // one to the expected element.
  writer.Document().SetRoot(std::move(node));
  return writer.Document().Xml();
}

// ---- Field writer ----

struct FieldCase {
  // Left implicit so that a plain braced row in the table converts to a case. Rows that need a
  // non-default option name the type instead, because a modifier can only be called on an object.
  FieldCase(std::string label, TOrvTipoCampo type, int min, int max, int occurrences, Variant value,
            std::optional<std::string> expected, std::vector<std::string> alerts)
      : label(std::move(label)),
        type(type),
        min(min),
        max(max),
        occurrences(occurrences),
        value(std::move(value)),
        expected(std::move(expected)),
        alerts(std::move(alerts)) {}
  // The modifiers return the object itself so they can be chained on a temporary inside the
  // initializer list. The reference stays valid long enough, since the row is copied from it
  // before the temporary is destroyed.
  FieldCase& Suppressed() {
    suppressDecimals = true;
    return *this;
  }
  FieldCase& Comma() {
    decimalChar = ',';
    return *this;
  }
  // Passed as the parse argument of the field builder; without it the row's blanks, accents and
  // CDATA markers reach the element as given.
  FieldCase& Unparsed() {
    parseText = false;
    return *this;
  }
  // Changes a writer option, not a call argument, so the text is still filtered in the other ways.
  // The control character row relies on this: accents stay while the control codes become blanks.
  FieldCase& AccentsKept() {
    removeAccents = false;
    return *this;
  }
  // Raw attribute text as a caller would pass it, blanks and missing quotes included; the expected
  // element shows the normalised form.
  FieldCase& Attribute(std::string text) {
    attribute = std::move(text);
    return *this;
  }

  std::string label;
  TOrvTipoCampo type;
  // Occurrences of 0 make a field optional and 1 makes it required. A negative count suppresses
  // the field altogether: the row with 11 characters against a maximum of 2 expects neither
  // element nor alert.
  int min, max, occurrences;
  Variant value;
  std::optional<std::string> expected;  // the element as written; none: no element
  std::vector<std::string> alerts;      // the messages, in order
  // These defaults are applied to the writer before each call, so a row without modifiers states
  // the behaviour for exactly these settings.
  bool suppressDecimals = false;
  char decimalChar = '.';
  bool parseText = true;
  bool removeAccents = true;
  std::string attribute;
};

TEST(XmlWriterTest, FieldsAreFormattedCheckedAndAlertedByType) {
  // Day, month, hour, minute and second all differ, so a format that swaps two of them cannot
  // produce the expected text by accident.
  const TDateTime moment = EncodeDateTime(2024, 3, 5, 14, 7, 9);
  const Variant when = Variant::FromDateTime(moment);
  // One character above the maximum of 60 used by the string rows, so it hits the limit exactly at
  // its edge.
  const std::string longText(61, 'A');
  const std::string tooLong = "Tamanho maior que o máximo permitido";
  const std::string tooShort = "Tamanho menor que o mínimo permitido";
  const std::string missing = "Nenhum valor informado";
  const std::string invalid = "Conteúdo inválido";
  // Length rows show that an alert does not stop the element from being written. For decimals the
  // separator is outside the limits: 1234.56 has seven characters and passes a maximum of 6 but
  // not 5, and 1.5 with a minimum of 5 becomes 001.50. The double nearest to 2.675 lies slightly
  // below it, so the expected 2.68 needs rounding on the decimal value. Date 0.5 is noon on day
  // zero and still counts as absent, just as midnight does for a time field.
  const std::vector<FieldCase> cases = {
      {"str optional empty", tcStr, 1, 60, 0, "", std::nullopt, {}},
      {"str required empty", tcStr, 1, 60, 1, "", "<t></t>", {missing}},
      {"str required blank", tcStr, 1, 60, 1, "   ", "<t></t>", {missing}},
      {"str required, no minimum", tcStr, 0, 60, 1, "", "<t></t>", {}},
      {"str too long",
       tcStr,
       1,
       60,
       1,
       longText,
       "<t>" + longText + "</t>",
       {tooLong + " [" + longText + "]"}},
      {"str too short", tcStr, 3, 60, 1, "ab", "<t>ab</t>", {tooShort + " [ab]"}},
      {"str of one character below the minimum", tcStr, 3, 60, 1, "a", "<t>a</t>", {}},
      {"str counts characters", tcStr, 1, 4, 1, "Ação", "<t>Acao</t>", {}},
      {"str filtered", tcStr, 1, 60, 1, "  Ação   de\r\nteste  ", "<t>Acao de;teste</t>", {}},
      FieldCase("str unfiltered", tcStr, 1, 60, 1, "Ação  de", "<t>Ação  de</t>", {}).Unparsed(),
      {"str escaped", tcStr, 1, 60, 1, "a & b < c", "<t>a &amp; b &lt; c</t>", {}},
      {"str with the word CDATA", tcStr, 1, 60, 1, "nota CDATA x", "<t>nota CDATA x</t>", {}},
      FieldCase("str control characters blanked", tcStr, 1, 60, 1,
                "Ação\x01"
                "b\x1F"
                "c",
                "<t>Ação b c</t>", {})
          .AccentsKept(),
      FieldCase("str CDATA section", tcStr, 1, 60, 1, "<![CDATA[<b>x</b>]]>",
                "<t><![CDATA[<b>x</b>]]></t>", {})
          .Unparsed(),
      FieldCase("strOrig keeps blanks", tcStrOrig, 1, 60, 1, "  x  ", "<t>  x  </t>", {})
          .Unparsed(),
      {"numStr zero-filled", tcNumStr, 6, 6, 1, "123", "<t>000123</t>", {}},
      {"numStr empty optional", tcNumStr, 6, 6, 0, "", std::nullopt, {}},
      {"int zero optional", tcInt, 1, 3, 0, 0, std::nullopt, {}},
      {"int zero required", tcInt, 1, 3, 1, 0, "<t>0</t>", {}},
      {"int zero-filled", tcInt, 3, 3, 1, 7, "<t>007</t>", {}},
      {"int not a number", tcInt, 1, 3, 1, "abc", "<t>0</t>", {}},
      {"int from text", tcInt, 1, 3, 1, " 12 ", "<t>12</t>", {}},
      {"int too long", tcInt, 1, 3, 1, 12345, "<t>12345</t>", {tooLong + " [12345]"}},
      {"int64", tcInt64, 1, 15, 1, std::int64_t{202403050001}, "<t>202403050001</t>", {}},
      {"de2", tcDe2, 1, 15, 1, 10.0, "<t>10.00</t>", {}},
      FieldCase("de2 suppressed", tcDe2, 1, 15, 1, 10.0, "<t>10</t>", {}).Suppressed(),
      FieldCase("de2 suppressed with fraction", tcDe2, 1, 15, 1, 10.5, "<t>10.50</t>", {})
          .Suppressed(),
      FieldCase("de2 comma", tcDe2, 1, 15, 1, 10.0, "<t>10,00</t>", {}).Comma(),
      // The decimals are checked on the formatted value, which never has more than allowed: more
      // decimals in the value itself are rounded away without an alert.
      {"de2 rounds half away", tcDe2, 1, 15, 1, 2.675, "<t>2.68</t>", {}},
      {"de2 more decimals", tcDe2, 1, 15, 1, 10.005, "<t>10.01</t>", {}},
      {"de4 more decimals", tcDe4, 1, 15, 1, 0.00001, "<t>0.0000</t>", {}},
      {"de10 has ten decimals", tcDe10, 1, 15, 1, 0.5, "<t>0.5000000000</t>", {}},
      {"de3 zero optional", tcDe3, 1, 15, 0, 0.0, std::nullopt, {}},
      {"de2 zero required", tcDe2, 1, 15, 1, 0.0, "<t>0.00</t>", {}},
      {"de2 not a number", tcDe2, 1, 15, 1, "xyz", "<t>0.00</t>", {}},
      {"de2 from text", tcDe2, 1, 15, 1, "1532.47", "<t>1532.47</t>", {}},
      {"de2 separator counted", tcDe2, 1, 6, 1, 1234.56, "<t>1234.56</t>", {}},
      {"de2 too long", tcDe2, 1, 5, 1, 1234.56, "<t>1234.56</t>", {tooLong + " [1234.56]"}},
      {"de2 zero-filled", tcDe2, 5, 15, 1, 1.5, "<t>001.50</t>", {}},
      {"dat", tcDat, 10, 10, 1, when, "<t>2024-03-05</t>", {}},
      {"datCFe", tcDatCFe, 8, 8, 1, when, "<t>20240305</t>", {}},
      {"datVcto", tcDatVcto, 10, 10, 1, when, "<t>05/03/2024</t>", {}},
      {"datHor has no offset", tcDatHor, 19, 19, 1, when, "<t>2024-03-05T14:07:09</t>", {}},
      {"hor", tcHor, 8, 8, 1, when, "<t>14:07:09</t>", {}},
      {"horCFe", tcHorCFe, 6, 6, 1, when, "<t>140709</t>", {}},
      {"dat zero optional", tcDat, 10, 10, 0, Variant::FromDateTime(0), std::nullopt, {}},
      {"dat zero required", tcDat, 10, 10, 1, Variant::FromDateTime(0), "<t></t>", {missing}},
      {"datHor on the zero date",
       tcDatHor,
       19,
       19,
       0,
       Variant::FromDateTime(0.5),
       std::nullopt,
       {}},
      {"dat not a date", tcDat, 10, 10, 1, "amanhã", "<t></t>", {missing}},
      {"hor at midnight", tcHor, 8, 8, 0, Variant::FromDateTime(DateOf(moment)), std::nullopt, {}},
      {"esp digits", tcEsp, 1, 15, 1, "0123", "<t>0123</t>", {}},
      {"esp not digits", tcEsp, 1, 15, 1, "12a", "<t>12a</t>", {invalid}},
      {"esp empty", tcEsp, 1, 15, 0, "", std::nullopt, {invalid}},
      {"bool true", tcBool, 4, 5, 1, true, "<t>true</t>", {}},
      {"bool false", tcBool, 4, 5, 1, false, "<t>false</t>", {}},
      {"datHorCFe not formatted", tcDatHorCFe, 0, 20, 1, when, "<t></t>", {}},
      {"datUSA not formatted", tcDatUSA, 0, 20, 0, when, "<t></t>", {}},
      {"negative occurrences", tcStr, 1, 2, -1, "longo demais", std::nullopt, {}},
      FieldCase("attribute", tcStr, 1, 60, 1, "x", "<t versao=\"1.00\">x</t>", {})
          .Attribute("  versao = \"1.00\"  "),
      FieldCase("attribute without quotes", tcStr, 1, 60, 1, "x", "<t Id=\"ID1\">x</t>", {})
          .Attribute("Id=ID1")};
  // The full table runs through both entry points, so they are held to the same elements and the
  // same alerts.
  for (const FieldCase& c : cases) {
    // The message writers call the same slot as WriteField.
    for (const bool byWriteField : {false, true}) {
      SCOPED_TRACE(c.label + (byWriteField ? " (WriteField)" : ""));
      // A new writer per pass keeps alerts from one row out of the comparison of the next.
      TestWriter writer;
      // Reduces an alert to its message, so the table need not repeat ID, tag and description in
      // each row.
      writer.Opcoes().FormatoAlerta = "%MSG%";
      writer.Opcoes().SuprimirDecimais = c.suppressDecimals;
      writer.Opcoes().DecimalChar = c.decimalChar;
      writer.Opcoes().RetirarAcentos = c.removeAccents;
      // ID and tag are passed with surrounding blanks on purpose: the expected elements are named
      // t, so the builder has to trim the tag.
      auto node = byWriteField
                      ? writer.WriteField(c.type, " X01 ", " t ", c.min, c.max, c.occurrences,
                                          c.value, "Campo", c.parseText, c.attribute)
                      : writer.BuildFieldNode(c.type, " X01 ", " t ", c.min, c.max, c.occurrences,
                                              c.value, "Campo", c.parseText, c.attribute);
      // Compared before the branch on the expected element, because a row can expect alerts
      // without an element. The empty optional tcEsp field does: it reports invalid content and
      // yields no node.
      EXPECT_EQ(writer.ListaDeAlertas(), c.alerts);
      if (!c.expected) {
        EXPECT_EQ(node, nullptr);
        continue;
      }
      // A fatal assertion, since the next line would serialise a null node. It ends the whole
      // test, so later rows are not tried after such a failure.
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(Written(writer, std::move(node)), *c.expected + "\n");
    }
  }
}

// In validation-only mode a null node says nothing about validity; the alert list alone tells a
// good field from a bad one.
TEST(XmlWriterTest, ValidationOnlyAlertsWithoutElementsAndPrefixNamesThem) {
  TestWriter writer;
  writer.Opcoes().SomenteValidar = true;
  // A required empty field adds the alert; the valid call after it also returns null but adds
  // none, which leaves the count at 1.
  EXPECT_EQ(writer.BuildFieldNode(tcStr, "C03", "xNome", 2, 60, 1, ""), nullptr);
  EXPECT_EQ(writer.BuildFieldNode(tcStr, "C03", "xNome", 2, 60, 1, "Fulano"), nullptr);
  EXPECT_EQ(writer.ListaDeAlertas().size(), 1u);

  // The same writer is switched back, so the option has to be read at each call and not fixed when
  // the writer is created.
  writer.Opcoes().SomenteValidar = false;
  writer.SetPrefixoPadrao("nfe");
  EXPECT_EQ(writer.PrefixoPadrao(), "nfe");
  EXPECT_EQ(writer.BuildFieldNode(tcStr, "C03", "xNome", 2, 60, 1, "Fulano")->Name(), "nfe:xNome");
  auto element = writer.NewElement("evento", kNfeNamespace, "nfe");
  EXPECT_EQ(element->Name(), "nfe:evento");
  // The prefix must be on the namespace declaration as well as in the element name, or the name
  // would use an undeclared prefix.
  EXPECT_EQ(element->Namespaces().Items(0)->Prefixo(), "nfe");
  EXPECT_EQ(writer.ObterNomeArquivo(), "");
}

// Starts with the default format and changes it between calls. Lines already in the list keep the
// format they were added with, as the first expected line shows.
TEST(XmlWriterTest, AlertLinesFollowTheFormat) {
  TestWriter writer;
  writer.AddAlert("HP07", "evento", "  Descricao ", "Conteúdo inválido");
  // A message of blanks adds nothing, which is why three calls leave two lines.
  writer.AddAlert("HP08", "x", "d", "   ");
  // The ID placeholder appears twice to check that each occurrence is replaced. The level
  // placeholder stays in the text unreplaced, in the default format too.
  writer.Opcoes().FormatoAlerta = "%ID%|%ID%|%TAG%|%DESCRICAO%|%MSG%|%TAGNIVEL%";
  // AddAlert keeps the blanks around the ID, so they show up in the expected line. Trimming the ID
  // is done by the field builder, as the second half of the test checks.
  writer.AddAlert(" A ", "b", "c", "m");
  EXPECT_EQ(
      writer.ListaDeAlertas(),
      (std::vector<std::string>{"TAG:%TAGNIVEL% ID:HP07/evento(Descricao) - Conteúdo inválido.",
                                " A | A |b|c|m|%TAGNIVEL%"}));

  // A field alert carries the trimmed ID and tag.
  TestWriter field;
  (void)field.BuildFieldNode(tcStr, " C03 ", " xNome ", 2, 60, 1, "", " Razão Social ");
  EXPECT_EQ(field.ListaDeAlertas(),
            (std::vector<std::string>{
                "TAG:%TAGNIVEL% ID:C03/xNome(Razão Social) - Nenhum valor informado."}));
}

struct DocumentCase {
  // The number may hold punctuation and blanks, while the expected element holds digits only.
  // Alerts are listed as ID/tag, the format the test sets.
  std::string label, number;
  int occurrences;
  bool zeroFill;
  std::optional<std::string> expected;
  std::vector<std::string> alerts;
};

TEST(XmlWriterTest, CnpjOrCpfByNumberOfDigits) {
  // The digit count picks the element: 123 and 11 digits give a CPF, 12 and 14 give a CNPJ, and no
  // digits at all give a CNPJ. Zero-filling pads to the length of the chosen element, so 123
  // becomes 00000000123 and only the check digits are reported. Without filling, the wrong length
  // adds a second alert that names both IDs. An empty required number without filling raises no
  // alert, but filled it becomes 14 zeros and fails the check.
  const std::vector<DocumentCase> cases = {
      {"valid CNPJ", "11222333000181", 1, true, "<CNPJ>11222333000181</CNPJ>", {}},
      {"formatted CNPJ", " 11.222.333/0001-81 ", 1, false, "<CNPJ>11222333000181</CNPJ>", {}},
      {"valid CPF", "111.444.777-35", 1, true, "<CPF>11144477735</CPF>", {}},
      {"short, zero-filled", "123", 1, true, "<CPF>00000000123</CPF>", {"HP11/CPF"}},
      {"short, as given", "123", 1, false, "<CPF>123</CPF>", {"HP11/CPF", "HP10-HP11/CNPJ-CPF"}},
      {"wrong check digit",
       "11222333000182",
       1,
       true,
       "<CNPJ>11222333000182</CNPJ>",
       {"HP10/CNPJ"}},
      {"twelve digits",
       "112223330001",
       1,
       false,
       "<CNPJ>112223330001</CNPJ>",
       {"HP10/CNPJ", "HP10-HP11/CNPJ-CPF"}},
      {"twelve digits, zero-filled",
       "112223330001",
       1,
       true,
       "<CNPJ>00112223330001</CNPJ>",
       {"HP10/CNPJ"}},
      {"none, optional", "", 0, true, std::nullopt, {}},
      {"none, required", "", 1, false, "<CNPJ></CNPJ>", {}},
      {"none, required, zero-filled", "", 1, true, "<CNPJ>00000000000000</CNPJ>", {"HP10/CNPJ"}},
  };
  // Both overloads take the same data in a different order. The flags-first one has a boolean for
  // required, so occurrence 1 is translated to true and 0 to false.
  for (const DocumentCase& c : cases) {
    // The message writers pass the flags first (required for occurrence 1).
    for (const bool flagsFirst : {false, true}) {
      SCOPED_TRACE(c.label + (flagsFirst ? " (flags first)" : ""));
      TestWriter writer;
      // Leaves the message out, so an expected alert tells only which field it was raised for.
      writer.Opcoes().FormatoAlerta = "%ID%/%TAG%";
      auto node =
          flagsFirst
              ? writer.WriteCNPJOrCPF("HP10", "HP11", c.zeroFill, c.occurrences == 1, c.number)
              : writer.WriteCNPJOrCPF("HP10", "HP11", c.number, c.occurrences, c.zeroFill);
      EXPECT_EQ(writer.ListaDeAlertas(), c.alerts);
      if (!c.expected) {
        EXPECT_EQ(node, nullptr);
        continue;
      }
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(Written(writer, std::move(node)), *c.expected + "\n");
    }
  }
  // The check-digit alert reads as the rest of the field alerts.
  TestWriter writer;
  (void)writer.WriteCNPJOrCPF("HP10", "HP11", "123", 1, true);
  // This writer keeps the default format, so the line also shows the description, which for this
  // alert is the tag name again.
  EXPECT_EQ(writer.ListaDeAlertas(),
            (std::vector<std::string>{"TAG:%TAGNIVEL% ID:HP11/CPF(CPF) - Conteúdo inválido."}));
}

// ---- Signature ----

// The value of the expression by xmllint (without the line end it adds).
std::string XPath(const std::string& file, const std::string& expression) {
  // Both arguments are quoted because XPath expressions contain brackets, parentheses and single
  // quotes that the shell would otherwise interpret.
  std::string result =
      RunCommand("xmllint --xpath " + ShellQuote(expression) + " " + ShellQuote(file));
  // Removes a single line feed, so one that belongs to the value itself survives.
  if (result.ends_with('\n')) result.pop_back();
  return result;
}

// An absolute path by local names, for xmllint.
std::string LocalPath(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += "/*[local-name()='" + name + "'][1]";
  return path;
}

// Checks the built signature from three sides: the schema, xmllint queries on the written file,
// and reading the values back.
TEST(XmlWriterTest, SignatureElementIsValidXmlDsigAndReadsBack) {
  TSignature values;
  // The digest, signature and certificate texts are shaped as base64 because the XML signature
  // schema types those elements as base64 data.
  values.URI = "#ID891240000000017";
  values.DigestValue = "q1x9Rk2mFvC8n3aYbZ0pW7tLhUo=";
  values.SignatureValue = "TWFuIGlzIGRpc3Rpbmd1aXNoZWQ=";
  values.X509Certificate = "MIIBszCCARygAwIBAgIJAKZ1c2VyY2VydDANBgkqhkiG9w0BAQUFADAA";
  TestWriter writer;
  writer.SetPrefixoPadrao("nfe");  // not used for the signature
  // The document owns the node after this call; the returned pointer is only borrowed and is used
  // for the null check.
  TOrvXmlNode* signature = writer.Document().SetRoot(writer.BuildSignatureNode(values));
  ASSERT_NE(signature, nullptr);
  TempDir dir;
  const std::string file = dir.Write("signature.xml", writer.Document().Xml());
  // xmllint reports validation errors on stderr, so the redirection puts them in the same stream
  // as its normal output.
  RunCommand("xmllint --noout --schema " + ShellQuote(Schema("xmldsig-core-schema_v1.01.xsd")) +
             " " + ShellQuote(file) + " 2>&1");

  // Ends in a step that matches any child, so the queries below can add a name test for counting
  // or a position for order.
  const std::string transforms =
      LocalPath({"Signature", "SignedInfo", "Reference", "Transforms"}) + "/*";
  EXPECT_EQ(XPath(file, "count(" + transforms + "[local-name()='Transform'])"), "2");
  // Position matters, since transforms are applied in document order: the signature is taken out
  // first and the rest is canonicalised afterwards.
  EXPECT_EQ(XPath(file, "string(" + transforms + "[1]/@Algorithm)"),
            "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
  EXPECT_EQ(XPath(file, "string(" + transforms + "[2]/@Algorithm)"),
            "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  EXPECT_EQ(XPath(file, "string(" + LocalPath({"Signature", "SignedInfo", "SignatureMethod"}) +
                            "/@Algorithm)"),
            "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
  // Every element is in the signature namespace, declared once on the root.
  EXPECT_EQ(XPath(file, "count(//*[namespace-uri()!='http://www.w3.org/2000/09/xmldsig#'])"), "0");
  // The total guards against extra elements that the separate queries would miss. It is made up of
  // the root, eight elements down to and including the two transforms, and the remaining digest,
  // signature value and key elements.
  EXPECT_EQ(XPath(file, "count(//*)"), "14");

  // A second document loads the file, so the values come from parsed text and not from the nodes
  // built above.
  TOrvXmlDocument parsed;
  parsed.LoadFromFile(file);
  TSignature read;
  ReadSignatureNode(parsed.Root(), read);
  EXPECT_EQ(read.URI, values.URI);
  EXPECT_EQ(read.DigestValue, values.DigestValue);
  EXPECT_EQ(read.SignatureValue, values.SignatureValue);
  EXPECT_EQ(read.X509Certificate, values.X509Certificate);

  // Reading from a null node must leave the target as it was, so a preset value has to survive the
  // call.
  TSignature untouched;
  untouched.URI = "u";
  ReadSignatureNode(nullptr, untouched);
  EXPECT_EQ(untouched.URI, "u");
}

TEST(XmlWriterTest, ReadSignatureNodeAgreesWithXPathOnAPrefixedSignature) {
  const std::string file = Fixture("retConsSitNFe.xml");
  TOrvXmlDocument doc;
  doc.LoadFromFile(file);
  // The search ignores prefixes, which this sample needs. The steps are chained without checks, so
  // the fixture must contain protNFe; only the final result is tested for null.
  const TOrvXmlNode* signature =
      doc.Root()->Childrens().FindAnyNs("protNFe")->Childrens().FindAnyNs("Signature");
  ASSERT_NE(signature, nullptr);
  TSignature read;
  ReadSignatureNode(signature, read);
  const std::vector<std::string> base = {"retConsSitNFe", "protNFe", "Signature"};
  // Builds the query for an element below the signature. Normalising the blanks lines the result
  // up with the reader's trimmed text.
  const auto at = [&base](std::vector<std::string> rest) {
    std::vector<std::string> names = base;
    names.insert(names.end(), rest.begin(), rest.end());
    return "normalize-space(" + LocalPath(names) + ")";
  };
  // Written out because the attribute step has to follow the path inside the parentheses, where
  // the helper has no place for it.
  EXPECT_EQ(read.URI, XPath(file, "normalize-space(" +
                                      LocalPath({"retConsSitNFe", "protNFe", "Signature",
                                                 "SignedInfo", "Reference"}) +
                                      "/@URI)"));
  EXPECT_EQ(read.DigestValue, XPath(file, at({"SignedInfo", "Reference", "DigestValue"})));
  EXPECT_EQ(read.SignatureValue, XPath(file, at({"SignatureValue"})));
  EXPECT_EQ(read.X509Certificate, XPath(file, at({"KeyInfo", "X509Data", "X509Certificate"})));
  // XPath returns an empty string for a path that matches nothing, so equal values alone could
  // mean that both sides found nothing.
  EXPECT_FALSE(read.DigestValue.empty());
}

// ---- Value readers against xmllint ----

struct ReaderCase {
  // Used for grouping the rows and for the trace label; the document itself is loaded by the
  // caller of the check.
  std::string file;
  std::vector<std::string> path;  // local names from the root
  std::string attribute;          // read this attribute of the last node instead
  // Chooses the conversion and also the way the xmllint result is compared. It has no effect on a
  // row that names an attribute.
  TOrvTipoCampo type;
};

// Resolves the same name list that LocalPath turns into XPath, so both sides address the same
// node. The first name is the root itself, so the search among children starts at index 1. The
// list must not be empty. Any step that is not found ends the walk with null.
const TOrvXmlNode* Walk(const TOrvXmlDocument& doc, const std::vector<std::string>& path) {
  const TOrvXmlNode* node = doc.Root();
  if (node == nullptr || node->LocalName() != path.front()) return nullptr;
  for (std::size_t i = 1; i < path.size() && node != nullptr; ++i)
    node = node->Childrens().FindAnyNs(path[i]);
  return node;
}

// All rows must belong to the given file, since it is parsed once for the group.
void CheckReaders(const std::string& file, const std::vector<ReaderCase>& cases) {
  TOrvXmlDocument doc;
  doc.LoadFromFile(file);
  for (const ReaderCase& c : cases) {
    std::string label = c.file;
    for (const std::string& name : c.path) label += "/" + name;
    if (!c.attribute.empty()) label += "@" + c.attribute;
    SCOPED_TRACE(label);
    const TOrvXmlNode* node = Walk(doc, c.path);
    // A fatal assertion only leaves this function: the remaining rows of the file are skipped and
    // the caller goes on with the next file.
    ASSERT_NE(node, nullptr);
    const std::string target = LocalPath(c.path) + (c.attribute.empty() ? "" : "/@" + c.attribute);
    // Attributes have their own reader, which returns text, so these rows finish before the typed
    // conversion.
    if (!c.attribute.empty()) {
      EXPECT_EQ(AttributeValueText(node->Attributes().GetItem(c.attribute)),
                XPath(file, "normalize-space(" + target + ")"));
      continue;
    }
    const Variant value = NodeValueToVariant(node, c.type);
    // Trims the ends only. Normalising here would also collapse blanks inside the text and hide a
    // reader that changes them.
    if (c.type == tcStr) {
      EXPECT_EQ(value.ToString(), Trim(XPath(file, "string(" + target + ")")));
    } else if (c.type == tcInt || c.type == tcInt64) {
      EXPECT_EQ(value.ToInt64(), StrToInt64(XPath(file, "normalize-space(" + target + ")")));
    } else if (DecimalPlacesOf(c.type) > 0) {
      // Covers the decimal types in one branch, recognised by having decimal places. XPath
      // number() supplies the reference value.
      EXPECT_DOUBLE_EQ(value.ToDouble(), StrToFloat(XPath(file, "number(" + target + ")")));
    } else {
      // The wall-clock date and time as written, whatever the offset.
      EXPECT_EQ(FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", value.ToDateTime()),
                XPath(file, "substring(normalize-space(" + target + "), 1, 19)"));
    }
  }
}

TEST(XmlWriterTest, ValueReadersAgreeWithXPathOnReplies) {
  // Rows of one file have to stay together, because the grouping below only compares a file name
  // with the one before it.
  const std::vector<ReaderCase> cases = {
      {"retConsStatServ.xml", {"retConsStatServ"}, "versao", tcStr},
      {"retConsStatServ.xml", {"retConsStatServ", "cStat"}, "", tcInt},
      {"retConsStatServ.xml", {"retConsStatServ", "xMotivo"}, "", tcStr},
      {"retConsStatServ.xml", {"retConsStatServ", "cUF"}, "", tcInt},
      {"retConsStatServ.xml", {"retConsStatServ", "dhRecbto"}, "", tcDatHor},
      {"retConsStatServ.xml", {"retConsStatServ", "tMed"}, "", tcInt},
      {"retConsStatServ.xml", {"retConsStatServ", "xObs"}, "", tcStr},
      {"retEnviNFe.xml", {"retEnviNFe", "protNFe", "infProt"}, "Id", tcStr},
      {"retEnviNFe.xml", {"retEnviNFe", "protNFe", "infProt", "chNFe"}, "", tcStr},
      {"retEnviNFe.xml", {"retEnviNFe", "protNFe", "infProt", "nProt"}, "", tcInt64},
      {"retEnviNFe.xml", {"retEnviNFe", "protNFe", "infProt", "digVal"}, "", tcStr},
      {"retEnviNFe.xml", {"retEnviNFe", "protNFe", "infProt", "cStat"}, "", tcInt},
      {"retEnviNFe.xml", {"retEnviNFe", "protNFe", "infProt", "dhRecbto"}, "", tcDatHor},
      {"retConsSitNFe.xml", {"retConsSitNFe", "cUF"}, "", tcInt},
      {"retConsSitNFe.xml", {"retConsSitNFe", "chNFe"}, "", tcStr},
      {"retConsSitNFe.xml", {"retConsSitNFe", "protNFe", "infProt", "dhRecbto"}, "", tcDatHor},
      {"retConsSitNFe.xml", {"retConsSitNFe", "protNFe", "infProt", "nProt"}, "", tcInt64},
      {"retConsSitNFe.xml", {"retConsSitNFe", "protNFe", "infProt", "xMotivo"}, "", tcStr},
      {"retEnvEvento.xml", {"retEnvEvento", "idLote"}, "", tcInt64},
      {"retEnvEvento.xml", {"retEnvEvento", "cOrgao"}, "", tcInt},
      {"retEnvEvento.xml", {"retEnvEvento", "retEvento", "infEvento"}, "Id", tcStr},
      {"retEnvEvento.xml", {"retEnvEvento", "retEvento", "infEvento", "tpEvento"}, "", tcStr},
      {"retEnvEvento.xml", {"retEnvEvento", "retEvento", "infEvento", "nSeqEvento"}, "", tcInt},
      {"retEnvEvento.xml", {"retEnvEvento", "retEvento", "infEvento", "CNPJDest"}, "", tcStr},
      {"retEnvEvento.xml", {"retEnvEvento", "retEvento", "infEvento", "dhRegEvento"}, "", tcDatHor},
      {"retDistDFeInt.xml", {"retDistDFeInt", "ultNSU"}, "", tcInt64},
      {"retDistDFeInt.xml", {"retDistDFeInt", "maxNSU"}, "", tcInt64},
      {"retDistDFeInt.xml", {"retDistDFeInt", "dhResp"}, "", tcDatHor},
      {"retDistDFeInt.xml", {"retDistDFeInt", "loteDistDFeInt", "docZip"}, "NSU", tcStr},
      {"retDistDFeInt.xml", {"retDistDFeInt", "loteDistDFeInt", "docZip"}, "schema", tcStr},
      {"retDistDFeInt.xml", {"retDistDFeInt", "loteDistDFeInt", "docZip"}, "", tcStr},
  };
  // The samples are replies of the official schemas (xmllint fails the run otherwise).
  const std::vector<std::pair<std::string, std::string>> schemaOf = {
      {"retConsStatServ.xml", "retConsStatServ_v4.00.xsd"},
      {"retEnviNFe.xml", "retEnviNFe_v4.00.xsd"},
      {"retConsSitNFe.xml", "retConsSitNFe_v4.00.xsd"},
      {"retEnvEvento.xml", "retEnvEvento_v1.00.xsd"},
      {"retDistDFeInt.xml", "retDistDFeInt_v1.01.xsd"},
  };
  // The fixtures are validated before they are read, so a later mismatch points to the readers and
  // not to a malformed sample.
  for (const auto& [file, schema] : schemaOf)
    RunCommand("xmllint --noout --schema " + ShellQuote(Schema(schema)) + " " +
               ShellQuote(Fixture(file)) + " 2>&1");
  // Collects the file names in table order, one entry per run of equal names. A file whose rows
  // were split would be listed twice and have its rows checked twice.
  std::vector<std::string> files;
  for (const ReaderCase& c : cases)
    if (files.empty() || files.back() != c.file) files.push_back(c.file);
  for (const std::string& file : files) {
    std::vector<ReaderCase> ofFile;
    for (const ReaderCase& c : cases)
      if (c.file == file) ofFile.push_back(c);
    CheckReaders(Fixture(file), ofFile);
  }

  // The summary inside the first distributed document, unpacked as the download does.
  TempDir dir;
  const std::string summary = dir.File("resNFe.xml");
  // The element text is base64 of a gzip stream, so it is extracted, decoded and unpacked in one
  // pipeline. Using command line tools keeps the project's own decompression out of this check.
  RunCommand(
      "xmllint --xpath " +
      ShellQuote("string(" + LocalPath({"retDistDFeInt", "loteDistDFeInt", "docZip"}) + ")") + " " +
      ShellQuote(Fixture("retDistDFeInt.xml")) + " | base64 -d | gunzip > " + ShellQuote(summary));
  // Validating the result also confirms that the pipeline produced a complete document.
  RunCommand("xmllint --noout --schema " + ShellQuote(Schema("resNFe_v1.01.xsd")) + " " +
             ShellQuote(summary) + " 2>&1");
  CheckReaders(summary, {
                            {"resNFe.xml", {"resNFe", "vNF"}, "", tcDe2},
                            {"resNFe.xml", {"resNFe", "dhEmi"}, "", tcDatHor},
                            {"resNFe.xml", {"resNFe", "cSitNFe"}, "", tcInt},
                            {"resNFe.xml", {"resNFe", "xNome"}, "", tcStr},
                            {"resNFe.xml", {"resNFe", "IE"}, "", tcInt64},
                        });
  TOrvXmlDocument doc;
  doc.LoadFromFile(summary);
  // The sample identifies the issuer by CNPJ, so the reader's first choice is the one compared
  // here.
  EXPECT_EQ(ReadCNPJOrCPFChild(doc.Root()),
            XPath(summary, "string(" + LocalPath({"resNFe", "CNPJ"}) + ")"));
}

// Covers malformed, empty and missing input, which schema-valid replies cannot contain.
TEST(XmlWriterTest, NodeValuesByType) {
  TOrvXmlDocument doc;
  doc.LoadFromXml(
      "<r><de>1234</de><dc> 1,5 </dc><bad>abc</bad><neg>-12</neg><big>99999999999</big>"
      "<h>14:07:09</h><hs>14:07</hs><hc>140709</hc><dv>05/03/2024</dv><du>03/05/2024</du>"
      "<dc8>20240305</dc8><b>TRUE</b><bf>sim</bf><e/></r>");
  const TOrvXMLNodeList& n = doc.Root()->Childrens();
  TOrvXmlNode* de = n.Find("de");
  // Has to run before the flag is set: without it the digits are read as they stand, giving 1234.
  EXPECT_DOUBLE_EQ(NodeValueToVariant(de, tcDe2).ToDouble(), 1234);
  // From here on the node's digits carry implied decimals, and the requested type says how many:
  // 1234 reads as 12.34 with two and 1.234 with three.
  de->SetFloatIsIntString(true);
  struct Case {
    std::string label;
    // Integers and dates are held as double too, so that one table fits them. The largest integer
    // used, 99999999999, is well below 2^53 and is therefore exact.
    double actual, expected;
  };
  const TDateTime march5 = EncodeDate(2024, 3, 5);
  // Bad or missing numbers give 0 and empty dates give 0, without an exception. An integer keeps
  // only its digits, so -12 reads as 12. The value 99999999999 exceeds the 32-bit limit of
  // 2147483647 and gives 0 as tcInt, yet is read in full as tcInt64. The two slash-separated dates
  // have day and month swapped and must both give 5 March.
  const std::vector<Case> cases = {
      {"implied 2 decimals", NodeValueToVariant(de, tcDe2).ToDouble(), 12.34},
      {"implied 3 decimals", NodeValueToVariant(de, tcDe3).ToDouble(), 1.234},
      {"implied 10 decimals", NodeValueToVariant(de, tcDe10).ToDouble(), 1234e-10},
      {"comma decimal", NodeValueToVariant(n.Find("dc"), tcDe4).ToDouble(), 1.5},
      {"bad decimal", NodeValueToVariant(n.Find("bad"), tcDe2).ToDouble(), 0},
      {"empty decimal", NodeValueToVariant(n.Find("e"), tcDe2).ToDouble(), 0},
      {"int keeps digits", static_cast<double>(NodeValueToVariant(n.Find("neg"), tcInt).ToInt()),
       12},
      {"int overflow", static_cast<double>(NodeValueToVariant(n.Find("big"), tcInt).ToInt()), 0},
      {"int64", static_cast<double>(NodeValueToVariant(n.Find("big"), tcInt64).ToInt64()),
       99999999999.0},
      {"bad int", static_cast<double>(NodeValueToVariant(n.Find("bad"), tcInt).ToInt()), 0},
      {"missing node", static_cast<double>(NodeValueToVariant(nullptr, tcInt).ToInt()), 0},
      {"hor", NodeValueToVariant(n.Find("h"), tcHor).ToDateTime(), EncodeTime(14, 7, 9)},
      {"hor without seconds", NodeValueToVariant(n.Find("hs"), tcHor).ToDateTime(),
       EncodeTime(14, 7, 0)},
      {"horCFe", NodeValueToVariant(n.Find("hc"), tcHorCFe).ToDateTime(), EncodeTime(14, 7, 9)},
      {"empty hor", NodeValueToVariant(n.Find("e"), tcHor).ToDateTime(), 0},
      {"datVcto", NodeValueToVariant(n.Find("dv"), tcDatVcto).ToDateTime(), march5},
      {"datUSA", NodeValueToVariant(n.Find("du"), tcDatUSA).ToDateTime(), march5},
      {"datCFe", NodeValueToVariant(n.Find("dc8"), tcDatCFe).ToDateTime(), march5},
      {"empty dat", NodeValueToVariant(n.Find("e"), tcDat).ToDateTime(), 0},
  };
  // Dates count in days, where one second is about 0.0000116, so this tolerance still catches a
  // time that is off by a second.
  for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, 1e-9) << c.label;
  EXPECT_TRUE(NodeValueToVariant(n.Find("b"), tcBool).ToBool());
  // Only the word true counts, in any case of the letters tried here; other text and an empty
  // element are false rather than an error.
  EXPECT_FALSE(NodeValueToVariant(n.Find("bf"), tcBool).ToBool());
  EXPECT_FALSE(NodeValueToVariant(n.Find("e"), tcBool).ToBool());
  // Reading tcStrOrig trims the text, unlike writing it, where the surrounding blanks are kept.
  EXPECT_EQ(NodeValueToVariant(n.Find("dc"), tcStrOrig).ToString(), "1,5");
  // A time that cannot be parsed throws, whereas the same text read as a number gives 0.
  EXPECT_THROW((void)NodeValueToVariant(n.Find("bad"), tcHor), EConvertError);
  // Caught by hand because EXPECT_THROW checks the type only, and the message with node name and
  // content matters here. The type value lies outside the ones the reader handles.
  try {
    (void)NodeValueToVariant(n.Find("bad"), static_cast<TOrvTipoCampo>(99));
    // Without this the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "no exception";
  } catch (const EOrvException& e) {
    EXPECT_STREQ(e.what(), "Node <bad> com conteúdo inválido. abc");
  }
}

TEST(XmlWriterTest, SmallReaders) {
  TOrvXmlDocument doc;
  doc.LoadFromXml(
      "<r><a><CNPJ> </CNPJ><CPF> 11144477735 </CPF></a><b><CNPJ>11222333000181</CNPJ>"
      "<CPF>1</CPF></b><c/><d x=\"  v  \"/></r>");
  const TOrvXMLNodeList& n = doc.Root()->Childrens();
  // A blank CNPJ counts as absent, so the CPF is used, trimmed. When both are filled, as in the
  // next case, the CNPJ wins.
  EXPECT_EQ(ReadCNPJOrCPFChild(n.Find("a")), "11144477735");
  EXPECT_EQ(ReadCNPJOrCPFChild(n.Find("b")), "11222333000181");
  EXPECT_EQ(ReadCNPJOrCPFChild(n.Find("c")), "");
  EXPECT_EQ(ReadCNPJOrCPFChild(nullptr), "");
  EXPECT_EQ(AttributeValueText(n.Find("d")->Attributes().GetItem("x")), "v");
  EXPECT_EQ(AttributeValueText(nullptr), "");

  struct AmbienteCase {
    std::string text;
    TOrvTipoAmbiente value;
    bool ok;
  };
  // The text must match exactly, so a leading blank makes " 2" unknown. Unknown text returns
  // taProducao, the same value as "1", and only the flag tells the two apart.
  for (const AmbienteCase& c : std::vector<AmbienteCase>{
           {"1", TOrvTipoAmbiente::taProducao, true},
           {"2", TOrvTipoAmbiente::taHomologacao, true},
           {"3", TOrvTipoAmbiente::taProducao, false},
           {"", TOrvTipoAmbiente::taProducao, false},
           {" 2", TOrvTipoAmbiente::taProducao, false},
       }) {
    // Starts as the opposite of the expected result, so a reader that fails to set the flag is
    // noticed.
    bool ok = !c.ok;
    EXPECT_EQ(TextToAmbiente(c.text, ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  EXPECT_EQ(AmbienteToText(TOrvTipoAmbiente::taProducao), "1");
  EXPECT_EQ(AmbienteToText(TOrvTipoAmbiente::taHomologacao), "2");
}

TEST(XmlWriterTest, TextHelpers) {
  struct Case {
    std::string label, actual, expected;
  };
  // Line breaks sent as CR and LF give one separator, not two. With its switches off the filter
  // still trims the ends. Escaping angle brackets leaves the ampersand alone, and unescaping does
  // not decode it, so doubly escaped text stays escaped. Known prefixes are a fixed set: ns2, nfse
  // and m go, while outro stays. Removing line break codes also drops tabs and turns br tags into
  // semicolons.
  const std::vector<Case> cases = {
      {"filter all", FilterNodeText(" Ação  e   reação\r\nfim ", true, true, true, "|"),
       "Acao e reacao|fim"},
      {"filter none", FilterNodeText(" Ação  x\n ", false, false, false, ";"), "Ação  x"},
      {"filter leaves markup to the document",
       FilterNodeText(" a  & <b> \"c\"\n", false, true, true, "&"), "a & <b> \"c\"&"},
      {"compact", CompactXmlText("<a>\r\n  <b> x </b>\n</a> "), "<a><b>x</b></a>"},
      {"escape", EscapeAngleBrackets("<a>&</a>"), "&lt;a&gt;&&lt;/a&gt;"},
      {"unescape", UnescapeBasicEntities("&lt;a x=&quot;1&quot;&gt;&amp;lt;"),
       "<a x=\"1\">&amp;lt;"},
      {"wrap", WrapInCData("a<b"), "<![CDATA[a<b]]>"},
      {"strip", StripCDataMarkers("<![CDATA[a<b]]>"), "a<b"},
      {"prefixes", RemoveTagPrefixes("<x:a><y:b/></x:a>", {"x:", "y:"}), "<a><b/></a>"},
      {"known prefixes",
       RemoveKnownTagPrefixes("<ns2:a><nfse:b>1</nfse:b><m:c/><outro:d/></ns2:a>"),
       "<a><b>1</b><c/><outro:d/></a>"},
      {"line break codes", RemoveLineBreakCodes("a\r\nb&#xD;c&#13;d\te&amp;lt;<br>f<br >g"),
       "abcde;f;g"},
      {"bool true", NormalizeBoolText("tRuE"), "True"},
      {"bool other", NormalizeBoolText("1"), "False"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;

  // Texts and values are paired by index. The b and B entries differ only in case, so they show
  // both that case is ignored and which match is taken.
  const std::array<std::string_view, 4> texts = {"A", "b", "B", "c"};
  const std::array<int, 4> values = {10, 20, 30, 40};
  bool ok = false;
  // Index 1 and index 2 both match, and the later one supplies 30.
  EXPECT_EQ(TextToEnumValue("b", texts, values, ok), 30);  // the last match wins
  EXPECT_TRUE(ok);
  // Unknown text falls back to the first value in the list and clears the flag, which was still
  // true from the call before.
  EXPECT_EQ(TextToEnumValue("z", texts, values, ok), 10);
  EXPECT_FALSE(ok);
  // Shorter than the text list, so only the first three texts have a partner. The value 1 sits at
  // index 0 and index 2, and the later one gives B.
  const std::array<int, 3> repeated = {1, 2, 1};
  EXPECT_EQ(EnumValueToText(1, texts, repeated), "B");
  EXPECT_EQ(EnumValueToText(9, texts, values), "");
}

// ---- A writer end to end ----

// Writes a small event lot the way the event writer does: cleared at each run, fields from a
// table.
class LotWriter : public TOrvXmlWriter {
 public:
  // Supplies options with a different default alert format; the short alert lines expected in the
  // test show that the writer uses them.
  std::unique_ptr<TOrvXmlWriterOptions> NewOptions() const override {
    auto options = std::make_unique<TOrvXmlWriterOptions>();
    options->FormatoAlerta = "%ID%:%MSG%";
    return options;
  }
  bool GerarXml() override {
    // Alerts and document are emptied before anything is built. Otherwise a second run on the same
    // object would report the alerts of the first run again.
    ListaDeAlertas().clear();
    Document().Clear();
    auto root = NewElement("envEvento");
    root->SetNamespace(kNfeNamespace);
    root->SetAttribute("versao", "1.00");
    // The root is moved into the document, so the children are added through the returned pointer.
    // It stays usable while the document holds that root.
    TOrvXmlNode* lot = Document().SetRoot(std::move(root));
    struct Field {
      TOrvTipoCampo type;
      const char *id, *tag;
      int min, max, occurrences;
      Variant value;
    };
    // Built anew at each run, so it picks up the current member values. Row order sets both the
    // order of the elements and the order of the alerts.
    const std::vector<Field> fields = {
        {tcInt64, "HP03", "idLote", 1, 15, 1, idLote},
        {tcStr, "HP08", "cOrgao", 1, 2, 1, "91"},
        {tcStr, "HP09", "xObs", 0, 10, 0, observacao},
        {tcDe2, "HP10", "vTotal", 1, 15, 1, 15.5},
    };
    // The builder returns null for an omitted optional field and the result is appended without a
    // check. This relies on AppendChild ignoring null, which the run with an empty observacao
    // exercises.
    for (const Field& f : fields)
      lot->AppendChild(BuildFieldNode(f.type, f.id, f.tag, f.min, f.max, f.occurrences, f.value));
    lot->AppendChild(WriteCNPJOrCPF("HP11", "HP12", cnpj, 1, true));
    // Kept as text, so the result can be compared after the run without going through the
    // document.
    Xml = Document().Xml();
    return true;
  }
  std::int64_t idLote = 0;
  std::string observacao, cnpj, Xml;
};

TEST(XmlWriterTest, WriterRunsClearAlertsAndDocument) {
  LotWriter writer;
  writer.idLote = 42;
  // 23 characters against a maximum of 10, so the field raises an alert but is still written in
  // full.
  writer.observacao = "observação longa demais";
  writer.cnpj = "11222333000181";
  ASSERT_TRUE(writer.GerarXml());
  const std::string expected =
      "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>42</idLote>"
      "<cOrgao>91</cOrgao><xObs>observacao longa demais</xObs><vTotal>15.50</vTotal>"
      "<CNPJ>11222333000181</CNPJ></envEvento>\n";
  // The namespace declaration comes before the attribute, and the accents are removed in the
  // element while the alert below quotes the original text.
  EXPECT_EQ(writer.Xml, expected);
  EXPECT_EQ(writer.ListaDeAlertas(),
            (std::vector<std::string>{
                "HP09:Tamanho maior que o máximo permitido [observação longa demais]"}));
  // Running again without changes must give the same text and still a single alert, which would be
  // two if the list were not cleared.
  ASSERT_TRUE(writer.GerarXml());
  EXPECT_EQ(writer.Xml, expected);
  EXPECT_EQ(writer.ListaDeAlertas().size(), 1u);

  // Now the optional field disappears along with its alert, and the short number is zero-filled to
  // the 11 digits of a CPF. The identifier therefore switches to a different element on the same
  // writer.
  writer.observacao.clear();
  writer.cnpj = "123";
  ASSERT_TRUE(writer.GerarXml());
  EXPECT_EQ(writer.Xml,
            "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>42"
            "</idLote><cOrgao>91</cOrgao><vTotal>15.50</vTotal><CPF>00000000123</CPF>"
            "</envEvento>\n");
  // The remaining alert is for the check digits of the padded number, under the second of the two
  // IDs because a CPF was chosen.
  EXPECT_EQ(writer.ListaDeAlertas(), (std::vector<std::string>{"HP12:Conteúdo inválido"}));
}

}  // namespace
}  // namespace orv
