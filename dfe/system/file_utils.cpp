/*
 * Gathers the file and process helpers: paths and masks, whole-file reads and writes, INI loading,
 * version comparison, checksums, shared libraries and child processes. The mask functions all cut
 * the mask with SplitMask and collect names through MatchingNames, so they share one matching rule
 * and see an unreadable folder as an empty one. Output paths are assembled as text and then
 * checked by LiesInside before they are returned. Errors take two routes: reading, writing and
 * path checks raise EOrvDFeException, while copying, libraries and programs report through their
 * bool result. The only state kept between calls is the cached pointer in LoadBlockInput and
 * whatever libraries stay loaded.
 */
#include "dfe/system/file_utils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "dfe/system/compression.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "platform/ini_file.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Takes an errno value the caller has already saved; cleanup calls such as close may overwrite
// errno.
std::string ErrorText(int error) {
  return std::generic_category().message(error);
}

// Folder part of a mask (up to and with its last "/") and the name pattern after it.
std::pair<std::string, std::string> SplitMask(std::string_view mask) {
  // The folder keeps its slash, so folder + name is directly a usable path: "/tmp/a*.xml" gives
  // "/tmp/" and "a*.xml". Without a slash the folder is empty and stands for the current one.
  const std::size_t slash = mask.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(mask)};
  return {std::string(mask.substr(0, slash + 1)), std::string(mask.substr(slash + 1))};
}

// "*" any run of characters, "?" exactly one character (code point, whatever the locale);
// everything else stands for itself.
bool WildcardMatch(std::u32string_view mask, std::u32string_view name) {
  // Greedy match with one point of return: only the latest star has to be remembered, since an
  // earlier one can gain nothing by taking more. With mask "a*bc" and name "abbc", the star first
  // takes nothing, "b" matches and "c" fails on the second "b"; the star then takes one "b" and
  // the rest matches.
  std::size_t m = 0, n = 0, starMask = std::u32string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == U'*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::u32string_view::npos) {
      // Mismatch after a star: let the star take one more character and try the mask again from
      // just behind it.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  // Trailing stars may stand for nothing, so "a*" accepts "a"; any other leftover in the mask
  // means the name was too short.
  return m == mask.size();
}

// Names of the entries of the mask's folder that match its pattern, in enumeration order.
std::vector<std::string> MatchingNames(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  // A mask that ends in "/" has no pattern and matches nothing, not everything.
  if (pattern.empty()) return names;
  const std::u32string mask = Utf8ToCodePoints(pattern);
  std::error_code ec;
  // The error_code forms keep this from raising: a folder that cannot be opened gives no names,
  // and an error midway ends the list with those found so far. Subfolders are entries too and are
  // matched like files.
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end;
       !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (WildcardMatch(mask, Utf8ToCodePoints(name))) names.push_back(std::move(name));
  }
  return names;
}

// Modification time as "yyyymmddhhnnss" in local time; empty when unknown.
std::string CompactModificationTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  struct tm local {};
  if (::localtime_r(&st.st_mtime, &local) == nullptr) return {};
  // tm_year counts from 1900 and tm_mon from 0. A leap second can give tm_sec 60, which is clipped
  // to 59.
  return FormatCompactDateTime(EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                              local.tm_hour, local.tm_min,
                                              std::min(local.tm_sec, 59)));
}

[[noreturn]] void ThrowWriteError(const std::string& fileName, int error) {
  throw EOrvDFeException("Não foi possível gravar o arquivo \"" + fileName +
                         "\": " + ErrorText(error));
}

