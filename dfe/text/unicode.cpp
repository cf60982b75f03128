/*
 * Converts text between UTF-8, code points, UTF-16 and Windows-1252, and offers 1-based string
 * helpers that count characters instead of bytes. Decoding rests on DecodeUtf8At, reached through
 * CharLenAt or Utf8ToCodePoints; its result 0 marks a byte that starts no valid sequence, which
 * then passes as one character. Trimming and case mapping work on single bytes, which is sound in
 * UTF-8 because the bytes of a multi-byte character are all 0x80 or above. The functions share no
 * state; NarrowToLatin1 alone also writes to a list owned by the caller.
 */
#include "dfe/text/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace orv {
namespace {

// Byte length of the character at s[i]: a valid sequence, or one stray byte.
std::size_t CharLenAt(std::string_view s, std::size_t i) {
  char32_t cp;
  const std::size_t n = DecodeUtf8At(s, i, cp);
  // Turning 0 into 1 keeps the loops that add this length moving forward on invalid input.
  return n == 0 ? 1 : n;
}

// Byte offset of the 1-based character index (clamped to the end of s).
std::size_t ByteOffsetOfChar(std::string_view s, std::size_t index) {
  // Walks from the start, so the cost grows with the index. Indexes 0 and 1 both give offset 0; in
  // "é1" index 2 gives offset 2, since é takes two bytes.
  std::size_t i = 0;
  for (std::size_t c = 1; c < index && i < s.size(); ++c) i += CharLenAt(s, i);
  return i;
}

bool IsTrimmed(char c) {
  // Without the cast, a signed char would make bytes from 0x80 up negative and trim parts of
  // accented letters.
  return static_cast<unsigned char>(c) <= 32;
}

char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::size_t Utf8Length(std::string_view s) {
  // ASCII, the usual case, is one character a byte.
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  // Counting goes on from the first non-ASCII byte: "ação" has 6 bytes, one of them counted above,
  // and ends at 4.
  std::size_t count = i;
  for (; i < s.size(); i += CharLenAt(s, i)) ++count;
  return count;
}

std::u32string Utf8ToCodePoints(std::string_view s) {
  std::u32string out;
  // A character takes at least one byte, so the byte count is an upper bound.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = DecodeUtf8At(s, i, cp);
    if (n == 0) {
      out.push_back(Cp1252ToUnicode(static_cast<unsigned char>(s[i])));
      // Only the one bad byte is consumed; the next byte may start a valid sequence.
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian, Utf16Errors errors) {
  const bool refuse = errors == Utf16Errors::Refuse;
  if (bytes.size() % 2 != 0) {
    if (refuse) return std::nullopt;
    bytes.remove_suffix(1);
  }
  // Reads bytes i and i + 1, which is in range because the size has been made even.
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(bigEndian ? a << 8 | b : b << 8 | a);
  };
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    // The size test keeps the read of the second unit inside the buffer when a high surrogate
    // comes last.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 4 <= bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A joined pair is at least 0x10000 by now, so only an unpaired half gets here. The unit after
    // a lone high half is still read on its own in the next round.
    if (cp >= 0xD800 && cp <= 0xDFFF) {  // lone surrogate
      if (refuse) return std::nullopt;
      cp = 0xFFFD;
    }
    AppendUtf8(text, cp);
  }
  return text;
}

std::string CodePointsToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) AppendUtf8(out, cp);
  return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : Utf8ToCodePoints(text)) {
    const int b = UnicodeToCp1252(cp);
    out.push_back(b < 0 ? replacement : static_cast<char>(b));
  }
  return out;
}

