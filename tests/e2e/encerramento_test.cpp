// The program as a service manager runs it: started while the authority answers slowly, stopped
// (SIGTERM) at any moment, its database server lost while it waits for requests. It always
// answers: no hang at start, a stop ends it in order within seconds with status 0 and the request
// it gave up is carried out by the next start, a database server away (at start or later) is said
// once, waited for, and its return said.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/closed_port.h"
#include "tests/support/erp_session.h"
#include "tests/support/x_server.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::kAvisoDeBancoPerdido;
using test::kBancoInacessivel;
using test::kCeiling;
using test::kRetida;
using test::RuleFor;
using test::SimulatorRule;

// From the stop to the end of the process.
constexpr auto kParada = 10s;

class EncerramentoTest : public test::ComunicadorTest {
 protected:
  // A reply held shorter than the time-out would end the exchange by itself.
  EncerramentoTest() {
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET TIMEOUTNFE = 150000 WHERE EMPRESA = 1");
  }

  // Sends SIGTERM and waits for the end: the exit status, and whether it came within kParada.
  int Para(bool& aTempo) {
    const auto inicio = std::chrono::steady_clock::now();
    processo_->Signal(SIGTERM);
    saida_.push_back(processo_->ReadAll(kCeiling));
    const int codigo = processo_->Wait(kCeiling);
    aTempo = std::chrono::steady_clock::now() - inicio < kParada;
    processo_.reset();
    return codigo;
  }

  // Started again, the program carries the request out.
  void ProximoInicioConclui() {
    Inicia();
    ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
        << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
    ConfereAutorizadaUmaVez();
  }

  // How many lines of the program's output so far hold the text.
  int Ditas(const std::string& texto) const {
    int vezes = 0;
    for (const std::string& linha : saida_) {
      for (std::size_t at = linha.find(texto); at != std::string::npos;
           at = linha.find(texto, at + 1))
        ++vezes;
    }
    return vezes;
  }

  // The loop holds the company's row: a pass has run.
  bool EsperaOcioso() {
    return Espera([&] { return Valor("SELECT COUNT(*) FROM NFE_COMUNICADOR") == "1"; });
  }
};

// The status service at start answers after several ticks, a send request waiting: the tick that
// falls inside the status call once started a pass whose send waited for the status call's lock
// for good.
TEST_F(EncerramentoTest, ASlowStatusServiceAtStartHoldsNoRequest) {
  sim_.Script(RuleFor("status", [](SimulatorRule& r) { r.delayMs = 3000; }));
  Solicita(1);
  Inicia();
  ASSERT_TRUE(Espera([&] { return Pedidos("status") >= 1; }));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
  ConfereAutorizadaUmaVez();
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_TRUE(aTempo);
}

// SIGTERM while the authority holds its reply to the send, in the first pass after the start or
// in a later one: the program ends at once with status 0, the request stays, the row records no
// authorisation, and the next start finds the document authorised and stores it once.
class StopDuringTheSendTest : public EncerramentoTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(StopDuringTheSendTest, EndsAtOnceAndTheNextStartCarriesTheRequestOut) {
  const bool primeiraPassagem = GetParam();
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.delayMs = kRetida; }));
  if (primeiraPassagem) Solicita(1);
  Inicia();
  if (!primeiraPassagem) {
    ASSERT_TRUE(EsperaOcioso());
    Solicita(1);
  }
  ASSERT_TRUE(Espera([&] { return Pedidos("autorizacao") >= 1; }));

  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_TRUE(aTempo);
  EXPECT_NE(saida_.back().find("Solicitação 1 mantida para a próxima execução"), std::string::npos);
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_NE(Coluna("STATUS"), "100");
  const std::string protocolo = Coluna("PROTOCOLO");
  EXPECT_TRUE(protocolo.empty() || protocolo == "<NULL>") << protocolo;

  ProximoInicioConclui();
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Passagens, StopDuringTheSendTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "FirstPass" : "LaterPass";
                         });

