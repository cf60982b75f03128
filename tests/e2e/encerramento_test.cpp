// The program as a service manager runs it: started while the authority answers slowly, stopped
// (SIGTERM) at any moment, its database server lost while it waits for requests. It always
// answers: no hang at start, a stop ends it in order within seconds with status 0 and the request
// it gave up is carried out by the next start, a lost server is said and ends it with status 1.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "dfe/text/unicode.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/closed_port.h"
#include "tests/support/firebird_server.h"
#include "tests/support/json.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/test_certs.h"
#include "tests/support/x_server.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RuleFor;
using test::SimulatorRule;

constexpr int kNota = 100;  // NF-e of the demonstration company in PR, homologation, no key yet
constexpr auto kLimite = 120s;
// From the stop to the end of the process.
constexpr auto kParada = 10s;
// A reply held this long is never given: the program is stopped first.
constexpr int kRetida = 600000;
// The warning of a lost database, as far as the event log (written in ISO8859_1) and the memo
// share it.
constexpr char kAvisoDeBancoPerdido[] = "Para garantir a integridade dos dados, o sistema ser";

const std::string& ModeloBanco() {
  static const test::TempDir pasta;
  static const std::string arquivo = test::CompanyDatabase(
      pasta, "modelo.fdb",
      test::ReadFile(ORV_SOURCE_DIR "/tests/operations/data/notas_fiscais.sql"));
  return arquivo;
}

