// The download thread and its operations against the tax-authority simulator and an embedded
// database: documents by NSU into NSU and MANIFESTOS, the awareness manifest and the download by
// key for the pending rows, the authority's waiting rule, and the cooperative stop. Pauses follow
// a clock the test moves.

#include "operations/download_xml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dfe/registration.h"
#include "nfe/model/enums.h"
#include "nfe/services/orv_nfe.h"
#include "tests/data/module_fixture.h"
#include "tests/nfe/services/documentos_distribuicao.h"
#include "tests/operations/manual_pause_clock.h"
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
    "UPDATE CONFIG_EMISSORELETRONICO SET SLEEP = '00:30:00' WHERE EMPRESA = 1;\n"
    "CREATE TABLE CONEXOES (ID BIGINT);\n"
    "SET TERM ^ ;\n"
    "CREATE TRIGGER CONTA_CONEXAO ACTIVE ON CONNECT POSITION 0 AS\n"
    "BEGIN\n"
    "  INSERT INTO CONEXOES (ID) VALUES (CURRENT_CONNECTION);\n"
    "END^\n"
    "SET TERM ; ^\n"
    "COMMIT;\n";

constexpr auto kSleep = 30min;

class DownloadXMLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterNFeEventConverter(); }

  DownloadXMLTest() : params_(test::CompanyParams(dir_, "empresa.fdb", kLinhas)) {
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
    };
    contexto_.Registra = [this](std::string_view descricao, std::string_view erro) {
      std::lock_guard lock(mutex_);
      registros_.push_back(std::string(descricao) + ": " + std::string(erro));
    };
    contexto_.Pausas = &relogio_;
  }

  // Homologation in PR with the test company's certificate, talking to the simulator.
  void Configura(TOrvNFe& nfe) const {
    TConfiguracoesNFe& conf = nfe.Configuracoes();
    conf.Geral().SetSSLLib(TSSLLib::libOpenSSL);
    test::UseTestPfx(conf.Certificados(), test::TestCerts().EmpresaPfx);
    conf.WebServices().SetUF("PR");
    conf.WebServices().SetAmbiente(TpcnTipoAmbiente::taHomologacao);
    conf.WebServices().SetArquivoCAServidor(test::TestCerts().CaCert);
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

  // The batch row: the NSU sent, the reply's status, reason and highest NSU.
  EXPECT_THAT(Linhas("SELECT ULTIMONSU, CSTAT, XMOTIVO, MAXIMONSU FROM NSU"),
              ElementsAre("000000000000000|138|DOCUMENTO(S) LOCALIZADO(S)|000000000000003"));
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
  // The registered one holds the event's protocol; the repeated one keeps the summary's.
  const auto protocolos = Linhas("SELECT PROTOCOLO, STATUSDESCRICAO FROM MANIFESTOS WHERE CHAVE = '" +
                                 repetida + "'");
  EXPECT_THAT(protocolos, ElementsAre("135240000000003|NULL"));
  const auto registro = Linhas("SELECT PROTOCOLO FROM MANIFESTOS WHERE CHAVE = '" + registrada + "'");
  ASSERT_EQ(registro.size(), 1u);
  EXPECT_NE(registro[0], "135240000000003");
  EXPECT_EQ(registro[0].size(), 15u);

  const auto distribuicao = sefaz_.Requests("distribuicao");
  ASSERT_EQ(distribuicao.size(), 3u);
  EXPECT_NE(distribuicao[0].body.find("<ultNSU>000000000000000</ultNSU>"), std::string::npos);
  EXPECT_NE(distribuicao[0].body.find("<cUFAutor>41</cUFAutor>"), std::string::npos);
  EXPECT_NE(distribuicao[1].body.find("<chNFe>" + registrada + "</chNFe>"), std::string::npos);
  EXPECT_NE(distribuicao[2].body.find("<chNFe>" + repetida + "</chNFe>"), std::string::npos);

  // After the manifest and after the download, five minutes each; then SLEEP.
  EXPECT_THAT(relogio_.Pauses(),
              ElementsAre(3s, 5min, 3s, 5min, 3s, 5min, 3s, 5min, std::chrono::milliseconds(kSleep)));
  // Configured before each operation; only the download by key with the download settings.
  std::lock_guard lock(mutex_);
  EXPECT_EQ(configuracoes_,
            (std::vector<bool>{false, false, false, true, false, true}));
  EXPECT_TRUE(registros_.empty()) << registros_.front();
}

}  // namespace
}  // namespace orv
