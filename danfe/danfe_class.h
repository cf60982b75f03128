#pragma once

// The DANFE of an NF-e (model 55): the layout options of the form and the texts of its product
// table and additional-information block. Every builder reads only the settings, the document and
// the item position it is given; none changes the document. SEP below is SeparadorDetalhamentos,
// MARK is CaractereQuebraDeLinha.

#include <string>

#include "danfe/detail_sets.h"
#include "dfe/fiscal/enums.h"
#include "dfe/text/currency.h"
#include "nfe/model/enums.h"
#include "nfe/services/danfe_report.h"

namespace orv {

class TNFe;

class TOrvNFeDANFEClass : public TOrvDFeDANFeReport {
 public:
  TOrvNFeDANFEClass() = default;

  std::string ClassName() const override { return "TOrvNFeDANFEClass"; }

  // ---- Layout options ----

  TImprimirUnidQtdeValor ImprimeValor() const { return FImprimeValor; }
  void SetImprimeValor(TImprimirUnidQtdeValor value) { FImprimeValor = value; }
  // Discount column as a percentage of the item's gross value (ManterVDesc).
  bool ImprimeDescPorPercentual() const { return FImprimeDescPorPercentual; }
  void SetImprimeDescPorPercentual(bool value) { FImprimeDescPorPercentual = value; }
  // Vehicle, medicine, batch, weapon and fuel blocks in the description.
  bool ImprimeDetalhamentoEspecifico() const { return FImprimeDetalhamentoEspecifico; }
  void SetImprimeDetalhamentoEspecifico(bool value) { FImprimeDetalhamentoEspecifico = value; }
  TpcnImprimeDescAcrescItem ImprimeDescAcrescItem() const { return FImprimeDescAcrescItem; }
  void SetImprimeDescAcrescItem(TpcnImprimeDescAcrescItem value) { FImprimeDescAcrescItem = value; }
  TPosRecibo PosCanhoto() const { return FPosCanhoto; }
  void SetPosCanhoto(TPosRecibo value) { FPosCanhoto = value; }
  TPosReciboLayout PosCanhotoLayout() const { return FPosCanhotoLayout; }
  void SetPosCanhotoLayout(TPosReciboLayout value) { FPosCanhotoLayout = value; }
  bool ExibeResumoCanhoto() const { return FExibeResumoCanhoto; }
  void SetExibeResumoCanhoto(bool value) { FExibeResumoCanhoto = value; }
  const std::string& TextoResumoCanhoto() const { return FTextoResumoCanhoto; }
  void SetTextoResumoCanhoto(std::string value) { FTextoResumoCanhoto = std::move(value); }
  bool ExibeCampoFatura() const { return FExibeCampoFatura; }
  void SetExibeCampoFatura(bool value) { FExibeCampoFatura = value; }
  bool ExibeDadosISSQN() const { return FExibeDadosISSQN; }
  void SetExibeDadosISSQN(bool value) { FExibeDadosISSQN = value; }
  bool ExibeDadosDocReferenciados() const { return FExibeDadosDocReferenciados; }
  void SetExibeDadosDocReferenciados(bool value) { FExibeDadosDocReferenciados = value; }
  bool ExibeDadosInscricaoSuframa() const { return FExibeDadosInscricaoSuframa; }
  void SetExibeDadosInscricaoSuframa(bool value) { FExibeDadosInscricaoSuframa = value; }
  TDetVeiculos DetVeiculos() const { return FDetVeiculos; }
  void SetDetVeiculos(TDetVeiculos value) { FDetVeiculos = value; }
  TDetMedicamentos DetMedicamentos() const { return FDetMedicamentos; }
  void SetDetMedicamentos(TDetMedicamentos value) { FDetMedicamentos = value; }
  TDetArmamentos DetArmamentos() const { return FDetArmamentos; }
  void SetDetArmamentos(TDetArmamentos value) { FDetArmamentos = value; }
  TDetCombustiveis DetCombustiveis() const { return FDetCombustiveis; }
  void SetDetCombustiveis(TDetCombustiveis value) { FDetCombustiveis = value; }
  TDetRastros DetRastros() const { return FDetRastros; }
  void SetDetRastros(TDetRastros value) { FDetRastros = value; }
  // Base of the approximate-tax percentage. Any value but ptPersonalizado clears
  // TributosPercentualPersonalizado.
  TpcnPercentualTributos TributosPercentual() const { return FTributosPercentual; }
  void SetTributosPercentual(TpcnPercentualTributos value);
  // Kept only while TributosPercentual is ptPersonalizado; 0 otherwise.
  double TributosPercentualPersonalizado() const { return FTributosPercentualPersonalizado; }
  void SetTributosPercentualPersonalizado(double value);
  bool ExpandirDadosAdicionaisAuto() const { return FExpandirDadosAdicionaisAuto; }
  void SetExpandirDadosAdicionaisAuto(bool value) { FExpandirDadosAdicionaisAuto = value; }
  // eipAdicionais puts the payments into the additional information (ManterPagamentos).
  TpcnInformacoesDePagamento ExibeCampoDePagamento() const { return FExibeCampoDePagamento; }
  void SetExibeCampoDePagamento(TpcnInformacoesDePagamento value) {
    FExibeCampoDePagamento = value;
  }
  bool Etiqueta() const { return FEtiqueta; }
  void SetEtiqueta(bool value) { FEtiqueta = value; }
  bool FormatarNumeroDocumento() const { return FFormatarNumeroDocumento; }
  void SetFormatarNumeroDocumento(bool value) { FFormatarNumeroDocumento = value; }
  bool ExibeCampoDuplicata() const { return FExibeCampoDuplicata; }
  void SetExibeCampoDuplicata(bool value) { FExibeCampoDuplicata = value; }

