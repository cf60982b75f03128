/*
 * Exercises the HTTPS facade and its transports: headers, redirections, result codes, time-outs,
 * aborts, TLS versions, server verification and proxies. Most tests start a local TLS server,
 * build a facade with NovoSSL, send through it, and then compare the reply or error text with what
 * the server recorded. Where the network would hide the detail, a fake client records the request
 * instead, and one fixture uses such a client to hold the certificate download until it is
 * aborted. Tables run the same check over several transports, whose texts and headers differ on
 * purpose.
 */
#include "dfe/security/ssl_http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "tests/support/closed_port.h"
#include "tests/support/exception_message.h"
#include "tests/support/test_certs.h"
#include "tests/support/test_server.h"

namespace orv {
namespace {

using test::ClientAuth;
using test::HttpsServerOptions;
using test::kClientSubject;
using test::MessageOf;
using test::RecordedRequest;
using test::TestCerts;
using test::TestServer;

// Names the transport in the traces, so that a failing row of a table can be told from the others.
std::string Nome(TSSLHttpLib lib) {
  return EnumeratorName(lib);
}

// Sets environment variables for its lifetime (the previous values come back).
class ScopedEnvironment {
 public:
  // Give each name once, because the destructor restores in the order listed.
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      // The old value is copied before setenv runs, as the pointer from getenv may no longer be
      // valid after the environment changes. A variable that was not set is kept as nullopt.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    // A variable that did not exist before is removed, not set to an empty text, since the two can
    // mean different things to a reader of the environment.
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // A copy would put the old values back a second time, possibly over later changes.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The platform's HTTP client stood in for: records the requests, answers from a table by URL
// (404 otherwise), and can hold the request to one URL until it is aborted.
struct ClientScript {
  // Guards the fields below: the test thread and the sending thread both use them while a send is
  // under way.
  std::mutex lock;
  // Signalled when a request starts to block and when an abort comes, so each waiter must test its
  // own flag.
  std::condition_variable changed;
  std::vector<HttpRequest> requests;
  std::map<std::string, std::string> bodies;
  std::string blockUrl;
  bool blocked = false;
  // Stays set until ResetAbort, so an abort that comes between two requests also stops the next
  // one.
  bool aborted = false;
};

// Works on a script shared with the test, which can thus inspect and steer the client after
// handing it over. Clients made one after another see the same script, so the flags and the
// recorded requests outlast a single facade.
class FakeClient : public HttpClient {
 public:
  explicit FakeClient(std::shared_ptr<ClientScript> script) : script_(std::move(script)) {}
  HttpResponse Send(const HttpRequest& request) override {
    std::unique_lock guard(script_->lock);
    // Checked before the request is recorded: a request refused here never counts as sent.
    if (script_->aborted) throw HttpError(http_error::kAborted, "aborted");
    // Recorded before any blocking, so a request that is held and then aborted still shows up in
    // the list.
    script_->requests.push_back(request);
    if (request.url == script_->blockUrl) {
      script_->blocked = true;
      script_->changed.notify_all();
      // The wait releases the lock, without which neither Abort nor WaitBlocked could get in.
      script_->changed.wait(guard, [this] { return script_->aborted; });
      throw HttpError(http_error::kAborted, "aborted");
    }
    HttpResponse response;
    const auto it = script_->bodies.find(request.url);
    // An address missing from the table gives 404 with an empty body instead of throwing, as a
    // real server would answer.
    response.status = it == script_->bodies.end() ? 404 : 200;
    response.statusLine = "HTTP/1.1 " + std::to_string(response.status);
    if (it != script_->bodies.end()) response.body = it->second;
    return response;
  }
  void Abort() override {
    std::lock_guard guard(script_->lock);
    script_->aborted = true;
    script_->changed.notify_all();
  }
  // Clears only the abort; the blocked flag stays for the test to reset.
  void ResetAbort() override {
    std::lock_guard guard(script_->lock);
    script_->aborted = false;
  }

 private:
  std::shared_ptr<ClientScript> script_;
};

// The message Enviar raises, given the codes and the transport's error text.
std::string MensagemEnviar(int interno, int http, const std::string& url, const std::string& erro,
                           const std::string& corpo = {}) {
  // The order and the CRLF breaks are compared exactly. With no transport error the error line
  // stays empty, so the text still has both final breaks before the excerpt of the reply.
  return "Erro Interno: " + std::to_string(interno) + "\r\nErro HTTP: " + std::to_string(http) +
         "\r\nURL: " + url + "\r\n" + erro + "\r\n" + corpo;
}

// The text percent-encoded for a query value (letters, digits, "." and "-" as they are).
std::string Codificada(const std::string& texto) {
  std::string codificada;
  for (const char c : texto) {
    // The cast keeps bytes above 127 from reaching isalnum as negative values, which is undefined
    // behaviour.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-') {
      codificada += c;
    } else {
      const char hex[] = "0123456789ABCDEF";
      codificada += '%';
      // High half first, then low half: ":" is 0x3A, which gives 3 and 10 and so "%3A".
      codificada += hex[static_cast<unsigned char>(c) >> 4];
      codificada += hex[c & 15];
    }
  }
  return codificada;
}

// Leaves out the one header whose value depends on the body, so that the rest can be compared as
// an exact list. Order and repeated names are kept and therefore checked too.
HttpHeaders SemContentLength(const RecordedRequest& r) {
  HttpHeaders headers;
  for (const auto& h : r.headers) {
    if (h.first != "Content-Length") headers.push_back(h);
  }
  return headers;
}

class SslHttpTest : public ::testing::Test {
 protected:
  // Each test starts with a new factory, which knows no transport until they are registered here.
  void SetUp() override { RegistrarTransportesHttp(factory_); }

  // A facade with the test client's certificate, trusting the test CA.
  std::unique_ptr<TDFeSSL> NovoSSL(TSSLHttpLib lib) {
    auto ssl = std::make_unique<TDFeSSL>(factory_);
    ssl->SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl->SetSSLHttpLib(lib);
    test::UseTestPfx(*ssl, TestCerts().ClientP12);
    ssl->SetTimeOut(test::kCeilingMs);  // the tests of time-outs set their own
    ssl->SetArquivoCAServidor(TestCerts().CaCert);
    return ssl;
  }

