/*
 * Converts a loosely typed value to text, numbers, date-times and booleans. Each conversion visits
 * value_ and picks a lambda by the type held; texts go through the helpers at the top, which raise
 * EConvertError for what they cannot read. ToInt rests on ToInt64 and adds only the narrower range
 * check. The stored value is never changed by a conversion.
 */
#include "dfe/xml/variant.h"

#include <array>
#include <cmath>
#include <limits>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

// Joins several lambdas into one callable by inheriting their call operators, so std::visit can
// choose among them by argument type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the base types be deduced from the lambdas written between the braces.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Being noreturn, it can stand as the last statement of TextToDouble, which has no return there.
[[noreturn]] void ThrowNotNumber(const std::string& text) {
  throw EConvertError("'" + text + "' não é um valor numérico válido");
}

// A number written with a point, or else with a comma, as decimal separator.
double TextToDouble(const std::string& text) {
  // "1.5" is taken by the first attempt; "1,5" fails it and is taken by the second. "1.234,56"
  // fails both, since neither setting has a grouping separator.
  double value = 0;
  if (TryStrToFloat(text, value, FormatSettings{'.', '\0'}) ||
      TryStrToFloat(text, value, FormatSettings{',', '\0'}))
    return value;
  ThrowNotNumber(text);
}

std::int64_t DoubleToInt64(double value) {
  // Integral values (also those beyond 15 digits) are taken as they are.
  const double rounded = std::trunc(value) == value ? value : RoundHalfAway(value, 0);
  // 2^63 is exact as a double; anything from it on (or below -2^63) does not fit.
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    throw EConvertError("'" + FloatToStr(value) + "' está fora da faixa de valores inteiros");
  // The range test above makes this cast well defined. It is written as a negated "inside the
  // range", so a NaN, for which every comparison is false, is refused too.
  return static_cast<std::int64_t>(rounded);
}

std::int64_t CurrencyToInt64(Currency c) {
  // Half away from zero on the exact units.
  const std::int64_t units = c.Units();
  // Units are ten-thousandths and C++ division truncates towards zero, so rest has the sign of
  // units. 2.5 is 25000 units: whole 2, rest 5000, result 3. -2.5 gives -2 and -5000, result -3.
  const std::int64_t whole = units / 10000, rest = units % 10000;
  if (rest >= 5000) return whole + 1;
  if (rest <= -5000) return whole - 1;
  return whole;
}

TDateTime TextToDateTime(const std::string& text) {
  static constexpr std::array<const char*, 5> kMasks = {"yyyy-mm-dd hh:nn:ss",
                                                        "yyyy-mm-dd\"T\"hh:nn:ss", "yyyy-mm-dd",
                                                        "dd/mm/yyyy hh:nn:ss", "dd/mm/yyyy"};
  const std::string t = Trim(text);
  TDateTime value = 0;
  // The first mask that fits wins. The parse works on the trimmed text, while the error below
  // quotes the text as it was given.
  for (const char* mask : kMasks)
    if (TryParseDateTime(mask, t, value)) return value;
  throw EConvertError("'" + text + "' não é uma data e hora válida");
}

}  // namespace

// TDateTime is a plain double, so the ordinary constructor would store it as Double and lose the
// type; the wrapping struct keeps the two apart.
Variant Variant::FromDateTime(TDateTime value) {
  Variant v;
  v.value_ = DateTimeValue{value};
  return v;
}

std::string Variant::ToString() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return std::string(); },
                        [](const std::string& s) { return s; },
                        [](int v) { return std::to_string(v); },
                        [](std::int64_t v) { return std::to_string(v); },
                        [](double v) { return FloatToStr(v); },
                        [](const DateTimeValue& v) {
                          const DateTimeParts p = DecodeDateTime(v.value);
                          // A time made up only of milliseconds still selects the long mask,
                          // although that mask has no place for them.
                          const bool hasTime =
                              p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.Millisecond != 0;
                          return FormatDateTime(hasTime ? "yyyy-mm-dd hh:nn:ss" : "yyyy-mm-dd",
                                                v.value);
                        },
                        [](bool v) { return std::string(v ? "True" : "False"); },
                        [](Currency v) { return v.ToString(); },
                    },
                    value_);
}

