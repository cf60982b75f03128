#pragma once

// The signing and transport facade: one object through which the fiscal-document layer reaches
// the company's certificate, digests and RSA signatures, XML signing and schema validation, and
// SOAP posts over HTTPS. It holds three replaceable workers (certificate and digest, HTTP, XML
// signature), each chosen by an enumeration and created through a factory of creator functions.
//
// Texts are UTF-8; "8-bit" values (PFX bytes, digests, bodies) are raw bytes in a std::string.

#include <openssl/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dfe/system/base_classes.h"
#include "platform/clock.h"
#include "platform/durable_file.h"

namespace orv {

// ---- Enumerations ----

enum class TSSLLib : std::uint8_t {
  libNone,
  libOpenSSL,
  libCapicom,
  libCapicomSoap,
  libWinCrypt,
  libCustom
};
enum class TSSLCryptLib : std::uint8_t { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum class TSSLHttpLib : std::uint8_t { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum class TSSLXmlSignLib : std::uint8_t { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum class TSSLDgst : std::uint8_t {
  dgstMD2,
  dgstMD4,
  dgstMD5,
  dgstRMD160,
  dgstSHA,
  dgstSHA1,
  dgstSHA256,
  dgstSHA512
};
enum class TSSLHashOutput : std::uint8_t { outHexa, outBase64, outBinary };
enum class TSSLStoreLocation : std::uint8_t {
  slMemory,
  slLocalMachine,
  slCurrentUser,
  slActiveDirectory,
  slSmartCard
};
enum class TSSLTipoCertificado : std::uint8_t { tpcDesconhecido, tpcA1, tpcA3 };
enum class TSSLType : std::uint8_t {
  LT_all,
  LT_SSLv2,
  LT_SSLv3,
  LT_TLSv1,
  LT_TLSv1_1,
  LT_TLSv1_2,
  LT_TLSv1_3,
  LT_SSHv2
};

// The enumerator's own name ("dgstSHA1", "httpWinHttp" ...), as messages show it.
std::string EnumeratorName(TSSLLib value);
std::string EnumeratorName(TSSLCryptLib value);
std::string EnumeratorName(TSSLHttpLib value);
std::string EnumeratorName(TSSLXmlSignLib value);
std::string EnumeratorName(TSSLDgst value);
std::string EnumeratorName(TSSLType value);

// Internal error code a transport reports for a time-out (the socket time-out code).
inline constexpr int kErroInternoTimeOut = 10060;

// ---- Certificate data ----

// The data of one certificate. Writing SubjectName with a different value also sets RazaoSocial
// and CNPJ from it; writing IssuerName with a different value also sets Certificadora.
class TDadosCertificado {
 public:
  TDadosCertificado() = default;
  void Clear();

  const std::string& ThumbPrint() const { return FThumbPrint; }
  void SetThumbPrint(std::string value) { FThumbPrint = std::move(value); }
  const std::string& Certificadora() const { return FCertificadora; }
  void SetCertificadora(std::string value) { FCertificadora = std::move(value); }
  const std::string& CNPJ() const { return FCNPJ; }
  void SetCNPJ(std::string value) { FCNPJ = std::move(value); }
  TDateTime DataVenc() const { return FDataVenc; }
  void SetDataVenc(TDateTime value) { FDataVenc = value; }
  const std::string& IssuerName() const { return FIssuerName; }
  void SetIssuerName(const std::string& value);
  const std::string& NumeroSerie() const { return FNumeroSerie; }
  void SetNumeroSerie(std::string value) { FNumeroSerie = std::move(value); }
  const std::string& RazaoSocial() const { return FRazaoSocial; }
  void SetRazaoSocial(std::string value) { FRazaoSocial = std::move(value); }
  const std::string& SubjectName() const { return FSubjectName; }
  void SetSubjectName(const std::string& value);
  TSSLTipoCertificado Tipo() const { return FTipo; }
  void SetTipo(TSSLTipoCertificado value) { FTipo = value; }
  const std::string& DERBase64() const { return FDER64base; }
  void SetDERBase64(std::string value) { FDER64base = std::move(value); }
  TDateTime DataInicioValidade() const { return FDataInicioValidade; }
  void SetDataInicioValidade(TDateTime value) { FDataInicioValidade = value; }

