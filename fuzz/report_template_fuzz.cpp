// Any text given to the report template reader: a template or a TemplateError/ReportError,
// nothing else (no crash, leak, undefined behaviour or other exception).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/report/report_error.h"
#include "platform/report/template_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  try {
    orv::report::ReadTemplate(texto);
  } catch (const orv::report::ReportError&) {
  }
  return 0;
}
