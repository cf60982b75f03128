// The 80-row sample report (three data sets, two passes for the page count, barcode, QR code,
// JPEG logo, a memo continued on the next page) rendered to PDF in memory.

#include <benchmark/benchmark.h>

#include "dfe/config/report_formats.h"
#include "tests/platform/report/sample_report.h"

namespace {

void BM_Report80RowsToPdf(benchmark::State& state) {
  orv::BrazilianReportFormats formats;
  orv::test::SampleData data;
  orv::report::Report report(formats);
  data.Bind(report);
  // Every document has a QR code of its own: no pass reuses the symbol of the one before.
  int document = 0;
  report.SetBeforePrint([&](orv::report::ReportObject& sender) {
    if (sender.Kind() == orv::report::ObjectKind::Picture && sender.Name() == "ImgQrCode1") {
      static_cast<orv::report::PictureView&>(sender).SetQrCode(orv::test::kSampleQrText +
                                                               std::to_string(document));
    }
  });
  const auto metadata = orv::test::SampleMetadata();
  const std::string path = orv::test::SampleTemplate("itens_a4.fr3");
  std::size_t bytes = 0;
  for (auto _ : state) {
    ++document;
    report.LoadFromFile(path);
    report.Prepare();
    std::string pdf = report.ExportPdf(metadata);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["pages"] = static_cast<double>(report.PageCount());
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Report80RowsToPdf)->Unit(benchmark::kMillisecond);

// The two halves apart: preparation and the PDF writing of prepared pages.
struct LoadedSample {
  orv::BrazilianReportFormats formats;
  orv::test::SampleData data;
  orv::report::Report report{formats};
  LoadedSample() {
    data.Bind(report);
    report.SetBeforePrint(orv::test::SampleQrHook());
    report.LoadFromFile(orv::test::SampleTemplate("itens_a4.fr3"));
  }
};

void BM_Report80RowsPrepare(benchmark::State& state) {
  LoadedSample sample;
  for (auto _ : state) sample.report.Prepare();
}
BENCHMARK(BM_Report80RowsPrepare)->Unit(benchmark::kMillisecond);

void BM_Report80RowsExportPdf(benchmark::State& state) {
  LoadedSample sample;
  sample.report.Prepare();
  const auto metadata = orv::test::SampleMetadata();
  for (auto _ : state) benchmark::DoNotOptimize(sample.report.ExportPdf(metadata));
}
BENCHMARK(BM_Report80RowsExportPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
