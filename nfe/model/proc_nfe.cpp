#include "nfe/model/proc_nfe.h"

#include <tuple>

namespace orv {

namespace {

// The fields that copying and comparing cover, in declared order.
template <class P>
auto Fields(P& p) {
  return std::tie(p.PathNFe, p.PathRetConsReciNFe, p.PathRetConsSitNFe, p.tpAmb, p.verAplic,
                  p.chNFe, p.dhRecbto, p.nProt, p.digVal, p.cStat, p.xMotivo, p.Versao, p.cMsg,
                  p.xMsg, p.XML_NFe, p.XML_prot);
}

}  // namespace

void TProcNFe::Assign(const TProcNFe& source) {
  if (&source != this) Fields(*this) = Fields(source);
}

bool TProcNFe::operator==(const TProcNFe& other) const {
  return Fields(*this) == Fields(other);
}

}  // namespace orv
