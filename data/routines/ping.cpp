/*
 * Checks whether a host answers an ICMP echo. The name is resolved to IPv4, a socket is opened,
 * one request is built and sent, and incoming packets are examined until one matches or the time
 * runs out. The kind of socket obtained decides how replies are parsed and matched, so that choice
 * is carried through to the end. Failures end in false, and only the refusal of both socket kinds
 * is logged.
 */
#include "data/routines/ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/clock.h"

namespace orv {
namespace {

constexpr std::chrono::milliseconds kReplyTimeout{500};
constexpr std::size_t kPayloadSize = 32;

// Closes the descriptor on every way out of the ping, exceptions included. Copying is disabled
// because two owners would close the same descriptor twice.
class SocketHandle {
 public:
  explicit SocketHandle(int fd) : fd_(fd) {}
  ~SocketHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Complement of the ones' complement sum of big-endian 16-bit words. Carries above 16 bits are
// folded back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, whose complement is 0. An odd last byte
// counts as the high half of a word.
std::uint16_t InternetChecksum(const unsigned char* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (size % 2 != 0) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::string ErrorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

bool ResolveIPv4(std::string_view host, sockaddr_in& address) {
  addrinfo hints{};
  // Restricting the lookup to IPv4 guarantees that the address found has the size of sockaddr_in
  // copied below. The first result is used.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0)
    return false;
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  return true;
}

// An echo reply to our request: the ICMP message (after the IP header on a raw socket) has type 0
// and our sequence number, and on a raw socket also our identifier and the target as source.
bool IsOurReply(const unsigned char* packet, std::size_t size, bool raw, const sockaddr_in& from,
                const sockaddr_in& target, std::uint16_t id, std::uint16_t sequence) {
  if (raw) {
    // The length is checked before the header is touched, as the next line reads its first byte.
    if (from.sin_addr.s_addr != target.sin_addr.s_addr || size < 20) return false;
    // The low four bits give the header length in 32-bit words: 0x45 means 5 words, 20 bytes.
    const std::size_t headerSize = (packet[0] & 0x0F) * 4u;
    if (headerSize < 20 || size < headerSize) return false;
    packet += headerSize;
    size -= headerSize;
  }
  if (size < 8 || packet[0] != ICMP_ECHOREPLY) return false;
  const std::uint16_t replyId = static_cast<std::uint16_t>((packet[4] << 8) | packet[5]);
  const std::uint16_t replySequence = static_cast<std::uint16_t>((packet[6] << 8) | packet[7]);
  // Without a raw socket the identifier is not compared, because the kernel replaces the one
  // written in the request.
  return replySequence == sequence && (!raw || replyId == id);
}

}  // namespace

int OpenIcmpSocket(int type) {
  return ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
}

bool PingHost(std::string_view host, const EventLog& log, const IcmpSocketOpener& open) {
  // Only this exact text takes the shortcut; "localhost", for example, goes through a real
  // request.
  if (host == "127.0.0.1") return true;
  try {
    sockaddr_in target{};
    if (!ResolveIPv4(host, target)) return false;

    bool raw = false;
    int fd = open(SOCK_DGRAM);
    // Saved at once, since the second attempt may overwrite errno and the log line reports both
    // reasons.
    const int dgramError = errno;
    if (fd < 0) {
      raw = true;
      fd = open(SOCK_RAW);
      if (fd < 0) {
        const int rawError = errno;
        log.Write("PingHost",
                  "Sem permissão para enviar ping a " + std::string(host) +
                      ": o sistema recusou os sockets ICMP",
                  "SOCK_DGRAM: " + ErrorText(dgramError) + "; SOCK_RAW: " + ErrorText(rawError));
        return false;
      }
    }
    const SocketHandle socket(fd);

    // The kernel sets the identifier of an unprivileged socket itself.
    const auto id = static_cast<std::uint16_t>(::getpid());
    // A random sequence number keeps a late reply to an earlier ping from being taken for this
    // one.
    const auto sequence = static_cast<std::uint16_t>(SystemRandom().Next(0x10000));
    // Starts all zero, so the checksum bytes 2 and 3 count as zero while the sum is taken.
    std::array<unsigned char, 8 + kPayloadSize> request{};
    request[0] = ICMP_ECHO;
    request[4] = static_cast<unsigned char>(id >> 8);
    request[5] = static_cast<unsigned char>(id);
    request[6] = static_cast<unsigned char>(sequence >> 8);
    request[7] = static_cast<unsigned char>(sequence);
    for (std::size_t i = 0; i < kPayloadSize; ++i)
      request[8 + i] = static_cast<unsigned char>('a' + i % 23);
    // Computed last, because it covers the header fields and the payload.
    const std::uint16_t checksum = InternetChecksum(request.data(), request.size());
    request[2] = static_cast<unsigned char>(checksum >> 8);
    request[3] = static_cast<unsigned char>(checksum);

    if (::sendto(socket.get(), request.data(), request.size(), 0,
                 reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0)
      return false;

    // One fixed deadline for the whole loop: unrelated packets and interrupted calls use up the
    // time left instead of restarting it.
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    std::array<unsigned char, 1500> reply{};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd wait{socket.get(), POLLIN, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t received = ::recvfrom(socket.get(), reply.data(), reply.size(), 0,
                                          reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (received < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      // A packet that does not match is dropped and the wait goes on; a raw socket also receives
      // ICMP traffic meant for others.
      if (IsOurReply(reply.data(), static_cast<std::size_t>(received), raw, from, target, id,
                     sequence))
        return true;
    }
  } catch (...) {
    return false;
  }
}

bool PingHost(std::string_view host) {
  return PingHost(host, EventLog());
}

}  // namespace orv
