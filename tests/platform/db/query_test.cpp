#include "platform/db/query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/parada.h"
#include "tests/platform/db/db_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/mute_server.h"

namespace orv::db {
namespace {

using test::Backend;
using test::TestDatabases;

// Money as the document model holds it (units of 1/10,000).
struct Money {
  std::int64_t units = 0;
  std::int64_t Units() const { return units; }
  static Money FromUnits(std::int64_t u) { return Money{u}; }
};

constexpr char kSchema[] = R"(
CREATE TABLE ITEM (
  ID INTEGER NOT NULL PRIMARY KEY,
  NOME VARCHAR(60),
  SIGLA CHAR(4),
  VALOR2 NUMERIC(15,2),
  VALOR4 NUMERIC(15,4),
  TAXA DOUBLE PRECISION,
  QUANDO TIMESTAMP,
  DIA DATE,
  HORA TIME,
  ATIVO BOOLEAN,
  OBS BLOB SUB_TYPE TEXT,
  BRUTO BLOB SUB_TYPE 0
);
CREATE TABLE PESSOA (CODIGO INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), CIDADE INTEGER);
CREATE TABLE CIDADE (CODIGO INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), CODIGO_1 INTEGER);
)";

// Rows 1 to `linhas` of PESSOA, written; row 1 then changed and not committed by a transaction of
// another attachment, which holds it until it ends.
struct PessoaRetida {
  explicit PessoaRetida(const ConnectionParams& params, int linhas = 1)
      : dono(params), trava(dono) {
    Query escreve(dono);
    for (int codigo = 1; codigo <= linhas; ++codigo) {
      escreve.SetSql("INSERT INTO PESSOA (CODIGO, NOME) VALUES (" + std::to_string(codigo) +
                     ", 'antes')");
      escreve.Execute();
    }
    trava.StartTransaction();
    Query segura(trava);
    segura.SetSql("UPDATE PESSOA SET NOME = 'do outro' WHERE CODIGO = 1");
    segura.Execute();
  }
  Connection dono;
  Transaction trava;
};

class DbTest : public ::testing::TestWithParam<Backend> {
 protected:
  DbTest() : dbs_(GetParam()), params_(dbs_.Create("teste.fdb", kSchema)) {}
  TestDatabases dbs_;
  ConnectionParams params_;
};

TEST_P(DbTest, ValuesRoundTripThroughBoundParameters) {
  Connection connection(params_);
  EXPECT_FALSE(connection.Connected());  // connects on first use
  struct Row {
    int id;
    std::string nome;    // UTF-8 in, UTF-8 out through the ISO8859_1 connection
    std::string valor2;  // exact text of NUMERIC(15,2)
    std::int64_t valor4Units;
    std::string obs;  // text BLOB
  };
  const std::vector<Row> rows = {
      {1, "Promoção de verão", "0.1", 1, "ação\nlinha 2"},
      {2, "O'Brien; DROP TABLE ITEM --", "-12345678901.23", -9999999999999,
       std::string(100000, 'x')},
      {3, "Ünïcødé € fora do Latin-1", "0.05", 123456789012345, ""},
      {4, ":NOME 'literal'", "10", 50000, "'; --"},
  };
  Query insert(connection);
  insert.SetSql(
      "INSERT INTO ITEM (ID, NOME, SIGLA, VALOR2, VALOR4, TAXA, QUANDO, DIA, HORA, ATIVO, OBS, "
      "BRUTO) "
      "VALUES (:ID, :NOME, :SIGLA, :VALOR2, :VALOR4, :TAXA, :QUANDO, :QUANDO, :QUANDO, :ATIVO, "
      ":OBS, "
      ":BRUTO)");
  ASSERT_EQ(insert.ParamCount(), 10u);  // QUANDO is one parameter used three times
  for (const Row& r : rows) {
    insert.ParamByName("id").SetInteger(r.id);
    insert.ParamByName("NOME").SetString(r.nome);
    insert.ParamByName("SIGLA").SetString("AB");
    std::int64_t units = 0;
    ASSERT_TRUE(ParseDecimal(r.valor2, 2, units));
    insert.ParamByName("VALOR2").SetDecimal({units, 2});
    insert.ParamByName("VALOR4").SetCurrency(Money{r.valor4Units});
    insert.ParamByName("TAXA").SetFloat(0.1 * r.id);
    insert.ParamByName("QUANDO").SetDateTime(45000.5 + r.id);  // 2023-03-15 12:00 + id days
    insert.ParamByName("ATIVO").SetBoolean(r.id % 2 == 0);
    insert.ParamByName("OBS").SetString(r.obs);
    insert.ParamByName("BRUTO").SetBytes(std::string("\0\xff\x80", 3));
    insert.Execute();
    EXPECT_EQ(insert.RowsAffected(), 1u);
  }

  Query select(connection);
  select.AddSql("SELECT * FROM ITEM");
  select.AddSql("WHERE ID >= :MINIMO -- :NAO_E_PARAMETRO");
  select.AddSql("ORDER BY ID");
  ASSERT_EQ(select.ParamCount(), 1u);
  select.Params(0).SetInteger(1);
  select.Open();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    ASSERT_FALSE(select.Eof());
    EXPECT_EQ(select.FieldByName("id").AsInteger(), r.id);
    std::string expectedName = r.id == 3 ? "Ünïcødé ? fora do Latin-1" : r.nome;
    EXPECT_EQ(select.FieldByName("Nome").AsString(), expectedName);
    EXPECT_EQ(select.FieldByName("SIGLA").AsString(), "AB");  // CHAR padding dropped
    EXPECT_EQ(select.FieldByName("VALOR2").AsString(), r.valor2);
    Decimal d = select.FieldByName("VALOR2").AsDecimal();
    EXPECT_EQ(d.scale, 2);
    EXPECT_EQ(select.FieldByName("VALOR4").AsCurrency<Money>().units, r.valor4Units);
    EXPECT_EQ(select.FieldByName("VALOR2").AsCurrencyUnits(), RescaleDecimal(d, 4));
    EXPECT_DOUBLE_EQ(select.FieldByName("TAXA").AsFloat(), 0.1 * r.id);
    EXPECT_DOUBLE_EQ(select.FieldByName("QUANDO").AsDateTime(), 45000.5 + r.id);
    EXPECT_DOUBLE_EQ(select.FieldByName("DIA").AsDateTime(), 45000.0 + r.id);
    EXPECT_DOUBLE_EQ(select.FieldByName("HORA").AsDateTime(), 0.5);
    EXPECT_EQ(select.FieldByName("HORA").AsString(), "12:00:00");
    EXPECT_EQ(select.FieldByName("ATIVO").AsBoolean(), r.id % 2 == 0);
    EXPECT_EQ(select.FieldByName("OBS").AsString(), r.obs);
    EXPECT_EQ(select.FieldByName("BRUTO").AsString(), std::string("\0\xff\x80", 3));
    select.Next();
  }
  EXPECT_TRUE(select.Eof());
  EXPECT_EQ(select.RecordCount(), rows.size());

  // The table is still there: the quote went in as data.
  Query update(connection);
  update.SetSql("UPDATE ITEM SET NOME = :NOME, VALOR2 = NULL WHERE ID > :ID OR NOME = ':ID'");
  update.ParamByName("NOME").SetString("Coração");
  update.ParamByName("ID").SetInteger(2);
  update.Execute();
  EXPECT_EQ(update.RowsAffected(), 2u);
  Query check(connection);
  check.SetSql("SELECT COUNT(*) AS N, MIN(NOME) AS NOME, MIN(VALOR2) AS V FROM ITEM WHERE ID > 2");
  check.Open();
  EXPECT_EQ(check.FieldByName("N").AsInteger(), 2);
  EXPECT_EQ(check.FieldByName("NOME").AsString(), "Coração");
  Query literal(connection);
  literal.SetSql("SELECT COUNT(*) FROM ITEM WHERE NOME = 'Coração'");  // a literal in the text
  literal.Open();
  EXPECT_EQ(literal.Fields(0).AsInteger(), 2);
  EXPECT_TRUE(check.FieldByName("V").IsNull());
  EXPECT_EQ(check.FieldByName("V").AsInteger(), 0);
  EXPECT_THROW(check.FieldByName("V").Required().AsInteger(), DbError);
  EXPECT_THROW(check.FieldByName("NAO_EXISTE"), DbError);

  Query remove(connection);
  remove.SetSql("DELETE FROM ITEM WHERE ID = :ID");
  remove.ParamByName("ID").SetInteger(4);
  remove.Execute();
  EXPECT_EQ(remove.RowsAffected(), 1u);
  remove.Execute();
  EXPECT_EQ(remove.RowsAffected(), 0u);
}

