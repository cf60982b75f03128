/*
 * Flattens a lot of NF-e events into plain structs for the event form. Each input item gives one
 * output entry, in the same order, joining the event's data with the authority's reply held in
 * that item. Everything is copied field by field except the two times, the event's and its
 * registration's, which first go through a shift to the state's zone.
 */
#include "danfe/fr_print_inputs.h"

#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/time_zone.h"
#include "nfe/services/evento_nfe.h"

namespace orv {

TLoteEventosImpressao LoteEventosImpressao(const TEventoNFe& lote) {
  TLoteEventosImpressao impressao;
  impressao.Evento.reserve(static_cast<std::size_t>(lote.Evento().Count()));
  for (const TInfEventoCollectionItem& item : lote.Evento()) {
    const TInfEvento& inf = item.InfEvento;
    const TDetEvento& det = inf.detEvento;
    // Times print in the zone of the emitter's state, the first two digits of the key.
    const std::string uf = CodigoUFToSigla(StrToIntDef(KeepDigits(inf.chNFe).substr(0, 2), 0));
    // With an empty uf the time passes through as it was stored. A key without digits gets there
    // through StrToIntDef's default of 0, provided that code 0 maps to no state.
    auto noFuso = [&uf](TDateTime valor, const std::string& fuso) {
      return uf.empty() ? valor : DateTimeInStateZone(uf, valor, fuso);
    };
    TEventoImpressao& e = impressao.Evento.emplace_back();
    e.Id = inf.id;
    e.tpEvento = inf.tpEvento;
    e.DescricaoTipoEvento = TInfEvento::DescricaoTipoEvento(inf.tpEvento);
    e.TipoEvento = inf.TipoEvento();
    e.DescEvento = inf.DescEvento();
    e.chNFe = inf.chNFe;
    e.cOrgao = inf.cOrgao();
    e.tpAmb = inf.tpAmb;
    e.dhEvento = noFuso(inf.dhEvento, inf.dhEventoFuso);
    e.nSeqEvento = inf.nSeqEvento;
    e.versaoEvento = inf.versaoEvento;

    e.detEvento.xCondUso = det.xCondUso();
    e.detEvento.xCorrecao = det.xCorrecao;
    e.detEvento.xJust = det.xJust;
    e.detEvento.xJustMotivo = det.xJustMotivo;
    for (const evento::TautXMLCollectionItem& parte : det.autXML) {
      e.detEvento.autXML.push_back(parte.CNPJCPF);
    }
    e.detEvento.tpAutorizacao = det.tpAutorizacao;

    const TRetInfEvento& ret = item.RetInfEvento;
    e.RetInfEvento.cStat = ret.cStat;
    e.RetInfEvento.xMotivo = ret.xMotivo;
    e.RetInfEvento.nProt = ret.nProt;
    e.RetInfEvento.dhRegEvento = noFuso(ret.dhRegEvento, ret.dhRegEventoFuso);
  }
  return impressao;
}

}  // namespace orv
