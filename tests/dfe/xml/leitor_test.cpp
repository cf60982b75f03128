/*
 * Drives the XML reader TLeitor through its public calls, mostly with tables whose rows pair an
 * input with the value expected back. Data reaches the reader from a file, a stream or a string.
 * From there rExtrai cuts a group out of the document or out of the level above and makes it the
 * current group, which rCampo, rCampoCNPJCPF and rAtributo then search. SetGrupo bypasses that
 * path and gives the reader a group directly, so a lookup can be tested without a document. The
 * order of calls matters, because a lookup sees whatever group the last SetGrupo, rExtrai,
 * SetGrupoArquivo or GroupRestore left behind.
 */
#include "dfe/xml/leitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/gerador.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using enum TpcnTipoCampo;
using test::TempDir;

// Added to the message of an assertion inside a loop; without it a failure would show the line of
// the loop but not which row broke.
std::string Row(const std::string& name) {
  return "row: " + name;
}

// ---- Round trip through the generator ----

struct RoundTrip {
  // Type handed to the writer; its distinct values are also counted to prove that the table covers
  // the enumeration.
  TpcnTipoCampo tipo;
  std::string tag;
  // Width limits passed to wCampo. The lower one pads: "42" written as tcNumStr with min 4 comes
  // back as "0042".
  std::int16_t min, max;
  Variant written;
  // False just for the tcStrOrig row, whose text is written with the blanks around it. Reading it
  // as tcEsp trims the ends and keeps the double blank inside, hence "raw  text".
  bool parse;
  TpcnTipoCampo readAs;  // the reader refuses three types; their text is read back another way
  // Differs from the written value where writing or reading changes the text, as with narrowed
  // characters, padding or trimming.
  Variant expected;
};

// Decimals and dates pass through text and come back as floating-point numbers, so they are
// compared with a tolerance; other values must match exactly as strings.
bool IsNumericOrDate(const Variant& v) {
  return v.GetType() == Variant::Type::Double || v.GetType() == Variant::Type::DateTime;
}

