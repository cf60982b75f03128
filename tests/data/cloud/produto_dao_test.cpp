/*
 * Checks the product DAO against a real database file instead of a fake. The fixture creates the
 * database from the schema, opens a TConexao on its folder and builds a TProdutoDao over that, so
 * a test starts with no products. Tests write through the DAO directly or through the static JSON
 * methods of TProdutoModel, which take the DAO as an argument, and mostly read the table back with
 * Rows(). A separate test covers where TConexao looks for its file and when it attaches.
 */
#include "data/cloud/produto_dao.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "platform/db/db_error.h"
#include "tests/data/cloud/produto_fixture.h"
#include "tests/platform/db/db_fixture.h"

namespace orv {
namespace {

using test::FullProduto;
using test::Money;

// An embedded DB_REST.FDB made from the schema, and the service's connection to it.
class ProdutoDaoTest : public ::testing::Test {
 protected:
  // TConexao takes a folder and adds the file name itself, so the name is cut from the created
  // path. The database has to be created as kDbRestFileName, or the connection would look for a
  // different file.
  ProdutoDaoTest()
      : dbs_(test::Backend::kEmbedded),
        params_(dbs_.Create(kDbRestFileName, test::DbRestSchema())),
        conexao_(std::filesystem::path(params_.database).parent_path().string(),
                 RestDbSettings{"SYSDBA", "segredo-de-teste"}),
        dao_(conexao_) {}

  // Every stored product, all columns, by company and code.
  std::vector<TProdutoModel> Rows() {
    // Reads with its own query because Obter() fills only four members, which would hide a wrong
    // value in another column.
    const auto query = conexao_.CriarQuery();
    query->SetSql("SELECT * FROM PRODUTOS ORDER BY EMPRESA, CODIGO");
    query->Open();
    std::vector<TProdutoModel> rows;
    for (; !query->Eof(); query->Next()) {
      TProdutoModel& row = rows.emplace_back();
      for (const ProdutoField& field : ProdutoFields()) ReadProdutoColumn(*query, field, row);
    }
    return rows;
  }