 private:
  std::string FThumbPrint;
  std::string FCertificadora;
  std::string FCNPJ;
  TDateTime FDataVenc = 0;
  std::string FIssuerName;
  std::string FNumeroSerie;
  std::string FRazaoSocial;
  std::string FSubjectName;
  TSSLTipoCertificado FTipo = TSSLTipoCertificado::tpcDesconhecido;
  std::string FDER64base;
  TDateTime FDataInicioValidade = 0;
};

// Holder's name from a subject: after "CN=" up to the first ":" after it, else the first ",",
// else the end.
std::string RazaoSocialFromSubjectName(std::string_view subjectName);
// The 14 characters after the ":" that follows "CN=", digits only; empty unless that is a valid
// CNPJ or CPF.
std::string CNPJFromSubjectName(std::string_view subjectName);
// Issuing authority: after "CN=" up to the first "RFB" after it, else the first ",", else the
// end; trimmed.
std::string CertificadoraFromIssuerName(std::string_view issuerName);

class TListaCertificados : public TOrvObjectList<TDadosCertificado> {
 public:
  TDadosCertificado& New() { return TOrvObjectList<TDadosCertificado>::New(); }
};

// ---- Client certificate for the transports ----

// The loaded certificate with its private key and the other certificates of the PFX (the chain),
// each reference counted: a transport keeps this value for the whole request and hands the
// pointers to its TLS context (SSL_CTX_use_certificate, SSL_CTX_use_PrivateKey,
// SSL_CTX_add1_chain_cert), which take references of their own.
struct TCertificadoCliente {
  std::shared_ptr<X509> Certificado;
  std::shared_ptr<EVP_PKEY> ChavePrivada;
  std::vector<std::shared_ptr<X509>> Cadeia;
};

class TDFeSSL;
class HttpConnections;

// ---- Certificate and digest worker ----

class TDFeSSLCryptClass {
 public:
  explicit TDFeSSLCryptClass(TDFeSSL& ADFeSSL);
  TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
  TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;
  // Derived classes unload their certificate in their own destructors.
  virtual ~TDFeSSLCryptClass() = default;

  // The class name used in messages.
  virtual std::string ClassName() const { return "TDFeSSLCryptClass"; }

  // No Windows certificate context exists on this platform: always null.
  virtual void* CertContextWinApi();
  // The PFX bytes of the loaded certificate; the base gives the facade's DadosPFX.
  virtual std::string CertPFXData();
  // Clears the data record and empties the list.
  virtual void Clear();
  // The library version text; empty in the base.
  virtual std::string Versao();
  // Raw digest of the stream read from its start; with Assina the RSA (PKCS#1 v1.5) signature
  // of it, most significant byte first. The base raises.
  virtual std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina);
  // With Assinado: Hash verifies as signature of the stream's digest; without: the raw digest
  // occurs inside Hash. The base raises.
  virtual bool ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                           bool Assinado);
  // Clear, then not loaded.
  virtual void DescarregarCertificado();
  // The serial number the user chose. The base raises.
  virtual std::string SelecionarCertificado();
  // Fills ListaCertificados from the certificate store. The base raises.
  virtual void LerCertificadosStore();
  // Unloads, then reads a DER certificate given in Base64 (no key). The base raises.
  virtual bool CarregarCertificadoPublico(const std::string& DadosX509Base64);
  // The loaded certificate and key for a TLS handshake, loading first when needed. The base
  // raises "\"CertificadoCliente\" não suportado em: " + class name.
  virtual TCertificadoCliente CertificadoCliente();

  // Unloads and clears, loads from the first configured source (URLPFX, DadosPFX, ArquivoPFX,
  // NumeroSerie), fills the data record and marks it loaded.
  void CarregarCertificado();
  void CarregarCertificadoSeNecessario();

  bool CertificadoLido() const { return FpCertificadoLido; }
  // Each loads the certificate first when no data are held (empty serial, not loaded).
  std::string CertNumeroSerie();
  std::string CertIssuerName();
  std::string CertCertificadora();
  TDateTime CertDataVenc();
  TDateTime CertDataInicioValidade();
  std::string CertSubjectName();
  std::string CertRazaoSocial();
  std::string CertCNPJ();
  TSSLTipoCertificado CertTipo();
  TDadosCertificado& DadosCertificado() { return *FpDadosCertificado; }
  TListaCertificados& ListaCertificados() { return *FpListaCertificados; }