// The caller must have checked that c is a hexadecimal digit. Setting bit 0x20 folds capitals to
// small letters, so "F" and "f" both give 15.
int HexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Each "\x" followed by two hexadecimal digits becomes the Windows-1252 character of the byte they
// name; the rest of the UTF-8 text is kept as it is.
std::string ReplaceHexEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes before the digits are read, so an escape cut off at the end of the
    // text is copied as it stands.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        IsHexDigitChar(static_cast<unsigned char>(text[i + 2])) &&
        IsHexDigitChar(static_cast<unsigned char>(text[i + 3]))) {
      const auto byte =
          static_cast<unsigned char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      // For "\xE7" the byte is 14 * 16 + 7 = 231, the Windows-1252 "ç", which goes out as its two
      // UTF-8 bytes.
      AppendUtf8(out, Cp1252ToUnicode(byte));
      // Together with the loop's own step this passes the four characters of the escape.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Reads up to maxSize + 1 bytes of the file (so that a larger file shows as such).
bool ReadFileBytes(const std::string& fileName, std::string& content, int& error,
                   std::uint64_t maxSize = std::numeric_limits<std::uint64_t>::max() - 1) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  std::array<char, 65536> buffer{};
  for (;;) {
    // One byte beyond the limit is allowed in: with maxSize 10 the reading stops at 11 bytes,
    // which tells the caller the file is too large without loading it all. The default is one
    // below the type's maximum so that the addition cannot wrap. Content must come in empty,
    // because its size counts against the room.
    const std::uint64_t room = maxSize + 1 - content.size();
    if (room == 0) break;
    const ssize_t n = ::read(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), room));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may change errno.
      error = errno;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Padding to nine digits makes a text comparison order the parts as numbers: "000000010" is above
// "000000009", whereas "10" would sort below "9". An empty or absent part counts as zero. A part
// that holds anything but digits is compared as plain text.
std::string PadVersionPart(std::string_view part) {
  const std::string text = Trim(part);
  if (text.empty()) return std::string(9, '0');
  if (IsAllDigits(text)) return FitWidthFillLeft(text, 9, U'0');
  return text;
}

// Always returns at least one part, and keeps empty ones: "1..2" gives "1", "" and "2". The parts
// are views into the text, which must outlive them.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Blank-separated arguments; double quotes group, "" inside quotes is one quote.
std::vector<std::string> SplitParameters(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  // Tracks whether an argument has begun, apart from its content, so that a pair of quotes with
  // nothing inside still yields an empty argument.
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // A doubled quote counts as a character only inside quotes: "d""e" in full quotes gives d"e.
      // Elsewhere each quote merely switches grouping on or off.
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
      inArgument = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inArgument) args.push_back(std::move(current));
      // The moved-from string has no defined content, so it is cleared before the next argument.
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  // The last argument has no blank after it; one whose quote was never closed runs to the end of
  // the text and is kept.
  if (inArgument) args.push_back(std::move(current));
  return args;
}

// Starts the program (searched in PATH when the name has no "/") with a clean signal state;
// 0 or the error number.
int Spawn(const std::vector<std::string>& args, bool newSession, pid_t& pid) {
  // The pointers borrow the strings in args, which must stay unchanged until the spawn returns.
  // args needs at least the program name, and the list ends with a null pointer as exec requires.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (const int rc = ::posix_spawnattr_init(&attr); rc != 0) return rc;
  // Blocked and ignored signals survive an exec. The empty mask and the full default set keep the
  // child from inheriting this process's choices.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
  // In a session of its own the child has no controlling terminal, so closing this one's terminal
  // does not hang it up.
  if (newSession) flags |= POSIX_SPAWN_SETSID;
#else
  (void)newSession;
#endif
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, flags);
  // The error number is the return value here; errno is not used.
  const int rc = ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  return rc;
}

// Blocks until the child ends and so reaps it. A signal only restarts the wait; any other error
// ends it. The exit status is dropped.
void WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A document or an address rather than a program: handed to the desktop's opener.
bool LooksOpenable(const std::string& command) {
  if (command.find("://") != std::string::npos || command.starts_with("mailto:")) return true;
  std::error_code ec;
  // A bare name without "/" is taken for a program. A path counts as a document only when the file
  // exists and this process may not execute it.
  return command.find('/') != std::string::npos && fs::is_regular_file(command, ec) &&
         ::access(command.c_str(), X_OK) != 0;
}

