#include "nfe/services/cons_stat_serv.h"

#include <exception>

#include "dfe/text_utils.h"
#include "dfe/xml_document.h"

namespace orv {

TConsStatServ::TConsStatServ(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg,
                             bool AGerarcUF)
    : Versao(std::move(AVersao)),
      NameSpace(std::move(ANameSpace)),
      tagGrupoMsg(std::move(AtagGrupoMsg)),
      GerarcUF(AGerarcUF) {}

std::string TConsStatServ::GerarXML() const {
  std::string xml = "<consStatServ" + tagGrupoMsg + " " + NameSpace + " versao=\"" + Versao +
                    "\"><tpAmb>" + TipoAmbienteToStr(tpAmb) + "</tpAmb>";
  if (GerarcUF) xml += "<cUF>" + std::to_string(cUF) + "</cUF>";
  return xml + "<xServ>STATUS</xServ></consStatServ" + tagGrupoMsg + ">";
}

bool TRetConsStatServ::LerXml() {
  if (XmlRetorno.empty()) return false;
  try {
    TOrvXmlDocument documento;
    documento.LoadFromXml(XmlRetorno);
    const TOrvXmlNode* raiz = documento.Root();
    if (raiz == nullptr) return false;
    const auto filho = [raiz](std::string_view nome) { return raiz->Childrens().FindAnyNs(nome); };
    const auto texto = [&](std::string_view nome) {
      return NodeValueToVariant(filho(nome), TOrvTipoCampo::tcStr).ToString();
    };
    const auto inteiro = [&](std::string_view nome) {
      return NodeValueToVariant(filho(nome), TOrvTipoCampo::tcInt).ToInt();
    };
    const auto dataHora = [&](std::string_view nome) {
      return NodeValueToVariant(filho(nome), TOrvTipoCampo::tcDatHor).ToDateTime();
    };

    versao = AttributeValueText(raiz->Attributes().GetItem("versao"));
    bool ok = false;
    tpAmb = TextToAmbiente(texto("tpAmb"), ok);
    verAplic = texto("verAplic");
    cStat = inteiro("cStat");
    xMotivo = texto("xMotivo");
    cUF = inteiro("cUF");
    dhRecbto = dataHora("dhRecbto");
    tMed = inteiro("tMed");
    dhRetorno = dataHora("dhRetorno");
    xObs = texto("xObs");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orv
