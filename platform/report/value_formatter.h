#pragma once

// How the engine turns numbers and dates into text. The engine never uses the locale: callers hand
// in the formatter of the fixed Brazilian formats (comma decimals, point thousands, Portuguese
// month names).

#include <string>
#include <string_view>

namespace orv::report {

class ValueFormatter {
 public:
  virtual ~ValueFormatter() = default;
  // FormatFloat-style mask (",0.00", "0.####"); an empty mask asks for the general form.
  virtual std::string FormatFloat(std::string_view mask, double value) const = 0;
  // FormatDateTime-style mask ("dd/mm/yyyy hh:nn:ss"); value in days since 1899-12-30.
  virtual std::string FormatDateTime(std::string_view mask, double value) const = 0;
};

}  // namespace orv::report
