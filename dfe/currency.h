#pragma once

#include <cstdint>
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
  static Currency FromInt(std::int64_t value) { return FromUnits(value * 10000); }

  constexpr std::int64_t Units() const { return units_; }
  double ToDouble() const { return static_cast<double>(units_) / 10000.0; }
  // Plain decimal text with a point and no trailing zeros ("12.5", "-3", "0.0001").
  std::string ToString() const;

  friend constexpr bool operator==(Currency a, Currency b) = default;
  friend constexpr auto operator<=>(Currency a, Currency b) = default;
  friend constexpr Currency operator+(Currency a, Currency b) {
    return FromUnits(a.units_ + b.units_);
  }
  friend constexpr Currency operator-(Currency a, Currency b) {
    return FromUnits(a.units_ - b.units_);
  }
  constexpr Currency operator-() const { return FromUnits(-units_); }
  Currency& operator+=(Currency o) {
    units_ += o.units_;
    return *this;
  }
  Currency& operator-=(Currency o) {
    units_ -= o.units_;
    return *this;
  }

 private:
  std::int64_t units_ = 0;
};

}  // namespace orv
