// The download thread and its operations against the tax-authority simulator and an embedded
// database: documents by NSU into NSU and MANIFESTOS, the awareness manifest and the download by
// key for the pending rows, the authority's waiting rule, and the cooperative stop. Pauses follow
// a clock the test moves.

#include "operations/download/download_xml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dfe/config/registration.h"
#include "dfe/time/date_time.h"
#include "nfe/model/enums.h"
#include "nfe/services/orv_nfe.h"
#include "platform/db/script.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/nfe/services/documentos_distribuicao.h"
#include "tests/operations/download/manual_pause_clock.h"
#include "tests/support/large_database.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::SefazSimulator;
using test::SimulatorOffer;
using test::SimulatorRule;
using ::testing::ElementsAre;

const std::string kEmpresa(test::kCNPJEmpresa);

// Half an hour between passes, and a log of every attachment to the database.
const char kLinhas[] =
    "UPDATE CONFIG_EMISSORELETRONICO SET SLEEP = '00:30:00' WHERE EMPRESA = 1;\n";

constexpr auto kSleep = 30min;

class DownloadXMLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterNFeEventConverter(); }

  DownloadXMLTest()
      : params_(test::CompanyParams(dir_, "empresa.fdb",
                                    std::string(kLinhas) + test::kRegistroDeConexoes)) {
    RegisterDFeLibraries(fabrica_);
    sefaz_.WriteServiceTable(dir_.File("OrvNFeServicos.ini"));
    sefaz_.SetClock("2024-05-02T10:00:00-03:00");
    contexto_.Conexao = params_;
    contexto_.Empresa = 1;
    contexto_.CriaNFe = [this] { return std::make_unique<TOrvNFe>(fabrica_); };
    contexto_.ConfiguraNFe = [this](TOrvNFe& nfe, bool download) {
      Configura(nfe);
      std::lock_guard lock(mutex_);
      configuracoes_.push_back(download);
      return std::string();
    };
    contexto_.Registra = [this](std::string_view descricao, std::string_view erro) {
      std::lock_guard lock(mutex_);
      registros_.push_back(std::string(descricao) + ": " + std::string(erro));
    };
    contexto_.Memo = [this](const std::string& linha) {
      std::lock_guard lock(mutex_);
      memo_.push_back(linha);
    };
    contexto_.Pausas = &relogio_;
  }

  // The memo's lines so far (read while no thread runs).
  std::vector<std::string>& MemoDoTeste() { return memo_; }

  // Homologation in PR with the test company's certificate, talking to the simulator.
  void Configura(TOrvNFe& nfe) const {
    TConfiguracoesNFe& conf = nfe.Configuracoes();
    conf.Geral().SetSSLLib(TSSLLib::libOpenSSL);
    test::UseTestPfx(conf.Certificados(), test::TestCerts().EmpresaPfx);
    conf.WebServices().SetUF("PR");
    conf.WebServices().SetAmbiente(TpcnTipoAmbiente::taHomologacao);
    conf.WebServices().SetArquivoCAServidor(test::TestCerts().CaCert);
    conf.WebServices().SetTimeOut(test::kCeilingMs);
    conf.Arquivos().SetPathSchemas(std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00");
    conf.Arquivos().SetPathSalvar(dir_.File("salvar"));
    conf.Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
    conf.Arquivos().DownloadDFe().SetPathDownload(dir_.File("baixados"));
  }

  void Oferece(const std::string& xml, const std::string& parte = kEmpresa) {
    SimulatorOffer oferta;
    oferta.party = parte;
    oferta.xml = xml;
    sefaz_.Offer(oferta);
  }

  // The rows of a query, each as its columns joined by "|" (NULL as "NULL").
  std::vector<std::string> Linhas(const std::string& sql) const {
    db::Connection conexao(params_);
    db::Query q(conexao);
    q.SetSql(sql);
    q.Open();
    std::vector<std::string> linhas;
    for (; !q.Eof(); q.Next()) {
      std::string linha;
      for (std::size_t i = 0; i < q.FieldCount(); ++i) {
        if (i > 0) linha += "|";
        linha += q.Fields(i).IsNull() ? "NULL" : q.Fields(i).AsString();
      }
      linhas.push_back(linha);
    }
    q.Close();
    return linhas;
  }
  void Executa(const std::string& sql) const {
    db::Connection conexao(params_);
    db::Query q(conexao);
    q.SetSql(sql);
    q.Execute();
  }

  // The test document signed with the test company's certificate, on a thread of its own (the
  // XML library's state of a thread goes with the thread).
  std::string NFeProcAssinada() {
    std::string xml;
    std::thread([&] {
      auto nfe = contexto_.CriaNFe();
      Configura(*nfe);
      xml = test::NFeProc(nfe->SSL().Assinar(test::NFeDeTeste(), "NFe", "infNFe"));
    }).join();
    return xml;
  }

  // Runs the operations on a worker thread of the test clock until they return.
  template <class Corpo>
  void NaThread(Corpo corpo) {
    std::promise<void> fim;
    WorkerThread thread(
        [&](WorkerThread::Control& controle) {
          TExecucaoDownloadXML execucao(contexto_, controle);
          try {
            corpo(execucao);
          } catch (...) {
            fim.set_value();
            throw;
          }
          fim.set_value();
        },
        relogio_);
    thread.Start();
    fim.get_future().wait();
    thread.Stop();
    if (thread.Failure()) std::rethrow_exception(thread.Failure());
  }

  // The thread started on pauses of its own, stopped at the pause after its first pass.
  void UmaPassagem() {
    test::ManualPauseClock relogio(300000ms);
    contexto_.Pausas = &relogio;
    ThreadDownloadXML thread(contexto_);
    thread.Start();
    ASSERT_TRUE(relogio.WaitForLongPause(1));
    thread.Stop();
  }

  std::vector<std::string> Registros() {
    std::lock_guard lock(mutex_);
    return registros_;
  }

  test::TempDir dir_;
  db::ConnectionParams params_;
  SefazSimulator sefaz_;
  TDFeSSLFactory fabrica_;
  // Pauses up to five minutes pass at once; the pause between passes waits for the test.
  test::ManualPauseClock relogio_{300000ms};
  TContextoDownloadXML contexto_;
  std::mutex mutex_;
  std::vector<bool> configuracoes_;
  std::vector<std::string> registros_;
  std::vector<std::string> memo_;
};