// Writes all rows into one document, saves it, has xmllint parse it and then reads the fields back
// from the file. A mistake on either side shows up as a difference, and xmllint catches the case
// where writer and reader agree on XML that is not well-formed.
TEST(LeitorTest, EveryFieldTypeSurvivesWritingAndReading) {
  // A leap day with a one-digit month, minute and second, so that a lost leading zero or a wrong
  // day count changes the result.
  const TDateTime moment = EncodeDateTime(2024, 2, 29, 23, 5, 9);
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime time = EncodeTime(23, 5, 9);
  // Holds the characters XML must escape, accents that exist in Windows-1252, and two characters
  // that do not, which come back as one question mark apiece.
  const std::string text = "São João & <Cia> \"aspas\" 'apóstrofo' ≥ 😀";
  // The writer narrows texts to Windows-1252.
  const std::string narrowed = "São João & <Cia> \"aspas\" 'apóstrofo' ? ?";
  const std::vector<RoundTrip> rows = {
      {tcStr, "fStr", 1, 200, text, true, tcStr, narrowed},
      {tcInt, "fInt", 5, 9, 123, true, tcInt, 123},
      {tcDat, "fDat", 10, 10, Variant::FromDateTime(day), true, tcDat, Variant::FromDateTime(day)},
      {tcDatHor, "fDatHor", 19, 19, Variant::FromDateTime(moment), true, tcDatHor,
       Variant::FromDateTime(moment)},
      {tcEsp, "fEsp", 1, 9, "0012345", true, tcEsp, "0012345"},
      {tcDe2, "fDe2", 1, 15, 1234.56, true, tcDe2, 1234.56},
      {tcDe3, "fDe3", 1, 15, -1.234, true, tcDe3, -1.234},
      {tcDe4, "fDe4", 1, 15, 0.1234, true, tcDe4, 0.1234},
      {tcDe5, "fDe5", 1, 15, 12.34567, true, tcDe5, 12.34567},
      {tcDe6, "fDe6", 1, 15, 0.000001, true, tcDe6, 0.000001},
      {tcDe7, "fDe7", 1, 15, 7.1234567, true, tcDe7, 7.1234567},
      {tcDe8, "fDe8", 1, 15, 0.12345678, true, tcDe8, 0.12345678},
      {tcDe10, "fDe10", 1, 15, 0.0123456789, true, tcDe10, 0.0123456789},
      {tcHor, "fHor", 8, 8, Variant::FromDateTime(time), true, tcHor, Variant::FromDateTime(time)},
      {tcDatCFe, "fDatCFe", 8, 8, Variant::FromDateTime(day), true, tcDatCFe,
       Variant::FromDateTime(day)},
      {tcHorCFe, "fHorCFe", 6, 6, Variant::FromDateTime(time), true, tcHorCFe,
       Variant::FromDateTime(time)},
      {tcDatVcto, "fDatVcto", 10, 10, Variant::FromDateTime(day), true, tcDatVcto,
       Variant::FromDateTime(day)},
      {tcDatHorCFe, "fDatHorCFe", 14, 14, Variant::FromDateTime(moment), true, tcDatHorCFe,
       Variant::FromDateTime(moment)},
      {tcBoolStr, "fBool", 4, 5, true, true, tcStr, "true"},
      {tcStrOrig, "fStrOrig", 1, 60, "  raw  text ", false, tcEsp, "raw  text"},
      {tcNumStr, "fNumStr", 4, 4, "42", true, tcEsp, "0042"},
      {tcInt64, "fInt64", 1, 15, std::int64_t{9876543210123}, true, tcInt64,
       std::int64_t{9876543210123}},
      {tcDe1, "fDe1", 1, 15, -0.5, true, tcDe1, -0.5},
      {tcDatBol, "fDatBol", 8, 8, Variant::FromDateTime(day), true, tcDatBol,
       Variant::FromDateTime(day)},
      // A control character would make the document ill-formed; it is written as a blank.
      {tcStr, "fCtl", 1, 60,
       "a\x01"
       "b\x0C"
       "c",
       true, tcStr, "a b c"},
  };
  // A set, because tcStr appears in two rows and must count once. The check takes the enumerators
  // to run from 0 without gaps up to tcDatBol; a type added after tcDatBol needs a new row and a
  // new last name here, or it goes unnoticed.
  std::set<TpcnTipoCampo> covered;
  for (const RoundTrip& r : rows) covered.insert(r.tipo);
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(tcDatBol) + 1) << "every field type";

  TGerador g;
  // The expected texts keep their accents, so the writer must not strip them.
  g.Opcoes.RetirarAcentos = false;
  g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
  g.wGrupo("doc xmlns=\"urn:teste\"", "A01");
  for (const RoundTrip& r : rows)
    g.wCampo(r.tipo, "X01", r.tag, r.min, r.max, 1, r.written, "Campo", r.parse);
  g.wGrupo("/doc");
  // An alert would mean that the writer objected to a row, and the comparisons below would then be
  // about a document already known to be bad. The list is printed on failure, which names the
  // field.
  ASSERT_EQ(g.ListaDeAlertas, std::vector<std::string>{});

  const TempDir folder;
  const std::string file = folder.File("campos.xml");
  ASSERT_TRUE(g.SalvarArquivo(file));
  // A parser independent of this code; xmllint has to be installed where the tests run. The
  // generated XML is added to the message because the temporary file is no help afterwards.
  const test::ProgramResult lint = test::RunProgram({"xmllint", "--noout", file});
  EXPECT_EQ(lint.exitCode, 0) << lint.output << "\n" << g.ArquivoFormatoXML;

  TLeitor leitor;
  ASSERT_TRUE(leitor.CarregarArquivo(file));
  // Also makes doc the current group, which the rCampo calls below search.
  ASSERT_NE(leitor.rExtrai(1, "doc"), "");
  for (const RoundTrip& r : rows) {
    const Variant read = leitor.rCampo(r.readAs, r.tag);
    if (IsNumericOrDate(r.expected)) {
      EXPECT_NEAR(read.ToDouble(), r.expected.ToDouble(), 1e-9) << Row(r.tag);
    } else {
      EXPECT_EQ(read.ToString(), r.expected.ToString()) << Row(r.tag);
    }
    // The rows read back under another type are the ones rCampo must refuse under their own:
    // tcBoolStr, tcStrOrig and tcNumStr.
    if (r.readAs != r.tipo) {
      EXPECT_THROW(leitor.rCampo(r.tipo, r.tag), EOrvDFeException) << Row(r.tag);
    }
  }
}

// ---- Fields ----

