/*
 * Sends one HTTP or HTTPS request at a time per set of curl handles and turns libcurl and OpenSSL
 * failures into HttpError. A send is checked first, then takes the handles out of the shared
 * HttpConnections, runs with a Transfer on the stack that the curl callbacks fill, and puts the
 * handles back only if it succeeds. Connections are reused only while identity, trust files, TLS
 * range and proxy stay the same. An abort from another thread reaches a running send through a
 * flag, a mutex-guarded pointer and a wake-up of the poll. Client identities read from PKCS#12 or
 * PEM and proxy settings read from the environment are prepared separately and arrive inside the
 * request.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "platform/curl_global.h"
#include "platform/durable_file.h"
#include "platform/pkcs12_limits.h"
#include "platform/trust_stores.h"

namespace orv {

namespace {

// --- OpenSSL helpers -------------------------------------------------------------------------

[[noreturn]] void ThrowIdentityError(const std::string& what) {
  throw HttpError(http_error::kClientCertificateError, what + ": " + TakeOpenSslErrors());
}

// Takes over one reference that the caller owns. Code that only borrows the certificate has to
// call X509_up_ref first, as the TlsClientIdentity constructor does, or it is freed twice. A null
// argument gives a pointer that tests false.
std::shared_ptr<X509> ShareX509(X509* certificate) {
  return std::shared_ptr<X509>(certificate, X509_free);
}

// Takes over the caller's reference, under the same rule as ShareX509.
std::shared_ptr<EVP_PKEY> ShareKey(EVP_PKEY* key) {
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The BIO reads the bytes in place without copying them, so they must outlive it.
BioPtr MemoryBio(std::string_view bytes) {
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) ThrowIdentityError("BIO_new_mem_buf");
  return bio;
}

// Password callback for PEM keys: never prompts, hands over the given password.
int PemPassword(char* buffer, int size, int /*rwflag*/, void* userdata) {
  const auto* password = static_cast<const std::string*>(userdata);
  // A password that does not fit is an error and is not cut short, since a shortened one would
  // only look like a wrong password. No terminator is written, because OpenSSL goes by the
  // returned length.
  if (password->size() > static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, password->data(), password->size());
  return static_cast<int>(password->size());
}

// --- curl helpers ----------------------------------------------------------------------------

void GlobalInit() {
  if (!CurlGlobalInit()) throw HttpError(http_error::kInternalError, "curl_global_init failed");
}

struct CurlCodeRow {
  CURLcode curl;
  int internal;
};

// libcurl result codes and the internal codes they become; others give kInternalError.
constexpr CurlCodeRow kCurlCodes[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, http_error::kUnrecognizedScheme},
    {CURLE_URL_MALFORMAT, http_error::kInvalidUrl},
    {CURLE_COULDNT_RESOLVE_PROXY, http_error::kHostNotFound},
    {CURLE_COULDNT_RESOLVE_HOST, http_error::kHostNotFound},
    {CURLE_COULDNT_CONNECT, http_error::kConnectionRefused},
    {CURLE_OUT_OF_MEMORY, http_error::kOutOfMemory},
    {CURLE_OPERATION_TIMEDOUT, http_error::kTimedOut},
    {CURLE_ABORTED_BY_CALLBACK, http_error::kAborted},
    {CURLE_SEND_ERROR, http_error::kConnectionReset},
    {CURLE_RECV_ERROR, http_error::kConnectionReset},
    {CURLE_GOT_NOTHING, http_error::kInvalidServerResponse},
    {CURLE_WEIRD_SERVER_REPLY, http_error::kInvalidServerResponse},
    {CURLE_SSL_CONNECT_ERROR, http_error::kSecureChannelError},
    {CURLE_SSL_CIPHER, http_error::kSecureChannelError},
    {CURLE_SSL_ENGINE_NOTFOUND, http_error::kSecureChannelError},
    {CURLE_SSL_ENGINE_SETFAILED, http_error::kSecureChannelError},
    {CURLE_SSL_ENGINE_INITFAILED, http_error::kSecureChannelError},
    {CURLE_SSL_SHUTDOWN_FAILED, http_error::kSecureChannelError},
    {CURLE_SSL_CACERT_BADFILE, http_error::kSecureChannelError},
    {CURLE_SSL_CRL_BADFILE, http_error::kSecureChannelError},
    {CURLE_SSL_ISSUER_ERROR, http_error::kSecureChannelError},
    {CURLE_USE_SSL_FAILED, http_error::kSecureChannelError},
    {CURLE_PEER_FAILED_VERIFICATION, http_error::kServerCertificateInvalid},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, http_error::kServerCertificateInvalid},
    {CURLE_SSL_INVALIDCERTSTATUS, http_error::kServerCertificateInvalid},
    {CURLE_SSL_CERTPROBLEM, http_error::kClientCertificateError},
    {CURLE_PROXY, http_error::kProxyRefused},
};

// Scans the table for the code. CURLE_WRITE_ERROR has no row, so a body stopped by OnBody would
// come out as kInternalError; SendWith picks the code for that case itself.
int InternalCodeFor(CURLcode code) {
  for (const auto& row : kCurlCodes) {
    if (row.curl == code) return row.internal;
  }
  return http_error::kInternalError;
}