TEST_F(DownloadXMLTest, APassStoresTheBatchAndManifestsEachNewDocument) {
  const std::string chaveA = test::ChaveFornecedor(1);
  const std::string chaveC = test::ChaveFornecedor(3);
  Oferece(test::ResNFe(chaveA));
  Oferece(test::ResEvento(chaveA));
  Oferece(test::ResNFe(chaveC, "3"));
  // The first manifest is registered, the second answered as a repetition.
  sefaz_.Script(test::RuleFor("evento", [](SimulatorRule& r) { r.itemCStat = {135}; }));
  sefaz_.Script(test::RuleFor("evento", [](SimulatorRule& r) { r.itemCStat = {573}; }));

  ThreadDownloadXML thread(contexto_);
  thread.Start();
  ASSERT_TRUE(relogio_.WaitForLongPause(1));  // the pause after the pass
  thread.Stop();

  // The batch row: the NSU sent, the reply's status, reason in upper case and highest NSU.
  const auto distribuicao = sefaz_.Requests("distribuicao");
  ASSERT_EQ(distribuicao.size(), 3u);
  EXPECT_NE(distribuicao[0].reply.find("<xMotivo>Documento localizado para o Destinat"),
            std::string::npos);
  EXPECT_THAT(Linhas("SELECT ULTIMONSU, CSTAT, XMOTIVO, MAXIMONSU FROM NSU WHERE ULTIMONSU IS NOT "
                     "NULL"),
              ElementsAre("000000000000000|138|DOCUMENTO LOCALIZADO PARA O DESTINATÁRIO|"
                          "000000000000003"));
  // The items from the last to the first, without the event summary; new rows took IDNF 0 and
  // STATUS 0 from the schema and were then manifested.
  const auto manifestos = Linhas(
      "SELECT CHAVE, CNPJ, IE, NOME, TPNF, CAST(VALOR AS VARCHAR(20)), CSITNFE, NSU, ARQUIVO, "
      "CAMINHO, PROPRIA, IDNF, STATUS FROM MANIFESTOS ORDER BY ID");
  EXPECT_THAT(manifestos,
              ElementsAre(chaveC + "|11444777000161|123456789012|FORNECEDOR & FILHOS LTDA|1|"
                                   "1234.5600|2|3|||1|0|135",
                          chaveA + "|11444777000161|123456789012|FORNECEDOR & FILHOS LTDA|1|"
                                   "1234.5600|0|1|||1|0|135"));

  // One awareness manifest per row at the national environment, then the download by key.
  const auto eventos = sefaz_.Requests("evento");
  ASSERT_EQ(eventos.size(), 2u);
  for (const auto& pedido : eventos) {
    EXPECT_EQ(pedido.authority, "AN");
    EXPECT_EQ(pedido.schemaOk, true) << pedido.body;
    EXPECT_EQ(pedido.signaturesOk, true);
    EXPECT_NE(pedido.body.find("<tpEvento>210210</tpEvento>"), std::string::npos);
    EXPECT_NE(pedido.body.find("<cOrgao>91</cOrgao>"), std::string::npos);
    EXPECT_NE(pedido.body.find("<CNPJ>" + kEmpresa + "</CNPJ>"), std::string::npos);
  }
  ASSERT_EQ(eventos[0].keys.size(), 1u);
  ASSERT_EQ(eventos[1].keys.size(), 1u);
  const std::string registrada = eventos[0].keys[0];
  const std::string repetida = eventos[1].keys[0];
  // The registered one holds the event's protocol; the repeated one, answered without one,
  // keeps the summary's.
  EXPECT_EQ(eventos[1].reply.find("<nProt>"), std::string::npos);
  EXPECT_THAT(
      Linhas("SELECT PROTOCOLO, STATUSDESCRICAO FROM MANIFESTOS WHERE CHAVE = '" + repetida + "'"),
      ElementsAre("135240000000003|Ciencia da Operacao registrado"));
  const auto registro =
      Linhas("SELECT PROTOCOLO FROM MANIFESTOS WHERE CHAVE = '" + registrada + "'");
  ASSERT_EQ(registro.size(), 1u);
  EXPECT_NE(registro[0], "135240000000003");
  EXPECT_EQ(registro[0].size(), 15u);

  EXPECT_NE(distribuicao[0].body.find("<ultNSU>000000000000000</ultNSU>"), std::string::npos);
  EXPECT_NE(distribuicao[0].body.find("<cUFAutor>41</cUFAutor>"), std::string::npos);
  EXPECT_NE(distribuicao[1].body.find("<chNFe>" + registrada + "</chNFe>"), std::string::npos);
  EXPECT_NE(distribuicao[2].body.find("<chNFe>" + repetida + "</chNFe>"), std::string::npos);

  // After the manifest and after the download, five minutes each; then SLEEP.
  EXPECT_THAT(relogio_.Pauses(), ElementsAre(3s, 5min, 3s, 5min, 3s, 5min, 3s, 5min,
                                             std::chrono::milliseconds(kSleep)));
  // Configured before each operation; only the download by key with the download settings.
  std::lock_guard lock(mutex_);
  EXPECT_EQ(configuracoes_, (std::vector<bool>{false, false, false, true, false, true}));
  EXPECT_TRUE(registros_.empty()) << registros_.front();
}

