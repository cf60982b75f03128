/*
 * Exercises the HTTP side of the TDFeSSL facade against TLS and proxy servers that the tests start
 * themselves. The usual path is to build a facade with NovoSSL, send through Enviar or HTTPGet,
 * then compare the reply, the result codes and the requests the server recorded. Expected values
 * sit in tables keyed by transport, because the transports differ in header order, error text and
 * TLS choice. Where one server serves several rows, a count taken before the send tells new
 * requests from old ones. Refused sends are compared as whole messages, usually rebuilt by
 * MensagemEnviar.
 */
#include "dfe/ssl_http.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dfe/exceptions.h"
#include "dfe/unicode.h"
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

std::string Nome(TSSLHttpLib lib) {
  return EnumeratorName(lib);
}

// The message Enviar raises, given the codes and the transport's error text.
std::string MensagemEnviar(int interno, int http, const std::string& url, const std::string& erro,
                           const std::string& corpo = {}) {
  // The reply body comes last, so a failure without a reply still ends in "\r\n". For codes 12157
  // and 0 the text is "Erro Interno: 12157\r\nErro HTTP: 0\r\nURL: ...", then the transport's
  // error text and an empty last line.
  return "Erro Interno: " + std::to_string(interno) + "\r\nErro HTTP: " + std::to_string(http) +
         "\r\nURL: " + url + "\r\n" + erro + "\r\n" + corpo;
}

// Leaves the other headers in the order they arrived, so that a comparison with a table row checks
// order as well as content. Content-Length depends on the body and is checked separately.
HttpHeaders SemContentLength(const RecordedRequest& r) {
  HttpHeaders headers;
  for (const auto& h : r.headers) {
    // The comparison is exact, so a length header spelled with other capitals would stay in the
    // list and make the comparison fail.
    if (h.first != "Content-Length") headers.push_back(h);
  }
  return headers;
}

class SslHttpTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the registration has to be repeated on each
  // new factory.
  void SetUp() override { RegistrarTransportesHttp(factory_); }

  // A facade with the test client's certificate, trusting the test CA.
  std::unique_ptr<TDFeSSL> NovoSSL(TSSLHttpLib lib) {
    auto ssl = std::make_unique<TDFeSSL>(factory_);
    ssl->SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl->SetSSLHttpLib(lib);
    // Loading the certificate does not force its use: tests call SetUseCertificateHTTP(false)
    // afterwards to send without it.
    test::UseTestPfx(*ssl, TestCerts().ClientP12);
    ssl->SetTimeOut(60000);  // the tests of time-outs set their own
    // Without this file the test server's certificate is rejected, as the "system authorities
    // only" row of the verification test shows.
    ssl->SetArquivoCAServidor(TestCerts().CaCert);
    return ssl;
  }

  // Facades are built from this factory and are locals of the tests, so they are gone before the
  // fixture destroys it.
  TDFeSSLFactory factory_;
};

// ---- Texts and URL parts ----

TEST(GetWinInetErrorTest, FixedTextsLibraryTextAndDecoration) {
  struct Row {
    int code;
    std::string library;
    std::string expected;
  };
  // A code with a fixed text ignores the library's text. A code without one takes the library's
  // text with the surrounding blanks and line ends trimmed, so 12004 gives "weird failure". Code 0
  // drops the number, and with no text either the result is empty, without even the "Erro: "
  // prefix.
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
  // A port is left out of the Host header only when it is the default of its own scheme: 443
  // disappears for https but stays for http, and 80 the other way round. The rows also fix that
  // the scheme is lowered, a missing path becomes "/", the fragment and the user data are dropped,
  // and an IPv6 host keeps its brackets.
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
    // One parse feeds both checks: the separate parts, and the Host header that HostComPorta
    // rebuilds from them.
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
  // Both Windows choices are served by the same class, so the class name alone cannot tell them
  // apart; the Lib() check below does.
  const Row rows[] = {{TSSLHttpLib::httpWinINet, "TDFeHttpWinHttp"},
                      {TSSLHttpLib::httpWinHttp, "TDFeHttpWinHttp"},
                      {TSSLHttpLib::httpOpenSSL, "TDFeHttpOpenSSL"},
                      {TSSLHttpLib::httpIndy, "TDFeHttpIndy"}};
  // One facade goes through all the choices, so a transport left over from the previous choice
  // would fail the checks of the next row.
  TDFeSSL ssl(factory_);
  for (const Row& row : rows) {
    ssl.SetSSLHttpLib(row.lib);
    // The pointer form of dynamic_cast gives null for a wrong class instead of throwing, and the
    // ASSERT stops the test before the null is used.
    auto* transporte = dynamic_cast<TDFeHttpTransporte*>(&ssl.SSLHttpClass());
    ASSERT_NE(transporte, nullptr) << Nome(row.lib);
    EXPECT_EQ(transporte->ClassName(), row.className);
    EXPECT_EQ(transporte->Lib(), row.lib);
  }
}

