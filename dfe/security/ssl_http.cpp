/*
 * Sends HTTP requests for several interchangeable transports that differ only in a constant
 * profile: header layout, TLS range, result code and error wording. PrepararRequisicao must run
 * before Execute: it clears the previous exchange and fills the shared FRequisicao through
 * MontarRequisicao, which in turn uses SepararURL, MontarCabecalhos and AjustarProtocolos. Execute
 * then sends that request, stores the answer in the base class's response members and rebuilds
 * FRequisicao for each redirection it follows. Send failures and refused redirections end in
 * Falhar, which records the code and library text that LastErrorDesc reads later, then throws the
 * exception type the profile calls for. RegistrarTransportesHttp makes the transports available to
 * the factory.
 */
#include "dfe/security/ssl_http.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {

namespace {

using Perfil = TPerfilTransporte;

constexpr Perfil kWinINet{"TDFeHttpWinHttp",
                          "WinINet Orv/1.0",
                          Perfil::Cabecalhos::WinReqResp,
                          Perfil::Protocolos::Sistema,
                          Perfil::CodigoResultado::Status,
                          Perfil::TextoErro::WinInet,
                          false};
// Unlike the profile above, this one pins TLS versions from the configured SSLType and skips a
// configured proxy when the host is localhost.
constexpr Perfil kWinHttp{"TDFeHttpWinHttp",
                          "WinHTTP Orv/1.0",
                          Perfil::Cabecalhos::WinReqResp,
                          Perfil::Protocolos::WinHttp,
                          Perfil::CodigoResultado::Status,
                          Perfil::TextoErro::WinInet,
                          true};
// The Socket error style makes Falhar throw EOrvDFeException with a multi-line message, where the
// WinInet style throws EOrvWinReqResp.
constexpr Perfil kOpenSSL{"TDFeHttpOpenSSL",
                          "Synapse OpenSSL Orv/1.0",
                          Perfil::Cabecalhos::OpenSSL,
                          Perfil::Protocolos::OpenSSL,
                          Perfil::CodigoResultado::Status,
                          Perfil::TextoErro::Socket,
                          false};
// The agent text is empty because the Soap header layout writes no User-Agent line of its own.
// ZeroSemCorpo makes Execute report result code 0 when the reply has no body or the send fails.
constexpr Perfil kIndy{"TDFeHttpIndy",
                       "",
                       Perfil::Cabecalhos::Soap,
                       Perfil::Protocolos::Sistema,
                       Perfil::CodigoResultado::ZeroSemCorpo,
                       Perfil::TextoErro::WinInet,
                       false};

// One row of the error table. The lookup is linear and the first row with the code wins, so a
// duplicate added further down would have no effect.
struct TextoCodigo {
  int codigo;
  const char* texto;
};

// Fixed texts of the internal codes: the request library's codes and the socket codes of the
// platform's client, which share the texts of their request-library counterparts.
constexpr TextoCodigo kTextosErro[] = {
    {12002, "TimeOut de Requisição"},
    {12007, "O nome do servidor não pode ser resolvido"},
    {12029, "Conexão com o Servidor falhou"},
    {12030,
     "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL incompatível foi "
     "encontrado"},
    {12031, "A conexão com o servidor foi redefinida"},
    {12045, "Certificado raiz não é confiável pelo provedor de confiança"},
    {12057,
     "Revogação do Certificado não pode ser verificada porque o servidor de revogação está "
     "offline"},
    {12157, "Erro relacionado ao Canal Seguro"},
    {12175,
     "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo "
     "servidor"},
    {12185,
     "O contexto para o certificado de cliente SSL não tem uma chave privada associada a ele. O "
     "certificado de cliente pode ter sido importado para o computador sem a chave privada"},
    {12186, "Falha ao obter a Chave Privada do Certificado para comunicação segura"},
    {http_error::kAborted, "Conexão foi abortada"},
    {http_error::kConnectionReset, "A conexão com o servidor foi redefinida"},
    {http_error::kTimedOut, "TimeOut de Requisição"},
    {http_error::kConnectionRefused, "Conexão com o Servidor falhou"},
    {http_error::kHostNotFound, "O nome do servidor não pode ser resolvido"},
};

// A request-library step that fails (the SSL set-up of WinHTTP for protocols it lacks).
constexpr const char* kFalhaSSL = "Falha ajustando SSL. %s";
// Filled in by Preencher, so the text has to keep its "%s".
constexpr const char* kFalhaEnvio = "Falha Enviando a Requisição. %s";

// Replaces the first "%s" by plain substitution, so percent signs inside valor are copied as they
// are and never read as a format. The pattern must contain "%s": without it find returns npos and
// replace throws std::out_of_range.
std::string Preencher(const char* formato, const std::string& valor) {
  std::string texto = formato;
  return texto.replace(texto.find("%s"), 2, valor);
}

// The comparison is case-sensitive and relies on SepararURL having lowered the scheme. An address
// without a scheme has an empty Prot and counts as not HTTPS.
bool ComHttps(const TURLPartes& partes) {
  return partes.Prot == "https";
}

// "Name: value" lines of the header list as pairs (lines without ":" are not headers).
HttpHeaders ParesDeCabecalho(const THttpHeader& cabecalho) {
  HttpHeaders pares;
  for (const std::string& linha : cabecalho.Lines()) {
    // Only the first colon separates, so "Host: srv:8443" gives the name "Host" and the value
    // "srv:8443".
    const auto dois = linha.find(':');
    if (dois == std::string::npos) continue;
    pares.emplace_back(Trim(std::string_view(linha).substr(0, dois)),
                       Trim(std::string_view(linha).substr(dois + 1)));
  }
  return pares;
}

// Wraps the value in double quotes. With dobrarInternas the value a"b becomes "a""b"; without it
// the inner quote is copied unchanged and the result is "a"b".
std::string Aspas(std::string_view valor, bool dobrarInternas) {
  std::string texto = "\"";
  for (char c : valor) {
    texto += c;
    if (c == '"' && dobrarInternas) texto += '"';
  }
  return texto + "\"";
}

// The TLS version that pins a connection to one SSLType.
struct VersaoTls {
  TSSLType tipo;
  TlsVersion versao;
};
constexpr VersaoTls kVersoesTls[] = {
    {TSSLType::LT_TLSv1, TlsVersion::Tls1_0},
    {TSSLType::LT_TLSv1_1, TlsVersion::Tls1_1},
    {TSSLType::LT_TLSv1_2, TlsVersion::Tls1_2},
    {TSSLType::LT_TLSv1_3, TlsVersion::Tls1_3},
};

// Gives nullopt for a type that does not stand for exactly one TLS version, such as SSL 2 or SSL
// 3. Each caller decides what that means for its own profile.
std::optional<TlsVersion> VersaoDoTipo(TSSLType tipo) {
  for (const VersaoTls& linha : kVersoesTls)
    if (linha.tipo == tipo) return linha.versao;
  return std::nullopt;
}

// Accepts only a whole non-negative decimal number once blanks are trimmed, and returns 0 for
// everything else: empty, negative, too large for int, or followed by other text. For "8080x"
// from_chars reads 8080 but stops before the x, so fim is not the end and the result is 0.
int PortaProxy(const std::string& porta) {
  const std::string texto = Trim(porta);
  int valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro != std::errc() || fim != texto.data() + texto.size() || valor < 0) return 0;
  return valor;
}

}  // namespace