TEST_F(DownloadXMLTest, AfterNothingFoundOrARefusalTheNextRequestByNSUWaitsAnHour) {
  // 656: refused for asking too often; 137: nothing found. Either way the passes of the next
  // hour ask nothing by NSU.
  for (const int cStat : {656, 137}) {
    SCOPED_TRACE(cStat);
    sefaz_.ClearScript();
    sefaz_.Script(test::RuleFor("distribuicao", [cStat](SimulatorRule& r) { r.cStat = cStat; }));
    const std::size_t antes = sefaz_.Requests("distribuicao").size();
    test::ManualPauseClock relogio(300000ms);
    contexto_.Pausas = &relogio;
    ThreadDownloadXML thread(contexto_);
    thread.Start();
    ASSERT_TRUE(relogio.WaitForLongPause(1));
    EXPECT_EQ(sefaz_.Requests("distribuicao").size(), antes + 1);
    relogio.Advance(kSleep);  // the second pass, half an hour later
    ASSERT_TRUE(relogio.WaitForLongPause(2));
    EXPECT_EQ(sefaz_.Requests("distribuicao").size(), antes + 1);
    relogio.Advance(kSleep);  // an hour after the reply
    ASSERT_TRUE(relogio.WaitForLongPause(3));
    EXPECT_EQ(sefaz_.Requests("distribuicao").size(), antes + 2);
    thread.Stop();
    // A refusal is an error of the pass: recorded, then three seconds before the manifests.
    if (cStat == 656) {
      EXPECT_EQ(relogio.Pauses().front(), 3s);
      ASSERT_FALSE(Registros().empty());
      EXPECT_NE(Registros().front().find("Download de XML por NSU"), std::string::npos);
    }
    // No batch; only the wait of the last answer (nothing found), kept for a restart.
    EXPECT_THAT(Linhas("SELECT CSTAT FROM NSU WHERE ULTIMONSU IS NULL AND MAXIMONSU IS NULL"),
                ElementsAre("137"));
    EXPECT_TRUE(Linhas("SELECT * FROM NSU WHERE ULTIMONSU IS NOT NULL").empty());
    Executa("DELETE FROM NSU");
  }
}

TEST_F(DownloadXMLTest, TheAuthoritysWaitOutlivesARestart) {
  // The authority imposes its hour; the program is restarted some minutes later.
  const struct {
    int cStat;
    int minutosAteReinicio;
    bool perguntaLogo;
  } casos[] = {{137, 10, false}, {656, 10, false}, {656, 59, false}, {137, 61, true}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.cStat) + " after " + std::to_string(caso.minutosAteReinicio));
    Executa("DELETE FROM NSU");
    FixedClock parede(EncodeDateTime(2024, 5, 2, 10, 0, 0, 0));
    contexto_.Relogio = &parede;
    sefaz_.ClearScript();
    sefaz_.Script(test::RuleFor("distribuicao", [&](SimulatorRule& r) { r.cStat = caso.cStat; }));
    ASSERT_NO_FATAL_FAILURE(UmaPassagem());
    const std::size_t antes = sefaz_.Requests("distribuicao").size();
    parede.Set(parede.Now() + caso.minutosAteReinicio / 1440.0);
    MemoDoTeste().clear();
    test::ManualPauseClock relogio(300000ms);
    contexto_.Pausas = &relogio;
    ThreadDownloadXML thread(contexto_);
    thread.Start();
    ASSERT_TRUE(relogio.WaitForLongPause(1));
    EXPECT_EQ(sefaz_.Requests("distribuicao").size(), antes + (caso.perguntaLogo ? 1 : 0));
    if (!caso.perguntaLogo) {
      // Said once, with the end of the wait; the request goes when the rest of the hour passed.
      EXPECT_THAT(MemoDoTeste(),
                  ElementsAre(::testing::HasSubstr("a SEFAZ pediu espera (status " +
                                                   std::to_string(caso.cStat) + ")")));
      const bool restaMenosDeMeiaHora = 60 - caso.minutosAteReinicio <= 30;
      relogio.Advance(kSleep);
      ASSERT_TRUE(relogio.WaitForLongPause(2));
      EXPECT_EQ(sefaz_.Requests("distribuicao").size(), antes + (restaMenosDeMeiaHora ? 1 : 0));
      relogio.Advance(kSleep);
      ASSERT_TRUE(relogio.WaitForLongPause(3));
      EXPECT_EQ(sefaz_.Requests("distribuicao").size(), antes + 1);
    }
    thread.Stop();
  }
  contexto_.Relogio = &SystemClock();
}

