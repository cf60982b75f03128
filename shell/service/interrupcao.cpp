/*
 * Turns two snapshots of the abandoned-work counters, one taken before a request and one after,
 * into a Portuguese sentence naming the kinds of work whose count changed.
 */
#include "shell/service/interrupcao.h"

#include <string_view>
#include <vector>

namespace orv {
namespace {

constexpr std::string_view kSefaz = "a comunicação com a SEFAZ";
// By Trabalho.
constexpr std::array<std::string_view, kTrabalhos> kTrabalhosInterrompidos = {
    "uma operação em andamento",
    "a comunicação com o servidor de e-mail",
    "a cópia de segurança do banco de dados",
    "a cópia para o PDV",
    "a espera por um registro em uso no banco de dados",
};

}  // namespace

Abandonos ContaAbandonos(std::uint64_t trocasInterrompidas, const Parada* parada) {
  Abandonos abandonos{.sefaz = trocasInterrompidas};
  if (parada == nullptr) return abandonos;
  for (std::size_t i = 0; i < kTrabalhos; ++i) {
    abandonos.trabalhos[i] = parada->Abandonadas(static_cast<Trabalho>(i));
  }
  return abandonos;
}

std::string OQueFoiInterrompido(const Abandonos& antes, const Abandonos& depois) {
  std::vector<std::string_view> partes;
  if (depois.sefaz != antes.sefaz) partes.push_back(kSefaz);
  for (std::size_t i = 0; i < kTrabalhos; ++i) {
    // One index serves the counters and the phrases, so the table must keep the order of
    // Trabalho's values. Only a change matters: three e-mails given up read the same as one.
    if (depois.trabalhos[i] != antes.trabalhos[i]) partes.push_back(kTrabalhosInterrompidos[i]);
  }
  if (partes.empty()) return {};
  std::string texto;
  for (std::size_t i = 0; i < partes.size(); ++i) {
    // Three parts read "a, b e c": the second is preceded by a comma, the last by " e ".
    if (i > 0) texto += i + 1 == partes.size() ? " e " : ", ";
    texto += partes[i];
  }
  return texto + (partes.size() == 1 ? " foi interrompida" : " foram interrompidas");
}

}  // namespace orv
