/*
 * Tests the conversions between the tax codes of the NF-e layout and their enumerations. The
 * schema tests take the allowed codes from the XSD and send each through a reader and its writer,
 * or compare the full list with what the enumeration writes. The ICMS tests then cover what a
 * round trip cannot show: values that share a written text, values that write none, and the group
 * suffixes and descriptions. The last tests do the same for CSOSN groups and for the defaults
 * given on unreadable text.
 */
#include "dfe/fiscal/tax_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "xsd_enumerations.h"

namespace orv {
namespace {

// The loops cast the ordinals from 0 up to these counts to the enumerations. A value added at the
// end of one is not visited until its count is raised.
constexpr int kCstIcmsCount = 33;
constexpr int kCsosnCount = 11;
constexpr int kCstPisCofinsCount = 33;

const std::string kLeiaute = "leiauteNFe_v4.00.xsd";

TEST(TaxCodes, EverySchemaCodeReadsAndWritesBack) {
  // Each row pairs a schema list with its reader and writer. The element name CST occurs in the
  // ICMS, PIS and COFINS groups with different codes, so the group is passed to pick the right
  // list.
  const std::vector<test::SchemaField> cases = {
      {"orig", test::XsdTypeEnumeration(kLeiaute, "Torig"),
       test::Through<StrToOrigemMercadoria, OrigemMercadoriaToStr>},
      {"CST of the ICMS groups", test::XsdElementEnumeration(kLeiaute, "CST", "ICMS"),
       test::Through<StrToCSTIcms, CSTIcmsToStr>},
      {"CSOSN", test::XsdElementEnumeration(kLeiaute, "CSOSN", "ICMS"),
       test::Through<StrToCSOSNIcms, CSOSNIcmsToStr>},
      {"CST of the PIS groups", test::XsdElementEnumeration(kLeiaute, "CST", "PIS"),
       test::Through<StrToCstPis, CstPisToStr>},
      {"CST of the COFINS groups", test::XsdElementEnumeration(kLeiaute, "CST", "COFINS"),
       test::Through<StrToCstCofins, CstCofinsToStr>},
      {"cRegTrib", test::XsdElementEnumeration(kLeiaute, "cRegTrib"),
       test::Through<StrToRegTribISSQN, RegTribISSQNToStr>},
  };
  test::ExpectSchemaValuesRoundTrip(cases);
}

// The schema's PIS and COFINS code lists are exactly the enumerations, one value per code.
TEST(TaxCodes, PisAndCofinsEnumerationsCoverTheSchemaExactly) {
  const auto pis = test::XsdElementEnumeration(kLeiaute, "CST", "PIS");
  const auto cofins = test::XsdElementEnumeration(kLeiaute, "CST", "COFINS");
  std::set<std::string> pis_written;
  std::set<std::string> cofins_written;
  for (int i = 0; i < kCstPisCofinsCount; ++i) {
    pis_written.insert(CstPisToStr(static_cast<TpcnCstPis>(i)));
    cofins_written.insert(CstCofinsToStr(static_cast<TpcnCstCofins>(i)));
  }
  // Set equality works both ways: a schema code without a value and a value without a schema code
  // both fail.
  EXPECT_EQ(pis_written, pis);
  EXPECT_EQ(cofins_written, cofins);
  // The set drops repeats, so reaching the full count proves that no two values write the same
  // code.
  EXPECT_EQ(pis_written.size(), static_cast<std::size_t>(kCstPisCofinsCount));
  // The first ordinal past the end must give an empty text.
  EXPECT_EQ(CstPisToStr(static_cast<TpcnCstPis>(kCstPisCofinsCount)), "");
}

TEST(TaxCodes, CsosnEnumerationCoversTheSchemaExactly) {
  const auto schema = test::XsdElementEnumeration(kLeiaute, "CSOSN", "ICMS");
  std::set<std::string> written;
  for (int i = 0; i < kCsosnCount; ++i) {
    const std::string text = CSOSNIcmsToStr(static_cast<TpcnCSOSNIcms>(i));
    // csosnVazio writes an empty text, which is no schema code, so it is left out before
    // comparing.
    if (!text.empty()) written.insert(text);
  }
  EXPECT_EQ(written, schema);
}

// A written CST always reads back into a value that writes the same text.
TEST(IcmsCst, EveryWrittenTextReadsBackToTheSameText) {
  for (int i = 0; i < kCstIcmsCount; ++i) {
    const auto value = static_cast<TpcnCSTIcms>(i);
    const std::string text = CSTIcmsToStr(value);
    SCOPED_TRACE("ordinal " + std::to_string(i) + " text " + text);
    bool ok = false;
    const TpcnCSTIcms read = StrToCSTIcms(ok, text);
    // Values without a text pass too: cst01 writes "", and an empty text reads successfully as
    // cstVazio.
    EXPECT_TRUE(ok);
    // The texts are compared because the value itself may change: cstPart10 writes "10", which
    // reads back as cst10.
    EXPECT_EQ(CSTIcmsToStr(read), text);
  }
}

TEST(IcmsCst, ReadingAndWritingEdgeCases) {
  struct Case {
    std::string text;
    TpcnCSTIcms expected;
    bool ok;
  };
  // Suffixes such as "Part" and "Rep" are read in any case, and "91" stands for cstICMSOutraUF. An
  // empty text is valid, while "21" is refused although a cst21 exists.
  const Case reads[] = {
      {"90", TpcnCSTIcms::cst90, true},         {"91", TpcnCSTIcms::cstICMSOutraUF, true},
      {"sn", TpcnCSTIcms::cstICMSSN, true},     {"SN", TpcnCSTIcms::cstICMSSN, true},
      {"10PART", TpcnCSTIcms::cstPart10, true}, {"90part", TpcnCSTIcms::cstPart90, true},
      {"41Rep", TpcnCSTIcms::cstRep41, true},   {"60rep", TpcnCSTIcms::cstRep60, true},
      {"10", TpcnCSTIcms::cst10, true},         {"41", TpcnCSTIcms::cst41, true},
      {"60", TpcnCSTIcms::cst60, true},         {"61", TpcnCSTIcms::cst61, true},
      {"", TpcnCSTIcms::cstVazio, true},        {"21", TpcnCSTIcms::cstVazio, false},
      {"0", TpcnCSTIcms::cstVazio, false},      {"900", TpcnCSTIcms::cstVazio, false},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE("\"" + c.text + "\"");
    // Starts as the opposite of the expected result, so a reader that leaves ok untouched fails.
    bool ok = !c.ok;
    EXPECT_EQ(StrToCSTIcms(ok, c.text), c.expected);
    EXPECT_EQ(ok, c.ok);
  }

  struct Write {
    TpcnCSTIcms value;
    std::string text;
  };
  // Writing loses detail: the Part and Rep values give only their two digits, and cstICMSOutraUF
  // gives "90" although it is read from "91".
  const Write writes[] = {
      {TpcnCSTIcms::cstICMSOutraUF, "90"},
      {TpcnCSTIcms::cstPart10, "10"},
      {TpcnCSTIcms::cstPart90, "90"},
      {TpcnCSTIcms::cstRep41, "41"},
      {TpcnCSTIcms::cstRep60, "60"},
      {TpcnCSTIcms::cstICMSSN, "SN"},
      {TpcnCSTIcms::cst45, "45"},
      {TpcnCSTIcms::cstVazio, ""},
      {TpcnCSTIcms::cst01, ""},
      {TpcnCSTIcms::cst12, ""},
      {TpcnCSTIcms::cst13, ""},
      {TpcnCSTIcms::cst14, ""},
      {TpcnCSTIcms::cst21, ""},
      {TpcnCSTIcms::cst72, ""},
      {TpcnCSTIcms::cst73, ""},
      {TpcnCSTIcms::cst74, ""},
  };
  for (const auto& c : writes) {
    // Traced by ordinal, because several values share one text and the text alone would not tell
    // which failed.
    SCOPED_TRACE(static_cast<int>(c.value));
    EXPECT_EQ(CSTIcmsToStr(c.value), c.text);
  }
}

TEST(IcmsCst, GroupIdSuffixOfEveryValue) {
  using C = TpcnCSTIcms;
  struct Case {
    C value;
    std::string suffix;
  };
  // Several values share a group: 40, 41 and 50 give "06", both Part values "10a" and both Rep
  // values "10b". An empty suffix means that the value has no group here.
  const Case cases[] = {
      {C::cst00, "02"},     {C::cst10, "03"},  {C::cst20, "04"},        {C::cst30, "05"},
      {C::cst40, "06"},     {C::cst41, "06"},  {C::cst45, ""},          {C::cst50, "06"},
      {C::cst51, "07"},     {C::cst60, "08"},  {C::cst70, "09"},        {C::cst80, "10"},
      {C::cst81, "11"},     {C::cst90, "12"},  {C::cstPart10, "10a"},   {C::cstPart90, "10a"},
      {C::cstRep41, "10b"}, {C::cstVazio, ""}, {C::cstICMSOutraUF, ""}, {C::cstICMSSN, ""},
      {C::cstRep60, "10b"}, {C::cst02, "13"},  {C::cst15, "14"},        {C::cst53, "15"},
      {C::cst61, "16"},     {C::cst01, ""},    {C::cst12, ""},          {C::cst13, ""},
      {C::cst14, ""},       {C::cst21, ""},    {C::cst72, ""},          {C::cst73, ""},
      {C::cst74, ""},
  };
  // Ties the list to the enumeration's size, so a forgotten row stops the test before the
  // comparison.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kCstIcmsCount));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    EXPECT_EQ(CSTIcmsToIdGrupo(c.value), c.suffix);
  }
}

TEST(IcmsCst, PrintedDescriptions) {
  struct Case {
    TpcnCSTIcms value;
    std::string text;
  };
  const Case cases[] = {
      {TpcnCSTIcms::cstVazio, "VAZIO"},
      {TpcnCSTIcms::cst00, "00 - TRIBUTAÇÃO NORMAL DO ICMS"},
      {TpcnCSTIcms::cst80,
       "80 - RESPONSABILIDADE DO RECOLHIMENTO DO ICMS ATRIBUÍDO AO TOMADOR OU 3\u00b0 POR ST"},
      {TpcnCSTIcms::cst81, "81 - ICMS DEVIDO À OUTRA UF"},
      {TpcnCSTIcms::cstICMSSN, "90 - SIMPLES NACIONAL"},
      {TpcnCSTIcms::cstRep60, "60 - COBRADO ANTERIORMENTE POR SUBSTITUIÇÃO TRIBUTÁRIA - REPASSE"},
      {TpcnCSTIcms::cst61, "61 - Tributação monofásica sobre combustíveis cobrada anteriormente"},
      {TpcnCSTIcms::cst21, ""},
      {TpcnCSTIcms::cst74, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    EXPECT_EQ(CSTIcmsToDescricao(c.value), c.text);
  }
  // Every value that writes a two-digit code is described starting with that code.
  int described = 0;
  for (int i = 0; i < kCstIcmsCount; ++i) {
    const auto value = static_cast<TpcnCSTIcms>(i);
    const std::string description = CSTIcmsToDescricao(value);
    if (!description.empty()) ++described;
    const std::string code = CSTIcmsToStr(value);
    // Values that write no text are skipped. "SN" also has two characters, but its description
    // starts with "90 - ", so it is excluded by name.
    if (code.size() == 2 && code != "SN") {
      SCOPED_TRACE(code);
      // Five characters are the code and its separator, as in "60 - ". This holds for cstRep60
      // too, which writes "60" like cst60.
      EXPECT_EQ(description.substr(0, 5), code + " - ");
    }
  }
  // Of the 33 values, 23 write a two-digit code; cstICMSSN and cstVazio are described as well,
  // which makes 25. The other eight, such as cst21, have no description.
  EXPECT_EQ(described, 25);
}

TEST(Csosn, GroupNameAndIdSuffixOfEveryValue) {
  using S = TpcnCSOSNIcms;
  struct Case {
    S value;
    std::string grupo;
    std::string id;
  };
  // Several codes share one group: 102, 103, 300 and 400 belong to "102", and 202 and 203 to
  // "202". The last row is an ordinal past the end, which must give empty texts.
  const Case cases[] = {
      {S::csosnVazio, "", ""},     {S::csosn101, "101", "10c"},
      {S::csosn102, "102", "10d"}, {S::csosn103, "102", "10d"},
      {S::csosn201, "201", "10e"}, {S::csosn202, "202", "10f"},
      {S::csosn203, "202", "10f"}, {S::csosn300, "102", "10d"},
      {S::csosn400, "102", "10d"}, {S::csosn500, "500", "10g"},
      {S::csosn900, "900", "10h"}, {static_cast<S>(kCsosnCount), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    EXPECT_EQ(CSOSNIcmsToGrupo(c.value), c.grupo);
    EXPECT_EQ(CSOSNIcmsToIdGrupo(c.value), c.id);
  }
}

TEST(TaxCodes, ReadingDefaultsAndEmptyTexts) {
  const auto csosn = test::Through<StrToCSOSNIcms, CSOSNIcmsToStr>;
  const auto orig = test::Through<StrToOrigemMercadoria, OrigemMercadoriaToStr>;
  const auto iss = test::Through<StrToRegTribISSQN, RegTribISSQNToStr>;
  const auto pis = test::Through<StrToCstPis, CstPisToStr>;
  const auto cofins = test::Through<StrToCstCofins, CstCofinsToStr>;
  // Each row gives a label, the reader and writer pair, the input, the expected ok and the text
  // written back. A refused text still yields a default that differs by type: "" for CSOSN, "0"
  // for orig and cRegTrib, "01" for PIS and COFINS. Empty input is valid for CSOSN and orig but
  // refused for PIS.
  const test::ReadingCase cases[] = {
      {"CSOSN", csosn, "", true, ""},       {"CSOSN", csosn, "104", false, ""},
      {"orig", orig, "", true, ""},         {"orig", orig, "A", false, "0"},
      {"orig", orig, "9", true, "9"},       {"cRegTrib", iss, "7", false, "0"},
      {"cRegTrib", iss, "0", true, "0"},    {"PIS", pis, "48", false, "01"},
      {"PIS", pis, "", false, "01"},        {"COFINS", cofins, "98", true, "98"},
      {"COFINS", cofins, "1", false, "01"},
  };
  test::ExpectReadings(cases);

  bool ok = false;
  // The rows above see only written texts; these checks name the enumerators behind them. An empty
  // origin, for example, must be oeVazio.
  EXPECT_EQ(StrToOrigemMercadoria(ok, ""), TpcnOrigemMercadoria::oeVazio);
  EXPECT_EQ(StrToRegTribISSQN(ok, "7"), TpcnRegTribISSQN::RTISSNenhum);
  EXPECT_EQ(StrToCstPis(ok, "48"), TpcnCstPis::pis01);
  EXPECT_EQ(CstCofinsToStr(TpcnCstCofins::cof98), "98");
  EXPECT_EQ(RegTribISSQNToStr(TpcnRegTribISSQN::RTISSNenhum), "0");
  EXPECT_EQ(RegTribISSQNToStr(TpcnRegTribISSQN::RTISSMEEPP), "6");
}

}  // namespace
}  // namespace orv
