/*
 * Builds, copies and compares the whole NF-e document. The copy constructor and copy assignment
 * both go through Assign, which copies group by group, and operator== compares the same groups. A
 * field added to TNFe must therefore be added to Assign and operator== by hand; without that,
 * copies lose it and comparisons ignore it, while the defaulted moves carry it along.
 */
#include "nfe/model/nfe.h"

#include "dfe/xml/gerador.h"

namespace orv {

TNFe::TNFe() {
  Emit.EnderEmit.xPais = "BRASIL";
  Emit.EnderEmit.cPais = kCodigoPaisBrasil;
  Dest.EnderDest.xPais = "BRASIL";
  Dest.EnderDest.cPais = kCodigoPaisBrasil;
}

// Runs the default constructor first, so Assign copies onto a complete document.
TNFe::TNFe(const TNFe& source) : TNFe() {
  Assign(source);
}

TNFe& TNFe::operator=(const TNFe& source) {
  Assign(source);
  return *this;
}

void TNFe::Assign(const TNFe& source) {
  // Assigning a document to itself changes nothing and skips the copying of its lists.
  if (&source == this) return;
  infNFe = source.infNFe;
  Ide = source.Ide;
  Emit = source.Emit;
  Avulsa = source.Avulsa;
  Dest = source.Dest;
  Retirada = source.Retirada;
  Entrega = source.Entrega;
  autXML = source.autXML;
  Det = source.Det;
  Total = source.Total;
  Transp = source.Transp;
  Cobr = source.Cobr;
  pag = source.pag;
  infIntermed = source.infIntermed;
  InfAdic = source.InfAdic;
  exporta = source.exporta;
  compra = source.compra;
  cana = source.cana;
  infNFeSupl = source.infNFeSupl;
  signature.Assign(source.signature);
  procNFe.Assign(source.procNFe);
  infRespTec = source.infRespTec;
  agropecuario = source.agropecuario;
  IBSCBSSelTot = source.IBSCBSSelTot;
}

bool TNFe::operator==(const TNFe& o) const {
  // Two signatures are equal when these four texts match; nothing else in them counts.
  const auto sameSignature = [](const TSignature& a, const TSignature& b) {
    return a.URI == b.URI && a.DigestValue == b.DigestValue &&
           a.SignatureValue == b.SignatureValue && a.X509Certificate == b.X509Certificate;
  };
  return infNFe == o.infNFe && Ide == o.Ide && Emit == o.Emit && Avulsa == o.Avulsa &&
         Dest == o.Dest && Retirada == o.Retirada && Entrega == o.Entrega && autXML == o.autXML &&
         Det == o.Det && Total == o.Total && Transp == o.Transp && Cobr == o.Cobr && pag == o.pag &&
         infIntermed == o.infIntermed && InfAdic == o.InfAdic && exporta == o.exporta &&
         compra == o.compra && cana == o.cana && infNFeSupl == o.infNFeSupl &&
         sameSignature(signature, o.signature) && procNFe == o.procNFe &&
         infRespTec == o.infRespTec && agropecuario == o.agropecuario &&
         IBSCBSSelTot == o.IBSCBSSelTot;
}

}  // namespace orv