std::string EnderecoRedirecionado(const std::string& atual, const std::string& destino) {
  const std::string_view url = atual;
  const std::size_t esquema = url.find("://");
  const std::string prefixo =
      esquema == std::string_view::npos ? std::string() : std::string(url.substr(0, esquema + 1));
  if (destino.starts_with("//")) return prefixo + destino;
  if (destino.find("://") != std::string::npos) return destino;
  if (destino.size() > 4 && SameTextAscii(destino.substr(0, 4), "www."))
    return prefixo + "//" + destino;
  // The address without its query, and where its path begins.
  const std::string_view semConsulta = url.substr(0, url.find_first_of("?#"));
  // Skips past "://" so that the search for the path does not stop at the slashes of the scheme.
  const std::size_t autoridade = esquema == std::string_view::npos ? 0 : esquema + 3;
  const std::size_t caminho = semConsulta.find('/', autoridade);
  // When the address has no path, caminho is npos and substr keeps the whole of it, so the
  // destination is simply appended.
  if (destino.starts_with('/')) return std::string(semConsulta.substr(0, caminho)) + destino;
  // This case must be handled before the last line: with no path, rfind would find the second
  // slash of "://" and the host would be cut off.
  if (caminho == std::string_view::npos) return std::string(semConsulta) + "/" + destino;
  return std::string(semConsulta.substr(0, semConsulta.rfind('/') + 1)) + destino;
}

