#pragma once

// A virtual X server (Xvfb) for one test, on a display number it picks itself, without TCP. Ended
// at destruction.

#include <chrono>
#include <string>

#include "tests/support/child_process.h"

namespace orv::test {

class XServer {
 public:
  // Raises std::runtime_error when it does not come up.
  XServer()
      : process_({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                 ChildProcess::Output::kCapture),
        display_(":" + process_.ReadLine(kCeiling)) {}

  // ":<number>", for DISPLAY.
  const std::string& Display() const { return display_; }

 private:
  ChildProcess process_;
  std::string display_;
};

}  // namespace orv::test