  // ---- Item texts ----

  // The base text, then ManterValAprox and, with ImprimeDetalhamentoEspecifico, the vehicle,
  // medicine, batch, weapon and fuel blocks.
  std::string ManterinfAdProd(const TNFe& aNFE, int inItem) const override;

  // Detail blocks: empty outside Det or when the item has no such data; otherwise SEP followed by
  // lines each ended by SEP.
  virtual std::string ManterVeiculos(const TNFe& aNFE, int inItem) const;
  virtual std::string ManterMedicamentos(const TNFe& aNFE, int inItem) const;
  virtual std::string ManterArma(const TNFe& aNFE, int inItem) const;
  virtual std::string ManterCombustivel(const TNFe& aNFE, int inItem) const;
  virtual std::string ManterRastro(const TNFe& aNFE, int inItem) const;
  // With ExibeTotalTributosItem and approximate taxes: SEP "Val Aprox Tributos: " and the value,
  // with its percentage of the base TributosPercentual names when that base is not 0.
  virtual std::string ManterValAprox(const TNFe& aNFE, int inItem) const;

  // The discount, or with ImprimeDescPorPercentual its percentage of unit value times quantity
  // (0 unless all three are above zero).
  virtual double ManterVDesc(Currency dvDesc, double dVUnCom, double dQCom) const;
  // The approximate taxes as a percentage of the base TributosPercentual names; 0 for a base not
  // above zero.
  virtual double ManterVTribPerc(double dVTotTrib, double dVProd, double dVNF) const;
  // Whether the discount column shows, by ImprimeDescAcrescItem.
  bool ManterColunaDesconto(double Value) const;

  // ---- Document texts ----

  // With ExibeDadosDocReferenciados: the referenced documents grouped by kind, each kind's title
  // once ("NFe Ref.:(key), (key), CTe Ref.:(key)"), then SEP.
  virtual std::string ManterDocreferenciados(const TNFe& aNFE) const;
  // The contingency notice by tpEmis, ended by MARK; empty for a normal emission.
  virtual std::string ManterContingencia(const TNFe& aNFE) const;
  // The authorisation protocol of an authorised contingency (tpEmis 2 or 5) document, then MARK.
  std::string ManterProtocolo(const TNFe& aNFE) const;
  // With ExibeDadosInscricaoSuframa: "INSCRIÇÃO SUFRAMA: " + ISUF + MARK when there is one.
  std::string ManterSuframa(const TNFe& aNFE) const;
  // With ExibeCampoDePagamento eipAdicionais: "Pagamento(s): (" the payments ")" then SEP.
  std::string ManterPagamentos(const TNFe& aNFE) const;
  // The whole additional-information block, every MARK turned into CR LF.
  std::string ManterInformacoesDadosAdicionais(const TNFe& aNFE) const;

 private:
  TImprimirUnidQtdeValor FImprimeValor = TImprimirUnidQtdeValor::iuComercial;
  bool FImprimeDescPorPercentual = false;
  bool FImprimeDetalhamentoEspecifico = true;
  TpcnImprimeDescAcrescItem FImprimeDescAcrescItem = TpcnImprimeDescAcrescItem::idaiSempre;
  TPosRecibo FPosCanhoto = TPosRecibo::prCabecalho;
  TPosReciboLayout FPosCanhotoLayout = TPosReciboLayout::prlPadrao;
  bool FExibeResumoCanhoto = true;
  std::string FTextoResumoCanhoto;
  bool FExibeCampoFatura = true;
  bool FExibeDadosISSQN = false;
  bool FExibeDadosDocReferenciados = true;
  bool FExibeDadosInscricaoSuframa = true;
  TDetVeiculos FDetVeiculos{TDetVeiculo::dv_chassi, TDetVeiculo::dv_xCor,   TDetVeiculo::dv_nSerie,
                            TDetVeiculo::dv_tpComb, TDetVeiculo::dv_nMotor, TDetVeiculo::dv_anoMod,
                            TDetVeiculo::dv_anoFab};
  TDetMedicamentos FDetMedicamentos{TDetMedicamento::dm_nLote, TDetMedicamento::dm_qLote,
                                    TDetMedicamento::dm_dFab, TDetMedicamento::dm_dVal,
                                    TDetMedicamento::dm_vPMC};
  TDetArmamentos FDetArmamentos{TDetArmamento::da_tpArma, TDetArmamento::da_nSerie,
                                TDetArmamento::da_nCano, TDetArmamento::da_descr};
  TDetCombustiveis FDetCombustiveis{TDetCombustivel::dc_cProdANP,  TDetCombustivel::dc_CODIF,
                                    TDetCombustivel::dc_qTemp,     TDetCombustivel::dc_UFCons,
                                    TDetCombustivel::dc_CIDE,      TDetCombustivel::dc_qBCProd,
                                    TDetCombustivel::dc_vAliqProd, TDetCombustivel::dc_vCIDE};
  TDetRastros FDetRastros{TDetRastro::dr_nLote, TDetRastro::dr_qLote, TDetRastro::dr_dFab,
                          TDetRastro::dr_dVal, TDetRastro::dr_cAgreg};
  TpcnPercentualTributos FTributosPercentual = TpcnPercentualTributos::ptValorProdutos;
  double FTributosPercentualPersonalizado = 0;
  bool FExpandirDadosAdicionaisAuto = false;
  TpcnInformacoesDePagamento FExibeCampoDePagamento = TpcnInformacoesDePagamento::eipNunca;
  bool FEtiqueta = false;
  bool FFormatarNumeroDocumento = true;
  bool FExibeCampoDuplicata = true;
};

}  // namespace orv
