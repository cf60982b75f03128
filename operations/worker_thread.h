#pragma once

// A thread that loops until it is asked to stop. Its body sleeps through Sleep, which ends at once
// when the stop comes, so Stop never waits out a long pause: it asks, wakes the sleeper and joins.
// Work the body is doing when the stop comes (a request, a write) runs to its end first.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace orv {

class WorkerThread {
 public:
  class Control {
   public:
    bool StopRequested() const;
    // Sleeps for the time or until the stop; false when the stop came.
    bool Sleep(std::chrono::milliseconds time);

   private:
    friend class WorkerThread;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
  };

  // The body runs on the thread once started; it should return soon after StopRequested turns
  // true. An exception leaving it ends the thread and is kept for Failure.
  explicit WorkerThread(std::function<void(Control&)> body);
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
  Control control_;
  std::thread thread_;
  bool started_ = false;
  std::exception_ptr failure_;
};

}  // namespace orv
