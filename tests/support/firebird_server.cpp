/*
 * Lays out a private Firebird root in the object's temporary folder and runs the server on it. The
 * constructor links or copies the installation's files, picks a port, writes the configuration and
 * has the security database made, all before Start() launches the process and polls the port. The
 * isql-fb runs and the server get the same three FIREBIRD variables, so they share that root.
 * Stop() and Restart() replace only the process; folder, port and databases stay.
 */
#include "tests/support/firebird_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/made_once.h"

namespace orv::test {

namespace fs = std::filesystem;

namespace {

// A port the system had free a moment ago.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address asks for port 0, so bind has the system pick a free one and getsockname
  // reads back which. The socket is closed before returning so that the server can bind the port
  // itself.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Tells whether something listens on the port by connecting and hanging up at once. A socket that
// cannot be made counts as "not yet", so Start() tries again until its deadline.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string FirebirdInstallFolder() {
  for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/firebird/3.0",
                                "/usr/lib/aarch64-linux-gnu/firebird/3.0", "/usr/lib/firebird/3.0"})
    if (fs::exists(fs::path(candidate) / "plugins")) return candidate;
  // Other architectures have a folder of their own one level below /usr/lib; the plugins folder is
  // what marks an installation, here as above.
  for (const auto& entry : fs::directory_iterator("/usr/lib")) {
    fs::path folder = entry.path() / "firebird" / "3.0";
    if (fs::exists(folder / "plugins")) return folder.string();
  }
  throw std::runtime_error("Firebird 3.0 is not installed (bash tools/install-deps.sh)");
}

FirebirdServer::FirebirdServer() {
  const std::string install = FirebirdInstallFolder();
  const fs::path root = dir_.Path() / "root";
  fs::create_directories(root / "lock");
  fs::create_directories(root / "tmp");
  fs::create_directories(dir_.Path() / "data");
  for (const char* item : {"firebird.msg", "plugins", "UDF", "lib"})
    if (fs::exists(fs::path(install) / item))
      fs::create_symlink(fs::path(install) / item, root / item);
  // The character-set module is loaded from the root only when it is a file there, not a link.
  fs::create_directories(root / "intl");
  fs::copy_file(fs::path(install) / "intl" / "libfbintl.so", root / "intl" / "libfbintl.so");
  fs::copy_file(fs::path(install) / "plugins.conf", root / "plugins.conf");
  WriteFile((root / "databases.conf").string(), "");
  // The port must be known before firebird.conf is written, and it is kept in port_ so that a
  // restart finds the same one in both places.
  port_ = FreePort();
  const std::string security = (root / "security3.fdb").string();
  WriteFile((root / "firebird.conf").string(),
            "RemoteServicePort = " + std::to_string(port_) +
                "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = " + security +
                "\nServerMode = Super\nAuthServer = Srp\nUserManager = Srp\n");
  // Quoted because RunCommand hands the line to /bin/sh. Start() passes the same variables as
  // separate arguments, with no shell between, and so leaves them unquoted.
  const std::string environment = "FIREBIRD=" + ShellQuote(root.string()) +
                                  " FIREBIRD_LOCK=" + ShellQuote((root / "lock").string()) +
                                  " FIREBIRD_TMP=" + ShellQuote((root / "tmp").string());
  // The security database, made by the embedded engine under the private configuration (once per
  // test program: its content is the same for every server).
  const std::string creation = "input /usr/share/firebird/3.0/security.sql;\ncommit;\n";
  const std::string password = "create or alter user " + user_ + " password '" + password_ +
                               "' using plugin Srp;\ncommit;\n";
  // The first argument spells out what the content depends on: the installation and both scripts.
  // The path of the security database differs for each server, so it is passed apart and stays out
  // of that text.
  MadeOnce("Firebird security database\n" + install + "\n" + creation + password, security, [&] {
    WriteFile(dir_.File("security.sql"),
              "create database '" + security + "' user 'SYSDBA';\n" + creation);
    // The two runs cannot be swapped: this one creates the security database, and the next one
    // connects to it to add the user with the password.
    RunCommand("env " + environment + " isql-fb -q -i " + ShellQuote(dir_.File("security.sql")));
    WriteFile(dir_.File("password.sql"), password);
    RunCommand("env " + environment + " isql-fb -q -user SYSDBA -i " +
               ShellQuote(dir_.File("password.sql")) + " " + ShellQuote(security));
  });
  Start();
}

void FirebirdServer::Start() {
  const fs::path root = dir_.Path() / "root";
  // env replaces itself with the program it starts, so the process that Stop() kills is the server
  // and not a wrapper around it.
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"env", "FIREBIRD=" + root.string(),
                               "FIREBIRD_LOCK=" + (root / "lock").string(),
                               "FIREBIRD_TMP=" + (root / "tmp").string(), "/usr/sbin/firebird"},
      ChildProcess::Output::kInherit);
  auto deadline = std::chrono::steady_clock::now() + kCeiling;
  // The process exists before it listens, so the port is tried every 20 ms. If the constructor
  // fails here, process_ is destroyed before dir_ (reverse order of declaration), which ends the
  // server before its folder goes.
  while (!Accepts(port_)) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the Firebird server did not come up on port " +
                               std::to_string(port_));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FirebirdServer::~FirebirdServer() {
  Stop();
}

void FirebirdServer::Stop() {
  // At once, like a server that went away: a polite stop may wait seconds for idle attachments.
  if (process_) process_->Kill();
  process_.reset();
}

void FirebirdServer::Restart() {
  Stop();
  Start();
}

}  // namespace orv::test