// Keeps the request it is given and answers 200 "<ok/>".
class ClienteGravador : public HttpClient {
 public:
  // Only a reference is kept, so the caller's HttpRequest has to outlive this client.
  explicit ClienteGravador(HttpRequest& ultimo) : ultimo_(ultimo) {}
  HttpResponse Send(const HttpRequest& request) override {
    // The request is copied because the test reads it after Send has returned, when the
    // transport's own object may be gone.
    ultimo_ = request;
    HttpResponse resposta;
    resposta.status = 200;
    resposta.body = "<ok/>";
    return resposta;
  }
  void Abort() override {}

 private:
  HttpRequest& ultimo_;
};

TEST_F(SslHttpTest, EveryTransportBoundsTheReplySize) {
  for (const TSSLHttpLib lib : {TSSLHttpLib::httpWinINet, TSSLHttpLib::httpWinHttp,
                                TSSLHttpLib::httpOpenSSL, TSSLHttpLib::httpIndy}) {
    SCOPED_TRACE(Nome(lib));
    TDFeSSL ssl(factory_);
    // This facade is built without NovoSSL and has no certificate set, so its use is switched off.
    ssl.SetUseCertificateHTTP(false);
    // Declared before the transport, which owns the recording client, so that the client's
    // reference stays valid until the transport is destroyed.
    HttpRequest ultimo;
    // The transport gets the recording client directly instead of one from the factory, so nothing
    // goes over the network and the URL needs no listener.
    TDFeHttpTransporte transporte(ssl, lib, std::make_unique<ClienteGravador>(ultimo));
    EXPECT_EQ(transporte.Enviar("<a/>", "https://127.0.0.1/ws", "acao", "text/xml", "", true),
              "<ok/>");
    EXPECT_EQ(ultimo.maxResponseBytes, kTamanhoMaximoRespostaHttp);
  }
}

// ---- A SOAP post through the facade ----

