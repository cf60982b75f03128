/*
 * Checks the conversions between enumeration values and the codes used in fiscal XML. The generic
 * table functions are tried first on a small local enumeration with deliberately awkward entries.
 * The real converter pairs then face two sources: codes taken from the XSD files, which catch a
 * schema code without an entry, and a walk over the ordinals, which catches a value without its
 * own text. A converter reports success through its ok argument and still returns a fallback value
 * on failure, so both are checked. The last test fixes ordinals that callers could depend on.
 */
#include "dfe/fiscal/enums.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dfe/text/text_utils.h"
#include "xsd_enumerations.h"

namespace orv {
namespace {

// The fixed underlying type makes a cast from any number up to 255 well defined, even where no
// enumerator has that value.
enum class Cor : std::uint8_t { vermelho, verde, azul, preto };
// The largest std::uint8_t, far from the declared values 0 to 3, so it can't collide with a
// colour.
constexpr std::uint8_t kNaoInformado = 255;

// Duplicated values and texts, an empty text, and no entry for preto.
constexpr EnumText<Cor> kCores[] = {
    {Cor::vermelho, "V"}, {Cor::verde, "G"},  {Cor::vermelho, "R"},
    {Cor::azul, "G"},     {Cor::verde, "Az"}, {Cor::azul, ""},
};

// Later entries overwrite earlier ones: vermelho has V and then R, so R is written. An empty
// result is ambiguous, since azul has an empty entry and preto has none.
TEST(TableConversion, ValueToTextTakesTheLastEntryAndEmptyWithoutEntry) {
  struct Case {
    Cor value;
    std::string expected;
  };
  const Case cases[] = {
      {Cor::vermelho, "R"},
      {Cor::verde, "Az"},
      {Cor::azul, ""},
      {Cor::preto, ""},
      {static_cast<Cor>(kNaoInformado), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value));
    EXPECT_EQ(TableValueToStr(c.value, kCores), c.expected);
  }
}

// G stands for verde and later for azul, so "g" reads as azul. Blanks are not trimmed, and a
// failed reading returns the value of the first entry, vermelho.
TEST(TableConversion, TextToValueIgnoresCaseLastMatchWinsAndDefaultsToFirstEntry) {
  struct Case {
    std::string text;
    Cor expected;
    bool ok;
  };
  const Case cases[] = {
      {"V", Cor::vermelho, true},
      {"r", Cor::vermelho, true},
      {"g", Cor::azul, true},
      {"AZ", Cor::verde, true},
      {"aZ", Cor::verde, true},
      {"", Cor::azul, true},
      {" G", Cor::vermelho, false},
      {"G ", Cor::vermelho, false},
      {"Azul", Cor::vermelho, false},
      {"A", Cor::vermelho, false},
      {"\xc3\x81z", Cor::vermelho, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    // Starts as the opposite of the expected flag, so a converter that never writes it fails in
    // every row.
    bool ok = !c.ok;
    EXPECT_EQ(StrToTableValue(ok, c.text, kCores), c.expected);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST(TableConversion, NotInformedStateHeldAs255ConvertsToAndFromTheEmptyText) {
  constexpr EnumText<Cor> kComVazio[] = {
      {static_cast<Cor>(kNaoInformado), ""}, {Cor::vermelho, "0"}, {Cor::verde, "1"}};
  bool ok = false;
  EXPECT_EQ(static_cast<int>(StrToTableValue(ok, "", kComVazio)), kNaoInformado);
  EXPECT_TRUE(ok);
  EXPECT_EQ(TableValueToStr(static_cast<Cor>(kNaoInformado), kComVazio), "");
  // The unset state is the first entry, so it doubles as the fallback: an unknown text and the
  // empty one return the same 255, and only ok separates them.
  EXPECT_EQ(static_cast<int>(StrToTableValue(ok, "7", kComVazio)), kNaoInformado);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TableValueToStr(Cor::verde, kComVazio), "1");
}

TEST(TableConversion, AcceptsAnyContainerOfEntriesAndAnEmptyTable) {
  // The extra braces are needed because std::array wraps a plain array: one pair for the object,
  // one for that array, then one for each entry.
  const std::array<EnumText<Cor>, 2> array{{{Cor::azul, "a"}, {Cor::preto, "p"}}};
  const std::vector<EnumText<Cor>> vector(array.begin(), array.end());
  bool ok = false;
  EXPECT_EQ(StrToTableValue(ok, "P", array), Cor::preto);
  EXPECT_TRUE(ok);
  // The fallback follows the table, not the enumeration: azul has ordinal 2 but is the first entry
  // here.
  EXPECT_EQ(StrToTableValue(ok, "x", vector), Cor::azul);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TableValueToStr(Cor::preto, vector), "p");

  const std::vector<EnumText<Cor>> empty;
  ok = true;
  // Without a first entry to fall back on, the result is the value with ordinal 0, and ok has to
  // change from true to false.
  EXPECT_EQ(StrToTableValue(ok, "", empty), Cor::vermelho);
  EXPECT_FALSE(ok);
  EXPECT_EQ(TableValueToStr(Cor::vermelho, empty), "");
}

// Reads the text with the converter pair and writes the value back.
TEST(SharedEnumerations, EverySchemaCodeReadsAndWritesBack) {
  const std::string nfe = "leiauteNFe_v4.00.xsd";
  // Each row pairs the codes listed in a schema with a converter pair. The codes are looked up
  // when the test runs, so a code added to a schema fails here until its table has an entry. tpNF
  // appears twice because two schemas declare it and one pair serves both.
  const std::vector<test::SchemaField> cases = {
      {"tpAmb", test::XsdTypeEnumeration("tiposBasico_v4.00.xsd", "TAmb"),
       test::Through<StrToTipoAmbiente, TipoAmbienteToStr>},
      {"tpEmis", test::XsdElementEnumeration(nfe, "tpEmis"),
       test::Through<StrToTipoEmissao, TipoEmissaoToStr>},
      {"tpImp", test::XsdElementEnumeration(nfe, "tpImp"),
       test::Through<StrToTipoImpressao, TipoImpressaoToStr>},
      {"procEmi", test::XsdTypeEnumeration(nfe, "TProcEmi"),
       test::Through<StrToProcessoEmissao, ProcessoEmissaoToStr>},
      {"tpNF", test::XsdElementEnumeration(nfe, "tpNF"), test::Through<StrToTipoNFe, TipoNFeToStr>},
      {"indIEDest", test::XsdElementEnumeration(nfe, "indIEDest"),
       test::Through<StrToIndIEDest, IndIEDestToStr>},
      {"indIncentivo", test::XsdElementEnumeration(nfe, "indIncentivo"),
       test::Through<StrToIndIncentivo, IndIncentivoToStr>},
      {"tpIntegra", test::XsdElementEnumeration(nfe, "tpIntegra"),
       test::Through<StrToTpIntegra, TpIntegraToStr>},
      {"indDeduzDeson", test::XsdElementEnumeration(nfe, "indDeduzDeson"),
       test::Through<StrToIndicadorEx, IndicadorExToStr>},
      {"tpNF of the EPEC event", test::XsdElementEnumeration("leiauteEPEC_v1.00.xsd", "tpNF"),
       test::Through<StrToTipoNFe, TipoNFeToStr>},
  };
  test::ExpectSchemaValuesRoundTrip(cases);
}

TEST(SharedEnumerations, SchemaDocumentSituationsAreRead) {
  const auto values = test::XsdElementEnumeration("resNFe_v1.01.xsd", "cSitNFe");
  // An empty list would make the loop and the final comparison pass without checking anything.
  ASSERT_FALSE(values.empty());
  std::set<TSituacaoDFe> read;
  for (const auto& text : values) {
    SCOPED_TRACE(text);
    bool ok = false;
    read.insert(StrToSituacaoDFe(ok, text));
    EXPECT_TRUE(ok);
  }
  // Two codes read as the same situation would leave the set smaller than the list. Nothing is
  // written back here, so this comparison is what shows the codes stay apart.
  EXPECT_EQ(read.size(), values.size());
}

TEST(SharedEnumerations, ReadingEdgeCases) {
  const auto amb = test::Through<StrToTipoAmbiente, TipoAmbienteToStr>;
  const auto emis = test::Through<StrToTipoEmissao, TipoEmissaoToStr>;
  const auto iedest = test::Through<StrToIndIEDest, IndIEDestToStr>;
  const auto integra = test::Through<StrToTpIntegra, TpIntegraToStr>;
  const auto nfe = test::Through<StrToTipoNFe, TipoNFeToStr>;
  // Columns are the field, the pair, the text read, the expected flag and the text written back.
  // For a refused text the last column shows the fallback: "10" is no tpEmis code, so it comes
  // back as "1".
  const test::ReadingCase cases[] = {
      {"tpAmb", amb, "2", true, "2"},         {"tpAmb", amb, "", false, "1"},
      {"tpAmb", amb, " 2", false, "1"},       {"tpAmb", amb, "02", false, "1"},
      {"tpEmis", emis, "9", true, "9"},       {"tpEmis", emis, "10", false, "1"},
      {"indIEDest", iedest, "3", false, "1"}, {"indIEDest", iedest, "9", true, "9"},
      {"tpIntegra", integra, "", true, ""},   {"tpIntegra", integra, "3", false, ""},
      {"tpNF", nfe, "", false, "0"},
  };
  test::ExpectReadings(cases);

  bool ok = false;
  EXPECT_EQ(StrToTipoEmissao(ok, "9"), TpcnTipoEmissao::teOffLine);
  EXPECT_EQ(StrToTpIntegra(ok, ""), TtpIntegra::tiNaoInformado);
  EXPECT_EQ(StrToIndIEDest(ok, "9"), TpcnindIEDest::inNaoContribuinte);
  EXPECT_EQ(StrToSituacaoDFe(ok, "4"), TSituacaoDFe::snEncerrado);
  // Each call overwrites ok, so this confirms the reading of "4" alone, not the ones before it.
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToSituacaoDFe(ok, "5"), TSituacaoDFe::snAutorizado);
  EXPECT_FALSE(ok);
  EXPECT_EQ(IndicadorToStr(TIndicador::tiNao), "0");
  EXPECT_EQ(IndicadorToStr(TIndicador::tiSim), "1");
  EXPECT_EQ(IndicadorExToStr(TIndicadorEx::tieNenhum), "");
  EXPECT_EQ(TpIntegraToStr(TtpIntegra::tiNaoInformado), "");
}

// Every value of an enumeration has its own text, which reads back to the value.
template <typename E, auto StrTo, auto ToStr>
void ExpectEveryValueRoundTrips(int count, const std::string& name) {
  std::set<std::string> texts;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(name + " ordinal " + std::to_string(i));
    // Walking by ordinal assumes that the enumerators run from 0 without gaps; a gap would be cast
    // to a value with no entry and fail below.
    const auto value = static_cast<E>(i);
    const std::string text = ToStr(value);
    texts.insert(text);
    bool ok = false;
    EXPECT_EQ(StrTo(ok, text), value);
    EXPECT_TRUE(ok);
  }
  // A shared text would make this set smaller than count. One value may have the empty text, as
  // tiNaoInformado does, since that is still distinct.
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(count)) << name;
  SCOPED_TRACE(name);
  // One past the last value must have no text. A value added together with its table entry, but
  // without raising the count passed in, is caught here.
  EXPECT_EQ(ToStr(static_cast<E>(count)), "");
}

