// The program as a business runs it, disturbed on the way: killed in the middle of a pass, its
// database server stopped and started again, the tax authority failing in each of its ways. The
// program and the test share a Firebird server on 127.0.0.1; the authority is the simulator. After
// each disturbance every request ends with its outcome stored in NF, a number is authorised once
// and stored with its protocol, and every saved document is complete XML.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dfe/text/unicode.h"
#include "dfe/xml/libxml_parse.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/firebird_server.h"
#include "tests/support/json.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RuleFor;
using test::SimulatorRule;

using test::Autorizada;
using test::ComunicadorTest;
using test::kCeiling;
using test::kNota;
using test::kRespostaRetida;
using test::kRetida;

// ---- Killed in the middle of a pass ----

class MorteTest;

struct PontoDeMorte {
  const char* nome;
  SimulatorRule regra;
  // Waits until the pass reached the point and checks what is stored there.
  std::function<void(MorteTest&, std::unique_ptr<db::Connection>&)> chega;
  // Prepares the database before the program starts.
  std::function<void(MorteTest&)> antes = {};
};

void PrintTo(const PontoDeMorte& ponto, std::ostream* os) {
  *os << ponto.nome;
}

// The point, and whether each build gives the invoice a new key.
class MorteTest : public ComunicadorTest,
                  public ::testing::WithParamInterface<std::tuple<PontoDeMorte, bool>> {
 public:
  using ComunicadorTest::Autorizadas;
  using ComunicadorTest::Coluna;
  using ComunicadorTest::CopiaDoConstrutor;
  using ComunicadorTest::dir_;
  using ComunicadorTest::Espera;
  using ComunicadorTest::EsperaComando;
  using ComunicadorTest::EsperaLinhaDoMemo;
  using ComunicadorTest::Executa;
  using ComunicadorTest::LiberaResposta;
  using ComunicadorTest::Parametros;
  using ComunicadorTest::Pedidos;
  using ComunicadorTest::Valor;
};

TEST_P(MorteTest, AfterARestartTheDocumentIsAuthorisedOnceAndStored) {
  const PontoDeMorte& ponto = std::get<0>(GetParam());
  if (std::get<1>(GetParam())) ChaveAleatoria();
  if (!ponto.regra.service.empty()) sim_.Script(ponto.regra);
  if (ponto.antes) ponto.antes(*this);
  Solicita(1);
  Inicia();
  std::unique_ptr<db::Connection> bloqueio;
  ponto.chega(*this, bloqueio);
  if (HasFatalFailure()) return;
  // The request stays until it is carried out.
  EXPECT_EQ(Pendentes(), 1);
  Mata();
  if (bloqueio) bloqueio->DefaultTransaction().Rollback();

  Inicia();
  EXPECT_TRUE(EsperaSaida("Enviando Documento: " + documento_));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
  ConfereAutorizadaUmaVez();
}

