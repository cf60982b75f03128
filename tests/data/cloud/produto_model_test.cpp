/*
 * Checks how a product becomes JSON text and comes back, without a database. The writing side is
 * held to a golden file and the reading side to tables of accepted and rejected documents. Most
 * tests take the full path, from ToJson() through JsonText() and ParseJsonText() to FromJson(), so
 * that number formatting and parsing are exercised as well as the mapping of members. Errors must
 * arrive as EConvertError, with a message that leads to the faulty member or list position.
 */
#include "data/cloud/produto_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "tests/data/cloud/produto_fixture.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::FullProduto;
using test::Money;

std::string Golden() {
  // Trailing line breaks are dropped because a text file usually ends in one while the serialised
  // JSON does not, and the comparison is exact.
  std::string text = test::ReadFile(ORV_TEST_DATA_DIR "/produto.json");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(ProdutoJsonTest, EveryFieldTypeMatchesTheGoldenTextAndReadsBack) {
  const TProdutoModel produto = FullProduto();
  // Compares text, not parsed values, so member order, escapes and number format are fixed too.
  EXPECT_EQ(JsonText(produto.ToJson()), Golden());
  EXPECT_EQ(TProdutoModel::FromJson(ParseJsonText(Golden())), produto);
}

TEST(ProdutoJsonTest, ListsReadBackInOrder) {
  TProdutoModel second;
  second.Empresa = "2";
  second.Codigo = 7;
  second.Preco = Money(5);
  TProdutoModel third = FullProduto();
  third.Codigo = 43;
  // One millisecond before the year 2000: rounding up during conversion would change every part of
  // the date.
  third.Data_atualizacao = EncodeDateTime(1999, 12, 31, 23, 59, 59, 999);
  const std::vector<std::vector<TProdutoModel>> lists = {
      {}, {FullProduto()}, {FullProduto(), second, third}, {TProdutoModel{}}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    const JsonValue array = ProdutosToJson(list);
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(array[i]["codigo"], list[i].Codigo);  // one object per product, in list order
    }
    EXPECT_EQ(ProdutosFromJson(ParseJsonText(JsonText(array))), list);
  }
  EXPECT_EQ(JsonText(ProdutosToJson({})), "[]");
  // A product without date: day zero, which reads back as no date.
  EXPECT_EQ(TProdutoModel{}.ToJson()["data_atualizacao"], "1899-12-30T00:00:00.000Z");
}

