#pragma once

// UTC offsets of Brazilian states: the computer's own zone, the built-in state table with the
// former daylight-saving rules, or a configured fixed offset. Offsets are texts of the form
// "-03:00".

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orv {

enum class TTimeZoneModoDeteccao : std::uint8_t { tzSistema, tzPCN, tzManual };

// The time-zone setting: a plain copyable value. Each document writer may hold its own copy.
class TTimeZoneConf {
 public:
  TTimeZoneConf() = default;

  TTimeZoneModoDeteccao ModoDeteccao() const { return modo_; }
  // Leaving tzManual clears TimeZoneStr; entering it with an empty TimeZoneStr fills in the
  // computer's current offset.
  void SetModoDeteccao(TTimeZoneModoDeteccao value, const Clock& clock = SystemClock());

  const std::string& TimeZoneStr() const { return timeZoneStr_; }
  // Outside tzManual the text is cleared and the value ignored; a blank value takes the computer's
  // current offset; anything else must be a valid offset text or std::runtime_error is raised with
  // the Portuguese message of the first failed check (the previous value stays).
  void SetTimeZoneStr(const std::string& value, const Clock& clock = SystemClock());

  // Copies both fields as they are, without the checks of the setters.
  void Assign(const TTimeZoneConf& source);

 private:
  TTimeZoneModoDeteccao modo_ = TTimeZoneModoDeteccao::tzSistema;
  std::string timeZoneStr_;
};

// The process-wide setting, guarded by a lock: writers copy a whole configuration in, readers copy
// it out, so a reader never sees half of an update.
class TTimeZoneConfShared {
 public:
  TTimeZoneConf Get() const;
  void Assign(const TTimeZoneConf& source);
  void SetModoDeteccao(TTimeZoneModoDeteccao value, const Clock& clock = SystemClock());
  void SetTimeZoneStr(const std::string& value, const Clock& clock = SystemClock());

 private:
  mutable std::mutex mutex_;
  TTimeZoneConf conf_;
};

TTimeZoneConfShared& TimeZoneConfInstance();

// Offset of the state at the local date-time by the mode of the given setting (tzSistema: the
// computer's offset at that date-time; tzPCN: StateUTCOffset; tzManual: its TimeZoneStr). The
// overload without a setting reads a copy of the process-wide one.
std::string UTCOffsetForState(std::string_view uf, TDateTime value, const TTimeZoneConf& conf,
                              const Clock& clock = SystemClock());
std::string UTCOffsetForState(std::string_view uf, TDateTime value);

// The clock's current time as the state's local time under the setting: the clock's local time in
// the system mode, else its UTC time moved to the state's offset (the one the writers add).
TDateTime NowForState(std::string_view uf, const TTimeZoneConf& conf,
                      const Clock& clock = SystemClock());

// Offset from the built-in state table, daylight-saving included; "90", "91" and "" count as "DF",
// an unknown text gets "-03:00".
std::string StateUTCOffset(std::string_view uf, TDateTime value);

// The wall-clock time of a text that carried `offset` ("-03:00", "Z") as the wall-clock time of
// the state by the built-in table; 0, or a value without an offset, unchanged.
TDateTime DateTimeInStateZone(std::string_view uf, TDateTime value, std::string_view offset);

// The computer's offset now (as the clock sees it) and at a given local date-time (0: now), read
// from the system's time-zone database.
std::string ComputerUTCOffset(const Clock& clock = SystemClock());
std::string ComputerUTCOffsetAt(TDateTime local, const Clock& clock = SystemClock());
// Minutes east of UTC of the computer's zone at a date-time read as local wall-clock time or as
// UTC. Raises std::runtime_error when the system cannot place the date-time.
int ComputerMinutesEast(TDateTime value, bool valueIsUtc);

// Offset text ("-03:00") of offset minutes east of UTC (-180 for Brasilia).
std::string OffsetTextFromMinutesEast(std::int64_t minutesEast);

// True for a 6-character offset text the setting accepts: sign, two-digit hours 0..14, ":",
// two-digit minutes 0..59.
bool IsValidOffsetText(std::string_view text);

// Daylight-saving time of the built-in table: only MT, MS, GO, MG, ES, RJ, SP, PR, SC, RS and DF
// ("90", "91" and "" counting as DF), from the season's first Sunday at midnight up to, not
// including, its last Sunday's midnight; no season after February 2019.
bool IsSummerTimeForState(std::string_view uf, TDateTime value);
TDateTime SummerTimeStart(int year);  // 0 from 2019 on
TDateTime SummerTimeEnd(int year);    // 0 from 2020 on
TDateTime EasterSunday(int year);
TDateTime CarnivalTuesday(int year);

// The date-time that counts for the state: the value itself.
TDateTime DateTimeForStateCode(int ufCode, TDateTime value);
TDateTime DateTimeForState(std::string_view uf, TDateTime value);

// 'YYYY-MM-DDThh:nn:ss' followed by UTCOffsetForState of the state at that date-time.
std::string DateTimeWithOffsetForStateCode(int ufCode, TDateTime value, const TTimeZoneConf& conf);
std::string DateTimeWithOffsetForStateCode(int ufCode, TDateTime value);
std::string DateTimeWithOffsetForState(std::string_view uf, TDateTime value,
                                       const TTimeZoneConf& conf);
std::string DateTimeWithOffsetForState(std::string_view uf, TDateTime value);

}  // namespace orv
