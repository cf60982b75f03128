#include "nfe/services/ret_envi_nfe.h"

#include <exception>

#include "dfe/xml_document.h"
#include "nfe/services/filhos_xml.h"

namespace orv {

bool TretEnvDFe::LerXml() {
  if (XmlRetorno.empty()) return false;
  try {
    TOrvXmlDocument documento;
    documento.LoadFromXml(XmlRetorno);
    const TOrvXmlNode* raiz = documento.Root();
    if (raiz == nullptr) return false;
    const TFilhosXml filhos(*raiz);

    versao = filhos.Atributo("versao");
    bool ok = false;
    tpAmb = TextToAmbiente(filhos.Texto("tpAmb"), ok);
    cUF = filhos.Inteiro("cUF");
    verAplic = filhos.Texto("verAplic");
    cStat = filhos.Inteiro("cStat");
    xMotivo = filhos.Texto("xMotivo");
    dhRecbto = filhos.DataHora("dhRecbto");
    infRec = TInfRec();
    if (const TOrvXmlNode* rec = filhos.No("infRec")) {
      const TFilhosXml recibo(*rec);
      infRec.nRec = recibo.Texto("nRec");
      infRec.dhRecbto = recibo.DataHora("dhRecbto");
      infRec.tMed = recibo.Inteiro("tMed");
    }
    if (dhRecbto == 0) dhRecbto = infRec.dhRecbto;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orv