  TDFeSSLFactory factory_;
};

// ---- Texts and URL parts ----

TEST(GetWinInetErrorTest, FixedTextsLibraryTextAndDecoration) {
  struct Row {
    int code;
    std::string library;
    std::string expected;
  };
  // A fixed text wins over the one from the library (12002). Without a fixed text the library's
  // own is trimmed and used (12004), and an unknown code with no text keeps its number alone
  // (12999). Code 0 shows no number, and with no text either the result is empty.
  const Row rows[] = {
      {12002, "", "Erro: 12002 - TimeOut de Requisição"},
      {12002, "ignored: the code has a text", "Erro: 12002 - TimeOut de Requisição"},
      {10060, "Operation timed out", "Erro: 10060 - TimeOut de Requisição"},
      {11001, "", "Erro: 11001 - O nome do servidor não pode ser resolvido"},
      {12175, "",
       "Erro: 12175 - Um ou mais erros foram encontrados no certificado Secure Sockets Layer "
       "(SSL) enviado pelo servidor"},
      {12004, "  weird failure \r\n", "Erro: 12004 - weird failure"},
      {12999, "", "Erro: 12999 - "},
      {0, "", ""},
      {0, "text without code", "Erro: text without code"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetWinInetError(row.code, row.library), row.expected)
        << row.code << " / " << row.library;
  }
}

TEST(SepararURLTest, PartsAndHostHeader) {
  struct Row {
    std::string url, prot, host, port, uri, hostHeader;
  };
  // Without a port the scheme decides, 443 or 80, and the Host line names a port only when it
  // differs from that default: 443 is written out for http and left out for https. The scheme is
  // lower-cased, an IPv6 address keeps its brackets, and fragment and user data are dropped.
  const Row rows[] = {
      {"https://nfe.sefaz.sp.gov.br/ws/x.asmx", "https", "nfe.sefaz.sp.gov.br", "443", "/ws/x.asmx",
       "nfe.sefaz.sp.gov.br"},
      {"https://h.example:8443/a/b?wsdl", "https", "h.example", "8443", "/a/b?wsdl",
       "h.example:8443"},
      {"HTTP://h.example", "http", "h.example", "80", "/", "h.example"},
      {"http://h.example:443/x", "http", "h.example", "443", "/x", "h.example:443"},
      {"https://h.example:80/x", "https", "h.example", "80", "/x", "h.example:80"},
      {"https://[::1]:8443/p#frag", "https", "[::1]", "8443", "/p", "[::1]:8443"},
      {"https://[::1]/p", "https", "[::1]", "443", "/p", "[::1]"},
      {"https://user:pw@h.example/x", "https", "h.example", "443", "/x", "h.example"},
  };
  for (const Row& row : rows) {
    const TURLPartes partes = SepararURL(row.url);
    EXPECT_EQ(partes.Prot, row.prot) << row.url;
    EXPECT_EQ(partes.Host, row.host) << row.url;
    EXPECT_EQ(partes.Port, row.port) << row.url;
    EXPECT_EQ(partes.URI, row.uri) << row.url;
    EXPECT_EQ(HostComPorta(partes), row.hostHeader) << row.url;
  }
}

TEST_F(SslHttpTest, FactoryGivesOneTransportPerChoice) {
  struct Row {
    TSSLHttpLib lib;
    std::string className;
  };
  // Two choices share the class TDFeHttpWinHttp, so the class name alone does not tell them apart
  // and Lib is compared as well.
  const Row rows[] = {{TSSLHttpLib::httpWinINet, "TDFeHttpWinHttp"},
                      {TSSLHttpLib::httpWinHttp, "TDFeHttpWinHttp"},
                      {TSSLHttpLib::httpOpenSSL, "TDFeHttpOpenSSL"},
                      {TSSLHttpLib::httpIndy, "TDFeHttpIndy"}};
  TDFeSSL ssl(factory_);
  for (const Row& row : rows) {
    ssl.SetSSLHttpLib(row.lib);
    auto* transporte = dynamic_cast<TDFeHttpTransporte*>(&ssl.SSLHttpClass());
    ASSERT_NE(transporte, nullptr) << Nome(row.lib);
    EXPECT_EQ(transporte->ClassName(), row.className);
    EXPECT_EQ(transporte->Lib(), row.lib);
  }
}

// Keeps the request it is given and answers 200 "<ok/>".
class ClienteGravador : public HttpClient {
 public:
  // Holds a reference, so the request passed in must outlive the client.
  explicit ClienteGravador(HttpRequest& ultimo) : ultimo_(ultimo) {}
  HttpResponse Send(const HttpRequest& request) override {
    ultimo_ = request;
    HttpResponse resposta;
    resposta.status = 200;
    resposta.body = "<ok/>";
    return resposta;
  }
  // Nothing to interrupt: Send returns at once.
  void Abort() override {}
  void ResetAbort() override {}

 private:
  HttpRequest& ultimo_;
};

TEST_F(SslHttpTest, EveryTransportBoundsTheReplySize) {
  for (const TSSLHttpLib lib : {TSSLHttpLib::httpWinINet, TSSLHttpLib::httpWinHttp,
                                TSSLHttpLib::httpOpenSSL, TSSLHttpLib::httpIndy}) {
    SCOPED_TRACE(Nome(lib));
    TDFeSSL ssl(factory_);
    // No certificate is configured on this facade, and the transport would otherwise want one for
    // the request.
    ssl.SetUseCertificateHTTP(false);
    // Declared before the transport, so that it is destroyed after the client that refers to it.
    HttpRequest ultimo;
    TDFeHttpTransporte transporte(ssl, lib, std::make_unique<ClienteGravador>(ultimo));
    EXPECT_EQ(transporte.Enviar("<a/>", "https://127.0.0.1/ws", "acao", "text/xml", "", true),
              "<ok/>");
    // The bound is read from the request handed to the client, so no large reply has to be sent
    // for this check.
    EXPECT_EQ(ultimo.maxResponseBytes, kTamanhoMaximoRespostaHttp);
  }
}

// ---- A SOAP post through the facade ----

TEST_F(SslHttpTest, SoapPostPresentsTheCertificateWithTheHeadersOfEachTransport) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const std::string port = std::to_string(server.Port());
  const std::string body = "<soap:Envelope><nfe>São Paulo &amp; ação</nfe></soap:Envelope>";
  // The quotes inside the action show how each transport writes the header: WinINet and WinHTTP
  // double them, while OpenSSL and Indy only wrap the text in a further pair.
  const std::string action = "urn:autorizacao\"lote\"";
  struct Row {
    TSSLHttpLib lib;
    HttpHeaders headers;
  };
  // The lists are compared in order, so they fix the sequence of the headers too. WinINet and
  // WinHTTP append the charset even when the content type already has one, the OpenSSL transport
  // leaves the port out of Host, and Indy sends no User-Agent.
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet,
       {{"Host", "127.0.0.1:" + port},
        {"Authorization", "Bearer abc"},
        {"Content-Type", "application/soap+xml; charset=utf-8; charset=utf-8"},
        {"Accept-Charset", "utf-8"},
        {"SOAPAction", "\"urn:autorizacao\"\"lote\"\"\""},
        {"User-Agent", "WinINet Orv/1.0"}}},
      {TSSLHttpLib::httpWinHttp,
       {{"Host", "127.0.0.1:" + port},
        {"Authorization", "Bearer abc"},
        {"Content-Type", "application/soap+xml; charset=utf-8; charset=utf-8"},
        {"Accept-Charset", "utf-8"},
        {"SOAPAction", "\"urn:autorizacao\"\"lote\"\"\""},
        {"User-Agent", "WinHTTP Orv/1.0"}}},
      {TSSLHttpLib::httpOpenSSL,
       {{"Host", "127.0.0.1"},
        {"User-Agent", "Synapse OpenSSL Orv/1.0"},
        {"Content-Type", "application/soap+xml; charset=utf-8"},
        {"SOAPAction", "\"urn:autorizacao\"lote\"\""},
        {"Authorization", "Bearer abc"}}},
      {TSSLHttpLib::httpIndy,
       {{"Host", "127.0.0.1:" + port},
        {"Content-Type", "application/soap+xml; charset=utf-8"},
        {"SOAPAction", "\"urn:autorizacao\"lote\"\""},
        {"Authorization", "Bearer abc"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib));
    auto ssl = NovoSSL(row.lib);
    // One server handles all rows and keeps its record, so each row counts from where the previous
    // one ended.
    const std::size_t antes = server.Requests().size();
    const std::string resposta =
        ssl->Enviar(body, server.Url("/echo?lote=1"), action, {}, "Bearer abc", true);
    EXPECT_EQ(resposta, body);
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    EXPECT_EQ(ssl->InternalErrorCode(), 0);
    // The first line of the reply headers is the status line itself.
    EXPECT_EQ(ssl->SSLHttpClass().HeaderResp().Strings(0), "HTTP/1.1 200 OK");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), antes + 1);
    const RecordedRequest& r = requests.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/echo?lote=1");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.clientCert, std::string(kClientSubject));
    EXPECT_EQ(SemContentLength(r), row.headers);
    // The length counts bytes, not characters: in UTF-8 each accented letter of the body counts as
    // two.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
  }
}

