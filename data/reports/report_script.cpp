/*
 * Supplies report scripts with callable functions and variables. A call comes in through
 * frxRelatorioUserFunction or through a callback that Registra placed in the registry, and both
 * end in Despacha, which finds the name in kFuncoes. The callbacks share ownership of the Fontes,
 * so they may outlive the FuncoesRelatorio that registered them. DeclaraNoRelatorio loads a report
 * with these functions and with the values VariaveisRelatorio gathered. Money is computed in whole
 * ten-thousandths, and a result out of range raises EConvertError.
 */
#include "data/reports/report_script.h"

#include <array>
#include <cmath>

#include "data/routines/in_words.h"
#include "data/routines/pix.h"
#include "data/routines/program_globals.h"
#include "data/routines/text_routines.h"
#include "dfe/config/report_formats.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "platform/path_case.h"

namespace orv {
namespace {

// ---- Four-decimal arithmetic, halves to even ----

std::int64_t DivideHalfEven(__int128 numerator, __int128 denominator) {
  // The denominator must be positive. Division truncates toward zero, so rounding steps away from
  // zero: 25/10 stays 2 because 2 is even, 35/10 becomes 4 and -35/10 becomes -4. The step takes
  // its sign from the numerator because the quotient may be 0, as in -7/10, which gives -1.
  __int128 quotient = numerator / denominator;
  const __int128 remainder = numerator % denominator;
  const __int128 twice = 2 * (remainder < 0 ? -remainder : remainder);
  if (twice > denominator || (twice == denominator && quotient % 2 != 0))
    quotient += numerator < 0 ? -1 : 1;
  if (quotient > INT64_MAX || quotient < INT64_MIN)
    throw EConvertError("Valor fora do intervalo de moeda");
  return static_cast<std::int64_t>(quotient);
}

// The product of two four-decimal values has eight decimals, and dividing by 10000 restores four.
// For 1.5 × 0.0333, 15000 × 333 / 10000 = 499.5, which rounds to 500, or 0.0500. The operand is
// widened first so that the product cannot overflow 64 bits.
Currency Multiply(Currency a, Currency b) {
  return Currency::FromUnits(DivideHalfEven(static_cast<__int128>(a.Units()) * b.Units(), 10000));
}

Currency Divide(Currency a, int divisor) {
  return Currency::FromUnits(DivideHalfEven(a.Units(), divisor));
}

// ---- Script functions ----

const BrazilianReportFormats& Formatos() {
  // Built at the first use and shared by all later calls.
  static const BrazilianReportFormats formats;
  return formats;
}

// The call's parameters; a missing one reads as empty.
class Parametros {
 public:
  // Keeps a view of the arguments, not a copy, so the object must not outlive the call it serves.
  explicit Parametros(std::span<const report::Value> values) : values_(values) {}
  std::string Texto(std::size_t i) const {
    return i < values_.size() ? values_[i].AsText(Formatos()) : std::string();
  }
  double Numero(std::size_t i) const { return i < values_.size() ? values_[i].AsNumber() : 0; }
  Currency Moeda(std::size_t i) const { return Currency::FromDouble(Numero(i)); }

