/*
 * Carries one SOAP call to the tax authority from configuration to parsed reply. Executar drives
 * virtual steps that pass their results on through shared FP fields: address and names feed the
 * envelope, the envelope feeds the post, and the raw reply feeds the extraction of the result
 * element. Since each step relies on fields set by earlier ones, the order matters. The NF-e layer
 * adds the lookup in the service table and the component's status, and puts back after the call
 * what it changed for it. Helpers for signing, for joining a protocol to a document and for
 * wording HTTP errors serve the concrete services.
 */
#include "nfe/services/web_service.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "dfe/fiscal/access_key.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/gerador.h"
#include "dfe/xml/xml_text.h"
#include "dfe/xml/xml_writer.h"
#include "nfe/model/proc_nfe.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "platform/http_client.h"

namespace orv {

namespace {

struct PalavrasHTTP {
  int status;
  std::string_view palavras;
};

// The array size is written out: a further row does not compile until the 12 is raised, and
// raising it too far leaves rows with status 0 and no words.
constexpr std::array<PalavrasHTTP, 12> kPalavrasHTTP = {{
    {400, "SEFAZ recusou a requisição como malformada"},
    {401, "SEFAZ recusou o acesso: confira o certificado digital"},
    {403, "SEFAZ recusou o acesso: confira o certificado digital e o ambiente"},
    {404, "Serviço da SEFAZ não encontrado no endereço configurado"},
    {405, "Serviço da SEFAZ não aceita a requisição nesse endereço"},
    {408, "SEFAZ não recebeu a requisição a tempo"},
    {413, "SEFAZ recusou a requisição por ser grande demais"},
    {429, "SEFAZ limitou as requisições deste computador; tente mais tarde"},
    {500, "Erro interno no servidor da SEFAZ"},
    {502, "SEFAZ indisponível: falha no servidor intermediário"},
    {503, "SEFAZ indisponível"},
    {504, "SEFAZ não respondeu a tempo"},
}};

}  // namespace

// An exact row wins over the class texts, so the table is searched first. 503 finds its own row;
// 507 has none and gives "Falha no servidor da SEFAZ (HTTP 507)"; 302 falls through to the last
// line as an unexpected reply.
std::string RespostaHTTPEmPalavras(int status) {
  if (status == 0 || (status >= 200 && status < 300)) return {};
  const std::string codigo = " (HTTP " + std::to_string(status) + ")";
  const auto linha = std::ranges::find(kPalavrasHTTP, status, &PalavrasHTTP::status);
  if (linha != kPalavrasHTTP.end()) return std::string(linha->palavras) + codigo;
  if (status >= 500 && status < 600) return "Falha no servidor da SEFAZ" + codigo;
  if (status >= 400 && status < 500) return "SEFAZ recusou a requisição" + codigo;
  return "Resposta inesperada do servidor da SEFAZ" + codigo;
}

namespace {

constexpr const char* kAtributosEnvelope =
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"";

// The content goes in as it is, without escaping, so it must already be XML. The service name
// becomes the default namespace of the element.
std::string ElementoComServico(const std::string& nome, const std::string& servico,
                               const std::string& conteudo) {
  return "<" + nome + " xmlns=\"" + servico + "\">" + conteudo + "</" + nome + ">";
}

// The options both writers share, from the configuration.
template <class Opcoes>
void CopiarOpcoes(const TConfiguracoes& conf, Opcoes& opcoes) {
  const TGeralConf& geral = conf.Geral();
  opcoes.FormatoAlerta = geral.FormatoAlerta();
  opcoes.RetirarAcentos = geral.RetirarAcentos();
  opcoes.RetirarEspacos = geral.RetirarEspacos();
  opcoes.IdentarXML = geral.IdentarXML();
  opcoes.QuebraLinha = conf.WebServices().QuebradeLinha();
}

// Transport failures that come before any byte of the request leaves, as the internal code of
// the component's OnTransmit tells them.
bool FalhaAntesDaConexao(int erroInterno) {
  // A code missing from this list counts as "may have reached the server", the cautious answer.
  // Add one only if it proves that no part of the request was sent.
  static constexpr int kAntesDaConexao[] = {
      http_error::kConnectionRefused,      http_error::kHostNotFound,
      http_error::kProxyRefused,           http_error::kInvalidUrl,
      http_error::kUnrecognizedScheme,     http_error::kInvalidRequest,
      http_error::kClientCertificateError, http_error::kServerCertificateInvalid};
  return std::ranges::find(kAntesDaConexao, erroInterno) != std::end(kAntesDaConexao);
}

}  // namespace

// ---- TDFeWebService ----

TDFeWebService::TDFeWebService(TOrvDFe& AOwner)
    : FPSoapVersion("soap12"),
      FPSoapEnvelopeAtributtes(kAtributosEnvelope),
      FPHeaderElement("nfeCabecMsg"),
      FPBodyElement("nfeDadosMsg"),
      FPConfiguracoes(AOwner.Configuracoes()),
      FPDFeOwner(AOwner) {
  // Virtual calls in a constructor do not reach derived classes, hence the qualified name here and
  // a Clear call in each derived constructor.
  TDFeWebService::Clear();
}

void TDFeWebService::Clear() {
  FPPodeTerChegado = false;
  FPCodigoHTTP = 0;
  FPDadosMsg.clear();
  FPRetornoWS.clear();
  FPRetWS.clear();
  FPMsg.clear();
}

// PrepararServico stays outside the try because EncerrarServico restores values that the NF-e
// layer saves only at the end of its preparation; restoring after a failed preparation would write
// back stale ones. Once preparation is done, EncerrarServico runs on success and on failure alike.
bool TDFeWebService::Executar() {
  FazerLog("Inicio " + ClassName(), false);
  PrepararServico();
  bool resultado = false;
  try {
    DefinirDadosMsg();
    MontarEnvelopeSoap();
    GravarArquivosEnvio();
    try {
      TransmitirEnvelope();
      try {
        resultado = TratarResposta();
      } catch (...) {
        // Log and reply files are written before the exception goes on, so a reply that could not
        // be read can still be examined.
        FazerLog(MontarMensagemLog(), true);
        GravarArquivosResposta();
        throw;
      }
      FazerLog(MontarMensagemLog(), true);
      GravarArquivosResposta();
    } catch (const EOrvDFeException& e) {
      // The reply may already have been read with success when writing the log or the files
      // throws, so a true result has to be withdrawn.
      resultado = false;
      TratarFalha(e);
    } catch (const std::exception& e) {
      resultado = false;
      // Other exceptions are reported under the service's own text, whereas the component's
      // exceptions above keep their message and type.
      GerarException(MontarMensagemErro(e), &e);
    }
  } catch (...) {
    EncerrarServico();
    throw;
  }
  EncerrarServico();
  return resultado;
}

void TDFeWebService::TratarFalha(const std::exception& E) {
  bool tratado = false;
  FPDFeOwner.FazerLog("ERRO: " + std::string(E.what()), tratado);
  // Rethrows the exception being handled with its real type, so a time-out stays a time-out. It
  // needs an active handler: called outside a catch block, this line would end the program.
  if (!tratado) throw;
}

void TDFeWebService::FazerLog(const std::string& Msg, bool Exibir) {
  if (Msg.empty()) return;
  bool tratado = false;
  FPDFeOwner.FazerLog(Msg, tratado);
  if (!tratado && Exibir && FPConfiguracoes.WebServices().Visualizar() &&
      FPDFeOwner.ExibirMensagem()) {
    FPDFeOwner.ExibirMensagem()(Msg);
  }
}

void TDFeWebService::GerarException(const std::string& Msg, const std::exception* E) {
  FPDFeOwner.GerarException(Msg, E);
}

// The address comes before the names because the NF-e DefinirURL empties FPServico and
// FPSoapAction and refills them from the table; run later, it would wipe what
// DefinirServicoEAction had set.
void TDFeWebService::PrepararServico() {
  Clear();
  DefinirURL();
  if (FPURL.empty()) GerarException("URL não definida para: " + ClassName());
  DefinirServicoEAction();
  if (FPServico.empty()) GerarException("Servico não definido para: " + ClassName());
  if (FPSoapAction.empty()) GerarException("SoapAction não definido para: " + ClassName());
  // Comes after the check for an empty action, so that a service which wants no action can say so
  // with "*" and is not reported as undefined.
  if (FPSoapAction == "*") FPSoapAction.clear();
}

// Like the base DefinirURL, DefinirDadosMsg, GerarVersaoDadosSoap and TratarResposta, this only
// reports that the concrete class lacks the step.
void TDFeWebService::DefinirServicoEAction() {
  FPServico.clear();
  FPSoapAction.clear();
  GerarException("DefinirServicoEAction não implementado para: " + ClassName());
}

void TDFeWebService::DefinirURL() {
  GerarException("DefinirURL não implementado para: " + ClassName());
}

void TDFeWebService::DefinirDadosMsg() {
  FPDadosMsg.clear();
  GerarException("DefinirDadosMsg não implementado para: " + ClassName());
}

// Header and body elements both take FPServico as their namespace, so the names must be settled by
// now. An empty FPHeaderElement leaves out the whole SOAP header, and with it the state and
// version that MontarCabecalho supplies.
void TDFeWebService::MontarEnvelopeSoap() {
  std::string envelope = "<" + FPSoapVersion + ":Envelope " + FPSoapEnvelopeAtributtes + ">";
  if (!FPHeaderElement.empty()) {
    envelope += "<" + FPSoapVersion + ":Header>" +
                ElementoComServico(FPHeaderElement, FPServico, MontarCabecalho()) + "</" +
                FPSoapVersion + ":Header>";
  }
  envelope += "<" + FPSoapVersion + ":Body>" +
              ElementoComServico(FPBodyElement, FPServico, FPDadosMsg) + "</" + FPSoapVersion +
              ":Body></" + FPSoapVersion + ":Envelope>";
  FPEnvelopeSoap = std::move(envelope);
}

std::string TDFeWebService::MontarCabecalho() {
  return MontarUFCabecalho() + GerarVersaoDadosSoap();
}

std::string TDFeWebService::GerarVersaoDadosSoap() {
  GerarException("GerarVersaoDadosSoap não implementado para: " + ClassName());
  return {};
}

std::string TDFeWebService::MontarUFCabecalho() {
  return "<cUF>" + std::to_string(FPConfiguracoes.WebServices().UFCodigo()) + "</cUF>";
}

std::string TDFeWebService::PrefixoNomeArquivo() {
  return FormatCompactDateTime(FPDFeOwner.SSL().GetClock().Now());
}

void TDFeWebService::Gravar(const std::string& Prefixo, const std::string& Sufixo,
                            const std::string& Conteudo, bool ConteudoEhUTF8) {
  // Diagnostic copies, filed by month (yyyymm) as the documents are.
  const std::string pasta = WithTrailingBackslash(FPConfiguracoes.Arquivos().PathSalvar()) +
                            FormatDateTime("yyyymm", FPDFeOwner.SSL().GetClock().Now());
  // The name is prefix, hyphen, suffix: for the status service it ends in "-ped-sta.xml" for the
  // request and "-sta-soap.xml" for the raw reply.
  FPDFeOwner.Gravar(Prefixo + "-" + Sufixo, Conteudo, pasta, ConteudoEhUTF8,
                    TOrvDFe::TGravacao::Diagnostico);
}

void TDFeWebService::GravarArquivosEnvio() {
  if (FPArqEnv.empty()) return;
  // Taken once so that both files of the request share it. The reply files ask for a prefix of
  // their own, so with the default, time-based one the two pairs can differ by the duration of the
  // post.
  const std::string prefixo = PrefixoNomeArquivo();
  if (FPConfiguracoes.Geral().Salvar()) {
    Gravar(prefixo, FPArqEnv + ".xml", FPDadosMsg, XmlHasSignature(FPDadosMsg));
  }
  if (FPConfiguracoes.WebServices().Salvar()) {
    // At this point the envelope does not yet have the UTF-8 declaration that TransmitirEnvelope
    // adds to unsigned ones, so the saved copy can differ from the sent text in that.
    Gravar(prefixo, FPArqEnv + "-soap.xml", FPEnvelopeSoap, XmlHasSignature(FPEnvelopeSoap));
  }
}

void TDFeWebService::GravarArquivosResposta() {
  if (FPArqResp.empty()) return;
  const std::string prefixo = PrefixoNomeArquivo();
  if (FPConfiguracoes.Geral().Salvar()) Gravar(prefixo, FPArqResp + ".xml", FPRetWS, true);
  if (FPConfiguracoes.WebServices().Salvar()) {
    Gravar(prefixo, FPArqResp + "-soap.xml", FPRetornoWS, true);
  }
}

void TDFeWebService::TransmitirEnvelope() {
  FPRetWS.clear();
  FPRetornoWS.clear();
  // Reset before the certificate check: if that check throws, nothing was posted and the answer
  // must be false.
  FPPodeTerChegado = false;

  const TCertificadosConf& certificados = FPConfiguracoes.Certificados();
  // With none of the three certificate sources set there is no configured certificate to test, and
  // the expiry check is skipped.
  const bool configurado = !certificados.NumeroSerie().empty() ||
                           !certificados.DadosPFX().empty() || !certificados.ArquivoPFX().empty();
  TDFeSSL& ssl = FPDFeOwner.SSL();
  if (configurado && certificados.VerificarValidade()) {
    // One renewed since it was read is read again first.
    ssl.AtualizarCertificado();
    const TDateTime vencimento = ssl.CertDataVenc();
    if (ssl.GetClock().Now() > vencimento) {
      throw EOrvDFeException("Data de Validade do Certificado já expirou: " +
                             FormatDateSlashed("DD/MM/YYYY", vencimento));
    }
  }

  // An empty MIME type counts as XML. A signed envelope is sent exactly as built, since altering
  // signed text can invalidate its signature.
  if ((FPMimeType.empty() || LowerAscii(FPMimeType).find("xml") != std::string::npos) &&
      !FPEnvelopeSoap.empty() && !XmlHasSignature(FPEnvelopeSoap)) {
    FPEnvelopeSoap = EnsureUtf8XmlDeclaration(FPEnvelopeSoap);
  }

  // The handler's Retentar repeats the post, at most kMaximoEnviosPorChamada posts in all. The
  // call may have reached the server once any of its posts may have.
  const TOrvDFeOnTransmit& onTransmit = FPDFeOwner.OnTransmit();
  for (int envio = 1;; ++envio) {
    bool retentar = false;
    bool tratado = false;
    // Emptied for each post, so that a retry does not inherit part of the reply from the failed
    // one.
    FPRetWS.clear();
    FPRetornoWS.clear();
    int codigoHTTP = 0;
    int erroInterno = 0;
    bool chegou = true;  // whether this post may have reached the server
    try {
      if (onTransmit) {
        onTransmit(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType, FPRetornoWS, codigoHTTP,
                   erroInterno);
        // The hook reports failure through a code; raising it here sends both ways of posting
        // through the same error handling below.
        if (erroInterno != 0) throw EOrvDFeException("Erro ao Transmitir");
      } else {
        // Codes and evidence of this post alone, whichever way the facade sent it.
        const auto lerEnvio = [&] {
          const TResultadoEnvio& resultado = ssl.UltimoEnvio();
          codigoHTTP = resultado.CodigoHTTP;
          erroInterno = resultado.ErroInterno;
          chegou = resultado.PodeTerChegado;
        };
        try {
          FPRetornoWS = ssl.Enviar(FPEnvelopeSoap, FPURL, FPSoapAction, FPMimeType,
                                   FPAuthorizationHeader, FPValidateReturnCode);
        } catch (...) {
          // The codes have to be read before the exception leaves, because the handler below
          // decides and reports with them.
          lerEnvio();
          throw;
        }
        lerEnvio();
      }
      FPPodeTerChegado = FPPodeTerChegado || chegou;
      FPCodigoHTTP = codigoHTTP;
      return;
    } catch (const std::exception&) {
      // The user's hook tells no transport facts: its internal code alone says whether the post
      // failed before the connection.
      if (onTransmit) chegou = !FalhaAntesDaConexao(erroInterno);
      // Accumulates over the posts and never goes back to false within a call. If the first post
      // broke off after sending and the second was refused a connection, the message may still
      // have arrived, so the result stays true.
      FPPodeTerChegado = FPPodeTerChegado || chegou;
      FPCodigoHTTP = codigoHTTP;
      if (const TOrvDFeOnTransmitError& onErro = FPDFeOwner.OnTransmitError()) {
        onErro(codigoHTTP, erroInterno, FPURL, FPEnvelopeSoap, FPSoapAction, retentar, tratado);
      }
      // Checked ahead of the handler's answers, so a time-out ends the call even if the handler
      // asked for a retry or marked the error as handled.
      if (erroInterno == kErroInternoTimeOut) {
        throw EOrvDFeExceptionTimeOut("Connection Time Out");
      }
      // With the limit of 5, a retry is granted after posts 1 to 4; after the fifth the request is
      // ignored and the error is raised unless it was marked as handled.
      if (retentar && envio < kMaximoEnviosPorChamada) continue;
      if (!tratado) throw;
      // A handled error returns normally with an empty reply, and Executar goes on to
      // TratarResposta. A service that calls ExtrairResposta then fails there with the
      // missing-reply message.
      FPRetornoWS.clear();
      return;
    }
  }
}

bool TDFeWebService::TratarResposta() {
  GerarException("TratarResposta não implementado para: " + ClassName());
  return false;
}

void TDFeWebService::EncerrarServico() {}

void TDFeWebService::ExtrairResposta(const std::vector<std::string>& ElementosResultado) {
  FPRetWS = ExtractFirstTagContent(ElementosResultado, FPRetornoWS, true, true, false);
  ExigirResposta();
}

// Throws the component's exception type, so Executar treats it through TratarFalha and the excerpt
// of the raw reply reaches the log.
void TDFeWebService::ExigirResposta() {
  if (!FPRetWS.empty()) return;
  std::string texto = "Erro ao obter resposta do webservice.";
  if (!FPRetornoWS.empty()) texto += "\r\n" + ReplyExcerpt(FPRetornoWS);
  throw EOrvDFeException(texto);
}

// Unlike ExigirResposta this does not throw: TratarResposta can return its value directly, and the
// call ends as an ordinary false with the reason in FPMsg.
bool TDFeWebService::RespostaIlegivel() {
  FPMsg = "Erro ao obter resposta do webservice.\r\n" + ReplyExcerpt(FPRetWS);
  return false;
}

std::string TDFeWebService::PrefixoWsdl() {
  return FPDFeOwner.GetNameSpaceURI() + "/wsdl/";
}

void TDFeWebService::AssinarDadosMsg(const std::string& ConteudoXML, const std::string& docElement,
                                     const std::string& infElement, const std::string& MsgErro,
                                     const std::string& SignatureNode,
                                     const std::string& SelectionNamespaces,
                                     const std::string& IdSignature) {
  try {
    FPDadosMsg = FPDFeOwner.SSL().Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                          SelectionNamespaces, IdSignature);
  } catch (const std::exception& e) {
    // Only the text of the signing error is carried over; the line break is added just when there
    // is a message to put in front of it.
    std::string texto = MsgErro;
    if (!texto.empty()) texto += "\r\n";
    GerarException(texto + e.what());
  }
}

