#pragma once

// Field and parameter names compare without regard to ASCII case.

#include <string>
#include <string_view>

namespace orv::db {

inline char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = UpperChar(c);
  return out;
}

inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

}  // namespace orv::db
