/*
 * Finds the on-disk spelling of a path by walking it component by component with backtracking.
 * ResolvePathCase splits the text and starts Resolve, which picks the candidate spellings of one
 * component and hands each to Through; Through appends it and calls Resolve for the next
 * component. An empty string coming back means a dead end and sends the caller on to its next
 * candidate. The disk is only read, and nothing is remembered between calls.
 */
#include "platform/path_case.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace orv {
namespace fs = std::filesystem;
namespace {

// Folds A to Z alone, so accented letters must match byte for byte whatever the locale.
bool SameNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link whose target is gone still counts as an entry.
  return ::lstat(path.c_str(), &st) == 0;
}

// The folder's entries other than `name` itself equal to it without regard to case, in byte
// order.
std::vector<std::string> OtherSpellings(const std::string& folder, std::string_view name) {
  std::vector<std::string> others;
  std::error_code ec;
  // An empty prefix is a relative path at its first component, so the current folder is listed.
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) return others;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string entry = it->path().filename().string();
    if (entry != name && SameNoCase(entry, name)) others.push_back(std::move(entry));
  }
  // The listing comes in no particular order; sorting makes the choice among several spellings
  // repeatable.
  std::sort(others.begin(), others.end());
  return others;
}

std::string Resolve(const std::string& resolved, const std::vector<std::string_view>& parts,
                    std::size_t index, bool trailingSlash);

// The path through this spelling of the component, or empty when it leads nowhere.
std::string Through(const std::string& resolved, std::string_view spelling,
                    const std::vector<std::string_view>& parts, std::size_t index,
                    bool trailingSlash) {
  const bool last = index + 1 == parts.size();
  std::string next = resolved + std::string(spelling);
  // The slash lets the next component be appended as it is, and keeps the one the caller ended the
  // path with.
  if (!last || trailingSlash) next += '/';
  if (!last) {
    std::error_code ec;
    // Links to folders are followed here, so a linked folder can be walked through.
    if (!fs::is_directory(next, ec)) return {};
  }
  return Resolve(next, parts, index + 1, trailingSlash);
}

// Depth first: a spelling whose folder lacks the rest gives way to the next one. The exact
// spelling is tried before the folder is listed for the others.
std::string Resolve(const std::string& resolved, const std::vector<std::string_view>& parts,
                    std::size_t index, bool trailingSlash) {
  if (index == parts.size()) return resolved;
  const std::string_view part = parts[index];
  // The directory iterator leaves these two out, and they have no other spelling to try.
  if (part == "." || part == "..") return Through(resolved, part, parts, index, trailingSlash);
  if (Exists(resolved + std::string(part))) {
    std::string full = Through(resolved, part, parts, index, trailingSlash);
    if (!full.empty()) return full;
  }
  for (const std::string& spelling : OtherSpellings(resolved, part)) {
    std::string full = Through(resolved, spelling, parts, index, trailingSlash);
    if (!full.empty()) return full;
  }
  return {};
}

}  // namespace

std::string ResolvePathCase(std::string_view path) {
  if (path.empty()) return {};
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0; pos <= path.size();) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    // Empty pieces are dropped: "/a//B/" gives the parts "a" and "B", with root "/" and a trailing
    // slash.
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  const std::string root = path.front() == '/' ? "/" : "";
  if (parts.empty()) return root;
  return Resolve(root, parts, 0, path.back() == '/');
}

std::string FindFileNoCase(std::string_view path) {
  std::string resolved = ResolvePathCase(path);
  std::error_code ec;
  if (resolved.empty() || !fs::is_regular_file(resolved, ec)) return {};
  return resolved;
}

std::string JoinPath(std::string_view folder, std::string_view relative) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += relative;
  return joined;
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace orv
