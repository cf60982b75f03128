/*
 * Reads date-times from texts in several layouts, writes them in fixed ones, moves values between
 * local time and UTC, and counts working days. ParseFlexibleDateText is the longest path:
 * NormalizeDateTimeText and NormalizeDateOrder bring the text into a common layout, then
 * ParseDateTimeText cuts off the time zone suffix, unifies the separators and runs
 * DateTimeScanner. That suffix is dropped, not applied to the value. Offsets in minutes are
 * positive west of UTC, the reverse of the sign in the text. Depending on the function, bad input
 * raises, gives 0 or gives a default, and the current time comes from the Clock passed in.
 */
#include "dfe/time/date_utils.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"

namespace orv {
namespace {

// The quotes make the separators and the T plain text, whatever Tokenize would make of them.
constexpr std::string_view kIsoMask = "yyyy'-'mm'-'dd'T'hh':'nn':'ss";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

[[noreturn]] void RaiseInvalidDateTime(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
}

// ---- The date-time conversion behind ParseDateTimeText ----

enum class DateOrder { MDY, DMY, YMD };

// The first of the letters Y, M, D in the date format decides the order.
DateOrder DateOrderOf(std::string_view format) {
  for (char c : format) {
    switch (c) {
      case 'y':
      case 'Y':
        return DateOrder::YMD;
      case 'm':
      case 'M':
        return DateOrder::MDY;
      case 'd':
      case 'D':
        return DateOrder::DMY;
      default:
        break;
    }
  }
  // A format without any of these letters counts as month first.
  return DateOrder::MDY;
}

// ParseDateTimeText overwrites these defaults with the startup settings and then with what the
// format says.
struct ConversionSettings {
  DateOrder order = DateOrder::DMY;
  char dateSeparator = '/';
  char timeSeparator = ':';
  // How many years before the current one the hundred-year span for two-digit years starts; 0
  // means the current century.
  int twoDigitYearWindow = 50;
};

// Reads a date, a time or both from one text. The Scan methods share pos_ and move it forward even
// when they fail, so Scan resets it before a second attempt. The object holds a view and two
// references, so the text, the settings and the clock must outlive it.
class DateTimeScanner {
 public:
  DateTimeScanner(std::string_view text, const ConversionSettings& settings, const Clock& clock)
      : s_(text), settings_(settings), clock_(clock) {}

  bool Scan(TDateTime& out) {
    TDateTime date = 0, time = 0;
    pos_ = 0;
    if (ScanDate(date)) {
      SkipBlanks();
      if (pos_ < s_.size() && (s_[pos_] == 'T' || s_[pos_] == 't')) ++pos_;
      SkipBlanks();
      // Text after the date must be a complete time, because ScanTime succeeds only at the end of
      // the text.
      if (AtEnd() || ScanTime(time)) {
        out = date < 0 ? date - time : date + time;
        return true;
      }
    }
    // Starts again as a bare time: "10:30" has failed as a date at the colon, after its first
    // number was consumed.
    pos_ = 0;
    if (!ScanTime(time)) return false;
    out = time;
    return true;
  }

