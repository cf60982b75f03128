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

// The indexes of the queries run for every document: in a new database, and added by indices.sql
// to one made without them, which may run again.
TEST(SchemaTest, IndexesOfEveryDocumentsQueriesExistInNewAndUpgradedDatabases) {
  const std::string indices = test::ReadFile(ORV_SOURCE_DIR "/data/schema/indices.sql");
  auto indexado = [](Connection& connection) {
    Query q(connection);
    q.SetSql(
        "SELECT COUNT(*) AS N FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S "
        "ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = 'NF' "
        "AND S.RDB$FIELD_NAME = 'IDNFBASEADA' AND S.RDB$FIELD_POSITION = 0");
    q.Open();
    const std::int64_t n = q.FieldByName("N").AsInteger();
    q.Close();
    return n;
  };
  test::TestDatabases dbs(test::Backend::kEmbedded);
  Connection nova(dbs.Create("nova.fdb", Schema()));
  EXPECT_EQ(indexado(nova), 1);
  ExecuteScript(nova, indices);
  EXPECT_EQ(indexado(nova), 1);

  std::string antigo = Schema();
  const std::string linha = "CREATE INDEX IX_NF_IDNFBASEADA ON NF (IDNFBASEADA);";
  ASSERT_NE(antigo.find(linha), std::string::npos);
  antigo.erase(antigo.find(linha), linha.size());
  Connection existente(dbs.Create("existente.fdb", antigo));
  EXPECT_EQ(indexado(existente), 0);
  ExecuteScript(existente, indices);
  ExecuteScript(existente, indices);
  EXPECT_EQ(indexado(existente), 1);
}

}  // namespace
}  // namespace orv::db