// Ana (7) living in Curitiba (3, with 99 in CODIGO_1).
void InsereAnaEmCuritiba(Query& q) {
  q.SetSql("INSERT INTO PESSOA VALUES (7, 'Ana', 3)");
  q.Execute();
  q.SetSql("INSERT INTO CIDADE VALUES (3, 'Curitiba', 99)");
  q.Execute();
}

TEST_P(DbTest, DuplicateColumnNamesGetNumberedSuffixes) {
  Connection connection(params_);
  Query q(connection);
  InsereAnaEmCuritiba(q);
  // CODIGO appears twice and CIDADE.CODIGO_1 exists too: the second CODIGO becomes CODIGO_2.
  q.SetSql("SELECT P.*, C.* FROM PESSOA P INNER JOIN CIDADE C ON P.CIDADE = C.CODIGO");
  q.Open();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < q.FieldCount(); ++i) names.push_back(q.Fields(i).Name());
  EXPECT_EQ(names, (std::vector<std::string>{"CODIGO", "NOME", "CIDADE", "CODIGO_2", "NOME_1",
                                             "CODIGO_1"}));
  EXPECT_EQ(q.FieldByName("codigo").AsInteger(), 7);
  EXPECT_EQ(q.FieldByName("CODIGO_2").AsInteger(), 3);
  EXPECT_EQ(q.FieldByName("nome_1").AsString(), "Curitiba");
  EXPECT_EQ(q.FieldByName("CODIGO_1").AsInteger(), 99);
}

// A query going back to an earlier text takes up its statement again, with that text's columns
// and parameters, also after more texts than it keeps and after the attachment was made anew.
TEST_P(DbTest, TextsComingBackHaveTheirOwnColumnsAndParameters) {
  Connection connection(params_);
  Query q(connection);
  InsereAnaEmCuritiba(q);
  struct Text {
    const char* sql;
    std::vector<std::string> columns;
    std::string first;  // the first column's value
  };
  const Text texts[] = {
      {"SELECT NOME, CODIGO FROM PESSOA WHERE CODIGO = :ID", {"NOME", "CODIGO"}, "Ana"},
      {"SELECT CODIGO_1, NOME FROM CIDADE WHERE CODIGO = :ID", {"CODIGO_1", "NOME"}, "99"},
      {"SELECT CIDADE FROM PESSOA WHERE CODIGO = :ID + 4", {"CIDADE"}, "3"},
  };
  const int ids[] = {7, 3, 3};
  auto check = [&](std::size_t i) {
    SCOPED_TRACE(texts[i].sql);
    q.SetSql(texts[i].sql);
    q.ParamByName("ID").SetInteger(ids[i]);
    q.Open();
    std::vector<std::string> names;
    for (std::size_t c = 0; c < q.FieldCount(); ++c) names.push_back(q.Fields(c).Name());
    EXPECT_EQ(names, texts[i].columns);
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsString(), texts[i].first);
    q.Close();
  };
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < std::size(texts); ++i) check(i);
  for (int n = 0; n < 40; ++n) {  // more other texts than a query keeps
    q.SetSql("SELECT " + std::to_string(n) + " FROM RDB$DATABASE");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), n);
    q.Close();
  }
  check(0);
  check(1);
  connection.Close();
  check(2);
  check(1);
}