INSTANTIATE_TEST_SUITE_P(
    Pontos, MorteTest,
    ::testing::Combine(
        ::testing::Values(
            // Built (key, status 0 and file), held in the consultation that comes before the send.
            PontoDeMorte{"AfterBuilding",
                         RuleFor("consulta", [](SimulatorRule& r) { r.delayMs = kRetida; }),
                         [](MorteTest& t, std::unique_ptr<db::Connection>&) {
                           ASSERT_TRUE(t.Espera([&] { return t.Pedidos("consulta") >= 1; }));
                           const std::string chave = t.Coluna("CHAVENFE");
                           ASSERT_EQ(chave.size(), 44u);
                           EXPECT_EQ(t.Coluna("STATUS"), "0");
                           EXPECT_TRUE(fs::exists(t.CopiaDoConstrutor(chave)));
                         },
                         {}},
            // Authorised by the authority, the reply not yet received.
            PontoDeMorte{"AfterSending",
                         RuleFor("autorizacao", [](SimulatorRule& r) { r.delayMs = kRetida; }),
                         [](MorteTest& t, std::unique_ptr<db::Connection>&) {
                           ASSERT_TRUE(t.Espera([&] { return t.Pedidos("autorizacao") >= 1; }));
                           EXPECT_EQ(t.Autorizadas().size(), 1u);
                           EXPECT_NE(t.Coluna("STATUS"), "100");
                         },
                         {}},
            // The reply received, the update of NF waiting for a row the test holds locked.
            PontoDeMorte{"BeforeTheRowUpdate",
                         kRespostaRetida,
                         [](MorteTest& t, std::unique_ptr<db::Connection>& bloqueio) {
                           ASSERT_TRUE(t.Espera([&] { return t.Pedidos("autorizacao") >= 1; }));
                           bloqueio = std::make_unique<db::Connection>(t.Parametros());
                           bloqueio->DefaultTransaction().StartTransaction();
                           db::Query trava(*bloqueio);
                           trava.SetSql("UPDATE NF SET STATUS = STATUS WHERE CODIGO = " +
                                        std::to_string(kNota));
                           trava.Execute();
                           trava.SetSql("SELECT STATUS FROM NF WHERE CODIGO = " +
                                        std::to_string(kNota));
                           trava.Open();
                           // Locked while the reply was still held.
                           ASSERT_NE(Trim(trava.Fields(0).AsString()), "100");
                           trava.Close();
                           t.LiberaResposta();
                           ASSERT_TRUE(t.EsperaComando("UPDATE NF SET NF.STATUS"));
                         },
                         {}},
            // The outcome stored, the deletion of the request refused: its trigger needs a row the
            // test holds.
            PontoDeMorte{"BeforeTheRequestIsDeleted", kRespostaRetida,
                         [](MorteTest& t, std::unique_ptr<db::Connection>& bloqueio) {
                           bloqueio = std::make_unique<db::Connection>(t.Parametros());
                           bloqueio->DefaultTransaction().StartTransaction();
                           db::Query trava(*bloqueio);
                           trava.SetSql("UPDATE TRAVA_EXCLUSAO SET ID = ID");
                           trava.Execute();
                           t.LiberaResposta();
                           ASSERT_TRUE(t.EsperaLinhaDoMemo("erro"));
                           EXPECT_EQ(t.Coluna("STATUS"), "100");
                         },
                         [](MorteTest& t) {
                           t.Executa("CREATE TABLE TRAVA_EXCLUSAO (ID INTEGER)");
                           t.Executa("INSERT INTO TRAVA_EXCLUSAO (ID) VALUES (1)");
                           t.Executa(
                               "CREATE TRIGGER NFE_INSTRUCAO_TRAVA FOR NFE_INSTRUCAO BEFORE DELETE "
                               "AS BEGIN UPDATE TRAVA_EXCLUSAO SET ID = ID; END");
                         }}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<PontoDeMorte, bool>>& info) {
      return std::string(std::get<0>(info.param).nome) +
             (std::get<1>(info.param) ? "_NewKeyAtEachBuild" : "_SameKey");
    });

// Killed while the authority registers the cancellation: the cancellation run again is refused
// as a duplicate, and the row still takes the authority's view.
TEST_F(ComunicadorTest, KilledWhileCancellingTheRestartedProgramStoresTheCancellation) {
  Solicita(1);
  Inicia();
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }));
  sim_.Script(RuleFor("evento", [](SimulatorRule& r) { r.delayMs = kRetida; }));
  Solicita(2, 3, "Venda cancelada a pedido do cliente");
  ASSERT_TRUE(Espera([&] { return Pedidos("evento") >= 1; }));
  EXPECT_EQ(Pendentes(), 1);
  Mata();

  Inicia();
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  EXPECT_EQ(Coluna("STATUS"), "101");
  EXPECT_EQ(Pedidos("evento"), 2u);
}

// ---- The database server stopped and started again ----

