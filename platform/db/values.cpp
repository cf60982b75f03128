/*
 * Converts database values between their stored forms and text. Decimal text becomes a 64-bit
 * integer scaled by a power of ten, and doubles go through their decimal text into that same
 * parser, so both round alike. Dates go through a whole day number and a count of 1/10,000 s, with
 * Split and Join as the bridge to TDateTime and the civil-date helpers as the bridge to year,
 * month and day. The character set functions work on one code point at a time and put a question
 * mark where the target has no equivalent. No state is shared between calls.
 */
#include "platform/db/values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/db/db_error.h"
#include "platform/unicode.h"

namespace orv::db {

namespace {

// Indexed by the number of decimals to shift, 0 to 18; 10 to the 18th is the largest power of ten
// that a signed 64-bit integer holds.
constexpr std::int64_t kPow10[19] = {1,
                                     10,
                                     100,
                                     1000,
                                     10000,
                                     100000,
                                     1000000,
                                     10000000,
                                     100000000,
                                     1000000000,
                                     10000000000,
                                     100000000000,
                                     1000000000000,
                                     10000000000000,
                                     100000000000000,
                                     1000000000000000,
                                     10000000000000000,
                                     100000000000000000,
                                     1000000000000000000};

// Cuts every byte up to the space, so tabs, line ends and NULs go too. The unsigned cast matters:
// with a signed char, bytes from 0x80 up would compare as negative and be cut as blanks. The
// result still points into the caller's text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Digits (no sign) of an integer part and a fraction part brought to `scale` decimals, halves to
// even; false on overflow.
bool DigitsToScaled(std::string_view whole, std::string_view fraction, int scale, bool negative,
                    std::int64_t& out) {
  unsigned __int128 value = 0;
  // 2 to the 63rd, the magnitude of the lowest 64-bit integer; a positive result must stay one
  // below it.
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + 1;
  for (char c : whole) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    // A loose bound that only keeps the next multiplication by ten inside 128 bits; the exact test
    // waits until after rounding. Digits never make the value smaller, so stopping here refuses
    // nothing that would have fitted.
    if (value > limit * 10) return false;
  }
  // Missing fraction digits count as zeros: "12.5" at scale 4 goes 12, 125, 1250, 12500, 125000.
  for (int i = 0; i < scale; ++i) {
    value = value * 10 +
            (i < static_cast<int>(fraction.size()) ? static_cast<unsigned>(fraction[i] - '0') : 0);
    if (value > limit * 10) return false;
  }
  if (static_cast<int>(fraction.size()) > scale) {
    char first = fraction[scale];
    bool rest = fraction.find_first_not_of('0', scale + 1) != std::string_view::npos;
    // An exact half goes up only from an odd value: at scale 2, "0.125" stays 12 and "0.135"
    // becomes 14, while "0.1251" is more than half and becomes 13.
    if (first > '5' || (first == '5' && (rest || (value & 1)))) ++value;
  }
  if (value > (negative ? limit : limit - 1)) return false;
  // Negated in 128 bits, because 2 to the 63rd has no positive 64-bit form.
  out = negative ? static_cast<std::int64_t>(-static_cast<__int128>(value))
                 : static_cast<std::int64_t>(value);
  return true;
}

// Days since 1899-12-30 of a civil date and back (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so a leap day falls at the end of its year and needs no special
  // case in the day formula.
  y -= m <= 2;
  // Division rounding down, also for negative years; each era is 400 years, or 146097 days.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468 + 25569;  // 1970-01-01 is day 25569
}

void CivilFromDays(long days, int& y, int& m, int& d) {
  long z = days - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365; otherwise the last days of a long cycle would
  // land in the following year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0: day 306 of such a year gives 10, which the next lines turn into
  // day 1 of month 1.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the civil year after the one counted from March.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int kFirebirdDayOfTDateTimeZero = 15018;  // 1899-12-30 counted from 1858-11-17
constexpr double kTicksPerDay = 86400.0 * 10000.0;

// The day part keeps the sign and the time is a positive distance from it: -1.25 gives day -1 and
// 216,000,000 ticks, which is 06:00 on 1899-12-29.
void Split(TDateTime value, long& days, unsigned& ticks) {
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  double t = std::round(fraction * kTicksPerDay);
  days = static_cast<long>(whole);
  if (t >= kTicksPerDay) {  // rounding reached the next day
    t = 0;
    days += value < 0 ? -1 : 1;
  }
  ticks = static_cast<unsigned>(t);
}

TDateTime Join(long days, unsigned ticks) {
  double fraction = ticks / kTicksPerDay;
  // For a negative day the time is subtracted, the reverse of Split: day -1 with 216,000,000 ticks
  // is -1.25, where adding would give -0.75.
  return days < 0 ? days - fraction : days + fraction;
}

}  // namespace

