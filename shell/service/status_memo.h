#pragma once

// The lines of the main window's status memo, kept apart from the window so that the loop, the
// start-up and the tests write to it without a display. Lines are only ever appended; the memo
// keeps the newest kMaxLines of them so that months of service do not grow without bound.
// Listeners (the window, the console echo) see each line as it comes, on the adding thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace orv {

class StatusMemo {
 public:
  using Listener = std::function<void(const std::string& line)>;
  static constexpr std::size_t kMaxLines = 20000;
  // A longer line is cut there (a whole reply in an error text must not fill the memo).
  static constexpr std::size_t kMaxLineBytes = 4000;

  // The lines the window's memo shows above every appended one.
  static std::span<const std::string_view> LinhasIniciais();

  // Safe from any thread. A listener must not add lines itself. The line is kept to
  // kMaxLineBytes.
  void Add(std::string line);
  // The listener first gets the lines kept so far, then every new one until it is removed. Gives
  // the listener's number for RemoveListener.
  int AddListener(Listener listener);
  void RemoveListener(int number);
  // The appended lines kept, oldest first.
  std::vector<std::string> Lines() const;

  // Holds the lines the thread that makes it adds while it lives (other threads' pass): they are
  // added, in order, when it ends, unless Descarta dropped them. One at a time per memo.
  class Retencao {
   public:
    explicit Retencao(StatusMemo& memo);
    ~Retencao();
    Retencao(const Retencao&) = delete;
    Retencao& operator=(const Retencao&) = delete;
    // The lines held so far and later are dropped.
    void Descarta();

   private:
    StatusMemo& memo_;
  };

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListener_ = 1;
  // The thread whose lines a Retencao holds, and them; none: no retention.
  std::optional<std::thread::id> retentor_;
  std::deque<std::string> retidas_;
  bool descartando_ = false;
};

// A listener that writes each line to `out` after its time ("dd/mm/yyyy hh:nn:ss ") and flushes it,
// for a console where nobody sees the window: a text of several lines gives one line each, and
// nothing blank is written.
StatusMemo::Listener LinhaComHora(std::ostream& out, const Clock& clock = SystemClock());

}  // namespace orv
