#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/trust_stores.h"
#include "tests/support/closed_port.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_server.h"

namespace orv {
namespace {

using test::ClientAuth;
using test::ClosedPort;
using test::HttpsServerOptions;
using test::kClientSubject;
using test::ReadFile;
using test::RecordedRequest;
using test::TestCerts;
using test::TestServer;

class HttpClientTest : public ::testing::Test {
 protected:
  static TlsClientIdentity ClientIdentity() {
    return TlsClientIdentity::FromPem(ReadFile(TestCerts().ClientCert),
                                      ReadFile(TestCerts().ClientKey));
  }

  // A POST trusting the test CA, presenting the client certificate.
  static HttpRequest Post(const std::string& url, std::string body = "<soap/>") {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = std::move(body);
    request.timeoutMs = 60000;
    request.caFile = TestCerts().CaCert;
    request.clientIdentity = ClientIdentity();
    return request;
  }

  // The HttpError `send` raises; fails the test when none is raised.
  template <typename Send>
  static std::optional<HttpError> ErrorOf(Send send) {
    return test::ErrorOf<HttpError>(send);
  }

  CurlHttpClient client_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST_F(HttpClientTest, PostArrivesWithClientCertificateExactHeadersAndBody) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  struct Case {
    const char* name;
    Headers headers;
    std::string body;
  };
  const Case cases[] = {
      {"soap headers",
       {{"Host", host},
        {"Content-Type", "application/soap+xml; charset=utf-8; charset=utf-8"},
        {"Accept-Charset", "utf-8"},
        {"SOAPAction", "\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4\""},
        {"X-Empty", ""}},
       std::string("<env>a\xC3\xA7\xC3\xA3o \0 end</env>", 22)},
      {"no headers", {}, "a=b&c=d"},
      {"large body, user agent",
       {{"User-Agent", "tester/1.0"}, {"Content-Type", "text/xml"}},
       std::string(2 * 1024 * 1024, 'x')},
      {"empty body", {{"Content-Type", "text/xml"}}, ""},
  };
  size_t recorded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = Post(server.Url("/echo"), c.body);
    request.headers = c.headers;
    HttpResponse response = client_.Send(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.effectiveUrl, server.Url("/echo"));

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), ++recorded);
    const RecordedRequest& got = requests.back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, "/echo");
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.clientCert, std::string(kClientSubject));
    EXPECT_EQ(got.Header("Host"), host);
    EXPECT_EQ(got.Header("Content-Length"), std::to_string(c.body.size()));
    // Beside Host and Content-Length, exactly the caller's lines in the caller's order.
    Headers others, expected;
    for (const auto& header : got.headers) {
      if (header.first != "Host" && header.first != "Content-Length") others.push_back(header);
    }
    for (const auto& header : c.headers) {
      if (header.first != "Host") expected.push_back(header);
    }
    EXPECT_EQ(others, expected);

    std::optional<std::string> contentType;
    for (const auto& [name, value] : response.headers) {
      if (name == "Content-Type") contentType = value;
    }
    for (const auto& [name, value] : c.headers) {
      if (name == "Content-Type") {
        EXPECT_EQ(contentType, value);
      }
    }
  }
}

