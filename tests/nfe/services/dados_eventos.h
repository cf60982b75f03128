#pragma once

// Access keys, parties and the moment the event tests share.

#include "dfe/time/date_time.h"

namespace orv::test {

// NF-e of SP (series 1), NFC-e of SP and NF-e of RJ, all of the company 11222333000181; an NF-e
// of an individual emitter (series 920, CPF 529.982.247-25); an NF-e of AM.
inline constexpr const char* kChaveSP = "35240511222333000181550010000000011123456782";
inline constexpr const char* kChaveNFCe = "35240511222333000181650010000000021123456782";
inline constexpr const char* kChaveRJ = "33240511222333000181550010000000041123456780";
inline constexpr const char* kChaveCPF = "35240500052998224725559200000000011123456780";
inline constexpr const char* kChaveAM = "13240511222333000181550010000000031123456780";
// The company and a recipient.
inline constexpr const char* kCNPJ = "11222333000181";
inline constexpr const char* kCNPJDestinatario = "34028316000103";
// Protocol of the authorisation the cancellations refer to.
inline constexpr const char* kProtocolo = "135240000123456";

inline const TDateTime kMomento = EncodeDateTime(2024, 5, 2, 10, 0, 0, 0);

}  // namespace orv::test
