/*
 * Reads and writes the NF row for the invoice operations. Reads run on a query the caller lends:
 * AbreLinha leaves it open on the row, while the helpers that return values copy them and close
 * it. While a LinhaDoPedido lives, the full row can serve again without a new SELECT. A write
 * starts as a list of columns, becomes one UPDATE with its values in parameter order, and
 * GravaLinha runs it in a transaction of its own, turning a row locked elsewhere into LinhaEmUso.
 */
#include "operations/invoice_row/linha_nf.h"

#include <algorithm>
#include <charconv>

#include "data/routines/sql_lines.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/services/configuracoes_nfe.h"
#include "operations/component/configura_nfe.h"

namespace orv {

namespace {

constexpr std::array<int, 10> kStatusFinais = {100, 101, 102, 110, 150, 205, 233, 234, 301, 302};
constexpr int kInutilizada = 102;

// The security code alone: the build, the send and the download need nothing else of the model
// row, and a database whose MODELO lacks the DANFE's column serves them.
constexpr std::string_view kSqlCSC[] = {
    "SELECT",
    "  MODELO.IDCSC,",
    "  MODELO.TOKENCSC",
    "FROM MODELO",
    "  INNER JOIN NF ON (MODELO.CODIGO = NF.IDMODELO)",
    "WHERE NF.CODIGO = :IDNF",
};
// The DANFE's: the security code and the template.
constexpr std::string_view kSqlModelo[] = {
    "SELECT",
    "  MODELO.IDCSC,",
    "  MODELO.TOKENCSC, MODELO.ARQ_RELATORIO",
    "FROM MODELO",
    "  INNER JOIN NF ON (MODELO.CODIGO = NF.IDMODELO)",
    "WHERE NF.CODIGO = :IDNF",
};

constexpr std::size_t kTamanhoMotivo = 255;

}  // namespace

// The statement must name its one parameter PARAM. The reference returned is the caller's own
// query, left open, and at Eof when no row has the id.
db::Query& AbreLinha(db::Query& busca, int id, std::string_view sql) {
  busca.Close();
  busca.SetSql(sql);
  busca.ParamByName("PARAM").SetInteger(id);
  busca.Open();
  return busca;
}

db::Query& AbreLinha(TContextoNFe& contexto, int id) {
  db::Query& busca = contexto.dmDataSets.fdqBuscaXML;
  // Taken before the SELECT and stored with the row: if the row was read at 12 writes and the
  // connection now counts 13, it is read again.
  const std::uint64_t escritas = busca.GetConnection().Writes();
  const std::optional<TContextoNFe::LinhaLida>& lida = contexto.linhaLida;
  // The query is shared, so the remembered id alone proves nothing: another read may have closed
  // it, changed its SQL or moved it. Each condition rules out one of these, and any failure leads
  // to a fresh read.
  if (contexto.pedidos > 0 && lida && lida->id == id && lida->escritas == escritas &&
      busca.Active() && busca.Sql() == kSqlLinha && !busca.Eof() &&
      busca.FieldByName("CODIGO").AsInteger() == id) {
    return busca;
  }
  AbreLinha(busca, id, kSqlLinha);
  if (contexto.pedidos > 0) contexto.linhaLida = TContextoNFe::LinhaLida{id, escritas};
  return busca;
}

LinhaDoPedido::LinhaDoPedido(TContextoNFe& contexto) : contexto_(contexto) {
  // A count rather than a flag, so that requests can nest; the remembered row is dropped when the
  // outermost one ends.
  ++contexto_.pedidos;
}

LinhaDoPedido::~LinhaDoPedido() {
  if (--contexto_.pedidos == 0) contexto_.linhaLida.reset();
}

std::string Campo(const db::Query& nf, std::string_view nome) {
  return Trim(nf.FieldByName(nome).AsString());
}

std::vector<std::string> ColunasDaLinha(db::Query& busca, int id,
                                        std::span<const std::string_view> nomes) {
  std::string sql = "SELECT";
  // The names go into the SQL as text, not as parameters, so they must be column names of NF.
  for (std::size_t i = 0; i < nomes.size(); ++i)
    sql += (i ? ", NF." : " NF.") + std::string(nomes[i]);
  AbreLinha(busca, id, sql + " FROM NF WHERE NF.CODIGO = :PARAM");
  // Sized before the read: a missing row gives one empty string per name, and callers can index
  // the result without a test.
  std::vector<std::string> valores(nomes.size());
  for (std::size_t i = 0; i < nomes.size() && !busca.Eof(); ++i) {
    valores[i] = busca.FieldByName(nomes[i]).AsString();
  }
  busca.Close();
  return valores;
}

// A mark to compare for equality only. Firebird's record version changes when another transaction
// rewrites the record. A row at version 120 with items at 100, 120 and 125 gives "120/3:345"; an
// item added, removed or rewritten alters the part after the slash. A missing row gives an empty
// mark.
std::string MarcaDosDados(db::Query& busca, int id) {
  AbreLinha(busca, id,
            "SELECT NF.RDB$RECORD_VERSION AS VERSAO, (SELECT COUNT(*) || ':' || "
            "COALESCE(SUM(P.RDB$RECORD_VERSION), 0) FROM NF_PRODUTOS P WHERE P.IDNF = NF.CODIGO) "
            "AS ITENS FROM NF WHERE NF.CODIGO = :PARAM");
  std::string marca;
  if (!busca.Eof()) {
    marca = busca.FieldByName("VERSAO").AsString() + "/" + busca.FieldByName("ITENS").AsString();
  }
  busca.Close();
  return marca;
}

int StatusDoTexto(std::string_view texto) {
  const std::string limpo = Trim(texto);
  int status = 0;
  const char* fim = limpo.data() + limpo.size();
  const auto [resto, erro] = std::from_chars(limpo.data(), fim, status);
  // The whole text must be the number: " 100 " gives 100, while "100x", an empty text or one too
  // large for an int gives 0.
  return erro == std::errc() && resto == fim ? status : 0;
}

int StatusDaLinha(const db::Query& nf) {
  return StatusDoTexto(nf.FieldByName("STATUS").AsString());
}

bool StatusFinal(int status) {
  return std::ranges::find(kStatusFinais, status) != kStatusFinais.end();
}

bool StatusNaoReconstruivel(int status) {
  // 102 is the one final status that still lets the row be built again.
  return status != kInutilizada && StatusFinal(status);
}

int ModeloDaLinha(const db::Query& nf) {
  // Anything but "55", a blank included, counts as 65.
  return Campo(nf, "MODELO") == "55" ? 55 : 65;
}

std::string NotaNaoEncontrada(int id) {
  return "Nota fiscal " + std::to_string(id) + " não encontrada";
}

std::string NomeDaNota(db::Query& busca, int id) {
  const std::string numero =
      Trim(ColunasDaLinha(busca, id, std::array<std::string_view, 1>{"DOCUMENTO"})[0]);
  return numero.empty() ? "Nota fiscal " + std::to_string(id) : "Nota " + numero;
}

namespace {

// Runs one of the model row's queries and applies its security code; the template when it reads
// one.
std::optional<std::string> LeModeloDaNota(db::Query& busca, int id, TGeralConfNFe& geral,
                                          std::span<const std::string_view> sql, bool relatorio) {
  busca.Close();
  SetSqlLines(busca, sql);
  busca.ParamByName("IDNF").SetInteger(id);
  busca.Open();
  std::optional<std::string> modelo;
  if (!busca.Eof()) {
    // A null column leaves the setting in geral as it was, and so does a missing row.
    if (const db::Field campo = busca.FieldByName("IDCSC"); !campo.IsNull()) {
      geral.SetIdCSC(Trim(campo.AsString()));
    }
    if (const db::Field campo = busca.FieldByName("TOKENCSC"); !campo.IsNull()) {
      geral.SetCSC(Trim(campo.AsString()));
    }
    // Must be true only with the SQL that selects ARQ_RELATORIO. No value means a null column or
    // no row, which differs from an empty template name.
    if (relatorio) {
      if (const db::Field campo = busca.FieldByName("ARQ_RELATORIO"); !campo.IsNull()) {
        modelo = campo.AsString();
      }
    }
  }
  busca.Close();
  return modelo;
}

}  // namespace

void AplicaCSCDaNota(db::Query& busca, int id, TGeralConfNFe& geral) {
  LeModeloDaNota(busca, id, geral, kSqlCSC, false);
}

std::optional<std::string> AplicaModeloDaNota(db::Query& busca, int id, TGeralConfNFe& geral) {
  return LeModeloDaNota(busca, id, geral, kSqlModelo, true);
}

ValorSql Texto(std::string texto) {
  return {ValorSql::Tipo::Texto, std::move(texto)};
}
ValorSql Inteiro(std::int64_t valor) {
  return {ValorSql::Tipo::Inteiro, {}, valor};
}
ValorSql DataHora(double valor) {
  return {ValorSql::Tipo::DataHora, {}, 0, valor};
}
ValorSql Data(double valor) {
  return {ValorSql::Tipo::Data, {}, 0, valor};
}

ComandoNF AtualizaLinha(int id, std::span<const ColunaNF> colunas) {
  ComandoNF comando{"UPDATE NF SET ", {}, id};
  for (std::size_t i = 0; i < colunas.size(); ++i) {
    const std::string nome(colunas[i].nome);
    // A column without a value is written as NULL in the text and adds nothing to valores, so the
    // values stay aligned with the parameters. STATUS "100" with a null XML gives "NF.STATUS =
    // :STATUS, NF.XML = NULL" and the values "100" and the id, which goes last as the WHERE does.
    comando.sql += (i ? ", NF." : "NF.") + nome + " = " + (colunas[i].valor ? ":" + nome : "NULL");
    if (colunas[i].valor) comando.valores.push_back(*colunas[i].valor);
  }
  comando.sql += " WHERE NF.CODIGO = :CODIGO";
  comando.valores.push_back(Inteiro(id));
  return comando;
}

std::string FinalDoTexto(const std::string& texto) {
  // Counted in code points, so no accented letter is cut in the middle. Of 300 letters the first
  // 45 go and the end is kept.
  const std::u32string letras = Utf8ToCodePoints(texto);
  if (letras.size() <= kTamanhoMotivo) return texto;
  return CodePointsToUtf8(std::u32string_view(letras).substr(letras.size() - kTamanhoMotivo));
}

ComandoNF ComandoDoDesfecho(int id, const Desfecho& d) {
  std::vector<ColunaNF> colunas;
  // An optional left unset keeps its column out of the UPDATE, so the row's present value stays.
  if (d.chave) colunas.push_back({"CHAVENFE", Texto(*d.chave)});
  colunas.push_back({"STATUS", Texto(std::to_string(d.status))});
  if (d.protocolo) colunas.push_back({"PROTOCOLO", Texto(*d.protocolo)});
  colunas.push_back({"HORARECIBO", DataHora(d.hora)});
  colunas.push_back({"XEVENTOMANIFESTO", Texto(FinalDoTexto(d.motivo))});
  // semXml wins over xml and empties the column. Otherwise the text is written only when it
  // differs from naLinha.
  if (d.semXml) {
    colunas.push_back({"XML", std::nullopt});
  } else if (d.xml && d.xml != d.naLinha) {
    colunas.push_back({"XML", Texto(*d.xml)});
  }
  if (d.dataEmissao) colunas.push_back({"DATAEMISSAO", Data(*d.dataEmissao)});
  if (d.cancelamento) colunas.push_back({"IDUSERCANCELADO", Inteiro(*d.cancelamento)});
  colunas.push_back({"WEB_TRANSMITIDO", Inteiro(0)});
  return AtualizaLinha(id, colunas);
}

std::int64_t GravaLinha(db::Transaction& transacao, db::Query& comando, std::string_view sql,
                        std::span<const ValorSql> valores) {
  // Outside the try: if the start itself fails, there is nothing to roll back.
  transacao.StartTransaction();
  try {
    comando.Close();
    comando.SetSql(sql);
    std::size_t indice = 0;
    for (const ValorSql& valor : valores) {
      // Bound by position, so valores must follow the order of the parameters in the SQL.
      db::Param param = comando.Params(indice++);
      switch (valor.tipo) {
        case ValorSql::Tipo::Texto:
          param.SetString(valor.texto);
          break;
        case ValorSql::Tipo::Inteiro:
          param.SetInteger(valor.inteiro);
          break;
        case ValorSql::Tipo::DataHora:
          param.SetDateTime(valor.data);
          break;
        case ValorSql::Tipo::Data:
          // The cast drops the time of day: 45000.75 becomes 45000.
          param.SetDateTime(static_cast<double>(static_cast<std::int64_t>(valor.data)));
          break;
      }
    }
    comando.Execute();
  } catch (...) {
    transacao.Rollback();
    throw;
  }
  transacao.Commit();
  return static_cast<std::int64_t>(comando.RowsAffected());
}

std::int64_t GravaLinha(db::Transaction& transacao, db::Query& comando, const ComandoNF& linha,
                        db::Query& busca) {
  try {
    return GravaLinha(transacao, comando, linha.sql, linha.valores);
  } catch (const db::DbError& e) {
    // The inner GravaLinha has already rolled back, so these reads come after the failed
    // transaction. They reuse busca, whose earlier result is lost.
    if (db::RegistroEmUso(e)) throw LinhaEmUso(NomeDaNota(busca, linha.id));
    // Deleted by the transaction it waited for ("cannot update erased record"): no row touched.
    if (ColunasDaLinha(busca, linha.id, std::array<std::string_view, 1>{"CODIGO"})[0].empty())
      return 0;
    // The row still exists and is not locked, so the database's own error goes on to the caller.
    throw;
  }
}

LinhaEmUso::LinhaEmUso(std::string nota, std::string pendente)
    : nota_(std::move(nota)), pendente_(std::move(pendente)) {
  Diz();
}

void LinhaEmUso::Diz() {
  // Rebuilt whole each time pendente_ changes, so the stored text always matches the fields.
  texto_ =
      Causa() + ": " +
      (pendente_.empty() ? std::string("o resultado da solicitação será gravado") : pendente_) +
      " quando for liberada.";
}

std::string LinhaEmUso::Causa() const {
  return nota_ + " em uso por outro programa";
}

void LinhaEmUso::Pendente(const std::string& pendente) {
  // The first description given stays; later calls change nothing.
  if (!pendente_.empty()) return;
  pendente_ = pendente;
  Diz();
}

std::string RespostaEmPalavras(int status, const std::string& motivo,
                               const std::string& protocolo) {
  // Status 100 with protocol 123 reads "100 - motivo, protocolo 123"; a blank protocol leaves out
  // the comma and what follows.
  return std::to_string(status) + " - " + Trim(motivo) +
         (Trim(protocolo).empty() ? std::string() : ", protocolo " + Trim(protocolo));
}

}  // namespace orv
