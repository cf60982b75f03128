#pragma once

// A thread that loops until it is asked to stop. Its body pauses through Sleep, which ends at once
// when the stop comes, so Stop never waits out a long pause: it asks, wakes the sleeper and joins.
// Work the body is doing when the stop comes (a request, a write) runs to its end first; the body
// may hang its own wake-ups (an abort of a transfer) on the stop token.
//
// Pauses follow a clock that is handed in: the steady clock in the program, a clock the test moves
// in the tests.

#include <chrono>
#include <exception>
#include <functional>
#include <stop_token>
#include <thread>

namespace orv {

// The time the pauses of a worker follow.
class PauseClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PauseClock() = default;
  virtual TimePoint Now() const = 0;
  // Waits for the time by this clock, or until a stop is requested on the token (waking on a
  // condition the stop signals); false when the stop came.
  virtual bool Sleep(std::chrono::milliseconds time, std::stop_token stop) = 0;
};

// The steady clock; one object for the process, usable by any number of threads.
PauseClock& SteadyPauseClock();

// The steady clock running `fator` times faster (a test's program waits an hour in seconds):
// pauses are that much shorter and Now moves that much faster from the clock's making on.
class AcceleratedPauseClock final : public PauseClock {
 public:
  explicit AcceleratedPauseClock(int fator);
  TimePoint Now() const override;
  bool Sleep(std::chrono::milliseconds time, std::stop_token stop) override;

 private:
  int fator_;
  TimePoint inicio_;
};

class WorkerThread {
 public:
  class Control {
   public:
    bool StopRequested() const { return stop_.stop_requested(); }
    // Sleeps for the time or until the stop; false when the stop came.
    bool Sleep(std::chrono::milliseconds time) { return clock_.Sleep(time, stop_); }
    std::stop_token Token() const { return stop_; }
    PauseClock& Clock() const { return clock_; }

   private:
    friend class WorkerThread;
    Control(std::stop_token stop, PauseClock& clock) : stop_(std::move(stop)), clock_(clock) {}
    std::stop_token stop_;
    PauseClock& clock_;
  };

  // The body runs on the thread once started; it should return soon after StopRequested turns
  // true. An exception leaving it ends the thread and is kept for Failure.
  explicit WorkerThread(std::function<void(Control&)> body, PauseClock& clock = SteadyPauseClock());
  // Stops and joins.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts the thread; a second call does nothing.
  void Start();
  // Asks the body to stop, wakes its sleep and waits until the thread ended. A thread that was
  // never started just stays so; it cannot be started afterwards.
  void Stop();
  // Started and not yet joined.
  bool Joinable() const { return thread_.joinable(); }
  // The exception that ended the body, once Stop returned; null when it returned normally.
  std::exception_ptr Failure() const { return failure_; }

 private:
  std::function<void(Control&)> body_;
  PauseClock& clock_;
  std::stop_source stop_;
  std::jthread thread_;
  bool started_ = false;
  std::exception_ptr failure_;
};

}  // namespace orv