// A wait the authority imposed, stored before the computer's clock was set back a month: each
// start keeps an hour at most. The start says the end it keeps and writes it back, so a start
// after that hour asks at once instead of waiting another hour.
TEST_F(DownloadXMLTest, AWaitStoredBeforeTheClockWasSetBackEndsAnHourAfterTheStart) {
  Executa("DELETE FROM NSU");
  Executa(
      "INSERT INTO NSU (CSTAT, XMOTIVO, DATAHORA) VALUES (656, 'CONSUMO INDEVIDO', "
      "'2024-06-02 10:00:00')");
  FixedClock parede(EncodeDateTime(2024, 5, 2, 10, 0, 0, 0));
  contexto_.Relogio = &parede;
  const std::size_t antes = sefaz_.Requests("distribuicao").size();
  const auto inicia = [&](std::size_t pedidos) {
    MemoDoTeste().clear();
    ASSERT_NO_FATAL_FAILURE(UmaPassagem());
    EXPECT_EQ(sefaz_.Requests("distribuicao").size(), pedidos);
  };

  inicia(antes);
  EXPECT_THAT(MemoDoTeste(),
              ElementsAre(::testing::EndsWith(
                  "a SEFAZ pediu espera (status 656); nova consulta a partir de 02/05/2024 "
                  "11:00:00.")));
  EXPECT_THAT(Linhas("SELECT CSTAT, XMOTIVO FROM NSU WHERE DATAHORA = '2024-05-02 11:00:00' AND "
                     "ULTIMONSU IS NULL AND MAXIMONSU IS NULL"),
              ElementsAre("656|CONSUMO INDEVIDO"));
  EXPECT_THAT(Linhas("SELECT COUNT(*) FROM NSU"), ElementsAre("1"));

  // Started again half an hour later: the rest of the hour kept, nothing asked.
  parede.Set(EncodeDateTime(2024, 5, 2, 10, 30, 0, 0));
  inicia(antes);
  EXPECT_THAT(MemoDoTeste(), ElementsAre(::testing::HasSubstr("02/05/2024 11:00:00.")));

  // And after the hour: asked at once.
  parede.Set(EncodeDateTime(2024, 5, 2, 11, 1, 0, 0));
  inicia(antes + 1);
  EXPECT_TRUE(MemoDoTeste().empty());
  contexto_.Relogio = &SystemClock();
}

TEST_F(DownloadXMLTest, StopDuringAFiveMinutePauseOrATransferReturnsAtOnce) {
  Oferece(test::ResNFe(test::ChaveFornecedor(7)));
  {
    // Three-second pauses pass; the five minutes after the manifest wait.
    test::ManualPauseClock relogio(3000ms);
    contexto_.Pausas = &relogio;
    ThreadDownloadXML thread(contexto_);
    thread.Start();
    ASSERT_TRUE(relogio.WaitForLongPause(1));
    EXPECT_EQ(relogio.Pauses().back(), 5min);
    const auto antes = std::chrono::steady_clock::now();
    thread.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - antes, test::kAtOnce);
    EXPECT_EQ(sefaz_.Requests("evento").size(), 1u);
    EXPECT_TRUE(sefaz_.Requests("distribuicao").size() == 1u);  // no download by key yet
  }
  contexto_.Pausas = &relogio_;
  // An hour later: the authority's wait after the first run's last batch is over.
  Executa("DELETE FROM NSU WHERE ULTIMONSU IS NULL");
  {
    // The authority takes a minute to answer: the stop aborts the transfer.
    sefaz_.Script(test::RuleFor("distribuicao", [](SimulatorRule& r) { r.delayMs = 60000; }));
    const std::size_t antes = sefaz_.Requests().size();
    ThreadDownloadXML thread(contexto_);
    thread.Start();
    ASSERT_TRUE(sefaz_.WaitForRequests(antes + 1));
    const auto inicio = std::chrono::steady_clock::now();
    thread.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, test::kAtOnce);
  }
  // Nothing was left half-written: the one document and its batch.
  EXPECT_EQ(Linhas("SELECT COUNT(*) FROM MANIFESTOS"), std::vector<std::string>{"1"});
  EXPECT_EQ(Linhas("SELECT COUNT(*) FROM NSU WHERE ULTIMONSU IS NOT NULL"),
            std::vector<std::string>{"1"});
}

TEST_F(DownloadXMLTest, TheThreadWorksOnlyThroughConnectionsOfItsOwn) {
  // The main connection of the program, its parameters handed to the thread.
  db::Connection principal(params_);
  contexto_.Conexao = principal.Params();
  Oferece(test::ResNFe(test::ChaveFornecedor(8)));
  const auto abertasAntes = Linhas("SELECT COUNT(*) FROM MON$ATTACHMENTS");
  const int conexoesAntes = std::stoi(Linhas("SELECT COUNT(*) FROM CONEXOES").at(0));
  {
    ThreadDownloadXML thread(contexto_);
    thread.Start();
    ASSERT_TRUE(relogio_.WaitForLongPause(1));
    thread.Stop();
  }
  EXPECT_FALSE(principal.Connected());
  // One attachment for each: the download by NSU, the company's CNPJ, the pending rows, the
  // manifest, the download by key and the pause; each let go at its end. (The count's own
  // attachment is the last one.)
  EXPECT_EQ(std::stoi(Linhas("SELECT COUNT(*) FROM CONEXOES").at(0)) - conexoesAntes, 6 + 1);
  EXPECT_EQ(Linhas("SELECT COUNT(*) FROM MON$ATTACHMENTS"), abertasAntes);
  EXPECT_EQ(Linhas("SELECT STATUS FROM MANIFESTOS"), std::vector<std::string>{"135"});
}

TEST_F(DownloadXMLTest, APendingRowIsOneWithStatusZeroOr999AndAMissingInvoiceIdIsLotZero) {
  const std::string chaves[] = {test::ChaveFornecedor(11), test::ChaveFornecedor(12),
                                test::ChaveFornecedor(13), test::ChaveFornecedor(14)};
  Executa("INSERT INTO MANIFESTOS (CHAVE, IDNF, STATUS) VALUES ('" + chaves[0] + "', NULL, 999)");
  Executa("INSERT INTO MANIFESTOS (CHAVE, IDNF, STATUS) VALUES ('" + chaves[1] + "', 7, 0)");
  Executa("INSERT INTO MANIFESTOS (CHAVE, IDNF, STATUS) VALUES ('" + chaves[2] + "', 8, 135)");
  Executa("INSERT INTO MANIFESTOS (CHAVE, IDNF, STATUS) VALUES ('" + chaves[3] + "', 9, NULL)");
  NaThread([&](TExecucaoDownloadXML& x) {
    auto nfe = contexto_.CriaNFe();
    ProcessaManifestos(x, "11.222.333/0001-81", *nfe);
  });
  const auto eventos = sefaz_.Requests("evento");
  ASSERT_EQ(eventos.size(), 2u);
  EXPECT_NE(eventos[0].body.find("<idLote>0</idLote>"), std::string::npos);
  EXPECT_EQ(eventos[0].keys, std::vector<std::string>{chaves[0]});
  EXPECT_NE(eventos[1].body.find("<idLote>7</idLote>"), std::string::npos);
  EXPECT_EQ(eventos[1].keys, std::vector<std::string>{chaves[1]});
  EXPECT_NE(eventos[1].body.find("<CNPJ>" + kEmpresa + "</CNPJ>"), std::string::npos);
  // Keys unknown to the authority: 136.
  EXPECT_THAT(Linhas("SELECT STATUS FROM MANIFESTOS ORDER BY ID"),
              ElementsAre("136", "136", "135", "NULL"));
}