// A server lost during a pass keeps the request under way: the loop says the loss once, waits
// for the server and, once it is back, finds the document authorised and stores it once, with no
// restart of the program.
TEST_F(ComunicadorTest, DatabaseServerStoppedDuringAPassKeepsTheRequestUntilTheServerIsBack) {
  // The send gives up 8 s after the authority got it, when the server is gone.
  Executa("UPDATE CONFIG_EMISSORELETRONICO SET TIMEOUTNFE = 8000 WHERE EMPRESA = 1");
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.delayMs = kRetida; }));
  Solicita(1);
  Inicia();
  ASSERT_TRUE(Espera([&] { return Pedidos("autorizacao") >= 1; }));
  servidor_.Stop();

  ASSERT_TRUE(EsperaSaida("Banco de dados inacessível"));
  servidor_.Restart();
  ASSERT_TRUE(EsperaSaida("Falha encerrada após "));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
  ConfereAutorizadaUmaVez();
  EXPECT_NE(RegistroDeEventos().find("Banco de dados inacess"), std::string::npos)
      << RegistroDeEventos();
  for (const std::string& linha : saida_)
    EXPECT_EQ(linha.find("Para garantir a integridade dos dados"), std::string::npos) << linha;
}

// The database refuses to store what the authority answered: the request stays and comes back on
// every pass; once the database takes the row again, the document is found by consultation and
// stored once.
TEST_F(ComunicadorTest, OutcomeTheDatabaseRefusesKeepsTheRequestUntilItIsStored) {
  Executa("CREATE TABLE RECUSA (ID INTEGER)");
  Executa("CREATE EXCEPTION E_RECUSA 'Gravacao recusada pelo teste'");
  Executa(
      "CREATE TRIGGER NF_RECUSA FOR NF BEFORE UPDATE AS BEGIN "
      "IF (EXISTS(SELECT 1 FROM RECUSA)) THEN EXCEPTION E_RECUSA; END");
  sim_.Script(kRespostaRetida);
  Solicita(1);
  Inicia();
  ASSERT_TRUE(Espera([&] { return Pedidos("autorizacao") >= 1; }));
  Executa("INSERT INTO RECUSA (ID) VALUES (1)");
  // Refused from before the reply came.
  ASSERT_NE(Coluna("STATUS"), "100");
  LiberaResposta();

  ASSERT_TRUE(EsperaLinhaDoMemo("erro"));
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_TRUE(Espera([&] {
    return RegistroDeEventos().find("Gravacao recusada pelo teste") != std::string::npos;
  }));
  ASSERT_TRUE(EsperaLinhaDoMemo("erro"));
  EXPECT_EQ(Pendentes(), 1);

  Executa("DELETE FROM RECUSA");
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
  ConfereAutorizadaUmaVez();
}

// ---- Two communicators on one database ----