  // Declaration order is initialisation order: params_ comes from dbs_, conexao_ from params_ and
  // dao_ from conexao_. Reordering them would use a member before it is built.
  test::TestDatabases dbs_;
  db::ConnectionParams params_;
  TConexao conexao_;
  TProdutoDao dao_;
};

TEST_F(ProdutoDaoTest, IncluirStoresEveryColumnAndReplacesTheRowOfTheSameKey) {
  const TProdutoModel produto = FullProduto();
  EXPECT_EQ(TProdutoModel::Incluir(produto.ToJson(), dao_), produto.ToJson());
  EXPECT_EQ(Rows(), std::vector<TProdutoModel>{produto});

  TProdutoModel changed = produto;  // same company and code: replaced
  changed.Descricao = "Outro";
  changed.Preco = Money(1);
  changed.Data_atualizacao = 0;  // no date: stored as NULL, read back as no date
  TProdutoModel otherCompany = produto;
  otherCompany.Empresa = "2";
  // The key is company plus code: the first pass overwrites the row of company 1 and the second
  // adds one for company 2, leaving two rows, not three.
  for (const TProdutoModel& p : {changed, otherCompany}) TProdutoModel::Incluir(p.ToJson(), dao_);
  EXPECT_EQ(Rows(), (std::vector<TProdutoModel>{changed, otherCompany}));

  const auto nulls = conexao_.CriarQuery();
  nulls->SetSql("SELECT COUNT(*) FROM PRODUTOS WHERE DATA_ATUALIZACAO IS NULL");
  nulls->Open();
  EXPECT_EQ(nulls->Fields(0).AsInteger(), 1);
}

TEST_F(ProdutoDaoTest, AlterarUpdatesDescriptionSaleUnitAndPriceOfTheKeyOnly) {
  TProdutoModel one = FullProduto();
  TProdutoModel two = FullProduto();
  two.Empresa = "2";
  dao_.Incluir(one);
  dao_.Incluir(two);

  JsonValue change = JsonValue::object();
  change["empresa"] = "2";
  change["codigo"] = 42;
  change["descricao"] = "Açúcar mascavo";
  change["unsaida"] = "KG";
  change["preco"] = 9.99;
  change["unidade"] = "XX";  // not among the altered columns
  const JsonValue answer = TProdutoModel::Alterar(change, dao_);
  EXPECT_EQ(answer["descricao"], "Açúcar mascavo");

  two.Descricao = "Açúcar mascavo";
  two.Unsaida = "KG";
  // 9.99 in the JSON becomes 99900 units of 1/10000. Unidade stays "UN" in the expected row
  // although the request carried "XX".
  two.Preco = Money(99900);
  EXPECT_EQ(Rows(), (std::vector<TProdutoModel>{one, two}));

  // A product that is not there is an error and changes nothing.
  for (const auto& [empresa, codigo] : {std::pair{"3", 42}, std::pair{"1", 41}}) {
    // Each pair misses on one half of the key: company 3 has no row, while company 1 has one but
    // not with code 41.
    SCOPED_TRACE(empresa);
    change["empresa"] = empresa;
    change["codigo"] = codigo;
    EXPECT_THROW(TProdutoModel::Alterar(change, dao_), EOrvException);
  }
  EXPECT_EQ(Rows(), (std::vector<TProdutoModel>{one, two}));
}

TEST_F(ProdutoDaoTest, ObterGivesCodeDescriptionSaleUnitAndPriceByCode) {
  std::vector<TProdutoModel> stored;
  for (int codigo : {30, 7, 12}) {
    TProdutoModel p = FullProduto();
    p.Codigo = codigo;
    p.Descricao = "Produto " + std::to_string(codigo);
    p.Preco = Money(codigo * 10001);
    dao_.Incluir(p);
  }
  std::vector<TProdutoModel> expected;
  // Stored as 30, 7, 12 but expected by ascending code. Members not set here keep their defaults,
  // so the comparison also fails if Obter() fills more than these four.
  for (int codigo : {7, 12, 30}) {
    TProdutoModel& p = expected.emplace_back();
    p.Codigo = codigo;
    p.Descricao = "Produto " + std::to_string(codigo);
    p.Unsaida = FullProduto().Unsaida;
    p.Preco = Money(codigo * 10001);
  }
  EXPECT_EQ(dao_.Obter(), expected);
  EXPECT_EQ(TProdutoModel::Obter(dao_), ProdutosToJson(expected));

  TProdutoModel::Excluir(12, dao_);
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(dao_.Obter(), expected);
  TProdutoModel::Excluir(12, dao_);  // nothing left to delete
  EXPECT_EQ(dao_.Obter().size(), 2u);
}

TEST_F(ProdutoDaoTest, GetIdReturnsTheNumberThroughTheDatabase) {
  // 1LL << 40 is 1099511627776, too big for 32 bits, so a narrower type anywhere on the way would
  // change it.
  for (std::int64_t n : {0LL, 42LL, -7LL, 1LL << 40}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(TProdutoModel::GetId(n, dao_), n);
  }
}

TEST_F(ProdutoDaoTest, ErrorsReachTheCallerAndWriteNothing) {
  TProdutoModel tooLong = FullProduto();
  tooLong.Ncm = std::string(11, '9');  // the column holds 10
  EXPECT_THROW(dao_.Incluir(tooLong), db::DbError);
  // Both bad documents fail in the JSON conversion, hence EConvertError, while the long Ncm is
  // turned down by the database.
  JsonValue notAProduct = JsonValue::array();
  EXPECT_THROW(TProdutoModel::Incluir(notAProduct, dao_), EConvertError);
  JsonValue badDate = FullProduto().ToJson();
  badDate["data_atualizacao"] = "ontem";
  EXPECT_THROW(TProdutoModel::Incluir(badDate, dao_), EConvertError);
  EXPECT_TRUE(Rows().empty());
}

TEST(TConexaoTest, DatabaseBesideTheProgramWithTheSettingsCredentials) {
  test::TempDir dir;
  TConexao conexao(dir.Folder(), RestDbSettings{"SYSDBA", "segredo"});
  EXPECT_EQ(conexao.Conn().Params().database, dir.Folder() + "DB_REST.FDB");
  EXPECT_EQ(conexao.Conn().Params().password, "segredo");
  EXPECT_FALSE(conexao.Conn().Connected());  // attaches on first use
  TProdutoDao dao(conexao);
  EXPECT_THROW(dao.Obter(), db::DbError);  // no database there

  TSistemaControl& instance = TSistemaControl::GetInstance();
  EXPECT_EQ(&instance, &TSistemaControl::GetInstance());
  EXPECT_EQ(instance.Conexao().Conn().Params().database, ProgramFolder() + "DB_REST.FDB");
}

}  // namespace
}  // namespace orv
