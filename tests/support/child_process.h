#pragma once

// Child processes and external tools for the tests: started with posix_spawn, always reaped,
// waits bounded.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orv::test {

// How long a test waits at most for what a program or server it started must do, and the time-out
// of its exchanges with them: a bound for a heavily loaded machine, never what a test checks.
inline constexpr std::chrono::seconds kCeiling{120};
inline constexpr int kCeilingMs =
    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kCeiling).count());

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
  // SIGKILL now; the child is reaped. Nothing when already ended.
  void Kill();
  // Sends the signal without waiting; nothing when already ended.
  void Signal(int signal);
  pid_t Pid() const { return pid_; }

 private:
  // Appends what the output has within `deadline`; false at its end.
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string pending_;  // output read past the last line returned
};

struct ProgramResult {
  int exitCode;
  std::string output;  // what `Output` asked for
};

// Runs a program to its end (at most `limit`) and collects its output: stdout and stderr by
// default, stdout alone with kCapture (stderr then goes with the test's), nothing with kInherit.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         ChildProcess::Output output = ChildProcess::Output::kCaptureErrors,
                         std::chrono::milliseconds limit = kCeiling);

// The stdout of a program that must end with exit code 0; raises std::runtime_error naming the
// program, its exit code and the start of its stdout otherwise.
std::string ProgramOutput(const std::vector<std::string>& argv,
                          std::chrono::milliseconds limit = kCeiling);

// The same for a command line run by /bin/sh (pipes and redirections allowed; quote the words
// with ShellQuote).
std::string RunCommand(const std::string& command,
                       std::chrono::milliseconds limit = kCeiling);

// The text as one word for /bin/sh, whatever it holds.
std::string ShellQuote(const std::string& text);

// The port a test server prints on its first line of output, waiting at most kCeiling; raises
// std::runtime_error naming the server when the line is no number.
int ReadPort(ChildProcess& process, const std::string& server);

// Polls `done` every few milliseconds until it holds (true) or `limit` passes (false).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kCeiling);

// The loop's tick the tests give the communicator they run ("NAME=value" for `env`): a pass
// every quarter of a second instead of every 6 s, so that a request is taken soon.
inline constexpr char kProgramTick[] = "VORN_INTERVALO_SINCRONIZA_MS=250";

// The command that runs the communicator at `program` as a server runs it: no display (Qt's
// offscreen platform), no leak report at its end, the tests' short tick, the program's folder as
// its temporary folder (where it makes Qt's run-time folder, so nothing stays behind in /tmp),
// then `environment` ("NAME=value" each).
std::vector<std::string> HeadlessProgram(const std::string& program,
                                         const std::vector<std::string>& environment = {});

// The distribution's python3 (whatever else PATH offers) followed by `arguments`, for the
// functions above or a ChildProcess.
std::vector<std::string> PythonCommand(std::vector<std::string> arguments);

}  // namespace orv::test
