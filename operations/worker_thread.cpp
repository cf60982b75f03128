/*
 * Runs a body on its own thread and ends it through the flag and condition variable of the Control
 * that the body receives. Stop sets the flag under the mutex Sleep waits with, so it cannot slip
 * in between a sleeper's check and its wait.
 */
#include "operations/worker_thread.h"

namespace orv {

bool WorkerThread::Control::StopRequested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

bool WorkerThread::Control::Sleep(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  // wait_for gives the predicate's value, so a spurious wake-up sleeps on.
  return !wake_.wait_for(lock, time, [this] { return stop_; });
}

WorkerThread::WorkerThread(std::function<void(Control&)> body) : body_(std::move(body)) {}

WorkerThread::~WorkerThread() {
  Stop();
}

void WorkerThread::Start() {
  if (started_ || control_.StopRequested()) return;
  started_ = true;
  thread_ = std::thread([this] {
    try {
      body_(control_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

void WorkerThread::Stop() {
  {
    std::lock_guard lock(control_.mutex_);
    control_.stop_ = true;
  }
  control_.wake_.notify_all();
  // A body that calls Stop itself skips the join, since a thread cannot wait for its own end.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace orv
