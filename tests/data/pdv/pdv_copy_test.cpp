// The point-of-sale copy between two databases of a Firebird server of the test's own.

#include "data/pdv/pdv_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/modules/connection_module.h"
#include "platform/db/query.h"
#include "platform/db/script.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/firebird_server.h"

namespace orv {
namespace {

using test::RecordingMessages;
using test::TempDir;

// The main database: an older document holds CODIGO 1 (the point-of-sale document's key) and
// items 1 and 2; document 50/55/1 is there already; keys come from generators that are ahead.
// INTEGRIDADE gets its key on insert only, as many databases do. Document 666 is refused.
constexpr char kPrincipal[] = R"(
SET GENERATOR GEN_NF TO 10;
SET GENERATOR GEN_NF_PRODUTOS TO 10;
SET GENERATOR GEN_NF_OPERACOES TO 10;
SET GENERATOR GEN_NF_FATURA TO 10;
SET GENERATOR GEN_ECF_DOCUMENTOSEMITIDOS TO 10;
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (1, 999, '55', 1);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (3, 50, '55', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO) VALUES (1, 1, 1, 6);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO) VALUES (2, 1, 2, 6);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, PRECO, ESTOQUE, DATA_ATUALIZACAO)
  VALUES (5, 'Café', 'UN', 10.5, 12.5, '2026-03-01 08:00:00');
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, PRECO) VALUES (6, 'Chá', 'CX', 3);
INSERT INTO UNIDADES (CODIGO, SIGLA, DESCRICAO) VALUES (1, 'UN', 'UNIDADE');
INSERT INTO TRIBUTACAO (CODIGO, DESCRICAO) VALUES (1, 'TRIBUTADO');
INSERT INTO TRIBUTACAO_ITENS (CODIGO, IDTRIBUTACAO, UFDESTINO, ALIQUOTAUFDESTINO)
  VALUES (1, 1, 'SP', 18);
INSERT INTO PESSOAS (CODIGO, NOME) VALUES (1, 'CONSUMIDOR');
INSERT INTO PESSOAS (CODIGO, NOME) VALUES (2, 'RECUSADO');
ALTER TABLE NF ADD CONSTRAINT CK_NF_TESTE CHECK (DOCUMENTO IS NULL OR DOCUMENTO <> 666);
DROP TRIGGER INTEGRIDADE_BIU;
COMMIT;
SET TERM ^ ;
CREATE TRIGGER INTEGRIDADE_BI FOR INTEGRIDADE ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_INTEGRIDADE, 1);
END^
SET TERM ; ^
COMMIT;
)";

// The point-of-sale database: document 100/65/1 with three items, an operation and an instalment;
// 101/65 without a series; 50/55/1 that the main database has; 666 that it refuses; two
// fiscal-printer documents. A trigger that would spoil the master rows, one trigger deliberately
// inactive, and a check that refuses a person.
constexpr char kPdv[] = R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, DATAEMISSAO) VALUES (1, 100, '65', 1, '2026-03-05');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (2, 101, '65', NULL);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (3, 50, '55', 1);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (4, 666, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, CFOP, QUANTIDADE, VALORUNITARIO,
  VALORTOTAL, OBS) VALUES (1, 1, 1, 5, '5102', 2, 10.5, 21, ' Café ');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, CFOP, QUANTIDADE, VALORUNITARIO,
  VALORTOTAL) VALUES (2, 1, 2, 6, '5102', 1, 3, 3);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, CFOP, QUANTIDADE, VALORUNITARIO,
  VALORTOTAL) VALUES (3, 1, 3, 5, '5405', 0.5, 10.5, 5.25);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, QUANTIDADE) VALUES (4, 2, 1, 6, 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, QUANTIDADE) VALUES (5, 3, 1, 6, 9);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, QUANTIDADE) VALUES (6, 4, 1, 6, 1);
