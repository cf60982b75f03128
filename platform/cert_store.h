#pragma once

// The certificate store of this platform: a folder of PKCS#12 files (".pfx" or ".p12", any case),
// one certificate with its key per file. The folder is configurable; by default it is per user
// ($XDG_DATA_HOME/orvalia/certificados/<store name>, or ~/.local/share/... when XDG_DATA_HOME is
// not set) or machine-wide (/var/lib/orvalia/certificados/<store name>). Reading the PKCS#12
// content is the certificate code's business; the store only handles files.

#include <string>
#include <string_view>
#include <vector>

#include "platform/durable_file.h"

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

}  // namespace orv
