// The request monitor against an embedded company database with requests of every instruction,
// driven pass by pass with operations that record their calls.

#include "shell/service/request_monitor.h"

#include <gtest/gtest.h>

#include "data/event_log.h"
#include "dfe/date_time.h"
#include "tests/shell/service/service_fixture.h"

namespace orv {
namespace {

using test::Banco;
using test::OperacoesDeTeste;
using test::Transcricao;
using Codigos = std::vector<std::int64_t>;
using Linhas = std::vector<std::string>;

struct Monitor {
  explicit Monitor(Banco& banco, bool comOperacoes = true)
      : connection(banco.Parametros()),
        log(banco.dir.Folder(), clock),
        transcricao(memo),
        monitor(connection, memo, comOperacoes ? &operacoes : nullptr, &log) {}

  // The event log of the day.
  std::string Log() const { return test::ReadFile(log.FileName(clock.Now())); }

  db::Connection connection;
  FixedClock clock{EncodeDateTime(2026, 3, 16, 10, 0, 0)};
  EventLog log;
  StatusMemo memo;
  Transcricao transcricao;
  OperacoesDeTeste operacoes;
  RequestMonitor monitor;
};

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

// An operation that raises ends the pass with "erro"; its request and those after it stay and are
// handled by a later pass.
TEST(RequestMonitorTest, ARaisingOperationGivesErroAndKeepsItsRequest) {
  const struct {
    const char* falha;  // the call that raises
    Linhas linhas;
    Codigos restantes;
  } casos[] = {
      {"GeraXMLNFe 11", {"Enviando Documento: 000101", "erro"}, {1, 2, 3, 4, 5}},
      {"EnviaNFe 11", {"Enviando Documento: 000101", "XML gerado 11", "erro"}, {1, 2, 3, 4, 5}},
      {"ConsultaNFe 12",
       {"Enviando Documento: 000101", "XML gerado 11", "Autorizada 11", "",
        "Consultando Documento: 000102", "erro"},
       {2, 3, 4, 5}},
      {"CancelaNFe 13 [Erro de digitação no valor] []",
       {"Enviando Documento: 000101", "XML gerado 11", "Autorizada 11", "",
        "Consultando Documento: 000102", "Consultada 12", "", "Cancelando Documento: 000103",
        "erro"},
       {3, 4, 5}},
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
    EXPECT_EQ(m.transcricao.Novas(), caso.linhas);
    EXPECT_EQ(banco.Restantes(), caso.restantes);
    // The memo says only "erro"; the cause goes to the event log.
    EXPECT_NE(m.Log().find("SEFAZ fora do ar"), std::string::npos);

    // The next pass takes up the failed request again and finishes the rest.
    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(banco.Restantes(), (Codigos{4}));
    EXPECT_EQ(m.transcricao.Novas().back(), "");
  }
}

// A failing query or deletion also ends the pass with "erro", keeping the requests not deleted.
TEST(RequestMonitorTest, ADatabaseFailureGivesErro) {
  {
    SCOPED_TRACE("the database cannot be reached");
    Banco banco;
    Monitor m(banco);
    db::ConnectionParams params = banco.Parametros();
    params.database = banco.dir.File("nao-existe.fdb");
    m.connection.SetParams(params);
    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(m.transcricao.Novas(), (Linhas{"erro"}));
    EXPECT_TRUE(m.operacoes.chamadas.empty());
    EXPECT_EQ(banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));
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
    EXPECT_EQ(m.operacoes.Requisicoes(),
              (Linhas{"GeraXMLNFe 11", "EnviaNFe 11", "ConsultaNFe 12"}));
    EXPECT_EQ(m.transcricao.Novas(),
              (Linhas{"Enviando Documento: 000101", "XML gerado 11", "Autorizada 11", "",
                      "Consultando Documento: 000102", "Consultada 12", "", "erro"}));
    EXPECT_EQ(banco.Restantes(), (Codigos{2, 3, 4, 5}));
  }
}

// Every pending request is read before the first is carried out: what an operation or another
// program changes in the table meanwhile waits for the next pass, and no request is handled twice.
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
  EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());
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

}  // namespace
}  // namespace orv
