#pragma once

// Certificates for the HTTPS tests, made with the openssl command in a scratch folder that goes
// away with the object. PEM files; keys without password unless said otherwise, P-256 except the
// client's (RSA 2048).

#include <string>

#include "tests/support/temp_dir.h"

namespace orv::test {

class HttpTestCerts {
 public:
  static constexpr const char* kPassword = "test-pass";  // of clientP12 and clientKeyEncrypted
  // Client subject as the test server records it.
  static constexpr const char* kClientSubject = "O=Orv Tests,CN=Orv Test Client";

  // Raises std::runtime_error when a certificate cannot be made.
  HttpTestCerts();

  std::string caCert, caKey;          // the test CA
  std::string serverCert, serverKey;  // by the CA, for IP:127.0.0.1 and DNS:localhost
  std::string clientCert, clientKey;  // by the CA, kClientSubject, client authentication
  std::string clientKeyEncrypted;     // clientKey encrypted with kPassword
  std::string clientP12;              // client certificate, key and CA, PKCS#12 with kPassword
  std::string untrustedCert, untrustedKey;  // self-signed, for IP:127.0.0.1 and DNS:localhost
  std::string wrongNameCert, wrongNameKey;  // by the CA, for DNS:wrong.invalid only

 private:
  TempDir dir_;
};

}  // namespace orv::test