TEST(ProdutoJsonTest, ReadingTakesWhatTheFormAllows) {
  // An empty expected function stands for a product left at its defaults.
  struct Case {
    const char* name;
    const char* json;
    std::function<void(TProdutoModel&)> expected;  // applied to a default product
  };
  // Money is scaled by 10000 and rounded: 0.00005 gives 0.5 and becomes 1 unit, -1.23456 gives
  // -12345.6 and becomes -12346. Offsets are subtracted to reach UTC, so 22:30 at -03:00 is 01:30
  // on the next day and 01:00 at +02:00 is 23:00 on the day before.
  const std::vector<Case> cases = {
      {"members in any order, unknown ones ignored", R"({"preco":2.5,"extra":[1],"codigo":3})",
       [](TProdutoModel& p) {
         p.Preco = Money(25000);
         p.Codigo = 3;
       }},
      {"null keeps the default", R"({"descricao":null,"codigo":null,"preco":null})", {}},
      {"integral number for an integer", R"({"grupo":5.0})", [](TProdutoModel& p) { p.Grupo = 5; }},
      {"money rounds to four decimals, half away from zero",
       R"({"peso":0.00005,"comissao":-1.23456})",
       [](TProdutoModel& p) {
         p.Peso = Money(1);
         p.Comissao = Money(-12346);
       }},
      {"money as a large integer", R"({"estoque":99999999999})",
       [](TProdutoModel& p) { p.Estoque = Money(999999999990000); }},
      {"offset moved to UTC", R"({"data_atualizacao":"2024-03-15T22:30:00-03:00"})",
       [](TProdutoModel& p) { p.Data_atualizacao = EncodeDateTime(2024, 3, 16, 1, 30, 0); }},
      {"positive offset", R"({"data_atualizacao":"2024-03-15T01:00:00.5+02:00"})",
       [](TProdutoModel& p) { p.Data_atualizacao = EncodeDateTime(2024, 3, 14, 23, 0, 0, 500); }},
      {"no offset taken as UTC", R"({"data_atualizacao":"2024-03-15T08:09:10"})",
       [](TProdutoModel& p) { p.Data_atualizacao = EncodeDateTime(2024, 3, 15, 8, 9, 10); }},
      {"date alone", R"({"data_atualizacao":"2024-02-29"})",
       [](TProdutoModel& p) { p.Data_atualizacao = EncodeDate(2024, 2, 29); }},
      {"fraction beyond milliseconds cut", R"({"data_atualizacao":"2024-03-15T08:09:10.1239999Z"})",
       [](TProdutoModel& p) { p.Data_atualizacao = EncodeDateTime(2024, 3, 15, 8, 9, 10, 123); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProdutoModel expected;
    // Calling an empty std::function would throw, so the null case skips this step.
    if (c.expected) c.expected(expected);
    EXPECT_EQ(TProdutoModel::FromJson(ParseJsonText(c.json)), expected);
  }
}

TEST(ProdutoJsonTest, WrongValuesNameTheMember) {
  struct Case {
    const char* json;
    const char* inMessage;
  };
  // The integers 2147483648 and -2147483649 lie just one step outside the 32-bit range. 2023 is
  // not a leap year, so 29 February is rejected. When the document itself is not an object there
  // is no member to name, and the message speaks of "objeto" instead.
  const std::vector<Case> cases = {
      {R"({"codigo":"42"})", "\"codigo\""},
      {R"({"codigo":4.5})", "\"codigo\""},
      {R"({"codigo":2147483648})", "\"codigo\""},
      {R"({"pacote":-2147483649})", "\"pacote\""},
      {R"({"ativo":true})", "\"ativo\""},
      {R"({"descricao":12})", "\"descricao\""},
      {R"({"preco":"12.50"})", "\"preco\""},
      {R"({"preco":1e300})", "\"preco\""},
      {R"({"preco":18446744073709551615})", "\"preco\""},
      {R"({"data_atualizacao":"2023-02-29T00:00:00Z"})", "\"data_atualizacao\""},
      {R"({"data_atualizacao":"15/03/2024"})", "\"data_atualizacao\""},
      {R"({"data_atualizacao":"2024-03-15T25:00:00Z"})", "\"data_atualizacao\""},
      {R"({"data_atualizacao":45000})", "\"data_atualizacao\""},
      {R"([{"codigo":1}])", "objeto"},
      {R"("texto")", "objeto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // EXPECT_THROW could not look at the message, so the exception is caught by hand; getting past
    // the call counts as a failure.
    try {
      TProdutoModel::FromJson(ParseJsonText(c.json));
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
    }
  }
  // In a list, the position of the product.
  try {
    // Positions count from one: the bad code is at index 1 and is reported as "Produto 2".
    ProdutosFromJson(ParseJsonText(R"([{"codigo":1},{"codigo":"x"}])"));
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_NE(std::string(e.what()).find("Produto 2"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ProdutosFromJson(ParseJsonText(R"({"codigo":1})")), EConvertError);
}

TEST(ProdutoJsonTest, MoneyThatWouldTravelRoundedIsRefused) {
  TProdutoModel produto;
  produto.Preco = Money(999999999999999);  // 15 digits: exact
  EXPECT_EQ(TProdutoModel::FromJson(ParseJsonText(JsonText(produto.ToJson()))), produto);
  // The limit goes by size: 999999999999999 units still pass, and one unit more is refused. A
  // double keeps any 15 significant decimal digits but not any 16, so larger amounts could come
  // back altered.
  for (std::int64_t units : {1000000000000000LL, -1000000000000001LL, 9223372036854775807LL}) {
    SCOPED_TRACE(units);
    produto.Preco = Money(units);
    EXPECT_THROW(produto.ToJson(), EConvertError);
  }
}

TEST(ProdutoJsonTest, TextsMustBeUtf8AndDocumentsBounded) {
  TProdutoModel produto;
  // In UTF-8 the byte E9 opens a three-byte sequence, and here nothing follows it.
  produto.Descricao = "caf\xE9";  // Latin-1 byte
  EXPECT_THROW(JsonText(produto.ToJson()), EConvertError);
  EXPECT_THROW(ParseJsonText(R"({"codigo":1)"), EConvertError);
  // The document is 12 bytes long: a limit of 5 refuses it, and a limit of exactly 12 lets it
  // through.
  EXPECT_THROW(ParseJsonText(R"({"codigo":1})", 5), EConvertError);
  EXPECT_NO_THROW(ParseJsonText(R"({"codigo":1})", 12));
}

}  // namespace
}  // namespace orv
