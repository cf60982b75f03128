#pragma once

// Locale-independent number formatting and parsing.

#include <cstdint>
#include <string>
#include <string_view>

#include "dfe/text/currency.h"

namespace orv {

struct FormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};

// FormatFloat-style mask: "0" digit, "#" optional digit, "." decimal point, "," anywhere before the
// point turns on grouping, "E+"/"E-" exponent, quoted literals, up to three ";"-separated sections
// (positive; negative; zero). Rounding is half away from zero on the decimal representation of the
// value (15 significant digits): 10.125 with "0.00" gives "10.13". An empty mask gives FloatToStr.
std::string FormatFloat(std::string_view mask, double value, const FormatSettings& fs = {});
std::string FormatCurr(std::string_view mask, Currency value, const FormatSettings& fs = {});

// The text of FormatFloat with the mask "0.00..." (`places` zeros after the point; "0" for no
// places), without parsing a mask: the form of the decimal fields of the XML writers.
std::string FormatFixed(double value, int places, char decimalSeparator = '.');
// The same text for value.ToDouble(), read from the exact digits where they agree.
std::string FormatFixed(Currency value, int places, char decimalSeparator = '.');

// FormatFixed of a Currency written into a buffer of its own, for writers that format many values.
class FixedText {
 public:
  static constexpr int kMaxPlaces = 24;
  // The text, or empty when the value is beyond 15 digits or places beyond kMaxPlaces (use
  // FormatFixed then).
  std::string_view Format(Currency value, int places, char decimalSeparator = '.');
  // The same for a double that is a whole number of ten-thousandths (Currency::FromExactDouble);
  // empty for any other.
  std::string_view Format(double value, int places, char decimalSeparator = '.');
  std::string_view View() const { return {data_, size_}; }

 private:
  // Sign, 15 integer digits, the separator and the places.
  char data_[1 + 15 + 1 + kMaxPlaces];
  std::size_t size_ = 0;
};

// General format: at most 15 significant digits, no trailing zeros, no grouping; exponent form
// only for very large or small magnitudes ("1E20", "1E-5").
std::string FloatToStr(double value, const FormatSettings& fs = {});

// Rounds half away from zero to the given number of decimals, on the decimal representation.
double RoundHalfAway(double value, int decimals);

// Strict parsing: optional blanks around, optional sign, digits with at most one decimal separator,
// optional exponent. Raises EConvertError naming the text.
double StrToFloat(std::string_view text, const FormatSettings& fs = {});
bool TryStrToFloat(std::string_view text, double& out, const FormatSettings& fs = {});
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt64(std::string_view text, std::int64_t& out);
bool TryStrToInt(std::string_view text, int& out);
int StrToInt(std::string_view text);
int StrToIntDef(std::string_view text, int def);

}  // namespace orv
