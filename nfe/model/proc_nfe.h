#pragma once

// The authorisation protocol of a document, held by the document model (TNFe::procNFe) and filled
// by the web-service layer, with the generator that receives the processed document.

#include <string>

#include "dfe/enums.h"
#include "dfe/gerador.h"
#include "platform/clock.h"

namespace orv {

class TProcNFe {
 public:
  TProcNFe() = default;
  // A copy has a generator of its own; copying never copies the generator.
  TProcNFe(const TProcNFe& source) { Assign(source); }
  TProcNFe& operator=(const TProcNFe& source) {
    Assign(source);
    return *this;
  }

  // Copies every field but the generator.
  void Assign(const TProcNFe& source);

  // The generator that receives the output and the alerts.
  TGerador Gerador;

  // File mode: the signed NF-e and a receipt- or situation-consultation reply.
  std::string PathNFe;
  std::string PathRetConsReciNFe;
  std::string PathRetConsSitNFe;
  // Protocol fields.
  TpcnTipoAmbiente tpAmb{};
  std::string verAplic;
  std::string chNFe;
  TDateTime dhRecbto = 0;
  std::string nProt;
  std::string digVal;
  int cStat = 0;
  std::string xMotivo;
  // Layout version written in the versao attributes.
  std::string Versao;
  int cMsg = 0;
  std::string xMsg;
  // The signed NF-e and the protNFe element.
  std::string XML_NFe;
  std::string XML_prot;

  // Every field but the generator.
  bool operator==(const TProcNFe& other) const;
};

}  // namespace orv
