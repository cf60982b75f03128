// The tax groups of the product lines and the document totals, field by field on the fixture
// invoices: every ICMS situation, IPI, import tax, ISSQN, PIS and COFINS, returned goods, the
// destination state's share of a sale to a consumer in another state, and the totals.

#include "operations/builder/gera_nfe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/time/date_time.h"
#include "tests/operations/nfe_fixture.h"

namespace orv {
namespace {

using test::Alteracao;
using test::ModulosNFe;
using test::Moeda;

const TICMS& ICMS(const TNFe& nfe, int linha) {
  return nfe.Det[linha - 1].Imposto.ICMS;
}

TEST(GeraNFeImpostosTest, SituationsOfTheNormalRegime) {
  using enum TpcnCSTIcms;
  struct Row {
    int linha;
    TpcnCSTIcms cst;
    double vBC, pICMS, vICMS, pRedBC;
    TpcnDeterminacaoBaseIcmsST modBCST;
    double pMVAST, vBCST, vICMSST;
  };
  using enum TpcnDeterminacaoBaseIcmsST;
  const Row rows[] = {
      {1, cst00, 100, 12, 12, 0, dbisMargemValorAgregado, 0, 0, 0},
      {2, cst10, 100, 12, 12, 0, dbisMargemValorAgregado, 40, 140, 13.2},
      {3, cst20, 80, 12, 9.6, 20, dbisMargemValorAgregado, 0, 0, 0},
      {4, cst30, 0, 0, 0, 0, dbisPrecoTabelado, 0, 140, 25.2},
      {5, cst40, 0, 0, 0, 0, dbisMargemValorAgregado, 0, 0, 0},
      {6, cst41, 0, 0, 0, 0, dbisMargemValorAgregado, 0, 0, 0},
      {7, cst50, 0, 0, 0, 0, dbisMargemValorAgregado, 0, 0, 0},
      {8, cst51, 100, 12, 8, 0, dbisMargemValorAgregado, 0, 0, 0},
      {9, cst60, 0, 0, 0, 0, dbisMargemValorAgregado, 0, 0, 0},
      {10, cst61, 0, 0, 0, 0, dbisMargemValorAgregado, 0, 0, 0},
      {11, cst70, 90, 12, 10.8, 10, dbisMargemValorAgregado, 40, 126, 11.88},
      {12, cst90, 100, 4, 4, 0, dbisMargemValorAgregado, 0, 0, 0},
  };
  ModulosNFe m;
  const TNFe& nfe = m.Monta(108);
  ASSERT_EQ(nfe.Det.Count(), 12);
  EXPECT_EQ(nfe.Emit.CRT, TpcnCRT::crtRegimeNormal);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.linha);
    const TICMS& icms = ICMS(nfe, row.linha);
    EXPECT_EQ(icms.CST, row.cst);
    EXPECT_EQ(icms.CSOSN, TpcnCSOSNIcms::csosnVazio);
    EXPECT_EQ(icms.modBC, TpcnDeterminacaoBaseIcms::dbiValorOperacao);
    EXPECT_EQ(icms.vBC, Moeda(row.vBC));
    EXPECT_EQ(icms.pICMS, Moeda(row.pICMS));
    EXPECT_EQ(icms.vICMS, Moeda(row.vICMS));
    EXPECT_EQ(icms.pRedBC, Moeda(row.pRedBC));
    EXPECT_EQ(icms.modBCST, row.modBCST);
    EXPECT_EQ(icms.pMVAST, Moeda(row.pMVAST));
    EXPECT_EQ(icms.vBCST, Moeda(row.vBCST));
    EXPECT_EQ(icms.vICMSST, Moeda(row.vICMSST));
    // Only the Simples Nacional has a credit.
    EXPECT_EQ(icms.pCredSN, Currency{});
  }
  EXPECT_EQ(ICMS(nfe, 12).orig, TpcnOrigemMercadoria::oeEstrangeiraImportacaoDireta);
  EXPECT_EQ(ICMS(nfe, 1).orig, TpcnOrigemMercadoria::oeNacional);

