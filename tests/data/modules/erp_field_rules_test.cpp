// Instalment spreading, the supplier-code lookup and the field rules of the ERP's screens.

#include "data/modules/erp_field_rules.h"

#include <gtest/gtest.h>

#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

using test::TempDir;

// Test amounts are written as doubles but compared as Currency, so input and expected value go
// through the same conversion.
Currency Money(double value) {
  return Currency::FromDouble(value);
}

// Instalments up to and including the edited one keep their values; what is left of the total is
// shared by those after it. In "second of four", 100 - (25 + 10) leaves 65, so the last two get
// 32.5 each, whatever they held before.
TEST(ErpFieldRulesTest, ParcelaSpreadsTheRestOverTheLaterInstalments) {
  struct Case {
    const char* name;
    std::vector<double> before;
    int edited;
    double total;
    std::vector<double> after;
  };
  // In the half-to-even case 0.0002 - 0.0001 leaves 0.0001 for two instalments. Half of it,
  // 0.00005, rounds to 0 at four decimals, and the last instalment takes the whole 0.0001, so the
  // sum still meets the total.
  const Case cases[] = {
      {"first of four raised", {40, 25, 25, 25}, 1, 100, {40, 20, 20, 20}},
      {"first of three lowered", {10, 50, 40}, 1, 100, {10, 45, 45}},
      {"second of four", {25, 10, 25, 25}, 2, 100, {25, 10, 32.5, 32.5}},
      // 100 - 10 over three: 30 each to four decimals; the last takes what is left.
      {"uneven share", {10, 1, 1, 1}, 1, 100.0001, {10, 30, 30, 30.0001}},
      {"share rounded half to even", {0.0001, 0, 0}, 1, 0.0002, {0.0001, 0, 0.0001}},
      // The last one edited: nothing after it to share (no division by zero).
      {"last edited", {30, 30, 50}, 3, 100, {30, 30, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<LinhaParcela> rows;
    // Rows are numbered from 1, the same count that `edited` uses.
    for (std::size_t i = 0; i < c.before.size(); ++i)
      rows.push_back({static_cast<int>(i + 1), Money(c.before[i])});
    Parcela(rows, c.edited, Money(c.total));
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i].VALOR.ToString(), Money(c.after[i]).ToString()) << "instalment " << i + 1;
  }
}

// Each test gets a fresh fixture with its own folder and database file, so a setting or product
// factor changed by one test is not seen by the next.
class ErpLookupTest : public ::testing::Test {
 protected:
  ErpLookupTest() : connection_(Params()), config_(connection_, messages_, 1) {}

  db::ConnectionParams Params() {
    db::ConnectionParams params;
    params.database = test::CompanyDatabase(
        dir_, "erp.fdb",
        test::ReadFile(ORV_SOURCE_DIR "/tests/data/modules/data/modules/nota.sql"));
    params.userName = "SYSDBA";
    return params;
  }

  // The UPDATE has no WHERE and changes every CONFIG row. config_ was constructed before it, so
  // the company's settings are opened again afterwards.
  void SetConfig(int ordem, int multiplos) {
    db::Query q(connection_);
    q.SetSql("UPDATE CONFIG SET PROD_ORDEM1 = :O, PROD_UTILIZAMULTIPLOSCODIGO = :M");
    q.ParamByName("O").SetInteger(ordem);
    q.ParamByName("M").SetInteger(multiplos);
    q.Execute();
    config_.AbreConfigEmpresa(1);
  }

  // Reads the factor from the table by a query of its own, so the tests check what was stored and
  // not what the item holds.
  double ProductFactor(int code) {
    db::Query q(connection_);
    q.SetSql("SELECT FATORCONVERSAO FROM PRODUTOS WHERE CODIGO = :C");
    q.ParamByName("C").SetInteger(code);
    q.Open();
    return q.Fields(0).AsFloat();
  }

  // The order of declaration matters: Params() writes the database into dir_ while connection_ is
  // being initialised, and config_ takes both connection_ and messages_. Destruction runs
  // backwards, so the connection goes before its folder.
  TempDir dir_;
  test::RecordingMessages messages_;
  db::Connection connection_;
  TDMConfig config_;
};

TEST_F(ErpLookupTest, SupplierCodeFindsTheActiveProductByTheCompanysOrder) {
  struct Case {
    int ordem;
    int multiplos;
    const char* code;
    int expected;
    const char* description;
  };
  const Case cases[] = {
      {0, 0, "5", 5, "CAFÉ TORRADO 500G"},              // by code
      {1, 0, "7891234567895", 5, "CAFÉ TORRADO 500G"},  // by bar code
      {2, 0, "CAF-500", 5, "CAFÉ TORRADO 500G"},        // by management code
      {2, 0, "5", 5, "CAFÉ TORRADO 500G"},              // then by code again
      {0, 0, "6", 0, "PRODUTO NÃO VINCULADO"},          // inactive
      // Only among the extra codes, which are switched off.
      {0, 0, "FORN-CAFE-01", 0, "PRODUTO NÃO VINCULADO"},
      {0, 1, "FORN-CAFE-01", 5, "CAFÉ TORRADO 500G"},
      {0, 1, "NADA", 0, ""},  // switched on and not there: the description stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SetConfig(c.ordem, c.multiplos);
    const ProdutoVinculado found = BuscaIDProduto(connection_, config_, c.code);
    EXPECT_EQ(found.Codigo, c.expected);
    EXPECT_EQ(found.Descricao, c.description);
  }

  // The last case's settings still apply here: order 0 with the extra codes on. The bar code is
  // found all the same, and the product's own description replaces the supplier's.
  ItemXML item;
  item.CODIGOEMPRESA = "7891234567895";
  item.DESCRICAO = "CAFE TORRADO (FORNECEDOR)";
  CodigoEmpresaAlterado(item, connection_, config_);
  EXPECT_EQ(item.IDPRODUTO, 5);
  EXPECT_EQ(item.DESCRICAO, "CAFÉ TORRADO 500G");
}

