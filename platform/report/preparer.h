#pragma once

// Preparation: lays a template's bands out on pages with the bound data.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/data_set.h"
#include "platform/report/expression.h"
#include "platform/report/functions.h"
#include "platform/report/images.h"
#include "platform/report/prepared_page.h"
#include "platform/report/template_reader.h"
#include "platform/report/text_engine.h"
#include "platform/report/value_formatter.h"

namespace orv::report {

struct VariableEntry {
  std::string name;
  std::optional<Value> value;            // a plain value ...
  std::optional<Expression> expression;  // ... or an expression evaluated where it is read
};

using BeforePrintHook = std::function<void(ReportObject& sender)>;

inline constexpr int kMaxPagesPerPreparation = 10000;

struct PrepareInputs {
  Template& tmpl;
  const std::vector<const DataSet*>& dataSets;
  const std::vector<VariableEntry>& variables;
  const FunctionRegistry& functions;
  const ValueFormatter& formatter;
  double date;  // the [Date] value
  const BeforePrintHook& hook;
  TextEngine& text;
  ImageCache& images;
};

// Appends the prepared pages to `out`; returns how many it added. Raises ReportError.
int PrepareTemplate(const PrepareInputs& in, std::vector<PreparedPage>& out);

}  // namespace orv::report
