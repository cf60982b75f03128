#pragma once

// Runs tests/support/tls_server.py for one test: an HTTPS server (or a CONNECT proxy) on
// 127.0.0.1 that records every request it receives. Stopped and reaped at destruction.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

enum class ClientAuth { None, Optional, Required };

struct TestServerOptions {
  std::string certFile;      // server certificate (PEM); unused for a proxy
  std::string keyFile;       // its key
  std::string clientCaFile;  // CA verifying client certificates
  ClientAuth clientAuth = ClientAuth::None;
  bool proxy = false;     // plain HTTP CONNECT proxy instead of an HTTPS server
  std::string proxyAuth;  // "user:password" the proxy demands; empty: none
};

// An HTTPS server with the given certificate and key (empty: TestCerts().ServerCert and
// ServerKey) asking for client certificates of the test CA as `clientAuth` says.
TestServerOptions HttpsServerOptions(ClientAuth clientAuth, const std::string& certFile = {},
                                     const std::string& keyFile = {});
// A CONNECT proxy demanding `proxyAuth` ("user:password"; empty: nothing).
TestServerOptions ProxyServerOptions(const std::string& proxyAuth);

// One request as the server received it. Texts are raw bytes.
struct RecordedRequest {
  std::string method;
  std::string path;  // with the query
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in order received
  std::string body;
  std::optional<std::string> clientCert;  // subject of the verified client certificate
  std::optional<std::string> tlsVersion;  // "TLSv1.2", "TLSv1.3"
  std::optional<std::string> proxyUser;   // "user:password" of Proxy-Authorization
  std::string connection;                 // the client's port: the same for one connection

  // Value of the first header of that name (ASCII case ignored).
  std::optional<std::string> Header(std::string_view name) const;
};

class TestServer {
 public:
  // Starts the server and reads its port; raises std::runtime_error when it does not come up.
  explicit TestServer(const TestServerOptions& options);
  ~TestServer();

  int Port() const { return port_; }
  // "https://127.0.0.1:<port>" followed by `pathAndQuery`.
  std::string Url(std::string_view pathAndQuery) const;
  // The requests recorded so far, oldest first.
  std::vector<RecordedRequest> Requests() const;
  // Waits at most `limit` until at least `count` requests are recorded; false at the limit.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds limit = kCeiling) const;

 private:
  TempDir dir_;
  std::string logFile_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace orv::test
