#pragma once

// The reader of the authority's asynchronous reply to a lot (retEnviNFe): the lot's status and the
// receipt (infRec) under which the result is asked for later.

#include <string>

#include "dfe/xml/xml_writer.h"
#include "platform/clock.h"

namespace orv {

struct TInfRec {
  std::string nRec;
  TDateTime dhRecbto = 0;
  int tMed = 0;
};

class TretEnvDFe {
 public:
  // Reads XmlRetorno: the root's versao and direct children, infRec with its children (by local
  // name, any prefix, trimmed; a missing one gives the empty value). The reception time is the
  // root's dhRecbto, as layout 4.00 places it, else infRec's. False, with nothing raised, for an
  // empty or malformed text.
  bool LerXml();

  std::string versao;
  TOrvTipoAmbiente tpAmb = TOrvTipoAmbiente::taProducao;
  int cStat = 0;
  int cUF = 0;
  std::string verAplic;
  std::string xMotivo;
  // The root's reception time (layout 4.00); 0 when the reply has it in infRec only.
  TDateTime dhRecbto = 0;
  TInfRec infRec;
  std::string XmlRetorno;
};

}  // namespace orv