TEST_F(SslHttpTest, SoapPostPresentsTheCertificateWithTheHeadersOfEachTransport) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  const std::string port = std::to_string(server.Port());
  // The accented letters take two bytes each in UTF-8, so a Content-Length counted in characters
  // would be too small and fail the check against body.size().
  const std::string body = "<soap:Envelope><nfe>São Paulo &amp; ação</nfe></soap:Envelope>";
  // The inner quotes show how each transport quotes the action: the Windows rows double them
  // inside the outer quotes, the other two only add the outer pair.
  const std::string action = "urn:autorizacao\"lote\"";
  struct Row {
    TSSLHttpLib lib;
    HttpHeaders headers;
  };
  // The headers are listed in the order they must arrive. The Windows rows append ";
  // charset=utf-8" to a content type that already has it, so it appears twice. The OpenSSL row
  // sends Host without the port, and the Indy row expects no User-Agent at all.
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
    // The server is shared by the rows and keeps earlier requests, so the count before the send is
    // the base for the check that exactly one was added.
    const std::size_t antes = server.Requests().size();
    const std::string resposta =
        ssl->Enviar(body, server.Url("/echo?lote=1"), action, {}, "Bearer abc", true);
    EXPECT_EQ(resposta, body);
    EXPECT_EQ(ssl->HTTPResultCode(), 200);
    EXPECT_EQ(ssl->InternalErrorCode(), 0);
    EXPECT_EQ(ssl->SSLHttpClass().HeaderResp().Strings(0), "HTTP/1.1 200 OK");

    const auto requests = server.Requests();
    // ASSERT rather than EXPECT, because back() on an empty list would be undefined behaviour.
    ASSERT_EQ(requests.size(), antes + 1);
    const RecordedRequest& r = requests.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/echo?lote=1");
    EXPECT_EQ(r.body, body);
    // The recorded subject proves that the client certificate reached the server, beyond the mere
    // success of the post.
    EXPECT_EQ(r.clientCert, std::string(kClientSubject));
    EXPECT_EQ(SemContentLength(r), row.headers);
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
  // The two 12157 rows report a failed secure channel, the two 10054 rows a connection reset by
  // the server. The OpenSSL transport gives the bare text, without the "Erro: 12157 - " prefix
  // that the others add.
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
    // NovoSSL has loaded the certificate; this only keeps the transport from presenting it, so the
    // refusal comes from the server's demand for one.
    ssl->SetUseCertificateHTTP(false);
    EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
              MensagemEnviar(row.codigo, 0, url, row.erro));
  }
  // Checked once after all rows: a refused connection must not have delivered a request in any of
  // them.
  EXPECT_TRUE(server.Requests().empty());
}

// ---- Redirections ----

TEST_F(SslHttpTest, RedirectionsChangeToGetOrRepeatThePostWithItsBody) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  struct Row {
    int code;
    std::string method;
    bool keepsBody;
  };
  // For 301, 302 and 303 the follow-up turns into a GET and loses its body; 307 and 308 must
  // repeat method and body.
  const Row rows[] = {{301, "GET", false},
                      {302, "GET", false},
                      {303, "GET", false},
                      {307, "POST", true},
                      {308, "POST", true}};
  const std::string body = "<consulta>1</consulta>";
  auto ssl = NovoSSL(TSSLHttpLib::httpWinINet);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    const std::size_t antes = server.Requests().size();
    const std::string resposta =
        ssl->Enviar(body, server.Url("/redirect" + std::to_string(row.code)), "acao");
    const auto requests = server.Requests();
    // Each row adds two requests: the original post at index antes and the follow-up after it.
    ASSERT_EQ(requests.size(), antes + 2);
    EXPECT_EQ(requests[antes].method, "POST");
    const RecordedRequest& seguinte = requests.back();
    EXPECT_EQ(seguinte.path, "/echo");
    EXPECT_EQ(seguinte.method, row.method);
    EXPECT_EQ(seguinte.body, row.keepsBody ? body : "");
    // The target echoes what it receives, so a follow-up that lost its body comes back as an empty
    // reply, and that is still a success.
    EXPECT_EQ(resposta, row.keepsBody ? body : "");
    // The follow-up must present the certificate too, or a server that requires one would refuse
    // it.
    EXPECT_EQ(seguinte.clientCert, std::string(kClientSubject));
  }
}

TEST_F(SslHttpTest, TenRedirectionsAreFollowedAndTheEleventhAnswerIsReturned) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto ssl = NovoSSL(TSSLHttpLib::httpWinHttp);
  // Ten hops make 11 requests: the post and ten follow-ups, the last of which gets the 200.
  EXPECT_EQ(ssl->Enviar("<a/>", server.Url("/redirect302?hops=10"), "acao"), "");
  EXPECT_EQ(ssl->HTTPResultCode(), 200);
  EXPECT_EQ(server.Requests().size(), 11u);

  const std::string url = server.Url("/redirect302?hops=11");
  // With eleven hops the limit is spent after 11 more requests, and the answer in hand is still a
  // 302. It is not a transport failure, so the internal code stays 0 and Enviar refuses the reply
  // by its HTTP code. The total becomes 11 + 11 = 22.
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
    bool accepted;
    std::string body;
  };
  // The accepted rows are 200, 201 and 202. The rows with 203 and 206 show that other 2xx codes
  // are refused like a 404 or 500.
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
      // For a reply refused by its code the internal code is 0, the error text is empty and the
      // server's body closes the message.
      EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
                MensagemEnviar(0, row.code, url, "", row.body));
      // Without the check the body comes back whatever the code.
      EXPECT_EQ(ssl->Enviar("<a/>", url, "acao", {}, {}, false), row.body);
    }
    // In a refused row this reads the code after the unchecked send, so it also shows that
    // skipping the check does not alter the reported code.
    EXPECT_EQ(ssl->HTTPResultCode(), row.code);
  }
}

