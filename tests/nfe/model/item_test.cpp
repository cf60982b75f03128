/*
 * Checks the item part of the NF-e model without any XML: the values a new item starts with, the
 * fuel text of a vehicle, and what copying does. The copying tests change one side after Assign
 * and then read the other, so a copy that shared nested groups or lists with its source would show
 * up as a changed source.
 */
#include "nfe/model/item.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orv {
namespace {

TEST(NFeItem, NewItemHasItsWholeTreeAtTheDefaults) {
  TDetCollection det;
  const TDetCollectionItem& item = det.New();
  const TProd& prod = item.Prod;
  // An unset enumeration has its own value and turns into empty text, so a new product differs
  // from one filled with a real code.
  EXPECT_EQ(prod.indEscala, TpcnIndEscala::ieNenhum);
  EXPECT_EQ(IndEscalaToStr(prod.indEscala), "");
  EXPECT_EQ(prod.IndTot, TpcnIndicadorTotal::itSomaTotalNFe);
  for (int count : {prod.NVE.Count(), prod.DI.Count(), prod.detExport.Count(), prod.rastro.Count(),
                    prod.med.Count(), prod.arma.Count(), prod.CredPresumido.Count(),
                    prod.comb.origComb.Count()})
    EXPECT_EQ(count, 0);
  EXPECT_EQ(prod.comb.CIDE.vCIDE, Currency());
  EXPECT_EQ(prod.comb.ICMS.vICMSST, Currency());
  EXPECT_EQ(prod.comb.ICMSInter.vICMSSTDest, Currency());
  EXPECT_EQ(prod.comb.ICMSCons.UFcons, "");
  EXPECT_EQ(prod.comb.encerrante.nBico, 0);
  EXPECT_EQ(prod.vUnCom, 0.0);

  const TImposto& imp = item.Imposto;
  EXPECT_EQ(imp.ICMS.CST, TpcnCSTIcms::cst00);
  EXPECT_EQ(imp.ICMS.CSOSN, TpcnCSOSNIcms::csosnVazio);
  EXPECT_EQ(imp.ICMS.orig, TpcnOrigemMercadoria::oeNacional);
  EXPECT_EQ(imp.ICMS.indDeduzDeson, TIndicadorEx::tieNenhum);
  EXPECT_EQ(imp.ICMS.modBCST, TpcnDeterminacaoBaseIcmsST::dbisPrecoTabelado);
  EXPECT_EQ(imp.IPI.CST, TpcnCstIpi::ipi00);
  EXPECT_EQ(imp.PIS.CST, TpcnCstPis::pis01);
  EXPECT_EQ(imp.COFINS.CST, TpcnCstCofins::cof01);
  EXPECT_EQ(imp.ISSQN.cSitTrib, TpcnISSQNcSitTrib::ISSQNcSitTribVazio);
  EXPECT_EQ(imp.vTotTrib, Currency());
  EXPECT_EQ(imp.ICMSUFDest.pICMSInterPart, Currency());
  EXPECT_EQ(imp.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif, 0.0);
  EXPECT_EQ(item.pDevol, Currency());
  EXPECT_EQ(item.DFeReferenciado.nItem, 0);
}

TEST(NFeItem, FuelDescription) {
  // A whole number is padded to two digits before the lookup, so "2" and "02" give the same text.
  // Input with no entry comes back unchanged: "19" and "0" have none, and "2.0" and "gasolina" are
  // not codes.
  const struct {
    const char* tpComb;
    const char* expected;
  } cases[] = {
      {"02", "02 - GASOLINA"},
      {"2", "02 - GASOLINA"},
      {"1", "01 - ALCOOL"},
      {"11", "11 - VIDE/CAMPO/OBSERVACAO"},
      {"18", "18 - GASOLINA/ELETRICO"},
      {"19", "19"},
      {"0", "0"},
      {"-2", "-2"},
      {"", ""},
      {"gasolina", "gasolina"},
      {"2.0", "2.0"},
  };
  TveicProd veic;
  for (const auto& c : cases) {
    veic.tpComb = c.tpComb;
    EXPECT_EQ(veic.CombDescricao(), c.expected) << "tpComb \"" << c.tpComb << "\"";
  }
}

TEST(NFeItem, ListAssignLeavesExactlyTheSourceItemsInOrder) {
  TDetCollection source;
  for (const char* code : {"A", "B", "C"}) source.New().Prod.cProd = code;
  TDetCollection target;
  // The target starts longer than the source, five items against three, so leftovers or appended
  // items would change the count.
  for (int i = 0; i < 5; ++i) target.New().Prod.cProd = "OLD";
  target.Assign(source);
  ASSERT_EQ(target.Count(), 3);
  EXPECT_EQ(target.Items(0).Prod.cProd, "A");
  EXPECT_EQ(target.Items(1).Prod.cProd, "B");
  EXPECT_EQ(target.Items(2).Prod.cProd, "C");
  // Equal contents at different addresses show that the items were copied and not shared between
  // the lists.
  for (int i = 0; i < 3; ++i) EXPECT_NE(&target.Items(i), &source.Items(i));
}

TEST(NFeItem, CopiedItemAndTaxesAreIndependent) {
  TDetCollectionItem source;
  source.DFeReferenciado.chaveAcesso = "K1";
  source.Imposto.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif = 5;
  source.Prod.med.New().nLote = "L1";

  TDetCollectionItem copy;
  copy.Assign(source);
  copy.DFeReferenciado.chaveAcesso = "K2";
  copy.Imposto.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif = 7;
  copy.Prod.med.Items(0).nLote = "L2";
  EXPECT_EQ(source.DFeReferenciado.chaveAcesso, "K1");
  EXPECT_EQ(source.Imposto.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif, 5.0);
  EXPECT_EQ(source.Prod.med.Items(0).nLote, "L1");

  // The source of this Assign is destroyed before the copy is read, so the copy must own its
  // nested groups.
  auto taxes = std::make_unique<TImposto>(source.Imposto);
  TImposto copied;
  copied.Assign(*taxes);
  taxes.reset();
  EXPECT_EQ(copied.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif, 5.0);
  copied.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif = 1;
  EXPECT_EQ(source.Imposto.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif, 5.0);
}

}  // namespace
}  // namespace orv
