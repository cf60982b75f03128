/*
 * Folds case, walks UTF-8 and finds number words byte by byte, with no locale or Unicode table.
 * Character counting and cutting rest on Utf8Offset, which turns a character index into a byte
 * offset; the number functions split the text with Words and judge each word with IsNumberWord. No
 * state is kept between calls, and the ranges returned are byte positions, not character
 * positions.
 */
#include "platform/report/text.h"

namespace orv::report {

namespace {

char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Byte ranges of the words: runs between blanks and line breaks.
std::vector<std::pair<std::size_t, std::size_t>> Words(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t start = 0;
  // Runs one step past the last byte so that a word touching the end is closed too. In "a  12" the
  // second blank finds i equal to start and adds nothing, which leaves (0, 1) and (3, 5).
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !IsBlank(text[i])) continue;
    if (i > start) words.emplace_back(start, i);
    start = i + 1;
  }
  return words;
}

}  // namespace

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerChar(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

std::size_t Utf8Offset(std::string_view s, std::size_t index) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < index && pos < s.size(); ++n) {
    ++pos;
    // At most three continuation bytes belong to one character.
    for (int k = 0; k < 3 && pos < s.size() && IsContinuation(static_cast<unsigned char>(s[pos]));
         ++k) {
      ++pos;
    }
  }
  return pos;
}

std::size_t Utf8Length(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos = Utf8Offset(s.substr(pos), 1) + pos) ++count;
  return count;
}

// The second offset is counted from `from`, so it is added back to it: characters 1 and 2 of
// "ação" are bytes 1 to 5, "çã". A start past the end gives an empty string.
std::string Utf8Substr(std::string_view s, std::size_t start, std::size_t count) {
  std::size_t from = Utf8Offset(s, start);
  std::size_t to = from + Utf8Offset(s.substr(from), count);
  return std::string(s.substr(from, to - from));
}

std::string UpperCaseLatin(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 32);
    } else if (c == 0xC3 && i + 1 < s.size()) {
      // U+00E0..U+00FE (but not U+00F7) are lower-case letters whose capitals sit 0x20 lower.
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      out += static_cast<char>(c);
      out += static_cast<char>((d >= 0xA0 && d <= 0xBE && d != 0xB7) ? d - 0x20 : d);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string TrimText(std::string_view s) {
  // The bytes are compared as unsigned because a signed char would make UTF-8 bytes negative, and
  // accented letters at the ends would be cut off.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool IsNumberWord(std::string_view word) {
  bool digit = false;
  for (char c : word) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (std::string_view(".,-+%/:()").find(c) == std::string_view::npos) {
      return false;
    }
  }
  // Separators without a digit, such as "-" or "/", are no number.
  return digit;
}

std::vector<std::pair<std::size_t, std::size_t>> NumberRuns(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (const auto& [start, end] : Words(text)) {
    if (IsNumberWord(text.substr(start, end - start))) runs.emplace_back(start, end);
  }
  return runs;
}

bool IsNumberText(std::string_view text) {
  const auto words = Words(text);
  return !words.empty() && NumberRuns(text).size() == words.size();
}

}  // namespace orv::report
