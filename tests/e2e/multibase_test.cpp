// The program with a point-of-sale database, as a shop runs it: the till's database (where the ERP
// sells, and the documents come from) on a Firebird server of its own, the main database (the
// requests) on the fixture's. The copy at start-up is stopped, killed, kept waiting by a row the
// ERP holds, pointed at a host that never answers and started before the main server: the till
// always keeps its triggers, the start is never held, and the program starts.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/mute_server.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::kAvisoDeBancoPerdido;
using test::kBancoInacessivel;
using test::kCeiling;

// From the stop to the end of the process (an attachment under way takes its bound first).
constexpr auto kParada = 15s;

class MultiBaseTest : public test::ComunicadorTest {
 protected:
  MultiBaseTest() {
    caixaBanco_ = caixa_.File("caixa.fdb");
    std::filesystem::copy_file(test::ModeloBanco(), caixaBanco_);
    db::ConnectionParams p = Parametros();
    p.server = caixa_.Host();
    p.database = caixaBanco_;
    p.userName = caixa_.User();
    p.password = caixa_.Password();
    caixaConexao_ = std::make_unique<db::Connection>(p);
    // New documents take keys after the test data's, on both sides.
    Executa("ALTER SEQUENCE GEN_NF RESTART WITH 5000");
    NoCaixa("ALTER SEQUENCE GEN_NF RESTART WITH 9000");
    ConfiguraComCaixa(caixa_.Host());
  }

  // The company section names the till's database (at `host`), BANCO_PDV the main one.
  void ConfiguraComCaixa(const std::string& host) {
    const test::TestCertificates& certificados = test::TestCerts();
    dir_.Write("vornconfig.ini",
               "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + host + ":" + caixaBanco_ + "\r\nIP=" + host +
                   "\r\nCAMINHO=" + caixaBanco_ + "\r\nUSERBD=" + caixa_.User() +
                   "\r\nPASSBD=" + caixa_.Password() +
                   "\r\n[BANCO_PDV]\r\nPDV=1\r\nIP=127.0.0.1\r\nPATH=" + servidor_.Host() + ":" +
                   banco_ + "\r\nUSERBD=" + servidor_.User() + "\r\nPASSBD=" +
                   servidor_.Password() + "\r\n[DFE]\r\ncertificado=" + certificados.EmpresaPfx +
                   "\r\nArquivoCAServidor=" + certificados.CaCert + "\r\n");
  }

  void NoCaixa(const std::string& sql) {
    db::Query q(*caixaConexao_);
    q.SetSql(sql);
    q.Execute();
  }
  std::string ValorNoCaixa(const std::string& sql) { return PrimeiroValor(*caixaConexao_, sql); }
  // The till's user triggers that are off, and the record of those the copy switched off.
  std::string GatilhosInativos() {
    return ValorNoCaixa(
        "SELECT LIST(TRIM(RDB$TRIGGER_NAME)) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_INACTIVE = 1 "
        "AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0");
  }
  std::string Registro() {
    return ValorNoCaixa("SELECT LIST(TRIM(GATILHO)) FROM NFE_GATILHOS_DESLIGADOS");
  }

  // Waits until a statement of the program starting with the text waits on the till's database.
  bool EsperaNoCaixa(const std::string& inicio) {
    return Espera([&] { return ValorNoCaixa(ComandosEmCurso(inicio)) == "1"; });
  }

  // Ends the program with SIGTERM: status 0, within kParada.
  void EncerraATempo() {
    const auto inicio = std::chrono::steady_clock::now();
    Encerra();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, kParada);
  }

  test::FirebirdServer caixa_;
  std::string caixaBanco_;
  std::unique_ptr<db::Connection> caixaConexao_;
};

// A SIGTERM or a SIGKILL while products are copied to the till (kept there by a product row the
// ERP holds): only PRODUTOS' trigger is off meanwhile, recorded in the till's database, and the
// till goes on selling. After the SIGTERM the program switches it on before it ends; after the
// SIGKILL the next start does, says so, and completes the copy.
class StopDuringTheMasterCopyTest : public MultiBaseTest,
                                    public ::testing::WithParamInterface<bool> {};

