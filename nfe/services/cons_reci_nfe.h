#pragma once

// The receipt query of a lot (consReciNFe) and the reader of its reply (retConsReciNFe): the lot's
// status and, once it is processed, one protocol per document.

#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/gerador.h"
#include "dfe/xml/leitor.h"
#include "nfe/model/model_list.h"
#include "platform/clock.h"

namespace orv {

// A receipt covers one lot: a reply with more protocols than a lot holds documents is read only
// up to this many.
inline constexpr int kMaximoProtocolosPorRecibo = 50;

class TConsReciDFe {
 public:
  // ANameSpace is the whole attribute text (xmlns="..."); AtagGrupoMsg follows "consReci".
  TConsReciDFe(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg)
      : Versao(std::move(AVersao)),
        NameSpace(std::move(ANameSpace)),
        tagGrupoMsg(std::move(AtagGrupoMsg)) {}

  // The request into Gerador.ArquivoFormatoXML: tpAmb and the 15-character nRec. A receipt of
  // another length is written all the same, with an alert. True when there is no alert.
  bool GerarXML();

  TGerador Gerador;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taHomologacao;
  std::string nRec;

 private:
  std::string Versao;
  std::string NameSpace;
  std::string tagGrupoMsg;
};

struct TProtDFeCollectionItem {
  std::string Id;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
  std::string verAplic;
  std::string chDFe;
  TDateTime dhRecbto = 0;
  std::string nProt;
  std::string digVal;
  int cStat = 0;
  std::string xMotivo;
  // The whole protocol element as received.
  std::string XMLprotDFe;
  int cMsg = 0;
  std::string xMsg;
};
using TProtDFeCollection = TNFeCollection<TProtDFeCollectionItem>;

class TRetConsReciDFe {
 public:
  // AtagGrupoMsg follows "retConsReci" and "prot" ("NFe").
  explicit TRetConsReciDFe(std::string AtagGrupoMsg) : tagGrupoMsg(std::move(AtagGrupoMsg)) {}

  // Reads Leitor.Arquivo: the lot's fields (the first of each name before the protocols) and,
  // for a processed lot (104), every protocol with its infProt values. False, with nothing
  // raised, when the reply group is missing or a value cannot be read.
  bool LerXML();

  TLeitor Leitor;
  std::string versao;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
  std::string verAplic;
  std::string nRec;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  int cMsg = 0;
  std::string xMsg;
  TProtDFeCollection ProtDFe;

 private:
  std::string tagGrupoMsg;
};

}  // namespace orv