TEST_F(DownloadXMLTest, ARepeatedManifestStoresTheStatusOfItsKind) {
  const std::string chave = test::ChaveFornecedor(20);
  Executa("INSERT INTO MANIFESTOS (CHAVE, STATUS, PROTOCOLO) VALUES ('" + chave +
          "', 999, '135240000000003')");
  const struct {
    int tipo;
    const char* evento;
    const char* status;
  } casos[] = {{kManifConfirmacao, "210200", "136"},
               {kManifCiencia, "210210", "135"},
               {kManifDesconhecimento, "210220", "0"},
               {kManifOperNaoRealizada, "210240", "0"}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.evento);
    sefaz_.Script(test::RuleFor("evento", [](SimulatorRule& r) { r.itemCStat = {573}; }));
    const std::size_t antes = sefaz_.Requests("evento").size();
    bool enviado = false;
    NaThread([&](TExecucaoDownloadXML& x) {
      auto nfe = contexto_.CriaNFe();
      enviado = EnviaManifesto(x, kEmpresa, chave, "  Operacao nao realizada com o fornecedor  ", 0,
                               caso.tipo, false, true, *nfe);
    });
    EXPECT_TRUE(enviado);
    const auto eventos = sefaz_.Requests("evento");
    ASSERT_EQ(eventos.size(), antes + 1);
    EXPECT_EQ(eventos.back().schemaOk, true) << eventos.back().body;
    EXPECT_NE(eventos.back().body.find(std::string("<tpEvento>") + caso.evento), std::string::npos);
    EXPECT_THAT(Linhas("SELECT STATUS, PROTOCOLO FROM MANIFESTOS"),
                ElementsAre(std::string(caso.status) + "|135240000000003"));
  }
  // Asked for outside the communicator, the wait dialog and then the result with the returned
  // event (here the repetition) in its details; in the communicator nothing shows.
  test::RecordingMessages mensagens;
  contexto_.Mensagens = &mensagens;
  for (const char* modulo : {"VornComunicador", "VornRetaguarda"}) {
    SCOPED_TRACE(modulo);
    contexto_.Modulo = modulo;
    mensagens.shown.clear();
    NaThread([&](TExecucaoDownloadXML& x) {
      auto nfe = contexto_.CriaNFe();
      EXPECT_TRUE(EnviaManifesto(x, kEmpresa, chave, "", 0, kManifCiencia, true, true, *nfe));
    });
    if (std::string(modulo) == "VornComunicador") {
      EXPECT_TRUE(mensagens.shown.empty());
      continue;
    }
    ASSERT_EQ(mensagens.shown.size(), 2u);
    EXPECT_EQ(mensagens.shown[0].kind, eMSG::WAIT_TEXT);
    EXPECT_EQ(mensagens.shown[0].text, "Enviando Manifesto");
    EXPECT_EQ(mensagens.shown[0].title, "ENVIO DE MANIFESTO");
    const test::ShownMessage& retorno = mensagens.shown[1];
    EXPECT_EQ(retorno.kind, eMSG::INF_OTHER);
    EXPECT_EQ(retorno.text, "Retorno: Clique em ver detalhes");
    EXPECT_EQ(retorno.title, "MANIFESTO");
    for (const std::string& linha : std::vector<std::string>{
             "\r\nStatus: 573\r\n", "\r\nChave: " + chave + "\r\n", "\r\nEvento: 210210\r\n",
             "\r\nN. Sequencia: 1\r\n", "\r\nOrgao: 91\r\n"})
      EXPECT_NE(retorno.details.find(linha), std::string::npos) << retorno.details;
    EXPECT_TRUE(retorno.details.starts_with("Código: ")) << retorno.details;
    EXPECT_NE(retorno.details.find("\r\nMotivo: Rejeição: Duplicidade de Evento\r\n"),
              std::string::npos)
        << retorno.details;
    EXPECT_NE(retorno.details.find("\r\nProtocolo: "), std::string::npos) << retorno.details;
  }
  contexto_.Mensagens = nullptr;
  contexto_.Modulo = kModuloComunicador;

  // A kind out of range sends nothing.
  const std::size_t antes = sefaz_.Requests("evento").size();
  NaThread([&](TExecucaoDownloadXML& x) {
    auto nfe = contexto_.CriaNFe();
    EXPECT_FALSE(EnviaManifesto(x, kEmpresa, chave, "", 0, 4, false, true, *nfe));
  });
  EXPECT_EQ(sefaz_.Requests("evento").size(), antes);
}