TEST(LeitorTest, FieldsAreFoundByExactTagWithoutCase) {
  struct Case {
    std::string name;
    std::string grupo;
    TpcnTipoCampo tipo;
    // The search for tag ends where the start tag named by stop begins; an empty stop leaves it
    // unbounded.
    std::string tag, stop;
    // Compared through ToString, so a missing number shows as "0" and a missing text as "".
    std::string expected;
  };
  // Several rows fix results that are easy to break. Matching does not count nesting: in
  // "<v><v>1</V></v>" the first start tag pairs with the first end tag in either case, giving
  // "<v>1". Integers drop whatever is not a digit, so "-1.234" reads as 1234, and a value beyond
  // the integer range such as 99999999999 reads as 0. A self-closing tag does not end the search,
  // so "<x/><x>2</x>" gives "2". Case is ignored for ASCII letters alone.
  const std::vector<Case> cases = {
      {"exact tag", "<cProdANP>999</cProdANP><cProd>ABC</cProd>", tcStr, "cProd", "", "ABC"},
      {"longer tag never matches", "<cProdANP>999</cProdANP>", tcStr, "cProd", "", ""},
      {"tag case ignored", "<cProd>x</cProd>", tcStr, " CPROD ", "", "x"},
      {"document's case ignored", "<CPROD>x</cprod>", tcStr, "cProd", "", "x"},
      {"first occurrence whatever its case", "<cprod>A</cprod><CPROD>B</CPROD>", tcStr, "cProd", "",
       "A"},
      {"stop tag case ignored", "<icms></icms><vBC>5</vBC>", tcDe2, "vBC", "ICMS", "0"},
      {"non-ASCII letters never match", "<x\xC3\x81>1</x\xC3\x81><x\xC3\xA1>2</x\xC3\xA1>", tcStr,
       "x\xC3\xA1", "", "2"},
      {"content keeps its case", "<xNome>Ação Ímpar ıſß</xNome><cProd>é-Ab</cProd>", tcStr, "cProd",
       "", "é-Ab"},
      {"multi-byte content", "<xNome>Ação Ímpar ıſß</xNome>", tcStr, "xnome", "", "Ação Ímpar ıſß"},
      {"start tag with attributes", "<qCom unidade=\"kg\">2.5000</qCom>", tcDe4, "qCom", "", "2.5"},
      {"entities decoded", "<xProd>Café &amp; Pão &#233; &lt;1&gt;</xProd>", tcStr, "xProd", "",
       "Café & Pão é <1>"},
      {"entities kept", "<xProd>Café &amp; Pão</xProd>", tcEsp, "xProd", "", "Café &amp; Pão"},
      {"content trimmed", "<x>\r\n  a b  \t</x>", tcStr, "x", "", "a b"},
      {"missing int", "<a>1</a>", tcInt, "cStat", "", "0"},
      {"missing text", "<a>1</a>", tcStr, "xMotivo", "", ""},
      {"self-closing", "<xCpl/><xCpl2>z</xCpl2>", tcStr, "xCpl", "", ""},
      {"start tag never closed", "<a><xCpl </xCpl></a>", tcStr, "xCpl", "", ""},
      {"int keeps digits only", "<nNF>-1.234</nNF>", tcInt, "nNF", "", "1234"},
      {"int too large", "<nNF>99999999999</nNF>", tcInt, "nNF", "", "0"},
      {"int64", "<nRec>351000012345678</nRec>", tcInt64, "nRec", "", "351000012345678"},
      {"decimal comma and thousands", "<v>1.234,56</v>", tcDe2, "v", "", "1234.56"},
      {"decimal point", "<v>1234.56</v>", tcDe2, "v", "", "1234.56"},
      {"decimal not a number", "<v>abc</v>", tcDe2, "v", "", "0"},
      {"decimal empty", "<v></v>", tcDe2, "v", "", "0"},
      {"before the stop tag", "<vBC>7.00</vBC><ICMS><ICMS00><vBC>1</vBC></ICMS00></ICMS>", tcDe2,
       "vBC", "ICMS", "7"},
      {"only after the stop tag", "<ICMS><ICMS00></ICMS00></ICMS><vBC>5.00</vBC>", tcDe2, "vBC",
       "ICMS", "0"},
      {"attributes after the stop tag", "<ICMS></ICMS><vBC a=\"1\">5</vBC>", tcDe2, "vBC", "ICMS",
       "0"},
      {"absent stop tag", "<vBC>5.00</vBC>", tcDe2, "vBC", "ICMS", "5"},
      {"name ended by a tab is another tag", "<x\t>1</x><x>2</x>", tcStr, "x", "", "2"},
      {"self-closing before the field", "<x/><x>2</x>", tcStr, "x", "", "2"},
      {"prefixed tag", "<ns:x>1</ns:x><x>2</x>", tcStr, "ns:x", "", "1"},
      {"tag name of 70 letters", "<" + std::string(70, 'a') + ">v</" + std::string(70, 'A') + ">",
       tcStr, std::string(70, 'a'), "", "v"},
      {"tag name holding a blank", "<a b>1</a b><a>2</a>", tcStr, "a b", "", "1"},
      {"end tag in another case after a nested one", "<v><v>1</V></v>", tcStr, "v", "", "<v>1"},
      {"many brackets before the field", std::string(2000, '<') + "<a>1</a><b>2</b>", tcInt, "b",
       "", "2"},
  };
  // A new reader per row, so no group or option of one row can help the next to pass.
  for (const Case& c : cases) {
    TLeitor leitor;
    leitor.SetGrupo(c.grupo);
    EXPECT_EQ(leitor.rCampo(c.tipo, c.tag, c.stop).ToString(), c.expected) << Row(c.name);
  }
}

