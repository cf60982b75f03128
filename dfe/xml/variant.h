#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dfe/text/currency.h"
#include "platform/clock.h"

namespace orv {

// Value of a loosely typed field (the generator and reader pass field values this way).
class Variant {
 public:
  enum class Type { Empty, Text, Integer, Int64, Double, DateTime, Boolean, Currency };

  Variant() = default;
  // Texts are built in place: one copy of the caller's text, none of a temporary.
  Variant(const char* text)
      : value_(std::in_place_type<std::string>, text != nullptr ? text : "") {}
  Variant(const std::string& text) : value_(std::in_place_type<std::string>, text) {}
  Variant(std::string&& text) : value_(std::in_place_type<std::string>, std::move(text)) {}
  Variant(std::string_view text) : value_(std::in_place_type<std::string>, text) {}
  Variant(int value) : value_(value) {}
  Variant(std::int64_t value) : value_(value) {}
  // Any other integer type (long long, unsigned, std::size_t ...) is held as Int64; a value above
  // the Int64 range wraps. char stays out so that a character is not taken for a number.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, int> &&
           !std::same_as<T, std::int64_t>) Variant(T value)
      : value_(static_cast<std::int64_t>(value)) {}
  Variant(double value) : value_(value) {}
  Variant(bool value) : value_(value) {}
  Variant(Currency value) : value_(value) {}
  static Variant FromDateTime(TDateTime value);

  // The alternatives of value_ stand in the order of Type.
  Type GetType() const { return static_cast<Type>(value_.index()); }
  bool IsEmpty() const { return GetType() == Type::Empty; }
  // The text or Currency held, without a copy; null for a value of any other type.
  const std::string* HeldText() const { return std::get_if<std::string>(&value_); }
  const Currency* HeldCurrency() const { return std::get_if<Currency>(&value_); }

  // Text form: numbers with a point and no grouping (FloatToStr), booleans "True"/"False",
  // date-times "yyyy-mm-dd hh:nn:ss" (date only when there is no time), empty for Empty.
  std::string ToString() const;
  // Numeric forms raise EConvertError for a text that is not a number; Empty gives 0. A text is
  // read with a point as decimal separator, or else with a comma (values copied from Brazilian
  // text); grouping separators are refused. True counts as 1.
  double ToDouble() const;
  std::int64_t ToInt64() const;  // doubles round half away from zero
  int ToInt() const;
  Currency ToCurrency() const;
  // A text is read as "yyyy-mm-dd hh:nn:ss", "yyyy-mm-ddThh:nn:ss", "yyyy-mm-dd",
  // "dd/mm/yyyy hh:nn:ss" or "dd/mm/yyyy"; anything else raises EConvertError.
  TDateTime ToDateTime() const;
  bool ToBool() const;  // text "true"/"false" (any case) or a number != 0

 private:
  struct DateTimeValue {
    TDateTime value;
    bool operator==(const DateTimeValue&) const = default;
  };
  std::variant<std::monostate, std::string, int, std::int64_t, double, DateTimeValue, bool,
               Currency>
      value_;
};

}  // namespace orv
