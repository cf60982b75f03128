#pragma once

// Certificates for the tests, made with the openssl command line by make_test_certs.sh the first
// time a test asks for them and kept in a folder under the temporary directory (one per version of
// the script and per day), shared by every test process. Never committed.

#include <string>

namespace orv::test {

struct TestCertificates {
  std::string Folder;  // ends with "/"
  std::string Senha;   // password of every PFX

  std::string CaCert, CaKey;  // PEM; the CA signed every certificate below

  // "CN=EMPRESA TESTE LTDA:<EmpresaCnpj>", the CNPJ also as otherName, serial
  // 0A1B2C3D4E5F60FF, valid one year from the day it was made.
  std::string EmpresaPfx;               // AES, the current default of the command line
  std::string EmpresaLegacyPfx;         // the same exported with -legacy (RC2-40 and 3DES)
  std::string EmpresaCert, EmpresaKey;  // PEM
  std::string EmpresaCnpj;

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

  // TLS server for 127.0.0.1 and localhost (PEM, key without password).
  std::string ServerCert, ServerKey;
};

// Made once per process (and shared across processes); raises std::runtime_error when the
// command line fails.
const TestCertificates& TestCerts();

// Runs the command through the shell and returns its standard output; raises std::runtime_error
// with the command when it exits with a status other than 0.
std::string RunCommand(const std::string& command);
// Quotes a text for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace orv::test
