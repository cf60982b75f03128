/*
 * Keeps the faults that still last in a list searched by cause: Ocorreu adds or counts one, and it
 * leaves through Encerra or at the end of a complete pass with work that did not see it.
 */
#include "shell/service/falhas_repetidas.h"

#include <algorithm>
#include <utility>

namespace orv {

bool FalhasRepetidas::Ocorreu(const std::string& causa) {
  const auto falha = std::ranges::find(falhas_, causa, &Falha::causa);
  if (falha != falhas_.end()) {
    ++falha->ocorrencias;
    falha->nestaPassagem = true;
    return false;
  }
  falhas_.push_back({causa, 1, true});
  return true;
}

std::vector<std::string> FalhasRepetidas::TerminaPassagem(bool completa) {
  std::vector<std::string> encerradas;
  // `tentou_` is exchanged only when `completa` is true, so the next line is what clears it after
  // a pass cut short.
  const bool evidencia = completa && std::exchange(tentou_, false);
  tentou_ = false;
  std::erase_if(falhas_, [&](Falha& falha) {
    const bool encerrada = evidencia && !falha.nestaPassagem;
    falha.nestaPassagem = false;
    if (encerrada) {
      encerradas.push_back(LinhaDoFim(falha));
    }
    return encerrada;
  });
  return encerradas;
}

std::optional<std::string> FalhasRepetidas::Encerra(const std::string& causa) {
  const auto falha = std::ranges::find(falhas_, causa, &Falha::causa);
  if (falha == falhas_.end()) return std::nullopt;
  // The line is built before the erase, which invalidates `falha`.
  std::string linha = LinhaDoFim(*falha);
  falhas_.erase(falha);
  return linha;
}

bool FalhasRepetidas::EmCurso(const std::string& causa) const {
  return std::ranges::find(falhas_, causa, &Falha::causa) != falhas_.end();
}

std::string FalhasRepetidas::LinhaDoFim(const Falha& falha) {
  return "Falha encerrada após " + std::to_string(falha.ocorrencias) +
         " ocorrência(s): " + falha.causa;
}

}  // namespace orv
