#pragma once

// Stand-ins for the ICU library names the embedded engine tries before the system's own.
//
// On every attach of a new process the engine looks for ICU by trying some 230 library names in
// a fixed order (5.2 first, then 4.19 down to 7.0, three spellings each) until one loads. Every
// name that fails makes the dynamic loader map and unmap its cache, about a millisecond apiece on
// some virtual machines: most of the program's start-up there. An empty file of such a name in a
// folder the loader searches first ends that try at once ("file too short"). The program's
// executable searches kIcuPlaceholderFolder beside it before anything else (its RPATH).
//
// A name stands in only when it comes before the ICU this process has loaded and no library of
// that name is installed, so the engine still finds the very ICU it would have found.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::db {

inline constexpr char kIcuPlaceholderFolder[] = "bibliotecas-ausentes";

// The names the engine tries, in its order (repetitions left out).
std::vector<std::string> EngineIcuProbeNames();

// Path of the ICU common library loaded in this process (".../libicuuc.so.72"), empty without
// one.
std::string LoadedIcuLibrary();

// The libraries the dynamic loader would find by name: those in its cache, in LD_LIBRARY_PATH, in
// the system's library folders and in `extraFolders`.
class InstalledLibraries {
 public:
  explicit InstalledLibraries(std::vector<std::string> extraFolders = {});
  bool Has(std::string_view name) const;

 private:
  std::string cache_;
  std::vector<std::string> folders_;
};

// The names to stand in for when `installed` is the ICU the engine is to find: those it tries
// before it that `present` says are not installed. None when the engine would not try
// `installed`.
std::vector<std::string> IcuPlaceholderNames(std::string_view installed,
                                             const std::function<bool(std::string_view)>& present);

// Makes `folder` (owner-only) hold exactly `names` as empty files: other ICU names in it are
// removed, other files left alone. Answers false when the folder could not be brought there.
bool WriteIcuPlaceholders(const std::string& folder, const std::vector<std::string>& names);

// Both for this process: the placeholders for the loaded ICU in `folder`, or none without one.
bool PrepareIcuPlaceholders(const std::string& folder);

}  // namespace orv::db