 protected:
  // Reads the file ArquivoPFX into the facade's DadosPFX, then CarregarCertificadoDeDadosPFX.
  virtual void CarregarCertificadoDeArquivoPFX();
  // Downloads URLPFX, with ArquivoPFX (when given) as the cache of the download.
  virtual void CarregarCertificadoDeURLPFX();
  // The base raises "não implementado".
  virtual void CarregarCertificadoDeDadosPFX();
  // The base raises "não suportado".
  virtual void CarregarCertificadoDeNumeroSerie();
  // Fills the data record from the loaded certificate; nothing in the base.
  virtual void PreencherDadosCertificado();

  [[noreturn]] void RaiseNotSupported(std::string_view operation) const;
  void LoadIfNoData();
  // The download with its cache, from the address and cache path read before the load.
  void BaixarCertificadoDeURLPFX(const std::string& path, const std::string& url);

  std::unique_ptr<TDadosCertificado> FpDadosCertificado;
  std::unique_ptr<TListaCertificados> FpListaCertificados;
  TDFeSSL& FpDFeSSL;
  bool FpCertificadoLido = false;
};

// ---- HTTP worker ----

// A transport. Execute performs the request described by Method, URL, SoapAction, MimeType,
// HeaderReq and DataReq, and fills DataResp, HeaderResp, HTTPResultCode and InternalErrorCode.
// Implementations read their settings from the facade (ProxyHost/Port/User/Pass, TimeOut in
// milliseconds, SSLType, VerificarCertificadoServidor, ArquivoCAServidor, UseCertificateHTTP,
// CertificadoCliente()). A time-out is reported with InternalErrorCode kErroInternoTimeOut.
// Failures raise (any exception); Enviar turns them into the facade's message.
class TDFeSSLHttpClass {
 public:
  explicit TDFeSSLHttpClass(TDFeSSL& ADFeSSL);
  TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
  TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;
  virtual ~TDFeSSLHttpClass() = default;

  virtual std::string ClassName() const { return "TDFeSSLHttpClass"; }

  std::string& DataReq() { return FDataReq; }
  THttpHeader& HeaderReq() { return FHeaderReq; }
  std::string& DataResp() { return FDataResp; }
  THttpHeader& HeaderResp() { return FHeaderResp; }
  const std::string& URL() const { return FURL; }
  void SetURL(std::string value) { FURL = std::move(value); }
  const std::string& Method() const { return FMethod; }
  void SetMethod(std::string value) { FMethod = std::move(value); }
  const std::string& SoapAction() const { return FSoapAction; }
  void SetSoapAction(std::string value) { FSoapAction = std::move(value); }
  const std::string& MimeType() const { return FMimeType; }
  void SetMimeType(std::string value) { FMimeType = std::move(value); }
  int HTTPResultCode() const { return FpHTTPResultCode; }
  int InternalErrorCode() const { return FpInternalErrorCode; }
  // Whether the last request may have reached the server: false only with the transport's proof
  // that no byte of its body went out, or when the only answer said it was not taken (HTTP 503).
  // True as each request starts (PrepararRequisicao) for a transport that tells nothing.
  bool PodeTerChegado() const { return FpPodeTerChegado; }

  // The library's text for the last error; empty in the base.
  virtual std::string LastErrorDesc();
  // Runs PrepararRequisicao; implementations call the inherited Execute first, then perform the
  // request.
  virtual void Execute();
  // Cancels a running request; nothing in the base. Called from another thread (the facade's
  // destructor and AbortarEnvio), so implementations make it thread-safe; an abort that arrives
  // before the transfer starts ends it as soon as it starts.
  virtual void Abortar();
  // Forgets an abort of an earlier request; nothing in the base. The facade calls it before each
  // request it starts.
  virtual void NovoEnvio();

  // Empties both bodies and header lists, both codes, URL, Method, SoapAction and MimeType.
  void Clear();
  // Sets Method and URL, then Execute.
  void HTTPMethod(const std::string& AMethod, const std::string& AURL);
  // POST of the content (GET without content) with the SOAP action and MIME type; returns the
  // response body. Failures (and, with AValidateReturnCode, a status other than 200-202) raise
  // EOrvDFeException "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s" + "\r\n" + LastErrorDesc +
  // "\r\n" + the body read so far.
  std::string Enviar(const std::string& ConteudoXML, const std::string& AURL,
                     const std::string& ASoapAction, const std::string& AMimeType,
                     const std::string& AAuthorizationHeader, bool AValidateReturnCode);

 protected:
  // Empties DataResp, sets both codes to 0 and PodeTerChegado to true; implementations run it
  // first, then hand the request to their library.
  virtual void PrepararRequisicao();

