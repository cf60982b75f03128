/*
 * Checks date and time text handling with tables of inputs and expected results: formatting,
 * parsing, UTC offsets, working days and short dates. Date-times are mostly compared as text
 * through Show, so a failure prints readable values. The two format-driven parsers share ParseRow
 * and CheckParse, which hand them a fixed clock so that results do not change with the current
 * year. Where the computer's zone matters, ScopedTimeZone sets it, and where the present moment
 * matters, a FixedClock supplies it.
 */
#include "dfe/time/date_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <limits>
#include <string>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "tests/support/scoped_time_zone.h"

namespace orv {
namespace {

using test::ScopedTimeZone;

// Milliseconds are included, so a difference of that size still fails a comparison, while tiny
// rounding differences from adding fractions of a day do not. In this format nn means minutes,
// because mm is the month.
std::string Show(TDateTime value) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value);
}

// Local noon with an offset of -180 minutes east of UTC, that is -03:00. The parse tables depend
// on its year: "15/01" becomes 15 January 2026, and two-digit years are placed around 2026.
const FixedClock kClock2026(EncodeDateTime(2026, 6, 10, 12, 0, 0), -180);

TEST(DateUtilsTest, Formatting) {
  // Single-digit fields reveal missing zero padding, and 45 milliseconds must come out as 045
  // where the format shows them.
  const TDateTime value = EncodeDateTime(2024, 1, 5, 9, 8, 7, 45);
  struct Row {
    std::string actual;
    const char* expected;
  };
  // An empty format selects the day-first layout. FormatDateSlashed removes the time before it
  // formats, hence 00:00 for a value at 09:08. The ISO functions append the offset as text without
  // moving the clock: 09:08:07 stays the same with Z, -03:00 and +01:00.
  const Row rows[] = {
      {FormatDateTimeSlashed("", value), "05/01/2024 09:08:07"},
      {FormatDateTimeSlashed("dd-mm-yy hh:nn", value), "05-01-24 09:08"},
      {FormatDateSlashed("", value), "05/01/2024"},
      {FormatDateSlashed("DD/MM/YYYY hh:nn", value), "05/01/2024 00:00"},
      {FormatCompactDate(value), "20240105"},
      {FormatCompactDateTime(value), "20240105090807"},
      {FormatIsoDateTimeUTC("", value), "2024-01-05T09:08:07.045Z"},
      {FormatIsoDateTimeUTC("-03:00", value), "2024-01-05T09:08:07.045-03:00"},
      {FormatIsoDateTime(value), "2024-01-05T09:08:07"},
      {FormatIsoDateTimeWithOffset("+01:00", value), "2024-01-05T09:08:07+01:00"},
  };
  // The texts were built while the table was initialised, so the index is the only trace of which
  // call gave a wrong one.
  for (std::size_t i = 0; i < std::size(rows); ++i)
    EXPECT_EQ(rows[i].actual, rows[i].expected) << "row " << i;
}