std::string DecimalToText(Decimal value) {
  bool negative = value.units < 0;
  // Negated as unsigned, so the lowest 64-bit value, which has no positive counterpart, still
  // gives its right magnitude.
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value.units)
                                          : static_cast<unsigned long long>(value.units);
  // Digits from the right, the point after `scale` of them, at least one digit before it.
  char buffer[48];
  char* p = buffer + sizeof buffer;
  int written = 0;
  bool keep = false;  // a fraction digit other than a trailing zero was seen
  do {
    int digit = static_cast<int>(magnitude % 10);
    magnitude /= 10;
    if (written < value.scale) {
      // Zeros at the right end are dropped until a nonzero digit is met: 12500 at scale 3 gives
      // "12.5", and 12000 gives "12" without a point.
      if (digit != 0 || keep) {
        *--p = static_cast<char>('0' + digit);
        keep = true;
      }
    } else {
      if (written == value.scale && keep) *--p = '.';
      *--p = static_cast<char>('0' + digit);
    }
    // The count includes dropped zeros, and the loop runs on until it exceeds the scale. So -5 at
    // scale 2 gets its leading zeros and becomes "-0.05".
    ++written;
  } while (magnitude > 0 || written <= value.scale);
  std::string text(p, static_cast<std::size_t>(buffer + sizeof buffer - p));
  if (negative && text != "0") text.insert(text.begin(), '-');
  return text;
}

std::int64_t RescaleDecimal(Decimal value, int scale) {
  if (value.scale == scale) return value.units;
  if (value.scale < scale) {
    std::int64_t out = 0;
    // The difference is tested first so that the table is never read past its last entry.
    if (scale - value.scale > 18 ||
        __builtin_mul_overflow(value.units, kPow10[scale - value.scale], &out))
      throw DbError("Valor fora da faixa: " + DecimalToText(value));
    return out;
  }
  std::int64_t divisor = kPow10[value.scale - scale];
  std::int64_t quotient = value.units / divisor;
  std::int64_t remainder = value.units % divisor;
  std::int64_t twice = (remainder < 0 ? -remainder : remainder) * 2;
  // The quotient was cut toward zero, so rounding moves it away from zero: from scale 1 to 0, -25
  // stays at -2 and -35 becomes -4.
  if (twice > divisor || (twice == divisor && (quotient & 1))) quotient += value.units < 0 ? -1 : 1;
  return quotient;
}

bool ParseDecimal(std::string_view text, int scale, std::int64_t& units) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t separator = text.find_first_of(".,");
  std::string_view whole = text.substr(0, separator);
  // Without the test, npos + 1 would wrap to 0 and the whole number would be read again as its own
  // fraction.
  std::string_view fraction =
      separator == std::string_view::npos ? std::string_view{} : text.substr(separator + 1);
  if (whole.empty() && fraction.empty()) return false;
  // Only the first separator is split off, so "1.234,56" fails here on its comma: grouped numbers
  // are refused, not misread.
  for (std::string_view part : {whole, fraction})
    for (char c : part)
      if (c < '0' || c > '9') return false;
  return DigitsToScaled(whole, fraction, scale, negative, units);
}

std::int64_t DoubleToScaled(double value, int scale) {
  if (!std::isfinite(value)) throw DbError("Valor fora da faixa: " + FloatToText(value));
  char buffer[64];
  // Fixed notation, since ParseDecimal takes no exponent. Rounding sees the shortest text: 2.675
  // at scale 2 gives 268, though the binary value lies slightly below the half.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::int64_t units = 0;
  if (ec != std::errc{} ||
      !ParseDecimal(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), scale, units))
    throw DbError("Valor fora da faixa: " + FloatToText(value));
  return units;
}

bool ParseInteger(std::string_view text, std::int64_t& value) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used. On "12a" the result is false although `value` already holds 12,
  // so callers must not use it after a failure.
  return ec == std::errc{} && end == text.data() + text.size();
}

bool ParseFloat(std::string_view text, double& value) {
  std::string s(TrimBlanks(text));
  if (!s.empty() && s.front() == '+') s.erase(0, 1);
  // from_chars reads a point whatever the locale. A text with both separators, such as "1.234,5",
  // ends up with two points and is refused by the end test.
  for (char& c : s)
    if (c == ',') c = '.';
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc{} && end == s.data() + s.size();
}

std::string FloatToText(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc{} ? std::string(buffer, end) : std::string("NAN");
}

TDateTime FromFirebird(int date, unsigned time) {
  return Join(static_cast<long>(date) - kFirebirdDayOfTDateTimeZero, time);
}

void ToFirebird(TDateTime value, int& date, unsigned& time) {
  long days = 0;
  Split(value, days, time);
  date = static_cast<int>(days + kFirebirdDayOfTDateTimeZero);
}

std::string DateToText(TDateTime value) {
  long days = 0;
  unsigned ticks = 0;
  Split(value, days, ticks);
  int y = 0, m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", d, m, y);
  return buffer;
}