TEST_P(StopDuringTheMasterCopyTest, TheTillKeepsItsTriggers) {
  const bool mata = GetParam();
  Executa("UPDATE PRODUTOS SET DESCRICAO = 'REFRIGERANTE LATA 350 ML' WHERE CODIGO = 1");
  db::Transaction segura(*caixaConexao_);
  segura.StartTransaction();
  db::Query erp(segura);
  erp.SetSql("UPDATE PRODUTOS SET ESTOQUE = 1 WHERE CODIGO = 1");
  erp.Execute();

  IniciaPrograma();
  ASSERT_TRUE(EsperaNoCaixa("UPDATE OR INSERT INTO \"PRODUTOS\""));
  EXPECT_EQ(GatilhosInativos(), "PRODUTOS_BIU");
  EXPECT_EQ(Registro(), "PRODUTOS_BIU");
  if (mata) {
    Mata();
  } else {
    EncerraATempo();
  }
  segura.Rollback();

  if (mata) {
    EXPECT_EQ(GatilhosInativos(), "PRODUTOS_BIU");
    EXPECT_EQ(Registro(), "PRODUTOS_BIU");
    // The ERP sells meanwhile: the sale's key comes from NF's trigger.
    NoCaixa("INSERT INTO NF (DOCUMENTO, MODELO, SERIE) VALUES (777, '65', 9)");
    IniciaPrograma();
    ASSERT_TRUE(EsperaSaida("Gatilhos religados no banco do PDV: 1"));
    ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
    EXPECT_EQ(ValorNoCaixa("SELECT DESCRICAO FROM PRODUTOS WHERE CODIGO = 1"),
              "REFRIGERANTE LATA 350 ML");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM NF WHERE DOCUMENTO = 777"), "1");
    EncerraATempo();
  }
  EXPECT_EQ(GatilhosInativos(), "<NULL>");
  EXPECT_EQ(Registro(), "<NULL>");
  EXPECT_TRUE(Linhas(kAvisoDeBancoPerdido).empty());
}

INSTANTIATE_TEST_SUITE_P(Sinais, StopDuringTheMasterCopyTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Sigkill" : "Sigterm";
                         });

// The till's host takes the connection and never answers: the start waits for it a few seconds,
// says so once, skips the copy and carries out the main database's request. Stopped while it waits
// for such a host, the program ends within seconds.
TEST_F(MultiBaseTest, ATillThatNeverAnswersHoldsTheStartOnlyItsBound) {
  {
    const test::MuteServer mudo;
    const std::string host = "127.0.0.1/" + std::to_string(mudo.Port());
    ConfiguraComCaixa(host);
    Solicita(1);
    Inicia();
    EXPECT_EQ(Linhas("Não foi possível conectar ao banco de dados " + host).size(), 1u);
    ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
        << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
    ConfereAutorizadaUmaVez();
    Encerra();
  }
  test::MuteServer mudo;
  ConfiguraComCaixa("127.0.0.1/" + std::to_string(mudo.Port()));
  IniciaPrograma();
  ASSERT_TRUE(mudo.Accept(kCeiling));
  EncerraATempo();
}

// The main database's server is down at the start: the program waits for it as without a till,
// says so once, and once it is back copies the till's new document and starts; it never announces
// an end.
TEST_F(MultiBaseTest, AMainServerDownAtTheStartIsWaitedForThenTheCopyRuns) {
  NoCaixa("INSERT INTO NF (DOCUMENTO, MODELO, SERIE) VALUES (4321, '65', 1)");
  servidor_.Stop();
  IniciaPrograma();
  ASSERT_TRUE(EsperaSaida(kBancoInacessivel));
  servidor_.Restart();
  ASSERT_TRUE(EsperaSaida("Falha encerrada após "));
  ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM NF WHERE DOCUMENTO = 4321"), "1");
  EncerraATempo();
  EXPECT_TRUE(Linhas(kAvisoDeBancoPerdido).empty());
}

}  // namespace
}  // namespace orv
