/*
 * Mirrors one INI file in memory and offers typed reads and writes over it. Reads go through
 * Current, which reloads when the file's stat stamp differs from the one noted at the last load,
 * so edits made by other programs are picked up. Writes go through Update, which under one lock
 * reloads, applies the change and replaces the file, so a change lands on the latest content. The
 * encoding found by the load is also the one used to write back.
 */
#include "data/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "dfe/unicode.h"

namespace orv {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// One lock for all instances, so two objects over the same file in this process take turns; other
// processes are not held back by it.
std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// Removes one outer pair, only when both ends match: "a" in double quotes becomes a, while a lone
// quote fails the size test and stays.
std::string StripQuotes(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

bool HasNonAscii(std::string_view bytes) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
  // numbers.
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

[[noreturn]] void Fail(const std::string& fileName, const std::string& reason) {
  throw std::runtime_error("Arquivo de configurações " + fileName + ": " + reason);
}

}  // namespace

SettingsFile::SettingsFile(std::string fileName, bool ownerOnly)
    : fileName_(std::move(fileName)), ownerOnly_(ownerOnly) {}

bool SettingsFile::Exists() const {
  return StampOnDisk().has_value();
}

std::optional<SettingsFile::Stamp> SettingsFile::StampOnDisk() const {
  struct stat st {};
  if (::stat(fileName_.c_str(), &st) != 0) {
    // A missing file is a normal state, reported as no stamp; other errors throw.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Fail(fileName_, std::strerror(errno));
  }
  return Stamp{st.st_dev, st.st_ino, static_cast<unsigned long long>(st.st_size), st.st_mtim.tv_sec,
               st.st_mtim.tv_nsec};
}

void SettingsFile::Load() const {
  // Once this is set, a file that is still absent equals the empty loaded_ in Current and is not
  // opened again.
  loadedOnce_ = true;
  const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) Fail(fileName_, std::strerror(errno));
    ini_.Clear();
    loaded_.reset();
    utf8_ = false;
    return;
  }
  struct stat st {};
  std::string bytes;
  int error = 0;
  // Failures are kept in error instead of thrown here, so that the descriptor is closed before
  // Fail leaves the function.
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = EISDIR;
  } else if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsFileSize) {
    error = EFBIG;
  } else {
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      // Checked again because the file can grow after fstat.
      if (bytes.size() > kMaxSettingsFileSize) {
        error = EFBIG;
        break;
      }
    }
  }
  ::close(fd);
  if (error == EFBIG)
    Fail(fileName_, "maior que " + std::to_string(kMaxSettingsFileSize) + " bytes");
  if (error != 0) Fail(fileName_, std::strerror(error));
  // Pure ASCII without the mark counts as Windows-1252, whose bytes are the same; an ã added later
  // is then written as the single byte E3.
  utf8_ = bytes.starts_with(kUtf8Mark) || (HasNonAscii(bytes) && IsValidUtf8(bytes));
  ini_.LoadFromText(utf8_ ? bytes : Cp1252ToUtf8(bytes));
  // The stamp dates from before the reading, so a write made meanwhile shows as a difference in
  // the next Current.
  loaded_ = Stamp{st.st_dev, st.st_ino, static_cast<unsigned long long>(st.st_size),
                  st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

const IniFile& SettingsFile::Current() const {
  if (!loadedOnce_ || StampOnDisk() != loaded_) Load();
  return ini_;
}

template <class Change>
void SettingsFile::Update(Change change) {
  std::lock_guard guard(WriteLock());
  Load();
  change(ini_);
  const std::string text = ini_.ToText();
  ReplaceFileContents(fileName_, utf8_ ? text : Utf8ToCp1252(text), 0600, ownerOnly_);
  // Noting the new stamp spares the next read a reload of our own write.
  loaded_ = StampOnDisk();
}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const {
  const IniFile& ini = Current();
  // A key that is present but empty returns empty text, not the default.
  if (!ini.ValueExists(section, key)) return std::string(defaultValue);
  return StripQuotes(ini.ReadString(section, key));
}

int SettingsFile::ReadInteger(std::string_view section, std::string_view key,
                              int defaultValue) const {
  if (!ValueExists(section, key)) return defaultValue;
  std::int64_t value = 0;
  // Parsed in 64 bits so that 3000000000 is seen as out of range and gives the default instead of
  // being cut.
  if (!ParseIniInteger(ReadString(section, key), value) || value < INT_MIN || value > INT_MAX)
    return defaultValue;
  return static_cast<int>(value);
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key,
                            bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void SettingsFile::WriteString(std::string_view section, std::string_view key,
                               std::string_view value) {
  Update([&](IniFile& ini) { ini.WriteString(section, key, value); });
}

void SettingsFile::WriteValues(const std::vector<Value>& values) {
  // One Update for the whole list means one reload and one file replacement.
  Update([&](IniFile& ini) {
    for (const Value& v : values) ini.WriteString(v.section, v.key, v.value);
  });
}

void SettingsFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool SettingsFile::SectionExists(std::string_view section) const {
  return Current().SectionExists(section);
}

bool SettingsFile::ValueExists(std::string_view section, std::string_view key) const {
  return Current().ValueExists(section, key);
}

std::vector<std::string> SettingsFile::ReadSections() const {
  return Current().ReadSections();
}

std::vector<std::string> SettingsFile::ReadSection(std::string_view section) const {
  return Current().ReadSection(section);
}

void SettingsFile::EraseSection(std::string_view section) {
  Update([&](IniFile& ini) { ini.EraseSection(section); });
}

void SettingsFile::DeleteKey(std::string_view section, std::string_view key) {
  Update([&](IniFile& ini) { ini.DeleteKey(section, key); });
}

}  // namespace orv
