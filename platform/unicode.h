#pragma once

// UTF-8 and Windows-1252 at the level every layer needs: decoding one UTF-8 sequence, encoding a
// code point, and the Windows-1252 code page, through a table of our own, never the locale.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv {

// Length of the valid UTF-8 sequence at s[i] (its code point in cp), or 0 when the bytes there
// are not a valid sequence (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t DecodeUtf8At(std::string_view s, std::size_t i, char32_t& cp);
bool IsValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t cp);

// Windows-1252 <-> Unicode for one character. Every byte has a code point (the five bytes the code
// page leaves undefined map to U+0081, U+008D, U+008F, U+0090, U+009D); UnicodeToCp1252 gives -1
// when the code page has no such character.
char32_t Cp1252ToUnicode(unsigned char b);
int UnicodeToCp1252(char32_t cp);

}  // namespace orv