 private:
  std::span<const report::Value> values_;
};

using Fontes = FuncoesRelatorio::Fontes;
using Chamada = report::Value (*)(const Fontes&, const Parametros&);

report::Value Texto(std::string text) {
  return report::Value::Text(std::move(text));
}

report::Value Moeda(Currency value) {
  return report::Value::Number(value.ToDouble());
}

// The lambdas capture nothing, which lets them convert to plain function pointers in a constexpr
// table; whatever state they need arrives through Fontes.
struct Funcao {
  std::string_view nome;  // upper case
  Chamada chama;
};

// Despacha converts only the incoming name to upper case, so an entry written here in mixed case
// would never match.
constexpr std::array<Funcao, 13> kFuncoes = {{
    {"SONUMEROS", [](const Fontes&, const Parametros& p) { return Texto(SoNumeros(p.Texto(0))); }},
    {"TIRAPONTO", [](const Fontes&, const Parametros& p) { return Texto(TIRAPONTO(p.Texto(0))); }},
    {"VALOREXTENSO",
     [](const Fontes&, const Parametros& p) { return Texto(VALOREXTENSO(p.Numero(0), true)); }},
    {"FORMATARCPFCNPJ",
     [](const Fontes&, const Parametros& p) { return Texto(FormatarCPFCNPJ(p.Texto(0))); }},
    {"FORMATAFONE",
     [](const Fontes&, const Parametros& p) { return Texto(FormataFone(p.Texto(0))); }},
    {"NOMEMES",
     [](const Fontes&, const Parametros& p) {
       int ano = 0, mes = 0, dia = 0;
       DecodeDate(p.Numero(0), ano, mes, dia);
       // The flag arrives as a number and is truncated first: 0.9 counts as off, 1.5 as on.
       return Texto(NOMEMES(mes, std::trunc(p.Numero(1)) != 0));
     }},
    {"CALCJUROS",
     [](const Fontes& f, const Parametros& p) {
       // The source may be unset when there is no database; the test gives the script a readable
       // error instead of an empty function call.
       if (!f.CALCJUROS) throw std::runtime_error("CALCJUROS sem banco de dados");
       return Moeda(f.CALCJUROS(p.Moeda(0), p.Moeda(1)));
     }},
    {"DATAEXTENSO",
     [](const Fontes&, const Parametros& p) { return Texto(DATAEXTENSO(p.Numero(0))); }},
    {"STRDATETOSQLDATE",
     [](const Fontes&, const Parametros& p) { return Texto(StrDateToSQLDate(p.Texto(0))); }},
    {"GETPAYLOADSTATIC",
     [](const Fontes&, const Parametros& p) {
       // The positions follow the parameter order of the GetPayLoadStatic declaration below; the
       // two must change together.
       return Texto(GetPayLoadStatic(p.Texto(0), p.Texto(1), p.Texto(2), p.Texto(3), p.Texto(4),
                                     p.Texto(5)));
     }},
    {"FORMATVALORPIX",
     [](const Fontes&, const Parametros& p) { return Texto(FormatValorPix(p.Texto(0))); }},
    {"BUSCAESTOQUE",
     [](const Fontes& f, const Parametros& p) {
       if (!f.BuscaEstoque) throw std::runtime_error("BuscaEstoque sem banco de dados");
       // Script numbers come as floating point, so the product id loses any fraction: 12.9 looks
       // up 12.
       return Moeda(f.BuscaEstoque(static_cast<std::int64_t>(std::trunc(p.Numero(0)))));
     }},
    {"QUOTEDSTRING",
     [](const Fontes&, const Parametros& p) { return Texto(QuotedString(p.Texto(0))); }},
}};

// Fourteen declarations serve thirteen table entries, because SONUMEROS and SoNumeros reach the
// same one. A new function needs an entry in both arrays, with their sizes raised to match.
constexpr std::array<std::string_view, 14> kDeclaracoes = {
    "function SONUMEROS(s: String) : String",
    "function TIRAPONTO(s: String) : String",
    "function VALOREXTENSO(s: Double) : String",
    "function FormatarCPFCNPJ(s: String) : String",
    "function FormataFone(s: String) : String",
    "function NOMEMES(s: Double; i: Integer) : String",
    "function CALCJUROS(s: Currency; i: Currency) : Currency",
    "function DATAEXTENSO(s: TDateTime) : String",
    "function StrDateToSQLDate(varData : String) : String",
    "function GetPayLoadStatic(Valor, ChavePix, NomeRazao, Descricao, Cidade, TXID : String) : "
    "String",
    "function FormatValorPix(Valor : String) : String",
    "function SoNumeros(Texto: String): String;",
    "Function BuscaEstoque(IDProduto: Integer): Currency;",
    "function QuotedString(const S: string): string",
};

// An empty optional means the name is unknown, which differs from a function that returned an
// empty value. Exceptions from the functions pass through to the caller.
std::optional<report::Value> Despacha(const Fontes& fontes, std::string_view metodo,
                                      std::span<const report::Value> parametros) {
  const std::string nome = UpperAscii(metodo);
  for (const Funcao& f : kFuncoes)
    if (f.nome == nome) return f.chama(fontes, Parametros(parametros));
  return std::nullopt;
}

// "function NAME(" -> NAME.
std::string_view NomeDaDeclaracao(std::string_view declaracao) {
  // For "function NOMEMES(s: Double; i: Integer) : String" the cut at the first parenthesis leaves
  // "function NOMEMES", and the text after its last space is the name. The result is a view into
  // the argument.
  const std::size_t abre = declaracao.find('(');
  std::string_view antes = declaracao.substr(0, abre);
  while (!antes.empty() && antes.back() == ' ') antes.remove_suffix(1);
  return antes.substr(antes.rfind(' ') + 1);
}

}  // namespace

Currency CALCJUROS(db::Connection& connection, const db::Query& fdqConfig, Currency valor,
                   Currency dias) {
  // Zero or negative days earn nothing and skip the query; the rounding up of days further down
  // relies on a positive count.
  if (dias <= Currency()) return Currency();
  db::Query juros(connection);
  juros.SetSql("SELECT * FROM JUROS");
  juros.Open();
  if (juros.Eof()) return Currency();
  const Currency taxa = juros.FieldByName("TAXA").AsCurrency<Currency>();
  juros.Close();
  // Each step rounds to four decimals, so the order of the operations shapes the result: a rate of
  // 1 gives 0.0003 a day, and 1000 then earns 0.3000, not 0.3333.
  const Currency diaria = Divide(Divide(taxa, 100), 30);
  const Currency porDia = Multiply(valor, diaria);
  // Only this branch counts a fraction of a day. Below, adding 9999 units before the division
  // rounds up: 1.0000 day stays 1, while 1.0001 becomes 2.
  if (fdqConfig.FieldByName("FIN_JUROSSIMPLES").AsInteger() != 0) return Multiply(porDia, dias);
  // Once per started day.
  const std::int64_t diasIniciados = (dias.Units() + 9999) / 10000;
  std::int64_t total = 0;
  // The day count is a whole number, not four-decimal units, so the product needs no rescaling,
  // only an overflow check.
  if (__builtin_mul_overflow(porDia.Units(), diasIniciados, &total))
    throw EConvertError("Valor fora do intervalo de moeda");
  return Currency::FromUnits(total);
}

FuncoesRelatorio::FuncoesRelatorio(Fontes fontes)
    : fontes_(std::make_shared<const Fontes>(std::move(fontes))) {}

std::optional<report::Value> FuncoesRelatorio::frxRelatorioUserFunction(
    std::string_view metodo, std::span<const report::Value> parametros) const {
  return Despacha(*fontes_, metodo, parametros);
}

void FuncoesRelatorio::Registra(report::FunctionRegistry& registro) const {
  for (std::string_view declaracao : kDeclaracoes) {
    registro.Add(declaracao, kCategoriaFuncoes,
                 [fontes = fontes_, nome = std::string(NomeDaDeclaracao(declaracao))](
                     std::span<const report::Value> args) {
                   // Every name declared now has an entry in kFuncoes; the empty value would
                   // answer only for one added to kDeclaracoes alone.
                   return Despacha(*fontes, nome, args).value_or(report::Value());
                 });
  }
}

std::span<const std::string_view> FuncoesRelatorio::Declaracoes() {
  return kDeclaracoes;
}

// Without a main window the first five variables are left out, while VORN_CHAVEPIX is still
// declared.
std::vector<VariavelRelatorio> VariaveisRelatorio(db::Connection& connection,
                                                  const JanelaPrincipalRelatorio* janela,
                                                  std::string_view base, std::string_view logo) {
  std::vector<VariavelRelatorio> variaveis;
  if (janela != nullptr) {
    std::string relatorios = ResolvePathCase(JoinPath(base, "Relatorios"));
    // Both branches end in a slash, so a script can append a file name directly. The spelling
    // found on disk is preferred to the default one.
    relatorios = relatorios.empty() ? JoinPath(base, "Relatorios/") : relatorios + "/";
    variaveis.push_back({"VORN_IDEMPRESA", report::Value::Number(janela->EmpresaLogada)});
    variaveis.push_back({"VORN_IDUSUARIO", report::Value::Number(janela->IDFuncionario)});
    variaveis.push_back({"VORN_IDLOCALESTOQUE", report::Value::Number(janela->LocalEstoque)});
    variaveis.push_back({"VORN_RELATORIOS", report::Value::Text(relatorios)});
    variaveis.push_back({"VORN_LOGOEMPRESA", report::Value::Text(std::string(logo))});
  }
  db::Query pix(connection);
  pix.SetSql("SELECT FIRST 1 TRIM(P.CHAVEPIX) AS CHAVEPIX FROM BANCO_PIX P WHERE P.ATIVO = 1");
  pix.Open();
  // Added even when no key is active, as empty text, so a report that uses the name still finds
  // it.
  variaveis.push_back(
      {"VORN_CHAVEPIX",
       report::Value::Text(pix.Eof() ? std::string() : pix.FieldByName("CHAVEPIX").AsString())});
  return variaveis;
}

void DeclaraNoRelatorio(report::Report& relatorio, std::span<const VariavelRelatorio> variaveis,
                        const FuncoesRelatorio& funcoes) {
  // Clearing goes first, so that it cannot undo the declarations that follow.
  relatorio.Clear();
  for (const VariavelRelatorio& v : variaveis) relatorio.SetVariable(v.nome, v.valor);
  funcoes.Registra(relatorio.Functions());
}

}  // namespace orv
