#pragma once

// The one exception type of the database layer.

#include <stdexcept>
#include <string>

namespace orv::db {

// Text that starts every message coming from the Firebird client or server; the status text of
// Firebird follows it unchanged. Callers test for it (a failure of the database itself, as
// opposed to a failure of the network or of the program).
inline constexpr char kFirebirdErrorPrefix[] = "[FireDAC][Phys][FB]";

// The Firebird error code tells of an attachment lost or never made for want of the server: the
// network failed, or the server or database is shut down. The server may come back.
bool LostConnection(long code);

// The Firebird error code tells of a row another transaction holds (changed and not yet
// committed, or locked): the wait for it ran out, or the statement did not wait.
bool RowInUse(long code);

class DbError : public std::runtime_error {
 public:
  // `code` is the Firebird error code (isc_...) of the first status entry; 0 for the layer's own
  // errors (unknown field or parameter, conversion, misuse).
  explicit DbError(const std::string& message, long code = 0)
      : std::runtime_error(message), code_(code) {}
  long Code() const { return code_; }

 private:
  long code_;
};

}  // namespace orv::db
