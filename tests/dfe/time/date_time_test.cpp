/*
 * Checks date and time values stored as a day count, whose whole part is the date and whose
 * fraction is the time of day. Calendar parts are encoded to such a value, then decoded, shifted,
 * formatted or parsed, and results are mostly compared as text through one shared helper. Before
 * day 0 the fraction still runs forward in time, so -1.25 is 06:00 on the day before day 0; many
 * rows cover that side. Bad input is reported in two ways: the Try functions return false, while
 * the others throw EConvertError.
 */
#include "dfe/time/date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "platform/clock.h"

namespace orv {
namespace {

// Puts all seven parts into one string, so that a single EXPECT_EQ compares them and a failure
// prints readable dates.
std::string PartsText(const DateTimeParts& p) {
  // Ordinary values need 23 characters and the terminator; snprintf would cut longer output at the
  // buffer's size.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day,
                p.Hour, p.Minute, p.Second, p.Millisecond);
  return buf;
}

// The row for 1900-03-01 shows that 1900 is no leap year: day 2 for January 1, plus 31 and 28
// days, gives 61.
TEST(DateTimeTest, KnownDayNumbers) {
  struct Case {
    int y, m, d;
    double serial;
  };
  // Day counts fixed by the calendar: 1899-12-30 is day 0, 1900-01-01 day 2, 1970-01-01 day 25569.
  const std::vector<Case> cases = {
      {1899, 12, 30, 0},   {1899, 12, 31, 1},       {1900, 1, 1, 2},    {1900, 3, 1, 61},
      {1970, 1, 1, 25569}, {2000, 2, 29, 36585},    {1899, 12, 29, -1}, {1800, 1, 1, -36522},
      {1, 1, 1, -693593},  {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    int y = 0, m = 0, d = 0;
    DecodeDate(c.serial, y, m, d);
    // Packs the date into one number, for example 20000229, so one comparison covers all three
    // parts. Month and day stay below 100 and cannot run into each other.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
  }
}

TEST(DateTimeTest, InvalidDatesAndTimesAreRejected) {
  struct Case {
    int y, m, d;
  };
  // Covers the century rule (1900 has no February 29), months and days outside their ranges, and
  // the years just outside 1 to 9999.
  const std::vector<Case> badDates = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
                                      {2024, 0, 10}, {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const auto& c : badDates) {
    // The starting value 123 shows whether a refused date still wrote to the output.
    TDateTime out = 123;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out)) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(out, 123);
    EXPECT_THROW(EncodeDate(c.y, c.m, c.d), EConvertError);
  }
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  // Each row breaks one part only, in the order hour, minute, second, millisecond. 24:00:00 is
  // refused and not read as midnight of the next day.
  const std::vector<std::vector<int>> badTimes = {{24, 0, 0, 0}, {-1, 0, 0, 0},   {0, 60, 0, 0},
                                                  {0, 0, 60, 0}, {0, 0, 0, 1000}, {0, 0, 0, -1}};
  for (const auto& t : badTimes) {
    TDateTime out = 0;
    EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], out)) << t[0] << ":" << t[1] << ":" << t[2];
    EXPECT_THROW(EncodeTime(t[0], t[1], t[2], t[3]), EConvertError);
  }
}

