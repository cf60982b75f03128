#pragma once

// A pause clock the test moves: pauses up to `instante` pass at once (the clock moves by them);
// longer ones wait until the test moves the clock past their end or the stop comes. Every pause
// asked for is recorded.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "operations/download/worker_thread.h"
#include "tests/support/child_process.h"

namespace orv::test {

// How long a stop that ends a pause or a transfer may take to return: at once, so well within this
// also on a loaded machine, and far below the pauses and replies it cuts short.
inline constexpr std::chrono::seconds kAtOnce(10);

class ManualPauseClock final : public PauseClock {
 public:
  explicit ManualPauseClock(std::chrono::milliseconds instante = std::chrono::milliseconds(0))
      : instante_(instante) {}

  TimePoint Now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  bool Sleep(std::chrono::milliseconds time, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    pauses_.push_back(time);
    if (time <= instante_) {
      now_ += time;
      changed_.notify_all();
      return !stop.stop_requested();
    }
    const TimePoint end = now_ + time;
    ++waiting_;
    ++long_;
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return now_ >= end; });
    --waiting_;
    return !stop.stop_requested();
  }

  // Moves the clock on, ending the pauses it passes.
  void Advance(std::chrono::milliseconds time) {
    std::lock_guard lock(mutex_);
    now_ += time;
    changed_.notify_all();
  }

  // Waits (kCeiling at most) until the sleeper waits in its n-th long pause (one sleeping thread);
  // false at the limit.
  bool WaitForLongPause(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kCeiling, [&] { return long_ >= n && waiting_ > 0; });
  }
  // Waits (kCeiling at most) until `count` pauses were asked for; false at the limit.
  bool WaitForPauses(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kCeiling, [&] { return pauses_.size() >= count; });
  }

  std::vector<std::chrono::milliseconds> Pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  const std::chrono::milliseconds instante_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  TimePoint now_{};
  int waiting_ = 0;
  int long_ = 0;
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace orv::test
