#pragma once

// Whether the machine has a way to the internet: a network interface other than the loopback that
// is up and has a default route (IPv4 or IPv6). Read from the kernel's route tables; no packet is
// sent.

#include <set>
#include <string>
#include <string_view>

namespace orv {

// The decision on given tables: `ipv4Routes` as /proc/net/route, `ipv6Routes` as
// /proc/net/ipv6_route, `upInterfaces` the names of the interfaces that are up and running and not
// loopbacks. A default route counts when it is up, not a rejecting route and through one of those
// interfaces. Malformed lines are skipped.
bool HasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes,
                     const std::set<std::string>& upInterfaces);

// The same on this machine's tables; false when they cannot be read.
bool InternetConnected();

}  // namespace orv