TEST(DateTimeTest, EncodeDecodeRoundTripsToTheMillisecond) {
  // Includes moments before day 0 and the last millisecond of 9999. Near day 2958465 the steps of
  // a double are about 0.04 milliseconds, still fine enough to bring back the exact millisecond.
  const std::vector<DateTimeParts> cases = {
      {2024, 2, 29, 23, 59, 59, 999}, {2024, 1, 15, 10, 20, 30, 1},
      {1899, 12, 30, 12, 0, 0, 0},    {1899, 12, 29, 6, 0, 0, 500},
      {1850, 7, 4, 18, 30, 15, 250},  {9999, 12, 31, 23, 59, 59, 999},
      {2000, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& p : cases)
    EXPECT_EQ(PartsText(DecodeDateTime(EncodeDateTime(p))), PartsText(p)) << PartsText(p);
}

TEST(DateTimeTest, DecodingRoundsAndCarriesToTheNextDay) {
  struct Case {
    double value;
    const char* expected;
  };
  const double dec31 = EncodeDate(2024, 12, 31);
  // A day has 86400000 milliseconds, and decoding rounds to the nearest one. 86399999.6 rounds up
  // to a full day and must move the date, here even the year, while 86399999.4 stays at
  // 23:59:59.999. Below zero the carry also goes forward: -1.99999999999 is almost the end of
  // 1899-12-29 and becomes midnight of 1899-12-30. Both -0.5 and 0.5 mean noon on day 0.
  const std::vector<Case> cases = {
      {0.99999999999, "1899-12-31 00:00:00.000"},
      {dec31 + 86399999.6 / 86400000.0, "2025-01-01 00:00:00.000"},  // 23:59:59.9996
      {dec31 + 86399999.4 / 86400000.0, "2024-12-31 23:59:59.999"},
      {dec31 + 0.5, "2024-12-31 12:00:00.000"},
      {-1.25, "1899-12-29 06:00:00.000"},
      {-1.99999999999, "1899-12-30 00:00:00.000"},
      {-0.5, "1899-12-30 12:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(PartsText(DecodeDateTime(c.value)), c.expected) << c.value;
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
  // The last valid date is day 2958465, so this value has no calendar date and must throw.
  EXPECT_THROW(DecodeDateTime(1e12), EConvertError);
}

TEST(DateTimeTest, Helpers) {
  const TDateTime t = EncodeDateTime(2024, 3, 15, 13, 45, 0);
  EXPECT_EQ(DateOf(t), EncodeDate(2024, 3, 15));
  EXPECT_DOUBLE_EQ(TimeOf(t), EncodeTime(13, 45, 0));
  EXPECT_EQ(YearOf(t), 2024);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 15)), 6);  // Friday
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 17)), 1);  // Sunday
  // Days are numbered from 1 for Sunday to 7 for Saturday. The next row goes below zero because a
  // C++ remainder of a negative number is not positive, so a bare modulo would leave the range 1
  // to 7.
  EXPECT_EQ(DayOfWeek(0), 7);                        // Saturday
  EXPECT_EQ(DayOfWeek(-1), 6);
  EXPECT_EQ(IsLeapYear(1900), false);
  EXPECT_EQ(IsLeapYear(2000), true);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);

  struct IncCase {
    DateTimeParts from;
    long long ms;
    DateTimeParts to;
  };
  // The third row steps back over day 0. Plain subtraction of two hours from 01:00 gives about
  // -0.0417, which would read as 01:00 on day 0 again; the right value for 23:00 on the day before
  // is about -1.9583.
  const std::vector<IncCase> incs = {
      {{2024, 12, 31, 23, 59, 59, 999}, 1, {2025, 1, 1, 0, 0, 0, 0}},
      {{2025, 1, 1, 0, 0, 0, 0}, -1, {2024, 12, 31, 23, 59, 59, 999}},
      {{1899, 12, 30, 1, 0, 0, 0}, -7200000, {1899, 12, 29, 23, 0, 0, 0}},
      {{1899, 12, 29, 23, 0, 0, 0}, 3 * 86400000LL, {1900, 1, 1, 23, 0, 0, 0}},
  };
  for (const auto& c : incs)
    EXPECT_EQ(PartsText(DecodeDateTime(IncMilliseconds(EncodeDateTime(c.from), c.ms))),
              PartsText(c.to))
        << PartsText(c.from) << " + " << c.ms;
  // A step past the representable dates raises instead of wrapping around.
  const std::vector<std::pair<TDateTime, long long>> outside = {
      {EncodeDate(2024, 1, 1), std::numeric_limits<long long>::max()},
      {EncodeDate(2024, 1, 1), std::numeric_limits<long long>::min()},
      {EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), 1},
      {EncodeDate(1, 1, 1), -1},
  };
  for (const auto& [from, ms] : outside)
    EXPECT_THROW(IncMilliseconds(from, ms), EConvertError) << from << " + " << ms;

  struct MonthCase {
    DateTimeParts from;
    int months;
    DateTimeParts to;
  };
  // The day is cut to the length of the target month, so January 31 plus one month is February 29
  // in 2024 and February 28 in 2023. Steps may cross years either way: 13 months back from January
  // 2024 is December 2022. The time of day is kept.
  const std::vector<MonthCase> months = {
      {{2024, 1, 31, 10, 0, 0, 0}, 1, {2024, 2, 29, 10, 0, 0, 0}},
      {{2023, 1, 31}, 1, {2023, 2, 28}},
      {{2024, 3, 31}, -1, {2024, 2, 29}},
      {{2024, 11, 30}, 3, {2025, 2, 28}},
      {{2024, 1, 15}, -13, {2022, 12, 15}},
      {{2024, 5, 31}, 12, {2025, 5, 31}},
  };
  for (const auto& c : months)
    EXPECT_EQ(PartsText(DecodeDateTime(IncMonth(EncodeDateTime(c.from), c.months))),
              PartsText(c.to))
        << PartsText(c.from) << " + " << c.months << " months";
}