// Indexed by byte value. A null entry has no name and makes TranslateControlChars write the
// number, so byte 4 becomes "[4]".
constexpr std::array<const char*, 32> kControlNames = {
    "[NUL]", "[SOH]", "[STX]", "[ETX]", nullptr, "[ENQ]", "[ACK]", nullptr,
    "[BS]",  "[TAB]", "[LF]",  nullptr, "[FF]",  "[CR]",  nullptr, nullptr,
    nullptr, "[WAK]", nullptr, nullptr, nullptr, "[NAK]", nullptr, nullptr,
    nullptr, nullptr, nullptr, "[ESC]", "[FS]",  "[GS]",  nullptr, nullptr,
};

}  // namespace

// ---- Folders and file names ----

std::string ProgramFolder() {
  // The link names the running binary itself, so the result does not depend on the current folder
  // or on how the program was called. Empty when the link cannot be read.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return WithTrailingBackslash(exe.parent_path().string());
}

// The delimiter added is "/". An empty folder stays empty, meaning the current one; adding a slash
// there would turn it into the root.
std::string WithTrailingBackslash(std::string_view folder) {
  std::string out = Trim(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

// Removes every trailing "/" and "\", so the root "/" becomes empty.
std::string WithoutTrailingDelimiters(std::string_view path) {
  std::string out = Trim(path);
  while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
  return out;
}

// The last dot of the name decides, never one in the folder: "/x.d/y.tar.gz" gives "/x.d/",
// "y.tar" and ".gz". The extension keeps its dot, and ".env" is all extension with an empty name.
FileNameParts SplitFileName(std::string_view fileName) {
  FileNameParts parts;
  const std::size_t slash = fileName.rfind('/');
  std::string_view name = fileName;
  if (slash != std::string_view::npos) {
    parts.Folder = WithTrailingBackslash(fileName.substr(0, slash + 1));
    name = fileName.substr(slash + 1);
  }
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    parts.Extension = name.substr(dot);
    name = name.substr(0, dot);
  }
  parts.Name = name;
  return parts;
}

namespace {

// The existing part of the path with its links resolved, the rest as written.
fs::path Resolved(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  std::error_code error;
  path = fs::absolute(path, error);
  // Following links in the existing part lets folders be compared by where they really are. If
  // that fails, ".." is folded in the text alone.
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) resolved = path.lexically_normal();
  while (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
  return resolved;
}

// Whether the path, resolved, names an entry strictly inside the folder ("" is the current one).
bool LiesInside(const std::string& folder, const std::string& path) {
  const fs::path file(path);
  // A path ending in "/" names a folder, not an entry in it.
  if (file.filename().empty()) return false;
  const fs::path target = (Resolved(file.parent_path().empty() ? fs::path(".") : file.parent_path()) /
                           file.filename())
                              .lexically_normal();
  // The comparison goes by whole path components. Seen from "/x/out", "/x/output/a" becomes
  // "../output/a" and is refused, where a plain prefix test would accept it. The folder itself
  // gives "." and is refused too.
  const fs::path inside = target.lexically_relative(Resolved(folder.empty() ? "." : folder));
  return !inside.empty() && *inside.begin() != ".." && *inside.begin() != ".";
}

std::string OutsideFolderMessage(std::string_view name) {
  return "Nome de arquivo fora da pasta de destino: " + std::string(name);
}

}  // namespace

// An absolute name is taken as it is and a relative one from the folder, but both must pass the
// same check: with folder "/out", "a/b.xml" gives "/out/a/b.xml" and "../b.xml" raises. The path
// is returned as assembled, with its links unresolved.
std::string PathInsideFolder(std::string_view folder, std::string_view name) {
  const std::string base = WithTrailingBackslash(folder);
  std::string path = name.starts_with('/') ? std::string(name) : base + std::string(name);
  if (!LiesInside(base, path)) throw EOrvDFeException(OutsideFolderMessage(name));
  return path;
}

std::string BuildOutputFileName(std::string_view folder, std::string_view defaultFileName,
                                std::string_view documentName, std::string_view defaultExtension) {
  // The document's name wins; the default is used only when that is blank.
  std::string chosen = Trim(documentName);
  if (chosen.empty()) chosen = Trim(defaultFileName);
  const FileNameParts parts = SplitFileName(chosen);
  const std::string base = WithTrailingBackslash(folder);
  // The name's own folder lies inside the base folder: a relative one is taken from there.
  std::string out = parts.Folder.starts_with('/') ? parts.Folder : base + parts.Folder;
  out += parts.Name;
  // The default extension is given without its dot. Any dot in the name counts as an extension:
  // "nota" with "pdf" gives "nota.pdf", but "nota.v2" stays as it is.
  if (parts.Extension.empty()) {
    out += '.';
    out += defaultExtension;
  } else {
    out += parts.Extension;
  }
  // Checked on the finished path, so ".." is caught whether it came in the document name or in the
  // default one.
  if (!LiesInside(base, out)) throw EOrvDFeException(OutsideFolderMessage(chosen));
  return out;
}

// ---- Listing, copying and deleting by mask ----

void ListFilesByMask(std::string_view mask, std::vector<std::string>& list, bool withFolder,
                     SortDirection direction, FileSort sort) {
  list.clear();
  const auto [folder, pattern] = SplitMask(mask);
  std::vector<std::pair<std::string, std::string>> keyed;  // sort key, entry
  for (std::string& name : MatchingNames(folder, pattern)) {
    // The date key looks like "20240131120000|name": equal times fall back to the name. A file of
    // unknown time has the key "|name", and since "|" sorts after the digits it comes last in
    // ascending order. The key must be built before the name is moved from below.
    std::string key =
        sort == FileSort::ByDate ? CompactModificationTime(folder + name) + "|" + name : name;
    keyed.emplace_back(std::move(key), withFolder ? folder + name : std::move(name));
  }
  // Without a sort the entries keep the folder's own order and the direction has no effect.
  if (sort != FileSort::None) {
    std::sort(keyed.begin(), keyed.end());
    if (direction == SortDirection::Descending) std::reverse(keyed.begin(), keyed.end());
  }
  list.reserve(keyed.size());
  for (auto& [key, entry] : keyed) list.push_back(std::move(entry));
}

bool FilesExistByMask(std::string_view mask) {
  const auto [folder, pattern] = SplitMask(mask);
  return !MatchingNames(folder, pattern).empty();
}

bool FileMaskExists(std::string_view pathMask) {
  return FilesExistByMask(pathMask);
}

void DeleteFilesByMask(std::string_view mask, bool raiseOnError) {
  const auto [folder, pattern] = SplitMask(mask);
  // Names are gathered first: deleting while the folder is being read may skip entries.
  for (const std::string& name : MatchingNames(folder, pattern)) {
    const std::string path = folder + name;
    // unlink does not remove folders, so a matching subfolder counts as a failure. When raising,
    // the first failure ends the work and later names stay; otherwise failures are passed over.
    if (::unlink(path.c_str()) != 0 && raiseOnError) {
      throw EOrvDFeException("Erro ao apagar: " + path);
    }
  }
}

bool CopyFileTo(std::string_view source, std::string_view target, bool failIfExists) {
  std::error_code ec;
  // With none, an existing target makes the copy fail and the result false; file system errors do
  // not raise.
  const auto options = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
  return fs::copy_file(fs::path(std::string(source)), fs::path(std::string(target)), options, ec) &&
         !ec;
}

// ---- Writing files ----

void WriteBytesToFile(std::string_view fileName, std::string_view bytes, bool append,
                      bool createFolder, bool addLineBreak) {
  if (fileName.empty()) return;
  const std::string path(fileName);
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // Empty bytes leave an existing file untouched, even when it would be replaced or a line break
  // was asked for. A missing file is still created.
  if (exists && bytes.empty()) return;
  if (!exists && createFolder) {
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty()) fs::create_directories(folder, ec);
    if (ec) ThrowWriteError(path, ec.value());
  }
  // O_APPEND makes each write land at the end even with other writers; the line and its break go
  // out in one write so that lines of concurrent loggers do not interleave.
  const int flags = append && exists ? O_WRONLY | O_APPEND : O_WRONLY | O_CREAT | O_TRUNC;
  // The mode is narrowed by the process umask.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) ThrowWriteError(path, errno);
  std::string data(bytes);
  if (addLineBreak) data += "\r\n";
  std::string_view rest = data;
  // write may take only part of the data; the loop sends what remains, and an interrupted call is
  // repeated.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept before close can overwrite it, so that the message names the write's own error.
      const int error = errno;
      ::close(fd);
      ThrowWriteError(path, error);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only on close, so its result counts as well.
  if (::close(fd) != 0) ThrowWriteError(path, errno);
}

