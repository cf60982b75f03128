#pragma once

// Small text helpers of the report engine: ASCII case folding for names, UTF-8 character counts.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A word (no blanks or line breaks in it) that is a number: digits with their separators, signs,
// percent, slashes, colons and brackets, at least one digit ("1.234,50", "10/05/2024",
// "(11)4004-1234").
bool IsNumberWord(std::string_view word);
// Byte ranges [first, second) of the words of the text that are numbers.
std::vector<std::pair<std::size_t, std::size_t>> NumberRuns(std::string_view text);
// A text of numbers only: at least one word, and every word a number.
bool IsNumberText(std::string_view text);

}  // namespace orv::report