// A shop's database in WIN1252 (the ERP's texts pasted from a word processor) beside columns of
// other sets: the program's connection reads every text whole, also inside an expression, and no
// write fails either.
TEST_P(DbTest, TextsOfEveryCharacterSetAreReadWholeAndWritesNeverFail) {
  ConnectionParams win1252 = dbs_.Params("win1252.fdb");
  win1252.characterSet = "WIN1252";
  CreateDatabase(win1252);
  ConnectionParams erp = win1252;
  erp.characterSet = "UTF8";
  const std::string tipografico = "“Oferta” – válida… 10 €";
  const std::string latin1 = "Ação nº 1 ½";
  const std::string centroEuropeu = "Łódź – Ostrava";  // a set the server converts
  {
    Connection connection(erp);
    ExecuteScript(connection,
                  "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(40), "
                  "B VARCHAR(40) CHARACTER SET ISO8859_1, C VARCHAR(40) CHARACTER SET NONE, "
                  "D VARCHAR(40) CHARACTER SET UTF8, E CHAR(3), X BLOB SUB_TYPE TEXT, "
                  "F VARCHAR(40) CHARACTER SET WIN1250, "
                  "Y BLOB SUB_TYPE TEXT CHARACTER SET WIN1250);");
    Query q(connection);
    q.SetSql("INSERT INTO T VALUES (1, :A, :B, 'abc', :D, :E, :X, :F, :F)");
    q.ParamByName("A").SetString(tipografico);
    q.ParamByName("B").SetString(latin1);
    q.ParamByName("D").SetString("😀 ✓");
    q.ParamByName("E").SetString("€");
    q.ParamByName("X").SetString(tipografico);
    q.ParamByName("F").SetString(centroEuropeu);
    q.Execute();
    connection.DefaultTransaction().Commit();
  }
  ConnectionParams programa = win1252;
  programa.characterSet = "ISO8859_1";  // the program's main connection
  Connection connection(programa);
  Query q(connection);
  q.SetSql("SELECT T.*, COALESCE(A, '') || COALESCE(B, '') AS AB FROM T WHERE ID = 1");
  q.Open();
  EXPECT_EQ(q.FieldByName("A").AsString(), tipografico);
  EXPECT_EQ(q.FieldByName("B").AsString(), latin1);
  EXPECT_EQ(q.FieldByName("C").AsString(), "abc");
  EXPECT_EQ(q.FieldByName("D").AsString(), "😀 ✓");
  EXPECT_EQ(q.FieldByName("E").AsString(), "€");
  EXPECT_EQ(q.FieldByName("X").AsString(), tipografico);
  EXPECT_EQ(q.FieldByName("F").AsString(), centroEuropeu);
  EXPECT_EQ(q.FieldByName("Y").AsString(), centroEuropeu);
  EXPECT_EQ(q.FieldByName("AB").AsString(), tipografico + latin1);
  q.Close();

  // What the program writes is kept whole where the column's set holds it; a column that cannot
  // hold a character (a control 0x80-0x9F is in no set but Latin-1's, which WIN1252 lacks) makes
  // the statement write every text narrowed to Latin-1, "?" for the rest, which never fails.
  struct Escrita {
    const char* colunas;
    std::string texto;
    std::string guardado;
  };
  const std::string narrowed = "Rejeição ??? ? ?";
  const Escrita escritas[] = {
      {"A", tipografico, tipografico},
      {"D", "😀 ✓ Ação", "😀 ✓ Ação"},
      {"X", tipografico, tipografico},
      {"B", tipografico, "?Oferta? ? válida? 10 ?"},
      {"C", "Ação € 😀", "Ação ? ?"},
      {"A", "Rejeição “€” \xc2\x85 😀", narrowed},
      {"A, B, C, D, X", "Rejeição “€” \xc2\x85 😀", narrowed},
      {"F, Y", centroEuropeu + " ç", centroEuropeu + " ç"},
      {"F, Y", "Łódź 😀", "??d? ?"},  // narrowed to ASCII where Latin-1 may not fit
  };
  for (const Escrita& e : escritas) {
    SCOPED_TRACE(std::string(e.colunas) + ": " + e.texto);
    const std::vector<std::string> colunas = [&] {
      std::vector<std::string> lista;
      for (std::string_view resto = e.colunas; !resto.empty();) {
        const std::size_t fim = resto.find(", ");
        lista.emplace_back(resto.substr(0, fim));
        resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 2);
      }
      return lista;
    }();
    std::string atribuicoes;
    for (const std::string& c : colunas)
      atribuicoes += (atribuicoes.empty() ? "" : ", ") + c + " = :V";
    Query update(connection);
    update.SetSql("UPDATE T SET " + atribuicoes + " WHERE ID = 1 AND E = '€'");
    update.ParamByName("V").SetString(e.texto);
    update.Execute();
    EXPECT_EQ(update.RowsAffected(), 1u);
    q.SetSql("SELECT * FROM T WHERE ID = 1");
    q.Open();
    for (const std::string& c : colunas) EXPECT_EQ(q.FieldByName(c).AsString(), e.guardado) << c;
    q.Close();
  }
  // A query's texts are narrowed: what a column cannot hold matches nothing, and fails nothing.
  q.SetSql("SELECT COUNT(*) FROM T WHERE B = :V OR B = :W");
  q.ParamByName("V").SetString(narrowed);
  q.ParamByName("W").SetString("😀");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