// SIGTERM while the write of the authorisation waits for the invoice's row, which a clerk keeps
// open in the ERP: the wait ends at once, no other begins, and the program ends in order with
// status 0; the request stays, the row without the authorisation, and the next start, the row
// free, records it once.
TEST_F(EncerramentoTest, SigtermWhileTheERPHoldsTheRowEndsAtOnce) {
  sim_.Script(test::kRespostaRetida);
  Solicita(1);
  Inicia();
  ASSERT_TRUE(Espera([&] { return Pedidos("autorizacao") >= 1; }));
  test::SessaoDoERP erp(Parametros(), test::kNota);
  LiberaResposta();
  ASSERT_TRUE(EsperaComando("UPDATE NF SET"));

  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_TRUE(aTempo);
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_NE(Coluna("STATUS"), "100");

  erp.Libera();
  ProximoInicioConclui();
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
}

// With a display and the database server out of reach, the start waits for it without a dialog
// (said once, in the event log and the memo); SIGTERM ends the wait and the program with status 0.
// Started again with the database within reach, the program carries the request out.
TEST_F(EncerramentoTest, SigtermWhileTheStartWaitsForTheDatabaseEndsTheProgram) {
  const test::XServer x;
  const test::ClosedPort fechada;
  Configura("127.0.0.1/" + std::to_string(fechada.Port()));
  Solicita(1);
  const std::string status = Coluna("STATUS");
  IniciaPrograma({"DISPLAY=" + x.Display(), "XDG_RUNTIME_DIR=" + dir_.Folder()});
  ASSERT_TRUE(test::WaitUntil(
      [&] { return RegistroDeEventos().find(kBancoInacessivel) != std::string::npos; }, kCeiling));
  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_TRUE(aTempo);
  EXPECT_EQ(RegistroDeEventos().find(kAvisoDeBancoPerdido), std::string::npos);
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_EQ(Coluna("STATUS"), status);

  Configura(servidor_.Host());
  ProximoInicioConclui();
}

// Started while its database server is down, as a service manager starts it after a power cut:
// the program waits, says so once, and says once that the server came back; then it carries out
// the request, with no restart.
TEST_F(EncerramentoTest, StartedBeforeItsDatabaseServerItWaitsSayingItOnceAndWhenItEnds) {
  Solicita(1);
  servidor_.Stop();
  IniciaPrograma();
  ASSERT_TRUE(EsperaSaida(kBancoInacessivel));
  // Several tries meanwhile, none of them said.
  std::this_thread::sleep_for(4s);
  servidor_.Restart();
  ASSERT_TRUE(EsperaSaida("Falha encerrada após "));
  ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
  ConfereAutorizadaUmaVez();
  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_EQ(Ditas(kBancoInacessivel), 2) << Ditas(kBancoInacessivel);
  EXPECT_EQ(Ditas(kAvisoDeBancoPerdido), 0);
  EXPECT_NE(RegistroDeEventos().find("Unable to complete network request to host"),
            std::string::npos);
}

// The database server lost while no request waits: the loop says it once, keeps trying at every
// pass without a word, says when the server is back and carries out what was asked meanwhile; the
// program never ends.
TEST_F(EncerramentoTest, ADatabaseServerLostWhileIdleIsSaidOnceAndItsReturnToo) {
  Inicia();
  ASSERT_TRUE(EsperaOcioso());
  servidor_.Stop();
  ASSERT_TRUE(EsperaSaida(kBancoInacessivel));
  // A dozen passes of the tests' tick go by meanwhile.
  std::this_thread::sleep_for(3s);
  servidor_.Restart();
  ASSERT_TRUE(EsperaSaida("Falha encerrada após "));
  Solicita(1);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
  ConfereAutorizadaUmaVez();
  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_EQ(Ditas(kBancoInacessivel), 2);
  EXPECT_EQ(Ditas(kAvisoDeBancoPerdido), 0);
}

}  // namespace
}  // namespace orv