void TDFeWebService::AplicarOpcoes(TGeradorOpcoes& Opcoes) {
  CopiarOpcoes(FPConfiguracoes, Opcoes);
  TimeZoneConfInstance().Assign(FPConfiguracoes.WebServices().TimeZoneConf());
}

void TDFeWebService::AplicarOpcoes(TOrvXmlWriterOptions& Opcoes) {
  CopiarOpcoes(FPConfiguracoes, Opcoes);
}

// ---- TNFeWebService ----

TNFeWebService::TNFeWebService(TOrvNFe& AOwner)
    : TDFeWebService(AOwner), FPConfiguracoesNFe(AOwner.Configuracoes()), FOrvNFe(AOwner) {
  // Clear does not touch the layout, so this one stands until a derived class sets its own.
  FPLayout = TLayOut::LayNfeStatusServico;
  TNFeWebService::Clear();
}

// Resets status and certificate use at the start of each call; a derived Clear that wants other
// values must set them after calling this one.
void TNFeWebService::Clear() {
  TDFeWebService::Clear();
  FPStatus = TStatusOrvNFe::stIdle;
  FOrvNFe.SSL().SetUseCertificateHTTP(true);
}

void TNFeWebService::PrepararServico() {
  TDFeWebService::PrepararServico();
  FOldSSLType = FOrvNFe.SSL().SSLType();
  // Saved before the next line may empty it. Layout 4.00 sends no SOAP header, but the object is
  // reused, and a later call under 3.10 needs the element name again.
  FOldHeaderElement = FPHeaderElement;
  if (FPConfiguracoesNFe.Geral().VersaoDF() > TpcnVersaoDF::ve310) FPHeaderElement.clear();
  FOrvNFe.SetStatus(FPStatus);
}

