#pragma once

// Event types shared by every document kind (code and short name), the schemas of the documents
// returned by the distribution service, and the process-wide registry of event-code converters by
// document kind.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv {

// Several document kinds use the same code for different events, so there is no kind-independent
// conversion from code to value: each kind registers its own converter (AddStrToTpEventoDFe).
enum class TpcnTpEvento : std::uint8_t {
  teNaoMapeado,
  teCCe,
  teCancelamento,
  teManifDestConfirmacao,
  teManifDestCiencia,
  teManifDestDesconhecimento,
  teManifDestOperNaoRealizada,
  teEncerramento,
  teEPEC,
  teInclusaoCondutor,
  teMultiModal,
  teRegistroPassagem,
  teRegistroPassagemBRId,
  teEPECNFe,
  teRegistroCTe,
  teRegistroPassagemNFeCancelado,
  teRegistroPassagemNFeRFID,
  teCTeCancelado,
  teMDFeCancelado,
  teVistoriaSuframa,
  tePedProrrog1,
  tePedProrrog2,
  teCanPedProrrog1,
  teCanPedProrrog2,
  teEventoFiscoPP1,
  teEventoFiscoPP2,
  teEventoFiscoCPP1,
  teEventoFiscoCPP2,
  teRegistroPassagemNFe,
  teConfInternalizacao,
  teCTeAutorizado,
  teMDFeAutorizado,
  tePrestDesacordo,
  teGTV,
  teMDFeAutorizado2,
  teNaoEmbarque,
  teMDFeCancelado2,
  teMDFeAutorizadoComCTe,
  teRegPasNfeProMDFe,
  teRegPasNfeProMDFeCte,
  teRegPasAutMDFeComCte,
  teCancelamentoMDFeAutComCTe,
  teAverbacaoExportacao,
  teAutCteComplementar,
  teCancCteComplementar,
  teCTeSubstituicao,
  teCTeAnulacao,
  teLiberacaoEPEC,
  teLiberacaoPrazoCanc,
  teAutorizadoRedespacho,
  teautorizadoRedespIntermed,
  teAutorizadoSubcontratacao,
  teautorizadoServMultimodal,
  teCancSubst,
  teAlteracaoPoltrona,
  teComprEntrega,
  teCancComprEntrega,
  teInclusaoDFe,
  teAutorizadoSubstituicao,
  teAutorizadoAjuste,
  teLiberacaoPrazoCancelado,
  tePagamentoOperacao,
  teExcessoBagagem,
  teEncerramentoFisco,
  teComprEntregaNFe,
  teCancComprEntregaNFe,
  teAtorInteressadoNFe,
  teComprEntregaCTe,
  teCancComprEntregaCTe,
  teConfirmaServMDFe,
  teAlteracaoPagtoServMDFe,
  teCancPrestDesacordo,
  teInsucessoEntregaCTe,
  teCancInsucessoEntregaCTe,
  teInsucessoEntregaNFe,
  teCancInsucessoEntregaNFe,
  teConcFinanceira,
  teCancConcFinanceira,
  teRegistroPassagemMDFe,
};
inline constexpr std::size_t kTpEventoCount = 79;

// One row of the event table: the value, its event code and its short name (may be empty).
struct TpEventoInfo {
  TpcnTpEvento value;
  std::string_view text;
  std::string_view nome;
};

// The event table in ordinal order (entry i holds the value of ordinal i). Its rows are EnumText
// shaped, so the table conversion helpers of dfe/fiscal/enums.h apply to it.
std::span<const TpEventoInfo> TpEventoTable();

// Event code ("-99999" for teNaoMapeado); empty for an ordinal outside the enumeration.
std::string TpEventoToStr(TpcnTpEvento value);
// Short name (the folder name of saved event files); empty for the values without one.
std::string TpEventoToNome(TpcnTpEvento value);

enum class TSchemaDFe : std::uint8_t {
  schresNFe,
  schresEvento,
  schprocNFe,
  schprocEventoNFe,
  schresCTe,
  schprocCTe,
  schprocCTeOS,
  schprocEventoCTe,
  schresMDFe,
  schprocMDFe,
  schprocEventoMDFe,
  schresBPe,
  schprocBPe,
  schprocEventoBPe,
  schprocGTVe,
  schprocCTeSimp
};

// Schema of a distributed document from its schema attribute (such as "resNFe_v1.01"). Throws
// EOrvDFeException naming the type when the text names no schema.
TSchemaDFe StrToSchemaDFe(std::string_view schema);

// Event-code converter of one document kind.
using TStrToTpEvento = TpcnTpEvento (*)(bool& ok, std::string_view codigo);

// One registry entry; NomeDFe is stored in upper case.
struct TStrToTpEventoDFe {
  TStrToTpEvento StrToTpEventoMethod = nullptr;
  std::string NomeDFe;
};

// Registers the converter of a document kind. The name is compared in upper case (ASCII); the
// first registration of a name stays and later ones are ignored, as is a null converter. Called at
// start-up (from main and from test set-up), never from static initialisers.
void AddStrToTpEventoDFe(TStrToTpEvento converter, std::string_view nome_dfe);

// Converts an event code with the converter registered for the kind (name compared in upper case);
// teNaoMapeado with ok false when the kind was never registered.
TpcnTpEvento StrToTpEventoDFe(bool& ok, std::string_view codigo, std::string_view nome_dfe);

}  // namespace orv
