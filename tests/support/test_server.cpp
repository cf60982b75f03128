/*
 * Starts a Python child process as an HTTPS server or a CONNECT proxy and reads back what it
 * received. HttpsServerOptions and ProxyServerOptions prepare the options, the TestServer
 * constructor turns them into arguments and takes the port, and the child appends requests to a
 * log of JSON lines. Requests() parses that log, and WaitForRequests() polls it, because a request
 * may be logged later than the client sees its answer.
 */
#include "tests/support/test_server.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "tests/support/json.h"
#include "tests/support/test_certs.h"

namespace orv::test {

namespace {

RecordedRequest ToRequest(const Json& entry) {
  RecordedRequest request;
  request.method = Text(entry, "method");
  request.path = Text(entry, "path");
  request.version = Text(entry, "version");
  request.body = Text(entry, "body");
  request.clientCert = OptionalText(entry, "client_cert");
  request.tlsVersion = OptionalText(entry, "tls_version");
  request.proxyUser = OptionalText(entry, "proxy_user");
  request.connection = Text(entry, "connection");
  // An entry without the field is a broken log, not a request that had no headers.
  if (entry.Field("headers") == nullptr) throw std::runtime_error("log entry without headers");
  for (const Json& pair : Items(entry, "headers")) {
    // Each header is a two-string array such as ["Accept", "text/xml"]. A list of pairs, unlike a
    // map, keeps the order and repeated names.
    const auto* items = std::get_if<Json::Array>(&pair.value);
    if (items == nullptr || items->size() != 2) throw std::runtime_error("bad header in log");
    const auto* name = std::get_if<std::string>(&(*items)[0].value);
    const auto* value = std::get_if<std::string>(&(*items)[1].value);
    if (name == nullptr || value == nullptr) throw std::runtime_error("bad header in log");
    request.headers.emplace_back(*name, *value);
  }
  return request;
}

// The sizes are compared first because std::equal takes no end for b and would read past a shorter
// one. Only A to Z are folded, whatever the locale.
bool IEquals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

// Gives nothing when the header is absent and "" when it is present with an empty value.
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (IEquals(key, name)) return value;
  }
  return {};
}

TestServerOptions HttpsServerOptions(ClientAuth clientAuth, const std::string& certFile,
                                     const std::string& keyFile) {
  const TestCertificates& certs = TestCerts();
  TestServerOptions options;
  options.certFile = certFile.empty() ? certs.ServerCert : certFile;
  options.keyFile = keyFile.empty() ? certs.ServerKey : keyFile;
  // Set whatever clientAuth says; the mode decides whether a client certificate is asked for.
  options.clientCaFile = certs.CaCert;
  options.clientAuth = clientAuth;
  return options;
}

TestServerOptions ProxyServerOptions(const std::string& proxyAuth) {
  TestServerOptions options;
  options.proxy = true;
  options.proxyAuth = proxyAuth;
  return options;
}

TestServer::TestServer(const TestServerOptions& options) : logFile_(dir_.File("requests.jsonl")) {
  std::vector<std::string> argv = PythonCommand({ORV_TLS_SERVER_SCRIPT, "--log", logFile_});
  // A proxy gets no certificate arguments, so the TLS fields of the options are ignored here, as
  // proxyAuth is in the other branch.
  if (options.proxy) {
    argv.push_back("--proxy");
    if (!options.proxyAuth.empty()) argv.insert(argv.end(), {"--proxy-auth", options.proxyAuth});
  } else {
    argv.insert(argv.end(), {"--cert", options.certFile, "--key", options.keyFile});
    if (!options.clientCaFile.empty())
      argv.insert(argv.end(), {"--client-ca", options.clientCaFile});
    // Indexed by the value of ClientAuth, so both orders must match: Required is 2 and picks
    // "required".
    static constexpr const char* kModes[] = {"none", "optional", "required"};
    argv.insert(argv.end(), {"--client-auth", kModes[static_cast<int>(options.clientAuth)]});
  }
  process_ = std::make_unique<ChildProcess>(argv, ChildProcess::Output::kCapture);
  port_ = ReadPort(*process_, "test server");
}

// process_ is declared after dir_ and so destroyed first, while the log's folder still exists.
TestServer::~TestServer() = default;

// The text follows the port directly, so it should begin with "/": port 8443 and "/a?b=1" end in
// "8443/a?b=1".
std::string TestServer::Url(std::string_view pathAndQuery) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::vector<RecordedRequest> TestServer::Requests() const {
  std::vector<RecordedRequest> requests;
  for (const Json& entry : ReadJsonLines(logFile_)) requests.push_back(ToRequest(entry));
  return requests;
}

bool TestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  // Each check parses the whole log again. More requests than `count` also satisfy it, so a test
  // wanting an exact number must compare Requests().size() itself.
  return WaitUntil([&] { return Requests().size() >= count; }, limit);
}

}  // namespace orv::test
