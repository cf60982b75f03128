/*
 * Keeps one TCP socket bound for the object's whole life, so the number Port() gives stays
 * reserved and a connection to it is refused instead of reaching some other program.
 */
#pragma once

// A port on 127.0.0.1 where nothing accepts connections (bound, not listening), for tests of
// unreachable servers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orv::test {

class ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      // A destructor does not run for an object whose constructor throws, so the socket is closed
      // here.
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("no closed port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

}  // namespace orv::test