INSERT INTO NF_OPERACOES (ID, IDNF, IDOPERACAO, BANDEIRA, VALORTOTAL, AUTORIZACAO)
  VALUES (1, 1, 1, 2, 29.25, 'A1');
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (1, 1, 1, '2026-04-05', 29.25);
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, CCF, DENOMINACAO, MD5) VALUES (1, 10, 1, 'CF', NULL);
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, CCF, DENOMINACAO, MD5) VALUES (2, 11, 2, 'CF', 'X');
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE) VALUES (5, 'ANTIGO', 'UN');
ALTER TABLE PESSOAS ADD CONSTRAINT CK_PESSOAS_TESTE CHECK (NOME IS NULL OR NOME <> 'RECUSADO');
ALTER TRIGGER PESSOAS_BIU INACTIVE;
COMMIT;
SET TERM ^ ;
CREATE TRIGGER PRODUTOS_MARCA FOR PRODUTOS ACTIVE BEFORE INSERT OR UPDATE POSITION 5 AS
BEGIN
  NEW.DESCRICAO = 'MARCADO';
END^
SET TERM ; ^
COMMIT;
)";

// Rows another program changed and holds, in a transaction of its own, until Solta.
struct Retencao {
  Retencao(const db::ConnectionParams& params, const std::string& sql)
      : conexao(params), transacao(conexao) {
    transacao.StartTransaction();
    db::Query q(transacao);
    q.SetSql(sql);
    q.Execute();
  }
  void Solta() {
    if (transacao.Active()) transacao.Rollback();
  }
  db::Connection conexao;
  db::Transaction transacao;
};

class PdvCopyTest : public ::testing::Test {
 protected:
  PdvCopyTest() {
    principal_ = Create("principal.fdb", kPrincipal);
    pdv_ = Create("pdv.fdb", kPdv);
  }

  db::ConnectionParams Create(const std::string& name, const std::string& rows) {
    db::ConnectionParams params;
    params.server = server_.Host();
    params.database = server_.File(name);
    params.userName = server_.User();
    params.password = server_.Password();
    db::CreateDatabase(params);
    db::Connection connection(params);
    db::ExecuteScript(connection, test::SchemaScript() + test::DemoRows() + rows);
    return params;
  }