// The counts are written by hand and must grow with their enumerations. States without information
// count too: the 3 for TtpIntegra includes tiNaoInformado.
TEST(SharedEnumerations, EveryValueOfEveryPairRoundTrips) {
  ExpectEveryValueRoundTrips<TpcnTipoAmbiente, StrToTipoAmbiente, TipoAmbienteToStr>(2, "amb");
  ExpectEveryValueRoundTrips<TpcnTipoEmissao, StrToTipoEmissao, TipoEmissaoToStr>(9, "emis");
  ExpectEveryValueRoundTrips<TpcnTipoImpressao, StrToTipoImpressao, TipoImpressaoToStr>(6, "imp");
  ExpectEveryValueRoundTrips<TpcnProcessoEmissao, StrToProcessoEmissao, ProcessoEmissaoToStr>(
      4, "proc");
  ExpectEveryValueRoundTrips<TpcnTipoNFe, StrToTipoNFe, TipoNFeToStr>(2, "tpNF");
  ExpectEveryValueRoundTrips<TpcnindIEDest, StrToIndIEDest, IndIEDestToStr>(3, "iedest");
  ExpectEveryValueRoundTrips<TpcnindIncentivo, StrToIndIncentivo, IndIncentivoToStr>(2, "incent");
  ExpectEveryValueRoundTrips<TtpIntegra, StrToTpIntegra, TpIntegraToStr>(3, "integra");
  ExpectEveryValueRoundTrips<TIndicador, StrToIndicador, IndicadorToStr>(2, "ind");
  ExpectEveryValueRoundTrips<TIndicadorEx, StrToIndicadorEx, IndicadorExToStr>(3, "index");
  ExpectEveryValueRoundTrips<TpcteTipoRodado, StrToTipoRodado, TipoRodadoToStr>(7, "rod");
  ExpectEveryValueRoundTrips<TpcteTipoCarroceria, StrToTipoCarroceria, TipoCarroceriaToStr>(6,
                                                                                            "car");
  ExpectEveryValueRoundTrips<TpcnUnidTransp, StrToUnidTransp, UnidTranspToStr>(7, "transp");
  ExpectEveryValueRoundTrips<TpcnUnidCarga, StrToUnidCarga, UnidCargaToStr>(4, "carga");
  ExpectEveryValueRoundTrips<TpcteModal, StrToModal, ModalToStr>(6, "modal");
  ExpectEveryValueRoundTrips<TpcteProp, StrToProp, PropToStr>(3, "prop");
  ExpectEveryValueRoundTrips<TUnidMed, StrToUnidMed, UnidMedToStr>(6, "unid");
  ExpectEveryValueRoundTrips<TTipoNavegacao, StrToTipoNavegacao, TipoNavegacaoToStr>(2, "nav");
}