EOrvWinReqResp::EOrvWinReqResp(const std::string& message)
    : std::runtime_error(ToMessageText(message)) {}

// A text in the table wins over what the library says. For an unlisted code the trimmed library
// text is returned, which may be empty.
std::string TextoErroInterno(int ErrorCode, std::string_view libraryText) {
  for (const auto& linha : kTextosErro) {
    if (linha.codigo == ErrorCode) return linha.texto;
  }
  return Trim(libraryText);
}

// Code 12002 gives "Erro: 12002 - TimeOut de Requisição". With code 0 the number is left out, and
// if there is no text either the result stays empty, without the "Erro: " prefix.
std::string GetWinInetError(int ErrorCode, std::string_view libraryText) {
  std::string texto = TextoErroInterno(ErrorCode, libraryText);
  if (ErrorCode != 0) texto = std::to_string(ErrorCode) + " - " + texto;
  if (!texto.empty()) texto = "Erro: " + texto;
  return texto;
}

TURLPartes SepararURL(std::string_view url) {
  TURLPartes partes;
  std::string_view resto = url;
  if (const auto esquema = resto.find("://"); esquema != std::string_view::npos) {
    partes.Prot = LowerAscii(resto.substr(0, esquema));
    resto.remove_prefix(esquema + 3);
  }
  const auto fimAutoridade = resto.find_first_of("/?#");
  std::string_view autoridade = resto.substr(0, fimAutoridade);
  std::string_view caminho =
      fimAutoridade == std::string_view::npos ? std::string_view() : resto.substr(fimAutoridade);
  // Credentials are dropped before the port is looked for; in "u:p@srv" the colon between user and
  // password would otherwise be taken for the port separator.
  if (const auto arroba = autoridade.rfind('@'); arroba != std::string_view::npos) {
    autoridade.remove_prefix(arroba + 1);
  }
  // The port follows the last ":" outside the brackets of an IPv6 address.
  const auto fechaColchete = autoridade.rfind(']');
  const auto doisPontos = autoridade.rfind(':');
  if (doisPontos != std::string_view::npos &&
      (fechaColchete == std::string_view::npos || doisPontos > fechaColchete)) {
    partes.Host = std::string(autoridade.substr(0, doisPontos));
    partes.Port = std::string(autoridade.substr(doisPontos + 1));
  } else {
    partes.Host = std::string(autoridade);
  }
  if (partes.Port.empty()) partes.Port = partes.Prot == "https" ? "443" : "80";
  if (const auto fragmento = caminho.find('#'); fragmento != std::string_view::npos) {
    caminho = caminho.substr(0, fragmento);
  }
  partes.URI =
      caminho.empty() || caminho.front() != '/' ? Concat({"/", caminho}) : std::string(caminho);
  return partes;
}

// Leaves out the port when it is the scheme's default: "srv" for HTTPS on 443, but "srv:443" for
// plain HTTP on the same port.
std::string HostComPorta(const TURLPartes& partes) {
  const bool portaPadrao = ComHttps(partes) ? partes.Port == "443" : partes.Port == "80";
  return portaPadrao ? partes.Host : partes.Host + ":" + partes.Port;
}

