#pragma once

// ICMP echo of a host (the point-of-sale database server before the copy between databases).

#include <functional>
#include <string_view>

#include "data/routines/event_log.h"

namespace orv {

// Opens an ICMP socket of the type (SOCK_DGRAM or SOCK_RAW); -1 with errno set when refused.
using IcmpSocketOpener = std::function<int(int type)>;
// socket(AF_INET, type, IPPROTO_ICMP).
int OpenIcmpSocket(int type);

// True when the host answers one echo request within 500 ms; "127.0.0.1" answers at once without
// a request. An unprivileged ICMP socket is tried first, then a raw one; when neither is allowed
// the answer is false and the reason goes to the event log. Every other failure (a name that does
// not resolve, a refused send, no reply) answers false.
bool PingHost(std::string_view host, const EventLog& log,
              const IcmpSocketOpener& open = OpenIcmpSocket);
// The same, logging to the event log beside the executable.
bool PingHost(std::string_view host);

}  // namespace orv
