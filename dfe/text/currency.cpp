/*
 * Carries out the Currency conversions as whole counts of ten-thousandths. A value out of range
 * raises EConvertError, except in FromExactDouble, which answers with none.
 */
#include "dfe/text/currency.h"

#include <cmath>

#include "dfe/text/decimal_digits.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"

namespace orv {

Currency Currency::FromDouble(double value) {
  DecimalDigits d = DecimalFromDouble(value);
  // DecimalToScaled refuses more decimals than its scale, so the rounding to four places must come
  // first.
  RoundToDecimals(d, 4);
  std::int64_t units = 0;
  if (!std::isfinite(value) || !DecimalToScaled(d, 4, units))
    throw EConvertError("'" + FloatToStr(value) + "' está fora da faixa de valores monetários");
  return FromUnits(units);
}

std::optional<Currency> Currency::FromExactDouble(double value) {
  // The negated comparison refuses NaN too.
  if (!(std::fabs(value) < 0x1p38)) return std::nullopt;
  const Currency exact = FromUnits(std::llround(value * 10000));
  if (exact.ToDouble() != value) return std::nullopt;
  return exact;
}

Currency Currency::FromInt(std::int64_t value) {
  std::int64_t units = 0;
  if (__builtin_mul_overflow(value, std::int64_t{10000}, &units))
    throw EConvertError("'" + std::to_string(value) + "' está fora da faixa de valores monetários");
  return FromUnits(units);
}

void Currency::ThrowCurrencyOverflow() {
  throw EConvertError("Resultado fora da faixa de valores monetários");
}

// With an empty mask no Currency reaches exponent form: the largest has 15 integer digits and the
// smallest is 0.0001.
std::string Currency::ToString() const {
  return FormatCurr({}, *this);
}

}  // namespace orv
