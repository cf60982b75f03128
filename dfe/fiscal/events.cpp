/*
 * Turns event values into their codes and short names, schema attribute texts into schema values,
 * and event codes into event values through converters registered per document kind. Both constant
 * tables are indexed by enumeration ordinal, and static assertions check their size at compile
 * time. The registry is the one piece of mutable state here: AddStrToTpEventoDFe has to fill it
 * for a kind before StrToTpEventoDFe can convert codes of that kind, and both take its mutex.
 */
#include "dfe/fiscal/events.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/text/unicode.h"

namespace orv {

namespace {

using Ev = TpcnTpEvento;

// Row i has to hold the value of ordinal i, so a new event takes the same position here and in the
// enumeration. Codes are not unique: "110112" stands for teEncerramento and teCancSubst, "110116"
// for teAlteracaoPoltrona and tePagamentoOperacao, so a search by code alone cannot tell them
// apart. An empty name is an allowed value.
constexpr TpEventoInfo kEventos[] = {
    {Ev::teNaoMapeado, "-99999", "NaoMapeado"},
    {Ev::teCCe, "110110", "CCe"},
    {Ev::teCancelamento, "110111", "Cancelamento"},
    {Ev::teManifDestConfirmacao, "210200", "ManifDestConfirmacao"},
    {Ev::teManifDestCiencia, "210210", "ManifDestCiencia"},
    {Ev::teManifDestDesconhecimento, "210220", "ManifDestDesconhecimento"},
    {Ev::teManifDestOperNaoRealizada, "210240", "ManifDestOperNaoRealizada"},
    {Ev::teEncerramento, "110112", "Encerramento"},
    {Ev::teEPEC, "110113", "EPEC"},
    {Ev::teInclusaoCondutor, "110114", "InclusaoCondutor"},
    {Ev::teMultiModal, "110160", "MultiModal"},
    {Ev::teRegistroPassagem, "310620", "RegistroPassagem"},
    {Ev::teRegistroPassagemBRId, "510620", "RegistroPassagemBRId"},
    {Ev::teEPECNFe, "110140", "EPECNFe"},
    {Ev::teRegistroCTe, "610600", "RegistroCTe"},
    {Ev::teRegistroPassagemNFeCancelado, "610501", "RegistroPassagemNFeCancelado"},
    {Ev::teRegistroPassagemNFeRFID, "610550", "RegistroPassagemNFeRFID"},
    {Ev::teCTeCancelado, "610601", "CTeCancelado"},
    {Ev::teMDFeCancelado, "610611", "MDFeCancelado"},
    {Ev::teVistoriaSuframa, "990900", "VistoriaSuframa"},
    {Ev::tePedProrrog1, "111500", "PedProrrog1"},
    {Ev::tePedProrrog2, "111501", "PedProrrog2"},
    {Ev::teCanPedProrrog1, "111502", "CanPedProrrog1"},
    {Ev::teCanPedProrrog2, "111503", "CanPedProrrog2"},
    {Ev::teEventoFiscoPP1, "411500", "EventoFiscoPP1"},
    {Ev::teEventoFiscoPP2, "411501", "EventoFiscoPP2"},
    {Ev::teEventoFiscoCPP1, "411502", "EventoFiscoCPP1"},
    {Ev::teEventoFiscoCPP2, "411503", "EventoFiscoCPP2"},
    {Ev::teRegistroPassagemNFe, "610500", "RegistroPassagemNFe"},
    {Ev::teConfInternalizacao, "990910", "ConfInternalizacao"},
    {Ev::teCTeAutorizado, "000000", "CTeAutorizado"},
    {Ev::teMDFeAutorizado, "610610", "MDFeAutorizado"},
    {Ev::tePrestDesacordo, "610110", "PrestDesacordo"},
    {Ev::teGTV, "110170", "GTV"},
    {Ev::teMDFeAutorizado2, "310610", "MDFeAutorizado2"},
    {Ev::teNaoEmbarque, "110115", "NaoEmbarque"},
    {Ev::teMDFeCancelado2, "310611", "MDFeCancelado2"},
    {Ev::teMDFeAutorizadoComCTe, "610614", "MDFeAutorizadoComCTe"},
    {Ev::teRegPasNfeProMDFe, "610510", "RegPasNfeProMDFe"},
    {Ev::teRegPasNfeProMDFeCte, "610514", "RegPasNfeProMDFeCte"},
    {Ev::teRegPasAutMDFeComCte, "610554", "RegPasAutMDFeComCte"},
    {Ev::teCancelamentoMDFeAutComCTe, "610615", "CancelamentoMDFeAutComCTe"},
    {Ev::teAverbacaoExportacao, "790700", "AverbacaoExportacao"},
    {Ev::teAutCteComplementar, "240130", "AutCteComplementar"},
    {Ev::teCancCteComplementar, "240131", "CancCteComplementar"},
    {Ev::teCTeSubstituicao, "240140", "CTeSubstituicao"},
    {Ev::teCTeAnulacao, "240150", "CTeAnulacao"},
    {Ev::teLiberacaoEPEC, "240160", "LiberacaoEPEC"},
    {Ev::teLiberacaoPrazoCanc, "240170", "LiberacaoPrazoCanc"},
    {Ev::teAutorizadoRedespacho, "440130", "AutorizadoRedespacho"},
    {Ev::teautorizadoRedespIntermed, "440140", "AutorizadoRedespIntermed"},
    {Ev::teAutorizadoSubcontratacao, "440150", "AutorizadoSubcontratacao"},
    {Ev::teautorizadoServMultimodal, "440160", "AutorizadoServMultimodal"},
    {Ev::teCancSubst, "110112", "CancelamentoPorSubstituicao"},
    {Ev::teAlteracaoPoltrona, "110116", "AlteracaoPoltrona"},
    {Ev::teComprEntrega, "110180", ""},
    {Ev::teCancComprEntrega, "110181", ""},
    {Ev::teInclusaoDFe, "110115", ""},
    {Ev::teAutorizadoSubstituicao, "240140", ""},
    {Ev::teAutorizadoAjuste, "240150", ""},
    {Ev::teLiberacaoPrazoCancelado, "240170", ""},
    {Ev::tePagamentoOperacao, "110116", ""},
    {Ev::teExcessoBagagem, "110117", "ExcessoBagagem"},
    {Ev::teEncerramentoFisco, "310112", "EncerramentoFisco"},
    {Ev::teComprEntregaNFe, "110130", "ComprEntregaNFe"},
    {Ev::teCancComprEntregaNFe, "110131", "CancComprEntregaNFe"},
    {Ev::teAtorInteressadoNFe, "110150", "AtorInteressadoNFe"},
    {Ev::teComprEntregaCTe, "610130", "ComprEntregaCTe"},
    {Ev::teCancComprEntregaCTe, "610131", "CancComprEntregaCTe"},
    {Ev::teConfirmaServMDFe, "110117", ""},
    {Ev::teAlteracaoPagtoServMDFe, "110118", ""},
    {Ev::teCancPrestDesacordo, "610111", "CancPrestDesacordo"},
    {Ev::teInsucessoEntregaCTe, "110190", "InsucessoEntregaCTe"},
    {Ev::teCancInsucessoEntregaCTe, "110191", "CancInsucessoEntregaCTe"},
    {Ev::teInsucessoEntregaNFe, "110192", ""},
    {Ev::teCancInsucessoEntregaNFe, "110193", ""},
    {Ev::teConcFinanceira, "110750", "ConcFinanceira"},
    {Ev::teCancConcFinanceira, "110751", "CancConcFinanceira"},
    {Ev::teRegistroPassagemMDFe, "510630", "RegistroPassagemMDFe"},
};
// Adding a row without raising kTpEventoCount, or the reverse, stops the build here.
static_assert(std::size(kEventos) == kTpEventoCount);

// Compares the value in each row with the row's own position. FindEvento relies on the two being
// equal, because it indexes the table instead of searching it.
constexpr bool IndexedByOrdinal() {
  for (std::size_t i = 0; i < std::size(kEventos); ++i) {
    if (static_cast<std::size_t>(kEventos[i].value) != i) return false;
  }
  return true;
}
// Two swapped rows would pass the size check, yet each event would then give the other's code;
// this assertion catches that.
static_assert(IndexedByOrdinal());

// Same order as TSchemaDFe, since StrToSchemaDFe casts the index of the matching name to the
// enumeration.
constexpr std::string_view kSchemaNames[] = {
    "schresNFe",  "schresEvento",     "schprocNFe",        "schprocEventoNFe",
    "schresCTe",  "schprocCTe",       "schprocCTeOS",      "schprocEventoCTe",
    "schresMDFe", "schprocMDFe",      "schprocEventoMDFe", "schresBPe",
    "schprocBPe", "schprocEventoBPe", "schprocGTVe",       "schprocCTeSimp",
};
// Names the last enumerator, so it has to be changed when a schema is appended after
// schprocCTeSimp.
static_assert(std::size(kSchemaNames) == static_cast<std::size_t>(TSchemaDFe::schprocCTeSimp) + 1);

// The bounds check covers values cast from a number outside the table, such as 255; callers have
// to test for the null result.
const TpEventoInfo* FindEvento(TpcnTpEvento value) {
  const auto index = static_cast<std::size_t>(value);
  return index < std::size(kEventos) ? &kEventos[index] : nullptr;
}

// Written once at start-up, read afterwards from the main and the download thread.
struct Registry {
  // Held during each read and write of entries, because push_back may move the vector's storage
  // while another thread walks it.
  std::mutex mutex;
  std::vector<TStrToTpEventoDFe> entries;
};

// A function-local static is built on the first call, and the language makes that construction
// thread-safe, so no initialisation order between source files matters.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

// The span points at the constant table itself, so it stays valid for the whole run.
std::span<const TpEventoInfo> TpEventoTable() {
  return kEventos;
}

std::string TpEventoToStr(TpcnTpEvento value) {
  const TpEventoInfo* row = FindEvento(value);
  return row ? std::string(row->text) : std::string();
}

// An empty result has two causes the caller cannot tell apart: an ordinal outside the table, or a
// row whose name is empty.
std::string TpEventoToNome(TpcnTpEvento value) {
  const TpEventoInfo* row = FindEvento(value);
  return row ? std::string(row->nome) : std::string();
}

TSchemaDFe StrToSchemaDFe(std::string_view schema) {
  // Cuts the version off: "resNFe_v1.01" becomes "resNFe". Without an underscore, find gives npos
  // and substr keeps the whole text.
  std::string nome(schema.substr(0, schema.find('_')));
  // Accepts the name with or without the prefix, so "resNFe" and "schresNFe" both end as
  // "schresNFe", index 0 of the table.
  if (!nome.starts_with("sch")) nome.insert(0, "sch");
  for (std::size_t i = 0; i < std::size(kSchemaNames); ++i) {
    if (SameTextAscii(kSchemaNames[i], nome)) return static_cast<TSchemaDFe>(i);
  }
  // The message quotes the name as it was searched, with the prefix added and the version removed,
  // not the text passed in.
  throw EOrvDFeException("\"" + nome + "\" não é um valor TSchemaDFe válido.");
}

void AddStrToTpEventoDFe(TStrToTpEvento converter, std::string_view nome_dfe) {
  if (converter == nullptr) return;
  // Upper-cased before the lock is taken, which keeps the locked section down to the search and
  // the insertion.
  std::string nome = UpperAscii(nome_dfe);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Search and insertion share one lock, so two threads registering the same name cannot both add
  // it.
  for (const auto& entry : registry.entries) {
    if (entry.NomeDFe == nome) return;
  }
  registry.entries.push_back({converter, std::move(nome)});
}

TpcnTpEvento StrToTpEventoDFe(bool& ok, std::string_view codigo, std::string_view nome_dfe) {
  const std::string nome = UpperAscii(nome_dfe);
  // Stays null when no entry has the name, which is how an unregistered kind is recognised below.
  TStrToTpEvento converter = nullptr;
  {
    // The block ends the lock before the converter runs: only the function pointer is copied out,
    // so a converter may use the registry itself without deadlocking on this mutex.
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& entry : registry.entries) {
      if (entry.NomeDFe == nome) converter = entry.StrToTpEventoMethod;
    }
  }
  if (converter == nullptr) {
    ok = false;
    return TpcnTpEvento::teNaoMapeado;
  }
  // From here ok is left to the registered converter.
  return converter(ok, codigo);
}

}  // namespace orv
