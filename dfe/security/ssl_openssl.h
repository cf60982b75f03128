#pragma once

// The certificate and digest worker over OpenSSL (cryOpenSSL), and the OpenSSL helpers that the
// workers share.

#include <openssl/types.h>

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dfe/security/ssl.h"

namespace orv {

namespace ossl {

// Loads the "legacy" provider beside "default" in the process's default library context, once
// and thread-safe, so PKCS#12 files protected with RC2-40 or 3DES open. False when the providers
// cannot be loaded.
bool EnsureProviders();

// "Error: %d - %s" with the last OpenSSL error code and its text (the error queue is emptied).
std::string ErrorText();

enum class PfxResult { Ok, NotPfx, WrongPassword, ParseError, TooManyIterations };

// Reads PKCS#12 bytes with the password (an empty password also tries "no password"): the
// certificate matching the private key (or the first one), the key (null when the file has none)
// and the other certificates. A file asking for more key-derivation rounds than
// kMaxPkcs12Iterations (platform/pkcs12_limits.h) is refused before they run.

PfxResult ParsePfx(std::string_view bytes, const std::string& password, TCertificadoCliente& out);
// Why a file was refused with TooManyIterations.
std::string PfxIterationsMessage();

// Fills the record from a certificate: serial (upper-case hexadecimal), SHA-1 thumbprint, subject
// and issuer names (X509_NAME_print_ex, ", " between components, UTF-8), the CNPJ from the
// subject or else from the subject alternative name, validity in local time and the DER in Base64.
// With cryptoApiNames the names are written in the X.500 form of the Windows certificate store.
// The type is left as it was.
void FillDadosCertificado(X509* cert, TDadosCertificado& dados, bool cryptoApiNames);

// The names as the two workers write them.
std::string NameOpenSSLForm(const X509_NAME* name);
std::string NameX500Form(const X509_NAME* name);

// CNPJ from the ICP-Brasil otherName entries of the subject alternative name: the first
// 2.16.76.1.3.3 value (first 14 characters, trimmed), or else characters 9 to 19 of the first
// 2.16.76.1.3.1 value (the CPF); any ASN.1 string type holds the value.
std::string CNPJFromAltNames(X509* cert);

// UTC ASN.1 time to local date-time; 0 without a time.
TDateTime Asn1TimeToLocal(const ASN1_TIME* time);

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const;
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Reads the stream from its start in blocks of 32768 bytes into an initialised digest context.
void DigestStream(EVP_MD_CTX* ctx, std::istream& stream);

// The raw digest of the context; nothing when the library fails (its error left queued).
std::optional<std::string> DigestFinal(EVP_MD_CTX* ctx);
// The RSA (PKCS#1 v1.5) signature of the context's digest, most significant byte first; nothing
// when the library fails (its error left queued).
std::optional<std::string> SignFinal(EVP_MD_CTX* ctx, EVP_PKEY* key);
// True when the signature verifies the context's digest with the key; the error queue is emptied.
bool VerifyFinal(EVP_MD_CTX* ctx, std::string_view signature, EVP_PKEY* key);

// The certificate's serial number in upper-case hexadecimal.
std::string SerialNumberHex(const X509* cert);

// Base64 certificate (DER) to X509; null when it does not decode.
std::shared_ptr<X509> X509FromBase64Der(const std::string& base64);

std::shared_ptr<X509> ShareX509(X509* cert);         // takes the reference given
std::shared_ptr<EVP_PKEY> SharePKey(EVP_PKEY* key);  // takes the reference given

}  // namespace ossl

class TDFeOpenSSL : public TDFeSSLCryptClass {
 public:
  explicit TDFeOpenSSL(TDFeSSL& ADFeSSL);
  ~TDFeOpenSSL() override;

  std::string ClassName() const override { return "TDFeOpenSSL"; }

  void Clear() override;
  std::string Versao() override;
  std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) override;
  bool ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                   bool Assinado) override;
  void DescarregarCertificado() override;
  bool CarregarCertificadoPublico(const std::string& DadosX509Base64) override;
  TCertificadoCliente CertificadoCliente() override;

  // The OpenSSL certificate; null when none is loaded.
  X509* Certificado() const { return FCarregado.Certificado.get(); }
  std::string OpenSSLVersion();
  bool OpenSSLOldVersion();

 protected:
  void CarregarCertificadoDeDadosPFX() override;

 private:
  TCertificadoCliente FCarregado;
  std::string FVersion;
  bool FOldVersion = false;
};

}  // namespace orv