void WriteTextToFile(std::string_view fileName, std::string_view bytes, bool createFolder) {
  WriteBytesToFile(fileName, bytes, false, createFolder, false);
}

void AppendLogLine(std::string_view fileName, std::string_view bytes, bool translate) {
  if (fileName.empty()) return;
  try {
    // The translated text is plain ASCII, which Windows-1252 holds unchanged.
    const std::string line = translate ? TranslateControlChars(bytes) : std::string(bytes);
    // The folder is not created: when it is missing, the line is lost silently. An empty message
    // adds nothing to an existing log.
    WriteBytesToFile(fileName, line, true, false, true);
  } catch (...) {
    // A log line that cannot be written must not disturb the caller.
  }
}

std::string TranslateControlChars(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Everything but printable ASCII is shown in brackets, byte by byte: "A" CR LF and byte 231
    // give "A[CR][LF][231]". A UTF-8 character outside ASCII therefore gives one bracket for each
    // of its bytes.
    if (b >= 32 && b <= 126) {
      out += c;
    } else if (b < kControlNames.size() && kControlNames[b] != nullptr) {
      out += kControlNames[b];
    } else {
      out += Concat({"[", std::to_string(b), "]"});
    }
  }
  return out;
}

// ---- INI content ----

void LoadIniFromTextOrFile(std::string_view textOrFileName, IniFile& ini) {
  std::string content;
  // Content is tested before the file name, so a path that holds "[", "]" and "=" is read as INI
  // text. The object is loaded only at the very end; every error raised here leaves it as it was.
  if (LooksLikeIniText(textOrFileName)) {
    // The escapes name Windows-1252 bytes; the text around them stays UTF-8, so no character is
    // lost to the code page.
    content = ReplaceHexEscapes(DecodeUtf8OrAnsi(textOrFileName));
  } else if (!LooksLikeFileName(textOrFileName)) {
    throw EOrvDFeException("String INI informada não é válida.");
  } else {
    const std::string fileName(textOrFileName);
    std::error_code ec;
    if (!fs::is_regular_file(fileName, ec)) {
      throw EOrvDFeException("Arquivo: " + fileName + " não encontrado.");
    }
    std::string bytes;
    int error = 0;
    if (!ReadFileBytes(fileName, bytes, error)) {
      throw EOrvDFeException("Não foi possível ler o arquivo \"" + fileName +
                             "\": " + ErrorText(error));
    }
    // The UTF-8 mark would otherwise stand in front of the first section.
    if (std::string_view(bytes).starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    // Files of the older installations are Windows-1252; valid UTF-8 is taken as such.
    content = DecodeUtf8OrAnsi(bytes);
  }
  ini.LoadFromText(content);
}

bool LooksLikeIniText(std::string_view text) {
  // Only the presence of the three characters counts, not their order. "[A]x=1" is content, while
  // "dados[1].ini" lacks the "=" and can still be a file name.
  return text.find('[') != std::string_view::npos && text.find(']') != std::string_view::npos &&
         text.find('=') != std::string_view::npos;
}

bool LooksLikeXmlText(std::string_view text) {
  return text.find('<') != std::string_view::npos && text.find('>') != std::string_view::npos;
}

bool LooksLikeFileName(std::string_view text) {
  return !text.empty() && !LooksLikeXmlText(text) && !LooksLikeIniText(text) &&
         Utf8Length(text) <= 254;
}

bool LooksLikePdf(std::string_view text) {
  // Found anywhere, so bytes in front of the header do not matter.
  return text.find("%PDF-") != std::string_view::npos;
}

// ---- Content, versions and checksums ----

std::string ReadFileLimited(const std::string& fileName, std::uint64_t maxSize) {
  std::error_code ec;
  // A folder is turned away here because opening it for reading would succeed and only the read
  // would fail.
  if (fs::is_directory(fileName, ec) || !fs::exists(fileName, ec))
    throw EOrvDFeException("Arquivo: " + fileName + " não encontrado");
  std::string bytes;
  int error = 0;
  if (!ReadFileBytes(fileName, bytes, error, maxSize))
    throw EOrvDFeException("Não foi possível ler o arquivo \"" + fileName +
                           "\": " + ErrorText(error));
  // A file of exactly maxSize bytes passes; the extra byte ReadFileBytes lets in reveals a larger
  // one.
  if (bytes.size() > maxSize)
    throw EOrvDFeException("Arquivo: " + fileName + " maior que o limite de " +
                           std::to_string(maxSize) + " bytes");
  return bytes;
}

std::string InflateText(std::string_view bytes, std::uint64_t maxSize) {
  return DecompressText(bytes, maxSize);
}

std::string InflateStream(std::iostream& stream, std::uint64_t maxSize) {
  return DecompressStreamToText(stream, maxSize);
}

// The sign tells which version is higher: positive for a, negative for b. Each differing part adds
// or takes a power of ten by its position, and the first difference outweighs all later ones
// together. "1.2.3" against "1.3.0" gives 0 - 10 + 1 = -9. Missing parts count as zero, so "1.2"
// equals "1.2.0".
double CompareVersions(std::string_view a, std::string_view b, char separator) {
  if (Trim(a) == Trim(b)) return 0;
  const std::vector<std::string_view> partsA = SplitAt(a, separator);
  const std::vector<std::string_view> partsB = SplitAt(b, separator);
  // One part more than the separators of the longer version.
  const std::size_t count = std::max(partsA.size(), partsB.size());
  double result = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string partA = PadVersionPart(i < partsA.size() ? partsA[i] : std::string_view());
    const std::string partB = PadVersionPart(i < partsB.size() ? partsB[i] : std::string_view());
    const double weight = std::pow(10.0, static_cast<double>(count - 1 - i));
    if (partA > partB) {
      result += weight;
    } else if (partA < partB) {
      result -= weight;
    }
  }
  return result;
}

