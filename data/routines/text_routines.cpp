/*
 * Converts and formats short texts without keeping state. Routines that depend on character
 * positions first decode UTF-8 into code points, so an accented letter counts as one, while plain
 * replacements work on the text directly. FormataFone picks a mask by the number of digits and
 * leaves the filling to FormataMascara. TextoParaPWideChar also serves the PIX payload, which
 * takes its field lengths and CRC from the UTF-16 units.
 */
#include "data/routines/text_routines.h"

#include <algorithm>
#include <array>
#include <utility>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {
namespace {

// Telephone masks by count of digits, from 8.
constexpr std::array<std::string_view, 7> kPhoneMasks = {
    "9999-9999;0;_",           "9 9999-9999;0;_",      "(99) 9999-9999;0;_",
    "(99)9 9999-9999;0;_",     "(999)9 9999-9999;0;_", "9 (999)9 9999-9999;0;_",
    "99 (999)9 9999-9999;0;_",
};

// Reverses code points, not bytes, which would break multi-byte characters.
std::string ReverseCharacters(std::string_view text) {
  std::u32string chars = Utf8ToCodePoints(text);
  std::reverse(chars.begin(), chars.end());
  return CodePointsToUtf8(chars);
}

}  // namespace

std::string SoNumeros(std::string_view text) {
  return KeepDigits(text);
}

std::string ExtraiDigitos(std::string_view text) {
  return SoNumeros(text);
}

std::string TIRAPONTO(std::string_view text) {
  if (text.empty()) return "0";
  return RemoveAllOccurrences(".", text);
}

std::string QuotedString(std::string_view text) {
  std::string quoted = "'";
  // "D'Ávila" becomes "'D''Ávila'".
  quoted += ReplaceOccurrences(text, "'", "''", rfReplaceAll);
  quoted += '\'';
  return quoted;
}

std::string StrDateToSQLDate(std::string_view date) {
  return ReplaceOccurrences(date, "/", ".", rfReplaceAll);
}

std::string FormatValorPix(std::string_view amount) {
  return ReplaceOccurrences(amount, ",", ".", rfReplaceAll);
}

std::string CopiaDaDireita(std::string_view text, std::ptrdiff_t index, std::ptrdiff_t count) {
  // With "ABCDE", index 2 and count 3, the reversed "EDCBA" is cut to "DCB" and turned back into
  // "BCD".
  return ReverseCharacters(Copy(ReverseCharacters(text), index, count));
}

std::string FormataMascara(std::string_view mask, std::string_view text) {
  std::u32string pattern = Utf8ToCodePoints(mask);
  bool literalsInText = false;
  char32_t blank = U'_';
  // "pattern;literals;blank": the two sections after the last two ";".
  const std::size_t last = pattern.rfind(U';');
  // The test for 0 keeps last - 1 from wrapping around. With fewer than two ";" the whole mask is
  // the pattern.
  if (last != std::u32string::npos && last > 0) {
    const std::size_t previous = pattern.rfind(U';', last - 1);
    if (previous != std::u32string::npos) {
      literalsInText = pattern.substr(previous + 1, last - previous - 1) == U"1";
      if (last + 1 < pattern.size()) blank = pattern[last + 1];
      // Cuts the sections off last, because the lines above still read them from pattern.
      pattern.resize(previous);
    }
  }
  const std::u32string value = Utf8ToCodePoints(text);
  std::u32string out;
  std::size_t next = 0;
  for (const char32_t m : pattern) {
    if (m == U'9') {
      // "9999-9999" with "123" gives "123_-____"; characters left over after the last "9" are
      // dropped.
      out += next < value.size() ? value[next++] : blank;
    } else {
      // Skips the text's own copy of the literal, which the next "9" would otherwise take as a
      // value.
      if (literalsInText && next < value.size() && value[next] == m) ++next;
      out += m;
    }
  }
  return CodePointsToUtf8(out);
}

std::string FormataFone(std::string_view text) {
  const std::string digits = ExtraiDigitos(text);
  if (digits.empty()) return {};
  // The upper limit follows the mask table: 7 + 7 masks allows up to 14 digits.
  if (digits.size() < 8 || digits.size() > 7 + kPhoneMasks.size()) return std::string(text);
  // Ten digits pick index 2, so "1123456789" becomes "(11) 2345-6789".
  return FormataMascara(kPhoneMasks[digits.size() - 8], digits);
}

std::string FormatarCPFCNPJ(std::string_view text) {
  const auto part = [&](int index, int count) { return Copy(text, index, count); };
  // Only the length chooses the format, and nothing is stripped here, so the text should come
  // without punctuation.
  switch (Utf8Length(text)) {
    case 11:
      return part(1, 3) + "." + part(4, 3) + "." + part(7, 3) + "-" + part(10, 2);
    case 14:
      return part(1, 2) + "." + part(3, 3) + "." + part(6, 3) + "/" + part(9, 4) + "-" +
             part(13, 2);
    default:
      return {};
  }
}

std::u16string TextoParaPWideChar(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : Utf8ToCodePoints(text)) {
    // Characters above U+FFFF need two units: U+1F600 less 0x10000 is 0xF600, whose upper bits
    // give D83D and lower ten bits DE00.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace orv
