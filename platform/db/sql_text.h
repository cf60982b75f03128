#pragma once

// Named parameters in SQL text: ":NAME" outside string literals, quoted identifiers and comments
// becomes "?" for the server. The same name may stand several times; it is one parameter.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::db {

struct ParsedSql {
  std::string text;                // the SQL with "?" in place of each parameter
  std::vector<std::string> names;  // one per parameter, in order of first appearance, as written
  std::vector<std::size_t> slots;  // for each "?" of `text`, its index in `names`
};

// A "?" already in the text is a parameter of its own without a name.
ParsedSql ParseSql(std::string_view sql);

// The text with each string literal that holds more than ASCII marked UTF8 ("_UTF8'...'"), so that
// an attachment without a character set converts it to the set of the column it meets. A literal
// already marked with a set stays as it is.
std::string Utf8Literals(std::string_view sql);

}  // namespace orv::db
