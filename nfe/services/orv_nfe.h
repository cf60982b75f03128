#pragma once

// The NF-e/NFC-e component: the generic fiscal-document component with the NF-e configuration, the
// document list, the web-service objects, the activity status and the links to a report and an
// e-mail sender. It names the model and schema files, looks up a service's address and version
// for the configured state, environment and layout version, builds the NFC-e QR-code and
// consultation addresses and the contingency data key, and classifies reply status codes.

#include <cstdint>
#include <memory>
#include <string>

#include "dfe/text/currency.h"
#include "nfe/model/enums.h"
#include "nfe/services/configuracoes_nfe.h"
#include "nfe/services/orv_dfe.h"

namespace orv {

class TCartaCorrecao;
class TEventoNFe;
class TNFe;
class TNotasFiscais;
class TOrvDFeDANFeReport;
class TWebServices;

// Most documents in one authorisation lot, most events in one event lot.
inline constexpr int kMaximoNotasPorLote = 50;
inline constexpr int kMaximoEventosPorLote = 20;

class TOrvNFe : public TOrvDFe {
 public:
  explicit TOrvNFe(TDFeSSLFactory& factory = DefaultSSLFactory(),
                   const Clock& clock = SystemClock(),
                   EmbeddedResourceTable recursos = ProductResources());
  ~TOrvNFe() override;

  TConfiguracoesNFe& Configuracoes() {
    return static_cast<TConfiguracoesNFe&>(TOrvDFe::Configuracoes());
  }
  const TConfiguracoesNFe& Configuracoes() const {
    return static_cast<const TConfiguracoesNFe&>(TOrvDFe::Configuracoes());
  }

  TNotasFiscais& NotasFiscais() { return *FNotasFiscais; }
  const TNotasFiscais& NotasFiscais() const { return *FNotasFiscais; }
  TWebServices& WebServices() { return *FWebServices; }
  // The event lot that EnviarEvento sends.
  TEventoNFe& EventoNFe() { return *FEventoNFe; }
  TCartaCorrecao& CartaCorrecao() { return *FCartaCorrecao; }

  // The report that prints the documents, not owned. Linking one releases the previous report
  // (which forgets this component) and makes the new one print for this component.
  TOrvDFeDANFeReport* DANFE() const { return FDANFE; }
  void SetDANFE(TOrvDFeDANFeReport* value);

  // The current activity; every change fires OnStatusChange.
  TStatusOrvNFe Status() const { return FStatus; }
  void SetStatus(TStatusOrvNFe value);

  // "NFe" or "NFCe", by Geral.ModeloDF.
  std::string GetNomeModeloDFe() override;
  // The national portal's NF-e namespace.
  std::string GetNameSpaceURI() override;
  // The request schema of the service's layout ("consStatServ", "distDFeInt"); empty for a name
  // that is no layout's service (the QR-code and consultation addresses).
  std::string NomeSchemaDoServico(const std::string& NomeServico) override;

  // The contingency authoriser "SVC-AN" or "SVC-RS" in those emission forms, else the state.
  static std::string LocalDoAutorizador(TpcnTipoEmissao FormaEmissao, const std::string& UF);

  using TOrvDFe::LerServicoDeParams;
  using TOrvDFe::LerVersaoDeParams;
  // The service of the layout for the configured model, state (the contingency authoriser
  // "SVC-AN" or "SVC-RS" in those emission forms), environment and layout version; the Versao
  // passed in is ignored.
  void LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                          std::string& Servico, std::string& SoapAction);
  // The version settled for the layout's service under the configured state, as "1.00".
  std::string LerVersaoDeParams(TLayOut LayOutServico);

  // Status stNFeEmail while the message is sent, stIdle afterwards (also on failure).
  void EnviarEmail(const std::string& sPara, const std::string& sAssunto,
                   const std::vector<std::string>& sMensagem = {},
                   const std::vector<std::string>& sCC = {},
                   const std::vector<std::string>& Anexos = {},
                   const std::string* StreamNFe = nullptr, const std::string& NomeArq = {},
                   const std::vector<std::string>& sReplyTo = {},
                   const std::vector<std::string>& sBCC = {}) override;

  // ---- NFC-e addresses ----

