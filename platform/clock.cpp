/*
 * Supplies the system clock and the random generators behind the interfaces of the header. A
 * reading goes from the kernel's seconds and nanoseconds through a broken-down local or UTC time
 * to a day count with the time of day as its fraction. The clock is one shared object without
 * state, while each thread has a random generator of its own.
 */
#include "platform/clock.h"

#include <time.h>

#include <stdexcept>

namespace orv {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian civil date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end: January 1970 belongs to 1969.
  y -= m <= 2;
  // Division truncates towards zero; the shift by 399 makes negative years round down to their
  // 400-year era.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: era 4, year 369 of it, day 306, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

constexpr long long kUnixEpochDays = 25569;  // 1970-01-01 as a day count from 1899-12-30

TDateTime FromTm(const struct tm& t, long nanos) {
  const long long days = DaysFromCivil(t.tm_year + 1900LL, static_cast<unsigned>(t.tm_mon + 1),
                                       static_cast<unsigned>(t.tm_mday)) +
                         kUnixEpochDays;
  const long long ms = ((t.tm_hour * 60LL + t.tm_min) * 60LL + t.tm_sec) * 1000LL + nanos / 1000000;
  // 18:00 is 64800000 ms, a fraction of 0.75. Anything finer than a millisecond was cut off above.
  return static_cast<double>(days) + static_cast<double>(ms) / 86400000.0;
}

class RealClock final : public Clock {
 public:
  TDateTime Now() const override { return Read(true); }
  TDateTime NowUtc() const override { return Read(false); }

 private:
  static TDateTime Read(bool local) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t {};
    if ((local ? localtime_r(&ts.tv_sec, &t) : gmtime_r(&ts.tv_sec, &t)) == nullptr)
      throw std::runtime_error("clock: the system time cannot be converted");
    return FromTm(t, ts.tv_nsec);
  }
};

class ThreadRandom final : public RandomSource {
 public:
  ThreadRandom() : engine_(std::random_device{}()) {}
  std::uint32_t Next(std::uint32_t bound) override {
    // The distribution includes both ends, hence bound - 1; a bound of 0 would wrap around to the
    // largest value.
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
  }

 private:
  std::mt19937 engine_;
};

}  // namespace

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

RandomSource& SystemRandom() {
  // One engine per thread needs no lock, so the reference should not be handed to another thread.
  thread_local ThreadRandom random;
  return random;
}

std::uint32_t SeededRandom::Next(std::uint32_t bound) {
  return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
}

}  // namespace orv