// Two communicators of one company on one database, as two workstations run them: the second
// says another one serves the company and touches nothing; killed in the middle of the queue, the
// first leaves it to the second, which takes over. Every request is carried out once, every
// number is sent and authorised once, and every NF row holds what the authority holds.
TEST_F(ComunicadorTest, TwoCommunicatorsOnOneDatabaseCarryOutEachRequestOnce) {
  constexpr int kNotas = 8;
  constexpr int kPrimeira = 201;
  NaConexao([&](db::Connection& c) {
    for (int i = 0; i < kNotas; ++i) test::ClonaNota(c, kNota, kPrimeira + i);
    return 0;
  });
  // Interleaved: a send of every invoice, a consultation of every one, a second send, then a
  // cancellation and a consultation of every other one.
  int codigo = 0;
  std::map<std::string, int> esperadas;  // memo line -> requests
  auto solicita = [&](int nota, int instrucao, const std::string& motivo = "") {
    Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO, MOTIVO) VALUES (" +
            std::to_string(++codigo) + ", " + std::to_string(nota) + ", " +
            std::to_string(instrucao) + ", '" + std::to_string(nota) + "', '" + motivo + "')");
    static const char* const kLinhas[] = {
        "", "Enviando Documento: ", "Consultando Documento: ", "Cancelando Documento: "};
    ++esperadas[kLinhas[instrucao] + std::to_string(nota)];
  };
  for (int i = 0; i < kNotas; ++i) solicita(kPrimeira + i, 1);
  for (int i = 0; i < kNotas; ++i) solicita(kPrimeira + i, 2);
  for (int i = 0; i < kNotas; ++i) solicita(kPrimeira + i, 1);
  for (int i = 0; i < kNotas; i += 2)
    solicita(kPrimeira + i, 3, "Venda cancelada a pedido do cliente");
  for (int i = 0; i < kNotas; i += 2) solicita(kPrimeira + i, 2);
  const int total = codigo;

  Inicia();
  auto primeiro = std::move(processo_);
  Inicia();
  auto segundo = std::move(processo_);
  std::vector<std::string> linhasDoSegundo;
  // The second waits, naming the first one's process.
  bool esperou = false;
  try {
    while (!esperou) {
      linhasDoSegundo.push_back(segundo->ReadLine(kCeiling));
      esperou = linhasDoSegundo.back().find(
                    "Outro comunicador já atende as solicitações da empresa 1 (máquina ") !=
                std::string::npos;
    }
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(esperou);
  EXPECT_NE(linhasDoSegundo.back().find(", processo "), std::string::npos);

  // The first is killed with a third of the queue done.
  ASSERT_TRUE(Espera([&] { return Pendentes() <= total - total / 3; }));
  primeiro->Kill();
  std::string saida = primeiro->ReadAll(kCeiling);

  ASSERT_TRUE(test::WaitUntil(
      [&] {
        try {
          return Pendentes() == 0;
        } catch (const db::DbError&) {
          return false;
        }
      },
      std::chrono::seconds(400)))
      << Pendentes() << " requests left";
  segundo->Kill();
  const std::string restoDoSegundo = segundo->ReadAll(kCeiling);
  for (const std::string& linha : linhasDoSegundo) saida += linha + "\n";
  saida += restoDoSegundo;
  saida_.push_back(saida);
  EXPECT_NE(restoDoSegundo.find("Este comunicador assumiu as solicitações da empresa 1"),
            std::string::npos);

  // Each request carried out once: the killed one's unfinished request at most twice.
  std::map<std::string, int> vistas;
  std::istringstream linhas(saida);
  for (std::string linha; std::getline(linhas, linha);) {
    constexpr std::size_t kHora = 20;
    if (linha.size() > kHora && esperadas.contains(linha.substr(kHora)))
      ++vistas[linha.substr(kHora)];
  }
  int repetidas = 0;
  for (const auto& [linha, n] : esperadas) {
    EXPECT_GE(vistas[linha], n) << linha;
    repetidas += vistas[linha] - n;
  }
  EXPECT_LE(repetidas, 1);

  // Each number authorised once and sent once (the one in flight at the kill at most twice: built
  // again under a new key, its send finds the first one authorised); each row holds what the
  // authority holds.
  std::map<std::string, int> envios;
  for (const test::SimulatorRequest& pedido : sim_.Requests("autorizacao"))
    for (const std::string& chave : pedido.keys) ++envios[chave.substr(25, 9)];
  int reenviadas = 0;
  for (const auto& [numero, n] : envios) {
    EXPECT_LE(n, 2) << numero;
    if (n > 1) ++reenviadas;
  }
  EXPECT_LE(reenviadas, 1);
  const test::Json loja = test::ParseJson(test::ReadFile(sim_.StateFolder() + "/store.json"));
  std::map<std::string, std::pair<std::string, const test::Json*>> autorizadas;  // nNF -> key
  for (const auto& [chave, documento] :
       std::get<test::Json::Object>(loja.Field("documents")->value)) {
    if (test::Text(documento, "cStat") != "100") continue;
    EXPECT_FALSE(autorizadas.contains(chave.substr(25, 9))) << chave;
    autorizadas[chave.substr(25, 9)] = {chave, &documento};
  }
  for (int i = 0; i < kNotas; ++i) {
    const int nota = kPrimeira + i;
    SCOPED_TRACE(nota);
    char numero[10];
    std::snprintf(numero, sizeof numero, "%09d", nota);
    EXPECT_GE(envios[numero], 1);
    ASSERT_TRUE(autorizadas.contains(numero));
    const auto& [chave, documento] = autorizadas[numero];
    const std::string id = std::to_string(nota);
    EXPECT_EQ(Valor("SELECT CHAVENFE FROM NF WHERE CODIGO = " + id), chave);
    const bool cancelada = i % 2 == 0;
    EXPECT_EQ(Valor("SELECT STATUS FROM NF WHERE CODIGO = " + id), cancelada ? "101" : "100");
    EXPECT_EQ(documento->Field("cancel") != nullptr &&
                  !std::holds_alternative<std::nullptr_t>(documento->Field("cancel")->value),
              cancelada);
    if (!cancelada) {
      EXPECT_EQ(Valor("SELECT PROTOCOLO FROM NF WHERE CODIGO = " + id),
                test::Text(*documento, "nProt"));
    }
  }
}

