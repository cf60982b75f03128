#pragma once

// Values as the database layer carries them: exact decimals, dates as TDateTime, and the
// conversions between them and text. Nothing here reads the locale.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orv::db {

// Exact decimal: `units` divided by 10 to the power `scale` (NUMERIC/DECIMAL columns).
struct Decimal {
  std::int64_t units = 0;
  int scale = 0;  // 0..18
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// A type that holds four-decimal money as an integer count of 1/10,000 (such as orv::Currency):
// fields and parameters take and give it without passing through a double.
template <class T>
concept FourDecimalMoney = requires(const T t, std::int64_t u) {
  { t.Units() } -> std::convertible_to<std::int64_t>;
  { T::FromUnits(u) } -> std::same_as<T>;
};

// "12.5", "-0.05", "3": a point, no trailing zeros, no grouping.
std::string DecimalToText(Decimal value);
// The value brought to `scale` decimals, halves to the even neighbour. Raises DbError on overflow.
std::int64_t RescaleDecimal(Decimal value, int scale);
// Reads "[+-]digits[.|,digits]" (blanks around allowed) brought to `scale` decimals, halves to
// the even neighbour. False for any other text or an overflow.
bool ParseDecimal(std::string_view text, int scale, std::int64_t& units);
// The double brought to `scale` decimals through its shortest decimal text (so 0.1 gives 1000 at
// scale 4), halves to even. Raises DbError when it does not fit.
std::int64_t DoubleToScaled(double value, int scale);
// "[+-]digits" with blanks around; false otherwise.
bool ParseInteger(std::string_view text, std::int64_t& value);
// A number with a point or a comma as decimal separator and an optional exponent.
bool ParseFloat(std::string_view text, double& value);
std::string FloatToText(double value);

// Dates: Firebird counts days from 1858-11-17 and time in 1/10,000 s; TDateTime counts days
// from 1899-12-30 (a negative value keeps its time of day as a positive fraction).
TDateTime FromFirebird(int date, unsigned time);
void ToFirebird(TDateTime value, int& date, unsigned& time);
// "dd/mm/yyyy", "hh:nn:ss" and "dd/mm/yyyy hh:nn:ss".
std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);
// Reads "yyyy-mm-dd" or "dd/mm/yyyy", optionally followed by a blank or "T" and "hh:nn[:ss[.zzz]]",
// or a time alone. False for anything else or an invalid date.
bool ParseDateTime(std::string_view text, TDateTime& value);

// Connection character set <-> UTF-8. Latin-1 bytes map to U+0000..U+00FF. Narrowed to Latin-1, a
// character beyond it becomes "?", and so does a control character 0x80-0x9F (which a WIN1252
// column cannot hold); a byte that is not valid UTF-8 is taken as the Latin-1 character.
std::string Latin1ToUtf8(std::string_view bytes);
std::string Utf8ToLatin1(std::string_view text);
// Windows-1252 <-> UTF-8. Its five unassigned bytes read as "?". Narrowed, a character it lacks
// becomes "?" (false then), and a byte that is not valid UTF-8 is taken as the Latin-1 character.
std::string Win1252ToUtf8(std::string_view bytes);
bool Utf8ToWin1252(std::string_view text, std::string& out);

}  // namespace orv::db