// Returns a reference to a constant with static lifetime, so a caller may hold on to it. httpNone,
// or a value outside the enumeration, falls through to the exception; the constructor calls this,
// so no transport can exist without a profile.
const TPerfilTransporte& PerfilTransporte(TSSLHttpLib lib) {
  switch (lib) {
    case TSSLHttpLib::httpWinINet:
      return kWinINet;
    case TSSLHttpLib::httpWinHttp:
      return kWinHttp;
    case TSSLHttpLib::httpOpenSSL:
      return kOpenSSL;
    case TSSLHttpLib::httpIndy:
      return kIndy;
    case TSSLHttpLib::httpNone:
      break;
  }
  throw EOrvDFeException("Nenhum transporte HTTP para " + EnumeratorName(lib));
}

// ---- TDFeHttpTransporte ----

TDFeHttpTransporte::TDFeHttpTransporte(TDFeSSL& ADFeSSL, TSSLHttpLib lib,
                                       std::unique_ptr<HttpClient> client)
    : TDFeSSLHttpClass(ADFeSSL),
      FLib(lib),
      FPerfil(PerfilTransporte(lib)),
      FClient(client ? std::move(client)
                     : std::make_unique<CurlHttpClient>(ADFeSSL.ConexoesHttp())) {}

// Builds the header lines in the order and with the precedence of the profile, then turns them
// into pairs. In the WinReqResp layout the caller's lines go in first and the transport adds its
// own; in the other two the transport's lines go first and a caller's duplicate is dropped.
HttpHeaders TDFeHttpTransporte::MontarCabecalhos(const TURLPartes& partes,
                                                 const THttpHeader& cabecalhos,
                                                 const std::string& mimeType,
                                                 const std::string& soapAction) {
  using Cabecalhos = TPerfilTransporte::Cabecalhos;
  THttpHeader linhas;
  // Adds a line only if it has a value and the name is not there yet, so a caller's own User-Agent
  // is kept.
  const auto adicionarSeAusente = [&linhas](std::string_view nome, std::string_view valor) {
    if (!valor.empty() && linhas.GetHeaderIndex(nome) < 0) linhas.AddHeader(nome, valor);
  };
  switch (FPerfil.cabecalhos) {
    case Cabecalhos::WinReqResp: {
      // The library's request object adds its lines to those already given, Host first.
      const std::string charsets = "utf-8";
      for (const std::string& linha : cabecalhos.Lines()) linhas.Add(linha);
      // One Host line, the transport's, first.
      for (int i = linhas.GetHeaderIndex("Host"); i >= 0; i = linhas.GetHeaderIndex("Host")) {
        // Deleting shifts the later positions, so the index is looked up again after every removal
        // until no Host line is left.
        linhas.Delete(i);
      }
      linhas.Insert(0, "Host: " + HostComPorta(partes));
      if (!mimeType.empty()) linhas.AddHeader("Content-Type", mimeType + "; charset=" + charsets);
      linhas.AddHeader("Accept-Charset", charsets);
      if (!soapAction.empty()) linhas.AddHeader("SOAPAction", Aspas(soapAction, true));
      adicionarSeAusente("User-Agent", FPerfil.UserAgent);
      break;
    }
    case Cabecalhos::OpenSSL:
    case Cabecalhos::Soap:
      // Both put their own lines before the caller's.
      if (FPerfil.cabecalhos == Cabecalhos::OpenSSL) {
        linhas.Add("Host: " + partes.Host);
        linhas.Add(std::string("User-Agent: ") + FPerfil.UserAgent);
      } else {
        linhas.Add("Host: " + HostComPorta(partes));
      }
      if (!mimeType.empty()) linhas.AddHeader("Content-Type", mimeType);
      if (!soapAction.empty()) linhas.Add("SOAPAction: " + Aspas(soapAction, false));
      // A caller's line does not repeat a header the transport already has: its own wins.
      for (const std::string& linha : cabecalhos.Lines()) {
        // The check runs against the growing list, so of two caller lines with the same name only
        // the first is kept. A line without a colon skips the check and is added here, but
        // ParesDeCabecalho leaves it out of the result.
        const auto dois = linha.find(':');
        if (dois != std::string::npos &&
            linhas.GetHeaderIndex(Trim(std::string_view(linha).substr(0, dois))) >= 0) {
          continue;
        }
        linhas.Add(linha);
      }
      break;
  }
  return ParesDeCabecalho(linhas);
}

