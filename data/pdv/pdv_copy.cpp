/*
 * Copies sales documents from the PDV database to the main one, then master tables the other way.
 * A run first switches on PDV triggers that an interrupted run left off, then copies NF documents,
 * ECF documents and master rows. Each document is one transaction; master rows go in batches with
 * the table's triggers off. Refused rows or documents are noted in resultado_ and the copy goes
 * on, while a lost connection, a stop or another error unwinds to SincronizaMultiBase, which rolls
 * back and reports. The methods share the cached table structures, the lock timeouts and the queue
 * of digests to renew.
 */
#include "data/pdv/pdv_copy.h"

#include <array>
#include <stdexcept>

#include "data/modules/connection_module.h"
#include "data/routines/record_digest.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

constexpr std::string_view kTextoEspera = "Sincronizando tabelas, aguarde...";
constexpr std::string_view kTituloEspera = "MULTI BASE";
constexpr std::string_view kTextoFalha = "não foi possível enviar a solicitação!";
constexpr std::string_view kTituloFalha = "OPS, ALGO DEU ERRADO!";
// Alias under which AtualizaMD5 selects RDB$DB_KEY beside P.*, so that a digest can be written
// back to its row even in a table with no primary key.
constexpr char kColunaLinha[] = "ORV_CHAVE_LINHA";
constexpr std::size_t kLinhasNoAviso = 50;
// Master rows written while a table's triggers are off, before they are switched on again.
constexpr std::size_t kLinhasPorLote = 500;
// Keys a document may take, one after another, while the main side holds rows under them.
constexpr int kChavesPorDocumento = 5;

// isc_connect_reject: also what the client says of a host that did not answer within the bound.
constexpr long kConexaoRejeitada = 335544421;

// The primary key keeps one record per trigger, on the same column that the UPDATE OR INSERT in
// DesligaGatilhos matches. The statement is also quoted in the error text for an owner who has to
// run it by hand.
constexpr char kCriaRegistro[] =
    "CREATE TABLE NFE_GATILHOS_DESLIGADOS (GATILHO VARCHAR(63) NOT NULL, TABELA VARCHAR(63), "
    "DESLIGADO_EM TIMESTAMP, CONSTRAINT PK_NFE_GATILHOS_DESLIGADOS PRIMARY KEY (GATILHO))";

// A row the database refused, or one in use by another program.
class Recusa : public std::runtime_error {
 public:
  Recusa(const std::string& texto, bool emUso) : std::runtime_error(texto), emUso_(emUso) {}
  // True when the row was in use elsewhere; CopiaTabelaCadastro then closes its batch early.
  bool EmUso() const { return emUso_; }

 private:
  bool emUso_;
};

// Detail tables copied after the NF header, each joined to it by IDNF. A refused row in one of
// them undoes the whole document.
constexpr std::array<std::string_view, 5> kDetalhesDocumento = {
    "NF_PRODUTOS", "NF_SERVICOS", "NF_OPERACOES", "NF_FATURA", "NF_DEVOLUCOES"};

// What a copied detail row records besides its digest: its INTEGRIDADE entry and the digest of
// the row it refers to.
struct RegistroDetalhe {
  std::string_view tabela;
  std::string_view codigo;     // INTEGRIDADE.COD
  std::string_view campoId;    // the row's id recorded
  std::string_view tabelaMD5;  // table whose digest is written
  std::string_view colunaMD5;  // its column matched
  std::string_view campoMD5;   // the row's value matched
  bool daNota;                 // the digest belongs to the document's own rows (its transaction)
};

// An NF_PRODUTOS item with CODIGO 31 and CODIGOPRODUTO 7 gives the INTEGRIDADE entry NFP 31 and
// queues the PRODUTOS row with CODIGO 7. An NF_OPERACOES row with ID 9 gives NFO 9 and has its own
// digest written at once, inside the document's transaction.
constexpr std::array<RegistroDetalhe, 2> kRegistrosDetalhe = {{
    {"NF_PRODUTOS", "NFP", "CODIGO", "PRODUTOS", "CODIGO", "CODIGOPRODUTO", false},
    {"NF_OPERACOES", "NFO", "ID", "NF_OPERACOES", "ID", "ID", true},
}};

struct TabelaCadastro {
  std::string_view tabela;
  std::string_view chave;
};

constexpr std::array<TabelaCadastro, 6> kCadastros = {{
    {"CONFIG", "ID"},
    {"TRIBUTACAO", "CODIGO"},
    {"TRIBUTACAO_ITENS", "CODIGO"},
    {"UNIDADES", "CODIGO"},
    {"PRODUTOS", "CODIGO"},
    {"PESSOAS", "CODIGO"},
}};

// A quoted SQL identifier: exact spelling, any name.
std::string Identificador(std::string_view nome) {
  // Quotes inside the name are doubled, so A"B becomes "A""B" and cannot end the identifier early.
  // A quoted name is case-sensitive, so source column names go through UpperAscii before they get
  // here.
  std::string quoted = "\"";
  quoted += ReplaceOccurrences(nome, "\"", "\"\"", rfReplaceAll);
  quoted += '"';
  return quoted;
}

// The field's value into the parameter, with its own type.
void CopiaValor(const db::Field& campo, db::Param param) {
  // Clearing also removes the value that a reused parameter kept from the previous row.
  if (campo.IsNull()) {
    param.Clear();
    return;
  }
  // A new FieldKind needs a case here and in MesmoValor; without one the parameter would keep its
  // earlier value.
  switch (campo.Kind()) {
    case db::FieldKind::Text:
      param.SetString(campo.AsString());
      break;
    case db::FieldKind::Binary:
      param.SetBytes(campo.AsString());
      break;
    case db::FieldKind::Integer:
      param.SetInteger(campo.AsInteger());
      break;
    case db::FieldKind::Decimal:
      param.SetDecimal(campo.AsDecimal());
      break;
    case db::FieldKind::Float:
      param.SetFloat(campo.AsFloat());
      break;
    case db::FieldKind::Date:
    case db::FieldKind::Time:
    case db::FieldKind::DateTime:
      param.SetDateTime(campo.AsDateTime());
      break;
    case db::FieldKind::Boolean:
      param.SetBoolean(campo.AsBoolean());
      break;
  }
}