TEST(DateUtilsTest, OffsetDesignators) {
  // designator says that the whole text is an offset, suffix that the text ends with one. minutes
  // is what must be added to local time to reach UTC, so its sign is opposite to the text:
  // "-03:00" gives 180.
  struct Row {
    const char* text;
    bool designator, suffix;
    int minutes;
    const char* suffixText;
  };
  // A missing or malformed offset gives -1, because 0 already belongs to Z and +00:00. The plain
  // date "2024-01-15" guards against taking a dash of the date for the sign of an offset.
  const Row rows[] = {
      {"Z", true, true, 0, "Z"},
      {"z", true, true, 0, "z"},
      {"-03:00", true, true, 180, "-03:00"},
      {"+02:00", true, true, -120, "+02:00"},
      {"+05:30", true, true, -330, "+05:30"},
      {"2024-01-15T10:00:00-03:00", false, true, 180, "-03:00"},
      {"2024-01-15T10:00:00Z", false, true, 0, "Z"},
      {"2024-01-15T10:00:00+00:00", false, true, 0, "+00:00"},
      {"2024-01-15", false, false, -1, ""},
      {"2024-01-15T10:00:00", false, false, -1, ""},
      {"-03:0a", false, false, -1, ""},
      {"-0300", false, false, -1, ""},
      {"", false, false, -1, ""},
  };
  // The four functions are held to the same row so that they agree on what counts as an offset:
  // where the suffix is absent, the minutes are -1 and the suffix text is empty.
  for (const Row& row : rows) {
    EXPECT_EQ(IsTimeZoneDesignator(row.text), row.designator) << row.text;
    EXPECT_EQ(HasTimeZoneSuffix(row.text), row.suffix) << row.text;
    EXPECT_EQ(UTCOffsetMinutesFromText(row.text), row.minutes) << row.text;
    EXPECT_EQ(TimeZoneSuffixOf(row.text), row.suffixText) << row.text;
  }
  // Blanks around a read text do not hide its offset.
  EXPECT_EQ(TimeZoneSuffixOf(" 2024-01-15T10:00:00-04:00\n"), "-04:00");
  // Zero is written as Z, not +00:00. For the others the sign turns round again: -345 minutes is 5
  // * 60 + 45 east of UTC, so "+05:45".
  EXPECT_EQ(UTCOffsetMinutesToText(0), "Z");
  EXPECT_EQ(UTCOffsetMinutesToText(180), "-03:00");
  EXPECT_EQ(UTCOffsetMinutesToText(-345), "+05:45");
  // The extremes keep their sign (their negation must not overflow).
  EXPECT_EQ(UTCOffsetMinutesToText(std::numeric_limits<int>::min()).substr(0, 1), "+");
  EXPECT_EQ(UTCOffsetMinutesToText(std::numeric_limits<int>::max()).substr(0, 1), "-");
  // Negative minutes lie east, so the range runs from +14:00 (-840) to -12:00 (720) in quarter
  // hours. Writing and reading back must return the same number, including 0, which passes through
  // Z.
  for (int minutes = -14 * 60; minutes <= 12 * 60; minutes += 15)
    EXPECT_EQ(UTCOffsetMinutesFromText(UTCOffsetMinutesToText(minutes)), minutes) << minutes;
}

TEST(DateUtilsTest, LocalAndUtc) {
  const TDateTime local = EncodeDateTime(2024, 1, 15, 10, 0, 0);
  struct Row {
    const char* offset;
    TDateTime utc;  // 0: malformed offset
  };
  // UTC is the local time minus the offset: 10:00 at +05:30 is 04:30, and at +14:00 it is 20:00 of
  // the day before. A malformed offset gives 0 instead of an exception. That covers hour 15,
  // minute 60, a missing colon or sign, and also Z, although IsTimeZoneDesignator accepts Z.
  const Row rows[] = {
      {"-03:00", EncodeDateTime(2024, 1, 15, 13, 0, 0)},
      {"+02:00", EncodeDateTime(2024, 1, 15, 8, 0, 0)},
      {"+05:30", EncodeDateTime(2024, 1, 15, 4, 30, 0)},
      {"-11:00", EncodeDateTime(2024, 1, 15, 21, 0, 0)},
      {"+14:00", EncodeDateTime(2024, 1, 14, 20, 0, 0)},
      {"+15:00", 0},
      {"-03:60", 0},
      {"-0300", 0},
      {"Z", 0},
      {"03:000", 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Show(LocalToUTC(row.offset, local)), Show(row.utc)) << row.offset;
    // Rows with a malformed offset have no instant to convert back, and UTCToLocal would take the
    // 0 for the present moment.
    if (row.utc != 0) {
      EXPECT_EQ(Show(UTCToLocal(row.offset, row.utc)), Show(local)) << row.offset;
    }
  }
}

