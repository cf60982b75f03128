#pragma once

// Rules the NF-e data-set module attaches to data sets of the shared ERP's invoice, sale-order
// and purchase-import screens. This program opens none of those screens; the rules work on plain
// rows so that a screen can apply them.

#include <string>
#include <string_view>
#include <vector>

#include "data/modules/config_module.h"
#include "data/routines/message_dialogs.h"
#include "dfe/text/currency.h"
#include "platform/db/connection.h"

namespace orv {

// An instalment row of an invoice or sale order.
struct LinhaParcela {
  int PARCELA = 0;
  Currency VALOR;
};

// After instalment `parcela` was edited: the instalments up to it keep their values, the rest of
// the total is shared evenly (to four decimals, halves to even) among the later ones and the last
// one takes what is left. Rows in ascending PARCELA, numbered 1 to n. Editing the last instalment
// leaves every row as it is.
void Parcela(std::vector<LinhaParcela>& parcelas, int parcela, Currency total);

struct ProdutoVinculado {
  int Codigo = 0;         // 0: none found
  std::string Descricao;  // empty: the item keeps its description
};

// The active product of a supplier's code: by code (or management code, by the company's
// PROD_ORDEM1) or bar code, then by the product's extra codes when PROD_UTILIZAMULTIPLOSCODIGO
// is 1, then by code or bar code; none: code 0 and "PRODUTO NÃO VINCULADO".
ProdutoVinculado BuscaIDProduto(db::Connection& connection, const TDMConfig& config,
                                std::string_view codigo);

// A row of the purchase-XML import items.
struct ItemXML {
  std::string CODIGOEMPRESA;
  int IDPRODUTO = 0;
  std::string DESCRICAO;
  double FATOR = 1;
  double QUANTIDADE = 0;
  double QUANTIDADEORIGINAL = 0;
  double VALORTOTAL = 0;
  double VALORUNITARIO = 0;
};

// CODIGOEMPRESA changed: links the product (IDPRODUTO, DESCRICAO).
void CodigoEmpresaAlterado(ItemXML& item, db::Connection& connection, const TDMConfig& config);
// FATOR changed while the column being edited is "FATOR": a factor kept on the product too is
// offered for removal there (MSG_CONF; otherwise the item's factor goes back to 1), then the
// quantity and unit value follow the factor. Database errors of the product check are ignored.
void FatorAlterado(ItemXML& item, std::string_view campo, db::Connection& connection,
                   MessageDialogs& mensagens);
// QUANTIDADE changed while the column being edited is "QUANTIDADE": 0 becomes 1; unless the
// import is a devolution ("DE", "DS") the unit value and the factor follow the quantity.
void QuantidadeAlterada(ItemXML& item, std::string_view campo, std::string_view tipoNF);

// A row of the devolution control.
struct ControleDevolucao {
  double QUANTIDADE = 0;
  double QUANTIDADEANTERIOR = 0;
  double QUANTIDADESALDO = 0;
};

// QUANTIDADE changed: within 0 .. QUANTIDADEANTERIOR it sets the balance, otherwise it goes back
// to QUANTIDADEANTERIOR.
void QuantidadeDevolvidaAlterada(ControleDevolucao& linha);

}  // namespace orv
