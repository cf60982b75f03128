#pragma once

// The generic fiscal-document component: it owns the signing and transport facade, the
// configuration, the service-address table and the list of schema files, and looks up the address
// and version of a web service for a model, place and environment. It also writes XML files, sends
// e-mail through a linked sender, passes log lines to its handler and raises its errors through
// one convention (GerarException).
//
// The service-address table (an INI text) is the external file Arquivos.IniServicos when it exists
// and is not empty, else the built-in resource WebServices.ResourceName; it is read on the first
// lookup and kept for the component's life. A section "<model>_<place>_<P|H>" holds the address of
// each service under "<service>_<version>" (or "<service>" alone), or names the section serving it
// in "Usar"; names compare without regard to case.

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dfe/config/configuracoes.h"
#include "dfe/fiscal/enums.h"
#include "dfe/security/ssl.h"
#include "nfe/services/gravacao.h"
#include "platform/cert_store.h"
#include "platform/clock.h"
#include "platform/ini_file.h"
#include "resources/embedded_resources.h"

namespace orv {

class IMail;
class TOrvDFe;

// Sends a request instead of the transport: Dados, URL, SoapAction and MimeType in; the reply,
// the HTTP status and the internal error code out.
using TOrvDFeOnTransmit =
    std::function<void(const std::string& Dados, const std::string& URL,
                       const std::string& SoapAction, const std::string& MimeType,
                       std::string& Resposta, int& HTTPResultCode, int& InternalErrorCode)>;
// Told of a failed send; may ask for another try (Retentar) or take the failure over (Tratado).
using TOrvDFeOnTransmitError = std::function<void(
    int HttpError, int InternalError, const std::string& URL, const std::string& DadosEnviados,
    const std::string& SoapAction, bool& Retentar, bool& Tratado)>;
// Receives every log and error line; setting Tratado lets an error pass without an exception.
using TOrvGravarLog = std::function<void(const std::string& ALogLine, bool& Tratado)>;
using TOrvNotifyEvent = std::function<void(TOrvDFe& Sender)>;
// The platform's modal text dialog: shows the text and returns once it is closed.
using TOrvExibirMensagem = std::function<void(const std::string& Texto)>;

class TOrvDFe : public TOrvDFeBase {
 public:
  explicit TOrvDFe(TDFeSSLFactory& factory = DefaultSSLFactory(),
                   const Clock& clock = SystemClock(),
                   EmbeddedResourceTable recursos = ProductResources());
  ~TOrvDFe() override;

  TDFeSSL& SSL() override { return *FSSL; }
  // Empty for the generic component.
  std::string GetNomeModeloDFe() override { return {}; }
  // The namespace of the documents; empty for the generic component.
  virtual std::string GetNameSpaceURI() { return {}; }

  TConfiguracoes& Configuracoes() { return *FPConfiguracoes; }
  const TConfiguracoes& Configuracoes() const { return *FPConfiguracoes; }

  // ---- Links and events ----

  // The e-mail sender, not owned; forgotten when it is destroyed.
  IMail* MAIL() const { return FMAIL; }
  void SetMAIL(IMail* value);

  const TOrvDFeOnTransmit& OnTransmit() const { return FOnTransmit; }
  void SetOnTransmit(TOrvDFeOnTransmit value) { FOnTransmit = std::move(value); }
  const TOrvDFeOnTransmitError& OnTransmitError() const { return FOnTransmitError; }
  void SetOnTransmitError(TOrvDFeOnTransmitError value) { FOnTransmitError = std::move(value); }
  // Fired by every change of the activity status.
  const TOrvNotifyEvent& OnStatusChange() const { return FOnStatusChange; }
  void SetOnStatusChange(TOrvNotifyEvent value) { FOnStatusChange = std::move(value); }
  const TOrvGravarLog& OnGerarLog() const { return FOnGerarLog; }
  void SetOnGerarLog(TOrvGravarLog value) { FOnGerarLog = std::move(value); }
  // Where the web services show their log lines when WebServices.Visualizar is set; without a
  // dialog nothing is shown.
  const TOrvExibirMensagem& ExibirMensagem() const { return FExibirMensagem; }
  void SetExibirMensagem(TOrvExibirMensagem value) { FExibirMensagem = std::move(value); }
  // Held by the facade: called with the XML before it is signed.
  const TDFeSSLAntesDeAssinar& OnAntesDeAssinar() const { return FSSL->AntesDeAssinar(); }
  void SetOnAntesDeAssinar(TDFeSSLAntesDeAssinar value) {
    FSSL->SetAntesDeAssinar(std::move(value));
  }

