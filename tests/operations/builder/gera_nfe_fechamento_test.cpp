// Payments, nature of the operation, transport, billing, additional information and export of a
// built document, field by field on the fixture invoices.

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

using enum TpcnFormaPagamento;
using enum TpcnBandeiraCartao;
constexpr TpcnBandeiraCartao kSemBandeira = kNaoInformado<TpcnBandeiraCartao>;

struct Pagamento {
  TpcnFormaPagamento tPag;
  double vPag;
  std::string xPag = {};
  TtpIntegra tpIntegra = TtpIntegra::tiNaoInformado;
  std::string CNPJ = {};
  TpcnBandeiraCartao tBand = kSemBandeira;
  std::string cAut = {};
};

void Confere(const TpagCollection& pag, const std::vector<Pagamento>& esperados) {
  ASSERT_EQ(pag.Count(), static_cast<int>(esperados.size()));
  for (int i = 0; i < pag.Count(); ++i) {
    SCOPED_TRACE(i);
    const Pagamento& e = esperados[static_cast<std::size_t>(i)];
    EXPECT_EQ(pag[i].tPag, e.tPag);
    EXPECT_EQ(pag[i].vPag, Moeda(e.vPag));
    EXPECT_EQ(pag[i].xPag, e.xPag);
    EXPECT_EQ(pag[i].tpIntegra, e.tpIntegra);
    EXPECT_EQ(pag[i].CNPJ, e.CNPJ);
    EXPECT_EQ(pag[i].tBand, e.tBand);
    EXPECT_EQ(pag[i].cAut, e.cAut);
  }
}

TEST(GeraNFeFechamentoTest, PaymentsOfEachInvoice) {
  const auto prazo = TpcnIndicadorPagamento::ipPrazo;
  const auto outras = TpcnIndicadorPagamento::ipOutras;
  const auto vista = TpcnIndicadorPagamento::ipVista;
  const auto naoIntegrado = TtpIntegra::tiPagNaoIntegrado;
  struct Row {
    int id;
    std::vector<Pagamento> pagamentos;
    double vTroco;
    std::string natOp;
    TpcnIndicadorPagamento indPag;
  };
  const std::vector<Row> rows = {
      // A bill of an NF-e.
      {100, {{fpDuplicataMercantil, 328.85}}, 0, "VENDA A PRAZO", prazo},
      // Another kind carries its description (homologation).
      {101, {{fpOutro, 9340, "EXPORTACAO"}}, 0, "EXPORTACAO", TpcnIndicadorPagamento::ipVista},
      {102, {{fpSemPagamento, 0}}, 0, "ENTRADA SEM PAGAMENTO", outras},
      // Two cash payments, the last with the change; a card whose operator's CNPJ is punctuated;
      // PIX through a provider.
      {103,
       {{fpDinheiro, 300},
        {fpDinheiro, 45},
        {fpCartaoCredito, 24.15, "", naoIntegrado, "11444777000161", bcMasterCard, "AUT-778899"},
        {fpPagamentoInstantaneo, 20, "", naoIntegrado, "", bcOutros,
         "E18236120202406101840s0123456789"}},
       5,
       "VENDA DE MERCADORIAS",
       outras},
      // Configured for homologation: a bank transfer (its type leaves the preset indicator).
      {104, {{fpTransfBancario, 460}}, 0, "TRANSFERENCIA BANCARIA", vista},
      // A return pays nothing.
      {105, {{fpSemPagamento, 0}}, 0, "VENDA A VISTA", vista},
      {108,
       {{fpCartaoCredito, 700, "", naoIntegrado, "11444777000161", bcVisa, "123456"},
        {fpCartaoDebito, 300.28, "", naoIntegrado, "11444777000161", bcOutros},
        {fpPagamentoInstantaneoEstatico, 200}},
       0,
       "VENDA DE MERCADORIAS",
       outras},
  };
  ModulosNFe m;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const TNFe& nfe = m.Monta(row.id);
    Confere(nfe.pag, row.pagamentos);
    EXPECT_EQ(nfe.pag.vTroco, Moeda(row.vTroco));
    EXPECT_EQ(nfe.Ide.natOp, row.natOp);
    EXPECT_EQ(nfe.Ide.indPag, row.indPag);
  }
  // PIX through a provider: the company's state and CNPJ, the transaction and the terminal.
  const TpagCollectionItem& pix = m.Monta(103).pag[3];
  EXPECT_EQ(pix.UFPag, "PR");
  EXPECT_EQ(pix.CNPJPag, "11222333000181");
  EXPECT_EQ(pix.dPag, EncodeDateTime(2024, 6, 10, 15, 40, 0));
  EXPECT_EQ(pix.idTermPag, "3");
}

