#pragma once

// The certificate store of this platform: a folder of PKCS#12 files (".pfx" or ".p12", any case),
// one certificate with its key per file. The folder is configurable; by default it is per user
// ($XDG_DATA_HOME/orvalia/certificados/<store name>, or ~/.local/share/... when XDG_DATA_HOME is
// not set) or machine-wide (/var/lib/orvalia/certificados/<store name>). Reading the PKCS#12
// content is the certificate code's business; the store only handles files.

#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct CertStoreFile {
  std::string Path;
  std::string Bytes;
};

class CertStoreFolder {
 public:
  explicit CertStoreFolder(std::string folder) : folder_(std::move(folder)) {}

  // The default folder from the environment (XDG_DATA_HOME, HOME).
  static std::string DefaultFolder(bool localMachine, std::string_view storeName);
  // The same from given values; an empty xdgDataHome falls back to home + "/.local/share". A "/"
  // or "\" in the store name becomes "_", so the name never leaves the store's root.
  static std::string DefaultFolder(bool localMachine, std::string_view storeName,
                                   std::string_view xdgDataHome, std::string_view home);

  const std::string& Folder() const { return folder_; }
  bool Exists() const;
  // Paths of the store's PKCS#12 files, in name order.
  std::vector<std::string> Files() const;
  // Their contents; a file that cannot be read is skipped.
  std::vector<CertStoreFile> ReadFiles() const;
  // Writes the bytes as "<name>.pfx" (readable by the owner only), replacing a file of that name;
  // creates the folder (owner only) when missing. Returns the path. Raises std::system_error.
  std::string Add(std::string_view name, std::string_view pfxBytes) const;

 private:
  std::string folder_;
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
