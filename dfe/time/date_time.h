#pragma once

// TDateTime: days since 1899-12-30 as a double, 0 meaning "no date". Encoding and decoding round to
// the nearest millisecond. Masks are fixed, never the machine locale.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orv {

struct DateTimeParts {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out);
// Raise EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond = 0);
TDateTime EncodeDateTime(const DateTimeParts& parts);

DateTimeParts DecodeDateTime(TDateTime value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);

TDateTime DateOf(TDateTime value);  // midnight of the day
TDateTime TimeOf(TDateTime value);  // fraction of the day
int YearOf(TDateTime value);
int DayOfWeek(TDateTime value);  // 1 = Sunday .. 7 = Saturday
// Raises EConvertError when the result lies outside 0001-01-01..9999-12-31.
TDateTime IncMilliseconds(TDateTime value, long long ms);
TDateTime IncMonth(TDateTime value, int months);  // day clamped to the month's last day

TDateTime Now(const Clock& clock = SystemClock());
TDateTime Today(const Clock& clock = SystemClock());

// FormatDateTime-style mask: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz, "am/pm",
// "/" and ":" as themselves, text in '...' or "..." copied; "m"/"mm" right after "h"/"hh" means
// minutes (non-letters and quoted text may stand between them). Letters are case-insensitive;
// other characters, letters included, are copied. Months and weekdays are Portuguese ("jan",
// "janeiro", "dom", "domingo"). Raises EConvertError for a value outside 0001-01-01..9999-12-31.
std::string FormatDateTime(std::string_view mask, TDateTime value);

// Reads a text laid out by a mask of the same letters (numeric fields only); false when the text
// does not follow the mask or the result is not a valid date and time. dd mm yyyy hh nn ss zzz
// take exactly that many digits, d m h n s one or two, z one to three; yy gives 2000-2099;
// literals must match exactly. A mask without date fields gives a time on day 0; missing day or
// month fields count as 1.
bool TryParseDateTime(std::string_view mask, std::string_view text, TDateTime& out);

}  // namespace orv
