#pragma once

// Key derivations of a PKCS#12 file (its MAC, its encrypted contents, its shrouded keys) run as
// many rounds as the file asks for, and a hostile file asks for billions: reading it would stall
// for minutes. Files asking for more than kMaxPkcs12Iterations rounds in any derivation are
// refused before that derivation runs.

#include <openssl/pkcs12.h>

#include <string_view>

namespace orv {

inline constexpr long kMaxPkcs12Iterations = 10'000'000;

// True when no derivation of the file asks for more than kMaxPkcs12Iterations rounds. Encrypted
// contents are opened with the password (their own count checked first) to reach the keys inside
// them; contents that do not open are left to the caller's reading, which then fails. An empty
// password is tried as no password too, as the reading does.
bool Pkcs12IterationsWithinLimit(const PKCS12* p12, std::string_view password);

}  // namespace orv
