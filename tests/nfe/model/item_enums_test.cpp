/*
 * These tests pin the conversions and descriptions of the enumerations used by items, transport,
 * payment and vehicles. The schema codes are read and written back, every named ordinal makes the
 * opposite trip, and tables of odd texts fix the fallbacks. Fields that can be absent use ordinal
 * 255 for the empty text, and this is checked apart from the named values. The transit guide type
 * has no success flag and raises on a bad text. The remaining tests fix the exact wording of the
 * descriptions, including what an unknown code gives.
 */
#include "nfe/model/item_enums.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "tests/dfe/fiscal/xsd_enumerations.h"
#include "tests/nfe/model/enum_checks.h"

namespace orv {
namespace {

const std::string kLeiaute = "leiauteNFe_v4.00.xsd";

// A code that a replaced schema adds must be known to both the reader and the writer of its field,
// since each list is taken from the file at run time.
TEST(NFeItemEnumerations, EverySchemaCodeReadsAndWritesBack) {
  // The IPI row needs its own XPath because CST is also the name of elements in other tax groups;
  // the path keeps to the TIpi type and gathers the values of every CST below it. The motDesICMS
  // and motDesICMSST rows share one converter, so its enumeration has to cover the codes of both
  // elements.
  const std::vector<test::SchemaField> cases = {
      {"modBC", test::XsdElementEnumeration(kLeiaute, "modBC"),
       test::Through<StrToDeterminacaoBaseIcms, DeterminacaoBaseIcmsToStr>},
      {"modBCST", test::XsdElementEnumeration(kLeiaute, "modBCST"),
       test::Through<StrToDeterminacaoBaseIcmsST, DeterminacaoBaseIcmsSTToStr>},
      {"motDesICMS", test::XsdElementEnumeration(kLeiaute, "motDesICMS"),
       test::Through<StrToMotivoDesoneracaoICMS, MotivoDesoneracaoICMSToStr>},
      {"motDesICMSST", test::XsdElementEnumeration(kLeiaute, "motDesICMSST"),
       test::Through<StrToMotivoDesoneracaoICMS, MotivoDesoneracaoICMSToStr>},
      {"CST of the IPI group",
       test::XsdValues(kLeiaute,
                       "//xs:complexType[@name='TIpi']//xs:element[@name='CST']"
                       "//xs:enumeration/@value"),
       test::Through<StrToCstIpi, CstIpiToStr>},
      {"indTot", test::XsdElementEnumeration(kLeiaute, "indTot"),
       test::Through<StrToIndicadorTotal, IndicadorTotalToStr>},
      {"indISS", test::XsdElementEnumeration(kLeiaute, "indISS"),
       test::Through<StrToIndISS, IndISSToStr>},
      {"indSomaPISST", test::XsdElementEnumeration(kLeiaute, "indSomaPISST"),
       test::Through<StrToIndSomaPISST, IndSomaPISSTToStr>},
      {"indSomaCOFINSST", test::XsdElementEnumeration(kLeiaute, "indSomaCOFINSST"),
       test::Through<StrToIndSomaCOFINSST, IndSomaCOFINSSTToStr>},
      {"tpViaTransp", test::XsdElementEnumeration(kLeiaute, "tpViaTransp"),
       test::Through<StrToTipoViaTransp, TipoViaTranspToStr>},
      {"tpIntermedio", test::XsdElementEnumeration(kLeiaute, "tpIntermedio"),
       test::Through<StrToTipoIntermedio, TipoIntermedioToStr>},
      {"indProc", test::XsdElementEnumeration(kLeiaute, "indProc"),
       test::Through<StrToIndicadorProcesso, IndicadorProcessoToStr>},
      {"tpAto", test::XsdElementEnumeration(kLeiaute, "tpAto"),
       test::Through<StrToTpAto, TpAtoToStr>},
      {"indImport", test::XsdElementEnumeration(kLeiaute, "indImport"),
       test::Through<StrToIndImport, IndImportToStr>},
      {"motRedAdRem", test::XsdElementEnumeration(kLeiaute, "motRedAdRem"),
       test::Through<StrToMotRedAdRem, MotRedAdRemToStr>},
      {"indEscala", test::XsdElementEnumeration(kLeiaute, "indEscala"),
       test::Through<StrToIndEscala, IndEscalaToStr>},
      {"modFrete", test::XsdElementEnumeration(kLeiaute, "modFrete"),
       test::Through<StrToModalidadeFrete, ModalidadeFreteToStr>},
      {"tpOp", test::XsdElementEnumeration(kLeiaute, "tpOp"),
       test::Through<StrToTipoOperacao, TipoOperacaoToStr>},
      {"condVeic", test::XsdElementEnumeration(kLeiaute, "condVeic"),
       test::Through<StrToCondicaoVeiculo, CondicaoVeiculoToStr>},
      {"tpArma", test::XsdElementEnumeration(kLeiaute, "tpArma"),
       test::Through<StrToTipoArma, TipoArmaToStr>},
  };
  test::ExpectSchemaValuesRoundTrip(cases);
}

// A known code is recognised by the hyphen after it. An unknown restriction gives "5NÃO DEFINIDO"
// and an unknown VIN code "NÃO DEFINIDA", so neither has "-" as its second character. The
// two-character prefix works only while these schema codes have a single character.
TEST(NFeItemEnumerations, EverySchemaVehicleCodeHasADescription) {
  for (const std::string& vin : test::XsdElementEnumeration(kLeiaute, "VIN")) {
    SCOPED_TRACE(vin);
    EXPECT_EQ(DescricaoVINVeiculo(vin).substr(0, 2), vin + "-");
  }
  for (const std::string& rest : test::XsdElementEnumeration(kLeiaute, "tpRest")) {
    SCOPED_TRACE(rest);
    // The restriction is described from an int, so the schema text is parsed first; stoi throws on
    // a code that isn't numeric, and that would fail the test.
    EXPECT_EQ(DescricaoRestricaoVeiculo(std::stoi(rest)).substr(0, 2), rest + "-");
  }
}

// Each count is the number of contiguous ordinals from 0, not the highest code: motDesICMS has 14
// values, yet one of them writes "90". A new enumerator needs its count raised here, or it is
// never visited.
TEST(NFeItemEnumerations, EveryValueWritesATextThatReadsBack) {
  using namespace test;
  ExpectEveryValueReadsBack<TpcnDeterminacaoBaseIcms, DeterminacaoBaseIcmsToStr,
                            StrToDeterminacaoBaseIcms>("modBC", 5);
  // The 7 covers the named values only. The state for a field that is not informed has ordinal
  // 255, far outside this walk, and has a test of its own below; the same goes for motDesICMS and
  // tBand.
  ExpectEveryValueReadsBack<TpcnDeterminacaoBaseIcmsST, DeterminacaoBaseIcmsSTToStr,
                            StrToDeterminacaoBaseIcmsST>("modBCST", 7);
  ExpectEveryValueReadsBack<TpcnMotivoDesoneracaoICMS, MotivoDesoneracaoICMSToStr,
                            StrToMotivoDesoneracaoICMS>("motDesICMS", 14);
  ExpectEveryValueReadsBack<TpcnCstIpi, CstIpiToStr, StrToCstIpi>("IPI CST", 14);
  ExpectEveryValueReadsBack<TpcnIndicadorTotal, IndicadorTotalToStr, StrToIndicadorTotal>("indTot",
                                                                                          2);
  ExpectEveryValueReadsBack<TpcnISSQNcSitTrib, ISSQNcSitTribToStr, StrToISSQNcSitTrib>("cSitTrib",
                                                                                       5);
  ExpectEveryValueReadsBack<TpcnindISS, IndISSToStr, StrToIndISS>("indISS", 7);
  ExpectEveryValueReadsBack<TIndSomaPISST, IndSomaPISSTToStr, StrToIndSomaPISST>("indSomaPISST", 3);
  ExpectEveryValueReadsBack<TIndSomaCOFINSST, IndSomaCOFINSSTToStr, StrToIndSomaCOFINSST>(
      "indSomaCOFINSST", 3);
  ExpectEveryValueReadsBack<TpcnTipoViaTransp, TipoViaTranspToStr, StrToTipoViaTransp>(
      "tpViaTransp", 13);
  ExpectEveryValueReadsBack<TpcnTipoIntermedio, TipoIntermedioToStr, StrToTipoIntermedio>(
      "tpIntermedio", 3);
  ExpectEveryValueReadsBack<TpcnIndicadorProcesso, IndicadorProcessoToStr, StrToIndicadorProcesso>(
      "indProc", 6);
  ExpectEveryValueReadsBack<TtpAto, TpAtoToStr, StrToTpAto>("tpAto", 6);
  ExpectEveryValueReadsBack<TindImport, IndImportToStr, StrToIndImport>("indImport", 2);
  ExpectEveryValueReadsBack<TmotRedAdRem, MotRedAdRemToStr, StrToMotRedAdRem>("motRedAdRem", 2);
  ExpectEveryValueReadsBack<TpcnFormaPagamento, FormaPagamentoToStr, StrToFormaPagamento>("tPag",
                                                                                          21);
  // The last brand code is not the last ordinal: "99" is a valid text, while "28" has no entry
  // although there are 28 named brands. Casting a parsed code to the enumeration would therefore
  // give wrong brands.
  ExpectEveryValueReadsBack<TpcnBandeiraCartao, BandeiraCartaoToStr, StrToBandeiraCartao>("tBand",
                                                                                          28);
  ExpectEveryValueReadsBack<TpcnIndEscala, IndEscalaToStr, StrToIndEscala>("indEscala", 3);
  ExpectEveryValueReadsBack<TpcnModalidadeFrete, ModalidadeFreteToStr, StrToModalidadeFrete>(
      "modFrete", 6);
  ExpectEveryValueReadsBack<TpcnTipoOperacao, TipoOperacaoToStr, StrToTipoOperacao>("tpOp", 4);
  ExpectEveryValueReadsBack<TpcnCondicaoVeiculo, CondicaoVeiculoToStr, StrToCondicaoVeiculo>(
      "condVeic", 3);
  ExpectEveryValueReadsBack<TpcnTipoArma, TipoArmaToStr, StrToTipoArma>("tpArma", 2);
}

// Codes have gaps, so a number between two valid ones can still be refused: motDesICMS takes "90"
// but not "13", and tPag has no "06". The last column is what the fallback value writes. For most
// of these fields that is a real code, such as "01" for tPag, so a caller that ignored the flag
// would carry on with a plausible but wrong value.
TEST(NFeItemEnumerations, TextsWithoutEntryAndCase) {
  // Letters match in either case and are written in capitals, so "r" gives "R" and "n" gives "N".
  // Numbers are compared as text, not by value: the IPI code "5" is refused because no zero is put
  // in front of it. For cSitTrib and tpAto the fallback writes the empty text, so there a refusal
  // and an absent field look alike without the flag.
  const std::vector<test::ReadingCase> cases = {
      {"modBCST", test::Through<StrToDeterminacaoBaseIcmsST, DeterminacaoBaseIcmsSTToStr>, "7",
       false, "0"},
      {"motDesICMS", test::Through<StrToMotivoDesoneracaoICMS, MotivoDesoneracaoICMSToStr>, "90",
       true, "90"},
      {"motDesICMS", test::Through<StrToMotivoDesoneracaoICMS, MotivoDesoneracaoICMSToStr>, "13",
       false, "1"},
      {"tBand", test::Through<StrToBandeiraCartao, BandeiraCartaoToStr>, "99", true, "99"},
      {"tBand", test::Through<StrToBandeiraCartao, BandeiraCartaoToStr>, "28", false, "01"},
      {"tPag", test::Through<StrToFormaPagamento, FormaPagamentoToStr>, "06", false, "01"},
      {"indTot", test::Through<StrToIndicadorTotal, IndicadorTotalToStr>, "2", false, "0"},
      {"cSitTrib", test::Through<StrToISSQNcSitTrib, ISSQNcSitTribToStr>, "r", true, "R"},
      {"cSitTrib", test::Through<StrToISSQNcSitTrib, ISSQNcSitTribToStr>, "X", false, ""},
      {"indEscala", test::Through<StrToIndEscala, IndEscalaToStr>, "n", true, "N"},
      {"indEscala", test::Through<StrToIndEscala, IndEscalaToStr>, "", true, ""},
      {"modBC", test::Through<StrToDeterminacaoBaseIcms, DeterminacaoBaseIcmsToStr>, "", true, ""},
      {"IPI CST", test::Through<StrToCstIpi, CstIpiToStr>, "5", false, "00"},
      {"tpAto", test::Through<StrToTpAto, TpAtoToStr>, "8", false, ""},
      {"tpViaTransp", test::Through<StrToTipoViaTransp, TipoViaTranspToStr>, "14", false, "1"},
      {"modFrete", test::Through<StrToModalidadeFrete, ModalidadeFreteToStr>, "5", false, "0"},
      {"tpOp", test::Through<StrToTipoOperacao, TipoOperacaoToStr>, "4", false, "1"},
  };
  test::ExpectReadings(cases);
}

// The three fields that may be absent hold the ordinal 255, which is the empty text; their named
// values never write the empty text.
TEST(NFeItemEnumerations, NotInformedStateIsTheEmptyText) {
  // The rows deal with different enumeration types, so each one hides its type behind plain
  // function pointers. The lambdas capture nothing, which is what lets them convert to such
  // pointers. `named` is the count of real values, and `writeNamed` casts an ordinal below it to
  // the row's type.
  const struct {
    const char* field;
    test::Conversion convert;
    std::string (*write255)();
    int named;
    std::string (*writeNamed)(int);
  } cases[] = {
      {"modBCST", test::Through<StrToDeterminacaoBaseIcmsST, DeterminacaoBaseIcmsSTToStr>,
       [] { return DeterminacaoBaseIcmsSTToStr(kNaoInformado<TpcnDeterminacaoBaseIcmsST>); }, 7,
       [](int i) {
         return DeterminacaoBaseIcmsSTToStr(static_cast<TpcnDeterminacaoBaseIcmsST>(i));
       }},
      {"motDesICMS", test::Through<StrToMotivoDesoneracaoICMS, MotivoDesoneracaoICMSToStr>,
       [] { return MotivoDesoneracaoICMSToStr(kNaoInformado<TpcnMotivoDesoneracaoICMS>); }, 14,
       [](int i) { return MotivoDesoneracaoICMSToStr(static_cast<TpcnMotivoDesoneracaoICMS>(i)); }},
      {"tBand", test::Through<StrToBandeiraCartao, BandeiraCartaoToStr>,
       [] { return BandeiraCartaoToStr(kNaoInformado<TpcnBandeiraCartao>); }, 28,
       [](int i) { return BandeiraCartaoToStr(static_cast<TpcnBandeiraCartao>(i)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.write255(), "");
    // An absent field is a successful reading, not a refusal, and it must be written back as
    // absent.
    const test::RoundTrip empty = c.convert("");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.text, "");
    // If a named value also wrote "", reading that text back would turn it into the not informed
    // state and the value would be lost.
    for (int i = 0; i < c.named; ++i) EXPECT_NE(c.writeNamed(i), "") << "ordinal " << i;
  }

  bool ok = false;
  // The table above compares only texts, and an ordinal outside the enumeration could write "" as
  // well. These lines compare the values themselves, which ties the empty text to 255 and to no
  // other ordinal.
  EXPECT_EQ(StrToDeterminacaoBaseIcmsST(ok, ""), kNaoInformado<TpcnDeterminacaoBaseIcmsST>);
  EXPECT_EQ(StrToMotivoDesoneracaoICMS(ok, ""), kNaoInformado<TpcnMotivoDesoneracaoICMS>);
  EXPECT_EQ(StrToBandeiraCartao(ok, ""), kNaoInformado<TpcnBandeiraCartao>);
  EXPECT_EQ(static_cast<int>(kNaoInformado<TpcnBandeiraCartao>), 255);
}

// This reader reports a bad text by an exception instead of a flag, so callers have to be ready
// for it. The writer does not raise: ordinal 8 gives "", and that text would read back as
// tpgNenhum. An out-of-range value thus turns silently into "none" on a round trip.
TEST(NFeItemEnumerations, TransitGuideTypeComparesExactlyAndRaises) {
  for (int i = 0; i <= static_cast<int>(TtpGuia::tpgGuiaFlorestal); ++i) {
    const auto value = static_cast<TtpGuia>(i);
    EXPECT_EQ(StrToTpGuia(TpGuiaToStr(value)), value) << "ordinal " << i;
  }
  EXPECT_EQ(StrToTpGuia("1"), TtpGuia::tpgGTA);
  EXPECT_EQ(StrToTpGuia(""), TtpGuia::tpgNenhum);
  EXPECT_EQ(TpGuiaToStr(TtpGuia::tpgGuiaFlorestal), "7");
  EXPECT_EQ(TpGuiaToStr(static_cast<TtpGuia>(8)), "");

  // " 1" and "01" show that the text is neither trimmed nor taken as a number, although "1" itself
  // is valid. "8" is numeric but has no entry.
  for (const std::string text : {"8", " 1", "01", "x"}) {
    SCOPED_TRACE(text);
    try {
      StrToTpGuia(text);
      // This is reached only when the call returns normally. An exception of another type is not
      // caught below and fails the test through the framework.
      ADD_FAILURE() << "no exception";
    } catch (const EOrvException& e) {
      // The offending text is appended to the message unchanged, so the message for " 1" keeps its
      // blank. The comparison covers the whole message, and rewording it breaks this test.
      EXPECT_EQ(std::string(e.what()), "Valor string inválido para TtpGuia: " + text);
    }
  }
}

TEST(NFeItemEnumerations, PaymentDescriptions) {
  // The free text counts only for fpOutro, where it replaces the description; when it is empty,
  // the fixed "Outro" is used. For fpDinheiro the given "Qualquer" is ignored, and the unknown
  // ordinal 30 gives "" even though a free text was passed.
  const struct {
    TpcnFormaPagamento forma;
    const char* xPag;
    const char* expected;
  } cases[] = {
      {TpcnFormaPagamento::fpOutro, "Outros", "Outros"},
      {TpcnFormaPagamento::fpOutro, "", "Outro"},
      {TpcnFormaPagamento::fpDinheiro, "Qualquer", "Dinheiro"},
      {TpcnFormaPagamento::fpPagamentoInstantaneo, "", "PIX - Dinâmico"},
      {TpcnFormaPagamento::fpFalhaHardware, "", "Falha de hardware do sistema emissor"},
      {static_cast<TpcnFormaPagamento>(30), "livre", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormaPagamentoToDescricao(c.forma, c.xPag), c.expected);
  }
  EXPECT_EQ(FormaPagamentoToStr(TpcnFormaPagamento::fpPagamentoInstantaneo), "17");

  // Every form and every named brand has a description of its own.
  std::set<std::string> formas, bandeiras;
  // The free text is left empty so that fpOutro gives its fixed description and takes part in the
  // comparison. The insertion fails when an earlier form already gave the same words.
  for (int i = 0; i < 21; ++i)
    EXPECT_TRUE(
        formas.insert(FormaPagamentoToDescricao(static_cast<TpcnFormaPagamento>(i), "")).second)
        << "ordinal " << i;
  for (int i = 0; i < 28; ++i) {
    const std::string name = BandeiraCartaoToDescricao(static_cast<TpcnBandeiraCartao>(i));
    // Being unique is not enough here: a single brand without a description would insert "" once
    // and pass the next check.
    EXPECT_FALSE(name.empty()) << "ordinal " << i;
    EXPECT_TRUE(bandeiras.insert(name).second) << "ordinal " << i;
  }
  EXPECT_EQ(BandeiraCartaoToDescricao(TpcnBandeiraCartao::bcJcB), "JcB");
  EXPECT_EQ(BandeiraCartaoToDescricao(TpcnBandeiraCartao::bcDinersClub), "Diners Club");
  EXPECT_EQ(BandeiraCartaoToDescricao(kNaoInformado<TpcnBandeiraCartao>), "");
}

// The wording of modes 0 and 1 changes with version 4.00: code 1 is "DEST/REM" at ve310 and
// "DESTINATARIO" at ve400, and code 0 goes from "EMITENTE" to "REMETENTE". The version of the
// document has to be passed along, not a fixed one, or an older document would be printed with the
// newer words.
TEST(NFeItemEnumerations, FreightModeDescriptionDependsOnTheVersion) {
  using Mf = TpcnModalidadeFrete;
  using V = TpcnVersaoDF;
  // The number in the text is the field's code, not the ordinal: mfSemFrete shows 9 although the
  // enumeration has six values. Ordinal 6 is the first one past the end and gives an empty text.
  const struct {
    Mf mode;
    V versao;
    const char* expected;
  } cases[] = {
      {Mf::mfContaDestinatario, V::ve310, "1 - DEST/REM"},
      {Mf::mfContaDestinatario, V::ve400, "1 - DESTINATARIO"},
      {Mf::mfContaEmitente, V::ve200, "0 - EMITENTE"},
      {Mf::mfContaEmitente, V::ve400, "0 - REMETENTE"},
      {Mf::mfContaTerceiros, V::ve300, "2 - TERCEIROS"},
      {Mf::mfSemFrete, V::ve400, "9 - SEM FRETE"},
      {static_cast<Mf>(6), V::ve400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ModalidadeFreteToDescricao(c.mode, c.versao), c.expected);
  }
}

// A known code is followed by a hyphen and its words; an unknown one is followed directly by the
// "not defined" text, as in "20NÃO DEFINIDA". The VIN description leaves the unknown code out, and
// it is case-sensitive, so "r" is not "R". Descriptions that take an enumeration give "" when the
// value is out of range.
TEST(NFeItemEnumerations, VehicleAndWeaponDescriptions) {
  // Padding depends on the function and on the outcome: vehicle type 6 becomes "06-AUTOMÓVEL", the
  // unknown type 0 stays "0NÃO DEFINIDO", and restriction 9 is written with a single digit. The
  // ending also varies between DEFINIDA and DEFINIDO, so the fallback text can't be shared by all
  // of them.
  const struct {
    std::string actual;
    const char* expected;
  } cases[] = {
      {DescricaoCorVeiculo("07"), "07-GRENÁ"},
      {DescricaoCorVeiculo("16"), "16-FANTASIA"},
      {DescricaoCorVeiculo("20"), "20NÃO DEFINIDA"},
      {DescricaoCorVeiculo("0"), "0NÃO DEFINIDA"},
      {DescricaoCorVeiculo("azul"), "azulNÃO DEFINIDA"},
      {DescricaoCorVeiculo(""), "NÃO DEFINIDA"},
      {DescricaoTipoVeiculo(0), "0NÃO DEFINIDO"},
      {DescricaoTipoVeiculo(6), "06-AUTOMÓVEL"},
      {DescricaoTipoVeiculo(26), "26-MOTOR-CASA"},
      {DescricaoTipoVeiculo(27), "27NÃO DEFINIDO"},
      {DescricaoEspecieVeiculo(7), "07-COLEÇÃO"},
      {DescricaoEspecieVeiculo(-1), "-1NÃO DEFINIDA"},
      {DescricaoRestricaoVeiculo(9), "9-OUTRAS"},
      {DescricaoRestricaoVeiculo(5), "5NÃO DEFINIDO"},
      {DescricaoCombustivelVeiculo("02"), "02-GASOLINA"},
      {DescricaoCombustivelVeiculo("18"), "18-GASOLINA/ELÉTRICO"},
      {DescricaoCombustivelVeiculo("19"), "19NÃO DEFINIDO"},
      {DescricaoVINVeiculo("R"), "R-REMARCADO"},
      {DescricaoVINVeiculo("N"), "N-NORMAL"},
      {DescricaoVINVeiculo("r"), "NÃO DEFINIDA"},
      {DescricaoVINVeiculo(""), "NÃO DEFINIDA"},
      {DescricaoCondicaoVeiculo(TpcnCondicaoVeiculo::cvSemiAcabado), "3-SEMI-ACABADO"},
      {DescricaoCondicaoVeiculo(static_cast<TpcnCondicaoVeiculo>(3)), ""},
      {DescricaoTipoOperacaoVeiculo(TpcnTipoOperacao::toOutros), "0-OUTROS"},
      {DescricaoTipoOperacaoVeiculo(TpcnTipoOperacao::toFaturamentoDireto),
       "2-FAT. DIRETO CONS. FINAL"},
      {DescricaoTipoArma(TpcnTipoArma::taUsoRestrito), "1-USO RESTRITO"},
      {DescricaoIndicadorProcesso(TpcnIndicadorProcesso::ipSecexRFB), "SECEX / RFB"},
      {DescricaoIndicadorProcesso(TpcnIndicadorProcesso::ipOutros), "OUTROS"},
      {DescricaoIndicadorProcesso(static_cast<TpcnIndicadorProcesso>(6)), ""},
  };
  // The descriptions were already computed while the table was built, so an exception in one of
  // them would end the test before any row is compared. `actual` is a std::string, which makes
  // this a comparison of contents and not of pointers.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
}  // namespace orv