TEST_F(SslHttpTest, GetWithoutContentSendsNoBodyAndNoContentType) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto ssl = NovoSSL(TSSLHttpLib::httpWinINet);
  EXPECT_EQ(ssl->HTTPGet(server.Url("/status?code=200")), "status 200");
  // A copy, not a reference: Requests() may return a temporary list, and a reference obtained
  // through back() would not extend its life.
  const RecordedRequest r = server.Requests().back();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.body, "");
  // The header lookup returns an optional, so a header that is missing differs from one sent with
  // an empty value.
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
  // The content type set below has no charset here. The Windows rows add one, the other two send
  // the type as given.
  const Row rows[] = {
      {TSSLHttpLib::httpWinINet, "127.0.0.1:" + port, "application/soap+xml; charset=utf-8"},
      {TSSLHttpLib::httpWinHttp, "127.0.0.1:" + port, "application/soap+xml; charset=utf-8"},
      {TSSLHttpLib::httpOpenSSL, "127.0.0.1", "application/soap+xml"},
      {TSSLHttpLib::httpIndy, "127.0.0.1:" + port, "application/soap+xml"},
  };
  const auto contar = [](const RecordedRequest& r, std::string_view nome) {
    return std::count_if(r.headers.begin(), r.headers.end(),
                         [nome](const auto& h) { return SameTextAscii(h.first, nome); });
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib));
    auto ssl = NovoSSL(row.lib);
    // This test works on the transport itself, below Enviar, because it needs to put its own lines
    // into HeaderReq before the send.
    TDFeSSLHttpClass& http = ssl->SSLHttpClass();
    http.Clear();
    // Host and Content-Type clash with headers the transport writes itself, and its values must
    // win. X-Lote clashes with nothing and must pass through unchanged.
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
  // The server sleeps for 30 seconds and the limit is 300 ms, so a reply cannot arrive first even
  // on a slow machine.
  const std::string url = server.Url("/sleep?ms=30000");
  for (const Row& row : rows) {
    SCOPED_TRACE(Nome(row.lib));
    auto ssl = NovoSSL(row.lib);
    // Replaces the 60 second limit that NovoSSL sets.
    ssl->SetTimeOut(300);
    EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
              MensagemEnviar(10060, 0, url, row.erro));
    EXPECT_EQ(ssl->InternalErrorCode(), kErroInternoTimeOut);
    // No status line was received, so the HTTP code is 0 and only the internal code tells what
    // happened.
    EXPECT_EQ(ssl->HTTPResultCode(), 0);
  }
}