// Gives the constant for the lowest version. SendWith shifts the same value left by 16 bits to get
// the highest one, so Any has to stay CURL_SSLVERSION_DEFAULT, which is zero and sets no bound in
// either half.
long CurlTlsVersion(TlsVersion version) {
  switch (version) {
    case TlsVersion::Any:
      return CURL_SSLVERSION_DEFAULT;
    case TlsVersion::Tls1_0:
      return CURL_SSLVERSION_TLSv1_0;
    case TlsVersion::Tls1_1:
      return CURL_SSLVERSION_TLSv1_1;
    case TlsVersion::Tls1_2:
      return CURL_SSLVERSION_TLSv1_2;
    case TlsVersion::Tls1_3:
      return CURL_SSLVERSION_TLSv1_3;
  }
  return CURL_SSLVERSION_DEFAULT;
}

// Compares without regard to ASCII case and independently of the locale. The sizes are compared
// first because std::equal reads as many characters from b as a has.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// The length 3 is spelled out because a view made from the bare literal would end before its NUL.
// A line break would start another header line, and a NUL would cut the text where it is passed on
// as a C string.
bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

[[noreturn]] void ThrowInvalid(const std::string& what) {
  throw HttpError(http_error::kInvalidRequest, what);
}

// Throws kInvalidRequest for input that cannot be sent as given. Send calls it before taking the
// kept handles, so a refused request does not cost the open connections.
void CheckRequest(const HttpRequest& request) {
  if (!IsToken(request.method)) ThrowInvalid("invalid HTTP method \"" + request.method + "\"");
  if (request.url.empty() || HasLineBreakOrNul(request.url)) ThrowInvalid("invalid URL");
  for (const auto& [name, value] : request.headers) {
    if (!IsToken(name)) ThrowInvalid("invalid header name \"" + name + "\"");
    if (HasLineBreakOrNul(value)) ThrowInvalid("line break in the value of header " + name);
  }
  // The bounds are compared only when both are set, and the comparison relies on the TlsVersion
  // enumerators being declared in ascending order.
  if (request.tlsMin != TlsVersion::Any && request.tlsMax != TlsVersion::Any &&
      request.tlsMin > request.tlsMax) {
    ThrowInvalid("lowest TLS version above the highest");
  }
  // libcurl reads a limit of -1 as unlimited, so negative values are stopped here.
  if (request.maxRedirects < 0) ThrowInvalid("negative redirection limit");
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// curl_slist_append returns the head of the list, which is the old pointer unless the list was
// empty. The old pointer is therefore released before reset, which would otherwise free the list
// just extended. On failure the old list is still owned and gets freed.
void Append(SlistPtr& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw HttpError(http_error::kOutOfMemory, "curl_slist_append failed");
  (void)list.release();
  list.reset(grown);
}

// The caller's lines, plus blank overrides that keep curl from adding lines of its own.
SlistPtr BuildHeaderList(const HttpHeaders& headers) {
  SlistPtr list;
  for (const auto& [name, value] : headers) {
    // "Name:" would remove the line; "Name;" sends it with an empty value.
    Append(list, value.empty() ? name + ";" : name + ": " + value);
  }
  // Left alone, libcurl adds an Accept line, a form Content-Type to a POST, and for some bodies an
  // Expect line that makes it wait for an interim answer. A line such as "Accept:" with nothing
  // after the colon takes its own out.
  for (const char* suppressed : {"Accept", "Content-Type", "Expect"}) {
    // The names are compared without regard to case, so a caller's "content-type" counts as given
    // and is not followed by a line that suppresses it.
    bool given = std::any_of(headers.begin(), headers.end(),
                             [&](const auto& header) { return IEquals(header.first, suppressed); });
    if (!given) Append(list, std::string(suppressed) + ":");
  }
  return list;
}

// Line ends are trimmed only at the back, where header lines from libcurl carry them. The result
// points into the argument's storage.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

// --- Proxy from the environment --------------------------------------------------------------

namespace {

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Turns each % followed by two hex digits into one byte: "%41" gives 4 * 16 + 1 = 65, the letter
// A. A % without two hex digits after it stays as it is, so "50%" is unchanged, and a plus sign is
// not turned into a space.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Scheme (lower case, empty when none), host (without the brackets of an IPv6 address) and the
// rest of the authority of a URL.
struct UrlAuthority {
  std::string scheme;
  std::string userInfo;
  std::string host;
  std::string port;
};

// Splits without validating: "u:p@h:81/x" gives user info "u:p", host "h" and port "81". Missing
// parts stay empty, and the port remains text for the caller to parse.
UrlAuthority AuthorityOf(std::string_view url) {
  UrlAuthority parts;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    parts.scheme = LowerAscii(url.substr(0, scheme));
    url.remove_prefix(scheme + 3);
  }
  // The path, query and fragment go first, so that an @ or a colon in them is not taken for part
  // of the authority.
  url = url.substr(0, url.find_first_of("/?#"));
  // The last @ ends the user info, so an unescaped @ inside a password stays in the password.
  if (const auto at = url.rfind('@'); at != std::string_view::npos) {
    parts.userInfo = std::string(url.substr(0, at));
    url.remove_prefix(at + 1);
  }
  if (url.starts_with('[')) {
    const auto close = url.find(']');
    // For "[::1]:81" the bracket closes at index 4, so the host is the 3 characters from index 1
    // and ":81" is left for the port. Without a closing bracket everything after the opening one
    // becomes the host.
    parts.host = std::string(url.substr(1, close == std::string_view::npos ? close : close - 1));
    url.remove_prefix(close == std::string_view::npos ? url.size() : close + 1);
    if (url.starts_with(':')) parts.port = std::string(url.substr(1));
  } else if (const auto colon = url.rfind(':'); colon != std::string_view::npos) {
    parts.host = std::string(url.substr(0, colon));
    parts.port = std::string(url.substr(colon + 1));
  } else {
    parts.host = std::string(url);
  }
  return parts;
}

// True when the no_proxy list names the host.
bool Bypassed(std::string_view list, const std::string& host) {
  // Both sides are lowered, since host names do not depend on case.
  const std::string name = LowerAscii(host);
  while (!list.empty()) {
    // Without a comma, find returns npos: substr then takes the rest of the list and remove_prefix
    // empties it, which ends the loop.
    const auto comma = list.find(',');
    std::string entry = LowerAscii(TrimBlanks(list.substr(0, comma)));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    if (entry == "*") return true;
    if (entry.starts_with('[')) {
      entry = entry.substr(1, entry.find(']') - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      entry = entry.substr(0, entry.find(':'));
    }
    while (entry.starts_with('.')) entry.erase(0, 1);
    // Nothing between two commas, or only dots, names no host. Compared below, an empty entry
    // would match an empty host and any name that ends in a dot.
    if (entry.empty()) continue;
    // A suffix counts only at a label boundary. With the entry "b.c", the host "a.b.c" has a dot
    // at index 5 - 3 - 1 = 1 and matches, while "xb.c" has an x at index 0 and does not.
    if (name == entry || (name.size() > entry.size() && name.ends_with(entry) &&
                          name[name.size() - entry.size() - 1] == '.'))
      return true;
  }
  return false;
}

}  // namespace

// Picks the proxy for a URL from the usual environment variables. An empty result means a direct
// connection, either because nothing is set or because the no_proxy list names the host.
HttpProxy ProxyFromEnvironment(std::string_view url, const EnvironmentLookup& getenv) {
  // An empty lookup function falls back to the process environment. The views point at the strings
  // returned, and the setting is still read after the no_proxy lookups, so a custom lookup must
  // keep earlier results valid.
  const auto lookup = [&getenv](const char* name) -> std::string_view {
    const char* value = getenv ? getenv(name) : std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
  };
  const UrlAuthority target = AuthorityOf(url);
  const bool https = target.scheme == "https";
  static constexpr const char* kHttpsNames[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                "ALL_PROXY"};
  // HTTP_PROXY in capitals is not read, because under CGI a variable of that name carries the
  // Proxy header of the incoming request.
  static constexpr const char* kHttpNames[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
  std::string_view setting;
  for (const char* name : https ? std::span<const char* const>(kHttpsNames)
                                : std::span<const char* const>(kHttpNames)) {
    // A variable that is set but blank counts as unset and the next name is tried, so a blank
    // https_proxy does not switch off all_proxy.
    setting = TrimBlanks(lookup(name));
    if (!setting.empty()) break;
  }
  if (setting.empty()) return {};
  std::string_view noProxy = lookup("no_proxy");
  if (noProxy.empty()) noProxy = lookup("NO_PROXY");
  if (Bypassed(noProxy, target.host)) return {};

  const UrlAuthority proxy = AuthorityOf(setting);
  HttpProxy result;
  // AuthorityOf took the brackets off an IPv6 address; they go back on because libcurl expects
  // them in a proxy name.
  const std::string host =
      proxy.host.find(':') != std::string::npos ? "[" + proxy.host + "]" : proxy.host;
  result.host = proxy.scheme.empty() || proxy.scheme == "http" ? host : proxy.scheme + "://" + host;
  int port = 0;
  // The whole text has to be a number. Empty text, "81x" and a value too large for an int all give
  // port 80.
  const auto [end, error] =
      std::from_chars(proxy.port.data(), proxy.port.data() + proxy.port.size(), port);
  result.port = error == std::errc() && end == proxy.port.data() + proxy.port.size() ? port : 80;
  const auto colon = proxy.userInfo.find(':');
  // The split at the colon comes before decoding, so an escaped colon can be part of the name:
  // "a%3Ab:c" gives user "a:b" and password "c". Without a colon the whole text is the user.
  result.user = PercentDecoded(std::string_view(proxy.userInfo).substr(0, colon));
  if (colon != std::string::npos)
    result.password = PercentDecoded(std::string_view(proxy.userInfo).substr(colon + 1));
  return result;
}

// --- TlsClientIdentity ---------------------------------------------------------------------

TlsClientIdentity::TlsClientIdentity(X509* certificate, EVP_PKEY* key,
                                     const std::vector<X509*>& chain) {
  if (certificate == nullptr || key == nullptr) {
    throw HttpError(http_error::kClientCertificateError, "client certificate without key");
  }
  // The constructor takes references of its own to the certificate, the key and the chain links,
  // and the caller keeps and later frees its own.
  X509_up_ref(certificate);
  certificate_ = ShareX509(certificate);
  EVP_PKEY_up_ref(key);
  key_ = ShareKey(key);
  for (X509* link : chain) {
    if (link == nullptr) continue;
    X509_up_ref(link);
    chain_.push_back(ShareX509(link));
  }
}

TlsClientIdentity TlsClientIdentity::FromPkcs12(std::string_view der, std::string_view password) {
  BioPtr bio = MemoryBio(der);
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr),
                                                      PKCS12_free);
  if (!p12) ThrowIdentityError("PKCS#12 data not readable");
  // PKCS12_parse runs as many key-derivation rounds as the data asks for, so the count has to be
  // checked before it; afterwards the time would already be spent.
  if (!Pkcs12IterationsWithinLimit(p12.get(), password)) {
    throw HttpError(http_error::kClientCertificateError, "PKCS#12 data refused: more than " +
                                                             std::to_string(kMaxPkcs12Iterations) +
                                                             " key-derivation rounds");
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* extra = nullptr;
  // PKCS12_parse wants a C string, and a string_view need not end in a NUL.
  const std::string pass(password);
  if (PKCS12_parse(p12.get(), pass.c_str(), &key, &certificate, &extra) != 1) {
    ThrowIdentityError("PKCS#12 data not opened (wrong password?)");
  }
  TlsClientIdentity identity;
  // The key and the certificate are adopted before the checks below, so they are freed when one of
  // those throws.
  identity.key_ = ShareKey(key);
  identity.certificate_ = ShareX509(certificate);
  for (int i = 0; extra != nullptr && i < sk_X509_num(extra); ++i) {
    identity.chain_.push_back(ShareX509(sk_X509_value(extra, i)));  // takes the stack's reference
  }
  // Frees only the stack itself. The certificates in it now belong to chain_, and sk_X509_pop_free
  // would release them a second time.
  sk_X509_free(extra);
  // PKCS12_parse also succeeds on data that holds no key or no certificate and leaves that pointer
  // null.
  if (!identity.certificate_ || !identity.key_) {
    throw HttpError(http_error::kClientCertificateError,
                    "PKCS#12 data without certificate and private key");
  }
  return identity;
}

// The first certificate in the text is the client's own and the ones after it become the chain, in
// their order. Both texts may be the same string, since the PEM reader skips blocks of another
// kind. Whether key and certificate belong together is checked only in OnSslContext.
TlsClientIdentity TlsClientIdentity::FromPem(std::string_view certificatesPem,
                                             std::string_view keyPem, std::string_view password) {
  TlsClientIdentity identity;
  BioPtr certificates = MemoryBio(certificatesPem);
  identity.certificate_ =
      ShareX509(PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr));
  if (!identity.certificate_) ThrowIdentityError("PEM certificate not readable");
  while (X509* link = PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr)) {
    identity.chain_.push_back(ShareX509(link));
  }
  ERR_clear_error();  // the end of the certificates reads as an error

  BioPtr keyBio = MemoryBio(keyPem);
  // PemPassword casts its user data to a std::string, so the password is copied into one that
  // lives through the call.
  std::string pass(password);
  identity.key_ = ShareKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, PemPassword, &pass));
  if (!identity.key_) ThrowIdentityError("PEM private key not readable (wrong password?)");
  return identity;
}