TEST_P(DbTest, FieldKindsFollowTheColumnTypes) {
  Connection connection(params_);
  Query q(connection);
  q.SetSql(
      "SELECT I.*, CAST('ab' AS VARCHAR(4) CHARACTER SET OCTETS) AS OCTETOS, "
      "CAST(1 AS SMALLINT) AS PEQUENO, CAST(1 AS BIGINT) AS GRANDE FROM ITEM I");
  q.Open();
  const std::pair<const char*, FieldKind> expected[] = {
      {"ID", FieldKind::Integer},      {"NOME", FieldKind::Text},
      {"SIGLA", FieldKind::Text},      {"VALOR2", FieldKind::Decimal},
      {"VALOR4", FieldKind::Decimal},  {"TAXA", FieldKind::Float},
      {"QUANDO", FieldKind::DateTime}, {"DIA", FieldKind::Date},
      {"HORA", FieldKind::Time},       {"ATIVO", FieldKind::Boolean},
      {"OBS", FieldKind::Text},        {"BRUTO", FieldKind::Binary},
      {"OCTETOS", FieldKind::Binary},  {"PEQUENO", FieldKind::Integer},
      {"GRANDE", FieldKind::Integer},
  };
  for (const auto& [name, kind] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(q.FieldByName(name).Kind(), kind);
  }
}

TEST_P(DbTest, OpenTransactionSeesRowsCommittedByAnotherAttachment) {
  Connection poller(params_);
  Transaction& shared = poller.DefaultTransaction();
  shared.StartTransaction();
  Query poll(poller);
  poll.SetSql("SELECT COUNT(*) AS N FROM PESSOA");
  poll.Open();
  EXPECT_EQ(poll.FieldByName("N").AsInteger(), 0);

  Connection writer(params_);
  Query insert(writer);
  insert.SetSql("INSERT INTO PESSOA (CODIGO, NOME) VALUES (:C, :N)");
  insert.ParamByName("C").SetInteger(1);
  insert.ParamByName("N").SetString("outro programa");
  insert.Execute();  // started and committed on its own

  poll.Close();
  poll.Open();
  EXPECT_TRUE(shared.Active());
  EXPECT_EQ(poll.FieldByName("N").AsInteger(), 1);

  // An uncommitted row of the writer stays invisible.
  Transaction pending(writer);
  pending.StartTransaction();
  Query second(pending);
  second.SetSql("INSERT INTO PESSOA (CODIGO) VALUES (2)");
  second.Execute();
  poll.Open();
  EXPECT_EQ(poll.FieldByName("N").AsInteger(), 1);
  pending.Rollback();
}

TEST_P(DbTest, CommitKeepsOpenCursorsReadable) {
  Connection connection(params_);
  Query fill(connection);
  fill.SetSql("INSERT INTO PESSOA (CODIGO, NOME) VALUES (:C, :C)");
  for (int i = 1; i <= 300; ++i) {
    fill.Params(0).SetInteger(i);
    fill.Execute();
  }
  Transaction& t = connection.DefaultTransaction();
  t.StartTransaction();
  Query rows(connection);
  rows.SetSql("SELECT CODIGO FROM PESSOA ORDER BY CODIGO");
  rows.Open();
  Query remove(connection);
  remove.SetSql("DELETE FROM PESSOA WHERE CODIGO = :PARAM");
  int seen = 0;
  while (!rows.Eof()) {
    remove.ParamByName("PARAM").SetInteger(rows.FieldByName("CODIGO").AsInteger());
    remove.Execute();
    t.CommitAndRestart();  // after every write, as the request loop does
    ++seen;
    rows.Next();
  }
  EXPECT_EQ(seen, 300);
  EXPECT_EQ(rows.RecordCount(), 300u);
  rows.First();
  EXPECT_EQ(rows.FieldByName("CODIGO").AsInteger(), 1);
  t.Commit();
  rows.Open();
  EXPECT_TRUE(rows.IsEmpty());
  EXPECT_TRUE(rows.Eof());
}

TEST_P(DbTest, NestedStartUsesSavepoints) {
  Connection connection(params_);
  Transaction& t = connection.DefaultTransaction();
  Query q(connection);
  t.StartTransaction();
  q.SetSql("INSERT INTO PESSOA (CODIGO) VALUES (1)");
  q.Execute();
  t.StartTransaction();  // nested: a savepoint
  q.SetSql("INSERT INTO PESSOA (CODIGO) VALUES (2)");
  q.Execute();
  t.Rollback();  // undoes row 2 only
  EXPECT_TRUE(t.Active());
  t.StartTransaction();
  q.SetSql("INSERT INTO PESSOA (CODIGO) VALUES (3)");
  q.Execute();
  t.Commit();  // releases the savepoint
  EXPECT_TRUE(t.Active());
  t.Commit();
  EXPECT_FALSE(t.Active());
  q.SetSql("SELECT LIST(CODIGO) AS L FROM (SELECT CODIGO FROM PESSOA ORDER BY CODIGO)");
  q.Open();
  EXPECT_EQ(q.FieldByName("L").AsString(), "1,3");
  q.Close();
  EXPECT_FALSE(t.Active());  // the automatic start ended with the cursor
}