  // ---- Log, errors, files and e-mail ----

  // Tratado := false; a non-empty line goes to OnGerarLog, which may set Tratado.
  void FazerLog(const std::string& Msg, bool& Tratado);
  // The error convention: the text (Msg, or E's message when Msg is empty, or Msg + CR LF + E's
  // message) is logged as "ERRO: " + text and raised as EOrvDFeException unless the log handler
  // sets Tratado, in which case the call returns and the caller goes on.
  void GerarException(const std::string& Msg, const std::exception* E = nullptr);

  // Writes the XML to aPath, else Arquivos.PathSalvar (created when missing), replacing the file
  // as a whole. NomeArquivo may hold a folder of its own only inside that folder: a name whose
  // resolved path leaves it raises "Nome de arquivo fora da pasta de destino: " + the name
  // (PathInsideFolder). Content that is not UTF-8 already
  // (ConteudoEhUTF8 false) or that declares UTF-8 gets the UTF-8 declaration
  // (EnsureUtf8XmlDeclaration); UTF-8 content without a declaration gets it in front. An empty
  // file name raises "Nome de arquivo não informado"; errors follow the error convention (the
  // result is false when the log handler let them pass). A record is on the disk when this
  // returns (flushed with its folder; a file already holding the same bytes is only flushed, in
  // case it was written as a copy, unless this component flushed it and it has not changed
  // since); the other kinds are written as TGravacao says.
  using TGravacao = orv::TGravacao;
  bool Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
              const std::string& aPath = {}, bool ConteudoEhUTF8 = true,
              TGravacao Gravacao = TGravacao::Registro);
  // The file holds exactly the bytes Gravar would write for the XML (its size compared first).
  static bool ArquivoTem(const std::string& Caminho, const std::string& ConteudoXML,
                         bool ConteudoEhUTF8 = true);
  // Gravar to a path the program composed from its own settings: the path's folder is the base.
  bool GravarCaminho(const std::string& Caminho, const std::string& ConteudoXML,
                     bool ConteudoEhUTF8 = true, TGravacao Gravacao = TGravacao::Registro);

