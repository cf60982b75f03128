// The request monitor against an embedded company database with requests of every instruction,
// driven pass by pass with operations that record their calls.

#include "shell/service/request_monitor.h"

#include <gtest/gtest.h>

#include <map>

#include "data/routines/event_log.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "platform/db/script.h"
#include "tests/shell/service/service_fixture.h"

namespace orv {
namespace {

using test::Banco;
using test::Monitor;
using test::OperacoesDeTeste;
using test::Transcricao;
using test::Vezes;
using Codigos = std::vector<std::int64_t>;
using Linhas = std::vector<std::string>;

TEST(RequestMonitorTest, HandsEachRequestToItsOperationAndDeletesIt) {
  Banco banco;
  Monitor m(banco);

  m.monitor.MonitoraDocumentos();

  EXPECT_EQ(m.operacoes.chamadas, test::ChamadasDaPassagemCompleta());
  EXPECT_EQ(m.transcricao.Novas(), test::PassagemCompleta());
  // Deleted and committed: another program sees only the request of instruction 4.
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));

  // A pass over what is left does nothing.
  m.operacoes.chamadas.clear();
  m.monitor.MonitoraDocumentos();
  EXPECT_TRUE(m.operacoes.chamadas.empty());
  EXPECT_TRUE(m.transcricao.Novas().empty());
}

// The DANFEs a request's operation owes are recorded with the request's removal (another program
// sees both at once) and made right after it; one that cannot be made is said in the memo with its
// invoice, within the request's lines, stays owed and is tried again at a later pass, not twice in
// one (unless a request owes it anew).
TEST(RequestMonitorTest, DANFEsAreRecordedWithTheRequestsRemovalAndMadeRightAfter) {
  using Devidos = std::map<std::int64_t, std::int64_t>;
  Banco banco;
  Monitor m(banco);
  m.operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada == "EnviaNFe 11") m.operacoes.devidos.push_back(11);
    if (chamada == "ConsultaNFe 12") m.operacoes.devidos.push_back(12);
  };
  std::vector<std::pair<Codigos, Devidos>> aoGerar;
  m.operacoes.aoGerarDANFE = [&](int id) {
    aoGerar.emplace_back(banco.Restantes(), banco.DANFEsDevidos());
    return DANFEDevido{
        id == 12 && m.operacoes.danfes.size() < 4 ? std::string("Erro ao gerar DANFE: pasta") : ""};
  };

  m.monitor.MonitoraDocumentos();

  EXPECT_EQ(m.operacoes.danfes, (std::vector<int>{11, 12, 12}));
  EXPECT_EQ(aoGerar, (std::vector<std::pair<Codigos, Devidos>>{
                         {{2, 3, 4, 5}, {{11, 0}}}, {{3, 4, 5}, {{12, 0}}}, {{4}, {{12, 0}}}}));
  std::vector<std::string> esperadas = test::PassagemCompleta();
  esperadas.insert(esperadas.begin() + 12,
                   "Erro ao gerar DANFE: pasta (nota 12, tentativa 1 de 5)");
  esperadas.insert(esperadas.begin() + 6, "Erro ao gerar DANFE: pasta (nota 12, tentativa 1 de 5)");
  EXPECT_EQ(m.transcricao.Novas(), esperadas);
  EXPECT_EQ(banco.DANFEsDevidos(), (Devidos{{12, 1}}));

  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.operacoes.danfes, (std::vector<int>{11, 12, 12, 12}));
  EXPECT_EQ(m.transcricao.Novas(), Linhas{"DANFE da nota 12 gerado na tentativa 2 de 5."});
  EXPECT_EQ(banco.DANFEsDevidos(), Devidos{});
}

// Requests are handled in the order they were made, whatever order the database keeps them in:
// a cancellation stored before its send still comes after it.
TEST(RequestMonitorTest, RequestsAreHandledInTheOrderOfTheirCodes) {
  Banco banco(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
      " VALUES (8, 11, 3, '000101', 'Erro de digitação no valor');\n"
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
      " VALUES (7, 11, 1, '000101', NULL);\n"
      "COMMIT;\n");
  ASSERT_EQ(banco.Restantes(true), (Codigos{8, 7}));
  Monitor m(banco);

  m.monitor.MonitoraDocumentos();

  EXPECT_EQ(m.operacoes.chamadas, (Linhas{"GeraXMLNFe 11", "EnviaNFe 11",
                                          "CancelaNFe 11 [Erro de digitação no valor] []"}));
  EXPECT_TRUE(banco.Restantes().empty());
}

