// Signing, signature checking and schema validation of NF-e documents of 1, 50 and 500 items,
// with an RSA-2048 key made in memory at start, beside the floor of signing and validating (the
// work no implementation can leave out) measured on the same documents in the same run.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "benchmarks/benchmark_signer.h"

namespace orv {
namespace {

using bench::Ambiente;
using bench::Assinar;
using bench::Piso;
using bench::Validar;

const std::string kNFe =
    std::string(ORV_SOURCE_DIR) + "/tests/dfe/security/data/xmlsign/nfe-1-item.xml";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture in one line (as the writer produces it) with its item repeated `itens` times.
std::string NFeComItens(int itens) {
  const std::string fixture = ReadFile(kNFe);
  std::string xml;
  for (std::size_t i = 0; i < fixture.size(); ++i) {
    if (fixture[i] == '>') {
      std::size_t next = i + 1;
      while (next < fixture.size() && (fixture[next] == ' ' || fixture[next] == '\n')) ++next;
      if (next < fixture.size() && fixture[next] == '<') {
        xml += '>';
        i = next - 1;
        continue;
      }
    }
    xml += fixture[i];
  }
  const std::string abre = "<det nItem=\"1\">";
  const std::size_t inicio = xml.find(abre);
  const std::size_t fim = xml.find("</det>", inicio) + 6;
  const std::string item = xml.substr(inicio + abre.size(), fim - inicio - abre.size());
  std::string itens_;
  for (int n = 1; n <= itens; ++n) itens_ += "<det nItem=\"" + std::to_string(n) + "\">" + item;
  return xml.substr(0, inicio) + itens_ + xml.substr(fim);
}

void Tamanho(benchmark::State& state, const std::string& xml) {
  state.counters["bytes"] = static_cast<double>(xml.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void BM_Assinar(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = NFeComItens(static_cast<int>(state.range(0)));
  bench::EmTurnos<std::string> textos(xml, bench::OutroNumero(xml));
  for (auto _ : state) benchmark::DoNotOptimize(Assinar(ambiente.SSL(), textos.Proximo()));
  Tamanho(state, xml);
}

void BM_Validar(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = Assinar(ambiente.SSL(), NFeComItens(static_cast<int>(state.range(0))));
  Validar(ambiente.SSL(), xml);  // the schema is compiled once, here
  for (auto _ : state) Validar(ambiente.SSL(), xml);
  Tamanho(state, xml);
}

void BM_AssinarEValidar(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = NFeComItens(static_cast<int>(state.range(0)));
  Validar(ambiente.SSL(), Assinar(ambiente.SSL(), xml));
  bench::EmTurnos<std::string> textos(xml, bench::OutroNumero(xml));
  for (auto _ : state) Validar(ambiente.SSL(), Assinar(ambiente.SSL(), textos.Proximo()));
  Tamanho(state, xml);
}

void BM_VerificarAssinatura(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = Assinar(ambiente.SSL(), NFeComItens(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string msg;
    if (!ambiente.SSL().VerificarAssinatura(xml, msg, "infNFe"))
      throw std::runtime_error("signature: " + msg);
  }
  Tamanho(state, xml);
}

// Signing right after a verification: the verification must leave the signing key loaded, so
// this costs what BM_Assinar costs.
void BM_AssinarAposVerificar(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = NFeComItens(static_cast<int>(state.range(0)));
  const std::string assinado = Assinar(ambiente.SSL(), xml);
  bench::EmTurnos<std::string> textos(bench::OutroNumero(xml), xml);
  for (auto _ : state) {
    state.PauseTiming();
    std::string msg;
    if (!ambiente.SSL().VerificarAssinatura(assinado, msg, "infNFe"))
      throw std::runtime_error("signature: " + msg);
    state.ResumeTiming();
    benchmark::DoNotOptimize(Assinar(ambiente.SSL(), textos.Proximo()));
  }
  Tamanho(state, xml);
}

void BM_Piso(benchmark::State& state) {
  Piso piso;
  const std::string xml = NFeComItens(static_cast<int>(state.range(0)));
  // The floor signs like the product: its signature verifies.
  Ambiente ambiente;
  std::string msg;
  if (!ambiente.SSL().VerificarAssinatura(piso.AssinarEValidar(xml), msg, "infNFe"))
    throw std::runtime_error("floor signature: " + msg);
  for (auto _ : state) benchmark::DoNotOptimize(piso.AssinarEValidar(xml));
  Tamanho(state, xml);
}

// The RSA-2048 signature alone, for scale.
void BM_AssinaturaRSA(benchmark::State& state) {
  Ambiente ambiente;
  const std::string texto(600, 'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ambiente.SSL().CalcHash(texto, TSSLDgst::dgstSHA1, TSSLHashOutput::outBinary, true));
}

BENCHMARK(BM_Assinar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Validar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinarEValidar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerificarAssinatura)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinarAposVerificar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Piso)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinaturaRSA)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
