#pragma once

// Which Firebird client library the database layer loads. It is loaded at the first database call
// of the process and stays loaded; until then it can be chosen.

#include <string>

namespace orv::db {

// The system's client, found by the dynamic loader.
inline constexpr char kSystemClientLibrary[] = "libfbclient.so.2";

// Chooses the client library (a path; empty: the system's). Answers false, changing nothing, when
// another library was loaded already.
bool SetClientLibrary(const std::string& path);

// The library in use, or the one that the first call will load.
std::string ClientLibrary();

}  // namespace orv::db