// The same value, compared exactly (whatever the columns' collations would call equal).
bool MesmoValor(const db::Field& a, const db::Field& b) {
  // Two NULLs are equal, while NULL and an empty text are not.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  // An Integer 5 and a Decimal 5 count as different, so a column declared with different kinds in
  // the two databases makes its non-null rows be written again at each run.
  if (a.Kind() != b.Kind()) return false;
  switch (a.Kind()) {
    case db::FieldKind::Text:
    case db::FieldKind::Binary:
      return a.AsString() == b.AsString();
    case db::FieldKind::Integer:
      return a.AsInteger() == b.AsInteger();
    case db::FieldKind::Decimal:
      return a.AsDecimal() == b.AsDecimal();
    case db::FieldKind::Float:
      return a.AsFloat() == b.AsFloat();
    case db::FieldKind::Date:
    case db::FieldKind::Time:
    case db::FieldKind::DateTime:
      return a.AsDateTime() == b.AsDateTime();
    case db::FieldKind::Boolean:
      return a.AsBoolean() == b.AsBoolean();
  }
  return false;
}

// Rolls back what is active; on a lost connection there is nothing left to undo.
void Desfaz(db::Transaction& transacao) noexcept {
  // This runs while another error is being handled, so a failure of the rollback itself must not
  // replace that error.
  try {
    if (transacao.Active()) transacao.Rollback();
  } catch (const std::exception&) {
  }
}

std::string ChaveDaLinha(const db::Query& origem, std::string_view coluna) {
  // Gives the part of a message that identifies the row: column CODIGO holding 15 yields " CODIGO
  // 15", with a leading space to follow the table's name. No column, an absent one or a NULL
  // yields an empty text.
  if (coluna.empty()) return {};
  const std::optional<db::Field> campo = origem.FindField(coluna);
  return campo && !campo->IsNull() ? " " + std::string(coluna) + " " + campo->AsString() : "";
}

std::string Lista(const std::vector<std::string>& nomes) {
  std::string lista;
  for (const std::string& nome : nomes) lista += (lista.empty() ? "" : ", ") + nome;
  return lista;
}

bool ExisteTabela(db::Transaction& transacao, std::string_view nome) {
  db::Query q(transacao);
  q.SetSql("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :NOME");
  q.ParamByName("NOME").SetString(nome);
  q.Open();
  const bool existe = q.Fields(0).AsInteger() > 0;
  q.Close();
  return existe;
}

void AlteraGatilho(db::Transaction& transacao, const std::string& nome, bool ativo) {
  db::Query ddl(transacao);
  // In Firebird the change belongs to the transaction and takes hold at its commit, so callers
  // must commit before they depend on the new state.
  ddl.SetSql("ALTER TRIGGER " + Identificador(nome) + (ativo ? " ACTIVE" : " INACTIVE"));
  ddl.Execute();
}

}  // namespace

// The triggers of one master table switched off while its rows are written.
struct SincronizacaoMultiBase::Lote {
  std::string tabela;
  std::vector<std::string> gatilhos;  // active before the copy
  bool aberto = false;                // a batch's transaction is under way (the triggers off)
  std::size_t linhas = 0;             // written in it
};

// Each transaction has its own role, so that ending one leaves the others alone:
// transacaoPrincipal_ writes documents, transacaoMD5_ the digests of referred rows, transacaoPdv_
// reads documents and writes master batches, leituraPdv_ compares rows and reads the catalog,
// transacaoRegistro_ handles the trigger record. The connections are held by reference and must
// outlive this object.
SincronizacaoMultiBase::SincronizacaoMultiBase(db::Connection& principal, db::Connection& pdv,
                                               MessageDialogs& mensagens, Parada* parada)
    : principal_(principal),
      pdv_(pdv),
      mensagens_(mensagens),
      parada_(parada),
      transacaoPrincipal_(principal),
      transacaoMD5_(principal),
      transacaoPdv_(pdv),
      leituraPdv_(pdv),
      transacaoRegistro_(pdv) {
  for (db::Transaction* t : Esperam()) t->SetLockTimeout(kSegundosLinhaEmUsoMultiBase);
  // A record held by a copy running elsewhere has to be answered at once, so that
  // ReligaRegistrados can skip it instead of waiting.
  transacaoRegistro_.SetLockTimeout(0);
}

SincronizacaoMultiBase::~SincronizacaoMultiBase() = default;

void SincronizacaoMultiBase::Espera() {
  mensagens_.Exibe(eMSG::MSG_WAIT, kTextoEspera, kTituloEspera);
}

void SincronizacaoMultiBase::Conecta(db::Connection& connection) {
  try {
    connection.Open();
  } catch (const db::DbError& e) {
    // The callback runs after a failed attempt as well as after a successful one, so its receiver
    // also learns that the attempt has ended.
    if (aoConectar_) aoConectar_();
    std::string texto = "Não foi possível conectar ao banco de dados " +
                        connection.Params().AttachString() + ": " + e.what();
    // The hint about the server is added only for a lost or rejected connection, and the seconds
    // only when a bound is set: a connectTimeout of 8 adds " em 8 s", zero adds nothing.
    if (db::LostConnection(e.Code()) || e.Code() == kConexaoRejeitada)
      texto += " (o servidor não foi alcançado ou não respondeu" +
               (connection.Params().connectTimeout > 0
                    ? " em " + std::to_string(connection.Params().connectTimeout) + " s"
                    : std::string()) +
               ")";
    throw std::runtime_error(texto + ". A sincronização fica para o próximo início.");
  }
  if (aoConectar_) aoConectar_();
}

void SincronizacaoMultiBase::LinhaEmUso() {
  // The first held row is waited for up to the full timeout. Once the flag is set and the
  // transactions have started again, further held rows are refused without a wait.
  if (linhaEmUsoEsperada_) return;
  linhaEmUsoEsperada_ = true;
  // Takes effect as each transaction starts again.
  for (db::Transaction* t : Esperam()) t->SetLockTimeout(0);
}

