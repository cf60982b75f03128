// Report variables and script functions: dispatch by name, registration in the engine's registry,
// a template that uses them, and the interest of CALCJUROS against a database.

#include "data/reports/report_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "data/routines/pix.h"
#include "dfe/config/report_formats.h"
#include "dfe/time/date_time.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

using report::Value;
using test::TempDir;

// Takes the place of the two report functions that need a data source. Each callback records its
// arguments and returns a fixed amount in units of 1/10,000: 123456 is 12.3456 and 125000 is 12.5.
// The callbacks capture this, so the object must stay in place and outlive the FuncoesRelatorio
// and any registry entry or report built from it.
struct FakeSources {
  std::vector<std::pair<Currency, Currency>> juros;
  std::vector<std::int64_t> estoque;
  FuncoesRelatorio Funcoes() {
    FuncoesRelatorio::Fontes f;
    f.CALCJUROS = [this](Currency a, Currency n) {
      juros.emplace_back(a, n);
      return Currency::FromUnits(123456);
    };
    f.BuscaEstoque = [this](std::int64_t id) {
      estoque.push_back(id);
      return Currency::FromUnits(125000);
    };
    return FuncoesRelatorio(std::move(f));
  }
};

std::string Show(const std::optional<Value>& v) {
  if (!v) return "<none>";
  static const BrazilianReportFormats formats;
  return v->IsText() ? v->TextRef() : v->DisplayText(formats);
}

// Calls frxRelatorioUserFunction directly, without registry or template, with names in mixed case
// to show that case does not matter.
TEST(ReportScriptTest, CallsAreDispatchedByTheUpperCasedName) {
  FakeSources sources;
  const FuncoesRelatorio funcoes = sources.Funcoes();
  const double marco5 = EncodeDate(2026, 3, 5);
  struct Case {
    const char* metodo;
    std::vector<Value> parametros;
    std::string esperado;
  };
  // The rows also fix how parameters are read. The second parameter of NomeMes picks the short
  // name when 1 ("Mar") and the full one when 0 ("Março"). QuotedString doubles inner quotes and
  // still puts quotes round an empty text. An unknown or empty name gives no value instead of
  // raising.
  const std::vector<Case> cases = {
      {"sonumeros", {Value::Text("a1-b2")}, "12"},
      {"SoNumeros", {Value::Text("(41) 3333")}, "413333"},
      {"SONUMEROS", {Value::Number(12.5)}, "125"},  // a number read as its text
      {"SONUMEROS", {}, ""},                        // a missing parameter reads as empty
      {"TiraPonto", {Value::Text("1.234.5")}, "12345"},
      {"tiraponto", {Value::Text("")}, "0"},
      {"ValorExtenso", {Value::Number(1500.5)}, "UM MIL, QUINHENTOS REAIS E CINQUENTA CENTAVOS"},
      {"formatarcpfcnpj", {Value::Text("11222333000181")}, "11.222.333/0001-81"},
      {"FORMATAFONE", {Value::Text("4133334444")}, "(41) 3333-4444"},
      {"NomeMes", {Value::DateTime(marco5), Value::Number(1)}, "Mar"},
      {"nomemes", {Value::DateTime(marco5), Value::Number(0)}, "Março"},
      {"DataExtenso", {Value::DateTime(marco5)}, "5 de Março de 2026"},
      {"strdatetosqldate", {Value::Text("05/03/2026")}, "05.03.2026"},
      {"FormatValorPix", {Value::Text("10,50")}, "10.50"},
      {"QuotedString", {Value::Text("O'Brien")}, "'O''Brien'"},
      {"quotedstring", {Value::Text("a")}, "'a'"},
      {"QUOTEDSTRING", {Value::Text("")}, "''"},
      {"CalcJuros", {Value::Number(100.5), Value::Number(3)}, "12,3456"},
      {"buscaestoque", {Value::Number(5)}, "12,5"},
      {"Soma", {Value::Number(1)}, "<none>"},
      {"", {}, "<none>"},
  };
  // The name and parameters go in exactly as written in the row, so any change of case has to
  // happen inside the dispatcher.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metodo);
    EXPECT_EQ(Show(funcoes.frxRelatorioUserFunction(c.metodo, c.parametros)), c.esperado);
  }
  // One table row calls CalcJuros, so exactly one pair is recorded. The parameter 100.5 arrives as
  // 1005000 units and 3 as the whole amount 3, which shows that amount and days are not swapped on
  // the way.
  ASSERT_EQ(sources.juros.size(), 1u);
  EXPECT_EQ(sources.juros[0].first, Currency::FromUnits(1005000));
  EXPECT_EQ(sources.juros[0].second, Currency::FromInt(3));
  EXPECT_EQ(sources.estoque, std::vector<std::int64_t>{5});

  // The six texts of the PIX payload go in their order.
  const std::vector<Value> pix = {Value::Text("10.50"),    Value::Text("chave@pix"),
                                  Value::Text("LOJA"),     Value::Text("Pedido 7"),
                                  Value::Text("CURITIBA"), Value::Text("TX1")};
  // The expected text comes from GetPayLoadStatic itself, so this checks that the six parameters
  // are passed on in order, not what the payload contains. Six different texts make any swap
  // visible.
  EXPECT_EQ(Show(funcoes.frxRelatorioUserFunction("getpayloadstatic", pix)),
            GetPayLoadStatic("10.50", "chave@pix", "LOJA", "Pedido 7", "CURITIBA", "TX1"));
}

