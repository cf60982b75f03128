#pragma once

// The base of every tax-authority web-service call: one object per service, reused for each call.
// Executar runs the fixed sequence (address and names, message, SOAP 1.2 envelope, request files,
// HTTPS post with the client certificate, result element, reply reading, log and response files)
// and reports failures in the component's convention; a concrete service fills in the variable
// steps. The raw request (DadosMsg, EnvelopeSoap) and reply (RetornoWS, RetWS) stay readable until
// the next call.
//
// Deriving a service:
//   - set ArqEnv/ArqResp (and the outputs) in Clear, after calling the inherited Clear, and call
//     that Clear at the end of the constructor (a base constructor reaches only its own Clear);
//   - DefinirServicoEAction sets Servico and SoapAction (DefinirServicoEActionPadrao for the
//     names of layout 4.00);
//   - DefinirDadosMsg sets DadosMsg; TratarResposta calls ExtrairResposta with the service's
//     result elements, reads RetWS and returns the call's result;
//   - MontarMensagemLog and MontarMensagemErro give the service's texts; PrefixoNomeArquivo the
//     prefix of its files (the time of the call by default).

#include <exception>
#include <string>
#include <vector>

#include "dfe/security/ssl.h"
#include "nfe/model/enums.h"

namespace orv {

class NotaFiscal;
class TConfiguracoes;
class TConfiguracoesNFe;
class TOrvDFe;
class TOrvNFe;
class TOrvXmlWriterOptions;
struct TGeradorOpcoes;

// Most posts of one call when the transmit-error handler keeps asking for another try.
inline constexpr int kMaximoEnviosPorChamada = 5;

// What an HTTP status of the authority's server means, in a person's words with the code
// ("SEFAZ indisponível (HTTP 503)"); a status the table lacks is named by its class and code.
// Empty for no status (0: nothing came back) and for a success (2xx).
std::string RespostaHTTPEmPalavras(int status);

class TDFeWebService {
 public:
  explicit TDFeWebService(TOrvDFe& AOwner);
  TDFeWebService(const TDFeWebService&) = delete;
  TDFeWebService& operator=(const TDFeWebService&) = delete;
  virtual ~TDFeWebService() = default;

  // The class name that messages and the log show.
  virtual std::string ClassName() const { return "TDFeWebService"; }

  // Empties DadosMsg, RetornoWS, RetWS and Msg.
  virtual void Clear();
  // One call. True when the service's reply reading says so; false otherwise or after a failure
  // that the log handler took over. Network, certificate, table and reading failures raise
  // EOrvDFeException (EOrvDFeExceptionTimeOut for a time-out), each logged first as "ERRO: ".
  virtual bool Executar();

  const std::string& SoapVersion() const { return FPSoapVersion; }
  const std::string& SoapEnvelopeAtributtes() const { return FPSoapEnvelopeAtributtes; }
  const std::string& HeaderElement() const { return FPHeaderElement; }
  const std::string& BodyElement() const { return FPBodyElement; }
  const std::string& DadosMsg() const { return FPDadosMsg; }
  // The envelope as sent (with the UTF-8 declaration when it carries no signature).
  const std::string& EnvelopeSoap() const { return FPEnvelopeSoap; }
  const std::string& RetornoWS() const { return FPRetornoWS; }
  const std::string& RetWS() const { return FPRetWS; }
  const std::string& Msg() const { return FPMsg; }
  const std::string& URL() const { return FPURL; }
  const std::string& VersaoServico() const { return FPVersaoServico; }
  const std::string& ArqEnv() const { return FPArqEnv; }
  const std::string& ArqResp() const { return FPArqResp; }
  const std::string& Servico() const { return FPServico; }
  const std::string& SoapAction() const { return FPSoapAction; }
  const std::string& MimeType() const { return FPMimeType; }
  const std::string& AuthorizationHeader() const { return FPAuthorizationHeader; }
  bool ValidateReturnCode() const { return FPValidateReturnCode; }
  // Whether the last call's message may have reached the server in any of its posts (the
  // transmit-error handler may have asked for more). False only with the transport's proof that
  // no byte of the message left in any post (nothing connected, an abort or stop before the
  // transfer, a failure before the post such as an expired certificate), or when the only
  // answers were HTTP 503 (not taken). Nothing of an earlier call counts. Through the component's
  // OnTransmit, which tells no such facts, a post counts as reached unless its internal code is
  // a failure before the connection (refused, name not resolved, proxy, certificates, address).
  bool PodeTerChegado() const { return FPPodeTerChegado; }
  // The HTTP status the server answered the last post of this call with (an error status
  // included); 0 when nothing came back or nothing was posted. Nothing of an earlier call counts.
  int CodigoHTTP() const { return FPCodigoHTTP; }

