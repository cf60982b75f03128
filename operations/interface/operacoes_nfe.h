#pragma once

// The electronic-invoice operations as the communicator's main window calls them. The request
// operations of the loop are one interface; the configuration of the document component and the
// download thread are handed to the window on their own (shell/service/master.h), so each can be
// given as soon as it exists.
//
// Each request operation takes the invoice id (NF.CODIGO), records its outcome in NF itself and
// gives back the text for the status memo (empty when there is nothing to report). An exception
// that leaves an operation means the request could not be handled: the loop keeps it for a later
// pass (NotaEmUso: its invoice's row is held by another program). Inside the communicator (module
// "VornComunicador") the operations show no dialog; the questions they still ask go to a message
// service whose presenter answers by default.

#include <stdexcept>
#include <string>
#include <vector>

namespace orv {

// What a request operation raises when its invoice's row is held by another program (a screen of
// the ERP in edit): what it has to write waits for the row, and the request for a later pass.
// what() is the line to say ("Nota N em uso por outro programa: ... quando for liberada."); the
// cause is the same for every request of the invoice while it lasts.
class NotaEmUso : public std::runtime_error {
 public:
  NotaEmUso(std::string causa, const std::string& linha)
      : std::runtime_error(linha), causa_(std::move(causa)) {}
  const std::string& Causa() const { return causa_; }

 private:
  std::string causa_;
};

// The download thread as the window drives it: made suspended, started once, and stopped
// cooperatively (Stop asks it to end, wakes it from its sleeps and waits until it has ended).
class TarefaDownloadXML {
 public:
  virtual ~TarefaDownloadXML() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

// What became of an owed DANFE.
struct DANFEDevido {
  std::string falha;  // empty: made, or owed no longer
  bool definitiva = false;
};

class OperacoesNFe {
 public:
  virtual ~OperacoesNFe() = default;

  // Builds the document of the invoice and saves its XML (instruction 1, before EnviaNFe).
  virtual std::string GeraXMLNFe(int IDNFE) = 0;
  // Sends the built document and records the outcome (instruction 1).
  virtual std::string EnviaNFe(int IDNFE) = 0;
  // Consults the document; true: by NF.CHAVEORIGINAL, false: by NF.CHAVENFE (instruction 2; the
  // loop passes false).
  virtual std::string ConsultaNFe(int IDNFE, bool PelaChaveOriginal) = 0;
  // Cancels the document with the reason; an empty protocol means the invoice's own
  // (instruction 3; the loop passes the request's MOTIVO and an empty protocol).
  virtual std::string CancelaNFe(int IDNFE, const std::string& Motivo,
                                 const std::string& Protocolo) = 0;
  // The invoices whose DANFE PDF the operations above owe, each once, handed over (a second call
  // gives only what was owed since): the operations leave the PDF for after their request's
  // outcome is stored and the request removed, and the caller keeps the list until
  // GeraDANFEDevido has made each.
  virtual std::vector<int> DANFEsDevidos() { return {}; }
  // Makes the DANFE PDF owed for the invoice now. No failure when it was made or is owed no longer
  // (the invoice gone, or built again and not issued); else the memo text of the failure ("Erro
  // ao gerar DANFE: " + the cause), which the event log also receives, and whether it is final:
  // the invoice's document is on none of its copies, so trying again here changes nothing.
  virtual DANFEDevido GeraDANFEDevido(int /*IDNFE*/) { return {}; }
};

}  // namespace orv
