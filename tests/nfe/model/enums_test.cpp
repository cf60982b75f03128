/*
 * These tests pin the text, number and schema-name conversions of the NF-e enumerations from
 * several sides. Code lists taken from the XSD files go through a reader and then its writer,
 * ordinals go the opposite way, and tables of odd inputs fix what a refused text falls back to.
 * Readers report success through a bool and still return a value, so the tests look at the flag
 * and the value separately. The last tests follow event codes through the schema names, the
 * shipped files, the shared event table and the converter registered for the "NFe" kind.
 */
#include "nfe/model/enums.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "dfe/text/unicode.h"
#include "tests/dfe/fiscal/xsd_enumerations.h"
#include "tests/nfe/model/enum_checks.h"

namespace orv {
namespace {

const std::string kLeiaute = "leiauteNFe_v4.00.xsd";

// The codes come from the schema files when the test runs, so replacing a schema changes what the
// converters are held to without an edit here. Each row joins a label, the list of codes and a
// conversion that reads a text and writes the resulting value.
TEST(NFeEnumerations, EverySchemaCodeReadsAndWritesBack) {
  // Some rows name a parent as the third argument because the element name alone doesn't say which
  // field is meant: "mod" is also the document model, while under "refECF" it is the coupon model.
  // The three tpEvento rows use one converter on three different schemas.
  const std::vector<test::SchemaField> cases = {
      {"mod", test::XsdTypeEnumeration("tiposBasico_v4.00.xsd", "TMod"),
       test::Through<StrToModeloDF, ModeloDFToStr>},
      {"finNFe", test::XsdTypeEnumeration(kLeiaute, "TFinNFe"),
       test::Through<StrToFinalidadeNFe, FinalidadeNFeToStr>},
      {"indPag of a payment", test::XsdElementEnumeration(kLeiaute, "indPag", "detPag"),
       test::Through<StrToIndicadorPagamento, IndicadorPagamentoToStr>},
      {"idDest", test::XsdElementEnumeration(kLeiaute, "idDest"),
       test::Through<StrToDestinoOperacao, DestinoOperacaoToStr>},
      {"indFinal", test::XsdElementEnumeration(kLeiaute, "indFinal"),
       test::Through<StrToConsumidorFinal, ConsumidorFinalToStr>},
      {"indPres", test::XsdElementEnumeration(kLeiaute, "indPres"),
       test::Through<StrToPresencaComprador, PresencaCompradorToStr>},
      {"indIntermed", test::XsdElementEnumeration(kLeiaute, "indIntermed"),
       test::Through<StrToIndIntermed, IndIntermedToStr>},
      {"CRT", test::XsdElementEnumeration(kLeiaute, "CRT"), test::Through<StrToCRT, CRTToStr>},
      {"mod of a referenced coupon", test::XsdElementEnumeration(kLeiaute, "mod", "refECF"),
       test::Through<StrToECFModRef, ECFModRefToStr>},
      {"tpAutor", test::XsdElementEnumeration("e110150_v1.00.xsd", "tpAutor"),
       test::Through<StrToTipoAutor, TipoAutorToStr>},
      {"tpAutorizacao", test::XsdElementEnumeration("e110150_v1.00.xsd", "tpAutorizacao"),
       test::Through<StrToAutorizacao, AutorizacaoToStr>},
      {"tpEvento of the correction letter",
       test::XsdElementEnumeration("leiauteCCe_v1.00.xsd", "tpEvento"),
       test::Through<StrToTpEventoNFe, TpEventoToStr>},
      {"tpEvento of the recipient manifest",
       test::XsdElementEnumeration("leiauteConfRecebto_v1.00.xsd", "tpEvento"),
       test::Through<StrToTpEventoNFe, TpEventoToStr>},
      {"tpEvento of the EPEC", test::XsdElementEnumeration("leiauteEPEC_v1.00.xsd", "tpEvento"),
       test::Through<StrToTpEventoNFe, TpEventoToStr>},
  };
  test::ExpectSchemaValuesRoundTrip(cases);
}

// This goes from value to text and back, so it also reaches values that no schema lists. The first
// count is one past LayNFCeEPEC, which keeps the walk short of the address layouts. LayNFeCCe and
// LayNFeEvento are excused only from the equality: their text must still read with success,
// although it gives LayNFeEventoAN.
TEST(NFeEnumerations, EveryValueWritesATextThatReadsBack) {
  using L = TLayOut;
  // The three event layouts share one service name; LayOutToStr of the address layouts is empty.
  test::ExpectEveryValueReadsBack<L, LayOutToStr, StrToLayOut>(
      "TLayOut", static_cast<int>(L::LayNFCeEPEC) + 1, {L::LayNFeCCe, L::LayNFeEvento});
  // The counts are written by hand and must grow with the enumeration: 2 visits ordinals 0 and 1,
  // and an enumerator added after them would go untested. They also rely on the ordinals being
  // contiguous from 0.
  test::ExpectEveryValueReadsBack<TpcnModeloDF, ModeloDFToStr, StrToModeloDF>("TpcnModeloDF", 2);
  test::ExpectEveryValueReadsBack<TpcnFinalidadeNFe, FinalidadeNFeToStr, StrToFinalidadeNFe>(
      "TpcnFinalidadeNFe", 6);
  test::ExpectEveryValueReadsBack<TpcnIndicadorPagamento, IndicadorPagamentoToStr,
                                  StrToIndicadorPagamento>("TpcnIndicadorPagamento", 4);
  test::ExpectEveryValueReadsBack<TpcnDestinoOperacao, DestinoOperacaoToStr, StrToDestinoOperacao>(
      "TpcnDestinoOperacao", 3);
  test::ExpectEveryValueReadsBack<TpcnConsumidorFinal, ConsumidorFinalToStr, StrToConsumidorFinal>(
      "TpcnConsumidorFinal", 2);
  test::ExpectEveryValueReadsBack<TpcnPresencaComprador, PresencaCompradorToStr,
                                  StrToPresencaComprador>("TpcnPresencaComprador", 7);
  test::ExpectEveryValueReadsBack<TindIntermed, IndIntermedToStr, StrToIndIntermed>("TindIntermed",
                                                                                    3);
  test::ExpectEveryValueReadsBack<TpcnCRT, CRTToStr, StrToCRT>("TpcnCRT", 4);
  test::ExpectEveryValueReadsBack<TpcnECFModRef, ECFModRefToStr, StrToECFModRef>("TpcnECFModRef",
                                                                                 4);
  test::ExpectEveryValueReadsBack<TpcnTipoAutor, TipoAutorToStr, StrToTipoAutor>("TpcnTipoAutor",
                                                                                 6);
  test::ExpectEveryValueReadsBack<TAutorizacao, AutorizacaoToStr, StrToAutorizacao>("TAutorizacao",
                                                                                    3);
  test::ExpectEveryValueReadsBack<TtpMotivo, TpMotivoToStr, StrToTpMotivo>("TtpMotivo", 4);
  test::ExpectEveryValueReadsBack<TpcnIndOperacao, IndOperacaoToStr, StrToIndOperacao>(
      "TpcnIndOperacao", 3);
}

// The fourth column is the success flag and the last is the text of the value returned, even after
// a refusal. Model "59" is refused and leaves the value that writes "55". An empty text has no
// common rule: the model refuses it, CRT accepts it as "3", and indPag accepts it as a value that
// writes "" again.
TEST(NFeEnumerations, TextsWithoutEntryAndEmptyTexts) {
  // Matching ignores case but nothing else: "2b" reads as "2B", " 1" is refused because blanks are
  // not trimmed, and "NFEAUTORIZACAO4" is refused because a longer text does not match by its
  // beginning.
  const std::vector<test::ReadingCase> cases = {
      {"model", test::Through<StrToModeloDF, ModeloDFToStr>, "65", true, "65"},
      {"model", test::Through<StrToModeloDF, ModeloDFToStr>, "59", false, "55"},
      {"model", test::Through<StrToModeloDF, ModeloDFToStr>, "", false, "55"},
      {"CRT", test::Through<StrToCRT, CRTToStr>, "", true, "3"},
      {"CRT", test::Through<StrToCRT, CRTToStr>, "5", false, "3"},
      {"CRT", test::Through<StrToCRT, CRTToStr>, " 1", false, "3"},
      {"indPag", test::Through<StrToIndicadorPagamento, IndicadorPagamentoToStr>, "", true, ""},
      {"indPag", test::Through<StrToIndicadorPagamento, IndicadorPagamentoToStr>, "3", false, "0"},
      {"coupon model", test::Through<StrToECFModRef, ECFModRefToStr>, "2b", true, "2B"},
      {"coupon model", test::Through<StrToECFModRef, ECFModRefToStr>, "2E", false, ""},
      {"finNFe", test::Through<StrToFinalidadeNFe, FinalidadeNFeToStr>, "7", false, "1"},
      {"idDest", test::Through<StrToDestinoOperacao, DestinoOperacaoToStr>, "0", false, "1"},
      {"indPres", test::Through<StrToPresencaComprador, PresencaCompradorToStr>, "6", false, "0"},
      {"indIntermed", test::Through<StrToIndIntermed, IndIntermedToStr>, "", true, ""},
      {"indIntermed", test::Through<StrToIndIntermed, IndIntermedToStr>, "2", false, ""},
      {"tpAutor", test::Through<StrToTipoAutor, TipoAutorToStr>, "4", false, "1"},
      {"tpAutorizacao", test::Through<StrToAutorizacao, AutorizacaoToStr>, "", true, ""},
      {"tpAutorizacao", test::Through<StrToAutorizacao, AutorizacaoToStr>, "2", false, "0"},
      {"tpMotivo", test::Through<StrToTpMotivo, TpMotivoToStr>, "5", false, "1"},
      {"indOp", test::Through<StrToIndOperacao, IndOperacaoToStr>, "0", false, "1"},
      {"service", test::Through<StrToLayOut, LayOutToStr>, "nfeautorizacao", true,
       "NfeAutorizacao"},
      {"service", test::Through<StrToLayOut, LayOutToStr>, "NFEAUTORIZACAO4", false, "NfeRecepcao"},
  };
  test::ExpectReadings(cases);

  // Values outside an enumeration write the empty text.
  EXPECT_EQ(CRTToStr(static_cast<TpcnCRT>(200)), "");
  // Unlike the 200 above, these are named layouts, yet they have no service name. An empty result
  // therefore doesn't prove that the value is out of range.
  EXPECT_EQ(LayOutToStr(TLayOut::LayURLConsultaNFCe), "");
  EXPECT_EQ(LayOutToStr(TLayOut::LayNFeURLQRCode), "");
}

// Writing loses the difference between the three layouts, so code that needs LayNFeCCe or
// LayNFeEvento must keep the enumerator and not rebuild it from the text. Reordering the entries
// that share the name would change what the reader returns.
TEST(NFeEnumerations, SharedServiceNameReadsAsTheLastLayout) {
  bool ok = false;
  EXPECT_EQ(StrToLayOut(ok, "RecepcaoEvento"), TLayOut::LayNFeEventoAN);
  EXPECT_TRUE(ok);
  for (const TLayOut evento : {TLayOut::LayNFeCCe, TLayOut::LayNFeEvento, TLayOut::LayNFeEventoAN})
    EXPECT_EQ(LayOutToStr(evento), "RecepcaoEvento");
}

// One row for DblToVersaoDF: the number given, the version it must return and the flag it must
// set.
struct VersaoCase {
  double number;
  TpcnVersaoDF expected;
  bool ok;
};

TEST(NFeEnumerations, LayoutVersionFromNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const VersaoCase cases[] = {
      {4, TpcnVersaoDF::ve400, true},    {4.5, TpcnVersaoDF::ve400, true},
      {3.1, TpcnVersaoDF::ve310, true},  {3.99, TpcnVersaoDF::ve310, true},
      {3.05, TpcnVersaoDF::ve300, true}, {3, TpcnVersaoDF::ve300, true},
      {2.99, TpcnVersaoDF::ve200, true}, {2, TpcnVersaoDF::ve200, true},
      {0, TpcnVersaoDF::ve200, true},    {-1, TpcnVersaoDF::ve200, true},
      {nan, TpcnVersaoDF::ve310, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    // The flag starts as the opposite of what is expected, so a conversion that forgot to set it
    // would fail the check below.
    bool ok = !c.ok;
    EXPECT_EQ(DblToVersaoDF(ok, c.number), c.expected);
    EXPECT_EQ(ok, c.ok);
  }
}

// The number written for a version must not fall below the bound the reader uses for it. If ve310
// gave a double slightly under 3.1, it would come back as ve300, just as 3.05 does. The loop takes
// ve400 as the last enumerator, so a later version needs a new end value.
TEST(NFeEnumerations, LayoutVersionTextsAndNumbersAgree) {
  for (int i = 0; i <= static_cast<int>(TpcnVersaoDF::ve400); ++i) {
    const auto versao = static_cast<TpcnVersaoDF>(i);
    SCOPED_TRACE(i);
    const double number = VersaoDFToDbl(versao);
    bool ok = false;
    EXPECT_EQ(DblToVersaoDF(ok, number), versao);
    EXPECT_TRUE(ok);
    // The text is the number with two decimals.
    char text[16];
    // snprintf takes its decimal separator from the C locale, so the comparison holds while that
    // is a point. The two fixed decimals turn 3.1 into "3.10", which is the form the text
    // conversion must give.
    std::snprintf(text, sizeof text, "%.2f", number);
    EXPECT_EQ(VersaoDFToStr(versao), text);
  }
  EXPECT_DOUBLE_EQ(VersaoDFToDbl(TpcnVersaoDF::ve310), 3.1);
  EXPECT_EQ(VersaoDFToStr(TpcnVersaoDF::ve310), "3.10");
}

// The fallbacks differ: an unknown model still gets the prefix "NFe", while an unknown QR code
// version writes an empty text.
TEST(NFeEnumerations, ModelPrefixAndQrCodeVersion) {
  EXPECT_EQ(ModeloDFToPrefixo(TpcnModeloDF::moNFe), "NFe");
  EXPECT_EQ(ModeloDFToPrefixo(TpcnModeloDF::moNFCe), "NFCe");
  EXPECT_EQ(ModeloDFToPrefixo(static_cast<TpcnModeloDF>(9)), "NFe");

  // The last row shows that the number alone cannot tell an unknown version from veqr000, since
  // both give 0; only the text differs. Exact comparison of the doubles is fine here because 0, 1
  // and 2 have exact representations.
  const struct {
    TpcnVersaoQrCode value;
    const char* text;
    double number;
  } qr[] = {{TpcnVersaoQrCode::veqr000, "0", 0},
            {TpcnVersaoQrCode::veqr100, "1", 1},
            {TpcnVersaoQrCode::veqr200, "2", 2},
            {static_cast<TpcnVersaoQrCode>(7), "", 0}};
  for (const auto& c : qr) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VersaoQrCodeToStr(c.value), c.text);
    EXPECT_EQ(VersaoQrCodeToDbl(c.value), c.number);
  }
}

// The name is reached in two steps, from layout to schema and from schema to text. A layout
// without a request schema, or one out of range, becomes schErro, which writes "Erro", whereas an
// unknown schema value writes "". Testing for an empty name would thus miss a layout that has no
// schema.
TEST(NFeEnumerations, RequestSchemaNames) {
  EXPECT_EQ(SchemaNFeToStr(LayOutToSchemaNFe(TLayOut::LayNfeStatusServico)), "consStatServ");
  EXPECT_EQ(SchemaNFeToStr(LayOutToSchemaNFe(TLayOut::LayNFeURLQRCode)), "Erro");
  EXPECT_EQ(SchemaNFeToStr(TSchemaNFe::schNfe), "Nfe");
  EXPECT_EQ(SchemaNFeToStr(TSchemaNFe::schCancConcFinanceira), "CancConcFinanceira");
  EXPECT_EQ(SchemaNFeToStr(static_cast<TSchemaNFe>(200)), "");
  EXPECT_EQ(LayOutToSchemaNFe(static_cast<TLayOut>(200)), TSchemaNFe::schErro);

  // The services this system calls find their request schema among the shipped files, whose
  // names begin with the schema name (case aside) and "_v".
  const std::filesystem::path folder = test::SchemaPath("");
  for (const TLayOut layout :
       {TLayOut::LayNfeAutorizacao, TLayOut::LayNfeRetRecepcao, TLayOut::LayNfeConsulta,
        TLayOut::LayNfeStatusServico, TLayOut::LayNfeInutilizacao, TLayOut::LayNFeEvento,
        TLayOut::LayDistDFeInt}) {
    // The "_v" closes the name, so a schema whose name merely begins with the same letters is not
    // taken for this one: "Nfe_v" does not match a file that starts with "NfeX".
    const std::string name = SchemaNFeToStr(LayOutToSchemaNFe(layout)) + "_v";
    SCOPED_TRACE(name);
    bool found = false;
    // The iterator throws if the folder cannot be opened, which fails the test instead of
    // reporting each schema as missing. Its order is unspecified, so the result must not depend on
    // which file comes first.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string file = entry.path().filename().string();
      // The strict size test demands something after "_v". Case is ignored because the written
      // names don't follow one casing, as "consStatServ" and "Nfe" above show.
      if (file.size() > name.size() && SameTextAscii(file.substr(0, name.size()), name))
        found = true;
    }
    EXPECT_TRUE(found);
  }
}

