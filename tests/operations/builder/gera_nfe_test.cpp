// Building a document from an invoice row: entry, identification, responsible party, emitter,
// recipient, authorised readers, delivery and pickup places and referenced documents, checked
// field by field on the fixture invoices in an embedded database.

#include "operations/builder/gera_nfe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/routines/document_checks.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "platform/db/db_error.h"
#include "tests/operations/nfe_fixture.h"
#include "tests/support/scoped_time_zone.h"

namespace orv {
namespace {

using test::Alteracao;
using test::ModulosNFe;

// The documents' wall clock: 15:45:30 in Paraná, whatever the process's zone.
TDateTime AgoraNoParana() {
  // Rows that expect the current time compare with this instant, so it has to agree with the clock
  // that the fixture's modules hand to the build.
  return EncodeDateTime(2024, 6, 10, 15, 45, 30);
}

// Each row lists every identification field expected of one fixture invoice, so a changed rule in
// the build shows up as the invoice and the field that moved.
TEST(GeraNFeTest, IdentificationOfEachInvoice) {
  // Tokyo is twelve hours ahead of Paraná: 15:45:30 on 10 June there is already 03:45:30 on 11
  // June here. A build that took the process's local time would miss both the date and the time
  // expected below.
  test::ScopedTimeZone zone("Asia/Tokyo");
  using D = TpcnDestinoOperacao;
  using P = TpcnPresencaComprador;
  struct Row {
    int id;
    int modelo;
    TpcnModeloDF modeloDF;
    // A TDateTime counts days, with the time of day as the fraction. Zero stands for a field the
    // build leaves unset, and hSaiEnt holds a fraction alone, without a date.
    TDateTime dEmi, dSaiEnt, hSaiEnt;
    int serie, nNF;
    TpcnTipoNFe tpNF;
    TpcnTipoEmissao tpEmis;
    // Filled together with xJust, and just for the rows whose tpEmis is a contingency; a normal
    // emission expects zero and an empty text.
    TDateTime dhCont;
    std::string xJust;
    TpcnTipoAmbiente tpAmb;
    TpcnFinalidadeNFe finNFe;
    TpcnConsumidorFinal indFinal;
    P indPres;
    TindIntermed indIntermed;
    D idDest;
    TpcnTipoImpressao tpImp;
    int cNF;
  };
  const TDateTime agora = AgoraNoParana();
  const auto homologacao = TpcnTipoAmbiente::taHomologacao;
  const auto producao = TpcnTipoAmbiente::taProducao;
  const auto normal = TpcnFinalidadeNFe::fnNormal;
  const auto cfNao = TpcnConsumidorFinal::cfNao;
  const auto cf = TpcnConsumidorFinal::cfConsumidorFinal;
  const auto semOperacao = TindIntermed::iiSemOperacao;
  const auto retrato = TpcnTipoImpressao::tiRetrato;
  // The rows are initialised by position, so a field added to Row has to be added at the same
  // place in each of them.
  const Row rows[] = {
      // Internet sale in homologation: no intermediary; a PR emitter selling to SP.
      {100,
       55,
       TpcnModeloDF::moNFe,
       EncodeDateTime(2024, 6, 10, 14, 30, 0),
       EncodeDateTime(2024, 6, 11, 14, 30, 0),
       0,
       1,
       1500,
       TpcnTipoNFe::tnSaida,
       TpcnTipoEmissao::teNormal,
       0,
       "",
       homologacao,
       normal,
       cfNao,
       P::pcInternet,
       TindIntermed::iiOperacaoSemIntermediador,
       D::doInterestadual,
       retrato,
       100},
      // Abroad with a port of departure.
      {101,
       55,
       TpcnModeloDF::moNFe,
       EncodeDateTime(2024, 6, 12, 8, 15, 0),
       EncodeDateTime(2024, 6, 12, 8, 15, 0),
       0,
       1,
       1501,
       TpcnTipoNFe::tnSaida,
       TpcnTipoEmissao::teNormal,
       0,
       "",
       homologacao,
       normal,
       cf,
       P::pcPresencial,
       semOperacao,
       D::doExterior,
       retrato,
       101},
      // Abroad without a port is internal; an entry.
      {102,
       55,
       TpcnModeloDF::moNFe,
       EncodeDateTime(2024, 6, 13, 10, 0, 0),
       EncodeDateTime(2024, 6, 14, 10, 0, 0),
       0,
       2,
       1502,
       TpcnTipoNFe::tnEntrada,
       TpcnTipoEmissao::teNormal,
       0,
       "",
       homologacao,
       normal,
       cfNao,
       P::pcNao,
       semOperacao,
       D::doInterna,
       retrato,
       102},
      // NFC-e: the time of day is now's; offline contingency; number = key draws cNF.
      {103,
       65,
       TpcnModeloDF::moNFCe,
       DateOf(agora) + TimeOf(agora),
       0,
       TimeOf(agora),
       1,
       103,
       TpcnTipoNFe::tnSaida,
       TpcnTipoEmissao::teOffLine,
       agora,
       "PROBLEMAS COM CONEXÃO DE INTERNET",
       producao,
       normal,
       cf,
       P::pcPresencial,
       semOperacao,
       D::doInterna,
       TpcnTipoImpressao::tiNFCe,
       1234567},
      // Other presence in production before the production date: no intermediary indicator.
      {104,
       55,
       TpcnModeloDF::moNFe,
       EncodeDateTime(2024, 6, 15, 16, 20, 0),
       EncodeDateTime(2024, 6, 15, 16, 20, 0),
       0,
       1,
       1504,
       TpcnTipoNFe::tnSaida,
       TpcnTipoEmissao::teNormal,
       0,
       "",
       producao,
       normal,
       cfNao,
       P::pcOutros,
       semOperacao,
       D::doInterestadual,
       retrato,
       104},
      // Return of a sale ("DE" is an exit) in contingency; no time and no exit date.
      {105,
       55,
       TpcnModeloDF::moNFe,
       EncodeDate(2024, 6, 16),
       0,
       0,
       1,
       1505,
       TpcnTipoNFe::tnSaida,
       TpcnTipoEmissao::teContingencia,
       agora,
       "SERVIDOR DA SEFAZ FORA DO AR",
       homologacao,
       TpcnFinalidadeNFe::fnDevolucao,
       cf,
       P::pcPresencial,
       semOperacao,
       D::doInterna,
       retrato,
       105},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    // Fresh modules for each row: the draws and the configured models are compared as whole lists
    // below, and entries left by an earlier invoice would break both comparisons.
    ModulosNFe m;
    const TIde& ide = m.Monta(row.id).Ide;
    EXPECT_EQ(ide.modelo, row.modelo);
    // The component keeps its own model in the shared configuration, apart from ide.modelo in the
    // document; the build has to set both.
    EXPECT_EQ(m.dataSets.NFE.Configuracoes().Geral().ModeloDF(), row.modeloDF);
    // The tolerance is in days: 1e-7 of a day is about 8.6 milliseconds, enough to absorb rounding
    // in the stored fraction while a difference of one second still fails.
    EXPECT_NEAR(ide.dEmi, row.dEmi, 1e-7);
    EXPECT_NEAR(ide.dSaiEnt, row.dSaiEnt, 1e-7);
    EXPECT_NEAR(ide.hSaiEnt, row.hSaiEnt, 1e-7);
    EXPECT_EQ(ide.serie, row.serie);
    EXPECT_EQ(ide.nNF, row.nNF);
    EXPECT_EQ(ide.tpNF, row.tpNF);
    EXPECT_EQ(ide.tpEmis, row.tpEmis);
    EXPECT_NEAR(ide.dhCont, row.dhCont, 1e-7);
    EXPECT_EQ(ide.xJust, row.xJust);
    EXPECT_EQ(ide.tpAmb, row.tpAmb);
    // The program version, state and municipality belong to the emitter's side and do not vary by
    // row. The municipality code 4106902 starts with the state's code, 41.
    EXPECT_EQ(ide.verProc, "10.0.039");
    EXPECT_EQ(ide.cUF, 41);
    EXPECT_EQ(ide.cMunFG, 4106902);
    EXPECT_EQ(ide.finNFe, row.finNFe);
    EXPECT_EQ(ide.indFinal, row.indFinal);
    EXPECT_EQ(ide.indPres, row.indPres);
    EXPECT_EQ(ide.indIntermed, row.indIntermed);
    EXPECT_EQ(ide.idDest, row.idDest);
    EXPECT_EQ(ide.tpImp, row.tpImp);
    // Invoice 100 has number 1500, so its key 100 serves as cNF. Invoice 103 has number 103, the
    // same as its key, so the drawn 1234567 takes its place.
    EXPECT_EQ(ide.cNF, row.cNF);
    // Only a row whose number is its key draws, below 9 999 999.
    EXPECT_EQ(m.random.limites,
              row.id == 103 ? std::vector<std::uint32_t>{9999999} : std::vector<std::uint32_t>{});
    // The component is configured for the row's model text first.
    EXPECT_EQ(m.modelosConfigurados, std::vector<std::string>{row.modelo == 55 ? "55" : "65"});
  }
}

// A model text that is no number is model 55 in the document and an NFC-e for the component.
TEST(GeraNFeTest, ModelTextThatIsNoNumber) {
  // Invoice 105 is an ordinary model 55 row before the change, so the differences from its entry
  // in the identification table come from the text 'X' alone.
  ModulosNFe m;
  // Declared after m, so it is destroyed first, while the connection it refers to still exists.
  // The other tests keep the same order.
  Alteracao alteracao(m.connection, {"UPDATE NF SET MODELO = 'X' WHERE CODIGO = 105"});
  const TIde& ide = m.Monta(105).Ide;
  EXPECT_EQ(ide.modelo, 55);
  EXPECT_EQ(m.dataSets.NFE.Configuracoes().Geral().ModeloDF(), TpcnModeloDF::moNFCe);
  // The print layout follows the component's model and not the document's: ide.modelo is 55 here,
  // yet the layout is the NFC-e one.
  EXPECT_EQ(ide.tpImp, TpcnTipoImpressao::tiNFCe);
  EXPECT_EQ(ide.indPres, TpcnPresencaComprador::pcPresencial);
  EXPECT_EQ(m.modelosConfigurados, std::vector<std::string>{"X"});
}

// Values outside the tables keep what the configuration gave the new document.
TEST(GeraNFeTest, CodesOutsideTheirTablesKeepTheConfiguredValues) {
  ModulosNFe m;
  // These two settings must come before the build, and they differ from what invoice 100 gives by
  // itself, teNormal and homologation. Finding them in the document shows that they came from the
  // configuration.
  m.dataSets.NFE.Configuracoes().Geral().SetFormaEmissao(TpcnTipoEmissao::teSVCAN);
  m.dataSets.NFE.Configuracoes().WebServices().SetAmbiente(TpcnTipoAmbiente::taProducao);
  Alteracao alteracao(m.connection, {"UPDATE NF SET TIPO = 'XX', EMISSAO = 9, AMBIENTE = 2, "
                                     "FINALIDADE = 7, RETIRADA = 7 WHERE CODIGO = 100"});
  const TIde& ide = m.Monta(100).Ide;
  EXPECT_EQ(ide.tpNF, TpcnTipoNFe::tnSaida);
  EXPECT_EQ(ide.tpEmis, TpcnTipoEmissao::teSVCAN);
  // The contingency start is filled from the row's own emission code. A contingency form that
  // merely comes from the configuration gives no start time.
  EXPECT_EQ(ide.dhCont, 0);
  EXPECT_EQ(ide.tpAmb, TpcnTipoAmbiente::taProducao);
  EXPECT_EQ(ide.finNFe, TpcnFinalidadeNFe::fnNormal);
  // The unaltered row is an Internet sale. With RETIRADA = 7 the presence falls to pcNao, and the
  // configuration has no part in it.
  EXPECT_EQ(ide.indPres, TpcnPresencaComprador::pcNao);
}

// The rows rewrite invoice 105, whose recipient is in Curitiba, the emitter's own city, so the
// destination is internal unless the flag says otherwise.
TEST(GeraNFeTest, PurposesAndInterstateFlag) {
  struct Row {
    const char* tipo;
    int finalidade;
    int interestadual;
    TpcnFinalidadeNFe finNFe;
    TpcnDestinoOperacao idDest;
  };
  // In the first row TIPO outweighs FINALIDADE: 'DS' is a return although the column says 1. In
  // the last one INTERESTADUAL = 1 makes the operation interstate although both parties are in
  // Paraná.
  const Row rows[] = {
      {"DS", 1, 0, TpcnFinalidadeNFe::fnDevolucao, TpcnDestinoOperacao::doInterna},
      {"SP", 2, 0, TpcnFinalidadeNFe::fnComplementar, TpcnDestinoOperacao::doInterna},
      {"SP", 3, 1, TpcnFinalidadeNFe::fnAjuste, TpcnDestinoOperacao::doInterestadual},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.finalidade);
    ModulosNFe m;
    Alteracao alteracao(m.connection, {"UPDATE NF SET TIPO = '" + std::string(row.tipo) +
                                       "', FINALIDADE = " + std::to_string(row.finalidade) +
                                       ", INTERESTADUAL = " + std::to_string(row.interestadual) +
                                       " WHERE CODIGO = 105"});
    const TIde& ide = m.Monta(105).Ide;
    EXPECT_EQ(ide.finNFe, row.finNFe);
    EXPECT_EQ(ide.idDest, row.idDest);
    // 'DS' is the mirror of the 'DE' that the fixture row holds: a return that comes in, so the
    // document is an entry, while 'SP' goes out.
    EXPECT_EQ(ide.tpNF,
              std::string_view(row.tipo) == "DS" ? TpcnTipoNFe::tnEntrada : TpcnTipoNFe::tnSaida);
  }
}

// The intermediary indicator waits for the production date in production.
TEST(GeraNFeTest, IntermediaryIndicatorFromTheProductionDate) {
  struct Row {
    // An SQL literal with its own quotes, so that NULL can be put into the statement as it is.
    const char* data;
    TindIntermed esperado;
  };
  // The date is held against the clock and not against the emission. Invoice 104 is dated 15 June
  // 2024 and the clock says 10 June: a production date of 11 June is still ahead and gives no
  // indicator, 10 June itself counts as reached, and no date at all sets no waiting period.
  const Row rows[] = {
      {"'2030-01-01'", TindIntermed::iiSemOperacao},
      {"'2024-06-11'", TindIntermed::iiSemOperacao},
      {"'2024-06-10'", TindIntermed::iiOperacaoSemIntermediador},
      {"NULL", TindIntermed::iiOperacaoSemIntermediador},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    ModulosNFe m;
    Alteracao alteracao(
        m.connection,
        {"UPDATE CONFIG SET DATANFEPRODUCAO = " + std::string(row.data) + " WHERE ID = 1"});
    // Opened after the UPDATE so that the configuration the build reads holds the new date.
    // Swapping the two steps would test the fixture's date instead.
    m.config.AbreConfigEmpresa(1);
    EXPECT_EQ(m.Monta(104).Ide.indIntermed, row.esperado);
  }
}

TEST(GeraNFeTest, ResponsiblePartyAndTheCodeOfParanaInHomologation) {
  ModulosNFe m;
  // The party's identity is checked by form and not by value, so its contact data can change
  // without touching this test. Both environments must give it complete.
  for (int id : {100, 104}) {
    SCOPED_TRACE(id);
    const TinfRespTec& resp = m.Monta(id).infRespTec;
    EXPECT_EQ(resp.CNPJ.size(), 14u);
    EXPECT_TRUE(CNPJValido(resp.CNPJ));
    EXPECT_FALSE(resp.xContato.empty());
    EXPECT_NE(resp.email.find('@'), std::string::npos);
    EXPECT_TRUE(IsAllDigits(resp.fone));
    // 100 is in homologation, 104 in production.
    EXPECT_EQ(resp.idCSRT, id == 100 ? 1 : 0);
    EXPECT_EQ(resp.hashCSRT, id == 100 ? "Q7WMZ4HRT0PLK2XJD9NB5CSV8GYA6UEF3IO1" : "");
  }
  // Invoice 100 stays in homologation and only the state of city 1 changes, so the drop of idCSRT
  // from 1 to 0 is due to the state.
  Alteracao alteracao(m.connection, {"UPDATE CIDADE SET ESTADO = 'SC' WHERE CODIGO = 1"});
  EXPECT_EQ(m.Monta(100).infRespTec.idCSRT, 0);
}

// The NFC-e security code comes from the row's model, trimmed; a model without one keeps the
// configured code.
TEST(GeraNFeTest, SecurityCodeOfTheRowsModel) {
  ModulosNFe m;
  TGeralConfNFe& geral = m.dataSets.NFE.Configuracoes().Geral();
  // The identifier is read back padded with zeros to six digits, so "9" becomes "000009".
  geral.SetIdCSC("9");
  geral.SetCSC("CONFIGURADO");
  // The model 55 invoice has to be built first. Building 103 overwrites the configured pair, after
  // which nothing would show that a model without a code leaves it alone.
  m.Monta(100);
  EXPECT_EQ(geral.IdCSC(), "000009");
  EXPECT_EQ(geral.CSC(), "CONFIGURADO");
  m.Monta(103);
  EXPECT_EQ(geral.IdCSC(), "000002");
  EXPECT_EQ(geral.CSC(), "A1B2C3D4E5F6");
}

TEST(GeraNFeTest, BuildTurnsThePreviewOfTheModulesDanfeOff) {
  ModulosNFe m;
  // Without this precondition the last check would also pass if the preview had been off from the
  // start, and the build would have proved nothing.
  ASSERT_TRUE(m.dataSets.DANFE.MostraPreview());
  m.Monta(100);
  EXPECT_FALSE(m.dataSets.DANFE.MostraPreview());
}

// MontaNFe answers false for a settled row and leaves the document list untouched. The test looks
// at both the answer and the list.
TEST(GeraNFeTest, SettledRowsAreNotBuiltAgain) {
  struct Row {
    const char* status;
    bool montada;
  };
  // The settled codes are single values and not a range: 101 blocks the build while 102 lets it
  // through. An empty status or one that is no number counts as not settled.
  const Row rows[] = {{"100", false}, {"101", false}, {"110", false}, {"150", false},
                      {"205", false}, {"233", false}, {"234", false}, {"301", false},
                      {"302", false}, {"102", true},  {"999", true},  {"0", true},
                      {"", true},     {"X", true}};
  // One set of modules serves all rows here, because the list has to hold an earlier document when
  // the build is refused.
  ModulosNFe m;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    m.Monta(104);  // the document a settled row leaves in the list
    Alteracao alteracao(m.connection, {"UPDATE NF SET STATUS = '" + std::string(row.status) +
                                       "' WHERE CODIGO = 100"});
    // The context is made by hand because the test needs MontaNFe's own result, which is what
    // tells a refused build from a finished one.
    GeraNFeContexto contexto(m.modulos, 100);
    EXPECT_EQ(MontaNFe(contexto), row.montada);
    // The count is 1 in both cases: a new document replaces the one in the list and is not added
    // to it.
    EXPECT_EQ(m.dataSets.NFE.NotasFiscais().Count(), 1);
    // Invoice 100 has number 1500 and invoice 104 has 1504, so the number tells which of the two
    // is in the list after the call.
    EXPECT_EQ(m.Documento().Ide.nNF, row.montada ? 1500 : 1504);
  }
}