TEST_F(SslHttpTest, WithoutTheCertificateTheServerRefusesAndTheMessageNamesTheFailure) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  // TLS 1.2 refuses during the handshake; under TLS 1.3 the refusal arrives after it, on the
  // connection.
  struct Row {
    TSSLHttpLib lib;
    int codigo;
    std::string erro;
  };
  // The code follows from the TLS version in use: WinHTTP and OpenSSL stay at TLS 1.2 here and see
  // the handshake fail, while WinINet and Indy negotiate TLS 1.3 and see the connection reset.
  // Only OpenSSL gives its text without the number.
  const Row rows[] = {
      {TSSLHttpLib::httpWinHttp, 12157, "Erro: 12157 - Erro relacionado ao Canal Seguro"},
      {TSSLHttpLib::httpOpenSSL, 12157, "Erro relacionado ao Canal Seguro"},
      {TSSLHttpLib::httpWinINet, 10054, "Erro: 10054 - A conexão com o servidor foi redefinida"},
      {TSSLHttpLib::httpIndy, 10054, "Erro: 10054 - A conexão com o servidor foi redefinida"},
  };
  const std::string url = server.Url("/echo");
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib));
    auto ssl = NovoSSL(row.lib);
    // The facade still holds the client certificate; this switch keeps it from being presented.
    ssl->SetUseCertificateHTTP(false);
    EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
              MensagemEnviar(row.codigo, 0, url, row.erro));
  }
  // Under both versions the refusal comes before any request is read, so the server has recorded
  // none.
  EXPECT_TRUE(server.Requests().empty());
}

// ---- Redirections ----

TEST(EnderecoRedirecionadoTest, LocationFormsFromTheCurrentAddress) {
  struct Row {
    std::string atual, destino, esperado;
  };
  const Row rows[] = {
      {"https://a.example/ws/x.asmx?wsdl", "https://b.example/y", "https://b.example/y"},
      {"https://a.example/ws/x.asmx", "//b.example:8443/y", "https://b.example:8443/y"},
      {"https://a.example/ws/x.asmx", "www.b.example/y", "https://www.b.example/y"},
      {"https://a.example:8443/ws/x.asmx?a=1/2", "/raiz", "https://a.example:8443/raiz"},
      {"https://a.example/ws/x.asmx?a=1/2", "outro.asmx", "https://a.example/ws/outro.asmx"},
      {"https://a.example", "y", "https://a.example/y"},
      {"https://a.example/ws/", "http://b.example/y", "http://b.example/y"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(EnderecoRedirecionado(row.atual, row.destino), row.esperado)
        << row.atual << " + " << row.destino;
}

// A redirected request carries nothing of the SOAP request: no body, no caller's header lines, no
// SOAP action, the MIME type "text/html".
TEST_F(SslHttpTest, RedirectionsFollowTheCodesWithoutTheSoapRequest) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  struct Row {
    int code;
    std::string method;  // of the redirected request; empty: not followed
  };
  // 301, 302 and 303 turn the post into a GET. 307 keeps the method, though the body is dropped
  // all the same, and 308 is not followed, so its code ends up in the error.
  const Row rows[] = {{301, "GET"}, {302, "GET"}, {303, "GET"}, {307, "POST"}, {308, ""}};
  const std::string body = "<consulta>1</consulta>";
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  auto ssl = NovoSSL(TSSLHttpLib::httpWinINet);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const std::size_t antes = server.Requests().size();
    const std::string url = server.Url("/redirect" + std::to_string(row.code));
    if (row.method.empty()) {
      EXPECT_EQ(MessageOf([&] { ssl->Enviar(body, url, "acao", {}, "Bearer abc"); }),
                MensagemEnviar(0, row.code, url, ""));
      EXPECT_EQ(server.Requests().size(), antes + 1);
      continue;
    }
    // The target echoes the body it gets, so an empty reply already shows that the post's body was
    // not passed on.
    EXPECT_EQ(ssl->Enviar(body, url, "acao", {}, "Bearer abc"), "");
    const auto requests = server.Requests();
    // Two requests per row: the original post and the redirected one.
    ASSERT_EQ(requests.size(), antes + 2);
    EXPECT_EQ(requests[antes].method, "POST");
    EXPECT_EQ(requests[antes].body, body);
    EXPECT_EQ(requests[antes].Header("SOAPAction"), "\"acao\"");
    const RecordedRequest& seguinte = requests.back();
    EXPECT_EQ(seguinte.path, "/echo");
    EXPECT_EQ(seguinte.method, row.method);
    EXPECT_EQ(seguinte.body, "");
    // The certificate is presented again, as the redirection stays on the same server.
    EXPECT_EQ(seguinte.clientCert, std::string(kClientSubject));
    HttpHeaders esperados = {{"Host", host},
                             {"Content-Type", "text/html; charset=utf-8"},
                             {"Accept-Charset", "utf-8"},
                             {"User-Agent", "WinINet Orv/1.0"}};
    EXPECT_EQ(SemContentLength(seguinte), esperados);
  }
}

// A redirection never carries the request in clear text, and the Host line is the new address's.
TEST_F(SslHttpTest, RedirectionsGoToHttpsOnlyWithTheHostOfTheNewAddress) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const std::string port = std::to_string(server.Port());
  // The location is percent-encoded because its own "?" and "&" would otherwise be read as part of
  // the outer query.
  const auto redirect = [&](const std::string& location) {
    return server.Url("/redirect-to?url=" + Codificada(location));
  };
  for (const std::string& clear :
       std::vector<std::string>{"http://127.0.0.1:" + port + "/echo", "ftp://127.0.0.1/x"}) {
    SCOPED_TRACE(clear);
    auto ssl = NovoSSL(TSSLHttpLib::httpWinHttp);
    const std::size_t antes = server.Requests().size();
    const std::string message = MessageOf([&] { ssl->Enviar("<segredo/>", redirect(clear), "a"); });
    EXPECT_NE(message.find("Redirecionamento para endereço sem HTTPS recusado: " + clear),
              std::string::npos)
        << message;
    // The code is that of the redirecting answer, the last one received before the refusal.
    EXPECT_EQ(ssl->HTTPResultCode(), 302);
    // One request more, not two: the refusal comes before anything goes to the new address.
    EXPECT_EQ(server.Requests().size(), antes + 1);
  }
  struct Row {
    TSSLHttpLib lib;
    std::string location;
    std::string path;  // where the redirection leads
    std::string hostHeader;
  };
  // Covers an absolute address, one without its scheme, an absolute path and a bare name. The Host
  // line is written in each transport's own way, so the OpenSSL row has no port.
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet, "https://127.0.0.1:" + port + "/echo", "/echo",
       "127.0.0.1:" + port},
      {TSSLHttpLib::httpOpenSSL, "//127.0.0.1:" + port + "/echo", "/echo", "127.0.0.1"},
      // The SOAP transport takes an empty reply as no reply: this one has a body.
      {TSSLHttpLib::httpIndy, "/status?code=200", "/status?code=200", "127.0.0.1:" + port},
      {TSSLHttpLib::httpWinHttp, "echo", "/echo", "127.0.0.1:" + port},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib) + " " + row.location);
    auto ssl = NovoSSL(row.lib);
    const std::size_t antes = server.Requests().size();
    ssl->Enviar("<a/>", redirect(row.location), "acao");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), antes + 2);
    EXPECT_EQ(requests.back().path, row.path);
    EXPECT_EQ(requests.back().Header("Host"), row.hostHeader);
    EXPECT_EQ(requests.back().Header("SOAPAction"), std::nullopt);
  }
}