TEST_F(HttpClientTest, ClientCertificateFromEachSource) {
  TestServer server(HttpsServerOptions(ClientAuth::Optional));
  const std::string subject = kClientSubject;
  auto fromObjects = [] {
    // The identity takes its own references: ours are freed before the send.
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_file(TestCerts().ClientCert.c_str(), "r"), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_file(TestCerts().ClientKey.c_str(), "r"), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> caBio(BIO_new_file(TestCerts().CaCert.c_str(), "r"),
                                                    BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> ca(
        PEM_read_bio_X509(caBio.get(), nullptr, nullptr, nullptr), X509_free);
    return TlsClientIdentity(cert.get(), key.get(), {ca.get()});
  };
  struct Case {
    const char* name;
    std::function<TlsClientIdentity()> identity;
    std::optional<std::string> subject;
  };
  const Case cases[] = {
      {"none", [] { return TlsClientIdentity(); }, std::nullopt},
      {"PEM", [] { return ClientIdentity(); }, subject},
      {"PEM with encrypted key",
       [] {
         return TlsClientIdentity::FromPem(ReadFile(TestCerts().ClientCert),
                                           ReadFile(TestCerts().ClientKeyEncrypted),
                                           TestCerts().Senha);
       },
       subject},
      {"PKCS#12",
       [] {
         return TlsClientIdentity::FromPkcs12(ReadFile(TestCerts().ClientP12), TestCerts().Senha);
       },
       subject},
      {"OpenSSL objects", fromObjects, subject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = Post(server.Url("/echo"));
    request.clientIdentity = c.identity();
    EXPECT_EQ(request.clientIdentity.Empty(), !c.subject.has_value());
    EXPECT_EQ(client_.Send(request).status, 200);
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().clientCert, c.subject);
  }
}

TEST_F(HttpClientTest, UnreadableClientCertificatesAreReported) {
  struct Case {
    const char* name;
    std::function<TlsClientIdentity()> load;
  };
  const Case cases[] = {
      {"PKCS#12 wrong password",
       [] { return TlsClientIdentity::FromPkcs12(ReadFile(TestCerts().ClientP12), "wrong"); }},
      {"PKCS#12 not PKCS#12",
       [] { return TlsClientIdentity::FromPkcs12(ReadFile(TestCerts().ClientCert), ""); }},
      {"PEM key wrong password",
       [] {
         return TlsClientIdentity::FromPem(ReadFile(TestCerts().ClientCert),
                                           ReadFile(TestCerts().ClientKeyEncrypted), "wrong");
       }},
      {"PEM encrypted key without password",
       [] {
         return TlsClientIdentity::FromPem(ReadFile(TestCerts().ClientCert),
                                           ReadFile(TestCerts().ClientKeyEncrypted));
       }},
      {"PEM certificate missing",
       [] { return TlsClientIdentity::FromPem("", ReadFile(TestCerts().ClientKey)); }},
      {"objects missing", [] { return TlsClientIdentity(nullptr, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto error = ErrorOf(c.load);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->InternalCode(), http_error::kClientCertificateError);
    EXPECT_NE(std::string(error->what()), "");
  }
}

TEST_F(HttpClientTest, ServerRefusesMissingOrForeignClientCertificate) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto none = [] { return TlsClientIdentity(); };
  auto foreign = [] {
    return TlsClientIdentity::FromPem(ReadFile(TestCerts().UntrustedCert),
                                      ReadFile(TestCerts().UntrustedKey));
  };
  // TLS 1.3 ends the handshake before the server checks the certificate: the refusal comes when
  // reading the answer. TLS 1.2 refuses within the handshake.
  struct Case {
    const char* name;
    std::function<TlsClientIdentity()> identity;
    TlsVersion max;
    int code;
    const char* alert;  // in curl's text
  };
  const Case cases[] = {
      {"none, TLS 1.3", none, TlsVersion::Any, http_error::kConnectionReset,
       "alert certificate required"},
      {"foreign, TLS 1.3", foreign, TlsVersion::Any, http_error::kConnectionReset,
       "alert unknown ca"},
      {"none, TLS 1.2", none, TlsVersion::Tls1_2, http_error::kSecureChannelError,
       "alert handshake failure"},
      {"foreign, TLS 1.2", foreign, TlsVersion::Tls1_2, http_error::kSecureChannelError,
       "alert unknown ca"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = Post(server.Url("/echo"));
    request.clientIdentity = c.identity();
    request.tlsMax = c.max;
    auto error = ErrorOf([&] { client_.Send(request); });
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(std::string(error->what()).find(c.alert), std::string::npos) << error->what();
    EXPECT_EQ(error->InternalCode(), c.code) << error->what();
    EXPECT_EQ(error->HttpStatus(), 0);
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, ClientKeyNotMatchingTheCertificateFailsBeforeSending) {
  TestServer server(HttpsServerOptions(ClientAuth::Optional));
  HttpRequest request = Post(server.Url("/echo"));
  request.clientIdentity =
      TlsClientIdentity::FromPem(ReadFile(TestCerts().ClientCert), ReadFile(TestCerts().ServerKey));
  auto error = ErrorOf([&] { client_.Send(request); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->InternalCode(), http_error::kClientCertificateError);
  EXPECT_NE(std::string(error->what()).find("client certificate"), std::string::npos)
      << error->what();
  EXPECT_FALSE(error->BodyMayHaveLeft());
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, RedirectionsKeepOrDropThePostByCode) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  struct Case {
    int code;
    const char* method;  // of the request to the new address
    bool keepsBody;
  };
  const Case cases[] = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false},
      {307, "POST", true}, {308, "POST", true},
  };
  const std::string body = "<consSitNFe>body</consSitNFe>";
  size_t recorded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    HttpResponse response =
        client_.Send(Post(server.Url("/redirect" + std::to_string(c.code)), body));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.effectiveUrl, server.Url("/echo"));
    EXPECT_EQ(response.body, c.keepsBody ? body : "");

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), recorded += 2);
    const RecordedRequest& first = requests[recorded - 2];
    const RecordedRequest& second = requests[recorded - 1];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.body, body);
    EXPECT_EQ(second.path, "/echo");
    EXPECT_EQ(second.method, c.method);
    EXPECT_EQ(second.body, c.keepsBody ? body : "");
    EXPECT_EQ(second.clientCert, std::string(kClientSubject));
  }
}

