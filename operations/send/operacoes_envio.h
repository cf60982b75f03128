#pragma once

// The request operations of the communicator's loop over the data module's component: the
// builder, send, consult and cancel operations behind the main window's interface. EnviaNFe
// raises when the database refused to store the outcome of a transmission, so the loop keeps the
// request for its next pass; each raises NotaEmUso when the invoice's row is held by another
// program (what it has to write waits for it, the consultation first for a cancellation the
// authority may have registered). The DANFEs the operations owe wait in a list the loop takes
// (DANFEsDevidos) and are made by GeraDANFEDevido.

#include <map>
#include <vector>

#include "operations/interface/operacoes_nfe.h"
#include "operations/send/envia_nfe.h"
#include "operations/send/envia_nfe_passos.h"

namespace orv {

class OperacoesNFeEnvio final : public OperacoesNFe {
 public:
  // The context must outlive the operations.
  explicit OperacoesNFeEnvio(TContextoEnvio& contexto) : contexto_(contexto) {}

  std::string GeraXMLNFe(int IDNFE) override;
  std::string EnviaNFe(int IDNFE) override;
  std::string ConsultaNFe(int IDNFE, bool PelaChaveOriginal) override;
  std::string CancelaNFe(int IDNFE, const std::string& Motivo,
                         const std::string& Protocolo) override;
  std::vector<int> DANFEsDevidos() override;
  DANFEDevido GeraDANFEDevido(int IDNFE) override;

 private:
  // Runs the operation with its DANFEs left in adiados_; a row held raises NotaEmUso.
  template <class Operacao>
  std::string Adiando(Operacao operacao);
  // Runs the request operation of the invoice (taking its PedidoEnvio), with what the authority
  // answered and a held row could not take (retidos_): consulted first for a cancellation, said
  // loudly when the ERP deleted the invoice meanwhile, forgotten once a request of the invoice
  // ends.
  template <class Operacao>
  std::string Retendo(int id, Operacao operacao);

  TContextoEnvio& contexto_;
  std::vector<int> adiados_;
  // What the authority answered for invoices whose row another program held.
  std::map<int, DesfechoRetido> retidos_;
};

}  // namespace orv
