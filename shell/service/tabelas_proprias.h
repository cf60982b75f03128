#pragma once

// The communicator's own tables in the company database, which the ERP's schema may lack: each is
// created by the first communicator that needs it. A user who may not create tables (a user of
// the ERP that does not own the database) or may not use one of them never stops work that does
// not need it: the table is named once with the cause and the statements its owner runs, the
// program goes on without it (each table says how), and once it can be used that is said too.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "shell/service/status_memo.h"

namespace orv {

class EventLog;

// Runs `criacao` (a CREATE TABLE) on the connection when the database has no table `nome`. Made
// by another communicator at the same time counts as made; other failures raise.
void CriaTabelaSeFaltar(db::Connection& conexao, std::string_view nome, std::string_view criacao);

struct TabelaPropria {
  std::string_view nome;
  std::string_view criacao;  // its CREATE TABLE
  std::string_view chave;    // a column, for the check of the right to update
  // What the program does while it cannot use the table, and once it can again.
  std::string_view semEla;
  std::string_view comEla;
  // The index its reads need (its CREATE INDEX) and the column it starts with; empty: none.
  std::string_view indice = {};
  std::string_view colunaDoIndice = {};
};

// The statements the database's owner runs so that `usuario` (as the database gives it,
// CURRENT_USER) can use the table: its creation with its index (when `criar`) and the grant of the
// rights the program uses on it, to the user's name quoted unless it is a plain upper-case
// identifier.
std::string ComandosDoDono(const TabelaPropria& tabela, std::string_view usuario, bool criar);

class TabelasProprias {
 public:
  // The tables live on `conexao`; what is said goes to the memo and, when given, the log.
  TabelasProprias(db::Connection& conexao, StatusMemo& memo, const EventLog* log,
                  std::vector<TabelaPropria> tabelas);

  // At the first call each missing table is made, and each table's missing index (one that
  // cannot be made is said once with its fix: the table is used all the same, read whole); at
  // every call each table not yet usable is looked at again: whether it exists and whether this
  // user may read, insert, update and delete its rows (on an attachment of its own once they were
  // refused: an attachment keeps the rights it began with), touching no row. One that cannot be
  // used is said (once for each cause), one usable again too.
  // True when rights were given since the connection attached: the caller attaches it again.
  // Other database failures (the attachment lost) raise.
  bool Verifica();
  // The table could be used at the last Verifica.
  bool Disponivel(std::string_view nome) const;

 private:
  struct Estado {
    TabelaPropria tabela;
    bool disponivel = false;
    std::string criacao;    // why it could not be made at the start
    std::string dito;       // the fault said last, empty when none is
    bool recusada = false;  // its rights were refused on the connection
  };

  // Why the table cannot be used now; empty when it can.
  std::string Falta(Estado& estado, bool criar);
  // Makes the table's index when it has none; says once when it cannot.
  void Indexa(const TabelaPropria& tabela);
  void Diz(const std::string& linha);

  db::Connection& conexao_;
  StatusMemo& memo_;
  const EventLog* log_;
  std::vector<Estado> estados_;
  bool verificada_ = false;
  std::string usuario_;
};

}  // namespace orv
