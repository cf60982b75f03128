/*
 * Starts other programs for the tests, reads their output through a pipe and ends them within time
 * limits. A ChildProcess owns its process until Wait, Kill or Terminate reaps it and sets pid_ to
 * -1, and owns the read end of the pipe until it is destroyed. ReadLine and ReadAll both take from
 * pending_, which ReadMore fills, so what one leaves the other gives. RunProgram reads to the end
 * of the output before it waits, and ProgramOutput and RunCommand build on it, throwing on a
 * nonzero exit code.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace orv::test {

namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error SystemFailure(const std::string& what, int error) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

// Follows the shell's rule for signals: a program killed by SIGKILL, 9, gives 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// Returns only once the exec has succeeded. A program that cannot be started therefore throws here
// with its reason, instead of looking like one that ended with 127.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, Output output) {
  if (argv.empty()) throw std::runtime_error("ChildProcess: no program");
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const bool capture = output != Output::kInherit;
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the program. The copies made by dup2 do not carry
  // the flag, so its standard output stays open.
  if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw SystemFailure("pipe2", errno);
  // The child writes the errno of a failed exec here; a successful exec closes it.
  int execFds[2] = {-1, -1};
  if (::pipe2(execFds, O_CLOEXEC) != 0) {
    const int error = errno;
    if (capture) {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
    }
    throw SystemFailure("pipe2", error);
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Killed with the test program, also when it dies without cleaning up, so that no server is
    // left holding the output pipe the test runner waits on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so the child checks
    // for a new parent and ends itself.
    if (::getppid() != parent) ::_exit(127);
    if (capture) ::dup2(pipeFds[1], STDOUT_FILENO);
    if (output == Output::kCaptureErrors) ::dup2(pipeFds[1], STDERR_FILENO);
    ::execvp(args[0], args.data());
    const int error = errno;
    (void)!::write(execFds[1], &error, sizeof error);
    ::_exit(127);
  }
  // Saved at once, because the close calls below may change errno.
  const int forkError = errno;
  ::close(execFds[1]);
  // While the parent held a write end, reading would never reach the end of the output.
  if (capture) ::close(pipeFds[1]);
  int error = pid_ < 0 ? forkError : 0;
  if (pid_ > 0) {
    ssize_t count;
    // Blocks until the child's exec closes the pipe, giving 0 bytes, or the child writes one int,
    // giving its errno.
    do count = ::read(execFds[0], &error, sizeof error);
    while (count < 0 && errno == EINTR);
    if (count != static_cast<ssize_t>(sizeof error)) error = 0;
    if (error != 0) ::waitpid(pid_, nullptr, 0);
  }
  ::close(execFds[0]);
  // A constructor that throws runs no destructor, so the pipe is closed here.
  if (error != 0) {
    if (capture) ::close(pipeFds[0]);
    pid_ = -1;
    throw SystemFailure("exec " + argv[0], error);
  }
  stdoutFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  Terminate();
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
}

// Returns true after adding at least one byte to pending_ and false at the end of the output. The
// deadline is a fixed moment, so repeated calls share one limit.
bool ChildProcess::ReadMore(Clock::time_point deadline) {
  if (stdoutFd_ < 0) throw std::runtime_error("ChildProcess: output not captured");
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Also keeps a negative time from poll, which would take it as no limit.
    if (left.count() <= 0) throw std::runtime_error("ChildProcess: no output in time");
    pollfd entry{stdoutFd_, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw SystemFailure("poll", errno);
    if (ready <= 0) continue;
    char buffer[4096];
    ssize_t count = ::read(stdoutFd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw SystemFailure("read", errno);
    if (count == 0) return false;
    pending_.append(buffer, static_cast<size_t>(count));
    return true;
  }
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Looks before reading, since one read may bring several lines: "a\nb" gives "a" and leaves
    // "b" for the next call.
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // An unfinished last line stays in pending_, where ReadAll can still fetch it.
    if (!ReadMore(deadline)) throw std::runtime_error("ChildProcess: output ended before a line");
  }
}

// The end comes only when every holder of the write end has closed it, including processes the
// program itself started.
std::string ChildProcess::ReadAll(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (ReadMore(deadline)) {
  }
  return std::exchange(pending_, {});
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ < 0) throw std::runtime_error("ChildProcess: not running");
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return ExitCode(status);
    }
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      throw SystemFailure("waitpid", errno);
    }
    // Checked after waitpid, so even a limit of zero tries once. The process is ended before the
    // throw, leaving nothing running.
    if (Clock::now() >= deadline) {
      Terminate();
      throw std::runtime_error("ChildProcess: did not end in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Kill() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void ChildProcess::Signal(int signal) {
  // The check matters: kill with -1 would signal every process the user may signal.
  if (pid_ >= 0) ::kill(pid_, signal);
}

// Gives the process five seconds to end in order after SIGTERM, then uses SIGKILL, which it cannot
// catch.
void ChildProcess::Terminate() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, ChildProcess::Output output,
                         std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  ChildProcess child(argv, output);
  std::string collected;
  // Reading comes first: a program that fills the pipe blocks until someone reads, and would never
  // end while only waited for.
  if (output != ChildProcess::Output::kInherit) collected = child.ReadAll(limit);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Reading may have used up the limit, so at least one millisecond is left for reaping.
  int exitCode = child.Wait(std::max(left, std::chrono::milliseconds(1)));
  return {exitCode, std::move(collected)};
}

std::string ProgramOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ProgramResult result = RunProgram(argv, ChildProcess::Output::kCapture, limit);
  if (result.exitCode != 0) {
    std::string words;
    for (const auto& arg : argv) words += (words.empty() ? "" : " ") + ShellQuote(arg);
    constexpr std::size_t kShown = 4000;  // of the output, enough for a tool's complaint
    throw std::runtime_error("exit code " + std::to_string(result.exitCode) + ": " + words + "\n" +
                             result.output.substr(0, kShown));
  }
  // A member of a local object is not moved by itself on return, hence the move.
  return std::move(result.output);
}

std::string RunCommand(const std::string& command, std::chrono::milliseconds limit) {
  return ProgramOutput({"/bin/sh", "-c", command}, limit);
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // A quote cannot stand inside single quotes, so they are closed, an escaped quote is added and
  // they open again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The condition is asked before the clock, so one that already holds succeeds even with a limit of
// zero.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<std::string> HeadlessProgram(const std::string& program,
                                         const std::vector<std::string>& environment) {
  std::vector<std::string> argv = {"env",
                                   "-u",
                                   "DISPLAY",
                                   "-u",
                                   "WAYLAND_DISPLAY",
                                   "-u",
                                   "QT_QPA_PLATFORM",
                                   "ASAN_OPTIONS=detect_leaks=0",
                                   kProgramTick,
                                   "TMPDIR=" + std::filesystem::path(program).parent_path().string()};
  // The caller's settings come after the defaults, so env lets them win, and before the program,
  // since what follows it would be its arguments.
  argv.insert(argv.end(), environment.begin(), environment.end());
  argv.push_back(program);
  return argv;
}

std::vector<std::string> PythonCommand(std::vector<std::string> arguments) {
  // -B: no bytecode caches beside the scripts.
  arguments.insert(
      arguments.begin(),
      {::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", "-B"});
  return arguments;
}

// ReadLine stays outside the try so that its own timeout message is kept. The catch covers a line
// without a leading number and a number too large for an int.
int ReadPort(ChildProcess& process, const std::string& server) {
  const std::string line = process.ReadLine(kCeiling);
  try {
    return std::stoi(line);
  } catch (const std::exception&) {
    throw std::runtime_error(server + " gave no port: " + line);
  }
}

}  // namespace orv::test