TEST_F(SslHttpTest, TimeOutOnTheSendWorkerKeepsTheVerificationSettings) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  auto ssl = NovoSSL(TSSLHttpLib::httpOpenSSL);
  ssl->SetTimeOutPorThread(true);
  ssl->SetTimeOut(60000);
  // The worker is a new transport: it still trusts the test CA, so the post goes through ...
  EXPECT_EQ(ssl->Enviar("<a/>", server.Url("/echo"), "acao"), "<a/>");
  // ... and a sleeping server ends in the worker's time-out.
  ssl->SetTimeOut(300);
  // The worker's time-out has a message of its own, without the code and URL lines of
  // MensagemEnviar.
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
    // A new facade for each row, because the row ends by destroying it.
    auto ssl = NovoSSL(row.lib);
    ssl->SetTimeOutPorThread(row.porThread);
    ssl->SetTimeOut(0);  // no limit: only the abort ends the send
    const std::size_t antes = server.Requests().size();
    std::string mensagem;
    // The thread gets the raw pointer because the main thread resets the unique_ptr while the send
    // is still running. The other captures are references to locals that live past the join.
    std::thread envio([&mensagem, &url, raw = ssl.get()] {
      // An exception that leaves a thread's function ends the whole process, so the error is
      // caught here and handed over as text.
      try {
        raw->Enviar("<a/>", url, "acao");
      } catch (const std::exception& e) {
        mensagem = e.what();
      }
    });
    // Destroying the facade earlier could hit a send that has not started. The result is kept
    // instead of asserted at once, since leaving the test with an unjoined std::thread would call
    // std::terminate.
    const bool chegou = server.WaitForRequests(antes + 1);
    // The destructor has to end the send on the other thread. With no time limit set, the join
    // below would otherwise wait out the server's 60 second sleep.
    ssl.reset();
    envio.join();
    ASSERT_TRUE(chegou);
    // Read only after the join, which orders the thread's write to mensagem before this read.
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
  // The refusal of LT_SSLv2 starts with the version text of the OpenSSL library in use, so it is
  // read at run time instead of being written into the table.
  const std::string openssl = OpenSSL_version(OPENSSL_VERSION);
  // WinHTTP settles on TLS 1.2 for LT_all, while OpenSSL takes 1.3. The WinINet and Indy rows ask
  // for 1.2 and still negotiate 1.3, so the setting has no effect on them.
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
      // WinHTTP reports the unusable protocol as a secure channel error, 12157; the OpenSSL
      // transport refuses it with internal code 0.
      const int interno = row.lib == TSSLHttpLib::httpWinHttp ? 12157 : 0;
      EXPECT_EQ(MessageOf([&] { ssl->Enviar("<a/>", url, "acao"); }),
                MensagemEnviar(interno, 0, url, row.falha));
    } else {
      ssl->Enviar("<a/>", url, "acao");
      EXPECT_EQ(server.Requests().back().tlsVersion, row.versao);
    }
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
    // The certificate belongs to the server, so each row needs its own. No client certificate is
    // asked for, which leaves the server's certificate as the only reason for a refusal.
    TestServer server(HttpsServerOptions(ClientAuth::None, row.cert, row.key));
    for (TSSLHttpLib lib : {TSSLHttpLib::httpWinINet, TSSLHttpLib::httpOpenSSL}) {
      SCOPED_TRACE(Nome(lib));
      auto ssl = NovoSSL(lib);
      ssl->SetVerificarCertificadoServidor(row.verificar);
      // Overwrites the CA file set by NovoSSL; the empty path in some rows takes the test CA away
      // again.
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
      // Looked at after both transports: verification must fail before the post is sent, so
      // nothing may have reached the server.
      EXPECT_TRUE(server.Requests().empty());
    }
  }
}

// ---- Proxy ----

TEST_F(SslHttpTest, ProxyWithCredentialsCarriesTheRequest) {
  TestServer server(HttpsServerOptions(ClientAuth::Required));
  // The password contains "@", the character that separates user data from the host in a URL, so a
  // careless split would change the credentials.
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
    const std::string url = "https://" + row.host + ":" + std::to_string(server.Port()) + "/echo";
    EXPECT_EQ(ssl->Enviar("<via/>", url, "acao"), "<via/>");
    const auto conexoes = proxy.Requests();
    if (!row.viaProxy) {
      // The post succeeded although the proxy saw nothing new, so it went straight to the server.
      EXPECT_EQ(conexoes.size(), antesProxy);
      continue;
    }
    ASSERT_EQ(conexoes.size(), antesProxy + 1);
    // An https target is reached through a tunnel, so the proxy sees a CONNECT and not the POST
    // inside it.
    EXPECT_EQ(conexoes.back().method, "CONNECT");
    EXPECT_EQ(conexoes.back().proxyUser, std::string("usuario:s3nh@"));
  }
}

}  // namespace
}  // namespace orv