std::string SincronizacaoMultiBase::Motivo(const db::DbError& e) {
  if (!db::RegistroEmUso(e)) return e.what();
  // Read before LinhaEmUso sets the flag, because the first refusal must say that the row was
  // waited for and later ones must not. Building this text is also what ends the waiting, so it
  // has to be called for a held row.
  const bool esperou = !linhaEmUsoEsperada_;
  LinhaEmUso();
  return esperou ? "registro em uso por outro programa (aguardado até " +
                       std::to_string(kSegundosLinhaEmUsoMultiBase) +
                       " s; os seguintes não são aguardados)"
                 : "registro em uso por outro programa";
}

const SincronizacaoMultiBase::Tabela& SincronizacaoMultiBase::Destino(db::Connection& connection,
                                                                      const std::string& tabela) {
  // The same table name can occur on both sides, so the key carries the side: principal:NF and
  // pdv:NF are separate entries. A structure is read once and then reused, so a column added later
  // is not seen by this object.
  const std::string chave = (&connection == &principal_ ? "principal:" : "pdv:") + tabela;
  auto it = tabelas_.find(chave);
  if (it != tabelas_.end()) return it->second;

  db::Transaction& transacao = &connection == &principal_ ? transacaoPrincipal_ : leituraPdv_;
  Tabela t;
  db::Query q(transacao);
  // System names are stored padded, hence the TRIM. Computed columns are kept apart because they
  // cannot be written, yet a source column of that name must not be reported as missing.
  q.SetSql(
      "SELECT TRIM(RF.RDB$FIELD_NAME) AS NOME, IIF(F.RDB$COMPUTED_BLR IS NULL, 0, 1) AS CALCULADA "
      "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
      "WHERE RF.RDB$RELATION_NAME = :TABELA");
  q.ParamByName("TABELA").SetString(tabela);
  for (q.Open(); !q.Eof(); q.Next())
    (q.FieldByName("CALCULADA").AsInteger() != 0 ? t.calculadas : t.colunas)
        .insert(q.FieldByName("NOME").AsString());
  q.Close();
  if (t.colunas.empty())
    throw std::runtime_error("Tabela " + tabela + " não encontrada no banco de destino");

  q.SetSql(
      "SELECT TRIM(S.RDB$FIELD_NAME) AS NOME FROM RDB$RELATION_CONSTRAINTS C "
      "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
      "WHERE C.RDB$RELATION_NAME = :TABELA AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'");
  q.ParamByName("TABELA").SetString(tabela);
  q.Open();
  q.FetchAll();
  // A primary key of several columns, or none at all, leaves chavePrimaria empty; GravaCopia then
  // asks for no generated key and returns 0.
  if (q.RecordCount() == 1) t.chavePrimaria = q.FieldByName("NOME").AsString();
  q.Close();
  return tabelas_.emplace(chave, std::move(t)).first->second;
}

std::vector<std::size_t> SincronizacaoMultiBase::Campos(Modo modo, const Tabela& t,
                                                        const std::string& tabela,
                                                        const db::Query& origem,
                                                        const std::string& chave) const {
  // On insert, a single-column primary key other than chave is left for the destination to fill,
  // since the source's number may already be taken there. With chave IDNF and primary key CODIGO,
  // CODIGO drops out of the list and IDNF stays. With an empty chave, as for the NF header, the
  // single-column primary key drops out whatever its name.
  const bool geraChave = modo == Modo::Insere && !t.chavePrimaria.empty() &&
                         UpperAscii(t.chavePrimaria) != UpperAscii(chave);
  std::vector<std::size_t> campos;
  for (std::size_t i = 0; i < origem.FieldCount(); ++i) {
    const std::string nome = UpperAscii(origem.Fields(i).Name());
    // Tested before the unknown-column check, because a computed column is not in colunas and
    // would fail it.
    if (t.calculadas.count(nome) != 0) continue;
    // This is a plain runtime_error and not a Recusa: a difference in structure affects the
    // table's rows alike, so it ends the run instead of skipping one row.
    if (t.colunas.count(nome) == 0)
      throw std::runtime_error("Campo " + nome + " não encontrado na tabela " + tabela +
                               " do banco de destino");
    if (geraChave && nome == t.chavePrimaria) continue;
    campos.push_back(i);
  }
  return campos;
}

std::int64_t SincronizacaoMultiBase::GravaCopia(Modo modo, db::Transaction& destino,
                                                const std::string& tabela, const db::Query& origem,
                                                const std::string& chave, std::int64_t valorChave) {
  const Tabela& t = Destino(destino.GetConnection(), tabela);
  // Must stay the same condition as in Campos: the key column left out of the list there is the
  // one that RETURNING asks for here.
  const bool geraChave = modo == Modo::Insere && !t.chavePrimaria.empty() &&
                         UpperAscii(t.chavePrimaria) != UpperAscii(chave);
  const std::vector<std::size_t> campos = Campos(modo, t, tabela, origem, chave);
  std::string colunas, valores;
  // The position in campos numbers the placeholders: three columns give :V0, :V1, :V2, and the
  // binding loop below fills Params(p) from the same position.
  for (std::size_t p = 0; p < campos.size(); ++p) {
    colunas += (p ? ", " : "") + Identificador(UpperAscii(origem.Fields(campos[p]).Name()));
    valores += (p ? ", :V" : ":V") + std::to_string(p);
  }

  db::Query grava(destino);
  std::string sql = (modo == Modo::Insere ? "INSERT INTO " : "UPDATE OR INSERT INTO ") +
                    Identificador(tabela) + " (" + colunas + ") VALUES (" + valores + ")";
  if (modo == Modo::AtualizaOuInsere) sql += " MATCHING (" + Identificador(chave) + ")";
  if (geraChave) sql += " RETURNING " + Identificador(t.chavePrimaria);
  grava.SetSql(sql);
  for (std::size_t p = 0; p < campos.size(); ++p) {
    const db::Field campo = origem.Fields(campos[p]);
    // The link to the header is replaced, not copied: a detail row with IDNF 12 in the PDV goes in
    // with IDNF 340 when the new header received key 340.
    if (modo == Modo::Insere && !chave.empty() && UpperAscii(campo.Name()) == UpperAscii(chave))
      grava.Params(p).SetInteger(valorChave);
    else
      CopiaValor(campo, grava.Params(p));
  }
  try {
    if (!geraChave) {
      grava.Execute();
      return 0;
    }
    // An INSERT with RETURNING yields a row, so it is opened like a query to read the key the
    // destination assigned.
    grava.Open();
    return grava.Fields(0).AsInteger();
  } catch (const db::DbError& e) {
    // A lost connection or a stop says nothing about this row, so the error goes on unchanged and
    // ends the run. Other database errors become a Recusa, which the callers record before they
    // move on to the next row or document.
    if (db::LostConnection(e.Code()) || destino.GetConnection().Parado()) throw;
    throw Recusa(tabela + ChaveDaLinha(origem, modo == Modo::Insere ? t.chavePrimaria : chave) +
                     ": " + Motivo(e),
                 db::RegistroEmUso(e));
  }
}

