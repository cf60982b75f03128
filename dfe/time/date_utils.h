#pragma once

// Date-time texts of the fiscal documents: locale-free formatting, tolerant parsing, UTC offset
// designators, local/UTC conversion and working days. Offsets of states live in
// dfe/time/time_zone.h.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orv {

// ---- Formatting (masks of FormatDateTime; "/" and ":" are always themselves) ----

// An empty mask means "DD/MM/YYYY hh:nn:ss".
std::string FormatDateTimeSlashed(std::string_view mask, TDateTime value);
// The date part only; an empty mask means "DD/MM/YYYY".
std::string FormatDateSlashed(std::string_view mask, TDateTime value);
std::string FormatCompactDate(TDateTime value);      // yyyymmdd
std::string FormatCompactDateTime(TDateTime value);  // yyyymmddhhnnss
// 'YYYY-MM-DDThh:nn:ss.zzz' followed by the offset text, or by "Z" when it is empty.
std::string FormatIsoDateTimeUTC(std::string_view offset, TDateTime value);
// 'YYYY-MM-DDThh:nn:ss', and the same followed by the offset text as given.
std::string FormatIsoDateTime(TDateTime value);
std::string FormatIsoDateTimeWithOffset(std::string_view offset, TDateTime value);

// ---- Offset designators ----

// "Z" (either case), or six characters: sign, two digits, ":", two digits.
bool IsTimeZoneDesignator(std::string_view text);
// The last character or the last six characters form a designator.
bool HasTimeZoneSuffix(std::string_view text);
// The designator that ends the trimmed text ("-03:00", "Z"), or empty.
std::string TimeZoneSuffixOf(std::string_view text);
// Minutes to add to the local time to get UTC ("-03:00" gives 180, "Z" 0); -1 without a suffix.
int UTCOffsetMinutesFromText(std::string_view text);
// "Z" for 0, else the offset text (positive minutes give "-").
std::string UTCOffsetMinutesToText(int minutes);

// Moves a local date-time at the offset to UTC and back. An empty offset means the computer's
// offset at that date-time, a date-time of 0 means the clock's current time; a malformed offset
// gives 0.
TDateTime LocalToUTC(std::string_view offset, TDateTime value, const Clock& clock = SystemClock());
TDateTime UTCToLocal(std::string_view offset, TDateTime value, const Clock& clock = SystemClock());

// ---- Parsing ----

// A trailing "Z" is cut; a trailing '+hh:mm' / '-hh:mm' is removed wherever that text occurs.
std::string StripTimeZoneSuffix(std::string_view text);

// "0" or "" gives 0. The format (date format, then optionally a blank and a time format; empty
// means "dd/mm/yyyy") decides the day, month and year order and the date separator; any of ".",
// "-", "/" in the text stands for that separator and an offset suffix is ignored. A first number of
// three or four digits is always the year; a "T" may stand between date and time; a two-digit year
// falls within 50 years before the clock's current year; a date of two numbers takes the clock's
// current year. Raises EConvertError.
TDateTime ParseDateTimeText(std::string_view text, std::string_view format,
                            const Clock& clock = SystemClock());
// The default when the text is empty or does not convert.
TDateTime ParseDateTimeTextOrDefault(std::string_view text, std::string_view format,
                                     TDateTime defaultValue, const Clock& clock = SystemClock());

// Upper-cased, month names turned into numbers, "Z" removed, date part in slashed day-first or
// year-first order, time part without fraction; an offset suffix is kept.
std::string NormalizeDateTimeText(std::string_view text);
// A slashed date as "YYYY/MM/DD" or "DD/MM/YYYY" (two-digit years get 2000 added); a text without
// "/" is returned unchanged. Raises EConvertError for a part that is not a number.
std::string NormalizeDateOrder(std::string_view text);
// Dates of documents and replies in many forms: ISO with offset (the wall-clock time is kept),
// day-first or year-first with "-" or "/", 'YYYYMM', 'YYYYMMDD', Portuguese and English month
// abbreviations; a zero year gives 0. An empty format means "YYYY/MM/DD". Raises EConvertError.
TDateTime ParseFlexibleDateText(std::string_view text, std::string_view format = {},
                                const Clock& clock = SystemClock());
// 'YYYYMMDDhhnnss' (trimmed; a field that is not a number counts 0); 0 when it is no valid date.
TDateTime ParseCompactDateTime(std::string_view text);
// 'YYYY-MM-DDThh:nn:ss.zzz' by fixed positions. Year, month and day must be numbers; a time field
// or fraction that is not one counts 0. Raises EConvertError for a date part that is not a number
// and for an impossible date or time.
TDateTime ParseIsoDateTimeMillis(std::string_view text);

// ---- Short dates ----

// DDMMYY of the current century (from the clock's year).
bool IsValidDDMMYY(std::string_view text, const Clock& clock = SystemClock());
bool IsValidMMYY(std::string_view text, const Clock& clock = SystemClock());

// ---- Working days (Monday to Friday; no holidays) ----

bool IsWorkingDay(TDateTime date);
// Working days after the start date up to and including the end date; 0 when start <= 0.
int CountWorkingDays(TDateTime start, TDateTime end);
// n = 0: the date when it is a working day, else the next one; otherwise |n| working-day steps
// forwards or backwards. The time of day is kept.
TDateTime AddWorkingDays(int n, TDateTime date);

}  // namespace orv