// Registers the functions next to a foreign entry, then looks them up and calls them through the
// registry alone.
TEST(ReportScriptTest, TheFourteenDeclarationsGoToTheEnginesRegistry) {
  FakeSources sources;
  report::FunctionRegistry registry;
  registry.Add("function OUTRA(s: String) : String", "OUTRAS",
               [](std::span<const Value>) { return Value::Text("x"); });
  {
    // The inner scope destroys funcoes before any entry is called, so an entry that pointed back
    // to it would dangle. The object sources must stay outside this scope, because the callbacks
    // still refer to it.
    const FuncoesRelatorio funcoes = sources.Funcoes();
    funcoes.Registra(registry);
  }  // the entries keep what they need
  // Each declaration is registered under its name, SONUMEROS and SoNumeros being one name.
  ASSERT_EQ(FuncoesRelatorio::Declaracoes().size(), 14u);
  for (std::string_view declaracao : FuncoesRelatorio::Declaracoes()) {
    SCOPED_TRACE(declaracao);
    // Takes the function's name out of its declaration: the last word before the first
    // parenthesis. "function SoNumeros(Texto: String): String;" is cut to "function SoNumeros",
    // and what follows its last blank is "SoNumeros".
    const std::string_view antes = declaracao.substr(0, declaracao.find('('));
    const std::string nome(antes.substr(antes.rfind(' ') + 1));
    const report::FunctionEntry* entry = registry.Find(nome);
    ASSERT_NE(entry, nullptr);
    // The SONUMEROS declaration is left out of the comparison because the shared entry carries the
    // text of the SoNumeros one, as checked further down.
    if (nome != "SONUMEROS") {
      EXPECT_EQ(entry->declaration, declaracao);
    }
  }
  // SONUMEROS and SoNumeros are one name: 13 entries of ours beside the other one.
  ASSERT_EQ(registry.Entries().size(), 14u);
  // The foreign entry keeps its own category, so it is skipped; the others must all be filed under
  // ORVALIA.
  for (const report::FunctionEntry& e : registry.Entries()) {
    if (e.name == "OUTRA") continue;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.category, "ORVALIA");
  }
  EXPECT_EQ(registry.Find("sonumeros")->declaration, "function SoNumeros(Texto: String): String;");
  EXPECT_EQ(registry.Find("buscaestoque")->declaration,
            "Function BuscaEstoque(IDProduto: Integer): Currency;");
  EXPECT_EQ(registry.Find("GETPAYLOADSTATIC")->parameterCount, 6u);
  const Value texto[] = {Value::Text("x'y")};
  // Calls through the entry after funcoes is gone: the inner quote is doubled and the whole text
  // quoted.
  EXPECT_EQ(registry.Find("quotedstring")->call(texto).TextRef(), "'x''y'");
  const Value id[] = {Value::Number(9)};
  // The fixed 125000 units come back as the number 12.5, and the recorded id 9 proves that the
  // call reached the callback.
  EXPECT_EQ(registry.Find("BUSCAESTOQUE")->call(id).AsNumber(), 12.5);
  EXPECT_EQ(sources.estoque, std::vector<std::int64_t>{9});
}