// Another host, though its certificate is valid, never gets the post nor the company's
// certificate, and its answer is not the reply; a download may still move.
TEST_F(SslHttpTest, RedirectionOfAPostToAnotherHostIsRefusedNamingBoth) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const std::string port = std::to_string(server.Port());
  // Reaches the same test server under another name, so it is the comparison of the hosts that
  // stops the post, not a failed connection.
  const std::string outro = "https://localhost:" + port + "/echo";
  // The second location keeps the host and changes the port, which also counts as another server.
  for (const std::string& location : {outro, std::string("https://127.0.0.1:1/echo")}) {
    for (const TSSLHttpLib lib : {TSSLHttpLib::httpWinINet, TSSLHttpLib::httpOpenSSL}) {
      SCOPED_TRACE(Nome(lib) + " " + location);
      auto ssl = NovoSSL(lib);
      const std::size_t antes = server.Requests().size();
      const std::string url = server.Url("/redirect-to?code=307&url=" + location);
      const std::string message = MessageOf([&] { ssl->Enviar("<segredo/>", url, "a"); });
      const std::string destino = location.substr(8, location.find('/', 8) - 8);
      EXPECT_NE(
          message.find("Redirecionamento do envio para outro servidor recusado: de 127.0.0.1:" +
                       port + " para " + destino),
          std::string::npos)
          << message;
      EXPECT_EQ(ssl->HTTPResultCode(), 307);
      EXPECT_EQ(server.Requests().size(), antes + 1);
    }
  }
  // The same move is allowed for a download, which has no body to give away: the server gets both
  // requests, and the second carries the new host name.
  auto ssl = NovoSSL(TSSLHttpLib::httpWinHttp);
  const std::size_t antes = server.Requests().size();
  EXPECT_EQ(ssl->HTTPGet(server.Url("/redirect-to?url=" + outro)), "");
  EXPECT_EQ(server.Requests().size(), antes + 2);
  EXPECT_EQ(server.Requests().back().Header("Host"), "localhost:" + port);
}

TEST_F(SslHttpTest, TenRedirectionsAreFollowedAndTheEleventhAnswerIsReturned) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto ssl = NovoSSL(TSSLHttpLib::httpWinHttp);
  EXPECT_EQ(ssl->Enviar("<a/>", server.Url("/redirect302?hops=10"), "acao"), "");
  EXPECT_EQ(ssl->HTTPResultCode(), 200);
  // Ten redirections and the final answer make 11 requests.
  EXPECT_EQ(server.Requests().size(), 11u);

  const std::string url = server.Url("/redirect302?hops=11");
  // The eleventh answer is itself a redirection; it is not followed, and its 302 is reported as an
  // ordinary bad status. That is again 11 requests, 22 in all.
  EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }), MensagemEnviar(0, 302, url, ""));
  EXPECT_EQ(server.Requests().size(), 22u);
}

// ---- Result codes ----

TEST_F(SslHttpTest, ResultCodesOfEachTransport) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  struct Row {
    TSSLHttpLib lib;
    std::string path;
    int code;
    // Whether a checked send returns the body instead of throwing. In this table 200, 201 and 202
    // are accepted, while 203 and 206 are not, although they are also in the 2xx range.
    bool accepted;
    std::string body;
  };
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet, "/status?code=201", 201, true, "status 201"},
      {TSSLHttpLib::httpOpenSSL, "/status?code=202", 202, true, "status 202"},
      {TSSLHttpLib::httpWinHttp, "/status?code=203", 203, false, "status 203"},
      {TSSLHttpLib::httpWinINet, "/status?code=500", 500, false, "status 500"},
      {TSSLHttpLib::httpOpenSSL, "/status?code=206", 206, false, "status 206"},
      // The SOAP transport reports the real code of a reply with a body ...
      {TSSLHttpLib::httpIndy, "/status?code=404", 404, false, "status 404"},
      {TSSLHttpLib::httpIndy, "/status?code=200", 200, true, "status 200"},
      // ... and 0 for an empty reply.
      {TSSLHttpLib::httpIndy, "/redirect302", 0, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib) + " " + row.path);
    auto ssl = NovoSSL(row.lib);
    const std::string url = server.Url(row.path);
    if (row.accepted) {
      EXPECT_EQ(ssl->Enviar("<a/>", url, "acao"), row.body);
    } else {
      EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
                MensagemEnviar(0, row.code, url, "", row.body));
      // Without the check the body comes back whatever the code.
      EXPECT_EQ(ssl->Enviar("<a/>", url, "acao", {}, {}, false), row.body);
    }
    // Read after the last send of the row, so for refused codes it shows that the code is kept
    // without the check as well.
    EXPECT_EQ(ssl->HTTPResultCode(), row.code);
  }
}

// Whether a send may have reached the server comes from its own exchanges only: any answer, a
// redirection too, or a body the client may have handed to a connection says it may; a refused
// connection, an only answer 503 and a send refused before its transfer say it did not, whatever
// the send before said. A post dropped on a kept connection once went again on a new one, and a
// new connection refused then made it look never sent.
TEST_F(SslHttpTest, EachSendTellsWhetherItMayHaveReachedTheServer) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const test::ClosedPort fechada;
  const std::string porta = std::to_string(server.Port());
  const auto redirecionar = [&](int codigo, const std::string& destino) {
    return server.Url("/redirect-to?code=" + std::to_string(codigo) +
                      "&url=" + Codificada(destino));
  };
  struct Row {
    const char* nome;
    std::string url;
    bool chegou;
    int interno, http;
  };
  // In order: each row's outcome differs from the one before.
  const Row rows[] = {
      {"answer 500", server.Url("/status?code=500"), true, 0, 500},
      {"nothing listens", "https://127.0.0.1:" + std::to_string(fechada.Port()) + "/ws", false,
       http_error::kConnectionRefused, 0},
      {"answer 502", server.Url("/status?code=502"), true, 0, 502},
      {"answer 503", server.Url("/status?code=503"), false, 0, 503},
      {"answer 504", server.Url("/status?code=504"), true, 0, 504},
      {"answer 503 again", server.Url("/status?code=503"), false, 0, 503},
      {"redirection to http", redirecionar(302, "http://127.0.0.1:" + porta + "/echo"), true,
       http_error::kUnrecognizedScheme, 302},
      {"redirection of the post to another host",
       redirecionar(307, "https://localhost:" + porta + "/echo"), true,
       http_error::kInvalidServerResponse, 307},
      {"answer 503 after a redirection", redirecionar(307, "/status?code=503"), true, 0, 503},
      {"answer 200", server.Url("/echo"), true, 0, 200},
      // On the connection the row before left open.
      {"post dropped once read", server.Url("/drop"), true, http_error::kConnectionReset, 0},
  };
  // The whole sequence runs twice, as the outcome must also come back from the worker that sends
  // on the facade's behalf.
  for (const bool porThread : {false, true}) {
    SCOPED_TRACE(porThread ? "send worker" : "facade's transport");
    // One facade for all rows, on purpose: an outcome left over from the row before would show,
    // and the last row finds the connection of the echo row still open.
    auto ssl = NovoSSL(TSSLHttpLib::httpOpenSSL);
    ssl->SetTimeOutPorThread(porThread);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.nome);
      const std::size_t antes = server.Requests().size();
      try {
        ssl->Enviar("<a/>", row.url, "acao");
      } catch (const EOrvDFeException&) {
      }
      EXPECT_EQ(ssl->UltimoEnvio().PodeTerChegado, row.chegou);
      EXPECT_EQ(ssl->UltimoEnvio().ErroInterno, row.interno);
      EXPECT_EQ(ssl->UltimoEnvio().CodigoHTTP, row.http);
      if (row.url.ends_with("/drop")) {
        // The server must see the dropped post exactly once: sending it again could deliver the
        // same document twice.
        EXPECT_EQ(server.Requests().size(), antes + 1);
      }
    }
    // A send refused before its transfer, after one that reached the server.
    ASSERT_THROW(ssl->Enviar("<a/>", server.Url("/status?code=500"), "acao"), EOrvDFeException);
    ASSERT_TRUE(ssl->UltimoEnvio().PodeTerChegado);
    // From here on the facade refuses sends before any transfer begins, which is the case needed
    // next.
    ssl->Interromper();
    EXPECT_THROW(ssl->Enviar("<a/>", server.Url("/echo"), "acao"), EOrvDFeException);
    // The outcome is cleared at the start of a send, so the delivered 500 before it must leave no
    // trace in the three fields.
    EXPECT_FALSE(ssl->UltimoEnvio().PodeTerChegado);
    EXPECT_EQ(ssl->UltimoEnvio().ErroInterno, 0);
    EXPECT_EQ(ssl->UltimoEnvio().CodigoHTTP, 0);
  }
}