// Works out the lowest and highest TLS version for FRequisicao from the profile and the configured
// SSLType. The bounds are written only at the end, so a type that is refused by an exception
// leaves the request's range untouched.
void TDFeHttpTransporte::AjustarProtocolos() {
  using Protocolos = TPerfilTransporte::Protocolos;
  const TSSLType tipo = FpDFeSSL.SSLType();
  // Any leaves that side of the range open; the cases below narrow one side, both or neither.
  TlsVersion minima = TlsVersion::Any;
  TlsVersion maxima = TlsVersion::Any;
  const auto exata = [&](TlsVersion v) { minima = maxima = v; };
  const bool ssl = tipo == TSSLType::LT_SSLv2 || tipo == TSSLType::LT_SSLv3;
  switch (FPerfil.protocolos) {
    case Protocolos::Sistema:
      // Only the lowest version comes from the system's settings.
      if (const auto versao = VersaoDoTipo(FpDFeSSL.ProtocoloMinimoSistema())) minima = *versao;
      break;
    case Protocolos::WinHttp:
      // The platform offers no SSL 2/3: the protocol set-up step fails as the library would.
      if (ssl) {
        // The code is stored before the throw so that LastErrorDesc can rebuild the same
        // description afterwards. The library text is cleared because none belongs to this
        // failure.
        FpInternalErrorCode = http_error::kSecureChannelError;
        FTextoBiblioteca.clear();
        throw EOrvWinReqResp(Preencher(kFalhaSSL, GetWinInetError(FpInternalErrorCode)));
      }
      if (const auto versao = VersaoDoTipo(tipo)) {
        exata(*versao);
      } else {
        // A type that names no single version gets an open lower side and TLS 1.2 as its ceiling.
        // With this profile, TLS 1.3 is therefore used only when LT_TLSv1_3 is chosen explicitly.
        maxima = TlsVersion::Tls1_2;
      }
      break;
    case Protocolos::OpenSSL:
      if (ssl) {
        FLastErrorMsg =
            std::string(OpenSSL_version(OPENSSL_VERSION)) + ", não suporta " + EnumeratorName(tipo);
        throw EOrvDFeException(FLastErrorMsg);
      }
      // TLS 1.3 is not pinned: it is offered like any other version.
      if (const auto versao = VersaoDoTipo(tipo); versao && *versao != TlsVersion::Tls1_3) {
        exata(*versao);
      }
      break;
  }
  FRequisicao.tlsMin = minima;
  FRequisicao.tlsMax = maxima;
}

// Starts a new exchange: results and errors of the previous one are cleared and FRequisicao is
// replaced as a whole, so no field survives from an earlier send. It may throw, through Falhar for
// an unusable certificate or from AjustarProtocolos for an unsupported SSLType.
void TDFeHttpTransporte::PrepararRequisicao() {
  TDFeSSLHttpClass::PrepararRequisicao();
  FpPodeTerChegado = false;  // until the client's evidence says otherwise
  HeaderResp().Clear();
  FTextoBiblioteca.clear();
  FLastErrorMsg.clear();
  FRequisicao = HttpRequest{};

  // The certificate first: loading it may download it, which must not touch this request.
  TlsClientIdentity identidade;
  if (FpDFeSSL.UseCertificateHTTP()) {
    // The certificate and key stay in memory: the TLS layer takes references to them.
    const TCertificadoCliente certificado = FpDFeSSL.CertificadoCliente();
    // These are borrowed pointers. The local certificado owns the objects and has to stay alive
    // until TlsClientIdentity has been built from them.
    std::vector<X509*> cadeia;
    for (const auto& elo : certificado.Cadeia) cadeia.push_back(elo.get());
    try {
      identidade =
          TlsClientIdentity(certificado.Certificado.get(), certificado.ChavePrivada.get(), cadeia);
    } catch (const HttpError& e) {
      // Falhar always throws, so a certificate that cannot be used stops the exchange here instead
      // of letting the request go out without an identity.
      Falhar(e.InternalCode(), e.what());
    }
  }
  // The method is put in upper case because Execute compares it with "POST" and "GET" exactly; an
  // empty one counts as GET.
  MontarRequisicao(URL(), UpperAscii(Method().empty() ? std::string("GET") : Method()), HeaderReq(),
                   MimeType(), SoapAction(), DataReq());
  // MontarRequisicao does not set the identity, so it is put in place afterwards.
  FRequisicao.clientIdentity = identidade;
}