  // Deferral: 18 of operation, 6 deferred, a third of it.
  const TICMS& diferido = ICMS(nfe, 8);
  EXPECT_EQ(diferido.vICMSOp, Moeda(12));
  EXPECT_EQ(diferido.vICMSDif, Moeda(4));
  EXPECT_EQ(diferido.pDif, Moeda(33.3333));

  // A final consumer: effective ICMS at the rate of the line's rule, no retained ST.
  const TICMS& retido = ICMS(nfe, 9);
  EXPECT_EQ(retido.pRedBCEfet, Currency{});
  EXPECT_EQ(retido.vBCEfet, Moeda(100));
  EXPECT_EQ(retido.pICMSEfet, Moeda(18));
  EXPECT_EQ(retido.vICMSEfet, Moeda(18));
  EXPECT_EQ(retido.vBCSTRet, Currency{});

  // Single phase to a final consumer: the fuel's quantity, the retained values cleared.
  const TICMS& monofasico = ICMS(nfe, 10);
  EXPECT_EQ(monofasico.qBCMonoRet, Moeda(10));
  EXPECT_EQ(monofasico.vICMSMonoRet, Currency{});
  EXPECT_EQ(monofasico.pICMSEfet, Currency{});  // its line has no tax rule
  EXPECT_EQ(nfe.Total.ICMSTot.qBCMonoRet, Moeda(10));
}

TEST(GeraNFeImpostosTest, DeferralAndRetainedValuesByTheirFormulas) {
  struct Row {
    std::vector<std::string> alteracoes;
    double vICMSOp, vICMSDif, pDif;
  };
  // BASEICMS 100, ALIQUOTAICMS 18, VALORICMS 12 (the worked example); no base or no rate: no
  // percentage instead of a division by zero.
  const Row rows[] = {
      {{"UPDATE NF_PRODUTOS SET ALIQUOTAICMS = 18, VALORICMS = 12 WHERE CODIGO = 77"},
       18,
       6,
       33.3333},
      {{"UPDATE NF_PRODUTOS SET BASEICMS = 0, VALORICMS = 0 WHERE CODIGO = 77"}, 0, 0, 0},
      {{"UPDATE NF_PRODUTOS SET ALIQUOTAICMS = 0, VALORICMS = 0 WHERE CODIGO = 77"}, 0, 0, 0},
      // Halves to even when stored: 2 / 3 of 0.0003 of operation.
      {{"UPDATE NF_PRODUTOS SET BASEICMS = 0.015, ALIQUOTAICMS = 2, VALORICMS = 0.0001 WHERE "
        "CODIGO = 77"},
       0.0003,
       0.0002,
       66.6667},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.alteracoes[0]);
    ModulosNFe m;
    Alteracao alterada(m.connection, row.alteracoes);
    const TICMS& icms = ICMS(m.Monta(108), 8);
    EXPECT_EQ(icms.vICMSOp, Moeda(row.vICMSOp));
    EXPECT_EQ(icms.vICMSDif, Moeda(row.vICMSDif));
    EXPECT_EQ(icms.pDif, Moeda(row.pDif));
  }

  // Retained ST of a reseller: per unit times the quantity.
  ModulosNFe m;
  Alteracao revenda(m.connection,
                    {"UPDATE PESSOAS SET CONSUMIDORFINAL = 0 WHERE CODIGO = 17",
                     "UPDATE NF_PRODUTOS SET QUANTIDADE = 2.5, QUANTIDADETRIBUTAVEL = 2.5, "
                     "VALORUNITARIO = 40, BASESTRETIDO = 33.3333, ALIQUOTASTRETIRDO = 18, "
                     "VALORICMSSUBISTITUTO = 6.0001, VALORICMSSTRETIDO = 15 WHERE CODIGO = 78"});
  const TNFe& nfe = m.Monta(108);
  const TICMS& retido = ICMS(nfe, 9);
  EXPECT_EQ(retido.vBCSTRet, Moeda(83.3332));  // 83.33325 to even
  EXPECT_EQ(retido.pST, Moeda(18));
  EXPECT_EQ(retido.vICMSSubstituto, Moeda(15.0002));  // 15.00025 to even
  EXPECT_EQ(retido.vICMSSTRet, Moeda(15));
  EXPECT_EQ(retido.pICMSEfet, Currency{});
  // Single phase for a reseller: the retained quantity and value, not added to the total.
  const TICMS& monofasico = ICMS(nfe, 10);
  EXPECT_EQ(monofasico.qBCMonoRet, Currency{});
  EXPECT_EQ(nfe.Total.ICMSTot.qBCMonoRet, Currency{});
}

