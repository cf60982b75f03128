// The product lines of a built document, field by field on the fixture invoices in an embedded
// database: product fields, GTIN, units and unit values, other charges and discounts, the item
// text, import declarations, order references, export details, fuel and approximate taxes.

#include "operations/builder/gera_nfe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dfe/text/format_float.h"
#include "dfe/time/date_time.h"
#include "platform/db/script.h"
#include "tests/operations/nfe_fixture.h"
#include "tests/support/large_database.h"

namespace orv {
namespace {

using test::Alteracao;
using test::ModulosNFe;
using test::Moeda;

// A unit value as the layout carries it: ten decimals.
std::string Dez(double valor) {
  return FormatFixed(valor, 10);
}

TEST(GeraNFeItensTest, LinesOfASaleFieldByField) {
  struct Row {
    std::string cProd, xProd, CFOP, uCom;
    double qCom;
    std::string vUnCom;
    double vProd;
    std::string cEAN, uTrib;
    double qTrib;
    std::string vUnTrib;
    double vFrete, vSeg, vDesc, vOutro;
    std::string CEST, cBenef, infAdProd;
  };
  const Row rows[] = {
      // Charges, discounts (DESCONTOS + DESCONTO_RATEIO), OUTROS to two decimals half to even;
      // the text: volume, area, OBS, OBSITEM.
      {"1", "REFRIGERANTE LATA 350ML", "6102", "UN", 10, "4.5000000000", 45, "7891000315507", "UN",
       10, "4.5000000000", 2.5, 0.75, 1.5, 0.12, "0300700", "PR800001",
       "Largura: 3,00 Comprimento: 4,00 Profundidade: 5,00  Comprimento: 2,50 Altura: 1.234,50 "
       "GELADO LOTE 42"},
      // 3.333 x 3 misses 10.05 by more than a cent: 10.05 / 3.
      {"2", "BALA DE GOMA", "6102", "UN", 3, "3.3500000000", 10.05, "96385074", "UN", 3,
       "3.3500000000", 0, 0, 0, 0, "", "", ""},
      // A large tributary quantity in another unit keeps ten decimals.
      {"3", "CAIXA DE PARAFUSOS", "6102", "CX", 2, "5.0000000000", 10, "036000291452", "G", 3000000,
       "0.0000033333", 0, 0, 0, 0, "", "", ""},
      {"4", "FARDO DE LATAS", "6102", "FD", 1, "30.0000000000", 30, "17891000315504", "UN", 24,
       "1.2500000000", 0, 0, 0, 0, "", "", ""},
      // 3.333 x 3 is within a cent of 10.00.
      {"5", "PRODUTO SEM CODIGO", "6102", "UN", 3, "3.3330000000", 10, "SEM GTIN", "UN", 3,
       "3.3330000000", 0, 0, 0, 0, "", "", ""},
      {"6", "PRODUTO COM DIGITO ERRADO", "6102", "UN", 1, "2.0000000000", 2, "SEM GTIN", "UN", 1,
       "2.0000000000", 0, 0, 0, 0, "", "", ""},
      {"7", "PRODUTO COM CODIGO CURTO", "6102", "UN", 1, "2.0000000000", 2, "SEM GTIN", "UN", 1,
       "2.0000000000", 0, 0, 0, 0, "", "", ""},
      // A cheap unit value is written.
      {"14", "PARAFUSO MICRO", "6102", "UN", 3, "0.3500000000", 1.05, "SEM GTIN", "UN", 3,
       "0.3500000000", 0, 0, 0, 0, "", "", ""},
      {"15", "AREIA LAVADA", "6102", "M3", 1, "120.0000000000", 120, "SEM GTIN", "G", 1500000,
       "0.0000800000", 0, 0, 0, 0, "", "", ""},
      // One unit whose unit value misses the total: the total.
      {"14", "PARAFUSO MICRO", "6102", "UN", 1, "9.5000000000", 9.5, "SEM GTIN", "UN", 1,
       "9.5000000000", 0, 0, 0, 0, "", "", ""},
      // A line with ISS is a service.
      {"11", "INSTALACAO DE EQUIPAMENTO", "6933", "SERV", 1, "80.0000000000", 80, "SEM GTIN",
       "SERV", 1, "80.0000000000", 0, 0, 0, 0, "", "", ""},
  };
  ModulosNFe m;
  const TNFe& nfe = m.Monta(100);
  ASSERT_EQ(nfe.Det.Count(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < nfe.Det.Count(); ++i) {
    SCOPED_TRACE(i + 1);
    const Row& row = rows[i];
    const TDetCollectionItem& det = nfe.Det[i];
    const TProd& prod = det.Prod;
    EXPECT_EQ(prod.nItem, i + 1);
    EXPECT_EQ(prod.cProd, row.cProd);
    EXPECT_EQ(prod.indEscala, TpcnIndEscala::ieNenhum);
    EXPECT_EQ(prod.xProd, row.xProd);
    EXPECT_EQ(prod.NCM, "22021000");
    EXPECT_EQ(prod.EXTIPI, "");
    EXPECT_EQ(prod.CFOP, row.CFOP);
    EXPECT_EQ(prod.uCom, row.uCom);
    EXPECT_EQ(prod.qCom, Moeda(row.qCom));
    EXPECT_EQ(Dez(prod.vUnCom), row.vUnCom);
    EXPECT_EQ(prod.vProd, Moeda(row.vProd));
    EXPECT_EQ(prod.cEAN, row.cEAN);
    EXPECT_EQ(prod.cEANTrib, row.cEAN);
    EXPECT_EQ(prod.uTrib, row.uTrib);
    EXPECT_EQ(prod.qTrib, Moeda(row.qTrib));
    EXPECT_EQ(Dez(prod.vUnTrib), row.vUnTrib);
    EXPECT_EQ(prod.vFrete, Moeda(row.vFrete));
    EXPECT_EQ(prod.vSeg, Moeda(row.vSeg));
    EXPECT_EQ(prod.vDesc, Moeda(row.vDesc));
    EXPECT_EQ(prod.vOutro, Moeda(row.vOutro));
    EXPECT_EQ(prod.CEST, row.CEST);
    EXPECT_EQ(prod.cBenef, row.cBenef);
    EXPECT_EQ(det.infAdProd, row.infAdProd);
    // The invoice's order key, with the line's number.
    EXPECT_EQ(prod.xPed, "PED-4455");
    EXPECT_EQ(prod.nItemPed, std::to_string(i + 1));
    EXPECT_EQ(prod.DI.Count(), 0);
    EXPECT_EQ(prod.detExport.Count(), 0);
    EXPECT_EQ(prod.comb.cProdANP, 0);
    // Not a final consumer: no approximate tax.
    EXPECT_EQ(det.Imposto.vTotTrib, Currency{});
  }
}

// The unit value and the tributary unit value by quantities, units and totals of one line.
TEST(GeraNFeItensTest, UnitValues) {
  struct Row {
    const char* linha;  // columns of NF_PRODUTOS 2 (the product's units: UN and none)
    const char* produto;
    std::string vUnCom, vUnTrib;
  };
  const Row rows[] = {
      {"QUANTIDADE = 2, VALORUNITARIO = 0.5, VALORTOTAL = 1, QUANTIDADETRIBUTAVEL = 2", "",
       "0.5000000000", "0.5000000000"},
      {"QUANTIDADE = 10000, VALORUNITARIO = 0.0001, VALORTOTAL = 1, QUANTIDADETRIBUTAVEL = 10000",
       "", "0.0001000000", "0.0001000000"},
      // No unit value of its own: the total's share.
      {"QUANTIDADE = 4, VALORUNITARIO = 0, VALORTOTAL = 2, QUANTIDADETRIBUTAVEL = 4", "",
       "0.5000000000", "0.5000000000"},
      // Nothing positive to write.
      {"QUANTIDADE = 0, VALORUNITARIO = 0, VALORTOTAL = 0, QUANTIDADETRIBUTAVEL = 0", "",
       "0.0000000000", "0.0000000000"},
      // The total at two decimals, halves to even (10.005 is 10.00): within a cent.
      {"VALORUNITARIO = 3.335, VALORTOTAL = 10.005", "", "3.3350000000", "3.3350000000"},
      // Another tributary unit and quantity: the total's share to ten decimals.
      {"QUANTIDADETRIBUTAVEL = 7", "UNIDADETRIBUTADA = 'KG'", "3.3500000000", "1.4357142857"},
      // The same unit with another quantity still gives the total.
      {"QUANTIDADETRIBUTAVEL = 6", "", "3.3500000000", "1.6750000000"},
      // Another unit with the same quantity keeps the unit value.
      {"", "UNIDADETRIBUTADA = 'KG'", "3.3500000000", "3.3500000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.linha) + " " + row.produto);
    ModulosNFe m;
    std::vector<std::string> comandos;
    if (*row.linha)
      comandos.push_back("UPDATE NF_PRODUTOS SET " + std::string(row.linha) + " WHERE CODIGO = 2");
    comandos.push_back("UPDATE PRODUTOS SET " +
                       std::string(*row.produto ? row.produto : "UNIDADETRIBUTADA = NULL") +
                       " WHERE CODIGO = 2");
    Alteracao alteracao(m.connection, comandos);
    const TProd& prod = m.Monta(100).Det[1].Prod;
    EXPECT_EQ(Dez(prod.vUnCom), row.vUnCom);
    EXPECT_EQ(Dez(prod.vUnTrib), row.vUnTrib);
  }
}

// The emitter's setting puts the management code in front; xProd keeps 120 characters.
TEST(GeraNFeItensTest, DescriptionWithTheManagementCode) {
  ModulosNFe m;
  const std::string longa(115, 'A');
  Alteracao alteracao(m.connection,
                      {"UPDATE CONFIG_EMISSORELETRONICO SET CONCATENACODIGO = 1 WHERE EMPRESA = 1",
                       "UPDATE PRODUTOS SET DESCRICAO = 'ÇÃO " + longa + "' WHERE CODIGO = 3",
                       "UPDATE PRODUTOS SET CODIGOGERENCIAL = 'CX-9' WHERE CODIGO = 3",
                       "UPDATE CONFIG SET NF_CONCATENAMEDIDAOBS = 0 WHERE ID = 1"});
  m.config.AbreConfigEmpresa(1);
  const TNFe& nfe = m.Monta(100);
  EXPECT_EQ(nfe.Det[0].Prod.xProd, "REF-350 - REFRIGERANTE LATA 350ML");
  EXPECT_EQ(nfe.Det[1].Prod.xProd, "BALA DE GOMA");
  EXPECT_EQ(nfe.Det[2].Prod.xProd, "CX-9 - ÇÃO " + longa.substr(0, 109));
  // Without measures the text is OBS and OBSITEM.
  EXPECT_EQ(nfe.Det[0].infAdProd, "GELADO LOTE 42");
}

TEST(GeraNFeItensTest, ImportDeclarationsWithTheirAdditions) {
  ModulosNFe m;
  const TNFe& nfe = m.Monta(102);
  ASSERT_EQ(nfe.Det.Count(), 2);
  EXPECT_EQ(nfe.Det[1].Prod.DI.Count(), 0);
  const TDICollection& dis = nfe.Det[0].Prod.DI;
  // Each declaration once, however many additions it has for the line.
  ASSERT_EQ(dis.Count(), 2);
  const int primeira = dis[0].nDi == "24/0001234-5" ? 0 : 1;
  const TDICollectionItem& di = dis[primeira];
  EXPECT_EQ(di.nDi, "24/0001234-5");
  EXPECT_EQ(di.dDi, EncodeDate(2024, 5, 20));
  EXPECT_EQ(di.xLocDesemb, "PORTO DE SANTOS");
  EXPECT_EQ(di.UFDesemb, "SP");
  EXPECT_EQ(di.dDesemb, EncodeDate(2024, 5, 25));
  EXPECT_EQ(di.cExportador, "EXP-CN-88");
  EXPECT_EQ(di.tpViaTransp, TpcnTipoViaTransp::tvMaritima);
  EXPECT_EQ(di.tpIntermedio, TpcnTipoIntermedio::tiContaOrdem);
  EXPECT_EQ(di.vAFRMM, Moeda(150));
  EXPECT_EQ(di.CNPJ, "12345678000195");
  EXPECT_EQ(di.UFTerceiro, "SP");
  ASSERT_EQ(di.adi.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const TAdiCollectionItem& adi = di.adi[i];
    SCOPED_TRACE(adi.nAdicao);
    ASSERT_TRUE(adi.nAdicao == 1 || adi.nAdicao == 2);
    EXPECT_EQ(adi.nSeqAdi, adi.nAdicao);
    EXPECT_EQ(adi.cFabricante, adi.nAdicao == 1 ? "FAB-SH-01" : "FAB-SH-02");
    EXPECT_EQ(adi.vDescDI, Moeda(adi.nAdicao == 1 ? 10 : 0));
  }
  // Transport and intermediary that are no numbers: road, own account.
  const TDICollectionItem& outra = dis[1 - primeira];
  EXPECT_EQ(outra.nDi, "24/0009876-1");
  EXPECT_EQ(outra.dDi, EncodeDate(2024, 5, 21));
  EXPECT_EQ(outra.xLocDesemb, "PORTO DE PARANAGUA");
  EXPECT_EQ(outra.UFDesemb, "PR");
  EXPECT_EQ(outra.dDesemb, EncodeDate(2024, 5, 27));
  EXPECT_EQ(outra.tpViaTransp, TpcnTipoViaTransp::tvRodoviaria);
  EXPECT_EQ(outra.tpIntermedio, TpcnTipoIntermedio::tiContaPropria);
  EXPECT_EQ(outra.vAFRMM, Currency{});
  EXPECT_EQ(outra.CNPJ, "");
  EXPECT_EQ(outra.UFTerceiro, "");
  ASSERT_EQ(outra.adi.Count(), 1);
  EXPECT_EQ(outra.adi[0].nAdicao, 1);
  EXPECT_EQ(outra.adi[0].nSeqAdi, 1);
  EXPECT_EQ(outra.adi[0].cFabricante, "FAB-SH-03");
  EXPECT_EQ(outra.adi[0].vDescDI, Moeda(2.5));
}

// The declarations of a line are read through indexes also on a database whose indexes were made
// before years of rows (their statistics those of empty tables): the same rows as on a small one,
// no item of another invoice.
TEST(GeraNFeItensTest, ImportDeclarationsAreReadThroughIndexesOnADatabaseOfYears) {
  const test::TempDir pasta;
  const db::ConnectionParams banco =
      test::CompanyParams(pasta, "anos.fdb", test::NotasFiscaisScript());
  db::Connection medidor(banco);
  // A build on modules of its own: its statements planned on the database as it is.
  auto lidas = [&] {
    ModulosNFe m(banco);
    const test::Leituras antes = test::LeiturasDosOutros(medidor);
    EXPECT_EQ(m.Monta(102).Det[0].Prod.DI.Count(), 2);
    test::Leituras lidas = test::Diferenca(test::LeiturasDosOutros(medidor), antes);
    std::erase_if(lidas, [](const auto& t) { return !t.first.starts_with("NF_ADICOES"); });
    return test::Descreve(lidas);
  };
  const std::string pequeno = lidas();
  db::ExecuteScript(medidor, test::AnosDeTrabalho(2000));
  EXPECT_EQ(lidas(), pequeno);
}

TEST(GeraNFeItensTest, ExportDetails) {
  ModulosNFe m;
  Alteracao semChave(m.connection,
                     {"UPDATE NF_PRODUTOS SET CHAVEEXPORTA = NULL WHERE CODIGO = 22"});
  const TNFe& nfe = m.Monta(101);
  ASSERT_EQ(nfe.Det.Count(), 3);
  // Coffee by the sack, taxed by the kilo.
  EXPECT_EQ(nfe.Det[0].Prod.uCom, "SC");
  EXPECT_EQ(nfe.Det[0].Prod.uTrib, "KG");
  EXPECT_EQ(Dez(nfe.Det[0].Prod.vUnTrib), "8.3333333333");
  EXPECT_EQ(nfe.Det[0].Prod.detExport.Count(), 0);
  struct Row {
    int linha;
    std::string nRE, chNFe;
    double qExport;
  };
  const Row rows[] = {
      // Without its own registration the line takes the company's.
      {1, "123456789012", "41240611222333000181550010000099991000099996", 7},
      {2, "998877665544", "", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.linha);
    const TdetExportCollection& detalhes = nfe.Det[row.linha].Prod.detExport;
    ASSERT_EQ(detalhes.Count(), 1);
    EXPECT_EQ(detalhes[0].nDraw, "");
    EXPECT_EQ(detalhes[0].nRE, row.nRE);
    EXPECT_EQ(detalhes[0].chNFe, row.chNFe);
    EXPECT_EQ(detalhes[0].qExport, Moeda(row.qExport));
  }
  // A final consumer abroad gets the approximate tax of every line.
  EXPECT_EQ(nfe.Det[0].Imposto.vTotTrib, Moeda(100.25));
  EXPECT_EQ(nfe.Det[1].Imposto.vTotTrib, Currency{});
}

// Ethanol from a pump, LPG from a tank and an additive with an unknown ANP code; the cover
// charge goes to the last line.
TEST(GeraNFeItensTest, FuelLinesOfAConsumerSale) {
  struct Row {
    int cProdANP;
    std::string descANP;
    double qTemp;
    std::string UFcons;
    double pGLP, vPart;
    std::string xPed, nItemPed;
    double vOutro, vTotTrib;
    std::string vUnCom;
  };
  const Row rows[] = {
      // A pump line names its own record (the digest in MD5 does not fit the order number).
      {810101001, "ETANOL HIDRATADO COMUM", 40.5, "PR", 0, 0, "40", "3", 0, 60.03, "5.4900000000"},
      {210203001, "GLP", 1, "SP", 100, 10, "41", "2", 0, 39, "130.0000000000"},
      // A code outside the table is "OUTROS", not the previous line's description.
      {999999999, "OUTROS", 2, "PR", 0, 0, "", "", 6, 8.95, "12.9000000000"},
  };
  ModulosNFe m;
  // The consumer in another state: LPG is consumed there.
  Alteracao alteracao(m.connection,
                      {"UPDATE PESSOAS SET CIDADE = 2 WHERE CODIGO = 12",
                       "UPDATE PRODUTOS SET CODIGOANP = '999999999' WHERE CODIGO = 10"});
  const TNFe& nfe = m.Monta(103);
  ASSERT_EQ(nfe.Det.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    const Row& row = rows[i];
    const TDetCollectionItem& det = nfe.Det[i];
    const TComb& comb = det.Prod.comb;
    EXPECT_EQ(comb.cProdANP, row.cProdANP);
    EXPECT_EQ(comb.descANP, row.descANP);
    EXPECT_EQ(comb.CODIF, "");
    EXPECT_EQ(comb.qTemp, Moeda(row.qTemp));
    EXPECT_EQ(comb.UFcons, row.UFcons);
    EXPECT_EQ(comb.pGLP, Moeda(row.pGLP));
    EXPECT_EQ(comb.vPart, Moeda(row.vPart));
    EXPECT_EQ(det.Prod.xPed, row.xPed);
    EXPECT_EQ(det.Prod.nItemPed, row.nItemPed);
    EXPECT_EQ(det.Prod.vOutro, Moeda(row.vOutro));
    EXPECT_EQ(det.Imposto.vTotTrib, Moeda(row.vTotTrib));
    EXPECT_EQ(Dez(det.Prod.vUnCom), row.vUnCom);
    EXPECT_EQ(det.Prod.cEAN, "SEM GTIN");
  }
}

// With a SUFRAMA registration the discount is no discount of the line.
TEST(GeraNFeItensTest, DiscountsWithAndWithoutSuframa) {
  ModulosNFe m;
  const TNFe& suframa = m.Monta(104);
  ASSERT_EQ(suframa.Det.Count(), 2);
  EXPECT_EQ(suframa.Det[0].Prod.vDesc, Currency{});
  EXPECT_EQ(suframa.Det[1].Prod.vDesc, Currency{});
  Alteracao alteracao(m.connection, {"UPDATE PESSOAS SET SUFRAMA = 0 WHERE CODIGO = 13"});
  const TNFe& sem = m.Monta(104);
  EXPECT_EQ(sem.Det[0].Prod.vDesc, Moeda(36));
  EXPECT_EQ(sem.Det[1].Prod.vDesc, Moeda(1));
}

// The line's ISS, the pump, and a cover charge without OUTROS.
TEST(GeraNFeItensTest, ServiceUnitsPumpNozzleAndCoverCharge) {
  ModulosNFe m;
  Alteracao alteracao(m.connection,
                      {"UPDATE NF_PRODUTOS SET VALORISS = NULL, IDTANQUE = 4, IDBICO = NULL, "
                       "MD5 = '0CC175B9C0F1B6A831C399E269772661' WHERE CODIGO = 2",
                       "UPDATE NF_PRODUTOS SET OUTROS = NULL WHERE CODIGO = 42"});
  const TProd& semIss = m.Monta(100).Det[1].Prod;
  EXPECT_EQ(semIss.uCom, "SERV");
  EXPECT_EQ(semIss.uTrib, "SERV");
  EXPECT_EQ(semIss.xPed, "2");
  EXPECT_EQ(semIss.nItemPed, "2");
  EXPECT_EQ(m.Monta(103).Det[2].Prod.vOutro, Moeda(5));
}

// Lines follow IDORDEM, not their keys: the numbering, the pump's line number and the cover
// charge go by that order.
TEST(GeraNFeItensTest, LinesInTheirOrder) {
  ModulosNFe m;
  Alteracao alteracao(m.connection, {"UPDATE NF_PRODUTOS SET IDORDEM = 9 WHERE CODIGO = 40"});
  const TNFe& nfe = m.Monta(103);
  ASSERT_EQ(nfe.Det.Count(), 3);
  struct Row {
    std::string cProd, nItemPed;
    double vOutro;
  };
  const Row rows[] = {{"9", "1", 0}, {"10", "", 1}, {"8", "3", 5}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    const TProd& prod = nfe.Det[i].Prod;
    EXPECT_EQ(prod.nItem, i + 1);
    EXPECT_EQ(prod.cProd, rows[i].cProd);
    EXPECT_EQ(prod.nItemPed, rows[i].nItemPed);
    EXPECT_EQ(prod.vOutro, Moeda(rows[i].vOutro));
  }
}

TEST(GeraNFeItensTest, RequiredColumnsOfTheLinesStopTheBuild) {
  struct Row {
    int id;
    const char* alteracao;
    const char* coluna;
  };
  const Row rows[] = {
      {100, "UPDATE NF_PRODUTOS SET QUANTIDADETRIBUTAVEL = NULL WHERE CODIGO = 3",
       "QUANTIDADETRIBUTAVEL"},
      {100, "UPDATE NF_PRODUTOS SET VALORUNITARIO = NULL WHERE CODIGO = 3", "VALORUNITARIO"},
      {100, "UPDATE NF_PRODUTOS SET QUANTIDADE = NULL WHERE CODIGO = 3", "QUANTIDADE"},
      {100, "UPDATE NF_PRODUTOS SET CALCULO2_M2 = NULL WHERE CODIGO = 1", "CALCULO2_M2"},
      {100, "UPDATE NF_DEVOLUCOES SET CHAVE = NULL WHERE ID = 4", "CHAVE"},
      {102, "UPDATE NF_ADICOES SET DATADESPACHO = NULL WHERE ID = 2", "DATADESPACHO"},
      {102, "UPDATE NF_ADICOES_ITENS SET DESCONTO = NULL WHERE ID = 3", "DESCONTO"},
      {103, "UPDATE PRODUTOS SET CODIGOANP = NULL WHERE CODIGO = 10", "CODIGOANP"},
      {103, "UPDATE NF_PRODUTOS SET IMPESTIMADO_MUN = NULL WHERE CODIGO = 41", "IMPESTIMADO_MUN"},
  };
  for (const Row& row : rows) {
    const std::string falha = test::FalhaAoMontar(row.id, row.alteracao);
    EXPECT_NE(falha.find(row.coluna), std::string::npos) << row.alteracao << ": " << falha;
  }
}

// Every line of every invoice: quantity times unit value, as the layout writes them, gives the
// line's value within a cent, commercial and tributary.
TEST(GeraNFeItensTest, EveryLineMultipliesBackToItsValue) {
  ModulosNFe m;
  int linhas = 0;
  for (int id : test::kNotasFiscais) {
    const TNFe& nfe = m.Monta(id);
    for (int i = 0; i < nfe.Det.Count(); ++i, ++linhas) {
      const TProd& prod = nfe.Det[i].Prod;
      SCOPED_TRACE(std::to_string(id) + " line " + std::to_string(i + 1));
      const double vProd = prod.vProd.ToDouble();
      const double comercial = prod.qCom.ToDouble() * std::stod(Dez(prod.vUnCom));
      const double tributavel = prod.qTrib.ToDouble() * std::stod(Dez(prod.vUnTrib));
      EXPECT_LE(std::fabs(comercial - vProd), 0.01) << Dez(prod.vUnCom);
      EXPECT_LE(std::fabs(tributavel - vProd), 0.01) << Dez(prod.vUnTrib);
    }
  }
  EXPECT_EQ(linhas, 34);
}

}  // namespace
}  // namespace orv
