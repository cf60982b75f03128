/*
 * Asks whether the authority's service is running and copies the flat reply into fields, by a
 * single pass over the root's children.
 */
#include "nfe/services/cons_stat_serv.h"

#include "dfe/text/text_utils.h"
#include "nfe/services/filhos_xml.h"

namespace orv {

TConsStatServ::TConsStatServ(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg,
                             bool AGerarcUF)
    : Versao(std::move(AVersao)),
      NameSpace(std::move(ANameSpace)),
      tagGrupoMsg(std::move(AtagGrupoMsg)),
      GerarcUF(AGerarcUF) {}

std::string TConsStatServ::GerarXML() const {
  // tagGrupoMsg must end both the start and the end tag; when it is empty the element is plain
  // consStatServ.
  std::string xml = "<consStatServ" + tagGrupoMsg + " " + NameSpace + " versao=\"" + Versao +
                    "\"><tpAmb>" + TipoAmbienteToStr(tpAmb) + "</tpAmb>";
  // The place between tpAmb and xServ is fixed by the layout. With GerarcUF false, cUF is left out
  // even if it has a value.
  if (GerarcUF) xml += "<cUF>" + std::to_string(cUF) + "</cUF>";
  return xml + "<xServ>STATUS</xServ></consStatServ" + tagGrupoMsg + ">";
}

bool TRetConsStatServ::LerXml() {
  return LerRaizXml(XmlRetorno, [this](const TOrvXmlNode& raiz) {
    const TFilhosXml filhos(raiz);
    versao = filhos.Atributo("versao");
    bool ok = false;
    tpAmb = TextToAmbiente(filhos.Texto("tpAmb"), ok);
    verAplic = filhos.Texto("verAplic");
    cStat = filhos.Inteiro("cStat");
    xMotivo = filhos.Texto("xMotivo");
    cUF = filhos.Inteiro("cUF");
    dhRecbto = filhos.DataHora("dhRecbto");
    tMed = filhos.Inteiro("tMed");
    dhRetorno = filhos.DataHora("dhRetorno");
    xObs = filhos.Texto("xObs");
  });
}

}  // namespace orv
