#pragma once

// The status request of the national layout (consStatServ) and the reader of its reply
// (retConsStatServ).

#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/xml_writer.h"
#include "platform/clock.h"

namespace orv {

class TConsStatServ {
 public:
  // ANameSpace is the whole attribute text (xmlns="..."); AtagGrupoMsg follows the element name.
  TConsStatServ(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg,
                bool AGerarcUF);

  // <consStatServ xmlns="..." versao="..."><tpAmb/>[<cUF/>]<xServ>STATUS</xServ></consStatServ>,
  // without separators or declaration.
  std::string GerarXML() const;

  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
  int cUF = 0;

 private:
  std::string Versao;
  std::string NameSpace;
  std::string tagGrupoMsg;
  bool GerarcUF;
};

class TRetConsStatServ {
 public:
  explicit TRetConsStatServ(std::string AtagGrupoMsg = {}) : tagGrupoMsg(std::move(AtagGrupoMsg)) {}

  // Fills the fields from XmlRetorno: the root's versao attribute and its direct children by
  // local name (any prefix), trimmed; a missing child gives the empty value. False, with nothing
  // raised, for an empty or malformed text.
  bool LerXml();

  std::string versao;
  TOrvTipoAmbiente tpAmb = TOrvTipoAmbiente::taProducao;
  TDateTime dhRecbto = 0;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  std::string verAplic;
  int tMed = 0;
  TDateTime dhRetorno = 0;
  std::string xObs;
  std::string tagGrupoMsg;
  std::string XmlRetorno;
};

}  // namespace orv
