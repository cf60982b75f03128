#include "platform/path_case.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace orv {
namespace fs = std::filesystem;
namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The name of the folder's entry that matches `name` without regard to case, if any.
std::optional<std::string> MatchInFolder(const std::string& folder, std::string_view name) {
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) return std::nullopt;
  std::vector<std::string> matches;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string entry = it->path().filename().string();
    if (SameNoCase(entry, name)) matches.push_back(std::move(entry));
  }
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string ResolvePathCase(std::string_view path) {
  if (path.empty()) return {};
  std::string resolved;
  std::size_t pos = 0;
  if (path.front() == '/') {
    resolved = "/";
    pos = 1;
  }
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    const std::string folder = resolved;
    std::string candidate = folder + std::string(part);
    if (part != "." && part != ".." && !Exists(candidate)) {
      const std::optional<std::string> match = MatchInFolder(folder, part);
      if (!match) return {};
      candidate = folder + *match;
    }
    resolved = candidate;
    if (end < path.size()) resolved += '/';
  }
  return resolved;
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

}  // namespace orv