// --- CurlHttpClient ------------------------------------------------------------------------

// Status codes of the redirection answers libcurl follows (as text, from the status line).
constexpr std::string_view kRedirectionCodes[] = {"301", "302", "303", "307", "308"};

// State of one send, reached from the curl callbacks.
struct CurlHttpClient::Transfer {
  // These three are borrowed. The Transfer lives on the stack of SendWith while the easy handle
  // goes on holding pointers to it afterwards; the curl_easy_reset of the next send clears them.
  const HttpRequest* request = nullptr;
  CurlHttpClient* client = nullptr;
  CURLM* multi = nullptr;
  HttpResponse response;
  std::string callbackError;  // set when the TLS set-up or the body callback fails
  bool responseTooLarge = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::uint64_t received = 0;            // bytes of headers and bodies so far (progress)
  std::string systemFile, systemFolder;  // the authorities libcurl would load

  // libcurl repeats a request on a new connection when a kept one ends without a response, though
  // the server may have read it whole. The body goes out through OnRead, not as one block: its
  // calls prove whether it was offered to a connection, and libcurl must rewind it (OnSeek)
  // before sending it again. Once it was offered, a new connection (OnOpenSocket) and a rewind
  // are refused, except one of each per redirection answer the client follows.
  std::size_t bodyOffset = 0;
  bool bodyOffered = false;  // OnRead was called
  int attempts = 0;          // requests about to go out on a connection (OnPrerequest)
  int redirections = 0;      // redirection answers the client follows
  // Rewinds granted after the body was offered. OnSeek keeps this from passing redirections.
  int rewinds = 0;
  // Tells SendWith that a callback refused a repeat, so that it reports this in place of the
  // secondary error libcurl makes of it.
  bool repeatRefused = false;

