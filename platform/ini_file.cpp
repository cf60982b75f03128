/*
 * Parses INI text into sections of lines, answers typed reads and writes from memory, and saves
 * the whole document by replacing its file. Loading runs from the file's bytes through line
 * splitting to SetLines, which builds the sections along with lower-cased indexes from names to
 * positions; reads go through those indexes, so each change to the lines or sections has to keep
 * them in step. Comments and unreadable lines stay in place between the entries and are written
 * out again. Edits reach the disk only through SaveToFile or UpdateFile, which write a temporary
 * file and rename it over the target.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/durable_file.h"

namespace orv {
namespace {

// Control characters count as blank too. The cast matters where char is signed: bytes of 0x80 and
// above, as in UTF-8 text, would be negative there and be trimmed away as blanks.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Gives the form in which section names and keys are indexed and compared: trimmed, with only A to
// Z lowered. " UserName " and "username" meet in one entry, while letters outside ASCII must match
// byte for byte.
std::string LowerKey(std::string_view s) {
  std::string out(TrimView(s));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// Raises invalid_argument for a name that would not survive a save and reload. The line break test
// follows the trimming, so a break at either end is dropped and only one inside the name is
// refused.
std::string CheckedSection(std::string_view section) {
  const std::string_view name = TrimView(section);
  if (name.empty() || HasLineBreak(name)) {
    throw std::invalid_argument("INI section name cannot be stored: \"" + std::string(section) +
                                "\"");
  }
  return std::string(name);
}

// Refuses what SetLines would read back differently: a "=" would end the key early, a leading ";"
// makes the line a comment and a leading "[" a section line or a broken one.
std::string CheckedKey(std::string_view key) {
  const std::string_view name = TrimView(key);
  if (name.empty() || HasLineBreak(name) || name.find('=') != std::string_view::npos ||
      name.front() == ';' || name.front() == '[') {
    throw std::invalid_argument("INI key cannot be stored: \"" + std::string(key) + "\"");
  }
  return std::string(name);
}

// Tests before trimming, unlike the checks for names, so even a trailing line break is refused.
// The result is trimmed because loading trims values as well; a value thus reads the same before
// and after a save.
std::string CheckedValue(std::string_view value) {
  if (HasLineBreak(value)) {
    throw std::invalid_argument("INI value with a line break cannot be stored");
  }
  return std::string(TrimView(value));
}

}  // namespace

// Accepts an optional sign, then decimal digits or hexadecimal ones after "$" or "0x": "-$10"
// gives -16, and "010" is decimal 10. The whole trimmed text must be used up, so "12 kg" fails. On
// failure `out` keeps its value.
bool ParseIniInteger(std::string_view s, std::int64_t& out) {
  s = TrimView(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  // Parsed without sign so that the magnitude of INT64_MIN, one above INT64_MAX, still fits.
  // from_chars takes no minus for an unsigned type, so a second sign as in "--5" fails.
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMax + 1) return false;
    // 2^63 has no positive int64 counterpart to negate, so INT64_MIN is given directly.
    out = magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > kMax) return false;
    out = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

namespace {

bool ParseFloat(std::string_view s, double& out) {
  std::string text(TrimView(s));
  // from_chars accepts a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  // A single comma stands for the decimal point when no point is present: "3,14" reads as 3.14.
  // "1,234,567" and "1.234,5" keep their commas and fail below, since parsing stops before the end
  // of the text.
  if (text.find('.') == std::string::npos) {
    const auto comma = text.find(',');
    if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos) {
      text[comma] = '.';
    }
  }
  if (text.empty()) return false;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "inf" and "nan" are no numbers of a settings file.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The descriptor is forgotten even when close fails, so the destructor cannot close a number
  // that may have been reused meanwhile.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  // Called once the rename has succeeded: the temporary name is gone by then, and the destructor
  // has nothing left to remove.
  void Release() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

// The file lies in the target's own folder because rename cannot cross file systems. O_EXCL makes
// open fail on a name already taken; another random suffix is then tried, up to 100 times, while
// any other error is raised at once.
TempFile CreateTempBeside(const std::string& target, unsigned mode) {
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << target << ".tmp" << ::getpid() << '.' << std::hex << device();
    const std::string path = name.str();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return TempFile(fd, path);
    if (errno != EEXIST) ThrowErrno(errno, "Cannot create a temporary file beside " + target);
  }
  ThrowErrno(EEXIST, "Cannot create a temporary file beside " + target);
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
  // write may take fewer bytes than offered; the loop goes on with the remainder and repeats a
  // call that a signal interrupted.
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, "Cannot write " + path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The file that a save replaces: the target of a symbolic link, else the name itself.
std::string ResolveTarget(const std::string& fileName) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(fileName, ec))) {
    // Renaming onto the link's own name would put a plain file in place of the link and leave the
    // linked file with its old contents.
    const auto target = std::filesystem::weakly_canonical(fileName, ec);
    if (!ec) return target.string();
  }
  return fileName;
}

}  // namespace

// The old file stays whole until the rename, and a failure before it raises system_error while
// TempFile removes the partial copy. The data is flushed before the rename so that a crash cannot
// leave the new name on incomplete contents. `newFileMode` counts only when no file was there;
// `ownerOnly` only when one was.
void ReplaceFileContents(const std::string& fileName, std::string_view bytes,
                         unsigned newFileMode, bool ownerOnly) {
  const std::string target = ResolveTarget(fileName);
  // Owner-only until the old file's permissions are copied, so no reader gets in before.
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  TempFile temp = CreateTempBeside(target, replacing ? 0600 : newFileMode & 07777);
  // Carries over the old permissions, with `ownerOnly` less those of group and others: 0644 & 0700
  // gives 0600.
  if (replacing) ::fchmod(temp.fd(), old.st_mode & (ownerOnly ? 0700 : 07777));
  WriteAll(temp.fd(), bytes, temp.path());
  if (::fsync(temp.fd()) != 0) ThrowErrno(errno, "Cannot flush " + temp.path());
  if (temp.Close() != 0) ThrowErrno(errno, "Cannot close " + temp.path());
  if (::rename(temp.path().c_str(), target.c_str()) != 0) {
    ThrowErrno(errno, "Cannot replace " + target);
  }
  temp.Release();
  // Make the rename itself durable; a failure here loses nothing already written.
  SyncFolderOf(target);
}

// Needed after lines are removed, since `keys` holds positions in `lines`. emplace leaves an
// existing entry alone, so the first of several equal keys is the one found, as after loading.
void IniFile::Section::Reindex() {
  keys.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].entry) keys.emplace(LowerKey(lines[i].key), i);
  }
}

// A missing file is no error: the document starts empty and keeps the name, so UpdateFile can
// create it. A file that exists but cannot be read raises system_error.
IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {
  std::error_code ec;
  if (std::filesystem::exists(fileName_, ec)) LoadFromFile(fileName_);
}

void IniFile::Clear() {
  preamble_.clear();
  sections_.clear();
  sectionIndex_.clear();
}

void IniFile::LoadFromText(std::string_view text) {
  // Every byte-order mark in front (among blanks and control characters, which trimming drops
  // anyway): a second mark would otherwise hide the first section.
  for (;;) {
    if (text.starts_with("\xEF\xBB\xBF")) {
      text.remove_prefix(3);
    } else if (!text.empty() && IsBlank(text.front())) {
      text.remove_prefix(1);
    } else {
      break;
    }
  }
  std::vector<std::string> lines;
  // CR LF, LF or a lone CR ends a line, so that no value read holds a line break it could not be
  // written back with.
  while (!text.empty()) {
    const std::size_t eol = text.find_first_of("\r\n");
    // Without a further line break `eol` is npos, and substr takes all that remains.
    lines.emplace_back(text.substr(0, eol));
    if (eol == std::string_view::npos) break;
    // CR LF counts as one break: in "a=1\r\nb=2" `eol` is 3 and five bytes are dropped, leaving
    // "b=2".
    const bool crlf = text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n';
    text.remove_prefix(eol + (crlf ? 2 : 1));
  }
  SetLines(lines);
}

// Replaces the document. Lines before the first section go to the preamble, later ones to the
// section last opened. Blank lines are dropped, as GetLines puts its own between sections.
void IniFile::SetLines(const std::vector<std::string>& lines) {
  Clear();
  // Points into `sections_`, whose elements may move when it grows; each branch that adds a
  // section therefore sets it anew.
  Section* current = nullptr;
  for (const std::string& raw : lines) {
    std::string_view s = TrimView(raw);
    if (s.empty()) continue;
    if (s.front() == '[' && s.back() == ']' && s.size() >= 2) {
      const std::string_view name = TrimView(s.substr(1, s.size() - 2));
      if (name.empty()) {
        // No key can be written to a section without a name: its lines are kept, never read.
        sections_.emplace_back();
        current = &sections_.back();
        continue;
      }
      // A section name that comes again continues the earlier section, so a save writes both parts
      // under one heading.
      current = FindSection(name);
      if (current == nullptr) current = &AddSection(name);
      continue;
    }
    if (current == nullptr) {
      preamble_.emplace_back(s);
      continue;
    }
    Line line;
    // The first "=" divides the line, so the value may hold more of them: "path = a=b" gives key
    // "path" and value "a=b".
    const std::size_t eq = s.find('=');
    // A broken section line ("[name" without its bracket) is no key: no key can start with "[".
    if (s.front() != ';' && s.front() != '[' && eq != std::string_view::npos &&
        !TrimView(s.substr(0, eq)).empty()) {
      line.entry = true;
      line.key = TrimView(s.substr(0, eq));
      line.value = TrimView(s.substr(eq + 1));
      // The size before push_back is the position this line is about to take.
      current->keys.emplace(LowerKey(line.key), current->lines.size());
    } else {
      // Comments and lines without a usable key keep their whole text in `value`, which GetLines
      // writes back without a "=".
      line.value = s;
    }
    current->lines.push_back(std::move(line));
  }
}

void IniFile::LoadFromFile(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, "Cannot open " + fileName);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      ThrowErrno(error, "Cannot read " + fileName);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The document changes only after the whole file has been read, so a failed read leaves the old
  // contents and file name in place.
  LoadFromText(content);
  fileName_ = fileName;
}

// Entries come out as "key=value" whatever blanks stood around the "=" on loading.
std::vector<std::string> IniFile::GetLines() const {
  std::vector<std::string> out = preamble_;
  for (const Section& section : sections_) {
    if (!out.empty()) out.emplace_back();
    out.push_back("[" + section.name + "]");
    for (const Line& line : section.lines) {
      out.push_back(line.entry ? line.key + "=" + line.value : line.value);
    }
  }
  return out;
}

std::string IniFile::ToText() const {
  std::string out;
  for (const std::string& line : GetLines()) {
    out += line;
    out += lineBreak_;
  }
  return out;
}

void IniFile::SaveToFile(const std::string& fileName) const {
  // A new settings file is the owner's only: settings hold passwords and certificates.
  ReplaceFileContents(fileName, ToText(), 0600);
}

void IniFile::UpdateFile() const {
  if (fileName_.empty()) throw std::logic_error("INI document has no file name");
  SaveToFile(fileName_);
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
  const auto it = sectionIndex_.find(LowerKey(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section* IniFile::FindSection(std::string_view section) {
  const auto it = sectionIndex_.find(LowerKey(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniFile::Line* IniFile::FindEntry(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  const auto it = s->keys.find(LowerKey(key));
  return it == s->keys.end() ? nullptr : &s->lines[it->second];
}

// The caller must have found no section of this name: the index would keep pointing to the earlier
// one, and the new one could not be found. The position is taken before the section is appended.
IniFile::Section& IniFile::AddSection(std::string_view name) {
  sectionIndex_.emplace(LowerKey(name), sections_.size());
  sections_.push_back(Section{std::string(name), {}, {}});
  return sections_.back();
}

void IniFile::ReindexSections() {
  sectionIndex_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    // Unnamed sections stay out of the index, as in SetLines, so no lookup reaches them.
    if (!sections_[i].name.empty()) sectionIndex_.emplace(LowerKey(sections_[i].name), i);
  }
}

bool IniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != nullptr;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> out;
  out.reserve(sections_.size());
  for (const Section& s : sections_) {
    if (!s.name.empty()) out.push_back(s.name);
  }
  return out;
}

// Lists each entry line in file order, so a key that occurs twice appears twice, although
// ReadString finds only the first.
std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section)) {
    for (const Line& line : s->lines) {
      if (line.entry) out.push_back(line.key);
    }
  }
  return out;
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section)) {
    for (const Line& line : s->lines) {
      if (line.entry) out.push_back(line.key + "=" + line.value);
    }
  }
  return out;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const Line* line = FindEntry(section, key);
  // The default stands in for a missing key only; "key=" gives an empty string.
  return line != nullptr ? line->value : std::string(defaultValue);
}

// All three arguments are checked before anything changes, so a refused one leaves no empty
// section behind. An existing key keeps its place and spelling, and just its value is replaced.
void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sectionName = CheckedSection(section);
  std::string keyName = CheckedKey(key);
  std::string text = CheckedValue(value);
  Section* s = FindSection(sectionName);
  if (s == nullptr) s = &AddSection(sectionName);
  const std::string lower = LowerKey(keyName);
  const auto it = s->keys.find(lower);
  if (it != s->keys.end()) {
    s->lines[it->second].value = std::move(text);
    return;
  }
  s->keys.emplace(lower, s->lines.size());
  s->lines.push_back(Line{true, std::move(keyName), std::move(text)});
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const std::int64_t value = ReadInt64(section, key, defaultValue);
  // A number beyond 32 bits gives the default instead of being cut down: 3000000000 is not
  // returned as a negative value.
  return value < INT32_MIN || value > INT32_MAX ? defaultValue : static_cast<int>(value);
}

std::int64_t IniFile::ReadInt64(std::string_view section, std::string_view key,
                                std::int64_t defaultValue) const {
  const Line* line = FindEntry(section, key);
  std::int64_t value = 0;
  return line != nullptr && ParseIniInteger(line->value, value) ? value : defaultValue;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

// Numbers come first, in any form ParseIniInteger takes, and all but zero are true. Then "true"
// and "false" count in any letter case; other text, such as "yes", gives the default.
bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  const Line* line = FindEntry(section, key);
  if (line == nullptr) return defaultValue;
  std::int64_t number = 0;
  if (ParseIniInteger(line->value, number)) return number != 0;
  const std::string word = LowerKey(line->value);
  if (word == "true") return true;
  if (word == "false") return false;
  return defaultValue;
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

double IniFile::ReadFloat(std::string_view section, std::string_view key,
                          double defaultValue) const {
  const Line* line = FindEntry(section, key);
  double value = 0;
  return line != nullptr && ParseFloat(line->value, value) ? value : defaultValue;
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  char buffer[64];
  // Without a precision to_chars writes the shortest text that reads back as the same double, with
  // a point in any locale: 0.1 becomes "0.1".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  WriteString(section, key,
              std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void IniFile::EraseSection(std::string_view section) {
  const auto it = sectionIndex_.find(LowerKey(section));
  if (it == sectionIndex_.end()) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Sections behind the erased one have moved down by one, so their indexed positions are stale.
  ReindexSections();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (s == nullptr) return;
  const std::string lower = LowerKey(key);
  // Removes every line with this key: were only the first erased, Reindex would bring a later
  // duplicate to light and the key would still exist. Comments stay.
  std::erase_if(s->lines,
                [&](const Line& line) { return line.entry && LowerKey(line.key) == lower; });
  s->Reindex();
}

}  // namespace orv
