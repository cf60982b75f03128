/*
 * Tests the event table, the reader of distributed schema names and the registry that picks a
 * converter by document kind. The table tests walk the ordinals from 0 to kTpEventoCount - 1 and
 * hold rows, written codes and names against each other, then look up the codes found in the
 * schema files. The registry tests add converters under a name and call them through
 * StrToTpEventoDFe. Registrations go through free functions and no test takes them back, so each
 * registry test uses names of its own.
 */
#include "dfe/fiscal/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dfe/fiscal/enums.h"
#include "dfe/text/exceptions.h"
#include "xsd_enumerations.h"

namespace orv {
namespace {

using Ev = TpcnTpEvento;

// Accepts six ASCII digits or the text "-99999", which is what teNaoMapeado writes. The size is
// tested first, so "11011" fails without a look at its characters.
bool IsEventCode(const std::string& code) {
  return code == "-99999" || (code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) {
                                return c >= '0' && c <= '9';
                              }));
}

TEST(EventTable, HasOneRowPerValueInOrdinalOrderAndCodesRoundTrip) {
  const auto table = TpEventoTable();
  ASSERT_EQ(table.size(), kTpEventoCount);
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE("ordinal " + std::to_string(i));
    const auto value = static_cast<Ev>(i);
    // The ordinal is used as an index, so a row inserted out of enumeration order shows up here.
    EXPECT_EQ(table[i].value, value);
    const std::string code = TpEventoToStr(value);
    EXPECT_TRUE(IsEventCode(code)) << code;
    EXPECT_EQ(code, table[i].text);
    // code -> value (last row with that code) -> the same code
    bool ok = false;
    // The codes are compared, not the values: "110112" belongs to both teEncerramento and
    // teCancSubst, so one of the two comes back as the other.
    const Ev back = StrToTableValue(ok, code, table);
    EXPECT_TRUE(ok);
    EXPECT_EQ(TpEventoToStr(back), code);
  }
  // Ordinals past the last row must give an empty text instead of a read beyond the table.
  EXPECT_EQ(TpEventoToStr(static_cast<Ev>(kTpEventoCount)), "");
  EXPECT_EQ(TpEventoToStr(static_cast<Ev>(255)), "");
}

TEST(EventTable, ExactlySevenCodesBelongToTwoValues) {
  std::map<std::string, std::set<Ev>> by_code;
  // Grouping into sets of values makes a code count as shared only when two different values carry
  // it.
  for (const auto& row : TpEventoTable()) by_code[std::string(row.text)].insert(row.value);
  std::map<std::string, std::set<Ev>> shared;
  for (const auto& [code, values] : by_code) {
    if (values.size() > 1) shared[code] = values;
  }
  const std::map<std::string, std::set<Ev>> expected = {
      {"110112", {Ev::teEncerramento, Ev::teCancSubst}},
      {"110115", {Ev::teNaoEmbarque, Ev::teInclusaoDFe}},
      {"110116", {Ev::teAlteracaoPoltrona, Ev::tePagamentoOperacao}},
      {"110117", {Ev::teExcessoBagagem, Ev::teConfirmaServMDFe}},
      {"240140", {Ev::teCTeSubstituicao, Ev::teAutorizadoSubstituicao}},
      {"240150", {Ev::teCTeAnulacao, Ev::teAutorizadoAjuste}},
      {"240170", {Ev::teLiberacaoPrazoCanc, Ev::teLiberacaoPrazoCancelado}},
  };
  EXPECT_EQ(shared, expected);
  // Each of the seven shared codes covers two values, so there are seven fewer distinct codes than
  // values.
  EXPECT_EQ(by_code.size(), kTpEventoCount - 7);
}

