#pragma once

// Two ways of doing the same work timed in turns within one benchmark, so a load that comes and
// goes on the machine weighs on both alike: the product's way sets the iteration time (use
// UseManualTime), the reference's time goes in floor_us and their ratio in ratio. Both are timed
// by the thread's CPU clock: on a machine with more runnable threads than cores, wall time
// charges the longer of the two with more preemption than the shorter.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

namespace orv::bench {

// The calling thread's CPU time as a std::chrono clock.
struct CpuDaThread {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<CpuDaThread>;
  static constexpr bool is_steady = true;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
  }
};

template <class Produto, class Piso>
void LadoALado(benchmark::State& state, Produto&& produto, Piso&& piso) {
  using Relogio = CpuDaThread;
  const auto segundos = [](Relogio::duration d) {
    return std::chrono::duration<double>(d).count();
  };
  double tempoProduto = 0;
  double tempoPiso = 0;
  bool pisoPrimeiro = false;  // the order alternates, so neither always finds the caches warm
  for (auto _ : state) {
    const Relogio::time_point a = Relogio::now();
    if (pisoPrimeiro)
      piso();
    else
      produto();
    const Relogio::time_point b = Relogio::now();
    if (pisoPrimeiro)
      produto();
    else
      piso();
    const Relogio::time_point c = Relogio::now();
    const double primeiro = segundos(b - a);
    const double segundo = segundos(c - b);
    const double deProduto = pisoPrimeiro ? segundo : primeiro;
    tempoProduto += deProduto;
    tempoPiso += pisoPrimeiro ? primeiro : segundo;
    state.SetIterationTime(deProduto);
    pisoPrimeiro = !pisoPrimeiro;
  }
  if (state.iterations() == 0 || tempoPiso <= 0) return;
  state.counters["floor_us"] =
      benchmark::Counter(tempoPiso * 1e6 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = tempoProduto / tempoPiso;
}

}  // namespace orv::bench
