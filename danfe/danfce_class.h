#pragma once

// The DANFC-e of an NFC-e (model 65): the layout options of the roll or page form and the payment
// line. Its item texts are those of the report interface.

#include <string>

#include "danfe/detail_sets.h"
#include "dfe/text/currency.h"
#include "nfe/services/danfe_report.h"

namespace orv {

struct TpagCollectionItem;

class TOrvNFeDANFCEClass : public TOrvDFeDANFeReport {
 public:
  TOrvNFeDANFCEClass() = default;

  std::string ClassName() const override { return "TOrvNFeDANFCEClass"; }

  // ---- Layout options ----

  // Paper roll width for the layouts.
  int LarguraBobina() const { return FLarguraBobina; }
  void SetLarguraBobina(int value) { FLarguraBobina = value; }
  bool ImprimeDescAcrescItem() const { return FImprimeDescAcrescItem; }
  void SetImprimeDescAcrescItem(bool value) { FImprimeDescAcrescItem = value; }
  bool ImprimeItens() const { return FImprimeItens; }
  void SetImprimeItens(bool value) { FImprimeItens = value; }
  bool ImprimeQRCodeLateral() const { return FImprimeQRCodeLateral; }
  void SetImprimeQRCodeLateral(bool value) { FImprimeQRCodeLateral = value; }
  bool ImprimeLogoLateral() const { return FImprimeLogoLateral; }
  void SetImprimeLogoLateral(bool value) { FImprimeLogoLateral = value; }
  int EspacoFinal() const { return FEspacoFinal; }
  void SetEspacoFinal(int value) { FEspacoFinal = value; }
  // The parts of a payment its line shows (ManterDescricaoPagamentos).
  TDescricaoPagamentos DescricaoPagamentos() const { return FDescricaoPagamentos; }
  void SetDescricaoPagamentos(TDescricaoPagamentos value) { FDescricaoPagamentos = value; }
  // Items in one line or in two: setting either clears the other.
  bool ImprimeEmUmaLinha() const { return FImprimeEmUmaLinha; }
  void SetImprimeEmUmaLinha(bool value);
  bool ImprimeEmDuasLinhas() const { return FImprimeEmDuasLinhas; }
  void SetImprimeEmDuasLinhas(bool value);
  bool FormatarNumeroDocumento() const { return FFormatarNumeroDocumento; }
  void SetFormatarNumeroDocumento(bool value) { FFormatarNumeroDocumento = value; }

  // ---- Values the engine prints ----

  // Change given to the consumer.
  Currency vTroco() const { return FvTroco; }
  void SetvTroco(Currency value) { FvTroco = value; }
  // The consumer's copy is printed ("Via Consumidor"), else the establishment's. With the
  // consumer's copy of an NFC-e issued offline and not yet authorised, the engine prints the
  // establishment's copy after it.
  bool ViaConsumidor() const { return FViaConsumidor; }
  void SetViaConsumidor(bool value) { FViaConsumidor = value; }

  // The payment line: the form's description, the card brand and the authorisation code as
  // DescricaoPagamentos selects, each of the first two followed by a blank.
  virtual std::string ManterDescricaoPagamentos(const TpagCollectionItem& aPagto) const;

 private:
  int FLarguraBobina = 302;
  bool FImprimeDescAcrescItem = true;
  bool FImprimeItens = true;
  bool FImprimeQRCodeLateral = false;
  bool FImprimeLogoLateral = false;
  int FEspacoFinal = 38;
  TDescricaoPagamentos FDescricaoPagamentos{TDescricaoPagamento::icaTipo,
                                            TDescricaoPagamento::icaBandeira};
  bool FImprimeEmUmaLinha = false;
  bool FImprimeEmDuasLinhas = false;
  bool FFormatarNumeroDocumento = true;
  Currency FvTroco;
  bool FViaConsumidor = false;
};

}  // namespace orv
