/*
 * Keeps a company's row locked with two transactions on one attachment: registro_ commits who is
 * taking the row, then transacao_ locks it and stays open. Assume is the call to repeat; it renews
 * an old lock, checks a kept one, or registers and locks afresh. Escreveu marks the lock so that
 * it is renewed at a younger age. Neither transaction waits, so a row held elsewhere shows at once
 * as a conflict, which Assume turns into false.
 */
#include "shell/service/company_lock.h"

#include <algorithm>
#include <array>

#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "shell/service/tabelas_proprias.h"

namespace orv {
namespace {

constexpr char kTabela[] =
    "CREATE TABLE NFE_COMUNICADOR (EMPRESA INTEGER NOT NULL, MAQUINA VARCHAR(255), PROCESSO "
    "BIGINT, INICIO TIMESTAMP, CONSTRAINT PK_NFE_COMUNICADOR PRIMARY KEY (EMPRESA))";
constexpr char kRegistra[] =
    "UPDATE OR INSERT INTO NFE_COMUNICADOR (EMPRESA, MAQUINA, PROCESSO, INICIO) VALUES (:EMPRESA, "
    ":MAQUINA, :PROCESSO, CURRENT_TIMESTAMP) MATCHING (EMPRESA)";
constexpr char kTrava[] = "SELECT EMPRESA FROM NFE_COMUNICADOR WHERE EMPRESA = :EMPRESA WITH LOCK";
constexpr char kDono[] =
    "SELECT MAQUINA, PROCESSO, INICIO FROM NFE_COMUNICADOR WHERE EMPRESA = :EMPRESA";

// isc_deadlock, isc_no_dup, isc_unique_key_violation: a deadlock, or the key inserted meanwhile.
constexpr std::array<long, 3> kConflitos = {335544336, 335544349, 335544665};

// WITH LOCK locks a row as it is fetched, so the rows are fetched even though nobody reads them.
void Executa(db::Query& q, int empresa) {
  q.ParamByName("EMPRESA").SetInteger(empresa);
  q.Open();
  q.FetchAll();
  q.Close();
}

}  // namespace

const TabelaPropria kTabelaComunicador{
    "NFE_COMUNICADOR", kTabela, "EMPRESA",
    "sem ela não há como garantir que um só comunicador atende a empresa, e nenhuma solicitação "
    "é executada (todas aguardam em NFE_INSTRUCAO)",
    "as solicitações voltam a ser executadas"};

bool ConflitoDeTrava(const db::DbError& erro) {
  return db::RegistroEmUso(erro) || std::ranges::find(kConflitos, erro.Code()) != kConflitos.end();
}

// `idnfe` goes into the SQL text as it is, so it must be a column name such as "D.IDNFE". A null
// NF.EMPRESA makes the comparison unknown, which is why an invoice without a company passes.
std::string DaEmpresa(std::string_view idnfe) {
  return "NOT EXISTS (SELECT 1 FROM NF WHERE NF.CODIGO = " + std::string(idnfe) +
         " AND NF.EMPRESA <> :EMPRESA)";
}

// A company without a row yet has nothing to lock, so the answer is false.
bool ComunicadorAtende(db::Connection& conexao, int empresa) {
  db::Transaction sonda(conexao);  // rolled back at its end: nothing taken stays
  sonda.SetLockTimeout(0);
  db::Query trava(sonda);
  trava.SetSql(kTrava);
  try {
    sonda.StartTransaction();
    Executa(trava, empresa);
  } catch (const db::DbError& e) {
    if (ConflitoDeTrava(e)) return true;
    throw;
  }
  return false;
}

TravaDaEmpresa::TravaDaEmpresa(db::Connection& conexao, int empresa, std::string maquina,
                               std::int64_t processo, std::chrono::seconds renovacao,
                               std::chrono::milliseconds renovacaoAposEscrita)
    : conexao_(conexao),
      empresa_(empresa),
      maquina_(std::move(maquina)),
      processo_(processo),
      renovacao_(renovacao),
      renovacaoAposEscrita_(renovacaoAposEscrita),
      transacao_(conexao),
      registro_(conexao),
      trava_(transacao_) {
  transacao_.SetLockTimeout(0);
  registro_.SetLockTimeout(0);
  trava_.SetSql(kTrava);
}

bool TravaDaEmpresa::Assume(std::string& dono) {
  dono.clear();
  // A failed renewal is not the end: the call goes on below and tries to register and lock again.
  if (transacao_.Active() && Vencida() && Renova()) return true;
  if (transacao_.Active()) {
    // Kept: the attachment still answers (a lost one drops the transaction and raises).
    try {
      Executa(trava_, empresa_);
      return true;
    } catch (const db::DbError&) {
      try {
        transacao_.Rollback();
      } catch (const db::DbError&) {
        // The attachment is gone; the next statement attaches again.
      }
    }
  }
  CriaTabela();
  try {
    registro_.StartTransaction();
    db::Query registro(registro_);
    registro.SetSql(kRegistra);
    registro.ParamByName("EMPRESA").SetInteger(empresa_);
    registro.ParamByName("MAQUINA").SetString(maquina_);
    registro.ParamByName("PROCESSO").SetInteger(processo_);
    // While another communicator holds the row this statement conflicts, so the holder's name is
    // not overwritten.
    registro.Execute();
    // Committed before Trava, because transacao_ would otherwise conflict with the row this
    // transaction has just written.
    registro_.Commit();
    Trava();
    return true;
  } catch (const db::DbError& e) {
    // Either one can be open here: registro_ when the registration failed, transacao_ when Trava
    // did.
    if (registro_.Active()) registro_.Rollback();
    if (transacao_.Active()) transacao_.Rollback();
    if (!ConflitoDeTrava(e)) throw;
  }
  dono = Dono();
  return false;
}

bool TravaDaEmpresa::Escreveu() {
  // Set before Vencida is asked, so that the shorter age already counts for this write.
  escreveu_ = true;
  if (!transacao_.Active() || !Vencida() || Renova()) return true;
  std::string dono;
  return Assume(dono);
}

bool TravaDaEmpresa::Renova() {
  // Taken again at once: the row names this communicator already.
  try {
    transacao_.Commit();
    Trava();
    return true;
  } catch (const db::DbError&) {
    try {
      if (transacao_.Active()) transacao_.Rollback();
    } catch (const db::DbError&) {
      // The attachment is gone; the next statement attaches again.
    }
  }
  return false;
}

// When the row is held, Executa raises with the transaction already begun, so the callers roll it
// back. The time and the flag change only once the lock is taken.
void TravaDaEmpresa::Trava() {
  transacao_.StartTransaction();
  Executa(trava_, empresa_);
  tomada_ = std::chrono::steady_clock::now();
  escreveu_ = false;
}

// With the default ages, a lock 10 seconds old is due if something was written under it (10 >= 2)
// and otherwise stays until it is an hour old.
bool TravaDaEmpresa::Vencida() const {
  const auto idade = std::chrono::steady_clock::now() - tomada_;
  return idade >= renovacao_ || (escreveu_ && idade >= renovacaoAposEscrita_);
}

void TravaDaEmpresa::CriaTabela() {
  CriaTabelaSeFaltar(conexao_, "NFE_COMUNICADOR", kTabela);
}

std::string TravaDaEmpresa::Dono() {
  db::Query q(conexao_);
  q.SetSql(kDono);
  q.ParamByName("EMPRESA").SetInteger(empresa_);
  q.Open();
  std::string dono;
  // The row can name this very communicator, when it registered and then lost the race for the
  // lock. The holder is unknown then, and the answer stays empty.
  if (!q.Eof() &&
      !(Trim(q.Fields(0).AsString()) == maquina_ && q.Fields(1).AsInteger() == processo_)) {
    dono = "máquina " + Trim(q.Fields(0).AsString()) + ", processo " +
           std::to_string(q.Fields(1).AsInteger());
    if (!q.Fields(2).IsNull())
      dono += ", desde " + FormatDateTime("dd/mm/yyyy hh:nn:ss", q.Fields(2).AsDateTime());
  }
  q.Close();
  return dono;
}

}  // namespace orv