std::string TimeToText(TDateTime value) {
  long days = 0;
  unsigned ticks = 0;
  Split(value, days, ticks);
  // Cut, not rounded, so 23:59:59.9 shows as 23:59:59 and never as a 24th hour.
  unsigned seconds = ticks / 10000;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buffer;
}

std::string DateTimeToText(TDateTime value) {
  std::string text = DateToText(value);
  text.push_back(' ');
  text.append(TimeToText(value));
  return text;
}

bool ParseDateTime(std::string_view text, TDateTime& value) {
  text = TrimBlanks(text);
  int y = 1899, m = 12, d = 30, hh = 0, mi = 0, ss = 0, ms = 0;
  char tail[64] = {};
  std::string s(text);
  bool haveDate = false;
  int consumed = 0;
  // The character count demands full width: "2024-1-5" matches three numbers but only 8
  // characters, so it is not taken as this form.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &consumed) == 3 && consumed == 10) {
    haveDate = true;
  } else if (std::sscanf(s.c_str(), "%2d/%2d/%4d%n", &d, &m, &y, &consumed) == 3 && consumed >= 8) {
    haveDate = true;
  } else {
    // A match refused for its width has already set the count; left there, its characters would be
    // skipped as if they had been read.
    consumed = 0;
  }
  std::string rest = s.substr(static_cast<std::size_t>(consumed));
  if (haveDate && !rest.empty()) {
    if (rest.front() != ' ' && rest.front() != 'T') return false;
    rest.erase(0, 1);
  }
  if (!rest.empty()) {
    int used = 0;
    int fields = std::sscanf(rest.c_str(), "%2d:%2d%n", &hh, &mi, &used);
    if (fields != 2) return false;
    std::string more = rest.substr(static_cast<std::size_t>(used));
    if (!more.empty()) {
      int used2 = 0;
      if (std::sscanf(more.c_str(), ":%2d%n", &ss, &used2) != 1) return false;
      more.erase(0, static_cast<std::size_t>(used2));
      if (!more.empty()) {
        int used3 = 0;
        if (std::sscanf(more.c_str(), ".%3d%n", &ms, &used3) != 1 ||
            used3 != static_cast<int>(more.size()))
          return false;
      }
    }
    if (hh > 23 || mi > 59 || ss > 59 || hh < 0 || mi < 0 || ss < 0) return false;
  }
  (void)tail;
  if (m < 1 || m > 12 || d < 1 || y < 1 || y > 9999) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year, 1900 is not.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  long days = haveDate ? DaysFromCivil(y, m, d) : 0;
  // A millisecond is 10 ticks: 01:02:03.004 is 3723 seconds and gives 37,230,040.
  unsigned ticks = static_cast<unsigned>(((hh * 60 + mi) * 60 + ss) * 10000 + ms * 10);
  value = Join(days, ticks);
  return true;
}

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Two bytes are enough up to U+00FF: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

namespace {

// Walks a UTF-8 text: each character's code point, or for a byte that is not valid UTF-8 that
// byte's Latin-1 character.
template <class Each>
void ForEachCodePoint(std::string_view text, Each each) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = DecodeUtf8At(text, i, cp);
    if (n == 0) {
      // Through unsigned char first, or a signed byte would be extended into a huge code point.
      // Moving on by one byte lets decoding resume right after the bad one.
      each(static_cast<char32_t>(static_cast<unsigned char>(text[i])));
      ++i;
    } else {
      each(cp);
      i += n;
    }
  }
}

// A control 0x80-0x9F: in no set but Latin-1's (Windows-1252 leaves five bytes undefined there).
bool Control(char32_t cp) {
  return cp >= 0x80 && cp < 0xA0;
}

}  // namespace

std::string Utf8ToLatin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t cp) {
    // One byte out for each character: the euro sign, U+20AC, takes three bytes in and leaves one
    // question mark.
    out.push_back(cp <= 0xFF && !Control(cp) ? static_cast<char>(cp) : '?');
  });
  return out;
}

std::string Win1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char b : bytes) {
    const char32_t cp = Cp1252ToUnicode(static_cast<unsigned char>(b));
    AppendUtf8(out, Control(cp) ? U'?' : cp);
  }
  return out;
}

bool Utf8ToWin1252(std::string_view text, std::string& out) {
  // Cleared before the text is read, so `text` must not be a view of `out`.
  out.clear();
  out.reserve(text.size());
  bool whole = true;
  ForEachCodePoint(text, [&](char32_t cp) {
    // Controls are ruled out before the table is asked, so they count as lost whatever it would
    // answer.
    const int b = Control(cp) ? -1 : UnicodeToCp1252(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
    // One lost character makes the result false for good, but the walk goes on and `out` is still
    // complete.
    whole = whole && b >= 0;
  });
  return whole;
}

}  // namespace orv::db