// Follows the variables from the database to the printed text. The inactive PIX key has the lower
// ID and both keys have blanks around them, so the expected value shows that the active row is
// chosen and its key trimmed.
TEST(ReportScriptTest, VariablesAndFunctionsReachATemplate) {
  TempDir dir;
  db::Connection connection(test::CompanyParams(
      dir, "empresa.fdb",
      "INSERT INTO BANCO_PIX (ID, CHAVEPIX, ATIVO) VALUES (1, ' inativa ', 0);\n"
      "INSERT INTO BANCO_PIX (ID, CHAVEPIX, ATIVO) VALUES (2, ' loja@pix.com ', 1);\nCOMMIT;\n"));
  // The folder has to exist before the variables are built, since VORN_RELATORIOS is expected with
  // the spelling found on disk.
  std::filesystem::create_directories(dir.File("base/relatorios"));

  // Without the main window only the PIX key.
  std::vector<VariavelRelatorio> variaveis =
      VariaveisRelatorio(connection, nullptr, dir.File("base"), "");
  ASSERT_EQ(variaveis.size(), 1u);
  EXPECT_EQ(variaveis[0].nome, "VORN_CHAVEPIX");
  EXPECT_EQ(variaveis[0].valor.TextRef(), "loja@pix.com");

  const JanelaPrincipalRelatorio janela{1, 7, 3};
  variaveis = VariaveisRelatorio(connection, &janela, dir.File("base"), "/logo.png");
  std::vector<std::string> nomes;
  for (const VariavelRelatorio& v : variaveis) nomes.push_back(v.nome);
  // The order is part of the expectation, and the checks by index below rely on it: index 1 is the
  // user, 3 the reports folder and 4 the logo.
  EXPECT_EQ(nomes,
            (std::vector<std::string>{"VORN_IDEMPRESA", "VORN_IDUSUARIO", "VORN_IDLOCALESTOQUE",
                                      "VORN_RELATORIOS", "VORN_LOGOEMPRESA", "VORN_CHAVEPIX"}));
  EXPECT_EQ(variaveis[1].valor.AsNumber(), 7);
  EXPECT_EQ(variaveis[3].valor.TextRef(), dir.File("base/relatorios/"));  // as it exists
  EXPECT_EQ(variaveis[4].valor.TextRef(), "/logo.png");

  FakeSources sources;
  BrazilianReportFormats formats;
  report::Report relatorio(formats);
  relatorio.SetVariable("ANTIGA", Value::Text("some"));
  // The functions are passed as a temporary, so the report must keep what it needs from them,
  // while sources has to live until Prepare has run.
  DeclaraNoRelatorio(relatorio, variaveis, sources.Funcoes());
  // The memo mixes a function applied to a variable, one applied to a literal, and arithmetic on a
  // variable: user 7 + 45000 = 45007, a date in March. Inside the XML attribute the angle brackets
  // round a variable name must be written as entities.
  relatorio.LoadFromText(
      "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Top=\"0\" "
      "Height=\"40\"><TfrxMemoView Name=\"M\" Width=\"400\" Height=\"20\" "
      "Text=\"[quotedstring(&lt;VORN_CHAVEPIX&gt;)] [SONUMEROS('a1b2')] "
      "[NomeMes(&lt;VORN_IDUSUARIO&gt; + 45000, 0)]\"/></TfrxReportTitle></TfrxReportPage>"
      "</TfrxReport>");
  ASSERT_TRUE(relatorio.Prepare());
  std::vector<std::string> textos;
  // Page items are a variant, so only those holding a TextItem are collected.
  for (const auto& item : relatorio.Pages()[0].items)
    if (const auto* t = std::get_if<report::TextItem>(&item)) textos.push_back(TextOf(*t));
  // 45007 is 2023-03-22.
  EXPECT_EQ(textos, std::vector<std::string>{"'loja@pix.com' 12 Março"});
}

