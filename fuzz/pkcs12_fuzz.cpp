// PKCS#12 loading as the certificate workers do it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <openssl/err.h>

#include "dfe/security/ssl.h"
#include "dfe/security/ssl_openssl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const char* password : {"senha", ""}) {
    orv::TCertificadoCliente out;
    // Both tests are needed: the certificate pointer is dereferenced below, so an Ok result alone
    // is not relied on.
    if (orv::ossl::ParsePfx(bytes, password, out) == orv::ossl::PfxResult::Ok && out.Certificado) {
      orv::TDadosCertificado dados;
      orv::ossl::FillDadosCertificado(out.Certificado.get(), dados, true);
    }
    // OpenSSL queues errors per thread; clearing them here keeps one attempt's failures out of the
    // next attempt and the next input.
    ERR_clear_error();
  }
  return 0;
}
