#pragma once

// Settings files read and written key by key, as the Windows private-profile functions do:
// - section and key names ignore case; of a key given twice the first counts;
// - a missing file reads as all defaults; every write goes to disk at once (the whole file is
//   replaced atomically; a new file is readable by its owner only, for it holds passwords, and
//   so is a file written through an object made owner-only);
// - every read sees the file as it is on disk (it is loaded again when it changed);
// - values are trimmed and lose one pair of enclosing quotes ("..." or '...'); a value written
//   is put in quotes when it would not read back as it is otherwise (blanks around it, or
//   enclosing quotes of its own);
// - the text on disk is Windows-1252; a file that is valid UTF-8 with other than ASCII text, or
//   starts with the UTF-8 mark and is valid UTF-8 behind it, is read as UTF-8; behind the mark
//   anything else is Windows-1252; UTF-16 with its mark (Windows "Unicode") is read too. Blanks
//   and control characters may stand before a mark (a write drops them). Every write keeps the
//   file's encoding and mark. In the program text is UTF-8.
// A file larger than kMaxSettingsFileSize, one that cannot be read, or one whose text cannot be
// decoded (a NUL in it: binary, or UTF-16 without its mark) raises std::runtime_error naming the
// file; a NUL in a name or value to write raises std::invalid_argument. An object belongs to one
// thread at a time; writes of several objects of the process on one file are serialised.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace orv {

inline constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

class SettingsFile {
 public:
  // How the file's text is written on disk.
  enum class Encoding { kCp1252, kUtf8, kUtf8Mark, kCp1252Mark, kUtf16Le, kUtf16Be };

  // ownerOnly: every write leaves the file readable and writable by its owner only.
  explicit SettingsFile(std::string fileName, bool ownerOnly = false);

  const std::string& FileName() const { return fileName_; }
  bool Exists() const;

  // The default when the key is missing; a key present with no value gives "".
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue = {}) const;
  // The default when the key is missing or its value is no integer (decimal, or hexadecimal after
  // "$" or "0x").
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue = 0) const;
  // ReadInteger(...) != 0.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue = false) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Several values written in one replacement of the file, so that none is written without the
  // others.
  struct Value {
    std::string section, key, value;
  };
  void WriteValues(const std::vector<Value>& values);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Stamp {
    unsigned long long device = 0, inode = 0, size = 0;
    long long seconds = 0, nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };

  // The file as it is on disk now.
  const IniFile& Current() const;
  std::optional<Stamp> StampOnDisk() const;
  void Load() const;
  template <class Change>
  void Update(Change change);

  std::string fileName_;
  bool ownerOnly_;
  mutable IniFile ini_;
  mutable std::optional<Stamp> loaded_;  // of the content in ini_; none: the file was missing
  mutable bool loadedOnce_ = false;
  mutable Encoding encoding_ = Encoding::kCp1252;
};

}  // namespace orv
