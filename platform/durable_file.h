#pragma once

// Files written whole or not at all, and made durable before they are said to be written: the
// program's records (authorised documents, events, PDFs, backup archives, settings) survive a
// power cut once the call that wrote them returns. A file is written to a temporary beside its
// target ("<target>.tmpXXXXXX", owner-only), flushed, renamed over the target, and then the
// folder is flushed too: without that the rename itself may be lost with the power.

#include <chrono>
#include <string>
#include <string_view>

namespace orv {

// A file written piece by piece (a stream too large to hold) that replaces its target only
// when complete: Commit flushes it, renames it over the target and flushes the folder. Destroyed
// without Commit, the temporary is removed and the target left as it was. Raises
// std::system_error.
class DurableFile {
 public:
  // How the temporary is named and guarded.
  struct Options {
    // Between the target's name and the six random letters and digits of the temporary.
    std::string_view marker = ".tmp";
    // The temporary holds a lock from its creation to its rename or removal, which the system
    // drops with the process: RemoveLeftTemporary then tells a file still being written (here or
    // on another machine sharing the folder) from one whose writer was killed.
    bool locked = false;
  };

  // Creates the temporary beside the target; the folder must exist.
  explicit DurableFile(std::string target);
  DurableFile(std::string target, Options options);
  ~DurableFile();
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  const std::string& Target() const { return target_; }
  // The temporary, for writers that open it themselves (a stream); its descriptor.
  const std::string& TemporaryPath() const { return temporary_; }
  int Descriptor() const { return fd_; }
  void Write(std::string_view bytes);
  // The file takes the target's place, durably.
  void Commit();

 private:
  friend void ReplaceFileQuickly(const std::string& path, std::string_view bytes);
  // Renames the temporary over the target; `durable`: the file flushed before, the folder after.
  void Replace(bool durable);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

// Writes the bytes to a temporary file beside the target and renames it over the target, so the
// target holds either its old or its new content, never a part. The file is flushed to the disk
// before the rename and the folder after it, so the new content survives a crash once this
// returns. The folder must exist. Raises std::system_error; the temporary file is removed on
// failure.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);
// The same without flushing anything: for copies that a crash may lose (never half-written). The
// old file is removed just before the rename, since the file system flushes a file renamed over
// another; a reader may find no file for that moment.
void ReplaceFileQuickly(const std::string& path, std::string_view bytes);
// The bytes written over the file where it stands (created owner-only when missing), its length
// cut to theirs, nothing flushed: for diagnostic copies nobody reads back, which a reader may see
// in part while they are written. A symbolic link, or a file this user cannot open for writing,
// is replaced (ReplaceFileQuickly), never followed. Raises std::system_error (also for anything
// but a regular file).
void WriteFileInPlace(const std::string& path, std::string_view bytes);
// A finished file still in use (a backup being archived), opened for reading and locked as a
// DurableFile's locked temporary is, so that RemoveLeftTemporary leaves it while this lives.
// Raises std::system_error when it cannot be opened.
class FileInUse {
 public:
  explicit FileInUse(const std::string& path);
  ~FileInUse();
  FileInUse(const FileInUse&) = delete;
  FileInUse& operator=(const FileInUse&) = delete;
  int Descriptor() const { return fd_; }

 private:
  int fd_;
};

// Removes a temporary file that its writer left behind (killed, or its machine lost power): never
// while a writer holds its lock (DurableFile::Options::locked), and only once it has been
// unchanged for `idle` (zero: a free lock is proof enough). Where the file system keeps no locks,
// `idle` is at least `withoutLocks`. Gives whether it was removed; anything but a regular file,
// or a file this user cannot open, is left. Raises std::system_error when it cannot be removed.
bool RemoveLeftTemporary(const std::string& path, std::chrono::seconds idle,
                         std::chrono::seconds withoutLocks);

// Flushes the folder holding path (its entries: a rename or a new file); errors are ignored.
void SyncFolderOf(const std::string& path);
// Flushes the file at `path` and then its folder, as a durable replacement would leave it.
void SyncFile(const std::string& path);

// Which file a path names and its last change: equal stamps mean the same file, unchanged since.
struct FileStamp {
  unsigned long long device = 0, inode = 0, size = 0;
  long long changedSeconds = 0, changedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at path; a zero stamp when there is none.
FileStamp StampOf(const std::string& path);

}  // namespace orv
