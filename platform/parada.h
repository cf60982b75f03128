#pragma once

// The program's stop as the work below the shell sees it. The shell owns one Parada, asks for the
// stop (from any thread: the one that turns signals into it, or the window's) and hands it to the
// work that may take long: an e-mail, a backup, the point-of-sale copy, a statement waiting for a
// row another transaction holds. That work looks at it at its pauses (or, blocked in a call, is
// woken by a callback on its token) and gives up, leaving nothing half-written.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <stop_token>

namespace orv {

// What a stop may cut short, for whoever keeps the work to say what was interrupted.
enum class Trabalho : std::uint8_t {
  Outro,
  Email,          // an e-mail to the mail server
  Backup,         // a backup of the database
  CopiaPDV,       // the point-of-sale copy
  EsperaDeLinha,  // a statement waiting for a row another transaction holds
};
inline constexpr std::size_t kTrabalhos = static_cast<std::size_t>(Trabalho::EsperaDeLinha) + 1;

class Parada {
 public:
  Parada() = default;
  Parada(const Parada&) = delete;
  Parada& operator=(const Parada&) = delete;

  void Pede() { fonte_.request_stop(); }
  bool Pedida() const { return fonte_.stop_requested(); }
  // For a std::stop_callback around a call that blocks.
  std::stop_token Token() const { return fonte_.get_token(); }

  // Work the stop cut short counts itself, by its kind: what it was doing is to be done again.
  void Abandona(Trabalho trabalho = Trabalho::Outro) {
    abandonadas_[static_cast<std::size_t>(trabalho)].fetch_add(1, std::memory_order_relaxed);
  }
  // Of every kind.
  std::uint64_t Abandonadas() const {
    std::uint64_t total = 0;
    for (const auto& contagem : abandonadas_) total += contagem.load(std::memory_order_relaxed);
    return total;
  }
  std::uint64_t Abandonadas(Trabalho trabalho) const {
    return abandonadas_[static_cast<std::size_t>(trabalho)].load(std::memory_order_relaxed);
  }

 private:
  std::stop_source fonte_;
  std::array<std::atomic<std::uint64_t>, kTrabalhos> abandonadas_{};
};

// The failure of work a stop cut short.
class Interrompido : public std::runtime_error {
 public:
  Interrompido() : std::runtime_error(kMensagem) {}
  static constexpr char kMensagem[] = "Interrompido: o programa está sendo encerrado";
};

// Null or not asked: false.
inline bool ParadaPedida(const Parada* parada) {
  return parada != nullptr && parada->Pedida();
}

// When the stop was asked for: the work is counted as cut short and Interrompido raised.
inline void AbandonaSePedida(Parada* parada, Trabalho trabalho = Trabalho::Outro) {
  if (!ParadaPedida(parada)) return;
  parada->Abandona(trabalho);
  throw Interrompido();
}

// The tests' hold on a step of the program: the environment variable names a file, and the wait
// given back lasts until that file exists, which it deletes (one step let through per file made).
// The stop ends it too. None when the variable is unset.
std::function<void()> LiberacaoDoAmbiente(const char* variavel, const Parada* parada);

}  // namespace orv
