/*
 * Finds an embedded file by scanning the table in order, folding only the letters A to Z, and
 * returns the first match as a view of the table's bytes, without copying them.
 */
#include "resources/embedded_resources.h"

#include <algorithm>

namespace orv {

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

}  // namespace

std::optional<std::string_view> FindResource(EmbeddedResourceTable table, std::string_view name) {
  for (const EmbeddedResource& resource : table) {
    if (SameName(resource.name, name)) return resource.Bytes();
  }
  return std::nullopt;
}

}  // namespace orv