// An operation that raises keeps its request, with "erro" and the cause in the memo, and holds
// back the later requests of its invoice; the other requests go on in the same pass.
TEST(RequestMonitorTest, ARaisingOperationKeepsItsRequestAndTheOthersGoOn) {
  const struct {
    const char* falha;  // the call that raises
    std::int64_t mantida;
    Linhas chamadas;
    Codigos restantes;
  } casos[] = {
      {"GeraXMLNFe 11",
       1,
       {"GeraXMLNFe 11", "ConsultaNFe 12", "CancelaNFe 13 [Erro de digitação no valor] []",
        "ConsultaNFe 12"},
       {1, 4}},
      {"EnviaNFe 11",
       1,
       {"GeraXMLNFe 11", "EnviaNFe 11", "ConsultaNFe 12",
        "CancelaNFe 13 [Erro de digitação no valor] []", "ConsultaNFe 12"},
       {1, 4}},
      // The second consultation of invoice 12 waits for the first.
      {"ConsultaNFe 12",
       2,
       {"GeraXMLNFe 11", "EnviaNFe 11", "ConsultaNFe 12",
        "CancelaNFe 13 [Erro de digitação no valor] []"},
       {2, 4, 5}},
      {"CancelaNFe 13 [Erro de digitação no valor] []",
       3,
       {"GeraXMLNFe 11", "EnviaNFe 11", "ConsultaNFe 12",
        "CancelaNFe 13 [Erro de digitação no valor] []", "ConsultaNFe 12"},
       {3, 4}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.falha);
    Banco banco;
    Monitor m(banco);
    bool falhou = false;
    m.operacoes.aoChamar = [&](const std::string& chamada) {
      if (chamada == caso.falha && !falhou) {
        falhou = true;
        throw std::runtime_error("SEFAZ fora do ar");
      }
    };

    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(m.operacoes.chamadas, caso.chamadas);
    EXPECT_EQ(banco.Restantes(), caso.restantes);
    const Linhas linhas = m.transcricao.Novas();
    const auto erro = std::find(linhas.begin(), linhas.end(), "erro");
    ASSERT_NE(erro, linhas.end());
    ASSERT_NE(erro + 1, linhas.end());
    const std::string causa =
        "Solicitação " + std::to_string(caso.mantida) + " mantida: SEFAZ fora do ar";
    EXPECT_EQ(*(erro + 1), causa);
    EXPECT_NE(m.Log().find(causa), std::string::npos);

    // The next pass takes up what was kept and finishes it; the fault is over.
    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(banco.Restantes(), (Codigos{4}));
    EXPECT_EQ(m.transcricao.Novas().back(),
              "Falha encerrada após 1 ocorrência(s): SEFAZ fora do ar");
  }
}

// A fault that comes back at every pass (the database's disk full) is said once, with the lines
// of the request that met it; while it lasts the request retried says nothing and another request
// meeting it is only counted, while a new fault is said; its end is said with the count, in the
// memo and the event log, after the lines of the request that now goes through.
TEST(RequestMonitorTest, ARepeatedFaultIsSaidOnceCountedAndItsEndSaid) {
  Banco banco;
  Monitor m(banco);
  const std::string disco = "I/O error during \"write\" operation: No space left on device";
  const std::string rede = "SEFAZ fora do ar";
  // The calls that fail, with their cause, and how many more times.
  std::map<std::string, std::pair<std::string, int>> falhas = {
      {"EnviaNFe 11", {disco, 3}}, {"ConsultaNFe 16", {disco, 1}}, {"ConsultaNFe 17", {rede, 1}}};
  m.operacoes.aoChamar = [&](const std::string& chamada) {
    auto falha = falhas.find(chamada);
    if (falha == falhas.end() || falha->second.second == 0) return;
    --falha->second.second;
    throw std::runtime_error(falha->second.first);
  };

  m.monitor.MonitoraDocumentos();
  Linhas linhas = m.transcricao.Novas();
  ASSERT_GE(linhas.size(), 4u);
  EXPECT_EQ(Linhas(linhas.begin(), linhas.begin() + 4),
            (Linhas{"Enviando Documento: 000101", "XML gerado 11", "erro",
                    "Solicitação 1 mantida: " + disco}));
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 4}));

  // The same fault at the next pass: nothing said.
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.transcricao.Novas(), Linhas{});

  // Two more requests: one meets the same fault, the other a new one.
  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (6, 16, 2, "
      "'000116')");
  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (7, 17, 2, "
      "'000117')");
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.transcricao.Novas(),
            (Linhas{"Consultando Documento: 000117", "erro", "Solicitação 7 mantida: " + rede}));
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 4, 6, 7}));

  // Gone: the requests go through with their lines, then the ends.
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(
      m.transcricao.Novas(),
      (Linhas{"Enviando Documento: 000101", "XML gerado 11", "Autorizada 11", "",
              "Consultando Documento: 000116", "Consultada 16", "", "Consultando Documento: 000117",
              "Consultada 17", "", "Falha encerrada após 4 ocorrência(s): " + disco,
              "Falha encerrada após 1 ocorrência(s): " + rede}));
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
  const std::string log = m.Log();
  EXPECT_EQ(Vezes(log, "Solicitação 1 mantida: "), 1u);
  EXPECT_EQ(Vezes(log, "Solicitação 6 mantida: "), 0u);
  EXPECT_EQ(Vezes(log, "Solicitação 7 mantida: "), 1u);
  EXPECT_EQ(Vezes(log, "Falha encerrada após 4 ocorrência(s): "), 1u);

  // Nothing more to say.
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.transcricao.Novas(), Linhas{});
}

