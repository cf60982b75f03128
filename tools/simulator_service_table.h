#pragma once

// The service-address table that sends every NF-e/NFC-e service to the local tax-authority
// simulator (tools/sefaz-simulator), for the tests and the demonstration installation.

#include <string>
#include <string_view>

namespace orv {

// INI text with CRLF line ends sending every service of both models and both environments to
// `baseUrl` + "/<authority>/<service path>": the states with their own authoriser to their own
// path, the others redirected ("Usar") to SVRS or SVAN as the authorities do, the contingency
// authorisers and the national environment (events and distribution) to theirs; NFC-e sections
// also carry QR-code and consultation addresses.
std::string SimulatorServiceTable(std::string_view baseUrl);

}  // namespace orv
