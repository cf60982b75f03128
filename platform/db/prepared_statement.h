// A statement prepared on an attachment, as the database layer keeps it (internal).
#pragma once

#include <memory>

#include "platform/db/fb_api.h"

namespace orv::db {

struct PreparedStatement {
  fb::Ref<Firebird::IStatement> handle;
  fb::Ref<Firebird::IMessageMetadata> input;
  fb::Ref<Firebird::IMessageMetadata> output;
  fb::Ref<Firebird::IResultSet> cursor;
  unsigned type = 0;
  unsigned generation = 0;  // the connection's attachment it was prepared on
};

class Connection;

// Frees the statement on the server while its attachment lasts; after a lost attachment freeing
// fails, and the reference is just dropped.
void FreeStatement(std::unique_ptr<PreparedStatement>& statement, const Connection* connection);

}  // namespace orv::db
