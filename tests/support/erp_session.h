#pragma once

// The ERP at work beside the program on the same database: a screen in edit holds an invoice's
// row with an update it has not committed, until the clerk leaves the screen.

#include <string>

#include "platform/db/query.h"

namespace orv::test {

class SessaoDoERP {
 public:
  // Holds the NF row of the id, on a connection of its own.
  SessaoDoERP(const db::ConnectionParams& params, int id) : conexao_(params) {
    conexao_.DefaultTransaction().SetLockTimeout(0);
    conexao_.DefaultTransaction().StartTransaction();
    Executa("UPDATE NF SET STATUS = STATUS WHERE CODIGO = " + std::to_string(id));
  }
  ~SessaoDoERP() { Libera(); }
  SessaoDoERP(const SessaoDoERP&) = delete;
  SessaoDoERP& operator=(const SessaoDoERP&) = delete;

  // Runs a statement of the ERP's in the session's transaction.
  void Executa(const std::string& sql) {
    db::Query q(conexao_);
    q.SetSql(sql);
    q.Execute();
  }
  // The clerk leaves the screen without saving: the row is free.
  void Libera() {
    if (conexao_.DefaultTransaction().Active()) conexao_.DefaultTransaction().Rollback();
  }
  // The clerk saves what the session did.
  void Grava() { conexao_.DefaultTransaction().Commit(); }

 private:
  db::Connection conexao_;
};

}  // namespace orv::test
