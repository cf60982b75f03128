#pragma once

#include "dfe/security/ssl.h"

namespace orv {

// Registers, once at start-up, what the fiscal-document layer selects by name: the HTTP transports
// and the XML signer in the facade's factory.
void RegisterDFeLibraries(TDFeSSLFactory& factory = DefaultSSLFactory());

}  // namespace orv
