// The NF-e writer on documents of 1, 50 and 500 items, alone and followed by signing and schema
// validation (the chain every document goes through before it is sent).

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "benchmarks/benchmark_signer.h"
#include "nfe/model/nfe_writer.h"
#include "tests/nfe/model/nfe_documents.h"

namespace orv {
namespace {

const std::string& Escrever(TNFeW& w) {
  if (!w.GerarXml()) throw std::runtime_error("alerts: " + w.Gerador.ListaDeAlertas.front());
  return w.Gerador.ArquivoFormatoXML;
}

void BM_Escrever(benchmark::State& state) {
  TNFe nfe = test::NFeComItens(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    TNFeW w(nfe);
    bytes = Escrever(w).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_EscreverAssinarValidar(benchmark::State& state) {
  bench::Ambiente ambiente;
  TNFe nfe = test::NFeComItens(static_cast<int>(state.range(0)));
  {
    TNFeW w(nfe);
    bench::Validar(ambiente.SSL(), bench::Assinar(ambiente.SSL(), Escrever(w)));  // schema compiled
  }
  for (auto _ : state) {
    TNFeW w(nfe);
    bench::Validar(ambiente.SSL(), bench::Assinar(ambiente.SSL(), Escrever(w)));
  }
}

BENCHMARK(BM_Escrever)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EscreverAssinarValidar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