TEST_F(DownloadXMLTest, ProcessedDocumentsAreTheCompanysWhenItIsTheRecipient) {
  // The test document is issued by 11222333000181 to the CPF 123.456.789-09.
  const std::string nfeProc = NFeProcAssinada();
  const struct {
    const char* cnpjEmpresa;
    const char* parte;
    const char* propria;
  } casos[] = {{"11.222.333/0001-81", "11222333000181", "0"},
               {"123.456.789-09", "12345678909", "1"}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.cnpjEmpresa);
    Executa("DELETE FROM MANIFESTOS");
    Executa("DELETE FROM NSU");
    Executa(std::string("UPDATE EMPRESA SET CNPJ = '") + caso.cnpjEmpresa + "' WHERE CODIGO = 1");
    Oferece(nfeProc, caso.parte);
    std::string mensagem = "intocada";
    NaThread([&](TExecucaoDownloadXML& x) {
      auto nfe = contexto_.CriaNFe();
      BaixaDocumentosPorNSU(x, false, false, *nfe, mensagem);
    });
    EXPECT_EQ(mensagem, "intocada");
    EXPECT_THAT(Linhas("SELECT CHAVE, PROPRIA, CSITNFE, PROTOCOLO FROM MANIFESTOS"),
                ElementsAre(std::string(test::kChaveNFeDeTeste) + "|" + caso.propria +
                            "|0|135240000000001"));
  }
}

TEST_F(DownloadXMLTest, TheDownloadByKeyUpdatesTheRowAndKeepsItsOwnColumns) {
  const std::string chave(test::kChaveNFeDeTeste);
  Executa("INSERT INTO MANIFESTOS (CHAVE, IDNF, STATUS, PROPRIA, NOME) VALUES ('" + chave +
          "', 5, 135, 1, 'RESUMO')");
  Oferece(NFeProcAssinada());
  std::string mensagem = "antes";
  NaThread([&](TExecucaoDownloadXML& x) {
    auto nfe = contexto_.CriaNFe();
    BaixaXMLPorChave(x, chave, false, true, *nfe, mensagem);
  });
  EXPECT_EQ(mensagem, "");
  const auto pedidos = sefaz_.Requests("distribuicao");
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_NE(pedidos[0].body.find("<consChNFe><chNFe>" + chave), std::string::npos);
  const auto linhas = Linhas("SELECT IDNF, STATUS, PROPRIA, CNPJ, PROTOCOLO, NSU FROM MANIFESTOS");
  EXPECT_THAT(linhas, ElementsAre("5|135|1|11222333000181|135240000000001|1"));
  EXPECT_EQ(relogio_.Pauses(), std::vector<std::chrono::milliseconds>{3s});

  // A failure is recorded and leaves the row alone; the thread shows no dialog.
  test::RecordingMessages mensagens;
  contexto_.Mensagens = &mensagens;
  sefaz_.Script(test::RuleFor("distribuicao", [](SimulatorRule& r) { r.cStat = 656; }));
  NaThread([&](TExecucaoDownloadXML& x) {
    auto nfe = contexto_.CriaNFe();
    BaixaXMLPorChave(x, chave, false, true, *nfe, mensagem);
  });
  EXPECT_TRUE(mensagens.shown.empty());
  EXPECT_EQ(Linhas("SELECT IDNF, STATUS, PROPRIA, CNPJ, PROTOCOLO, NSU FROM MANIFESTOS"), linhas);
  ASSERT_EQ(Registros().size(), 1u);
  EXPECT_NE(Registros()[0].find("Download de XML da chave " + chave), std::string::npos);

  // Outside the communicator the dialog the caller asked for shows.
  contexto_.Modulo = "VornRetaguarda";
  sefaz_.Script(test::RuleFor("distribuicao", [](SimulatorRule& r) { r.cStat = 656; }));
  NaThread([&](TExecucaoDownloadXML& x) {
    auto nfe = contexto_.CriaNFe();
    BaixaXMLPorChave(x, chave, false, true, *nfe, mensagem);
  });
  ASSERT_EQ(mensagens.shown.size(), 1u);
  EXPECT_EQ(mensagens.shown[0].kind, eMSG::MSG_WAR);
  EXPECT_EQ(mensagens.shown[0].text, "Não foi possível consultar manifesto");
  EXPECT_EQ(mensagens.shown[0].title, "OPS, ALGO DEU ERRADO!");
}

