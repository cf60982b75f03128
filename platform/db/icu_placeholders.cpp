/*
 * Works out which ICU library names the engine would try in vain and keeps one empty file for each
 * in a folder. PrepareIcuPlaceholders drives it: the ICU library mapped in this process fixes
 * where the probe list stops, InstalledLibraries takes out the names that exist on the system, and
 * WriteIcuPlaceholders brings the folder to the names left. The result lives only in that folder,
 * so a run that finds another ICU corrects what an earlier run left there.
 */
#include "platform/db/icu_placeholders.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace orv::db {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kIcuPrefix = "libicuuc.so.";

// The engine's search: its favourite version, then majors 4 to 7 with minors 19 down to 0, each
// spelt "M", "M_m" and "Mm".
struct IcuVersion {
  int major;
  int minor;
};
constexpr IcuVersion kFavourite = {5, 2};
constexpr std::array<int, 4> kMajors = {4, 5, 6, 7};
constexpr int kMinors = 20;

// Folders the loader searches after its cache.
constexpr std::array<const char*, 5> kSystemFolders = {
    "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib", "/usr/lib", "/usr/local/lib"};

// The loader's cache is a few tens of kB; a larger file is read up to this.
constexpr std::size_t kCacheLimit = 16 << 20;

// The vector keeps the engine's order and the set only filters repetitions. Version {7, 1} spells
// "7", "7_1" and "71", but the bare "7" was already added by {7, 19}.
void AddSpellings(IcuVersion v, std::set<std::string>& seen, std::vector<std::string>& names) {
  const std::array<std::string, 3> spellings = {
      std::to_string(v.major), std::to_string(v.major) + "_" + std::to_string(v.minor),
      std::to_string(v.major) + std::to_string(v.minor)};
  for (const std::string& spelling : spellings) {
    std::string name = std::string(kIcuPrefix) + spelling;
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
}

// A file that is missing or cannot be opened gives an empty text. Cutting to gcount() also covers
// a file that shrank after its size was taken.
std::string ReadBounded(const char* path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return {};
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kCacheLimit)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The names already in the folder that stand in for an ICU library.
std::set<std::string> PlaceholdersIn(const fs::path& folder, std::error_code& ec) {
  // An error part-way ends the loop and stays in `ec`, so the set counts as complete only when the
  // caller finds `ec` clear.
  std::set<std::string> found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(kIcuPrefix)) found.insert(std::move(name));
  }
  return found;
}

// lstat does not follow links, so a symbolic link is never taken for a placeholder, even when it
// points to an empty file.
bool IsEmptyFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// Another program starting from the same folder may make it at the same time.
bool CreateEmpty(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST && IsEmptyFile(path);
  return ::close(fd) == 0;
}

// The folder exists as a directory of this user, owner-only.
bool OwnFolder(const fs::path& folder) {
  // An existing folder is accepted here and judged by lstat below, which also refuses a link to a
  // directory.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // Mode 0755 leaves 055 under this mask, so the folder is tightened to 0700.
  return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

// The favourite goes first and is skipped when its turn comes again. The result is 164 names: 4
// bare majors, 80 with an underscore and 80 joined.
std::vector<std::string> EngineIcuProbeNames() {
  std::set<std::string> seen;
  std::vector<std::string> names;
  AddSpellings(kFavourite, seen, names);
  for (const int major : kMajors)
    for (int minor = kMinors - 1; minor >= 0; --minor) AddSpellings({major, minor}, seen, names);
  return names;
}

std::string LoadedIcuLibrary() {
  std::string path;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string_view loaded = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (fs::path(loaded).filename().string().starts_with(kIcuPrefix)) {
          *static_cast<std::string*>(data) = loaded;
          // A nonzero answer stops the walk, so the first match wins.
          return 1;
        }
        return 0;
      },
      &path);
  return path;
}

InstalledLibraries::InstalledLibraries(std::vector<std::string> extraFolders)
    : cache_(ReadBounded("/etc/ld.so.cache")), folders_(std::move(extraFolders)) {
  if (const char* path = std::getenv("LD_LIBRARY_PATH")) {
    std::string_view rest = path;
    // Empty pieces are skipped: "/a::/b;/c" gives /a, /b and /c.
    while (!rest.empty()) {
      const std::size_t cut = rest.find_first_of(":;");
      const std::string_view folder = rest.substr(0, cut);
      if (!folder.empty()) folders_.emplace_back(folder);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
  }
  folders_.insert(folders_.end(), kSystemFolders.begin(), kSystemFolders.end());
}

bool InstalledLibraries::Has(std::string_view name) const {
  // The cache holds each library's name and its path, both ended by a NUL.
  for (const char before : {'/', '\0'}) {
    // The delimiters on both sides force a whole-name match, so "libicuuc.so.5" is not found
    // inside "libicuuc.so.52".
    std::string entry(1, before);
    entry.append(name);
    entry.push_back('\0');
    if (cache_.find(entry) != std::string::npos) return true;
  }
  std::error_code ec;
  for (const std::string& folder : folders_)
    if (fs::exists(fs::path(folder) / name, ec)) return true;
  return false;
}

std::vector<std::string> IcuPlaceholderNames(std::string_view installed,
                                             const std::function<bool(std::string_view)>& present) {
  std::vector<std::string> names;
  for (std::string& name : EngineIcuProbeNames()) {
    // With "libicuuc.so.72" installed, the names up to "libicuuc.so.7_2" are candidates and the
    // later ones are never looked at.
    if (name == installed) return names;
    if (!present(name)) names.push_back(std::move(name));
  }
  return {};
}

bool WriteIcuPlaceholders(const std::string& folder, const std::vector<std::string>& names) {
  const fs::path base(folder);
  if (!OwnFolder(base)) return false;
  std::error_code ec;
  // Starts as every ICU name in the folder; the wanted ones are struck out below and the rest is
  // deleted.
  std::set<std::string> stale = PlaceholdersIn(base, ec);
  if (ec) return false;
  bool complete = true;
  for (const std::string& name : names) {
    stale.erase(name);
    const fs::path path = base / name;
    if (IsEmptyFile(path)) continue;
    // The outcome is not checked here because a file that could not be removed makes CreateEmpty
    // fail.
    fs::remove(path, ec);
    // CreateEmpty stands before the && so that one failure does not keep the remaining names from
    // being made.
    complete = CreateEmpty(path) && complete;
  }
  // A name no longer to stand in for would hide an installed library.
  for (const std::string& name : stale) complete = fs::remove(base / name, ec) && complete;
  return complete;
}

bool PrepareIcuPlaceholders(const std::string& folder) {
  const std::string loaded = LoadedIcuLibrary();
  std::vector<std::string> names;
  if (!loaded.empty()) {
    const fs::path path(loaded);
    // The loaded library's own folder is searched too, so its neighbours count as installed even
    // when that folder is not among the usual ones.
    const InstalledLibraries installed({path.parent_path().string()});
    names = IcuPlaceholderNames(path.filename().string(), [&installed](std::string_view name) {
      return installed.Has(name);
    });
  }
  return WriteIcuPlaceholders(folder, names);
}

}  // namespace orv::db
