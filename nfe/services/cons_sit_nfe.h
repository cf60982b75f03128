#pragma once

// The situation request of a document (consSitNFe) and the reader of its reply (retConsSitNFe):
// its status, its authorisation protocol (with the protNFe element as received), its cancellation
// and its events. A synchronous authorisation reply is read by it too, once its root is renamed.

#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/xml_writer.h"
#include "nfe/model/model_list.h"
#include "nfe/services/ret_evento_nfe.h"
#include "platform/clock.h"

namespace orv {

// The values of one protocol.
class TProcDFe {
 public:
  // ANameSpace is the whole attribute text (xmlns="...").
  TProcDFe(std::string AVersao, std::string ANameSpace, std::string AtagGrupo, std::string AtagDFe)
      : pVersao(std::move(AVersao)),
        pNameSpace(std::move(ANameSpace)),
        ptagGrupo(std::move(AtagGrupo)),
        ptagDFe(std::move(AtagDFe)) {}

  const std::string& Versao() const { return pVersao; }
  const std::string& NameSpace() const { return pNameSpace; }
  const std::string& tagGrupo() const { return ptagGrupo; }
  const std::string& tagDFe() const { return ptagDFe; }

  std::string PathDFe;
  std::string PathRetConsReciDFe;
  std::string PathRetConsSitDFe;
  std::string Id;
  TOrvTipoAmbiente tpAmb = TOrvTipoAmbiente::taProducao;
  std::string verAplic;
  std::string chDFe;
  TDateTime dhRecbto = 0;
  std::string nProt;
  std::string digVal;
  int cStat = 0;
  std::string xMotivo;
  int cMsg = 0;
  std::string xMsg;
  std::string XML_DFe;
  std::string XML_prot;

 private:
  std::string pVersao;
  std::string pNameSpace;
  std::string ptagGrupo;
  std::string ptagDFe;
};

// The cancellation part of a reply (infCanc).
struct TRetCancNFe {
  std::string versao;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
  TDateTime dhRecbto = 0;
  int cStat = 0;
  int cUF = 0;
  std::string chNFE;
  std::string verAplic;
  std::string nProt;
  std::string xMotivo;
};

// One event of a reply, read from its procEventoNFe element (kept in XmlRetorno, and in XML as
// Windows-1252 bytes).
struct TRetEventoNFeCollectionItem {
  TRetEventoNFe RetEventoNFe;
};
using TRetEventoNFeCollection = TNFeCollection<TRetEventoNFeCollectionItem>;

// The request: tpAmb, xServ CONSULTAR and the access key, in the NF-e namespace.
class TConsSitNFe {
 public:
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
  std::string chNFe;
  std::string Versao;

  // chNFe is written as given: the caller passes the key's digits.
  std::string GerarXML() const;
};

class TRetConsSitNFe {
 public:
  explicit TRetConsSitNFe(const std::string& Versao);

  // Reads XmlRetorno: the root's versao and direct children (by local name, any prefix, trimmed;
  // a missing one gives the empty value); for cStat 100, 101, 104, 150, 151 and 155 the protNFe
  // element and its infProt values; for 101, 151 and 155 the infCanc values; every procEventoNFe
  // element in document order. False, with nothing raised, for an empty or malformed text and
  // for one with more than 100 procEventoNFe (refused before it is parsed).
  bool LerXml();

  std::string versao;
  TpcnTipoAmbiente tpAmb = TpcnTipoAmbiente::taProducao;
  std::string verAplic;
  int cStat = 0;
  std::string xMotivo;
  int cUF = 0;
  TDateTime dhRecbto = 0;
  std::string chNfe;
  TProcDFe protNFe;
  TRetCancNFe retCancNFe;
  std::string nRec;
  // The protNFe element with its own tags.
  std::string XMLprotNFe;
  TRetEventoNFeCollection procEventoNFe;
  std::string XmlRetorno;
};

}  // namespace orv