TEST(GeraNFeImpostosTest, SituationsOfTheSimplesNacional) {
  using enum TpcnCSOSNIcms;
  const TpcnCSOSNIcms esperados[] = {csosn101, csosn102, csosn103, csosn201, csosn202,
                                     csosn203, csosn300, csosn400, csosn500, csosn900};
  ModulosNFe m;
  const TNFe& nfe = m.Monta(100);
  for (int linha = 1; linha <= 10; ++linha) {
    SCOPED_TRACE(linha);
    const TICMS& icms = ICMS(nfe, linha);
    EXPECT_EQ(icms.CSOSN, esperados[linha - 1]);
    EXPECT_EQ(icms.CST, TpcnCSTIcms::cst00);  // left as it was
    EXPECT_EQ(icms.pCredSN, Moeda(1.25));
  }
  // The credit: BASEICMS x 1.25 %, kept with four decimals.
  EXPECT_EQ(ICMS(nfe, 1).vCredICMSSN, Moeda(0.5625));
  EXPECT_EQ(ICMS(nfe, 10).vCredICMSSN, Moeda(0.1188));
  // A buyer who resells gets the ST retained earlier.
  const TICMS& retido = ICMS(nfe, 9);
  EXPECT_EQ(retido.vBCSTRet, Moeda(100));
  EXPECT_EQ(retido.pST, Moeda(18));
  EXPECT_EQ(retido.vICMSSubstituto, Moeda(12));
  EXPECT_EQ(retido.vICMSSTRet, Moeda(18));
  EXPECT_EQ(ICMS(nfe, 4).modBCST, TpcnDeterminacaoBaseIcmsST::dbisMargemValorAgregado);
  EXPECT_EQ(ICMS(nfe, 4).pMVAST, Moeda(40));
  EXPECT_EQ(ICMS(nfe, 5).modBCST, TpcnDeterminacaoBaseIcmsST::dbisPrecoTabelado);
}

