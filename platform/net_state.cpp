/*
 * Tells whether the machine has a way out to the internet without sending anything.
 * InternetConnected collects the interfaces that are running, then HasDefaultRoute looks in the
 * kernel's IPv4 and IPv6 route tables for a usable default route through one of them. A true
 * result means that such a route exists, not that any server answers.
 */
#include "platform/net_state.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace orv {
namespace {

constexpr std::uint32_t kRouteUp = 0x0001;      // RTF_UP
constexpr std::uint32_t kRouteReject = 0x0200;  // RTF_REJECT
constexpr std::size_t kMaxRouteTable = 1 << 20;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(std::move(w));
  return words;
}

bool Hex(const std::string& text, std::uint32_t& out) {
  // Eight digits are the most that fit in 32 bits. On failure `out` keeps its value.
  if (text.empty() || text.size() > 8) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  out = value;
  return true;
}

bool AllZeros(const std::string& text) {
  return !text.empty() && text.find_first_not_of('0') == std::string::npos;
}

// Flags 0003 pass; 0201 is up but rejects its traffic, so it does not count.
bool Usable(std::uint32_t flags) {
  return (flags & kRouteUp) != 0 && (flags & kRouteReject) == 0;
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask ...; the first line is the heading.
bool Ipv4Default(std::string_view table, const std::set<std::string>& up) {
  std::istringstream in{std::string(table)};
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto w = Words(line);
    std::uint32_t flags = 0;
    // Short or malformed lines are skipped, not treated as an error.
    if (w.size() < 8 || !Hex(w[3], flags)) continue;
    if (AllZeros(w[1]) && AllZeros(w[7]) && Usable(flags) && up.contains(w[0])) return true;
  }
  return false;
}

// Destination, prefix length, source, source prefix, next hop, metric, refcount, use, flags, iface.
bool Ipv6Default(std::string_view table, const std::set<std::string>& up) {
  std::istringstream in{std::string(table)};
  std::string line;
  while (std::getline(in, line)) {
    const auto w = Words(line);
    std::uint32_t flags = 0;
    if (w.size() < 10 || w[0].size() != 32 || !Hex(w[8], flags)) continue;
    if (AllZeros(w[0]) && AllZeros(w[1]) && Usable(flags) && up.contains(w[9])) return true;
  }
  return false;
}

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  // Files under /proc report no size, so reading goes on to the end or to the limit. A missing
  // file gives an empty text and thus no route.
  while (in && text.size() < kMaxRouteTable) {
    in.read(buffer, sizeof buffer);
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

}  // namespace

bool HasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes,
                     const std::set<std::string>& upInterfaces) {
  return Ipv4Default(ipv4Routes, upInterfaces) || Ipv6Default(ipv6Routes, upInterfaces);
}

bool InternetConnected() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  std::set<std::string> up;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    const unsigned flags = i->ifa_flags;
    // IFF_RUNNING leaves out interfaces that are enabled but have no link; loopback never leads
    // outside.
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
      up.insert(i->ifa_name);
  }
  ::freeifaddrs(list);
  if (up.empty()) return false;
  return HasDefaultRoute(ReadSmallFile("/proc/net/route"), ReadSmallFile("/proc/net/ipv6_route"),
                         up);
}

}  // namespace orv
