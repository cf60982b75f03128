#pragma once

// HTTP(S) client of the web-service transports: one request in, status, headers and body out.
//
// - The request goes out with exactly the header lines the caller gives, plus the ones HTTP/1.1
//   cannot do without: "Host" (when the caller gives none) and "Content-Length" for a body. No
//   "Accept", "Content-Type", "User-Agent" or "Expect" line is added by the client.
// - Redirections (when followed): only to https addresses; 301, 302 and 303 turn a POST into a
//   GET without body; 307 and 308 repeat the method and the body. When more than `maxRedirects`
//   would be followed, the last redirection answer is returned as the response.
// - Time-out per phase: resolving, connecting and the TLS handshake together, then every stretch
//   in which no byte is sent or received, last at most `timeoutMs` each; besides, the whole send
//   ends at `deadline` when one is given, however the bytes keep coming.
// - An HTTP status of 400 or above is a response, not an error; HttpError is raised only when no
//   complete response arrived or its body passed the request's limit (see InternalErrorCode
//   below for the codes).
// - A body is never sent twice in one send, except to follow a 307/308 redirection: when a
//   connection ends without a response after the body was handed to it (a kept connection the
//   server closed having read the request, say), the send raises HttpError(kConnectionReset)
//   instead of repeating the request on a new connection. A request whose body had not been
//   handed to the connection yet may still be repeated on a new one.
// - The client certificate and its key stay in memory; nothing is written to a file.
// - A connection is kept a few seconds after a send and carries the next send to the same
//   server, when that send presents the same client certificate with the same server checks
//   (the same CA file, unchanged on disk), TLS versions and proxy. Any other send, and any send
//   after a failure, sets up connections anew.

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Codes carried by HttpError::internalCode. Socket-level failures use the Winsock numbers and
// TLS/HTTP-level failures the WinINet numbers the web-service layer already knows.
namespace http_error {
inline constexpr int kOutOfMemory = 8;
inline constexpr int kInvalidRequest = 87;               // bad method, URL or header text
inline constexpr int kAborted = 10004;                   // Abort() during the send
inline constexpr int kConnectionReset = 10054;           // send or receive failed mid-way
inline constexpr int kTimedOut = 10060;                  // timeoutMs elapsed
inline constexpr int kConnectionRefused = 10061;         // nothing listens at host/port or proxy
inline constexpr int kHostNotFound = 11001;              // host or proxy name not resolved
inline constexpr int kInternalError = 12004;             // any other transfer failure
inline constexpr int kInvalidUrl = 12005;                // URL not understood
inline constexpr int kUnrecognizedScheme = 12006;        // scheme other than http/https
inline constexpr int kInvalidServerResponse = 12152;     // nothing, garbage or too much came back
inline constexpr int kProxyRefused = 12165;              // proxy answered CONNECT with an error
inline constexpr int kSecureChannelError = 12157;        // TLS handshake, protocol, CA file
inline constexpr int kServerCertificateInvalid = 12175;  // server certificate not accepted
inline constexpr int kClientCertificateError = 12185;    // client certificate or key unusable
}  // namespace http_error

// Failure of a send: no complete response arrived.
class HttpError : public std::runtime_error {
 public:
  // `message` is the transfer library's error text (or the client's own for argument errors).
  HttpError(int internalCode, const std::string& message, long httpStatus = 0,
            bool bodyMayHaveLeft = false)
      : std::runtime_error(message),
        internalCode_(internalCode),
        httpStatus_(httpStatus),
        bodyMayHaveLeft_(bodyMayHaveLeft) {}
  int InternalCode() const { return internalCode_; }
  // Status of the last response (or proxy answer) seen before the failure; 0 when none.
  long HttpStatus() const { return httpStatus_; }
  // Whether any byte of the request's body may have been handed to the network in any attempt
  // of the send: true once the body was offered to a connection at all; false only when none of
  // it was (nothing connected, the TLS handshake failed, an abort came before the transfer, an
  // invalid request). For a request without body, whether its header lines may have gone out.
  bool BodyMayHaveLeft() const { return bodyMayHaveLeft_; }

 private:
  int internalCode_;
  long httpStatus_;
  bool bodyMayHaveLeft_;
};

// Client certificate with its private key and the intermediate certificates to send with it.
// Copies share the OpenSSL objects (reference counted); an empty identity means "no certificate".
class TlsClientIdentity {
 public:
  TlsClientIdentity() = default;
  // Takes its own references; the caller keeps and frees its objects. Both must be set.
  TlsClientIdentity(X509* certificate, EVP_PKEY* key, const std::vector<X509*>& chain = {});
  // PKCS#12 bytes (a PFX file's content) and their password. Raises HttpError
  // (kClientCertificateError) when they cannot be read or hold no certificate with key.
  static TlsClientIdentity FromPkcs12(std::string_view der, std::string_view password);
  // PEM texts: the certificate (followed by its chain, if any) and the key (encrypted with
  // `password` or plain). Raises HttpError (kClientCertificateError) when unreadable.
  static TlsClientIdentity FromPem(std::string_view certificatesPem, std::string_view keyPem,
                                   std::string_view password = {});