TEST(GeraNFeImpostosTest, CodesOutsideTheirTables) {
  struct Row {
    std::string alteracao;
    TpcnCSTIcms cst;
    TpcnOrigemMercadoria orig;
    TpcnDeterminacaoBaseIcms modBC;
    TpcnDeterminacaoBaseIcmsST modBCST;
  };
  using O = TpcnOrigemMercadoria;
  using B = TpcnDeterminacaoBaseIcms;
  using S = TpcnDeterminacaoBaseIcmsST;
  const Row rows[] = {
      // Not a number, or NULL: CST 90.
      {"UPDATE NF_PRODUTOS SET CSTICMS = 'X' WHERE CODIGO = 70", TpcnCSTIcms::cst90, O::oeNacional,
       B::dbiValorOperacao, S::dbisMargemValorAgregado},
      {"UPDATE NF_PRODUTOS SET CSTICMS = NULL WHERE CODIGO = 70", TpcnCSTIcms::cst90, O::oeNacional,
       B::dbiValorOperacao, S::dbisMargemValorAgregado},
      // A number outside the table leaves the CST; an origin that is no number is 0, one outside
      // 0..8 leaves it; bases outside their tables leave them.
      {"UPDATE NF_PRODUTOS SET CSTICMS = '02', ORIGEM_CST = 'A', TIPOBCICMS = 7, TIPOBCICMSST = 9 "
       "WHERE CODIGO = 70",
       TpcnCSTIcms::cst00, O::oeNacional, B::dbiMargemValorAgregado, S::dbisPrecoTabelado},
      {"UPDATE NF_PRODUTOS SET ORIGEM_CST = '8', TIPOBCICMS = 0, TIPOBCICMSST = 5 WHERE CODIGO = "
       "70",
       TpcnCSTIcms::cst00, O::oeNacionalConteudoImportacaoSuperior70, B::dbiMargemValorAgregado,
       S::dbisPauta},
      {"UPDATE NF_PRODUTOS SET ORIGEM_CST = '9', TIPOBCICMSST = -1 WHERE CODIGO = 70",
       TpcnCSTIcms::cst00, O::oeNacional, B::dbiValorOperacao, S::dbisMargemValorAgregado},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.alteracao);
    ModulosNFe m;
    Alteracao alterada(m.connection, {row.alteracao});
    const TICMS& icms = ICMS(m.Monta(108), 1);
    EXPECT_EQ(icms.CST, row.cst);
    EXPECT_EQ(icms.orig, row.orig);
    EXPECT_EQ(icms.modBC, row.modBC);
    EXPECT_EQ(icms.modBCST, row.modBCST);
    EXPECT_EQ(icms.pMVAST, Currency{});
  }
}

// Each line takes the destination rate of its own rule, not the first rule of the invoice.
TEST(GeraNFeImpostosTest, EffectiveRateOfEachLinesRule) {
  ModulosNFe m;
  const TNFe& nfce = m.Monta(103);
  EXPECT_EQ(ICMS(nfce, 1).pICMSEfet, Moeda(18));
  EXPECT_EQ(ICMS(nfce, 1).vBCEfet, Moeda(222.35));
  EXPECT_EQ(ICMS(nfce, 1).vICMSEfet, Moeda(40.023));
  EXPECT_EQ(ICMS(nfce, 2).pICMSEfet, Moeda(12));
  EXPECT_EQ(ICMS(nfce, 2).vICMSEfet, Moeda(15.6));
  // CSOSN 102 has none.
  EXPECT_EQ(ICMS(nfce, 3).pICMSEfet, Currency{});
}

