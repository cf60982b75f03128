/*
 * Examines owner, type and mode of files and folders and words what is wrong with them, an empty
 * string meaning no objection. PrivateRuntimeFolder builds on the folder check: it makes or reuses
 * a folder named after the effective user, and falls back to a fresh, uniquely named one when the
 * check objects.
 */
#include "platform/private_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv {
namespace {

// The mask leaves at most four octal digits, which fit the buffer with their NUL.
std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Owner(uid_t uid) {
  return "uid " + std::to_string(uid);
}

// Why the path could not be examined; empty when it does not exist.
std::string StatFailure(const std::string& path, int error) {
  if (error == ENOENT) return {};
  return path + ": " + std::strerror(error);
}

}  // namespace

std::string NotPrivateFolderReason(const std::string& folder) {
  struct stat st {};
  // lstat looks at the link itself, so a link to a folder fails the next test.
  if (::lstat(folder.c_str(), &st) != 0) return StatFailure(folder, errno);
  if (!S_ISDIR(st.st_mode)) return folder + ": não é uma pasta";
  if (st.st_uid != ::geteuid())
    return folder + ": pertence a " + Owner(st.st_uid) + ", não ao usuário do programa (" +
           Owner(::geteuid()) + ")";
  // The comparison covers the set-id and sticky bits too: 01700 is refused like 0755.
  if ((st.st_mode & 07777) != 0700)
    return folder + ": modo " + Octal(st.st_mode) + ", e não 0700 (acesso só do dono)";
  return {};
}

std::string UntrustedFileReason(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // A link that leads nowhere is not there either, but say so.
    struct stat link {};
    if (errno == ENOENT && ::lstat(file.c_str(), &link) == 0)
      return file + ": atalho para um arquivo que não existe";
    return StatFailure(file, errno);
  }
  if (!S_ISREG(st.st_mode)) return file + ": não é um arquivo comum";
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return file + ": pertence a " + Owner(st.st_uid) + ", nem ao usuário do programa (" +
           Owner(::geteuid()) + ") nem ao root";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return file + ": modo " + Octal(st.st_mode) + ", gravável por outros usuários";
  return {};
}

std::string PrivateRuntimeFolder(const std::string& base) {
  // A base of "/" becomes empty here, and the result is then "/runtime-1000" for uid 1000.
  std::string folder = base;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  folder += "/runtime-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // The reason is also empty for a folder that does not exist, so lstat has to succeed as well.
  if (::lstat(folder.c_str(), &st) == 0 && NotPrivateFolderReason(folder).empty()) return folder;
  // Someone else's, or changed since: not for this process.
  std::string other = folder + "-XXXXXX";
  // mkdtemp writes the unique name over the X's in place and creates the folder with mode 0700.
  if (::mkdtemp(other.data()) == nullptr) return {};
  return other;
}

}  // namespace orv