// A company database on a Firebird server, the simulated authority answering at the test data's
// date, the program in a folder of its own with its settings file.
class EncerramentoTest : public ::testing::Test {
 protected:
  EncerramentoTest() {
    banco_ = servidor_.File("empresa.fdb");
    fs::copy_file(ModeloBanco(), banco_);
    db::ConnectionParams p;
    p.server = servidor_.Host();
    p.database = banco_;
    p.userName = servidor_.User();
    p.password = servidor_.Password();
    conexao_ = std::make_unique<db::Connection>(std::move(p));
    for (const char* pasta : {"xml", "notas", "eventos", "inutilizadas", "downloads", "pdf"})
      fs::create_directories(dir_.File(pasta));
    // A reply held shorter than the time-out would end the exchange by itself.
    Executa("UPDATE CONFIG_EMISSORELETRONICO SET PATH_LOG = '" + dir_.File("xml") +
            "', PATH_EMITIDOS = '" + dir_.File("notas") + "', PATH_EVENTOS = '" +
            dir_.File("eventos") + "', PATH_INUTILIZADOS = '" + dir_.File("inutilizadas") +
            "', PATH_DOWNLOAD = '" + dir_.File("downloads") + "', PATH_PDF = '" + dir_.File("pdf") +
            "', PATH_SCHEMAS = '" ORV_SOURCE_DIR
            "/resources/schemas/nfe-4.00', CERTIFICADO_SENHA = '" +
            test::TestCerts().Senha + "', TIMEOUTNFE = 150000 WHERE EMPRESA = 1");
    sim_.WriteServiceTable(dir_.File("OrvNFeServicos.ini"));
    sim_.SetClock("2024-06-13T10:00:00-03:00");
    programa_ = dir_.File("vorncomunicador");
    fs::copy_file(ORV_PROGRAM, programa_);
    fs::permissions(programa_, fs::perms::owner_all);
    Configura(servidor_.Host());
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const std::string& linha : saida_) std::cerr << "  | " << linha << '\n';
  }

  // The settings file with the database on that host ("127.0.0.1/port").
  void Configura(const std::string& host) {
    const test::TestCertificates& certificados = test::TestCerts();
    dir_.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + host + ":" + banco_ +
                                     "\r\nIP=" + host + "\r\nCAMINHO=" + banco_ +
                                     "\r\nUSERBD=" + servidor_.User() +
                                     "\r\nPASSBD=" + servidor_.Password() +
                                     "\r\n[DFE]\r\ncertificado=" + certificados.EmpresaPfx +
                                     "\r\nArquivoCAServidor=" + certificados.CaCert + "\r\n");
  }

  // Runs `corpo` on the test's connection; after a lost attachment one more try.
  template <class F>
  auto NaConexao(F corpo) {
    try {
      return corpo(*conexao_);
    } catch (const db::DbError&) {
      return corpo(*conexao_);
    }
  }
  void Executa(const std::string& sql) {
    NaConexao([&](db::Connection& c) {
      db::Query q(c);
      q.SetSql(sql);
      q.Execute();
      return 0;
    });
  }
  std::string Valor(const std::string& sql) {
    return NaConexao([&](db::Connection& c) {
      db::Query q(c);
      q.SetSql(sql);
      q.Open();
      std::string texto = q.Fields(0).IsNull() ? "<NULL>" : Trim(q.Fields(0).AsString());
      q.Close();
      return texto;
    });
  }
  std::string Coluna(const std::string& coluna) {
    return Valor("SELECT " + coluna + " FROM NF WHERE CODIGO = " + std::to_string(kNota));
  }
  int Pendentes() { return std::stoi(Valor("SELECT COUNT(*) FROM NFE_INSTRUCAO")); }

  // A send request for the invoice, as the ERP writes it.
  void Solicita() {
    Executa(
        "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (1, " +
        std::to_string(kNota) + ", 1, '1500')");
  }

  // Waits for the condition; a database error while waiting counts as false.
  bool Espera(const std::function<bool()>& condicao) {
    return test::WaitUntil(
        [&] {
          try {
            return condicao();
          } catch (const db::DbError&) {
            return false;
          }
        },
        kLimite);
  }

  // Starts the program: without a display (its memo on standard output), or on the X server.
  void Inicia(const test::XServer* x = nullptr) {
    std::vector<std::string> argv = {"env", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                     "ASAN_OPTIONS=detect_leaks=0"};
    if (x) {
      argv.push_back("DISPLAY=" + x->Display());
      argv.push_back("XDG_RUNTIME_DIR=" + dir_.Folder());
    } else {
      argv.insert(argv.begin() + 1, {"-u", "DISPLAY"});
    }
    argv.push_back(programa_);
    processo_ = std::make_unique<test::ChildProcess>(argv, test::ChildProcess::Output::kCapture);
  }

  // Reads the program's output up to a line holding the text; false when it ends first.
  bool EsperaSaida(const std::string& texto) {
    try {
      while (true) {
        saida_.push_back(processo_->ReadLine(kLimite));
        if (saida_.back().find(texto) != std::string::npos) return true;
      }
    } catch (const std::runtime_error&) {
      return false;
    }
  }

  // Sends the signal and waits for the end: its exit status, and whether it came in time.
  int Para(bool& aTempo) {
    const auto inicio = std::chrono::steady_clock::now();
    processo_->Signal(SIGTERM);
    saida_.push_back(processo_->ReadAll(kLimite));
    const int codigo = processo_->Wait(kLimite);
    aTempo = std::chrono::steady_clock::now() - inicio < kParada;
    processo_.reset();
    return codigo;
  }

  std::string RegistroDeEventos() const {
    std::string registro;
    if (!fs::exists(dir_.File("log"))) return registro;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.File("log")))
      registro += test::ReadFile(e.path().string());
    return registro;
  }

  std::size_t Pedidos(const char* servico) const { return sim_.Requests(servico).size(); }

  // Started again, the program carries the request out: the invoice authorised once and stored
  // with that authorisation.
  void ProximoInicioConclui() {
    Inicia();
    ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
        << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
    const test::Json loja = test::ParseJson(test::ReadFile(sim_.StateFolder() + "/store.json"));
    EXPECT_EQ(test::Text(*loja.Field("counters"), "protocol"), "1");
    const test::Json* documento = loja.Field("documents")->Field(Coluna("CHAVENFE"));
    ASSERT_NE(documento, nullptr);
    EXPECT_EQ(test::Text(*documento, "cStat"), "100");
    EXPECT_EQ(Coluna("PROTOCOLO"), test::Text(*documento, "nProt"));
  }

  test::FirebirdServer servidor_;
  test::SefazSimulator sim_;
  test::TempDir dir_;
  std::string banco_;
  std::string programa_;
  std::unique_ptr<db::Connection> conexao_;
  std::unique_ptr<test::ChildProcess> processo_;
  std::vector<std::string> saida_;
};