std::uint64_t ByteSum(std::string_view bytes) {
  std::uint64_t sum = 0;
  // Without the cast a byte above 127 would be negative where char is signed: FF must add 255, not
  // take 1 away.
  for (const char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

std::uint16_t Crc16Arc(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) {
      // Works from the lowest bit, so the polynomial is in its reflected form and the shift goes
      // right. From a start of 0, the single byte 01 ends as C0C1.
      crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                           : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

std::uint16_t Crc16Msb(std::string_view bytes, std::uint16_t initial, std::uint16_t polynomial) {
  std::uint16_t crc = initial;
  for (const char c : bytes) {
    unsigned data = static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) {
      // Both top bits are read before the shifts discard them; the polynomial goes in when they
      // differ. With initial 0 and polynomial 1021, byte 01 leaves the sum at 0 for seven bits and
      // its last bit makes it 1021. Passing a result as the next initial continues the sum over
      // several pieces.
      const bool shiftedOut = (crc & 0x8000) != 0;
      const bool dataBit = (data & 0x80) != 0;
      crc = static_cast<std::uint16_t>(crc << 1);
      if (shiftedOut != dataBit) crc ^= polynomial;
      data <<= 1;
    }
  }
  return crc;
}

std::string ScrambleWithKey(std::string_view bytes, std::string_view key) {
  std::string out(bytes);
  // An empty key leaves the bytes unchanged and would make the modulo below divide by zero.
  if (key.empty()) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char k = key[i % key.size()];
    // XOR with the key repeated over the text. A byte equal to its key byte would become zero, so
    // it is left as it is. A second pass with the same key restores text that holds no zero bytes:
    // 65 with key byte 3 gives 66, and 66 gives 65 again.
    if (out[i] != k) out[i] = static_cast<char>(out[i] ^ k);
  }
  return out;
}

// ---- Libraries and processes ----

bool LoadLibraryFunction(std::string_view libraryName, std::string_view functionName,
                         void*& function) {
  // Cleared first, so the pointer is null after every failure.
  function = nullptr;
  if (libraryName.empty() || functionName.empty()) return false;
  const std::string library(libraryName);
  // Every success leaves one more reference on the library, which UnloadLibrary gives back one at
  // a time.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW);
  if (handle == nullptr) return false;
  void* symbol = ::dlsym(handle, std::string(functionName).c_str());
  if (symbol == nullptr) {
    ::dlclose(handle);
    return false;
  }
  function = symbol;  // the library stays loaded while the pointer is in use
  return true;
}

bool UnloadLibrary(std::string_view libraryName) {
  if (libraryName.empty()) return true;
  // RTLD_NOLOAD finds the library only if it is already loaded, but still adds a reference; hence
  // the two closes below. One that is not loaded counts as unloaded.
  void* handle = ::dlopen(std::string(libraryName).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return true;
  ::dlclose(handle);  // the reference this lookup took
  // Drops the reference LoadLibraryFunction left. Once the last one is gone, function pointers
  // from the library must no longer be called.
  return ::dlclose(handle) == 0;
}

BlockInputFunction LoadBlockInput() {
  static std::once_flag looked;
  static BlockInputFunction function = nullptr;
  // The lookup runs once even when several threads arrive together, and a failure is remembered
  // too. Callers must expect null.
  std::call_once(looked, [] {
    void* symbol = nullptr;
    if (LoadLibraryFunction("USER32.DLL", "BlockInput", symbol)) {
      function = reinterpret_cast<BlockInputFunction>(symbol);
    }
  });
  return function;
}

bool RunProgram(std::string_view command, std::string_view parameters, bool wait, int showWindow) {
  (void)showWindow;  // no windows to show or hide here
  const std::string program = Trim(command);
  if (program.empty()) return false;
  // The program name stays one argument even with blanks in it. No shell is involved, so wildcards
  // and variables in the parameters reach the program unexpanded.
  std::vector<std::string> args{program};
  for (std::string& arg : SplitParameters(Trim(parameters))) args.push_back(std::move(arg));

  pid_t pid = 0;
  if (wait) {
    // True means that the program was started and has ended, whatever its exit code.
    if (Spawn(args, false, pid) != 0) return false;
    WaitFor(pid);
    return true;
  }
  int rc = Spawn(args, true, pid);
  // The opener is tried only after the direct start has failed, so anything that can be executed
  // is run rather than opened.
  if (rc != 0 && LooksOpenable(program)) rc = Spawn({"xdg-open", program}, true, pid);
  if (rc != 0) return false;
  // The program runs on its own; a detached thread reaps it so that it leaves no zombie.
  try {
    std::thread([pid] { WaitFor(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is reaped when this process ends.
  }
  return true;
}

bool FlushDriveBuffers(std::string_view path) {
  if (path.empty()) {
    ::sync();
    return true;
  }
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Flushes the whole file system that holds the path, not just that file; a read-only descriptor
  // of a file or folder is enough.
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

std::string FileVersionText(std::string_view fileName) {
  (void)fileName;
  return {};
}

std::string WindowsErrorText(int errorCode) {
  // With 0 the current errno is used, so no other call may come between the failure and this one.
  // The code is written as eight hexadecimal digits: 5 gives "00000005" and -1 gives "FFFFFFFF".
  const unsigned code = static_cast<unsigned>(errorCode != 0 ? errorCode : errno);
  char text[16];
  std::snprintf(text, sizeof text, "%08X", code);
  return text;
}

bool SetPersistentEnvironmentVariable(std::string_view name, std::string_view value, bool user) {
  (void)user;
  // Linux keeps no per-user or per-machine environment that a program can write for later
  // sessions (it lives in shell and session start-up files), so only this process gets the value
  // and the result says that nothing persistent was written.
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
  return false;
}

}  // namespace orv
