// The company's lock between communicators sharing one embedded database.

#include "shell/service/company_lock.h"

#include <gtest/gtest.h>

#include "tests/shell/service/service_fixture.h"

namespace orv {
namespace {

TEST(TravaDaEmpresaTest, HeldByOneUntilItsAttachmentEndsAlsoWhenRenewed) {
  test::Banco banco;
  auto conexaoA = std::make_unique<db::Connection>(banco.Parametros());
  db::Connection conexaoB(banco.Parametros());
  // A renews its transaction at every call.
  auto a = std::make_unique<TravaDaEmpresa>(*conexaoA, 1, "caixa-1", 111, std::chrono::seconds(0));
  TravaDaEmpresa b(conexaoB, 1, "caixa-2", 222);
  TravaDaEmpresa outraEmpresa(conexaoB, 2, "caixa-2", 222);
  std::string dono;

  ASSERT_TRUE(a->Assume(dono));
  EXPECT_EQ(dono, "");
  for (int vez = 0; vez < 2; ++vez) {
    EXPECT_FALSE(b.Assume(dono));
    EXPECT_TRUE(dono.starts_with("máquina caixa-1, processo 111, desde ")) << dono;
    EXPECT_TRUE(a->Assume(dono));  // renewed, still held
  }
  EXPECT_TRUE(outraEmpresa.Assume(dono));

  a.reset();
  conexaoA.reset();
  EXPECT_TRUE(b.Assume(dono));
  EXPECT_TRUE(b.Assume(dono));
}

// Whether a communicator serves a company is asked without keeping its lock: yes while a
// communicator holds it, no for a company whose lock is free or was never taken, and the
// company's communicator takes it right after the question.
TEST(TravaDaEmpresaTest, WhetherACommunicatorServesACompanyIsAskedWithoutKeepingItsLock) {
  test::Banco banco;
  db::Connection conexao(banco.Parametros());
  auto conexaoA = std::make_unique<db::Connection>(banco.Parametros());
  auto a = std::make_unique<TravaDaEmpresa>(*conexaoA, 2, "caixa-2", 222);
  std::string dono;

  EXPECT_FALSE(ComunicadorAtende(conexao, 2));
  ASSERT_TRUE(a->Assume(dono));
  for (int vez = 0; vez < 2; ++vez) {
    EXPECT_TRUE(ComunicadorAtende(conexao, 2));
    EXPECT_TRUE(a->Assume(dono));  // still its own
  }
  EXPECT_FALSE(ComunicadorAtende(conexao, 1));

  a.reset();
  conexaoA.reset();
  EXPECT_FALSE(ComunicadorAtende(conexao, 2));
  db::Connection conexaoB(banco.Parametros());
  TravaDaEmpresa b(conexaoB, 2, "caixa-3", 333);
  EXPECT_TRUE(b.Assume(dono));
  EXPECT_TRUE(ComunicadorAtende(conexao, 2));
}

// A write committed on the connection: its transaction's number.
std::int64_t EscritaConfirmada(db::Connection& conexao) {
  db::Transaction& t = conexao.DefaultTransaction();
  t.StartTransaction();
  db::Query q(conexao);
  q.SetSql("UPDATE NFE_INSTRUCAO SET DOCUMENTO = DOCUMENTO WHERE CODIGO = 1");
  q.Execute();
  q.SetSql("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
  q.Open();
  const std::int64_t numero = q.Fields(0).AsInteger();
  q.Close();
  t.Commit();
  return numero;
}

// The oldest transaction whose view the engine still keeps record versions for, as a new
// transaction finds it.
std::int64_t VersoesGuardadasDesde(db::Connection& conexao) {
  db::Query q(conexao);
  q.SetSql("SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE");
  q.Open();
  const std::int64_t numero = q.Fields(0).AsInteger();
  q.Close();
  return numero;
}

TEST(TravaDaEmpresaTest, RenewedAfterTheCommunicatorsWritesSoTheVersionsTheyReplacedCanGo) {
  const struct {
    std::chrono::milliseconds renovacaoAposEscrita;
    bool renovada;
  } casos[] = {{std::chrono::milliseconds(0), true}, {std::chrono::hours(1), false}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.renovacaoAposEscrita.count());
    test::Banco banco;
    db::Connection conexaoA(banco.Parametros());
    db::Connection conexaoB(banco.Parametros());
    TravaDaEmpresa a(conexaoA, 1, "caixa-1", 111, std::chrono::hours(1),
                     caso.renovacaoAposEscrita);
    TravaDaEmpresa b(conexaoB, 1, "caixa-2", 222);
    std::string dono;
    ASSERT_TRUE(a.Assume(dono));

    const std::int64_t escrita = EscritaConfirmada(conexaoB);
    // The lock's transaction, older, keeps what the write replaced; a pass without writes too.
    EXPECT_LT(VersoesGuardadasDesde(conexaoB), escrita);
    EXPECT_TRUE(a.Assume(dono));
    EXPECT_LT(VersoesGuardadasDesde(conexaoB), escrita);

    EXPECT_TRUE(a.Escreveu());
    EXPECT_EQ(VersoesGuardadasDesde(conexaoB) > escrita, caso.renovada);
    EXPECT_TRUE(a.Assume(dono));
    EXPECT_FALSE(b.Assume(dono));  // still held
    EXPECT_TRUE(dono.starts_with("máquina caixa-1, processo 111")) << dono;
  }
}

}  // namespace
}  // namespace orv