// A failing query ends the pass: its cause is said once when it starts, counted while it lasts
// and its end said. A refused deletion keeps its request (and the later ones of its invoice) and
// the pass goes on.
TEST(RequestMonitorTest, AFailedPassSaysItsCauseOnceAndARefusedDeletionKeepsItsRequest) {
  {
    SCOPED_TRACE("the database cannot be reached");
    Banco banco;
    Monitor m(banco);
    db::ConnectionParams params = banco.Parametros();
    params.database = banco.dir.File("nao-existe.fdb");
    m.connection.SetParams(params);
    for (int passagem = 0; passagem < 3; ++passagem) m.monitor.MonitoraDocumentos();
    const Linhas linhas = m.transcricao.Novas();
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_TRUE(linhas[0].starts_with("Passagem interrompida: ")) << linhas[0];
    EXPECT_NE(linhas[0].find("nao-existe.fdb"), std::string::npos) << linhas[0];
    EXPECT_TRUE(m.operacoes.chamadas.empty());
    EXPECT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));
    EXPECT_EQ(Vezes(m.Log(), "Passagem interrompida: "), 1u);

    m.connection.SetParams(banco.Parametros());
    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());
    const std::string fim = "Falha encerrada após 3 ocorrência(s): " + linhas[0];
    EXPECT_EQ(m.transcricao.Novas().back(), fim);
    EXPECT_EQ(Vezes(m.Log(), fim), 1u);
  }
  {
    SCOPED_TRACE("the deletion of the second request is refused");
    Banco banco(std::string(test::kRequisicoes) +
                "CREATE EXCEPTION E_TRAVADA 'solicitação travada';\n"
                "SET TERM ^ ;\n"
                "CREATE TRIGGER NFE_INSTRUCAO_BD FOR NFE_INSTRUCAO BEFORE DELETE AS\n"
                "BEGIN IF (OLD.CODIGO = 2) THEN EXCEPTION E_TRAVADA; END^\n"
                "SET TERM ; ^\n"
                "COMMIT;\n");
    Monitor m(banco);
    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(m.operacoes.Requisicoes(), (Linhas{"GeraXMLNFe 11", "EnviaNFe 11", "ConsultaNFe 12",
                                                 "CancelaNFe 13 [Erro de digitação no valor] []"}));
    const Linhas linhas = m.transcricao.Novas();
    ASSERT_EQ(linhas.size(), 12u);
    EXPECT_EQ(Linhas(linhas.begin(), linhas.begin() + 8),
              (Linhas{"Enviando Documento: 000101", "XML gerado 11", "Autorizada 11", "",
                      "Consultando Documento: 000102", "Consultada 12", "", "erro"}));
    EXPECT_TRUE(linhas[8].starts_with("Solicitação 2 mantida: ")) << linhas[8];
    EXPECT_NE(linhas[8].find("E_TRAVADA"), std::string::npos) << linhas[8];
    EXPECT_TRUE(IsValidUtf8(linhas[8])) << linhas[8];
    EXPECT_EQ(Linhas(linhas.begin() + 9, linhas.end()),
              (Linhas{"Cancelando Documento: 000103", "Cancelada 13", ""}));
    EXPECT_EQ(banco.Restantes(), (Codigos{2, 4, 5}));
  }
}

