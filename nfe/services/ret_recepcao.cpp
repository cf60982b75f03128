/*
 * Asks for the result of a lot by its receipt and hands the protocols out to the documents.
 * Executar repeats the base class's request; for each one DefinirDadosMsg builds the question and
 * TratarResposta parses the answer into FNFeRetorno, its result deciding whether to ask again.
 * Only after status 104 does AnexarProtocolos walk that parsed reply. FNFeRetorno is also what
 * Clear uses to find the documents to reset, so it must be read there before it is replaced.
 */
#include "nfe/services/ret_recepcao.h"

#include <algorithm>
#include <vector>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/xml/xml_text.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/cons_reci_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/protocolo_nota.h"

namespace orv {

namespace {

const std::vector<std::string> kElementosResultado = {"nfeRetAutorizacaoResult",
                                                      "nfeRetAutorizacaoLoteResult", "nfeResultMsg",
                                                      "nfeRetRecepcao2Result"};

// Least wait between two questions and, below, the number of repeats used when none is configured.
constexpr std::uint32_t kIntervaloMinimoMs = 1000;
constexpr int kTentativasPadrao = 5;

}  // namespace

TNFeRetRecepcao::TNFeRetRecepcao(TOrvNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeServicoLote(AOwner, ANotasFiscais, TLayOut::LayNfeRetAutorizacao,
                      TLayOut::LayNfeRetRecepcao),
      FAguardar([this](std::chrono::milliseconds tempo) { OrvNFe().SSL().Aguardar(tempo); }) {
  TNFeRetRecepcao::Clear();
}

// Defined here because the header only forward-declares TRetConsReciDFe, and unique_ptr needs the
// complete type to delete it.
TNFeRetRecepcao::~TNFeRetRecepcao() = default;

std::string TNFeRetRecepcao::Recibo() const {
  return Trim(FRecibo);
}

void TNFeRetRecepcao::Clear() {
  TNFeServicoLote::Clear();
  FPStatus = TStatusOrvNFe::stNFeRetRecepcao;
  FPLayout = TLayOut::LayNfeRetRecepcao;
  FPArqEnv = "ped-rec";
  FPArqResp = "pro-rec";
  FxMsg.clear();
  FcMsg = 0;
  // Null only on the first call, made by the constructor. Each document with a protocol's key is
  // reset, not just the first, so no result of the earlier reply stays on it.
  if (FNFeRetorno) {
    for (const TProtDFeCollectionItem& protocolo : FNFeRetorno->ProtDFe) {
      const std::string chave = KeepDigits(protocolo.chDFe);
      for (int i = 0; i < FNotasFiscais.Count(); ++i) {
        NotaFiscal& nota = FNotasFiscais.Items(i);
        if (nota.NumID() != chave) continue;
        TProcNFe& procNFe = nota.NFe().procNFe;
        procNFe.verAplic.clear();
        procNFe.chNFe.clear();
        procNFe.dhRecbto = 0;
        procNFe.nProt.clear();
        procNFe.digVal.clear();
        procNFe.cStat = 0;
        procNFe.xMotivo.clear();
        procNFe.cMsg = 0;
        procNFe.xMsg.clear();
      }
    }
  }
  // From here on the pointer is never null, which the accessor, TratarResposta and the log rely
  // on.
  FNFeRetorno = std::make_unique<TRetConsReciDFe>("NFe");
}

bool TNFeRetRecepcao::Executar() {
  OrvNFe().SetStatus(TStatusOrvNFe::stNFeRetRecepcao);
  // A destructor sets the idle status, so it is restored on a normal return and when a request
  // throws.
  struct Ocioso {
    TOrvNFe& nfe;
    ~Ocioso() { nfe.SetStatus(TStatusOrvNFe::stIdle); }
  } ocioso{OrvNFe()};

  const TWebServicesConf& webServices = FPConfiguracoes.WebServices();
  // An interval of 0 or 200 becomes 1000 ms; one of 3000 stays.
  const std::chrono::milliseconds intervalo(
      std::max(webServices.IntervaloTentativas(), kIntervaloMinimoMs));
  const int tentativas =
      webServices.Tentativas() <= 0 ? kTentativasPadrao : webServices.Tentativas();

  FAguardar(std::chrono::milliseconds(webServices.AguardarConsultaRet()));
  // The request comes first in the condition, so it runs once more than the waits: with 5 repeats,
  // n goes from 0 to 4 with a wait each time, and the sixth question ends the loop whatever its
  // answer.
  for (int n = 0; TNFeServicoLote::Executar() && n < tentativas; ++n) FAguardar(intervalo);
  // FcStat is tested before the call because AnexarProtocolos replaces it. A lot still at 105
  // after the last question gives false.
  return FcStat == 104 && AnexarProtocolos();
}

void TNFeRetRecepcao::DefinirServicoEAction() {
  DefinirServicoEActionLote("NfeRetRecepcao2", "NfeRetAutorizacao", "NFeRetAutorizacao4",
                            "nfeRetAutorizacaoLote");
}

void TNFeRetRecepcao::DefinirDadosMsg() {
  TConsReciDFe consulta(FPVersaoServico, "xmlns=\"" + std::string(kNFeNamespace) + "\"", "NFe");
  // Needs FPVersaoServico and FTpAmb, which DefinirURL sets, so it must run after that.
  consulta.tpAmb = FTpAmb;
  consulta.nRec = Recibo();
  AplicarOpcoes(consulta.Gerador.Opcoes);
  consulta.GerarXML();
  FPDadosMsg = consulta.Gerador.ArquivoFormatoXML;
}

bool TNFeRetRecepcao::TratarResposta() {
  ExtrairResposta(kElementosResultado);
  // Some authorities send the reply as escaped text; a reply in markup keeps its entities, which
  // the protocol elements carry into the processed documents.
  const bool escapada = FPRetWS.find('<') == std::string::npos;
  FNFeRetorno->Leitor.SetArquivo(
      DecodeUtf8OrAnsi(escapada ? ConvertXmlEntities(FPRetWS, true, true) : FPRetWS));
  if (!FNFeRetorno->LerXML()) return RespostaIlegivel();

  const TRetConsReciDFe& retorno = *FNFeRetorno;
  Fversao = retorno.versao;
  FTpAmb = retorno.tpAmb;
  FverAplic = retorno.verAplic;
  FcStat = retorno.cStat;
  FcUF = retorno.cUF;
  FcMsg = retorno.cMsg;
  FxMsg = retorno.xMsg;
  FxMotivo = retorno.xMotivo;
  FPMsg = FxMotivo;
  return FcStat == 105;
}

void TNFeRetRecepcao::EncerrarServico() {
  OrvNFe().SSL().SetSSLType(FOldSSLType);
  // PrepararServico may have emptied the header for a 4.00 lot, so the stored one is put back.
  FPHeaderElement = FOldHeaderElement;
}

bool TNFeRetRecepcao::AnexarProtocolos() {
  const TProtDFeCollection& protocolos = FNFeRetorno->ProtDFe;
  if (protocolos.Count() > 0) {
    FxMotivo = protocolos.Items(0).xMotivo;
    FPMsg = FxMotivo;
  }
  for (const TProtDFeCollectionItem& protocolo : protocolos) {
    NotaFiscal* nota = NotaDoProtocolo(protocolo.chDFe, protocolo.digVal, protocolo.cStat);
    // A protocol whose key is not in the list is skipped, and the others are still attached.
    if (nota == nullptr) continue;
    TProcNFe& procNFe = nota->NFe().procNFe;
    CopiarProtocolo(protocolo, procNFe);
    procNFe.tpAmb = protocolo.tpAmb;
    procNFe.verAplic = protocolo.verAplic;
    procNFe.XML_prot = protocolo.XMLprotDFe;
    if (GuardaComProtocolo(protocolo.cStat)) GerarNFeProcessada(*nota, protocolo.XMLprotDFe);
  }

  bool algumaConfirmada = false;
  std::string naoConfirmadas;
  // Goes over the whole list, so documents the reply did not mention are reported too. Number 15
  // with status 204 gives a line starting "15->204-".
  for (int i = 0; i < FNotasFiscais.Count(); ++i) {
    const NotaFiscal& nota = FNotasFiscais.Items(i);
    if (nota.Confirmada()) {
      algumaConfirmada = true;
    } else {
      naoConfirmadas += std::to_string(nota.NFe().Ide.nNF) + "->" + std::to_string(nota.cStat()) +
                        "-" + nota.Msg() + "\r\n";
    }
  }
  if (!naoConfirmadas.empty()) FPMsg = "Nota(s) não confirmadas:\r\n" + naoConfirmadas;

  // Replaces the lot's 104 with the first protocol's own status, so cStat() then speaks of that
  // document, not the lot.
  if (protocolos.Count() > 0) {
    const TProtDFeCollectionItem& primeiro = protocolos.Items(0);
    FChaveNFe = primeiro.chDFe;
    FProtocolo = primeiro.nProt;
    FcStat = primeiro.cStat;
  }
  return algumaConfirmada;
}

std::string TNFeRetRecepcao::MontarMensagemLog() {
  // Uses the parsed reply and not the members, so the log shows the lot's status even after FcStat
  // has been replaced.
  const TRetConsReciDFe& r = *FNFeRetorno;
  return "Versão Layout: " + r.versao + " \r\nAmbiente: " + TipoAmbienteToStr(r.tpAmb) +
         " \r\nVersão Aplicativo: " + r.verAplic + " \r\nRecibo: " + r.nRec +
         " \r\nStatus Código: " + std::to_string(r.cStat) + " \r\nStatus Descrição: " + r.xMotivo +
         " \r\nUF: " + CodigoUFToSigla(r.cUF) + " \r\ncMsg: " + std::to_string(r.cMsg) +
         " \r\nxMsg: " + r.xMsg + " \r\n";
}

}  // namespace orv