TEST_F(DownloadXMLTest, ADocumentThatCannotBeReadIsSaidKeptAndAskedAgainByItsNSU) {
  // Each case: a good summary, a broken one, a good one; an hour later the pass asks the broken
  // one again by its NSU. The NSUs go on from case to case, as the company's do.
  const struct {
    const char* nome;
    const char* quebra;
    std::optional<int> vezesQuebrado;
    std::optional<int> vezesDisponivel;
    const char* fim;  // the memo's line at the second pass; empty: still kept, nothing said
  } casos[] = {
      {"read on the second try", "gzip", 1, std::nullopt, "gravado ao ser pedido de novo."},
      {"no longer held", "base64", std::nullopt, 1, "não está mais disponível na SEFAZ (137 - "},
      {"broken again", "gzip", std::nullopt, std::nullopt, ""},
  };
  FixedClock parede(EncodeDateTime(2024, 5, 2, 10, 0, 0, 0));
  contexto_.Relogio = &parede;
  int numero = 0;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    registros_.clear();
    memo_.clear();
    Oferece(test::ResNFe(test::ChaveFornecedor(++numero)));
    SimulatorOffer quebrado;
    quebrado.party = kEmpresa;
    quebrado.xml = test::ResNFe(test::ChaveFornecedor(++numero));
    quebrado.corrupt = caso.quebra;
    quebrado.corruptTimes = caso.vezesQuebrado;
    quebrado.availableTimes = caso.vezesDisponivel;
    sefaz_.Offer(quebrado);
    Oferece(test::ResNFe(test::ChaveFornecedor(++numero)));
    std::string nsu = std::to_string(numero - 1);
    nsu.insert(0, 15 - nsu.size(), '0');
    const std::size_t manifestos = std::stoul(Linhas("SELECT COUNT(*) FROM MANIFESTOS").at(0));
    const auto passagem = [&] {
      std::string mensagem;
      NaThread([&](TExecucaoDownloadXML& x) {
        auto nfe = contexto_.CriaNFe();
        BaixaDocumentosPorNSU(x, false, false, *nfe, mensagem);
      });
    };

    passagem();
    // Said with its NSU and cause, in the memo and the event log; kept; the others stored.
    ASSERT_EQ(memo_.size(), 1u);
    EXPECT_THAT(memo_[0], ::testing::StartsWith("Documento destinado NSU " + nsu +
                                                " não pôde ser gravado ("));
    EXPECT_THAT(memo_[0], ::testing::EndsWith("); será pedido de novo pelo NSU."));
    EXPECT_THAT(Registros(), ::testing::Contains(::testing::HasSubstr(memo_[0])));
    EXPECT_THAT(Linhas("SELECT MAXIMONSU, CSTAT FROM NSU WHERE ULTIMONSU IS NULL AND MAXIMONSU IS "
                       "NOT NULL"),
                ElementsAre(nsu + "|138"));
    EXPECT_EQ(std::stoul(Linhas("SELECT COUNT(*) FROM MANIFESTOS").at(0)), manifestos + 2);

    // An hour later: asked by its NSU first, then the batches as before.
    parede.Set(parede.Now() + 61.0 / 1440);
    const std::size_t antes = sefaz_.Requests("distribuicao").size();
    passagem();
    const auto pedidos = sefaz_.Requests("distribuicao");
    ASSERT_GT(pedidos.size(), antes);
    EXPECT_NE(pedidos[antes].body.find("<consNSU><NSU>" + nsu + "</NSU></consNSU>"),
              std::string::npos)
        << pedidos[antes].body;
    const auto guardado = Linhas("SELECT COUNT(*) FROM MANIFESTOS WHERE CHAVE = '" +
                                 test::ChaveFornecedor(numero - 1) + "'");
    if (std::string(caso.fim).empty()) {
      EXPECT_TRUE(memo_.size() == 1u) << memo_.back();
      EXPECT_THAT(Registros(), ::testing::Contains(::testing::HasSubstr("Documento NSU " + nsu +
                                                                        " ainda não gravado")));
      EXPECT_EQ(Linhas("SELECT COUNT(*) FROM NSU WHERE MAXIMONSU = '" + nsu + "'"),
                std::vector<std::string>{"1"});
      EXPECT_EQ(guardado, std::vector<std::string>{"0"});
      continue;
    }
    ASSERT_EQ(memo_.size(), 2u);
    EXPECT_THAT(memo_[1], ::testing::StartsWith("Documento destinado NSU " + nsu));
    EXPECT_THAT(memo_[1], ::testing::HasSubstr(caso.fim));
    EXPECT_THAT(Registros(), ::testing::Contains(::testing::HasSubstr(memo_[1])));
    EXPECT_TRUE(
        Linhas("SELECT * FROM NSU WHERE MAXIMONSU = '" + nsu + "' AND ULTIMONSU IS NULL").empty());
    EXPECT_EQ(guardado,
              std::vector<std::string>{caso.vezesDisponivel ? std::string("0") : std::string("1")});
    parede.Set(parede.Now() + 61.0 / 1440);
  }
  contexto_.Relogio = &SystemClock();
}

TEST_F(DownloadXMLTest, ABrokenDocumentThatCannotBeKeptLeavesItsBatchToBeAskedAgain) {
  // A database whose NSU table takes batch rows only.
  Executa("ALTER TABLE NSU ADD CONSTRAINT CK_NSU_LOTE CHECK (ULTIMONSU IS NOT NULL)");
  Oferece(test::ResNFe(test::ChaveFornecedor(1)));
  SimulatorOffer quebrado;
  quebrado.party = kEmpresa;
  quebrado.xml = test::ResNFe(test::ChaveFornecedor(2));
  quebrado.corrupt = "base64";
  sefaz_.Offer(quebrado);
  for (int passagem = 1; passagem <= 2; ++passagem) {
    SCOPED_TRACE(passagem);
    std::string mensagem;
    NaThread([&](TExecucaoDownloadXML& x) {
      auto nfe = contexto_.CriaNFe();
      BaixaDocumentosPorNSU(x, false, false, *nfe, mensagem);
    });
    // Said each time, and no batch stored past it: each pass asks from the start again.
    EXPECT_THAT(memo_, ::testing::Contains(::testing::StartsWith(
                           "Documento destinado NSU 000000000000002 não pôde ser gravado (")));
    EXPECT_TRUE(Linhas("SELECT * FROM NSU").empty());
    const auto pedidos = sefaz_.Requests("distribuicao");
    ASSERT_EQ(pedidos.size(), static_cast<std::size_t>(passagem));
    EXPECT_NE(pedidos.back().body.find("<ultNSU>000000000000000</ultNSU>"), std::string::npos);
    EXPECT_THAT(Registros(), ::testing::Contains(::testing::HasSubstr("CK_NSU_LOTE")));
    memo_.clear();
  }
}

