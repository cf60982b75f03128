/*
 * Checks that the system clock's local and UTC readings agree within a real offset, and that the
 * fixed clock and seeded random numbers are repeatable.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orv {
namespace {

TEST(ClockTest, SystemClockLocalAndUtcDifferByTheMachineOffset) {
  const Clock& clock = SystemClock();
  const double local = clock.Now();
  const double utc = clock.NowUtc();
  // Any real offset lies within 14 hours; both readings are after 2020-01-01 (43831).
  EXPECT_LT(std::fabs(local - utc), 14.0 / 24.0 + 1e-3);
  EXPECT_GT(utc, 43831.0);
}

TEST(ClockTest, FixedClockGivesUtcFromItsOffset) {
  // The offset is in minutes east of UTC: -180 is three hours behind, so UTC is 45000.5 + 0.125 =
  // 45000.625.
  FixedClock clock(45000.5, -180);
  EXPECT_DOUBLE_EQ(clock.Now(), 45000.5);
  EXPECT_DOUBLE_EQ(clock.NowUtc(), 45000.5 + 3.0 / 24.0);
}

TEST(ClockTest, SeededRandomRepeatsAndStaysInRange) {
  SeededRandom a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    const auto x = a.Next(10);
    EXPECT_EQ(x, b.Next(10));
    EXPECT_LT(x, 10u);
  }
  EXPECT_LT(SystemRandom().Next(5), 5u);
}

}  // namespace
}  // namespace orv