  TDFeSSL& FpDFeSSL;
  int FpHTTPResultCode = 0;
  int FpInternalErrorCode = 0;
  bool FpPodeTerChegado = true;

 private:
  std::string FDataResp;
  std::string FDataReq;
  THttpHeader FHeaderReq;
  THttpHeader FHeaderResp;
  std::string FURL;
  std::string FMethod;
  std::string FMimeType;
  std::string FSoapAction;
};

// ---- XML signature and schema worker ----

class TDFeSSLXmlSignClass {
 public:
  explicit TDFeSSLXmlSignClass(TDFeSSL& ADFeSSL);
  TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
  TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;
  virtual ~TDFeSSLXmlSignClass() = default;

  virtual std::string ClassName() const { return "TDFeSSLXmlSignClass"; }

  // The signed XML. The base raises the class name + ".Assinar, não implementado".
  virtual std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                              const std::string& infElement, const std::string& SignatureNode,
                              const std::string& SelectionNamespaces,
                              const std::string& IdSignature, const std::string& IdAttr,
                              const std::string& IdSignatureValue);
  // Validates against the XSD file; messages in MsgErro. The base empties MsgErro and raises.
  virtual bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                       std::string& MsgErro);
  // The base empties MsgErro and raises.
  virtual bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                   const std::string& infElement, const std::string& SignatureNode,
                                   const std::string& SelectionNamespaces,
                                   const std::string& IdSignature, const std::string& IdAttr);

 protected:
  // The digest named by the SignatureMethod algorithm of a signed XML ("rsa-sha1",
  // "rsa-sha256", "rsa-sha512").
  TSSLDgst LerAlgoritmoDigest(const std::string& ConteudoXML) const;

  TDFeSSL& FpDFeSSL;
};

// ---- Worker factory ----

// Creator functions per library choice. The facade asks it for a worker whenever a library choice
// changes; the "none" choices always give the base classes and the choices the facade refuses are
// never looked up. A choice without creator raises when selected. Registration is explicit (at
// program start-up and in test set-up); the factory locks itself.
class TDFeSSLFactory {
 public:
  using CryptCreator = std::function<std::unique_ptr<TDFeSSLCryptClass>(TDFeSSL&)>;
  using HttpCreator = std::function<std::unique_ptr<TDFeSSLHttpClass>(TDFeSSL&)>;
  using XmlSignCreator = std::function<std::unique_ptr<TDFeSSLXmlSignClass>(TDFeSSL&)>;

  // Holds the two certificate workers (cryOpenSSL, cryWinCrypt) from the start.
  TDFeSSLFactory();

  // A later registration of the same choice replaces the earlier one.
  void RegisterCryptClass(TSSLCryptLib lib, CryptCreator creator);
  void RegisterHttpClass(TSSLHttpLib lib, HttpCreator creator);
  void RegisterXmlSignClass(TSSLXmlSignLib lib, XmlSignCreator creator);

  // Null when nothing is registered for the choice.
  std::unique_ptr<TDFeSSLCryptClass> CreateCryptClass(TSSLCryptLib lib, TDFeSSL& ssl) const;
  std::unique_ptr<TDFeSSLHttpClass> CreateHttpClass(TSSLHttpLib lib, TDFeSSL& ssl) const;
  std::unique_ptr<TDFeSSLXmlSignClass> CreateXmlSignClass(TSSLXmlSignLib lib, TDFeSSL& ssl) const;

 private:
  mutable std::mutex FLock;
  std::map<TSSLCryptLib, CryptCreator> FCrypt;
  std::map<TSSLHttpLib, HttpCreator> FHttp;
  std::map<TSSLXmlSignLib, XmlSignCreator> FXmlSign;
};

// The program's factory, used by facades built without one of their own.
TDFeSSLFactory& DefaultSSLFactory();

// ---- Facade ----

// What one Enviar of the facade did, from the HTTP object that carried it (the facade's own or
// the send worker): the codes of the exchange and whether its request may have reached the
// server (TDFeSSLHttpClass::PodeTerChegado). A send that failed before its request was handed to
// the transport (interrupted, certificate not loaded, aborted before the transfer) holds zeros
// and false.
struct TResultadoEnvio {
  int CodigoHTTP = 0;
  int ErroInterno = 0;
  bool PodeTerChegado = false;
};