TEST(GeraNFeTest, Emitter) {
  ModulosNFe m;
  const TEmit& emit = m.Monta(100).Emit;
  EXPECT_EQ(emit.CNPJCPF, "11222333000181");
  EXPECT_EQ(emit.IE, "9044016688");
  EXPECT_EQ(emit.xNome, "EMPRESA DE DEMONSTRAÇÃO LTDA");
  EXPECT_EQ(emit.xFant, "DEMONSTRAÇÃO");
  EXPECT_EQ(emit.EnderEmit.fone, "4133334444");
  // The CEP is a number in the document, so punctuation in the stored text has to be dropped
  // before the conversion.
  EXPECT_EQ(emit.EnderEmit.CEP, 80010000);
  EXPECT_EQ(emit.EnderEmit.xLgr, "RUA XV DE NOVEMBRO");
  EXPECT_EQ(emit.EnderEmit.nro, "100");
  EXPECT_EQ(emit.EnderEmit.xCpl, "");
  EXPECT_EQ(emit.EnderEmit.xBairro, "CENTRO");
  EXPECT_EQ(emit.EnderEmit.cMun, 4106902);
  EXPECT_EQ(emit.EnderEmit.xMun, "CURITIBA");
  EXPECT_EQ(emit.EnderEmit.UF, "PR");
  EXPECT_EQ(emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(emit.EnderEmit.xPais, "BRASIL");
  EXPECT_EQ(emit.IEST, "");
  EXPECT_EQ(emit.IM, "");
  EXPECT_EQ(emit.CNAE, "4751201");
  EXPECT_EQ(emit.CRT, TpcnCRT::crtSimplesNacional);

  // The second build covers what the fixture row leaves out: a punctuated CEP that must still give
  // 80010000, the two optional registrations and the other tax regime.
  Alteracao alteracao(m.connection,
                      {"UPDATE EMPRESA SET CREDITOICMS = 'NORMAL', CEP = '80.010-000', IEST = "
                       "'9044016689', IM = '12345' WHERE CODIGO = 1"});
  // All checks on emit stand before this line, because building again replaces the document in the
  // list.
  const TEmit& normal = m.Monta(100).Emit;
  EXPECT_EQ(normal.CRT, TpcnCRT::crtRegimeNormal);
  EXPECT_EQ(normal.EnderEmit.CEP, 80010000);
  EXPECT_EQ(normal.IEST, "9044016689");
  EXPECT_EQ(normal.IM, "12345");
}

TEST(GeraNFeTest, RecipientOfEachInvoice) {
  using I = TpcnindIEDest;
  // CNPJCPF and fone are expected as the person's record has them, with or without punctuation,
  // whereas CEP and the codes are numbers.
  struct Row {
    int id;
    std::string CNPJCPF, idEstrangeiro, xNome, xLgr, nro, xCpl, xBairro, fone;
    int cMun;
    std::string xMun, UF;
    // As a number the CEP loses its leading zero: 01310100 in São Paulo is expected as 1310100.
    // Recipients abroad have 0.
    int CEP, cPais;
    std::string xPais, IE;
    I indIEDest;
    std::string ISUF;
  };
  // The two recipients abroad share the city code 9999999 and the state "EX" but keep their real
  // city names. Only 101 fills idEstrangeiro, and in that case CNPJCPF stays empty.
  const Row rows[] = {
      // A taxpayer company; the hyphen of its CEP is dropped.
      {100, "12.345.678/0001-95", "", "CLIENTE PAULISTA LTDA", "AVENIDA PAULISTA", "1000", "SALA 5",
       "BELA VISTA", "(11) 3333-4444", 3550308, "SÃO PAULO", "SP", 1310100, 1058, "BRASIL",
       "110042490114", I::inContribuinte, ""},
      // Abroad with a port: the country's code as its name; a final consumer names its document.
      {101, "", "US-778899", "ACME IMPORTS INC", "FIFTH AVENUE", "350", "", "MANHATTAN",
       "12125550100", 9999999, "NEW YORK", "EX", 0, 2496, "2496", "", I::inNaoContribuinte, ""},
      // Abroad without a port: the country's name.
      {102, "", "", "SHANGHAI MACHINERY CO", "PUDONG ROAD", "88", "", "PUDONG", "", 9999999,
       "SHANGHAI", "EX", 0, 1600, "CHINA, REPUBLICA POPULAR", "", I::inNaoContribuinte, ""},
      // The anonymous consumer has no document.
      {103, "", "", "CONSUMIDOR", "RUA XV DE NOVEMBRO", "SN", "", "CENTRO", "", 4106902, "CURITIBA",
       "PR", 80010000, 1058, "BRASIL", "", I::inNaoContribuinte, ""},
      // SUFRAMA without ICMS taxpayer status is exempt.
      {104, "44321111000175", "", "DISTRIBUIDORA AMAZONICA LTDA", "AVENIDA DJALMA BATISTA", "1200",
       "", "CHAPADA", "9233334444", 1302603, "MANAUS", "AM", 69050010, 1058, "BRASIL", "053012345",
       I::inIsento, "200400401"},
      // A person who pays no ICMS gives no IE.
      {105, "529.982.247-25", "", "MARIA DA SILVA", "RUA DAS ARAUCARIAS", "45", "", "BATEL",
       "41999998888", 4106902, "CURITIBA", "PR", 80420090, 1058, "BRASIL", "", I::inNaoContribuinte,
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    ModulosNFe m;
    const TDest& dest = m.Monta(row.id).Dest;
    EXPECT_EQ(dest.CNPJCPF, row.CNPJCPF);
    EXPECT_EQ(dest.idEstrangeiro, row.idEstrangeiro);
    EXPECT_EQ(dest.xNome, row.xNome);
    EXPECT_EQ(dest.EnderDest.xLgr, row.xLgr);
    EXPECT_EQ(dest.EnderDest.nro, row.nro);
    EXPECT_EQ(dest.EnderDest.xCpl, row.xCpl);
    EXPECT_EQ(dest.EnderDest.xBairro, row.xBairro);
    EXPECT_EQ(dest.EnderDest.fone, row.fone);
    EXPECT_EQ(dest.EnderDest.cMun, row.cMun);
    EXPECT_EQ(dest.EnderDest.xMun, row.xMun);
    EXPECT_EQ(dest.EnderDest.UF, row.UF);
    EXPECT_EQ(dest.EnderDest.CEP, row.CEP);
    EXPECT_EQ(dest.EnderDest.cPais, row.cPais);
    EXPECT_EQ(dest.EnderDest.xPais, row.xPais);
    EXPECT_EQ(dest.IE, row.IE);
    EXPECT_EQ(dest.indIEDest, row.indIEDest);
    EXPECT_EQ(dest.ISUF, row.ISUF);
  }
}

// IE and indIEDest by person kind, ICMS status, registration, model, exemption and SUFRAMA.
TEST(GeraNFeTest, RecipientRegistration) {
  using I = TpcnindIEDest;
  struct Row {
    const char* pessoa;  // columns of PESSOAS 10
    const char* modelo;
    const char* IE;
    I indIEDest;
    const char* ISUF;
  };
  // Model 65 empties the IE whatever the status. For a natural person on model 55 the IE survives
  // with status 1 and is dropped with 2, and the indicator is non-taxpayer both times. With
  // SUFRAMA a taxpayer stays a taxpayer even with ISENTO = 1, while status 0 becomes exempt even
  // without it.
  const Row rows[] = {
      {"PESSOAFISICAJURIDICA = 'F', CONTRIBUINTEICMS = 1", "55", "110042490114",
       I::inNaoContribuinte, ""},
      {"PESSOAFISICAJURIDICA = 'F', CONTRIBUINTEICMS = 2", "55", "", I::inNaoContribuinte, ""},
      {"PESSOAFISICAJURIDICA = NULL, CONTRIBUINTEICMS = 0", "55", "", I::inNaoContribuinte, ""},
      {"RGIE = ''", "55", "", I::inNaoContribuinte, ""},
      {"CONTRIBUINTEICMS = 2", "55", "110042490114", I::inContribuinte, ""},
      {"CONTRIBUINTEICMS = 1", "65", "", I::inNaoContribuinte, ""},
      {"CONTRIBUINTEICMS = 0", "55", "110042490114", I::inNaoContribuinte, ""},
      {"CONTRIBUINTEICMS = 0", "65", "", I::inNaoContribuinte, ""},
      {"CONTRIBUINTEICMS = 0, ISENTO = 1", "55", "110042490114", I::inIsento, ""},
      {"SUFRAMA = 123456789, ISENTO = 1", "55", "110042490114", I::inContribuinte, "123456789"},
      {"SUFRAMA = 123456789, CONTRIBUINTEICMS = 0", "55", "110042490114", I::inIsento, "123456789"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pessoa) + " " + row.modelo);
    ModulosNFe m;
    // The rule depends on the person and on the invoice's model together, so both rows are changed
    // before the one build.
    Alteracao alteracao(
        m.connection,
        {"UPDATE PESSOAS SET " + std::string(row.pessoa) + " WHERE CODIGO = 10",
         "UPDATE NF SET MODELO = '" + std::string(row.modelo) + "' WHERE CODIGO = 100"});
    const TDest& dest = m.Monta(100).Dest;
    EXPECT_EQ(dest.IE, row.IE);
    EXPECT_EQ(dest.indIEDest, row.indIEDest);
    EXPECT_EQ(dest.ISUF, row.ISUF);
    // The document number does not depend on any of these columns and keeps its stored
    // punctuation.
    EXPECT_EQ(dest.CNPJCPF, "12.345.678/0001-95");
  }
}

// Each check of the parties and places stops the build with its message, in the order given.
TEST(GeraNFeTest, MissingDataOfPartiesAndPlacesStopsTheBuild) {
  struct Row {
    int id;
    const char* alteracao;
    const char* mensagem;
  };
  // Where two things are missing, the first check wins: with street and number both empty the
  // message is about the street. A CEP of ' - ' holds no digit and is refused like a NULL one.
  const Row rows[] = {
      {100, "UPDATE CIDADE SET IBGE = NULL WHERE CODIGO = 2",
       "Destinatário: Não foi informada uma cidade correta no cadastro da pessoa"},
      {100, "UPDATE PESSOAS SET CEP = NULL WHERE CODIGO = 10", "Destinatário: CEP inválido"},
      {100, "UPDATE PESSOAS SET CEP = ' - ' WHERE CODIGO = 10", "Destinatário: CEP inválido"},
      {102, "UPDATE CIDADE SET CIDADE = '' WHERE CODIGO = 6",
       "Destinatário: Não foi informada uma cidade correta no cadastro da pessoa"},
      {101, "UPDATE PESSOAS SET RGIE = NULL WHERE CODIGO = 14",
       "Destinatário: Numero do documento de identificação inválido, informe algum documento "
       "que identifique-o no cadastro"},
      {100, "UPDATE NF_ENTREGA SET CPFCNPJ = NULL WHERE ID = 1", "CNPJ/CPF é obrigatório!"},
      {100, "UPDATE NF_ENTREGA SET RUA = '', NUMERO = '' WHERE ID = 1",
       "Logradouro é obrigatório!"},
      {100, "UPDATE NF_RETIRADA SET NUMERO = NULL WHERE ID = 1", "Número é obrigatório!"},
      {100, "UPDATE CIDADE SET CIDADE = NULL WHERE CODIGO = 5",
       "Nome do Município (xMun) é obrigatório!"},
  };
  for (const Row& row : rows) {
    // Several rows share a message, so the statement is printed to tell which of them failed.
    EXPECT_EQ(test::FalhaAoMontar(row.id, row.alteracao), row.mensagem) << row.alteracao;
  }
  ModulosNFe m;
  // An invoice key without a row ends in a message too, not in an empty document.
  EXPECT_EQ(test::FalhaAoMontar(m, 999), "Nota fiscal 999 não encontrada");
}

// Texts as an ERP that writes Windows-1252 through a Latin-1 connection leaves them (“ as the
// control U+0093, € as U+0080): narrowed to their plain equivalents, or refused before anything is
// built, naming the text as the ERP shows it and the characters.
TEST(GeraNFeTest, TextsAreNarrowedForTheDocumentOrRefusedNamingTextAndCharacter) {
  {
    // The inner block ends the life of these modules and of the changed texts before the refused
    // texts are tried.
    ModulosNFe m;
    // Quotes U+0093 and U+0094 become a plain double quote, the dashes U+0096 and U+0097 a hyphen,
    // and the ellipsis U+0085 three dots. Accented letters stay as they are.
    Alteracao alterada(m.connection, {"UPDATE NF SET OBSERVACAO = '\u0093Promoção\u0094 \u0096 "
                                      "válida\u0085' WHERE CODIGO = 100",
                                      "UPDATE PRODUTOS SET DESCRICAO = 'Cabo \u0093USB-C\u0094 "
                                      "\u0097 2 m' WHERE CODIGO = 2"});
    const TNFe& nfe = m.Monta(100);
    const std::string observacao = "\"Promoção\" - válida...";
    // Only the beginning is compared, so other text may follow the observation in infCpl.
    EXPECT_EQ(nfe.InfAdic.infCpl.substr(0, observacao.size()), observacao);
    // Items counts from zero, so Items(1) is the second line of the invoice, which the refusal
    // message below calls "item 2".
    EXPECT_EQ(nfe.Det.Items(1).Prod.xProd, "Cabo \"USB-C\" - 2 m");
  }
  const std::string naoAceita =
      ", que a NF-e não aceita: corrija o texto no ERP e solicite o envio de novo";
  struct Row {
    const char* alteracao;
    std::string mensagem;
  };
  // Each character is named once, in order of appearance: € † € gives two names. A control without
  // a printable equivalent, such as U+0081, is given by its code alone. Three names are the limit:
  // the fourth character in the person's name turns into "e outros". The é of 'Café' is accepted
  // and not listed.
  const Row rows[] = {
      {"UPDATE NF SET OBSERVACAO = 'R$ 10 ou \u0080 2' WHERE CODIGO = 100",
       "Observação da nota com o caractere \"€\" (U+20AC)" + naoAceita},
      {"UPDATE PRODUTOS SET DESCRICAO = 'Cabo \u0080 \u0086 \u0080' WHERE CODIGO = 2",
       "Descrição do item 2 com os caracteres \"€\" (U+20AC) e \"†\" (U+2020)" + naoAceita},
      {"UPDATE NF_PRODUTOS SET OBS = '\u0081' WHERE CODIGO = 1",
       "Observação do item 1 com o caractere U+0081" + naoAceita},
      {"UPDATE PESSOAS SET NOME = 'Café \u0080\u0086\u0087\u0089' WHERE CODIGO = 10",
       "Nome do destinatário com os caracteres \"€\" (U+20AC), \"†\" (U+2020), \"‡\" (U+2021) "
       "e outros" +
           naoAceita},
      {"UPDATE NF_ENTREGA SET COMPLEMENTO = '\u0089' WHERE ID = 1",
       "Campo COMPLEMENTO com o caractere \"‰\" (U+2030)" + naoAceita},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(test::FalhaAoMontar(100, row.alteracao), row.mensagem) << row.alteracao;
  }
}

// Columns the build reads as values fail it when NULL or not a number.
TEST(GeraNFeTest, RequiredColumnsAndNumbersStopTheBuild) {
  struct Row {
    int id;
    const char* alteracao;
    const char* coluna;
  };
  // A NULL is reported by the name of the column the build reads, which may differ from the
  // table's: OBS of the pickup is read as CEP. A text that is no number is reported by its
  // content. Invoice 105 fails through row 107, one of those it came from.
  const Row rows[] = {
      {100, "UPDATE NF_RETIRADA SET OBS = NULL WHERE ID = 1", "CEP"},
      {100, "UPDATE CIDADE SET IBGE = NULL WHERE CODIGO = 5", "COD_MUNICIPIO"},
      {100, "UPDATE NF_DEVOLUCOES SET SERIE = NULL WHERE ID = 2", "SERIE"},
      {100, "UPDATE NF_DEVOLUCOES SET UF = NULL WHERE ID = 3", "UF"},
      {103, "UPDATE NF_ENTREGA SET COMPLEMENTO = NULL WHERE ID = 3", "COMPLEMENTO"},
      {105, "UPDATE NF SET IDECF = NULL WHERE CODIGO = 107", "IDECF"},
      {100, "UPDATE CIDADE SET IBGE = 'PR06902' WHERE CODIGO = 1", "PR"},
      {101, "UPDATE CIDADE SET IBGE = 'EUA' WHERE CODIGO = 4", "EUA"},
  };
  for (const Row& row : rows) {
    const std::string falha = test::FalhaAoMontar(row.id, row.alteracao);
    // Only a fragment is looked for, as the rest of the message is not fixed here. An empty
    // message holds no fragment, so a build that does not complain fails the test as well.
    EXPECT_NE(falha.find(row.coluna), std::string::npos) << row.alteracao << ": " << falha;
  }
}

// The accountant's CPF and CNPJ when valid and not the emitter's; a failure leaves one out.
TEST(GeraNFeTest, AuthorisedReaders) {
  struct Row {
    const char* cpf;
    const char* cnpj;
    std::vector<std::string> leitores;
  };
  // 52998224726 has a wrong last check digit and is left out while the CNPJ beside it stays. The
  // CPF with dots and hyphen is not accepted although its digits are valid, and 5556667700018 is
  // one digit short of a CNPJ.
  const Row rows[] = {
      {"'52998224725'", "'55566677000183'", {"52998224725", "55566677000183"}},
      {"'52998224726'", "'55566677000183'", {"55566677000183"}},
      {"NULL", "'11222333000181'", {}},  // the emitter's own CNPJ
      {"'529.982.247-25'", "''", {}},
      {"'11144477735'", "'5556667700018'", {"11144477735"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cpf);
    ModulosNFe m;
    Alteracao alteracao(m.connection, {"UPDATE CONFIG SET CONT_CPF = " + std::string(row.cpf) +
                                       ", CONT_CNPJ = " + row.cnpj + " WHERE ID = 1"});
    // The accountant's data come from the configuration, which is opened after the UPDATE so that
    // it holds the new values.
    m.config.AbreConfigEmpresa(1);
    const TautXMLCollection& leitores = m.Monta(104).autXML;
    // Copied to a plain list so that a single comparison covers the count, the order (CPF before
    // CNPJ) and the values.
    std::vector<std::string> lidos;
    for (int i = 0; i < leitores.Count(); ++i) lidos.push_back(leitores[i].CNPJCPF);
    EXPECT_EQ(lidos, row.leitores);
  }
}

// The expected content of one place. It is a template because delivery and pickup are separate
// types that share these field names.
template <class Local>
struct Lugar {
  // The tests fill the fields by position, so their order is part of every use: swapping two
  // neighbouring texts here would still compile and would compare the wrong values.
  std::string CNPJCPF, xNome, xLgr, nro, xCpl, xBairro;
  int cMun;
  std::string xMun, UF;
  int CEP, cPais;
  std::string xPais, fone;

  // Uses EXPECT and not ASSERT, so one run reports every field that differs.
  void Confere(const Local& local) const {
    EXPECT_EQ(local.CNPJCPF, CNPJCPF);
    EXPECT_EQ(local.xNome, xNome);
    EXPECT_EQ(local.xLgr, xLgr);
    EXPECT_EQ(local.nro, nro);
    EXPECT_EQ(local.xCpl, xCpl);
    EXPECT_EQ(local.xBairro, xBairro);
    EXPECT_EQ(local.cMun, cMun);
    EXPECT_EQ(local.xMun, xMun);
    EXPECT_EQ(local.UF, UF);
    EXPECT_EQ(local.CEP, CEP);
    EXPECT_EQ(local.cPais, cPais);
    EXPECT_EQ(local.xPais, xPais);
    EXPECT_EQ(local.fone, fone);
    // Email and IE have no expected value of their own, because no place fills them.
    EXPECT_EQ(local.Email, "");
    EXPECT_EQ(local.IE, "");
  }
};

// An NF-e takes name, CEP, country and phone from the first pass and the address from the
// second; an NFC-e only the address; a place abroad is "EXTERIOR".
TEST(GeraNFeTest, DeliveryAndPickupPlaces) {
  ModulosNFe m;
  const TNFe& nfe = m.Monta(100);
  // The complement does double duty: "(19) 3232.4545" stays as it is in xCpl and also gives the
  // phone, where the dot is dropped.
  Lugar<TEntrega>{"12.345.678/0002-76",
                  "CLIENTE PAULISTA LTDA",
                  "RUA DAS FLORES",
                  "250",
                  "(19) 3232.4545",
                  "CAMBUI",
                  3509502,
                  "CAMPINAS",
                  "SP",
                  13015000,
                  1058,
                  "BRASIL",
                  "(19) 32324545"}
      .Confere(nfe.Entrega);
  // The pickup's OBS is no number: CEP 99999999.
  Lugar<TRetirada>{"11.222.333/0001-81",
                   "CLIENTE PAULISTA LTDA",
                   "RUA XV DE NOVEMBRO",
                   "100",
                   "(41) 3030.4040",
                   "CENTRO",
                   4106902,
                   "CURITIBA",
                   "PR",
                   99999999,
                   1058,
                   "BRASIL",
                   "(41) 30304040"}
      .Confere(nfe.Retirada);

  // The checks on the earlier document are finished by now; this build replaces it in the list.
  const TNFe& nfce = m.Monta(103);
  Lugar<TEntrega>{"52998224725",
                  "",
                  "RUA DAS ARAUCARIAS",
                  "45",
                  "APTO 12",
                  "BATEL",
                  4106902,
                  "CURITIBA",
                  "PR",
                  0,
                  0,
                  "",
                  ""}
      .Confere(nfce.Entrega);
  // This invoice has no pickup place, so the whole group must stay at its empty values.
  Lugar<TRetirada>{"", "", "", "", "", "", 0, "", "", 0, 0, "", ""}.Confere(nfce.Retirada);

  // Abroad: the first pass gave the country's code as the city, the second "EXTERIOR"; an empty
  // OBS is no CEP.
  const TNFe& exportacao = m.Monta(101);
  Lugar<TEntrega>{"11.444.777/0001-61",
                  "ACME IMPORTS INC",
                  "PIER 40",
                  "1",
                  "WAREHOUSE B",
                  "HUDSON",
                  9999999,
                  "EXTERIOR",
                  "EX",
                  99999999,
                  1058,
                  "BRASIL",
                  "WAREHOUSE B"}
      .Confere(exportacao.Entrega);

  // A place without a complement has no phone.
  Alteracao alteracao(m.connection, {"UPDATE NF_ENTREGA SET COMPLEMENTO = '' WHERE ID = 1"});
  EXPECT_EQ(m.Monta(100).Entrega.fone, "");
}

// Three returned-document rows give four references, in row order: a key, a paper invoice, and
// then two for the producer's row.
TEST(GeraNFeTest, ReferencedDocuments) {
  ModulosNFe m;
  const TNFrefCollection& refs = m.Monta(100).Ide.NFref;
  // ASSERT, because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(refs.Count(), 4);
  EXPECT_EQ(refs[0].refNFe, "41240611222333000181550010000012341000012344");
  // A reference made by key must leave the typed group untouched, which the comparison with a
  // default-made value covers in one step.
  EXPECT_EQ(refs[0].RefNF, TRefNF{});
  EXPECT_EQ(refs[1].refNFe, "");
  EXPECT_EQ(refs[1].RefNF.cUF, 35);
  // AAMM is the two-digit year followed by the month: "2405" is May 2024.
  EXPECT_EQ(refs[1].RefNF.AAMM, "2405");
  EXPECT_EQ(refs[1].RefNF.CNPJ, "12345678000195");
  EXPECT_EQ(refs[1].RefNF.modelo, 1);
  EXPECT_EQ(refs[1].RefNF.serie, 2);
  EXPECT_EQ(refs[1].RefNF.nNF, 777);
  // The producer's row gives its key and its invoice.
  EXPECT_EQ(refs[2].refNFe, "41240652998224725000040000000551000000055556");
  EXPECT_EQ(refs[2].RefNFP, TRefNFP{});
  EXPECT_EQ(refs[3].refNFe, "");
  EXPECT_EQ(refs[3].RefNFP.cUF, 41);
  EXPECT_EQ(refs[3].RefNFP.AAMM, "2405");
  EXPECT_EQ(refs[3].RefNFP.CNPJCPF, "52998224725");
  EXPECT_EQ(refs[3].RefNFP.IE, "9012345678");
  // The model is a text in the producer's group, so its leading zero is kept, whereas RefNF holds
  // it as a number.
  EXPECT_EQ(refs[3].RefNFP.modelo, "04");
  EXPECT_EQ(refs[3].RefNFP.serie, 0);
  EXPECT_EQ(refs[3].RefNFP.nNF, 55);

  // Without returned documents, the NFC-e and the coupon the invoice came from.
  const TNFrefCollection& origem = m.Monta(105).Ide.NFref;
  ASSERT_EQ(origem.Count(), 2);
  // The order of the two origins is left open. The NFC-e is the one that has a key; if entry 0 has
  // none, nfce is 1 and the coupon is found at 1 - nfce, which is 0.
  const int nfce = origem[0].refNFe.empty() ? 1 : 0;
  EXPECT_EQ(origem[nfce].refNFe, "41240611222333000181650010000003211000003219");
  const TRefECF& cupom = origem[1 - nfce].RefECF;
  EXPECT_EQ(cupom.modelo, TpcnECFModRef::ECFModRef2B);
  EXPECT_EQ(cupom.nECF, "2");
  EXPECT_EQ(cupom.nCOO, "4567");

  // An NFC-e references nothing, even with returned documents.
  Alteracao alteracao(m.connection, {"UPDATE NF_DEVOLUCOES SET IDNF = 103 WHERE ID = 1"});
  // The row moved above gives invoice 103 a returned document, so the empty list is due to its
  // model and not to a lack of rows.
  EXPECT_EQ(m.Monta(103).Ide.NFref.Count(), 0);
}

}  // namespace
}  // namespace orv