std::string DecodeUtf8OrAnsi(std::string_view bytes) {
  // The choice covers the whole text: one invalid byte makes valid multi-byte sequences elsewhere
  // in it convert byte by byte too.
  return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

namespace {

struct PlainEquivalent {
  char32_t cp;
  std::string_view plain;
};

// In code-point order.
constexpr std::array<PlainEquivalent, 48> kPlainEquivalents = {{
    {0x0152, "OE"}, {0x0153, "oe"}, {0x0160, "S"},   {0x0161, "s"},  {0x0178, "Y"},  {0x017D, "Z"},
    {0x017E, "z"},  {0x0192, "f"},  {0x02BC, "'"},   {0x02C6, "^"},  {0x02DC, "~"},  {0x2002, " "},
    {0x2003, " "},  {0x2004, " "},  {0x2005, " "},   {0x2006, " "},  {0x2007, " "},  {0x2008, " "},
    {0x2009, " "},  {0x200A, " "},  {0x200B, ""},    {0x200C, ""},   {0x200D, ""},   {0x2010, "-"},
    {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},   {0x2014, "-"},  {0x2015, "-"},  {0x2018, "'"},
    {0x2019, "'"},  {0x201A, "'"},  {0x201B, "'"},   {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""},
    {0x201F, "\""}, {0x2022, "-"},  {0x2026, "..."}, {0x202F, " "},  {0x2032, "'"},  {0x2033, "\""},
    {0x2039, "<"},  {0x203A, ">"},  {0x2060, ""},    {0x2122, "TM"}, {0x2212, "-"},  {0xFEFF, ""},
}};
// The binary search in NarrowToLatin1 relies on this order; an entry added in the wrong place
// stops the build.
static_assert(std::ranges::is_sorted(kPlainEquivalents, {}, &PlainEquivalent::cp));

}  // namespace

// `unnarrowed` is not cleared here, so a caller can collect the characters of several texts in one
// list without duplicates.
std::string NarrowToLatin1(std::string_view text, std::u32string& unnarrowed) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : Utf8ToCodePoints(text)) {
    // The mapped character still goes through the steps below: U+0093 becomes U+201C and then a
    // plain double quote.
    if (cp >= 0x80 && cp < 0xA0) cp = Cp1252ToUnicode(static_cast<unsigned char>(cp));
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      AppendUtf8(out, cp);
      continue;
    }
    const auto* equivalent =
        std::ranges::lower_bound(kPlainEquivalents, cp, {}, &PlainEquivalent::cp);
    // lower_bound gives the first entry not below cp, which may be a different character, hence
    // the equality test.
    if (equivalent != kPlainEquivalents.end() && equivalent->cp == cp) {
      out += equivalent->plain;
      continue;
    }
    AppendUtf8(out, cp);
    if (unnarrowed.find(cp) == std::u32string::npos) unnarrowed.push_back(cp);
  }
  return out;
}

std::string Copy(std::string_view s, std::ptrdiff_t index, std::ptrdiff_t count) {
  if (count <= 0) return {};
  // Must come before the cast: a negative index would turn into a huge unsigned one and select the
  // end of the text.
  if (index < 1) index = 1;
  const std::size_t begin = ByteOffsetOfChar(s, static_cast<std::size_t>(index));
  std::size_t end = begin;
  // Stops at the end of s, so a count that is too large takes the rest. Copy("ação", 2, 2) covers
  // bytes 1 to 4 and gives "çã".
  for (std::ptrdiff_t c = 0; c < count && end < s.size(); ++c) end += CharLenAt(s, end);
  return std::string(s.substr(begin, end - begin));
}

std::size_t Pos(std::string_view sub, std::string_view s, std::size_t offset) {
  if (sub.empty()) return 0;
  if (offset < 1) offset = 1;
  // Walk character boundaries so that a match inside a multi-byte character is never reported.
  std::size_t index = offset;
  // index and i advance together, so the result is a character position: "o" in "ação" is found at
  // byte 5 and reported as 4.
  for (std::size_t i = ByteOffsetOfChar(s, offset); i < s.size(); i += CharLenAt(s, i), ++index) {
    if (s.size() - i < sub.size()) break;
    if (s.compare(i, sub.size(), sub) == 0) return index;
  }
  return 0;
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string Trim(std::string_view s) {
  return std::string(TrimmedView(s));
}

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  return std::string(TrimmedRightView(s));
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAsciiChar(c);
  return out;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerChar(c);
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  // Comparing byte sizes first is valid because ASCII case mapping never changes a length.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
  return true;
}

}  // namespace orv
