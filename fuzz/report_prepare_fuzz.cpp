// Any text as a report template, prepared over a small data set and exported to PDF: pages or a
// ReportError, nothing else (no crash, leak, undefined behaviour, other exception or hang).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dfe/config/report_formats.h"
#include "platform/report/data_set.h"
#include "platform/report/report.h"
#include "platform/report/report_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  static const orv::BrazilianReportFormats formatos;
  orv::report::DataSet itens("Itens");
  itens.AddField("Codigo", orv::report::FieldType::Integer);
  itens.AddField("Descricao", orv::report::FieldType::Text, 60);
  itens.AddField("Valor", orv::report::FieldType::Float);
  for (int i = 1; i <= 3; ++i) {
    itens.Append();
    itens.SetNumber("Codigo", i);
    itens.SetText("Descricao", "Produto de teste número " + std::to_string(i));
    itens.SetNumber("Valor", 12.5 * i);
  }
  orv::report::Report relatorio(formatos);
  try {
    relatorio.LoadFromText(texto);
    relatorio.BindDataSet(itens);
    if (relatorio.Prepare() && relatorio.PageCount() <= 20) relatorio.ExportPdf({});
  } catch (const orv::report::ReportError&) {
  }
  return 0;
}
