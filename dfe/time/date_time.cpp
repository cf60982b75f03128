/*
 * Converts between calendar fields and day-count doubles, and writes or reads such values by a
 * mask. Encoding checks the fields, lets DayNumber count the days and adds the time as a fraction;
 * decoding goes through Split, which rounds to milliseconds, and then CivilFromDayNumber. Before
 * day 0 the time is subtracted from the day instead of added, so code that joins or splits the two
 * parts has to respect the sign. FormatDateTime and TryParseDateTime share Tokenize and thus read
 * a mask the same way. The Try functions report bad input with false, while the others raise
 * EConvertError through ThrowInvalid.
 */
#include "dfe/time/date_time.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/text/unicode.h"

namespace orv {
namespace {

constexpr long long kMsPerDay = 86400000;
constexpr long long kEpochDays = 693593;  // days from 0001-01-01 to 1899-12-30

constexpr std::array<const char*, 12> kShortMonths = {"jan", "fev", "mar", "abr", "mai", "jun",
                                                      "jul", "ago", "set", "out", "nov", "dez"};
constexpr std::array<const char*, 12> kLongMonths = {
    "janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
    "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
constexpr std::array<const char*, 7> kShortDays = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
constexpr std::array<const char*, 7> kLongDays = {"domingo",      "segunda-feira", "terça-feira",
                                                  "quarta-feira", "quinta-feira",  "sexta-feira",
                                                  "sábado"};

long long FloorDiv(long long a, long long b) {
  // Plain division truncates towards zero; this rounds down, so the remainder stays non-negative
  // for a positive b. FloorDiv(-1, 12) is 0 - 1 = -1.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Day number (0 = 1899-12-30) of a proleptic Gregorian date.
long long DayNumber(int year, int month, int day) {
  long long y = year - 1;
  // Counts the days of the full years before this one, with their leap days. For 1900-01-01, y is
  // 1899 and the sum 693135 + 474 - 18 + 4 = 693595, which gives day number 2. The caller must
  // have validated the date.
  long long days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1 - kEpochDays;
}

void CivilFromDayNumber(long long dayNumber, int& year, int& month, int& day) {
  // Days since 0000-03-01, then the era / year-of-era decomposition.
  const long long z = dayNumber + kEpochDays + 306;
  // An era is 400 years, or 146097 days. Years start on 1 March here, which puts the leap day at
  // the end of a year and keeps it out of the month arithmetic. Day 0 gives z = 693899, era 4 and
  // day 109511 of that era.
  const long long era = FloorDiv(z, 146097);
  const long long doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365. For day 0 this is (109511 - 75
  // + 2 - 0) / 365 = 299.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0, and five of them in a row span 153 days. Day 304 of the year
  // gives mp = 9, which is December, and day 304 - 275 + 1 = 30.
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year that began before, so the calendar year is
  // one higher.
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// A date-time as a calendar day number and the rounded milliseconds of that day. Negative values
// hold the day in the integer part and the time in the absolute fraction; a time that rounds to a
// whole day moves to the next day.
struct DaySplit {
  long long day;
  // From 0 to 86399999 once Split has carried a full day over.
  long long ms;
};

// 0001-01-01 and the day after 9999-12-31.
constexpr double kFirstDay = -693593;
constexpr double kPastLastDay = 2958466;

[[noreturn]] void ThrowInvalid(const char* what) {
  // The ending is feminine to agree with the words passed in, "Data" and "Hora".
  throw EConvertError(std::string(what) + " inválida");
}

DaySplit Split(TDateTime value) {
  // Written as a negated condition so that NaN is refused too. The lower bound lies one day
  // earlier because times on the first day reach below it: -693593.75 is 0001-01-01 at 18:00.
  if (!(value > kFirstDay - 1 && value < kPastLastDay)) ThrowInvalid("Data");
  double whole = 0;
  // Both parts carry the sign of the value: -1.25 splits into -1 and -0.25, meaning 1899-12-29 at
  // 06:00.
  const double frac = std::modf(value, &whole);
  DaySplit s{static_cast<long long>(whole), std::llround(std::fabs(frac) * kMsPerDay)};
  // Rounding can reach 86400000, which would decode as hour 24; the day takes it over instead.
  if (s.ms >= kMsPerDay) {
    s.ms -= kMsPerDay;
    ++s.day;
  }
  return s;
}

// Reverses Split: day -1 with 21600000 ms gives -1.25 again. ms must lie within one day.
TDateTime Join(long long day, long long ms) {
  const double time = static_cast<double>(ms) / kMsPerDay;
  return day < 0 ? static_cast<double>(day) - time : static_cast<double>(day) + time;
}

// ---- masks ----

enum class Field {
  Literal,
  Day,
  DayShortName,
  DayLongName,
  Month,
  MonthShortName,
  MonthLongName,
  Year2,
  Year4,
  Hour,
  Minute,
  Second,
  Millisecond,
  AmPm
};

struct MaskToken {
  explicit MaskToken(Field f, int w = 0, std::string t = {})
      : field(f), width(w), text(std::move(t)) {}
  Field field;
  int width = 0;     // digits: 0 = as many as needed (1-2 when reading), else fixed
  std::string text;  // literal text, or the "am/pm" / "a/p" spelling of the mask
};

bool StartsWithNoCase(std::string_view s, std::size_t i, std::string_view word) {
  // Checking i first keeps the subtraction from wrapping around and substr from throwing.
  return i <= s.size() && s.size() - i >= word.size() &&
         SameTextAscii(s.substr(i, word.size()), word);
}

char LowerLetter(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits a mask into fields and literals. "m" right after "h" (only other letters reset that) is
// minutes.
std::vector<MaskToken> Tokenize(std::string_view mask) {
  std::vector<MaskToken> tokens;
  // Joins neighbouring literals into one token, so separators and quoted text that touch are
  // written or compared in one piece.
  auto literal = [&tokens](std::string_view text) {
    if (!tokens.empty() && tokens.back().field == Field::Literal)
      tokens.back().text += text;
    else
      tokens.push_back(MaskToken{Field::Literal, 0, std::string(text)});
  };
  // The last letter seen outside quotes; it decides whether "m" means minutes or month.
  char lastLetter = 0;
  for (std::size_t i = 0; i < mask.size();) {
    const char c = mask[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = mask.find(c, i + 1);
      // A quote that is never closed takes the rest of the mask. i then ends one past the size,
      // which the loop condition tolerates.
      const std::size_t stop = end == std::string_view::npos ? mask.size() : end;
      literal(mask.substr(i + 1, stop - i - 1));
      i = stop + 1;
      continue;
    }
    // Has to be tested before the letter runs, or the "m" inside the marker would be read as a
    // month.
    if (StartsWithNoCase(mask, i, "am/pm") || StartsWithNoCase(mask, i, "a/p")) {
      const std::size_t len = StartsWithNoCase(mask, i, "am/pm") ? 5 : 3;
      tokens.push_back(MaskToken{Field::AmPm, 0, std::string(mask.substr(i, len))});
      // Any value other than 'h' would do: an "m" after the marker is a month again.
      lastLetter = 'a';
      i += len;
      continue;
    }
    const char lc = LowerLetter(c);
    // Measures the run of the same letter, ignoring case, so "Dd" counts as "dd". The length picks
    // the field and its width.
    std::size_t count = 1;
    while (i + count < mask.size() && LowerLetter(mask[i + count]) == lc) ++count;
    const int n = static_cast<int>(count);
    switch (lc) {
      case 'd':
        tokens.push_back(n >= 4   ? MaskToken{Field::DayLongName}
                         : n == 3 ? MaskToken{Field::DayShortName}
                                  : MaskToken{Field::Day, n == 2 ? 2 : 0});
        break;
      case 'm':
        // Separators leave lastLetter alone, so "hh:mm" gives minutes, while the last part of
        // "hh:nn mm" is a month.
        if (lastLetter == 'h')
          tokens.push_back(MaskToken{Field::Minute, n >= 2 ? 2 : 0});
        else
          tokens.push_back(n >= 4   ? MaskToken{Field::MonthLongName}
                           : n == 3 ? MaskToken{Field::MonthShortName}
                                    : MaskToken{Field::Month, n == 2 ? 2 : 0});
        break;
      case 'y':
        // One "y" works like "yy", and three or more like "yyyy".
        tokens.push_back(n <= 2 ? MaskToken{Field::Year2, 2} : MaskToken{Field::Year4, 4});
        break;
      case 'h':
        tokens.push_back(MaskToken{Field::Hour, n >= 2 ? 2 : 0});
        break;
      case 'n':
        tokens.push_back(MaskToken{Field::Minute, n >= 2 ? 2 : 0});
        break;
      case 's':
        tokens.push_back(MaskToken{Field::Second, n >= 2 ? 2 : 0});
        break;
      case 'z':
        tokens.push_back(MaskToken{Field::Millisecond, n >= 3 ? 3 : 0});
        break;
      default:
        // Takes the run from the mask itself and not from lc, which keeps its case: "T" stays "T".
        literal(mask.substr(i, count));
        break;
    }
    if (IsLetter(c)) lastLetter = lc;
    i += count;
  }
  return tokens;
}

bool HasAmPm(const std::vector<MaskToken>& tokens) {
  for (const auto& t : tokens)
    if (t.field == Field::AmPm) return true;
  return false;
}

// The "am"/"pm" (or "a"/"p") part of the mask's own spelling.
std::string AmPmText(const std::string& spelling, bool pm) {
  // The slash is certain to be there, since Tokenize stores only the two spellings it has matched.
  // "AM/PM" yields "AM" or "PM" with the case of the mask.
  const std::size_t slash = spelling.find('/');
  return pm ? spelling.substr(slash + 1) : spelling.substr(0, slash);
}

void AppendNumber(std::string& out, long long value, int width) {
  std::string digits = std::to_string(value);
  // Pads with zeros but never cuts: 7 at width 3 becomes "007", while 12 at width 0 stays "12".
  if (static_cast<int>(digits.size()) < width)
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads `width` digits, or 1 to `maxWidth` digits when width is 0.
bool ReadNumber(std::string_view text, std::size_t& pos, int width, int maxWidth, int& value) {
  // Reading is greedy: with width 0 and maxWidth 2, "123" gives 12 and leaves "3" for the next
  // token. The small limits used by the callers also keep value far from overflow.
  const int want = width > 0 ? width : maxWidth;
  int read = 0;
  value = 0;
  while (read < want && pos < text.size() && IsDigit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++read;
  }
  // pos has moved even when this is false; TryParseDateTime gives up at that point and doesn't use
  // it again.
  return width > 0 ? read == width : read > 0;
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Guards the table index; 0 days means that no day of such a month can be valid.
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // out is left untouched on failure, here and in TryEncodeTime.
  if (!IsValidDate(year, month, day)) return false;
  out = static_cast<double>(DayNumber(year, month, day));
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    return false;
  // 60LL makes the sum 64-bit. 06:00 is 21600000 ms, divided by 86400000 that is 0.25.
  out =
      static_cast<double>(((hour * 60LL + minute) * 60 + second) * 1000 + millisecond) / kMsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime out = 0;
  if (!TryEncodeDate(year, month, day, out)) ThrowInvalid("Data");
  return out;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  TDateTime out = 0;
  if (!TryEncodeTime(hour, minute, second, millisecond, out)) ThrowInvalid("Hora");
  return out;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
  const TDateTime date = EncodeDate(year, month, day);
  const TDateTime time = EncodeTime(hour, minute, second, millisecond);
  // Day -1 at 06:00 must be -1.25; adding would give -0.75, which Split reads as day 0 at 18:00.
  return date < 0 ? date - time : date + time;
}

TDateTime EncodeDateTime(const DateTimeParts& p) {
  return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond);
}

DateTimeParts DecodeDateTime(TDateTime value) {
  // Date and time both come from this one split, so a time rounded up to midnight shows the next
  // day together with 00:00.
  const DaySplit s = Split(value);
  DateTimeParts p;
  CivilFromDayNumber(s.day, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(s.ms / 3600000);
  p.Minute = static_cast<int>(s.ms / 60000 % 60);
  p.Second = static_cast<int>(s.ms / 1000 % 60);
  p.Millisecond = static_cast<int>(s.ms % 1000);
  return p;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const DateTimeParts p = DecodeDateTime(value);
  year = p.Year;
  month = p.Month;
  day = p.Day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  const DateTimeParts p = DecodeDateTime(value);
  hour = p.Hour;
  minute = p.Minute;
  second = p.Second;
  millisecond = p.Millisecond;
}

TDateTime DateOf(TDateTime value) {
  // Goes through Split instead of truncating, so 1.9999999999 counts as day 2, in line with
  // DecodeDateTime.
  return static_cast<double>(Split(value).day);
}

TDateTime TimeOf(TDateTime value) {
  // Positive or zero even before day 0: -1.25 gives 0.25.
  return static_cast<double>(Split(value).ms) / kMsPerDay;
}

int YearOf(TDateTime value) {
  return DecodeDateTime(value).Year;
}

int DayOfWeek(TDateTime value) {
  // 1899-12-30 (day 0) was a Saturday.
  const long long day = Split(value).day;
  // The remainder is negative for days before 0, hence the + 7. Day 0 gives 6 + 1 = 7, Saturday,
  // and day 1 gives 0 + 1 = 1, Sunday.
  return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
}

TDateTime IncMilliseconds(TDateTime value, long long ms) {
  const DaySplit s = Split(value);
  long long total = 0;
  // A step beyond the representable dates raises instead of wrapping around.
  if (__builtin_add_overflow(s.day * kMsPerDay + s.ms, ms, &total)) ThrowInvalid("Data");
  // total is a plain count in which time always runs forward, so rounding down finds the day on
  // both sides of 0: -64800000 ms is day -1 plus 21600000 ms.
  const long long day = FloorDiv(total, kMsPerDay);
  if (static_cast<double>(day) < kFirstDay || static_cast<double>(day) >= kPastLastDay)
    ThrowInvalid("Data");
  return Join(day, total - day * kMsPerDay);
}

TDateTime IncMonth(TDateTime value, int months) {
  DateTimeParts p = DecodeDateTime(value);
  // Numbers the months in one sequence so that steps cross years in both directions. January 2024
  // plus 1 is 24289, which gives year 2024 and month 2; minus 1 is 24287, December 2023.
  const long long index = p.Year * 12LL + (p.Month - 1) + months;
  p.Year = static_cast<int>(FloorDiv(index, 12));
  p.Month = static_cast<int>(index - p.Year * 12LL) + 1;
  if (p.Year < 1 || p.Year > 9999) ThrowInvalid("Data");
  // 2024-01-31 plus one month becomes 2024-02-29. The time of day is kept, as p still holds it.
  p.Day = std::min(p.Day, DaysInMonth(p.Year, p.Month));
  return EncodeDateTime(p);
}

TDateTime Now(const Clock& clock) {
  return clock.Now();
}

TDateTime Today(const Clock& clock) {
  return DateOf(clock.Now());
}

std::string FormatDateTime(std::string_view mask, TDateTime value) {
  const auto tokens = Tokenize(mask);
  // Looked up for the whole mask in advance, because the marker usually follows the hour it
  // affects.
  const bool twelveHour = HasAmPm(tokens);
  const DateTimeParts p = DecodeDateTime(value);
  const std::size_t weekday = static_cast<std::size_t>(DayOfWeek(value) - 1);
  const auto month = static_cast<std::size_t>(p.Month - 1);
  std::string out;
  for (const auto& t : tokens) {
    switch (t.field) {
      case Field::Literal:
        out += t.text;
        break;
      case Field::Day:
        AppendNumber(out, p.Day, t.width);
        break;
      case Field::DayShortName:
        out += kShortDays[weekday];
        break;
      case Field::DayLongName:
        out += kLongDays[weekday];
        break;
      case Field::Month:
        AppendNumber(out, p.Month, t.width);
        break;
      case Field::MonthShortName:
        out += kShortMonths[month];
        break;
      case Field::MonthLongName:
        out += kLongMonths[month];
        break;
      case Field::Year2:
        AppendNumber(out, p.Year % 100, 2);
        break;
      case Field::Year4:
        AppendNumber(out, p.Year, 4);
        break;
      case Field::Hour: {
        int hour = p.Hour;
        // Hours 0 and 12 are both written as 12, and 13 as 1.
        if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
        AppendNumber(out, hour, t.width);
        break;
      }
      case Field::Minute:
        AppendNumber(out, p.Minute, t.width);
        break;
      case Field::Second:
        AppendNumber(out, p.Second, t.width);
        break;
      case Field::Millisecond:
        AppendNumber(out, p.Millisecond, t.width);
        break;
      case Field::AmPm:
        out += AmPmText(t.text, p.Hour >= 12);
        break;
    }
  }
  return out;
}

bool TryParseDateTime(std::string_view mask, std::string_view text, TDateTime& out) {
  const auto tokens = Tokenize(mask);
  const bool twelveHour = HasAmPm(tokens);
  // The default fields are those of day 0, so a mask without date fields adds nothing to the time.
  DateTimeParts p;
  bool hasDate = false, hasDay = false, hasMonth = false;
  int pm = -1;  // -1 no marker read, 0 am, 1 pm
  std::size_t pos = 0;
  for (const auto& t : tokens) {
    bool ok = true;
    switch (t.field) {
      case Field::Literal:
        // pos never exceeds the text size here: it passes the end only after a mismatch, and the
        // function then returns before the next token.
        ok = text.substr(pos, t.text.size()) == t.text;
        pos += t.text.size();
        break;
      case Field::Day:
        ok = ReadNumber(text, pos, t.width, 2, p.Day);
        hasDate = hasDay = true;
        break;
      case Field::Month:
        ok = ReadNumber(text, pos, t.width, 2, p.Month);
        hasDate = hasMonth = true;
        break;
      case Field::Year2:
        ok = ReadNumber(text, pos, 2, 2, p.Year);
        // Only two digits were read, so 24 becomes 2024; there is no sliding window here.
        p.Year += 2000;
        hasDate = true;
        break;
      case Field::Year4:
        ok = ReadNumber(text, pos, 4, 4, p.Year);
        hasDate = true;
        break;
      case Field::Hour:
        ok = ReadNumber(text, pos, t.width, 2, p.Hour);
        break;
      case Field::Minute:
        ok = ReadNumber(text, pos, t.width, 2, p.Minute);
        break;
      case Field::Second:
        ok = ReadNumber(text, pos, t.width, 2, p.Second);
        break;
      case Field::Millisecond:
        ok = ReadNumber(text, pos, t.width, 3, p.Millisecond);
        break;
      case Field::AmPm: {
        const std::string am = AmPmText(t.text, false), pmText = AmPmText(t.text, true);
        if (StartsWithNoCase(text, pos, pmText)) {
          pm = 1;
          pos += pmText.size();
        } else if (StartsWithNoCase(text, pos, am)) {
          pm = 0;
          pos += am.size();
        } else {
          ok = false;
        }
        break;
      }
      case Field::DayShortName:
      case Field::DayLongName:
      case Field::MonthShortName:
      case Field::MonthLongName:
        ok = false;  // names are written, never read
        break;
    }
    if (!ok) return false;
  }
  // Text left over after the last token makes the whole parse fail.
  if (pos != text.size()) return false;
  if (twelveHour) {
    // Hour 0 is refused as well, so a mask with a marker but no hour field can't succeed.
    if (p.Hour < 1 || p.Hour > 12) return false;
    // 12 am becomes 0, 12 pm stays 12 and 1 pm becomes 13. A marker token must have matched to get
    // here, so pm is 0 or 1.
    p.Hour = p.Hour % 12 + (pm == 1 ? 12 : 0);
  }
  // A mask with only some date fields takes the first month / day for the missing ones.
  if (hasDate && !hasMonth) p.Month = 1;
  if (hasDate && !hasDay) p.Day = 1;
  TDateTime date = 0, time = 0;
  // The range checks happen here: digits such as 31/02 or 24:00 fit a mask but are refused. out is
  // written only after both pass.
  if (!TryEncodeDate(p.Year, p.Month, p.Day, date) ||
      !TryEncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond, time))
    return false;
  out = date < 0 ? date - time : date + time;
  return true;
}

}  // namespace orv