// Checks the interest to the last unit of 1/10,000, since each intermediate step is rounded and
// the order of the steps changes the result.
TEST(CalcJurosTest, FourDecimalsWithHalvesToEvenSimpleAndPerStartedDay) {
  const test::SharedCompanyDatabase database("");
  db::Connection connection(database.Params());
  struct Case {
    const char* name;
    const char* taxa;                    // SQL value of JUROS.TAXA
    int simples;                         // CONFIG.FIN_JUROSSIMPLES
    std::int64_t valor, dias, esperado;  // units of 1/10,000
  };
  // First row: 3 / 100 = 0.03, / 30 = 0.001 a day, x 10 days x 1000 = 10, or 100000 units. In the
  // per-day mode each day's interest is rounded before adding: 2.5 x 0.0005 = 0.00125 becomes
  // 0.0012, and three days give 0.0036, or 36 units, with no interest on interest. A fraction of a
  // day counts as a whole one, so 2.0001 days at 0.0005 give 15 units.
  const Case cases[] = {
      {"3% a month, 10 days", "3", 1, 10000000, 100000, 100000},
      {"daily rate 0.00025 becomes 0.0002", "0.75", 1, 10000000, 100000, 20000},
      {"0.00125 becomes 0.0012", "1.5", 1, 25000, 10000, 12},
      {"0.00075 becomes 0.0008", "1.5", 1, 15000, 10000, 8},
      {"interest x days 0.00025 becomes 0.0002", "1.5", 1, 10000, 5000, 2},
      // 0.445 / 100 = 0.00445 -> 0.0044 (not 0.0045); / 30 -> 0.0001 (not 0.0002).
      {"monthly rate / 100 ties to even", "0.445", 1, 10000000, 10000, 1000},
      {"negative amount", "3", 1, -1000000, 100000, -10000},
      {"per started day: half a day counts once", "1.5", 0, 10000, 5000, 5},
      {"per started day: three days", "1.5", 0, 25000, 30000, 36},
      {"per started day: a little over two days", "1.5", 0, 10000, 20001, 15},
      {"no rate", "NULL", 1, 10000000, 100000, 0},
      {"no days", "3", 1, 10000000, 0, 0},
      {"negative days", "3", 0, 10000000, -10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db::Query update(connection);
    // The rate is pasted in as SQL text so that a row can also set it to NULL.
    update.SetSql(std::string("UPDATE JUROS SET TAXA = ") + c.taxa);
    update.Execute();
    update.SetSql("UPDATE CONFIG SET FIN_JUROSSIMPLES = " + std::to_string(c.simples));
    update.Execute();
    // Opened only after both updates, so that the row handed to CALCJUROS carries this case's
    // FIN_JUROSSIMPLES.
    db::Query config(connection);
    config.SetSql("SELECT * FROM CONFIG WHERE ID = 1");
    config.Open();
    EXPECT_EQ(
        CALCJUROS(connection, config, Currency::FromUnits(c.valor), Currency::FromUnits(c.dias)),
        Currency::FromUnits(c.esperado));
  }

  // With no row in JUROS there is no rate, and the interest is zero rather than an error.
  db::Query update(connection);
  update.SetSql("DELETE FROM JUROS");
  update.Execute();
  db::Query config(connection);
  config.SetSql("SELECT * FROM CONFIG WHERE ID = 1");
  config.Open();
  EXPECT_EQ(CALCJUROS(connection, config, Currency::FromInt(100), Currency::FromInt(3)),
            Currency());

  // No days: no database read at all.
  db::Connection broken(database.Missing());
  // The config row was read over the working connection, so only the rate lookup can touch the
  // broken one. Zero days return before that lookup; one day reaches it and raises DbError, which
  // proves that the connection really fails.
  EXPECT_EQ(CALCJUROS(broken, config, Currency::FromInt(100), Currency()), Currency());
  EXPECT_THROW(CALCJUROS(broken, config, Currency::FromInt(100), Currency::FromInt(1)),
               db::DbError);
}

}  // namespace
}  // namespace orv