// With FloatIsIntString the content has no separator and the type says how many of its last digits
// are decimals: "12345" as tcDe2 is 123.45, and "5" is 0.05. Leading zeros do no harm, as
// "0001234567" as tcDe6 is 1.234567. Content that is empty or holds a letter, such as "12a", gives
// 0 and no exception.
TEST(LeitorTest, ImpliedDecimals) {
  struct Case {
    TpcnTipoCampo tipo;
    std::string content;
    double expected;
  };
  const std::vector<Case> cases = {
      {tcDe2, "12345", 123.45}, {tcDe2, "5", 0.05},
      {tcDe1, "5", 0.5},        {tcDe10, "1", 1e-10},
      {tcDe4, "12a", 0},        {tcDe3, "", 0},
      {tcDe8, "100000000", 1},  {tcDe6, "0001234567", 1.234567},
  };
  TLeitor leitor;
  // Set once for the whole loop; SetGrupo must not reset it.
  leitor.FloatIsIntString = true;
  for (const Case& c : cases) {
    leitor.SetGrupo("<v>" + c.content + "</v>");
    // The tolerance has to stay well below 1e-10, the smallest expected value, or a reader
    // returning 0 for the tcDe10 row would pass.
    EXPECT_NEAR(leitor.rCampo(c.tipo, "v").ToDouble(), c.expected, 1e-12) << Row(c.content);
  }
}

// The offset after the time is dropped without converting, so "10:20:30-03:00" stays 10:20:30.
// Seconds that are missing or unreadable count as 0, and the separator between date and time may
// be a T, a blank or absent when the date is in day/month/year order. Empty content gives 0.
TEST(LeitorTest, DatesAndTimes) {
  struct Case {
    TpcnTipoCampo tipo;
    std::string content;
    TDateTime expected;
  };
  const TDateTime moment = EncodeDateTime(2024, 3, 1, 10, 20, 30);
  const TDateTime noSeconds = EncodeDateTime(2024, 3, 1, 10, 20, 0);
  const std::vector<Case> cases = {
      {tcDatHor, "2024-03-01T10:20:30-03:00", moment},
      {tcDatHor, "2024-03-01T10:20:30", moment},
      {tcDatHor, "01/03/2024 10:20:30", moment},
      {tcDatHor, "01/03/2024T10:20:30", moment},
      {tcDatHor, "01/03/202410:20:30", moment},
      {tcDatHor, "2024-03-01T10:20", noSeconds},
      {tcDatHor, "2024-03-01T10:20:xx", noSeconds},
      {tcDatHor, "", 0},
      {tcDat, "2024-02-29", EncodeDate(2024, 2, 29)},
      {tcDat, "", 0},
      {tcHor, "23:59:58", EncodeTime(23, 59, 58)},
      {tcDatCFe, "20240301", EncodeDate(2024, 3, 1)},
      {tcHorCFe, "102030", EncodeTime(10, 20, 30)},
      {tcDatVcto, "01/03/2024", EncodeDate(2024, 3, 1)},
      {tcDatHorCFe, "20240301102030", moment},
      {tcDatBol, "01032024", EncodeDate(2024, 3, 1)},
  };
  TLeitor leitor;
  for (const Case& c : cases) {
    leitor.SetGrupo("<d>" + c.content + "</d>");
    const Variant read = leitor.rCampo(c.tipo, "d");
    // The type is checked apart from the value, since an empty date must still come back as a date
    // and not as a plain number.
    EXPECT_EQ(read.GetType(), Variant::Type::DateTime) << Row(c.content);
    EXPECT_NEAR(read.ToDateTime(), c.expected, 1e-9) << Row(c.content);
  }
}

// Content that is present but not a date raises, unlike empty content, which reads as 0. The rows
// include a 29 February outside a leap year, a tcDatHor without its time, and "1/3/2024", which
// fails because day and month need two digits.
TEST(LeitorTest, ImpossibleDatesRaiseTheConversionError) {
  struct Case {
    TpcnTipoCampo tipo;
    std::string content;
  };
  const std::vector<Case> cases = {
      {tcDat, "2023-02-29"},    {tcDat, "2024-xx-01"},  {tcHor, "25:00:00"},
      {tcDatHor, "2024-03-01"}, {tcDatBol, "32012024"}, {tcDatVcto, "1/3/2024"},
  };
  TLeitor leitor;
  for (const Case& c : cases) {
    leitor.SetGrupo("<d>" + c.content + "</d>");
    EXPECT_THROW(leitor.rCampo(c.tipo, "d"), EConvertError) << Row(c.content);
  }
}

// The message carries the tag in capitals, so "ativo" appears as ATIVO, followed by the content
// that was found.
TEST(LeitorTest, UnsupportedTypesNameTheTag) {
  TLeitor leitor;
  leitor.SetGrupo("<ativo>true</ativo>");
  for (TpcnTipoCampo tipo : {tcBoolStr, tcStrOrig, tcNumStr}) {
    try {
      leitor.rCampo(tipo, "ativo");
      // Reached when rCampo returns normally. It records the failure and lets the loop go on to
      // the remaining types.
      ADD_FAILURE() << "no exception for type " << static_cast<int>(tipo);
    } catch (const EOrvDFeException& e) {
      EXPECT_STREQ(e.what(), "Tag <ATIVO> com conteúdo inválido. true");
    }
  }
}

