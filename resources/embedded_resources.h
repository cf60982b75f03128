#pragma once

// Files embedded in the program at build time (resources/CMakeLists.txt, orv_embed_resources),
// looked up by name without regard to ASCII case.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace orv {

struct EmbeddedResource {
  std::string_view name;
  const unsigned char* data;
  std::size_t size;

  std::string_view Bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

using EmbeddedResourceTable = std::span<const EmbeddedResource>;

// The product's table.
EmbeddedResourceTable ProductResources();

// The bytes of the resource of that name in the table; nothing when there is none.
std::optional<std::string_view> FindResource(EmbeddedResourceTable table, std::string_view name);
// The same in the product's table (the caller links orv_resources).
inline std::optional<std::string_view> FindResource(std::string_view name) {
  return FindResource(ProductResources(), name);
}

}  // namespace orv
