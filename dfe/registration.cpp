/*
 * Adds the HTTP transports and the libxml2 signer to the given factory.
 */
#include "dfe/registration.h"

#include "dfe/ssl_http.h"
#include "dfe/ssl_xmlsign_libxml2.h"

namespace orv {

void RegisterDFeLibraries(TDFeSSLFactory& factory) {
  RegistrarTransportesHttp(factory);
  TDFeSSLXmlSignLibXml2::Registrar(factory);
}

}  // namespace orv
