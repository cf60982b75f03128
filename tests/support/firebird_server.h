#pragma once

// A Firebird server of the distribution run for one test: its own configuration, security
// database (SYSDBA with a password of its own), lock folder and port on 127.0.0.1. Killed and
// reaped at destruction.

#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

// The folder of the distribution's Firebird files (plugins, messages, character sets).
std::string FirebirdInstallFolder();

class FirebirdServer {
 public:
  // Raises std::runtime_error when the server does not come up.
  FirebirdServer();
  ~FirebirdServer();
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1/<port>": the host part of a connection string.
  std::string Host() const { return "127.0.0.1/" + std::to_string(port_); }
  const std::string& User() const { return user_; }
  const std::string& Password() const { return password_; }
  // A path in a folder the server reads and writes, for its databases and backups.
  std::string File(const std::string& name) const { return dir_.File("data/" + name); }
  // Ends the server now (for tests of a server that went away).
  void Stop();
  // Stops it at once and starts it again on the same port with the same databases.
  void Restart();

 private:
  void Start();

  TempDir dir_;
  int port_ = 0;
  std::string user_ = "SYSDBA";
  std::string password_ = "Orv-teste-1";
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace orv::test