// The steps build on each other through one item and one product row. Quantity is the original
// quantity times the factor, and unit price the total over that quantity: factor 1 gives 2 at 60,
// factor 6 gives 12 at 10.
TEST_F(ErpLookupTest, FactorOnTheItemAndOnTheProductAsksWhichOneStays) {
  ItemXML item;
  item.CODIGOEMPRESA = "CAF-500";
  item.IDPRODUTO = 5;
  item.DESCRICAO = "CAFÉ TORRADO 500G";
  item.QUANTIDADEORIGINAL = 2;
  item.VALORTOTAL = 120;

  // Another column being edited: nothing happens.
  item.FATOR = 6;
  FatorAlterado(item, "QUANTIDADE", connection_, messages_);
  EXPECT_EQ(item.QUANTIDADE, 0);
  EXPECT_TRUE(messages_.shown.empty());

  // "Não": the item's factor goes back to 1; the product keeps its 12.
  messages_.answer = kMsgNao;
  FatorAlterado(item, "FATOR", connection_, messages_);
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].kind, eMSG::MSG_CONF);
  EXPECT_EQ(messages_.shown[0].text,
            "Não é possível utilizar fator em 2 lugares. Deseja remover o fator do cadastro de "
            "produtos?");
  EXPECT_EQ(messages_.shown[0].details, "Produto : CAF-500 - CAFÉ TORRADO 500G");
  EXPECT_EQ(item.FATOR, 1);
  EXPECT_EQ(item.QUANTIDADE, 2);
  EXPECT_EQ(item.VALORUNITARIO, 60);
  EXPECT_EQ(ProductFactor(5), 12);

  // "Sim": the product's factor becomes 1 and the item's stays.
  messages_.answer = kMsgSim;
  item.FATOR = 6;
  FatorAlterado(item, "FATOR", connection_, messages_);
  // The recorder is never cleared, so this counts both questions; the same 2 further down proves
  // that no third was asked.
  EXPECT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(item.FATOR, 6);
  EXPECT_EQ(item.QUANTIDADE, 12);
  EXPECT_EQ(item.VALORUNITARIO, 10);
  EXPECT_EQ(ProductFactor(5), 1);

  // With the product at 1 nothing is asked.
  item.FATOR = 3;
  FatorAlterado(item, "FATOR", connection_, messages_);
  EXPECT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(item.QUANTIDADE, 6);
}

// Here the quantity drives the other two: unit price is 90 over the quantity, factor is the
// quantity over the original 4. A zero quantity is first raised to 1, giving 90 and 0.25; 12 gives
// 7.5 and 3.
TEST(ErpFieldRulesTest, QuantityRulesOfImportItemsAndDevolutions) {
  ItemXML item;
  item.QUANTIDADEORIGINAL = 4;
  item.VALORTOTAL = 90;
  item.QUANTIDADE = 0;
  QuantidadeAlterada(item, "QUANTIDADE", "NE");
  EXPECT_EQ(item.QUANTIDADE, 1);
  EXPECT_EQ(item.VALORUNITARIO, 90);
  EXPECT_EQ(item.FATOR, 0.25);

  item.QUANTIDADE = 12;
  QuantidadeAlterada(item, "QUANTIDADE", "DE");  // a devolution keeps value and factor
  EXPECT_EQ(item.VALORUNITARIO, 90);
  EXPECT_EQ(item.FATOR, 0.25);
  // The quantity is still 12, so a recalculation here would show as factor 3.
  QuantidadeAlterada(item, "FATOR", "NE");  // another column: nothing
  EXPECT_EQ(item.FATOR, 0.25);
  QuantidadeAlterada(item, "QUANTIDADE", "NE");
  EXPECT_EQ(item.VALORUNITARIO, 7.5);
  EXPECT_EQ(item.FATOR, 3);

  struct Case {
    double quantidade;
    double quantidadeFinal;
    double saldo;
  };
  // From 0 to 10 the quantity stays and the balance is 10 minus it, as 3 leaves 7. Outside that
  // range, as with 11 and -1, the quantity becomes 10 and the balance reads -1, the number the row
  // was built with.
  const Case devolutions[] = {{3, 3, 7}, {10, 10, 0}, {0, 0, 10}, {11, 10, -1}, {-1, 10, -1}};
  for (const Case& c : devolutions) {
    ControleDevolucao row{c.quantidade, 10, -1};
    QuantidadeDevolvidaAlterada(row);
    EXPECT_EQ(row.QUANTIDADE, c.quantidadeFinal) << c.quantidade;
    EXPECT_EQ(row.QUANTIDADESALDO, c.saldo) << c.quantidade;
  }
}

}  // namespace
}  // namespace orv
