#pragma once

// The one exception type of the database layer.

#include <stdexcept>
#include <string>
#include <vector>

namespace orv::db {

// Text that starts every message coming from the Firebird client or server; the status text of
// Firebird follows it unchanged. Callers test for it (a failure of the database itself, as
// opposed to a failure of the network or of the program).
inline constexpr char kFirebirdErrorPrefix[] = "[FireDAC][Phys][FB]";

// The Firebird error code tells of an attachment lost or never made for want of the server: the
// network failed, or the server or database is shut down. The server may come back.
bool LostConnection(long code);

class DbError : public std::runtime_error {
 public:
  // `code` is the Firebird error code (isc_...) of the first status entry; 0 for the layer's own
  // errors (unknown field or parameter, conversion, misuse).
  explicit DbError(const std::string& message, long code = 0) : std::runtime_error(message) {
    if (code != 0) codes_.push_back(code);
  }
  // `codes`: every error code of the status, the first one first.
  DbError(const std::string& message, std::vector<long> codes)
      : std::runtime_error(message), codes_(std::move(codes)) {}
  long Code() const { return codes_.empty() ? 0 : codes_.front(); }
  // The codes of every entry of the status (the first one and the secondary ones).
  const std::vector<long>& Codes() const { return codes_; }

 private:
  std::vector<long> codes_;
};

// The statement met a row another transaction holds and gave up: a lock conflict of a transaction
// that does not wait, a lock time-out, an update conflict (which Firebird reports after
// "deadlock"), whatever words the server puts first. Not the program's stop.
bool RegistroEmUso(const DbError& erro);

}  // namespace orv::db