// The status service at start answers after two ticks, a send request waiting: the tick that
// falls inside the status call once started a pass whose send waited for the status call's lock
// for good.
TEST_F(EncerramentoTest, ASlowStatusServiceAtStartHoldsNoRequest) {
  sim_.Script(RuleFor("status", [](SimulatorRule& r) { r.delayMs = 15000; }));
  Solicita();
  Inicia();
  ASSERT_TRUE(Espera([&] { return Pedidos("status") >= 1; }));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }))
      << "STATUS " << Coluna("STATUS") << ": " << Coluna("XEVENTOMANIFESTO");
  EXPECT_EQ(Pedidos("autorizacao"), 1u);
  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_TRUE(aTempo);
}

// SIGTERM while the authority holds its reply to the send, in the first pass after the start or
// in a later one: the program ends at once with status 0, the request stays, the row records no
// authorisation, and the next start finds the document authorised and stores it once.
class StopDuringTheSendTest : public EncerramentoTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopDuringTheSendTest, EndsAtOnceAndTheNextStartCarriesTheRequestOut) {
  const bool primeiraPassagem = GetParam();
  sim_.Script(RuleFor("autorizacao", [](SimulatorRule& r) { r.delayMs = kRetida; }));
  if (primeiraPassagem) Solicita();
  Inicia();
  ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  if (!primeiraPassagem) {
    // Idle first: the loop holds the company's row.
    ASSERT_TRUE(Espera([&] { return Valor("SELECT COUNT(*) FROM NFE_COMUNICADOR") == "1"; }));
    Solicita();
  }
  ASSERT_TRUE(Espera([&] { return Pedidos("autorizacao") >= 1; }));

  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_TRUE(aTempo);
  EXPECT_NE(saida_.back().find("Solicitação 1 mantida para a próxima execução"),
            std::string::npos);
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

// With a display and the database unreachable, the start-up warns in a dialog that waits for a
// person; SIGTERM closes it and ends the program with status 0. Started again with the database
// within reach, the program carries the request out.
TEST_F(EncerramentoTest, SigtermDuringAStartUpDialogEndsTheProgram) {
  const test::XServer x;
  const test::ClosedPort fechada;
  Configura("127.0.0.1/" + std::to_string(fechada.Port()));
  Solicita();
  const std::string status = Coluna("STATUS");
  Inicia(&x);
  // The event log receives the warning as the dialog opens.
  ASSERT_TRUE(test::WaitUntil(
      [&] { return RegistroDeEventos().find(kAvisoDeBancoPerdido) != std::string::npos; },
      kLimite));
  bool aTempo = false;
  EXPECT_EQ(Para(aTempo), 0);
  EXPECT_TRUE(aTempo);
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_EQ(Coluna("STATUS"), status);

  Configura(servidor_.Host());
  ProximoInicioConclui();
}

// The database server lost while no request waits: the program says so in its memo and event log
// and ends with status 1, as it does when the loss comes in a pass; started again once the server
// is back, it carries out what was asked meanwhile.
TEST_F(EncerramentoTest, ADatabaseServerLostWhileIdleIsSaidAndEndsTheProgram) {
  Inicia();
  ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  ASSERT_TRUE(Espera([&] { return Valor("SELECT COUNT(*) FROM NFE_COMUNICADOR") == "1"; }));
  servidor_.Stop();

  const std::string resto = processo_->ReadAll(kLimite);
  saida_.push_back(resto);
  EXPECT_NE(resto.find(kAvisoDeBancoPerdido), std::string::npos);
  EXPECT_EQ(processo_->Wait(kLimite), 1);
  EXPECT_NE(RegistroDeEventos().find(kAvisoDeBancoPerdido), std::string::npos);
  EXPECT_NE(RegistroDeEventos().find("Unable to complete network request to host"),
            std::string::npos);

  servidor_.Restart();
  Solicita();
  ProximoInicioConclui();
}

}  // namespace
}  // namespace orv
