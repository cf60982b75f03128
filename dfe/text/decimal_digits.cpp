/*
 * Turns doubles and scaled integers into decimal digit strings, rounds those strings and turns
 * them back into numbers. Rounding works on the decimal digits, so it adds no binary error of its
 * own. Digits that are built or cut pass through Normalize, which gives zero a single form without
 * digits or sign; IsZero relies on it.
 */
#include "dfe/text/decimal_digits.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace orv {
namespace {

void Normalize(DecimalDigits& d) {
  const std::size_t lead = d.Digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d.Digits.clear();
    d.Exponent = 0;
    d.Negative = false;
    return;
  }
  d.Digits.erase(0, lead);
  // Each dropped leading zero moves the point: "005" with Exponent 1 becomes "5" with Exponent -1,
  // still 0.05.
  d.Exponent -= static_cast<int>(lead);
  d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
}

}  // namespace

DecimalDigits DecimalFromDouble(double value) {
  if (!std::isfinite(value)) return {};
  // Scientific with 14 decimals: "-d.dddddddddddddde+XX", the value to 15 significant digits.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  DecimalDigits d;
  std::size_t i = 0;
  if (text[i] == '-') {
    d.Negative = true;
    ++i;
  }
  const std::size_t e = text.find('e');
  for (; i < e; ++i)
    if (text[i] != '.') d.Digits.push_back(text[i]);
  std::size_t expPos = e + 1;
  if (text[expPos] == '+') ++expPos;
  int exp10 = 0;
  std::from_chars(text.data() + expPos, text.data() + text.size(), exp10);
  // The text has one digit before the point and Digits has none, hence the extra one: 12.5 prints
  // with e+01 and becomes "125" with Exponent 2.
  d.Exponent = exp10 + 1;
  Normalize(d);
  return d;
}

DecimalDigits DecimalFromScaled(std::int64_t units, int scale) {
  DecimalDigits d;
  d.Negative = units < 0;
  // Magnitude through unsigned arithmetic so that the lowest int64 is handled too.
  const std::uint64_t mag =
      d.Negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  d.Digits = std::to_string(mag);
  d.Exponent = static_cast<int>(d.Digits.size()) - scale;
  Normalize(d);
  return d;
}

void RoundToDigits(DecimalDigits& d, int keep) {
  if (d.IsZero() || keep >= static_cast<int>(d.Digits.size())) return;
  // The value is below a tenth of the rounding unit, so it cannot round up. With keep 0 the first
  // digit still decides: 0.6 without decimals gives 1.
  if (keep < 0) {
    d = DecimalDigits{};
    return;
  }
  const bool up = d.Digits[static_cast<std::size_t>(keep)] >= '5';
  d.Digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9')
      d.Digits[static_cast<std::size_t>(i--)] = '0';
    // All kept digits were nines: 9.96 to one decimal turns "99" into "100" and Exponent 1 into 2,
    // that is 10.
    if (i < 0) {
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exponent;
    } else {
      ++d.Digits[static_cast<std::size_t>(i)];
    }
  }
  Normalize(d);
}

double DecimalToDouble(const DecimalDigits& d) {
  if (d.IsZero()) return 0.0;
  std::string text = d.Negative ? "-" : "";
  text += d.Digits;
  text += 'e';
  text += std::to_string(d.Exponent - static_cast<int>(d.Digits.size()));
  double value = 0.0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves the value alone when it is out of range; the sign of Exponent tells overflow
  // from underflow.
  if (res.ec == std::errc::result_out_of_range)
    return d.Exponent > 0 ? (d.Negative ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity())
                          : (d.Negative ? -0.0 : 0.0);
  return value;
}

bool DecimalToScaled(const DecimalDigits& d, int scale, std::int64_t& out) {
  out = 0;
  if (d.IsZero()) return true;
  const int intDigits = d.Exponent + scale;  // digits of the scaled integer
  // An int64 has at most 19 digits, and a result shorter than Digits would lose decimals. 12.5 at
  // scale 4 has 2 + 4 = 6 digits: 125000.
  if (intDigits > 19 || intDigits < static_cast<int>(d.Digits.size())) return false;
  std::uint64_t mag = 0;
  for (int k = 0; k < intDigits; ++k) {
    const std::size_t idx = static_cast<std::size_t>(k);
    const unsigned digit = idx < d.Digits.size() ? static_cast<unsigned>(d.Digits[idx] - '0') : 0;
    if (mag > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    mag = mag * 10 + digit;
  }
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (d.Negative ? 1 : 0);
  if (mag > limit) return false;
  out = d.Negative ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return true;
}

}  // namespace orv