using TDFeSSLAntesDeAssinar =
    std::function<void(std::string& ConteudoXML, const std::string& docElement,
                       const std::string& infElement, const std::string& SignatureNode,
                       const std::string& SelectionNamespaces, const std::string& IdSignature)>;

// Sends are serialised by the facade's own lock, taken before the certificate is loaded. Destroying
// the facade while another thread is inside Enviar (loading the certificate, downloading it, or
// sending) aborts that send and waits for it to end; no other operation may run on another thread
// during destruction.
class TDFeSSL {
 public:
  explicit TDFeSSL(TDFeSSLFactory& factory = DefaultSSLFactory(),
                   const Clock& clock = SystemClock());
  TDFeSSL(const TDFeSSL&) = delete;
  TDFeSSL& operator=(const TDFeSSL&) = delete;
  virtual ~TDFeSSL();

  // Registration in the program's factory (DefaultSSLFactory).
  static void RegisterCryptClass(TSSLCryptLib lib, TDFeSSLFactory::CryptCreator creator);
  static void RegisterHttpClass(TSSLHttpLib lib, TDFeSSLFactory::HttpCreator creator);
  static void RegisterXmlSignClass(TSSLXmlSignLib lib, TDFeSSLFactory::XmlSignCreator creator);

  // Restores the defaults and installs the three base classes.
  void Clear();