// ---- The authority failing ----

struct FalhaDaAutoridade {
  const char* nome;
  std::function<void(test::SefazSimulator&)> prepara;
  const char* motivo;  // part of the reason stored in NF
};

// Each failed send is stored as a failure with its reason, the request deleted; the next request
// sends again. Answers that judged no document (server errors, unreadable replies, lot statuses,
// a time-out) leave the document as it was sent, and so does a send that never left once the
// document was issued by the sends before. A send the authority took before the program gave up
// is found by the next one and stored once.
TEST_F(ComunicadorTest, AuthorityFailuresEndEachRequestWithTheReasonAndTheNextRequestSendsAgain) {
  Executa("UPDATE CONFIG_EMISSORELETRONICO SET TIMEOUTNFE = 8000 WHERE EMPRESA = 1");
  auto regra = [](std::function<void(SimulatorRule&)> preenche) {
    return [preenche](test::SefazSimulator& sim) { sim.Script(RuleFor("autorizacao", preenche)); };
  };
  const FalhaDaAutoridade falhas[] = {
      // The server's status in a person's words; its own reply goes to the event log.
      {"HTTP 500", regra([](SimulatorRule& r) { r.httpStatus = 500; }),
       "Erro interno no servidor da SEFAZ (HTTP 500)"},
      {"not XML", regra([](SimulatorRule& r) { r.body = "not_xml"; }), "resposta sem XML"},
      {"empty body", regra([](SimulatorRule& r) { r.body = "empty"; }),
       "Erro ao obter resposta do webservice"},
      {"service paused", regra([](SimulatorRule& r) { r.cStat = 108; }),
       "Serviço Paralisado Momentaneamente"},
      {"service stopped", regra([](SimulatorRule& r) { r.cStat = 109; }),
       "Serviço Paralisado sem Previsão"},
      {"service gone", [](test::SefazSimulator& sim) { sim.Stop(); },
       "Conexão com o Servidor falhou"},
      // Taken by the authority, the reply never given: the program gives up after 8 s.
      {"time-out", regra([](SimulatorRule& r) { r.delayMs = kRetida; }), "Time Out"},
  };
  ChaveAleatoria();
  Inicia();
  int codigo = 0;
  for (const FalhaDaAutoridade& falha : falhas) {
    SCOPED_TRACE(falha.nome);
    const std::string chaveAntes = Coluna("CHAVENFE");
    const std::size_t enviosAntes = Pedidos("autorizacao");
    const bool semServico = std::string(falha.nome) == "service gone";
    falha.prepara(sim_);
    Solicita(++codigo);
    ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
    EXPECT_TRUE(EsperaSaida("Erro ao enviar NFE/NFCe: "));
    const std::string motivo = Coluna("XEVENTOMANIFESTO");
    EXPECT_NE(motivo.find(falha.motivo), std::string::npos) << motivo;
    EXPECT_LE(Utf8ToCodePoints(motivo).size(), 255u);
    EXPECT_EQ(Coluna("PROTOCOLO"), "");
    const std::string chave = Coluna("CHAVENFE");
    // Sent once; no retry inside the request.
    EXPECT_EQ(Pedidos("autorizacao"), enviosAntes + (semServico ? 0 : 1));
    // The key of the document sent, as the request carried it (read or not).
    std::string enviada = chaveAntes;
    if (!semServico) {
      const std::string corpo = sim_.Requests("autorizacao").back().body;
      const std::size_t id = corpo.find("Id=\"NFe");
      ASSERT_NE(id, std::string::npos);
      enviada = corpo.substr(id + 7, 44);
    }
    EXPECT_EQ(Coluna("STATUS"), "999");
    EXPECT_EQ(chave, enviada);
    EXPECT_NE(Coluna("XML").find("<Signature"), std::string::npos);
    if (semServico) sim_.Restart();
  }
  EXPECT_EQ(Autorizadas().size(), 1u);

  Solicita(++codigo);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
  ConfereAutorizadaUmaVez();
}

}  // namespace
}  // namespace orv
