#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

constexpr int kClaimAttempts = 5;

// A lock over the whole file, held by the open file (not the process), so that another descriptor
// of the same file closed in this process keeps it.
bool LockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool Busy(int error) {
  return error == EAGAIN || error == EACCES;
}

// Locks a new temporary for writing: false when a cleaner (RemoveLeftTemporary) reached it first.
// Where the file system keeps no locks it is written unguarded.
bool Claim(int fd, const std::string& path) {
  if (!LockWhole(fd, F_WRLCK)) return !Busy(errno);
  struct stat mine {}, named {};
  return ::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

}  // namespace

DurableFile::DurableFile(std::string target) : DurableFile(std::move(target), Options{}) {}

DurableFile::DurableFile(std::string target, Options options) : target_(std::move(target)) {
  for (int attempt = 1;; ++attempt) {
    temporary_ = target_ + std::string(options.marker) + "XXXXXX";
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) RaiseErrno("cannot create a temporary file for " + target_);
    if (!options.locked || Claim(fd_, temporary_)) return;
    // A cleaner reached the new file before its lock: it is dropped and another one made.
    ::close(std::exchange(fd_, -1));
    ::unlink(temporary_.c_str());
    if (attempt == kClaimAttempts) {
      errno = EBUSY;
      RaiseErrno("cannot create a temporary file for " + target_);
    }
  }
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
  bool replaced = false;
  if (durable) {
    // Renamed while still open, so a locked temporary is guarded up to its rename; once flushed,
    // its data is on the disk whatever the closing says.
    replaced = ::fsync(fd) == 0 && ::rename(temporary_.c_str(), target_.c_str()) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
  } else {
    // Not flushed, the old file is removed first: the file system flushes a file renamed over
    // another. The closing reports the writes some file systems defer.
    replaced = ::close(fd) == 0;
    if (replaced) ::unlink(target_.c_str());
    replaced = replaced && ::rename(temporary_.c_str(), target_.c_str()) == 0;
  }
  if (!replaced) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    errno = error;
    RaiseErrno("cannot write " + target_);
  }
  if (durable) SyncFolderOf(target_);
}

FileInUse::FileInUse(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)) {
  if (fd_ < 0) RaiseErrno("cannot open " + path);
  LockWhole(fd_, F_WRLCK);  // where the file system keeps no locks, unguarded
}

FileInUse::~FileInUse() {
  ::close(fd_);
}

bool RemoveLeftTemporary(const std::string& path, std::chrono::seconds idle,
                         std::chrono::seconds withoutLocks) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // gone, a link, or another user's
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) RaiseErrno("cannot read " + path);
  if (!S_ISREG(st.st_mode)) return false;
  // Held from here to the removal: a writer's lock, then or later, makes it busy.
  if (!LockWhole(fd, F_RDLCK)) {
    if (Busy(errno)) return false;
    idle = std::max(idle, withoutLocks);
  }
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  if (std::chrono::system_clock::now() - changed < idle) return false;
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)
    return false;
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return false;
    RaiseErrno("cannot remove " + path);
  }
  return true;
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
