#pragma once

#include <cstdint>
#include <random>

namespace orv {

// Days since 1899-12-30, the fraction being the time of day; 0 means "no date".
using TDateTime = double;

// Source of "now". Routines that read the current time take one, defaulting to SystemClock().
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TDateTime Now() const = 0;     // local wall-clock time
  virtual TDateTime NowUtc() const = 0;  // the same instant in UTC
};

const Clock& SystemClock();

// A clock standing still at a given local time with a given UTC offset (minutes, -180 = UTC-3).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(TDateTime local, int utcOffsetMinutes = -180)
      : local_(local), offsetMinutes_(utcOffsetMinutes) {}
  TDateTime Now() const override { return local_; }
  TDateTime NowUtc() const override { return local_ - offsetMinutes_ / 1440.0; }
  void Set(TDateTime local) { local_ = local; }

 private:
  TDateTime local_;
  int offsetMinutes_;
};

// Source of random integers. Routines that draw random codes take one, defaulting to
// SystemRandom().
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Uniform integer in [0, bound); bound must be above 0.
  virtual std::uint32_t Next(std::uint32_t bound) = 0;
};

// Per-thread generator seeded from the operating system.
RandomSource& SystemRandom();

// Deterministic generator for tests.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t Next(std::uint32_t bound) override;

 private:
  std::mt19937 engine_;
};

}  // namespace orv
