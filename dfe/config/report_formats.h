#pragma once

// The report engine's number and date formats: the fixed Brazilian ones (comma decimals, point
// thousands, Portuguese month names), never the locale.

#include <exception>
#include <string>
#include <string_view>

#include "dfe/text/format_float.h"
#include "dfe/time/date_time.h"
#include "platform/report/report_error.h"
#include "platform/report/value_formatter.h"

namespace orv {

class BrazilianReportFormats final : public report::ValueFormatter {
 public:
  std::string FormatFloat(std::string_view mask, double value) const override {
    const FormatSettings brazil{',', '.'};
    try {
      return mask.empty() ? orv::FloatToStr(value, brazil) : orv::FormatFloat(mask, value, brazil);
    } catch (const std::exception& e) {
      throw report::ReportError(e.what());
    }
  }
  std::string FormatDateTime(std::string_view mask, double value) const override {
    try {
      return orv::FormatDateTime(mask, value);
    } catch (const std::exception& e) {
      throw report::ReportError(e.what());
    }
  }
};

}  // namespace orv