// Every pending request is listed before the first is carried out: a request added meanwhile
// waits for the next pass, one deleted meanwhile by another program is not carried out, and no
// request is handled twice.
TEST(RequestMonitorTest, APassWorksOnTheRequestsPendingAtItsStart) {
  Banco banco;
  Monitor m(banco);
  m.operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada != "GeraXMLNFe 11") return;
    banco.Executa(
        "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (6, 16, 2, "
        "'000106')");
    banco.Executa("DELETE FROM NFE_INSTRUCAO WHERE CODIGO = 5");
  };

  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.operacoes.Requisicoes(), (Linhas{"GeraXMLNFe 11", "EnviaNFe 11", "ConsultaNFe 12",
                                               "CancelaNFe 13 [Erro de digitação no valor] []"}));
  EXPECT_EQ(banco.Restantes(), (Codigos{4, 6}));

  m.operacoes.chamadas.clear();
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.operacoes.chamadas, (Linhas{"ConsultaNFe 16"}));
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
}

// With no operations built in, nothing is deleted; the memo says how many requests wait, once
// for each new count.
TEST(RequestMonitorTest, WithoutOperationsRequestsStayAndTheMemoSaysSo) {
  Banco banco;
  Monitor m(banco, false);
  const std::string quatro =
      "Operações de NF-e indisponíveis nesta versão: 4 solicitação(ões) aguardando em "
      "NFE_INSTRUCAO, nenhuma removida.";

  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.transcricao.Novas(), (Linhas{quatro}));
  m.monitor.MonitoraDocumentos();
  EXPECT_TRUE(m.transcricao.Novas().empty());
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));

  banco.Executa("DELETE FROM NFE_INSTRUCAO WHERE CODIGO = 1");
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.transcricao.Novas(),
            (Linhas{"Operações de NF-e indisponíveis nesta versão: 3 solicitação(ões) aguardando "
                    "em NFE_INSTRUCAO, nenhuma removida."}));
}

// Two communicators of one company: while one holds the company's lock the other says who serves
// the company and touches nothing; once the first is gone the second takes over at its next pass.
// Another company's communicator is not held back.
TEST(RequestMonitorTest, OneCommunicatorPerCompanyTheOtherWaitsAndTakesOver) {
  Banco banco;
  auto primeiro = std::make_unique<Monitor>(
      banco, true, RequestMonitor::Opcoes{1, {}, "caixa-1", 111, {}, {}, {}});
  Monitor segundo(banco, true, {1, {}, "caixa-2", 222, {}, {}, {}});
  Monitor outraEmpresa(banco, false, {2, {}, "caixa-3", 333, {}, {}, {}});
  primeiro->operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada != "GeraXMLNFe 11") return;
    segundo.monitor.MonitoraDocumentos();
    segundo.monitor.MonitoraDocumentos();
    outraEmpresa.monitor.MonitoraDocumentos();
  };

  primeiro->monitor.MonitoraDocumentos();
  EXPECT_EQ(primeiro->operacoes.chamadas, test::ChamadasDaPassagemCompleta());
  EXPECT_TRUE(segundo.operacoes.chamadas.empty());
  const Linhas espera = segundo.transcricao.Novas();
  ASSERT_EQ(espera.size(), 1u);  // said once
  EXPECT_TRUE(
      espera[0].starts_with("Outro comunicador já atende as solicitações da empresa 1 "
                            "(máquina caixa-1, processo 111, desde "))
      << espera[0];
  EXPECT_TRUE(espera[0].ends_with("; aguardando, nenhuma solicitação tocada.")) << espera[0];
  EXPECT_EQ(outraEmpresa.transcricao.Novas().size(), 1u);  // its own count, not a wait

  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (6, 16, 2, "
      "'000106')");
  segundo.monitor.MonitoraDocumentos();
  EXPECT_TRUE(segundo.operacoes.chamadas.empty());
  EXPECT_TRUE(segundo.transcricao.Novas().empty());
  EXPECT_EQ(banco.Restantes(), (Codigos{4, 6}));

  primeiro.reset();  // its attachment ends, and the lock with it
  segundo.monitor.MonitoraDocumentos();
  EXPECT_EQ(segundo.operacoes.chamadas, (Linhas{"ConsultaNFe 16"}));
  EXPECT_EQ(segundo.transcricao.Novas(),
            (Linhas{"Este comunicador assumiu as solicitações da empresa 1 (máquina caixa-2, "
                    "processo 222).",
                    "Consultando Documento: 000106", "Consultada 16", ""}));
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
}

