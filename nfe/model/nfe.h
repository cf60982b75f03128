#pragma once

// The NF-e / NFC-e document model (layout 4.00 with the 2025 reform groups): a tree of plain
// values whose field names are the layout's tag names. The model checks nothing; the writer
// enforces the layout's rules. See nfe/model/model_list.h for the conventions every class follows.

#include "dfe/xml/signature.h"
#include "nfe/model/additional_info.h"
#include "nfe/model/billing.h"
#include "nfe/model/header.h"
#include "nfe/model/item.h"
#include "nfe/model/model_list.h"
#include "nfe/model/proc_nfe.h"
#include "nfe/model/totals.h"
#include "nfe/model/transport.h"

namespace orv {

class TNFe {
 public:
  // Every group and list exists from construction on; issuer and recipient addresses are in
  // "BRASIL" (1058), pickup and delivery places have no country.
  TNFe();
  // Deep copies (Assign); the generators of signature and procNFe are never copied.
  TNFe(const TNFe& source);
  TNFe& operator=(const TNFe& source);
  TNFe(TNFe&&) = default;
  TNFe& operator=(TNFe&&) = default;

  // Makes this document an independent copy of the source.
  void Assign(const TNFe& source);

  TinfNFe infNFe;
  TIde Ide;
  TEmit Emit;
  TAvulsa Avulsa;
  TDest Dest;
  TRetirada Retirada;
  TEntrega Entrega;
  TautXMLCollection autXML;
  TDetCollection Det;
  TTotal Total;
  TTransp Transp;
  TCobr Cobr;
  TpagCollection pag;
  TinfIntermed infIntermed;
  TInfAdic InfAdic;
  TExporta exporta;
  TCompra compra;
  Tcana cana;
  TinfNFeSupl infNFeSupl;
  TSignature signature;
  // Protocol of the document (filled by the web-service layer).
  TProcNFe procNFe;
  TinfRespTec infRespTec;
  Tagropecuario agropecuario;
  // Reform totals.
  TIBSCBSSelTot IBSCBSSelTot;

  // Every field of every group, list and item; of the signature its URI and three values.
  bool operator==(const TNFe& other) const;
};

}  // namespace orv