// Expects the values saved by PrepararServico. It undoes changes of SSL type made during the call
// and returns the component to idle, also after a failure.
void TNFeWebService::EncerrarServico() {
  FOrvNFe.SSL().SetSSLType(FOldSSLType);
  FPHeaderElement = FOldHeaderElement;
  FOrvNFe.SetStatus(TStatusOrvNFe::stIdle);
}

// Everything is emptied first so that nothing from the previous call survives a table entry that
// lacks a value. LerServicoDeParams fills its arguments by reference, and a version of 4 is then
// written as "4.00".
void TNFeWebService::DefinirURL() {
  FPVersaoServico.clear();
  FPURL.clear();
  FPServico.clear();
  FPSoapAction.clear();
  double versao = 0;
  FOrvNFe.LerServicoDeParams(FPLayout, versao, FPURL, FPServico, FPSoapAction);
  FPVersaoServico = FormatFloat("0.00", versao);
}

std::string TNFeWebService::GerarVersaoDadosSoap() {
  if (FPVersaoServico.empty()) FPVersaoServico = FOrvNFe.LerVersaoDeParams(FPLayout);
  return "<versaoDados>" + FPVersaoServico + "</versaoDados>";
}

void TNFeWebService::DefinirServicoEActionPadrao(const std::string& NomeServico,
                                                 const std::string& Operacao) {
  // The service is settled first because the default action is built from it, even when the
  // service came from the table. With both empty, "NFeStatusServico4" and "nfeStatusServicoNF"
  // give an action ending in "/wsdl/NFeStatusServico4/nfeStatusServicoNF".
  if (FPServico.empty()) FPServico = PrefixoWsdl() + NomeServico;
  if (FPSoapAction.empty()) FPSoapAction = FPServico + "/" + Operacao;
}