// Two companies on one database, each with its communicator: a communicator carries out only
// the requests whose invoice is its company's, or no other company's (not found, no company), and
// leaves another company's in the table, untouched; so also one whose invoice becomes another
// company's after the list was read. The requests no communicator serves are said once, again
// when their count changes, and their end is said once their company's communicator holds its
// lock.
TEST(RequestMonitorTest, EachCompanysCommunicatorServesOnlyItsCompanysRequests) {
  Banco banco(
      "INSERT INTO NF (CODIGO, EMPRESA) VALUES (21, 1);\n"
      "INSERT INTO NF (CODIGO, EMPRESA) VALUES (22, 2);\n"
      "INSERT INTO NF (CODIGO, EMPRESA) VALUES (24, NULL);\n"
      "INSERT INTO NF (CODIGO, EMPRESA) VALUES (25, 1);\n"
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
      " VALUES (1, 21, 1, '21', NULL);\n"
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
      " VALUES (2, 22, 1, '22', NULL);\n"
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
      " VALUES (3, 99, 2, '99', NULL);\n"
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
      " VALUES (4, 22, 3, '22', 'Venda desfeita');\n"
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
      " VALUES (5, 24, 2, '24', NULL);\n"
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO)"
      " VALUES (6, 25, 2, '25', NULL);\n"
      "COMMIT;\n");
  Monitor primeira(banco, true, {.empresa = 1, .maquina = "caixa-1", .processo = 111});
  primeira.operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada == "GeraXMLNFe 21") banco.Executa("UPDATE NF SET EMPRESA = 2 WHERE CODIGO = 25");
  };

  primeira.monitor.MonitoraDocumentos();
  EXPECT_EQ(primeira.operacoes.chamadas,
            (Linhas{"GeraXMLNFe 21", "EnviaNFe 21", "ConsultaNFe 99", "ConsultaNFe 24"}));
  EXPECT_EQ(
      primeira.transcricao.Novas(),
      (Linhas{"2 solicitações da empresa 2 aguardam o comunicador dela", "Enviando Documento: 21",
              "XML gerado 21", "Autorizada 21", "", "Consultando Documento: 99", "Consultada 99",
              "", "Consultando Documento: 24", "Consultada 24", ""}));
  EXPECT_EQ(banco.Restantes(), (Codigos{2, 4, 6}));

  // Said again when the count changes, else never.
  primeira.operacoes.chamadas.clear();
  for (int passagem = 0; passagem < 3; ++passagem) primeira.monitor.MonitoraDocumentos();
  EXPECT_TRUE(primeira.operacoes.chamadas.empty());
  EXPECT_EQ(primeira.transcricao.Novas(),
            Linhas{"3 solicitações da empresa 2 aguardam o comunicador dela"});
  EXPECT_EQ(banco.Restantes(), (Codigos{2, 4, 6}));

  // Company 2's communicator starts: while it holds its lock the wait is over.
  Monitor segunda(banco, true, {.empresa = 2, .maquina = "caixa-2", .processo = 222});
  segunda.operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada == "GeraXMLNFe 22") primeira.monitor.MonitoraDocumentos();
  };
  segunda.monitor.MonitoraDocumentos();
  EXPECT_EQ(primeira.transcricao.Novas(),
            Linhas{"As solicitações da empresa 2 não aguardam mais o comunicador dela."});
  EXPECT_TRUE(primeira.operacoes.chamadas.empty());
  EXPECT_EQ(segunda.operacoes.chamadas,
            (Linhas{"GeraXMLNFe 22", "EnviaNFe 22", "CancelaNFe 22 [Venda desfeita] []",
                    "ConsultaNFe 25"}));
  EXPECT_TRUE(banco.Restantes().empty());
  for (const std::string& linha : segunda.transcricao.Novas())
    EXPECT_EQ(linha.find("comunicador dela"), std::string::npos) << linha;
  const std::string log = primeira.Log();
  EXPECT_EQ(Vezes(log, "aguardam o comunicador dela"), 2u);
  EXPECT_EQ(Vezes(log, "não aguardam mais o comunicador dela"), 1u);

  primeira.monitor.MonitoraDocumentos();
  EXPECT_TRUE(primeira.transcricao.Novas().empty());
}