bool SincronizacaoMultiBase::IgualNoPdv(db::Query& compara, const std::string& tabela,
                                        const db::Query& origem, const std::string& chave) {
  const Tabela& t = Destino(pdv_, tabela);
  const std::vector<std::size_t> campos = Campos(Modo::AtualizaOuInsere, t, tabela, origem, chave);
  // The SQL is built for the first row and reused for the rest, so one compara query must serve a
  // single table. Its columns follow the order of campos, which is what allows the loop below to
  // compare by position.
  if (compara.Sql().empty()) {
    std::string colunas;
    for (std::size_t p = 0; p < campos.size(); ++p)
      colunas += (p ? ", " : "") + Identificador(UpperAscii(origem.Fields(campos[p]).Name()));
    compara.SetSql("SELECT " + colunas + " FROM " + Identificador(tabela) + " WHERE " +
                   Identificador(chave) + " = :CHAVE");
  }
  const std::optional<db::Field> valorChave = origem.FindField(chave);
  // A row without a key value cannot be looked up; calling it different sends it on to the write.
  if (!valorChave || valorChave->IsNull()) return false;
  CopiaValor(*valorChave, compara.ParamByName("CHAVE"));
  compara.Open();
  // A row absent from the PDV counts as different and so gets inserted.
  bool igual = !compara.Eof();
  for (std::size_t p = 0; igual && p < campos.size(); ++p)
    igual = MesmoValor(origem.Fields(campos[p]), compara.Fields(p));
  compara.Close();
  return igual;
}

void SincronizacaoMultiBase::GravaIntegridade(std::string_view codigo, std::int64_t id) {
  db::Query q(transacaoPrincipal_);
  // Matching on both columns keeps a repeated entry single: recording NF 340 twice leaves one row.
  // The write belongs to the document's transaction and is undone with it.
  q.SetSql(
      "UPDATE OR INSERT INTO INTEGRIDADE (COD, CODID) VALUES (:tabela, :id) MATCHING (COD, CODID)");
  q.ParamByName("tabela").SetString(codigo);
  q.ParamByName("id").SetInteger(id);
  q.Execute();
}

void SincronizacaoMultiBase::AtualizaMD5Tabela(const std::string& tabela, const std::string& coluna,
                                               std::int64_t id) {
  AtualizaMD5(transacaoPrincipal_, tabela, coluna, id);
}

void SincronizacaoMultiBase::AtualizaMD5(db::Transaction& transacao, const std::string& tabela,
                                         const std::string& coluna, std::int64_t id) {
  try {
    db::Query linhas(transacao);
    const std::string selecao = "SELECT P.*, P.RDB$DB_KEY AS " + std::string(kColunaLinha) +
                                " FROM " + Identificador(tabela) + " P WHERE ";
    // A positive id selects the rows whose coluna holds it; zero or less selects the rows whose
    // MD5 is NULL or empty.
    if (id > 0) {
      linhas.SetSql(selecao + "P." + Identificador(coluna) + " = :PARAM");
      linhas.ParamByName("PARAM").SetInteger(id);
    } else {
      linhas.SetSql(selecao + "((P.MD5 IS NULL) OR (P.MD5 = ''))");
    }
    linhas.Open();
    linhas.FetchAll();  // every row read before the first update
    db::Query grava(transacao);
    grava.SetSql("UPDATE " + Identificador(tabela) +
                 " SET MD5 = :PARAM WHERE RDB$DB_KEY = :PARAM1");
    for (linhas.First(); !linhas.Eof(); linhas.Next()) {
      try {
        grava.ParamByName("PARAM").SetString(MD5Registro(linhas, kColunaLinha));
        // RDB$DB_KEY is raw bytes and not text, so it is bound as bytes.
        grava.ParamByName("PARAM1").SetBytes(linhas.FieldByName(kColunaLinha).AsString());
        grava.Execute();
      } catch (const db::DbError& e) {
        // A refused row is recorded and the loop goes on, so one held row does not keep the others
        // from their digests.
        if (db::LostConnection(e.Code()) || principal_.Parado()) throw;
        resultado_.recusas.push_back("MD5 " + tabela + ChaveDaLinha(linhas, coluna) + ": " +
                                     Motivo(e));
      }
    }
  } catch (const db::DbError& e) {
    if (db::LostConnection(e.Code()) || principal_.Parado()) throw;
    // A refusal ends here as an entry in recusas: a digest that cannot be written does not undo
    // the document whose transaction it may be running in.
    resultado_.recusas.push_back("MD5 " + tabela + ": " + Motivo(e));
  } catch (const std::runtime_error& e) {
    resultado_.recusas.push_back("MD5 " + tabela + ": " + e.what());
  }
}