  // See HttpError::BodyMayHaveLeft.
  bool BodyMayHaveLeft(CURL* easy) const {
    // With a body, only the body counts: headers alone may have gone out and the answer is still
    // false. Without one the headers are the whole request, so a single attempt is enough. A
    // refused connection gives false, as OnPrerequest was not reached.
    curl_off_t uploaded = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    return bodyOffered || uploaded > 0 || (request->body.empty() && attempts > 0);
  }

  // libcurl calls this once for each complete header line and stops the transfer unless the full
  // size is returned. The blank line that ends the headers has no colon and falls through every
  // branch.
  static size_t OnHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<Transfer*>(userdata);
    std::string_view line(data, size * count);
    HttpResponse& response = self->response;
    const bool statusLine = line.starts_with("HTTP/");
    self->received += line.size();
    // A new response (after a redirection or an interim answer) replaces the previous one.
    if (statusLine) {
      response.statusLine = std::string(TrimBlanks(line));
      response.headers.clear();
      response.body.clear();
      const auto space = line.find(' ');
      // In "HTTP/1.1 302 Found" the space is at index 8, so the code is the 3 characters from
      // index 9. Each redirection counted here lets OnSeek and OnOpenSocket grant one more repeat.
      const std::string_view code =
          space == std::string_view::npos ? std::string_view() : line.substr(space + 1, 3);
      if (self->request->followRedirects &&
          std::ranges::find(kRedirectionCodes, code) != std::end(kRedirectionCodes))
        ++self->redirections;
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // A line that starts with a blank continues the previous header and is joined to it with one
      // space. With no header before it, it is dropped.
      if (!response.headers.empty()) {
        response.headers.back().second += " ";
        response.headers.back().second += TrimBlanks(line);
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Only the first colon separates, so a value may contain others. Repeated names stay
      // separate entries in the order they arrived.
      response.headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                                    std::string(TrimBlanks(line.substr(colon + 1))));
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<Transfer*>(userdata);
    const std::size_t limit = self->request->maxResponseBytes;
    // Checked before appending, so the stored body does not pass the limit: with a limit of 10 and
    // 8 bytes stored, a block of 3 is refused whole. A limit of 0 means none.
    if (limit > 0 && self->response.body.size() + size * count > limit) {
      self->callbackError = "response body larger than " + std::to_string(limit) + " bytes";
      self->responseTooLarge = true;
      return 0;  // the transfer stops with a write error
    }
    self->received += size * count;
    self->response.body.append(data, size * count);
    return size * count;
  }

