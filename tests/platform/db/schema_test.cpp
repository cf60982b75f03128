// The database schema of the repository against every SQL text the program runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/script.h"
#include "tests/platform/db/db_fixture.h"
#include "tests/support/temp_dir.h"

namespace orv::db {
namespace {

struct Text {
  std::string title;
  std::string sql;
};

// Blocks of the data file: separated by "----", "#" lines name them.
std::vector<Text> ReadTexts(const std::string& file) {
  std::vector<Text> texts;
  std::string content = test::ReadFile(file);
  Text current;
  std::string title;
  auto flush = [&] {
    if (!current.sql.empty()) {
      current.title = title;
      texts.push_back(current);
    }
    current = {};
  };
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    if (line == "----") {
      flush();
    } else if (!line.empty() && line[0] == '#') {
      title = line;
    } else {
      if (!current.sql.empty()) current.sql += '\n';
      current.sql += line;
    }
  }
  flush();
  return texts;
}

std::string Schema() {
  return test::ReadFile(ORV_SOURCE_DIR "/data/schema/orvalia.sql");
}

TEST(SchemaTest, EveryStatementOfTheProgramPreparesUnchanged) {
  test::TestDatabases dbs(test::Backend::kEmbedded);
  ConnectionParams params = dbs.Create("schema.fdb", Schema());
  Connection connection(params);
  std::vector<Text> texts = ReadTexts(ORV_TEST_DATA_DIR "/queries.sql");
  ASSERT_GT(texts.size(), 100u);
  for (const Text& text : texts) {
    Query q(connection);
    q.SetSql(text.sql);
    try {
      q.Prepare();
    } catch (const DbError& e) {
      ADD_FAILURE() << text.title << "\n" << text.sql << "\n" << e.what();
    }
  }
}

TEST(SchemaTest, GeneratorsFillKeysAndDefaultsApply) {
  test::TestDatabases dbs(test::Backend::kEmbedded);
  ConnectionParams params = dbs.Create("schema.fdb", Schema());
  Connection connection(params);
  Query q(connection);
  // The copy of documents leaves the key of INTEGRIDADE to the database; a repeated pair stays
  // one row.
  q.SetSql(
      "UPDATE OR INSERT INTO INTEGRIDADE (COD, CODID) VALUES (:tabela, :id) MATCHING (COD, CODID)");
  for (int id : {7, 8, 7}) {
    q.ParamByName("tabela").SetString("NFP");
    q.ParamByName("id").SetInteger(id);
    q.Execute();
  }
  q.SetSql("SELECT COUNT(*) AS N, MIN(ID) AS MENOR, MAX(ID) AS MAIOR FROM INTEGRIDADE");
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 2);
  EXPECT_EQ(q.FieldByName("MENOR").AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("MAIOR").AsInteger(), 2);

  // A new manifest row is pending (STATUS 0, IDNF 0) and found by the pending-row query.
  q.SetSql(
      "UPDATE OR INSERT INTO MANIFESTOS (CHAVE, NSU, VALOR) VALUES (:CHAVE, :NSU, :VALOR) MATCHING "
      "(CHAVE)");
  q.ParamByName("CHAVE").SetString("41230512345678000195550010000001231000001239");
  q.ParamByName("NSU").SetInteger(123456789012345);
  q.ParamByName("VALOR").SetDecimal({1234567, 2});
  q.Execute();
  q.SetSql(
      "SELECT MANIFESTOS.ID, MANIFESTOS.IDNF, MANIFESTOS.CHAVE, NSU, VALOR FROM MANIFESTOS WHERE "
      "MANIFESTOS.STATUS IN (0,999)");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(q.FieldByName("IDNF").AsInteger(), 0);
  EXPECT_FALSE(q.FieldByName("IDNF").IsNull());
  EXPECT_EQ(q.FieldByName("NSU").AsInteger(), 123456789012345);
  EXPECT_EQ(q.FieldByName("VALOR").AsString(), "12345.67");

