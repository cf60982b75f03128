// The internet check on route tables as the kernel writes them.

#include "platform/net_state.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

constexpr char kCabecalho[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Addresses are hexadecimal with the bytes reversed, so 010200C0 is 192.0.2.1. A zero destination
// with a zero mask is the default route, and flags 0003 mean up and through a gateway.
constexpr char kPadraoEth0[] = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
constexpr char kRedeLocal[] = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
constexpr char kPadraoWlan6[] =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "fe800000000000000000000000000001 00000400 00000002 00000000 00000003     wlan0\n";
// A default route by its zero prefix, but the 0200 bit in its flags rejects the traffic.
constexpr char kRejeitaLo6[] =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
// Prefix length 40 is hexadecimal for 64, so this is no default route.
constexpr char kLinkLocal6[] =
    "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 00000100 00000002 00000000 00000001     wlan0\n";

TEST(NetStateTest, ADefaultRouteThroughAnInterfaceThatIsUp) {
  // The default route is never first in either table, so the search has to go on past routes that
  // do not count.
  const std::string v4 = std::string(kCabecalho) + kRedeLocal + kPadraoEth0;
  const std::string v6 = std::string(kLinkLocal6) + kPadraoWlan6 + kRejeitaLo6;
  const struct {
    const char* caso;
    std::string ipv4, ipv6;
    // Names of the interfaces that are up; a default route counts only if its interface is among
    // them.
    std::set<std::string> ativas;
    bool conectada;
  } casos[] = {
      {"IPv4 default route on eth0", v4, "", {"eth0"}, true},
      {"IPv6 default route on wlan0", kCabecalho, v6, {"wlan0"}, true},
      {"eth0 down", v4, "", {"wlan0"}, false},
      {"only the local network",
       std::string(kCabecalho) + kRedeLocal,
       kLinkLocal6,
       {"eth0"},
       false},
      {"rejecting default route on lo", kCabecalho, kRejeitaLo6, {"eth0", "lo"}, false},
      {"default route not up",
       std::string(kCabecalho) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n",
       "",
       {"eth0"},
       false},
      {"no interface up", v4, v6, {}, false},
      {"empty tables", "", "", {"eth0"}, false},
      {"malformed lines",
       std::string(kCabecalho) + "eth0 zz\n\n" + "eth0\t00000000\n",
       "00 00 00\n",
       {"eth0"},
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    EXPECT_EQ(HasDefaultRoute(c.ipv4, c.ipv6, c.ativas), c.conectada);
  }
}

}  // namespace
}  // namespace orv