 private:
  void SkipBlanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= s_.size();
  }
  bool ScanChar(char c) {
    // Skipping blanks before the test allows them around separators, as in "10 / 05 / 2024".
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Up to four digits.
  bool ScanNumber(int& value, int& length) {
    SkipBlanks();
    value = 0;
    length = 0;
    // The limit of four digits rules out overflow. A fifth digit stays in place and fails the next
    // test, so "20240510" is not a date here.
    while (pos_ < s_.size() && IsDigit(s_[pos_]) && length < 4) {
      value = value * 10 + (s_[pos_] - '0');
      ++length;
      ++pos_;
    }
    return length > 0;
  }

  int CurrentYear() const { return YearOf(clock_.Now()); }

  bool ScanDate(TDateTime& out) {
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!ScanNumber(n1, l1) || !ScanChar(settings_.dateSeparator) || !ScanNumber(n2, l2))
      return false;
    int year = 0, month = 0, day = 0;
    if (ScanChar(settings_.dateSeparator)) {
      if (!ScanNumber(n3, l3)) return false;
      // A first number of three or four digits is taken as the year, whatever order the settings
      // ask for.
      DateOrder order = l1 > 2 ? DateOrder::YMD : settings_.order;
      int yearLength = l3;
      switch (order) {
        case DateOrder::MDY:
          year = n3, month = n1, day = n2;
          break;
        case DateOrder::DMY:
          year = n3, month = n2, day = n1;
          break;
        case DateOrder::YMD:
          year = n1, month = n2, day = n3, yearLength = l1;
          break;
      }
      if (yearLength <= 2) {
        // With the current year 2024 and a window of 50, base is 1974 and the century 1900. 80
        // becomes 1980; 30 becomes 1930, which lies before base, and moves on to 2030.
        const int base = CurrentYear() - settings_.twoDigitYearWindow;
        year += base / 100 * 100;
        if (settings_.twoDigitYearWindow > 0 && year < base) year += 100;
      }
    } else {
      // Two numbers mean a day in the current year. The year-first order reads them as month and
      // day, like the month-first one.
      year = CurrentYear();
      if (settings_.order == DateOrder::DMY)
        day = n1, month = n2;
      else
        month = n1, day = n2;
    }
    return TryEncodeDate(year, month, day, out);
  }

  // h:n[:s[.z]] with an optional AM/PM marker; an hour alone only with a marker.
  bool ScanTime(TDateTime& out) {
    int hour = 0, minute = 0, second = 0, millisecond = 0, length = 0;
    if (!ScanNumber(hour, length) || length > 2) return false;
    bool hasMinutes = false;
    if (ScanChar(settings_.timeSeparator)) {
      if (!ScanNumber(minute, length) || length > 2) return false;
      hasMinutes = true;
      if (ScanChar(settings_.timeSeparator)) {
        if (!ScanNumber(second, length) || length > 2) return false;
        // The date separator is accepted because ParseDateTimeText has turned the dot into it:
        // "10:20:30.5" arrives as "10:20:30/5" when that separator is a slash.
        if (pos_ < s_.size() &&
            (s_[pos_] == '.' || s_[pos_] == ',' || s_[pos_] == settings_.dateSeparator)) {
          ++pos_;
          int scale = 100, digits = 0;
          for (; pos_ < s_.size() && IsDigit(s_[pos_]); ++pos_, ++digits) {
            // The weight falls from 100 to 10, 1 and then 0, so ".5" gives 500 and digits after
            // the third count nothing.
            millisecond += (s_[pos_] - '0') * scale;
            scale /= 10;
          }
          if (digits == 0) return false;
        }
      }
    }
    const int marker = ScanMarker();
    if (marker < 0 && !hasMinutes) return false;
    if (marker >= 0) {
      if (hour < 1 || hour > 12) return false;
      // 12 AM becomes 0 and 12 PM stays 12.
      hour = hour % 12 + marker * 12;
    }
    // Trailing text is an error, and so are values such as 10:75, which have two digits but no
    // valid range.
    return AtEnd() && TryEncodeTime(hour, minute, second, millisecond, out);
  }

  // 0 for AM, 1 for PM, -1 when there is none.
  int ScanMarker() {
    SkipBlanks();
    const std::string rest = UpperAscii(s_.substr(pos_));
    // The two-letter forms must come first: matching "A" in "AM" would leave the "M" behind and
    // fail the end test.
    for (auto [text, value] : std::array<std::pair<std::string_view, int>, 4>{
             {{"AM", 0}, {"PM", 1}, {"A", 0}, {"P", 1}}}) {
      if (rest.starts_with(text)) {
        pos_ += text.size();
        return value;
      }
    }
    return -1;
  }