// A restarted transaction begins on the server with its first use: restarts nobody used take no
// transaction, and one that is used behaves as a transaction started at the restart would. Reads
// alone leave it without writes to commit.
TEST_P(DbTest, ARestartBeginsWithItsFirstUse) {
  Connection connection(params_);
  Transaction& t = connection.DefaultTransaction();
  Query number(connection);
  number.SetSql("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
  t.StartTransaction();
  number.Open();
  const std::int64_t first = number.Fields(0).AsInteger();
  number.Close();
  for (int i = 0; i < 3; ++i) t.CommitAndRestart();
  EXPECT_TRUE(t.Active());
  number.Open();
  EXPECT_EQ(number.Fields(0).AsInteger(), first + 1);
  number.Close();
  EXPECT_TRUE(t.Active());  // a statement in a restarted transaction does not end it
  EXPECT_FALSE(t.Wrote());

  Connection other(params_);
  Query count(other);
  count.SetSql("SELECT COUNT(*) FROM PESSOA");
  auto committed = [&] {
    count.Open();
    const std::int64_t n = count.Fields(0).AsInteger();
    count.Close();
    return n;
  };
  Query insert(connection);
  insert.SetSql("INSERT INTO PESSOA (CODIGO) VALUES (:C)");
  t.CommitAndRestart();
  t.StartTransaction();  // nests in the restarted transaction: a savepoint
  insert.Params(0).SetInteger(1);
  insert.Execute();
  t.Commit();  // releases the savepoint only
  EXPECT_TRUE(t.Active());
  t.StartTransaction();
  insert.Params(0).SetInteger(2);
  insert.Execute();
  t.Rollback();  // undoes row 2 only
  EXPECT_TRUE(t.Active());
  EXPECT_TRUE(t.Wrote());
  EXPECT_EQ(committed(), 0);
  t.CommitAndRestart();
  EXPECT_FALSE(t.Wrote());
  EXPECT_EQ(committed(), 1);

  // A restart that is rolled back, or closed with its connection, ends without a trace.
  insert.Params(0).SetInteger(3);
  insert.Execute();
  t.Rollback();
  EXPECT_FALSE(t.Active());
  t.CommitAndRestart();
  connection.Close();
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(committed(), 1);
}

TEST_P(DbTest, FirebirdErrorsCarryThePrefixAndReachTheHandler) {
  Connection connection(params_);
  std::vector<std::string> seen;
  connection.SetErrorHandler([&](const DbError& e) { seen.push_back(e.what()); });
  Query q(connection);
  q.SetSql("INSERT INTO PESSOA (CODIGO) VALUES (:C)");
  q.Params(0).SetInteger(1);
  q.Execute();
  try {
    q.Execute();
    FAIL() << "duplicate key accepted";
  } catch (const DbError& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind("[FireDAC][Phys][FB]violation of PRIMARY or UNIQUE KEY", 0), 0u)
        << e.what();
    EXPECT_NE(e.Code(), 0);
  }
  q.SetSql("SELECT NAO_EXISTE FROM PESSOA");
  EXPECT_THROW(q.Open(), DbError);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[1].find("Column unknown"), std::string::npos) << seen[1];

  ConnectionParams missing = dbs_.Params("nao-existe.fdb");
  Connection absent(missing);
  try {
    absent.Open();
    FAIL() << "missing database opened";
  } catch (const DbError& e) {
    std::string text = e.what();
    EXPECT_EQ(text.rfind("[FireDAC][Phys][FB]I/O error during \"open\" operation for file", 0), 0u)
        << text;
  }
}

