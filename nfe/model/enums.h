#pragma once

// Enumerations of the NF-e and NFC-e documents and services with their fixed texts: layout version,
// model, QR-code version, web services and their request schemas, event schemas and codes, the
// identification and issuer fields, the event and CSC fields, and the component's state and
// options. The conversions use the table rules of dfe/fiscal/enums.h.

#include <cstdint>
#include <string>
#include <string_view>

#include "dfe/fiscal/events.h"

namespace orv {

// --- Layout version, model, QR code
// ----------------------------------------------------------------

enum class TpcnVersaoDF : std::uint8_t { ve200, ve300, ve310, ve400 };
// "2.00", "3.00", "3.10", "4.00". There is no conversion from the text back.
std::string VersaoDFToStr(TpcnVersaoDF value);
// 2, 3, 3.1, 4.
double VersaoDFToDbl(TpcnVersaoDF value);
// Below 3 ve200, below 3.1 ve300, below 4 ve310, else ve400; not a number gives ve310, ok false.
TpcnVersaoDF DblToVersaoDF(bool& ok, double version);

enum class TpcnModeloDF : std::uint8_t { moNFe, moNFCe };
// "55", "65".
std::string ModeloDFToStr(TpcnModeloDF value);
TpcnModeloDF StrToModeloDF(bool& ok, std::string_view text);
// Name of the document kind: "NFCe" for moNFCe, "NFe" for any other value.
std::string ModeloDFToPrefixo(TpcnModeloDF value);

enum class TpcnVersaoQrCode : std::uint8_t { veqr000, veqr100, veqr200 };
// "0", "1", "2".
std::string VersaoQrCodeToStr(TpcnVersaoQrCode value);
// 1 and 2 for veqr100 and veqr200, 0 for any other value.
double VersaoQrCodeToDbl(TpcnVersaoQrCode value);

// --- Web services and schemas -------------------------------------------------------------------

enum class TLayOut : std::uint8_t {
  LayNfeRecepcao,
  LayNfeRetRecepcao,
  LayNfeCancelamento,
  LayNfeInutilizacao,
  LayNfeConsulta,
  LayNfeStatusServico,
  LayNfeCadastro,
  LayNFeCCe,
  LayNFeEvento,
  LayNFeEventoAN,
  LayNFeConsNFeDest,
  LayNFeDownloadNFe,
  LayNfeAutorizacao,
  LayNfeRetAutorizacao,
  LayAdministrarCSCNFCe,
  LayDistDFeInt,
  LayNFCeEPEC,
  LayNFeURLQRCode,
  LayURLConsultaNFe,
  LayURLConsultaNFCe
};
// Name of the service in the service-address table; empty for the three address layouts. The three
// event layouts share "RecepcaoEvento", which reads as LayNFeEventoAN.
std::string LayOutToStr(TLayOut value);
TLayOut StrToLayOut(bool& ok, std::string_view service);

enum class TSchemaNFe : std::uint8_t {
  schErro,
  schNfe,
  schcancNFe,
  schInutNFe,
  schEnvCCe,
  schEnvEventoCancNFe,
  schEnvConfRecebto,
  schEnvEPEC,
  schconsReciNFe,
  schconsSitNFe,
  schconsStatServ,
  schconsCad,
  schenvEvento,
  schconsNFeDest,
  schdownloadNFe,
  schretEnviNFe,
  schadmCscNFCe,
  schdistDFeInt,
  scheventoEPEC,
  schCancSubst,
  schPedProrrog1,
  schPedProrrog2,
  schCanPedProrrog1,
  schCanPedProrrog2,
  schManifDestConfirmacao,
  schManifDestCiencia,
  schManifDestDesconhecimento,
  schManifDestOperNaoRealizada,
  schCompEntrega,
  schCancCompEntrega,
  schAtorInteressadoNFe,
  schInsucessoEntregaNFe,
  schCancInsucessoEntregaNFe,
  schConcFinanceira,
  schCancConcFinanceira
};
// Schema of the request of a service; schErro for the address layouts.
TSchemaNFe LayOutToSchemaNFe(TLayOut value);
// The value's name without its "sch" prefix ("consStatServ", "Nfe", "Erro"); the web-service layer
// forms the schema file name from it. Empty for an ordinal outside the enumeration.
std::string SchemaNFeToStr(TSchemaNFe value);
// Schema of the detail of an event ("e110110"); empty for the schemas that are not events.
std::string SchemaEventoToStr(TSchemaNFe value);

// The NF-e converter of the event-code registry: "110112" is teCancSubst here; a code without entry
// gives teNaoMapeado with ok false. The other direction is TpEventoToStr of dfe/fiscal/events.h.
TpcnTpEvento StrToTpEventoNFe(bool& ok, std::string_view code);

// Registers StrToTpEventoNFe for the document kind "NFe". Called once at start-up, before any
// document is read.
void RegisterNFeEventConverter();

// --- Identification and issuer ----------------------------------------------------------------

enum class TpcnFinalidadeNFe : std::uint8_t {
  fnNormal,
  fnComplementar,
  fnAjuste,
  fnDevolucao,
  fnCredito,
  fnDebito
};
std::string FinalidadeNFeToStr(TpcnFinalidadeNFe value);
TpcnFinalidadeNFe StrToFinalidadeNFe(bool& ok, std::string_view text);

// indPag of the identification (layouts before 4.00) and of each payment; ipNenhum is the empty
// text.
enum class TpcnIndicadorPagamento : std::uint8_t { ipVista, ipPrazo, ipOutras, ipNenhum };
std::string IndicadorPagamentoToStr(TpcnIndicadorPagamento value);
TpcnIndicadorPagamento StrToIndicadorPagamento(bool& ok, std::string_view text);

enum class TpcnDestinoOperacao : std::uint8_t { doInterna, doInterestadual, doExterior };
std::string DestinoOperacaoToStr(TpcnDestinoOperacao value);
TpcnDestinoOperacao StrToDestinoOperacao(bool& ok, std::string_view text);

enum class TpcnConsumidorFinal : std::uint8_t { cfNao, cfConsumidorFinal };
std::string ConsumidorFinalToStr(TpcnConsumidorFinal value);
TpcnConsumidorFinal StrToConsumidorFinal(bool& ok, std::string_view text);

enum class TpcnPresencaComprador : std::uint8_t {
  pcNao,
  pcPresencial,
  pcInternet,
  pcTeleatendimento,
  pcEntregaDomicilio,
  pcPresencialForaEstabelecimento,
  pcOutros
};
std::string PresencaCompradorToStr(TpcnPresencaComprador value);
TpcnPresencaComprador StrToPresencaComprador(bool& ok, std::string_view text);

// iiSemOperacao is the empty text.
enum class TindIntermed : std::uint8_t {
  iiSemOperacao,
  iiOperacaoSemIntermediador,
  iiOperacaoComIntermediador
};
std::string IndIntermedToStr(TindIntermed value);
TindIntermed StrToIndIntermed(bool& ok, std::string_view text);

// The empty text reads as crtRegimeNormal (with ok true), which writes "3".
enum class TpcnCRT : std::uint8_t {
  crtSimplesNacional,
  crtSimplesExcessoReceita,
  crtRegimeNormal,
  crtMEI
};
std::string CRTToStr(TpcnCRT value);
TpcnCRT StrToCRT(bool& ok, std::string_view text);

// mod of a referenced fiscal coupon; ECFModRefVazio is the empty text.
enum class TpcnECFModRef : std::uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
std::string ECFModRefToStr(TpcnECFModRef value);
TpcnECFModRef StrToECFModRef(bool& ok, std::string_view text);

// --- Events and CSC administration ------------------------------------------------------------

enum class TpcnTipoAutor : std::uint8_t {
  taEmpresaEmitente,
  taEmpresaDestinataria,
  taEmpresa,
  taFisco,
  taRFB,
  taOutros
};
std::string TipoAutorToStr(TpcnTipoAutor value);
TpcnTipoAutor StrToTipoAutor(bool& ok, std::string_view text);

// taNaoInformar is the empty text.
enum class TAutorizacao : std::uint8_t { taNaoPermite, taPermite, taNaoInformar };
std::string AutorizacaoToStr(TAutorizacao value);
TAutorizacao StrToAutorizacao(bool& ok, std::string_view text);

enum class TtpMotivo : std::uint8_t { tmNaoEncontrado, tmRecusa, tmInexistente, tmOutro };
std::string TpMotivoToStr(TtpMotivo value);
TtpMotivo StrToTpMotivo(bool& ok, std::string_view text);

enum class TpcnIndOperacao : std::uint8_t { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };
std::string IndOperacaoToStr(TpcnIndOperacao value);
TpcnIndOperacao StrToIndOperacao(bool& ok, std::string_view text);

// --- Without a text form ----------------------------------------------------------------------

// The operation the document component is running.
enum class TStatusOrvNFe : std::uint8_t {
  stIdle,
  stNFeStatusServico,
  stNFeRecepcao,
  stNFeRetRecepcao,
  stNFeConsulta,
  stNFeCancelamento,
  stNFeInutilizacao,
  stNFeRecibo,
  stNFeCadastro,
  stNFeEmail,
  stNFeCCe,
  stNFeEvento,
  stConsNFeDest,
  stDownloadNFe,
  stAdmCSCNFCe,
  stDistDFeInt,
  stEnvioWebService
};

// When the writer forces the tags that avoid the rejections 938 and 906.
enum class TForcarGeracaoTag : std::uint8_t {
  fgtNunca,
  fgtSomenteProducao,
  fgtSomenteHomologacao,
  fgtSempre
};

// Options of the printed documents.
enum class TpcnPercentualTributos : std::uint8_t { ptValorProdutos, ptValorNF, ptPersonalizado };
enum class TpcnImprimeDescAcrescItem : std::uint8_t { idaiSempre, idaiNunca, idaiComValor };
enum class TImprimirUnidQtdeValor : std::uint8_t {
  iuComercial,
  iuTributavel,
  iuComercialETributavel
};
enum class TpcnInformacoesDePagamento : std::uint8_t { eipNunca, eipAdicionais, eipQuadro };

}  // namespace orv