TEST(GeraNFeImpostosTest, IPIImportTaxServicesAndContributions) {
  ModulosNFe m;
  const TNFe& nfe = m.Monta(100);
  const TImposto& tributado = nfe.Det[0].Imposto;
  EXPECT_EQ(tributado.IPI.CST, TpcnCstIpi::ipi50);
  EXPECT_EQ(tributado.IPI.clEnq, "00000");
  EXPECT_EQ(tributado.IPI.cEnq, "999");
  EXPECT_EQ(tributado.IPI.vBC, Moeda(45));
  EXPECT_EQ(tributado.IPI.pIPI, Moeda(10));
  EXPECT_EQ(tributado.IPI.vIPI, Moeda(4.5));
  EXPECT_EQ(nfe.Det[1].Imposto.IPI.CST, TpcnCstIpi::ipi52);
  EXPECT_EQ(nfe.Det[1].Imposto.IPI.cEnq, "301");
  EXPECT_EQ(nfe.Det[2].Imposto.IPI.CST, TpcnCstIpi::ipi99);

  // PIS and COFINS carry both forms; 05 adds the substitution group in one form.
  EXPECT_EQ(tributado.PIS.CST, TpcnCstPis::pis01);
  EXPECT_EQ(tributado.PIS.vBC, Moeda(45));
  EXPECT_EQ(tributado.PIS.pPIS, Moeda(0.65));
  EXPECT_EQ(tributado.PIS.qBCProd, Moeda(45));
  EXPECT_EQ(tributado.PIS.vAliqProd, Moeda(0.65));
  EXPECT_EQ(tributado.PIS.vPIS, Moeda(0.29));
  EXPECT_EQ(tributado.COFINS.CST, TpcnCstCofins::cof01);
  EXPECT_EQ(tributado.COFINS.vCOFINS, Moeda(1.35));
  EXPECT_EQ(tributado.PISST, TPISST{});
  EXPECT_EQ(nfe.Det[1].Imposto.PIS.CST, TpcnCstPis::pis03);
  const TImposto& substituicao = nfe.Det[2].Imposto;
  EXPECT_EQ(substituicao.PIS.CST, TpcnCstPis::pis05);
  EXPECT_EQ(substituicao.PISST.vBc, Moeda(10));
  EXPECT_EQ(substituicao.PISST.pPis, Moeda(0.65));
  EXPECT_EQ(substituicao.PISST.vPIS, Moeda(0.07));
  EXPECT_EQ(substituicao.PISST.qBCProd, Currency{});
  EXPECT_EQ(substituicao.COFINSST.vBC, Moeda(10));
  EXPECT_EQ(substituicao.COFINSST.pCOFINS, Moeda(3));
  EXPECT_EQ(substituicao.COFINSST.vCOFINS, Moeda(0.3));

  // The service line: ISSQN instead of ICMS, IPI and II.
  const TImposto& servico = nfe.Det[10].Imposto;
  EXPECT_EQ(servico.ISSQN.cSitTrib, TpcnISSQNcSitTrib::ISSQNcSitTribNORMAL);
  EXPECT_EQ(servico.ISSQN.vBC, Moeda(80));
  EXPECT_EQ(servico.ISSQN.vAliq, Moeda(5));
  EXPECT_EQ(servico.ISSQN.vISSQN, Moeda(4));
  EXPECT_EQ(servico.ISSQN.cMunFG, 4106902);
  EXPECT_EQ(servico.ISSQN.cListServ, "14.01");
  EXPECT_EQ(servico.ICMS, TICMS{});
  EXPECT_EQ(servico.IPI, TIPI{});
  EXPECT_EQ(servico.II, TII{});

  // Import tax of an import; the NFC-e has no IPI.
  const TII& ii = m.Monta(102).Det[0].Imposto.II;
  EXPECT_EQ(ii.vBc, Moeda(150000));
  EXPECT_EQ(ii.vDespAdu, Moeda(1000));
  EXPECT_EQ(ii.vII, Moeda(21000));
  EXPECT_EQ(m.Documento().Total.ICMSTot.vII, Moeda(21000));
  EXPECT_EQ(m.Monta(103).Det[0].Imposto.IPI, TIPI{});

  // A CST of PIS that is no number is 04.
  Alteracao texto(m.connection, {"UPDATE NF_PRODUTOS SET CSTPIS = 'XX' WHERE CODIGO = 1"});
  EXPECT_EQ(m.Monta(100).Det[0].Imposto.PIS.CST, TpcnCstPis::pis04);
}

TEST(GeraNFeImpostosTest, ReturnedGoodsWithoutIndustry) {
  ModulosNFe m;
  const TNFe& devolucao = m.Monta(105);
  EXPECT_EQ(devolucao.Ide.finNFe, TpcnFinalidadeNFe::fnDevolucao);
  EXPECT_EQ(devolucao.Det[0].pDevol, Moeda(100));
  EXPECT_EQ(devolucao.Det[0].vIPIDevol, Moeda(1.35));
  EXPECT_EQ(devolucao.Det[0].Imposto.IPI, TIPI{});
  EXPECT_EQ(devolucao.Total.ICMSTot.vIPIDevol, Moeda(1.35));
  EXPECT_EQ(devolucao.Total.ICMSTot.vIPI, Currency{});

  // An industry returns the IPI in its own group.
  Alteracao industria(m.connection, {"UPDATE CONFIG_EMISSORELETRONICO SET INDUSTRIA = 1"});
  const TNFe& industrial = m.Monta(105);
  EXPECT_EQ(industrial.Det[0].pDevol, Currency{});
  EXPECT_EQ(industrial.Det[0].Imposto.IPI.vIPI, Moeda(1.35));
  EXPECT_EQ(industrial.Total.ICMSTot.vIPI, Moeda(1.35));
  EXPECT_EQ(industrial.Total.ICMSTot.vIPIDevol, Currency{});
}