  // The QR-code text of an NFC-e: the state's QR-code address for the QR version (Geral's,
  // adjusted to the layout), followed by the parameters of that version and the upper-case
  // hexadecimal SHA-1 of the parameters, the token id and the token (Geral.CSC). Version 1:
  // "?chNFe=...&nVersao=100&tpAmb=...[&cDest=...]&dhEmi=<hex>&vNF=...&vICMS=...&digVal=<hex>
  // &cIdToken=<6-digit id>&cHashQRCode=<hash>"; version 2: "?p=key|2|tpAmb|id|hash", offline
  // (emission type 9 in the key) "?p=key|2|tpAmb|day|vNF|<digVal hex>|id|hash". The hexadecimal
  // date and digest are lower case for the states 35, 41 and 50. Without a token one is made from
  // the key and the token id.
  std::string GetURLQRCode(int CUF, TpcnTipoAmbiente TipoAmbiente, const std::string& AChaveNFe,
                           const std::string& Destinatario, TDateTime DataHoraEmissao,
                           Currency ValorTotalNF, Currency ValorTotalICMS,
                           const std::string& DigestValue, double Versao);
  // The state's NFC-e consultation address for the QR version of the layout.
  std::string GetURLConsultaNFCe(int CUF, TpcnTipoAmbiente TipoAmbiente, double Versao);
  // Layout 4.00: the larger of the version asked for and version 1; earlier layouts: version 0.
  static TpcnVersaoQrCode AjustarVersaoQRCode(TpcnVersaoQrCode AVersaoQRCode,
                                              TpcnVersaoDF AVersaoXML);

  // ---- Schema files ----

  // The XSD file of the layout's request schema for the version (full path), or empty.
  std::string GerarNomeArqSchema(TLayOut ALayOut, double VersaoServico);
  // The schema folder + the event's schema prefix (+ the model name for EPEC) + "_v" + the
  // version with two decimals + ".xsd"; empty for version 0.
  std::string GerarNomeArqSchemaEvento(TSchemaNFe ASchemaEventoNFe, double VersaoServico);
  // The kind of an XML text: a document, a cancellation, a voiding or an event by its type.
  static TSchemaNFe IdentificaSchema(const std::string& AXML);

  // ---- Documents and replies ----

  // The 36-digit contingency data key printed on the DANFE: destination state, emission type,
  // recipient's CNPJ/CPF, vNF in cents, ICMS and ST flags, day of emission and check digit.
  static std::string GerarChaveContingencia(const TNFe& FNFe);
  // 100 and 150.
  static bool CstatConfirmada(int AValue);
  static bool CstatProcessado(int AValue);
  // 101, 135, 151 and 155.
  static bool CstatCancelada(int AValue);
  // Layout 3.10 or later sends through the authorisation service, except an NFC-e of layout 3.10
  // in the state 13.
  static bool EhAutorizacao(TpcnVersaoDF AVersao, TpcnModeloDF AModelo, int AUFCodigo);

  // The lot limits, checked through GerarException: "Nenhuma NF-e adicionada ao Lote" and
  // "Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: " + count;
  // "Nenhum Evento adicionado ao Lote" and "Conjunto de Eventos transmitidos (máximo de 20)
  // excedido. Quantidade atual: " + count. False when a check failed and the log handler let it
  // pass.
  bool VerificarQuantidadeNotas(int Quantidade);
  bool VerificarQuantidadeEventos(int Quantidade);

  // ---- Authorisation ----

  // Sends the loaded documents as lot ALote: at least one and at most 50 documents (the lot
  // limits above), each signed (a document loaded already signed goes as it was signed) and
  // validated against its schema, then the send sequence of
  // WebServices (Envia): synchronously or with receipt polling, the lot compressed when Zipado.
  // Each authorised document's XML becomes its nfeProc, and its protocol is in NFe().procNFe
  // (cStat, nProt, dhRecbto, xMotivo); with Imprimir and a linked report the authorised documents
  // are printed. A lot without an authorised document raises its reason.
  bool Enviar(const std::string& ALote, bool Imprimir, bool Sincrono, bool Zipado);
  // The lot number as decimal text.
  bool Enviar(std::int64_t ALote, bool Imprimir, bool Sincrono, bool Zipado);

  // ---- Events ----