TEST_F(HttpClientTest, RedirectionLimitReturnsTheLastRedirectionAnswer) {
  struct Case {
    const char* name;
    bool follow;
    int maxRedirects;
    int hops;  // redirection answers the server gives before /echo
    long status;
    size_t requests;
  };
  const Case cases[] = {
      {"not followed", false, 10, 1, 302, 1},
      {"limit zero", true, 0, 1, 302, 1},
      {"one past the limit", true, 2, 3, 302, 3},
      {"at the limit", true, 3, 3, 200, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(HttpsServerOptions(ClientAuth::Required));
    HttpRequest request = Post(server.Url("/redirect302?hops=" + std::to_string(c.hops)));
    request.followRedirects = c.follow;
    request.maxRedirects = c.maxRedirects;
    HttpResponse response = client_.Send(request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(server.Requests().size(), c.requests);
    if (c.status == 302) {
      std::string expectedLocation =
          c.hops > static_cast<int>(c.requests)
              ? "/redirect302?hops=" + std::to_string(c.hops - static_cast<int>(c.requests))
              : "/echo";
      Headers location;
      for (const auto& header : response.headers) {
        if (header.first == "Location") location.push_back(header);
      }
      EXPECT_EQ(location, (Headers{{"Location", expectedLocation}}));
    }
  }
}

TEST_F(HttpClientTest, StatusAboveFourHundredIsAResponse) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  for (long code : {200L, 404L, 500L, 503L}) {
    SCOPED_TRACE(code);
    HttpResponse response = client_.Send(Post(server.Url("/status?code=" + std::to_string(code))));
    EXPECT_EQ(response.status, code);
    EXPECT_EQ(response.body, "status " + std::to_string(code));
  }
}

TEST_F(HttpClientTest, ResponseBodyLimit) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const std::string body(300000, 'x');  // the echo answers with the body sent
  struct Case {
    std::size_t limit;
    bool fits;
  };
  for (const Case& c :
       {Case{0, true}, Case{body.size(), true}, Case{body.size() - 1, false}, Case{1000, false}}) {
    SCOPED_TRACE(c.limit);
    HttpRequest request = Post(server.Url("/echo"), body);
    request.maxResponseBytes = c.limit;
    if (c.fits) {
      EXPECT_EQ(client_.Send(request).body, body);
      continue;
    }
    auto error = ErrorOf([&] { client_.Send(request); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->InternalCode(), http_error::kInvalidServerResponse) << error->what();
    EXPECT_NE(std::string(error->what()).find(std::to_string(c.limit)), std::string::npos)
        << error->what();
  }
}

TEST_F(HttpClientTest, TimeOutBelowOneSecondGivesTimeOutCode) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  HttpRequest request = Post(server.Url("/sleep?ms=20000"));
  request.timeoutMs = 300;
  auto error = ErrorOf([&] { client_.Send(request); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->InternalCode(), http_error::kTimedOut) << error->what();
  EXPECT_EQ(error->InternalCode(), 10060);
  // On a loaded machine the time-out may come before the handshake ends; once the server read
  // the request, the body counts as gone.
  if (!server.Requests().empty()) {
    EXPECT_TRUE(error->BodyMayHaveLeft());
  }
}

TEST_F(HttpClientTest, AbortFromAnotherThreadEndsTheSend) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  HttpRequest slow = Post(server.Url("/sleep?ms=120000"));
  slow.timeoutMs = 0;
  std::optional<HttpError> error;
  std::thread sender([&] { error = ErrorOf([&] { client_.Send(slow); }); });
  bool arrived = server.WaitForRequests(1);
  client_.Abort();
  sender.join();
  ASSERT_TRUE(arrived);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->InternalCode(), http_error::kAborted) << error->what();
  EXPECT_TRUE(error->BodyMayHaveLeft());

  // The abort stays until it is reset: a send that had not started yet is not lost, and says
  // that nothing of it left.
  error = ErrorOf([&] { client_.Send(Post(server.Url("/echo"), "next")); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->InternalCode(), http_error::kAborted);
  EXPECT_FALSE(error->BodyMayHaveLeft());
  EXPECT_EQ(server.Requests().size(), 1u);
  client_.ResetAbort();
  EXPECT_EQ(client_.Send(Post(server.Url("/echo"), "after")).body, "after");
}

