#pragma once

// The program's stop as the work below the shell sees it. The shell owns one Parada, asks for the
// stop (from any thread: the one that turns signals into it, or the window's) and hands it to the
// work that may take long: an e-mail, a backup, the point-of-sale copy, a statement waiting for a
// row another transaction holds. That work looks at it at its pauses (or, blocked in a call, is
// woken by a callback on its token) and gives up, leaving nothing half-written.

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <stop_token>

namespace orv {

class Parada {
 public:
  Parada() = default;
  Parada(const Parada&) = delete;
  Parada& operator=(const Parada&) = delete;

  void Pede() { fonte_.request_stop(); }
  bool Pedida() const { return fonte_.stop_requested(); }
  // For a std::stop_callback around a call that blocks.
  std::stop_token Token() const { return fonte_.get_token(); }

  // Work the stop cut short counts itself: what it was doing is to be done again.
  void Abandona() { abandonadas_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t Abandonadas() const { return abandonadas_.load(std::memory_order_relaxed); }

 private:
  std::stop_source fonte_;
  std::atomic<std::uint64_t> abandonadas_{0};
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
inline void AbandonaSePedida(Parada* parada) {
  if (!ParadaPedida(parada)) return;
  parada->Abandona();
  throw Interrompido();
}

}  // namespace orv
