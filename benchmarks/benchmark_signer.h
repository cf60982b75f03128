#pragma once

// The signer of the benchmarks: an RSA-2048 certificate made in memory at start, the OpenSSL
// and libxml2 signing variant, and the NF-e schema validation.

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "dfe/ssl.h"
#include "dfe/ssl_xmlsign_libxml2.h"

namespace orv::bench {

inline const std::string kSenha = "benchmark";
inline const std::string kSchema =
    std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/nfe_v4.00.xsd";

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// A self-signed RSA-2048 certificate with its key, as PKCS#12 bytes.
inline std::string MakePfx() {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
  Owned<X509, X509_free> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot make a key");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_UTF8,
      reinterpret_cast<const unsigned char*>("EMPRESA BENCHMARK LTDA:11222333000181"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("cannot sign the certificate");
  Owned<PKCS12, PKCS12_free> pfx(
      PKCS12_create(kSenha.c_str(), "benchmark", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  if (!pfx) throw std::runtime_error("cannot make the PFX");
  unsigned char* der = nullptr;
  const int size = i2d_PKCS12(pfx.get(), &der);
  if (size <= 0) throw std::runtime_error("cannot write the PFX");
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

inline const std::string& Pfx() {
  static const std::string pfx = MakePfx();
  return pfx;
}

class Ambiente {
 public:
  Ambiente() {
    TDFeSSLXmlSignLibXml2::Registrar(fFactory);
    fSSL.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    fSSL.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    fSSL.SetDadosPFX(Pfx());
    fSSL.SetSenha(kSenha);
    fSSL.CarregarCertificado();
  }
  TDFeSSL& SSL() { return fSSL; }

 private:
  TDFeSSLFactory fFactory;
  TDFeSSL fSSL{fFactory};
};

inline std::string Assinar(TDFeSSL& ssl, const std::string& xml) {
  return ssl.Assinar(xml, "NFe", "infNFe");
}

// Raises std::runtime_error with the validator's message for an invalid document.
inline void Validar(TDFeSSL& ssl, const std::string& xml) {
  std::string msg;
  if (!ssl.Validar(xml, kSchema, msg)) throw std::runtime_error("invalid: " + msg);
}

}  // namespace orv::bench
