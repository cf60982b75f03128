#pragma once

// What the event and voiding forms print, as the template engine reads it: the events of a lot
// with their registration replies, and the reply to the voiding of a number range. The caller
// fills them from its event lot (LoteEventosImpressao) and voiding reply.

#include <string>
#include <vector>

#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/events.h"
#include "nfe/model/enums.h"
#include "platform/clock.h"

namespace orv {

struct TDetEventoImpressao {
  std::string xCondUso;
  std::string xCorrecao;
  std::string xJust;
  std::string xJustMotivo;  // failed-delivery events
  // The CNPJ/CPF of each authorised-download entry (interested-party events).
  std::vector<std::string> autXML;
  TAutorizacao tpAutorizacao = TAutorizacao::taNaoInformar;
};

struct TRetInfEventoImpressao {
  int cStat = 0;
  std::string xMotivo;
  std::string nProt;
  TDateTime dhRegEvento = 0;
};

struct TEventoImpressao {
  // "ID" + the six-digit event type + the 44-digit access key + the sequence.
  std::string Id;
  TpcnTpEvento tpEvento = TpcnTpEvento::teNaoMapeado;
  std::string DescricaoTipoEvento;  // printed title of the event type
  std::string TipoEvento;           // the event code ("110110")
  std::string DescEvento;
  std::string chNFe;
  int cOrgao = 0;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
  TDateTime dhEvento = 0;
  int nSeqEvento = 0;
  std::string versaoEvento;
  TDetEventoImpressao detEvento;
  TRetInfEventoImpressao RetInfEvento;
};

struct TLoteEventosImpressao {
  std::vector<TEventoImpressao> Evento;
};

class TEventoNFe;

// The events of the component's lot as the event form prints them, in lot order, each with the
// authority's answer; times that carried an offset are moved to the zone of the key's state.
TLoteEventosImpressao LoteEventosImpressao(const TEventoNFe& lote);

// The reply to the voiding of a number range.
struct TRetInutNFe {
  std::string versao;
  std::string Id;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  std::string xJust;
  int cUF = 0;
  int ano = 0;
  std::string CNPJ;
  int Modelo = 0;
  int Serie = 0;
  int nNFIni = 0;
  int nNFFin = 0;
  TDateTime dhRecbto = 0;
  std::string nProt;
};

}  // namespace orv