  // The stock procedure answers for a product.
  q.SetSql("INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ESTOQUE) VALUES (5, 'Café', 12.5)");
  q.Execute();
  q.SetSql(
      "SELECT * FROM "
      "BUSCA_PRODUTOS(:PARAM,:PARAM_TIPO,1,:PARAM_EMPRESA,:PARAM_LOCALESTOQUE,:DATAI,:DATAF, 0)");
  q.ParamByName("PARAM").SetInteger(5);
  q.ParamByName("PARAM_TIPO").SetString("P");
  q.ParamByName("PARAM_EMPRESA").SetInteger(1);
  q.ParamByName("PARAM_LOCALESTOQUE").SetInteger(0);
  q.ParamByName("DATAI").SetDateTime(45000);
  q.ParamByName("DATAF").SetDateTime(45000);
  q.Open();
  EXPECT_EQ(q.FieldByName("ESTOQUETOTAL").AsCurrencyUnits(), 125000);
}

TEST(SchemaTest, DemoRowsServeTheConfigurationQueries) {
  test::TestDatabases dbs(test::Backend::kEmbedded);
  ConnectionParams params =
      dbs.Create("demo.fdb", Schema() + test::ReadFile(ORV_SOURCE_DIR "/data/schema/demo.sql"));
  Connection connection(params);
  std::vector<Text> texts = ReadTexts(ORV_TEST_DATA_DIR "/queries.sql");
  // The company, its emitter settings and its configuration, each for company 1.
  for (std::size_t index : {0u, 2u}) {
    Query q(connection);
    q.SetSql(texts[index].sql);
    q.Params(0).SetInteger(1);
    q.Open();
    q.FetchAll();
    EXPECT_EQ(q.RecordCount(), 1u) << texts[index].sql;
    EXPECT_EQ(q.FieldByName("CNPJ").AsString(), "11222333000181");
    EXPECT_EQ(q.FieldByName("RAZAOSOCIAL").AsString(), "EMPRESA DE DEMONSTRAÇÃO LTDA");
  }
  Query emitter(connection);
  auto emitterText = std::find_if(texts.begin(), texts.end(), [](const Text& t) {
    return t.sql.rfind("SELECT * FROM CONFIG_EMISSORELETRONICO C\n", 0) == 0;
  });
  ASSERT_NE(emitterText, texts.end());
  emitter.SetSql(emitterText->sql);
  emitter.ParamByName("PARAM").SetInteger(1);
  emitter.Open();
  EXPECT_EQ(emitter.FieldByName("ESTADO").AsString(), "PR");
  EXPECT_EQ(emitter.FieldByName("LAYOUTNFE").AsInteger(), 3);
  EXPECT_DOUBLE_EQ(emitter.FieldByName("SLEEP").AsDateTime(), 5.0 / 1440);
}

