#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace orv {
namespace {

[[noreturn]] void RaiseErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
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

DurableFile::DurableFile(std::string target)
    : target_(std::move(target)), temporary_(target_ + ".tmpXXXXXX") {
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) RaiseErrno("cannot create a temporary file for " + target_);
}

DurableFile::~DurableFile() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(temporary_.c_str());
}

void DurableFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !WriteAll(fd_, bytes)) RaiseErrno("cannot write " + temporary_);
}

void DurableFile::Commit() {
  Replace(true);
}

void DurableFile::Replace(bool durable) {
  if (fd_ < 0) throw std::logic_error("DurableFile: " + target_ + " committed twice");
  const int fd = std::exchange(fd_, -1);
  const bool flushed = !durable || ::fsync(fd) == 0;
  const int savedErrno = errno;
  const bool closed = ::close(fd) == 0;
  // Not flushed, the old file is removed first: the file system flushes a file renamed over
  // another.
  if (closed && flushed && !durable) ::unlink(target_.c_str());
  if (!closed || !flushed || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = !flushed ? savedErrno : errno;
    ::unlink(temporary_.c_str());
    errno = error;
    RaiseErrno("cannot write " + target_);
  }
  if (durable) SyncFolderOf(target_);
}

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
  DurableFile file(path);
  file.Write(bytes);
  file.Commit();
}

void ReplaceFileQuickly(const std::string& path, std::string_view bytes) {
  DurableFile file(path);
  file.Write(bytes);
  file.Replace(false);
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