TEST(SharedEnumerations, TransportDocumentCodesKeepTheirLeadingZeros) {
  EXPECT_EQ(ModalToStr(TpcteModal::mdRodoviario), "01");
  EXPECT_EQ(ModalToStr(TpcteModal::mdMultimodal), "06");
  EXPECT_EQ(TipoRodadoToStr(TpcteTipoRodado::trNaoAplicavel), "00");
  EXPECT_EQ(UnidMedToStr(TUnidMed::uMMBTU), "05");
  bool ok = true;
  // Codes are compared as text, not as numbers, so "1" is not "01". The value returned is the same
  // as for "01" because it is also the fallback, and only ok shows the refusal.
  EXPECT_EQ(StrToModal(ok, "1"), TpcteModal::mdRodoviario);
  EXPECT_FALSE(ok);
  EXPECT_EQ(StrToUnidTransp(ok, "7"), TpcnUnidTransp::utOutros);
  EXPECT_TRUE(ok);
}

TEST(StateCodes, EverySchemaStateCodeHasItsOwnAbbreviation) {
  const auto codes = test::XsdTypeEnumeration("tiposBasico_v4.00.xsd", "TCodUfIBGE");
  // 26 states and the Federal District. Fixing the number first keeps a partial schema reading
  // from passing the uniqueness check below.
  ASSERT_EQ(codes.size(), 27u);
  std::set<std::string> siglas;
  for (const auto& code : codes) {
    SCOPED_TRACE(code);
    const std::string sigla = CodigoUFToSigla(std::stoi(code));
    EXPECT_EQ(sigla.size(), 2u);
    siglas.insert(sigla);
  }
  EXPECT_EQ(siglas.size(), 27u);

  struct Case {
    int code;
    std::string sigla;
  };
  // Unknown codes give an empty text and no exception, and -35 is not read as 35.
  const Case cases[] = {{53, "DF"}, {35, "SP"}, {12, "AC"}, {17, "TO"},
                        {43, "RS"}, {0, ""},    {99, ""},   {-35, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CodigoUFToSigla(c.code), c.sigla);
  }
}

