#pragma once

// The XML-DSig namespace and algorithm identifiers that the signature writers, readers and the
// signer use.

#include <string_view>

namespace orv::xmldsig {

inline constexpr std::string_view kNamespace = "http://www.w3.org/2000/09/xmldsig#";
// Namespace of the RSA-SHA256 and RSA-SHA512 signature methods.
inline constexpr std::string_view kMoreNamespace = "http://www.w3.org/2001/04/xmldsig-more#";

inline constexpr std::string_view kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr std::string_view kEnvelopedSignature =
    "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

inline constexpr std::string_view kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
inline constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr std::string_view kRsaSha512 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";

inline constexpr std::string_view kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
inline constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr std::string_view kSha512 = "http://www.w3.org/2001/04/xmlenc#sha512";

}  // namespace orv::xmldsig
