// The start's wait for a database server that is not there yet: tried again with a growing,
// bounded pause, the outage said once when it starts and once when it ends, a stop reaching the
// wait at once, and any other failure of the database raised as before.

#include "shell/service/espera_do_banco.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/script.h"
#include "tests/support/child_process.h"
#include "tests/support/closed_port.h"
#include "tests/support/firebird_server.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Pausas = std::vector<std::chrono::milliseconds>;

db::ConnectionParams NoServidor(const test::FirebirdServer& server, const std::string& banco) {
  db::ConnectionParams params;
  params.server = server.Host();
  params.database = banco;
  params.userName = server.User();
  params.password = server.Password();
  return params;
}

// The server comes up during the fifth pause: five tries failed, the pause doubled up to its
// bound, and two lines said it all.
TEST(EsperaDoBancoTest, AServerThatComesLateIsWaitedForWithAGrowingPauseAndSaidTwice) {
  test::FirebirdServer server;
  const db::ConnectionParams params = NoServidor(server, server.File("empresa.fdb"));
  db::CreateDatabase(params);
  server.Stop();

  std::vector<std::string> linhas;
  Pausas pausas;
  EsperaDoBanco::Opcoes opcoes;
  opcoes.primeiraPausa = 1s;
  opcoes.maiorPausa = 4s;
  opcoes.pausa = [&](std::chrono::milliseconds pausa) {
    pausas.push_back(pausa);
    if (pausas.size() == 5) server.Restart();
    return true;
  };
  opcoes.diz = [&](const std::string& linha) { linhas.push_back(linha); };
  EXPECT_TRUE(EsperaDoBanco(opcoes).Aguarda(params));

  EXPECT_EQ(pausas, (Pausas{1s, 2s, 4s, 4s, 4s}));
  const std::string causa = "Banco de dados inacessível (" + params.AttachString() + ")";
  ASSERT_EQ(linhas.size(), 2u) << ::testing::PrintToString(linhas);
  EXPECT_THAT(linhas[0], StartsWith(causa + ": "));
  EXPECT_THAT(linhas[0], HasSubstr("Unable to complete network request to host"));
  EXPECT_THAT(linhas[0], HasSubstr("nova tentativa em 1 s, com pausas crescentes até 4 s."));
  EXPECT_EQ(linhas[1], "Falha encerrada após 5 ocorrência(s): " + causa);
}

// A database that refuses the login is no outage: raised at the first try, nothing waited.
TEST(EsperaDoBancoTest, AFailureOfTheDatabaseItselfIsRaisedAtOnce) {
  test::FirebirdServer server;
  db::ConnectionParams params = NoServidor(server, server.File("empresa.fdb"));
  db::CreateDatabase(params);
  params.password = "errada";
  int pausas = 0;
  std::vector<std::string> linhas;
  EsperaDoBanco::Opcoes opcoes;
  opcoes.pausa = [&](std::chrono::milliseconds) { return ++pausas < 3; };
  opcoes.diz = [&](const std::string& linha) { linhas.push_back(linha); };
  EXPECT_THROW(EsperaDoBanco(opcoes).Aguarda(params), db::DbError);
  EXPECT_EQ(pausas, 0);
  EXPECT_TRUE(linhas.empty());
}

// The program's stop during a long pause ends the wait at once; asked before, nothing is tried.
TEST(EsperaDoBancoTest, TheStopReachesThePause) {
  const test::ClosedPort fechada;
  db::ConnectionParams params;
  params.server = "127.0.0.1/" + std::to_string(fechada.Port());
  params.database = "/nenhum/empresa.fdb";
  Parada parada;
  std::vector<std::string> linhas;
  std::atomic<bool> dito{false};
  EsperaDoBanco::Opcoes opcoes;
  opcoes.primeiraPausa = 10min;
  opcoes.maiorPausa = 10min;
  opcoes.parada = &parada;
  opcoes.diz = [&](const std::string& linha) {
    linhas.push_back(linha);
    dito = true;
  };
  std::thread pede([&] {
    test::WaitUntil([&] { return dito.load(); });
    parada.Pede();
  });
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(EsperaDoBanco(opcoes).Aguarda(params));
  pede.join();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, test::kCeiling);
  EXPECT_EQ(linhas.size(), 1u);

  linhas.clear();
  EXPECT_FALSE(EsperaDoBanco(opcoes).Aguarda(params));
  EXPECT_TRUE(linhas.empty());
}

// A database file the embedded engine opens has no server to wait for.
TEST(EsperaDoBancoTest, ALocalDatabaseIsNotWaitedFor) {
  db::ConnectionParams params;
  params.database = "/nenhum/empresa.fdb";
  int pausas = 0;
  EsperaDoBanco::Opcoes opcoes;
  opcoes.pausa = [&](std::chrono::milliseconds) { return ++pausas < 3; };
  EXPECT_TRUE(EsperaDoBanco(opcoes).Aguarda(params));
  EXPECT_EQ(pausas, 0);
}

}  // namespace
}  // namespace orv