// A request whose row another transaction holds (another communicator working it) is left
// alone, and so are the later requests of its invoice; a later pass carries them out.
// A request row another program holds (the ERP editing it, another communicator's claim) is left
// alone, with the later requests of its invoice; its wait is said once, and its end.
TEST(RequestMonitorTest, ARequestClaimedElsewhereIsLeftAlone) {
  Banco banco;
  Monitor m(banco);
  const std::string causa = "Solicitação 2 em uso por outro programa";
  {
    db::Connection outro(banco.Parametros());
    outro.DefaultTransaction().StartTransaction();
    db::Query trava(outro);
    trava.SetSql("SELECT CODIGO FROM NFE_INSTRUCAO WHERE CODIGO = 2 WITH LOCK");
    trava.Open();
    trava.FetchAll();

    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(m.operacoes.chamadas, (Linhas{"GeraXMLNFe 11", "EnviaNFe 11",
                                            "CancelaNFe 13 [Erro de digitação no valor] []"}));
    EXPECT_EQ(banco.Restantes(), (Codigos{2, 4, 5}));
    const Linhas linhas = m.transcricao.Novas();
    EXPECT_EQ(std::count(linhas.begin(), linhas.end(),
                         causa + ": aguarda em NFE_INSTRUCAO até ser liberada."),
              1);
    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(m.transcricao.Novas(), Linhas{});
    outro.DefaultTransaction().Rollback();
  }
  m.operacoes.chamadas.clear();
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.operacoes.chamadas, (Linhas{"ConsultaNFe 12", "ConsultaNFe 12"}));
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
  EXPECT_EQ(m.transcricao.Novas().back(), "Falha encerrada após 2 ocorrência(s): " + causa);
  EXPECT_EQ(Vezes(m.Log(), causa + ":"), 1u);
}

// An invoice whose row another program holds keeps its request, said once in the operation's
// words (no "erro") however its pending outcome is worded at each pass, while the other requests
// go on; its end is said once the row is free.
TEST(RequestMonitorTest, AnInvoiceHeldByAnotherProgramIsSaidOnceAndWaitsAlone) {
  Banco banco;
  Monitor m(banco);
  const std::string causa = "Nota 000101 em uso por outro programa";
  const Linhas pendentes = {
      causa + ": o resultado do envio (100 - Autorizado) será gravado quando for liberada.",
      causa + ": o resultado da consulta (100 - Autorizado) será gravado quando for liberada."};
  std::size_t passagem = 0;
  m.operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada == "EnviaNFe 11" && passagem < pendentes.size())
      throw NotaEmUso(causa, pendentes[passagem]);
  };

  m.monitor.MonitoraDocumentos();
  Linhas linhas = m.transcricao.Novas();
  ASSERT_GE(linhas.size(), 3u);
  EXPECT_EQ(Linhas(linhas.begin(), linhas.begin() + 3),
            (Linhas{"Enviando Documento: 000101", "XML gerado 11", pendentes[0]}));
  EXPECT_EQ(std::count(linhas.begin(), linhas.end(), "erro"), 0);
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 4}));

  ++passagem;
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.transcricao.Novas(), Linhas{});
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 4}));

  ++passagem;
  m.monitor.MonitoraDocumentos();
  linhas = m.transcricao.Novas();
  EXPECT_EQ(linhas.front(), "Enviando Documento: 000101");
  EXPECT_EQ(linhas.back(), "Falha encerrada após 2 ocorrência(s): " + causa);
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
  const std::string log = m.Log();
  EXPECT_EQ(Vezes(log, causa + ":"), 1u);
  EXPECT_EQ(Vezes(log, "[FireDAC]"), 0u);
}