TEST_F(SslHttpTest, GetWithoutContentSendsNoBodyAndNoContentType) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto ssl = NovoSSL(TSSLHttpLib::httpWinINet);
  EXPECT_EQ(ssl->HTTPGet(server.Url("/status?code=200")), "status 200");
  const RecordedRequest r = server.Requests().back();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.body, "");
  EXPECT_FALSE(r.Header("Content-Type").has_value());
  EXPECT_FALSE(r.Header("SOAPAction").has_value());
  EXPECT_EQ(r.Header("Accept-Charset"), "utf-8");
}

TEST_F(SslHttpTest, CallerHeaderLinesDoNotRepeatTheTransportsOwn) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const std::string port = std::to_string(server.Port());
  struct Row {
    TSSLHttpLib lib;
    std::string host, contentType;
  };
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet, "127.0.0.1:" + port, "application/soap+xml; charset=utf-8"},
      {TSSLHttpLib::httpWinHttp, "127.0.0.1:" + port, "application/soap+xml; charset=utf-8"},
      {TSSLHttpLib::httpOpenSSL, "127.0.0.1", "application/soap+xml"},
      {TSSLHttpLib::httpIndy, "127.0.0.1:" + port, "application/soap+xml"},
  };
  // Counts by name without regard to case, since looking up a single value would not reveal a
  // header that was sent twice.
  const auto contar = [](const RecordedRequest& r, std::string_view nome) {
    return std::count_if(r.headers.begin(), r.headers.end(),
                         [nome](const auto& h) { return SameTextAscii(h.first, nome); });
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib));
    auto ssl = NovoSSL(row.lib);
    TDFeSSLHttpClass& http = ssl->SSLHttpClass();
    // Empties the request first; the lines, the type and the data that follow would be lost if it
    // came later.
    http.Clear();
    // Host and Content-Type are set by the transport, so these two lines must give way to its own
    // values, while the unknown X-Lote goes through.
    http.HeaderReq().Add("Host: outro.example");
    http.HeaderReq().Add("Content-Type: text/plain");
    http.HeaderReq().Add("X-Lote: 7");
    http.SetMimeType("application/soap+xml");
    http.DataReq() = "<a/>";
    http.HTTPMethod("POST", server.Url("/echo"));
    EXPECT_EQ(http.HTTPResultCode(), 200);

    const RecordedRequest r = server.Requests().back();
    EXPECT_EQ(contar(r, "Host"), 1);
    EXPECT_EQ(r.Header("Host"), row.host);
    EXPECT_EQ(contar(r, "Content-Type"), 1);
    EXPECT_EQ(r.Header("Content-Type"), row.contentType);
    EXPECT_EQ(r.Header("X-Lote"), "7");
  }
}

// ---- Time-outs and aborts ----

TEST_F(SslHttpTest, TimeOutGivesInternalCode10060AndTheFacadeMessage) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  struct Row {
    TSSLHttpLib lib;
    std::string erro;
  };
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet, "Erro: 10060 - TimeOut de Requisição"},
      {TSSLHttpLib::httpWinHttp, "Erro: 10060 - TimeOut de Requisição"},
      {TSSLHttpLib::httpOpenSSL, "TimeOut de Requisição"},
      {TSSLHttpLib::httpIndy, "Erro: 10060 - TimeOut de Requisição"},
  };
  // The server sleeps a hundred times longer than the time-out of 300 ms, so its answer cannot
  // come first.
  const std::string url = server.Url("/sleep?ms=30000");
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib));
    auto ssl = NovoSSL(row.lib);
    ssl->SetTimeOut(300);
    EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
              MensagemEnviar(10060, 0, url, row.erro));
    EXPECT_EQ(ssl->InternalErrorCode(), kErroInternoTimeOut);
    // No status line arrived, so the HTTP code stays 0 and only the internal code tells what
    // happened.
    EXPECT_EQ(ssl->HTTPResultCode(), 0);
  }
}

// The time-out bounds each phase: a reply that keeps arriving in pieces is read to its end within
// the exchange's own wider bound; a pause longer than the time-out ends it. The
// time-out is wide, for a loaded machine may take seconds to connect; the two sends run at once,
// each on a facade of its own.
TEST_F(SslHttpTest, TimeOutIsPerPhaseNotForTheWholeReply) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  // The headers and half the body come, then nothing until the client gives up.
  const std::string url = server.Url("/stall?size=10");
  auto parado = NovoSSL(TSSLHttpLib::httpWinINet);
  parado->SetTimeOut(10000);
  // Written by the thread below and read only after the join, which is what makes the access free
  // of a race.
  std::string message;
  std::jthread staller([&] { message = MessageOf([&] { parado->Enviar("<a/>", url, "acao"); }); });
  auto ssl = NovoSSL(TSSLHttpLib::httpWinINet);
  ssl->SetTimeOut(10000);
  // 120 pieces 100 ms apart: at least 12 s in all, a hundredth of the time-out between two.
  EXPECT_EQ(ssl->Enviar("<a/>", server.Url("/trickle?chunks=120&size=1000&gap=100"), "acao"),
            std::string(120000, 'x'));
  // Must come before the message is compared; the thread is still using it until then.
  staller.join();
  // HTTP 200: the status line had come, so the pause ran out, not the connection.
  EXPECT_EQ(message, MensagemEnviar(10060, 200, url, "Erro: 10060 - TimeOut de Requisição"));
  EXPECT_EQ(parado->InternalErrorCode(), kErroInternoTimeOut);
}

// A server sending a little now and then once held a send for hours: the whole exchange has a
// bound, ten times the time-out (the time-out in whole seconds on the send worker), and the
// caller's wait hook runs meanwhile. The time-out is wide, so that a loaded machine brings the
// connection up within it; one that brings it up later still sees the send end in time, only
// without the status line.
TEST_F(SslHttpTest, TheWholeExchangeHasABound) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  // 200 pieces 300 ms apart: 60 s, a tenth of the time-out between two.
  const std::string url = server.Url("/trickle?chunks=200&size=10&gap=300");
  const std::string estourou = "Erro: 10060 - TimeOut de Requisição";
  struct Row {
    bool porThread;
    int timeOut;
    long long prazo;
    std::vector<std::string> mensagens;  // any of them
  };
  // Sent directly, the bound is 3000 * 10 = 30000 ms. On the worker 1500 ms is cut to one whole
  // second, hence 1000 ms. Both are well below the 60 s the reply would take.
  const Row rows[] = {
      {false,
       3000,
       30000,
       {MensagemEnviar(10060, 200, url, estourou), MensagemEnviar(10060, 0, url, estourou)}},
      {true, 1500, 1000, {"Timeout - Não foi possível obter a resposta do servidor"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.porThread);
    auto ssl = NovoSSL(TSSLHttpLib::httpWinINet);
    ssl->SetTimeOut(row.timeOut);
    ssl->SetTimeOutPorThread(row.porThread);
    int esperas = 0;
    ssl->SetAoAguardar([&esperas] { ++esperas; });
    EXPECT_EQ(ssl->PrazoTotalEnvio(), row.prazo);
    // Either text will do in the first row, since a slow machine may reach the bound before the
    // status line has come.
    EXPECT_THAT(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
                ::testing::AnyOfArray(row.mensagens));
    EXPECT_GT(esperas, 0);
  }
}

