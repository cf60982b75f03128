#pragma once

// The reader of the event documents: the authority's reply to a lot (retEnvEvento), a processed
// event (procEventoNFe), a lot request (envEvento) or a single signed event (evento).

#include <cstdint>
#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/signature.h"
#include "nfe/services/evento_nfe.h"

namespace orv {

struct TRetInfEventoCollectionItem {
  TRetInfEvento RetInfEvento;
};
using TRetInfEventoCollection = TNFeCollection<TRetInfEventoCollectionItem>;

class TRetEventoNFe {
 public:
  std::int64_t idLote = 0;
  std::string versao;
  TpcnTipoAmbiente tpAmb{};
  std::string verAplic;
  int cStat = 0;
  int cOrgao = 0;
  std::string xMotivo;
  // One item per retEvento, in reply order.
  TRetInfEventoCollection retEvento;
  // The event read from an evento element (the first one of a lot).
  TInfEvento InfEvento;
  TSignature signature;
  // Not touched by the reader: kept for callers that store an event's text with its reply.
  std::string XML;
  // The input.
  std::string XmlRetorno;

  // Reads XmlRetorno by its root: procEventoNFe and envEvento give the (first) event and the lot
  // group, retEnvEvento the lot group, evento the event and its signature. False for an empty or
  // unreadable text, for a procEventoNFe or envEvento without an evento, and for a text with more
  // than 20 retEvento (refused before it is parsed); never raises.
  bool LerXml();
};

}  // namespace orv