  std::string_view s_;
  const ConversionSettings& settings_;
  const Clock& clock_;
  std::size_t pos_ = 0;
};

// direction +1: local to UTC; -1: UTC to local.
TDateTime MoveByOffset(std::string_view offset, TDateTime value, const Clock& clock,
                       int direction) {
  // The value 0 stands for this moment, taken from the local clock on the way to UTC and from the
  // UTC clock on the way back.
  const bool now = value == 0;
  if (now) value = direction > 0 ? clock.Now() : clock.NowUtc();
  std::string text(offset);
  // Without an offset the computer's own is used. For a given value it is looked up for that
  // moment, since it can differ from today's, for example with daylight saving time.
  if (text.empty()) {
    if (now)
      text = ComputerUTCOffset(clock);
    else if (direction > 0)
      text = ComputerUTCOffsetAt(value, clock);
    else
      text = OffsetTextFromMinutesEast(ComputerMinutesEast(value, true));
  }
  // An unusable offset gives 0, "no date", instead of an unmoved value.
  if (!IsValidOffsetText(text)) return 0;
  const long long minutes = UTCOffsetMinutesFromText(text);
  // "-03:00" gives 180 minutes, so 12:00 local becomes 15:00 UTC; direction -1 takes them off
  // again.
  return IncMilliseconds(value, direction * minutes * 60000LL);
}

// The twelve Portuguese abbreviations, then the seven English ones that differ from them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kMonthNames{{
    {"JAN", "01"}, {"FEV", "02"}, {"MAR", "03"}, {"ABR", "04"}, {"MAI", "05"},
    {"JUN", "06"}, {"JUL", "07"}, {"AGO", "08"}, {"SET", "09"}, {"OUT", "10"},
    {"NOV", "11"}, {"DEZ", "12"}, {"FEB", "02"}, {"APR", "04"}, {"MAY", "05"},
    {"AUG", "08"}, {"SEP", "09"}, {"OCT", "10"}, {"DEC", "12"},
}};

// Raises for an empty part, for anything but digits and for numbers beyond int, so the cast below
// can't overflow. text is the complete input and serves only the message.
int NumberPart(std::string_view part, std::string_view text) {
  std::int64_t value = 0;
  if (part.empty() || !IsAllDigits(part) || !TryStrToInt64(part, value) ||
      value > std::numeric_limits<int>::max())
    throw EConvertError("'" + std::string(text) + "' is not a valid date");
  return static_cast<int>(value);
}

}  // namespace

// ---- Formatting ----

std::string FormatDateTimeSlashed(std::string_view mask, TDateTime value) {
  return FormatDateTime(mask.empty() ? std::string_view("DD/MM/YYYY hh:nn:ss") : mask, value);
}

std::string FormatDateSlashed(std::string_view mask, TDateTime value) {
  // DateOf removes the time first, so a mask with time fields shows midnight.
  return FormatDateTimeSlashed(mask.empty() ? std::string_view("DD/MM/YYYY") : mask, DateOf(value));
}

std::string FormatCompactDate(TDateTime value) {
  return FormatDateTime("yyyymmdd", value);
}

std::string FormatCompactDateTime(TDateTime value) {
  // "nn" is unambiguous for minutes. 10 May 2024 at 14:30:05 gives "20240510143005".
  return FormatDateTime("yyyymmddhhnnss", value);
}

std::string FormatIsoDateTimeUTC(std::string_view offset, TDateTime value) {
  std::string text = FormatDateTime("yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz", value);
  // The offset is only appended; the value must already be in that zone. An empty one is written
  // as "Z", whereas FormatIsoDateTimeWithOffset adds nothing.
  text += offset.empty() ? std::string_view("Z") : offset;
  return text;
}

std::string FormatIsoDateTime(TDateTime value) {
  return FormatDateTime(kIsoMask, value);
}

std::string FormatIsoDateTimeWithOffset(std::string_view offset, TDateTime value) {
  return FormatIsoDateTime(value) + std::string(offset);
}

// ---- Offset designators ----

bool IsTimeZoneDesignator(std::string_view text) {
  if (text == "Z" || text == "z") return true;
  // Tests the shape alone: a sign, two digits, a colon and two digits.
  return text.size() == 6 && (text[0] == '+' || text[0] == '-') && text[3] == ':' &&
         IsDigit(text[1]) && IsDigit(text[2]) && IsDigit(text[4]) && IsDigit(text[5]);
}

bool HasTimeZoneSuffix(std::string_view text) {
  if (text.empty()) return false;
  if (IsTimeZoneDesignator(text.substr(text.size() - 1))) return true;
  return text.size() >= 6 && IsTimeZoneDesignator(text.substr(text.size() - 6));
}

