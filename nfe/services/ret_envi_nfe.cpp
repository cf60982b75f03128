/*
 * Parses a lot reply in one pass through LerRaizXml, whose callback fills the object's fields from
 * the root and then from the optional infRec.
 */
#include "nfe/services/ret_envi_nfe.h"

#include "nfe/services/filhos_xml.h"

namespace orv {

bool TretEnvDFe::LerXml() {
  return LerRaizXml(XmlRetorno, [this](const TOrvXmlNode& raiz) {
    const TFilhosXml filhos(raiz);
    versao = filhos.Atributo("versao");
    bool ok = false;
    tpAmb = TextToAmbiente(filhos.Texto("tpAmb"), ok);
    cUF = filhos.Inteiro("cUF");
    verAplic = filhos.Texto("verAplic");
    cStat = filhos.Inteiro("cStat");
    xMotivo = filhos.Texto("xMotivo");
    dhRecbto = filhos.DataHora("dhRecbto");
    // Reset first, so that a reply without infRec does not keep the receipt of an earlier read.
    infRec = TInfRec();
    if (const TOrvXmlNode* rec = filhos.No("infRec")) {
      const TFilhosXml recibo(*rec);
      infRec.nRec = recibo.Texto("nRec");
      infRec.dhRecbto = recibo.DataHora("dhRecbto");
      infRec.tMed = recibo.Inteiro("tMed");
    }
    if (dhRecbto == 0) dhRecbto = infRec.dhRecbto;
  });
}

}  // namespace orv
