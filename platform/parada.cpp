/*
 * Builds a wait that polls every kIntervalo for the file an environment variable names, and
 * returns once it has deleted that file or the stop is asked for.
 */
#include "platform/parada.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace orv {

namespace {
constexpr auto kIntervalo = std::chrono::milliseconds(20);
}  // namespace

std::function<void()> LiberacaoDoAmbiente(const char* variavel, const Parada* parada) {
  const char* arquivo = std::getenv(variavel);
  if (arquivo == nullptr || *arquivo == '\0') return {};
  return [caminho = std::filesystem::path(arquivo), parada] {
    std::error_code erro;
    while (!ParadaPedida(parada)) {
      // A missing file and a failed removal alike keep the wait going.
      if (std::filesystem::remove(caminho, erro)) return;
      std::this_thread::sleep_for(kIntervalo);
    }
  };
}

}  // namespace orv