// The CNPJ wins when it has content; one that is blank or missing makes the CPF the answer. With a
// stop tag, a number standing after that tag belongs to something else and is ignored, so the last
// row gives "".
TEST(LeitorTest, CnpjOrCpf) {
  struct Case {
    std::string grupo, stop, expected;
  };
  const std::vector<Case> cases = {
      {"<dest><CNPJ>11222333000181</CNPJ></dest>", "", "11222333000181"},
      {"<dest><CPF>11144477735</CPF></dest>", "", "11144477735"},
      {"<transporta><CNPJ> </CNPJ><CPF>191</CPF></transporta>", "", "191"},
      {"<x><enderDest></enderDest></x><CPF>191</CPF>", "enderDest", ""},
  };
  TLeitor leitor;
  for (const Case& c : cases) {
    leitor.SetGrupo(c.grupo);
    EXPECT_EQ(leitor.rCampoCNPJCPF(c.stop), c.expected) << Row(c.grupo);
  }
}

// ---- Groups ----

const std::string kNota =
    "<NFe><infNFe versao=\"4.00\" Id=\"NFe1\"><det nItem=\"1\"><prod><cProd>A</cProd></prod></det>"
    "<det nItem=\"2\"><prod><cProd>B</cProd></prod></det><detPag><x>1</x></detPag></infNFe>"
    "</NFe>";

// Walks the levels: level 1 is searched in the document, and level n in the text held by level
// n-1. The fourth argument picks the n-th match, counting from 1.
TEST(LeitorTest, GroupsAreExtractedByLevelAndItem) {
  TLeitor leitor;
  leitor.SetArquivo(kNota);
  EXPECT_EQ(leitor.rExtrai(1, "det", "", 2),
            "<det nItem=\"2\"><prod><cProd>B</cProd></prod></det>");
  // A successful extraction leaves its result both as the level and as the current group, so
  // rCampo right after it reads from that det.
  EXPECT_EQ(leitor.Grupo(), leitor.Nivel(1));
  EXPECT_EQ(leitor.rCampo(tcStr, "cProd").ToString(), "B");
  EXPECT_EQ(leitor.rExtrai(1, "det"), "<det nItem=\"1\"><prod><cProd>A</cProd></prod></det>");
  // detPag begins with the same letters but does not count as a third det.
  EXPECT_EQ(leitor.rExtrai(1, "det", "", 3), "");
  // A failed extraction empties the current group instead of leaving the previous one, so a loop
  // over items cannot read the last item twice.
  EXPECT_EQ(leitor.Grupo(), "");
  EXPECT_EQ(leitor.rExtrai(1, "detPag"), "<detPag><x>1</x></detPag>");

  ASSERT_NE(leitor.rExtrai(1, "infNFe"), "");
  EXPECT_EQ(leitor.rExtrai(2, "det", "", 2),
            "<det nItem=\"2\"><prod><cProd>B</cProd></prod></det>");
  // Finds B and not A, because level 2 now holds the second det.
  EXPECT_EQ(leitor.rExtrai(3, "prod"), "<prod><cProd>B</cProd></prod>");
  // A group missing at one level leaves nothing for the level below to search.
  EXPECT_EQ(leitor.rExtrai(2, "det", "", 5), "");
  EXPECT_EQ(leitor.rExtrai(3, "prod"), "");
  // Level 0 is the document itself.
  EXPECT_EQ(leitor.Nivel(0), kNota);
}

// A prefix is part of the name and must be given in full. Blanks around the requested name are
// ignored, and the group may lie deeper than a direct child: retConsStatServ is found inside
// nfeResultMsg.
TEST(LeitorTest, GroupsWithPrefixedTags) {
  TLeitor leitor;
  leitor.SetArquivo(
      "<soap:Envelope><soap:Body><nfeResultMsg><retConsStatServ versao=\"4.00\"><cStat>107"
      "</cStat></retConsStatServ></nfeResultMsg></soap:Body></soap:Envelope>");
  EXPECT_EQ(leitor.rExtrai(1, "soap:Body"),
            "<soap:Body><nfeResultMsg><retConsStatServ versao=\"4.00\"><cStat>107</cStat>"
            "</retConsStatServ></nfeResultMsg></soap:Body>");
  EXPECT_EQ(leitor.rExtrai(2, " retConsStatServ "),
            "<retConsStatServ versao=\"4.00\"><cStat>107</cStat></retConsStatServ>");
  EXPECT_EQ(leitor.rCampo(tcInt, "cStat").ToInt(), 107);
}

// Level 0 can be read through Nivel but is no target for an extraction. Level 10 is valid even
// though nothing was extracted into the levels before it; the result is simply not checked here.
TEST(LeitorTest, LevelsOutsideOneToTenRaise) {
  TLeitor leitor;
  leitor.SetArquivo(kNota);
  EXPECT_THROW(leitor.rExtrai(11, "det"), std::out_of_range);
  EXPECT_THROW(leitor.rExtrai(0, "det"), std::out_of_range);
  EXPECT_NO_THROW(leitor.rExtrai(10, "det"));
}

