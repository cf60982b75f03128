#include "shell/service/tabelas_proprias.h"

#include <algorithm>

#include "data/routines/event_log.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "platform/db/query.h"

namespace orv {
namespace {

constexpr char kExisteTabela[] =
    "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :TABELA";
// An active index of the table that starts with the column.
constexpr char kExisteIndice[] =
    "SELECT COUNT(*) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = "
    "I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = :TABELA AND S.RDB$FIELD_NAME = :COLUNA AND "
    "S.RDB$FIELD_POSITION = 0 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0";
constexpr char kUsuario[] = "SELECT CURRENT_USER FROM RDB$DATABASE";
constexpr char kTipoLog[] = "Tabelas do comunicador";
constexpr char kOndeEstaNaDocumentacao[] = "docs/requests.md";
constexpr char kCorrecao[] = ". Para corrigir, execute como dono do banco de dados (";

// Whether the catalogue's query of the table (and column) finds it.
bool NoCatalogo(db::Connection& conexao, const char* sql, std::string_view tabela,
                std::string_view coluna = {}) {
  db::Query q(conexao);
  q.SetSql(sql);
  q.ParamByName("TABELA").SetString(std::string(tabela));
  if (!coluna.empty()) q.ParamByName("COLUNA").SetString(std::string(coluna));
  q.Open();
  const bool existe = q.Fields(0).AsInteger() > 0;
  q.Close();
  return existe;
}

bool Existe(db::Connection& conexao, std::string_view nome) {
  return NoCatalogo(conexao, kExisteTabela, nome);
}

// The database's words without the layer's prefix, on one line.
std::string Causa(const db::DbError& erro) {
  std::string texto = DecodeUtf8OrAnsi(erro.what());
  if (texto.starts_with(db::kFirebirdErrorPrefix))
    texto.erase(0, std::string_view(db::kFirebirdErrorPrefix).size());
  std::string linha;
  for (std::string_view parte : SplitLines(texto)) {
    const std::string trecho = Trim(parte);
    if (trecho.empty()) continue;
    if (!linha.empty()) linha += "; ";
    linha += trecho.starts_with('-') ? trecho.substr(1) : trecho;
  }
  return linha;
}

// Uses every right the program needs on the table, touching no row: the key (of the primary key)
// is never NULL, and its index says so without reading one.
void UsaDireitos(db::Connection& conexao, const TabelaPropria& tabela) {
  const std::string nome(tabela.nome);
  const std::string chave(tabela.chave);
  const std::string nenhuma = " WHERE " + chave + " IS NULL";
  db::Transaction transacao(conexao);
  transacao.StartTransaction();
  try {
    for (const std::string& sql : {"SELECT " + chave + " FROM " + nome + nenhuma,
                                   "INSERT INTO " + nome + " SELECT * FROM " + nome + nenhuma,
                                   "UPDATE " + nome + " SET " + chave + " = " + chave + nenhuma,
                                   "DELETE FROM " + nome + nenhuma}) {
      db::Query q(transacao);
      q.SetSql(sql);
      q.Execute();
    }
  } catch (...) {
    if (transacao.Active()) transacao.Rollback();
    throw;
  }
  transacao.Rollback();
}

// The user as a statement names it: a plain upper-case identifier as it is; any other name quoted,
// for the database keeps a name created quoted ("loja") apart from its upper-case form.
std::string NomeNoComando(std::string_view usuario) {
  const auto simples = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  };
  if (!usuario.empty() && usuario[0] >= 'A' && usuario[0] <= 'Z' &&
      std::ranges::all_of(usuario, simples)) {
    return std::string(usuario);
  }
  std::string nome = "\"";
  for (const char c : usuario) {
    if (c == '"') nome += '"';
    nome += c;
  }
  return nome + '"';
}

}  // namespace

void CriaTabelaSeFaltar(db::Connection& conexao, std::string_view nome, std::string_view criacao) {
  if (Existe(conexao, nome)) return;
  try {
    db::Query q(conexao);
    q.SetSql(criacao);
    q.Execute();
  } catch (const db::DbError&) {
    if (!Existe(conexao, nome)) throw;
  }
}

std::string ComandosDoDono(const TabelaPropria& tabela, std::string_view usuario, bool criar) {
  std::string comandos;
  if (criar) comandos = std::string(tabela.criacao) + "; ";
  if (criar && !tabela.indice.empty()) comandos += std::string(tabela.indice) + "; ";
  return comandos + "GRANT SELECT, INSERT, UPDATE, DELETE ON " + std::string(tabela.nome) + " TO " +
         NomeNoComando(usuario) + ";";
}