TEST(EventTable, CodesAndNames) {
  struct Case {
    Ev value;
    std::string code;
    std::string nome;
  };
  // Names are not simply the enumerator without its prefix: teCancSubst gives
  // "CancelamentoPorSubstituicao". An empty nome marks a value that has a code but no name.
  const Case cases[] = {
      {Ev::teNaoMapeado, "-99999", "NaoMapeado"},
      {Ev::teCCe, "110110", "CCe"},
      {Ev::teCancelamento, "110111", "Cancelamento"},
      {Ev::teManifDestConfirmacao, "210200", "ManifDestConfirmacao"},
      {Ev::teManifDestCiencia, "210210", "ManifDestCiencia"},
      {Ev::teManifDestOperNaoRealizada, "210240", "ManifDestOperNaoRealizada"},
      {Ev::teCTeAutorizado, "000000", "CTeAutorizado"},
      {Ev::teEPECNFe, "110140", "EPECNFe"},
      {Ev::teCancSubst, "110112", "CancelamentoPorSubstituicao"},
      {Ev::teautorizadoRedespIntermed, "440140", "AutorizadoRedespIntermed"},
      {Ev::teautorizadoServMultimodal, "440160", "AutorizadoServMultimodal"},
      {Ev::teAtorInteressadoNFe, "110150", "AtorInteressadoNFe"},
      {Ev::teInsucessoEntregaNFe, "110192", ""},
      {Ev::teCancInsucessoEntregaNFe, "110193", ""},
      {Ev::teComprEntrega, "110180", ""},
      {Ev::teConfirmaServMDFe, "110117", ""},
      {Ev::teConcFinanceira, "110750", "ConcFinanceira"},
      {Ev::teCancConcFinanceira, "110751", "CancConcFinanceira"},
      {Ev::teRegistroPassagemMDFe, "510630", "RegistroPassagemMDFe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TpEventoToStr(c.value), c.code);
    EXPECT_EQ(TpEventoToNome(c.value), c.nome);
  }

  const std::set<Ev> without_name = {
      Ev::teComprEntrega,           Ev::teCancComprEntrega,        Ev::teInclusaoDFe,
      Ev::teAutorizadoSubstituicao, Ev::teAutorizadoAjuste,        Ev::teLiberacaoPrazoCancelado,
      Ev::tePagamentoOperacao,      Ev::teConfirmaServMDFe,        Ev::teAlteracaoPagtoServMDFe,
      Ev::teInsucessoEntregaNFe,    Ev::teCancInsucessoEntregaNFe,
  };
  std::set<std::string> names;
  for (std::size_t i = 0; i < kTpEventoCount; ++i) {
    const auto value = static_cast<Ev>(i);
    const std::string nome = TpEventoToNome(value);
    SCOPED_TRACE("ordinal " + std::to_string(i) + " " + nome);
    // Comparing the two conditions catches both errors: a listed value that has gained a name and
    // an unlisted value that has none.
    EXPECT_EQ(nome.empty(), without_name.count(value) == 1);
    if (!nome.empty()) names.insert(nome);
  }
  EXPECT_EQ(names.size(), 68u);  // folder names never collide
  EXPECT_EQ(TpEventoToNome(static_cast<Ev>(kTpEventoCount)), "");
}

// Every event code of the official schemas (typed tpEvento lists and the per-event schema files)
// belongs to a value of the table.
TEST(EventTable, EverySchemaEventCodeHasAValue) {
  // Codes from both sources are merged, so an event found in a typed list and in a file name
  // counts once.
  std::set<std::string> codes;
  for (const char* file :
       {"leiauteCCe_v1.00.xsd", "leiauteConfRecebto_v1.00.xsd", "leiauteEPEC_v1.00.xsd"}) {
    const auto values = test::XsdElementEnumeration(file, "tpEvento");
    // Checked per file so that a failure names the list that came back empty, not just a wrong
    // total further down.
    EXPECT_FALSE(values.empty()) << file;
    codes.insert(values.begin(), values.end());
  }
  for (const auto& entry : std::filesystem::directory_iterator(test::SchemaPath(""))) {
    const std::string name = entry.path().filename().string();
    // Takes names made of "e", a six-character code and at least one more character:
    // "e110111_v1.00.xsd" yields "110111". The size test comes first and keeps the index and
    // substr in range.
    if (name.size() > 7 && name[0] == 'e' && IsEventCode(name.substr(1, 6))) {
      codes.insert(name.substr(1, 6));
    }
  }
  // Fatal, because a scan that found nothing would let the loop below pass without checking a
  // code.
  ASSERT_EQ(codes.size(), 15u);  // the events of the shipped schema package

  std::set<std::string> ours;
  for (const auto& row : TpEventoTable()) ours.insert(std::string(row.text));
  for (const auto& code : codes) {
    EXPECT_EQ(ours.count(code), 1u) << code;
  }
}

TEST(DistributedSchemas, SchemaAttributeToValue) {
  struct Case {
    std::string text;
    TSchemaDFe expected;
  };
  // The rows fix three rules: the text is cut at the underscore, "sch" is put in front unless it
  // is already there, and the resulting name is matched without regard to case.
  const Case cases[] = {
      {"resNFe_v1.01.xsd", TSchemaDFe::schresNFe},
      {"resNFe_v1.01", TSchemaDFe::schresNFe},
      {"procEventoNFe_v1.00.xsd", TSchemaDFe::schprocEventoNFe},
      {"schresEvento", TSchemaDFe::schresEvento},
      {"RESNFE_v1.01.xsd", TSchemaDFe::schresNFe},
      {"procNFe", TSchemaDFe::schprocNFe},
      {"schprocCTeSimp_v4.00", TSchemaDFe::schprocCTeSimp},
      {"procGTVe_v4.00.xsd", TSchemaDFe::schprocGTVe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StrToSchemaDFe(c.text), c.expected);
  }
}

TEST(DistributedSchemas, UnknownSchemaRaisesNamingTheType) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The test for an existing prefix does respect case, so "SCHresNFe" gets a second one and
  // matches nothing. With nothing before the underscore only "sch" is left.
  const Case cases[] = {
      {"SCHresNFe", "\"schSCHresNFe\" não é um valor TSchemaDFe válido."},
      {"resCCe_v1.00.xsd", "\"schresCCe\" não é um valor TSchemaDFe válido."},
      {"", "\"sch\" não é um valor TSchemaDFe válido."},
      {"_resNFe", "\"sch\" não é um valor TSchemaDFe válido."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      StrToSchemaDFe(c.text);
      // Reached only when the call returns normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Test converters of two imaginary document kinds.
Ev ConverterPorTabela(bool& ok, std::string_view codigo) {
  return StrToTableValue(ok, codigo, TpEventoTable());
}
// Ignores the code and reports success, so a teGTV result shows that this converter was the one
// called.
Ev ConverterFixo(bool& ok, std::string_view) {
  ok = true;
  return Ev::teGTV;
}

TEST(EventRegistry, FirstRegistrationOfANameStaysAndLookupsIgnoreCase) {
  AddStrToTpEventoDFe(ConverterPorTabela, "TesteDup");
  AddStrToTpEventoDFe(ConverterFixo, "TESTEDUP");
  AddStrToTpEventoDFe(ConverterFixo, "testedup");
  for (const char* kind : {"testedup", "TesteDup", "TESTEDUP"}) {
    SCOPED_TRACE(kind);
    bool ok = false;
    // Had a later registration replaced the first, ConverterFixo would answer teGTV here.
    EXPECT_EQ(StrToTpEventoDFe(ok, "110111", kind), Ev::teCancelamento);
    EXPECT_TRUE(ok);
    // "999999" is well formed but in no row, so the failure comes from the table converter itself.
    EXPECT_EQ(StrToTpEventoDFe(ok, "999999", kind), Ev::teNaoMapeado);
    EXPECT_FALSE(ok);
  }
}

TEST(EventRegistry, EachKindReachesItsOwnConverter) {
  AddStrToTpEventoDFe(ConverterPorTabela, "TesteTabela");
  AddStrToTpEventoDFe(ConverterFixo, "TesteFixo");
  bool ok = false;
  EXPECT_EQ(StrToTpEventoDFe(ok, "210210", "testetabela"), Ev::teManifDestCiencia);
  EXPECT_TRUE(ok);
  // Reset so that the next true can only come from the second lookup.
  ok = false;
  EXPECT_EQ(StrToTpEventoDFe(ok, "210210", "testefixo"), Ev::teGTV);
  EXPECT_TRUE(ok);
}

TEST(EventRegistry, UnregisteredKindOrNullConverterGivesNotMapped) {
  AddStrToTpEventoDFe(nullptr, "TesteNulo");
  for (const char* kind : {"TesteNuncaRegistrado", "TesteNulo", ""}) {
    SCOPED_TRACE(kind);
    // Starts as true, so the lookup has to write false itself.
    bool ok = true;
    EXPECT_EQ(StrToTpEventoDFe(ok, "110111", kind), Ev::teNaoMapeado);
    EXPECT_FALSE(ok);
  }
  // A null registration does not take the name.
  AddStrToTpEventoDFe(ConverterFixo, "TesteNulo");
  bool ok = false;
  EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "TesteNulo"), Ev::teGTV);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace orv