void SincronizacaoMultiBase::CopiaDetalhesDocumento(std::int64_t idAntigo, std::int64_t idNovo,
                                                    const std::string& tabela,
                                                    const std::string& chave) {
  db::Query origem(transacaoPdv_);
  origem.SetSql("SELECT * FROM " + Identificador(tabela) + " WHERE " + Identificador(chave) +
                " = :PARAM");
  origem.ParamByName("PARAM").SetInteger(idAntigo);
  origem.Open();
  // A document with no rows in this table skips everything below, the check on idNovo included.
  if (origem.Eof()) return;

  // Rows under a key the copy just took belong to another document (or none): never adopted.
  const std::string chaveDestino = Destino(principal_, tabela).chavePrimaria;
  db::Query existentes(transacaoPrincipal_);
  // Without a single-column primary key the literal 1 is selected for each row, so the rows can
  // still be counted though not named.
  existentes.SetSql(
      "SELECT " + (chaveDestino.empty() ? std::string("1") : Identificador(chaveDestino)) +
      " FROM " + Identificador(tabela) + " WHERE " + Identificador(chave) + " = :PARAM");
  existentes.ParamByName("PARAM").SetInteger(idNovo);
  std::vector<std::string> alheias;
  for (existentes.Open(); !existentes.Eof(); existentes.Next())
    alheias.push_back(existentes.Fields(0).AsString());
  existentes.Close();
  if (!alheias.empty())
    throw LinhasAlheias(
        tabela + " " + chave + " " + std::to_string(idNovo) + ": " +
        std::to_string(alheias.size()) + " linha(s) sem documento no banco principal" +
        (chaveDestino.empty() ? "" : " (" + chaveDestino + " " + Lista(alheias) + ")") +
        ", deixadas como estão");
  for (; !origem.Eof(); origem.Next())
    GravaCopia(Modo::Insere, transacaoPrincipal_, tabela, origem, chave, idNovo);
  origem.Close();

  for (const RegistroDetalhe& r : kRegistrosDetalhe) {
    if (r.tabela != tabela) continue;
    // The copies are read back because their ids may have been assigned by the destination. They
    // are fetched in full before the loop, which may update the same table.
    db::Query copiadas(transacaoPrincipal_);
    copiadas.SetSql("SELECT * FROM " + Identificador(tabela) + " WHERE IDNF = :PARAM");
    copiadas.ParamByName("PARAM").SetInteger(idNovo);
    copiadas.Open();
    copiadas.FetchAll();
    for (copiadas.First(); !copiadas.Eof(); copiadas.Next()) {
      GravaIntegridade(r.codigo, copiadas.FieldByName(r.campoId).AsInteger());
      const std::int64_t id = copiadas.FieldByName(r.campoMD5).AsInteger();
      // The document's own rows are still uncommitted and can only be updated from this
      // transaction. A product row is queued for after the commit instead, so that the document
      // neither holds it nor waits for it.
      if (r.daNota)
        AtualizaMD5Tabela(std::string(r.tabelaMD5), std::string(r.colunaMD5), id);
      else
        referidas_.push_back({std::string(r.tabelaMD5), std::string(r.colunaMD5), id});
    }
  }
  GravaIntegridade("NF", idNovo);
  // Runs once the rows are in place, so a single call covers those under idNovo.
  AtualizaMD5Tabela(tabela, chave, idNovo);
}

void SincronizacaoMultiBase::AtualizaMD5Referidas() {
  // Rows of the ERP (the products of the items), each once a copy and in a transaction of its
  // own: one in use is waited for once and left, and the next does not wait.
  for (const Referida& r : referidas_) {
    // Marked as done before the attempt, so a row refused once is not tried again in the same run.
    // Three items of product 7 lead to one update.
    if (!referidasFeitas_.insert(r).second) continue;
    transacaoMD5_.StartTransaction();
    try {
      AtualizaMD5(transacaoMD5_, r.tabela, r.coluna, r.id);
      transacaoMD5_.Commit();
    } catch (...) {
      // Refusals were already recorded inside AtualizaMD5, so an error that arrives here ends the
      // run.
      Desfaz(transacaoMD5_);
      throw;
    }
  }
  referidas_.clear();
}

void SincronizacaoMultiBase::CopiaDocumento(const db::Query& origem) {
  const std::int64_t idAntigo = origem.FieldByName("CODIGO").AsInteger();
  std::vector<std::string> alheias;
  // Each try inserts the header to obtain a key, then the details under it. If key 340 already has
  // rows in a detail table, the savepoint is undone and the next try can draw 341, because
  // Firebird generators do not go back on a rollback. The limit stops a generator that lags far
  // behind the data from being advanced without end.
  for (int tentativa = 0; tentativa < kChavesPorDocumento; ++tentativa) {
    transacaoPrincipal_.StartTransaction();  // a savepoint: one key tried
    try {
      const std::int64_t idNovo = GravaCopia(Modo::Insere, transacaoPrincipal_, "NF", origem);
      // Zero means that GravaCopia had no single-column key to return, which leaves the details
      // without a header to refer to.
      if (idNovo == 0) throw std::runtime_error("NF sem chave primária no banco de destino");
      GravaIntegridade("NF", idNovo);
      for (std::string_view detalhe : kDetalhesDocumento)
        CopiaDetalhesDocumento(idAntigo, idNovo, std::string(detalhe), "IDNF");
      // Ends only the savepoint; the document becomes permanent with the outer commit in
      // CopiaDocumentos.
      transacaoPrincipal_.Commit();
      // Reported only now that the key finally used is known: the line about key 340 ends by
      // saying that the document was copied under 341.
      for (const std::string& linha : alheias)
        resultado_.linhasAlheias.push_back(linha + "; o documento " +
                                           origem.FieldByName("DOCUMENTO").AsString() +
                                           " foi copiado com a chave " + std::to_string(idNovo));
      return;
    } catch (const LinhasAlheias& e) {
      transacaoPrincipal_.Rollback();  // back to before this key's header
      // The queued rows came from items that have just been undone.
      referidas_.clear();
      alheias.push_back(e.what());
    } catch (...) {
      // Undoes this try only; CopiaDocumentos undoes the outer transaction and decides whether the
      // run goes on.
      Desfaz(transacaoPrincipal_);
      referidas_.clear();
      throw;
    }
  }
  for (const std::string& linha : alheias) resultado_.linhasAlheias.push_back(linha);
  throw Recusa("as " + std::to_string(kChavesPorDocumento) +
                   " chaves seguintes de NF no banco principal já têm linhas de outros documentos "
                   "(o gerador de NF precisa ser corrigido)",
               false);
}