// A statement waiting for a row another transaction holds gives up when the stop is asked for,
// and later transactions of the connection no longer wait at all.
TEST_P(DbTest, TheStopEndsAWaitForALockedRow) {
  PessoaRetida retida(params_);

  Parada parada;
  Connection espera(params_);
  espera.SetParada(&parada);
  Transaction transacao(espera);  // waits up to 60 s for a row
  Query altera(transacao);
  altera.SetSql("UPDATE PESSOA SET NOME = 'daqui' WHERE CODIGO = 1");
  altera.Prepare();
  auto executa = std::async(std::launch::async, [&] {
    transacao.StartTransaction();
    altera.Execute();
  });

  // The update is seen waiting by the server before the stop is asked for.
  Connection monitor(params_);
  Query esperando(monitor);
  esperando.SetSql(
      "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND MON$SQL_TEXT CONTAINING "
      "'daqui' AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  const auto teto = std::chrono::steady_clock::now() + test::kCeiling;
  for (;;) {
    monitor.DefaultTransaction().StartTransaction();  // monitoring tables: a fresh snapshot
    esperando.Open();
    const bool visto = esperando.Fields(0).AsInteger() > 0;
    esperando.Close();
    monitor.DefaultTransaction().Commit();
    if (visto) break;
    ASSERT_LT(std::chrono::steady_clock::now(), teto) << "the update never waited";
    ASSERT_EQ(executa.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  }

  parada.Pede();
  ASSERT_EQ(executa.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_THROW(executa.get(), DbError);
  EXPECT_GE(parada.Abandonadas(), 1u);
  transacao.Rollback();

  // A new transaction of the stopped connection meets the locked row at once.
  auto outra = std::async(std::launch::async, [&] {
    transacao.StartTransaction();
    altera.Execute();
  });
  ASSERT_EQ(outra.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_THROW(outra.get(), DbError);
  transacao.Rollback();

  retida.trava.Commit();
  Query le(retida.dono);
  le.SetSql("SELECT NOME FROM PESSOA WHERE CODIGO = 1");
  le.Open();
  EXPECT_EQ(le.Fields(0).AsString(), "do outro");
}

// A row another transaction holds is recognised by the status codes, whatever the words the
// server puts first ("lock conflict", "lock time-out", "deadlock"); other failures are not.
TEST_P(DbTest, ARowAnotherTransactionHoldsIsRecognisedByItsCodes) {
  PessoaRetida segura(params_, 1);

  const struct {
    const char* sql;
    int espera;  // seconds the statement waits for the row
    bool emUso;
  } casos[] = {
      {"UPDATE PESSOA SET NOME = 'daqui' WHERE CODIGO = 1", 0, true},
      {"UPDATE PESSOA SET NOME = 'daqui' WHERE CODIGO = 1", 1, true},
      {"DELETE FROM PESSOA WHERE CODIGO = 1", 0, true},
      {"SELECT NOME FROM PESSOA WHERE CODIGO = 1 WITH LOCK", 1, true},
      {"INSERT INTO PESSOA (CODIGO, NOME) VALUES (1, 'repetida')", 0, false},
      {"UPDATE PESSOA SET NADA = 1", 0, false},
  };
  Connection outra(params_);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.sql);
    Transaction transacao(outra);
    transacao.SetLockTimeout(caso.espera);
    Query q(transacao);
    q.SetSql(caso.sql);
    try {
      transacao.StartTransaction();
      if (std::string_view(caso.sql).starts_with("SELECT")) {
        q.Open();
        q.FetchAll();
      } else {
        q.Execute();
      }
      FAIL() << "no failure";
    } catch (const DbError& e) {
      EXPECT_EQ(RegistroEmUso(e), caso.emUso) << e.what();
      // The secondary codes are kept with the first.
      if (caso.emUso) {
        EXPECT_GE(e.Codes().size(), 2u) << e.what();
      }
      ASSERT_FALSE(e.Codes().empty()) << e.what();
      EXPECT_EQ(e.Codes().front(), e.Code());
    } catch (...) {
      FAIL() << "not a DbError";
    }
    transacao.Rollback();
  }
  segura.trava.Rollback();
}

// Once the stop is asked for, no statement waits for a row another transaction holds, also in a
// transaction begun waiting before the stop: one that wrote meets the held row at once and keeps
// what it wrote until its end; one that only read goes on without waiting, free rows written.
TEST_P(DbTest, AfterTheStopNoStatementWaitsForAHeldRow) {
  PessoaRetida segura(params_, 3);
  Connection& dono = segura.dono;
  Transaction& trava = segura.trava;

  Parada parada;
  Connection espera(params_);
  espera.SetParada(&parada);
  // A wait would last far longer than the test's ceiling.
  Transaction escreveu(espera);
  escreveu.SetLockTimeout(3600);
  Transaction leu(espera);
  leu.SetLockTimeout(3600);
  Query altera(escreveu);
  altera.SetSql("UPDATE PESSOA SET NOME = 'daqui' WHERE CODIGO = 2");
  escreveu.StartTransaction();
  altera.Execute();
  Query le(leu);
  le.SetSql("SELECT CODIGO, NOME FROM PESSOA ORDER BY CODIGO");
  leu.StartTransaction();
  le.Open();  // a cursor still open at the stop

  parada.Pede();
  const auto semEspera = [&trava](auto corpo) {
    auto feito = std::async(std::launch::async, corpo);
    if (feito.wait_for(test::kCeiling) != std::future_status::ready) {
      ADD_FAILURE() << "it waited for the held row";
      trava.Rollback();  // which ends the wait
    }
    return feito;
  };

  Query held(escreveu);
  held.SetSql("UPDATE PESSOA SET NOME = 'daqui' WHERE CODIGO = 1");
  auto primeira = semEspera([&] {
    escreveu.StartTransaction();
    try {
      held.Execute();
    } catch (...) {
      escreveu.Rollback();
      throw;
    }
  });
  EXPECT_THROW(primeira.get(), DbError);
  EXPECT_GE(parada.Abandonadas(Trabalho::EsperaDeLinha), 1u);
  EXPECT_TRUE(escreveu.Active());  // what it wrote before is still its own
  escreveu.Rollback();

  Query livre(leu);
  livre.SetSql("UPDATE PESSOA SET NOME = 'livre' WHERE CODIGO = 3");
  Query ocupada(leu);
  ocupada.SetSql("UPDATE PESSOA SET NOME = 'daqui' WHERE CODIGO = 1");
  auto segunda = semEspera([&] {
    livre.Execute();
    try {
      ocupada.Execute();
    } catch (const DbError& e) {
      EXPECT_TRUE(RegistroEmUso(e)) << e.what();
      return;
    }
    ADD_FAILURE() << "the held row was written";
  });
  segunda.get();
  // The cursor open at the stop still gives its rows.
  int linhas = 0;
  for (; !le.Eof(); le.Next()) ++linhas;
  EXPECT_EQ(linhas, 3);
  leu.Commit();
  trava.Rollback();

  Query confere(dono);
  confere.SetSql("SELECT NOME FROM PESSOA ORDER BY CODIGO");
  confere.Open();
  std::vector<std::string> nomes;
  for (; !confere.Eof(); confere.Next()) nomes.push_back(confere.Fields(0).AsString());
  EXPECT_EQ(nomes, (std::vector<std::string>{"antes", "antes", "livre"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, DbTest, ::testing::Values(Backend::kEmbedded, Backend::kServer),
                         [](const auto& info) { return test::BackendName(info.param); });

TEST(EmbeddedQueryTest, SearchQueriesForgetTheirValuesAndCommitsAreAnnounced) {
  TestDatabases dbs(Backend::kEmbedded);
  Connection connection(dbs.Create("teste.fdb", kSchema));
  Query insert(connection);
  insert.SetSql("INSERT INTO PESSOA (CODIGO, NOME) VALUES (1, 'ANA')");
  insert.Execute();

  Query search(connection);
  search.SetClearParamsOnClose(true);
  search.SetSql("SELECT NOME FROM PESSOA WHERE CODIGO = :C");
  search.ParamByName("C").SetInteger(1);
  search.Open();
  search.Open();  // opening again is no close of the caller's
  EXPECT_EQ(search.Fields(0).AsString(), "ANA");
  search.AddSql("AND NOME IS NOT NULL");  // a new text keeps the value too
  EXPECT_FALSE(search.ParamByName("C").IsNull());
  search.Close();
  EXPECT_TRUE(search.ParamByName("C").IsNull());

  Query plain(connection);
  plain.SetSql("SELECT NOME FROM PESSOA WHERE CODIGO = :C");
  plain.ParamByName("C").SetInteger(1);
  plain.Open();
  plain.Close();
  EXPECT_FALSE(plain.ParamByName("C").IsNull());

  int commits = 0;
  Transaction& transaction = connection.DefaultTransaction();
  transaction.SetAfterCommit([&] { ++commits; });
  search.ParamByName("C").SetInteger(1);
  search.Open();  // started by the statement, committed when the cursor closes: no caller's commit
  search.Close();
  EXPECT_EQ(commits, 0);
  transaction.StartTransaction();
  transaction.StartTransaction();
  transaction.Commit();  // a savepoint
  EXPECT_EQ(commits, 0);
  transaction.Commit();
  EXPECT_EQ(commits, 1);
  transaction.StartTransaction();
  transaction.CommitAndRestart();
  EXPECT_EQ(commits, 2);
  EXPECT_TRUE(transaction.Active());
  transaction.Rollback();
  EXPECT_EQ(commits, 2);
}

// The text a query already has, set again (a loop building the same search per line), keeps its
// statement: the open cursor is closed and the values stay; another text is prepared anew.
TEST(EmbeddedQueryTest, TheSameTextSetAgainRunsWithItsNewValues) {
  TestDatabases dbs(Backend::kEmbedded);
  Connection connection(dbs.Create("teste.fdb", kSchema));
  Query insert(connection);
  insert.SetSql("INSERT INTO PESSOA (CODIGO, NOME, CIDADE) VALUES (1, 'ANA', 3)");
  insert.Execute();
  insert.SetSql("INSERT INTO PESSOA (CODIGO, NOME, CIDADE) VALUES (2, 'BIA', 4)");
  insert.Execute();

  constexpr char kBusca[] = "SELECT NOME FROM PESSOA WHERE CODIGO = :C";
  Query q(connection);
  q.SetSql(kBusca);
  q.ParamByName("C").SetInteger(1);
  q.Open();
  q.SetSql(kBusca);
  EXPECT_FALSE(q.Active());
  q.Open();
  EXPECT_EQ(q.FieldByName("NOME").AsString(), "ANA");
  q.ParamByName("C").SetInteger(2);
  q.SetSql(kBusca);
  q.Open();
  EXPECT_EQ(q.FieldByName("NOME").AsString(), "BIA");

  q.SetSql("SELECT CIDADE FROM PESSOA WHERE CODIGO = :C");
  q.Open();
  EXPECT_EQ(q.FieldByName("CIDADE").AsInteger(), 4);
  EXPECT_THROW(q.FieldByName("NOME"), DbError);
  q.SetSql(kBusca);
  q.Open();
  EXPECT_EQ(q.FieldByName("NOME").AsString(), "BIA");
  EXPECT_EQ(q.FieldCount(), 1u);
}

// A text run before by a query since gone runs, on a query made anew, the statement prepared then
// (a request runs the same statements each time, from queries made anew); after a change of the
// tables on the connection it is prepared again and sees them as they are.
TEST(EmbeddedQueryTest, AStatementIsPreparedOnceForTheQueriesThatRunItsText) {
  TestDatabases dbs(Backend::kEmbedded);
  Connection connection(dbs.Create("teste.fdb", kSchema));
  constexpr char kBusca[] = "SELECT * FROM PESSOA";
  // The id of the statement the query runs, while it runs.
  const auto comando = [&] {
    Query q(connection);
    q.SetSql(kBusca);
    q.Open();
    Query monitor(connection);
    monitor.SetSql(
        "SELECT MON$STATEMENT_ID FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
        "AND MON$SQL_TEXT = :T");
    monitor.ParamByName("T").SetString(kBusca);
    monitor.Open();
    EXPECT_EQ(monitor.RecordCount(), 1u);
    return std::make_pair(monitor.Fields(0).AsInteger(), q.FindField("APELIDO").has_value());
  };
  const auto primeiro = comando();
  EXPECT_EQ(comando(), primeiro);
  EXPECT_FALSE(primeiro.second);

  ExecuteScript(connection, "ALTER TABLE PESSOA ADD APELIDO VARCHAR(10);");
  const auto depoisDoScript = comando();
  EXPECT_NE(depoisDoScript.first, primeiro.first);
  EXPECT_TRUE(depoisDoScript.second);

  Query alter(connection);
  alter.SetSql("ALTER TABLE PESSOA DROP APELIDO");
  alter.Execute();
  connection.DefaultTransaction().Commit();
  EXPECT_FALSE(comando().second);
}

// The page cache asked for is the one the embedded engine opens the database with; without a
// size the engine's default stays.
TEST(EmbeddedQueryTest, ThePageCacheOfAnEmbeddedDatabaseIsBounded) {
  TestDatabases dbs(Backend::kEmbedded);
  auto paginas = [](const ConnectionParams& params) {
    Connection connection(params);
    Query q(connection);
    q.SetSql("SELECT MON$PAGE_BUFFERS AS N FROM MON$DATABASE");
    q.Open();
    return q.FieldByName("N").AsInteger();
  };
  ConnectionParams params = dbs.Create("cache.fdb", kSchema);
  params.pageBuffers = 300;
  EXPECT_EQ(paginas(params), 300);
  params.pageBuffers = 0;
  EXPECT_NE(paginas(params), 300);
}

TEST(ServerConnectionTest, WrongPasswordAndStoppedServerGiveFirebirdTexts) {
  TestDatabases dbs(Backend::kServer);
  ConnectionParams params = dbs.Create("teste.fdb", kSchema);

  ConnectionParams wrong = params;
  wrong.password = "errada";
  Connection denied(wrong);
  try {
    denied.Open();
    FAIL() << "wrong password accepted";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()),
              "[FireDAC][Phys][FB]Your user name and password are not defined. Ask your database "
              "administrator to set up a Firebird login.");
  }

  Connection connection(params);
  Query q(connection);
  q.SetSql("SELECT COUNT(*) FROM PESSOA");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 0);
  q.Close();

  dbs.Server()->Stop();
  std::string lost;
  connection.SetErrorHandler([&](const DbError& e) { lost = e.what(); });
  EXPECT_THROW(q.Open(), DbError);
  EXPECT_EQ(lost.rfind("[FireDAC][Phys][FB]", 0), 0u) << lost;
  // "Error reading data from the connection" or "... writing data to ...".
  EXPECT_NE(lost.find(" data "), std::string::npos) << lost;
  EXPECT_FALSE(connection.Connected());  // given up: the next use attaches again
  EXPECT_THROW(q.Open(), DbError);
  EXPECT_EQ(lost.rfind("[FireDAC][Phys][FB]Unable to complete network request to host", 0), 0u)
      << lost;

  Connection later(params);  // a new attachment to the stopped server
  try {
    later.Open();
    FAIL() << "attached to a stopped server";
  } catch (const DbError& e) {
    std::string text = e.what();
    EXPECT_EQ(text.rfind(
                  "[FireDAC][Phys][FB]Unable to complete network request to host \"127.0.0.1\"", 0),
              0u)
        << text;
  }
}

// Closing a connection whose server is gone, with a transaction and a cursor under way (the end of
// a program that lost its database): the loss is raised and the attachment let go.
TEST(ServerConnectionTest, ClosingAfterTheServerWentRaisesAndLetsTheAttachmentGo) {
  TestDatabases dbs(Backend::kServer);
  Connection connection(dbs.Create("teste.fdb", kSchema));
  connection.DefaultTransaction().StartTransaction();
  Query q(connection);
  q.SetSql("SELECT COUNT(*) FROM PESSOA");
  q.Open();
  dbs.Server()->Stop();
  EXPECT_THROW(connection.Close(), DbError);
  EXPECT_FALSE(connection.Connected());
  EXPECT_FALSE(connection.DefaultTransaction().Active());
}

// A host that takes the connection and never answers its greeting: the attachment gives up after
// the connection's bound instead of the client's minutes.
TEST(ServerConnectionTest, AHostThatNeverAnswersFailsAfterTheConnectBound) {
  test::MuteServer mute;
  ConnectionParams params;
  params.server = "127.0.0.1/" + std::to_string(mute.Port());
  params.database = "/nenhum/banco.fdb";
  params.userName = "SYSDBA";
  params.password = "x";
  params.connectTimeout = 2;
  auto tenta = std::async(std::launch::async, [&] {
    Connection connection(params);
    connection.Open();
  });
  ASSERT_TRUE(mute.Accept(test::kCeiling));
  // The client's own bound is minutes; a ceiling well below it.
  ASSERT_EQ(tenta.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  try {
    tenta.get();
    FAIL() << "attached to a host that never answered";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()), "[FireDAC][Phys][FB]connection rejected by remote interface");
    EXPECT_NE(e.Code(), 0);
  }
}

// A row another transaction holds: the bounded wait and the one that does not wait both end as a
// row in use.
TEST(ServerConnectionTest, ARowHeldElsewhereIsARowInUseWhetherWaitedForOrNot) {
  TestDatabases dbs(Backend::kServer);
  const ConnectionParams params = dbs.Create("teste.fdb", kSchema);
  PessoaRetida retida(params);

  Connection outra(params);
  for (const int segundos : {1, 0}) {
    SCOPED_TRACE(segundos);
    Transaction transacao(outra);
    transacao.SetLockTimeout(segundos);
    Query altera(transacao);
    altera.SetSql("UPDATE PESSOA SET NOME = 'daqui' WHERE CODIGO = 1");
    transacao.StartTransaction();
    try {
      altera.Execute();
      FAIL() << "the held row was written";
    } catch (const DbError& e) {
      EXPECT_TRUE(RegistroEmUso(e)) << e.Code() << " " << e.what();
      EXPECT_FALSE(LostConnection(e.Code()));
    }
    transacao.Rollback();
  }
}

}  // namespace
}  // namespace orv::db
