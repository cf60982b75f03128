#pragma once

// Files that take seconds to make (a database from its script), made once per test program and
// content and kept in the build's cache folder: every test runs in a process of its own, and
// most of them would otherwise make the same file again. Entries of an earlier build of the
// program are dropped as the new build makes its own.

#include <functional>
#include <string>

namespace orv::test {

// Writes `target`: a copy of the cached file for `key`, or, when the cache has none yet, what
// `make` writes there, which is then cached. `key` holds everything the content depends on
// (scripts, names, passwords); `make` must leave `target` complete and closed.
void MadeOnce(const std::string& key, const std::string& target, const std::function<void()>& make);

}  // namespace orv::test