TEST(DateTimeTest, NowAndTodayReadTheClock) {
  const TDateTime at = EncodeDateTime(2024, 6, 1, 8, 30, 0);
  // A clock with a set time makes the result independent of the machine and of the moment the test
  // runs.
  FixedClock clock(at);
  EXPECT_EQ(Now(clock), at);
  EXPECT_EQ(Today(clock), EncodeDate(2024, 6, 1));
  // Moving the clock shows that Today reads it anew on each call, and that the last millisecond of
  // a day does not round up to the next date.
  clock.Set(EncodeDateTime(2024, 6, 2, 23, 59, 59, 999));
  EXPECT_EQ(Today(clock), EncodeDate(2024, 6, 2));
}

TEST(DateTimeTest, FormatDateTimeMasks) {
  struct Case {
    const char* mask;
    DateTimeParts when;
    const char* expected;
  };
  // Month, day, minute and second are different single digits, so swapped fields or lost zero
  // padding show up in the output.
  const DateTimeParts t{2024, 3, 5, 14, 7, 9, 45};
  // One letter prints a number without padding, two letters pad it to two digits. An mm directly
  // after an hour field means minutes, but in "hh:mm:ss dd/mm" the second one follows the day and
  // is the month again. An am/pm or a/p marker switches the hour to the 12-hour clock, where 0 and
  // 12 both print as 12, and the marker's case follows the mask.
  const std::vector<Case> cases = {
      {"dd/mm/yyyy hh:nn:ss", t, "05/03/2024 14:07:09"},
      {"DD/MM/YYYY", t, "05/03/2024"},
      {"d/m/yy", t, "5/3/24"},
      {"yyyymmddhhnnss", t, "20240305140709"},
      {"yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz'Z'", t, "2024-03-05T14:07:09.045Z"},
      {"yyyy-mm-dd\"T\"hh:nn:ss", t, "2024-03-05T14:07:09"},
      {"hh:mm", t, "14:07"},       // m after h is minutes
      {"h 'e' mm", t, "14 e 07"},  // also across a quoted literal
      {"hh:mm:ss dd/mm", t, "14:07:09 05/03"},
      {"mm/yyyy hh", t, "03/2024 14"},
      {"hh:nn:ss.zzz z", t, "14:07:09.045 45"},
      {"h:n:s", {2024, 1, 1, 3, 4, 5, 0}, "3:4:5"},
      {"ddd, d 'de' mmm", t, "ter, 5 de mar"},
      {"dddd, d 'de' mmmm 'de' yyyy", t, "terça-feira, 5 de março de 2024"},
      {"dddd", {2024, 3, 9}, "sábado"},
      {"h:nn am/pm", t, "2:07 pm"},
      {"hh:nn AM/PM", {2024, 1, 1, 0, 5, 0, 0}, "12:05 AM"},
      {"h a/p", {2024, 1, 1, 12, 0, 0, 0}, "12 p"},
      {"Lote: yyyy", t, "Lote: 2024"},  // unquoted letters that are no fields are copied
      {"yyyy-mm-ddThh:nn", t, "2024-03-05T14:07"},
      {"yyyy", {1, 1, 1}, "0001"},
      {"dd/mm/yyyy", {1899, 12, 30}, "30/12/1899"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTime(c.mask, EncodeDateTime(c.when)), c.expected) << c.mask;
  // Rounding to the millisecond carries into the next day when formatting too.
  EXPECT_EQ(
      FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", EncodeDate(2024, 12, 31) + 86399999.6 / 86400000.0),
      "01/01/2025 00:00:00.000");
}

TEST(DateTimeTest, TryParseDateTimeFollowsTheMask) {
  struct Case {
    const char* mask;
    const char* text;
    bool ok;
    DateTimeParts expected;
  };
  // A two-letter field needs exactly two digits, while a single d, m or h takes one or two, so
  // "123/1/2024" fails at the third digit. Parts that the mask lacks get defaults: a time alone
  // falls on 1899-12-30, which is day 0, and a month with a year on the first of that month. A
  // two-digit 24 is read as 2024. On the 12-hour clock 12:30 am becomes 00:30, and an hour of 13
  // is refused.
  const std::vector<Case> cases = {
      {"dd/mm/yyyy hh:nn:ss", "05/03/2024 14:07:09", true, {2024, 3, 5, 14, 7, 9, 0}},
      {"yyyy-mm-dd\"T\"hh:nn:ss.zzz", "2024-03-05T14:07:09.045", true, {2024, 3, 5, 14, 7, 9, 45}},
      {"d/m/yyyy", "5/3/2024", true, {2024, 3, 5}},
      {"d/m/yyyy", "15/12/2024", true, {2024, 12, 15}},
      {"dd/mm/yy", "15/01/24", true, {2024, 1, 15}},
      {"yyyymmdd", "20240229", true, {2024, 2, 29}},
      {"hh:nn", "23:59", true, {1899, 12, 30, 23, 59, 0, 0}},
      {"hh:mm", "10:20", true, {1899, 12, 30, 10, 20, 0, 0}},
      {"mm/yyyy", "02/2024", true, {2024, 2, 1}},
      {"h:nn am/pm", "12:30 am", true, {1899, 12, 30, 0, 30, 0, 0}},
      {"h:nn am/pm", "1:05 PM", true, {1899, 12, 30, 13, 5, 0, 0}},
      {"dd/mm/yyyy", "5/03/2024", false, {}},    // dd needs two digits
      {"dd/mm/yyyy", "05-03-2024", false, {}},   // literal must match
      {"dd/mm/yyyy", "05/03/2024 ", false, {}},  // text left over
      {"dd/mm/yyyy", "05/03/202", false, {}},
      {"dd/mm/yyyy", "29/02/2023", false, {}},  // no such date
      {"dd/mm/yyyy", "31/04/2024", false, {}},
      {"hh:nn:ss", "24:00:00", false, {}},
      {"hh:nn:ss", "12:60:00", false, {}},
      {"d/m/yyyy", "123/1/2024", false, {}},
      {"h am/pm", "13 pm", false, {}},
      {"dd mmm yyyy", "05 mar 2024", false, {}},  // names are not read
      {"dd/mm/yyyy", "", false, {}},
  };
  for (const auto& c : cases) {
    // No accepted row yields -7, so finding it afterwards proves that nothing was written. Zero
    // would be a poor marker, since it is itself a valid moment, midnight of day 0.
    TDateTime out = -7;
    EXPECT_EQ(TryParseDateTime(c.mask, c.text, out), c.ok) << c.mask << " <- " << c.text;
    if (c.ok)
      EXPECT_EQ(PartsText(DecodeDateTime(out)), PartsText(c.expected))
          << c.mask << " <- " << c.text;
    else
      EXPECT_EQ(out, -7) << "output untouched for " << c.text;
  }
}

}  // namespace
}  // namespace orv