// Fills the request for one hop and serves both the first send and each redirection. It leaves
// deadline and whileWaiting alone, so the values Execute sets hold for the whole chain.
void TDFeHttpTransporte::MontarRequisicao(const std::string& url, const std::string& method,
                                          const THttpHeader& cabecalhos,
                                          const std::string& mimeType,
                                          const std::string& soapAction, const std::string& corpo) {
  const TURLPartes partes = SepararURL(url);
  FRequisicao.method = method;
  FRequisicao.url = url;
  FRequisicao.headers = MontarCabecalhos(partes, cabecalhos, mimeType, soapAction);
  FRequisicao.body = corpo;
  FRequisicao.timeoutMs = FpDFeSSL.TimeOut() > 0 ? FpDFeSSL.TimeOut() : 0;
  FRequisicao.maxResponseBytes = kTamanhoMaximoRespostaHttp;
  // Redirections are followed here, one request at a time.
  FRequisicao.followRedirects = false;

  const std::string proxyHost = Trim(FpDFeSSL.ProxyHost());
  const bool semProxy = FPerfil.ignorarProxyLocalhost && SameTextAscii(partes.Host, "localhost");
  // Decided afresh for every hop. A configured proxy takes precedence over the environment's,
  // which is consulted only when no proxy host is set. For localhost under the WinHTTP profile the
  // configured proxy is skipped and the request goes out with none.
  FRequisicao.proxy = {};
  if (proxyHost.empty()) {
    FRequisicao.proxy = ProxyFromEnvironment(url);
  } else if (!semProxy) {
    FRequisicao.proxy.host = proxyHost;
    FRequisicao.proxy.port = PortaProxy(FpDFeSSL.ProxyPort());
    FRequisicao.proxy.user = FpDFeSSL.ProxyUser();
    FRequisicao.proxy.password = FpDFeSSL.ProxyPass();
  }

  AjustarProtocolos();
  FRequisicao.verifyPeer = FpDFeSSL.VerificarCertificadoServidor();
  FRequisicao.caFile = FpDFeSSL.ArquivoCAServidor();
}

// Records the failure and always throws. The code and library text are stored first because
// LastErrorDesc reads them while the Socket message is being put together, and that message also
// quotes FpHTTPResultCode, so Execute sets the status before calling.
void TDFeHttpTransporte::Falhar(int codigo, const std::string& textoBiblioteca) {
  FpInternalErrorCode = codigo;
  FTextoBiblioteca = textoBiblioteca;
  if (FPerfil.textoErro == TPerfilTransporte::TextoErro::Socket) {
    FLastErrorMsg = "Erro Interno: " + std::to_string(FpInternalErrorCode) +
                    "\r\nErro HTTP: " + std::to_string(FpHTTPResultCode) + "\r\nURL: " + URL() +
                    "\r\n" + LastErrorDesc();
    throw EOrvDFeException(FLastErrorMsg);
  }
  // An abort gets its own short text, without the "Falha Enviando a Requisição" prefix, as it is
  // not a failure of the sending itself.
  FLastErrorMsg = codigo == http_error::kAborted
                      ? std::string("Conexão foi abortada")
                      : Preencher(kFalhaEnvio, GetWinInetError(codigo, textoBiblioteca));
  throw EOrvWinReqResp(FLastErrorMsg);
}

