#pragma once

// Whether folders and files the program runs code from, or keeps run-time files in, are the
// running user's alone. Reasons are told in Portuguese, naming the path, for the user's message.

#include <string>

namespace orv {

// Why the folder is not private to the effective user: not a folder (a link to one counts as
// none), another owner, or a mode other than 0700. Empty when it is private or does not exist.
std::string NotPrivateFolderReason(const std::string& folder);

// Why code in the file may not be run by this user: not a regular file (its links followed),
// an owner other than the effective user and root, or writable by its group or by others. Empty
// when it may, or when there is no such file.
std::string UntrustedFileReason(const std::string& file);

// A private folder for the process's run-time files (XDG_RUNTIME_DIR) in `base`:
// "runtime-<uid>", made when missing and kept for later runs; a new folder beside it when that
// name is taken by anything that is not this user's private folder. Empty when none can be made.
std::string PrivateRuntimeFolder(const std::string& base);

}  // namespace orv
