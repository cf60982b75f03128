/*
 * Applies the effects of an edit on plain rows: instalment shares, the product link of an imported
 * item, its factor, quantity and unit value, and the balance of a returned quantity.
 * CodigoEmpresaAlterado copies the outcome of BuscaIDProduto, which tries up to three lookups,
 * into the item, and FatorAlterado later reads that IDPRODUTO for its product check. FatorAlterado
 * and QuantidadeAlterada write each other's trigger field, so each acts solely when campo names
 * its own column.
 */
#include "data/modules/erp_field_rules.h"

#include <array>
#include <cstdlib>

#include "data/routines/sql_lines.h"
#include "platform/db/query.h"

namespace orv {
namespace {

constexpr std::string_view kProdutoNaoVinculado = "PRODUTO NÃO VINCULADO";

// Ends inside the WHERE clause, so the conditions appended to it must begin with AND.
constexpr std::array<std::string_view, 4> kProdutoSql = {"SELECT", "  P.CODIGO, P.DESCRICAO",
                                                         "FROM PRODUTOS P", "WHERE P.ATIVO = 1"};
// The code is compared as text, so a supplier code with letters needs no number conversion, and
// "007" does not match product 7.
constexpr std::string_view kPorCodigo =
    "AND ((CAST(P.CODIGO AS VARCHAR(20)) = :CODIGO) OR (P.CODIGOBARRAS = :CODIGO))";
constexpr std::string_view kPorCodigoGerencial =
    "AND ((P.CODIGOGERENCIAL = :CODIGO) OR (P.CODIGOBARRAS = :CODIGO))";
constexpr std::array<std::string_view, 5> kMultiplosCodigosSql = {
    "SELECT", "  P.IDPRODUTO, PP.DESCRICAO", "FROM PRODUTO_CODIGOS P",
    "INNER JOIN PRODUTOS PP ON P.IDPRODUTO = PP.CODIGO", "WHERE P.TEXTOCODIGO = :PARAM"};

// Units divided by a count, to the nearest unit, halves to the even one.
std::int64_t DivideHalfEven(std::int64_t units, std::int64_t count) {
  // The count must not be 0. The quotient is cut toward zero, then moved one away from zero when
  // twice the remainder exceeds the count, or equals it and the quotient is odd: 5 / 2 stays 2, 7
  // / 2 becomes 4, -7 / 2 becomes -4.
  const std::lldiv_t d = std::lldiv(units, count);
  std::int64_t quotient = d.quot;
  const std::int64_t twice = 2 * std::llabs(d.rem);
  const bool negative = (units < 0) != (count < 0);
  if (twice > std::llabs(count) || (twice == std::llabs(count) && quotient % 2 != 0))
    quotient += negative ? -1 : 1;
  return quotient;
}

// The first row's code and description, when the query found a product.
bool Found(db::Query& query, const char* codeField, ProdutoVinculado& result) {
  // On false the result is left untouched, so the caller's defaults of code 0 and empty
  // description survive a miss.
  query.Open();
  if (query.IsEmpty() || query.FieldByName(codeField).IsNull()) return false;
  result.Codigo = static_cast<int>(query.FieldByName(codeField).AsInteger());
  result.Descricao = query.FieldByName("DESCRICAO").AsString();
  return true;
}

bool ProdutoPorCodigo(db::Connection& connection, std::string_view condicao,
                      std::string_view codigo, ProdutoVinculado& result) {
  db::Query query(connection);
  SetSqlLines(query, kProdutoSql);
  query.AddSql(condicao);
  query.ParamByName("CODIGO").SetString(codigo);
  return Found(query, "CODIGO", result);
}

}  // namespace

void Parcela(std::vector<LinhaParcela>& parcelas, int parcela, Currency total) {
  const int n = static_cast<int>(parcelas.size());
  Currency sum;
  Currency share;
  Currency rest;
  for (LinhaParcela& row : parcelas) {
    if (row.PARCELA <= parcela) {
      // Runs for the kept rows first, so rest and share are final before a later row is reached;
      // this is why ascending order matters.
      sum += row.VALOR;
      rest = total - sum;
      // With no later instalment there is nothing to share.
      if (n > parcela) share = Currency::FromUnits(DivideHalfEven(rest.Units(), n - parcela));
    } else if (row.PARCELA == n) {
      // The last row absorbs the rounding. With total 100, four rows and a first value of 0, share
      // is 33.3333: rows 2 and 3 get it and row 4 gets 33.3334.
      row.VALOR = rest;
    } else {
      row.VALOR = share;
      rest -= share;
    }
  }
}

ProdutoVinculado BuscaIDProduto(db::Connection& connection, const TDMConfig& config,
                                std::string_view codigo) {
  const db::Query& empresa = config.fdqConfig;
  ProdutoVinculado result;
  const bool porCodigo = empresa.FieldByName("PROD_ORDEM1").AsInteger() < 2;
  if (ProdutoPorCodigo(connection, porCodigo ? kPorCodigo : kPorCodigoGerencial, codigo, result))
    return result;
  // With this setting the search ends here. A miss returns code 0 with an empty description, so
  // the item keeps its own text instead of the marker set below.
  if (empresa.FieldByName("PROD_UTILIZAMULTIPLOSCODIGO").AsInteger() == 1) {
    db::Query query(connection);
    SetSqlLines(query, kMultiplosCodigosSql);
    query.ParamByName("PARAM").SetString(codigo);
    Found(query, "IDPRODUTO", result);
    return result;
  }
  // Gives a product its chance by CODIGO when the first search went by CODIGOGERENCIAL.
  if (!ProdutoPorCodigo(connection, kPorCodigo, codigo, result)) {
    result.Codigo = 0;
    result.Descricao = kProdutoNaoVinculado;
  }
  return result;
}

void CodigoEmpresaAlterado(ItemXML& item, db::Connection& connection, const TDMConfig& config) {
  const ProdutoVinculado produto = BuscaIDProduto(connection, config, item.CODIGOEMPRESA);
  item.IDPRODUTO = produto.Codigo;
  if (!produto.Descricao.empty()) item.DESCRICAO = produto.Descricao;
}

void FatorAlterado(ItemXML& item, std::string_view campo, db::Connection& connection,
                   MessageDialogs& mensagens) {
  if (campo != "FATOR" || item.FATOR <= 0) return;
  try {
    db::Query query(connection);
    query.SetSql("SELECT PRODUTOS.FATORCONVERSAO FROM PRODUTOS WHERE PRODUTOS.CODIGO = :IDPRODUTO");
    query.ParamByName("IDPRODUTO").SetInteger(item.IDPRODUTO);
    query.Open();
    // Asks only when both factors differ from 1, since the conversion would then be applied twice.
    if (!query.IsEmpty() && query.Fields(0).AsFloat() != 1 && item.FATOR != 1) {
      const int resposta = mensagens.Exibe(
          eMSG::MSG_CONF,
          "Não é possível utilizar fator em 2 lugares. Deseja remover o fator do cadastro de "
          "produtos?",
          {}, "Produto : " + item.CODIGOEMPRESA + " - " + item.DESCRICAO);
      if (resposta == kMsgSim) {
        query.SetSql(
            "UPDATE PRODUTOS SET PRODUTOS.FATORCONVERSAO = 1 WHERE PRODUTOS.CODIGO = :IDPRODUTO");
        query.Execute();
      } else {
        item.FATOR = 1;
      }
    }
  } catch (const db::DbError&) {
    // The check is a courtesy; the item's own values follow below.
  }
  // With an original quantity of 10, factor 12 and total 240, the quantity becomes 120 and the
  // unit value 2. A zero quantity keeps the old unit value.
  item.QUANTIDADE = item.QUANTIDADEORIGINAL * item.FATOR;
  if (item.QUANTIDADE != 0) item.VALORUNITARIO = item.VALORTOTAL / item.QUANTIDADE;
}

void QuantidadeAlterada(ItemXML& item, std::string_view campo, std::string_view tipoNF) {
  if (campo != "QUANTIDADE") return;
  // Comes before the devolution test, so it holds for those imports too, and it keeps the division
  // below from a zero divisor.
  if (item.QUANTIDADE == 0) item.QUANTIDADE = 1;
  if (tipoNF == "DE" || tipoNF == "DS") return;
  item.VALORUNITARIO = item.VALORTOTAL / item.QUANTIDADE;
  if (item.QUANTIDADEORIGINAL != 0) item.FATOR = item.QUANTIDADE / item.QUANTIDADEORIGINAL;
}

void QuantidadeDevolvidaAlterada(ControleDevolucao& linha) {
  // With a previous quantity of 10, entering 3 leaves a balance of 7, while 12 or -1 is put back
  // to 10.
  if (linha.QUANTIDADE <= linha.QUANTIDADEANTERIOR && linha.QUANTIDADE >= 0)
    linha.QUANTIDADESALDO = linha.QUANTIDADEANTERIOR - linha.QUANTIDADE;
  else
    linha.QUANTIDADE = linha.QUANTIDADEANTERIOR;
}

}  // namespace orv