TEST(GeraNFeImpostosTest, ShareOfTheDestinationState) {
  struct Row {
    std::string alteracao;
    double vBCUFDest, pFCPUFDest, pICMSUFDest, pICMSInter, vFCPUFDest, vICMSUFDest;
  };
  const std::string linha =
      "UPDATE NF_PRODUTOS SET ALIQUOTAUFDESTINO = 18, ALIQUOTAFUNDOPROBREZA = 2, VALORICMS = 120";
  const Row rows[] = {
      {linha + ", BASEICMS = 1000, VALORIPI = 0, BASEUFDESTINO = 0 WHERE CODIGO = 70", 1000, 2, 18,
       12, 20, 60},
      // Half the base: 90 of destination ICMS under the 120 of the line.
      {linha + ", BASEICMS = 1000, VALORIPI = 0, BASEUFDESTINO = 50 WHERE CODIGO = 70", 500, 2, 18,
       12, 10, 0},
      // The IPI enters a reduced base.
      {linha + ", BASEICMS = 1000, VALORIPI = 100, BASEUFDESTINO = 50 WHERE CODIGO = 70", 550, 2,
       18, 12, 11, 0},
      // Negative bases and rates are 0.
      {linha + ", BASEICMS = -10, VALORIPI = 0, BASEUFDESTINO = 0 WHERE CODIGO = 70", 0, 2, 18, 12,
       0, 0},
      {"UPDATE NF_PRODUTOS SET BASEICMS = 1000, ALIQUOTAUFDESTINO = -18, ALIQUOTAFUNDOPROBREZA = "
       "-2 "
       "WHERE CODIGO = 70",
       1000, 0, 0, 12, 0, 0},
      // Imported goods: 4 %.
      {linha + ", BASEICMS = 1000, ORIGEM_CST = '1' WHERE CODIGO = 70", 1000, 2, 18, 4, 20, 60},
      // Two decimals, halves to even: 2 % of 0.25 is 0.005.
      {"UPDATE NF_PRODUTOS SET BASEICMS = 0.25, VALORICMS = 0 WHERE CODIGO = 70", 0.25, 2, 18, 12,
       0, 0.04},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.alteracao);
    ModulosNFe m;
    Alteracao alterada(m.connection, {row.alteracao});
    const TICMSUFDest& dest = m.Monta(108).Det[0].Imposto.ICMSUFDest;
    EXPECT_EQ(dest.vBCUFDest, Moeda(row.vBCUFDest));
    EXPECT_EQ(dest.pFCPUFDest, Moeda(row.pFCPUFDest));
    EXPECT_EQ(dest.pICMSUFDest, Moeda(row.pICMSUFDest));
    EXPECT_EQ(dest.pICMSInter, Moeda(row.pICMSInter));
    EXPECT_EQ(dest.pICMSInterPart, Moeda(100));
    EXPECT_EQ(dest.vFCPUFDest, Moeda(row.vFCPUFDest));
    EXPECT_EQ(dest.vICMSUFDest, Moeda(row.vICMSUFDest));
    EXPECT_EQ(dest.vICMSUFRemet, Currency{});
  }

  // The document's sums.
  ModulosNFe m;
  const TICMSTot& tot = m.Monta(108).Total.ICMSTot;
  EXPECT_EQ(tot.vFCPUFDest, Moeda(11.4));
  EXPECT_EQ(tot.vICMSUFDest, Moeda(46.2));
  EXPECT_EQ(tot.vICMSUFRemet, Currency{});
}

