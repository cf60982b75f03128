#pragma once

// Sending, re-sending, consulting and cancelling the document of an NF row through the data
// module's component, with the outcome recorded in the row. Main thread only; none of them
// raises: each leaves a text for the caller's memo in `mensagem`.
//
//   TContextoEnvio contexto{danfe, modulos};  // danfe: PDF and e-mail; modulos: the builder's
//   std::string mensagem;
//   EnviaNFe(contexto, idNF, mensagem);       // "" once sent
//   ConsultaNFe(contexto, idNF, false, mensagem);
//   CancelaNFe(contexto, idNF, "Erro na digitação do pedido", "", mensagem);
//
// The questions these operations ask go to the connection module's message service; inside the
// communicator it answers them with their defaults and shows nothing.
//
// A write of the row another program holds (a screen of the ERP in edit) waits the few seconds the
// shared transaction allows and raises LinhaEmUso (operations/invoice_row/linha_nf.h), the
// operation ending there: what the authority answered meanwhile is kept as a record and recorded
// by a later request, which asks the authority first. An outcome whose update touched no row (the
// ERP deleted the invoice under way) is said loudly in the message and the event log, with the
// number, key and protocol and where the document is kept; an authorised one's DANFE is made from
// the document.

#include <string>
#include <vector>

#include "operations/builder/gera_nfe.h"
#include "operations/print_mail/danfe_email.h"

namespace orv {

struct TContextoEnvio {
  // The connection and data-set modules, the running module and the PDF folder.
  TContextoDANFe& danfe;
  // The builder's modules (on the same connection); their ConfiguraNFe configures the component
  // for a model text and their clock is the operations' clock.
  GeraNFeModulos& gera;
  // When set, the rows whose DANFE the operations owe are added here (once each) instead of the
  // PDF being made at once: the caller makes them after storing the request's end.
  std::vector<int>* danfesAdiados = nullptr;
};

inline constexpr char kErroEnviar[] = "Erro ao enviar NFE/NFCe: ";
inline constexpr char kErroConsultar[] = "Erro ao consultar NFE/NFCe: ";
inline constexpr char kErroCancelar[] = "Erro ao cancelar NFE/NFCe: ";
inline constexpr char kMotivoCurto[] = "Tamanho do motivo menor que 15 caracteres!";
inline constexpr char kJaCancelado[] = "NF-e já foi cancelado!";
inline constexpr char kPerguntaDuplicatas[] =
    "Existe(m) Duplicata(s) deste Documento, Deseja excluí-la(s) agora?";

// Makes sure the row's XML is current (consulting a row with a key, building one without), sends
// it (asynchronously for an NF-e of a company in SP, synchronously otherwise) and records the
// document's own protocol, status and reason with its XML, then saves the processed XML and the
// PDF. A row whose status is final is not sent (it is e-mailed when the emitter settings say so).
// The certificate and every check of the document run before it counts as issued; a failure
// there stores 999 with its cause and never switches to contingency. A denial is kept as
// recorded; an answer that the authority holds the number (204, or a rejection naming another
// key) is followed to that key, consulted and recovered, never issued again. Any other failure
// stores 999 with the last 255 characters of the reason, and the document's fate follows the
// evidence (operations/send/destino.h): kept as sent while the authority may hold it, rebuilt (an
// NFC-e switched to offline contingency when the company asks) when it refused it or it never
// left, mended under its key when it was printed offline. An NFC-e older than a day and not yet
// issued is rebuilt with today's fiscal date before it is sent. `mensagem` is "" after a send and
// "Erro ao enviar NFE/NFCe: " + the reason after a failed one ("Nota fiscal N não encontrada" for
// an id without a row); a stop before the document left leaves the row and says so.
void EnviaNFe(TContextoEnvio& contexto, int id, std::string& mensagem);

// Sends the row's saved XML again without the checks of EnviaNFe, recording the outcome as it
// does.
void ReenviaXMLNFe(TContextoEnvio& contexto, int id, std::string& mensagem);

// Consults the row's document (by CHAVEORIGINAL when `pelaChaveOriginal`, else CHAVENFE) and
// records the reply when it is about the document (statuses 206, 256 and 563 stored as 102);
// a reply that is not (service stopped, misuse, a rejected request) leaves the row and is
// reported. A contingency document the authority does not know (217) in production is sent and
// consulted again. The document is the row's (operations/invoice_row/documento_da_linha.h): a row
// not yet final whose document none of its copies holds, NF.XML included, is rebuilt and re-sent,
// once per request, unless the authority holds its key. An id without a row gives "Erro ao
// consultar NFE/NFCe: Nota fiscal N não encontrada" (and "Erro ao cancelar ..." from CancelaNFe),
// whatever the contingency settings.
void ConsultaNFe(TContextoEnvio& contexto, int id, bool pelaChaveOriginal, std::string& mensagem);

// Sends the cancellation event of an authorised row (motive of at least 15 characters; an empty
// protocol is the document's) and records it when the event itself was accepted (135, 155);
// then asks whether to delete the row's card instalments and consults the row. A row not
// authorised sends nothing: a document issued and not yet authorised (offline, or sent and not
// settled) is named as such ("... ainda não autorizada pela SEFAZ: envie-a antes de cancelar"),
// any other is "NF-e já foi cancelado!". A certificate that cannot sign sends nothing and says
// why. After a failed event the authority may hold (its reply lost, a duplicate refused) the row
// is consulted, and a cancellation found there is done: `mensagem` is "" then, as after a
// recorded cancellation (each e-mailed when the company e-mails them), and "Erro ao cancelar
// NFE/NFCe: " + the reason otherwise.
void CancelaNFe(TContextoEnvio& contexto, int id, const std::string& motivo,
                const std::string& protocolo, std::string& mensagem);

// Deletes the card instalments of the invoice; false when that failed.
bool ExcluiDuplicatasCartao(TContextoEnvio& contexto, int idNF);

// The access key a rejection's reason names: all its digits when there are 44, else the 44
// characters after "chNFe:" (blanks skipped) or after the first "["; empty when that is no valid
// key.
std::string ChaveDoMotivo(const std::string& motivo);

}  // namespace orv