TEST(DateUtilsTest, LocalAndUtcWithComputerOffsetAndNow) {
  {
    // An empty offset means the computer's own, so the zone is set here for the expected values to
    // hold on any machine.
    ScopedTimeZone zone("America/Sao_Paulo");
    // The computer's offset at the date given: daylight-saving time in January 2018.
    EXPECT_EQ(Show(LocalToUTC("", EncodeDateTime(2018, 1, 15, 10, 0, 0))),
              Show(EncodeDateTime(2018, 1, 15, 12, 0, 0)));
    EXPECT_EQ(Show(UTCToLocal("", EncodeDateTime(2018, 1, 15, 12, 0, 0))),
              Show(EncodeDateTime(2018, 1, 15, 10, 0, 0)));
    // In January 2020 there was no daylight-saving time, so the offset is -03:00 and the same
    // clock time lies one hour later in UTC than in 2018.
    EXPECT_EQ(Show(LocalToUTC("", EncodeDateTime(2020, 1, 15, 10, 0, 0))),
              Show(EncodeDateTime(2020, 1, 15, 13, 0, 0)));
    // Daylight-saving time began at 03:00 UTC on 4 November 2018 (local midnight became 01:00).
    // UTCToLocal reads its date-time as UTC: 02:30 UTC was still 23:30 local time of the 3rd.
    EXPECT_EQ(Show(UTCToLocal("", EncodeDateTime(2018, 11, 4, 2, 30, 0))),
              Show(EncodeDateTime(2018, 11, 3, 23, 30, 0)));
    // Half an hour after the change the offset is -02:00, so 03:30 UTC reads 01:30.
    EXPECT_EQ(Show(UTCToLocal("", EncodeDateTime(2018, 11, 4, 3, 30, 0))),
              Show(EncodeDateTime(2018, 11, 4, 1, 30, 0)));
    // The same digits as in the first conversion of this date, now read as local time: 02:30 comes
    // after the skipped hour, so -02:00 applies and UTC is 04:30.
    EXPECT_EQ(Show(LocalToUTC("", EncodeDateTime(2018, 11, 4, 2, 30, 0))),
              Show(EncodeDateTime(2018, 11, 4, 4, 30, 0)));
  }
  // 0 stands for now: the clock's local time for LocalToUTC, its UTC time for UTCToLocal.
  const TDateTime now = EncodeDateTime(2024, 3, 1, 9, 0, 0);
  // The clock's local time is 09:00 at -180 minutes, so its UTC time is 12:00.
  const FixedClock clock(now, -180);
  EXPECT_EQ(Show(LocalToUTC("-03:00", 0, clock)), Show(EncodeDateTime(2024, 3, 1, 12, 0, 0)));
  EXPECT_EQ(Show(LocalToUTC("", 0, clock)), Show(EncodeDateTime(2024, 3, 1, 12, 0, 0)));
  EXPECT_EQ(Show(UTCToLocal("-03:00", 0, clock)), Show(now));
  // Starts from the clock's UTC time, 12:00, and adds one hour. Starting from its local time would
  // give 10:00.
  EXPECT_EQ(Show(UTCToLocal("+01:00", 0, clock)), Show(EncodeDateTime(2024, 3, 1, 13, 0, 0)));
}

// Serves both parsers with a format argument. When raises is true, expected is not read and merely
// holds 0; a 0 with raises false means that the text is accepted and yields no date.
struct ParseRow {
  const char* text;
  const char* format;
  TDateTime expected;
  bool raises;
};

// The parser comes in as a function pointer, so it must have exactly this signature, clock
// included.
void CheckParse(const ParseRow& row,
                TDateTime (*parse)(std::string_view, std::string_view, const Clock&)) {
  if (row.raises) {
    EXPECT_THROW(parse(row.text, row.format, kClock2026), EConvertError)
        << row.text << " | " << row.format;
    return;
  }
  // An unexpected exception would end the whole test. Caught here, it becomes a failure that names
  // the row, and the remaining rows still run.
  try {
    EXPECT_EQ(Show(parse(row.text, row.format, kClock2026)), Show(row.expected))
        << row.text << " | " << row.format;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row.text << " | " << row.format << " raised " << e.what();
  }
}