// The destination state's part by year; from 2019 on it takes it all (the group stays written
// after 2026, when the totals carry the difference).
TEST(GeraNFeImpostosTest, ShareByYear) {
  const std::pair<int, double> anos[] = {{2016, 0},   {2017, 60},  {2018, 80}, {2019, 100},
                                         {2026, 100}, {2027, 100}, {2035, 100}};
  for (const auto& [ano, partilha] : anos) {
    SCOPED_TRACE(ano);
    ModulosNFe m;
    m.clock.Set(EncodeDateTime(ano, 3, 1, 12, 0, 0));
    EXPECT_EQ(m.Monta(108).Det[0].Imposto.ICMSUFDest.pICMSInterPart, Moeda(partilha));
  }
}

TEST(GeraNFeImpostosTest, NoShareOutsideASaleToAConsumerWithoutRegistration) {
  const std::vector<std::string> casos[] = {
      {"UPDATE PESSOAS SET CONSUMIDORFINAL = 0 WHERE CODIGO = 17"},
      {"UPDATE PESSOAS SET CONTRIBUINTEICMS = 1, PESSOAFISICAJURIDICA = 'J', RGIE = "
       "'110042490114', CPFCNPJ = '11444777000161' WHERE CODIGO = 17"},
      {"UPDATE PESSOAS SET CIDADE = 1 WHERE CODIGO = 17",
       "UPDATE NF_PRODUTOS SET CFOP = '5102' WHERE IDNF = 108"},
      {"UPDATE NF SET TIPO = 'EP' WHERE CODIGO = 108"},
      {"UPDATE NF_PRODUTOS SET VALORISS = NULL WHERE CODIGO = 70"},
  };
  for (const std::vector<std::string>& caso : casos) {
    SCOPED_TRACE(caso[0]);
    ModulosNFe m;
    Alteracao alterada(m.connection, caso);
    EXPECT_EQ(m.Monta(108).Det[0].Imposto.ICMSUFDest, TICMSUFDest{});
  }
}