std::string TimeZoneSuffixOf(std::string_view text) {
  // Blanks at the end would hide the suffix, so they go first. The suffix is returned as written,
  // a small "z" included.
  const std::string texto = Trim(text);
  if (!HasTimeZoneSuffix(texto)) return {};
  const std::string_view fim = std::string_view(texto).substr(texto.size() - 1);
  return IsTimeZoneDesignator(fim) ? std::string(fim) : texto.substr(texto.size() - 6);
}

int UTCOffsetMinutesFromText(std::string_view text) {
  if (!HasTimeZoneSuffix(text)) return -1;
  const std::string s = UpperAscii(Trim(text));
  if (s.ends_with('Z')) return 0;
  const std::string_view designator = std::string_view(s).substr(s.size() - 6);
  const int hours = StrToIntDef(designator.substr(1, 2), 0);
  const int minutes = StrToIntDef(designator.substr(4, 2), 0);
  const int total = hours * 60 + minutes;
  // The sign is reversed to give the minutes that lead from local time to UTC: "-03:00" is 180 and
  // "+02:00" is -120.
  return designator[0] == '+' ? -total : total;
}

std::string UTCOffsetMinutesToText(int minutes) {
  if (minutes == 0) return "Z";
  // Turns the sign back, as the callee expects minutes east. Widening before the negation keeps
  // the lowest int from overflowing.
  return OffsetTextFromMinutesEast(-static_cast<std::int64_t>(minutes));
}

TDateTime LocalToUTC(std::string_view offset, TDateTime value, const Clock& clock) {
  return MoveByOffset(offset, value, clock, +1);
}

TDateTime UTCToLocal(std::string_view offset, TDateTime value, const Clock& clock) {
  return MoveByOffset(offset, value, clock, -1);
}

// ---- Parsing ----

std::string StripTimeZoneSuffix(std::string_view text) {
  // The digits before the suffix stay as they are: "2024-05-10T12:00:00Z" becomes
  // "2024-05-10T12:00:00".
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
    return std::string(text.substr(0, text.size() - 1));
  if (text.size() >= 6 && IsTimeZoneDesignator(text.substr(text.size() - 6)))
    return ReplaceOccurrences(text, text.substr(text.size() - 6), "", rfReplaceAll);
  return std::string(text);
}

TDateTime ParseDateTimeText(std::string_view text, std::string_view format, const Clock& clock) {
  // Both forms mean "no date" and are not errors.
  if (text.empty() || text == "0") return 0;
  const RegionalFormatSettings startup = StartupFormatSettings();
  ConversionSettings settings;
  settings.order = DateOrderOf(startup.ShortDateFormat);
  settings.dateSeparator = startup.DateSeparator;
  settings.timeSeparator = startup.TimeSeparator;
  settings.twoDigitYearWindow = startup.TwoDigitYearCenturyWindow;
  if (!format.empty()) {
    // Only the part before the first blank is searched, so the letters of the time mask have no
    // say in the order.
    settings.order = DateOrderOf(Trim(format.substr(0, format.find(' '))));
    // Takes over the first of these characters that the format contains and that differs from the
    // current separator.
    for (char c : {'/', '-', '.'}) {
      if (format.find(c) != std::string_view::npos && c != settings.dateSeparator) {
        settings.dateSeparator = c;
        break;
      }
    }
  }
  // Must come before the separators are unified, which would turn the minus of "-03:00" into a
  // date separator.
  std::string unified = StripTimeZoneSuffix(text);
  // With a slash as separator, "2024-05-10" and "2024.05.10" both become "2024/05/10", so the
  // scanner needs to know one separator only.
  for (char& c : unified) {
    if ((c == '.' || c == '-' || c == '/') && c != settings.dateSeparator)
      c = settings.dateSeparator;
    else if (c == ':')
      c = settings.timeSeparator;
  }
  TDateTime result = 0;
  if (!DateTimeScanner(unified, settings, clock).Scan(result)) RaiseInvalidDateTime(text);
  return result;
}

