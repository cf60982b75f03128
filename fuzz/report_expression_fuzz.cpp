// Any text as a report expression, parsed and evaluated against a small context: a value or a
// ReportError, nothing else (no crash, leak, undefined behaviour or other exception).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dfe/config/report_formats.h"
#include "platform/report/data_set.h"
#include "platform/report/expression.h"
#include "platform/report/functions.h"
#include "platform/report/report_error.h"
#include "platform/report/text.h"

namespace {

// Answers the lookups an expression makes while it is evaluated, from a data set with one row, one
// variable and a function registry. Names it does not know in the first two end in ReportError,
// which the entry point catches.
class Contexto : public orv::report::EvalContext {
 public:
  Contexto() {
    nota.AddField("Numero", orv::report::FieldType::Integer);
    nota.AddField("Nome", orv::report::FieldType::Text, 20);
    nota.AddField("Emissao", orv::report::FieldType::DateTime);
    nota.Append();
    nota.SetNumber("Numero", 123);
    nota.SetText("Nome", "José");
    nota.SetDateTime("Emissao", 45000.5);
  }
  orv::report::Value DataField(std::string_view ds, std::string_view field) override {
    if (!orv::report::EqualsNoCase(ds, nota.UserName())) throw orv::report::ReportError("set");
    try {
      // Row 0 is the only row, added by the single Append in the constructor.
      return nota.Get(0, field);
    } catch (const std::exception&) {
      // The entry point catches ReportError alone, so any standard exception from the data set is
      // turned into one here; otherwise an unknown field name would end the run.
      throw orv::report::ReportError("field");
    }
  }
  orv::report::Value Variable(std::string_view name) override {
    if (orv::report::EqualsNoCase(name, "page")) return orv::report::Value::Number(1);
    // "page", in any letter case, is the only variable defined; it is 1.
    throw orv::report::ReportError("variable");
  }
  const orv::report::FunctionEntry* Function(std::string_view name) override {
    return functions.Find(name);
  }
  const orv::report::ValueFormatter& Formatter() override { return formats; }

  orv::report::DataSet nota{"Nota"};
  orv::report::FunctionRegistry functions;
  orv::BrazilianReportFormats formats;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  Contexto contexto;
  try {
    const orv::report::Value valor = orv::report::Expression::Parse(texto).Evaluate(contexto);
    // Formatting stays inside the try block, so a ReportError raised while displaying the value is
    // handled like one from parsing or evaluation.
    valor.DisplayText(contexto.formats);
  } catch (const orv::report::ReportError&) {
  }
  return 0;
}