  static size_t OnRead(char* buffer, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<Transfer*>(userdata);
    // Set even when no byte is copied, because being asked already shows that the body was offered
    // to a connection.
    self->bodyOffered = true;
    const std::string& body = self->request->body;
    // The offset is at most the body size, a bound OnSeek also keeps, so the subtraction does not
    // wrap. With 10 bytes, offset 8 and room for 16, this call gives 2 and the next gives 0, which
    // tells libcurl the body has ended.
    const std::size_t length = std::min(size * count, body.size() - self->bodyOffset);
    std::memcpy(buffer, body.data() + self->bodyOffset, length);
    self->bodyOffset += length;
    return length;
  }

  static int OnSeek(void* userdata, curl_off_t offset, int origin) {
    auto* self = static_cast<Transfer*>(userdata);
    if (origin != SEEK_SET || offset < 0 ||
        static_cast<std::uint64_t>(offset) > self->request->body.size())
      return CURL_SEEKFUNC_CANTSEEK;
    // Without a redirection, 0 >= 0 refuses the first rewind. After one 307 answer, 0 >= 1 is
    // false and the rewind is granted; a second one meets 1 >= 1 and is refused.
    if (self->bodyOffered && self->rewinds >= self->redirections) {
      self->repeatRefused = true;
      return CURL_SEEKFUNC_FAIL;
    }
    // Rewinds before the body was first offered repeat nothing and are not counted.
    if (self->bodyOffered) ++self->rewinds;
    self->bodyOffset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  static curl_socket_t OnOpenSocket(void* userdata, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<Transfer*>(userdata);
    // Until the body is offered, sockets open freely, so several addresses can be tried.
    // Afterwards, one attempt and no redirection (1 > 0) refuses a new one, while one attempt and
    // one redirection (1 > 1) allows it. A request without a body does not call OnRead and is
    // therefore not held back.
    if (self->bodyOffered && self->attempts > self->redirections) {
      self->repeatRefused = true;
      return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype, address->protocol);
  }

  // libcurl calls this once a connection is ready and before the request goes out, on reused
  // connections too, so attempts counts requests and not sockets.
  static int OnPrerequest(void* userdata, char*, char*, int, int) {
    ++static_cast<Transfer*>(userdata)->attempts;
    return CURL_PREREQFUNC_OK;
  }

  // A value other than zero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which becomes
  // kAborted. libcurl calls this only because CURLOPT_NOPROGRESS is set to 0.
  static int OnProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(userdata)->client->aborted_.load() ? 1 : 0;
  }

  // Gives the connection the verification store (the system's authorities and the extra CAs,
  // loaded once while their files stay the same) and installs the client certificate.
  static CURLcode OnSslContext(CURL*, void* sslContext, void* userdata) {
    auto* self = static_cast<Transfer*>(userdata);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    const HttpRequest& request = *self->request;
    if (request.verifyPeer) {
      const X509StorePtr store = TrustStores().For(self->systemFile, self->systemFolder,
                                                   request.caFile, self->callbackError);
      if (!store) return CURLE_SSL_CACERT_BADFILE;
      // The set1 form takes a reference of its own, so the local pointer may go while the
      // connection still uses the store.
      SSL_CTX_set1_cert_store(context, store.get());
    }
    const TlsClientIdentity& identity = request.clientIdentity;
    if (identity.Empty()) return CURLE_OK;
    // The steps stop at the first failure, which leaves its errors in the OpenSSL queue for the
    // message below. The last one confirms that the key belongs to the certificate.
    bool installed = SSL_CTX_use_certificate(context, identity.Certificate()) == 1 &&
                     SSL_CTX_use_PrivateKey(context, identity.Key()) == 1 &&
                     SSL_CTX_check_private_key(context) == 1;
    for (const auto& link : identity.Chain()) {
      // The add1 form takes its own reference and leaves the identity's intact, so the same
      // identity can serve further connections.
      installed = installed && SSL_CTX_add1_chain_cert(context, link.get()) == 1;
    }
    if (!installed) {
      self->callbackError = "client certificate not usable: " + TakeOpenSslErrors();
      return CURLE_SSL_CERTPROBLEM;
    }
    return CURLE_OK;
  }
};

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