void SincronizacaoMultiBase::CopiaDocumentos() {
  db::Query origem(transacaoPdv_);
  origem.SetSql("SELECT * FROM NF");
  db::Query busca(transacaoPrincipal_);
  // IS NOT DISTINCT FROM treats two NULLs as equal. With a plain equals sign, a document without
  // SERIE would not be found in the main database and would be copied again at each run.
  busca.SetSql(
      "SELECT FIRST 1 CODIGO FROM NF WHERE DOCUMENTO IS NOT DISTINCT FROM :PARAM AND MODELO IS "
      "NOT DISTINCT FROM :PARAM1 AND SERIE IS NOT DISTINCT FROM :SERIE");
  for (origem.Open(); !origem.Eof(); origem.Next()) {
    // A stop is checked between documents, before the next transaction starts, so there is no
    // half-copied document to undo.
    AbandonaSePedida(parada_, Trabalho::CopiaPDV);
    transacaoPrincipal_.StartTransaction();
    try {
      CopiaValor(origem.FieldByName("DOCUMENTO"), busca.ParamByName("PARAM"));
      CopiaValor(origem.FieldByName("MODELO"), busca.ParamByName("PARAM1"));
      CopiaValor(origem.FieldByName("SERIE"), busca.ParamByName("SERIE"));
      busca.Open();
      const bool existe = !busca.Eof();
      busca.Close();
      if (existe) {
        // Nothing was written; the commit ends the lookup's transaction, which the next
        // StartTransaction would otherwise nest into.
        transacaoPrincipal_.Commit();
        continue;
      }
      Espera();
      CopiaDocumento(origem);
      transacaoPrincipal_.Commit();
      ++resultado_.documentosCopiados;
    } catch (const Recusa& e) {
      // Header and details go together. Since the lookup will not find the document, the next run
      // tries it again.
      Desfaz(transacaoPrincipal_);
      resultado_.recusas.push_back("Documento " + origem.FieldByName("DOCUMENTO").AsString() +
                                   " não copiado: " + e.what());
      continue;
    } catch (...) {
      Desfaz(transacaoPrincipal_);
      throw;
    }
    AtualizaMD5Referidas();
  }
}

void SincronizacaoMultiBase::CopiaDocumentosEcf() {
  const std::string tabela = "ECF_DOCUMENTOSEMITIDOS";
  db::Query origem(transacaoPdv_);
  origem.SetSql("SELECT * FROM " + tabela);
  db::Query busca(transacaoPrincipal_);
  // An ECF document is recognised by COO and MD5 together, with NULLs taken as equal.
  busca.SetSql("SELECT FIRST 1 ID FROM " + tabela +
               " WHERE COO IS NOT DISTINCT FROM :PARAM AND MD5 IS NOT DISTINCT FROM :PARAM1");
  for (origem.Open(); !origem.Eof(); origem.Next()) {
    AbandonaSePedida(parada_, Trabalho::CopiaPDV);
    transacaoPrincipal_.StartTransaction();
    try {
      CopiaValor(origem.FieldByName("COO"), busca.ParamByName("PARAM"));
      CopiaValor(origem.FieldByName("MD5"), busca.ParamByName("PARAM1"));
      busca.Open();
      std::int64_t id = busca.Eof() ? 0 : busca.Fields(0).AsInteger();
      const bool existe = !busca.Eof();
      busca.Close();
      if (!existe) {
        id = GravaCopia(Modo::Insere, transacaoPrincipal_, tabela, origem);
        ++resultado_.documentosEcfCopiados;
      }
      // Also done for a document that was already there, so a missing INTEGRIDADE entry is filled
      // in on a later run.
      GravaIntegridade("EDE", id);
      transacaoPrincipal_.Commit();
    } catch (const Recusa& e) {
      Desfaz(transacaoPrincipal_);
      resultado_.recusas.push_back(e.what());
    } catch (...) {
      Desfaz(transacaoPrincipal_);
      throw;
    }
  }
}

std::vector<std::string> SincronizacaoMultiBase::GatilhosAtivos(const std::string& tabela) {
  std::vector<std::string> gatilhos;
  db::Query q(leituraPdv_);
  // Takes only user triggers that are active now. One that was already off must stay out of the
  // list, because LigaGatilhos switches on whatever the list holds.
  q.SetSql(
      "SELECT TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME = :TABELA AND "
      "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 ORDER BY 1");
  q.ParamByName("TABELA").SetString(tabela);
  for (q.Open(); !q.Eof(); q.Next()) gatilhos.push_back(q.Fields(0).AsString());
  q.Close();
  return gatilhos;
}

void SincronizacaoMultiBase::DesligaGatilhos(Lote& lote) {
  if (!lote.gatilhos.empty()) {
    // The record first: a database that cannot keep it gets no trigger switched off.
    if (!registroExiste_) {
      registroExiste_ = ExisteTabela(transacaoRegistro_, kTabelaGatilhosDesligados);
      if (!registroExiste_) {
        try {
          // The table is created and committed in a transaction of its own, because Firebird does
          // not let a table be used before its creation is committed.
          transacaoRegistro_.StartTransaction();
          db::Query cria(transacaoRegistro_);
          cria.SetSql(kCriaRegistro);
          cria.Execute();
          transacaoRegistro_.Commit();
        } catch (const db::DbError& e) {
          Desfaz(transacaoRegistro_);
          if (db::LostConnection(e.Code())) throw;
          throw std::runtime_error(
              "Os cadastros não foram copiados: a tabela " +
              std::string(kTabelaGatilhosDesligados) +
              ", que registra os gatilhos desligados durante a cópia, não pôde ser criada no banco "
              "do PDV (" +
              e.what() + "). O dono do banco pode criá-la: " + kCriaRegistro);
        }
        registroExiste_ = true;
      }
    }
    // Recorded in the transaction that switches them off: never off without the record.
    transacaoPdv_.StartTransaction();
    try {
      db::Query registra(transacaoPdv_);
      registra.SetSql(
          "UPDATE OR INSERT INTO NFE_GATILHOS_DESLIGADOS (GATILHO, TABELA, DESLIGADO_EM) VALUES "
          "(:GATILHO, :TABELA, CURRENT_TIMESTAMP) MATCHING (GATILHO)");
      for (const std::string& nome : lote.gatilhos) {
        registra.ParamByName("GATILHO").SetString(nome);
        registra.ParamByName("TABELA").SetString(lote.tabela);
        registra.Execute();
        AlteraGatilho(transacaoPdv_, nome, false);
      }
      // The switch-off has to be committed before any row is written, since the batch below is a
      // new transaction that relies on it.
      transacaoPdv_.Commit();
    } catch (...) {
      Desfaz(transacaoPdv_);
      throw;
    }
  }
  // The batch's transaction holds the record's rows from its start (a copy starting elsewhere
  // leaves them alone) and deletes them with the triggers switched on.
  lote.aberto = true;
  // The batch already counts as open before its transaction starts: the triggers are off by now,
  // and if the start fails EncerraLote must know to switch them on.
  lote.linhas = 0;
  transacaoPdv_.StartTransaction();
  if (lote.gatilhos.empty()) return;
  db::Query apaga(transacaoPdv_);
  // This deletion is not final until LigaGatilhos commits. If the batch is rolled back or the
  // connection drops, the records are there again and lead ReligaRegistrados to the triggers.
  apaga.SetSql("DELETE FROM NFE_GATILHOS_DESLIGADOS WHERE TABELA = :TABELA");
  apaga.ParamByName("TABELA").SetString(lote.tabela);
  apaga.Execute();
}

