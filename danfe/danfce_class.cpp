#include "danfe/danfce_class.h"

#include <exception>
#include <string>

#include "dfe/text/unicode.h"
#include "nfe/model/billing.h"

namespace orv {

void TOrvNFeDANFCEClass::SetImprimeEmUmaLinha(bool value) {
  if (value == FImprimeEmUmaLinha) return;
  FImprimeEmUmaLinha = value;
  if (value) FImprimeEmDuasLinhas = false;
}

void TOrvNFeDANFCEClass::SetImprimeEmDuasLinhas(bool value) {
  if (value == FImprimeEmDuasLinhas) return;
  FImprimeEmDuasLinhas = value;
  if (value) FImprimeEmUmaLinha = false;
}

std::string TOrvNFeDANFCEClass::ManterDescricaoPagamentos(const TpagCollectionItem& aPagto) const {
  using D = TDescricaoPagamento;
  const std::string forma = FormaPagamentoToDescricao(aPagto.tPag, aPagto.xPag);
  try {
    // A payment without a brand holds a value past the last brand and gets no brand text.
    const bool comBandeira = aPagto.tBand <= TpcnBandeiraCartao::bcOutros;
    std::string texto;
    if (FDescricaoPagamentos.Contem(D::icaTipo)) texto += Concat({forma, " "});
    if (FDescricaoPagamentos.Contem(D::icaBandeira))
      texto += Concat({comBandeira ? BandeiraCartaoToDescricao(aPagto.tBand) : "", " "});
    if (FDescricaoPagamentos.Contem(D::icaAutorizacao) && !aPagto.cAut.empty())
      texto += Concat({"- Aut: ", aPagto.cAut});
    return texto;
  } catch (const std::exception&) {
    // The form alone is what a payment line can always show.
    return Concat({forma, " "});
  }
}

}  // namespace orv
