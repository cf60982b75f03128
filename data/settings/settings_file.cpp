/*
 * Reads and writes an INI-style settings file through a cached copy that is checked against the
 * disk. A read goes through Current, which compares the file's stamp with that of the cached
 * content and calls Load when they differ. A write goes through Update, which loads the file
 * afresh, changes the copy, and replaces the whole file in the encoding that Load found. Decode
 * and Encode are the two ends of that encoding round trip, while Store and StripQuotes are the two
 * ends of the quoting.
 */
#include "data/settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "dfe/text/unicode.h"

namespace orv {
namespace {

// Space and all control characters count as blank, NUL included; Decode therefore tests for NUL
// separately.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

bool HasNonAscii(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

using Encoding = SettingsFile::Encoding;

// The mark each encoding writes in front of the text.
std::string_view MarkOf(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8Mark:
    case Encoding::kCp1252Mark:
      return kUtf8Mark;
    case Encoding::kUtf16Le:
      return kUtf16LeMark;
    case Encoding::kUtf16Be:
      return kUtf16BeMark;
    default:
      return {};
  }
}

// Writes two bytes per unit in the order asked for, without a mark; Encode puts that in front.
// Code points from 0x10000 up need a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
// (0x3D) give D83D and lower ten bits (0x200) give DE00, so the little-endian bytes are 3D D8 00
// DE.
std::string Utf8ToUtf16(std::string_view text, bool bigEndian) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  const auto put = [&](char32_t unit) {
    const auto high = static_cast<char>(unit >> 8 & 0xFF);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  };
  for (char32_t cp : Utf8ToCodePoints(text)) {
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return bytes;
}

struct Decoded {
  Encoding encoding;
  std::string text;  // UTF-8, without the mark
};

// The text of the file's bytes and how they were written: Windows "Unicode" (UTF-16 with its
// mark), UTF-8 (with the mark only when the rest is valid UTF-8, else Windows-1252 behind a
// mark), valid UTF-8 with other than ASCII, else Windows-1252. Nothing for text that holds a NUL
// (a binary file, UTF-16 without its mark) or broken UTF-16.
std::optional<Decoded> Decode(std::string_view bytes) {
  // Blanks and control characters in front are no text: reading trims them and writing drops
  // them. A mark behind them is the mark, else a write would bring text such as "ï»¿" to the
  // front, where it would read as a mark.
  std::size_t start = 0;
  while (start < bytes.size() && bytes[start] != '\0' && IsBlank(bytes[start])) ++start;
  // Only the tests for a mark use this trimmed view; text without a mark is decoded from the full
  // bytes.
  const std::string_view marked = bytes.substr(start);
  std::optional<Decoded> decoded;
  const bool le = marked.starts_with(kUtf16LeMark);
  if (le || marked.starts_with(kUtf16BeMark)) {
    // A refused conversion leaves decoded empty, which Load reports as an unrecognised encoding.
    if (std::optional<std::string> text = Utf16ToUtf8(marked.substr(2), !le, Utf16Errors::Refuse))
      decoded = Decoded{le ? Encoding::kUtf16Le : Encoding::kUtf16Be, std::move(*text)};
  } else if (marked.starts_with(kUtf8Mark)) {
    const std::string_view rest = marked.substr(kUtf8Mark.size());
    decoded = IsValidUtf8(rest) ? Decoded{Encoding::kUtf8Mark, std::string(rest)}
                                : Decoded{Encoding::kCp1252Mark, Cp1252ToUtf8(rest)};
  } else if (HasNonAscii(bytes) && IsValidUtf8(bytes)) {
    decoded = Decoded{Encoding::kUtf8, std::string(bytes)};
  } else {
    // Pure ASCII lands here as well, although it is valid UTF-8: an accent written later to such a
    // file goes out as Windows-1252.
    decoded = Decoded{Encoding::kCp1252, Cp1252ToUtf8(bytes)};
  }
  if (decoded && decoded->text.find('\0') != std::string::npos) decoded.reset();
  return decoded;
}

std::string Encode(Encoding encoding, std::string_view text) {
  std::string bytes(MarkOf(encoding));
  switch (encoding) {
    case Encoding::kCp1252:
    case Encoding::kCp1252Mark:
      return bytes + Utf8ToCp1252(text);
    case Encoding::kUtf16Le:
    case Encoding::kUtf16Be:
      return bytes + Utf8ToUtf16(text, encoding == Encoding::kUtf16Be);
    default:
      return bytes.append(text);
  }
}

// One lock for the whole process, not one for each file: writes to different files also wait for
// each other.
std::mutex& WriteLock() {
  static std::mutex lock;
  return lock;
}

// Takes off one pair only, and only when both ends carry the same mark: "'a'" gives "a", while a
// lone quote or a pair of different marks stays.
std::string StripQuotes(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Writes the value so that it reads back as it is: in quotes when reading would otherwise take
// blanks or control characters around it, or a pair of quotes of its own, away. A NUL would make
// the file unreadable.
void Store(IniFile& ini, std::string_view section, std::string_view key, std::string_view value) {
  for (const std::string_view text : {section, key, value}) {
    if (text.find('\0') != std::string_view::npos)
      throw std::invalid_argument("A NUL cannot be stored in a settings file");
  }
  // Plays through what a later read would do to the bare value: trim it, then strip one pair of
  // quotes. If the result equals the value, it can be stored bare. " a " would come back as "a",
  // so it goes out in quotes.
  std::string_view trimmed = value;
  while (!trimmed.empty() && IsBlank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && IsBlank(trimmed.back())) trimmed.remove_suffix(1);
  if (StripQuotes(std::string(trimmed)) == value) {
    ini.WriteString(section, key, value);
    return;
  }
  // Inner quotes are not escaped. A value that is itself quoted gets a second pair, and reading
  // takes off only the outer one.
  std::string quoted(1, '"');
  quoted.append(value).push_back('"');
  ini.WriteString(section, key, quoted);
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
    // Only a missing file or folder means "no file"; another failure, such as a denied permission,
    // raises so that it is not mistaken for an empty configuration.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Fail(fileName_, std::strerror(errno));
  }
  return Stamp{st.st_dev, st.st_ino, static_cast<unsigned long long>(st.st_size), st.st_mtim.tv_sec,
               st.st_mtim.tv_nsec};
}

void SettingsFile::Load() const {
  // A failed load leaves loaded_ as it was, so while the faulty file is there its stamp differs
  // from loaded_ and the next read tries again.
  loadedOnce_ = true;
  const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) Fail(fileName_, std::strerror(errno));
    // The content of a file that has since vanished must not live on. With loaded_ empty, it
    // equals the empty stamp of a missing file, and no reload happens until a file appears.
    // Windows-1252 is the encoding a new file will be written in.
    ini_.Clear();
    loaded_.reset();
    encoding_ = Encoding::kCp1252;
    return;
  }
  struct stat st {};
  std::string bytes;
  // Errors are collected here and raised after the descriptor is closed, since Fail throws.
  int error = 0;
  // The stamp comes from the open descriptor, not from the name, so it belongs to the file being
  // read even if another one takes its name meanwhile.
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
      // The size is tested again because the file may grow after fstat. A file of exactly 1048576
      // bytes still passes.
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
  std::optional<Decoded> decoded = Decode(bytes);
  if (!decoded)
    Fail(fileName_, "codificação de texto não reconhecida (salve-o como ANSI, UTF-8 ou Unicode)");
  // Set only after decoding worked; the next write uses it to keep the file's form.
  encoding_ = decoded->encoding;
  ini_.LoadFromText(decoded->text);
  // This is the state before reading began. A change during the read normally gives the disk
  // another stamp, which makes the next read load again.
  loaded_ = Stamp{st.st_dev, st.st_ino, static_cast<unsigned long long>(st.st_size),
                  st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

const IniFile& SettingsFile::Current() const {
  // Costs one stat for each read, even when nothing changed. The returned reference points at the
  // cache, which a later read or write may refill.
  if (!loadedOnce_ || StampOnDisk() != loaded_) Load();
  return ini_;
}

template <class Change>
void SettingsFile::Update(Change change) {
  std::lock_guard guard(WriteLock());
  // Loads even when the stamp looks unchanged, so that keys written by another object or program
  // are carried over into the replacement. It must run under the lock, or two writers could start
  // from the same old content and one would lose its change.
  Load();
  change(ini_);
  const std::string text = ini_.ToText();
  ReplaceFileContents(fileName_, Encode(encoding_, text), 0600, ownerOnly_);
  // Takes the stamp of the file just written, so that the next read finds the cache current and
  // need not load it.
  loaded_ = StampOnDisk();
}

std::string SettingsFile::ReadString(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const {
  const IniFile& ini = Current();
  // Tested apart from the read, so that a key present with an empty value gives "" and not the
  // default.
  if (!ini.ValueExists(section, key)) return std::string(defaultValue);
  return StripQuotes(ini.ReadString(section, key));
}

int SettingsFile::ReadInteger(std::string_view section, std::string_view key,
                              int defaultValue) const {
  if (!ValueExists(section, key)) return defaultValue;
  std::int64_t value = 0;
  // Parsed in 64 bits and then checked against the range of int: "3000000000" gives the default
  // instead of a wrapped number.
  if (!ParseIniInteger(ReadString(section, key), value) || value < INT_MIN || value > INT_MAX)
    return defaultValue;
  return static_cast<int>(value);
}

bool SettingsFile::ReadBool(std::string_view section, std::string_view key,
                            bool defaultValue) const {
  // Any nonzero integer is true. Words such as "true" are no integer and give the default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void SettingsFile::WriteString(std::string_view section, std::string_view key,
                               std::string_view value) {
  Update([&](IniFile& ini) { Store(ini, section, key, value); });
}

void SettingsFile::WriteValues(const std::vector<Value>& values) {
  // All values go through a single Update, hence one load and one replacement of the file.
  Update([&](IniFile& ini) {
    for (const Value& v : values) Store(ini, v.section, v.key, v.value);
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