 protected:
  // Logs a non-empty line; shown in the platform's dialog as well when Exibir is set, the handler
  // did not take it over and WebServices.Visualizar is set.
  virtual void FazerLog(const std::string& Msg, bool Exibir);
  // The component's error convention (TOrvDFe::GerarException).
  virtual void GerarException(const std::string& Msg, const std::exception* E = nullptr);
  // Clear, address, service names, their checks; a SOAP action "*" means none.
  virtual void PrepararServico();
  virtual void DefinirServicoEAction();
  virtual void DefinirURL();
  virtual void DefinirDadosMsg();
  virtual void MontarEnvelopeSoap();
  virtual void GravarArquivosEnvio();
  // Certificate validity, then the post (through the component's OnTransmit when set, else the
  // facade), with the transmit-error handler asked on a failure.
  virtual void TransmitirEnvelope();
  virtual bool TratarResposta();
  virtual void GravarArquivosResposta();
  virtual void EncerrarServico();
  // "Erro ao obter resposta do webservice." (with the raw reply below) when RetWS is empty.
  virtual void ExigirResposta();
  // Msg for a reply its reader cannot read (no status to report): the text of a missing reply,
  // followed by the reply. Returns false, the service's result.
  bool RespostaIlegivel();
  // The component's namespace followed by "/wsdl/".
  virtual std::string PrefixoWsdl();
  // DadosMsg := the text signed by the facade; a failure goes through GerarException with MsgErro
  // in front of its message.
  virtual void AssinarDadosMsg(const std::string& ConteudoXML, const std::string& docElement,
                               const std::string& infElement, const std::string& MsgErro,
                               const std::string& SignatureNode = {},
                               const std::string& SelectionNamespaces = {},
                               const std::string& IdSignature = {});
  virtual std::string MontarMensagemLog() { return {}; }
  virtual std::string MontarMensagemErro(const std::exception&) { return {}; }
  // MontarUFCabecalho followed by GerarVersaoDadosSoap.
  virtual std::string MontarCabecalho();
  virtual std::string GerarVersaoDadosSoap();
  // "<cUF>" + WebServices.UFCodigo + "</cUF>".
  virtual std::string MontarUFCabecalho();
  // The time of the call as "yyyymmddhhnnss".
  virtual std::string PrefixoNomeArquivo();

  // The configuration's alert format, accent and blank removal, indentation and line-break text
  // into the options; the generator form also sets the process-wide time zone.
  void AplicarOpcoes(TGeradorOpcoes& Opcoes);
  void AplicarOpcoes(TOrvXmlWriterOptions& Opcoes);
  // RetWS := the trimmed content of the first of the result elements found in RetornoWS (any
  // case, any namespace prefix), then ExigirResposta.
  void ExtrairResposta(const std::vector<std::string>& ElementosResultado);

  std::string FPSoapVersion;
  std::string FPSoapEnvelopeAtributtes;
  std::string FPHeaderElement;
  std::string FPBodyElement;
  std::string FPDadosMsg;
  std::string FPEnvelopeSoap;
  std::string FPRetornoWS;
  std::string FPRetWS;
  std::string FPMsg;
  std::string FPURL;
  std::string FPVersaoServico;
  bool FPPodeTerChegado = false;
  int FPCodigoHTTP = 0;
  TConfiguracoes& FPConfiguracoes;
  TOrvDFe& FPDFeOwner;
  std::string FPArqEnv;
  std::string FPArqResp;
  std::string FPServico;
  std::string FPSoapAction;
  std::string FPMimeType;
  std::string FPAuthorizationHeader;
  bool FPValidateReturnCode = true;

 private:
  // One file of the request or reply, when its suffix is set.
  void Gravar(const std::string& Prefixo, const std::string& Sufixo, const std::string& Conteudo,
              bool ConteudoEhUTF8);
  // The failure guard's handling of a fiscal-document exception: logged, re-raised unless the
  // log handler takes it over.
  void TratarFalha(const std::exception& E);
};

// The NF-e services: layout and status of the service, the address from the component's table,
// no SOAP header from layout 4.00 on, the component's status while the call runs.
class TNFeWebService : public TDFeWebService {
 public:
  explicit TNFeWebService(TOrvNFe& AOwner);

  std::string ClassName() const override { return "TNFeWebService"; }
  // Also Status := stIdle and the client certificate presented in the TLS handshake.
  void Clear() override;

  TStatusOrvNFe Status() const { return FPStatus; }
  TLayOut Layout() const { return FPLayout; }

  // The model of an access key (characters 21-22), else the configured one.
  TpcnModeloDF ModeloPelaChave(const std::string& Chave) const;

 protected:
  void PrepararServico() override;
  // Address, service namespace and SOAP action of Layout from the table; VersaoServico as "4.00".
  void DefinirURL() override;
  void EncerrarServico() override;
  // "<versaoDados>" + VersaoServico + "</versaoDados>", the version looked up when empty.
  std::string GerarVersaoDadosSoap() override;

  // Layout 4.00 names: Servico := PrefixoWsdl + NomeServico and SoapAction := Servico + "/" +
  // Operacao, each only when the table left it empty.
  void DefinirServicoEActionPadrao(const std::string& NomeServico, const std::string& Operacao);
  // The NFe element of XMLNFe and the protocol element joined into nfeProc (written with
  // the configured options), which becomes the document's XML. When they cannot be joined into a
  // well-formed document (no NFe element, a protocol that is not well-formed on its own) the
  // document is left untouched and EOrvNFeException is raised with the reasons.
  void JuntarProtocolo(NotaFiscal& Nota, const std::string& XMLNFe, const std::string& XMLprot,
                       const std::string& Versao);

  TOrvNFe& OrvNFe() const { return FOrvNFe; }

  TSSLType FOldSSLType = TSSLType::LT_TLSv1_2;
  std::string FOldHeaderElement;
  TStatusOrvNFe FPStatus = TStatusOrvNFe::stIdle;
  TLayOut FPLayout = TLayOut::LayNfeStatusServico;
  TConfiguracoesNFe& FPConfiguracoesNFe;

 private:
  TOrvNFe& FOrvNFe;
};

}  // namespace orv
