#include "data/pdv/pdv_copy.h"

#include <array>
#include <stdexcept>

#include "data/modules/connection_module.h"
#include "data/routines/record_digest.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {
namespace {

constexpr std::string_view kTextoEspera = "Sincronizando tabelas, aguarde...";
constexpr std::string_view kTituloEspera = "MULTI BASE";
constexpr char kColunaLinha[] = "ORV_CHAVE_LINHA";
constexpr std::size_t kRecusasNoAviso = 50;

// A row the database refused.
class Recusa : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
};

constexpr std::array<RegistroDetalhe, 2> kRegistrosDetalhe = {{
    {"NF_PRODUTOS", "NFP", "CODIGO", "PRODUTOS", "CODIGO", "CODIGOPRODUTO"},
    {"NF_OPERACOES", "NFO", "ID", "NF_OPERACOES", "ID", "ID"},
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
  std::string quoted = "\"";
  quoted += ReplaceOccurrences(nome, "\"", "\"\"", rfReplaceAll);
  quoted += '"';
  return quoted;
}

// The field's value into the parameter, with its own type.
void CopiaValor(const db::Field& campo, db::Param param) {
  if (campo.IsNull()) {
    param.Clear();
    return;
  }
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

// Rolls back what is active; on a lost connection there is nothing left to undo.
void Desfaz(db::Transaction& transacao) noexcept {
  try {
    if (transacao.Active()) transacao.Rollback();
  } catch (const std::exception&) {
  }
}

std::string ChaveDaLinha(const db::Query& origem, std::string_view coluna) {
  if (coluna.empty()) return {};
  const std::optional<db::Field> campo = origem.FindField(coluna);
  return campo && !campo->IsNull() ? " " + std::string(coluna) + " " + campo->AsString() : "";
}

}  // namespace

SincronizacaoMultiBase::SincronizacaoMultiBase(db::Connection& principal, db::Connection& pdv,
                                               MessageDialogs& mensagens, Parada* parada)
    : principal_(principal),
      pdv_(pdv),
      mensagens_(mensagens),
      parada_(parada),
      transacaoPrincipal_(principal),
      transacaoPdv_(pdv) {}

SincronizacaoMultiBase::~SincronizacaoMultiBase() = default;

void SincronizacaoMultiBase::Espera() {
  mensagens_.Exibe(eMSG::MSG_WAIT, kTextoEspera, kTituloEspera);
}

const SincronizacaoMultiBase::Tabela& SincronizacaoMultiBase::Destino(db::Connection& connection,
                                                                      const std::string& tabela) {
  const std::string chave = (&connection == &principal_ ? "principal:" : "pdv:") + tabela;
  auto it = tabelas_.find(chave);
  if (it != tabelas_.end()) return it->second;

  db::Transaction& transacao = &connection == &principal_ ? transacaoPrincipal_ : transacaoPdv_;
  Tabela t;
  db::Query q(transacao);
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
  if (q.RecordCount() == 1) t.chavePrimaria = q.FieldByName("NOME").AsString();
  q.Close();
  return tabelas_.emplace(chave, std::move(t)).first->second;
}

std::int64_t SincronizacaoMultiBase::GravaCopia(Modo modo, db::Transaction& destino,
                                                const std::string& tabela, const db::Query& origem,
                                                const std::string& chave, std::int64_t valorChave) {
  const Tabela& t = Destino(destino.GetConnection(), tabela);
  const bool geraChave = modo == Modo::Insere && !t.chavePrimaria.empty() &&
                         UpperAscii(t.chavePrimaria) != UpperAscii(chave);
  std::vector<std::size_t> campos;
  std::string colunas, valores;
  for (std::size_t i = 0; i < origem.FieldCount(); ++i) {
    const std::string nome = UpperAscii(origem.Fields(i).Name());
    if (t.calculadas.count(nome) != 0) continue;
    if (t.colunas.count(nome) == 0)
      throw std::runtime_error("Campo " + nome + " não encontrado na tabela " + tabela +
                               " do banco de destino");
    if (geraChave && nome == t.chavePrimaria) continue;
    if (!campos.empty()) {
      colunas += ", ";
      valores += ", ";
    }
    colunas += Identificador(nome);
    valores += ":V" + std::to_string(campos.size());
    campos.push_back(i);
  }

  db::Query grava(destino);
  std::string sql = (modo == Modo::Insere ? "INSERT INTO " : "UPDATE OR INSERT INTO ") +
                    Identificador(tabela) + " (" + colunas + ") VALUES (" + valores + ")";
  if (modo == Modo::AtualizaOuInsere) sql += " MATCHING (" + Identificador(chave) + ")";
  if (geraChave) sql += " RETURNING " + Identificador(t.chavePrimaria);
  grava.SetSql(sql);
  for (std::size_t p = 0; p < campos.size(); ++p) {
    const db::Field campo = origem.Fields(campos[p]);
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
    grava.Open();
    return grava.Fields(0).AsInteger();
  } catch (const db::DbError& e) {
    throw Recusa(tabela + ChaveDaLinha(origem, modo == Modo::Insere ? t.chavePrimaria : chave) +
                 ": " + e.what());
  }
}

void SincronizacaoMultiBase::GravaIntegridade(std::string_view codigo, std::int64_t id) {
  db::Query q(transacaoPrincipal_);
  q.SetSql(
      "UPDATE OR INSERT INTO INTEGRIDADE (COD, CODID) VALUES (:tabela, :id) MATCHING (COD, CODID)");
  q.ParamByName("tabela").SetString(codigo);
  q.ParamByName("id").SetInteger(id);
  q.Execute();
}

void SincronizacaoMultiBase::AtualizaMD5Tabela(const std::string& tabela, const std::string& coluna,
                                               std::int64_t id) {
  try {
    db::Query linhas(transacaoPrincipal_);
    const std::string selecao = "SELECT P.*, P.RDB$DB_KEY AS " + std::string(kColunaLinha) +
                                " FROM " + Identificador(tabela) + " P WHERE ";
    if (id > 0) {
      linhas.SetSql(selecao + "P." + Identificador(coluna) + " = :PARAM");
      linhas.ParamByName("PARAM").SetInteger(id);
    } else {
      linhas.SetSql(selecao + "((P.MD5 IS NULL) OR (P.MD5 = ''))");
    }
    linhas.Open();
    linhas.FetchAll();  // every row read before the first update
    db::Query grava(transacaoPrincipal_);
    grava.SetSql("UPDATE " + Identificador(tabela) +
                 " SET MD5 = :PARAM WHERE RDB$DB_KEY = :PARAM1");
    for (linhas.First(); !linhas.Eof(); linhas.Next()) {
      try {
        grava.ParamByName("PARAM").SetString(MD5Registro(linhas, kColunaLinha));
        grava.ParamByName("PARAM1").SetBytes(linhas.FieldByName(kColunaLinha).AsString());
        grava.Execute();
      } catch (const std::exception& e) {
        resultado_.recusas.push_back("MD5 " + tabela + ": " + e.what());
      }
    }
  } catch (const std::exception& e) {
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
  if (origem.Eof()) return;

  db::Query existentes(transacaoPrincipal_);
  existentes.SetSql("SELECT FIRST 1 1 FROM " + Identificador(tabela) + " WHERE " +
                    Identificador(chave) + " = :PARAM");
  existentes.ParamByName("PARAM").SetInteger(idNovo);
  existentes.Open();
  const bool jaCopiadas = !existentes.Eof();
  existentes.Close();
  if (!jaCopiadas)
    for (; !origem.Eof(); origem.Next())
      GravaCopia(Modo::Insere, transacaoPrincipal_, tabela, origem, chave, idNovo);
  origem.Close();

  for (const RegistroDetalhe& r : kRegistrosDetalhe) {
    if (r.tabela != tabela) continue;
    db::Query copiadas(transacaoPrincipal_);
    copiadas.SetSql("SELECT * FROM " + Identificador(tabela) + " WHERE IDNF = :PARAM");
    copiadas.ParamByName("PARAM").SetInteger(idNovo);
    copiadas.Open();
    copiadas.FetchAll();
    for (copiadas.First(); !copiadas.Eof(); copiadas.Next()) {
      GravaIntegridade(r.codigo, copiadas.FieldByName(r.campoId).AsInteger());
      AtualizaMD5Tabela(std::string(r.tabelaMD5), std::string(r.colunaMD5),
                        copiadas.FieldByName(r.campoMD5).AsInteger());
    }
  }
  GravaIntegridade("NF", idNovo);
  AtualizaMD5Tabela(tabela, chave, idNovo);
}

void SincronizacaoMultiBase::CopiaDocumentos() {
  db::Query origem(transacaoPdv_);
  origem.SetSql("SELECT * FROM NF");
  db::Query busca(transacaoPrincipal_);
  busca.SetSql(
      "SELECT FIRST 1 CODIGO FROM NF WHERE DOCUMENTO IS NOT DISTINCT FROM :PARAM AND MODELO IS "
      "NOT DISTINCT FROM :PARAM1 AND SERIE IS NOT DISTINCT FROM :SERIE");
  for (origem.Open(); !origem.Eof(); origem.Next()) {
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
        transacaoPrincipal_.Commit();
        continue;
      }
      Espera();
      const std::int64_t idAntigo = origem.FieldByName("CODIGO").AsInteger();
      const std::int64_t idNovo = GravaCopia(Modo::Insere, transacaoPrincipal_, "NF", origem);
      if (idNovo == 0) throw std::runtime_error("NF sem chave primária no banco de destino");
      GravaIntegridade("NF", idNovo);
      for (std::string_view detalhe : kDetalhesDocumento)
        CopiaDetalhesDocumento(idAntigo, idNovo, std::string(detalhe), "IDNF");
      transacaoPrincipal_.Commit();
      ++resultado_.documentosCopiados;
    } catch (const Recusa& e) {
      Desfaz(transacaoPrincipal_);
      resultado_.recusas.push_back("Documento " + origem.FieldByName("DOCUMENTO").AsString() +
                                   " não copiado: " + e.what());
    } catch (...) {
      Desfaz(transacaoPrincipal_);
      throw;
    }
  }
}

