// The cooperative thread of the operations: a stop ends its long sleeps at once and joins it.

#include "operations/download/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "tests/operations/download/manual_pause_clock.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// The body sleeps 5 minutes per pass, so the only quick way out is the stop: Sleep returns false,
// the loop sees StopRequested and ends after one pass.
TEST(WorkerThreadTest, StopWakesTheSleepAndJoins) {
  std::atomic<int> passes{0};
  std::atomic<bool> acordou{false}, terminou{false};
  std::promise<void> dormindo;
  WorkerThread thread([&](WorkerThread::Control& control) {
    while (!control.StopRequested()) {
      ++passes;
      // A promise takes one value; a second set_value would throw, hence the check for the first
      // pass.
      if (passes == 1) dormindo.set_value();
      if (!control.Sleep(5min)) acordou = true;
    }
    terminou = true;
  });
  EXPECT_FALSE(thread.Joinable());
  thread.Start();
  thread.Start();  // a second start does nothing
  // Without this wait the stop could come before the loop's first check, and `passes` would stay
  // 0.
  dormindo.get_future().wait();
  EXPECT_TRUE(thread.Joinable());

  const auto antes = std::chrono::steady_clock::now();
  thread.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 1min);
  EXPECT_TRUE(acordou);
  EXPECT_TRUE(terminou);
  EXPECT_EQ(passes, 1);
  EXPECT_FALSE(thread.Joinable());
  EXPECT_EQ(thread.Failure(), nullptr);
  thread.Stop();  // stopping again is harmless
}

TEST(WorkerThreadTest, AShortSleepEndsByItselfAndAFailureIsKept) {
  std::promise<bool> dormiu;
  WorkerThread thread([&](WorkerThread::Control& control) {
    dormiu.set_value(control.Sleep(1ms));
    throw std::runtime_error("sem conexão");
  });
  thread.Start();
  // The value arrives before the body throws, so the failure is read only after Stop has joined
  // the thread.
  EXPECT_TRUE(dormiu.get_future().get());
  thread.Stop();
  ASSERT_NE(thread.Failure(), nullptr);
  EXPECT_THROW(std::rethrow_exception(thread.Failure()), std::runtime_error);
}

TEST(WorkerThreadTest, AStoppedThreadNeverStarts) {
  bool rodou = false;
  {
    WorkerThread thread([&](WorkerThread::Control&) { rodou = true; });
    thread.Stop();
    thread.Start();
    EXPECT_FALSE(thread.Joinable());
  }
  EXPECT_FALSE(rodou);
}

TEST(WorkerThreadTest, PausesFollowTheGivenClockAndTheStopEndsThem) {
  test::ManualPauseClock relogio;
  std::atomic<int> acordadas{0};
  std::atomic<bool> parou{false};
  WorkerThread thread(
      [&](WorkerThread::Control& control) {
        while (control.Sleep(5min)) ++acordadas;
        parou = true;
      },
      relogio);
  thread.Start();
  // A pause's end is counted from the clock at the moment Sleep is called. Advancing before the
  // sleeper waits would move its end to 10 minutes, and the next 5 would never reach it.
  ASSERT_TRUE(relogio.WaitForLongPause(1));
  relogio.Advance(4min);
  relogio.Advance(1min);  // the end of the first pause
  // The second pause begins only after the first was counted, so `acordadas` is 1 by now. It would
  // end at 10 minutes; the clock stays at 5, leaving the stop to end it.
  ASSERT_TRUE(relogio.WaitForLongPause(2));
  EXPECT_EQ(acordadas, 1);
  const auto antes = std::chrono::steady_clock::now();
  thread.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - antes, test::kAtOnce);
  EXPECT_TRUE(parou);
  EXPECT_EQ(acordadas, 1);
  // The interrupted pause is listed too, since the clock records a pause before waiting.
  EXPECT_EQ(relogio.Pauses(), (std::vector<std::chrono::milliseconds>{5min, 5min}));
}

}  // namespace
}  // namespace orv
