#pragma once

// The authorisation protocol of a document, held by the document model (TNFe::procNFe) and filled
// by the web-service layer, and the writer of the processed document (nfeProc): the signed NFe
// element, copied character for character so that its signature stays valid, followed by the
// protNFe element.

#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/gerador.h"
#include "platform/clock.h"

namespace orv {

class TProcNFe {
 public:
  TProcNFe() = default;
  // A copy has a generator of its own; copying never copies the generator.
  TProcNFe(const TProcNFe& source) { Assign(source); }
  TProcNFe& operator=(const TProcNFe& source) {
    Assign(source);
    return *this;
  }

  // Copies every field but the generator.
  void Assign(const TProcNFe& source);

  // Writes the processed document into Gerador.ArquivoFormatoXML: the declaration, nfeProc with
  // Versao and the NF-e namespace, the NFe element of XML_NFe from "<NFe xmlns" to "</NFe>"
  // unchanged and XML_prot unchanged. With both texts empty they come from files first: the
  // signed NF-e of PathNFe and its protocol from a receipt reply (the protNFe of the document's
  // key), from a situation reply (built from its protocol or cancellation part) or, without a
  // reply file, from the protocol fields (a protocol number is needed in every case). A result
  // that is not well-formed XML is refused. Every problem is an alert line in
  // Gerador.ListaDeAlertas and a false result, with no XML left in the generator; file-system and
  // reading errors are raised.
  bool GerarXML();

  // The generator that receives the output and the alerts.
  TGerador Gerador;

  // File mode: the signed NF-e and a receipt- or situation-consultation reply.
  std::string PathNFe;
  std::string PathRetConsReciNFe;
  std::string PathRetConsSitNFe;
  // Protocol fields.
  TpcnTipoAmbiente tpAmb{};
  std::string verAplic;
  std::string chNFe;
  TDateTime dhRecbto = 0;
  // The UTC offset the read text of dhRecbto carried; empty when there was none.
  std::string dhRecbtoFuso;
  std::string nProt;
  std::string digVal;
  int cStat = 0;
  std::string xMotivo;
  // Layout version written in the versao attributes.
  std::string Versao;
  int cMsg = 0;
  std::string xMsg;
  // The signed NF-e and the protNFe element.
  std::string XML_NFe;
  std::string XML_prot;

  // Every field but the generator.
  bool operator==(const TProcNFe& other) const;

 private:
  // File mode: XML_NFe and XML_prot from the files, chNFe from the NF-e.
  void GerarDeArquivos();
  // The protNFe texts of a receipt reply, of a situation reply and of the protocol fields.
  std::string ProtocoloDoRecibo();
  std::string ProtocoloDaSituacao();
  std::string ProtocoloDosCampos() const;
};

}  // namespace orv
