#pragma once

// What report templates may use besides their data: the program's variables (VORN_...) and the
// fourteen script functions of the category "ORVALIA". Nothing here prepares or renders a report;
// the functions are handed to the report engine's registry, which calls them by name.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/text/currency.h"
#include "platform/db/query.h"
#include "platform/report/functions.h"
#include "platform/report/report.h"
#include "platform/report/value.h"

namespace orv {

inline constexpr std::string_view kCategoriaFuncoes = "ORVALIA";

// Interest on `valor` over `dias` days at the monthly rate of the first JUROS row (TAXA, percent),
// all in four-decimal arithmetic with halves to even: daily rate = TAXA / 100 / 30 (each step
// rounded). With CONFIG.FIN_JUROSSIMPLES (of `fdqConfig`) not 0, (valor x rate) x dias; otherwise
// valor x rate once per started day. No days or no JUROS row: 0 (no days: without reading the
// database). Reads JUROS with a query of its own; database failures are raised.
Currency CALCJUROS(db::Connection& connection, const db::Query& fdqConfig, Currency valor,
                   Currency dias);

// The fourteen script functions. CALCJUROS and BuscaEstoque reach the database through the
// sources given; the others are the utility routines.
class FuncoesRelatorio {
 public:
  struct Fontes {
    std::function<Currency(Currency valor, Currency dias)> CALCJUROS;
    std::function<Currency(std::int64_t idProduto)> BuscaEstoque;
  };

  explicit FuncoesRelatorio(Fontes fontes);

  // The script's call: the upper-cased name picks the function, the parameters are taken first
  // to last (missing ones as empty). A name of no function gives nothing. Failures of the
  // routines are raised to the engine.
  std::optional<report::Value> frxRelatorioUserFunction(
      std::string_view metodo, std::span<const report::Value> parametros) const;

  // Adds the declarations, in their order, to the registry under the category "ORVALIA"; each
  // entry answers through frxRelatorioUserFunction and keeps the sources alive.
  void Registra(report::FunctionRegistry& registro) const;

  // The declarations as the templates see them.
  static std::span<const std::string_view> Declaracoes();

 private:
  std::shared_ptr<const Fontes> fontes_;
};

struct VariavelRelatorio {
  std::string nome;
  report::Value valor;
};

// What the main window contributes to the report variables.
struct JanelaPrincipalRelatorio {
  int EmpresaLogada = 0;
  int IDFuncionario = 0;
  int LocalEstoque = 0;
};

// The report variables: with the main window VORN_IDEMPRESA, VORN_IDUSUARIO, VORN_IDLOCALESTOQUE,
// VORN_RELATORIOS (the base folder's "Relatorios/", as it exists on disk) and VORN_LOGOEMPRESA;
// always VORN_CHAVEPIX, the first active PIX key of BANCO_PIX or an empty text. Database failures
// are raised.
std::vector<VariavelRelatorio> VariaveisRelatorio(db::Connection& connection,
                                                  const JanelaPrincipalRelatorio* janela,
                                                  std::string_view base, std::string_view logo);

// Clears the report (template, variables, functions) and declares the variables and functions.
void DeclaraNoRelatorio(report::Report& relatorio, std::span<const VariavelRelatorio> variaveis,
                        const FuncoesRelatorio& funcoes);

}  // namespace orv