TEST(GeraNFeImpostosTest, Totals) {
  ModulosNFe m;
  const TICMSTot& tot = m.Monta(100).Total.ICMSTot;
  EXPECT_EQ(tot.vBC, Moeda(9.5));
  EXPECT_EQ(tot.vICMS, Moeda(1.14));
  EXPECT_EQ(tot.vBCST, Moeda(56));
  EXPECT_EQ(tot.vST, Moeda(2.88));
  EXPECT_EQ(tot.vProd, Moeda(319.6));
  EXPECT_EQ(tot.vFrete, Moeda(2.5));
  EXPECT_EQ(tot.vSeg, Moeda(0.75));
  EXPECT_EQ(tot.vDesc, Moeda(1.5));
  EXPECT_EQ(tot.vICMSDeson, Currency{});
  EXPECT_EQ(tot.vIPI, Moeda(4.5));
  EXPECT_EQ(tot.vPIS, Moeda(0.59));
  EXPECT_EQ(tot.vCOFINS, Moeda(2.85));
  EXPECT_EQ(tot.vOutro, Moeda(0.12));
  EXPECT_EQ(tot.vNF, Moeda(328.85));
  EXPECT_EQ(tot.vTotTrib, Currency{});  // not a final consumer
  EXPECT_EQ(m.Documento().Total.ISSQNtot, TISSQNtot{});

  // SUFRAMA: the discount is relieved ICMS.
  const TNFe& suframa = m.Monta(104);
  EXPECT_EQ(suframa.Total.ICMSTot.vICMSDeson, Moeda(36));
  EXPECT_EQ(suframa.Total.ICMSTot.vDesc, Currency{});
  EXPECT_EQ(ICMS(suframa, 1).motDesICMS, TpcnMotivoDesoneracaoICMS::mdiSuframa);
  EXPECT_EQ(ICMS(suframa, 1).vICMSDeson, Moeda(36));
  EXPECT_EQ(ICMS(suframa, 2).vICMSDeson, Currency{});

  // The cover charge joins the other charges; the approximate taxes of a final consumer.
  const TICMSTot& nfce = m.Monta(103).Total.ICMSTot;
  EXPECT_EQ(nfce.vOutro, Moeda(6));
  EXPECT_EQ(nfce.vTotTrib, Moeda(107.98));

  // Without a product total the lines' sum.
  {
    Alteracao semTotal(m.connection, {"UPDATE NF SET VALORPRODUTO = NULL WHERE CODIGO = 100"});
    EXPECT_EQ(m.Monta(100).Total.ICMSTot.vProd, Moeda(319.6));
  }
  // No other charges: every line's cleared.
  {
    Alteracao semOutros(m.connection, {"UPDATE NF SET VALOROUTROS = 0 WHERE CODIGO = 100"});
    const TNFe& nfe = m.Monta(100);
    EXPECT_EQ(nfe.Total.ICMSTot.vOutro, Currency{});
    EXPECT_EQ(nfe.Det[0].Prod.vOutro, Currency{});
  }
  // Services with ISS: their totals, and no product value.
  {
    Alteracao iss(m.connection, {"UPDATE NF SET VALORISS = 4, BASEISS = 80 WHERE CODIGO = 100"});
    const TNFe& nfe = m.Monta(100);
    const TISSQNtot& servicos = nfe.Total.ISSQNtot;
    EXPECT_EQ(servicos.vISS, Moeda(4));
    EXPECT_EQ(servicos.vBC, Moeda(80));
    EXPECT_EQ(servicos.vServ, Moeda(81.5));
    EXPECT_EQ(servicos.cRegTrib, TpcnRegTribISSQN::RTISSMEEPP);
    EXPECT_EQ(servicos.dCompet, EncodeDateTime(2024, 6, 10, 15, 45, 30));
    EXPECT_EQ(nfe.Total.ICMSTot.vProd, Currency{});
  }
}

TEST(GeraNFeImpostosTest, RequiredTaxColumnsStopTheBuild) {
  const std::pair<const char*, const char*> casos[] = {
      {"UPDATE NF_PRODUTOS SET BASEICMS = NULL WHERE CODIGO = 70", "BASEICMS"},
      {"UPDATE NF_PRODUTOS SET ORIGEM_CST = NULL WHERE CODIGO = 70", "ORIGEM_CST"},
      {"UPDATE NF_PRODUTOS SET CSTIPI = NULL WHERE CODIGO = 70", "CSTIPI"},
      {"UPDATE NF_PRODUTOS SET VALORIOF = NULL WHERE CODIGO = 70", "VALORIOF"},
      {"UPDATE NF_PRODUTOS SET ALIQUOTACOFINS = NULL WHERE CODIGO = 70", "ALIQUOTACOFINS"},
      {"UPDATE NF_PRODUTOS SET BASEUFDESTINO = NULL WHERE CODIGO = 70", "BASEUFDESTINO"},
      {"UPDATE NF_PRODUTOS SET CORINGAICMSST = NULL WHERE CODIGO = 71", "CORINGAICMSST"},
      {"UPDATE NF_PRODUTOS SET BASESTRETIDO = NULL WHERE CODIGO = 9", "BASESTRETIDO"},
  };
  for (const auto& [alteracao, coluna] : casos) {
    const int id = std::string(alteracao).find("= 9") != std::string::npos ? 100 : 108;
    const std::string falha = test::FalhaAoMontar(id, alteracao);
    EXPECT_NE(falha.find(coluna), std::string::npos) << alteracao << ": " << falha;
  }
  // Columns a line does not use may be NULL.
  EXPECT_EQ(test::FalhaAoMontar(108, "UPDATE NF_PRODUTOS SET BASEISS = NULL WHERE CODIGO = 70"),
            "");
}

}  // namespace
}  // namespace orv