// Sends the prepared request and repeats for each redirection until an answer is final. Response
// members are overwritten on every pass, so the caller sees only the last answer received.
void TDFeHttpTransporte::Execute() {
  TDFeSSLHttpClass::Execute();
  // The counter starts at 0, so up to ten redirections are followed, which makes eleven sends. If
  // the eleventh answer is a redirection too, it is returned to the caller as it stands.
  constexpr int kMaxRedirecionamentos = 10;
  const TURLPartes origem = SepararURL(FRequisicao.url);
  // One deadline for the whole exchange, redirections included.
  FRequisicao.deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(FpDFeSSL.PrazoTotalEnvio());
  FRequisicao.whileWaiting = FpDFeSSL.AoAguardar();
  // Fixed before the loop on purpose: the method may turn into GET on the way, but the rule that a
  // post stays on its original host and port must hold for the whole chain.
  const bool envio = FRequisicao.method == "POST";
  for (int redirecionamentos = 0;; ++redirecionamentos) {
    HttpResponse resposta;
    try {
      resposta = FClient->Send(FRequisicao);
    } catch (const HttpError& e) {
      // Only ever raised within the loop, so a later hop that fails early does not erase the
      // evidence that an earlier request arrived.
      if (e.BodyMayHaveLeft()) FpPodeTerChegado = true;
      FpHTTPResultCode = FPerfil.codigoResultado == TPerfilTransporte::CodigoResultado::ZeroSemCorpo
                             ? 0
                             : static_cast<int>(e.HttpStatus());
      Falhar(e.InternalCode(), e.what());
    }
    // Any answer, a redirection too, shows the server got the request, but 503: it took nothing.
    if (resposta.status != 503) FpPodeTerChegado = true;
    FpInternalErrorCode = 0;
    FpHTTPResultCode = static_cast<int>(resposta.status);
    // The SOAP transport takes an empty reply as no reply.
    if (FPerfil.codigoResultado == TPerfilTransporte::CodigoResultado::ZeroSemCorpo &&
        resposta.body.empty()) {
      FpHTTPResultCode = 0;
    }
    // Moving the body leaves the response without it, so the test for an empty reply has to come
    // before this line.
    DataResp() = std::move(resposta.body);
    HeaderResp().Clear();
    if (!resposta.statusLine.empty()) HeaderResp().Add(resposta.statusLine);
    for (const auto& [nome, valor] : resposta.headers) HeaderResp().Add(nome + ": " + valor);

    // Redirections are judged by the real status, since FpHTTPResultCode may already have been set
    // to 0 for an empty body, which is common in redirections.
    const long codigo = resposta.status;
    if ((codigo != 301 && codigo != 302 && codigo != 303 && codigo != 307) ||
        redirecionamentos >= kMaxRedirecionamentos)
      return;
    std::string destino = HeaderResp().GetHeaderValue("Location");
    // Anything from the first ";" on is dropped; without one, find gives npos and the whole value
    // is kept. If nothing remains, the redirection answer itself is returned as the result.
    destino = Trim(destino.substr(0, destino.find(';')));
    if (destino.empty()) return;
    // Relative destinations are resolved against the address of the current hop, not the first
    // one.
    const std::string novaURL = EnderecoRedirecionado(FRequisicao.url, destino);
    const TURLPartes partes = SepararURL(novaURL);
    if (partes.Prot != "https") {
      // The request (a SOAP body, a client certificate) never goes out in clear text.
      FpHTTPResultCode = static_cast<int>(codigo);
      Falhar(http_error::kUnrecognizedScheme,
             "Redirecionamento para endereço sem HTTPS recusado: " + ReplyExcerpt(novaURL));
    }
    // A post and the company's certificate go to the host they were meant for, and only its
    // answer counts as the reply.
    if (envio && (!SameTextAscii(partes.Host, origem.Host) || partes.Port != origem.Port)) {
      // Puts the redirection's status back, as an empty body may have turned it into 0 above and
      // Falhar can quote it in the message.
      FpHTTPResultCode = static_cast<int>(codigo);
      Falhar(http_error::kInvalidServerResponse,
             "Redirecionamento do envio para outro servidor recusado: de " + HostComPorta(origem) +
                 " para " + ReplyExcerpt(HostComPorta(partes)));
    }
    std::string metodo = FRequisicao.method;
    // A 303 turns every method other than GET into GET, while 301 and 302 do so only for POST.
    if ((metodo != "GET" && codigo == 303) ||
        (metodo == "POST" && (codigo == 301 || codigo == 302)))
      metodo = "GET";
    const TlsClientIdentity identidade = FRequisicao.clientIdentity;
    // The caller's own headers are not carried over; MontarCabecalhos writes the Host line anew
    // for the new address. Proxy and TLS range are worked out again as well.
    MontarRequisicao(novaURL, metodo, THttpHeader(), "text/html", "", "");
    FRequisicao.clientIdentity = identidade;
  }
}

