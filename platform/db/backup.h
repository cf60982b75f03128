#pragma once

// Backup and restore through the Firebird service manager.
//
// The service runs where the database is (a server, or the embedded engine for a local path);
// the backup comes back to this program over the service connection and is written here, so it
// lands in this program's folders even when the server is remote or may not write there. The
// engine sends no verbose lines while it streams a backup: the progress lines are this layer's
// own (start, every 16 MiB received, end).

#include <functional>
#include <string>

#include "platform/db/connection.h"
#include "platform/durable_file.h"
#include "platform/parada.h"

namespace orv::db {

using ProgressCallback = std::function<void(const std::string& line)>;

// Backs up the database of `params` (host and path as ConnectionParams::SplitTarget gives them;
// user and password of the service) into `out`, which replaces its target once the whole backup
// is written and flushed. Raises DbError for the service (Firebird's text with the usual prefix,
// or the layer's own when the service sends nothing or what it sends makes no sense),
// std::system_error for the file (the system's error code), or Interrompido when the stop was
// asked for while it streamed. On any of them the target stays as it was; the temporary goes with
// `out`.
void BackupDatabase(const ConnectionParams& params, DurableFile& out,
                    const ProgressCallback& progress = {}, Parada* parada = nullptr);
// The same into `backupFile`, through a temporary beside it.
void BackupDatabase(const ConnectionParams& params, const std::string& backupFile,
                    const ProgressCallback& progress = {}, Parada* parada = nullptr);

// Restores `backupFileOnServer` (a path the service can read) into a new database at the path of
// `params`; the service's verbose lines go to `progress`. Raises DbError.
void RestoreDatabase(const ConnectionParams& params, const std::string& backupFileOnServer,
                     const ProgressCallback& progress = {});

}  // namespace orv::db