// A wait the program's stop gave up keeps its request for the next start, said as such, not as a
// fault of the request's.
TEST(RequestMonitorTest, AWaitTheStopGaveUpKeepsTheRequestForTheNextStart) {
  Banco banco;
  Parada parada;
  bool encerrando = false;
  RequestMonitor::Opcoes opcoes;
  opcoes.encerrando = [&] { return encerrando; };
  opcoes.trocasAbandonadas = [&] { return ContaAbandonos(0, &parada); };
  Monitor m(banco, true, std::move(opcoes));
  m.operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada != "EnviaNFe 11") return;
    parada.Pede();
    encerrando = true;
    parada.Abandona(Trabalho::EsperaDeLinha);
    throw std::runtime_error("[FireDAC][Phys][FB]operation was cancelled");
  };

  m.monitor.MonitoraDocumentos();
  const Linhas linhas = m.transcricao.Novas();
  EXPECT_EQ(linhas, (Linhas{"Enviando Documento: 000101", "XML gerado 11",
                            "Solicitação 1 mantida para a próxima execução: a espera por um "
                            "registro em uso no banco de dados foi interrompida pelo encerramento "
                            "do programa."}));
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));
}

// In a UTF8 database a text with characters ISO8859_1 lacks cannot stop the queue: every request
// is carried out, and the row whose text was narrowed is named in the memo.
TEST(RequestMonitorTest, TextsOfAUtf8DatabaseNeverStopThePass) {
  test::TempDir dir;
  db::ConnectionParams params;
  params.database = dir.File("utf8.fdb");
  params.userName = "SYSDBA";
  params.characterSet = "UTF8";
  db::CreateDatabase(params);
  {
    db::Connection utf8(params);
    db::ExecuteScript(
        utf8,
        "CREATE TABLE NF (CODIGO INTEGER NOT NULL PRIMARY KEY, EMPRESA INTEGER);\n"
        "CREATE TABLE NFE_INSTRUCAO (CODIGO INTEGER NOT NULL PRIMARY KEY, IDNFE INTEGER, "
        "INSTRUCAO INTEGER, DOCUMENTO VARCHAR(20), MOTIVO VARCHAR(255));\n"
        "COMMIT;\n"
        "INSERT INTO NFE_INSTRUCAO VALUES (1, 11, 2, '000101', NULL);\n"
        "INSERT INTO NFE_INSTRUCAO VALUES (2, 12, 3, '000102', 'Cliente desistiu — pedido "
        "errado ✓');\n"
        "INSERT INTO NFE_INSTRUCAO VALUES (3, 13, 3, '000103', 'Preço errado na nota');\n");
  }
  params.characterSet = "ISO8859_1";  // the program's main connection
  Monitor m(params, dir.Folder());

  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.operacoes.chamadas,
            (Linhas{"ConsultaNFe 11", "CancelaNFe 12 [Cliente desistiu ? pedido errado ?] []",
                    "CancelaNFe 13 [Preço errado na nota] []"}));
  const Linhas linhas = m.transcricao.Novas();
  EXPECT_NE(std::find(linhas.begin(), linhas.end(),
                      "Solicitação 2: caracteres sem equivalente em ISO8859_1 trocados por \"?\"."),
            linhas.end());
  EXPECT_EQ(std::find(linhas.begin(), linhas.end(), "erro"), linhas.end());
  db::Connection outra(params);
  db::Query q(outra);
  q.SetSql("SELECT COUNT(*) FROM NFE_INSTRUCAO");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 0);
}

// While the requests cannot be carried out (the component cannot be configured) they stay, the
// memo says why once for each change, and they are carried out once that is mended.
TEST(RequestMonitorTest, RequestsWaitWhileTheConfigurationFails) {
  Banco banco;
  std::string impedimento = "Configuração do emissor eletrônico da empresa 0 não encontrada";
  Monitor m(banco, true, {0, [&] { return impedimento; }, {}, 0, {}, {}});

  m.monitor.MonitoraDocumentos();
  m.monitor.MonitoraDocumentos();
  EXPECT_TRUE(m.operacoes.chamadas.empty());
  EXPECT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));
  EXPECT_EQ(m.transcricao.Novas(),
            (Linhas{"4 solicitação(ões) aguardando em NFE_INSTRUCAO, nenhuma removida: "
                    "Configuração do emissor eletrônico da empresa 0 não encontrada"}));
  EXPECT_NE(m.Log().find("nenhuma removida: Configuração do emissor"), std::string::npos);

  impedimento = "Certificado não encontrado";
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.transcricao.Novas(),
            (Linhas{"4 solicitação(ões) aguardando em NFE_INSTRUCAO, nenhuma removida: "
                    "Certificado não encontrado"}));

  impedimento.clear();
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.operacoes.chamadas, test::ChamadasDaPassagemCompleta());
  EXPECT_EQ(banco.Restantes(), (Codigos{4}));
}

}  // namespace
}  // namespace orv
