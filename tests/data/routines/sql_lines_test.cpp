#include "data/routines/sql_lines.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/script.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// The lines make the text AddSql would make, and every parameter starts NULL, also when the text
// is the one the query already has.
TEST(SqlLinesTest, LinesJoinedAndParametersCleared) {
  test::TempDir dir;
  db::ConnectionParams params;
  params.database = dir.File("linhas.fdb");
  params.userName = "SYSDBA";
  db::CreateDatabase(params);
  db::Connection connection(params);
  db::ExecuteScript(connection,
                    "CREATE TABLE PESSOA (CODIGO INTEGER, NOME VARCHAR(20));\nCOMMIT;\n"
                    "INSERT INTO PESSOA VALUES (1, 'ANA');\nCOMMIT;\n");

  db::Query q(connection);
  constexpr std::string_view kVazia[] = {"", "SELECT NOME FROM PESSOA"};
  SetSqlLines(q, kVazia);
  EXPECT_EQ(q.Sql(), "SELECT NOME FROM PESSOA");

  constexpr std::string_view kBusca[] = {"SELECT NOME", "FROM PESSOA", "WHERE CODIGO = :C"};
  SetSqlLines(q, kBusca);
  EXPECT_EQ(q.Sql(), "SELECT NOME\nFROM PESSOA\nWHERE CODIGO = :C");
  q.ParamByName("C").SetInteger(1);
  q.Open();
  EXPECT_EQ(q.FieldByName("NOME").AsString(), "ANA");

  SetSqlLines(q, kBusca);
  EXPECT_FALSE(q.Active());
  EXPECT_TRUE(q.ParamByName("C").IsNull());
  q.Open();
  EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
}  // namespace orv
