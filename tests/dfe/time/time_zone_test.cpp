/*
 * Checks the UTC offsets used for Brazilian states, the daylight-saving seasons behind them, and
 * the mode that picks the computer's offset, the state table or a fixed offset. The rules are held
 * against independent sources: transitions printed by zdump, a second Easter algorithm, and
 * mktime. Most tests build their own TTimeZoneConf with MakeConf and pass it in. Those that assign
 * to the process-wide setting hold a SharedConfGuard, so that later tests find the former value.
 * The comparisons need zdump and the system's zone data.
 */
#include "dfe/time/time_zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_time_zone.h"

namespace orv {
namespace {

using test::ScopedTimeZone;

// Restores the process-wide setting after a test that changes it.
class SharedConfGuard {
 public:
  // The copy is taken on construction, so the guard has to be declared before the first Assign of
  // the test.
  SharedConfGuard() : saved_(TimeZoneConfInstance().Get()) {}
  // Runs on every normal way out of the test, including a fatal assertion. Assign takes the fields
  // over without checks, so the saved setting comes back as it was.
  ~SharedConfGuard() { TimeZoneConfInstance().Assign(saved_); }

 private:
  TTimeZoneConf saved_;
};

// The mode has to be set before the offset, because SetTimeZoneStr is ignored outside tzManual.
// For the other modes the offset argument is not used.
TTimeZoneConf MakeConf(TTimeZoneModoDeteccao mode, const std::string& offset = {}) {
  TTimeZoneConf conf;
  conf.SetModoDeteccao(mode);
  if (mode == TTimeZoneModoDeteccao::tzManual) conf.SetTimeZoneStr(offset);
  return conf;
}

// ---- Agreement with the system's zone database, read through zdump ----

struct ZoneLine {
  TDateTime ut;       // instant of the line, in UTC
  int gmtoffSeconds;  // offset in force from that instant on
};

// Turns each usable line of zdump's output into a ZoneLine and keeps their order, which is by
// time; OffsetAtUt relies on that. With no usable line the result is empty, which the caller must
// rule out before looking up an offset.
std::vector<ZoneLine> ReadZdump(const std::string& zone) {
  // The year limits keep the output to the span that the hourly comparison covers.
  const test::ProgramResult zdump = test::RunProgram({"zdump", "-v", "-c", "2008,2020", zone},
                                                     test::ChildProcess::Output::kCapture);
  static const std::map<std::string, int> kMonths{
      {"Jan", 1}, {"Feb", 2}, {"Mar", 3}, {"Apr", 4},  {"May", 5},  {"Jun", 6},
      {"Jul", 7}, {"Aug", 8}, {"Sep", 9}, {"Oct", 10}, {"Nov", 11}, {"Dec", 12}};
  std::vector<ZoneLine> lines;
  std::istringstream output(zdump.output);
  for (std::string line; std::getline(output, line);) {
    char weekday[8], month[8];
    int day = 0, hour = 0, minute = 0, second = 0, year = 0;
    const char* gmtoff = strstr(line.c_str(), "gmtoff=");
    // Lines that carry no offset, or do not set a UT time against a local one, are passed over
    // without a failure.
    if (gmtoff == nullptr || line.find(" UT = ") == std::string::npos) continue;
    // The zone name is skipped by %*s and not counted, which leaves seven fields from weekday to
    // year. The width of 7 leaves room for the terminating zero in the eight-character arrays.
    if (sscanf(line.c_str(), "%*s %7s %7s %d %d:%d:%d %d UT", weekday, month, &day, &hour, &minute,
               &second, &year) != 7)
      continue;
    // gmtoff + 7 steps over the characters of "gmtoff=", so atoi starts at the number, such as
    // -10800 for -03:00. A month name outside the table makes at() throw.
    lines.push_back(
        {EncodeDateTime(year, kMonths.at(month), day, hour, minute, second), atoi(gmtoff + 7)});
  }
  return lines;
}

// Keeps the offset of the last line that is not later than ut, so the lines must be in ascending
// order. Before the first line, that line's offset is assumed. The list must not be empty.
int OffsetAtUt(const std::vector<ZoneLine>& lines, TDateTime ut) {
  int offset = lines.front().gmtoffSeconds;
  for (const ZoneLine& line : lines) {
    // 1e-9 of a day is about 0.09 milliseconds. Without this margin, rounding in the caller's
    // subtraction could put an instant that equals a transition just before it.
    if (line.ut > ut + 1e-9) break;
    offset = line.gmtoffSeconds;
  }
  return offset;
}

// standardSeconds is the offset east of UTC outside daylight-saving time; the comparison assumes
// that summer adds exactly 3600 to it.
struct ZoneCase {
  const char* uf;
  const char* zone;
  int standardSeconds;
};

// Compares the state's rule with the zone database at a local wall-clock time. Returns false when
// the time does not exist locally (skipped).
bool CheckLocalTime(const ZoneCase& c, const std::vector<ZoneLine>& lines, TDateTime local) {
  std::vector<int> valid;  // offsets under which this wall-clock time exists
  // A reading exists under an offset if the zone really had that offset at the instant it would
  // name. An ordinary time fits one offset, a skipped time none, a repeated time both. For
  // example, 23:30 on 16 February 2019 in São Paulo is 01:30 UTC at -02:00 and 02:30 UTC at
  // -03:00; the change came at 02:00 UTC, so both fit.
  for (int offset : {c.standardSeconds, c.standardSeconds + 3600})
    if (OffsetAtUt(lines, local - offset / 86400.0) == offset) valid.push_back(offset);
  if (valid.empty()) return false;
  const bool summer = IsSummerTimeForState(c.uf, local);
  // If both offsets fit, the summer one is expected, in line with the rule for the repeated hour
  // below. The seconds are divided by 60 because the function takes minutes.
  const std::string expectedOffset =
      OffsetTextFromMinutesEast((valid.size() == 2 ? c.standardSeconds + 3600 : valid[0]) / 60);
  // The repeated hour at the end of a season counts as daylight-saving time.
  const bool expectedSummer = valid.size() == 2 || valid[0] != c.standardSeconds;
  EXPECT_EQ(summer, expectedSummer) << c.uf << " at " << FormatDateTime("yyyy-mm-dd hh:nn", local);
  EXPECT_EQ(StateUTCOffset(c.uf, local), expectedOffset)
      << c.uf << " at " << FormatDateTime("yyyy-mm-dd hh:nn", local);
  return true;
}

TEST(TimeZoneTest, SummerTimeAgreesWithZoneDatabaseHourByHour) {
  // São Paulo stands for the states at -03:00, the other two for those at -04:00 that also had
  // daylight-saving time.
  const std::array<ZoneCase, 3> cases{{{"SP", "America/Sao_Paulo", -3 * 3600},
                                       {"MT", "America/Cuiaba", -4 * 3600},
                                       {"MS", "America/Campo_Grande", -4 * 3600}}};
  for (const ZoneCase& c : cases) {
    const std::vector<ZoneLine> lines = ReadZdump(c.zone);
    // Stops the test before OffsetAtUt would read the front of an empty list, and refuses a list
    // too short for a meaningful comparison.
    ASSERT_GE(lines.size(), 40u) << "zdump gave no transitions for " << c.zone;
    int checked = 0;
    // Every hour of 2008-2019.
    for (TDateTime local = EncodeDate(2008, 1, 1); local < EncodeDate(2020, 1, 1);
         local = IncMilliseconds(local, 3600000))
      checked += CheckLocalTime(c, lines, local);
    // One minute and one hour on both sides of every transition, in local time.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // zdump prints a line for the second before a change as well as for the change itself, so
      // only neighbours with different offsets mark a transition.
      if (lines[i].gmtoffSeconds == lines[i - 1].gmtoffSeconds) continue;
      // The same instant on the clock before and after the change. When a season starts in São
      // Paulo these are 00:00 and 01:00, so the readings one minute away are 23:59 and 01:01, both
      // outside the skipped hour.
      const TDateTime before = lines[i].ut + lines[i - 1].gmtoffSeconds / 86400.0;
      const TDateTime after = lines[i].ut + lines[i].gmtoffSeconds / 86400.0;
      for (TDateTime local : {IncMilliseconds(before, -60000), IncMilliseconds(before, -3600000),
                              IncMilliseconds(after, 60000), IncMilliseconds(after, 3600000)})
        checked += CheckLocalTime(c, lines, local);
    }
    // The 12 years hold 4383 days, or 105192 hours, of which only the few skipped ones are not
    // counted. A lower total would mean that the comparison hardly ran.
    EXPECT_GT(checked, 100000) << c.zone;
  }
}

TEST(TimeZoneTest, SeasonLimitsAndCarnival) {
  struct Row {
    int year, month, day, hour, minute;
    bool summer;
  };
  const Row rows[] = {
      // 2018/2019 starts on 4 November (not 21 October) and ends on 17 February at midnight:
      // the repeated hour before it counts as daylight-saving time, midnight itself no longer.
      {2018, 10, 21, 12, 0, false},
      {2018, 11, 3, 23, 59, false},
      {2018, 11, 4, 0, 0, true},
      {2019, 2, 16, 23, 0, true},
      {2019, 2, 16, 23, 59, true},
      {2019, 2, 17, 0, 0, false},
      {2019, 2, 17, 0, 1, false},
      {2019, 2, 17, 1, 0, false},
      // No season from 2019 on.
      {2019, 11, 17, 12, 0, false},
      {2020, 1, 15, 12, 0, false},
      {2030, 1, 15, 12, 0, false},
      // 19 February 2012 was Carnival Sunday: that season ended a week later.
      {2012, 2, 19, 12, 0, true},
      {2012, 2, 25, 23, 30, true},
      {2012, 2, 26, 0, 0, false},
      {2012, 2, 26, 12, 0, false},
      // Third Sunday of October up to 2017.
      {2017, 10, 14, 23, 0, false},
      {2017, 10, 15, 1, 0, true},
      // The first months of the calendar belong to no season (and must not raise).
      {1, 1, 15, 12, 0, false},
      {1, 9, 30, 23, 0, false},
  };
  for (const Row& r : rows) {
    // The fields are a local wall-clock reading, not UTC.
    const TDateTime value = EncodeDateTime(r.year, r.month, r.day, r.hour, r.minute, 0);
    EXPECT_EQ(IsSummerTimeForState("SP", value), r.summer)
        << r.year << "-" << r.month << "-" << r.day << " " << r.hour << ":" << r.minute;
  }
  EXPECT_EQ(StateUTCOffset("SP", EncodeDate(1, 1, 15)), "-03:00");
  // 0 marks a year without a start or an end. 2019 has no start, yet the season begun in 2018
  // still ended that February, so the end is missing only from 2020.
  EXPECT_EQ(SummerTimeStart(2019), 0);
  EXPECT_EQ(SummerTimeStart(2018), EncodeDate(2018, 11, 4));
  EXPECT_EQ(SummerTimeEnd(2020), 0);
  // The third Sunday of February 2012 was the 19th, two days before Carnival Tuesday on the 21st,
  // so the end moves on to the 26th.
  EXPECT_EQ(SummerTimeEnd(2012), EncodeDate(2012, 2, 26));
  EXPECT_EQ(CarnivalTuesday(2012), EncodeDate(2012, 2, 21));
}

// Easter against an independent computation (the anonymous Gregorian algorithm).
TEST(TimeZoneTest, EasterSundayMatchesAnIndependentAlgorithm) {
  // The divisions below are meant to be integer divisions. For 2024: a = 10, h = 4, l = 5 and m =
  // 0, so the sum is 4 + 5 + 114 = 123; 123 / 31 = 3 is the month and 123 % 31 + 1 = 31 the day,
  // 31 March.
  for (int y = 1900; y <= 2099; ++y) {
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31, day = (h + l - 7 * m + 114) % 31 + 1;
    EXPECT_EQ(EasterSunday(y), EncodeDate(y, month, day)) << y;
    // DayOfWeek counts from Sunday as 1, so Tuesday is 3.
    EXPECT_EQ(DayOfWeek(CarnivalTuesday(y)), 3) << y;
  }
}

TEST(TimeZoneTest, EveryStateFollowsTheTable) {
  struct Row {
    const char* states;
    const char* standard;
    const char* summer;
  };
  // Rows whose two offsets are equal had no daylight-saving time in the season tested. The codes
  // that are not states are covered too: 90 and 91 behave like DF, while XX and EX stay at -03:00
  // all year.
  const Row table[] = {
      {"AM RR RO", "-04:00", "-04:00"},
      {"MT MS", "-04:00", "-03:00"},
      {"AP PA MA PI TO CE RN PB PE AL SE BA", "-03:00", "-03:00"},
      {"GO MG ES RJ SP PR SC RS DF 90 91", "-03:00", "-02:00"},
      {"AC", "-05:00", "-05:00"},
      {"XX EX", "-03:00", "-03:00"},
  };
  // One date within a season, one between seasons, and one in a January after the last season,
  // when the standard offset must hold again.
  const TDateTime summer = EncodeDateTime(2018, 1, 15, 12, 0, 0);
  const TDateTime winter = EncodeDateTime(2018, 7, 15, 12, 0, 0);
  const TDateTime later = EncodeDateTime(2020, 1, 15, 12, 0, 0);
  for (const Row& row : table) {
    // strtok writes zeros into the text it splits, so it gets a copy of its own instead of the
    // string literal.
    std::string states = row.states;
    for (char* uf = strtok(states.data(), " "); uf != nullptr; uf = strtok(nullptr, " ")) {
      EXPECT_EQ(StateUTCOffset(uf, summer), row.summer) << uf;
      EXPECT_EQ(StateUTCOffset(uf, winter), row.standard) << uf;
      EXPECT_EQ(StateUTCOffset(uf, later), row.standard) << uf;
    }
  }
  EXPECT_EQ(StateUTCOffset("", summer), "-02:00");  // the empty text counts as DF
}

TEST(TimeZoneTest, TimeZoneStrChecks) {
  struct Row {
    const char* value;
    const char* message;  // nullptr: accepted
  };
  // The messages are compared word for word, so a changed wording fails here. "+-1:00" has the
  // right length, sign and colon, and is refused because its hour part is not two digits. "-0300"
  // is reported for its length and "03:000", which has six characters, for its missing sign.
  const Row rows[] = {
      {"+14:00", nullptr},
      {"-11:30", nullptr},
      {"+15:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"+-1:00", "Hora deve estar entre -11 a +14. Ex: -03:00"},
      {"-03:60", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
      {"-03:x0", "Minuto deve estar entre 0 a 59. Ex: -03:00"},
      {"-0300", "Tamanho de TimeZone deve ser 6. Ex: -03:00"},
      {"03:000", "Primeiro caractere deve ser \"+,-\". Ex: -03:00"},
      {"-03-00", "Quarto caractere deve ser \":\". Ex: -03:00"},
  };
  for (const Row& row : rows) {
    // Starting from a valid offset lets the last check show that a refused value leaves the former
    // one in place.
    TTimeZoneConf conf = MakeConf(TTimeZoneModoDeteccao::tzManual, "-02:00");
    if (row.message == nullptr) {
      conf.SetTimeZoneStr(row.value);
      EXPECT_EQ(conf.TimeZoneStr(), row.value);
      continue;
    }
    try {
      conf.SetTimeZoneStr(row.value);
      ADD_FAILURE() << row.value << " was accepted";
    } catch (const std::runtime_error& e) {
      // Compares the characters; EXPECT_EQ on two C strings would compare the pointers.
      EXPECT_STREQ(e.what(), row.message) << row.value;
    }
    EXPECT_EQ(conf.TimeZoneStr(), "-02:00") << row.value;
  }
}

TEST(TimeZoneTest, ModeChangesAndBlankOffsetUseTheComputerOffset) {
  // 330 minutes east is +05:30, which tells the offset of the clock passed in from that of a
  // machine in Brazil.
  const FixedClock india(EncodeDate(2024, 1, 15), 330);
  TTimeZoneConf conf;
  EXPECT_EQ(conf.ModoDeteccao(), TTimeZoneModoDeteccao::tzSistema);
  conf.SetTimeZoneStr("-03:00");
  EXPECT_EQ(conf.TimeZoneStr(), "");  // ignored outside tzManual

  // Entering tzManual fills in the clock's offset at once, so the manual mode does not begin with
  // an empty one.
  conf.SetModoDeteccao(TTimeZoneModoDeteccao::tzManual, india);
  EXPECT_EQ(conf.TimeZoneStr(), "+05:30");
  conf.SetTimeZoneStr("-01:00");
  // Blanks are not refused for their length: they ask for the computer's offset again, here taken
  // from the clock given in this call, and replace the -01:00 set before.
  conf.SetTimeZoneStr("   ", FixedClock(EncodeDate(2024, 1, 15), -180));
  EXPECT_EQ(conf.TimeZoneStr(), "-03:00");

  // Leaving tzManual clears the offset.
  conf.SetModoDeteccao(TTimeZoneModoDeteccao::tzPCN);
  EXPECT_EQ(conf.TimeZoneStr(), "");

  // Assign copies the fields without the checks.
  TTimeZoneConf manual = MakeConf(TTimeZoneModoDeteccao::tzManual, "+01:00");
  conf.Assign(manual);
  EXPECT_EQ(conf.ModoDeteccao(), TTimeZoneModoDeteccao::tzManual);
  EXPECT_EQ(conf.TimeZoneStr(), "+01:00");

  // Zero is written +00:00 here, where UTCOffsetMinutesToText writes Z. In the next check -150
  // minutes must split into 2 hours and 30 minutes under one sign, not round down to -03:30.
  EXPECT_EQ(ComputerUTCOffset(FixedClock(EncodeDate(2024, 1, 15), 0)), "+00:00");
  EXPECT_EQ(ComputerUTCOffset(FixedClock(EncodeDate(2024, 1, 15), -150)), "-02:30");
}

TEST(TimeZoneTest, OffsetForStateByMode) {
  ScopedTimeZone zone("America/Sao_Paulo");
  // The two dates share the clock time and differ in the season: the zone was at -02:00 on the
  // first and at -03:00 on the second.
  const TDateTime summer = EncodeDateTime(2018, 1, 15, 10, 0, 0);
  const TDateTime later = EncodeDateTime(2020, 1, 15, 10, 0, 0);
  const TTimeZoneConf system = MakeConf(TTimeZoneModoDeteccao::tzSistema);
  const TTimeZoneConf table = MakeConf(TTimeZoneModoDeteccao::tzPCN);
  const TTimeZoneConf fixed = MakeConf(TTimeZoneModoDeteccao::tzManual, "+01:00");
  struct Row {
    const TTimeZoneConf* conf;
    const char* uf;
    TDateTime value;
    const char* expected;
  };
  // The table mode follows state and date whatever the computer's zone, and the manual mode
  // ignores both state and date.
  const Row rows[] = {
      {&system, "AC", summer, "-02:00"},  // the computer's offset at that date, whatever the state
      {&system, "AC", later, "-03:00"},  {&table, "AC", summer, "-05:00"},
      {&table, "MT", summer, "-03:00"},  {&table, "MT", later, "-04:00"},
      {&fixed, "SP", summer, "+01:00"},  {&fixed, "AM", later, "+01:00"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(UTCOffsetForState(row.uf, row.value, *row.conf), row.expected)
        << row.uf << " " << static_cast<int>(row.conf->ModoDeteccao());

  EXPECT_EQ(ComputerUTCOffsetAt(summer), "-02:00");
  EXPECT_EQ(ComputerUTCOffsetAt(later), "-03:00");
  // A date of 0 takes the offset of the clock, 60 minutes east, and not that of the zone set
  // above.
  EXPECT_EQ(UTCOffsetForState("SP", 0, system, FixedClock(later, 60)), "+01:00");

  // From here on the calls leave out the configuration and so read the process-wide one, which is
  // why the guard comes first.
  SharedConfGuard guard;
  TimeZoneConfInstance().Assign(table);
  EXPECT_EQ(UTCOffsetForState("MS", summer), "-03:00");
  // The offset is only appended: the clock time stays 10:00.
  EXPECT_EQ(DateTimeWithOffsetForState("SP", summer), "2018-01-15T10:00:00-02:00");
  TimeZoneConfInstance().Assign(fixed);
  EXPECT_EQ(UTCOffsetForState("MS", summer), "+01:00");
}

// The computer's offset at a local reading is the zone's own, as mktime gives it: across changes
// of offset (skipped and repeated readings), half-hour offsets and a skipped day.
TEST(TimeZoneTest, ComputerOffsetAtALocalReadingAgreesWithTheZoneRules) {
  struct Span {
    const char* zone;
    TDateTime from;
    int days;
  };
  const Span spans[] = {
      {"America/Sao_Paulo", EncodeDate(2018, 11, 2), 4},  // midnight skipped
      {"America/Sao_Paulo", EncodeDate(2019, 2, 15), 4},  // the hour before midnight repeated
      {"America/Sao_Paulo", EncodeDate(2024, 6, 1), 2},
      {"Europe/London", EncodeDate(2024, 3, 30), 3},
      {"Europe/London", EncodeDate(2024, 10, 26), 3},
      {"Australia/Lord_Howe", EncodeDate(2024, 4, 6), 2},  // a half-hour change
      {"Asia/Kolkata", EncodeDate(2024, 1, 1), 1},
      {"Pacific/Apia", EncodeDate(2011, 12, 28), 5},  // 30 December 2011 skipped
  };
  for (const Span& span : spans) {
    ScopedTimeZone zone(span.zone);
    // 96 quarter hours make a day. The step is fine enough to land inside the half-hour change as
    // well as the full-hour ones.
    for (int quarter = 0; quarter < span.days * 96; ++quarter) {
      // Computed anew from the start of the span, since 1 / 96 has no exact binary form and adding
      // it up would let the error grow.
      const TDateTime local = span.from + quarter / 96.0;
      const DateTimeParts p = DecodeDateTime(local);
      struct tm t {};
      // struct tm counts years from 1900 and months from 0.
      t.tm_year = p.Year - 1900;
      t.tm_mon = p.Month - 1;
      t.tm_mday = p.Day;
      t.tm_hour = p.Hour;
      t.tm_min = p.Minute;
      // A negative value leaves it to mktime to find out whether daylight-saving time applies,
      // which is the decision under comparison.
      t.tm_isdst = -1;
      const time_t instant = mktime(&t);
      struct tm resolved {};
      // The offset is read at the instant mktime chose, so skipped and repeated readings are
      // settled by the C library. tm_gmtoff holds seconds east of UTC, hence the division by 60.
      ASSERT_NE(localtime_r(&instant, &resolved), nullptr);
      EXPECT_EQ(ComputerMinutesEast(local, false), resolved.tm_gmtoff / 60)
          << span.zone << " " << FormatDateTime("yyyy-mm-dd hh:nn", local);
    }
  }
}

// The state's wall clock, whatever the computer's zone; the system mode keeps the computer's.
TEST(TimeZoneTest, NowForStateIsTheWallClockTheWritersOffsetBelongsTo) {
  // Tokyo is twelve hours or so from the states, so a result that used the computer's zone by
  // mistake would be far off.
  ScopedTimeZone zone("Asia/Tokyo");
  const FixedClock clock(EncodeDateTime(2024, 6, 10, 21, 0, 0), 540);  // 12:00 UTC
  // Also 12:00 UTC, but within a season: SP is then at -02:00 and reads 10:00.
  const FixedClock summer(EncodeDateTime(2018, 1, 15, 21, 0, 0), 540);
  const TTimeZoneConf system = MakeConf(TTimeZoneModoDeteccao::tzSistema);
  const TTimeZoneConf table = MakeConf(TTimeZoneModoDeteccao::tzPCN);
  const TTimeZoneConf fixed = MakeConf(TTimeZoneModoDeteccao::tzManual, "+01:00");
  struct Row {
    const TTimeZoneConf* conf;
    const char* uf;
    const FixedClock* clock;
    TDateTime expected;
  };
  // From 12:00 UTC the table gives 09:00 at -03:00, 08:00 at -04:00 and 07:00 at -05:00; the fixed
  // +01:00 gives 13:00. Only the system mode keeps the 21:00 of the clock.
  const Row rows[] = {
      {&table, "PR", &clock, EncodeDateTime(2024, 6, 10, 9, 0, 0)},
      {&table, "AM", &clock, EncodeDateTime(2024, 6, 10, 8, 0, 0)},
      {&table, "AC", &clock, EncodeDateTime(2024, 6, 10, 7, 0, 0)},
      {&table, "SP", &summer, EncodeDateTime(2018, 1, 15, 10, 0, 0)},
      {&fixed, "SP", &clock, EncodeDateTime(2024, 6, 10, 13, 0, 0)},
      {&system, "AM", &clock, EncodeDateTime(2024, 6, 10, 21, 0, 0)},
  };
  for (const Row& row : rows) {
    const TDateTime now = NowForState(row.uf, *row.conf, *row.clock);
    EXPECT_NEAR(now, row.expected, 1e-9)
        << row.uf << " " << static_cast<int>(row.conf->ModoDeteccao());
    // Written with the offset the writers add, it names the clock's instant.
    if (row.conf == &system) continue;
    // The minutes have the sign that leads from local time to UTC, and 1440 of them make a day:
    // 09:00 in PR plus 180 minutes is 12:00, the clock's UTC time.
    EXPECT_NEAR(now + UTCOffsetMinutesFromText(UTCOffsetForState(row.uf, now, *row.conf)) / 1440.0,
                row.clock->NowUtc(), 1e-9)
        << row.uf;
  }
}

TEST(TimeZoneTest, DateTimeWithOffsetForStateCode) {
  const TTimeZoneConf table = MakeConf(TTimeZoneModoDeteccao::tzPCN);
  const TDateTime summer = EncodeDateTime(2018, 1, 15, 10, 20, 30);
  struct Row {
    int code;
    const char* expected;
  };
  const Row rows[] = {
      {35, "2018-01-15T10:20:30-02:00"},  // SP
      {13, "2018-01-15T10:20:30-04:00"},  // AM
      {12, "2018-01-15T10:20:30-05:00"},  // AC
      {91, "2018-01-15T10:20:30-02:00"},  // DF
      {99, "2018-01-15T10:20:30-02:00"},  // unknown code: empty text, counted as DF
  };
  for (const Row& row : rows)
    EXPECT_EQ(DateTimeWithOffsetForStateCode(row.code, summer, table), row.expected) << row.code;
  // Both functions hand the date-time back unmoved, even within a season, so the values are
  // compared exactly.
  EXPECT_EQ(DateTimeForStateCode(35, summer), summer);
  EXPECT_EQ(DateTimeForState("SP", summer), summer);
}

TEST(TimeZoneTest, DateTimeInStateZoneMovesByTheOffsetTheTextCarried) {
  struct Row {
    const char* uf;
    TDateTime value;
    const char* offset;
    TDateTime expected;
  };
  const TDateTime ten = EncodeDateTime(2024, 5, 10, 10, 0, 0);
  // The result is the value minus the offset of the text plus the state's offset on that date.
  // 23:30 at -04:00 is 03:30 UTC of the next day, which SP at -03:00 reads as 00:30. In December
  // 2018, 12:00 at -02:00 is 14:00 UTC, and MS at -03:00 reads 11:00. Without a valid offset or a
  // date, the value stays as it is.
  const Row rows[] = {
      {"SP", ten, "-03:00", ten},                                    // already the state's
      {"SP", ten, "-04:00", EncodeDateTime(2024, 5, 10, 11, 0, 0)},  // an hour behind
      {"AM", ten, "-03:00", EncodeDateTime(2024, 5, 10, 9, 0, 0)},   // the state is behind
      {"SP", ten, "Z", EncodeDateTime(2024, 5, 10, 7, 0, 0)},        // UTC
      {"AC", EncodeDateTime(2024, 5, 10, 2, 30, 15), "-03:00",       // back over midnight
       EncodeDateTime(2024, 5, 10, 0, 30, 15)},
      {"SP", EncodeDateTime(2024, 5, 10, 23, 30, 0), "-04:00",  // on to the next day
       EncodeDateTime(2024, 5, 11, 0, 30, 0)},
      {"SP", EncodeDateTime(2018, 12, 1, 12, 0, 0), "-03:00",  // São Paulo's summer
       EncodeDateTime(2018, 12, 1, 13, 0, 0)},
      {"MS", EncodeDateTime(2018, 12, 1, 12, 0, 0), "-02:00",  // summer at -03:00
       EncodeDateTime(2018, 12, 1, 11, 0, 0)},
      {"SP", ten, "", ten},       // no offset: as written
      {"SP", ten, "-0300", ten},  // no valid offset
      {"SP", 0, "-04:00", 0},     // no date
  };
  for (const Row& row : rows) {
    // The full date is part of the compared text, so a result on the wrong day fails even if its
    // time is right.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz",
                             DateTimeInStateZone(row.uf, row.value, row.offset)),
              FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", row.expected))
        << row.uf << " " << FormatDateTime("dd/mm/yyyy hh:nn:ss", row.value) << row.offset;
  }
}

// Writers copy whole settings in while readers copy them out: a reader never sees a mode with
// the other configuration's offset.
TEST(TimeZoneTest, SharedSettingIsCopiedWhole) {
  SharedConfGuard guard;
  // The two settings differ in both mode and offset, so a copy mixed from them matches neither.
  const TTimeZoneConf a = MakeConf(TTimeZoneModoDeteccao::tzManual, "+01:00");
  const TTimeZoneConf b = MakeConf(TTimeZoneModoDeteccao::tzPCN);
  // Puts a known setting in place before the threads compete. Otherwise a read ahead of the
  // writer's first Assign could see the former setting and count as a mismatch.
  TimeZoneConfInstance().Assign(a);
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) TimeZoneConfInstance().Assign(i % 2 ? a : b);
  });
  int mismatches = 0;
  for (int i = 0; i < 20000; ++i) {
    // Both fields are judged on this one copy; with a second Get, a write in between could look
    // like a mixed setting.
    const TTimeZoneConf seen = TimeZoneConfInstance().Get();
    const bool isA =
        seen.ModoDeteccao() == TTimeZoneModoDeteccao::tzManual && seen.TimeZoneStr() == "+01:00";
    const bool isB =
        seen.ModoDeteccao() == TTimeZoneModoDeteccao::tzPCN && seen.TimeZoneStr() == "";
    mismatches += !(isA || isB);
  }
  // The thread uses a and b by reference, so it has to finish before they go out of scope and
  // before the guard restores the setting. Destroying a thread that is still joinable would end
  // the program.
  writer.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace orv
