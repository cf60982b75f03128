#pragma once

// The print interface of a document report as the NF-e component and its document list use it:
// the print entry points (a null document means every document loaded in the linked component),
// the DANFE options every layout reads, the net and discount values of items, the texts of the
// item columns and of the additional information, and the two-way link with one TOrvNFe. A
// component has at most one report and a report at most one component; either side unlinks both
// when it is relinked, removed or destroyed. Concrete reports override the entry points they
// support; the others raise "<operation> não implementado em: " + the class name.

#include <cstdint>
#include <string>

#include "dfe/fiscal/enum_set.h"
#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/tax_codes.h"
#include "dfe/text/currency.h"
#include "nfe/model/enums.h"
#include "nfe/services/dfe_report.h"

namespace orv {

class TNFe;
class TOrvNFe;
struct TDetCollectionItem;

enum class TpcnTributos : std::uint8_t { trbNenhum, trbNormal, trbSeparadamente };
enum class TinfAdcProd : std::uint8_t { infNenhum, infDescricao, infSeparadamente };
enum class TValorLiquido : std::uint8_t { TVLFrete, TVLDesconto, TVLOutros, TVLSeguros };

// A set of TValorLiquido members.
using TValorLiquidoFlag = TEnumSet<TValorLiquido>;

class TOrvDFeDANFeReport : public TOrvDFeReport {
 public:
  TOrvDFeDANFeReport() = default;
  // Unlinks the component first.
  ~TOrvDFeDANFeReport() override;

  std::string ClassName() const override { return "TOrvDFeDANFeReport"; }

  // ---- Link with the NF-e component ----

  TOrvNFe* OrvNFe() const { return FOrvNFe; }
  // Releases the previous component (which forgets this report) and links the new one (which
  // takes this report as its DANFE, dropping the report it had). The same value changes nothing.
  void SetOrvNFe(TOrvNFe* value);
  // The same for a component known only as a component: one that is no TOrvNFe raises
  // EOrvNFeException "OrvDANFE.NFE deve ser do tipo TOrvNFe" and leaves the link as it was.
  void SetOrvNFe(TOrvComponent& value);

  // ---- Options read by every layout ----

  TpcnTipoImpressao TipoDANFE() const { return FTipoDANFE; }
  virtual void SetTipoDANFE(TpcnTipoImpressao value);
  // Detail texts separated by line breaks (true) or by " - ".
  bool QuebraLinhaEmDetalhamentos() const { return FQuebraLinhaEmDetalhamentos; }
  void SetQuebraLinhaEmDetalhamentos(bool value) { FQuebraLinhaEmDetalhamentos = value; }
  // The product value column shows the value minus the discount.
  bool ImprimeTotalLiquido() const { return FImprimeTotalLiquido; }
  void SetImprimeTotalLiquido(bool value) { FImprimeTotalLiquido = value; }
  TpcnTributos ImprimeTributos() const { return FImprimeTributos; }
  void SetImprimeTributos(TpcnTributos value) { FImprimeTributos = value; }
  // Relieved ICMS counted as discount by the value functions.
  bool ExibeICMSDesoneradoComoDesconto() const { return FExibeICMSDesoneradoComoDesconto; }
  void SetExibeICMSDesoneradoComoDesconto(bool value) { FExibeICMSDesoneradoComoDesconto = value; }
  bool ExibeTotalTributosItem() const { return FExibeTotalTributosItem; }
  void SetExibeTotalTributosItem(bool value) { FExibeTotalTributosItem = value; }
  TinfAdcProd ExibeInforAdicProduto() const { return FExibeInforAdicProduto; }
  void SetExibeInforAdicProduto(TinfAdcProd value) { FExibeInforAdicProduto = value; }
  bool ImprimeCodigoEan() const { return FImprimeCodigoEan; }
  void SetImprimeCodigoEan(bool value) { FImprimeCodigoEan = value; }
  bool ImprimeInfContr() const { return FImprimeInfContr; }
  void SetImprimeInfContr(bool value) { FImprimeInfContr = value; }
  bool ImprimeNomeFantasia() const { return FImprimeNomeFantasia; }
  void SetImprimeNomeFantasia(bool value) { FImprimeNomeFantasia = value; }
  bool ImprimeXPedNItemPed() const { return FImprimeXPedNItemPed; }
  void SetImprimeXPedNItemPed(bool value) { FImprimeXPedNItemPed = value; }

  // ---- Values the engine prints ----

