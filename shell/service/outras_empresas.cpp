/*
 * Compares the waits now pending with those kept in ditas_ from the last call, and writes only the
 * differences to the memo and optional log.
 */
#include "shell/service/outras_empresas.h"

#include <utility>

#include "data/routines/event_log.h"

namespace orv {

void OutrasEmpresas::Informa(const std::map<int, std::size_t>& pendentes,
                             const std::function<bool(int empresa)>& atendida) {
  std::map<int, std::size_t> aguardam;
  for (const auto& [empresa, quantas] : pendentes)
    if (!atendida(empresa)) aguardam.emplace(empresa, quantas);
  for (const auto& [empresa, quantas] : ditas_) {
    // Its requests are gone, or a communicator now serves it.
    if (!aguardam.contains(empresa)) {
      Diz("As solicitações da empresa " + std::to_string(empresa) +
          " não aguardam mais o comunicador dela.");
    }
  }
  for (const auto& [empresa, quantas] : aguardam) {
    const auto dita = ditas_.find(empresa);
    // After 3 were said, 3 stays silent and 4 is said.
    if (dita != ditas_.end() && dita->second == quantas) continue;
    Diz(std::to_string(quantas) + " solicitações da empresa " + std::to_string(empresa) +
        " aguardam o comunicador dela");
  }
  // Replaced only after both loops read the old counts; an ended wait that returns is said anew.
  ditas_ = std::move(aguardam);
}

void OutrasEmpresas::Diz(const std::string& linha) {
  memo_.Add(linha);
  if (log_) log_->Write("NFE_INSTRUCAO", "Outra empresa", linha);
}

}  // namespace orv
