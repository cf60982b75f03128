#pragma once

// Firebird connections and transactions.
//
// A Connection attaches on first use (or Open) with the parameters given; no prompt ever asks for
// a login. Text is UTF-8 on this side. A text is read whole from a column of any character set
// (ISO8859_1, WIN1252, UTF8 ...): the attachment reads each column in its own set and the layer
// converts it (a connection whose set is UTF8 reads everything in UTF8). A text written (a
// parameter) goes whole where the column's own set holds it and narrowed to Latin-1 otherwise ("?"
// for what Latin-1 lacks and for its controls 0x80-0x9F; Query explains), so no write fails for a
// character.
// Every Firebird failure is raised as DbError whose text is "[FireDAC][Phys][FB]"
// followed by Firebird's status text; the connection's error handler sees it first.
//
// A Transaction is read committed with record versions: each statement sees the rows other
// attachments committed before it started, also inside a long transaction. A statement run while
// its transaction is inactive starts it; a write so started is committed at once, a cursor so
// started is committed when it closes (unless the caller started or wrote more in between).
// StartTransaction inside an active transaction opens a savepoint that the matching
// Commit/Rollback releases or undoes. Commit and Rollback first fetch every row of the cursors
// still open in the transaction, so their queries stay readable. A transaction restarted by
// CommitAndRestart is active at once but begins on the server with its first statement (or
// start), so a restart nobody uses writes nothing.
//
// Objects of this layer belong to one thread at a time; only the program's stop (SetParada)
// reaches a connection from another thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/db/db_error.h"
#include "platform/parada.h"

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace orv::db {

class Query;
class Transaction;
struct PreparedStatement;

struct ConnectionParams {
  std::string driverId = "FB";
  // Host of the server, optionally followed by "/port"; empty: `database` says where (a path
  // alone is opened by the embedded engine, "host:path" through a server).
  std::string server;
  std::string database;
  std::string userName;
  std::string password;
  // The set written texts are narrowed to ("UTF8": none); empty: the attachment's default
  // (NONE), nothing converted either way.
  std::string characterSet = "ISO8859_1";
  std::string protocol;  // "TCPIP" or empty; informative: `server` decides
  // Page cache of a database the embedded engine opens, in pages, set by the attachment that
  // opens it first; 0: the engine's default. A server keeps its own setting.
  int pageBuffers = 0;
  // Seconds an attachment through a server waits for the host to take the connection and answer
  // its greeting (a host that accepts and never answers fails then); 0: the client's own setting.
  int connectTimeout = 0;

  // What the client attaches to: "server:database" when a server is named, else `database`.
  std::string AttachString() const;
  // Host (with port) and path: from `server` and `database`, or from a "host:path" database.
  // The host is empty for a local path ("C:\x" counts as local).
  void SplitTarget(std::string& host, std::string& path) const;
};

class Connection {
 public:
  explicit Connection(ConnectionParams params = {});
  // Close(); queries and transactions still alive then stop working (they raise DbError).
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const ConnectionParams& Params() const { return params_; }
  // Takes effect at the next attachment.
  void SetParams(ConnectionParams params);

  // Called with every DbError this connection and its transactions and queries raise, before it
  // is thrown (the handler may not stop the throw; its own exceptions are ignored).
  void SetErrorHandler(std::function<void(const DbError&)> handler) {
    onError_ = std::move(handler);
  }
  const std::function<void(const DbError&)>& ErrorHandler() const { return onError_; }

  void Open();  // attaches now when not attached
  // Commits the active transactions (after fetching their open cursors), frees the prepared
  // statements and detaches. Nothing when not attached.
  void Close();
  bool Connected() const { return attachment_ != nullptr; }

  // The connection's own transaction (used by queries made on the connection).
  Transaction& DefaultTransaction() { return *default_; }

  // For the layer: the attachment (attaching when needed), and the error path.
  Firebird::IAttachment* Attachment();
  [[noreturn]] void Raise(const DbError& error);
  unsigned Generation() const { return generation_; }  // changes at every attachment
  // Statements that may write run so far on the connection's transactions: a row read before
  // is as this connection left it while the count stays the same.
  std::uint64_t Writes() const { return writes_; }
  bool Utf8Text() const { return utf8Text_; }  // texts are written in UTF8, not narrowed
  // Frees the statements kept prepared for later queries: after a change of the tables'
  // definitions none prepared before is run again.
  void FreeStatementsAside();

  // The program's stop: when it is asked for (from any thread) the statement running on the
  // attachment is cancelled (a wait for a row another transaction holds included) and later
  // transactions never wait for a row; every failure raised from then on counts as work the stop
  // cut short (Parada::Abandona). None: never.
  void SetParada(Parada* parada);
  // The stop was asked for.
  bool Parado() const { return parado_.load(); }

 private:
  friend class Transaction;
  friend class Query;

  void DropAttachment();
  // Prepared statements of query texts no query runs now, for the next query that runs the same
  // text: a request runs the same statements each time, from queries made anew.
  void SetStatementAside(std::string text, std::unique_ptr<PreparedStatement> statement);
  std::unique_ptr<PreparedStatement> TakeStatementAside(const std::string& text);
  // Replaces the attachment under the lock the stop's cancellation takes.
  void SetAttachment(Firebird::IAttachment* attachment);
  void Cancela();

  ConnectionParams params_;
  bool utf8Text_ = false;  // the parameters' character set is UTF8
  std::function<void(const DbError&)> onError_;
  std::mutex attachmentLock_;  // the attachment as another thread's cancellation sees it
  Firebird::IAttachment* attachment_ = nullptr;
  unsigned generation_ = 0;
  std::uint64_t writes_ = 0;
  std::vector<Transaction*> transactions_;
  std::vector<Query*> queries_;
  struct StatementAside {
    std::string text;  // the server text
    std::unique_ptr<PreparedStatement> statement;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<StatementAside> statementsAside_;  // the latest last
  std::unique_ptr<Transaction> default_;
  orv::Parada* parada_ = nullptr;
  std::atomic<bool> parado_{false};
  // Last: gone (and no longer running on another thread) before the rest.
  std::unique_ptr<std::stop_callback<std::function<void()>>> aoParar_;
};

class Transaction {
 public:
  explicit Transaction(Connection& connection);
  // Rolls back what is still active.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void StartTransaction();
  void Commit();
  void Rollback();
  // Commit, then active again at once; the new transaction begins with its first use.
  void CommitAndRestart();
  bool Active() const { return handle_ != nullptr || restarted_; }
  // Whether a statement that may change the database ran since the transaction began on the
  // server (a commit then has something to make durable).
  bool Wrote() const { return wrote_; }
  // Seconds a statement waits for a row another transaction holds before it fails (60 unless
  // set); 0: it fails at once. Takes effect at the next start.
  void SetLockTimeout(int seconds) { lockTimeout_ = seconds; }
  // Reads only: a statement that writes fails. Its start writes nothing to the database, where a
  // transaction that may write has its start written to the disk first. Takes effect at the next
  // start.
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

  // Called after every Commit that ended the transaction (not after the release of a savepoint
  // nor after the commit of an automatic start).
  void SetAfterCommit(std::function<void()> handler) { afterCommit_ = std::move(handler); }

  Connection& GetConnection() const;

  // For the layer.
  Firebird::ITransaction* Handle();  // starts the transaction when inactive (automatic start)
  void StatementDone();              // a statement ended; commits an automatic start
  void MayWrite();                   // a statement that may write runs in it
  // A statement that may wait for a row another transaction holds runs next. Once the stop was
  // asked for, a transaction begun waiting for rows waits no more: one that wrote nothing yet is
  // committed and begun again without waiting (its savepoints made again, its cursors' rows
  // kept); in one that wrote, the statement is not run and Interrompido's text is raised as a
  // cancellation the stop counts.
  void BeforeWaiting();
  void CursorOpened();
  void CursorClosed();

 private:
  friend class Connection;
  void Begin();
  void Finish(bool commit);
  void MakeSavepoint();
  void Orphan() { connection_ = nullptr; }

  Connection* connection_;
  Firebird::ITransaction* handle_ = nullptr;
  int savepoints_ = 0;
  bool automatic_ = false;  // started by a statement, nobody asked for it
  bool restarted_ = false;  // active without a handle: begins at its first use
  bool wrote_ = false;
  bool waits_ = false;  // begun waiting for rows other transactions hold
  bool readOnly_ = false;
  int openCursors_ = 0;
  int lockTimeout_ = 60;
  std::function<void()> afterCommit_;
};

}  // namespace orv::db