// The program's stop, taken in the send's wait hook (where the window's events run): the send
// under way ends at once, and every later send and wait fails at once, each counted. A send asked
// for from the hook of another one on the same thread once waited for the lock that one held.
TEST_F(SslHttpTest, AnInterruptedFacadeEndsItsSendAndRefusesLaterOnes) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const std::string url = server.Url("/sleep?ms=60000");
  for (const bool porThread : {false, true}) {
    SCOPED_TRACE(porThread);
    auto ssl = NovoSSL(TSSLHttpLib::httpOpenSSL);
    ssl->SetTimeOut(60000);
    ssl->SetTimeOutPorThread(porThread);
    std::string aninhado;
    ssl->SetAoAguardar([&] {
      // The hook runs again and again while the send waits; only its first call may act, or the
      // nested send would be repeated.
      if (!aninhado.empty()) return;
      // Runs on the thread whose own send is still waiting. It has to be refused at once, because
      // waiting for its turn would mean waiting for itself.
      aninhado = MessageOf([&] { ssl->Enviar("<b/>", server.Url("/echo"), "acao"); });
      ssl->Interromper();
    });
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_NE(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }), "");
    // The server would sleep for 60 s and the time-out is just as long, so ending within 30 s can
    // only come from the interruption.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
    EXPECT_EQ(aninhado, "Envio recusado: outro envio desta linha de execução aguarda a resposta");
    // The outer send counts as interrupted; the nested one was refused for another reason and does
    // not.
    EXPECT_EQ(ssl->Interrompidas(), 1u);

    const std::string recusa = "Comunicação interrompida: o programa está sendo encerrado";
    EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", server.Url("/echo"), "acao"); }), recusa);
    EXPECT_EQ(MessageOf([&] { ssl->Aguardar(std::chrono::minutes(1)); }), recusa);
    // The refused send and the refused wait add one each to the send that was cut off.
    EXPECT_EQ(ssl->Interrompidas(), 3u);
  }
}

// A wait runs the hook meanwhile and ends with its time; interrupted from the hook it ends there.
TEST_F(SslHttpTest, AWaitRunsTheHookAndEndsWhenInterrupted) {
  auto ssl = NovoSSL(TSSLHttpLib::httpOpenSSL);
  int voltas = 0;
  ssl->SetAoAguardar([&] { ++voltas; });
  ssl->Aguardar(std::chrono::milliseconds(200));
  EXPECT_GT(voltas, 0);
  // A wait that runs to its end is not an interruption and leaves the count alone.
  EXPECT_EQ(ssl->Interrompidas(), 0u);

  voltas = 0;
  ssl->SetAoAguardar([&] {
    if (++voltas == 3) ssl->Interromper();
  });
  EXPECT_EQ(MessageOf([&] { ssl->Aguardar(std::chrono::minutes(10)); }),
            "Comunicação interrompida: o programa está sendo encerrado");
  // The hook is not called again once it has interrupted, so the count stops at exactly 3 although
  // the wait had ten minutes to go.
  EXPECT_EQ(voltas, 3);
  EXPECT_EQ(ssl->Interrompidas(), 1u);
}

// An error reply once went whole (up to 32 MiB) into the error text, the memo and the log.
TEST_F(SslHttpTest, AnErrorTextCarriesAShortExcerptOfTheReply) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto ssl = NovoSSL(TSSLHttpLib::httpWinINet);
  // 31 MiB, or 32505856 bytes: large, yet below the limit at which the reply itself would be
  // refused, so that it is the shortening that is tested.
  const std::size_t tamanho = 31u << 20;
  const std::string url = server.Url("/big?code=500&bytes=" + std::to_string(tamanho));
  // The excerpt ends with the full size, so the message still tells how much the server sent.
  EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
            MensagemEnviar(0, 500, url, "",
                           std::string(kTamanhoMaximoTrecho, 'x') + "... (" +
                               std::to_string(tamanho) + " bytes)"));
}

// A reply is kept in memory: a larger one than the limit ends the send.
TEST_F(SslHttpTest, RepliesLargerThanTheLimitAreRefused) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto ssl = NovoSSL(TSSLHttpLib::httpOpenSSL);
  // One byte over the limit, the smallest reply that must be refused.
  const std::string url = server.Url("/big?bytes=" + std::to_string(kMaxResponseBytes + 1));
  const std::string message = MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); });
  EXPECT_NE(
      message.find("response body larger than " + std::to_string(kMaxResponseBytes) + " bytes"),
      std::string::npos)
      << message.substr(0, 300);
  // Reported as an invalid answer of the server and not as a failed connection.
  EXPECT_EQ(ssl->InternalErrorCode(), http_error::kInvalidServerResponse);
  EXPECT_LE(ssl->SSLHttpClass().DataResp().size(), kMaxResponseBytes);
}

TEST_F(SslHttpTest, TimeOutOnTheSendWorkerKeepsTheVerificationSettings) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto ssl = NovoSSL(TSSLHttpLib::httpOpenSSL);
  ssl->SetTimeOutPorThread(true);
  // Wide for the first send, which has to connect and must not fail on a slow machine.
  ssl->SetTimeOut(60000);
  // The worker is a new transport: it still trusts the test CA, so the post goes through ...
  EXPECT_EQ(ssl->Enviar("<a/>", server.Url("/echo"), "acao"), "<a/>");
  // ... and a sleeping server ends in the worker's time-out.
  ssl->SetTimeOut(300);
  EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", server.Url("/sleep?ms=30000"), "acao"); }),
            "Timeout - Não foi possível obter a resposta do servidor");
}

TEST_F(SslHttpTest, DestroyingTheFacadeAbortsTheRunningSend) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  struct Row {
    TSSLHttpLib lib;
    bool porThread;  // the send runs on the facade's own worker
    std::string erro;
    std::string prefixo;
  };
  const std::string abortada = "Erro: 10004 - Conexão foi abortada";
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet, false, abortada, ""},
      {TSSLHttpLib::httpOpenSSL, false, "Conexão foi abortada", ""},
      {TSSLHttpLib::httpWinHttp, true, abortada, "Erro na thread de envio: "},
  };
  const std::string url = server.Url("/sleep?ms=60000");
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib) + (row.porThread ? " TimeOutPorThread" : ""));
    auto ssl = NovoSSL(row.lib);
    ssl->SetTimeOutPorThread(row.porThread);
    ssl->SetTimeOut(0);  // no limit: only the abort ends the send
    const std::size_t antes = server.Requests().size();
    std::string mensagem;
    // The thread gets the bare pointer because the test keeps the ownership and destroys the
    // facade while the send is running. That works only if the destructor waits until the send has
    // left the facade.
    std::thread envio([&mensagem, &url, raw = ssl.get()] {
      try {
        raw->Enviar("<a/>", url, "acao");
      } catch (const std::exception& e) {
        mensagem = e.what();
      }
    });
    // The facade may be destroyed only once the server has the request; earlier there might be no
    // send to abort.
    const bool chegou = server.WaitForRequests(antes + 1);
    ssl.reset();
    // Joined before the assertion below: leaving the test with a joinable std::thread would end
    // the whole program.
    envio.join();
    // Without this check a request that never arrived would look like an abort that went wrong.
    ASSERT_TRUE(chegou);
    EXPECT_EQ(mensagem, row.prefixo + MensagemEnviar(10004, 0, url, row.erro));
  }
}

// ---- TLS versions ----

