#pragma once

// Child processes for the tests: started with posix_spawn, always reaped, waits bounded.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace orv::test {

class ChildProcess {
 public:
  enum class Output {
    kInherit,        // stdout and stderr shared with the test
    kCapture,        // stdout to ReadLine/ReadAll, stderr shared
    kCaptureErrors,  // stdout and stderr to ReadLine/ReadAll
  };
  // Starts argv[0] (searched in PATH) with argv. Raises std::runtime_error when it cannot start.
  ChildProcess(const std::vector<std::string>& argv, Output output);
  // Terminate().
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // One line of the child's stdout without its line end, waiting at most `limit`. Raises
  // std::runtime_error at the limit or when the output ends first.
  std::string ReadLine(std::chrono::milliseconds limit);
  // The rest of the output up to its end, waiting at most `limit`. Raises std::runtime_error at
  // the limit.
  std::string ReadAll(std::chrono::milliseconds limit);
  // Waits at most `limit` for the child to end; its exit code (128 + signal when killed). Raises
  // std::runtime_error at the limit (the child is then killed).
  int Wait(std::chrono::milliseconds limit);
  // SIGTERM, a bounded wait, then SIGKILL; the child is reaped. Nothing when already ended.
  void Terminate();

 private:
  // Appends what the output has within `deadline`; false at its end.
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string pending_;  // output read past the last line returned
};

struct ProgramResult {
  int exitCode;
  std::string output;  // stdout and stderr
};

// Runs a program to its end (at most `limit`), collecting its output.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace orv::test
