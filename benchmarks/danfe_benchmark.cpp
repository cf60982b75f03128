// The DANFE of a 50-item (and a 500-item) NF-e through the product's template, to PDF in memory:
// template loading, the eighteen data sets, preparation and PDF writing, as each document the
// program exports goes (one component for all of them), and with a protocol time in another zone;
// the first document of a new component; the two halves apart.

#include <benchmark/benchmark.h>

#include <string>

#include "danfe/danfe_fr.h"
#include "tests/nfe/model/nfe_documents.h"

namespace {

const std::string kTemplate =
    std::string(ORV_SOURCE_DIR) + "/resources/relatorios/DANFeRetrato.fr3";

// An authorised invoice as the program loads it back.
orv::TNFe NotaComItens(int itens) {
  orv::TNFe nota = orv::test::NFeComItens(itens);
  nota.infNFe.ID = "NFe35240511222333000181550010000012341481516239";
  nota.procNFe.cStat = 100;
  nota.procNFe.nProt = "135240000012345";
  nota.procNFe.dhRecbto = orv::EncodeDateTime(2024, 5, 10, 14, 31, 5);
  return nota;
}

struct Danfe {
  orv::TNFe nota;
  orv::TOrvNFeDANFEFR danfe;
  explicit Danfe(int itens = 50) : nota(NotaComItens(itens)) {
    danfe.SetFastFile(kTemplate);
    danfe.SetSistema("Comunicador Orvalia 1.0");
  }
  orv::TOrvNFeFRClass& Engine() { return danfe.Engine(); }
};

void BM_Danfe50ItemsToPdf(benchmark::State& state) {
  Danfe d(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    d.Engine().PrepareReport(&d.nota);
    std::string pdf = d.Engine().frxReport().ExportPdf(d.Engine().frxPDFExport().Metadata);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pages"] = static_cast<double>(d.Engine().frxReport().PageCount());
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Danfe50ItemsToPdf)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The same with the protocol's time written in UTC: the document prints from a copy in the
// emitter state's zone.
void BM_Danfe50ItemsToPdfProtocolInUtc(benchmark::State& state) {
  Danfe d(static_cast<int>(state.range(0)));
  d.nota.procNFe.dhRecbto = orv::EncodeDateTime(2024, 5, 10, 17, 31, 5);
  d.nota.procNFe.dhRecbtoFuso = "+00:00";
  for (auto _ : state) {
    d.Engine().PrepareReport(&d.nota);
    benchmark::DoNotOptimize(d.Engine().frxReport().ExportPdf(d.Engine().frxPDFExport().Metadata));
  }
}
BENCHMARK(BM_Danfe50ItemsToPdfProtocolInUtc)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The first document of a new component: fonts and every text shaped anew.
void BM_Danfe50ItemsToPdfNewComponent(benchmark::State& state) {
  const orv::TNFe nota = NotaComItens(50);
  for (auto _ : state) {
    Danfe d;
    d.Engine().PrepareReport(&nota);
    benchmark::DoNotOptimize(d.Engine().frxReport().ExportPdf(d.Engine().frxPDFExport().Metadata));
  }
}
BENCHMARK(BM_Danfe50ItemsToPdfNewComponent)->Unit(benchmark::kMillisecond);

void BM_Danfe50ItemsPrepare(benchmark::State& state) {
  Danfe d;
  for (auto _ : state) d.Engine().PrepareReport(&d.nota);
}
BENCHMARK(BM_Danfe50ItemsPrepare)->Unit(benchmark::kMillisecond);

void BM_Danfe50ItemsExportPdf(benchmark::State& state) {
  Danfe d;
  d.Engine().PrepareReport(&d.nota);
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.Engine().frxReport().ExportPdf(d.Engine().frxPDFExport().Metadata));
  }
}
BENCHMARK(BM_Danfe50ItemsExportPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
