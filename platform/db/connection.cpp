#include "platform/db/connection.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/db/fb_api.h"
#include "platform/db/names.h"
#include "platform/db/prepared_statement.h"
#include "platform/db/query.h"

namespace orv::db {

using namespace Firebird;

namespace {

template <class T>
void Remove(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

std::string ConnectionParams::AttachString() const {
  return server.empty() ? database : server + ":" + database;
}

void ConnectionParams::SplitTarget(std::string& host, std::string& path) const {
  if (!server.empty()) {
    host = server;
    path = database;
    return;
  }
  std::size_t colon = database.find(':');
  // "C:\..." and "C:/..." are local paths.
  if (colon == std::string::npos || colon == 1) {
    host.clear();
    path = database;
  } else {
    host = database.substr(0, colon);
    path = database.substr(colon + 1);
  }
}

namespace {

bool Utf8Set(const std::string& characterSet) {
  const std::string cs = UpperName(characterSet);
  return cs == "UTF8" || cs == "UNICODE_FSS";
}

}  // namespace

Connection::Connection(ConnectionParams params)
    : params_(std::move(params)),
      utf8Text_(Utf8Set(params_.characterSet)),
      default_(std::make_unique<Transaction>(*this)) {}

void Connection::SetParams(ConnectionParams params) {
  params_ = std::move(params);
  utf8Text_ = Utf8Set(params_.characterSet);
}

Connection::~Connection() {
  try {
    Close();
  } catch (const DbError&) {
    // Already reported to the error handler; a destructor cannot raise.
  }
  for (Transaction* t : transactions_) t->Orphan();
  for (Query* q : queries_) q->connection_ = nullptr, q->transaction_ = nullptr;
  transactions_.clear();
  queries_.clear();
}

void Connection::Open() {
  Attachment();
}

IAttachment* Connection::Attachment() {
  if (attachment_) return attachment_;
  try {
    fb::Xpb dpb(IXpbBuilder::DPB);
    if (!params_.userName.empty()) dpb.Str(isc_dpb_user_name, params_.userName);
    if (!params_.password.empty()) dpb.Str(isc_dpb_password, params_.password);
    // A connection that writes UTF8 reads in UTF8; any other reads each column's text in the
    // column's own set, which the layer converts (no conversion on the server, no text that can
    // fail a read).
    if (Utf8Text()) dpb.Str(isc_dpb_lc_ctype, "UTF8");
    std::string host, path;
    params_.SplitTarget(host, path);
    // The engine takes the cache size of a database it opens from its per-database settings.
    if (params_.pageBuffers > 0 && host.empty())
      dpb.Str(isc_dpb_config, "DefaultDbCachePages = " + std::to_string(params_.pageBuffers));
    if (params_.connectTimeout > 0 && !host.empty())
      dpb.Int(isc_dpb_connect_timeout, params_.connectTimeout);
    fb::Status status;
    std::string target = params_.AttachString();
    IAttachment* attachment =
        fb::Provider()->attachDatabase(&status, target.c_str(), dpb.Length(), dpb.Buffer());
    if (status.Failed()) {
      if (attachment) attachment->release();
      throw status.Error();
    }
    SetAttachment(attachment);
    ++generation_;
  } catch (const DbError& e) {
    Raise(e);
  }
  return attachment_;
}

void Connection::Close() {
  if (!attachment_) return;
  std::optional<DbError> failure;
  for (Transaction* t : transactions_) {
    t->restarted_ = false;
    if (!t->handle_) continue;
    try {
      t->savepoints_ = 0;
      t->Finish(true);
    } catch (const DbError& e) {
      if (!failure) failure = e;
      try {
        // What could not be committed is rolled back, unless the attachment is lost with it.
        if (t->Active()) t->Finish(false);
      } catch (const DbError&) {
        // Nothing more to undo on this attachment.
      }
    }
  }
  for (Query* q : queries_) q->Unprepare();
  FreeStatementsAside();
  if (attachment_) {
    fb::Status status;
    IAttachment* attachment = attachment_;
    SetAttachment(nullptr);
    attachment->detach(&status);
    if (status.Failed()) attachment->release();
  }
  if (failure) throw *failure;  // the handler saw it when it was raised
}

bool LostConnection(long code) {
  switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_conn_lost:
    case isc_lost_db_connection:
    case isc_att_shutdown:
    case isc_shutdown:
      return true;
    default:
      return false;
  }
}

bool RegistroEmUso(const DbError& erro) {
  for (const long code : erro.Codes()) {
    switch (code) {
      case isc_lock_conflict:
      case isc_lock_timeout:
      case isc_update_conflict:
      case isc_concurrent_transaction:
        return true;
      default:
        break;
    }
  }
  return false;
}

void Connection::Raise(const DbError& error) {
  if (parado_) {
    parada_->Abandona(Trabalho::EsperaDeLinha);
    // The stop's own cancellation is no failure of the connection.
    if (error.Code() == isc_cancelled) throw error;
  }
  // After a lost connection the attachment is given up, so the next use attaches again.
  if (LostConnection(error.Code())) DropAttachment();
  if (onError_) {
    try {
      onError_(error);
    } catch (...) {
      // The handler only observes.
    }
  }
  throw error;
}

void Connection::DropAttachment() {
  if (!attachment_) return;
  for (Query* q : queries_) q->Abandon();
  for (StatementAside& entry : statementsAside_) entry.statement->handle.Reset();
  statementsAside_.clear();
  for (Transaction* t : transactions_) {
    if (t->handle_) t->handle_->release();
    t->handle_ = nullptr;
    t->savepoints_ = 0;
    t->automatic_ = false;
    t->restarted_ = false;
    t->wrote_ = false;
    t->openCursors_ = 0;
  }
  IAttachment* attachment = attachment_;
  SetAttachment(nullptr);
  attachment->release();
}

void FreeStatement(std::unique_ptr<PreparedStatement>& statement, const Connection* connection) {
  if (statement && statement->handle && connection && connection->Connected() &&
      statement->generation == connection->Generation()) {
    fb::Status status;
    statement->handle->free(&status);
    if (!status.Failed()) statement->handle.Done();
  }
  statement.reset();
}

namespace {

// Statements kept prepared for texts no query runs now, and for how long: a statement prepared
// again sees the tables as they are now (columns added meanwhile, say).
constexpr std::size_t kStatementsSetAside = 128;
constexpr std::chrono::seconds kSetAsideFor{60};

}  // namespace

void Connection::SetStatementAside(std::string text, std::unique_ptr<PreparedStatement> statement) {
  if (statement->generation != generation_ || !Connected()) {
    FreeStatement(statement, this);
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The oldest go first: past the count or the time.
  std::size_t old = 0;
  while (old < statementsAside_.size() &&
         (statementsAside_.size() - old >= kStatementsSetAside ||
          now - statementsAside_[old].since > kSetAsideFor))
    FreeStatement(statementsAside_[old++].statement, this);
  statementsAside_.erase(statementsAside_.begin(),
                         statementsAside_.begin() + static_cast<std::ptrdiff_t>(old));
  statementsAside_.push_back({std::move(text), std::move(statement), now});
}

std::unique_ptr<PreparedStatement> Connection::TakeStatementAside(const std::string& text) {
  const auto found = std::find_if(statementsAside_.rbegin(), statementsAside_.rend(),
                                  [&](const StatementAside& entry) { return entry.text == text; });
  if (found == statementsAside_.rend()) return nullptr;
  std::unique_ptr<PreparedStatement> statement = std::move(found->statement);
  const bool old = std::chrono::steady_clock::now() - found->since > kSetAsideFor;
  statementsAside_.erase(std::next(found).base());
  if (old || statement->generation != generation_ || !Connected()) {
    FreeStatement(statement, this);  // too old, or prepared on an attachment since lost
    return nullptr;
  }
  return statement;
}

void Connection::FreeStatementsAside() {
  for (StatementAside& entry : statementsAside_) FreeStatement(entry.statement, this);
  statementsAside_.clear();
}

void Connection::SetAttachment(IAttachment* attachment) {
  const std::lock_guard<std::mutex> lock(attachmentLock_);
  attachment_ = attachment;
}

void Connection::SetParada(orv::Parada* parada) {
  aoParar_.reset();
  parada_ = parada;
  if (parada)
    aoParar_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        parada->Token(), std::function<void()>([this] { Cancela(); }));
}

void Connection::Cancela() {
  parado_ = true;
  const std::lock_guard<std::mutex> lock(attachmentLock_);
  if (!attachment_) return;
  fb::Status status;
  // Nothing running: nothing to cancel (the status says so and is dropped).
  attachment_->cancelOperation(&status, fb_cancel_raise);
}


Transaction::Transaction(Connection& connection) : connection_(&connection) {
  connection.transactions_.push_back(this);
}

Transaction::~Transaction() {
  if (handle_) {
    if (connection_)
      for (Query* q : connection_->queries_)
        if (q->transaction_ == this) q->ReleaseCursor();
    fb::Status status;
    handle_->rollback(&status);
    if (status.Failed()) handle_->release();
    handle_ = nullptr;
  }
  if (connection_) {
    Remove(connection_->transactions_, this);
    // Queries of this transaction go on with the connection's own one.
    for (Query* q : connection_->queries_)
      if (q->transaction_ == this) q->transaction_ = connection_->default_.get();
  }
}

Connection& Transaction::GetConnection() const {
  if (!connection_) throw DbError("A conexão desta transação não existe mais");
  return *connection_;
}

ITransaction* Transaction::Handle() {
  if (!handle_) {
    // A restarted transaction is the caller's, held until the caller ends it.
    const bool automatic = !restarted_;
    Begin();
    automatic_ = automatic;
  }
  return handle_;
}

void Transaction::StartTransaction() {
  if (!handle_ && !restarted_) {
    Begin();
    return;
  }
  GetConnection();  // an orphaned transaction raises
  if (!handle_) {
    Begin();  // restarted: begins now, and this start nests in it as in any active one
  } else if (automatic_) {  // the caller takes over an automatic start
    automatic_ = false;
    return;
  }
  MakeSavepoint();
}

void Transaction::MakeSavepoint() {
  Connection& connection = GetConnection();
  fb::Status status;
  std::string sql = "SAVEPOINT ORV_SP" + std::to_string(savepoints_ + 1);
  connection.Attachment()->execute(&status, handle_, 0, sql.c_str(), SQL_DIALECT_V6, nullptr,
                                   nullptr, nullptr, nullptr);
  if (status.Failed()) connection.Raise(status.Error());
  ++savepoints_;
}

void Transaction::MayWrite() {
  wrote_ = true;
  if (connection_) ++connection_->writes_;
}

void Transaction::BeforeWaiting() {
  if (!handle_ || !waits_ || !connection_ || !connection_->Parado()) return;
  Connection& connection = GetConnection();
  if (wrote_) connection.Raise(DbError(Interrompido::kMensagem, isc_cancelled));
  const int savepoints = savepoints_;
  const bool automatic = automatic_;
  savepoints_ = 0;
  Finish(true);  // nothing written: only the reads end, their rows kept
  Begin();       // stopped: without waiting
  automatic_ = automatic;
  while (savepoints_ < savepoints) MakeSavepoint();
}

void Transaction::Begin() {
  Connection& connection = GetConnection();
  IAttachment* attachment = connection.Attachment();
  try {
    fb::Xpb tpb(IXpbBuilder::TPB);
    tpb.Tag(isc_tpb_read_committed).Tag(isc_tpb_rec_version);
    tpb.Tag(readOnly_ ? isc_tpb_read : isc_tpb_write);
    waits_ = lockTimeout_ > 0 && !connection.Parado();
    if (waits_) {
      tpb.Tag(isc_tpb_wait);
      tpb.Int(isc_tpb_lock_timeout, lockTimeout_);
    } else {
      tpb.Tag(isc_tpb_nowait);
    }
    fb::Status status;
    ITransaction* handle = attachment->startTransaction(&status, tpb.Length(), tpb.Buffer());
    if (status.Failed()) {
      if (handle) handle->release();
      throw status.Error();
    }
    handle_ = handle;
  } catch (const DbError& e) {
    connection.Raise(e);
  }
  restarted_ = false;
  wrote_ = false;
  automatic_ = false;
  savepoints_ = 0;
  openCursors_ = 0;
}

void Transaction::Commit() {
  if (!handle_) {
    restarted_ = false;  // a restart nobody used: nothing to write
    return;
  }
  if (savepoints_ > 0) {
    fb::Status status;
    std::string sql = "RELEASE SAVEPOINT ORV_SP" + std::to_string(savepoints_);
    GetConnection().Attachment()->execute(&status, handle_, 0, sql.c_str(), SQL_DIALECT_V6, nullptr,
                                          nullptr, nullptr, nullptr);
    if (status.Failed()) GetConnection().Raise(status.Error());
    --savepoints_;
    return;
  }
  Finish(true);
  if (afterCommit_) afterCommit_();
}

void Transaction::Rollback() {
  restarted_ = false;
  if (!handle_) return;
  if (savepoints_ > 0) {
    fb::Status status;
    std::string name = "ORV_SP" + std::to_string(savepoints_);
    for (std::string sql : {"ROLLBACK TO SAVEPOINT " + name, "RELEASE SAVEPOINT " + name}) {
      GetConnection().Attachment()->execute(&status, handle_, 0, sql.c_str(), SQL_DIALECT_V6,
                                            nullptr, nullptr, nullptr, nullptr);
      if (status.Failed()) GetConnection().Raise(status.Error());
    }
    --savepoints_;
    return;
  }
  Finish(false);
}

void Transaction::CommitAndRestart() {
  if (!handle_ && restarted_) return;  // restarted and unused: nothing to commit or begin
  Commit();
  if (handle_) {  // a savepoint was released: the next one opens at once
    StartTransaction();
    return;
  }
  GetConnection();  // an orphaned transaction raises, as a start would
  restarted_ = true;
}

void Transaction::Finish(bool commit) {
  Connection& connection = GetConnection();
  automatic_ = false;  // closing the cursors below must not end the transaction on its own
  for (Query* q : connection.queries_) {
    if (q->transaction_ != this || !q->cursorOpen_) continue;
    if (commit)
      q->FetchAll();
    else
      q->CloseCursorKeepRows();
  }
  fb::Status status;
  if (commit)
    handle_->commit(&status);
  else
    handle_->rollback(&status);
  if (status.Failed()) {
    if (!commit) {  // a failed rollback leaves nothing to roll back (lost attachment)
      handle_->release();
      handle_ = nullptr;
    }
    connection.Raise(status.Error());
  }
  handle_ = nullptr;
  savepoints_ = 0;
  automatic_ = false;
  restarted_ = false;
  wrote_ = false;
  openCursors_ = 0;
}

void Transaction::CursorOpened() {
  ++openCursors_;
}

void Transaction::CursorClosed() {
  if (openCursors_ > 0) --openCursors_;
  StatementDone();
}

void Transaction::StatementDone() {
  if (handle_ && automatic_ && savepoints_ == 0 && openCursors_ == 0) Finish(true);
}

}  // namespace orv::db
