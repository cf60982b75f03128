/*
 * Hands one caller-supplied factory to the HTTP transports' registration, then to the libxml2
 * signer's.
 */
#include "dfe/config/registration.h"

#include "dfe/security/ssl_http.h"
#include "dfe/security/ssl_xmlsign_libxml2.h"

namespace orv {

void RegisterDFeLibraries(TDFeSSLFactory& factory) {
  RegistrarTransportesHttp(factory);
  TDFeSSLXmlSignLibXml2::Registrar(factory);
}

}  // namespace orv
