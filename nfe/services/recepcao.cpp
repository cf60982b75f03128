/*
 * Sends a lot of signed documents for authorisation and turns the reply into status, receipt,
 * protocol and, where one applies, a processed document. The preparing methods check the lot size,
 * choose the service names and build the message; TratarResposta then hands the reply to an
 * acknowledgement reader or a protocol reader. A synchronous send may still be answered with a
 * receipt, and FRespostaAssincrona records that, so that the log text and the reply's file name
 * follow the reader that really holds the answer.
 */
#include "nfe/services/recepcao.h"

#include <vector>

#include "dfe/system/compression.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/cons_sit_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/protocolo_nota.h"
#include "nfe/services/ret_envi_nfe.h"

namespace orv {

namespace {

const std::vector<std::string> kElementosResultado = {"nfeAutorizacaoLoteResult",
                                                      "nfeAutorizacaoResult",
                                                      "nfeAutorizacaoLoteZipResult",
                                                      "nfeResultMsg",
                                                      "nfeResultMsgZip",
                                                      "nfeRecepcaoLote2Result"};

// The largest lot message the authorities take, in characters.
constexpr std::size_t kTamanhoMaximoDadosMsg = 500 * 1024;

constexpr int kMaximoNFCePorLote = 1;

// A receipt number is 15 digits; anything else from a reply is no receipt (it names files).
std::string ReciboDoLeiaute(std::string_view texto) {
  const std::string recibo = Trim(texto);
  // The length is tested after trimming, so " 351000000012345 " is accepted, while 14 digits or a
  // letter among the 15 gives an empty string, which callers treat as no receipt.
  return recibo.size() == 15 && IsAllDigits(recibo) ? recibo : std::string();
}

}  // namespace

TNFeRecepcao::TNFeRecepcao(TOrvNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeServicoLote(AOwner, ANotasFiscais, TLayOut::LayNfeAutorizacao, TLayOut::LayNfeRecepcao) {
  // Creates both reply readers. Without this call their pointers would be null, and
  // NFeRetornoSincrono dereferences one of them unchecked.
  TNFeRecepcao::Clear();
}

// Defined here because the header only forward-declares the two reader types, and unique_ptr needs
// them complete to delete them.
TNFeRecepcao::~TNFeRecepcao() = default;

// The base is cleared first, so the status, layout and file name parts set afterwards are the ones
// that stand. The readers are replaced, not emptied: a reference obtained earlier from
// NFeRetornoSincrono is no longer valid after this. The callback of SetAntesDeTransmitir is kept.
void TNFeRecepcao::Clear() {
  TNFeServicoLote::Clear();
  FPStatus = TStatusOrvNFe::stNFeRecepcao;
  FPLayout = TLayOut::LayNfeRecepcao;
  FPArqEnv = "env-lot";
  FPArqResp = "rec";
  FRecibo.clear();
  FProtocolo.clear();
  FTMed = 0;
  FdhRecbto = 0;
  FRespostaAssincrona = false;
  FNFeRetornoSincrono = std::make_unique<TRetConsSitNFe>(FPVersaoServico);
  FNFeRetorno = std::make_unique<TretEnvDFe>();
}

std::string TNFeRecepcao::Lote() const {
  return Trim(FLote);
}

std::string TNFeRecepcao::Recibo() const {
  return Trim(FRecibo);
}

void TNFeRecepcao::PrepararServico() {
  const int quantidade = FNotasFiscais.Count();
  if (FPConfiguracoesNFe.Geral().ModeloDF() == TpcnModeloDF::moNFCe) {
    // Overrides whatever SetSincrono was given, and the value outlives this call, since Clear does
    // not reset it.
    FSincrono = true;
    if (quantidade > kMaximoNFCePorLote) {
      GerarException("Conjunto de NFC-e transmitidas (máximo de " +
                     std::to_string(kMaximoNFCePorLote) +
                     " NFC-e) excedido. Quantidade atual: " + std::to_string(quantidade));
    }
  } else if (quantidade > kMaximoNotasPorLote) {
    OrvNFe().VerificarQuantidadeNotas(quantidade);
  }
  TNFeServicoLote::PrepararServico();
}

void TNFeRecepcao::DefinirServicoEAction() {
  // The suffix for compressed lots is appended to the action already held in FPSoapAction, so the
  // names must be set before it.
  DefinirServicoEActionLote("NfeRecepcao2", "NfeAutorizacao", "NFeAutorizacao4",
                            "nfeAutorizacaoLote");
  if (FZipado) {
    FPSoapAction += FVersaoDF >= TpcnVersaoDF::ve400 ? "ZIP" : "LoteZip";
    FPBodyElement = "nfeDadosMsgZip";
  } else {
    FPBodyElement = "nfeDadosMsg";
  }
}

void TNFeRecepcao::DefinirDadosMsg() {
  std::string indSinc;
  // One of the three conditions is enough; when none holds, indSinc stays empty and the element is
  // left out of the message altogether, not sent as 0.
  if (FPLayout == TLayOut::LayNfeAutorizacao ||
      FPConfiguracoesNFe.Geral().ModeloDF() == TpcnModeloDF::moNFCe ||
      FVersaoDF >= TpcnVersaoDF::ve310) {
    indSinc = std::string("<indSinc>") + (FSincrono ? "1" : "0") + "</indSinc>";
  }
  // Each document exactly as it was signed: any other bytes would break its signature.
  std::string notas;
  for (int i = 0; i < FNotasFiscais.Count(); ++i) {
    // The opening marker has no ">" so that the attributes of NFe, its namespace among them, stay
    // in the extracted text. Both markers are then put back, and anything outside the element,
    // such as an XML declaration, is dropped, since it could not stand inside enviNFe.
    notas += "<NFe" + TextBetweenMarkers(FNotasFiscais.Items(i).XMLAssinado(), "<NFe", "</NFe>") +
             "</NFe>";
  }
  FPDadosMsg = "<enviNFe xmlns=\"" + std::string(kNFeNamespace) + "\" versao=\"" + FPVersaoServico +
               "\"><idLote>" + Lote() + "</idLote>" + indSinc + notas + "</enviNFe>";
  if (FZipado) {
    // The declaration says UTF-8, and so are the bytes compressed.
    FPDadosMsg =
        EncodeBase64(CompressToGzip("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + FPDadosMsg));
  }
  // Measured after compression, so a zipped lot is judged by its Base64 text. The count is of
  // characters, not bytes: "ã" counts as one although it takes two bytes. Exactly 512000 passes;
  // 520000 is refused and reported as 507 Kbytes.
  const std::size_t tamanho = Utf8Length(FPDadosMsg);
  if (tamanho > kTamanhoMaximoDadosMsg) {
    GerarException("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: " +
                   std::to_string(tamanho / 1024) + " Kbytes");
  }
  // A reply that cannot be read returns before FRecibo is assigned, so a receipt left from the
  // previous lot would otherwise appear to belong to this one and name its reply file.
  FRecibo.clear();
}

void TNFeRecepcao::TransmitirEnvelope() {
  if (FAntesDeTransmitir) FAntesDeTransmitir();
  TNFeServicoLote::TransmitirEnvelope();
}

bool TNFeRecepcao::TratarResposta() {
  ExtrairResposta(kElementosResultado);
  // An NF-e under a layout before 3.10 is read as an acknowledgement even when FSincrono is set;
  // an NFC-e with FSincrono set goes to the protocol reader whatever its layout.
  const bool leituraAssincrona =
      !FSincrono || (FPConfiguracoesNFe.Geral().ModeloDF() == TpcnModeloDF::moNFe &&
                     FVersaoDF < TpcnVersaoDF::ve310);
  return leituraAssincrona ? LerRespostaAssincrona() : LerRespostaSincrona();
}

// The fields are copied before the status is judged, so a refused lot still leaves its code and
// reason for the caller.
bool TNFeRecepcao::LerRespostaAssincrona() {
  TretEnvDFe& retorno = *FNFeRetorno;
  retorno.XmlRetorno = FPRetWS;
  if (!retorno.LerXml()) return RespostaIlegivel();
  Fversao = retorno.versao;
  FTpAmb = AmbienteDoProtocolo(retorno.tpAmb);
  FverAplic = retorno.verAplic;
  FcStat = retorno.cStat;
  FxMotivo = retorno.xMotivo;
  FcUF = retorno.cUF;
  FdhRecbto = retorno.dhRecbto;
  FTMed = retorno.infRec.tMed;
  FPMsg = FxMotivo;
  FRecibo = ReciboDoLeiaute(retorno.infRec.nRec);
  if (FcStat == 103 && FRecibo.empty()) {
    // Only FPMsg is replaced; FxMotivo keeps the authority's own text. Without a receipt the lot's
    // result could not be asked for, so 103 alone is not success.
    FPMsg = "Resposta sem número de recibo válido (nRec)";
    return false;
  }
  return FcStat == 103;
}

bool TNFeRecepcao::LerRespostaSincrona() {
  // The root is renamed in a copy so that the consultation reader accepts a send or receipt reply.
  // FPRetWS keeps the original root, which LerRespostaAssincrona needs if the status proves to be
  // 103.
  std::string texto = FPRetWS;
  if (texto.find("retEnviNFe") != std::string::npos) {
    texto = ReplaceOccurrences(texto, "retEnviNFe", "retConsSitNFe", rfReplaceAll | rfIgnoreCase);
  } else if (texto.find("retConsReciNFe") != std::string::npos) {
    texto =
        ReplaceOccurrences(texto, "retConsReciNFe", "retConsSitNFe", rfReplaceAll | rfIgnoreCase);
  }
  TRetConsSitNFe& retorno = *FNFeRetornoSincrono;
  retorno.XmlRetorno = texto;
  if (!retorno.LerXml()) return RespostaIlegivel();

  // The lot was taken for later processing although a synchronous answer was asked for: it was
  // received, and its result is asked for under the receipt like any asynchronous lot.
  if (retorno.cStat == 103) {
    // From here until Clear, the log and the file name are taken from the acknowledgement side.
    FRespostaAssincrona = true;
    return LerRespostaAssincrona() && !Recibo().empty();
  }

  const TProcDFe& protocolo = retorno.protNFe;
  Fversao = retorno.versao;
  FTpAmb = retorno.tpAmb;
  FverAplic = retorno.verAplic;
  FdhRecbto = retorno.dhRecbto;
  FcUF = retorno.cUF;
  FRecibo = ReciboDoLeiaute(retorno.nRec);
  // The document's own status outranks the lot's: root 104 with protocol 204 gives 204, while root
  // 215 without a protocol status gives 215.
  FcStat = protocolo.cStat > 0 ? protocolo.cStat : retorno.cStat;
  FxMotivo = !protocolo.xMotivo.empty() ? protocolo.xMotivo : retorno.xMotivo;
  FPMsg = FxMotivo;
  // A denial fails the send, its document kept with its protocol all the same.
  const bool processado = TOrvNFe::CstatProcessado(protocolo.cStat);
  // The root status is tested here, not FcStat, which may already hold the protocol's. With 104
  // and 302 the code goes on and stores the denial, but the result stays false; with 104 and 204
  // it leaves before any document is changed.
  if (retorno.cStat != 104 || !GuardaComProtocolo(protocolo.cStat)) return false;

  if (processado) FProtocolo = protocolo.nProt;
  NotaFiscal* nota = NotaDoProtocolo(protocolo.chDFe, protocolo.digVal, protocolo.cStat);
  // An authorisation that matches no document here still counts as a successful send.
  if (nota == nullptr) return processado;

  TProcNFe& procNFe = nota->NFe().procNFe;
  CopiarProtocolo(protocolo, procNFe);
  // CopiarProtocolo leaves environment and application version to its caller; here they come from
  // the root of the reply.
  procNFe.tpAmb = retorno.tpAmb;
  procNFe.verAplic = retorno.verAplic;
  procNFe.XML_prot = retorno.XMLprotNFe;
  GerarNFeProcessada(*nota, retorno.XMLprotNFe);
  return processado;
}

std::string TNFeRecepcao::MontarMensagemLog() {
  // This condition must stay the same as the one in PrefixoNomeArquivo, or the log would describe
  // a different reader from the one the file is named after. The receipt is logged as received,
  // even when ReciboDoLeiaute rejected it.
  if (!FSincrono || FRespostaAssincrona) {
    const TretEnvDFe& r = *FNFeRetorno;
    return "Versão Layout: " + r.versao + " \r\nAmbiente: " + AmbienteToText(r.tpAmb) +
           " \r\nVersão Aplicativo: " + r.verAplic +
           " \r\nStatus Código: " + std::to_string(r.cStat) +
           " \r\nStatus Descrição: " + r.xMotivo + " \r\nUF: " + CodigoUFToSigla(r.cUF) +
           " \r\nRecibo: " + r.infRec.nRec + " \r\nRecebimento: " + DataHoraLog(r.dhRecbto, true) +
           " \r\nTempo Médio: " + std::to_string(r.infRec.tMed) + " \r\n";
  }
  const TRetConsSitNFe& r = *FNFeRetornoSincrono;
  return "Versão Layout: " + r.versao + " \r\nAmbiente: " + TipoAmbienteToStr(r.tpAmb) +
         " \r\nVersão Aplicativo: " + r.verAplic +
         " \r\nStatus Código: " + std::to_string(r.protNFe.cStat) +
         " \r\nStatus Descrição: " + r.protNFe.xMotivo + " \r\nUF: " + CodigoUFToSigla(r.cUF) +
         " \r\ndhRecbto: " + DataHoraLog(r.dhRecbto, false) + " \r\nchNFe: " + r.chNfe + " \r\n";
}

std::string TNFeRecepcao::PrefixoNomeArquivo() {
  // An earlier call, made before the reply was read, may have left "pro-lot" in FPArqResp.
  if (FRespostaAssincrona) FPArqResp = "rec";
  if (!FSincrono || FRespostaAssincrona) return Lote();
  // Prefix and FPArqResp change together: a synchronous reply with a receipt gives the receipt and
  // "pro-rec", one without gives the lot number and "pro-lot".
  if (!Recibo().empty()) {
    FPArqResp = "pro-rec";
    return Recibo();
  }
  FPArqResp = "pro-lot";
  return Lote();
}

}  // namespace orv