TEST(DateUtilsTest, ParseDateTimeText) {
  const TDateTime jan15 = EncodeDate(2024, 1, 15);
  const TDateTime jan15t = EncodeDateTime(2024, 1, 15, 10, 20, 30);
  // An empty format reads day first, and the separators in the text need not be slashes. A time is
  // read even if the format names only the date, and a trailing offset is dropped without moving
  // the clock time. With AM and PM, 12:05 am is 00:05, while 13:00 PM is refused.
  const ParseRow rows[] = {
      {"0", "", 0, false},
      {"", "DD/MM/YYYY", 0, false},
      {"15/01/2024", "", jan15, false},
      {"15/01/2024 10:20:30", "", jan15t, false},
      {"15-01-2024 10:20:30", "", jan15t, false},
      {"15.01.2024", "DD.MM.YYYY", jan15, false},
      {"01/15/2024 10:20:30", "MM/DD/YYYY hh:nn:ss", jan15t, false},
      {"2024/01/15 10:20:30", "YYYY/MM/DD", jan15t, false},
      {"2024-01-15 10:20:30-03:00", "YYYY-MM-DD", jan15t, false},
      {"2024-01-15T10:20:30-03:00", "", jan15t, false},
      {"2024-01-15T10:20:30Z", "", jan15t, false},
      {"15/01/2024 10:20:30.250", "", EncodeDateTime(2024, 1, 15, 10, 20, 30, 250), false},
      {"15/01/2024 1:05 PM", "", EncodeDateTime(2024, 1, 15, 13, 5, 0), false},
      {"15/01/2024 12:05 am", "", EncodeDateTime(2024, 1, 15, 0, 5, 0), false},
      {"15/01/24", "", jan15, false},                    // within 50 years before 2026
      {"15/01/80", "", EncodeDate(1980, 1, 15), false},  // 1976..2075 window
      {"15/01", "", EncodeDate(2026, 1, 15), false},     // the clock's year
      {"10:20:30", "", EncodeTime(10, 20, 30), false},   // time only
      {"29/02/2023", "", 0, true},
      {"32/01/2024", "", 0, true},
      {"15/01/2024 24:00", "", 0, true},
      {"15/01/2024 10:20 xx", "", 0, true},
      {"2024/01/15", "DD/MM/YYYY hh", jan15, false},  // a four-digit first number is the year
      {"abc", "", 0, true},
      {"15/01/2024 13:00 PM", "", 0, true},
  };
  for (const ParseRow& row : rows) CheckParse(row, ParseDateTimeText);

  // The default stands in for blank text as well as for an impossible date, where
  // ParseDateTimeText would raise for the latter. For valid text it has no effect.
  EXPECT_EQ(ParseDateTimeTextOrDefault("", "", 7.5), 7.5);
  EXPECT_EQ(ParseDateTimeTextOrDefault("31/02/2024", "dd/mm/yyyy hh:nn:ss", 7.5), 7.5);
  EXPECT_EQ(Show(ParseDateTimeTextOrDefault("15/01/2024 10:20:30", "dd/mm/yyyy hh:nn:ss", 7.5)),
            Show(jan15t));
}

TEST(DateUtilsTest, NormalizeDateOrder) {
  struct Row {
    const char* text;
    const char* expected;  // nullptr: raises
  };
  // The order of the text is kept and its parts are padded with zeros. A missing day becomes 01,
  // placed according to that order: "01/2024" gives "01/01/2024". Two-digit years get 20 in front,
  // so 99 is 2099 here, without the window of ParseDateTimeText. The large numbers are 2^32 + 1
  // and 2^32 + 2000, which 32-bit wrapping would turn into a plausible month 1 and year 2000.
  const Row rows[] = {
      {"2024/1/5", "2024/01/05"},
      {"2024/01", "2024/01/01"},
      {"01/2024", "01/01/2024"},
      {"5/1/24", "05/01/2024"},
      {"15/01/99", "15/01/2099"},
      {"15/01/1999", "15/01/1999"},
      {"20240115", "20240115"},
      {"2024/1", "2024/01/01"},
      {"a/01/2024", nullptr},
      {"15/01", nullptr},
      {"2024/xx/01", nullptr},
      // A part too large for an integer is refused, not wrapped around to a small number.
      {"2024/4294967297/01", nullptr},
      {"01/01/4294969296", nullptr},
  };
  for (const Row& row : rows) {
    // The null pointer has to be sorted out first, since comparing a std::string with it is
    // undefined.
    if (row.expected == nullptr)
      EXPECT_THROW(NormalizeDateOrder(row.text), EConvertError) << row.text;
    else
      EXPECT_EQ(NormalizeDateOrder(row.text), row.expected) << row.text;
  }
}