TDateTime ParseDateTimeTextOrDefault(std::string_view text, std::string_view format,
                                     TDateTime defaultValue, const Clock& clock) {
  // ParseDateTimeText would give 0 for an empty text; here the caller's default wins. "0" still
  // gives 0.
  if (text.empty()) return defaultValue;
  try {
    return ParseDateTimeText(text, format, clock);
  } catch (const std::exception&) {
    return defaultValue;
  }
}

std::string NormalizeDateOrder(std::string_view text) {
  if (text.find('/') == std::string_view::npos) return std::string(text);
  std::string s(text);
  // Month and year alone get the first day: "2024/05" becomes "2024/05/01" and "05/2024" becomes
  // "01/05/2024".
  if (Utf8Length(s) == 7) s = s.find('/') == 4 ? s + "/01" : "01/" + s;
  const std::size_t first = s.find('/');
  // The views below point into s, so s must not change from here on.
  const std::string_view whole = s;
  const std::string_view rest = whole.substr(first + 1);
  const std::size_t second = rest.find('/');
  const std::string_view a = rest.substr(0, second);
  const std::string_view b = second == std::string_view::npos ? "" : rest.substr(second + 1);
  // A slash at index 4 means that the year comes first, and the result keeps that order. Otherwise
  // the day leads.
  if (first == 4) {
    const int year = NumberPart(whole.substr(0, 4), text);
    const int month = NumberPart(a, text);
    const int day = second == std::string_view::npos ? 1 : NumberPart(b, text);
    return ZeroFillInteger(year, 4) + "/" + ZeroFillInteger(month, 2) + "/" +
           ZeroFillInteger(day, 2);
  }
  // The day has one or two digits: "5/3/24" becomes "05/03/2024". A missing year leaves b empty,
  // and NumberPart raises.
  const int day = NumberPart(whole.substr(0, first == 2 ? 2 : 1), text);
  const int month = NumberPart(a, text);
  int year = NumberPart(b, text);
  if (year <= 99) year += 2000;
  return ZeroFillInteger(day, 2) + "/" + ZeroFillInteger(month, 2) + "/" + ZeroFillInteger(year, 4);
}

std::string NormalizeDateTimeText(std::string_view text) {
  // Upper case lets the month names and the T be found however they were typed.
  std::string s = Trim(UpperAscii(text));
  if (!KeepLetters(s).empty()) {
    // "10-MAI-2024" becomes "10-05-2024". This must precede the next steps, because DEZ contains a
    // Z and SET, OUT and OCT contain the T that is searched for.
    for (auto [name, number] : kMonthNames) s = ReplaceOccurrences(s, name, number, rfReplaceAll);
  }
  s = RemoveAllOccurrences("Z", s);
  std::size_t split = s.find('T');
  if (split == std::string::npos) split = s.find(' ');
  const std::string_view whole = s;
  // Ten characters hold a full date with separators; anything beyond them before the split is
  // dropped.
  std::string date(whole.substr(0, split).substr(0, 10));
  std::string_view time = split == std::string::npos ? "" : whole.substr(split + 1);
  for (char& c : date)
    if (c == '-') c = '/';
  date = NormalizeDateOrder(date);
  // Finds where the offset or other trailing text begins. The date has already been split off, so
  // its dashes can't be mistaken for a sign.
  std::size_t cut = time.find('-');
  if (cut == std::string_view::npos) cut = time.find('+');
  if (cut == std::string_view::npos) cut = time.find(' ');
  const std::string_view suffix = cut == std::string_view::npos ? "" : time.substr(cut);
  time = time.substr(0, cut);
  // Drops the fraction only after the suffix has been set aside: "2024-05-10T14:30:00.123-03:00"
  // ends as "2024/05/10 14:30:00-03:00".
  time = time.substr(0, time.find('.'));
  return Trim(date + " " + std::string(time) + std::string(suffix));
}

