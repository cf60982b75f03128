// Item texts of the DANFE: the detail blocks appended to a product's description and the numbers
// of the discount and approximate-tax columns.

#include "danfe/danfe_class.h"

#include <string>
#include <string_view>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_utils.h"
#include "nfe/model/nfe.h"

namespace orv {

namespace {

// The detail tables format money through the same TextoValor that ManterValAprox calls, so amounts
// within one item description share one format.
std::string Valor(Currency v) {
  return TOrvDFeDANFeReport::TextoValor(v.ToDouble());
}
// Quantities of batches and pump meters: three or four places, grouped.
std::string Casas(Currency v, int casas) {
  return FormatFloatComma(v.ToDouble(), DecimalFormatMask(casas, true));
}
std::string Data(TDateTime d) {
  return FormatDateSlashed({}, d);
}

// One line of a detail block: shown when its member is in the set and its data is present.
template <class Membro, class Dados>
struct Linha {
  // The set member that switches this line on. AcrescentarLinhas skips the line when the member is
  // not in the set.
  Membro membro;
  std::string_view rotulo;
  // A plain function pointer, so table entries can only be lambdas without captures. Everything a
  // line prints must come from the data object passed in.
  std::string (*valor)(const Dados&);
  // Null means the line has no data test. Once its member is selected it prints even when the
  // value is empty, leaving the label alone. Give an entry a predicate when an absent value should
  // drop the whole line.
  bool (*presente)(const Dados&) = nullptr;
};

// Appends label, value and separator of each line the set selects, in table order.
template <class Membro, class Dados, std::size_t N>
void AcrescentarLinhas(std::string& texto, const Linha<Membro, Dados> (&linhas)[N],
                       TEnumSet<Membro> membros, const Dados& dados, std::string_view sep) {
  // The table fixes the order of the lines, not the set. With dm_dVal and dm_nLote selected from
  // kMedicamento, the text gains the LOTE line and then the VAL line, each closed by sep. Since
  // the separator follows every line, the next block or item can be appended directly.
  for (const auto& l : linhas) {
    // The null test has to come before the call, because entries without a predicate hold a null
    // pointer here.
    if (!membros.Contem(l.membro) || (l.presente != nullptr && !l.presente(dados))) continue;
    texto += l.rotulo;
    texto += l.valor(dados);
    texto += sep;
  }
}

using V = TDetVeiculo;
using LinhaVeiculo = Linha<V, TveicProd>;
// No entry here has a predicate, so a selected field the document leaves blank still prints its
// label. ManterVeiculos decides beforehand whether the item is a vehicle at all. Reordering the
// rows reorders the printed text.
const LinhaVeiculo kVeiculo[] = {
    {V::dv_tpOp,
     "TIPO DA OPERAÇÃO: ", [](const TveicProd& v) { return DescricaoTipoOperacaoVeiculo(v.tpOP); }},
    {V::dv_chassi, "CHASSI: ", [](const TveicProd& v) { return v.chassi; }},
    {V::dv_cCor, "CÓDIGO DA COR: ", [](const TveicProd& v) { return v.cCor; }},
    {V::dv_xCor, "NOME DA COR: ", [](const TveicProd& v) { return v.xCor; }},
    {V::dv_pot, "POTÊNCIA DO MOTOR: ", [](const TveicProd& v) { return v.pot; }},
    {V::dv_cilin, "CILINDRADAS: ", [](const TveicProd& v) { return v.Cilin; }},
    {V::dv_pesoL, "PESO LÍQUIDO: ", [](const TveicProd& v) { return v.pesoL; }},
    {V::dv_pesoB, "PESO BRUTO: ", [](const TveicProd& v) { return v.pesoB; }},
    {V::dv_nSerie, "NÚMERO DE SÉRIE: ", [](const TveicProd& v) { return v.nSerie; }},
    {V::dv_tpComb,
     "COMBUSTÍVEL: ", [](const TveicProd& v) { return DescricaoCombustivelVeiculo(v.tpComb); }},
    {V::dv_nMotor, "NÚMERO DO MOTOR: ", [](const TveicProd& v) { return v.nMotor; }},
    {V::dv_CMT, "CAP. MÁX. TRAÇÃO: ", [](const TveicProd& v) { return v.CMT; }},
    {V::dv_dist, "DISTÂNCIA ENTRE EIXOS: ", [](const TveicProd& v) { return v.dist; }},
    {V::dv_anoMod, "ANO DO MODELO: ", [](const TveicProd& v) { return std::to_string(v.anoMod); }},
    {V::dv_anoFab,
     "ANO DE FABRICAÇÃO: ", [](const TveicProd& v) { return std::to_string(v.anoFab); }},
    {V::dv_tpPint, "TIPO DE PINTURA: ", [](const TveicProd& v) { return v.tpPint; }},
    {V::dv_tpVeic,
     "TIPO DE VEÍCULO: ", [](const TveicProd& v) { return DescricaoTipoVeiculo(v.tpVeic); }},
    {V::dv_espVeic,
     "ESPÉCIE DO VEÍCULO: ", [](const TveicProd& v) { return DescricaoEspecieVeiculo(v.espVeic); }},
    {V::dv_VIN, "VIN (CHASSI): ", [](const TveicProd& v) { return DescricaoVINVeiculo(v.VIN); }},
    {V::dv_condVeic, "CONDIÇÃO DO VEÍCULO: ",
     [](const TveicProd& v) { return DescricaoCondicaoVeiculo(v.condVeic); }},
    {V::dv_cMod, "CÓDIGO MARCA MODELO: ", [](const TveicProd& v) { return v.cMod; }},
    {V::dv_cCorDENATRAN, "CÓDIGO COR DENATRAN: ",
     [](const TveicProd& v) { return DescricaoCorVeiculo(v.cCorDENATRAN); }},
    {V::dv_lota,
     "CAPACIDADE MÁXIMA DE LOTAÇÃO: ", [](const TveicProd& v) { return std::to_string(v.lota); }},
    {V::dv_tpRest,
     "RESTRIÇÃO: ", [](const TveicProd& v) { return DescricaoRestricaoVeiculo(v.tpRest); }},
};

// Batch lines of a medicine on layouts before 4.00.
using M = TDetMedicamento;
const Linha<M, TMedCollectionItem> kMedicamento[] = {
    {M::dm_nLote, "LOTE: ", [](const TMedCollectionItem& m) { return m.nLote; }},
    {M::dm_qLote, "QTD: ", [](const TMedCollectionItem& m) { return Casas(m.qLote, 3); }},
    {M::dm_dFab, "FAB: ", [](const TMedCollectionItem& m) { return Data(m.dFab); }},
    {M::dm_dVal, "VAL: ", [](const TMedCollectionItem& m) { return Data(m.dVal); }},
};
// Kept apart from kMedicamento because ManterMedicamentos appends the price for every layout
// version, while the batch lines are left out from 4.00 on. A price of zero drops the line.
const Linha<M, TMedCollectionItem> kPrecoMaximo[] = {
    {M::dm_vPMC, "PMC: R$", [](const TMedCollectionItem& m) { return Valor(m.vPMC); },
     [](const TMedCollectionItem& m) { return m.vPMC > Currency(); }},
};

using A = TDetArmamento;
const Linha<A, TArmaCollectionItem> kArma[] = {
    {A::da_tpArma,
     "TIPO DE ARMA: ", [](const TArmaCollectionItem& a) { return DescricaoTipoArma(a.tpArma); }},
    {A::da_nSerie, "No. SÉRIE ARMA: ", [](const TArmaCollectionItem& a) { return a.nSerie; }},
    {A::da_nCano, "No. SÉRIE CANO: ", [](const TArmaCollectionItem& a) { return a.nCano; }},
    {A::da_descr, "DESCRIÇÃO ARMA: ", [](const TArmaCollectionItem& a) { return a.descr; }},
};

// Shared by the base, rate and amount lines of CIDE, so all three disappear together when there is
// no base, even if a rate or amount is filled in.
bool ComBaseCIDE(const TComb& c) {
  return c.CIDE.qBCProd > Currency();
}
using C = TDetCombustivel;
// The ANP code and the state of consumption carry no predicate. The first is already known to be
// above zero when ManterCombustivel gets here; the second prints its label even when empty.
const Linha<C, TComb> kCombustivel[] = {
    {C::dc_cProdANP,
     "CÓD. PRODUTO ANP: ", [](const TComb& c) { return std::to_string(c.cProdANP); }},
    {C::dc_CODIF, "AUTORIZAÇÃO/CODIF: ", [](const TComb& c) { return c.CODIF; },
     [](const TComb& c) { return !c.CODIF.empty(); }},
    {C::dc_qTemp,
     "QTD. FATURADA TEMP. AMBIENTE: ", [](const TComb& c) { return Casas(c.qTemp, 4); },
     [](const TComb& c) { return c.qTemp > Currency(); }},
    {C::dc_UFCons, "UF DE CONSUMO: ", [](const TComb& c) { return c.UFcons; }},
    {C::dc_qBCProd, "BASE DE CÁLCULO CIDE: ",
     [](const TComb& c) { return Casas(c.CIDE.qBCProd, 4); }, ComBaseCIDE},
    {C::dc_vAliqProd, "ALÍQUOTA CIDE: ", [](const TComb& c) { return Casas(c.CIDE.vAliqProd, 4); },
     ComBaseCIDE},
    {C::dc_vCIDE, "VALOR CIDE: ", [](const TComb& c) { return Valor(c.CIDE.vCIDE); }, ComBaseCIDE},
};

using Ra = TDetRastro;
// Only the aggregation code is tested for presence; the other four lines print whenever they are
// selected.
const Linha<Ra, TRastroCollectionItem> kRastro[] = {
    {Ra::dr_nLote, "LOTE: ", [](const TRastroCollectionItem& r) { return r.nLote; }},
    {Ra::dr_qLote, "QTD: ", [](const TRastroCollectionItem& r) { return Casas(r.qLote, 3); }},
    {Ra::dr_dFab, "FAB: ", [](const TRastroCollectionItem& r) { return Data(r.dFab); }},
    {Ra::dr_dVal, "VAL: ", [](const TRastroCollectionItem& r) { return Data(r.dVal); }},
    {Ra::dr_cAgreg, "C.AGREGAÇÃO: ", [](const TRastroCollectionItem& r) { return r.cAgreg; },
     [](const TRastroCollectionItem& r) { return !r.cAgreg.empty(); }},
};

}  // namespace

// ---- Settings ----

void TOrvNFeDANFEClass::SetTributosPercentual(TpcnPercentualTributos value) {
  FTributosPercentual = value;
  // Leaving the custom mode discards the custom percentage, so returning to ptPersonalizado later
  // starts from 0 and not from the old figure.
  if (value != TpcnPercentualTributos::ptPersonalizado) FTributosPercentualPersonalizado = 0;
}

void TOrvNFeDANFEClass::SetTributosPercentualPersonalizado(double value) {
  // The mode must be set before the percentage. Passing 12.5 while the mode is ptValorProdutos
  // stores 0, and switching to ptPersonalizado afterwards does not bring 12.5 back.
  FTributosPercentualPersonalizado =
      FTributosPercentual == TpcnPercentualTributos::ptPersonalizado ? value : 0;
}

// ---- Description of an item ----

std::string TOrvNFeDANFEClass::ManterinfAdProd(const TNFe& aNFE, int inItem) const {
  // The qualified call runs the base version; an unqualified one would dispatch back to this
  // override and recurse without end. The builders called below are virtual, so a derived class
  // can replace a single block.
  std::string texto = TOrvDFeDANFeReport::ManterinfAdProd(aNFE, inItem);
  texto += ManterValAprox(aNFE, inItem);
  if (FImprimeDetalhamentoEspecifico) {
    texto += ManterVeiculos(aNFE, inItem);
    texto += ManterMedicamentos(aNFE, inItem);
    texto += ManterRastro(aNFE, inItem);
    texto += ManterArma(aNFE, inItem);
    texto += ManterCombustivel(aNFE, inItem);
  }
  return texto;
}

std::string TOrvNFeDANFEClass::ManterValAprox(const TNFe& aNFE, int inItem) const {
  const TDetCollectionItem* item = ItemNaPosicao(aNFE, inItem);
  // An approximate tax of exactly zero counts as not informed and gives no text.
  if (item == nullptr || !ExibeTotalTributosItem() || item->Imposto.vTotTrib == Currency())
    return {};
  const TProd& prod = item->Prod;
  // The product value is the base for ptValorProdutos and also for ptPersonalizado, whose stored
  // percentage is not used in this text. ptValorNF adds the charges below: with products 100,
  // freight 10, IPI 5 and taxes 23, the percentage is 23 on products alone and 23 * 100 / 115 = 20
  // on the larger base.
  Currency base = prod.vProd;
  if (FTributosPercentual == TpcnPercentualTributos::ptValorNF) {
    base +=
        prod.vFrete + prod.vOutro + prod.vSeg + item->Imposto.IPI.vIPI + item->Imposto.ICMS.vICMSST;
  }
  const double tributos = item->Imposto.vTotTrib.ToDouble();
  std::string texto =
      Concat({SeparadorDetalhamentos(), "Val Aprox Tributos: ", TextoValor(tributos)});
  // Guards the division. With a zero base the amount still prints, without the parenthesised
  // percentage.
  if (base != Currency()) {
    texto += Concat({" (", TextoValor(tributos * 100 / base.ToDouble()), "%)"});
  }
  return texto;
}

std::string TOrvNFeDANFEClass::ManterVeiculos(const TNFe& aNFE, int inItem) const {
  const TDetCollectionItem* item = ItemNaPosicao(aNFE, inItem);
  // The chassis number alone marks an item as a vehicle; without it the other vehicle fields are
  // ignored, even when filled.
  if (item == nullptr || item->Prod.veicProd.chassi.empty()) return {};
  const std::string sep = SeparadorDetalhamentos();
  // The leading separator detaches the block from the text before it. It is written before any
  // line is chosen, so a vehicle with no member selected yields just this separator.
  std::string texto = sep;
  AcrescentarLinhas(texto, kVeiculo, FDetVeiculos, item->Prod.veicProd, sep);
  return texto;
}

std::string TOrvNFeDANFEClass::ManterMedicamentos(const TNFe& aNFE, int inItem) const {
  const TDetCollectionItem* item = ItemNaPosicao(aNFE, inItem);
  if (item == nullptr || item->Prod.med.Count() == 0) return {};
  const std::string sep = SeparadorDetalhamentos();
  std::string texto = sep;
  // From 4.00 the ANVISA registration prints for each medicine whatever FDetMedicamentos holds,
  // whereas the older layouts print only the selected batch lines.
  for (int i = 0; i < item->Prod.med.Count(); ++i) {
    const TMedCollectionItem& med = item->Prod.med.Items(i);
    // From layout 4.00 the batch of a medicine is in the traceability group.
    if (aNFE.infNFe.Versao >= 4.00)
      texto += Concat({"Registro ANVISA ", med.cProdANVISA, sep});
    else
      AcrescentarLinhas(texto, kMedicamento, FDetMedicamentos, med, sep);
    AcrescentarLinhas(texto, kPrecoMaximo, FDetMedicamentos, med, sep);
  }
  return texto;
}

std::string TOrvNFeDANFEClass::ManterArma(const TNFe& aNFE, int inItem) const {
  const TDetCollectionItem* item = ItemNaPosicao(aNFE, inItem);
  if (item == nullptr || item->Prod.arma.Count() == 0) return {};
  const std::string sep = SeparadorDetalhamentos();
  std::string texto = sep;
  for (int i = 0; i < item->Prod.arma.Count(); ++i)
    AcrescentarLinhas(texto, kArma, FDetArmamentos, item->Prod.arma.Items(i), sep);
  return texto;
}

std::string TOrvNFeDANFEClass::ManterCombustivel(const TNFe& aNFE, int inItem) const {
  const TDetCollectionItem* item = ItemNaPosicao(aNFE, inItem);
  // A positive ANP product code is what marks an item as fuel.
  if (item == nullptr || item->Prod.comb.cProdANP <= 0) return {};
  const TComb& comb = item->Prod.comb;
  const std::string sep = SeparadorDetalhamentos();
  std::string texto = sep;
  AcrescentarLinhas(texto, kCombustivel, FDetCombustiveis, comb, sep);
  // The pump meter readings whatever the set holds.
  const Tencerrante& enc = comb.encerrante;
  // A nozzle number above zero signals that meter readings exist. The pump number is optional and
  // skipped at zero, but the tank and both readings always follow.
  if (enc.nBico > 0) {
    texto += Concat({"ENCERRANTE", sep, "BICO: ", std::to_string(enc.nBico), sep});
    if (enc.nBomba > 0) texto += Concat({"BOMBA: ", std::to_string(enc.nBomba), sep});
    texto +=
        Concat({"TANQUE: ", std::to_string(enc.nTanque), sep, "NO INÍCIO: ", Casas(enc.vEncIni, 3),
                sep, "NO FINAL: ", Casas(enc.vEncFin, 3), sep});
  }
  return texto;
}

std::string TOrvNFeDANFEClass::ManterRastro(const TNFe& aNFE, int inItem) const {
  const TDetCollectionItem* item = ItemNaPosicao(aNFE, inItem);
  // Unlike the other blocks, an empty set returns nothing here, not even the leading separator.
  if (item == nullptr || FDetRastros.Vazio() || item->Prod.rastro.Count() == 0) return {};
  const std::string sep = SeparadorDetalhamentos();
  std::string texto = sep;
  for (int i = 0; i < item->Prod.rastro.Count(); ++i)
    AcrescentarLinhas(texto, kRastro, FDetRastros, item->Prod.rastro.Items(i), sep);
  return texto;
}

// ---- Numbers of the columns ----

double TOrvNFeDANFEClass::ManterVDesc(Currency dvDesc, double dVUnCom, double dQCom) const {
  const double desconto = dvDesc.ToDouble();
  if (!FImprimeDescPorPercentual) return desconto;
  // The percentage is taken on the gross value and is not rounded: a discount of 9 on 3 units at
  // 20 gives 900 / 60 = 15. The tests above zero also keep the divisor from being zero.
  if (desconto > 0 && dVUnCom > 0 && dQCom > 0) return desconto * 100 / (dVUnCom * dQCom);
  return 0;
}

double TOrvNFeDANFEClass::ManterVTribPerc(double dVTotTrib, double dVProd, double dVNF) const {
  // With taxes of 18, products of 120 and an invoice total of 150, ptValorProdutos gives 15 and
  // ptValorNF gives 12.
  switch (FTributosPercentual) {
    case TpcnPercentualTributos::ptValorProdutos:
      return dVProd > 0 ? dVTotTrib * 100 / dVProd : 0;
    case TpcnPercentualTributos::ptValorNF:
      return dVNF > 0 ? dVTotTrib * 100 / dVNF : 0;
    case TpcnPercentualTributos::ptPersonalizado:
      // The arguments play no part here, so the custom percentage is returned even when the taxes
      // are zero.
      return FTributosPercentualPersonalizado;
  }
  // Reached only by a value outside the three modes, which gets 0.
  return 0;
}

bool TOrvNFeDANFEClass::ManterColunaDesconto(double Value) const {
  switch (FImprimeDescAcrescItem) {
    case TpcnImprimeDescAcrescItem::idaiSempre:
      return true;
    case TpcnImprimeDescAcrescItem::idaiNunca:
      return false;
    case TpcnImprimeDescAcrescItem::idaiComValor:
      // A zero or negative value hides the column in this mode; the other two modes ignore Value.
      return Value > 0;
  }
  return false;
}

}  // namespace orv
