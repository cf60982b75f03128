#include "dfe/time/time_zone.h"

#include <time.h>

#include <array>
#include <cmath>
#include <stdexcept>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"

namespace orv {
namespace {

struct StateOffsetRow {
  std::array<std::string_view, 21> states;  // unused slots stay empty
  std::string_view standard;
  std::string_view summer;
};

// Tested in this order; a state outside every row gets kDefaultOffset.
constexpr std::array<StateOffsetRow, 3> kStateOffsets{{
    {{"AM", "RR", "RO", "MT", "MS"}, "-04:00", "-03:00"},
    {{"AP", "PA", "MA", "PI", "TO", "GO", "CE", "RN", "PB", "PE", "AL",
      "SE", "BA", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"},
     "-03:00",
     "-02:00"},
    {{"AC"}, "-05:00", "-05:00"},
}};
constexpr std::string_view kDefaultOffset = "-03:00";

constexpr std::array<std::string_view, 11> kSummerTimeStates{"MT", "MS", "GO", "MG", "ES", "RJ",
                                                             "SP", "PR", "SC", "RS", "DF"};

template <std::size_t N>
bool Listed(const std::array<std::string_view, N>& list, std::string_view uf) {
  if (uf.empty()) return false;
  for (std::string_view s : list)
    if (s == uf) return true;
  return false;
}

std::string_view NormaliseStateText(std::string_view uf) {
  return (uf.empty() || uf == "90" || uf == "91") ? std::string_view("DF") : uf;
}

bool TwoDigits(std::string_view s, int& out) {
  if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
  out = (s[0] - '0') * 10 + (s[1] - '0');
  return true;
}

// The first failed check of an offset text, or nullptr when it is valid. The hour and minute
// characters must be digits (a sign inside them would otherwise pass as a number).
const char* OffsetTextProblem(std::string_view v) {
  if (v.size() != 6) return "Tamanho de TimeZone deve ser 6. Ex: -03:00";
  if (v[0] != '+' && v[0] != '-') return "Primeiro caractere deve ser \"+,-\". Ex: -03:00";
  if (v[3] != ':') return "Quarto caractere deve ser \":\". Ex: -03:00";
  int hours = 0, minutes = 0;
  if (!TwoDigits(v.substr(1, 2), hours) || hours > 14)
    return "Hora deve estar entre -11 a +14. Ex: -03:00";
  if (!TwoDigits(v.substr(4, 2), minutes) || minutes > 59)
    return "Minuto deve estar entre 0 a 59. Ex: -03:00";
  return nullptr;
}

// The Sunday on or after the first day of the month.
TDateTime FirstSunday(int year, int month) {
  const TDateTime first = EncodeDate(year, month, 1);
  return first + (8 - DayOfWeek(first)) % 7;
}

}  // namespace

void TTimeZoneConf::SetModoDeteccao(TTimeZoneModoDeteccao value, const Clock& clock) {
  if (value == modo_) return;
  modo_ = value;
  if (modo_ != TTimeZoneModoDeteccao::tzManual)
    timeZoneStr_.clear();
  else if (timeZoneStr_.empty())
    timeZoneStr_ = ComputerUTCOffset(clock);
}

void TTimeZoneConf::SetTimeZoneStr(const std::string& value, const Clock& clock) {
  if (value == timeZoneStr_) return;
  if (modo_ != TTimeZoneModoDeteccao::tzManual) {
    timeZoneStr_.clear();
    return;
  }
  if (Trim(value).empty()) {
    timeZoneStr_ = ComputerUTCOffset(clock);
    return;
  }
  if (const char* problem = OffsetTextProblem(value)) throw std::runtime_error(problem);
  timeZoneStr_ = value;
}

void TTimeZoneConf::Assign(const TTimeZoneConf& source) {
  modo_ = source.modo_;
  timeZoneStr_ = source.timeZoneStr_;
}

TTimeZoneConf TTimeZoneConfShared::Get() const {
  std::lock_guard lock(mutex_);
  return conf_;
}

void TTimeZoneConfShared::Assign(const TTimeZoneConf& source) {
  std::lock_guard lock(mutex_);
  conf_.Assign(source);
}

void TTimeZoneConfShared::SetModoDeteccao(TTimeZoneModoDeteccao value, const Clock& clock) {
  std::lock_guard lock(mutex_);
  conf_.SetModoDeteccao(value, clock);
}

void TTimeZoneConfShared::SetTimeZoneStr(const std::string& value, const Clock& clock) {
  std::lock_guard lock(mutex_);
  conf_.SetTimeZoneStr(value, clock);
}

TTimeZoneConfShared& TimeZoneConfInstance() {
  static TTimeZoneConfShared instance;
  return instance;
}

std::string UTCOffsetForState(std::string_view uf, TDateTime value, const TTimeZoneConf& conf,
                              const Clock& clock) {
  switch (conf.ModoDeteccao()) {
    case TTimeZoneModoDeteccao::tzPCN:
      return StateUTCOffset(uf, value);
    case TTimeZoneModoDeteccao::tzManual:
      return conf.TimeZoneStr();
    case TTimeZoneModoDeteccao::tzSistema:
      break;
  }
  return ComputerUTCOffsetAt(value, clock);
}

std::string UTCOffsetForState(std::string_view uf, TDateTime value) {
  return UTCOffsetForState(uf, value, TimeZoneConfInstance().Get());
}

TDateTime NowForState(std::string_view uf, const TTimeZoneConf& conf, const Clock& clock) {
  if (conf.ModoDeteccao() == TTimeZoneModoDeteccao::tzSistema) return clock.Now();
  const TDateTime utc = clock.NowUtc();
  // The offset is looked up at the local time it gives, which only differs across a change of
  // the offset.
  TDateTime local =
      utc - UTCOffsetMinutesFromText(UTCOffsetForState(uf, utc, conf, clock)) / 1440.0;
  local = utc - UTCOffsetMinutesFromText(UTCOffsetForState(uf, local, conf, clock)) / 1440.0;
  return local;
}

std::string StateUTCOffset(std::string_view uf, TDateTime value) {
  uf = NormaliseStateText(uf);
  const bool summer = IsSummerTimeForState(uf, value);
  for (const StateOffsetRow& row : kStateOffsets)
    if (Listed(row.states, uf)) return std::string(summer ? row.summer : row.standard);
  return std::string(kDefaultOffset);
}

TDateTime DateTimeInStateZone(std::string_view uf, TDateTime value, std::string_view offset) {
  if (value == 0 || !IsTimeZoneDesignator(offset)) return value;
  constexpr long long kMinuto = 60000;
  const TDateTime utc = IncMilliseconds(value, kMinuto * UTCOffsetMinutesFromText(offset));
  // The state's offset is looked up at the local time it gives, which only differs across a
  // change of the offset.
  auto local = [&](TDateTime em) {
    return IncMilliseconds(utc, -kMinuto * UTCOffsetMinutesFromText(StateUTCOffset(uf, em)));
  };
  return local(local(utc));
}

std::string OffsetTextFromMinutesEast(std::int64_t minutesEast) {
  // Unsigned magnitude: the negation of the most negative value does not overflow.
  const std::uint64_t magnitude = minutesEast < 0 ? 0 - static_cast<std::uint64_t>(minutesEast)
                                                  : static_cast<std::uint64_t>(minutesEast);
  std::string text(1, minutesEast < 0 ? '-' : '+');
  text += ZeroFillNumber(static_cast<std::int64_t>(magnitude / 60), 2);
  text += ':';
  text += ZeroFillNumber(static_cast<std::int64_t>(magnitude % 60), 2);
  return text;
}

std::string ComputerUTCOffset(const Clock& clock) {
  const double minutes = (clock.Now() - clock.NowUtc()) * 1440.0;
  return OffsetTextFromMinutesEast(std::llround(minutes));
}

namespace {

// Seconds east of UTC of the computer's zone at an instant.
long SecondsEastAt(time_t instant) {
  struct tm resolved {};
  if (localtime_r(&instant, &resolved) == nullptr)
    throw std::runtime_error("time zone: the date-time cannot be converted");
  return resolved.tm_gmtoff;
}

// The instant of a local reading. Away from a change of offset (the same offset two days either
// way, more than any change moves a reading) it is the reading as UTC less the offset in force,
// found without mktime, which looks at the zone's file on every call; near a change, where a
// reading may be skipped or repeated, mktime lets the zone rules decide.
time_t LocalInstant(struct tm t) {
  constexpr time_t kWindow = 2 * 24 * 60 * 60;
  struct tm fields = t;
  const time_t asUtc = timegm(&fields);
  const long east = SecondsEastAt(asUtc - SecondsEastAt(asUtc));
  const time_t instant = asUtc - east;
  if (SecondsEastAt(instant) == east && SecondsEastAt(instant - kWindow) == east &&
      SecondsEastAt(instant + kWindow) == east)
    return instant;
  t.tm_isdst = -1;
  return mktime(&t);
}

}  // namespace

int ComputerMinutesEast(TDateTime value, bool valueIsUtc) {
  const DateTimeParts p = DecodeDateTime(value);
  struct tm t {};
  t.tm_year = p.Year - 1900;
  t.tm_mon = p.Month - 1;
  t.tm_mday = p.Day;
  t.tm_hour = p.Hour;
  t.tm_min = p.Minute;
  t.tm_sec = p.Second;
  t.tm_isdst = -1;
  const time_t instant = valueIsUtc ? timegm(&t) : LocalInstant(t);
  return static_cast<int>(SecondsEastAt(instant) / 60);
}

std::string ComputerUTCOffsetAt(TDateTime local, const Clock& clock) {
  if (local == 0) return ComputerUTCOffset(clock);
  return OffsetTextFromMinutesEast(ComputerMinutesEast(local, false));
}

bool IsValidOffsetText(std::string_view text) {
  return OffsetTextProblem(text) == nullptr;
}

TDateTime EasterSunday(int year) {
  const int d = (19 * (year % 19) + 24) % 30;
  const int e = (2 * (year % 4) + 4 * (year % 7) + 6 * d + 5) % 7;
  if (d + e < 10) return EncodeDate(year, 3, d + e + 22);
  int day = d + e - 9;
  // Gauss's two exceptions (valid for 1900-2099): 26 April becomes 19 April, and 25 April with
  // d = 28 and e = 6 becomes 18 April.
  if (day == 26) day = 19;
  if (day == 25 && d == 28 && e == 6) day = 18;
  return EncodeDate(year, 4, day);
}

TDateTime CarnivalTuesday(int year) {
  return EasterSunday(year) - 47;
}

TDateTime SummerTimeStart(int year) {
  if (year <= 2017) return FirstSunday(year, 10) + 14;
  if (year == 2018) return FirstSunday(year, 11);
  return 0;
}

TDateTime SummerTimeEnd(int year) {
  if (year >= 2020) return 0;
  TDateTime end = FirstSunday(year, 2) + 14;
  if (end == CarnivalTuesday(year) - 2) end += 7;
  return end;
}

bool IsSummerTimeForState(std::string_view uf, TDateTime value) {
  uf = NormaliseStateText(uf);
  if (!Listed(kSummerTimeStates, uf)) return false;
  int year = 0, month = 0, day = 0;
  DecodeDate(value, year, month, day);
  const int startYear = month >= 10 ? year : year - 1;
  if (startYear < 1) return false;  // no season starts before the calendar does
  // The season ends when the clock reaches the Sunday's midnight for the first time; the local
  // midnight itself is already standard time, so the end is exclusive.
  return SummerTimeStart(startYear) <= value && value < SummerTimeEnd(startYear + 1);
}

TDateTime DateTimeForStateCode(int /*ufCode*/, TDateTime value) {
  return value;
}
TDateTime DateTimeForState(std::string_view /*uf*/, TDateTime value) {
  return value;
}

std::string DateTimeWithOffsetForState(std::string_view uf, TDateTime value,
                                       const TTimeZoneConf& conf) {
  return FormatIsoDateTimeWithOffset(UTCOffsetForState(uf, value, conf), value);
}

std::string DateTimeWithOffsetForState(std::string_view uf, TDateTime value) {
  return DateTimeWithOffsetForState(uf, value, TimeZoneConfInstance().Get());
}

std::string DateTimeWithOffsetForStateCode(int ufCode, TDateTime value, const TTimeZoneConf& conf) {
  return DateTimeWithOffsetForState(StateCodeToAbbrev(ufCode), value, conf);
}

std::string DateTimeWithOffsetForStateCode(int ufCode, TDateTime value) {
  return DateTimeWithOffsetForStateCode(ufCode, value, TimeZoneConfInstance().Get());
}

}  // namespace orv