TEST(GeraNFeFechamentoTest, KindsOfTheNewerRulesInProductionBeforeTheDate) {
  struct Row {
    TpcnTipoAmbiente ambiente;
    std::string D;
    Pagamento transferencia, outro;
  };
  const Row rows[] = {
      {TpcnTipoAmbiente::taHomologacao,
       "2030-01-01",
       {fpTransfBancario, 460},
       {fpOutro, 9340, "EXPORTACAO"}},
      {TpcnTipoAmbiente::taProducao, "2030-01-01", {fpDinheiro, 0}, {fpOutro, 9340}},
      {TpcnTipoAmbiente::taProducao,
       "2024-01-01",
       {fpTransfBancario, 460},
       {fpOutro, 9340, "EXPORTACAO"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.D);
    ModulosNFe m;
    Alteracao data(m.connection, {"UPDATE CONFIG SET DATANFEPRODUCAO = '" + row.D + "'",
                                  "UPDATE OPERACOES SET TIPO = 52 WHERE CODIGO = 1"});
    m.config.AbreConfigEmpresa(1);
    m.dataSets.NFE.Configuracoes().WebServices().SetAmbiente(row.ambiente);
    Confere(m.Monta(104).pag, {row.transferencia});
    Confere(m.Monta(101).pag, {row.outro});
    // 49 to 52 likewise: loyalty programme.
    const TpagCollectionItem& fidelidade = m.Monta(103).pag[0];
    EXPECT_EQ(fidelidade.tPag,
              row.transferencia.tPag == fpDinheiro ? fpDinheiro : fpProgramaFidelidade);
  }
}

TEST(GeraNFeFechamentoTest, PaymentEdgeCases) {
  ModulosNFe m;
  {
    // A PIX without its record is cash; a static one instantaneous static.
    Alteracao semPix(m.connection, {"DELETE FROM PIX WHERE ID = 1"});
    EXPECT_EQ(m.Monta(103).pag[3].tPag, fpDinheiro);
    EXPECT_EQ(m.Documento().pag[3].vPag, Moeda(20));
  }
  {
    Alteracao estatico(m.connection, {"UPDATE BANCO_PIX SET TIPOPSP = 0 WHERE ID = 1"});
    EXPECT_EQ(m.Monta(103).pag[3].tPag, fpPagamentoInstantaneoEstatico);
    EXPECT_EQ(m.Documento().pag[3].CNPJPag, "");
  }
  {
    // Without change every cash payment is its own value.
    Alteracao semTroco(m.connection, {"UPDATE NF SET VALOROUTROS_SOMADO = 0 WHERE CODIGO = 103"});
    const TNFe& nfe = m.Monta(103);
    EXPECT_EQ(nfe.pag[0].vPag, Moeda(300));
    EXPECT_EQ(nfe.pag[1].vPag, Moeda(40));
    EXPECT_EQ(nfe.pag.vTroco, Currency{});
  }
  {
    // A card without a brand has no integration; the operator's CNPJ is still checked.
    Alteracao semBandeira(m.connection,
                          {"UPDATE NF_OPERACOES SET BANDEIRA = NULL, AUTORIZACAO = NULL WHERE ID "
                           "= 6"});
    const TpagCollectionItem& cartao = m.Monta(103).pag[2];
    EXPECT_EQ(cartao.tpIntegra, TtpIntegra::tiNaoInformado);
    EXPECT_EQ(cartao.tBand, kSemBandeira);
    EXPECT_EQ(cartao.CNPJ, "11444777000161");
  }
  const std::string cartao =
      "Você utilizou uma operação de venda com cartão e não vinculou a operadora de cartão com um "
      "CNPJ válido";
  EXPECT_EQ(test::FalhaAoMontar(
                103, "UPDATE NF_OPERACOES SET CNPJOPERADORA = '11.444.777/0001-62' WHERE ID = 6"),
            cartao);
  EXPECT_EQ(test::FalhaAoMontar(103, "UPDATE NF_OPERACOES SET CNPJOPERADORA = NULL WHERE ID = 6"),
            cartao);
  EXPECT_NE(test::FalhaAoMontar(100, "UPDATE NF_OPERACOES SET VALORTOTAL = NULL WHERE ID = 1")
                .find("VALORTOTAL"),
            std::string::npos);
  EXPECT_NE(test::FalhaAoMontar(103, "UPDATE PIX SET IDTRANSACAO = NULL WHERE ID = 1")
                .find("IDTRANSACAO"),
            std::string::npos);
  {
    // No operation: the invoice's own gives the nature, and no payment is listed.
    Alteracao semOperacoes(m.connection, {"DELETE FROM NF_OPERACOES WHERE IDNF = 104"});
    const TNFe& nfe = m.Monta(104);
    EXPECT_EQ(nfe.pag.Count(), 0);
    EXPECT_EQ(nfe.Ide.natOp, "VENDA A PRAZO");
    EXPECT_EQ(nfe.Ide.indPag, TpcnIndicadorPagamento::ipPrazo);
  }
  {
    // A sale on credit of an NFC-e is store credit.
    Alteracao prazo(m.connection, {"UPDATE NF_OPERACOES SET IDOPERACAO = 2 WHERE ID = 4"});
    EXPECT_EQ(m.Monta(103).pag[0].tPag, fpCreditoLoja);
  }
}

TEST(GeraNFeFechamentoTest, Transport) {
  ModulosNFe m;
  const TTransp& venda = m.Monta(100).Transp;
  EXPECT_EQ(venda.modFrete, TpcnModalidadeFrete::mfContaEmitente);
  // A company carrier without IE is exempt.
  EXPECT_EQ(venda.Transporta.CNPJCPF, "11444777000161");
  EXPECT_EQ(venda.Transporta.xNome, "TRANSPORTES ARAUCARIA LTDA");
  EXPECT_EQ(venda.Transporta.IE, "ISENTO");
  EXPECT_EQ(venda.Transporta.xEnder, "RODOVIA BR 116 KM 100");
  EXPECT_EQ(venda.Transporta.xMun, "CURITIBA");
  EXPECT_EQ(venda.Transporta.UF, "PR");
  // Interstate: no vehicle.
  EXPECT_EQ(venda.veicTransp, TveicTransp{});
  ASSERT_EQ(venda.Vol.Count(), 1);
  EXPECT_EQ(venda.Vol[0].qVol, 3);
  EXPECT_EQ(venda.Vol[0].esp, "CAIXA");
  EXPECT_EQ(venda.Vol[0].marca, "ORV");
  EXPECT_EQ(venda.Vol[0].nVol, "");
  EXPECT_EQ(venda.Vol[0].pesoL, Moeda(10.5));
  EXPECT_EQ(venda.Vol[0].pesoB, Moeda(11.25));

  // A carrier abroad has no document.
  const TTransp& exportacao = m.Monta(101).Transp;
  EXPECT_EQ(exportacao.modFrete, TpcnModalidadeFrete::mfContaDestinatario);
  EXPECT_EQ(exportacao.Transporta.CNPJCPF, "");
  EXPECT_EQ(exportacao.Transporta.IE, "ISENTO");
  EXPECT_EQ(exportacao.Transporta.UF, "EX");
  // No quantity, kind, brand or weight in the row: no volume.
  EXPECT_EQ(exportacao.Vol.Count(), 0);
  struct Volume {
    const char* colunas;
    int quantidade;
  };
  for (const Volume& caso :
       {Volume{"QUANTIDADEVOLUME = 0, ESPECIEVOLUME = ' ', PESOLVOLUME = 0", 0},
        Volume{"QUANTIDADEVOLUME = 2", 1}, Volume{"ESPECIEVOLUME = 'FARDO'", 1},
        Volume{"MARCAVOLUME = 'ORV'", 1}, Volume{"PESOBVOLUME = 0.5", 1}}) {
    SCOPED_TRACE(caso.colunas);
    Alteracao volume(m.connection,
                     {std::string("UPDATE NF SET ") + caso.colunas + " WHERE CODIGO = 101"});
    EXPECT_EQ(m.Monta(101).Transp.Vol.Count(), caso.quantidade);
  }

  // An NFC-e has no freight, whatever the row says.
  const TTransp& nfce = m.Monta(103).Transp;
  EXPECT_EQ(nfce.modFrete, TpcnModalidadeFrete::mfSemFrete);
  EXPECT_EQ(nfce.Transporta, TTransporta{});
  EXPECT_EQ(nfce.Vol.Count(), 0);

  // Internal: the vehicle with the carrier's RNTRC.
  const TTransp& interna = m.Monta(105).Transp;
  EXPECT_EQ(interna.modFrete, TpcnModalidadeFrete::mfSemFrete);
  EXPECT_EQ(interna.veicTransp.placa, "ABC1D23");
  EXPECT_EQ(interna.veicTransp.UF, "PR");
  EXPECT_EQ(interna.veicTransp.RNTC, "12345678");

  {
    Alteracao comIE(m.connection,
                    {"UPDATE PESSOAS SET RGIE = '9012345678' WHERE CODIGO = 20",
                     "UPDATE NF SET TIPOFRETE = 7, IDTRANSPORTADOR = NULL WHERE CODIGO = 104"});
    EXPECT_EQ(m.Monta(100).Transp.Transporta.IE, "9012345678");
    // No carrier; a code outside the table leaves the configured freight.
    const TTransp& sem = m.Monta(104).Transp;
    EXPECT_EQ(sem.Transporta, TTransporta{});
    EXPECT_EQ(sem.modFrete, TTransp{}.modFrete);
  }
  {
    // A person carrier is exempt whatever its IE.
    Alteracao pessoa(m.connection, {"UPDATE PESSOAS SET PESSOAFISICAJURIDICA = 'F', RGIE = "
                                    "'123' WHERE CODIGO = 20"});
    EXPECT_EQ(m.Monta(100).Transp.Transporta.IE, "ISENTO");
  }
  EXPECT_NE(test::FalhaAoMontar(100, "UPDATE NF SET TIPOFRETE = NULL WHERE CODIGO = 100")
                .find("MODFRETE"),
            std::string::npos);
}

TEST(GeraNFeFechamentoTest, Billing) {
  ModulosNFe m;
  const TCobr& cobr = m.Monta(100).Cobr;
  EXPECT_EQ(cobr.Fat.nFat, "1500");
  EXPECT_EQ(cobr.Fat.vOrig, Moeda(328.85));
  EXPECT_EQ(cobr.Fat.vDesc, Currency{});
  EXPECT_EQ(cobr.Fat.vLiq, Moeda(328.85));
  ASSERT_EQ(cobr.Dup.Count(), 2);
  EXPECT_EQ(cobr.Dup[0].nDup, "001");
  EXPECT_EQ(cobr.Dup[0].dVenc, EncodeDate(2024, 7, 10));
  EXPECT_EQ(cobr.Dup[0].vDup, Moeda(164.43));
  EXPECT_EQ(cobr.Dup[1].nDup, "012");
  EXPECT_EQ(cobr.Dup[1].vDup, Moeda(164.42));

  EXPECT_NE(test::FalhaAoMontar(100, "UPDATE NF_FATURA SET VENCIMENTO = NULL WHERE ID = 2")
                .find("VENCIMENTO"),
            std::string::npos);

  // Instalments of an NFC-e are not billed.
  Alteracao nfce(m.connection, {"UPDATE NF_FATURA SET IDNF = 103 WHERE ID = 2",
                                "UPDATE NF_FATURA SET PARCELA = 123 WHERE ID = 1"});
  EXPECT_EQ(m.Monta(103).Cobr, TCobr{});
  // A number of three digits is written as it is.
  const TCobr& longa = m.Monta(100).Cobr;
  ASSERT_EQ(longa.Dup.Count(), 1);
  EXPECT_EQ(longa.Dup[0].nDup, "123");
  EXPECT_EQ(longa.Fat.vLiq, Moeda(164.43));
}

TEST(GeraNFeFechamentoTest, AdditionalInformation) {
  ModulosNFe m;
  const TInfAdic& venda = m.Monta(100).InfAdic;
  EXPECT_EQ(venda.infCpl,
            "PEDIDO 4455 CARTEIRA 2 Vend: JOAO VENDEDOR Documento emitido por ME optante do "
            "simples nacional permite crédito do ICMS no valor de R$ 0,68, correspondente a "
            "alíquota de 1,25% conforme Art. 23 da LC 123 de 2006.");
  EXPECT_EQ(venda.infAdFisco, "ICMS DO SIMPLES");

  // The anonymous consumer's address; a final consumer gets no credit sentence.
  EXPECT_EQ(m.Monta(103).InfAdic.infCpl,
            "\r\nCONSUMIDOR - \r\nRUA XV DE NOVEMBRO SN, CENTRO\r\n80010000 - PR - CURITIBA");
  // The interstate difference, without a blank after "R$".
  EXPECT_EQ(m.Monta(108).InfAdic.infCpl,
            "Valores totais do ICMS Interestadual: DIFAL da UF destino R$46,20 + FCP R$11,40;");
  {
    // The credit is the sum of what the lines grant (0.56 of CSOSN 101 on 45.00, 0.12 of CSOSN
    // 900 on 9.50), whatever the invoice's own ICMS base says.
    Alteracao base(m.connection,
                   {"UPDATE NF SET BASEICMS = 0, OBSERVACAO = NULL, TIPOCARTEIRA = NULL, "
                    "IDVENDEDOR = NULL WHERE CODIGO = 100",
                    "UPDATE CONFIG SET NFE_ENDERECOEMOBSNFCE = 0"});
    m.config.AbreConfigEmpresa(1);
    EXPECT_EQ(m.Monta(100).InfAdic.infCpl,
              "Documento emitido por ME optante do simples nacional permite crédito do ICMS no "
              "valor de R$ 0,68, correspondente a alíquota de 1,25% conforme Art. 23 da LC 123 "
              "de 2006.");
    EXPECT_EQ(m.Monta(103).InfAdic.infCpl, "");
    {
      Alteracao maior(m.connection, {"UPDATE NF_PRODUTOS SET BASEICMS = 1000 WHERE CODIGO = 1"});
      EXPECT_EQ(m.Monta(100).InfAdic.infCpl,
                "Documento emitido por ME optante do simples nacional permite crédito do ICMS "
                "no valor de R$ 12,62, correspondente a alíquota de 1,25% conforme Art. 23 da LC "
                "123 de 2006.");
    }
    // Lines that grant no credit (CSOSN 102, or 101 on a base of 0) get no sentence.
    for (const char* linhas : {"UPDATE NF_PRODUTOS SET CSTICMS = '102' WHERE IDNF = 100",
                               "UPDATE NF_PRODUTOS SET BASEICMS = 0 WHERE IDNF = 100"}) {
      SCOPED_TRACE(linhas);
      Alteracao semCredito(m.connection, {linhas});
      EXPECT_EQ(m.Monta(100).InfAdic.infCpl, "");
    }
  }
  EXPECT_NE(
      test::FalhaAoMontar(100, "UPDATE PESSOAS SET NOME = NULL WHERE CODIGO = 21").find("NOME"),
      std::string::npos);
}

TEST(GeraNFeFechamentoTest, Export) {
  ModulosNFe m;
  const TExporta& exporta = m.Monta(101).exporta;
  EXPECT_EQ(exporta.UFSaidaPais, "PR");
  EXPECT_EQ(exporta.xLocDespacho, "PORTO DE PARANAGUA");
  EXPECT_EQ(exporta.xLocExporta, "TERMINAL DE CONTEINERES");
  EXPECT_EQ(exporta.UFembarq, "PR");
  EXPECT_EQ(exporta.xLocEmbarq, "PORTO DE PARANAGUA");
  {
    Alteracao semLocal(m.connection, {"UPDATE NF SET LOCALENTREGA = NULL WHERE CODIGO = 101"});
    EXPECT_EQ(m.Monta(101).exporta.xLocExporta, "PORTO DE PARANAGUA");
  }
  const std::string semExporta[] = {
      "UPDATE NF SET UFDESEMBARQUE = NULL WHERE CODIGO = 101",
      "UPDATE NF SET TIPO = 'EP' WHERE CODIGO = 101",
      // A return of a sale.
      "UPDATE NF SET TIPO = 'DS' WHERE CODIGO = 101",
  };
  for (const std::string& alteracao : semExporta) {
    SCOPED_TRACE(alteracao);
    Alteracao alterada(m.connection, {alteracao});
    EXPECT_EQ(m.Monta(101).exporta, TExporta{});
  }
  EXPECT_EQ(m.Monta(102).exporta, TExporta{});
}

}  // namespace
}  // namespace orv