void SincronizacaoMultiBase::LigaGatilhos(Lote& lote) {
  // With no batch open there is nothing to restore, as for a table in which no row differed.
  if (!lote.aberto) return;
  for (const std::string& nome : lote.gatilhos) AlteraGatilho(transacaoPdv_, nome, true);
  // One commit makes the rows, the active triggers and the deleted records permanent together. The
  // batch is marked closed only afterwards, so a failed commit still counts as open for
  // EncerraLote.
  transacaoPdv_.Commit();
  lote.aberto = false;
}

void SincronizacaoMultiBase::EncerraLote(Lote& lote) noexcept {
  // With no batch open, either the triggers are on or their switch-off was not committed, so a
  // rollback is enough.
  if (!lote.aberto) {
    Desfaz(transacaoPdv_);
    return;
  }
  try {
    // The rows written before the failure stay, with the triggers on.
    LigaGatilhos(lote);
    return;
  } catch (const std::exception&) {
    Desfaz(transacaoPdv_);
    lote.aberto = false;
  }
  try {
    // The rollback brought the records back with the triggers still off, so a last try goes
    // through the record. If that fails too, the names are kept for the final message.
    ReligaRegistrados();
  } catch (const std::exception&) {
    Desfaz(transacaoRegistro_);
    resultado_.gatilhosInativos.insert(resultado_.gatilhosInativos.end(), lote.gatilhos.begin(),
                                       lote.gatilhos.end());
  }
}

std::vector<std::string> SincronizacaoMultiBase::ReligaRegistrados() {
  std::vector<std::string> religados;
  if (!registroExiste_) {
    registroExiste_ = ExisteTabela(transacaoRegistro_, kTabelaGatilhosDesligados);
    if (!registroExiste_) return religados;
  }
  transacaoRegistro_.StartTransaction();
  try {
    db::Query registrados(transacaoRegistro_);
    // The LEFT JOIN keeps records of triggers that no longer exist. With EXISTE 0, or INATIVO 0
    // for one already active, the loop deletes the record and alters nothing.
    registrados.SetSql(
        "SELECT R.GATILHO, R.TABELA, R.DESLIGADO_EM, COALESCE(T.RDB$TRIGGER_INACTIVE, 0) AS "
        "INATIVO, IIF(T.RDB$TRIGGER_NAME IS NULL, 0, 1) AS EXISTE FROM NFE_GATILHOS_DESLIGADOS R "
        "LEFT JOIN RDB$TRIGGERS T ON T.RDB$TRIGGER_NAME = R.GATILHO ORDER BY R.GATILHO");
    registrados.Open();
    registrados.FetchAll();
    db::Query apaga(transacaoRegistro_);
    apaga.SetSql("DELETE FROM NFE_GATILHOS_DESLIGADOS WHERE GATILHO = :GATILHO");
    for (registrados.First(); !registrados.Eof(); registrados.Next()) {
      const std::string nome = registrados.FieldByName("GATILHO").AsString();
      apaga.ParamByName("GATILHO").SetString(nome);
      try {
        // Deleting comes before altering because it also claims the record: once it succeeds, no
        // other copy can be holding that trigger's row.
        apaga.Execute();
      } catch (const db::DbError& e) {
        // Held by the batch of a copy under way elsewhere: its triggers are that copy's.
        if (db::RegistroEmUso(e)) continue;
        throw;
      }
      if (registrados.FieldByName("EXISTE").AsInteger() == 0 ||
          registrados.FieldByName("INATIVO").AsInteger() == 0)
        continue;
      AlteraGatilho(transacaoRegistro_, nome, true);
      religados.push_back(nome + " (" + registrados.FieldByName("TABELA").AsString() +
                          ", desligado em " +
                          FormatDateTime("dd/mm/yyyy hh:nn:ss",
                                         registrados.FieldByName("DESLIGADO_EM").AsDateTime()) +
                          ")");
    }
    transacaoRegistro_.Commit();
  } catch (...) {
    Desfaz(transacaoRegistro_);
    throw;
  }
  return religados;
}

bool SincronizacaoMultiBase::ReligaGatilhosPendentes() {
  try {
    Conecta(pdv_);
    // Must precede the copy: GatilhosAtivos lists only active triggers, so one left off by an
    // earlier run would be missing from the batch's list and stay off when the batch ends.
    const std::vector<std::string> religados = ReligaRegistrados();
    if (!religados.empty()) {
      resultado_.gatilhosReligados.insert(resultado_.gatilhosReligados.end(), religados.begin(),
                                          religados.end());
      Avisa("Gatilhos religados no banco do PDV: " + std::to_string(religados.size()) +
                ". Uma sincronização interrompida (o programa encerrado à força ou o servidor "
                "perdido) os deixou desligados.",
            religados);
    }
    return true;
  } catch (const std::exception& e) {
    resultado_.falha = e.what();
    // After a requested stop the error may be just its effect, so the stop's own message replaces
    // it and no error dialog appears.
    if (ParadaPedida(parada_))
      resultado_.falha = Interrompido::kMensagem;
    else
      mensagens_.Exibe(eMSG::ERR_OTHER, kTextoFalha, kTituloFalha, resultado_.falha);
    return false;
  }
}

