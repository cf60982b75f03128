#pragma once

// One communicator per company, enforced by the database: the communicator that serves a company
// keeps its row of NFE_COMUNICADOR locked by a transaction of its own attachment. The server
// drops the lock with the attachment (the process killed, the host lost), so another
// communicator takes over at its next try. Who holds the lock (host, process, since when) is
// written and committed just before it is taken, so a waiting communicator can say who serves
// the company.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "shell/service/tabelas_proprias.h"

namespace orv {

// NFE_COMUNICADOR: without it no lock can be taken, and no request is carried out.
extern const TabelaPropria kTabelaComunicador;

// NO WAIT conflicts: the row is held by another transaction (or inserted by one at the same time).
bool ConflitoDeTrava(const db::DbError& erro);

// Whether a communicator serves the company now: another transaction holds its lock. Asked by
// taking the lock without waiting and letting it go at once (a communicator taking it in that
// instant finds it held and tries again at its next pass). Database failures raise.
bool ComunicadorAtende(db::Connection& conexao, int empresa);

// The condition that keeps a query of rows naming an invoice (its column `idnfe`) to the
// company of the parameter :EMPRESA: the invoice is not another company's. An invoice not found,
// or without a company, is no other company's.
std::string DaEmpresa(std::string_view idnfe);

class TravaDaEmpresa {
 public:
  // `conexao` is an attachment used for nothing that commits the lock's transaction. The lock's
  // transaction is ended and the lock taken again once it is older than `renovacao`, so it never
  // holds back the database's garbage collection for long; after this communicator's own writes
  // (Escreveu) once it is older than `renovacaoAposEscrita`.
  TravaDaEmpresa(db::Connection& conexao, int empresa, std::string maquina, std::int64_t processo,
                 std::chrono::seconds renovacao = std::chrono::hours(1),
                 std::chrono::milliseconds renovacaoAposEscrita = std::chrono::seconds(2));

  // True when this communicator holds the lock, taken now or kept since an earlier call. False
  // when another transaction holds it; `dono` then tells who ("máquina X, processo N, desde ...")
  // when it is known. The table is created when it is missing. Other database failures raise.
  bool Assume(std::string& dono);
  bool Ativa() const { return transacao_.Active(); }

  // This communicator wrote while holding the lock. The lock's transaction began before those
  // writes: until it ends, the engine keeps every record version they replaced (the file grows
  // by them). It is renewed here when it is older than `renovacaoAposEscrita`, else at the first
  // Assume after that. False when another communicator took the lock at the renewal.
  bool Escreveu();

 private:
  // Takes the row in a new lock transaction.
  void Trava();
  // Ends the lock's transaction and takes the row again at once; false, with no transaction,
  // when the attachment is gone or another communicator took the row in between.
  bool Renova();
  bool Vencida() const;
  void CriaTabela();
  std::string Dono();

  db::Connection& conexao_;
  int empresa_;
  std::string maquina_;
  std::int64_t processo_;
  std::chrono::seconds renovacao_;
  std::chrono::milliseconds renovacaoAposEscrita_;
  std::chrono::steady_clock::time_point tomada_;
  bool escreveu_ = false;      // written since the lock was taken
  db::Transaction transacao_;  // holds the lock while active
  db::Transaction registro_;   // writes who takes it
  db::Query trava_;            // the lock's statement in transacao_, prepared once
};

}  // namespace orv