TEST(DateUtilsTest, ParseFlexibleDateText) {
  const TDateTime jan15 = EncodeDate(2024, 1, 15);
  const TDateTime jan15t = EncodeDateTime(2024, 1, 15, 10, 20, 30);
  // Text that starts with a four-digit year is read as such whatever the format says. Year and
  // month alone give the first of the month. Month names may be English or Portuguese in either
  // case, as "out" for October. The fraction is dropped, unlike in ParseDateTimeText, and an
  // all-zero date counts as no date, while 30 February raises.
  const ParseRow rows[] = {
      {"2024-01-15T10:20:30-03:00", "", jan15t, false},  // the wall-clock time is kept
      {"2024-01-15T10:20:30+01:00", "YYYY/MM/DD", jan15t, false},
      {"2024-01-15T10:20:30.123Z", "", jan15t, false},
      {" 2024-01-15 ", "", jan15, false},
      {"15/01/24", "DD/MM/YYYY", jan15, false},
      {"15-01-2024 10:20:30", "DD/MM/YYYY", jan15t, false},
      {"01/15/2024", "MM/DD/YYYY", jan15, false},
      {"202401", "", EncodeDate(2024, 1, 1), false},
      {"2024-01", "", EncodeDate(2024, 1, 1), false},
      {"01/2024", "DD/MM/YYYY", EncodeDate(2024, 1, 1), false},
      {"20240115", "", jan15, false},
      {"15-JAN-2024", "DD/MM/YYYY", jan15, false},
      {"15-out-2024", "DD/MM/YYYY", EncodeDate(2024, 10, 15), false},
      {"2024-dec-24", "", EncodeDate(2024, 12, 24), false},
      {"0000-00-00", "", 0, false},
      {"0000-00-00T00:00:00", "", 0, false},
      {"", "", 0, false},
      {"xx/01/2024", "DD/MM/YYYY", 0, true},
      {"2024-02-30", "", 0, true},
  };
  for (const ParseRow& row : rows) CheckParse(row, ParseFlexibleDateText);
  // A lower-case t is accepted as the separator, the dashes of the date become slashes, the
  // fraction disappears and the offset stays in the text.
  EXPECT_EQ(NormalizeDateTimeText("2024-01-15t10:20:30.5-03:00"), "2024/01/15 10:20:30-03:00");
}

TEST(DateUtilsTest, CompactAndIsoMillis) {
  struct CompactRow {
    const char* text;
    TDateTime expected;
  };
  // This parser reports failure by returning 0, not by raising: month 13, hour 25, letters and
  // empty text all end there. Surrounding blanks are ignored.
  const CompactRow compact[] = {
      {"20240115102030", EncodeDateTime(2024, 1, 15, 10, 20, 30)},
      {"  20240115102030 ", EncodeDateTime(2024, 1, 15, 10, 20, 30)},
      {"20240115", EncodeDate(2024, 1, 15)},
      {"20241315000000", 0},
      {"20240115250000", 0},
      {"abc", 0},
      {"", 0},
  };
  for (const CompactRow& row : compact)
    EXPECT_EQ(Show(ParseCompactDateTime(row.text)), Show(row.expected)) << row.text;

  // Year, month and day must be numbers; a time field that is not one counts 0.
  const CompactRow iso[] = {
      {"2024-01-15T10:20:30.123", EncodeDateTime(2024, 1, 15, 10, 20, 30, 123)},
      {"2024-01-15T10:20:30", EncodeDateTime(2024, 1, 15, 10, 20, 30)},
      {"2024-01-15T10:20:30.x", EncodeDateTime(2024, 1, 15, 10, 20, 30)},
      {"2024-01-15", EncodeDate(2024, 1, 15)},
      {"2024-01-15Txx:20:yy", EncodeDateTime(2024, 1, 15, 0, 20, 0)},
  };
  for (const CompactRow& row : iso)
    EXPECT_EQ(Show(ParseIsoDateTimeMillis(row.text)), Show(row.expected)) << row.text;
  // Leniency covers only time fields that are not numbers. Hour 25 is a number out of range and
  // raises, as do an impossible date and a text without a day.
  for (const char* bad : {"2024-02-30T10:20:30.000", "abcd-01-15T10:20:30.000",
                          "2024-xx-15T10:20:30", "2024-01-15T25:00:00.000", "2024-01"})
    EXPECT_THROW(ParseIsoDateTimeMillis(bad), EConvertError) << bad;
}