// The check runs both ways: each event name in the enumeration must hold a known event code, and
// each event detail file must have its name in the enumeration. For "e110150_v1.00.xsd" the name
// is "e110150" and the code "110150".
TEST(NFeEnumerations, EventSchemasMatchTheShippedFilesAndTheEventCodes) {
  std::set<std::string> names;
  // The bound takes schCancConcFinanceira as the last schema value; one added after it would be
  // skipped here, and its file would then fail the second half.
  for (int i = 0; i <= static_cast<int>(TSchemaNFe::schCancConcFinanceira); ++i) {
    const auto schema = static_cast<TSchemaNFe>(i);
    const std::string name = SchemaEventoToStr(schema);
    // An empty text marks a schema that isn't an event detail, such as schNfe or schenvEvento, so
    // it has no code to check.
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second) << "two schemas share the name";
    // "e" followed by the event's code, which the NF-e converter knows.
    ASSERT_EQ(name.size(), 7u);
    bool ok = false;
    const TpcnTpEvento evento = StrToTpEventoNFe(ok, name.substr(1));
    EXPECT_TRUE(ok);
    EXPECT_EQ(TpEventoToStr(evento), name.substr(1));
  }
  EXPECT_EQ(SchemaEventoToStr(TSchemaNFe::schNfe), "");
  EXPECT_EQ(SchemaEventoToStr(TSchemaNFe::schenvEvento), "");

  // Every event detail schema shipped ("e" + six digits + "_v...") is named by a schema value.
  for (const auto& entry : std::filesystem::directory_iterator(test::SchemaPath(""))) {
    const std::string file = entry.path().filename().string();
    // The digit test leaves out other names beginning with "e", such as one starting with "env".
    // The cast is needed because isdigit is undefined for a negative char, which a non-ASCII byte
    // in a file name can be.
    if (file.size() < 8 || file[0] != 'e' || !std::isdigit(static_cast<unsigned char>(file[1])))
      continue;
    SCOPED_TRACE(file);
    EXPECT_TRUE(names.contains(file.substr(0, 7)));
  }
}

