/*
 * Builds the query for the result of a lot by its receipt number and unpacks the answer into
 * fields and a list of protocols. The request side writes through Gerador, whose alerts decide the
 * result. The reply side works on the group Leitor has currently extracted, so each read depends
 * on the extraction just before it.
 */
#include "nfe/services/cons_reci_nfe.h"

#include <exception>

namespace orv {

bool TConsReciDFe::GerarXML() {
  Gerador.ArquivoFormatoXML.clear();
  // Alerts left from an earlier call would make this one return false.
  Gerador.ListaDeAlertas.clear();
  // With the tag "NFe" this opens consReciNFe; the closing group must be built from the same tag.
  Gerador.wGrupo("consReci" + tagGrupoMsg + " " + NameSpace + " versao=\"" + Versao + "\"");
  Gerador.wCampo(TpcnTipoCampo::tcStr, "BP03", "tpAmb", 1, 1, 1, TipoAmbienteToStr(tpAmb),
                 "Identificação do Ambiente");
  Gerador.wCampo(TpcnTipoCampo::tcEsp, "BP04", "nRec", 15, 15, 1, nRec, "Numero do recibo");
  Gerador.wGrupo("/consReci" + tagGrupoMsg);
  return Gerador.ListaDeAlertas.empty();
}

bool TRetConsReciDFe::LerXML() {
  try {
    const std::string grupo = "retConsReci" + tagGrupoMsg;
    if (Leitor.rExtrai(1, grupo).empty()) return false;
    // The lot's own fields stand before the first protocol, whose fields share their names.
    const std::string protocolo = "prot" + tagGrupoMsg;
    if (const std::size_t inicio = Leitor.Grupo().find("<" + protocolo);
        inicio != std::string::npos) {
      Leitor.SetGrupo(std::string(Leitor.Grupo().substr(0, inicio)));
    }
    const auto texto = [&](std::string_view tag) {
      return Leitor.rCampo(TpcnTipoCampo::tcStr, tag).ToString();
    };
    const auto inteiro = [&](std::string_view tag) {
      return Leitor.rCampo(TpcnTipoCampo::tcInt, tag).ToInt();
    };
    bool ok = false;
    versao = Leitor.rAtributo("versao", grupo).ToString();
    tpAmb = StrToTipoAmbiente(ok, texto("tpAmb"));
    verAplic = texto("verAplic");
    nRec = texto("nRec");
    cStat = inteiro("cStat");
    xMotivo = texto("xMotivo");
    cUF = inteiro("cUF");
    cMsg = inteiro("cMsg");
    xMsg = texto("xMsg");

    ProtDFe.Clear();
    // True means the reply was read, not that the lot was accepted: any other status returns with
    // the list already emptied.
    if (cStat != 104) return true;
    // Occurrences count from 1, and the first empty extraction ends the list before the limit
    // does.
    for (int n = 1; n <= kMaximoProtocolosPorRecibo; ++n) {
      const std::string prot(Leitor.rExtrai(1, protocolo, {}, n));
      if (prot.empty()) break;
      TProtDFeCollectionItem& item = ProtDFe.New();
      item.XMLprotDFe = prot;
      // A protocol without infProt stays in the list with its XML and default values, such as
      // cStat 0.
      if (Leitor.rExtrai(2, "infProt").empty()) continue;
      item.Id = Leitor.rAtributo("Id", "infProt").ToString();
      item.tpAmb = StrToTipoAmbiente(ok, Leitor.rCampo(TpcnTipoCampo::tcStr, "tpAmb").ToString());
      item.verAplic = Leitor.rCampo(TpcnTipoCampo::tcStr, "verAplic").ToString();
      item.chDFe = Leitor.rCampo(TpcnTipoCampo::tcStr, "ch" + tagGrupoMsg).ToString();
      item.dhRecbto = Leitor.rCampo(TpcnTipoCampo::tcDatHor, "dhRecbto").ToDateTime();
      item.nProt = Leitor.rCampo(TpcnTipoCampo::tcStr, "nProt").ToString();
      item.digVal = Leitor.rCampo(TpcnTipoCampo::tcStr, "digVal").ToString();
      item.cStat = Leitor.rCampo(TpcnTipoCampo::tcInt, "cStat").ToInt();
      item.xMotivo = Leitor.rCampo(TpcnTipoCampo::tcStr, "xMotivo").ToString();
      item.cMsg = Leitor.rCampo(TpcnTipoCampo::tcInt, "cMsg").ToInt();
      item.xMsg = Leitor.rCampo(TpcnTipoCampo::tcStr, "xMsg").ToString();
    }
    return true;
  } catch (const std::exception&) {
    // Fields assigned before the exception keep their new values, so they are meaningful only
    // after true.
    return false;
  }
}

}  // namespace orv