TabelasProprias::TabelasProprias(db::Connection& conexao, StatusMemo& memo, const EventLog* log,
                                 std::vector<TabelaPropria> tabelas)
    : conexao_(conexao), memo_(memo), log_(log) {
  for (const TabelaPropria& tabela : tabelas) estados_.push_back({tabela, false, {}, {}, false});
}

bool TabelasProprias::Verifica() {
  const bool criar = !std::exchange(verificada_, true);
  if (usuario_.empty()) {
    db::Query q(conexao_);
    q.SetSql(kUsuario);
    q.Open();
    usuario_ = Trim(q.Fields(0).AsString());
    q.Close();
  }
  bool reconecta = false;
  for (Estado& estado : estados_) {
    if (estado.disponivel) continue;
    const std::string falta = Falta(estado, criar);
    if (falta.empty()) {
      estado.disponivel = true;
      reconecta = reconecta || estado.recusada;
      if (!std::exchange(estado.dito, {}).empty()) {
        Diz("Tabela " + std::string(estado.tabela.nome) +
            " disponível: " + std::string(estado.tabela.comEla) + ".");
      }
    } else if (falta != estado.dito) {
      estado.dito = falta;
      Diz(falta);
    }
  }
  return reconecta;
}

bool TabelasProprias::Disponivel(std::string_view nome) const {
  const auto estado =
      std::ranges::find_if(estados_, [nome](const Estado& e) { return e.tabela.nome == nome; });
  return estado != estados_.end() && estado->disponivel;
}

std::string TabelasProprias::Falta(Estado& estado, bool criar) {
  const TabelaPropria& tabela = estado.tabela;
  const std::string nome(tabela.nome);
  const std::string correcao = kCorrecao + std::string(kOndeEstaNaDocumentacao) + "): ";
  bool existe = Existe(conexao_, nome);
  if (!existe && criar) {
    try {
      CriaTabelaSeFaltar(conexao_, nome, tabela.criacao);
      existe = true;
    } catch (const db::DbError& e) {
      estado.criacao = Causa(e);
    }
  }
  if (existe && criar) Indexa(tabela);
  if (!existe) {
    return "Tabela " + nome + " ausente" +
           (estado.criacao.empty()
                ? std::string()
                : " e o usuário " + usuario_ + " não pode criá-la (" + estado.criacao + ")") +
           ": " + std::string(tabela.semEla) + correcao + ComandosDoDono(tabela, usuario_, true);
  }
  try {
    if (estado.recusada) {
      db::Connection nova(conexao_.Params());
      nova.SetErrorHandler(conexao_.ErrorHandler());
      UsaDireitos(nova, tabela);
    } else {
      UsaDireitos(conexao_, tabela);
    }
  } catch (const db::DbError& e) {
    // A lost attachment raises here again: that is the pass's failure, not the table's.
    Existe(conexao_, nome);
    estado.recusada = true;
    return "Tabela " + nome + " sem os direitos de que o comunicador precisa para o usuário " +
           usuario_ + " (" + Causa(e) + "): " + std::string(tabela.semEla) + correcao +
           ComandosDoDono(tabela, usuario_, false);
  }
  return {};
}

void TabelasProprias::Indexa(const TabelaPropria& tabela) {
  if (tabela.indice.empty() ||
      NoCatalogo(conexao_, kExisteIndice, tabela.nome, tabela.colunaDoIndice))
    return;
  try {
    db::Query q(conexao_);
    q.SetSql(tabela.indice);
    q.Execute();
  } catch (const db::DbError& e) {
    // Made by another communicator meanwhile, or a lost attachment (which raises here again).
    if (NoCatalogo(conexao_, kExisteIndice, tabela.nome, tabela.colunaDoIndice)) return;
    Diz("Tabela " + std::string(tabela.nome) + " sem índice de " +
        std::string(tabela.colunaDoIndice) + ", que o usuário " + usuario_ + " não pôde criar (" +
        Causa(e) + "): cada passagem lê a tabela inteira" + kCorrecao + kOndeEstaNaDocumentacao +
        "): " + std::string(tabela.indice) + ";");
  }
}

void TabelasProprias::Diz(const std::string& linha) {
  memo_.Add(linha);
  if (log_) log_->Write(kTipoLog, "Tabela do comunicador", linha);
}

}  // namespace orv