void SincronizacaoMultiBase::CopiaTabelaCadastro(const std::string& tabela,
                                                 const std::string& chave) {
  // The active triggers are listed once, before a batch switches them off, and the same list
  // serves the table's later batches.
  Lote lote{tabela, GatilhosAtivos(tabela)};
  db::Query origem(transacaoPrincipal_);
  origem.SetSql("SELECT * FROM " + Identificador(tabela));
  db::Query compara(leituraPdv_);
  // The comparisons have their own transaction, which stays open while transacaoPdv_ is committed
  // and started again for each batch.
  leituraPdv_.StartTransaction();
  try {
    for (origem.Open(); !origem.Eof(); origem.Next()) {
      AbandonaSePedida(parada_, Trabalho::CopiaPDV);
      // Equal rows are skipped before the triggers are touched: a table without changes opens no
      // batch, and the first row that differs opens one.
      if (IgualNoPdv(compara, tabela, origem, chave)) continue;
      if (!lote.aberto) DesligaGatilhos(lote);
      try {
        GravaCopia(Modo::AtualizaOuInsere, transacaoPdv_, tabela, origem, chave);
        ++resultado_.cadastrosGravados;
        ++lote.linhas;
      } catch (const Recusa& e) {
        resultado_.recusas.push_back(e.what());
        // The next batch's transaction waits no more for a held row.
        if (e.EmUso()) LigaGatilhos(lote);
      }
      // Only rows actually written count. With 1200 changed rows and no refusals, batches close
      // after 500 and 1000 rows, and the call after the loop closes the last 200.
      if (lote.linhas >= kLinhasPorLote) LigaGatilhos(lote);
    }
    LigaGatilhos(lote);
    leituraPdv_.Commit();
  } catch (...) {
    EncerraLote(lote);
    Desfaz(leituraPdv_);
    throw;
  }
}

void SincronizacaoMultiBase::CopiaCadastros() {
  for (const TabelaCadastro& c : kCadastros)
    CopiaTabelaCadastro(std::string(c.tabela), std::string(c.chave));
}

void SincronizacaoMultiBase::Avisa(std::string_view texto, const std::vector<std::string>& linhas) {
  if (linhas.empty()) return;
  std::string detalhes;
  // A list of 53 entries shows the first 50 and then "... e mais 3".
  for (std::size_t i = 0; i < linhas.size() && i < kLinhasNoAviso; ++i)
    detalhes += linhas[i] + "\n";
  if (linhas.size() > kLinhasNoAviso)
    detalhes += "... e mais " + std::to_string(linhas.size() - kLinhasNoAviso);
  mensagens_.Exibe(eMSG::MSG_WAR, texto, kTituloEspera, detalhes);
}

ResultadoMultiBase SincronizacaoMultiBase::SincronizaMultiBase() {
  // Emptied before ReligaGatilhosPendentes, which already adds reconnected triggers or a failure
  // to it.
  resultado_ = {};
  referidasFeitas_.clear();
  // On false the failure is already in resultado_, and it has been shown unless a stop was
  // requested.
  if (!ReligaGatilhosPendentes()) return resultado_;
  try {
    Conecta(principal_);
    CopiaDocumentos();
    Espera();
    CopiaDocumentosEcf();
    CopiaCadastros();
    mensagens_.FechaMensagens();
  } catch (const std::exception& e) {
    Desfaz(transacaoPrincipal_);
    Desfaz(transacaoMD5_);
    Desfaz(transacaoPdv_);
    // A stop can arrive as Interrompido or as some other error raised while it was pending, so
    // both signs are tested.
    const bool parada = ParadaPedida(parada_) || dynamic_cast<const Interrompido*>(&e) != nullptr;
    resultado_.falha = parada ? Interrompido::kMensagem : e.what();
  }
  if (!resultado_.gatilhosInativos.empty())
    resultado_.falha += (resultado_.falha.empty() ? "" : "\n") +
                        std::string("Gatilhos que ficaram inativos no banco do PDV: ") +
                        Lista(resultado_.gatilhosInativos) +
                        ". Estão registrados em NFE_GATILHOS_DESLIGADOS e são religados no "
                        "próximo início.";
  // Compares the exact text: a stop that also left triggers inactive has their names appended, no
  // longer matches, and is therefore shown as an error.
  if (resultado_.falha == Interrompido::kMensagem)
    mensagens_.FechaMensagens();
  else if (!resultado_.falha.empty())
    mensagens_.Exibe(eMSG::ERR_OTHER, kTextoFalha, kTituloFalha, resultado_.falha);
  // Shown after a failure too, because the refusals gathered before it still need attention.
  Avisa("Registros recusados na sincronização: " + std::to_string(resultado_.recusas.size()),
        resultado_.recusas);
  Avisa("Linhas sem documento sob chaves novas de documentos copiados: " +
            std::to_string(resultado_.linhasAlheias.size()),
        resultado_.linhasAlheias);
  return resultado_;
}

namespace {

// The copy's own connections: the module's parameters, a bounded attachment, the program's stop.
struct ConexoesDaCopia {
  ConexoesDaCopia(TdmConnection& modulo, Parada* parada) {
    for (auto [conexao, origem] :
         {std::pair{&principal, &modulo.FDConnection1}, std::pair{&pdv, &modulo.FDConnectionPDV}}) {
      // Works on a copy of the parameters, so the bound set here leaves the module's own
      // connections unchanged.
      db::ConnectionParams params = origem->Params();
      params.connectTimeout = kSegundosConexaoMultiBase;
      conexao->SetParams(std::move(params));
      conexao->SetParada(parada);
    }
  }
  db::Connection principal;
  db::Connection pdv;
};

}  // namespace

bool ReligaGatilhosPDV(TdmConnection& modulo, const AmbienteMultiBase& ambiente) {
  // Declared before copia and so destroyed after it, because copia keeps references to both
  // connections.
  ConexoesDaCopia conexoes(modulo, ambiente.parada);
  SincronizacaoMultiBase copia(conexoes.principal, conexoes.pdv, modulo.Mensagens(),
                               ambiente.parada);
  copia.AoConectar(ambiente.aoConectar);
  // Only the PDV connection is opened on this path.
  return copia.ReligaGatilhosPendentes();
}

void SincronizaMultiBase(TdmConnection& modulo, const AmbienteMultiBase& ambiente) {
  ConexoesDaCopia conexoes(modulo, ambiente.parada);
  SincronizacaoMultiBase copia(conexoes.principal, conexoes.pdv, modulo.Mensagens(),
                               ambiente.parada);
  copia.AoConectar(ambiente.aoConectar);
  // The result is not passed on; the dialogs shown during the run carry it to the user.
  copia.SincronizaMultiBase();
}

}  // namespace orv
