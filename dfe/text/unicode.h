#pragma once

// Text is UTF-8 in std::string. "ANSI" / 8-bit byte strings are Windows-1252, converted through a
// table of our own (platform/unicode.h), never through the locale. Positions and lengths of the
// 1-based helpers count code points; a byte that is not part of a valid UTF-8 sequence counts as
// one character.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace orv {

// Number of characters (code points).
std::size_t Utf8Length(std::string_view s);

// Decodes to code points; an invalid byte b becomes the code point of b in Windows-1252.
std::u32string Utf8ToCodePoints(std::string_view s);
std::string CodePointsToUtf8(std::u32string_view s);

std::string Cp1252ToUtf8(std::string_view bytes);
// Characters missing from Windows-1252 become the replacement byte.
std::string Utf8ToCp1252(std::string_view text, char replacement = '?');
// Valid UTF-8 stays as it is; anything else is taken as Windows-1252.
std::string DecodeUtf8OrAnsi(std::string_view bytes);

// The text narrowed to Latin-1 without its controls 0x80-0x9F (what an electronic fiscal document
// carries): typographic quotes, dashes, blanks and the ellipsis become their plain equivalents, the
// letters and signs Windows-1252 adds to Latin-1 (Œ, Š, Ž, ™ ...) their plain spelling, invisible
// marks (zero-width blanks, the byte-order mark) vanish, and a control 0x80-0x9F counts as the
// Windows-1252 character of that byte (a Windows-1252 text read as Latin-1). Any other character
// (€, ✓, an emoji ...) is kept and listed, once and in order, in `unnarrowed`.
std::string NarrowToLatin1(std::string_view text, std::u32string& unnarrowed);

// What UTF-16 decoding does with a lone surrogate or an odd last byte.
enum class Utf16Errors { Refuse, Replace };
// UTF-16 bytes (without their mark) to UTF-8. Refuse gives nothing for an odd size or a lone
// surrogate; Replace turns a lone surrogate into U+FFFD and drops an odd last byte.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian, Utf16Errors errors);

// 1-based Copy on characters; never throws (index < 1 counts from 1, past the end
// gives an empty text, a negative count gives an empty text).
std::string Copy(std::string_view s, std::ptrdiff_t index, std::ptrdiff_t count);
// 1-based character position of sub in s from the character offset on; 0 when absent or sub empty.
std::size_t Pos(std::string_view sub, std::string_view s, std::size_t offset = 1);

// The parts one after the other. (Appending, unlike chains of + on temporaries, draws no false
// restrict warnings from the optimiser.)
std::string Concat(std::initializer_list<std::string_view> parts);

// Remove every character <= 32 (control characters and blank) from both / one end.
std::string Trim(std::string_view s);
// The same as a view into s.
inline std::string_view TrimmedView(std::string_view s) {
  const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
  return s;
}
// s without its trailing characters <= 32, as a view.
inline std::string_view TrimmedRightView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII-only case mapping: byte positions stay equal, multi-byte characters are untouched.
inline char UpperAsciiChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace orv