// The WinInet style rebuilds the text from the stored code and library text. The Socket style uses
// the bare text without a number and falls back to FLastErrorMsg when the code is 0 or has no
// text, as after an SSL type refused by AjustarProtocolos.
std::string TDFeHttpTransporte::LastErrorDesc() {
  if (FPerfil.textoErro == TPerfilTransporte::TextoErro::WinInet) {
    return GetWinInetError(FpInternalErrorCode, FTextoBiblioteca);
  }
  const std::string socket = FpInternalErrorCode == 0
                                 ? std::string()
                                 : TextoErroInterno(FpInternalErrorCode, FTextoBiblioteca);
  return socket.empty() ? FLastErrorMsg : socket;
}

void TDFeHttpTransporte::Abortar() {
  FClient->Abort();
}

// Lifts an earlier Abortar before a new send. The redirection loop in Execute does not call it, so
// moving to the next hop does not cancel an abort.
void TDFeHttpTransporte::NovoEnvio() {
  FClient->ResetAbort();
}

// ---- The transports ----

TDFeHttpWinHttp::TDFeHttpWinHttp(TDFeSSL& ADFeSSL, TSSLHttpLib lib,
                                 std::unique_ptr<HttpClient> client)
    : TDFeHttpTransporte(ADFeSSL, lib == TSSLHttpLib::httpWinINet ? lib : TSSLHttpLib::httpWinHttp,
                         std::move(client)) {}

// If client is null, the base constructor creates a CurlHttpClient on the connections of ADFeSSL;
// passing one in replaces the network layer.
TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL& ADFeSSL, std::unique_ptr<HttpClient> client)
    : TDFeHttpTransporte(ADFeSSL, TSSLHttpLib::httpOpenSSL, std::move(client)) {}

TDFeHttpIndy::TDFeHttpIndy(TDFeSSL& ADFeSSL, std::unique_ptr<HttpClient> client)
    : TDFeHttpTransporte(ADFeSSL, TSSLHttpLib::httpIndy, std::move(client)) {}

// Registers a creator for each library except httpNone. The creators pass no client, so transports
// made by the factory use the default one.
void RegistrarTransportesHttp(TDFeSSLFactory& factory) {
  for (const TSSLHttpLib lib : {TSSLHttpLib::httpWinINet, TSSLHttpLib::httpWinHttp}) {
    // lib is captured by value because the creator outlives the loop variable; one class serves
    // both libraries and picks its profile from it.
    factory.RegisterHttpClass(lib, [lib](TDFeSSL& ssl) -> std::unique_ptr<TDFeSSLHttpClass> {
      return std::make_unique<TDFeHttpWinHttp>(ssl, lib);
    });
  }
  factory.RegisterHttpClass(TSSLHttpLib::httpOpenSSL,
                            [](TDFeSSL& ssl) -> std::unique_ptr<TDFeSSLHttpClass> {
                              return std::make_unique<TDFeHttpOpenSSL>(ssl);
                            });
  factory.RegisterHttpClass(TSSLHttpLib::httpIndy,
                            [](TDFeSSL& ssl) -> std::unique_ptr<TDFeSSLHttpClass> {
                              return std::make_unique<TDFeHttpIndy>(ssl);
                            });
}

}  // namespace orv