// The argument of GroupRestore says whether the stored group leaves the stack. With g1 and g2
// stored, false gives g2 and keeps it, the next true gives g2 again and removes it, and another
// gives g1. Once the stack is empty, restoring selects the whole document.
TEST(LeitorTest, GroupStackRestoresOrFallsBackToTheDocument) {
  TLeitor leitor;
  leitor.SetArquivo(kNota);
  leitor.SetGrupo("g1");
  leitor.GroupRestore(true);
  EXPECT_EQ(leitor.Grupo(), kNota);
  leitor.SetGrupo("g1");
  leitor.GroupStore();
  leitor.SetGrupo("g2");
  leitor.GroupStore();
  leitor.SetGrupo("outro");
  leitor.GroupRestore(false);
  EXPECT_EQ(leitor.Grupo(), "g2");
  leitor.GroupRestore(true);
  EXPECT_EQ(leitor.Grupo(), "g2");
  leitor.GroupRestore(true);
  EXPECT_EQ(leitor.Grupo(), "g1");
  leitor.GroupRestore(true);
  EXPECT_EQ(leitor.Grupo(), kNota);
}

// The current group and the levels are views into the texts the reader holds: these check that
// each keeps the text it was given, whatever changes after.

TEST(LeitorTest, AGroupSetByTheCallerIsReadAsItsOwnText) {
  TLeitor leitor;
  leitor.SetArquivo(kNota);
  std::string texto = "<Dest><XNOME a=\"1\">Ana</XNOME><ICMS/><vBC>2</vBC></Dest>";
  leitor.SetGrupo(texto);
  texto.assign(texto.size(), 'x');  // the reader holds its own copy
  EXPECT_EQ(leitor.rCampo(tcStr, "xNome").ToString(), "Ana");
  // The stop tag ICMS stands before vBC but is self-closing, and that form does not end the
  // search.
  EXPECT_EQ(leitor.rCampo(tcDe2, "vBC", "ICMS").ToDouble(), 2);
  // The document has a cProd, but a field missing from the current group is not looked up there.
  EXPECT_EQ(leitor.rCampo(tcStr, "cProd").ToString(), "");
  // Extracting goes back to the document.
  EXPECT_EQ(leitor.rExtrai(1, "prod"), "<prod><cProd>A</cProd></prod>");
  EXPECT_EQ(leitor.rCampo(tcStr, "cProd").ToString(), "A");
  // Widens the search back to the whole document, where x is found inside detPag.
  leitor.SetGrupoArquivo();
  EXPECT_EQ(leitor.Grupo(), kNota);
  EXPECT_EQ(leitor.rCampo(tcStr, "x").ToString(), "1");
}

TEST(LeitorTest, LevelsKeepTheirTextsWhenTheLevelAboveOrTheDocumentChanges) {
  TLeitor leitor;
  leitor.SetArquivo(kNota);
  ASSERT_NE(leitor.rExtrai(1, "det", "", 2), "");
  ASSERT_EQ(leitor.rExtrai(2, "prod"), "<prod><cProd>B</cProd></prod>");
  // Level 1 changes: level 2 keeps its group, and level 3 is searched in it.
  EXPECT_EQ(leitor.rExtrai(1, "detPag"), "<detPag><x>1</x></detPag>");
  // Levels are not recomputed when one above them changes, so level 2 may hold a group that is no
  // longer inside level 1 until it is extracted again.
  EXPECT_EQ(leitor.Nivel(2), "<prod><cProd>B</cProd></prod>");
  EXPECT_EQ(leitor.rExtrai(3, "cProd"), "<cProd>B</cProd>");
  // Level 2 extracted again from the new level 1.
  EXPECT_EQ(leitor.rExtrai(2, "x"), "<x>1</x>");
  EXPECT_EQ(leitor.Nivel(3), "<cProd>B</cProd>");

  // Stores "<x>1</x>", a piece of the old document, to show below that it outlives the
  // replacement.
  leitor.GroupStore();
  leitor.SetArquivo("<outro><cProd>C</cProd></outro>");
  // A new document leaves the levels, the group and the stack as they were.
  EXPECT_EQ(leitor.Nivel(1), "<detPag><x>1</x></detPag>");
  EXPECT_EQ(leitor.Grupo(), "<x>1</x>");
  EXPECT_EQ(leitor.rCampo(tcInt, "x").ToInt(), 1);
  // Level 4 is searched in level 3, which still comes from the old document, whereas the level 1
  // extraction that follows searches the new one.
  EXPECT_EQ(leitor.rExtrai(4, "cProd"), "<cProd>B</cProd>");
  EXPECT_EQ(leitor.rExtrai(1, "cProd"), "<cProd>C</cProd>");
  leitor.GroupRestore();
  EXPECT_EQ(leitor.Grupo(), "<x>1</x>");
  // The stack is empty by now, since GroupRestore without an argument removes what it restores.
  // The fallback is the current document, not the one in place when the group was stored.
  leitor.GroupRestore();
  EXPECT_EQ(leitor.Grupo(), "<outro><cProd>C</cProd></outro>");
}