  // Authorisation protocol text.
  const std::string& Protocolo() const { return FProtocolo; }
  void SetProtocolo(std::string value) { FProtocolo = std::move(value); }
  // The document is printed as cancelled.
  bool Cancelada() const { return FCancelada; }
  void SetCancelada(bool value) { FCancelada = value; }
  // Approximate federal, state and municipal taxes, and the source and key of their table.
  Currency vTribFed() const { return FvTribFed; }
  void SetvTribFed(Currency value) { FvTribFed = value; }
  Currency vTribEst() const { return FvTribEst; }
  void SetvTribEst(Currency value) { FvTribEst = value; }
  Currency vTribMun() const { return FvTribMun; }
  void SetvTribMun(Currency value) { FvTribMun = value; }
  const std::string& FonteTributos() const { return FFonteTributos; }
  void SetFonteTributos(std::string value) { FFonteTributos = std::move(value); }
  const std::string& ChaveTributos() const { return FChaveTributos; }
  void SetChaveTributos(std::string value) { FChaveTributos = std::move(value); }

  // ---- Printing ----

  virtual void ImprimirDANFE(const TNFe* ANFe = nullptr);
  // ImprimirDANFE with Cancelada set, which is reset afterwards also when printing fails.
  virtual void ImprimirDANFECancelado(const TNFe* ANFe = nullptr);
  virtual void ImprimirDANFEResumido(const TNFe* ANFe = nullptr);
  virtual void ImprimirDANFEPDF(const TNFe* ANFe = nullptr);
  // The PDF into the stream's bytes.
  virtual void ImprimirDANFEPDF(std::string& AStream, const TNFe* ANFe = nullptr);
  virtual void ImprimirDANFEResumidoPDF(const TNFe* ANFe = nullptr);
  virtual void ImprimirDANFEResumidoPDF(std::string& AStream, const TNFe* ANFe = nullptr);
  // The event forms print every event loaded in the component's event lot.
  virtual void ImprimirEVENTO(const TNFe* ANFe = nullptr);
  virtual void ImprimirEVENTOPDF(const TNFe* ANFe = nullptr);
  virtual void ImprimirEVENTOPDF(std::string& AStream, const TNFe* ANFe = nullptr);
  // The voiding forms do not use the document.
  virtual void ImprimirINUTILIZACAO(const TNFe* ANFe = nullptr);
  virtual void ImprimirINUTILIZACAOPDF(const TNFe* ANFe = nullptr);
  virtual void ImprimirINUTILIZACAOPDF(std::string& AStream, const TNFe* ANFe = nullptr);

  // With UsaSeparadorPathPDF: the folder of the document FIndexImpressaoIndividual designates in
  // the linked component's list, below APath, with the levels the component's file settings ask
  // for (created when missing); APath itself without a link or without documents. An index
  // outside the list raises the list's index error.
  std::string SepararPathPDF(const std::string& APath) const override;

  // ---- Values of items (zero-based positions in Det; 0 for a position outside it) ----

  // vDesc, plus vICMSDeson when ExibeICMSDesoneradoComoDesconto.
  double CalcularValorDescontoItem(const TNFe& ANFE, int ANItem) const;
  // Total vDesc, plus the total vICMSDeson when ExibeICMSDesoneradoComoDesconto.
  double CalcularValorDescontoTotal(const TNFe& ANFE) const;
  // vProd minus the discount (TVLDesconto), plus vOutro (TVLOutros), plus vFrete and vSeg
  // (either TVLFrete or TVLSeguros brings both).
  double CalcularValorLiquidoItem(const TNFe& ANFE, int ANItem,
                                  TValorLiquidoFlag ATipoCalculo) const;
  // With all four members.
  double CalcularValorLiquidoItem(const TNFe& ANFE, int ANItem) const;

  // ---- Texts of the printed forms ----
  // Numbers with a comma for decimals and a point for thousands whatever the locale. SEP below is
  // SeparadorDetalhamentos, MARK is CaractereQuebraDeLinha; item positions are zero-based in Det.

  // The item at a zero-based position of Det; null outside it.
  static const TDetCollectionItem* ItemNaPosicao(const TNFe& ANFe, int posicao);
  // A money amount as the forms print it: two places, grouped ("1.234,50").
  static std::string TextoValor(double valor);

  // "\r\n" with QuebraLinhaEmDetalhamentos, else " - ".
  virtual std::string SeparadorDetalhamentos() const;
  // The line-break marker inside texts that come from the document: the linked component's
  // QuebradeLinha, "|" without a link.
  std::string CaractereQuebraDeLinha() const;

