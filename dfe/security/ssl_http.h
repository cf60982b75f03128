#pragma once

// The HTTPS/SOAP transports of the facade (TDFeSSLHttpClass), one per HTTP library choice, all
// carried out by one HTTP client of the platform layer. What differs between them is data (a
// profile): the request headers they build, the TLS versions they offer, how they report a
// result code and the text of their last error.
//
// Every transport verifies the server's certificate against the system's authorities plus the
// facade's optional PEM file of further authorities (the tax authorities use chains the system
// does not carry), unless the facade's setting switches verification off.
//
// All transports alike:
// - TimeOut bounds each phase: resolving, connecting and the handshake together, then every
//   stretch in which nothing is sent or received; a long reply that keeps arriving is not cut.
// - Without a ProxyHost the proxy comes from the environment (https_proxy, HTTPS_PROXY,
//   all_proxy, ALL_PROXY, and no_proxy; platform/http_client.h); a proxy without port uses 80.
// - Redirections (301, 302, 303, 307, at most 10) are followed to https addresses only; a
//   redirection to anything else fails. The new request has no body, none of the caller's header
//   lines, no SOAP action and the MIME type "text/html"; its Host line is the new address's. A
//   POST answered by 301 or 302, or any method but GET answered by 303, becomes a GET.
// - A reply larger than kMaxResponseBytes fails.
// - PodeTerChegado comes from this request's own exchanges only: true once any answer came back
//   (a redirection too) or a failed exchange of the client says the body may have left; a final
//   answer 503 with nothing before it counts as not taken.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dfe/security/ssl.h"
#include "platform/http_client.h"

namespace orv {

// Longest reply body a transport takes; a longer one fails the send (kInvalidServerResponse). The
// largest replies, distribution lots of 50 documents, stay far below it.
inline constexpr std::size_t kTamanhoMaximoRespostaHttp = 32 * 1024 * 1024;

// Failure of a request of the request/response transports (WinINet, WinHTTP, SOAP).
class EOrvWinReqResp : public std::runtime_error {
 public:
  explicit EOrvWinReqResp(const std::string& message);
};

// Text of an internal error code: the fixed text of the code (or, for a code without one, the
// transfer library's own text of the failure), as "Erro: <code> - <text>"; empty for code 0
// without text.
std::string GetWinInetError(int ErrorCode, std::string_view libraryText = {});
// The bare text of the code: the fixed text, else the library's text; empty when neither.
std::string TextoErroInterno(int ErrorCode, std::string_view libraryText = {});

// The parts of a URL as the transports use them.
struct TURLPartes {
  std::string Prot;  // scheme in lower case ("https")
  std::string Host;  // as written, brackets of an IPv6 address kept
  std::string Port;  // as written, else "443" for https and "80" otherwise
  std::string URI;   // path with query, "/" when empty
};
TURLPartes SepararURL(std::string_view url);
// "Host" header value: the host, followed by ":" and the port unless the port is the default of
// the scheme ("443" with https, "80" without).
std::string HostComPorta(const TURLPartes& partes);
// The address a Location value leads to from the current address: an address with "://" as it
// is; "//host..." or "www..." with the current scheme; "/path" on the current host; any other
// text in place of the last segment of the current path.
std::string EnderecoRedirecionado(const std::string& atual, const std::string& destino);

// How a transport behaves where the transports differ.
struct TPerfilTransporte {
  enum class Cabecalhos : std::uint8_t {
    WinReqResp,  // Host with port, Content-Type + "; charset=utf-8", Accept-Charset, SOAPAction
                 // quoted with inner quotes doubled, then the User-Agent
    OpenSSL,     // bare Host, User-Agent, Content-Type as given, SOAPAction quoted as it is
    Soap,        // Host with port, Content-Type as given, SOAPAction quoted as it is
  };
  // The caller's header lines go out too; where one names a header the transport builds, the
  // transport's line is the one sent.
  enum class Protocolos : std::uint8_t {
    WinHttp,  // one version per SSLType; LT_all (and other values) up to TLS 1.2; no SSL
    Sistema,  // whatever the platform offers from the facade's ProtocoloMinimoSistema up;
              // SSLType is not read
    OpenSSL,  // one version per SSLType up to TLS 1.2; LT_TLSv1_3 and LT_all any; no SSL
  };
  enum class CodigoResultado : std::uint8_t {
    Status,        // the response's status code
    ZeroSemCorpo,  // the status code, but 0 when the body is empty
  };
  enum class TextoErro : std::uint8_t {
    WinInet,  // GetWinInetError of the internal code
    Socket,   // the bare text of the code, else the last failure's message
  };

  const char* NomeClasse;
  const char* UserAgent;  // empty: no User-Agent line
  Cabecalhos cabecalhos;
  Protocolos protocolos;
  CodigoResultado codigoResultado;
  TextoErro textoErro;
  bool ignorarProxyLocalhost;  // requests to "localhost" bypass the proxy
};

const TPerfilTransporte& PerfilTransporte(TSSLHttpLib lib);

// The common transport over the platform's HTTP client.
class TDFeHttpTransporte : public TDFeSSLHttpClass {
 public:
  // `client` is the platform's HTTP client (a CurlHttpClient when null).
  TDFeHttpTransporte(TDFeSSL& ADFeSSL, TSSLHttpLib lib, std::unique_ptr<HttpClient> client = {});

  std::string ClassName() const override { return FPerfil.NomeClasse; }
  TSSLHttpLib Lib() const { return FLib; }

  std::string LastErrorDesc() override;
  void Execute() override;
  // Ends a send running on another thread, or the next one (thread-safe).
  void Abortar() override;
  void NovoEnvio() override;

 protected:
  void PrepararRequisicao() override;

 private:
  // The request to the URL with the given method, header lines, MIME type, SOAP action and body.
  void MontarRequisicao(const std::string& url, const std::string& method,
                        const THttpHeader& cabecalhos, const std::string& mimeType,
                        const std::string& soapAction, const std::string& corpo);
  HttpHeaders MontarCabecalhos(const TURLPartes& partes, const THttpHeader& cabecalhos,
                               const std::string& mimeType, const std::string& soapAction);
  void AjustarProtocolos();
  [[noreturn]] void Falhar(int codigo, const std::string& textoBiblioteca);

  TSSLHttpLib FLib;
  const TPerfilTransporte& FPerfil;
  std::unique_ptr<HttpClient> FClient;
  HttpRequest FRequisicao;
  std::string FTextoBiblioteca;  // the library's text of the last failure
  std::string FLastErrorMsg;     // the message of the last failure
};

// httpWinINet and httpWinHttp: the request/response transports.
class TDFeHttpWinHttp : public TDFeHttpTransporte {
 public:
  TDFeHttpWinHttp(TDFeSSL& ADFeSSL, TSSLHttpLib lib, std::unique_ptr<HttpClient> client = {});
};

// httpOpenSSL.
class TDFeHttpOpenSSL : public TDFeHttpTransporte {
 public:
  explicit TDFeHttpOpenSSL(TDFeSSL& ADFeSSL, std::unique_ptr<HttpClient> client = {});
};

// httpIndy: the SOAP request/response transport.
class TDFeHttpIndy : public TDFeHttpTransporte {
 public:
  explicit TDFeHttpIndy(TDFeSSL& ADFeSSL, std::unique_ptr<HttpClient> client = {});
};

// Registers the four transports (httpWinINet, httpWinHttp, httpOpenSSL, httpIndy) in the factory.
void RegistrarTransportesHttp(TDFeSSLFactory& factory = DefaultSSLFactory());

}  // namespace orv
