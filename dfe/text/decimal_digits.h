#pragma once

// Exact decimal digit strings shared by the number formatters and Currency. Internal to dfe.

#include <cstdint>
#include <string>

namespace orv {

// 0.Digits x 10^Exponent. Digits has no leading or trailing zeros and is empty for zero.
struct DecimalDigits {
  std::string Digits;
  int Exponent = 0;
  bool Negative = false;
  bool IsZero() const { return Digits.empty(); }
};

// The 15-significant-digit decimal representation of a double (zero for NaN and infinities).
DecimalDigits DecimalFromDouble(double value);
// The exact value of units / 10^scale.
DecimalDigits DecimalFromScaled(std::int64_t units, int scale);

// Keeps the first `keep` digits, rounding half away from zero (keep <= 0 may round up to one digit
// of the next power of ten or give zero).
void RoundToDigits(DecimalDigits& d, int keep);
// Rounds half away from zero to `decimals` places after the point (negative: before it).
inline void RoundToDecimals(DecimalDigits& d, int decimals) {
  if (!d.IsZero()) RoundToDigits(d, d.Exponent + decimals);
}

// The nearest double.
double DecimalToDouble(const DecimalDigits& d);
// value x 10^scale as an integer (the value must have at most `scale` decimals); false on
// overflow.
bool DecimalToScaled(const DecimalDigits& d, int scale, std::int64_t& out);

}  // namespace orv
