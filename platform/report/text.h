#pragma once

// Small text helpers of the report engine: ASCII case folding for names, UTF-8 character counts.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::report {

std::string LowerAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Characters (code points) of UTF-8 text; a stray byte counts as one character.
std::size_t Utf8Length(std::string_view s);
// Byte offset of character `index` (the size when the text is shorter).
std::size_t Utf8Offset(std::string_view s, std::size_t index);
// `count` characters from character `start` (0-based).
std::string Utf8Substr(std::string_view s, std::size_t start, std::size_t count);
// Upper case of ASCII and Latin-1 letters ("ação" gives "AÇÃO").
std::string UpperCaseLatin(std::string_view s);
// Without blanks and control characters at both ends.
std::string TrimText(std::string_view s);

}  // namespace orv::report