// The indexes of what the program reads on every request and every pass: in a new database, and
// added by indices.sql to one made without them (the tables it does not find left alone), which
// may run again.
TEST(SchemaTest, IndexesOfWhatEveryRequestAndPassReadsExistInNewAndUpgradedDatabases) {
  const struct {
    const char* tabela;
    const char* coluna;
    bool descendente;
    const char* nome;
  } indices[] = {
      {"NF", "IDNFBASEADA", false, "IX_NF_IDNFBASEADA"},
      {"NF_OPERACOES", "IDNF", false, "IX_NF_OPERACOES_IDNF"},
      {"NF_FATURA", "IDNF", false, "IX_NF_FATURA_IDNF"},
      {"NF_DEVOLUCOES", "IDNF", false, "IX_NF_DEVOLUCOES_IDNF"},
      {"NF_ENTREGA", "IDNF", false, "IX_NF_ENTREGA_IDNF"},
      {"NF_RETIRADA", "IDNF", false, "IX_NF_RETIRADA_IDNF"},
      {"NF_ADICOES", "IDNF", false, "IX_NF_ADICOES_IDNF"},
      {"NF_ADICOES_ITENS", "IDNF", false, "IX_NF_ADICOES_ITENS_IDNF"},
      {"NF_ADICOES_ITENS", "IDDI", false, "IX_NF_ADICOES_ITENS_IDDI"},
      {"PIX", "IDORIGEM", false, "IX_PIX_IDORIGEM"},
      {"DUPLICATAS", "IDNFCARTAO", false, "IX_DUPLICATAS_IDNFCARTAO"},
      {"NFE_DANFE_PENDENTE", "TENTATIVAS", false, "IX_DANFE_PENDENTE_TENTATIVAS"},
      {"MANIFESTOS", "STATUS", false, "IX_MANIFESTOS_STATUS"},
      {"NSU", "ULTIMONSU", true, "IX_NSU_ULTIMONSU"},
  };
  const std::string script = test::ReadFile(ORV_SOURCE_DIR "/data/schema/indices.sql");
  // "TABLE COLUMN" of each index the table has on the column first (DESC when descending).
  auto indexadas = [](Connection& connection) {
    Query q(connection);
    q.SetSql(
        "SELECT TRIM(TRIM(I.RDB$RELATION_NAME) || ' ' || TRIM(S.RDB$FIELD_NAME) || "
        "IIF(I.RDB$INDEX_TYPE = 1, ' DESC', '')) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S "
        "ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE I.RDB$INDEX_NAME STARTING WITH 'IX_' "
        "AND S.RDB$FIELD_POSITION = 0");
    q.Open();
    std::vector<std::string> nomes;
    for (; !q.Eof(); q.Next()) nomes.push_back(q.Fields(0).AsString());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  };
  std::vector<std::string> esperadas;
  std::string antigo = Schema();
  for (const auto& indice : indices) {
    esperadas.push_back(std::string(indice.tabela) + " " + indice.coluna +
                        (indice.descendente ? " DESC" : ""));
    const std::string linha = std::string("CREATE ") + (indice.descendente ? "DESCENDING " : "") +
                              "INDEX " + indice.nome + " ON " + indice.tabela + " (" +
                              indice.coluna + ");";
    ASSERT_NE(antigo.find(linha), std::string::npos) << linha;
    antigo.erase(antigo.find(linha), linha.size());
  }
  test::TestDatabases dbs(test::Backend::kEmbedded);
  Connection nova(dbs.Create("nova.fdb", Schema()));
  const std::vector<std::string> daNova = indexadas(nova);
  for (const std::string& esperada : esperadas)
    EXPECT_EQ(std::count(daNova.begin(), daNova.end(), esperada), 1) << esperada;
  ExecuteScript(nova, script);
  EXPECT_EQ(indexadas(nova), daNova);

  // A database of an earlier release, without the owed DANFEs' table, and with an ascending index
  // of NSU that cannot serve the last batch.
  antigo +=
      "DROP TABLE NFE_DANFE_PENDENTE;\nCREATE INDEX IX_NSU_ASCENDENTE ON NSU "
      "(ULTIMONSU);\nCOMMIT;\n";
  Connection existente(dbs.Create("existente.fdb", antigo));
  std::vector<std::string> antes = indexadas(existente);
  ExecuteScript(existente, script);
  ExecuteScript(existente, script);
  std::vector<std::string> depois = indexadas(existente);
  for (const std::string& esperada : esperadas) {
    if (esperada.starts_with("NFE_DANFE_PENDENTE ")) continue;
    EXPECT_EQ(std::count(antes.begin(), antes.end(), esperada), 0) << esperada;
    EXPECT_EQ(std::count(depois.begin(), depois.end(), esperada), 1) << esperada;
  }
  EXPECT_EQ(depois.size(), antes.size() + esperadas.size() - 1);
}

}  // namespace
}  // namespace orv::db