TDateTime ParseFlexibleDateText(std::string_view text, std::string_view format,
                                const Clock& clock) {
  std::string s = NormalizeDateTimeText(text);
  if (s.empty()) return 0;
  if (format.empty()) format = "YYYY/MM/DD";
  // The length tells the compact layouts apart: "202405" becomes "2024/05/01" and "20240510"
  // becomes "2024/05/10".
  switch (Utf8Length(s)) {
    case 6:
      s = s.substr(0, 4) + "/" + s.substr(4, 2) + "/01";
      break;
    case 7:
      s = s.find('/') == 2 ? "01/" + s : s + "/01";
      break;
    case 8:
      s = s.substr(0, 4) + "/" + s.substr(4, 2) + "/" + s.substr(6, 2);
      break;
    default:
      break;
  }
  // A year of zeros means "no date"; the parser would raise for it.
  if (s.find("0000/") != std::string::npos || s.find("/0000") != std::string::npos) return 0;
  return ParseDateTimeText(s, format, clock);
}

TDateTime ParseCompactDateTime(std::string_view text) {
  const std::string s = Trim(text);
  // Missing or non-numeric digits count as 0. "20240510" therefore gives midnight, while an empty
  // text has year 0 and ends in the return of 0.
  const auto field = [&s](int index, int count) { return StrToIntDef(Copy(s, index, count), 0); };
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(field(1, 4), field(5, 2), field(7, 2), date) ||
      !TryEncodeTime(field(9, 2), field(11, 2), field(13, 2), 0, time))
    return 0;
  return date + time;
}

TDateTime ParseIsoDateTimeMillis(std::string_view text) {
  // The date fields have no default, unlike the time fields, which fall back to 0 so that a date
  // alone means midnight.
  const auto date = [text](int index, int count) { return StrToInt(Copy(text, index, count)); };
  const auto time = [text](int index, int count) {
    return StrToIntDef(Copy(text, index, count), 0);
  };
  // Columns are fixed and 1-based as in "2024-05-10T14:30:05.123"; the characters between the
  // fields are skipped without a check.
  const int year = date(1, 4), month = date(6, 2), day = date(9, 2);
  const int hour = time(12, 2), minute = time(15, 2), second = time(18, 2);
  const int millisecond = StrToIntDef(KeepDigits(Copy(text, 21, 3)), 0);
  return EncodeDateTime(year, month, day, hour, minute, second, millisecond);
}

// ---- Working days ----

bool IsWorkingDay(TDateTime date) {
  const int day = DayOfWeek(date);
  // Monday to Friday; holidays are not considered.
  return day >= 2 && day <= 6;
}

int CountWorkingDays(TDateTime start, TDateTime end) {
  if (start <= 0) return 0;
  int count = 0;
  // The start day is left out and the end day counts: Friday to the following Monday gives 1. An
  // end before the start gives 0.
  for (TDateTime day = DateOf(start) + 1; day <= DateOf(end); day += 1)
    if (IsWorkingDay(day)) ++count;
  return count;
}

TDateTime AddWorkingDays(int n, TDateTime date) {
  // Zero days still moves a Saturday or Sunday forward to Monday.
  if (n == 0) {
    while (!IsWorkingDay(date)) date += 1;
    return date;
  }
  const int step = n > 0 ? 1 : -1;
  // Widened before the negation, as the lowest int has no positive counterpart.
  const std::int64_t steps = n > 0 ? std::int64_t{n} : -std::int64_t{n};
  for (std::int64_t i = 0; i < steps; ++i) {
    // Each step ends on a working day: one day after Friday is Monday, and one day before Monday
    // is Friday.
    date += step;
    while (!IsWorkingDay(date)) date += step;
  }
  return date;
}

bool IsValidDDMMYY(std::string_view text, const Clock& clock) {
  if (text.size() != 6 || !IsAllDigits(text)) return false;
  const auto number = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  // The two digits belong to the clock's current century, which decides about 29 February: in the
  // 2000s "290224" is valid and "290223" is not.
  const int year = YearOf(clock.Now()) / 100 * 100 + number(4);
  return IsValidDate(year, number(2), number(0));
}

bool IsValidMMYY(std::string_view text, const Clock& clock) {
  if (Utf8Length(text) != 4) return false;
  // Day 01 exists in every month, so the month decides the result. Four characters that include
  // multi-byte ones exceed six bytes and are refused there.
  return IsValidDDMMYY("01" + std::string(text), clock);
}

}  // namespace orv