  // The rows of a query, each as its fields' texts joined by "|".
  static std::vector<std::string> Rows(const db::ConnectionParams& params, const std::string& sql) {
    db::Connection connection(params);
    return Rows(connection, sql);
  }
  static std::vector<std::string> Rows(db::Connection& connection, const std::string& sql) {
    db::Query q(connection);
    q.SetSql(sql);
    std::vector<std::string> rows;
    for (q.Open(); !q.Eof(); q.Next()) {
      std::string row;
      for (std::size_t i = 0; i < q.FieldCount(); ++i)
        row += (i ? "|" : "") + q.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> Triggers() const {
    return Rows(pdv_,
                "SELECT TRIM(RDB$TRIGGER_NAME), COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM "
                "RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
  }

  ResultadoMultiBase Copy(MessageDialogs& messages, Parada* parada = nullptr) {
    db::Connection principal(principal_);
    db::Connection pdv(pdv_);
    // The stop reaches the copy's connections as the program's does.
    principal.SetParada(parada);
    pdv.SetParada(parada);
    SincronizacaoMultiBase copia(principal, pdv, messages, parada);
    return copia.SincronizaMultiBase();
  }

  // The copy on a thread of its own, for a test that holds rows it needs.
  std::future<ResultadoMultiBase> CopyAsync(MessageDialogs& messages, Parada* parada = nullptr) {
    return std::async(std::launch::async,
                      [this, &messages, parada] { return Copy(messages, parada); });
  }

  static void Run(const db::ConnectionParams& params, const std::string& script) {
    db::Connection connection(params);
    db::ExecuteScript(connection, script);
  }

  // Waits until a statement of another attachment starting with the text waits on the database.
  static bool Waiting(db::Connection& monitor, const std::string& start) {
    db::Query q(monitor);
    q.SetSql(
        "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$ATTACHMENT_ID <> "
        "CURRENT_CONNECTION AND MON$SQL_TEXT STARTING WITH :INICIO");
    q.ParamByName("INICIO").SetString(start);
    return test::WaitUntil([&] {
      monitor.DefaultTransaction().StartTransaction();  // monitoring tables: a fresh snapshot
      q.Open();
      const bool waiting = q.Fields(0).AsInteger() > 0;
      q.Close();
      monitor.DefaultTransaction().Commit();
      return waiting;
    });
  }

  test::FirebirdServer server_;
  db::ConnectionParams principal_;
  db::ConnectionParams pdv_;
};

TEST_F(PdvCopyTest, DocumentsCopyOnceWithNewKeysDigestsAndIntegrityAndMasterRowsGoBack) {
  const std::vector<std::string> triggersBefore = Triggers();
  ASSERT_NE(std::find(triggersBefore.begin(), triggersBefore.end(), "PESSOAS_BIU|1"),
            triggersBefore.end());
  ASSERT_NE(std::find(triggersBefore.begin(), triggersBefore.end(), "PRODUTOS_MARCA|0"),
            triggersBefore.end());

  RecordingMessages messages;
  const ResultadoMultiBase r = Copy(messages);
  EXPECT_EQ(r.falha, "");
  EXPECT_EQ(r.documentosCopiados, 2);
  EXPECT_EQ(r.documentosEcfCopiados, 2);
  EXPECT_EQ(Triggers(), triggersBefore);

  // The document took the main database's next key (its own, 1, is another document's there);
  // its three items, operation and instalment point at it.
  const std::vector<std::string> nf = Rows(
      principal_, "SELECT CODIGO, DOCUMENTO, MODELO, SERIE FROM NF ORDER BY DOCUMENTO, CODIGO");
  EXPECT_EQ(nf, (std::vector<std::string>{"3|50|55|1", "11|100|65|1", "12|101|65|", "1|999|55|1"}));
  EXPECT_EQ(Rows(principal_,
                 "SELECT CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, OBS FROM NF_PRODUTOS ORDER BY "
                 "CODIGO"),
            (std::vector<std::string>{"1|1|1|6|", "2|1|2|6|", "11|11|1|5| Café ", "12|11|2|6|",
                                      "13|11|3|5|", "14|12|1|6|"}));
  EXPECT_EQ(Rows(principal_, "SELECT ID, IDNF FROM NF_OPERACOES"),
            std::vector<std::string>{"11|11"});
  EXPECT_EQ(Rows(principal_, "SELECT ID, IDNF, VENCIMENTO FROM NF_FATURA"),
            std::vector<std::string>{"11|11|05/04/2026"});
  EXPECT_EQ(Rows(principal_, "SELECT COD, CODID FROM INTEGRIDADE ORDER BY COD, CODID"),
            (std::vector<std::string>{"EDE|11", "EDE|12", "NF|11", "NF|12", "NFO|11", "NFP|11",
                                      "NFP|12", "NFP|13", "NFP|14"}));

  // Each detail row carries the digest of its own fields; the products of the items too.
  // The texts: the fields in table order without the keys, in the program's Brazilian formats.
  const std::vector<std::string> expected = test::PythonMD5s({
      "155102210,521Caf?",  // item 11: IDORDEM, CODIGOPRODUTO, CFOP, QUANTIDADE, VALORUNITARIO...
      "265102133",          // item 12
      "3554050,510,55,25",  // item 13
      "161",                // item 14, of the document without a series
      "1229,25A1",          // the operation
      "105/04/202629,25",   // the instalment
      "Caf?UN10,512,5",     // product 5 (DATA_ATUALIZACAO left out)
      "Ch?CX3",             // product 6
  });
  EXPECT_EQ(Rows(principal_, "SELECT MD5 FROM NF_PRODUTOS WHERE IDNF IN (11, 12) ORDER BY CODIGO"),
            (std::vector<std::string>{expected[0], expected[1], expected[2], expected[3]}));
  EXPECT_EQ(Rows(principal_, "SELECT MD5 FROM NF_OPERACOES"),
            std::vector<std::string>{expected[4]});
  EXPECT_EQ(Rows(principal_, "SELECT MD5 FROM NF_FATURA"), std::vector<std::string>{expected[5]});
  EXPECT_EQ(Rows(principal_, "SELECT MD5 FROM PRODUTOS ORDER BY CODIGO"),
            (std::vector<std::string>{expected[6], expected[7]}));

  // Master rows went to the point of sale as they are, the spoiling trigger being off; the
  // refused person is not there.
  EXPECT_EQ(Rows(pdv_, "SELECT CODIGO, DESCRICAO, MD5 FROM PRODUTOS ORDER BY CODIGO"),
            (std::vector<std::string>{"5|Café|" + expected[6], "6|Chá|" + expected[7]}));
  EXPECT_EQ(Rows(pdv_, "SELECT CODIGO, NOME FROM PESSOAS ORDER BY CODIGO"),
            std::vector<std::string>{"1|CONSUMIDOR"});
  EXPECT_EQ(Rows(pdv_, "SELECT SIGLA FROM UNIDADES"), std::vector<std::string>{"UN"});

  // Refused: document 666 (whole: no item of it on the main side) and the person.
  ASSERT_EQ(r.recusas.size(), 2u);
  EXPECT_NE(r.recusas[0].find("666"), std::string::npos);
  EXPECT_NE(r.recusas[0].find("CK_NF_TESTE"), std::string::npos);
  EXPECT_NE(r.recusas[1].find("PESSOAS CODIGO 2"), std::string::npos);
  ASSERT_FALSE(messages.shown.empty());
  for (std::size_t i = 0; i + 1 < messages.shown.size(); ++i) {
    EXPECT_EQ(messages.shown[i].kind, eMSG::MSG_WAIT);
    EXPECT_EQ(messages.shown[i].text, "Sincronizando tabelas, aguarde...");
    EXPECT_EQ(messages.shown[i].title, "MULTI BASE");
  }
  EXPECT_EQ(messages.shown.size(), 5u);  // three documents tried, then the master tables
  EXPECT_EQ(messages.shown.back().kind, eMSG::MSG_WAR);
  EXPECT_EQ(messages.shown.back().text, "Registros recusados na sincronização: 2");

  // A second start copies nothing (the document without a series included) and records nothing
  // new; master rows equal on both sides are not written again.
  RecordingMessages again;
  const ResultadoMultiBase second = Copy(again);
  EXPECT_EQ(second.falha, "");
  EXPECT_EQ(second.documentosCopiados, 0);
  EXPECT_EQ(second.documentosEcfCopiados, 0);
  EXPECT_EQ(second.cadastrosGravados, 0);
  EXPECT_EQ(Rows(principal_, "SELECT COUNT(*) FROM NF"), std::vector<std::string>{"4"});
  EXPECT_EQ(Rows(principal_, "SELECT COUNT(*) FROM NF_PRODUTOS"), std::vector<std::string>{"6"});
  EXPECT_EQ(Rows(principal_, "SELECT COUNT(*) FROM ECF_DOCUMENTOSEMITIDOS"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(Rows(principal_, "SELECT COUNT(*) FROM INTEGRIDADE"), std::vector<std::string>{"9"});
  EXPECT_EQ(Triggers(), triggersBefore);
}

TEST_F(PdvCopyTest, AFailureWhileCopyingMasterRowsEndsTheCopyAndRestoresTheTriggers) {
  const std::vector<std::string> triggersBefore = Triggers();
  {
    db::Connection principal(principal_);
    // UNIDADES comes after CONFIG and the tax tables: the point of sale lacks this column.
    db::ExecuteScript(principal,
                      "ALTER TABLE UNIDADES ADD EXTRA INTEGER;\nCOMMIT;\n"
                      "UPDATE CONFIG SET NF_DESCRICAOMULTIPLAS = 'NOVA';\nCOMMIT;\n");
  }
  RecordingMessages messages;
  const ResultadoMultiBase r = Copy(messages);
  EXPECT_NE(r.falha.find("EXTRA"), std::string::npos);
  EXPECT_NE(r.falha.find("UNIDADES"), std::string::npos);
  EXPECT_TRUE(r.gatilhosInativos.empty());
  EXPECT_EQ(Triggers(), triggersBefore);

  // What was copied before the failure stays: the documents and the first master tables.
  EXPECT_EQ(r.documentosCopiados, 2);
  EXPECT_EQ(Rows(pdv_, "SELECT NF_DESCRICAOMULTIPLAS FROM CONFIG"),
            std::vector<std::string>{"NOVA"});
  EXPECT_EQ(Rows(pdv_, "SELECT COUNT(*) FROM UNIDADES"), std::vector<std::string>{"0"});

  const auto failure =
      std::find_if(messages.shown.begin(), messages.shown.end(),
                   [](const test::ShownMessage& m) { return m.kind == eMSG::ERR_OTHER; });
  ASSERT_NE(failure, messages.shown.end());
  EXPECT_EQ(failure->text, "não foi possível enviar a solicitação!");
  EXPECT_EQ(failure->title, "OPS, ALGO DEU ERRADO!");
  EXPECT_EQ(failure->details, r.falha);
}

// Asks for the program's stop when the waiting dialog first shows (a document is being copied).
class StopAtTheFirstWait final : public MessageDialogs {
 public:
  int ExibeMensagem(eMSG kind, std::string_view, std::string_view, std::string_view,
                    std::string_view, int, std::string_view, bool) override {
    kinds.push_back(kind);
    if (kind == eMSG::MSG_WAIT) parada.Pede();
    return kMsgFechado;
  }
  void FechaMensagens() override {}

  Parada parada;
  std::vector<eMSG> kinds;
};

TEST_F(PdvCopyTest, AStopEndsTheCopyBetweenDocumentsAndTheNextStartCopiesTheRest) {
  const std::vector<std::string> triggersBefore = Triggers();
  StopAtTheFirstWait messages;
  const ResultadoMultiBase r = Copy(messages, &messages.parada);
  EXPECT_EQ(r.falha, Interrompido::kMensagem);
  EXPECT_EQ(r.documentosCopiados, 1);
  EXPECT_EQ(r.documentosEcfCopiados, 0);
  EXPECT_EQ(r.cadastrosGravados, 0);
  EXPECT_EQ(messages.parada.Abandonadas(), 1u);
  EXPECT_EQ(std::count(messages.kinds.begin(), messages.kinds.end(), eMSG::ERR_OTHER), 0);
  EXPECT_EQ(Triggers(), triggersBefore);
  // The document under way when the stop came is whole; nothing of the next one is there.
  EXPECT_EQ(Rows(principal_, "SELECT CODIGO, DOCUMENTO FROM NF ORDER BY CODIGO"),
            (std::vector<std::string>{"1|999", "3|50", "11|100"}));
  EXPECT_EQ(Rows(principal_, "SELECT COUNT(*) FROM NF_PRODUTOS WHERE IDNF = 11"),
            std::vector<std::string>{"3"});
  EXPECT_EQ(Rows(principal_, "SELECT COUNT(*) FROM ECF_DOCUMENTOSEMITIDOS"),
            std::vector<std::string>{"0"});

  RecordingMessages again;
  const ResultadoMultiBase second = Copy(again);
  EXPECT_EQ(second.falha, "");
  EXPECT_EQ(second.documentosCopiados, 1);
  EXPECT_EQ(second.documentosEcfCopiados, 2);
  EXPECT_EQ(Rows(principal_, "SELECT DOCUMENTO FROM NF ORDER BY CODIGO"),
            (std::vector<std::string>{"999", "50", "100", "101"}));
}

// The user triggers of the point-of-sale database that are off, and the record of those the copy
// switched off.
constexpr char kInactiveTriggers[] =
    "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_INACTIVE = 1 AND "
    "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1";
constexpr char kRecord[] = "SELECT GATILHO, TABELA FROM NFE_GATILHOS_DESLIGADOS ORDER BY 1";

// While products are written to the point of sale only the triggers of PRODUTOS are off, each
// recorded there (the record's table made by the first copy that needs it), and the ERP's sales go
// on with their keys from NF's trigger. However the wait for a product the ERP holds ends (its
// holder lets go, or the program's stop cancels it), the triggers are switched on again and the
// record is empty.
TEST_F(PdvCopyTest, WhileProductsAreWrittenOnlyTheirTriggersAreOffRecordedAndSalesGoOn) {
  Run(pdv_, "DROP TABLE NFE_GATILHOS_DESLIGADOS;\nSET GENERATOR GEN_NF TO 100;\nCOMMIT;\n");
  const std::vector<std::string> triggersBefore = Triggers();
  int document = 7000;
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "the program's stop" : "the holder lets go");
    const std::string description = stop ? "Café parado" : "Café novo";
    Run(principal_,
        "UPDATE PRODUTOS SET DESCRICAO = '" + description + "' WHERE CODIGO = 5;\nCOMMIT;\n");
    const std::vector<std::string> product5 =
        Rows(pdv_, "SELECT DESCRICAO FROM PRODUTOS WHERE CODIGO = 5");
    Retencao erp(pdv_, "UPDATE PRODUTOS SET ESTOQUE = 1 WHERE CODIGO = 5");
    db::Connection monitor(pdv_);
    db::Connection till(pdv_);
    till.Open();

    RecordingMessages messages;
    Parada parada;
    auto copy = CopyAsync(messages, &parada);
    ASSERT_TRUE(Waiting(monitor, "UPDATE OR INSERT INTO \"PRODUTOS\""));

    db::Query sale(till);
    sale.SetSql("INSERT INTO NF (DOCUMENTO, MODELO, SERIE) VALUES (:D, '65', 9) RETURNING CODIGO");
    sale.ParamByName("D").SetInteger(++document);
    sale.Open();
    EXPECT_FALSE(sale.Fields(0).IsNull());
    sale.Close();
    EXPECT_EQ(Rows(till, kInactiveTriggers),
              (std::vector<std::string>{"PESSOAS_BIU", "PRODUTOS_BIU", "PRODUTOS_MARCA"}));
    EXPECT_EQ(Rows(till, kRecord),
              (std::vector<std::string>{"PRODUTOS_BIU|PRODUTOS", "PRODUTOS_MARCA|PRODUTOS"}));

    if (stop)
      parada.Pede();
    else
      erp.Solta();
    ASSERT_EQ(copy.wait_for(test::kCeiling), std::future_status::ready);
    const ResultadoMultiBase r = copy.get();
    erp.Solta();

    EXPECT_EQ(Triggers(), triggersBefore);
    EXPECT_EQ(Rows(pdv_, kRecord), std::vector<std::string>{});
    EXPECT_TRUE(r.gatilhosInativos.empty());
    if (stop) {
      EXPECT_EQ(r.falha, Interrompido::kMensagem);
      EXPECT_EQ(Rows(pdv_, "SELECT DESCRICAO FROM PRODUTOS WHERE CODIGO = 5"), product5);
      EXPECT_GE(parada.Abandonadas(), 1u);
    } else {
      EXPECT_EQ(r.falha, "");
      EXPECT_EQ(Rows(pdv_, "SELECT DESCRICAO FROM PRODUTOS WHERE CODIGO = 5"),
                std::vector<std::string>{description});
    }
  }
}

// What a copy killed (or cut from its server) while writing master rows leaves: triggers off and
// recorded. The next copy switches them on first and says so, leaving alone the one whose record a
// copy under way elsewhere holds; once that one is let go, a later copy switches it on too.
TEST_F(PdvCopyTest, TriggersACrashLeftOffAreSwitchedOnByTheNextCopyAndSaid) {
  Run(pdv_,
      "INSERT INTO NFE_GATILHOS_DESLIGADOS (GATILHO, TABELA, DESLIGADO_EM) VALUES "
      "('NF_BIU', 'NF', '2026-03-05 10:00:00');\n"
      "INSERT INTO NFE_GATILHOS_DESLIGADOS (GATILHO, TABELA, DESLIGADO_EM) VALUES "
      "('PRODUTOS_BIU', 'PRODUTOS', '2026-03-05 10:00:01');\n"
      "INSERT INTO NFE_GATILHOS_DESLIGADOS (GATILHO, TABELA, DESLIGADO_EM) VALUES "
      "('CONFIG_BIU', 'CONFIG', '2026-03-05 10:00:02');\n"
      "ALTER TRIGGER NF_BIU INACTIVE;\nALTER TRIGGER PRODUTOS_BIU INACTIVE;\n"
      "ALTER TRIGGER CONFIG_BIU INACTIVE;\nSET GENERATOR GEN_NF TO 100;\nCOMMIT;\n");
  Retencao elsewhere(pdv_, "DELETE FROM NFE_GATILHOS_DESLIGADOS WHERE GATILHO = 'CONFIG_BIU'");

  RecordingMessages messages;
  const ResultadoMultiBase r = Copy(messages);
  EXPECT_EQ(r.falha, "");
  EXPECT_EQ(r.gatilhosReligados, (std::vector<std::string>{
                                     "NF_BIU (NF, desligado em 05/03/2026 10:00:00)",
                                     "PRODUTOS_BIU (PRODUTOS, desligado em 05/03/2026 10:00:01)"}));
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_EQ(messages.shown[0].kind, eMSG::MSG_WAR);
  EXPECT_EQ(messages.shown[0].title, "MULTI BASE");
  EXPECT_NE(messages.shown[0].text.find("Gatilhos religados no banco do PDV: 2"),
            std::string::npos);
  EXPECT_NE(messages.shown[0].details.find("NF_BIU"), std::string::npos);
  EXPECT_EQ(Rows(pdv_, kInactiveTriggers), (std::vector<std::string>{"CONFIG_BIU", "PESSOAS_BIU"}));
  elsewhere.Solta();
  EXPECT_EQ(Rows(pdv_, kRecord), std::vector<std::string>{"CONFIG_BIU|CONFIG"});
  // The point of sale takes its sales' keys from NF's trigger again.
  EXPECT_EQ(Rows(pdv_,
                 "INSERT INTO NF (DOCUMENTO, MODELO) VALUES (7001, '65') RETURNING "
                 "IIF(CODIGO IS NULL, 'sem chave', 'com chave')"),
            std::vector<std::string>{"com chave"});

  RecordingMessages again;
  EXPECT_EQ(Copy(again).gatilhosReligados,
            std::vector<std::string>{"CONFIG_BIU (CONFIG, desligado em 05/03/2026 10:00:02)"});
  EXPECT_EQ(Rows(pdv_, kInactiveTriggers), std::vector<std::string>{"PESSOAS_BIU"});
  EXPECT_EQ(Rows(pdv_, kRecord), std::vector<std::string>{});
}

// Products the ERP holds on the main side: the digest of the first is waited for a few seconds,
// the others not at all; the documents and the master rows are copied all the same, and the held
// rows are said once, in words.
TEST_F(PdvCopyTest, ProductsHeldOnTheMainSideAreWaitedForOnceAndSaid) {
  Retencao erp(principal_, "UPDATE PRODUTOS SET ESTOQUE = 99 WHERE CODIGO IN (5, 6)");
  RecordingMessages messages;
  auto copy = CopyAsync(messages);
  ASSERT_EQ(copy.wait_for(test::kCeiling), std::future_status::ready);
  const ResultadoMultiBase r = copy.get();
  erp.Solta();

  EXPECT_EQ(r.falha, "");
  EXPECT_EQ(r.documentosCopiados, 2);
  EXPECT_EQ(Rows(pdv_, "SELECT DESCRICAO FROM PRODUTOS ORDER BY CODIGO"),
            (std::vector<std::string>{"Café", "Chá"}));
  std::vector<std::string> held;
  for (const std::string& recusa : r.recusas)
    if (recusa.find("em uso por outro programa") != std::string::npos) held.push_back(recusa);
  ASSERT_EQ(held.size(), 2u);  // products 5 and 6, each once
  EXPECT_EQ(held[0].rfind("MD5 PRODUTOS CODIGO ", 0), 0u) << held[0];
  EXPECT_NE(held[0].find("aguardado até 5 s"), std::string::npos) << held[0];
  EXPECT_EQ(held[1].find("aguardado"), std::string::npos) << held[1];
  EXPECT_EQ(messages.shown.back().kind, eMSG::MSG_WAR);
  EXPECT_NE(messages.shown.back().details.find(held[0]), std::string::npos);
}

// Rows the main side holds without a header under the keys its generator gives next (a generator
// set back, a save the ERP never finished) are no copied document's: they are said and left as
// they are, and the document takes the next key that is free, with its own rows.
TEST_F(PdvCopyTest, RowsFoundUnderANewDocumentKeyAreSaidAndNeverAdopted) {
  Run(principal_,
      "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, IDORDEM, CODIGOPRODUTO, QUANTIDADE) "
      "VALUES (9, 11, 1, 6, 42);\n"
      "INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VALOR) VALUES (9, 12, 1, 42);\nCOMMIT;\n");
  RecordingMessages messages;
  const ResultadoMultiBase r = Copy(messages);
  EXPECT_EQ(r.falha, "");
  EXPECT_EQ(r.documentosCopiados, 2);
  EXPECT_EQ(Rows(principal_, "SELECT CODIGO FROM NF WHERE DOCUMENTO = 100"),
            std::vector<std::string>{"13"});
  EXPECT_EQ(Rows(principal_,
                 "SELECT IDNF, IDORDEM, QUANTIDADE FROM NF_PRODUTOS WHERE IDNF >= 11 ORDER BY "
                 "IDNF, IDORDEM"),
            (std::vector<std::string>{"11|1|42", "13|1|2", "13|2|1", "13|3|0.5", "14|1|1"}));
  EXPECT_EQ(Rows(principal_, "SELECT ID, IDNF FROM NF_FATURA ORDER BY ID"),
            (std::vector<std::string>{"9|12", "11|13"}));
  EXPECT_EQ(Rows(principal_,
                 "SELECT COUNT(*) FROM INTEGRIDADE WHERE (COD = 'NFP' AND CODID = 9) "
                 "OR (COD = 'NF' AND CODID IN (11, 12))"),
            std::vector<std::string>{"0"});
  ASSERT_EQ(r.linhasAlheias.size(), 2u);
  EXPECT_NE(r.linhasAlheias[0].find("NF_PRODUTOS IDNF 11"), std::string::npos)
      << r.linhasAlheias[0];
  EXPECT_NE(r.linhasAlheias[0].find("CODIGO 9"), std::string::npos) << r.linhasAlheias[0];
  EXPECT_NE(r.linhasAlheias[1].find("NF_FATURA IDNF 12"), std::string::npos) << r.linhasAlheias[1];
  EXPECT_NE(r.linhasAlheias[1].find("copiado com a chave 13"), std::string::npos)
      << r.linhasAlheias[1];
  EXPECT_EQ(messages.shown.back().kind, eMSG::MSG_WAR);
  EXPECT_NE(messages.shown.back().details.find("NF_FATURA IDNF 12"), std::string::npos);
}

TEST_F(PdvCopyTest, TheModuleRunsTheCopyWithItsConnectionsExchanged) {
  // The company section names the database the documents come from; BANCO_PDV the one they go
  // to (the module's main connection).
  TempDir dir;
  dir.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + server_.Host() + ":" +
                                  pdv_.database + "\r\nUSERBD=" + server_.User() + "\r\nPASSBD=" +
                                  server_.Password() + "\r\n[BANCO_PDV]\r\nPATH=" + server_.Host() +
                                  ":" + principal_.database + "\r\nUSERBD=" + server_.User() +
                                  "\r\nPASSBD=" + server_.Password() + "\r\nIP=127.0.0.1\r\n");
  TdmConnection::Environment env = test::QuietEnvironment(dir);
  env.ping = [](std::string_view) { return true; };
  env.SincronizaMultiBase = [](TdmConnection& dm) { SincronizaMultiBase(dm); };
  RecordingMessages messages;
  {
    TdmConnection dm(messages, env);
    EXPECT_EQ(dm.EmpresaAtual.CODIGO(), 1);
  }
  EXPECT_EQ(Rows(principal_, "SELECT DOCUMENTO FROM NF WHERE CODIGO > 10 ORDER BY CODIGO"),
            (std::vector<std::string>{"100", "101"}));
  EXPECT_EQ(Rows(pdv_, "SELECT DESCRICAO FROM PRODUTOS ORDER BY CODIGO"),
            (std::vector<std::string>{"Café", "Chá"}));
}

}  // namespace
}  // namespace orv
