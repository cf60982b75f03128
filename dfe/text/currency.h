#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orv {

// Fixed-point decimal with four places, held as the value times 10,000.
class Currency {
 public:
  constexpr Currency() = default;
  static constexpr Currency FromUnits(std::int64_t units) {
    Currency c;
    c.units_ = units;
    return c;
  }
  // Rounds half away from zero on the decimal representation of the value (15 significant digits).
  static Currency FromDouble(double value);
  // The value when it is the double of a whole number of ten-thousandths below 2^38 (where no two
  // such numbers share a double, so that number is the value's shortest decimal form); none else.
  static std::optional<Currency> FromExactDouble(double value);
  // Raises EConvertError when value x 10,000 does not fit.
  static Currency FromInt(std::int64_t value);

  constexpr std::int64_t Units() const { return units_; }
  double ToDouble() const { return static_cast<double>(units_) / 10000.0; }
  // Plain decimal text with a point and no trailing zeros ("12.5", "-3", "0.0001").
  std::string ToString() const;

  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr auto operator<=>(Currency a, Currency b) = default;
  // A result outside the range raises EConvertError.
  friend constexpr Currency operator+(Currency a, Currency b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a.units_, b.units_, &sum)) ThrowCurrencyOverflow();
    return FromUnits(sum);
  }
  friend constexpr Currency operator-(Currency a, Currency b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a.units_, b.units_, &difference)) ThrowCurrencyOverflow();
    return FromUnits(difference);
  }
  constexpr Currency operator-() const { return Currency{} - *this; }
  Currency& operator+=(Currency o) { return *this = *this + o; }
  Currency& operator-=(Currency o) { return *this = *this - o; }

 private:
  [[noreturn]] static void ThrowCurrencyOverflow();

  std::int64_t units_ = 0;
};

}  // namespace orv