TEST(LeitorTest, AReaderOfAPartOfAnothersTextReadsThatPartOnly) {
  TLeitor leitor;
  leitor.SetArquivo(kNota);
  TLeitor parte;
  {
    // Lives in an inner block on purpose: origem, the view segundo and the string solto are gone
    // before the checks run, so both readers must keep their texts alive themselves.
    TLeitor origem;
    origem.SetArquivo(kNota);
    const std::string_view segundo = origem.rExtrai(1, "det", "", 2);
    // Shared with the group of origem, which may go away.
    parte.SetArquivo(origem, segundo);
    // Not a part of any text of origem: copied.
    const std::string solto = "<det><prod><cProd>S</cProd></prod></det>";
    leitor.SetArquivo(origem, solto);
  }
  EXPECT_EQ(parte.Arquivo(), "<det nItem=\"2\"><prod><cProd>B</cProd></prod></det>");
  // Zero-based and counted from the start of the part: the det tag takes 15 characters and the
  // prod tag 6, so cProd begins at 21.
  EXPECT_EQ(parte.ProcuraNoArquivo("<cProd>"), 21U);
  EXPECT_EQ(parte.ProcuraNoArquivo("<x>"), std::string_view::npos);
  // The part holds a single det, its own root, so a second one is not found even though the full
  // text has two.
  EXPECT_EQ(parte.rExtrai(1, "det", "", 2), "");
  EXPECT_EQ(parte.rExtrai(1, "prod"), "<prod><cProd>B</cProd></prod>");
  EXPECT_EQ(parte.rCampo(tcStr, "cProd").ToString(), "B");
  parte.SetGrupoArquivo();
  // The x element belongs to detPag, outside the part, so the missing integer reads as 0.
  EXPECT_EQ(parte.rCampo(tcInt, "x").ToInt(), 0);
  EXPECT_EQ(leitor.rExtrai(1, "prod"), "<prod><cProd>S</cProd></prod>");
}

// Unlike fields, groups match with exact case at both ends. In "<det>1</DET><det>2</det>" the
// capital end tag is passed over and the group runs to the final one.
TEST(LeitorTest, GroupsAreFoundByTheirExactTags) {
  struct Case {
    // The text after the opening bracket and the name of the end tag. An empty fim takes the name
    // from inicio; it must be given when inicio carries attributes, as in the row that picks a det
    // by its n.
    std::string arquivo, inicio, fim;
    int item;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"<Det>1</Det><det>2</det>", "det", "", 1, "<det>2</det>"},
      {"<det>1</DET><det>2</det>", "det", "", 1, "<det>1</DET><det>2</det>"},
      {"<a:b>1</a:b>", "a:b", "", 1, "<a:b>1</a:b>"},
      {"<a\t>1</a><a >2</a>", "a", "", 1, ""},
      {"<x><det n=\"1\">1</det:y><det n=\"2\">2</det></x>", "det n=\"2\"", "det", 1,
       "<det n=\"2\">2</det>"},
      {"<r><i>1</i><i>2</i><i>3</i></r>", "i", "", 3, "<i>3</i>"},
      {"<r><i>1</i><i>2</i></r>", "i", "", 3, ""},
      {std::string(5000, '<') + "<g>1</g>", "g", "", 1, "<g>1</g>"},
  };
  for (const Case& c : cases) {
    TLeitor leitor;
    leitor.SetArquivo(c.arquivo);
    EXPECT_EQ(leitor.rExtrai(1, c.inicio, c.fim, c.item), c.expected) << Row(c.arquivo);
  }
}

// ---- Attributes ----

TEST(LeitorTest, Attributes) {
  // An empty tag searches the group from its beginning, so the first versao wins. The name may
  // come with its equals sign, the value may use either kind of quote, and entities are decoded. A
  // blank name or an absent attribute gives "".
  struct Case {
    std::string grupo, atributo, tag, expected;
  };
  const std::vector<Case> cases = {
      {kNota, "versao", "infNFe", "4.00"},
      {kNota, "Id", "infNFe", "NFe1"},
      {kNota, "versao=", "infNFe", "4.00"},
      {kNota, "nItem", "det", "1"},
      {kNota, "serie", "infNFe", ""},
      {kNota, " ", "infNFe", ""},
      {"<evento versao='1.00' xmlns=\"urn:x\">", "versao", "evento", "1.00"},
      {"<a b=\"\">", "b", "a", ""},
      {"<a x = \"7\">", "x", "a", "7"},
      {"<a t=\"A &amp; B &#233;\">", "t", "a", "A & B é"},
      {"<a versao=\"1\"><b versao=\"2\"></b></a>", "versao", "b", "2"},
      {"<a versao=\"1\"><b versao=\"2\"></b></a>", "versao", "", "1"},
  };
  TLeitor leitor;
  for (const Case& c : cases) {
    leitor.SetGrupo(c.grupo);
    EXPECT_EQ(leitor.rAtributo(c.atributo, c.tag).ToString(), c.expected)
        << Row(c.grupo + " " + c.atributo);
  }
}

