#pragma once

// Certificates for the tests, made with the openssl command line by make_test_certs.sh the first
// time a test asks for them and kept in a folder under the temporary directory (one per version of
// the script, per user and per day), shared by every test process. Never committed. Paths below
// are of PEM files unless said otherwise; keys are RSA and without password unless said otherwise.

#include <string>

namespace orv::test {

struct TestCertificates {
  std::string Folder;  // ends with "/"
  std::string Senha;   // password of every PFX and of ClientKeyEncrypted

  std::string CaCert, CaKey;  // "CN=AC TESTE RFB v5"; it signed every certificate below but one

  // "CN=EMPRESA TESTE LTDA:<EmpresaCnpj>", the CNPJ also as otherName, serial
  // 0A1B2C3D4E5F60FF, valid from 2020-01-01 00:00 UTC until a year after the day it was made.
  std::string EmpresaPfx;               // AES, the current default of the command line
  std::string EmpresaLegacyPfx;         // the same exported with -legacy (RC2-40 and 3DES)
  std::string EmpresaCert, EmpresaKey;  // PEM
  std::string EmpresaCnpj;

  // A second company's: "CN=SEGUNDA EMPRESA LTDA:<SegundaCnpj>", the CNPJ also as otherName,
  // valid as the company's.
  std::string SegundaPfx;
  std::string SegundaCnpj;

  // Same subject, valid in 2020 only.
  std::string ExpiradaPfx, ExpiradaCert;

  // "CN=COMERCIO SEM NUMERO NO NOME": the CNPJ only as otherName (octet string).
  std::string AltNamePfx, AltNameCert;
  std::string AltNameCnpj;

  // "CN=JOÃO DA SILVA" with a UTF-8 organisation name: the CPF only inside the person otherName.
  std::string PessoaPfx, PessoaCert;
  std::string PessoaCpf;

  // The company certificate without its key.
  std::string SemChavePfx;

  // The company's subject issued by "CN=AC OUTRA RAIZ", a CA the test CA never saw.
  std::string OutraAcPfx;

  // TLS server for IP 127.0.0.1 and DNS localhost.
  std::string ServerCert, ServerKey;
  // TLS server for DNS wrong.invalid only.
  std::string WrongNameCert, WrongNameKey;
  // Self-signed TLS server for 127.0.0.1 and localhost, unknown to the CA.
  std::string UntrustedCert, UntrustedKey;

  // TLS client, subject kClientSubject.
  std::string ClientCert, ClientKey;
  std::string ClientKeyEncrypted;  // ClientKey encrypted with Senha
  std::string ClientP12;           // certificate, key and CA; PKCS#12 with Senha
};

// The client certificate's subject as the test server records it.
inline constexpr const char* kClientSubject = "O=Orv Tests,CN=Orv Test Client";

// Made once per process (and shared across processes); raises std::runtime_error when the
// command line fails.
const TestCertificates& TestCerts();

// Points a facade or a certificate configuration at one of the PFX files above, with its password.
template <class Target>
void UseTestPfx(Target& target, const std::string& pfx) {
  target.SetArquivoPFX(pfx);
  target.SetSenha(TestCerts().Senha);
}

// The DER bytes of a PEM certificate in Base64 on one line, by the command line.
std::string DerBase64(const std::string& pemCert);

// One of the PFX files above exported again to `saida` under another password, as a renewal with
// a new password arrives; gives `saida`.
std::string ExportaComSenha(const std::string& pfx, const std::string& senha,
                            const std::string& saida);

}  // namespace orv::test