  std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                      const std::string& infElement, const std::string& SignatureNode = {},
                      const std::string& SelectionNamespaces = {},
                      const std::string& IdSignature = {}, const std::string& IdAttr = {},
                      const std::string& IdSignatureValue = {});
  std::string Enviar(const std::string& ConteudoXML, const std::string& AURL,
                     const std::string& ASoapAction, const std::string& AMimeType = {},
                     const std::string& AAuthorizationHeader = {}, bool AValidateReturnCode = true);
  // The last Enviar's outcome, set anew as each Enviar starts: nothing of an earlier send
  // carries over. Read it on the thread that sent, after Enviar returned or raised.
  const TResultadoEnvio& UltimoEnvio() const { return FUltimoEnvio; }
  // Aborts a send running on another thread, also in its certificate-loading phase or before its
  // transfer starts (no effect when none runs).
  void AbortarEnvio();
  // The program is ending: the send under way is aborted, and every later send and wait of this
  // facade fails at once. Safe from any thread, also from within the send's waiting events.
  void Interromper();
  bool Interrompido() const { return FInterrompido; }
  // How many sends and waits Interromper cut short or refused.
  std::uint64_t Interrompidas() const { return FInterrompidas; }
  // Waits the time on the calling thread, running AoAguardar about every 50 ms; raises at once
  // when the facade is interrupted (before or during the wait).
  void Aguardar(std::chrono::milliseconds tempo);
  void HTTPMethod(const std::string& AMethod, const std::string& AURL);
  std::string HTTPGet(const std::string& AURL);
  std::string HTTPPost(const std::string& ADataToSend, const std::string& AURL);
  // GET of the address by an HTTP worker of its own (the facade's worker and its request stay
  // untouched), abortable like a send; AResultCode receives the HTTP status. The certificate
  // download uses it.
  std::string BaixarPorWorker(const std::string& AURL, int& AResultCode);
  bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
  bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                           const std::string& infElement, const std::string& SignatureNode = {},
                           const std::string& SelectionNamespaces = {},
                           const std::string& IdSignature = {}, const std::string& IdAttr = {});

  // Digests: a null stream raises "Stream inválido", an empty one "Stream vazio".
  std::string CalcHash(std::istream* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                       bool Assina = false);
  std::string CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest,
                              TSSLHashOutput ModoSaida, bool Assina = false);
  std::string CalcHash(std::string_view BinaryString, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                       bool Assina = false);
  // The list's text: every line followed by CR LF.
  std::string CalcHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                       TSSLHashOutput ModoSaida, bool Assina = false);
  bool ValidarHash(std::istream* AStream, TSSLDgst Digest, const std::string& Hash,
                   bool Assinado = false);
  bool ValidarHash(std::string_view SourceString, TSSLDgst Digest, const std::string& Hash,
                   bool Assinado = false);
  bool ValidarHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                   const std::string& Hash, bool Assinado = false);
  std::string CalcHMAC(std::string_view BinaryString, std::string_view AKey, TSSLDgst Digest);

  void CarregarCertificado();
  void CarregarCertificadoSeNecessario();
  void DescarregarCertificado();
  // Reads the certificate again when the one held cannot be used now (not read, or its last read
  // failed; ended or not yet valid by the facade's clock) or the file it was read from holds other
  // bytes now (renewed in place; compared only once the file's stamp moved, so that an unchanged
  // file costs no read): the file's path is given back
  // to the facade (it held only the bytes read) and AoRelerCertificado applies the current
  // settings first. One that cannot be used is dropped, to be read at its next use. One that can
  // (in date, with its private key) stays until its renewal has loaded: while the renewal cannot
  // be read (a copy caught half-way, a new password not yet in the settings) the one held goes
  // on, the same bytes are not tried again, and AoAvisarCertificado says why, once for each
  // reason, and once the renewal is in use. Every send and every signature runs it; a usable
  // certificate whose file is unchanged (or unreadable now) stays. True when the certificate held
  // was replaced or dropped.
  bool AtualizarCertificado();
  // Applies the certificate's current settings (file, serial number, password) through the
  // setters whenever AtualizarCertificado reads the certificate again; none: the sources set stay.
  void SetAoRelerCertificado(std::function<void()> value) {
    FAoRelerCertificado = std::move(value);
  }
  // One line for a person whenever AtualizarCertificado keeps the certificate held because its
  // renewal cannot be read, and once the renewal is in use; none: nothing is said.
  void SetAoAvisarCertificado(std::function<void(const std::string&)> value) {
    FAoAvisarCertificado = std::move(value);
  }
  // Why the renewal of the certificate held could not be read, one line; empty when none waits.
  const std::string& RenovacaoIlegivel() const { return FRenovacaoIlegivel; }
  // Times a PFX file was read, to load it or to compare it with the bytes held.
  int LeiturasArquivoPFX() const { return FLeiturasArquivoPFX; }
  void LerCertificadosStore();
  std::string SelecionarCertificado();
  // Unloads first; false for an empty input.
  virtual bool CarregarCertificadoPublico(const std::string& DadosX509Base64);
  void ValidarCNPJCertificado(const std::string& CNPJDocumento);
  TCertificadoCliente CertificadoCliente();

  // Settings. A library choice replaces its worker: change them only while no send runs.
  TSSLCryptLib SSLCryptLib() const { return FSSLCryptLib; }
  void SetSSLCryptLib(TSSLCryptLib value);
  TSSLHttpLib SSLHttpLib() const { return FSSLHttpLib; }
  void SetSSLHttpLib(TSSLHttpLib value);
  TSSLXmlSignLib SSLXmlSignLib() const { return FSSLXmlSignLib; }
  void SetSSLXmlSignLib(TSSLXmlSignLib value);
  TSSLType SSLType() const { return FSSLType; }
  void SetSSLType(TSSLType value) { FSSLType = value; }
  // The lowest protocol of the transports that follow the system's settings; LT_all: the
  // platform's own.
  TSSLType ProtocoloMinimoSistema() const { return FProtocoloMinimoSistema; }
  void SetProtocoloMinimoSistema(TSSLType value) { FProtocoloMinimoSistema = value; }
  TSSLDgst SSLDgst() const { return FSSLDgst; }
  void SetSSLDgst(TSSLDgst value) { FSSLDgst = value; }
  TSSLStoreLocation StoreLocation() const { return FStoreLocation; }
  void SetStoreLocation(TSSLStoreLocation value) { FStoreLocation = value; }
  const std::string& StoreName() const { return FStoreName; }
  void SetStoreName(std::string value) { FStoreName = std::move(value); }
  // Folder of the certificate store; empty means the default folder of StoreLocation and
  // StoreName (platform/cert_store.h).
  const std::string& PastaStore() const { return FPastaStore; }
  void SetPastaStore(std::string value) { FPastaStore = std::move(value); }
  const std::string& ArquivoPFX() const { return FArquivoPFX; }
  void SetArquivoPFX(const std::string& value);
  const std::string& DadosPFX() const { return FDadosPFX; }
  void SetDadosPFX(const std::string& value);
  const std::string& URLPFX() const { return FURLPFX; }
  void SetURLPFX(const std::string& value);
  const std::string& NumeroSerie() const { return FNumeroSerie; }
  void SetNumeroSerie(const std::string& value);
  // Kept scrambled; the reader unscrambles.
  std::string Senha() const;
  void SetSenha(const std::string& value);
  const std::string& ProxyHost() const { return FProxyHost; }
  void SetProxyHost(std::string value) { FProxyHost = std::move(value); }
  const std::string& ProxyPort() const { return FProxyPort; }
  void SetProxyPort(std::string value) { FProxyPort = std::move(value); }
  const std::string& ProxyUser() const { return FProxyUser; }
  void SetProxyUser(std::string value) { FProxyUser = std::move(value); }
  const std::string& ProxyPass() const { return FProxyPass; }
  void SetProxyPass(std::string value) { FProxyPass = std::move(value); }
  // Server certificate verification of the transports: on by default; off accepts any server
  // (tests, emergencies).
  bool VerificarCertificadoServidor() const { return FVerificarCertificadoServidor; }
  void SetVerificarCertificadoServidor(bool value) { FVerificarCertificadoServidor = value; }
  // PEM file of authorities trusted besides the system's; empty: the system's only.
  const std::string& ArquivoCAServidor() const { return FArquivoCAServidor; }
  void SetArquivoCAServidor(std::string value) { FArquivoCAServidor = std::move(value); }
  // Milliseconds; the transports honour values below 1000 as milliseconds.
  int TimeOut() const { return FTimeOut; }
  void SetTimeOut(int value) { FTimeOut = value; }
  // Kept as a setting: the send then runs on a worker of its own (see Enviar) with the same
  // time-out, enforced by the transport.
  bool TimeOutPorThread() const { return FTimeOutPorThread; }
  void SetTimeOutPorThread(bool value) { FTimeOutPorThread = value; }
  // The whole of one exchange (redirections included), in milliseconds: TimeOut in whole seconds
  // (at least one) with TimeOutPorThread, else kVezesTimeOutPorEnvio times TimeOut; ten minutes
  // when TimeOut is 0 or less.
  static constexpr int kVezesTimeOutPorEnvio = 10;
  long long PrazoTotalEnvio() const;
  // Called on the sending thread about every 50 ms while an exchange waits for the network (the
  // window's events run there); empty: nothing.
  const std::function<void()>& AoAguardar() const { return FAoAguardar; }
  void SetAoAguardar(std::function<void()> value) { FAoAguardar = std::move(value); }
  const std::string& NameSpaceURI() const { return FNameSpaceURI; }
  void SetNameSpaceURI(std::string value) { FNameSpaceURI = std::move(value); }
  bool UseCertificateHTTP() const { return FUseCertificateHTTP; }
  void SetUseCertificateHTTP(bool value) { FUseCertificateHTTP = value; }
  const TDFeSSLAntesDeAssinar& AntesDeAssinar() const { return FAntesDeAssinar; }
  void SetAntesDeAssinar(TDFeSSLAntesDeAssinar value) { FAntesDeAssinar = std::move(value); }

  // Read from the current crypt class.
  bool CertificadoLido() const;
  void* CertContextWinApi();
  std::string CertNumeroSerie();
  TDateTime CertDataVenc();
  // The first moment the certificate is valid (the computer's local time, as CertDataVenc).
  TDateTime CertDataInicioValidade();
  std::string CertCertificadora();
  std::string CertIssuerName();
  std::string CertSubjectName();
  std::string CertRazaoSocial();
  std::string CertCNPJ();
  TSSLTipoCertificado CertTipo();
  TDadosCertificado& DadosCertificado();
  TListaCertificados& ListaCertificados();
  // Read from the facade's own HTTP class.
  int HTTPResultCode() const;
  int InternalErrorCode() const;

  // The connections the facade's transports keep between sends, whichever transport is current.
  const std::shared_ptr<HttpConnections>& ConexoesHttp() const { return FConexoesHttp; }

  TDFeSSLCryptClass& SSLCryptClass() { return *FSSLCryptClass; }
  TDFeSSLHttpClass& SSLHttpClass() { return *FSSLHttpClass; }
  TDFeSSLXmlSignClass& SSLXmlSignClass() { return *FSSLXmlSignClass; }

  const Clock& GetClock() const { return FClock; }
  TDFeSSLFactory& Factory() { return FFactory; }

 protected:
  std::mutex FHttpSendCriticalSection;

 private:
  std::string EnviarPorWorker(const std::string& ConteudoXML, const std::string& AURL,
                              const std::string& ASoapAction, const std::string& AMimeType);
  std::unique_ptr<TDFeSSLHttpClass> NovoWorkerHttp();
  // A certificate worker of the current library, nothing loaded; null when none is registered.
  std::unique_ptr<TDFeSSLCryptClass> NovoWorkerCrypt();
  void UnloadIfLoaded();
  // Loaded, within its validity by the facade's clock.
  bool EmValidade(TDFeSSLCryptClass& cripto) const;
  // In date and holding its private key.
  bool PodeAssinar(TDFeSSLCryptClass& cripto) const;
  void Avisa(const std::string& linha) const;
  // Makes the HTTP object the one AbortarEnvio reaches (none: nothing), forgetting its earlier
  // aborts but applying one asked for during this send.
  void SetHttpEmUso(TDFeSSLHttpClass* http);
  class EnvioEmCurso;
  [[noreturn]] void RecusaInterrompido();

  // The crypt class records where the PFX bytes it loaded came from (LembraOrigemPFX).
  friend class TDFeSSLCryptClass;
  // The PFX bytes held were read from the file (and the address it caches): AtualizarCertificado
  // compares the file with them and gives both back. Forgotten when a source is set. `marca`: the
  // file's stamp taken before its bytes were read; a zero one has the file read to compare.
  void LembraOrigemPFX(std::string arquivo, std::string url, FileStamp marca = {});
  // The file of the bytes held reads other bytes now; false when it cannot be read. Not read while
  // its stamp stays the one of the bytes held.
  bool ArquivoPFXAlterado();
  // Reads the PFX file, counted.
  std::string LerArquivoPFX(const std::string& arquivo);

  TDFeSSLFactory& FFactory;
  const Clock& FClock;
  std::string FOrigemArquivoPFX;
  std::string FOrigemURLPFX;
  FileStamp FMarcaArquivoPFX;
  int FLeiturasArquivoPFX = 0;
  std::function<void()> FAoRelerCertificado;
  std::function<void(const std::string&)> FAoAvisarCertificado;
  std::string FRenovacaoIlegivel;
  std::shared_ptr<HttpConnections> FConexoesHttp;
  // The last signature made and what it was made from (text, elements, certificate, library,
  // digest): signing the same again gives the same text, so it is given back.
  struct AssinaturaFeita {
    std::string origem;
    std::string resultado;
  };
  AssinaturaFeita FUltimaAssinatura;
  std::string OrigemDaAssinatura(const std::vector<const std::string*>& partes);

  TDFeSSLAntesDeAssinar FAntesDeAssinar;
  std::string FURLPFX;
  std::string FArquivoPFX;
  std::string FDadosPFX;
  std::string FNameSpaceURI;
  std::string FNumeroSerie;
  std::string FProxyHost;
  std::string FProxyPass;
  std::string FProxyPort;
  std::string FProxyUser;
  std::string FArquivoCAServidor;
  bool FVerificarCertificadoServidor = true;
  std::string FSenha;
  std::string FK;
  std::unique_ptr<TDFeSSLCryptClass> FSSLCryptClass;
  TSSLCryptLib FSSLCryptLib = TSSLCryptLib::cryNone;
  std::unique_ptr<TDFeSSLHttpClass> FSSLHttpClass;
  TSSLHttpLib FSSLHttpLib = TSSLHttpLib::httpNone;
  std::unique_ptr<TDFeSSLXmlSignClass> FSSLXmlSignClass;
  TSSLXmlSignLib FSSLXmlSignLib = TSSLXmlSignLib::xsNone;
  TSSLType FSSLType = TSSLType::LT_TLSv1_2;
  TSSLType FProtocoloMinimoSistema = TSSLType::LT_all;
  TSSLStoreLocation FStoreLocation = TSSLStoreLocation::slCurrentUser;
  std::string FStoreName;
  std::string FPastaStore;
  int FTimeOut = 5000;
  bool FTimeOutPorThread = false;
  std::function<void()> FAoAguardar;
  bool FUseCertificateHTTP = true;
  TSSLDgst FSSLDgst = TSSLDgst::dgstSHA1;

  // The HTTP object of the running send, reachable by AbortarEnvio from another thread, and
  // whether a send runs and was asked to abort.
  std::mutex FAbortLock;
  TDFeSSLHttpClass* FHttpEmUso = nullptr;
  bool FEnvioEmCurso = false;
  bool FAbortPedido = false;
  std::atomic<bool> FInterrompido{false};
  std::atomic<std::uint64_t> FInterrompidas{0};
  TResultadoEnvio FUltimoEnvio;
  // The thread holding the send lock: a send it asks for from its own waiting events fails
  // instead of waiting for itself.
  std::atomic<std::thread::id> FDonoDoEnvio{};
};

}  // namespace orv
