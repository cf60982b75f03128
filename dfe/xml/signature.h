#pragma once

// The four values of a document's XML-DSig Signature element, and the element written back from
// them through a text generator. Computing a signature is the signer's business.

#include <string>

#include "dfe/xml/gerador.h"

namespace orv {

class TSignature {
 public:
  TSignature() = default;

  TGerador Gerador;
  std::string URI;
  // Base64 texts as they stand in the document.
  std::string DigestValue;
  std::string SignatureValue;
  std::string X509Certificate;

  // Empties the four texts.
  void Clear();
  // Copies the four texts; the generator stays as it is.
  void Assign(const TSignature& source);
  // Writes the Signature element into Gerador.ArquivoFormatoXML (cleared first; the alert list is
  // kept). True when the generator holds no alert.
  bool GerarXML();
};

}  // namespace orv
