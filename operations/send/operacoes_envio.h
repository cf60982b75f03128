#pragma once

// The request operations of the communicator's loop over the data module's component: the
// builder, send, consult and cancel operations behind the main window's interface. EnviaNFe
// raises when the database refused to store the outcome of a transmission, so the loop keeps the
// request for its next pass. The DANFEs the operations owe wait in a list the loop takes
// (DANFEsDevidos) and are made by GeraDANFEDevido.

#include <vector>

#include "operations/interface/operacoes_nfe.h"
#include "operations/send/envia_nfe.h"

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
  // Runs the operation with its DANFEs left in adiados_.
  template <class Operacao>
  std::string Adiando(Operacao operacao);

  TContextoEnvio& contexto_;
  std::vector<int> adiados_;
};

}  // namespace orv
