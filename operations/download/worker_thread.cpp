/*
 * Runs a body on its own thread and ends it through one stop source: Stop requests the stop, the
 * token wakes a Sleep in progress, and the join follows. The clock is held by reference, so it
 * must outlive the worker.
 */
#include "operations/download/worker_thread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace orv {
namespace {

class SteadyClock final : public PauseClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  bool Sleep(std::chrono::milliseconds time, std::stop_token stop) override {
    // Each sleeper waits on a condition of its own; the stop token's callback signals it.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up resumes waiting; the timeout or the stop
    // ends it.
    wake.wait_for(lock, stop, time, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

PauseClock& SteadyPauseClock() {
  static SteadyClock clock;
  return clock;
}

AcceleratedPauseClock::AcceleratedPauseClock(int fator)
    : fator_(std::max(1, fator)), inicio_(std::chrono::steady_clock::now()) {}

PauseClock::TimePoint AcceleratedPauseClock::Now() const {
  // With factor 60, one real minute after inicio_ reads as an hour.
  return inicio_ + (std::chrono::steady_clock::now() - inicio_) * fator_;
}

bool AcceleratedPauseClock::Sleep(std::chrono::milliseconds time, std::stop_token stop) {
  // Whole-number division: 3000 ms at factor 100000 becomes 0, so there is no real pause.
  return SteadyPauseClock().Sleep(time / fator_, std::move(stop));
}

WorkerThread::WorkerThread(std::function<void(Control&)> body, PauseClock& clock)
    : body_(std::move(body)), clock_(clock) {}

WorkerThread::~WorkerThread() {
  Stop();
}

void WorkerThread::Start() {
  if (started_ || stop_.stop_requested()) return;
  started_ = true;
  // The jthread's own stop source is not used: Stop may come before Start.
  thread_ = std::jthread([this](std::stop_token) {
    Control control(stop_.get_token(), clock_);
    try {
      body_(control);
    } catch (...) {
      // Stop's join makes this write visible to the thread that then calls Failure.
      failure_ = std::current_exception();
    }
  });
}

void WorkerThread::Stop() {
  stop_.request_stop();
  // A body calling Stop itself must not join its own thread, which would deadlock.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace orv