// Each phase has the time-out: a reply that keeps arriving is not cut, a pause is. The time-out
// is wide, for a loaded machine may take seconds to connect; the two sends run at once, each on a
// client of its own.
TEST_F(HttpClientTest, TimeOutIsPerPhase) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  // The headers and half the body, then nothing until the client gives up.
  HttpRequest stall = Post(server.Url("/stall?size=100"));
  stall.timeoutMs = 10000;
  std::optional<HttpError> error;
  std::jthread staller([&] {
    CurlHttpClient client;
    error = ErrorOf([&] { client.Send(stall); });
  });
  // 120 pieces 100 ms apart: at least 12 s in all, a hundredth of the time-out between two.
  HttpRequest trickle = Post(server.Url("/trickle?chunks=120&size=100&gap=100"));
  trickle.timeoutMs = 10000;
  EXPECT_EQ(client_.Send(trickle).body, std::string(12000, 'x'));
  staller.join();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->InternalCode(), http_error::kTimedOut) << error->what();
  // The status line had come: the pause ran out, not the connection.
  EXPECT_EQ(error->HttpStatus(), 200) << error->what();
}

TEST_F(HttpClientTest, RedirectionsAreFollowedToHttpsOnly) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  HttpRequest request = Post(server.Url("/redirect-to?code=307&url=http%3A%2F%2F127.0.0.1%3A" +
                                        std::to_string(server.Port()) + "%2Fecho"));
  auto error = ErrorOf([&] { client_.Send(request); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->InternalCode(), http_error::kUnrecognizedScheme) << error->what();
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A kept connection that the server closes without a reply once it has read a post whole: the
// post is not sent again on a new connection (the server may have acted on it), and the error
// says that its body may have left. Where nothing listens any more, the new connection libcurl
// once opened for the repeat was refused, and the send counted as never made.
TEST_F(HttpClientTest, APostDroppedOnAKeptConnectionIsNotSentAgain) {
  for (const char* path : {"/drop", "/drop?listen=0"}) {
    SCOPED_TRACE(path);
    TestServer server(HttpsServerOptions(ClientAuth::Required));
    ASSERT_EQ(client_.Send(Post(server.Url("/echo"), "first")).status, 200);
    auto error = ErrorOf([&] { client_.Send(Post(server.Url(path), "second")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->InternalCode(), http_error::kConnectionReset) << error->what();
    EXPECT_TRUE(error->BodyMayHaveLeft());
    const std::vector<RecordedRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "second");
    EXPECT_EQ(requests[1].connection, requests[0].connection);
  }
}

TEST(ProxyFromEnvironmentTest, VariablesInOrderWithNoProxyAndPort80) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string url;
    Environment environment;
    HttpProxy expected;
  };
  const Case cases[] = {
      {"nothing set", "https://nfe.fazenda.sp.gov.br/ws", {}, {}},
      {"https_proxy without port",
       "https://nfe.fazenda.sp.gov.br/ws",
       {{"https_proxy", "proxy.local"}},
       {"proxy.local", 80, "", ""}},
      {"lower case first",
       "https://h.example/",
       {{"https_proxy", "http://a.local:3128/"}, {"HTTPS_PROXY", "b.local:8080"}},
       {"a.local", 3128, "", ""}},
      {"upper case",
       "https://h.example/",
       {{"HTTPS_PROXY", "b.local:8080"}},
       {"b.local", 8080, "", ""}},
      {"all_proxy at last",
       "https://h.example/",
       {{"all_proxy", "c.local"}, {"ALL_PROXY", "d.local"}},
       {"c.local", 80, "", ""}},
      {"credentials percent-decoded",
       "https://h.example/",
       {{"https_proxy", "http://us%40er:p%3Ass@e.local:81"}},
       {"e.local", 81, "us@er", "p:ss"}},
      {"another kind of proxy",
       "https://h.example/",
       {{"https_proxy", "socks5h://f.local:1080"}},
       {"socks5h://f.local", 1080, "", ""}},
      {"IPv6 proxy",
       "https://h.example/",
       {{"https_proxy", "[::1]:3128"}},
       {"[::1]", 3128, "", ""}},
      {"http URL takes http_proxy",
       "http://h.example/",
       {{"https_proxy", "a.local"}, {"http_proxy", "g.local:8000"}},
       {"g.local", 8000, "", ""}},
      {"http URL ignores upper case", "http://h.example/", {{"HTTP_PROXY", "g.local"}}, {}},
      {"no_proxy names the host",
       "https://h.example:8443/ws",
       {{"https_proxy", "a.local"}, {"no_proxy", "x.example, h.example"}},
       {}},
      {"no_proxy names the domain",
       "https://nfe.sefaz.rs.gov.br/ws",
       {{"https_proxy", "a.local"}, {"no_proxy", ".rs.gov.br"}},
       {}},
      {"no_proxy domain without dot",
       "https://nfe.sefaz.rs.gov.br/ws",
       {{"https_proxy", "a.local"}, {"NO_PROXY", "gov.br:443"}},
       {}},
      {"no_proxy is not a suffix of the name",
       "https://xrs.gov.br/ws",
       {{"https_proxy", "a.local"}, {"no_proxy", "rs.gov.br"}},
       {"a.local", 80, "", ""}},
      {"no_proxy star", "https://h.example/", {{"https_proxy", "a.local"}, {"no_proxy", "*"}}, {}},
      {"no_proxy IPv6",
       "https://[::1]:8443/",
       {{"https_proxy", "a.local"}, {"no_proxy", "[::1]"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpProxy proxy = ProxyFromEnvironment(c.url, [&c](const char* name) -> const char* {
      const auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(proxy.host, c.expected.host);
    EXPECT_EQ(proxy.port, c.expected.port);
    EXPECT_EQ(proxy.user, c.expected.user);
    EXPECT_EQ(proxy.password, c.expected.password);
  }
}

TEST_F(HttpClientTest, ServerVerification) {
  struct Case {
    const char* name;
    std::string serverCert, serverKey;
    const char* host;
    bool verify;
    std::string caFile;
    int code;  // 0: answered
  };
  const auto& k = TestCerts();
  const Case cases[] = {
      {"test CA trusted through the CA file", k.ServerCert, k.ServerKey, "127.0.0.1", true,
       k.CaCert, 0},
      {"host name in the certificate", k.ServerCert, k.ServerKey, "localhost", true, k.CaCert, 0},
      {"test CA not in the system bundle", k.ServerCert, k.ServerKey, "127.0.0.1", true, "",
       http_error::kServerCertificateInvalid},
      {"verification off", k.ServerCert, k.ServerKey, "127.0.0.1", false, "", 0},
      {"self-signed", k.UntrustedCert, k.UntrustedKey, "127.0.0.1", true, k.CaCert,
       http_error::kServerCertificateInvalid},
      {"self-signed, verification off", k.UntrustedCert, k.UntrustedKey, "127.0.0.1", false,
       k.CaCert, 0},
      {"name not in the certificate", k.WrongNameCert, k.WrongNameKey, "127.0.0.1", true, k.CaCert,
       http_error::kServerCertificateInvalid},
      {"name not in the certificate, verification off", k.WrongNameCert, k.WrongNameKey,
       "127.0.0.1", false, k.CaCert, 0},
      {"CA file missing", k.ServerCert, k.ServerKey, "127.0.0.1", true, k.CaCert + ".missing",
       http_error::kSecureChannelError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(HttpsServerOptions(ClientAuth::Optional, c.serverCert, c.serverKey));
    HttpRequest request =
        Post("https://" + std::string(c.host) + ":" + std::to_string(server.Port()) + "/echo");
    request.verifyPeer = c.verify;
    request.caFile = c.caFile;
    if (c.code == 0) {
      EXPECT_EQ(client_.Send(request).status, 200);
      EXPECT_EQ(server.Requests().size(), 1u);
      continue;
    }
    auto error = ErrorOf([&] { client_.Send(request); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->InternalCode(), c.code) << error->what();
    EXPECT_TRUE(server.Requests().empty());
    if (c.code == http_error::kSecureChannelError) {
      EXPECT_NE(std::string(error->what()).find(c.caFile), std::string::npos) << error->what();
    }
  }
}

// The client keeps its verification store between sends, also on new connections; a CA file
// written anew under the same name is read again.
TEST_F(HttpClientTest, RewrittenCaFileIsReadAgain) {
  const auto& k = TestCerts();
  test::TempDir dir;
  TestServer server(HttpsServerOptions(ClientAuth::Optional, k.ServerCert, k.ServerKey));
  HttpRequest request = Post("https://127.0.0.1:" + std::to_string(server.Port()) + "/echo");
  request.caFile = dir.Write("ca.pem", test::ReadFile(k.CaCert));  // a set no one used yet
  auto made = [before = TrustStores().Made()]() mutable {
    return TrustStores().Made() - std::exchange(before, TrustStores().Made());
  };
  EXPECT_EQ(client_.Send(request).status, 200);
  EXPECT_EQ(made(), 1u);
  EXPECT_EQ(client_.Send(request).status, 200);
  CurlHttpClient other;  // connections of its own
  EXPECT_EQ(other.Send(request).status, 200);
  EXPECT_EQ(made(), 0u);

  dir.Write("ca.pem", test::ReadFile(k.UntrustedCert));  // another authority, same name
  auto error = ErrorOf([&] { client_.Send(request); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->InternalCode(), http_error::kServerCertificateInvalid) << error->what();
  EXPECT_EQ(made(), 1u);

  dir.Write("ca.pem", test::ReadFile(k.CaCert));
  EXPECT_EQ(client_.Send(request).status, 200);
  EXPECT_EQ(made(), 1u);
  EXPECT_EQ(server.Requests().size(), 4u);
}

// A send goes over the connection of the one before when it presents the same certificate with
// the same checks; the server sees the certificate on every request.
TEST_F(HttpClientTest, ConnectionIsKeptWhileTheSetupStays) {
  const auto& k = TestCerts();
  test::TempDir dir;
  TestServer server(HttpsServerOptions(ClientAuth::Optional));
  const TlsClientIdentity empresa =
      TlsClientIdentity::FromPem(ReadFile(k.EmpresaCert), ReadFile(k.EmpresaKey));
  const std::string caCopy = dir.Write("ca.pem", ReadFile(k.CaCert));
  struct Case {
    const char* name;
    std::function<void(HttpRequest&)> change;
    bool sameConnection;
    std::optional<std::string> subject;
  };
  const Case cases[] = {
      {"first", [](HttpRequest&) {}, false, kClientSubject},
      {"again", [](HttpRequest&) {}, true, kClientSubject},
      {"certificate read again", [](HttpRequest& r) { r.clientIdentity = ClientIdentity(); }, true,
       kClientSubject},
      {"other certificate", [&](HttpRequest& r) { r.clientIdentity = empresa; }, false,
       std::nullopt},
      {"back to the first", [](HttpRequest&) {}, false, kClientSubject},
      {"no certificate", [](HttpRequest& r) { r.clientIdentity = {}; }, false, std::nullopt},
      {"other CA file", [&](HttpRequest& r) { r.caFile = caCopy; }, false, kClientSubject},
      {"same CA file", [&](HttpRequest& r) { r.caFile = caCopy; }, true, kClientSubject},
      {"CA file rewritten",
       [&](HttpRequest& r) { r.caFile = dir.Write("ca.pem", ReadFile(k.CaCert) + "\n"); }, false,
       kClientSubject},
      {"other TLS versions", [](HttpRequest& r) { r.tlsMax = TlsVersion::Tls1_2; }, false,
       kClientSubject},
  };
  std::string lastConnection;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = Post(server.Url("/echo"));
    c.change(request);
    ASSERT_EQ(client_.Send(request).status, 200);
    const RecordedRequest got = server.Requests().back();
    EXPECT_EQ(got.connection == lastConnection, c.sameConnection);
    if (c.subject) {
      EXPECT_EQ(got.clientCert, c.subject);
    } else {
      EXPECT_NE(got.clientCert, std::string(kClientSubject));
    }
    lastConnection = got.connection;
  }
  EXPECT_FALSE(server.Requests()[3].clientCert.value_or("").empty());  // the other certificate
  EXPECT_FALSE(server.Requests()[5].clientCert.has_value());           // none
}

// A failed send leaves no connection behind; clients sharing the kept connections use them in
// turn.
TEST_F(HttpClientTest, FailureDropsTheConnectionAndClientsShareThem) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto connections = std::make_shared<HttpConnections>();
  CurlHttpClient first(connections), second(connections);
  ASSERT_EQ(first.Send(Post(server.Url("/echo"))).status, 200);
  ASSERT_EQ(second.Send(Post(server.Url("/echo"))).status, 200);

  HttpRequest tooLarge = Post(server.Url("/big?bytes=1000"));
  tooLarge.maxResponseBytes = 10;
  ASSERT_TRUE(ErrorOf([&] { second.Send(tooLarge); }).has_value());
  ASSERT_EQ(first.Send(Post(server.Url("/echo"))).status, 200);

  const std::vector<RecordedRequest> got = server.Requests();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].connection, got[0].connection);
  EXPECT_EQ(got[2].connection, got[0].connection);
  EXPECT_NE(got[3].connection, got[2].connection);
}

TEST_F(HttpClientTest, TlsVersionBounds) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  struct Case {
    TlsVersion min, max;
    const char* negotiated;
  };
  const Case cases[] = {
      {TlsVersion::Any, TlsVersion::Any, "TLSv1.3"},
      {TlsVersion::Any, TlsVersion::Tls1_2, "TLSv1.2"},
      {TlsVersion::Tls1_2, TlsVersion::Tls1_2, "TLSv1.2"},
      {TlsVersion::Tls1_0, TlsVersion::Tls1_2, "TLSv1.2"},
      {TlsVersion::Tls1_3, TlsVersion::Any, "TLSv1.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.negotiated);
    HttpRequest request = Post(server.Url("/echo"));
    request.tlsMin = c.min;
    request.tlsMax = c.max;
    EXPECT_EQ(client_.Send(request).status, 200);
    auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().tlsVersion, std::string(c.negotiated));
    EXPECT_EQ(requests.back().clientCert, std::string(kClientSubject));
  }
}

TEST_F(HttpClientTest, RejectedRequestsAndUnreachableServers) {
  ClosedPort closed;
  const std::string closedUrl = "https://127.0.0.1:" + std::to_string(closed.Port()) + "/echo";
  struct Case {
    const char* name;
    std::function<void(HttpRequest&)> change;
    int code;
  };
  const Case cases[] = {
      {"nothing listening", [&](HttpRequest& r) { r.url = closedUrl; },
       http_error::kConnectionRefused},
      {"method with a blank", [](HttpRequest& r) { r.method = "PO ST"; },
       http_error::kInvalidRequest},
      {"header name with a blank",
       [](HttpRequest& r) {
         r.headers = {{"Bad Name", "x"}};
       },
       http_error::kInvalidRequest},
      {"line break in a header value",
       [](HttpRequest& r) {
         r.headers = {{"SOAPAction", "a\r\nX-Injected: 1"}};
       },
       http_error::kInvalidRequest},
      {"empty URL", [](HttpRequest& r) { r.url.clear(); }, http_error::kInvalidRequest},
      {"scheme not HTTP", [](HttpRequest& r) { r.url = "ftp://127.0.0.1/file"; },
       http_error::kUnrecognizedScheme},
      {"TLS bounds crossed",
       [](HttpRequest& r) {
         r.tlsMin = TlsVersion::Tls1_3;
         r.tlsMax = TlsVersion::Tls1_2;
       },
       http_error::kInvalidRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = Post(closedUrl);
    c.change(request);
    auto error = ErrorOf([&] { client_.Send(request); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->InternalCode(), c.code) << error->what();
    EXPECT_NE(std::string(error->what()), "");
    EXPECT_FALSE(error->BodyMayHaveLeft());
  }
}

TEST_F(HttpClientTest, ProxyCarriesTheTunnelWithCredentials) {
  TestServer target(HttpsServerOptions(ClientAuth::Required));
  TestServer proxy(test::ProxyServerOptions("orv user:s3cret"));
  ClosedPort closed;
  struct Case {
    const char* name;
    int port;
    std::string user, password;
    int code;  // 0: delivered
  };
  const Case cases[] = {
      {"right credentials", proxy.Port(), "orv user", "s3cret", 0},
      {"wrong password", proxy.Port(), "orv user", "wrong", http_error::kProxyRefused},
      {"no proxy listening", closed.Port(), "orv user", "s3cret", http_error::kConnectionRefused},
  };
  size_t proxied = 0, delivered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = Post(target.Url("/echo"), "via proxy");
    request.proxy = {"127.0.0.1", c.port, c.user, c.password};
    if (c.code == 0) {
      EXPECT_EQ(client_.Send(request).body, "via proxy");
      ++delivered;
    } else {
      auto error = ErrorOf([&] { client_.Send(request); });
      ASSERT_TRUE(error.has_value());
      EXPECT_EQ(error->InternalCode(), c.code) << error->what();
      EXPECT_EQ(error->HttpStatus(), c.code == http_error::kProxyRefused ? 407 : 0);
      EXPECT_FALSE(error->BodyMayHaveLeft());
    }
    if (c.port == proxy.Port()) {
      auto tunnels = proxy.Requests();
      ASSERT_EQ(tunnels.size(), ++proxied);
      EXPECT_EQ(tunnels.back().method, "CONNECT");
      EXPECT_EQ(tunnels.back().path, "127.0.0.1:" + std::to_string(target.Port()));
      EXPECT_EQ(tunnels.back().proxyUser, c.user + ":" + c.password);
    }
    EXPECT_EQ(target.Requests().size(), delivered);
  }
}

}  // namespace
}  // namespace orv
