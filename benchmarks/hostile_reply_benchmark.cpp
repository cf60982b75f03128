// The readers of a consultation reply with a million procEventoNFe and of an event reply with a
// million retEvento (about 30 MiB each, within the reply limit): both are refused before anything is
// built. pico_mb is the growth of the process's peak memory over the run (the reply's own text
// excluded); the time is per read.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstddef>
#include <string>

#include "nfe/services/cons_sit_nfe.h"
#include "nfe/services/ret_evento_nfe.h"

namespace orv {
namespace {

constexpr std::size_t kUmMilhao = 1000000;

double PicoMemoriaMb() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return static_cast<double>(uso.ru_maxrss) / 1024.0;
}

std::string Repetido(const std::string& inicio, const std::string& cada, const std::string& fim) {
  std::string xml = inicio;
  xml.reserve(inicio.size() + kUmMilhao * cada.size() + fim.size());
  for (std::size_t i = 0; i < kUmMilhao; ++i) xml += cada;
  return xml + fim;
}

void ConsultaComUmMilhaoDeEventos(benchmark::State& state) {
  const std::string xml = Repetido(
      "<retConsSitNFe versao=\"4.00\"><tpAmb>2</tpAmb><cStat>100</cStat>",
      "<procEventoNFe></procEventoNFe>", "</retConsSitNFe>");
  const double antes = PicoMemoriaMb();
  for (auto _ : state) {
    TRetConsSitNFe leitor("4.00");
    leitor.XmlRetorno = xml;
    if (leitor.LerXml()) state.SkipWithError("a million events were read");
  }
  state.counters["pico_mb"] = PicoMemoriaMb() - antes;
}
BENCHMARK(ConsultaComUmMilhaoDeEventos)->Unit(benchmark::kMillisecond);

void EventoComUmMilhaoDeRespostas(benchmark::State& state) {
  const std::string xml =
      Repetido("<retEnvEvento versao=\"1.00\"><idLote>1</idLote><cStat>128</cStat>",
               "<retEvento><infEvento/></retEvento>", "</retEnvEvento>");
  const double antes = PicoMemoriaMb();
  for (auto _ : state) {
    TRetEventoNFe leitor;
    leitor.XmlRetorno = xml;
    if (leitor.LerXml()) state.SkipWithError("a million answers were read");
  }
  state.counters["pico_mb"] = PicoMemoriaMb() - antes;
}
BENCHMARK(EventoComUmMilhaoDeRespostas)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
