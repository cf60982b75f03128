#pragma once

// A private connection with its own transaction, for work that must not share the main connection
// (the download thread's writes, the component configuration). It connects at once; its
// transaction errors come back as a silent abort (EAbort) with the database's message.

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/db/connection.h"

namespace orv {

class TFDConnectionVorn {
 public:
  // Connects now; a failure raises std::runtime_error with the database's message and no object
  // exists. The parameters are those of the main connection (TdmConnection::
  // ParametrosConexaoPrivada), so both sides work on one database.
  explicit TFDConnectionVorn(const db::ConnectionParams& params,
                             RandomSource& random = SystemRandom());
  // Ends the transaction (rolling back what was not committed) and disconnects.
  ~TFDConnectionVorn();
  TFDConnectionVorn(const TFDConnectionVorn&) = delete;
  TFDConnectionVorn& operator=(const TFDConnectionVorn&) = delete;

  db::Connection& FDConnection() { return *connection_; }
  // The connection's transaction: queries made on FDConnection or on it work in it.
  db::Transaction& FDTransaction() { return connection_->DefaultTransaction(); }
  // "FDConnection_" and "FDTreansaction_" followed by a number below 100000.
  const std::string& ConnectionName() const { return connectionName_; }
  const std::string& TransactionName() const { return transactionName_; }

  // Each raises EAbort with the database's message on failure.
  void StartTransaction();
  void Commit();
  void Rollback();
  // Disconnects, committing what is active (as any connection that closes); raises db::DbError.
  void Close();

 private:
  std::unique_ptr<db::Connection> connection_;
  std::string connectionName_;
  std::string transactionName_;
};

}  // namespace orv
