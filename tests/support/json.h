#pragma once

// Just enough JSON for the test servers' logs and control files: objects, arrays, strings (code
// points up to 255, one byte each, as the servers write raw bytes), numbers kept as text, true,
// false, null.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orv::test {

struct Json {
  using Object = std::vector<std::pair<std::string, Json>>;
  using Array = std::vector<Json>;
  std::variant<std::nullptr_t, bool, std::string, Array, Object> value;

  // The member of that name of an object; nullptr when absent or not an object.
  const Json* Field(std::string_view name) const;
};

// Parses one JSON document; raises std::runtime_error naming the place it could not read.
Json ParseJson(std::string_view text);

// Texts of a log entry. Text raises std::runtime_error when the member is absent or not a
// string (or a number); OptionalText gives nothing for an absent or null member.
std::string Text(const Json& entry, std::string_view name);
std::optional<std::string> OptionalText(const Json& entry, std::string_view name);
std::optional<bool> OptionalBool(const Json& entry, std::string_view name);
// The items of an array member (empty when absent or null).
const Json::Array& Items(const Json& entry, std::string_view name);

// The texts of an array member (empty when absent or null); raises std::runtime_error for an item
// that is not a string.
std::vector<std::string> Texts(const Json& entry, std::string_view name);

// The objects of a JSON-lines file, one per line, in order; a last line still being written (no
// line end yet) is left for the next read. Nothing when the file does not exist.
std::vector<Json> ReadJsonLines(const std::string& path);

// `text` as a JSON string literal: quotes, backslashes and control characters escaped, other
// bytes (UTF-8) as they are.
std::string JsonQuote(std::string_view text);

}  // namespace orv::test
