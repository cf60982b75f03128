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

[[noreturn]] void RaiseErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

bool IsPkcs12Name(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return extension == ".pfx" || extension == ".p12";
}

std::string SafeName(std::string_view name) {
  std::string safe(name);
  std::replace(safe.begin(), safe.end(), '/', '_');
  std::replace(safe.begin(), safe.end(), '\\', '_');
  if (safe == "." || safe == "..") safe = "_";
  return safe;
}

// Writes all bytes to the descriptor.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::string CertStoreFolder::DefaultFolder(bool localMachine, std::string_view storeName) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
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
  std::string folder = root + "/orvalia/certificados/";
  if (!storeName.empty()) folder += SafeName(storeName) + "/";
  return folder;
}

bool CertStoreFolder::Exists() const {
  std::error_code error;
  return !folder_.empty() && fs::is_directory(folder_, error);
}

std::vector<std::string> CertStoreFolder::Files() const {
  std::vector<std::string> files;
  if (!Exists()) return files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error)) {
    std::error_code typeError;
    if (entry.is_regular_file(typeError) && IsPkcs12Name(entry.path()))
      files.push_back(entry.path().string());
  }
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
    result.push_back({std::move(path), bytes.str()});
  }
  return result;
}

std::string CertStoreFolder::Add(std::string_view name, std::string_view pfxBytes) const {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) throw std::system_error(error, "cert store: " + folder_);
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, error);
  const std::string path = (fs::path(folder_) / (SafeName(name) + ".pfx")).string();
  ReplaceFileAtomically(path, pfxBytes);
  return path;
}

namespace {

// The bytes to a temporary file beside the target ("<target>.tmpXXXXXX", as every temporary of
// the program), renamed over it; with `durable`, the file is flushed before the rename and the
// folder after it.
void WriteThroughTemporary(const std::string& path, std::string_view bytes, bool durable) {
  std::string temp = path + ".tmpXXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) RaiseErrno("cannot create a temporary file for " + path);
  const bool written = WriteAll(fd, bytes) && (!durable || ::fsync(fd) == 0);
  const int savedErrno = errno;
  ::close(fd);
  if (written && !durable) ::unlink(path.c_str());
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = written ? errno : savedErrno;
    ::unlink(temp.c_str());
    errno = error;
    RaiseErrno("cannot write " + path);
  }
  if (durable) SyncFolderOf(path);
}

}  // namespace

void SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseErrno("cannot open " + path);
  const bool synced = ::fsync(fd) == 0;
  const int savedErrno = errno;
  ::close(fd);
  if (!synced) {
    errno = savedErrno;
    RaiseErrno("cannot flush " + path);
  }
  SyncFolderOf(path);
}

void SyncFolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  WriteThroughTemporary(path, bytes, true);
}

void ReplaceFileQuickly(const std::string& path, std::string_view bytes) {
  WriteThroughTemporary(path, bytes, false);
}

void WriteFileInPlace(const std::string& path, std::string_view bytes) {
  // Non-blocking: a FIFO without a reader fails here instead of waiting.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A link, or a file this user cannot open for writing: replaced instead.
    if (errno != ENOENT) return ReplaceFileQuickly(path, bytes);
    RaiseErrno("cannot write " + path);
  }
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    const int error = stated ? EINVAL : errno;
    ::close(fd);
    errno = error;
    RaiseErrno("cannot write " + path);
  }
  // Cut after writing, never emptied first: the file system flushes a file emptied and written
  // again when it is closed.
  const bool written =
      WriteAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  const int savedErrno = errno;
  ::close(fd);
  if (!written) {
    errno = savedErrno;
    RaiseErrno("cannot write " + path);
  }
}

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<unsigned long long>(st.st_size), static_cast<long long>(st.st_ctim.tv_sec),
          static_cast<long long>(st.st_ctim.tv_nsec)};
}

}  // namespace orv
