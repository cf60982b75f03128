#pragma once

// What the send, consult and cancel operations share: one request's state and the steps each
// runs on the row.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "operations/invoice_row/linha_nf.h"
#include "operations/send/envia_nfe.h"
#include "platform/db/query.h"

namespace orv {

class TDFeWebService;

// What the authority answered for an invoice whose row another program held: kept, with the
// document, until the row can take it.
struct DesfechoRetido {
  int status = 0;
  std::string chave;
  std::string resposta;  // the answer as the messages quote it, with its protocol
  std::string arquivo;   // where the document is kept meanwhile
  bool cancelamento = false;
};

// One request, through every operation it runs: the recoveries that call back into another
// operation run once each, so a request always ends.
struct PedidoEnvio {
  TContextoEnvio& c;
  bool reconstruiu = false;      // a lost file was rebuilt and re-sent
  bool chaveRecuperada = false;  // the row was moved to the key a rejection named
  // The database refused the outcome of a transmission: the request is not done.
  bool desfechoNaoGravado = false;
  // The database refused what a consultation of this request found.
  bool consultaNaoGravada = false;
  // A consultation of this request found the row's key unknown to the authority (217).
  bool naoConsta = false;
  // The consultation under way precedes this request's send.
  bool enviaEmSeguida = false;
  // A stop came before the document left: nothing was recorded, the request is not done.
  bool interrompido = false;
  // The authority's document, recovered, is not what the row held, built from the ERP's data.
  bool dadosDiferem = false;
  // The operation failed for a local reason (the certificate) before anything left: the request
  // is not done.
  bool falhaLocal = false;
  // A cancellation of this invoice, registered by the authority, could not be recorded (its row
  // was held): the row is consulted before any new event.
  bool consultaAntes = false;
  // What the authority answered and the row, held by another program, could not take.
  std::optional<DesfechoRetido> retido{};
};

// A failure the consultation reports whatever the contingency settings.
class FalhaRecuperacao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void EnviaNFe(PedidoEnvio& p, int id, std::string& mensagem);
void ReenviaXMLNFe(PedidoEnvio& p, int id, std::string& mensagem);
void ConsultaNFe(PedidoEnvio& p, int id, bool pelaChaveOriginal, std::string& mensagem);
void CancelaNFe(PedidoEnvio& p, int id, const std::string& motivo, const std::string& protocolo,
                std::string& mensagem);

bool NoComunicador(const TContextoEnvio& c);

// The failure of an exchange with the authority as a person reads it: an HTTP error status of its
// server (`codigoHTTP`, that exchange's own) by what it means, for the memo and the row's reason,
// the raw reply (a SOAP fault) in the event log only; `erro` itself without such a status.
std::string FalhaEmPalavras(TContextoEnvio& c, int id, int codigoHTTP, const std::string& erro);
// The HTTP status of the first of the calls that got one (the last call made first).
int CodigoHTTP(std::initializer_list<const TDFeWebService*> chamadas);
// The wall time of the configured company's state: the ERP's dates and the documents' times are
// that state's, whatever the computer's zone.
TDateTime AgoraNoEstado(TContextoEnvio& c);

// IdCSC and CSC of the component from the row's model.
void PassoCSC(TContextoEnvio& c, int id);

// When a write of the shared transaction becomes durable: at once, or with the document the
// send keeps before it leaves (its commit, or the one just before the exchange).
enum class TConfirmacao { Imediata, ComOEnvio };

// Runs the statement on the row in the shared transaction (GravaLinha); false when it touched no
// row (the ERP deleted the invoice). A row another program holds raises LinhaEmUso.
bool GravaNF(TContextoEnvio& c, const ComandoNF& comando,
             TConfirmacao confirmacao = TConfirmacao::Imediata);
// A write of the row met it held: `pendente`, what waits for it, is said (unless a more precise
// step said it already) and the operation ends there, the request kept.
template <class Grava>
auto GravaOuAguarda(const std::string& pendente, Grava grava) {
  try {
    return grava();
  } catch (LinhaEmUso& e) {
    e.Pendente(pendente);
    throw;
  }
}
// The authority's answer the row could not take, with the list's document saved where it is kept
// (a processed document as a record).
DesfechoRetido RetemDesfecho(TContextoEnvio& c, int status, const std::string& resposta,
                             bool cancelamento);
// The same as GravaOuAguarda for the authority's answer (`status`, `resposta` in words), which
// the request keeps (RetemDesfecho).
template <class Grava>
auto GravaOuRetem(PedidoEnvio& p, int status, const std::string& resposta,
                  const std::string& pendente, bool cancelamento, Grava grava) {
  try {
    return grava();
  } catch (LinhaEmUso& e) {
    e.Pendente(pendente);
    // The first to keep it knows it best (a consultation inside a send).
    if (!p.retido) p.retido = RetemDesfecho(p.c, status, resposta, cancelamento);
    throw;
  }
}
// The build of the row met it held: LinhaEmUso, the request waiting to build it.
void ExigeLinhaLivre(TContextoEnvio& c, int id, TResultadoGeraXML resultado);

// An outcome of the authority's whose update touched no row: the ERP deleted the invoice while it
// was under way. The list's document (of `chave`) is kept, saved again where it is a record and,
// when authorised, its DANFE (DANFC-e) made from it, since the consumer may wait for it; the
// message (appended) and the event log say it loudly: the number, the key, `resposta` (the
// authority's answer with its protocol) and where the document and the PDF are.
void AvisaNotaExcluida(TContextoEnvio& c, int id, int status, const std::string& chave,
                       const std::string& resposta, std::string& mensagem);
// Adds `acrescimo` to the row's reason (XEVENTOMANIFESTO, its last 255 characters kept); the
// row's key, empty when the row is gone.
std::string AcrescentaAoMotivo(TContextoEnvio& c, int id, const std::string& acrescimo);
// Commits the shared transaction and starts it again, when it is active and has written since it
// began.
void Confirma(TContextoEnvio& c);

// When the row's stored reason is a rejection naming the key the authority holds for its
// number, and that key is valid, the row is moved to it (once per request). True when it was.
bool RecuperaChave(PedidoEnvio& p, int id);

// Builds the row again: empty when it was built (or is final, or keeps its issued document),
// else the build's own message.
std::string Reconstroi(TContextoEnvio& c, int id,
                       TReconstrucao reconstrucao = TReconstrucao::PreservaEmitido);

// Lot number 1 (or the one given), no printing, no compression; asynchronous only for an NF-e
// of a company in SP.
bool Sincrono(TContextoEnvio& c, std::string_view modelo);

// The NFC-e switched to offline contingency when the company asks for it, the transaction
// committed and the row built again; nothing of it for a row that keeps its issued document
// (unless `reconstrucao` lets the build replace it). True when the NFC-e went to contingency now
// (said in the event log; the caller says it in its message).
bool ContingenciaEReconstroi(TContextoEnvio& c, int id, const std::string& modelo,
                             TReconstrucao reconstrucao = TReconstrucao::PreservaEmitido);

// Where a send of the list's document stood when it failed: before anything was signed (the
// certificate, a stop), checking the document and the lot, keeping it as issued, or in the
// exchange with the authority.
enum class TEtapaEnvio { Certificado, Documento, Registro, Troca };

// Sends the list's document as lot `lote`. The certificate is checked before anything is signed;
// once every check of the document and the lot passed, just before it leaves, the document is
// kept as issued: signed, stored in NF.XML and committed with whatever the request wrote before
// (no write of the request waits on the exchange), and copied into the log folder. `naLinha` is
// the XML the row holds: the same text is not written again, and it holds the document after. A
// stop asked before the document leaves raises Interrompido and keeps nothing. Raises when the
// send fails; `etapa` tells where. With `marca`, the mark of the ERP's data (MarcaDosDados) as the
// document leaves.
void EnviaDocumento(TContextoEnvio& c, int id, std::int64_t lote, bool sincrono,
                    std::string& naLinha, TEtapaEnvio& etapa, std::string* marca = nullptr);

// The mark of the invoice's data (MarcaDosDados); "" when it cannot be read.
std::string MarcaDaNota(TContextoEnvio& c, int id);

// Whether the ERP's data no longer make the document issued (`emitido`): the row's document built
// apart, nothing saved or recorded, the component's list left as it was. False when it cannot
// be built.
bool DadosDiferem(TContextoEnvio& c, int id, const std::string& emitido);

// The row's document won over the ERP's data, which differ from it: its reason, the memo's text
// and the event log say so, naming the number.
void AvisaDadosDiferentes(TContextoEnvio& c, int id, std::string& mensagem);

// The company's automatic NFC-e contingency switch.
bool ContingenciaAutomatica(TContextoEnvio& c);

inline constexpr char kErroDANFE[] = "Erro ao gerar DANFE: ";

// The row's DANFE (DANFC-e) PDF, or the row left in the context's danfesAdiados when it has them
// (Gerado); one that cannot be made puts "Erro ao gerar DANFE: " + the reason in the message and
// the event log (the next consultation makes it again).
TResultadoDANFE GeraDANFE(TContextoEnvio& c, int id, std::string& mensagem);

// The DANFC-e of a row whose document stands issued offline (the consumer takes it away when it
// is issued): made at once, even when the context defers the DANFEs; one that cannot be made is
// left in the context's danfesAdiados (or, without them, said in the event log).
void ImprimeEmitidoOffLine(TContextoEnvio& c, int id);

// The error dialog, outside the communicator only.
void MostraErro(TContextoEnvio& c, const std::string& texto, const std::string& detalhes);

}  // namespace orv
