#pragma once

// Paths written for a file system that ignores letter case ("Relatorios" and "relatorios" naming
// one folder) resolved on one that does not. Every lookup of templates, logos and reports goes
// through here.

#include <string>
#include <string_view>

namespace orv {

// The path as it exists on disk. Each component ("/" separates them) is taken under its exact
// name when that exists, else under a name of its folder equal to it without regard to ASCII
// letter case; when a folder so taken lacks the rest of the path, the next spelling is tried (the
// exact one first, the others in byte order). Empty when no spelling leads to an existing entry.
// "." and ".." stay as written.
std::string ResolvePathCase(std::string_view path);

// The resolved path of an existing regular file (or a link to one), or empty.
std::string FindFileNoCase(std::string_view path);

// The folder and the relative path joined with one "/" between them (none added when the folder
// is empty or already ends with "/").
std::string JoinPath(std::string_view folder, std::string_view relative);

// Whether a regular file (or a link to one) stands at the path as written; an error reading it
// counts as none.
bool IsRegularFile(const std::string& path);

}  // namespace orv
