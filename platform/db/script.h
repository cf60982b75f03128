#pragma once

// SQL scripts: statements ended by ";" (or by the terminator a "SET TERM x ;" line chooses, for
// procedure bodies), "--" and "/* */" comments, "COMMIT;" lines. Used to build databases from
// the schema files.

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"

namespace orv::db {

// The statements of a script, without terminators, comments around them and SET TERM lines;
// COMMIT stays as a statement of its own.
std::vector<std::string> SplitScript(std::string_view script);

// Runs every statement in the connection's own transaction; COMMIT commits it. Commits at the end.
// A failing statement raises DbError naming its position and first line.
void ExecuteScript(Connection& connection, std::string_view script);

// Creates the database of `params` (a local path for the embedded engine, or "host:path") with
// the connection's character set as the default one, 16 KiB pages and the dialect 3.
void CreateDatabase(const ConnectionParams& params);

}  // namespace orv::db