  // One message through MAIL: recipient, subject, body (lines each followed by CR LF) with a
  // plain alternative without markup, the XML (when StreamNFe is given) attached as NomeArq, the
  // files of Anexos, copies, blind copies and reply-to addresses. Without MAIL raises
  // "Componente OrvMail não associado"; failures of the sender reach the caller unchanged.
  virtual void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                           const std::vector<std::string>& sMensagem = {},
                           const std::vector<std::string>& sCC = {},
                           const std::vector<std::string>& Anexos = {},
                           const std::string* StreamNFe = nullptr, const std::string& NomeArq = {},
                           const std::vector<std::string>& sReplyTo = {},
                           const std::vector<std::string>& sBCC = {});

  // ---- Service-address table ----

  // Loads the table (WebServices.Params, read first when empty) into the in-memory INI; with
  // ApenasSeNaoCarregado nothing happens once it is loaded.
  virtual void CarregarParamsServicos(bool ApenasSeNaoCarregado = false);

  // The address of the service NomeServico for the model ("NFe", "NFCe"), place (state, "AN",
  // "SVC-AN", ...) and environment, following "Usar" redirections; Servico and SoapAction come
  // from the sections named by the section's "WSDL" and "SoapAction" keys. Versao goes in as the
  // version asked for and comes out as the version of the schema file found for the service, or
  // else the version of the key that gave the address. Raises EOrvDFeException for an empty model
  // or place, a missing section, a service found nowhere and a circular redirection.
  void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                          TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                          double& Versao, std::string& URL);
  void LerServicoDeParams(const std::string& ModeloDFe, const std::string& UF,
                          TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                          double& Versao, std::string& URL, std::string& Servico,
                          std::string& SoapAction);
  // One section's value of NomeServico for the version Versao: the key "<service>_<Versao>", else
  // the key of the highest version not above Versao, else the key without version. Versao comes
  // out as the version of the key used (0 for the key without version). A missing section gives
  // an empty URL and leaves Versao as it was.
  void LerServicoChaveDeParams(const std::string& NomeSessao, const std::string& NomeServico,
                               double& Versao, std::string& URL);
  // The same for the namespace and SOAP-action sections.
  void LerDeParams(const std::string& NomeSessao, const std::string& NomeServico, double& Versao,
                   std::string& Servico);
  // The version and the address LerServicoDeParams settles.
  virtual double LerVersaoDeParams(const std::string& ModeloDFe, const std::string& UF,
                                   TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                   double VersaoBase);
  virtual std::string LerURLDeParams(const std::string& ModeloDFe, const std::string& UF,
                                     TpcnTipoAmbiente TipoAmbiente, const std::string& NomeServico,
                                     double VersaoBase);

  // ---- Schema files ----

  // The schema name of a service; empty for the generic component (no schema file is then
  // looked for).
  virtual std::string NomeSchemaDoServico(const std::string& NomeServico);
  // "4.00" of "consStatServ_v4.00.xsd": the text after the first "_v" up to ".xsd".
  virtual std::string VersaoDoNomeSchema(const std::string& NomeArquivo);
  // Two decimals and a point; empty for 0 or less.
  virtual std::string FormatarVersaoSchema(double Versao);
  // The text as a number; 0 when it is none.
  virtual double ConverterVersaoSchema(const std::string& Versao);
  // The XSD file of the schema folder for the schema and version: "<Schema>_v<Versao>.xsd"
  // ("<Schema>.xsd" for version 0), names compared without regard to case; else, for a version
  // above 0, the file "<Schema>_v<n>.xsd" of the highest n not above Versao, which Versao then
  // takes (0 when there is none). Returns the folder followed by the file's own name, or empty.
  // Raises EOrvDFeException when the folder holds no XSD file at all.
  virtual std::string LocalizarArquivoSchema(const std::string& Schema, double& Versao);

  // The XSD file names of the schema folder, sorted; filled on the first schema lookup and again
  // when the configured folder changes.
  const std::vector<std::string>& ListaDeSchemas() const { return FListaDeSchemas; }

 protected:
  struct TAdiarConfiguracoes {};
  // For derived components: the configuration is made by CriarConfiguracoesDoComponente, which the
  // derived constructor calls once its own CriarConfiguracoes is in place.
  TOrvDFe(TAdiarConfiguracoes, TDFeSSLFactory& factory, const Clock& clock,
          EmbeddedResourceTable recursos);
  void CriarConfiguracoesDoComponente();
  // A plain TConfiguracoes owned by this component.
  virtual std::unique_ptr<TConfiguracoes> CriarConfiguracoes();

  const Clock& GetClock() const { return FClock; }
  EmbeddedResourceTable Recursos() const { return FRecursos; }

  void Notification(TOrvComponent& component, TOperation operation) override;

 private:
  // The record on the disk: written durably, or, when the file holds the bytes already, flushed
  // unless this component flushed it and it has not changed since.
  void GravarRegistro(const std::string& Caminho, std::string_view Conteudo);
  // The bytes Gravar writes for the XML.
  static std::string ConteudoDoArquivo(const std::string& ConteudoXML, bool ConteudoEhUTF8);
  void LerSchemasDaPasta();
  // The certificate, namespace, proxy, time-out and library settings of the configuration copied
  // into the facade.
  void CopiarConfiguracoesParaSSL();

  const Clock& FClock;
  EmbeddedResourceTable FRecursos;
  std::unique_ptr<TDFeSSL> FSSL;
  std::vector<std::string> FListaDeSchemas;
  std::string FPathSchemas;
  std::unique_ptr<TConfiguracoes> FPConfiguracoes;
  IniFile FPIniParams;
  bool FPIniParamsCarregado = false;
  std::string FPSeparadorVersaoSchema = "_v";
  // The last records this component flushed, as they stood then: written again with the same
  // bytes, they need no second flush.
  std::array<std::pair<std::string, FileStamp>, 4> FRegistrosDuraveis;
  std::size_t FProximoRegistro = 0;
  IMail* FMAIL = nullptr;
  // The same object as a component, to recognise it while it is being destroyed.
  TOrvComponent* FMAILComponente = nullptr;
  TOrvDFeOnTransmit FOnTransmit;
  TOrvDFeOnTransmitError FOnTransmitError;
  TOrvNotifyEvent FOnStatusChange;
  TOrvGravarLog FOnGerarLog;
  TOrvExibirMensagem FExibirMensagem;
};

}  // namespace orv
