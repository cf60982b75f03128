/*
 * Keeps certificates as PKCS#12 files in one folder: it works out the default folder, lists and
 * reads the files, and adds new ones. Nothing is cached, so each listing looks at the disk again.
 * Store and file names both pass through SafeName before they become part of a path.
 */
#include "platform/cert_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace orv {
namespace {

namespace fs = std::filesystem;

bool IsPkcs12Name(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    // Only ASCII letters are lowered, so the match does not depend on the locale: ".PFX" becomes
    // ".pfx".
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return extension == ".pfx" || extension == ".p12";
}

std::string SafeName(std::string_view name) {
  std::string safe(name);
  std::replace(safe.begin(), safe.end(), '/', '_');
  std::replace(safe.begin(), safe.end(), '\\', '_');
  // With separators replaced, "a/b" is already "a_b"; these two names have none, yet would still
  // mean this folder or its parent.
  if (safe == "." || safe == "..") safe = "_";
  return safe;
}

}  // namespace

std::string CertStoreFolder::DefaultFolder(bool localMachine, std::string_view storeName) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // getenv gives null for an unset variable, which a string_view cannot be built from, so null
  // becomes empty text.
  return DefaultFolder(localMachine, storeName, xdg ? xdg : "", home ? home : "");
}

std::string CertStoreFolder::DefaultFolder(bool localMachine, std::string_view storeName,
                                           std::string_view xdgDataHome, std::string_view home) {
  std::string root;
  if (localMachine)
    root = "/var/lib";
  else if (!xdgDataHome.empty())
    root = std::string(xdgDataHome);
  else
    root = std::string(home) + "/.local/share";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The root was trimmed of trailing slashes, so "/data/" and "/data" give the same folder. The
  // result ends in a slash, and an empty store name adds no level.
  std::string folder = root + "/orvalia/certificados/";
  if (!storeName.empty()) folder += SafeName(storeName) + "/";
  return folder;
}

bool CertStoreFolder::Exists() const {
  std::error_code error;
  // The error_code overload turns a failed lookup into false instead of an exception.
  return !folder_.empty() && fs::is_directory(folder_, error);
}

std::vector<std::string> CertStoreFolder::Files() const {
  std::vector<std::string> files;
  if (!Exists()) return files;
  std::error_code error;
  // A folder that cannot be opened yields no entries, and so an empty list.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
    std::error_code typeError;
    if (entry.is_regular_file(typeError) && IsPkcs12Name(entry.path()))
      files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<CertStoreFile> CertStoreFolder::ReadFiles() const {
  std::vector<CertStoreFile> result;
  for (std::string& path : Files()) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (!file) continue;
    // The path is moved out of the temporary list, which is why the loop takes it by non-const
    // reference.
    result.push_back({std::move(path), bytes.str()});
  }
  return result;
}

std::string CertStoreFolder::Add(std::string_view name, std::string_view pfxBytes) const {
  std::error_code error;
  // An existing folder is no error here; only a real failure to create it raises.
  fs::create_directories(folder_, error);
  if (error) throw std::system_error(error, "cert store: " + folder_);
  // Done on each call before the certificate is written, so a folder that already existed with
  // wider permissions is covered too.
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, error);
  const std::string path = (fs::path(folder_) / (SafeName(name) + ".pfx")).string();
  ReplaceFileAtomically(path, pfxBytes);
  return path;
}

}  // namespace orv
