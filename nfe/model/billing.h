#pragma once

// Document model: billing (cobr: invoice and instalments) and payments (pag: one detPag per
// payment, and the change given).

#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/text/currency.h"
#include "nfe/model/enums.h"
#include "nfe/model/item_enums.h"
#include "nfe/model/model_list.h"
#include "platform/clock.h"

namespace orv {

// fat: invoice.
struct TFat : TAssignable<TFat> {
  std::string nFat;
  Currency vOrig;
  Currency vDesc;
  Currency vLiq;

  bool operator==(const TFat&) const = default;
};

// dup: instalment.
struct TDupCollectionItem : TAssignable<TDupCollectionItem> {
  std::string nDup;
  TDateTime dVenc = 0;
  Currency vDup;

  bool operator==(const TDupCollectionItem&) const = default;
};
using TDupCollection = TNFeCollection<TDupCollectionItem>;

// cobr.
struct TCobr : TAssignable<TCobr> {
  TFat Fat;
  TDupCollection Dup;

  bool operator==(const TCobr&) const = default;
};

// detPag: one payment.
struct TpagCollectionItem : TAssignable<TpagCollectionItem> {
  // Payment indicator of this payment; none by default.
  TpcnIndicadorPagamento indPag = TpcnIndicadorPagamento::ipNenhum;
  TpcnFormaPagamento tPag{};
  std::string xPag;
  Currency vPag;
  TtpIntegra tpIntegra{};
  // Card processor, brand (kNaoInformado: none) and authorisation code of a card payment.
  std::string CNPJ;
  TpcnBandeiraCartao tBand = kNaoInformado<TpcnBandeiraCartao>;
  std::string cAut;
  TDateTime dPag = 0;
  // Payer's establishment, and the receiver with its payment terminal.
  std::string CNPJPag;
  std::string UFPag;
  std::string CNPJReceb;
  std::string idTermPag;

  bool operator==(const TpagCollectionItem&) const = default;
};

// pag: the payments and the change given.
class TpagCollection : public TNFeCollection<TpagCollectionItem> {
 public:
  Currency vTroco;

  // Copies vTroco and the payments.
  void Assign(const TpagCollection& source) { *this = source; }

  friend bool operator==(const TpagCollection& a, const TpagCollection& b) {
    return a.vTroco == b.vTroco &&
           static_cast<const TNFeCollection&>(a) == static_cast<const TNFeCollection&>(b);
  }
};

}  // namespace orv