TEST(DateUtilsTest, WorkingDays) {
  // 15 January 2024 was a Monday. A day is 1.0 in a TDateTime, so monday + 5 and monday + 6 are
  // the weekend.
  const TDateTime monday = EncodeDate(2024, 1, 15);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(IsWorkingDay(monday + i), i < 5) << i;

  struct AddRow {
    int n;
    TDateTime from, expected;
  };
  const TDateTime friday = monday + 4, saturday = monday + 5, sunday = monday + 6;
  // With n = 0 a weekend day moves on to Monday and a weekday stays. Otherwise only working days
  // use up steps: from Saturday, one step is Monday and two are Tuesday, so the start is not moved
  // to Monday first. Going back from Sunday, one step is Friday. Ten steps span two weekends, 14
  // calendar days.
  const AddRow rows[] = {
      {0, monday + 2, monday + 2}, {0, saturday, monday + 7}, {0, sunday, monday + 7},
      {1, friday, monday + 7},     {1, saturday, monday + 7}, {2, saturday, monday + 8},
      {-1, monday, monday - 3},    {-1, sunday, friday},      {5, monday, monday + 7},
      {-5, monday + 7, monday},    {10, friday, friday + 14},
  };
  for (const AddRow& row : rows)
    EXPECT_EQ(Show(AddWorkingDays(row.n, row.from)), Show(row.expected))
        << row.n << " from " << Show(row.from);
  // The time of day is kept.
  EXPECT_EQ(Show(AddWorkingDays(1, friday + 0.5)), Show(monday + 7.5));
  // As many steps as an int holds: the date leaves the calendar instead of the count wrapping.
  EXPECT_THROW(AddWorkingDays(std::numeric_limits<int>::min(), monday), EConvertError);
  EXPECT_THROW(AddWorkingDays(std::numeric_limits<int>::max(), monday), EConvertError);

  // The first day is left out and the last one counted: Friday to Monday gives 1, Monday to the
  // next Monday gives 5. An equal or reversed range gives 0, and so does a start of 0, which means
  // no date.
  EXPECT_EQ(CountWorkingDays(friday, monday + 7), 1);
  EXPECT_EQ(CountWorkingDays(monday, monday + 7), 5);
  EXPECT_EQ(CountWorkingDays(monday, monday), 0);
  EXPECT_EQ(CountWorkingDays(monday + 7, monday), 0);
  EXPECT_EQ(CountWorkingDays(0, monday), 0);
  // Counting the days that AddWorkingDays stepped over gives the steps back.
  for (int start = 0; start < 14; ++start)
    for (int n = 1; n <= 12; ++n)
      EXPECT_EQ(CountWorkingDays(monday + start, AddWorkingDays(n, monday + start)), n)
          << start << " " << n;
}

TEST(DateUtilsTest, ShortDatesUseTheClocksCentury) {
  // Only the century of these dates matters to the checks: the year 00 is read as 2000 with the
  // first clock and as 1900 with the second.
  const FixedClock in2024(EncodeDate(2024, 6, 15));
  const FixedClock in1999(EncodeDate(1999, 1, 1));
  struct Case {
    std::string text;
    // Held by reference, so the clocks above must outlive the table.
    const Clock& clock;
    bool want;
  };
  // Besides the leap years, the rows cover day 32, day 0, month 13, seven digits, a letter and
  // empty text. These give false, not an exception.
  const Case cases[] = {
      {"290224", in2024, true},   {"290223", in2024, false}, {"311224", in2024, true},
      {"320124", in2024, false},  {"001224", in2024, false}, {"011324", in2024, false},
      {"2902245", in2024, false}, {"29022a", in2024, false}, {"", in2024, false},
      {"290200", in2024, true},   // 2000 is a leap year
      {"290200", in1999, false},  // 1900 is not
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDDMMYY(c.text, c.clock), c.want) << c.text;
  // Exactly four digits with a month from 1 to 12 are expected; three or five digits are refused
  // even if part of them would fit.
  EXPECT_TRUE(IsValidMMYY("0224", in2024));
  EXPECT_FALSE(IsValidMMYY("1324", in2024));
  EXPECT_FALSE(IsValidMMYY("224", in2024));
  EXPECT_FALSE(IsValidMMYY("02245", in2024));
}

}  // namespace
}  // namespace orv