  // Sends the events of EventoNFe as lot idLote: at least one and at most 20 events; each gets
  // sequence 1 when it has none and the configured environment. With documents loaded, an event's
  // key must be the key of one of them ("Não existe NFe com a chave [key] carregada"), an event
  // without key takes the first document, and an event without author, key or (cancellation)
  // protocol takes the document's; a cancellation whose document has no protocol either takes
  // the one the consultation gives for its key. A lot the authority did not process raises its
  // reason. All checks follow the error convention.
  bool EnviarEvento(std::int64_t idLote);
  // Appends every letter of CartaCorrecao to EventoNFe as a correction letter and sends the lot.
  bool EnviarCartaCorrecao(std::int64_t idLote);
  // The request of EventoNFe, written anew, as the stream's bytes (UTF-8).
  bool GravarStream(std::string& AStream);
  // The event lot's request attached as "<digits of the first Id>-procEventoNFe.xml", with the
  // files of Anexos and the event PDF of the linked report. Without a report the call ends with
  // its error.
  void EnviarEmailEvento(const std::string& sPara, const std::string& sAssunto,
                         const std::vector<std::string>& sMensagem = {},
                         const std::vector<std::string>& sCC = {},
                         const std::vector<std::string>& Anexos = {},
                         const std::vector<std::string>& sReplyTo = {});

  // ---- Distribution ----

  // Runs the distribution service with these inputs: by one NSU when given, else by key when
  // given, else after the last NSU. A result other than cStat 137 or 138 goes
  // through GerarException with the reply's reason; false when the log handler lets it pass.
  // The returned documents stay in WebServices().DistribuicaoDFe() until its next call.
  bool DistribuicaoDFe(int AcUFAutor, const std::string& ACNPJCPF, const std::string& AultNSU,
                       const std::string& ANSU, const std::string& AchNFe);
  bool DistribuicaoDFePorUltNSU(int AcUFAutor, const std::string& ACNPJCPF,
                                const std::string& AultNSU);
  bool DistribuicaoDFePorNSU(int AcUFAutor, const std::string& ACNPJCPF, const std::string& ANSU);
  bool DistribuicaoDFePorChaveNFe(int AcUFAutor, const std::string& ACNPJCPF,
                                  const std::string& AchNFe);

  // ---- Consultation ----

  // The situation of AChave at the authority (the document list emptied first), or, with an
  // empty key, of every loaded document in order, each updated by its reply (WebServices
  // .Consulta); with AExtrairEventos the replies' events are saved as files too. Without key and
  // documents "Nenhuma Nota Fiscal Eletrônica ou Chave Informada!" (error convention). A reply
  // that is no processed or cancelled document is not an error here: the caller reads it from
  // the service. True.
  bool Consultar(const std::string& AChave = {}, bool AExtrairEventos = false);
  // Cancels every loaded document in order: its situation is consulted (a reply that is no
  // processed or cancelled document raises its reason), then one cancellation event with the
  // emitter, the key's state, the consulted protocol and AJustificativa is sent as lot ALote. A
  // failed send raises the event reply's reason, or the failure's own message when no reply came;
  // an event the authority did not register raises its reason. Error convention throughout; true.
  bool Cancelamento(const std::string& AJustificativa, std::int64_t ALote);

  // ---- Printing through the report ----

  // The event and voiding forms of the linked report for everything loaded; without a report
  // "Componente DANFE não associado." through GerarException.
  void ImprimirEvento();
  void ImprimirEventoPDF();
  void ImprimirInutilizacao();
  void ImprimirInutilizacaoPDF();

 protected:
  std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override;
  // A linked report that is removed or destroyed is unlinked.
  void Notification(TOrvComponent& component, TOperation operation) override;

 private:
  // The protocol the consultation gives for the key; a reply that is no processed or cancelled
  // document goes through GerarException with its reason.
  std::string ProtocoloConsultado(const std::string& Chave);
  // The linked report, or GerarException when there is none (then null).
  TOrvDFeDANFeReport* ExigirDANFE();
  // Nenhum for no item, Excedido + " excedido. Quantidade atual: " + count above Maximo.
  bool VerificarQuantidade(int Quantidade, int Maximo, const std::string& Nenhum,
                           const std::string& Excedido);

  std::unique_ptr<TNotasFiscais> FNotasFiscais;
  std::unique_ptr<TCartaCorrecao> FCartaCorrecao;
  std::unique_ptr<TEventoNFe> FEventoNFe;
  std::unique_ptr<TWebServices> FWebServices;
  TOrvDFeDANFeReport* FDANFE = nullptr;
  TStatusOrvNFe FStatus = TStatusOrvNFe::stIdle;
};

}  // namespace orv