TEST_F(SslHttpTest, ProtocolVersionsFollowSSLTypePerTransport) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  struct Row {
    TSSLHttpLib lib;
    TSSLType tipo;
    std::string versao;  // negotiated; empty: the send fails with `falha`
    std::string falha;
  };
  // The refusal of SSLv2 quotes the version text of the linked library, so it is read at run time
  // and not written into the table.
  const std::string openssl = OpenSSL_version(OPENSSL_VERSION);
  // With LT_all WinHTTP stops at TLS 1.2, whereas OpenSSL goes up to 1.3. WinINet and Indy ignore
  // the setting and negotiate 1.3 even when 1.2 is asked for.
  const Row rows[] = {
      {TSSLHttpLib::httpWinHttp, TSSLType::LT_all, "TLSv1.2", ""},
      {TSSLHttpLib::httpWinHttp, TSSLType::LT_TLSv1_2, "TLSv1.2", ""},
      {TSSLHttpLib::httpWinHttp, TSSLType::LT_TLSv1_3, "TLSv1.3", ""},
      {TSSLHttpLib::httpWinHttp, TSSLType::LT_SSLv3, "",
       "Erro: 12157 - Erro relacionado ao Canal Seguro"},
      {TSSLHttpLib::httpOpenSSL, TSSLType::LT_all, "TLSv1.3", ""},
      {TSSLHttpLib::httpOpenSSL, TSSLType::LT_TLSv1_3, "TLSv1.3", ""},
      {TSSLHttpLib::httpOpenSSL, TSSLType::LT_TLSv1_2, "TLSv1.2", ""},
      {TSSLHttpLib::httpOpenSSL, TSSLType::LT_SSLv2, "", openssl + ", não suporta LT_SSLv2"},
      {TSSLHttpLib::httpWinINet, TSSLType::LT_TLSv1_2, "TLSv1.3", ""},
      {TSSLHttpLib::httpIndy, TSSLType::LT_TLSv1_2, "TLSv1.3", ""},
  };
  const std::string url = server.Url("/echo");
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib) + " " + EnumeratorName(row.tipo));
    auto ssl = NovoSSL(row.lib);
    ssl->SetSSLType(row.tipo);
    if (row.versao.empty()) {
      // WinHTTP fails with a secure channel code, while the OpenSSL transport rejects the version
      // itself and has no code to give.
      const int interno = row.lib == TSSLHttpLib::httpWinHttp ? 12157 : 0;
      EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
                MensagemEnviar(interno, 0, url, row.falha));
    } else {
      ssl->Enviar("<a/>", url, "acao");
      EXPECT_EQ(server.Requests().back().tlsVersion, row.versao);
    }
  }
}

TEST_F(SslHttpTest, TransportsThatFollowTheSystemTakeItsLowestVersion) {
  using V = TlsVersion;
  struct Row {
    TSSLHttpLib lib;
    TSSLType minimoSistema;
    V minima, maxima;
  };
  // SSLType stays LT_TLSv1_2: the transports with their own choice keep pinning it.
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet, TSSLType::LT_all, V::Any, V::Any},
      {TSSLHttpLib::httpWinINet, TSSLType::LT_TLSv1, V::Tls1_0, V::Any},
      {TSSLHttpLib::httpWinINet, TSSLType::LT_TLSv1_1, V::Tls1_1, V::Any},
      {TSSLHttpLib::httpWinINet, TSSLType::LT_TLSv1_2, V::Tls1_2, V::Any},
      {TSSLHttpLib::httpIndy, TSSLType::LT_TLSv1_1, V::Tls1_1, V::Any},
      {TSSLHttpLib::httpWinHttp, TSSLType::LT_TLSv1, V::Tls1_2, V::Tls1_2},
      {TSSLHttpLib::httpOpenSSL, TSSLType::LT_TLSv1, V::Tls1_2, V::Tls1_2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib) + " " + EnumeratorName(row.minimoSistema));
    TDFeSSL ssl(factory_);
    ssl.SetUseCertificateHTTP(false);
    ssl.SetProtocoloMinimoSistema(row.minimoSistema);
    // The versions are read from the request given to the recording client, so no handshake is
    // needed.
    HttpRequest ultimo;
    TDFeHttpTransporte transporte(ssl, row.lib, std::make_unique<ClienteGravador>(ultimo));
    EXPECT_EQ(transporte.Enviar("<a/>", "https://127.0.0.1/ws", "acao", "text/xml", "", true),
              "<ok/>");
    EXPECT_EQ(ultimo.tlsMin, row.minima);
    EXPECT_EQ(ultimo.tlsMax, row.maxima);
  }
}

// ---- Server verification ----

TEST_F(SslHttpTest, ServerCertificateIsVerifiedUnlessSwitchedOff) {
  const test::TestCertificates& c = TestCerts();
  struct Row {
    std::string caso;
    std::string cert, key;
    bool verificar;
    std::string arquivoCA;
    bool aceito;
  };
  // Each refused case fails for a different reason: unknown authority, self-signed certificate or
  // wrong name. The last two rows repeat the latter two with verification off, where both must
  // pass.
  const Row rows[] = {
      {"CA configured", c.ServerCert, c.ServerKey, true, c.CaCert, true},
      {"system authorities only", c.ServerCert, c.ServerKey, true, "", false},
      {"self-signed", c.UntrustedCert, c.UntrustedKey, true, c.CaCert, false},
      {"other host name", c.WrongNameCert, c.WrongNameKey, true, c.CaCert, false},
      {"self-signed, verification off", c.UntrustedCert, c.UntrustedKey, false, "", true},
      {"other host name, verification off", c.WrongNameCert, c.WrongNameKey, false, "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caso);
    // The certificate belongs to the server, so each case needs a server of its own; it asks for
    // no client certificate, which leaves the server's as the only cause of failure.
    TestServer server(HttpsServerOptions(ClientAuth::None, row.cert, row.key));
    for (TSSLHttpLib lib : {TSSLHttpLib::httpWinINet, TSSLHttpLib::httpOpenSSL}) {
      SCOPED_TRACE(Nome(lib));
      auto ssl = NovoSSL(lib);
      ssl->SetVerificarCertificadoServidor(row.verificar);
      ssl->SetArquivoCAServidor(row.arquivoCA);
      const std::string url = server.Url("/echo");
      if (row.aceito) {
        EXPECT_EQ(ssl->Enviar("<a/>", url, "acao"), "<a/>");
        continue;
      }
      const std::string texto =
          "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado "
          "pelo servidor";
      const std::string erro = lib == TSSLHttpLib::httpOpenSSL ? texto : "Erro: 12175 - " + texto;
      EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
                MensagemEnviar(12175, 0, url, erro));
    }
    if (!row.aceito) {
      // A refused certificate must stop the send before any data leaves, so the server has seen no
      // request from either transport.
      EXPECT_TRUE(server.Requests().empty());
    }
  }
}

// ---- With the platform's client stood in for ----

class SslHttpFakeClientTest : public ::testing::Test {
 protected:
  static constexpr const char* kPfxUrl = "https://certs.local/a1.pfx";
  static constexpr const char* kUrl = "https://nfe.local/ws";

  // Registers the OpenSSL choice with a fake client behind the real transport. The lambda holds
  // its own reference to the script, so it does not depend on the fixture.
  SslHttpFakeClientTest() {
    factory_.RegisterHttpClass(
        TSSLHttpLib::httpOpenSSL,
        [script = script_](TDFeSSL& ssl) -> std::unique_ptr<TDFeSSLHttpClass> {
          return std::make_unique<TDFeHttpOpenSSL>(ssl, std::make_unique<FakeClient>(script));
        });
    script_->bodies[kPfxUrl] = test::ReadFile(TestCerts().ClientP12);
    script_->bodies[kUrl] = "<resposta/>";
  }
  // A facade whose certificate is still to be downloaded.
  std::unique_ptr<TDFeSSL> NovoSSL() {
    auto ssl = std::make_unique<TDFeSSL>(factory_);
    ssl->SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl->SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    // The certificate comes by address, so the first request of a facade is its download, through
    // the same fake client.
    ssl->SetURLPFX(kPfxUrl);
    ssl->SetSenha(TestCerts().Senha);
    return ssl;
  }
  // Returns a copy taken under the lock, so the caller can go through it while a send is still
  // adding requests.
  std::vector<HttpRequest> Requests() {
    std::lock_guard guard(script_->lock);
    return script_->requests;
  }
  void WaitBlocked() {
    std::unique_lock guard(script_->lock);
    // The flag is tested before waiting, so nothing is lost if the request blocked before this
    // call.
    script_->changed.wait(guard, [this] { return script_->blocked; });
  }

