#pragma once

// The printed form of an invoice row as a PDF file, and the invoice e-mailed to its customer with
// its XML and that PDF. Main thread only; neither raises.
//
//   TContextoDANFe contexto(dmConnection, dmDataSets);
//   contexto.CaminhoPDF = "/var/lib/orvalia/pdf";  // set by the component's configuration
//   GeraDANFEPDF(contexto, idNF);                  // "<key>-nfe.pdf" below CaminhoPDF
//   std::string mensagem;
//   EnviaEmailNFe(contexto, idNF, false, "", mensagem);

#include <string>
#include <string_view>

#include "data/modules/connection_module.h"
#include "data/routines/login.h"
#include "data/routines/special_permission.h"
#include "operations/component/configura_nfe.h"
#include "operations/component/data_sets.h"

namespace orv {

// What the two operations share with the other invoice operations of the main thread.
// The main thread's operation context (the configuration's CaminhoPDF included) with the
// recipient question.
struct TContextoDANFe : TContextoNFe {
  using TContextoNFe::TContextoNFe;

  // The text prompt (kind MSG_INPUT_TEXT) asking for recipients; none: left without a text.
  PerguntaSenha Pergunta;
};

// Settings-file switch that lets the e-mail go to a server with a self-signed certificate.
inline constexpr char kSecaoEmail[] = "EMAIL";
inline constexpr char kChaveAutoAssinado[] = "ACEITA_CERTIFICADO_AUTOASSINADO";

inline constexpr char kTituloDocumentos[] = "DOCUMENTOS ELETRÔNICOS - NFE/NFCE";
inline constexpr char kNaoValidado[] = "Documento fiscal não validado";
inline constexpr char kErroEmail[] = "Erro ao enviar Email: ";
inline constexpr char kSemDestinatario[] = "Nenhum destinatário de e-mail informado";

// The DANFE (model 55) or DANFC-e (model 65) of the NF row as a PDF file in CaminhoPDF, from the
// row's document (operations/invoice_row/documento_da_linha.h). Rows with STATUS 0 (offline
// emission only: EMISSAO other than 0), 100, 101 (printed as cancelled) or 150 are printed; any
// other status gives false without a message. The template is the model row's ARQ_RELATORIO, else
// "DANFeRetrato" or "DANFeNFCeA4", found by the report lookup. The report components are set whole
// from this row: nothing an earlier operation left in them is printed. Any failure gives false
// and, outside the communicator, the error dialog.
bool GeraDANFEPDF(TContextoDANFe& contexto, int id);
// The same; after a failure `erro` holds its reason (empty when the status allows no PDF).
bool GeraDANFEPDF(TContextoDANFe& contexto, int id, std::string& erro);

// What became of a DANFE: made; not printable at the row's status; failed (tried again, it may be
// made); its document on none of its copies (the row, this workstation's files), which trying
// again here does not change.
enum class TResultadoDANFE { Gerado, NaoImprimivel, Falhou, SemDocumento };
// GeraDANFEPDF telling which.
TResultadoDANFE GeraDANFEDaNota(TContextoDANFe& contexto, int id, std::string& erro);

// Sends the NF row's document as the authority settled it (AssentadaComProtocolo: authorised,
// denied or cancelled, joined to its protocol) and its DANFE (DANFC-e for an NFC-e) PDF, made as
// and where GeraDANFEPDF makes it, through the company's mail server (the EMPRESA and FTP rows) to
// the company's own address, the recipients as copies:
// `destinatarios` ("a;b" stays one entry, commas separate entries), else the customer's EMAIL,
// plus the company's NFE_LISTAEMAIL when the emitter settings say so. A company without
// EMAIL_HOST sends nothing. The message is emptied after sending and holds "Erro ao enviar Email:
// " + the reason after a failure; otherwise it is left as it was. A row the authority did not
// settle sends nothing and is a failure ("documento não autorizado pela SEFAZ (situação S - its
// reason): DANFE e XML não enviados"). Inside the communicator a row without any recipient is a
// failure ("Nenhum destinatário de e-mail informado"); elsewhere the recipients are asked for.
void EnviaEmailNFe(TContextoDANFe& contexto, int id, bool dialogoErro,
                   const std::string& destinatarios, std::string& mensagem);

// The e-mail a settled request owes its customer (EnviaEmailNFe to the row's recipients, no
// dialog). One that does not go is never silent: the message becomes "Erro ao enviar Email da nota
// <DOCUMENTO>: <reason>" (without the number when the row cannot be read) and the event log says
// so. Otherwise the message is left as it was.
void EnviaEmailDaNota(TContextoDANFe& contexto, int id, std::string& mensagem);

}  // namespace orv