// "-99999" is the text of teNaoMapeado itself, so it reads with success, while the refused
// "110113" returns the same value. Only the flag tells the two apart.
TEST(NFeEnumerations, EventCodesOfTheNFe) {
  bool ok = false;
  EXPECT_EQ(StrToTpEventoNFe(ok, "110112"), TpcnTpEvento::teCancSubst);
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToTpEventoNFe(ok, "110113"), TpcnTpEvento::teNaoMapeado);
  EXPECT_FALSE(ok);
  EXPECT_EQ(StrToTpEventoNFe(ok, "-99999"), TpcnTpEvento::teNaoMapeado);
  EXPECT_TRUE(ok);

  // Every code the converter accepts reads as an event of that same code; the NF-e knows 36
  // distinct codes, all of them in the shared event table.
  std::set<std::string> accepted;
  // The shared table may hold codes that the NF-e converter refuses, and those are passed over.
  // The set counts a repeated code once, so 36 is the number of distinct codes and must change
  // when the converter learns another event.
  for (const TpEventoInfo& info : TpEventoTable()) {
    const TpcnTpEvento evento = StrToTpEventoNFe(ok, info.text);
    if (!ok) continue;
    accepted.insert(std::string(info.text));
    SCOPED_TRACE(std::string(info.text));
    EXPECT_EQ(TpEventoToStr(evento), info.text);
  }
  EXPECT_EQ(accepted.size(), 36u);
}

// StrToTpEventoDFe picks a converter by document kind, and the registration is what ties "NFe" to
// the one tested above. The kind is matched without regard to case, as "nfe" shows. A refused code
// gives teNaoMapeado with the flag cleared, the same as a direct call. The registration outlives
// this test, since the later free calls see it without being handed anything.
TEST(NFeEnumerations, RegisteredConverterServesTheNFeKind) {
  RegisterNFeEventConverter();
  bool ok = false;
  EXPECT_EQ(StrToTpEventoDFe(ok, "110112", "NFe"), TpcnTpEvento::teCancSubst);
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToTpEventoDFe(ok, "210210", "nfe"), TpcnTpEvento::teManifDestCiencia);
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToTpEventoDFe(ok, "999999", "NFe"), TpcnTpEvento::teNaoMapeado);
  EXPECT_FALSE(ok);
}

}  // namespace
}  // namespace orv
