/*
 * Makes a small set of keys and certificates by running openssl step by step and leaves their
 * paths in the public members. The order matters, since later commands read files of earlier ones:
 * the configuration and curve parameters first, then the CA, then what the CA signs, and last the
 * encrypted key and the PKCS#12 bundle built from the client's files.
 */
#include "tests/support/http_test_certs.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"

namespace orv::test {

namespace {

// One configuration serves all the commands. The dn section is empty and prompt is off because
// each subject comes from -subj; the sections ending in _ext are picked by name with -extensions.
constexpr const char* kOpensslConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
[ca_ext]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
subjectKeyIdentifier = hash
[wrong_name_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:wrong.invalid
[client_ext]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
)";

void Openssl(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  // RunProgram captures stderr too by default, so the exception carries openssl's own explanation.
  ProgramResult result = RunProgram(args);
  if (result.exitCode != 0) {
    std::string command;
    for (const auto& arg : args) command += arg + " ";
    throw std::runtime_error("failed: " + command + "\n" + result.output);
  }
}

}  // namespace

HttpTestCerts::HttpTestCerts() {
  const std::string config = dir_.File("openssl.cnf");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(config) << kOpensslConfig;
  const std::string days = "3";
  // EC keys are quick to make; the client key is RSA like the certificates companies hold.
  const std::string ecParameters = dir_.File("p256.pem");
  Openssl({"genpkey", "-genparam", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
           "-out", ecParameters});
  const std::string ec = "ec:" + ecParameters;

  caCert = dir_.File("ca.pem");
  caKey = dir_.File("ca.key");
  Openssl({"req", "-x509", "-config", config, "-extensions", "ca_ext", "-newkey", ec, "-nodes",
           "-keyout", caKey, "-out", caCert, "-days", days, "-subj",
           "/O=Orv Tests/CN=Orv Test CA"});

  // A key and a certificate signed by the CA.
  int serial = 1;
  // Works in two steps: a request with a new key, then its signing by the CA. The extensions are
  // given at the signing, through -extfile, as the request carries none. Each call takes the next
  // serial, since one issuer must not repeat them: server 1, client 2, wrong_name 3.
  auto signedByCa = [&](const std::string& name, const std::string& subject,
                        const std::string& extensions, const std::string& keyType,
                        std::string& cert, std::string& key) {
    cert = dir_.File(name + ".pem");
    key = dir_.File(name + ".key");
    const std::string request = dir_.File(name + ".csr");
    Openssl({"req", "-new", "-config", config, "-newkey", keyType, "-nodes", "-keyout", key, "-out",
             request, "-subj", subject});
    Openssl({"x509", "-req", "-in", request, "-CA", caCert, "-CAkey", caKey, "-set_serial",
             std::to_string(serial++), "-days", days, "-extfile", config, "-extensions", extensions,
             "-out", cert});
  };
  signedByCa("server", "/O=Orv Tests/CN=127.0.0.1", "server_ext", ec, serverCert, serverKey);
  signedByCa("client", "/O=Orv Tests/CN=Orv Test Client", "client_ext", "rsa:2048", clientCert,
             clientKey);
  signedByCa("wrong_name", "/O=Orv Tests/CN=wrong.invalid", "wrong_name_ext", ec, wrongNameCert,
             wrongNameKey);

  untrustedCert = dir_.File("untrusted.pem");
  untrustedKey = dir_.File("untrusted.key");
  // Uses the server's extensions, so names and usage match and the missing link to the test CA is
  // what a client has left to refuse.
  Openssl({"req", "-x509", "-config", config, "-extensions", "server_ext", "-newkey", ec, "-nodes",
           "-keyout", untrustedKey, "-out", untrustedCert, "-days", days, "-subj",
           "/O=Elsewhere/CN=127.0.0.1"});

  const std::string pass = std::string("pass:") + kPassword;
  clientKeyEncrypted = dir_.File("client_encrypted.key");
  Openssl({"pkey", "-in", clientKey, "-aes256", "-passout", pass, "-out", clientKeyEncrypted});
  clientP12 = dir_.File("client.p12");
  // Reads the unencrypted client key, so only the output needs a password.
  Openssl({"pkcs12", "-export", "-in", clientCert, "-inkey", clientKey, "-certfile", caCert,
           "-passout", pass, "-out", clientP12});
}

}  // namespace orv::test