  std::shared_ptr<ClientScript> script_ = std::make_shared<ClientScript>();
  TDFeSSLFactory factory_;
};

// Bytes as a caller posts them, a zero byte among them.
std::string Dados() {
  // The length is needed because a plain C string would end at the zero byte: 2 bytes and the 5
  // letters make 7. The literal is split because "d" and "a" are hex digits and would be read as
  // part of the escape.
  return std::string(
      "\x01\x00"
      "dados",
      7);
}

// The certificate download once took the place of the caller's request, whose bytes never left.
TEST_F(SslHttpFakeClientTest, ARequestWhoseCertificateIsStillToDownloadSendsTheCallersBytes) {
  const std::pair<const char*, std::function<std::string(TDFeSSL&)>> calls[] = {
      {"HTTPPost", [](TDFeSSL& ssl) { return ssl.HTTPPost(Dados(), kUrl); }},
      {"Enviar", [](TDFeSSL& ssl) { return ssl.Enviar(Dados(), kUrl, "a"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // The script outlives the facade of the previous round, so its record is emptied first.
    script_->requests.clear();
    auto ssl = NovoSSL();
    EXPECT_EQ(call(*ssl), "<resposta/>");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, kPfxUrl);
    EXPECT_EQ(requests[0].method, "GET");
    // The download cannot present the certificate it is still fetching; the post after it must.
    EXPECT_TRUE(requests[0].clientIdentity.Empty());
    EXPECT_EQ(requests[1].url, kUrl);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, Dados());
    EXPECT_FALSE(requests[1].clientIdentity.Empty());
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
  }
}

// An abort asked for while the send loads (here: downloads) its certificate ends the send before
// its request leaves; destroying the facade then waits for that phase as well.
TEST_F(SslHttpFakeClientTest, AnAbortDuringTheCertificatePhaseEndsTheSend) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "facade destroyed" : "AbortarEnvio");
    // The script is reset before the thread starts, while nothing else uses it, so no lock is
    // taken here.
    script_->requests.clear();
    script_->blocked = false;
    script_->aborted = false;
    script_->blockUrl = kPfxUrl;
    auto ssl = NovoSSL();
    std::string mensagem;
    std::thread envio([&mensagem, raw = ssl.get()] {
      mensagem = MessageOf([raw] { raw->Enviar("<a/>", kUrl, "acao"); });
    });
    // Ensures that the send is inside the download when the abort comes.
    WaitBlocked();
    if (destroy) {
      // Destroys the facade during the download; the destructor must wait for the thread, which
      // still uses the object.
      ssl.reset();
    } else {
      ssl->AbortarEnvio();
    }
    envio.join();
    // The address in the message is that of the certificate, the request that was actually cut
    // off.
    EXPECT_EQ(mensagem, "Erro Interno: 10004\r\nErro HTTP: 0\r\nURL: " + std::string(kPfxUrl) +
                            "\r\nConexão foi abortada");
    const auto requests = Requests();
    // Only the download was recorded, so the document itself never left.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, kPfxUrl);
    // After the destroyed round there is no facade left to ask.
    if (ssl) {
      EXPECT_FALSE(ssl->UltimoEnvio().PodeTerChegado);
      // The next send starts afresh.
      script_->blockUrl.clear();
      // The abort applies to the send it interrupted: this one clears it, downloads the
      // certificate and goes through.
      EXPECT_EQ(ssl->Enviar("<a/>", kUrl, "acao"), "<resposta/>");
    }
  }
}

TEST_F(SslHttpFakeClientTest, ProxyFromTheSettingsOrElseFromTheEnvironment) {
  struct Row {
    const char* name;
    std::string host, port;
    std::vector<std::pair<std::string, std::string>> environment;
    HttpProxy expected;
  };
  // A configured host wins over the environment, and its missing port is passed on as 0. A proxy
  // from the environment without a port gets 80, and a host listed in no_proxy is reached
  // directly.
  const Row rows[] = {
      {"configured without port",
       "proxy.local",
       "",
       {{"https_proxy", "env.local:3128"}},
       {"proxy.local", 0, "u", "p"}},
      {"configured with port", "proxy.local", "8080", {}, {"proxy.local", 8080, "u", "p"}},
      {"from the environment",
       "",
       "",
       {{"https_proxy", "env.local:3128"}, {"no_proxy", ""}},
       {"env.local", 3128, "", ""}},
      {"environment without port",
       "",
       "",
       {{"HTTPS_PROXY", "env.local"}, {"no_proxy", ""}},
       {"env.local", 80, "", ""}},
      {"no_proxy", "", "", {{"https_proxy", "env.local:3128"}, {"no_proxy", "nfe.local"}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Lives for one row, so the variables are back to their old values before the next one.
    const ScopedEnvironment environment(row.environment);
    script_->requests.clear();
    auto ssl = NovoSSL();
    // Without a certificate to download, the post is the only request, which the size check below
    // relies on.
    ssl->SetUseCertificateHTTP(false);
    ssl->SetProxyHost(row.host);
    ssl->SetProxyPort(row.port);
    // Credentials are set only together with a configured host; the rows that use the environment
    // expect none.
    ssl->SetProxyUser(row.host.empty() ? "" : "u");
    ssl->SetProxyPass(row.host.empty() ? "" : "p");
    ssl->Enviar("<a/>", kUrl, "acao");
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].proxy.host, row.expected.host);
    // Port 0 is taken as 80 by the client.
    EXPECT_EQ(requests[0].proxy.port, row.expected.port);
    EXPECT_EQ(requests[0].proxy.user, row.expected.user);
    EXPECT_EQ(requests[0].proxy.password, row.expected.password);
  }
}

// ---- Proxy ----

TEST_F(SslHttpTest, ProxyWithCredentialsCarriesTheRequest) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  // The "@" in the password would split the address in the wrong place if the credentials were
  // pasted into it unencoded.
  TestServer proxy(test::ProxyServerOptions("usuario:s3nh@"));
  struct Row {
    TSSLHttpLib lib;
    std::string host;  // of the URL
    bool viaProxy;
  };
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet, "127.0.0.1", true},
      {TSSLHttpLib::httpWinHttp, "127.0.0.1", true},
      {TSSLHttpLib::httpOpenSSL, "localhost", true},
      {TSSLHttpLib::httpIndy, "127.0.0.1", true},
      // WinHTTP never sends the loopback host name through the proxy.
      {TSSLHttpLib::httpWinHttp, "localhost", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib) + " " + row.host);
    auto ssl = NovoSSL(row.lib);
    ssl->SetProxyHost("127.0.0.1");
    ssl->SetProxyPort(std::to_string(proxy.Port()));
    ssl->SetProxyUser("usuario");
    ssl->SetProxyPass("s3nh@");
    const std::size_t antesProxy = proxy.Requests().size();
    // The host in the address matters: the OpenSSL row goes through the proxy with the same name
    // that WinHTTP reaches directly.
    const std::string url = "https://" + row.host + ":" + std::to_string(server.Port()) + "/echo";
    EXPECT_EQ(ssl->Enviar("<via/>", url, "acao"), "<via/>");
    const auto conexoes = proxy.Requests();
    if (!row.viaProxy) {
      // The post still succeeded above, so an unchanged count means it went straight to the
      // server.
      EXPECT_EQ(conexoes.size(), antesProxy);
      continue;
    }
    ASSERT_EQ(conexoes.size(), antesProxy + 1);
    // The proxy sees only the request for a tunnel; the post itself passes through it encrypted.
    EXPECT_EQ(conexoes.back().method, "CONNECT");
    EXPECT_EQ(conexoes.back().proxyUser, std::string("usuario:s3nh@"));
  }
}

}  // namespace
}  // namespace orv