long StatusOf(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// curl_easy_setopt is variadic and converts nothing, so T must be exactly the type the option
// expects. That is why callers write 1L and cast to long or curl_off_t; a plain int could be read
// wrongly.
template <typename T>
void SetOption(CURL* easy, CURLoption option, T value) {
  if (CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) {
    throw HttpError(InternalCodeFor(code), curl_easy_strerror(code));
  }
}

// Seconds a connection stays usable after its last send: long enough for the exchanges of one
// document, short of the servers' own idle limits, so that a send does not meet a connection the
// server is closing.
constexpr long kConnectionIdleSeconds = 5;

// What a connection was set up with; a send with anything else needs connections of its own.
struct ConnectionSetup {
  // libcurl cannot see what the TLS callback installs, so by itself it could reuse a connection
  // opened with another client certificate or other authorities. Whatever the callback or the
  // proxy set-up depends on belongs here and in SameAs.
  TlsClientIdentity identity;
  bool verifyPeer = true;
  std::string caFile;
  // The stamps make a trust file that was changed under the same name count as a different set-up.
  FileStamp systemStamp, caStamp;
  TlsVersion tlsMin = TlsVersion::Any, tlsMax = TlsVersion::Any;
  std::string proxyHost, proxyUser, proxyPassword;
  int proxyPort = 0;

  bool SameAs(const ConnectionSetup& other) const {
    // The same certificates and key, also when read again into new objects.
    const auto sameCertificate = [](X509* a, X509* b) {
      return a == b || (a != nullptr && b != nullptr && X509_cmp(a, b) == 0);
    };
    const auto sameIdentity = [&](const TlsClientIdentity& a, const TlsClientIdentity& b) {
      if (!sameCertificate(a.Certificate(), b.Certificate()) ||
          a.Chain().size() != b.Chain().size())
        return false;
      // EVP_PKEY_eq returns 0 or a negative value for keys that differ or cannot be compared, so
      // only 1 counts as equal.
      if (a.Key() != b.Key() &&
          (a.Key() == nullptr || b.Key() == nullptr || EVP_PKEY_eq(a.Key(), b.Key()) != 1))
        return false;
      // The chains are compared position by position, so the same certificates in another order
      // count as different and open new connections.
      for (std::size_t i = 0; i < a.Chain().size(); ++i)
        if (!sameCertificate(a.Chain()[i].get(), b.Chain()[i].get())) return false;
      return true;
    };
    return sameIdentity(identity, other.identity) &&
           std::tie(verifyPeer, caFile, systemStamp, caStamp, tlsMin, tlsMax, proxyHost, proxyUser,
                    proxyPassword, proxyPort) ==
               std::tie(other.verifyPeer, other.caFile, other.systemStamp, other.caStamp,
                        other.tlsMin, other.tlsMax, other.proxyHost, other.proxyUser,
                        other.proxyPassword, other.proxyPort);
  }
};

// Stamps the files as they are now. Called for each send, so a change made between two sends shows
// up in the comparison.
ConnectionSetup SetupOf(const HttpRequest& request, const std::string& systemFile) {
  ConnectionSetup setup;
  setup.identity = request.clientIdentity;
  setup.verifyPeer = request.verifyPeer;
  setup.caFile = request.caFile;
  setup.systemStamp = StampOf(systemFile);
  setup.caStamp = StampOf(request.caFile);
  setup.tlsMin = request.tlsMin;
  setup.tlsMax = request.tlsMax;
  setup.proxyHost = request.proxy.host;
  setup.proxyUser = request.proxy.user;
  setup.proxyPassword = request.proxy.password;
  setup.proxyPort = request.proxy.port;
  return setup;
}

}  // namespace

// The handles of a send; the multi handle holds the open connections.
struct HttpConnections::Handles {
  // Members are destroyed in reverse order, so multi goes first. That matters when a send leaves
  // before Running exists: the multi handle lets go of the easy handle before the latter is freed.
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<CURLM, MultiDeleter> multi;
  std::string systemFile, systemFolder;  // the authorities libcurl would load
  ConnectionSetup setup;
};

// Constructor and destructor are defined here because the unique_ptr member needs Handles to be a
// complete type.
HttpConnections::HttpConnections() = default;
HttpConnections::~HttpConnections() = default;

// Moves the handles out, so two sends cannot use them at once. A second send meanwhile gets null
// and makes its own.
std::unique_ptr<HttpConnections::Handles> HttpConnections::Take() {
  std::lock_guard lock(mutex_);
  return std::move(handles_);
}

// When sends overlap, the last one to finish wins and the handles kept before it are closed. The
// old ones are declared ahead of the lock so that they are destroyed after it is released.
void HttpConnections::Keep(std::unique_ptr<Handles> handles) {
  std::unique_ptr<Handles> replaced;  // closed outside the lock
  std::lock_guard lock(mutex_);
  replaced = std::exchange(handles_, std::move(handles));
}

namespace {

// `handles` made ready for the request: kept when their connections suit it, else new.
void PrepareHandles(std::unique_ptr<HttpConnections::Handles>& handles,
                    const HttpRequest& request) {
  // curl_easy_reset clears all options, including the pointers to the previous Transfer, but
  // leaves the open connections, which belong to the multi handle. SendWith therefore has to set
  // each option again.
  if (handles && SetupOf(request, handles->systemFile).SameAs(handles->setup)) {
    curl_easy_reset(handles->easy.get());
    return;
  }
  handles.reset();  // their connections close
  auto fresh = std::make_unique<HttpConnections::Handles>();
  fresh->easy.reset(curl_easy_init());
  fresh->multi.reset(curl_multi_init());
  if (!fresh->easy || !fresh->multi) {
    throw HttpError(http_error::kOutOfMemory, "curl handle not created");
  }
  // The paths come before SetupOf, which stamps the system file. The stamps are taken before a
  // connection opens, so a later change to the file makes the next comparison fail.
  CurlAuthorities authorities = DefaultAuthorities(fresh->easy.get());
  fresh->systemFile = std::move(authorities.file);
  fresh->systemFolder = std::move(authorities.folder);
  fresh->setup = SetupOf(request, fresh->systemFile);
  handles = std::move(fresh);
}

}  // namespace