// Both enumerations have enumerators with the same names at different positions: tcInt64 is 21 in
// one and 2 in the other, tcDe10 is 12 and 13. Converting through the ordinal would silently
// change the type, and inserting an enumerator in the middle would shift those after it.
TEST(FieldTypes, TheTwoFieldTypeEnumerationsKeepTheirOwnOrders) {
  struct Case {
    std::string name;
    int ordinal;
    int expected;
  };
  // An ordinal is not the XML code: teOffLine is 8 here, while its text is "9".
  const Case cases[] = {
      {"TpcnTipoCampo::tcDat", static_cast<int>(TpcnTipoCampo::tcDat), 2},
      {"TpcnTipoCampo::tcDe10", static_cast<int>(TpcnTipoCampo::tcDe10), 12},
      {"TpcnTipoCampo::tcBoolStr", static_cast<int>(TpcnTipoCampo::tcBoolStr), 18},
      {"TpcnTipoCampo::tcInt64", static_cast<int>(TpcnTipoCampo::tcInt64), 21},
      {"TpcnTipoCampo::tcDatBol", static_cast<int>(TpcnTipoCampo::tcDatBol), 23},
      {"TOrvTipoCampo::tcInt64", static_cast<int>(TOrvTipoCampo::tcInt64), 2},
      {"TOrvTipoCampo::tcDe10", static_cast<int>(TOrvTipoCampo::tcDe10), 13},
      {"TOrvTipoCampo::tcBool", static_cast<int>(TOrvTipoCampo::tcBool), 19},
      {"TOrvTipoCampo::tcDatUSA", static_cast<int>(TOrvTipoCampo::tcDatUSA), 22},
      {"TpcnTipoEmissao::teOffLine", static_cast<int>(TpcnTipoEmissao::teOffLine), 8},
      {"TPosRecibo::prEsquerda", static_cast<int>(TPosRecibo::prEsquerda), 2},
      {"TPosReciboLayout::prlBarra", static_cast<int>(TPosReciboLayout::prlBarra), 1},
      {"TpcnTagAssinatura::taSomenteParaNaoAssinada",
       static_cast<int>(TpcnTagAssinatura::taSomenteParaNaoAssinada), 3},
      {"TpcnTamanhoPapel::tpA5", static_cast<int>(TpcnTamanhoPapel::tpA5), 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ordinal, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orv
