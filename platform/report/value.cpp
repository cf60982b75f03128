/*
 * Converts a report value to a number, a Boolean or text according to its kind. The kinds other
 * than Text and Null keep their value in number_, so only text has to be parsed, and text that
 * does not parse raises ReportError. Numbers and dates are written by the formatter the caller
 * hands in.
 */
#include "platform/report/value.h"

#include <cmath>
#include <cstdlib>

#include "platform/report/report_error.h"
#include "platform/report/text.h"
#include "platform/report/value_formatter.h"

namespace orv::report {

namespace {

// Blanks are dropped and a comma becomes a point, so "1 234,5" reads as 1234.5. "1.234,5" turns
// into "1.234.5" and fails, because strtod must use up the whole string. Infinite and NaN results
// fail too, such as the overflow of "1e999".
bool ParseNumber(std::string_view text, double& out) {
  std::string s;
  for (char c : text) {
    if (c == ' ' || c == '\t') continue;
    s += (c == ',') ? '.' : c;
  }
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(out);
}

}  // namespace

double Value::AsNumber() const {
  if (kind_ == Kind::Null) return 0;
  if (kind_ != Kind::Text) return number_;
  // Empty text counts as 0, but text made only of blanks goes on to ParseNumber and raises the
  // error.
  if (text_.empty()) return 0;
  double d = 0;
  if (!ParseNumber(text_, d)) throw ReportError("\"" + text_ + "\" is not a number");
  return d;
}

bool Value::AsBoolean() const {
  switch (kind_) {
    case Kind::Null:
      return false;
    case Kind::Text:
      if (text_.empty() || text_ == "0" || EqualsNoCase(text_, "false")) return false;
      if (text_ == "1" || EqualsNoCase(text_, "true")) return true;
      throw ReportError("\"" + text_ + "\" is not a Boolean");
    default:
      return number_ != 0;
  }
}

std::string Value::AsText(const ValueFormatter& formatter) const {
  return kind_ == Kind::Text ? text_ : DisplayText(formatter);
}

std::string Value::DisplayText(const ValueFormatter& formatter) const {
  switch (kind_) {
    case Kind::Null:
      return {};
    case Kind::Boolean:
      return number_ != 0 ? "True" : "False";
    case Kind::Number:
      return formatter.FormatFloat({}, number_);
    case Kind::DateTime: {
      double dayPart = 0;
      // 45000.5 splits into day 45000 and time 0.5, so the time is shown; 45000 has no fraction
      // and gets the date alone.
      double timePart = std::modf(number_, &dayPart);
      return formatter.FormatDateTime(timePart == 0 ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss",
                                      number_);
    }
    case Kind::Text:
      return text_;
  }
  return {};
}

}  // namespace orv::report