// A null argument gives the client connections of its own; clients given the same object reuse
// each other's.
CurlHttpClient::CurlHttpClient(std::shared_ptr<HttpConnections> connections)
    : connections_(connections ? std::move(connections) : std::make_shared<HttpConnections>()) {
  GlobalInit();
}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::Abort() {
  // The lock keeps running_ valid during the wake-up, since ~Running takes the same mutex before
  // the Transfer goes away. The flag is set first, so the woken loop sees it; without the wake-up
  // the poll could sleep for up to a second.
  std::lock_guard lock(mutex_);
  aborted_ = true;
  if (running_ != nullptr) curl_multi_wakeup(running_->multi);
}

void CurlHttpClient::ResetAbort() {
  // An abort stays in force and makes later sends throw as well until this is called.
  aborted_ = false;
}

HttpResponse CurlHttpClient::Send(const HttpRequest& request) {
  CheckRequest(request);
  // A failed send drops the handles and their connections.
  std::unique_ptr<Handles> handles = connections_->Take();
  HttpResponse response = SendWith(request, handles);
  connections_->Keep(std::move(handles));
  return response;
}

HttpResponse CurlHttpClient::SendWith(const HttpRequest& request,
                                      std::unique_ptr<Handles>& handles) {
  Transfer transfer;
  transfer.request = &request;
  transfer.client = this;

  PrepareHandles(handles, request);
  CURLM* multi = handles->multi.get();
  CURL* h = handles->easy.get();

  SetOption(h, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  SetOption(h, CURLOPT_NOSIGNAL, 1L);
  SetOption(h, CURLOPT_URL, request.url.c_str());
  SetOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirections are followed to https only, even from an http URL; others fail with
  // kUnrecognizedScheme.
  SetOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  SetOption(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));

  if (request.method == "POST") {
    SetOption(h, CURLOPT_POST, 1L);
  } else if (request.method == "GET" && request.body.empty()) {
    SetOption(h, CURLOPT_HTTPGET, 1L);
  } else {
    // Other methods, and a GET with a body, go by name, and CURLOPT_POST below then supplies the
    // body handling. For HEAD, NOBODY keeps libcurl from waiting for a body that does not come.
    SetOption(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD") SetOption(h, CURLOPT_NOBODY, 1L);
  }
  if (request.method == "POST" || !request.body.empty()) {
    SetOption(h, CURLOPT_POST, 1L);
    // With the size known, libcurl announces it in Content-Length; otherwise it would send the
    // body in chunks. An empty POST announces 0.
    SetOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    SetOption(h, CURLOPT_READFUNCTION, &Transfer::OnRead);
    SetOption(h, CURLOPT_READDATA, static_cast<void*>(&transfer));
    SetOption(h, CURLOPT_SEEKFUNCTION, &Transfer::OnSeek);
    SetOption(h, CURLOPT_SEEKDATA, static_cast<void*>(&transfer));
  }
  SetOption(h, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket);
  SetOption(h, CURLOPT_OPENSOCKETDATA, static_cast<void*>(&transfer));
  SetOption(h, CURLOPT_PREREQFUNCTION, &Transfer::OnPrerequest);
  SetOption(h, CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
  // libcurl keeps only the pointer, so the list must live until the transfer is over. It is
  // declared before Running, which detaches the easy handle first.
  SlistPtr headers = BuildHeaderList(request.headers);
  SetOption(h, CURLOPT_HTTPHEADER, headers.get());

  SetOption(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  SetOption(h, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
  SetOption(h, CURLOPT_POSTREDIR, 0L);  // 301/302/303 turn a POST into a GET

  // Resolving, connecting and the handshake; the other phases are watched below.
  if (request.timeoutMs > 0) SetOption(h, CURLOPT_CONNECTTIMEOUT_MS, request.timeoutMs);

  // Set even when empty: an empty string turns the proxy off and stops libcurl from looking at the
  // environment itself.
  SetOption(h, CURLOPT_PROXY, request.proxy.host.c_str());
  if (!request.proxy.host.empty()) {
    SetOption(h, CURLOPT_PROXYPORT,
              static_cast<long>(request.proxy.port > 0 ? request.proxy.port : 80));
    if (!request.proxy.user.empty()) {
      SetOption(h, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
      SetOption(h, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
    }
    // Keeps the proxy's answer to CONNECT away from OnHeader, which would record it as the
    // response.
    SetOption(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }

  // libcurl reads the lowest version from the low 16 bits and the highest from the bits above. For
  // TLS 1.2 the constant is 6, and 6 * 65536 = 393216 equals CURL_SSLVERSION_MAX_TLSv1_2.
  SetOption(h, CURLOPT_SSLVERSION,
            CurlTlsVersion(request.tlsMin) | (CurlTlsVersion(request.tlsMax) << 16));
  SetOption(h, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
  SetOption(h, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
  if (request.verifyPeer) {
    // The authorities go into the store of the TLS callback, kept between sends, instead of
    // being read by libcurl for each send.
    transfer.systemFile = handles->systemFile;
    transfer.systemFolder = handles->systemFolder;
    SetOption(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    SetOption(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  SetOption(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  SetOption(h, CURLOPT_MAXAGE_CONN, kConnectionIdleSeconds);
  SetOption(h, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext);
  SetOption(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&transfer));

  SetOption(h, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  SetOption(h, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  SetOption(h, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  SetOption(h, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  SetOption(h, CURLOPT_NOPROGRESS, 0L);
  SetOption(h, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  SetOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));

  if (curl_multi_add_handle(multi, h) != CURLM_OK) {
    throw HttpError(http_error::kInternalError, "curl_multi_add_handle failed");
  }
  // Must be set before running_ points here, because Abort uses it from another thread.
  transfer.multi = multi;
  // Unregisters the send and detaches the easy handle, also when leaving by an exception.
  struct Running {
    CurlHttpClient* client;
    Transfer* transfer;
    CURL* easy;
    ~Running() {
      {
        // Unregistering comes first, so that Abort can no longer reach the Transfer or the multi
        // handle while the send is taken apart.
        std::lock_guard lock(client->mutex_);
        client->running_ = nullptr;
      }
      curl_multi_remove_handle(transfer->multi, easy);
    }
  };
  {
    // Checking the flag and registering under one lock leaves no gap: an earlier Abort is seen
    // here, and a later one finds running_ and wakes the poll.
    std::lock_guard lock(mutex_);
    if (aborted_) throw HttpError(http_error::kAborted, "send aborted before it started");
    running_ = &transfer;
  }
  // Declared after the Transfer and the header list, so it is destroyed before them.
  Running running{this, &transfer, h};
  // Always throws. BodyMayHaveLeft is read while the easy handle is still attached, before Running
  // is destroyed.
  const auto fail = [&](int code, const std::string& message, long status) {
    throw HttpError(code, message, status, transfer.BodyMayHaveLeft(h));
  };

  // No byte sent or received for the time-out ends the send; each byte starts the wait again. The
  // deadline ends it whatever moves.
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds timeout(request.timeoutMs);
  // A default time_point means that no deadline is set.
  const bool comPrazo = request.deadline != Clock::time_point{};
  Clock::time_point lastProgress = Clock::now();
  std::uint64_t progress = 0;
  int active = 1;
  while (active > 0 && !aborted_) {
    if (CURLMcode code = curl_multi_perform(multi, &active); code != CURLM_OK) {
      fail(http_error::kInternalError, curl_multi_strerror(code), 0);
    }
    if (active == 0) break;
    // An upper bound for one poll: with a callback to serve it runs about every 50 ms, otherwise
    // the loop wakes at least once a second.
    long long waitMs = request.whileWaiting ? 50 : 1000;
    const Clock::time_point now = Clock::now();
    const long status = transfer.response.statusLine.empty() ? 0 : StatusOf(h);
    if (request.timeoutMs > 0) {
      curl_off_t sent = 0;
      curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &sent);
      // Any change in the sum restarts the wait, a drop as well as a rise.
      if (const std::uint64_t moved = transfer.received + static_cast<std::uint64_t>(sent);
          moved != progress) {
        progress = moved;
        lastProgress = now;
      }
      // With a time-out of 30000 ms and the last progress 29990 ms ago, 10 ms are left, so the
      // poll below waits no longer than that.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(lastProgress + timeout - now);
      if (left.count() <= 0) {
        fail(http_error::kTimedOut,
             "Operation timed out: nothing sent or received for " +
                 std::to_string(request.timeoutMs) + " ms",
             status);
      }
      waitMs = std::min<long long>(waitMs, left.count());
    }
    if (comPrazo) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline - now);
      if (left.count() <= 0) {
        fail(http_error::kTimedOut, "Operation timed out: the send passed its limit", status);
      }
      waitMs = std::min<long long>(waitMs, left.count());
    }
    // Runs on the sending thread without mutex_ held, so the callback may call Abort. If it
    // throws, Running still cleans up.
    if (request.whileWaiting) request.whileWaiting();
    if (CURLMcode code =
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max(waitMs, 1LL)), nullptr);
        code != CURLM_OK) {
      fail(http_error::kInternalError, curl_multi_strerror(code), 0);
    }
  }

  CURLcode result = CURLE_ABORTED_BY_CALLBACK;  // left running: aborted
  int pending = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == h) result = message->data.result;
  }

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

  // Past the redirection limit the last redirection answer is the response.
  if (result != CURLE_OK && result != CURLE_TOO_MANY_REDIRECTS) {
    // The callbacks' own text comes first, since libcurl knows only that a callback failed. The
    // error buffer may be empty, and then the generic text for the code serves.
    std::string message = !transfer.callbackError.empty()   ? transfer.callbackError
                          : transfer.errorBuffer[0] != '\0' ? std::string(transfer.errorBuffer)
                                                            : curl_easy_strerror(result);
    int code =
        transfer.responseTooLarge ? http_error::kInvalidServerResponse : InternalCodeFor(result);
    long proxyStatus = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    // No status from the server but one from the proxy means that CONNECT was turned down: a 407
    // becomes the status, with kProxyRefused. After a 200 from the proxy, a failed handshake keeps
    // its own code.
    if (status == 0 && proxyStatus >= 300) {
      status = proxyStatus;
      code = http_error::kProxyRefused;
    }
    // Comes last because the refusal surfaces as a failed connection or rewind, whose code would
    // hide that the request had already gone out.
    if (transfer.repeatRefused) {
      code = http_error::kConnectionReset;
      message = "Connection closed without a response after the request was sent; not sent again";
    }
    fail(code, message, status);
  }

  transfer.response.status = status;
  char* effectiveUrl = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK &&
      effectiveUrl != nullptr) {
    transfer.response.effectiveUrl = effectiveUrl;
  }
  // A plain return would copy the response, body included, because a member is not moved
  // implicitly.
  return std::move(transfer.response);
}

}  // namespace orv