TEST_F(DownloadXMLTest, BatchFollowsBatchFromTheHighestStoredNSU) {
  // 51 documents: a batch of 50, five minutes, the last one, five minutes.
  for (int numero = 1; numero <= 51; ++numero) Oferece(test::ResNFe(test::ChaveFornecedor(numero)));
  FixedClock parede(EncodeDateTime(2024, 5, 2, 10, 0, 0, 0));
  contexto_.Relogio = &parede;
  std::string mensagem;
  NaThread([&](TExecucaoDownloadXML& x) {
    auto nfe = contexto_.CriaNFe();
    BaixaDocumentosPorNSU(x, false, false, *nfe, mensagem);
  });
  EXPECT_EQ(relogio_.Pauses(), (std::vector<std::chrono::milliseconds>{5min, 5min}));
  const char* lotes[] = {"000000000000000|000000000000051", "000000000000050|000000000000051"};
  EXPECT_THAT(
      Linhas("SELECT ULTIMONSU, MAXIMONSU FROM NSU WHERE ULTIMONSU IS NOT NULL ORDER BY ID"),
      ElementsAre(lotes[0], lotes[1]));
  EXPECT_THAT(Linhas("SELECT COUNT(*), MIN(NSU), MAX(NSU) FROM MANIFESTOS"),
              ElementsAre("51|1|51"));
  // Within a batch from the last item to the first.
  EXPECT_THAT(Linhas("SELECT FIRST 2 NSU FROM MANIFESTOS ORDER BY ID"), ElementsAre("50", "49"));

  // The next run, once the authority's hour passed, starts from the number sent for the last
  // batch stored, and that batch's repetition changes nothing.
  parede.Set(parede.Now() + 61.0 / 1440);
  NaThread([&](TExecucaoDownloadXML& x) {
    auto nfe = contexto_.CriaNFe();
    BaixaDocumentosPorNSU(x, false, false, *nfe, mensagem);
  });
  const auto pedidos = sefaz_.Requests("distribuicao");
  ASSERT_EQ(pedidos.size(), 3u);
  EXPECT_NE(pedidos[1].body.find("<ultNSU>000000000000050</ultNSU>"), std::string::npos);
  EXPECT_NE(pedidos[2].body.find("<ultNSU>000000000000050</ultNSU>"), std::string::npos);
  EXPECT_THAT(
      Linhas("SELECT ULTIMONSU, MAXIMONSU FROM NSU WHERE ULTIMONSU IS NOT NULL ORDER BY ID"),
      ElementsAre(lotes[0], lotes[1]));
  EXPECT_THAT(Linhas("SELECT COUNT(*) FROM MANIFESTOS"), ElementsAre("51"));
  contexto_.Relogio = &SystemClock();
}

// A cycle of the thread (a request by NSU answered with nothing new, then the pending manifests)
// reads the same rows of NSU and MANIFESTOS on a database of years of downloads: the last batch,
// the authority's wait and the pending manifests through their indexes.
TEST_F(DownloadXMLTest, ACycleReadsNoMoreRowsOnADatabaseOfYears) {
  sefaz_.Script(test::RuleFor("distribuicao", [](SimulatorRule& r) { r.cStat = 137; }));
  Executa(
      "INSERT INTO NSU (ULTIMONSU, MAXIMONSU, CSTAT) VALUES ('000000000000000', "
      "'000000000000000', 138)");
  FixedClock parede(EncodeDateTime(2024, 5, 2, 10, 0, 0, 0));
  contexto_.Relogio = &parede;
  db::Connection medidor(params_);
  // Each cycle an hour after the one before, once the authority's wait is over.
  auto ciclo = [&] {
    parede.Set(parede.Now() + 61.0 / 1440);
    const test::Leituras antes = test::LeiturasDosOutros(medidor);
    NaThread([&](TExecucaoDownloadXML& x) {
      auto nfe = contexto_.CriaNFe();
      ConsultaDistribuicao(x, *nfe);
    });
    test::Leituras lidas = test::Diferenca(test::LeiturasDosOutros(medidor), antes);
    std::erase_if(lidas, [](const auto& t) {
      return !t.first.starts_with("NSU") && !t.first.starts_with("MANIFESTOS");
    });
    return lidas;
  };

  ciclo();  // the first one writes the authority's wait, which the others renew
  const test::Leituras pequeno = ciclo();
  db::ExecuteScript(medidor, test::AnosDeTrabalho(5000));
  const test::Leituras grande = ciclo();
  contexto_.Relogio = &SystemClock();

  EXPECT_EQ(sefaz_.Requests("distribuicao").size(), 3u);
  EXPECT_EQ(test::Descreve(grande), test::Descreve(pequeno));
  EXPECT_LT(test::Total(pequeno), 10) << test::Descreve(pequeno);
}

TEST(ContextoDownloadXMLTest, TheProgramsContextOutlivesTheMainModulesAndConfiguresPrivately) {
  RegisterDFeLibraries();  // as the start-up does, for the components of the default factory
  test::TempDir dir;
  const std::string banco = test::CompanyDatabase(dir, "empresa.fdb");
  dir.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nCAMINHO=" + banco +
                                  "\r\nPATH=" + banco + "\r\nUSERBD=SYSDBA\r\n");
  test::RecordingMessages mensagens;
  TContextoDownloadXML contexto;
  {
    TdmConnection dm(mensagens, test::QuietEnvironment(dir));
    contexto = ContextoDownloadXML(dm);
    EXPECT_EQ(contexto.Conexao.AttachString(), dm.FDConnection1.Params().AttachString());
  }
  EXPECT_EQ(contexto.Empresa, 1);
  EXPECT_EQ(contexto.Modulo, kModuloComunicador);
  EXPECT_EQ(contexto.Mensagens, nullptr);
  // The company's emitter row, read through a connection of the configuration's own.
  std::unique_ptr<TOrvNFe> nfe = contexto.CriaNFe();
  EXPECT_EQ(contexto.ConfiguraNFe(*nfe, true), "");
  EXPECT_EQ(nfe->Configuracoes().WebServices().UF(), "PR");
  EXPECT_TRUE(mensagens.shown.empty());
}

}  // namespace
}  // namespace orv