  // Product code column: with ImprimeCodigoEan the trimmed GTIN when it is neither empty nor
  // "SEM GTIN", otherwise the trimmed product code.
  virtual std::string ManterCodigo(const std::string& scEAN, const std::string& scProd) const;
  // The trade name with ImprimeNomeFantasia when there is one, else the legal name; untrimmed.
  virtual std::string ManterNomeImpresso(const std::string& sXNome,
                                         const std::string& sXFant) const;
  // The commercial unit, and the taxable one on a line of its own when there is one.
  virtual std::string ManterUnidades(const std::string& sUCom, const std::string& sUTrib) const;
  // Quantities with their decimals forced; the taxable one on a second line when above zero.
  virtual std::string ManterQuantidades(double dQCom, double dQTrib) const;
  // Unit values; the taxable one on a second line when above zero.
  virtual std::string ManterValoresUnitarios(double dVCom, double dVTrib) const;
  // Product value column: the value, less the discount with ImprimeTotalLiquido.
  virtual std::string ManterVprod(double dVProd, double dvDesc) const;
  // The CSOSN under the simplified regimes (Simples Nacional, MEI), except for the single-phase
  // fuel CSTs 02, 15, 53 and 61; the CST otherwise.
  virtual std::string ManterCst(TpcnCRT dCRT, TpcnCSOSNIcms dCSOSN, TpcnCSTIcms dCST) const;
  // The item's approximate taxes with ExibeTotalTributosItem, else 0.
  virtual std::string ManterdvTotTrib(double dvTotTrib) const;

  // The full description of an item: xProd, ManterinfAdProd and ManterXPedNItemPed; empty for a
  // position outside Det.
  std::string ManterXProd(const TNFe& aNFE, int inItem) const;
  // With ExibeInforAdicProduto infDescricao: SEP and the item's infAdProd trimmed, every MARK
  // (letters compared without case) turned into SEP; empty when there is none.
  virtual std::string ManterinfAdProd(const TNFe& aNFE, int inItem) const;
  // With ImprimeXPedNItemPed and an order number or order item: SEP "N.Pedido = " xPed "  N.Item
  // = " nItemPed, every ";" in it turned into SEP. A position outside Det raises
  // std::out_of_range.
  virtual std::string ManterXPedNItemPed(const TNFe& aNFE, int inItem) const;

  // " CNPJ: " for a number of 14 digits (letters count in an alphanumeric CNPJ), else " CPF: ",
  // followed by the formatted number; empty for an empty text.
  virtual std::string TrataDocumento(const std::string& sCNPJCPF) const;
  // infAdFisco without one trailing CR LF, ended by MARK when more of the block follows it.
  virtual std::string ManterInfAdFisco(const TNFe& ANFe) const;
  virtual std::string ManterInfCompl(const TNFe& ANFe) const;
  // With ImprimeInfContr: "campo: texto" of each obsCont joined by MARK, then MARK and a blank.
  virtual std::string ManterInfContr(const TNFe& ANFe) const;
  // The same for obsFisco, always.
  virtual std::string ManterObsFisco(const TNFe& ANFe) const;
  // Each procRef as "PROCESSO OU ATO CONCESSÓRIO Nº: n - ORIGEM: origem" joined by MARK, then MARK
  // and a blank.
  virtual std::string ManterProcreferenciado(const TNFe& ANFe) const;

 protected:
  // What FIndexImpressaoIndividual holds for the first document of the list: 0 here; reports
  // whose engine counts documents from 1 return 1.
  virtual int PrimeiroIndiceDocumento() const { return 0; }

  // A linked component that is removed or destroyed is unlinked.
  void Notification(TOrvComponent& component, TOperation operation) override;

  [[noreturn]] void NaoImplementado(const std::string& Operacao) const;

 private:
  Currency DescontoItem(const TDetCollectionItem& item) const;

  TOrvNFe* FOrvNFe = nullptr;
  TpcnTipoImpressao FTipoDANFE = TpcnTipoImpressao::tiRetrato;
  bool FQuebraLinhaEmDetalhamentos = true;
  bool FImprimeTotalLiquido = false;
  TpcnTributos FImprimeTributos = TpcnTributos::trbNormal;
  bool FExibeICMSDesoneradoComoDesconto = false;
  bool FExibeTotalTributosItem = false;
  TinfAdcProd FExibeInforAdicProduto = TinfAdcProd::infDescricao;
  bool FImprimeCodigoEan = false;
  bool FImprimeInfContr = true;
  bool FImprimeNomeFantasia = false;
  bool FImprimeXPedNItemPed = false;

  std::string FProtocolo;
  bool FCancelada = false;
  Currency FvTribFed;
  Currency FvTribEst;
  Currency FvTribMun;
  std::string FFonteTributos;
  std::string FChaveTributos;
};

}  // namespace orv
