#pragma once

// The certificate and digest worker of the certificate-store choice (cryWinCrypt), with the
// messages of that library. Certificates come from PFX bytes or, by serial number, from the
// certificate store of this platform (platform/cert_store.h: a folder of PKCS#12 files, opened
// with the facade's password or without one). Smart cards and the selection dialog do not exist
// here and are refused with a clear message.

#include <iosfwd>
#include <string>

#include "dfe/security/ssl.h"

namespace orv {

class TDFeWinCrypt : public TDFeSSLCryptClass {
 public:
  explicit TDFeWinCrypt(TDFeSSL& ADFeSSL);
  ~TDFeWinCrypt() override;

  std::string ClassName() const override { return "TDFeWinCrypt"; }

  // The PFX bytes of the loaded certificate: the facade's DadosPFX or the store's file.
  std::string CertPFXData() override;
  std::string Versao() override;
  std::string CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) override;
  bool ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                   bool Assinado) override;
  void DescarregarCertificado() override;
  std::string SelecionarCertificado() override;
  void LerCertificadosStore() override;
  bool CarregarCertificadoPublico(const std::string& DadosX509Base64) override;
  TCertificadoCliente CertificadoCliente() override;

  // The loaded certificate; null when none.
  X509* Certificado() const { return FpCertificado.Certificado.get(); }
  // The store folder in use: the facade's PastaStore, or the default of its location and name.
  std::string PastaStore() const;

 protected:
  void CarregarCertificadoDeDadosPFX() override;
  void CarregarCertificadoDeNumeroSerie() override;
  void PreencherDadosCertificado() override;

 private:
  // The store's folder; raises when it cannot be opened.
  std::string AbrirStore() const;

  TCertificadoCliente FpCertificado;
  std::string FpPFXData;
};

}  // namespace orv