// Builds the joined text in a separate object and touches Nota only after GerarXML succeeds. On
// failure the generator's alerts, separated by "; ", become the reasons in the exception.
void TNFeWebService::JuntarProtocolo(NotaFiscal& Nota, const std::string& XMLNFe,
                                     const std::string& XMLprot, const std::string& Versao) {
  TProcNFe processada;
  processada.XML_NFe = XMLNFe;
  processada.XML_prot = XMLprot;
  processada.Versao = Versao;
  AplicarOpcoes(processada.Gerador.Opcoes);
  if (!processada.GerarXML()) {
    std::string motivos;
    for (const std::string& alerta : processada.Gerador.ListaDeAlertas) {
      motivos += (motivos.empty() ? "" : "; ") + alerta;
    }
    throw EOrvNFeException("Não foi possível juntar o protocolo ao XML da nota " + Nota.NumID() +
                           ": " + motivos);
  }
  Nota.SetXMLOriginal(processada.Gerador.ArquivoFormatoXML);
  Nota.ConfirmarBemFormado();  // the processed text is refused unless well formed
}

// The configured model is the answer both for a blank key and for one whose model code is not
// recognised, so a caller gets a usable model without checking the key first.
TpcnModeloDF TNFeWebService::ModeloPelaChave(const std::string& Chave) const {
  const std::string chave = Trim(Chave);
  if (!chave.empty()) {
    bool ok = false;
    const TpcnModeloDF modelo = StrToModeloDF(ok, AccessKeyModel(chave));
    if (ok) return modelo;
  }
  return FPConfiguracoesNFe.Geral().ModeloDF();
}

}  // namespace orv