void SincronizacaoMultiBase::CopiaDocumentosEcf() {
  const std::string tabela = "ECF_DOCUMENTOSEMITIDOS";
  db::Query origem(transacaoPdv_);
  origem.SetSql("SELECT * FROM " + tabela);
  db::Query busca(transacaoPrincipal_);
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

void SincronizacaoMultiBase::CopiaTabelaCadastro(const std::string& tabela,
                                                 const std::string& chave) {
  db::Query origem(transacaoPrincipal_);
  origem.SetSql("SELECT * FROM " + Identificador(tabela));
  transacaoPdv_.StartTransaction();
  try {
    for (origem.Open(); !origem.Eof(); origem.Next()) {
      AbandonaSePedida(parada_, Trabalho::CopiaPDV);
      try {
        GravaCopia(Modo::AtualizaOuInsere, transacaoPdv_, tabela, origem, chave);
        ++resultado_.cadastrosGravados;
      } catch (const Recusa& e) {
        resultado_.recusas.push_back(e.what());
      }
    }
    transacaoPdv_.Commit();
  } catch (...) {
    // Rows written before the failure stay written.
    try {
      transacaoPdv_.Commit();
    } catch (const std::exception&) {
      Desfaz(transacaoPdv_);
    }
    throw;
  }
}

void SincronizacaoMultiBase::CopiaCadastros() {
  // The user triggers active now; exactly these are switched off and on again.
  std::vector<std::string> gatilhos;
  {
    db::Query q(transacaoPdv_);
    q.SetSql(
        "SELECT TRIM(RDB$TRIGGER_NAME) AS NOME FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, "
        "0) = 0 AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 ORDER BY RDB$TRIGGER_NAME");
    for (q.Open(); !q.Eof(); q.Next()) gatilhos.push_back(q.Fields(0).AsString());
  }
  auto altera = [&](const std::string& nome, bool ativo) {
    db::Query ddl(transacaoPdv_);
    ddl.SetSql("ALTER TRIGGER " + Identificador(nome) + (ativo ? " ACTIVE" : " INACTIVE"));
    ddl.Execute();
  };

  std::string falha;
  bool interrompida = false;
  try {
    transacaoPdv_.StartTransaction();
    for (const std::string& nome : gatilhos) altera(nome, false);
    transacaoPdv_.Commit();
    for (const TabelaCadastro& c : kCadastros)
      CopiaTabelaCadastro(std::string(c.tabela), std::string(c.chave));
  } catch (const Interrompido&) {
    interrompida = true;
  } catch (const std::exception& e) {
    falha = e.what();
  }

  Desfaz(transacaoPdv_);
  std::vector<std::string> inativos;
  try {
    transacaoPdv_.StartTransaction();
    for (const std::string& nome : gatilhos) {
      try {
        altera(nome, true);
      } catch (const db::DbError&) {
        inativos.push_back(nome);
      }
    }
    transacaoPdv_.Commit();
  } catch (const std::exception& e) {
    Desfaz(transacaoPdv_);
    inativos = gatilhos;
    if (falha.empty()) falha = e.what();
  }
  if (!inativos.empty()) {
    resultado_.gatilhosInativos = inativos;
    std::string nomes;
    for (const std::string& nome : inativos) nomes += (nomes.empty() ? "" : ", ") + nome;
    falha += (falha.empty() ? "" : "\n") +
             std::string("Gatilhos que ficaram inativos no banco do PDV: ") + nomes;
  }
  if (!falha.empty()) throw std::runtime_error(falha);
  if (interrompida) throw Interrompido();
}

ResultadoMultiBase SincronizacaoMultiBase::SincronizaMultiBase() {
  resultado_ = {};
  try {
    CopiaDocumentos();
    Espera();
    CopiaDocumentosEcf();
    CopiaCadastros();
    mensagens_.FechaMensagens();
  } catch (const Interrompido& e) {
    Desfaz(transacaoPrincipal_);
    Desfaz(transacaoPdv_);
    resultado_.falha = e.what();
    mensagens_.FechaMensagens();
  } catch (const std::exception& e) {
    Desfaz(transacaoPrincipal_);
    Desfaz(transacaoPdv_);
    resultado_.falha = e.what();
    mensagens_.Exibe(eMSG::ERR_OTHER, "não foi possível enviar a solicitação!",
                     "OPS, ALGO DEU ERRADO!", resultado_.falha);
  }
  if (!resultado_.recusas.empty()) {
    std::string detalhes;
    for (std::size_t i = 0; i < resultado_.recusas.size() && i < kRecusasNoAviso; ++i)
      detalhes += resultado_.recusas[i] + "\n";
    if (resultado_.recusas.size() > kRecusasNoAviso)
      detalhes += "... e mais " + std::to_string(resultado_.recusas.size() - kRecusasNoAviso);
    mensagens_.Exibe(
        eMSG::MSG_WAR,
        "Registros recusados na sincronização: " + std::to_string(resultado_.recusas.size()),
        kTituloEspera, detalhes);
  }
  return resultado_;
}

void SincronizaMultiBase(TdmConnection& modulo, Parada* parada) {
  SincronizacaoMultiBase copia(modulo.FDConnection1, modulo.FDConnectionPDV, modulo.Mensagens(),
                               parada);
  copia.SincronizaMultiBase();
}

}  // namespace orv
