/*
 * Holds independent helpers that keep no state between calls: fixed tables answer the month and
 * tax questions, and the others work on the connection, transaction or folder the caller hands in.
 * Failures are treated differently. The stock lookup turns them into 0 and the release log drops
 * them, while saving layouts lets them reach the caller. The log only adds its row to the shared
 * transaction, whereas saving layouts commits that transaction when it is active.
 */
#include "data/routines/program_globals.h"

#include <array>
#include <cmath>
#include <filesystem>

#include "dfe/text/format_float.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "platform/db/query.h"
#include "platform/ini_file.h"

namespace orv {
namespace {

// Indexed by month minus 1, so the order matters.
constexpr std::array<std::string_view, 12> kMeses = {
    "Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
    "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};

// Origins with rates of their own, and their internal rate.
struct OrigemComAliquota {
  std::string_view uf;
  int interna;
};
constexpr std::array<OrigemComAliquota, 5> kOrigens = {
    {{"PR", 18}, {"RJ", 18}, {"SP", 18}, {"RS", 18}, {"SC", 17}}};
// Together the two destination lists hold 27 codes, none of them twice, so the order in which they
// are searched does not matter.
constexpr std::array<std::string_view, 6> kDestinos12 = {"MG", "PR", "RS", "RJ", "SC", "SP"};
constexpr std::array<std::string_view, 21> kDestinos7 = {"AC", "AL", "AM", "AP", "BA", "CE", "DF",
                                                         "ES", "GO", "MA", "MT", "MS", "PA", "PB",
                                                         "PE", "PI", "RN", "RO", "RR", "SE", "TO"};

template <std::size_t N>
bool Contem(const std::array<std::string_view, N>& lista, std::string_view uf) {
  for (std::string_view item : lista)
    if (item == uf) return true;
  return false;
}

}  // namespace

std::string VersaoSistema() {
  return "10.0.039";
}

std::string NOMEMES(int mes, bool abreviado) {
  if (mes < 1 || mes > 12) return {};
  const std::string_view nome = kMeses[static_cast<std::size_t>(mes - 1)];
  // The cut counts bytes, which works because the one accented letter, in "Março", comes after the
  // third byte.
  return std::string(abreviado ? nome.substr(0, 3) : nome);
}

bool NumeroNaoNulo(std::string_view texto) {
  double valor = 0;
  // A comma is the decimal sign and a point the thousands sign. Infinities and NaN are rejected
  // here, before the rounding.
  if (!TryStrToFloat(texto, valor, FormatSettings{',', '.'}) || !std::isfinite(valor)) return false;
  // "0,5" rounds to 0 and gives false, "0,6" rounds to 1 and "-0,6" to -1, and both give true.
  return std::nearbyint(valor) != 0;  // the default rounding mode: halves to even
}

Currency AliquotaICMSPorUF(std::string_view origemDada, std::string_view destinoDado) {
  const std::string origem = UpperAscii(origemDada);
  const std::string destino = UpperAscii(destinoDado);
  // Tested before the origin is looked up, so a sale abroad has 4 percent from every state.
  if (destino == "EX") return Currency::FromInt(4);
  const OrigemComAliquota* encontrada = nullptr;
  for (const OrigemComAliquota& o : kOrigens)
    if (o.uf == origem) encontrada = &o;
  // An origin outside the table has 12 percent for every destination except "EX".
  if (encontrada == nullptr) return Currency::FromInt(12);
  // Must come before the 12 percent list, which also contains the five origins of the table: "SP"
  // to "SP" gives 18 here and would otherwise give 12.
  if (destino == origem) return Currency::FromInt(encontrada->interna);
  if (Contem(kDestinos12, destino)) return Currency::FromInt(12);
  if (Contem(kDestinos7, destino)) return Currency::FromInt(7);
  return Currency();
}

Currency BuscaEstoque(db::Connection& connection, std::int64_t idProduto,
                      const LocalDoEstoque& local, const Clock& clock) {
  try {
    db::Query q(connection);
    q.SetSql(
        "SELECT * FROM "
        "BUSCA_PRODUTOS(:PARAM,:PARAM_TIPO,1,:PARAM_EMPRESA,:PARAM_LOCALESTOQUE,:DATAI,:DATAF, 0)");
    // The clock is read once, so both ends of the period are the same day even when the call runs
    // across midnight.
    const TDateTime hoje = DateOf(clock.Now());
    q.ParamByName("PARAM").SetInteger(idProduto);
    q.ParamByName("PARAM_TIPO").SetString("P");
    q.ParamByName("PARAM_EMPRESA").SetInteger(local.empresa);
    q.ParamByName("PARAM_LOCALESTOQUE").SetInteger(local.localEstoque);
    q.ParamByName("DATAI").SetDateTime(hoje);
    q.ParamByName("DATAF").SetDateTime(hoje);
    q.Open();
    if (q.Eof()) return Currency();
    return q.FieldByName("ESTOQUETOTAL").AsCurrency<Currency>();
  } catch (const std::exception&) {
    // The caller cannot tell a failed query from a product without stock, since both give 0.
    return Currency();
  }
}

// The row gets its time from the database through CURRENT_TIMESTAMP, not from this machine's
// clock. It is lost if the caller rolls the shared transaction back.
void GravaLogLiberacao(db::Transaction& compartilhada, std::string_view tela,
                       std::string_view mensagem, std::string_view detalhes, int codigoLiberacao,
                       int usuarioSistema, int usuarioLiberou) {
  try {
    db::Query q(compartilhada);
    q.AddSql(
        "insert into LOG_LIBERACAO (TELA, CODIGOLIBERACAO, MENSAGEM, MENSAGEMDETALHES, "
        "USUARIOSISTEMA, USUARIOLIBEROU, DATAHORA)");
    q.AddSql(
        "values (:TELA, :CODIGOLIBERACAO, :MENSAGEM, :MENSAGEMDETALHES, :USUARIOSISTEMA, "
        ":USUARIOLIBEROU, CURRENT_TIMESTAMP)");
    q.ParamByName("TELA").SetString(tela);
    q.ParamByName("CODIGOLIBERACAO").SetInteger(codigoLiberacao);
    q.ParamByName("MENSAGEM").SetString(mensagem);
    q.ParamByName("MENSAGEMDETALHES").SetString(detalhes);
    q.ParamByName("USUARIOSISTEMA").SetInteger(usuarioSistema);
    q.ParamByName("USUARIOLIBEROU").SetInteger(usuarioLiberou);
    q.Execute();
  } catch (const std::exception&) {
    // The log of a release never stops the released action.
  }
}

void SalvaLayoutGrades(std::string_view programFolder, int usuario, std::string_view nomeForm,
                       std::span<const LayoutGrade> grades, bool ignorar,
                       db::Transaction* compartilhada) {
  if (ignorar) return;
  // The folder name is joined without a separator, so programFolder has to end with one.
  const std::string pasta = std::string(programFolder) + "Config/";
  for (auto grade = grades.rbegin(); grade != grades.rend(); ++grade) {
    // Inside the loop, so that an empty list of grids creates no folder.
    std::filesystem::create_directories(pasta);
    // User 7, form "FormA" and grid "GridB" give "7FormAGridB.ini", so each user has separate
    // layouts.
    ReplaceFileContents(
        pasta + std::to_string(usuario) + std::string(nomeForm) + grade->nome + ".ini",
        grade->colunas);
  }
  // Keeps everything pending in that transaction, not just work of this function, which writes no
  // rows itself. It is also reached with an empty list of grids, but not after a file error, which
  // leaves the loop by exception.
  if (compartilhada != nullptr && compartilhada->Active()) compartilhada->CommitAndRestart();
}

}  // namespace orv
