#pragma once

// Databases for the tests of the database layer: a file opened by the embedded engine, or one on
// a server of the test's own on 127.0.0.1.

#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/script.h"
#include "tests/support/firebird_server.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

enum class Backend { kEmbedded, kServer };

inline std::string BackendName(Backend b) {
  return b == Backend::kEmbedded ? "Embedded" : "Server";
}

class TestDatabases {
 public:
  explicit TestDatabases(Backend backend) : backend_(backend) {
    if (backend == Backend::kServer) server_ = std::make_unique<FirebirdServer>();
  }

  // Parameters of a database `name` that does not exist yet.
  db::ConnectionParams Params(const std::string& name) const {
    db::ConnectionParams p;
    if (server_) {
      p.server = server_->Host();
      p.database = server_->File(name);
      p.userName = server_->User();
      p.password = server_->Password();
      p.protocol = "TCPIP";
    } else {
      p.database = dir_.File(name);
      p.userName = "SYSDBA";
    }
    return p;
  }

  // A new database made from `script`.
  db::ConnectionParams Create(const std::string& name, const std::string& script = {}) const {
    db::ConnectionParams p = Params(name);
    db::CreateDatabase(p);
    if (!script.empty()) {
      db::Connection connection(p);
      db::ExecuteScript(connection, script);
    }
    return p;
  }

  Backend Kind() const { return backend_; }
  FirebirdServer* Server() const { return server_.get(); }

 private:
  Backend backend_;
  TempDir dir_;
  std::unique_ptr<FirebirdServer> server_;
};

}  // namespace orv::test