  bool Empty() const { return certificate_ == nullptr; }
  X509* Certificate() const { return certificate_.get(); }
  EVP_PKEY* Key() const { return key_.get(); }
  const std::vector<std::shared_ptr<X509>>& Chain() const { return chain_; }

 private:
  std::shared_ptr<X509> certificate_;
  std::shared_ptr<EVP_PKEY> key_;
  std::vector<std::shared_ptr<X509>> chain_;
};

enum class TlsVersion { Any, Tls1_0, Tls1_1, Tls1_2, Tls1_3 };

struct HttpProxy {
  // Empty: direct connection (the environment is not read here; see ProxyFromEnvironment). A
  // scheme in front ("socks5://host") selects another kind of proxy than HTTP.
  std::string host;
  int port = 0;  // 0: port 80
  std::string user;
  std::string password;
};

// Reads an environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The proxy the environment names for the URL: https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY for
// https (http_proxy, all_proxy, ALL_PROXY for http), each
// "[scheme://][user[:password]@]host[:port]" (user and password percent-decoded, port 80 when
// absent), unless no_proxy (or NO_PROXY) names the host: "*", or comma-separated host names and
// domains (".example.com" or "example.com" also cover the subdomains; ports are ignored). A direct
// connection (empty host) otherwise.
HttpProxy ProxyFromEnvironment(std::string_view url, const EnvironmentLookup& getenv = {});

// Default bound of a response body.
inline constexpr std::size_t kMaxResponseBytes = 32u << 20;

struct HttpRequest {
  std::string method = "GET";  // "POST" sends the body; "GET" without body; others as given
  std::string url;             // http:// or https://
  HttpHeaders headers;         // sent as given, in this order; an empty value is sent empty
  std::string body;
  long timeoutMs = 10000;  // per phase (see above), also below one second; 0 or less: no limit
  // The whole send, every phase and byte included, ends by this moment with
  // HttpError(kTimedOut); the default: no such bound.
  std::chrono::steady_clock::time_point deadline{};
  // Called on the sending thread about every 50 ms while the send waits for the network (a
  // window's events run there); empty: nothing.
  std::function<void()> whileWaiting;
  HttpProxy proxy;
  TlsVersion tlsMin = TlsVersion::Any;  // lowest protocol version offered
  TlsVersion tlsMax = TlsVersion::Any;  // highest protocol version offered
  bool followRedirects = true;
  int maxRedirects = 10;
  TlsClientIdentity clientIdentity;  // presented when the server asks; empty: none
  bool verifyPeer = true;            // server certificate checked against the trusted CAs
  std::string caFile;                // PEM file of CAs trusted besides the system's bundle
  // A response body longer than this ends the send with HttpError(kInvalidServerResponse);
  // 0: no limit. (The library bounds the header lines of a response itself.)
  std::size_t maxResponseBytes = kMaxResponseBytes;
};

struct HttpResponse {
  long status = 0;
  std::string statusLine;  // e.g. "HTTP/1.1 200 OK"
  HttpHeaders headers;     // of the final response, in order received
  std::string body;
  std::string effectiveUrl;  // address of the final response after redirections
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Carries out the request; raises HttpError when no complete response arrives. One send at a
  // time per client.
  virtual HttpResponse Send(const HttpRequest& request) = 0;
  // Ends the send running on another thread: it raises HttpError(kAborted) promptly. An abort that
  // comes before the send starts is kept: the send raises at once. Safe from any thread.
  virtual void Abort() = 0;
  // Forgets an abort: the next sends run. The owner calls it before a send it may abort.
  virtual void ResetAbort() = 0;
};

// Connections kept between sends, for the clients that share them: a send takes them and gives
// them back; a send that finds them taken sets up its own. Safe from any thread.
class HttpConnections {
 public:
  HttpConnections();
  ~HttpConnections();
  HttpConnections(const HttpConnections&) = delete;
  HttpConnections& operator=(const HttpConnections&) = delete;

  struct Handles;  // the client's own
  // The kept handles, now the caller's; null when none are kept.
  std::unique_ptr<Handles> Take();
  // Kept for the next send, in place of any kept before.
  void Keep(std::unique_ptr<Handles> handles);

 private:
  std::mutex mutex_;
  std::unique_ptr<Handles> handles_;
};

// HttpClient over libcurl with OpenSSL.
class CurlHttpClient final : public HttpClient {
 public:
  // `connections`: shared with other clients (of one facade, say); null: its own.
  explicit CurlHttpClient(std::shared_ptr<HttpConnections> connections = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  HttpResponse Send(const HttpRequest& request) override;
  void Abort() override;
  void ResetAbort() override;

 private:
  struct Transfer;
  using Handles = HttpConnections::Handles;
  HttpResponse SendWith(const HttpRequest& request, std::unique_ptr<Handles>& handles);
  std::shared_ptr<HttpConnections> connections_;
  std::mutex mutex_;             // guards running_
  Transfer* running_ = nullptr;  // the send in progress
  std::atomic<bool> aborted_{false};
};

}  // namespace orv