// An Int64 beyond 2^53 may come out as the nearest double instead of the exact number.
double Variant::ToDouble() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return 0.0; },
                        [](const std::string& s) { return TextToDouble(s); },
                        [](int v) { return static_cast<double>(v); },
                        [](std::int64_t v) { return static_cast<double>(v); },
                        [](double v) { return v; },
                        [](const DateTimeValue& v) { return v.value; },
                        [](bool v) { return v ? 1.0 : 0.0; },
                        [](Currency v) { return v.ToDouble(); },
                    },
                    value_);
}

std::int64_t Variant::ToInt64() const {
  return std::visit(Overloaded{
                        [](std::monostate) -> std::int64_t { return 0; },
                        [](const std::string& s) {
                          std::int64_t v = 0;
                          // Whole numbers are read directly so that large ones stay exact:
                          // "9007199254740993" would lose its last digit as a double. Only other
                          // texts take the way through double, where "2,5" becomes 3.
                          return TryStrToInt64(s, v) ? v : DoubleToInt64(TextToDouble(s));
                        },
                        [](int v) -> std::int64_t { return v; },
                        [](std::int64_t v) { return v; },
                        [](double v) { return DoubleToInt64(v); },
                        [](const DateTimeValue& v) { return DoubleToInt64(v.value); },
                        [](bool v) -> std::int64_t { return v ? 1 : 0; },
                        [](Currency v) { return CurrencyToInt64(v); },
                    },
                    value_);
}

int Variant::ToInt() const {
  const std::int64_t v = ToInt64();
  // 2147483648 fits the Int64 form but is refused here.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw EConvertError("'" + std::to_string(v) + "' está fora da faixa de valores inteiros");
  return static_cast<int>(v);
}

Currency Variant::ToCurrency() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return Currency{}; },
                        [](const std::string& s) {
                          std::int64_t v = 0;
                          // As in ToInt64, a whole number does not pass through double on its way.
                          return TryStrToInt64(s, v) ? Currency::FromInt(v)
                                                     : Currency::FromDouble(TextToDouble(s));
                        },
                        [](int v) { return Currency::FromInt(v); },
                        [](std::int64_t v) { return Currency::FromInt(v); },
                        [](double v) { return Currency::FromDouble(v); },
                        [](const DateTimeValue& v) { return Currency::FromDouble(v.value); },
                        [](bool v) { return Currency::FromInt(v ? 1 : 0); },
                        [](Currency v) { return v; },
                    },
                    value_);
}

// Numbers are taken as the date-time value itself. A text goes through the masks only and is not
// tried as a number.
TDateTime Variant::ToDateTime() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return 0.0; },
                        [](const std::string& s) { return TextToDateTime(s); },
                        [](int v) { return static_cast<double>(v); },
                        [](std::int64_t v) { return static_cast<double>(v); },
                        [](double v) { return v; },
                        [](const DateTimeValue& v) { return v.value; },
                        [](bool v) -> TDateTime {
                          // A boolean has no date meaning and is refused. The lambda states its
                          // return type because a body that only throws would deduce void, and
                          // std::visit needs one type from all.
                          throw EConvertError(std::string("'") + (v ? "True" : "False") +
                                              "' não é uma data e hora válida");
                        },
                        [](Currency v) { return v.ToDouble(); },
                    },
                    value_);
}

// Empty counts as false. A Currency is tested on its exact units, so 0.0001 is true.
bool Variant::ToBool() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return false; },
                        [](const std::string& s) {
                          const std::string t = Trim(s);
                          if (SameTextAscii(t, "true")) return true;
                          if (SameTextAscii(t, "false")) return false;
                          // Anything but the two words must be a number: "0" is false, "2" is
                          // true, "sim" raises EConvertError.
                          return TextToDouble(s) != 0.0;
                        },
                        [](int v) { return v != 0; },
                        [](std::int64_t v) { return v != 0; },
                        [](double v) { return v != 0.0; },
                        [](const DateTimeValue& v) { return v.value != 0.0; },
                        [](bool v) { return v; },
                        [](Currency v) { return v.Units() != 0; },
                    },
                    value_);
}

}  // namespace orv