TEST(LeitorTest, FieldsFullOfUnendedReferencesAreReadInOnePass) {
  // 1 MiB of "&" in a field and in an attribute (5 seconds per read when each "&" searched for
  // its ";" anew).
  const std::string ampersands(1 << 20, '&');
  TLeitor leitor;
  leitor.SetGrupo("<a><xNome x=\"" + ampersands + "\">" + ampersands + "</xNome></a>");
  const auto start = std::chrono::steady_clock::now();
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both megabyte texts on failure.
  EXPECT_TRUE(leitor.rCampo(tcStr, "xNome").ToString() == ampersands);
  EXPECT_TRUE(leitor.rAtributo("x=", "xNome").ToString() == ampersands);
  // Covers both reads together. The steady clock is not moved by changes of the system time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Positions start at 1 and count characters, not bytes: in "ãbã" the last match begins at the
// fourth byte but is character 3. Not found and an empty search text both give 0.
TEST(LeitorTest, PosLastCountsCharacters) {
  TLeitor leitor;
  EXPECT_EQ(leitor.PosLast("a", "banana"), 6);
  EXPECT_EQ(leitor.PosLast("x", "banana"), 0);
  EXPECT_EQ(leitor.PosLast("ã", "ãbã"), 3);
  EXPECT_EQ(leitor.PosLast("", "abc"), 0);
}

// ---- Loading ----

TEST(LeitorTest, FilesAreReadByTheirEncoding) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string arquivo;
  };
  // Without a byte order mark, bytes that are valid UTF-8 are read as such and the others as
  // Windows-1252. Every kind of line end becomes CR LF and a last line without one gains it, but
  // an empty file stays empty. The UTF-16 rows state their length because the literals contain
  // zero bytes; D83D DE00 is a surrogate pair that must become one character.
  const std::vector<Case> cases = {
      {"UTF-8 without BOM", "<a>Ação Índio</a>\n", "<a>Ação Índio</a>\r\n"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF<a>Ação</a>", "<a>Ação</a>\r\n"},
      {"Windows-1252", "<a>A\xE7\xE3o \x80</a>", "<a>Ação €</a>\r\n"},
      {"UTF-16 LE", std::string("\xFF\xFE<\0a\0>\0\xE7\0\xAC\x20<\0", 14), "<a>ç€<\r\n"},
      {"UTF-16 BE", std::string("\xFE\xFF\0<\xD8\x3D\xDE\0", 8), "<😀\r\n"},
      {"line ends", "l1\r\nl2\rl3\nl4", "l1\r\nl2\r\nl3\r\nl4\r\n"},
      {"blank lines kept", "a\n\nb\n", "a\r\n\r\nb\r\n"},
      {"empty file", "", ""},
  };
  const TempDir folder;
  for (const Case& c : cases) {
    TLeitor leitor;
    // Leaves an old text in the reader, so the empty file shows that loading replaces the document
    // even with nothing.
    leitor.SetArquivo("antigo");
    EXPECT_TRUE(leitor.CarregarArquivo(folder.Write("f.xml", c.bytes))) << Row(c.name);
    EXPECT_EQ(leitor.Arquivo(), c.arquivo) << Row(c.name);
  }
}

// Goes all the way from bytes on disk to field values. The ampersand stays escaped in the loaded
// document and is decoded when the field is read as tcStr.
TEST(LeitorTest, AccentedUtf8FileWithoutBomIsReadField) {
  const TempDir folder;
  const std::string file =
      folder.Write("nota.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NFe><emit><xNome>Padaria São "
                   "João Ltda</xNome><xFant>Pão &amp; Café</xFant></emit></NFe>\n");
  TLeitor leitor;
  ASSERT_TRUE(leitor.CarregarArquivo(file));
  ASSERT_NE(leitor.rExtrai(1, "emit"), "");
  EXPECT_EQ(leitor.rCampo(tcStr, "xNome").ToString(), "Padaria São João Ltda");
  EXPECT_EQ(leitor.rCampo(tcStr, "xFant").ToString(), "Pão & Café");
}

// A missing file is reported by an exception, not by a false result.
TEST(LeitorTest, MissingFileRaises) {
  const TempDir folder;
  TLeitor leitor;
  EXPECT_THROW(leitor.CarregarArquivo(folder.File("nada.xml")), EOrvDFeException);
}

// Streams get the same choice of encoding as files, but their text is kept without an added line
// end.
TEST(LeitorTest, StreamsAreReadAsTheirText) {
  TLeitor leitor;
  std::istringstream utf8("<a>Ação</a>");
  EXPECT_TRUE(leitor.CarregarArquivo(utf8));
  EXPECT_EQ(leitor.Arquivo(), "<a>Ação</a>");
  std::istringstream ansi("<a>A\xE7\xE3o</a>");
  EXPECT_TRUE(leitor.CarregarArquivo(ansi));
  EXPECT_EQ(leitor.Arquivo(), "<a>Ação</a>");
}

}  // namespace
}  // namespace orv
