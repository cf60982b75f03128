/*
 * Owns one database connection together with its default transaction and translates database
 * errors into the exception callers expect: a plain runtime error when opening, an abort for
 * transaction calls. The connection opens in the constructor, while the destructor first rolls
 * back and then closes. Close lets database errors through unchanged.
 */
#include "data/modules/private_connection.h"

#include <stdexcept>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

template <class Action>
void AbortOnError(Action action) {
  try {
    action();
  } catch (const db::DbError& e) {
    throw EAbort(e.what());
  }
}

}  // namespace

TFDConnectionVorn::TFDConnectionVorn(const db::ConnectionParams& params, RandomSource& random)
    : connection_(std::make_unique<db::Connection>(params)),
      connectionName_("FDConnection_" + std::to_string(random.Next(100000))),
      transactionName_("FDTreansaction_" + std::to_string(random.Next(100000))) {
  try {
    connection_->Open();
  } catch (const db::DbError& e) {
    throw std::runtime_error(e.what());
  }
}

TFDConnectionVorn::~TFDConnectionVorn() {
  try {
    // Rolled back before the close, because closing would commit work that is still active.
    if (FDTransaction().Active()) FDTransaction().Rollback();
  } catch (const db::DbError&) {
    // Nothing to undo on a lost attachment; the connection goes below.
  }
  try {
    connection_->Close();
  } catch (const db::DbError&) {
    // A destructor cannot raise; the attachment is released anyway.
  }
}

void TFDConnectionVorn::StartTransaction() {
  AbortOnError([&] { FDTransaction().StartTransaction(); });
}

void TFDConnectionVorn::Commit() {
  AbortOnError([&] { FDTransaction().Commit(); });
}

void TFDConnectionVorn::Rollback() {
  AbortOnError([&] { FDTransaction().Rollback(); });
}

void TFDConnectionVorn::Close() {
  connection_->Close();
}

}  // namespace orv
