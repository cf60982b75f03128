/*
 * Edits, measures, converts and formats text held as UTF-8 strings, with a smaller group of
 * functions that work on plain bytes. The character-based functions go through code points or the
 * Copy and Utf8Length helpers, while searches and ASCII filters run directly on the bytes, which
 * is possible because the bytes of a non-ASCII character are never below 0x80. Small private
 * helpers carry the shared work: filling, case folding, item splitting, cutting at a byte limit
 * and choosing a code page. Number conversions take their separators from one fixed set of
 * regional settings instead of asking the system. The functions keep no state between calls apart
 * from constant settings built on first use, so no order of calls is needed.
 */
#include "dfe/text/text_utils.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

// Encodes the character once and appends that byte sequence count times, so a fill character
// outside ASCII works too; count is in characters, not bytes.
std::string Repeat(char32_t c, std::size_t count) {
  std::string one;
  AppendUtf8(one, c);
  std::string out;
  out.reserve(one.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += one;
  return out;
}

std::string Utf8Of(char32_t c) {
  std::string s;
  AppendUtf8(s, c);
  return s;
}

// Widths arrive as signed int. Zero and negative ones become 0 here, before the conversion to an
// unsigned size could turn -1 into a huge length.
std::size_t ToCount(int width) {
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

// With a test that accepts ASCII values alone, a multi-byte character disappears whole, because
// each of its bytes fails. A test that rejects a few ASCII values and accepts the rest leaves such
// characters intact.
template <class Pred>
std::string KeepBytesIf(std::string_view text, Pred keep) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (keep(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Every byte of a non-ASCII character is >= 0x80, so an ASCII-only test can run on bytes.
template <class Pred>
bool AllBytes(std::string_view text, Pred ok) {
  return std::all_of(text.begin(), text.end(),
                     [&](char c) { return ok(static_cast<unsigned char>(c)); });
}

// A character test as a function object of its own type, so that the byte loops call it inline.
template <bool (*Test)(char32_t)>
constexpr auto kByteTest = [](char32_t c) { return Test(c); };

bool InRange(char32_t c, char32_t lo, char32_t hi) {
  return c >= lo && c <= hi;
}

// Both characters must be ASCII: replacing one byte value by another could otherwise damage a
// multi-byte character.
void ReplaceAllBytes(std::string& s, char from, char to) {
  std::replace(s.begin(), s.end(), from, to);
}

// Upper or lower case of the ASCII and Latin-1 letters (those of Portuguese text). Both forms of
// such a letter take the same number of UTF-8 bytes, so every byte position of the text stays
// valid in the result.
std::string FoldCase(std::string_view text, bool upper) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x80) {
      if (upper && b >= 'a' && b <= 'z') out[i] = static_cast<char>(b - 0x20);
      if (!upper && b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b + 0x20);
      continue;
    }
    // A C3 as the very last byte has no second byte to change, so the bound is tested before out[i
    // + 1] is read.
    if (b != 0xC3 || i + 1 >= out.size()) continue;
    // U+00C0-U+00DE and U+00E0-U+00FE are the two bytes C3 80-9E and C3 A0-BE; the multiplication
    // and division signs (C3 97, C3 B7) and the sharp s (C3 9F) have no other case.
    const auto n = static_cast<unsigned char>(out[i + 1]);
    // "é" is C3 A9 and becomes C3 89, "É". The range stops at BE because the capital of ÿ (C3 BF)
    // lies outside Latin-1 and has another lead byte. The changed byte stays below C0, so the next
    // pass of the loop skips it.
    if (upper && n >= 0xA0 && n <= 0xBE && n != 0xB7) out[i + 1] = static_cast<char>(n - 0x20);
    if (!upper && n >= 0x80 && n <= 0x9E && n != 0x97) out[i + 1] = static_cast<char>(n + 0x20);
  }
  return out;
}

// Shared by SplitDelimited and SplitQuoted. Works on the bytes: a valid UTF-8 delimiter or quote
// cannot match in the middle of another character.
void SplitItems(std::string_view text, char32_t delimiter, char32_t quote, bool skipAfterDelimiter,
                std::vector<std::string>& out) {
  // An empty text gives no items at all, not one empty item.
  if (text.empty()) return;
  const std::string delim = Utf8Of(delimiter);
  const std::string q = Utf8Of(quote);
  // i may equal text.size(): substr then gives an empty view and the match fails. It never goes
  // past the end, because i moves forward by one byte inside the text or by the length of
  // something just matched.
  const auto at = [&](std::size_t i, const std::string& what) {
    return text.substr(i).starts_with(what);
  };
  std::size_t i = 0;
  while (true) {
    std::string item;
    // A quote has a meaning only as the first thing of an item; further in, it is an ordinary
    // character. Inside quotes a delimiter is plain text, and a quote that is never closed takes
    // the rest of the text into the item. Whatever follows the closing quote up to the delimiter
    // is added to the same item: with ; and ", the text "a;b"x;c gives a;bx and c.
    if (at(i, q)) {
      i += q.size();
      while (i < text.size()) {
        if (at(i, q)) {
          i += q.size();
          if (!at(i, q)) break;  // the closing quote
          item += q;             // a doubled quote stands for one
          i += q.size();
          continue;
        }
        item += text[i++];
      }
    }
    while (i < text.size() && !at(i, delim)) item += text[i++];
    out.push_back(std::move(item));
    // Tested before the delimiter is skipped, so a text that ends in a delimiter runs the loop
    // once more and yields a last empty item: "a;" gives "a" and "".
    if (i >= text.size()) return;
    i += delim.size();
    if (skipAfterDelimiter)
      while (i < text.size() && static_cast<unsigned char>(text[i]) >= 1 &&
             static_cast<unsigned char>(text[i]) <= 32)
        ++i;
  }
}

}  // namespace

// ---- Regional format settings ----

RegionalFormatSettings StartupFormatSettings() {
  RegionalFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.CurrencyString = "R$";
  fs.CurrencyFormat = 2;  // "R$ 1"
  fs.NegCurrFormat = 9;   // "-R$ 1"
  fs.CurrencyDecimals = 2;
  fs.DateSeparator = '/';
  fs.ShortDateFormat = "dd/mm/yyyy";
  fs.LongDateFormat = "dddd, d 'de' mmmm 'de' yyyy";
  fs.TimeSeparator = ':';
  fs.ShortTimeFormat = "hh:nn";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.TwoDigitYearCenturyWindow = 50;
  fs.ListSeparator = ';';
  return fs;
}

// ---- Conversion between text and bytes ----

std::string ToMessageText(std::string_view text) {
  return std::string(text);
}

// The round trip through Windows-1252 leaves a text made only of characters which that page can
// hold, still encoded as UTF-8.
std::string FitToAnsiCodePage(std::string_view text) {
  return Cp1252ToUtf8(Utf8ToCp1252(text));
}

std::string Utf8BytesAsAnsi(std::string_view text) {
  return std::string(text);
}

std::string BytesToText(std::string_view bytes, bool isUtf8) {
  return isUtf8 ? DecodeUtf8OrAnsi(bytes) : AnsiBytesToText(bytes);
}

namespace {

bool IsControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F;
}

// At most maxBytes of the text, not cutting a UTF-8 character, as UTF-8; and whether it was cut.
std::pair<std::string, bool> CutText(std::string_view text, std::size_t maxBytes) {
  // Cuts at the byte limit first, then steps back if the limit fell inside a character. With
  // maxBytes 2, "aé" (61 C3 A9) is first cut to 61 C3; C3 announces two bytes but only one is
  // there, so the result is "a".
  const bool cut = text.size() > maxBytes;
  std::string_view head = text.substr(0, maxBytes);
  if (cut) {
    // The last character's lead byte, and whether all of its bytes made it in.
    std::size_t lead = head.size();
    // lead ends up one past the index of the lead byte. The walk back over continuation bytes
    // (10xxxxxx) is limited to four steps, as no UTF-8 character is longer than that.
    while (lead > 0 && head.size() - lead < 4 &&
           (static_cast<unsigned char>(head[lead - 1]) & 0xC0) == 0x80)
      --lead;
    if (lead > 0) {
      const auto b = static_cast<unsigned char>(head[lead - 1]);
      // The lead byte tells how many bytes its character takes; if they would reach past the end
      // of head, the character was split and is dropped entirely.
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (lead - 1 + length > head.size()) head = head.substr(0, lead - 1);
    }
  }
  // Bytes that are not valid UTF-8 are read as Windows-1252, so the result can be inserted in
  // other UTF-8 text. That conversion may make it longer than maxBytes, since a byte from 0x80 up
  // takes more than one in UTF-8.
  return {IsValidUtf8(head) ? std::string(head) : Cp1252ToUtf8(head), cut};
}

// Callers pass the size of the whole text before the cut, so the reader learns how much there was.
std::string CutMark(std::size_t size) {
  return "... (" + std::to_string(size) + " bytes)";
}

}  // namespace

// Control characters, line breaks and tabs included, become blanks one for one. The cut mark is
// added after the limit is applied, so a shortened result can be longer than maxBytes.
std::string ReplyExcerpt(std::string_view text, std::size_t maxBytes) {
  auto [out, cut] = CutText(text, maxBytes);
  std::replace_if(out.begin(), out.end(), IsControlByte, ' ');
  if (cut) out += CutMark(text.size());
  return out;
}

std::string BoundedText(std::string_view text, std::size_t maxBytes) {
  // A text within the limit is returned byte for byte, without the UTF-8 check that CutText makes;
  // only a longer one goes through it.
  if (text.size() <= maxBytes) return std::string(text);
  return CutText(text, maxBytes).first + CutMark(text.size());
}

// Like ReplyExcerpt, but a line break stays visible as " | " instead of turning into a blank.
std::string SingleLine(std::string_view text, std::size_t maxBytes) {
  auto [head, cut] = CutText(text, maxBytes);
  std::string out;
  out.reserve(head.size());
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (c == '\r' || c == '\n') {
      // Takes the LF of a CR LF pair together with its CR, so that the pair gives one " | " and
      // not two.
      if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') ++i;
      out += " | ";
    } else {
      out += IsControlByte(c) ? ' ' : c;
    }
  }
  if (cut) out += CutMark(text.size());
  return out;
}

std::string TextToAnsiBytes(std::string_view text) {
  return Utf8ToCp1252(text);
}

std::string AnsiBytesToText(std::string_view bytes) {
  return Cp1252ToUtf8(bytes);
}

namespace {

enum class Page { Cp1252, Utf8, Latin1, Ascii };

// The one place that decides which code page numbers are accepted; 0 is treated like 1252. Because
// it throws for anything else, TextToCodePage, CodePageToText and ConvertCodePage all raise
// EOrvDFeException for an unknown number, even when the text is empty.
Page PageOf(int codePage) {
  switch (codePage) {
    case 0:
    case 1252:
      return Page::Cp1252;
    case 65001:
      return Page::Utf8;
    case 28591:
      return Page::Latin1;
    case 20127:
      return Page::Ascii;
    default:
      throw EOrvDFeException("Página de código não suportada: " + std::to_string(codePage));
  }
}

// Latin-1 and ASCII hold the code points below their limit as single bytes.
std::string CodePointsBelow(std::string_view text, char32_t limit) {
  std::string out;
  for (char32_t c : Utf8ToCodePoints(text)) out += c < limit ? static_cast<char>(c) : '?';
  return out;
}

// Bytes read as UTF-8; every byte that does not start a valid sequence becomes U+FFFD.
std::string Utf8WithReplacement(std::string_view bytes) {
  // The usual case of valid input is copied at once; the slower walk below runs only for text with
  // at least one bad sequence.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // C0, C1 and F5 to FF never occur in valid UTF-8, and 80 to BF only continue a character, so
    // none of them may lead. The length is compared with the remaining bytes before the sequence
    // is validated, as substr would silently shorten it at the end.
    if (lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && i + len <= bytes.size() &&
                        IsValidUtf8(bytes.substr(i, len)))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      AppendUtf8(out, 0xFFFD);
      // Moves on by one byte, not by len, so that valid text right after a broken lead survives:
      // 41 C3 42 gives "A", U+FFFD and "B".
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string TextToCodePage(std::string_view text, int codePage) {
  switch (PageOf(codePage)) {
    case Page::Cp1252:
      return Utf8ToCp1252(text);
    case Page::Utf8:
      return std::string(text);
    case Page::Latin1:
      return CodePointsBelow(text, 0x100);
    case Page::Ascii:
      return CodePointsBelow(text, 0x80);
  }
  // Not reached, since PageOf returns one of the four pages or throws; it gives the function a
  // result on the path after the switch. The same holds in CodePageToText.
  return {};
}

std::string CodePageToText(std::string_view bytes, int codePage) {
  switch (PageOf(codePage)) {
    case Page::Cp1252:
      return Cp1252ToUtf8(bytes);
    case Page::Utf8:
      return Utf8WithReplacement(bytes);
    case Page::Latin1: {
      std::string out;
      // In Latin-1 the byte value is the code point. The cast to unsigned char matters where char
      // is signed, since a byte such as E9 would otherwise become a negative number.
      for (char b : bytes) AppendUtf8(out, static_cast<unsigned char>(b));
      return out;
    }
    case Page::Ascii: {
      std::string out(bytes);
      for (char& b : out)
        if (static_cast<unsigned char>(b) >= 0x80) b = '?';
      return out;
    }
  }
  return {};
}

// Goes through UTF-8 text: decodes with the source page, then encodes with the target page.
// Characters the target cannot hold are handled as in TextToCodePage.
std::string ConvertCodePage(std::string_view bytes, int targetPage, int sourcePage) {
  return TextToCodePage(CodePageToText(bytes, sourcePage), targetPage);
}

char ByteToAnsiChar(std::uint8_t value) {
  return static_cast<char>(value);
}

// ---- Length, cutting and padding ----

std::size_t TextLength(std::string_view text) {
  return Utf8Length(text);
}

std::string LeftText(std::string_view text, std::ptrdiff_t count) {
  return Copy(text, 1, count);
}

// Counts in characters. For "abcde" and count 2 the copy starts at 5 - 2 + 1 = 4, as positions are
// 1-based, and gives "de".
std::string RightText(std::string_view text, std::ptrdiff_t count) {
  if (count <= 0) return {};
  const auto length = static_cast<std::ptrdiff_t>(Utf8Length(text));
  return count >= length ? std::string(text) : Copy(text, length - count + 1, count);
}

// The result has exactly width characters, which can be more bytes when accents are present.
// Fields measured in bytes need the FitBytes functions instead.
std::string FitWidthFillRight(std::string_view text, int width, char32_t fill) {
  const std::size_t w = ToCount(width);
  const std::size_t length = Utf8Length(text);
  if (length < w) return std::string(text) + Repeat(fill, w - length);
  return Copy(text, 1, static_cast<std::ptrdiff_t>(w));
}

// The filling goes on the left, but a text that is too long still loses its end, not its start:
// "abcdef" at width 4 gives "abcd".
std::string FitWidthFillLeft(std::string_view text, int width, char32_t fill) {
  const std::size_t w = ToCount(width);
  const std::size_t length = Utf8Length(text);
  if (length < w) return Repeat(fill, w - length) + std::string(text);
  return Copy(text, 1, static_cast<std::ptrdiff_t>(w));
}

std::string FitWidthCentre(std::string_view text, int width, char32_t fill) {
  const std::size_t w = ToCount(width);
  const std::size_t length = Utf8Length(text);
  // Only the left half is added here; FitWidthFillRight completes the width, so an odd gap puts
  // the extra character on the right. "abc" at width 6 gets one fill character before it and two
  // after.
  if (length < w)
    return FitWidthFillRight(Repeat(fill, (w - length) / 2) + std::string(text), width, fill);
  return Copy(text, 1, static_cast<std::ptrdiff_t>(w));
}

// Counts bytes, so it suits text already converted to a single-byte code page; on UTF-8 the cut
// could fall inside a character.
std::string FitBytesFillRight(std::string_view bytes, int width, char fill) {
  const std::size_t w = ToCount(width);
  if (bytes.size() < w) return std::string(bytes) + std::string(w - bytes.size(), fill);
  return std::string(bytes.substr(0, w));
}

std::string FitBytesFillLeft(std::string_view bytes, int width, char fill) {
  const std::size_t w = ToCount(width);
  if (bytes.size() < w) return std::string(w - bytes.size(), fill) + std::string(bytes);
  return std::string(bytes.substr(0, w));
}

std::string FitBytesCentre(std::string_view bytes, int width, char fill) {
  const std::size_t w = ToCount(width);
  if (bytes.size() < w)
    return FitBytesFillRight(std::string((w - bytes.size()) / 2, fill) + std::string(bytes), width,
                             fill);
  return std::string(bytes.substr(0, w));
}

// Stretches the text to the full width by replacing each separator with a run of fill characters.
// "a b c" at width 10 with blanks has 5 characters and 2 separators: room is 10 - 5 + 2 = 7, run
// is 3 and one run is longer, so the gaps are 3 and 4 wide. Without a separator it falls back to
// filling on the right.
std::string JustifyAtSeparators(std::string_view text, int width, char32_t separator, char32_t fill,
                                bool trim) {
  std::u32string chars =
      Utf8ToCodePoints(Copy(text, 1, static_cast<std::ptrdiff_t>(ToCount(width))));
  // A separator equal to the fill character is marked with U+00FF so that it can be counted.
  if (separator == fill) {
    std::replace(chars.begin(), chars.end(), separator, char32_t{0xFF});
    separator = 0xFF;
  }
  if (std::count(chars.begin(), chars.end(), separator) == 0)
    return FitWidthFillRight(CodePointsToUtf8(chars), width, fill);
  if (trim) chars = Utf8ToCodePoints(Trim(CodePointsToUtf8(chars)));
  const auto separators =
      static_cast<std::size_t>(std::count(chars.begin(), chars.end(), separator));
  // Trimming may have removed every separator (a blank separator at the ends only).
  if (separators == 0) return FitWidthFillRight(CodePointsToUtf8(chars), width, fill);
  // The room is what the width leaves after the characters that are not separators. The
  // subtraction cannot go below zero, because the text was cut to the width at the start and
  // trimming can only shorten it.
  const std::size_t room = ToCount(width) - chars.size() + separators;
  const std::size_t run = room / separators;
  const std::size_t longer = room % separators;  // the last runs get one character more
  std::u32string out;
  std::size_t index = 0;
  for (char32_t c : chars) {
    if (c != separator) {
      out += c;
      continue;
    }
    out.append(run + (index >= separators - longer ? 1 : 0), fill);
    ++index;
  }
  return CodePointsToUtf8(out);
}

std::string ZeroFillText(std::string_view text, int width) {
  return FitWidthFillLeft(Trim(text), width, U'0');
}

std::string ZeroFillNumber(std::int64_t value, int width) {
  return ZeroFillText(std::to_string(value), width);
}

std::string ZeroFillInteger(std::int64_t value, int width) {
  return ZeroFillNumber(value, width);
}

std::string BlankString(int count) {
  return std::string(ToCount(count), ' ');
}
std::string HyphenString(int count) {
  return std::string(ToCount(count), '-');
}
std::string EqualsSignString(int count) {
  return std::string(ToCount(count), '=');
}

// ---- Filters and tests ----

CharSet MakeCharSet(std::string_view characters) {
  CharSet set;
  for (char32_t c : Utf8ToCodePoints(characters))
    if (c < 256) set.set(c);
  return set;
}

bool IsDigitChar(char32_t c) {
  return InRange(c, U'0', U'9');
}
bool IsLetterChar(char32_t c) {
  return InRange(c, U'A', U'Z') || InRange(c, U'a', U'z');
}
bool IsLetterOrDigitChar(char32_t c) {
  return IsLetterChar(c) || IsDigitChar(c);
}
bool IsHexDigitChar(char32_t c) {
  return IsDigitChar(c) || InRange(c, U'A', U'F') || InRange(c, U'a', U'f');
}
bool IsBinaryDigitChar(char32_t c) {
  return c == U'0' || c == U'1';
}
bool IsBase64Char(char32_t c) {
  return IsLetterOrDigitChar(c) || c == U'+' || c == U'/';
}

std::string KeepDigits(std::string_view text) {
  return KeepBytesIf(text, kByteTest<IsDigitChar>);
}
std::string StripNonDigits(std::string_view text) {
  return KeepDigits(text);
}
std::string KeepLetters(std::string_view text) {
  return KeepBytesIf(text, kByteTest<IsLetterChar>);
}
std::string KeepLettersAndDigits(std::string_view text) {
  return KeepBytesIf(text, kByteTest<IsLetterOrDigitChar>);
}

// Tests code points, not bytes, so a set may contain accented Latin-1 letters, which the byte
// filters above cannot match.
std::string KeepCharsInSet(std::string_view text, const CharSet& set) {
  std::u32string out;
  for (char32_t c : Utf8ToCodePoints(text))
    if (c < 256 && set.test(c)) out += c;
  return CodePointsToUtf8(out);
}

// Drops just the listed ASCII characters. Letters and accented characters pass through, so this is
// no substitute for KeepDigits.
std::string RemoveNumberPunctuation(std::string_view text) {
  constexpr std::string_view kPunctuation = " (),-./";
  return KeepBytesIf(text, [&](unsigned char c) {
    return kPunctuation.find(static_cast<char>(c)) == std::string_view::npos;
  });
}

// An empty text is refused here, whereas IsAllLetters and the similar tests below accept it, as a
// test over no bytes holds. Ean13CheckDigit and CharCodesToBytes use this check before they do
// arithmetic on the characters.
bool IsAllDigits(std::string_view text) {
  return !text.empty() && AllBytes(text, kByteTest<IsDigitChar>);
}
bool IsAllLetters(std::string_view text) {
  return AllBytes(text, kByteTest<IsLetterChar>);
}
bool IsAllLettersOrDigits(std::string_view text) {
  return AllBytes(text, kByteTest<IsLetterOrDigitChar>);
}
bool IsAllHexDigits(std::string_view text) {
  return AllBytes(text, kByteTest<IsHexDigitChar>);
}
bool IsAllBinaryDigits(std::string_view text) {
  return AllBytes(text, kByteTest<IsBinaryDigitChar>);
}

bool IsBase64Text(std::string_view text) {
  // Checks form without decoding: a length in whole groups of four, at most two "=" at the end,
  // and alphabet characters before them. "TQ==" passes; a text with line breaks or blanks does
  // not, although DecodeBase64 would skip those.
  if (text.empty() || text.size() % 4 != 0) return false;
  const std::size_t body = text.find_last_not_of('=') + 1;  // 0 when the text is all "="
  if (text.size() - body > 2) return false;
  return AllBytes(text.substr(0, body), kByteTest<IsBase64Char>);
}

bool TextIsEmpty(std::string_view text) {
  return text.empty();
}
bool TextIsNotEmpty(std::string_view text) {
  return !text.empty();
}
bool TextHasLength(std::string_view text, std::size_t length) {
  return Utf8Length(text) == length;
}
bool IntIsZero(std::int64_t value) {
  return value == 0;
}
bool IntIsNonZero(std::int64_t value) {
  return value != 0;
}
// Exact comparison without tolerance: -0.0 counts as zero, while 1e-300 and NaN do not.
bool FloatIsZero(double value) {
  return value == 0.0;
}
bool FloatIsNonZero(double value) {
  return value != 0.0;
}

bool TextInList(std::string_view text, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// ---- Search, split and edit ----

std::string TextBetweenMarkers(std::string_view text, std::string_view startMarker,
                               std::string_view endMarker, bool keepMarkers) {
  // An empty marker would match at once at any position, so it is answered with an empty result,
  // the same as a marker that is not found.
  if (startMarker.empty() || endMarker.empty()) return {};
  const std::size_t start = text.find(startMarker);
  if (start == std::string_view::npos) return {};
  const std::size_t inner = start + startMarker.size();
  // The search for the end starts behind the start marker, so both markers may be the same text
  // and an end marker that comes earlier is ignored.
  const std::size_t end = text.find(endMarker, inner);
  if (end == std::string_view::npos) return {};
  if (keepMarkers) return std::string(text.substr(start, end + endMarker.size() - start));
  return std::string(text.substr(inner, end - inner));
}

std::size_t LastPosOf(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return 0;
  const std::size_t at = text.rfind(pattern);
  // The hit is a byte offset; counting the characters before it turns it into a 1-based character
  // position. 0 stands for not found.
  return at == std::string_view::npos ? 0 : Utf8Length(text.substr(0, at)) + 1;
}

// Moves on by one byte after a hit, so overlapping hits count: "aa" occurs twice in "aaa".
// ReplaceOccurrences, in contrast, continues behind the hit.
std::size_t CountOccurrences(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, at + 1))
    ++count;
  return count;
}

// Returns a 1-based byte position, 0 when there are fewer than n hits. Hits may overlap, as in
// CountOccurrences.
std::size_t PosOfNthOccurrence(std::string_view pattern, std::string_view bytes, int n) {
  if (pattern.empty() || n < 1) return 0;
  std::size_t at = bytes.find(pattern);
  for (int hit = 1; hit < n && at != std::string_view::npos; ++hit)
    at = bytes.find(pattern, at + 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

// start and the result are 1-based byte positions. A start of 0 is treated as 1, and one beyond
// the end finds nothing and gives 0.
std::size_t BytePosFrom(std::string_view pattern, std::string_view bytes, std::size_t start) {
  if (pattern.empty()) return 0;
  const std::size_t at = bytes.find(pattern, start > 0 ? start - 1 : 0);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string ReplaceOccurrences(std::string_view text, std::string_view pattern,
                               std::string_view replacement, unsigned flags) {
  if (text.empty()) return {};
  if (pattern.empty()) return std::string(text);
  // Case folding keeps every byte position, so hits in the upper-cased copy apply to the text.
  std::string upperText;
  std::string upperPattern;
  std::string_view haystack = text;
  std::string_view needle = pattern;
  if (flags & rfIgnoreCase) {
    upperPattern = FoldCase(pattern, true);
    needle = upperPattern;
    // If the upper and lower forms of the pattern are equal, it contains no letter that folds, so
    // the text can be searched as it stands and the folded copy is saved.
    if (upperPattern != FoldCase(pattern, false)) {
      upperText = FoldCase(text, true);
      haystack = upperText;
    }
  }
  // Hits are gathered first so that the result can be reserved at its final size. They never
  // overlap, hence the removed bytes cannot exceed the text, and adding before subtracting keeps
  // the unsigned sum from going below zero.
  std::vector<std::size_t> hits;
  hits.reserve(32);
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    hits.push_back(at);
    if (!(flags & rfReplaceAll)) break;
  }
  if (hits.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + hits.size() * replacement.size() - hits.size() * pattern.size());
  std::size_t from = 0;
  for (std::size_t at : hits) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + pattern.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string RemoveAllOccurrences(std::string_view pattern, std::string_view text) {
  return ReplaceOccurrences(text, pattern, {}, rfReplaceAll);
}

std::string RemoveByteStrings(std::string_view bytes, const std::vector<std::string>& patterns) {
  std::vector<std::string_view> ordered(patterns.begin(), patterns.end());
  // Longer patterns go first, because removing a short one could break up a longer one that
  // contains it: with "a" and "ab", the text "abc" must give "c", not "bc". Patterns of equal
  // length keep the caller's order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string out(bytes);
  for (std::string_view p : ordered) out = ReplaceOccurrences(out, p, {}, rfReplaceAll);
  return out;
}

// Removes one ending at most; a text closing with two line breaks keeps the first.
std::string StripTrailingText(std::string_view text, std::string_view ending) {
  if (ending.empty()) ending = "\r\n";
  if (text.ends_with(ending)) text.remove_suffix(ending.size());
  return std::string(text);
}

// Stops before the last character, so "000" gives "0" and not an empty text, and "007" gives "7".
std::string StripLeadingZeros(std::string_view text) {
  std::size_t i = 0;
  while (i + 1 < text.size() && text[i] == '0') ++i;
  return std::string(text.substr(i));
}

// Once the ends are trimmed, a blank is dropped when the result already ends in one. Only the
// space character is collapsed; tabs and line breaks within the text stay.
std::string CollapseBlanks(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string out;
  out.reserve(trimmed.size());
  for (char c : trimmed)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return out;
}

// trim affects only the decision: a text that is not blank comes back with its outer blanks in
// place.
std::string TextOrDefault(std::string_view text, std::string_view defaultText, bool trim) {
  const bool empty = trim ? Trim(text).empty() : text.empty();
  return std::string(empty ? defaultText : text);
}

std::string NormalizeLineBreaks(std::string_view text, std::string_view breakText) {
  // A text of nothing but blanks and line breaks is returned unchanged, so its breaks are not
  // converted.
  if (Trim(text).empty()) return std::string(text);
  // CR LF pairs must be reduced before the single CRs are turned into LF; the other way round,
  // each pair would become two line breaks.
  std::string out = ReplaceOccurrences(text, "\r\n", "\n", rfReplaceAll);
  ReplaceAllBytes(out, '\r', '\n');
  if (breakText != "\n") out = ReplaceOccurrences(out, "\n", breakText, rfReplaceAll);
  return out;
}

// The order of the list decides, not the position in the text: with the default list, "a,b;c"
// gives ';'. A blank is returned when none occurs.
char32_t FirstListedDelimiter(std::string_view text, std::string_view delimiters) {
  if (delimiters.empty()) delimiters = ";,|";
  for (char32_t c : Utf8ToCodePoints(delimiters))
    if (text.find(Utf8Of(c)) != std::string_view::npos) return c;
  return U' ';
}

// Appends to target without clearing it and returns just the number of items added. SplitQuoted
// clears its target first and also skips blanks after a delimiter.
int SplitDelimited(std::string_view text, char32_t delimiter, std::vector<std::string>& target,
                   char32_t quote) {
  const std::size_t before = target.size();
  SplitItems(text, delimiter, quote, false, target);
  return static_cast<int>(target.size() - before);
}

std::vector<std::string> SplitToArray(char32_t delimiter, std::string_view text) {
  std::vector<std::string> items;
  SplitDelimited(text, delimiter, items, U'"');
  return items;
}

void SplitQuoted(std::string_view text, std::vector<std::string>& target, char32_t quote,
                 char32_t delimiter) {
  target.clear();
  SplitItems(text, delimiter, quote, true, target);
}

// An item is tested when a '|' closes it, so a list has the form "AB|CD|"; text behind the last
// bar is not compared. Empty items are passed over, as every text starts with an empty one.
bool StartsWithListedItem(std::string_view text, std::string_view list) {
  std::size_t from = 0;
  for (std::size_t bar = list.find('|'); bar != std::string_view::npos;
       bar = list.find('|', from)) {
    const std::string_view item = list.substr(from, bar - from);
    if (!item.empty() && text.starts_with(item)) return true;
    from = bar + 1;
  }
  return false;
}

// Accepts CR, LF and CR LF, even mixed. The views point into the given text, which must outlive
// them. Empty lines in between are kept, but a break at the very end adds no further line: "a\n"
// gives just "a".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + (text.substr(end).starts_with("\r\n") ? 2 : 1);
  }
  return lines;
}

std::string WrapBytesToWidth(std::string_view bytes, int width, int lineLimit, bool pad) {
  if (width < 1) return std::string(bytes);
  const auto w = static_cast<std::size_t>(width);
  std::string out;
  int lines = 0;
  const auto emit = [&](std::string_view line) {
    // A limit of 0 or less means no limit. Lines beyond the limit are dropped without a mark.
    if (lineLimit > 0 && lines >= lineLimit) return;
    out += pad ? FitBytesFillRight(line, width, ' ') : std::string(line);
    out += '\n';
    ++lines;
  };
  for (std::string_view line : SplitLines(bytes)) {
    // An empty line has no pieces for the loop below, so it is emitted here to keep the blank line
    // in the output.
    if (line.empty()) emit(line);
    for (std::size_t at = 0; at < line.size(); at += w) emit(line.substr(at, w));
  }
  return out;
}

// Wraps by characters and cuts behind the last break character that fits, which stays at the end
// of its line. With width 5 and a blank as break, "ab cdef" gives "ab " and "cdef". Line breaks of
// any kind come out as CR LF.
std::string WrapTextAtBreaks(std::string_view text, int width, const CharSet& breaks) {
  if (width < 1) return std::string(text);
  const auto w = static_cast<std::size_t>(width);
  const auto isBreak = [&](char32_t c) { return c < 256 && breaks.test(c); };
  std::vector<std::u32string> lines;
  for (std::string_view paragraph : SplitLines(text)) {
    std::u32string rest = Utf8ToCodePoints(paragraph);
    while (rest.size() > w) {
      // With no break character among the first w, the line is cut hard at w. cut is at least 1
      // either way, so rest shrinks with each pass and the loop ends.
      std::size_t cut = w;
      for (std::size_t k = w; k > 0; --k)
        if (isBreak(rest[k - 1])) {
          cut = k;
          break;
        }
      lines.push_back(rest.substr(0, cut));
      rest.erase(0, cut);
    }
    lines.push_back(std::move(rest));
  }
  // A text ending in a line break keeps it.
  if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) lines.emplace_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += CodePointsToUtf8(lines[i]);
  }
  return out;
}

// ---- Accents ----

std::uint8_t AccentFreeChar(std::uint8_t value) {
  // Bytes 192-255 of Windows-1252 (À .. ÿ).
  constexpr std::string_view kUpper =
      "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbBaaaaaaaceeeeiiiionooooo/0uuuuyby";
  static_assert(kUpper.size() == 64);
  return value < 192 ? value : static_cast<std::uint8_t>(kUpper[value - 192]);
}

std::string RemoveAccents(std::string_view text) {
  // Converting first makes every character one byte, which the 64-entry table can then look up;
  // "ção" becomes "cao".
  std::string bytes = Utf8ToCp1252(text);
  for (char& b : bytes) {
    const std::uint8_t c = AccentFreeChar(static_cast<std::uint8_t>(b));
    // Besides printable ASCII only backspace, LF and CR survive; a tab or another control
    // character becomes a blank.
    const bool kept = c == 8 || c == 10 || c == 13 || (c >= 32 && c <= 126);
    b = kept ? static_cast<char>(c) : ' ';
  }
  return bytes;  // plain ASCII, the same as text
}

// ---- Numbers ----

std::string FormatFloatWithSeparator(char decimalChar, std::string_view mask, double value) {
  // Only the two separators matter here: taken once, the copy of the start-up settings costs
  // more than the formatting.
  static const FormatSettings fs = StartupFormatSettings();
  // Grouping points are removed before the decimal comma is replaced. With '.' as decimalChar,
  // "1.234,50" becomes "1234,50" and then "1234.50"; in the reverse order the two kinds of point
  // could not be told apart.
  std::string out = mask.empty() ? FloatToStr(value, fs) : FormatFloat(mask, value, fs);
  if (fs.ThousandSeparator != fs.DecimalSeparator)
    out.erase(std::remove(out.begin(), out.end(), fs.ThousandSeparator), out.end());
  if (decimalChar != fs.DecimalSeparator) ReplaceAllBytes(out, fs.DecimalSeparator, decimalChar);
  return out;
}

std::string FormatFloatComma(double value, std::string_view mask) {
  FormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  return FormatFloat(mask.empty() ? std::string_view(",0.00") : mask, value, fs);
}

// Two places with grouping give ",0.00", the form FormatFloat expects. With no places the mask is
// "0" and the grouping flag has no effect.
std::string DecimalFormatMask(int places, bool grouping) {
  if (places <= 0) return "0";
  return std::string(grouping ? "," : "") + "0." + std::string(ToCount(places), '0');
}

// Accepts point or comma as decimal separator by turning both into the comma; when several remain,
// the last one counts as decimal and the earlier ones are removed. "1.234,56" becomes "1,234,56"
// and then "1234,56". A lone separator is taken as decimal, so "1.234" is a little over one, not a
// thousand. What is left must pass StrToFloat, which raises on bad text.
double ParseDecimalText(std::string_view text) {
  static const RegionalFormatSettings fs = StartupFormatSettings();
  const char d = fs.DecimalSeparator;
  std::string s = Trim(text);
  if (d != '.') ReplaceAllBytes(s, '.', d);
  if (d != ',') ReplaceAllBytes(s, ',', d);
  while (std::count(s.begin(), s.end(), d) > 1) s.erase(s.find(d), 1);
  return StrToFloat(s, fs);
}

double ParseDecimalTextOrDefault(std::string_view text, double defaultValue) {
  if (text.empty()) return defaultValue;
  try {
    return ParseDecimalText(text);
  } catch (const std::exception&) {
    return defaultValue;
  }
}

// Reads digits whose last places are decimals: "12345" with 2 places becomes "123,45". With no
// places the text is parsed as it is.
double ImpliedDecimalsToFloat(std::string_view digits, int places) {
  const RegionalFormatSettings fs = StartupFormatSettings();
  std::string s(digits);
  if (places > 0) {
    const auto n = static_cast<std::size_t>(places);
    // One zero more than the places, so that the separator never leads ("5" -> "0,05").
    if (s.size() < n + 1) s.insert(0, n + 1 - s.size(), '0');
    s.insert(s.size() - n, 1, fs.DecimalSeparator);
  }
  return StrToFloat(s, fs);
}

// The reverse of ImpliedDecimalsToFloat: 12.345 with 2 places gives "1235". RoundHalfAway works on
// the decimal digits, so a small binary error from the multiplication does not push a half
// downwards. The sign of places is ignored.
std::string FloatToImpliedDecimals(int places, double value) {
  const double scaled = value * std::pow(10.0, std::fabs(static_cast<double>(places)));
  const double rounded = RoundHalfAway(scaled, 0);
  // The limit lies below the largest 64-bit integer, about 9.22e18, beyond which the cast would be
  // undefined. Larger values and NaN go to FormatFloat instead.
  if (std::fabs(rounded) < 9.0e18) return std::to_string(static_cast<std::int64_t>(rounded));
  return FormatFloat("0", rounded);
}

std::string Ean13CheckDigit(std::string_view code) {
  // Always 12 characters afterwards: a shorter code gets leading zeros, and from a full 13-digit
  // code the old check digit is cut off.
  const std::string digits = FitWidthFillLeft(Trim(code), 12, U'0');
  if (!IsAllDigits(digits)) return {};
  int sum = 0;
  // Weights alternate 1, 3, 1, 3 from the left. "123456789012" sums to 92, and 10 - 2 gives the
  // digit 8. The outer % 10 turns a 10 into 0 when the sum ends in 0.
  for (std::size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return std::string(1, static_cast<char>('0' + (10 - sum % 10) % 10));
}

// The length is checked first because Ean13CheckDigit would fill a shorter code with zeros. A code
// with a character that is not a digit gets an empty check digit and fails.
bool Ean13HasValidDigit(std::string_view code) {
  if (Utf8Length(code) != 13) return false;
  const std::string digit = Ean13CheckDigit(Copy(code, 1, 12));
  return !digit.empty() && Copy(code, 13, 1) == digit;
}

bool EAN13IsValid(std::string_view code) {
  return Ean13HasValidDigit(code);
}

namespace {

struct StateRow {
  int code;
  std::string_view abbreviation;
  bool isState;  // false for the extra codes, which only map to an abbreviation
};

// The same abbreviation may occur in several rows, but only one of them may have isState set, as
// StateAbbrevToCode returns the first such row: "DF" gives 53, not 90 or 91.
constexpr std::array<StateRow, 29> kStates = {{
    {12, "AC", true}, {27, "AL", true}, {16, "AP", true},  {13, "AM", true},  {29, "BA", true},
    {23, "CE", true}, {53, "DF", true}, {32, "ES", true},  {52, "GO", true},  {21, "MA", true},
    {51, "MT", true}, {50, "MS", true}, {31, "MG", true},  {15, "PA", true},  {25, "PB", true},
    {41, "PR", true}, {26, "PE", true}, {22, "PI", true},  {33, "RJ", true},  {24, "RN", true},
    {43, "RS", true}, {11, "RO", true}, {14, "RR", true},  {42, "SC", true},  {35, "SP", true},
    {28, "SE", true}, {17, "TO", true}, {90, "DF", false}, {91, "DF", false},
}};

}  // namespace

// Also accepts the extra codes: 90 gives "DF" here but an empty text from CodigoUFToSigla. An
// unknown code gives an empty text in both.
std::string StateCodeToAbbrev(int code) {
  for (const StateRow& row : kStates)
    if (row.code == code) return std::string(row.abbreviation);
  return {};
}

std::string CodigoUFToSigla(int code) {
  for (const StateRow& row : kStates)
    if (row.isState && row.code == code) return std::string(row.abbreviation);
  return {};
}

int StateAbbrevToCode(std::string_view abbreviation) {
  for (const StateRow& row : kStates)
    if (row.isState && row.abbreviation == abbreviation) return row.code;
  return 0;
}

// "AB" becomes "#65,#66". The cast keeps bytes from 0x80 up positive where char is signed.
std::string BytesToCharCodes(std::string_view bytes) {
  std::string out;
  for (char b : bytes) {
    if (!out.empty()) out += ',';
    out += '#' + std::to_string(static_cast<unsigned char>(b));
  }
  return out;
}

std::string CharCodesToBytes(std::string_view text) {
  const std::string trimmed = Trim(text);
  std::string out;
  std::size_t from = 0;
  // The test is <= so that the token after the last comma is handled too, even when it is empty;
  // from then moves past the end and the loop stops.
  while (from <= trimmed.size()) {
    std::size_t comma = trimmed.find(',', from);
    if (comma == std::string::npos) comma = trimmed.size();
    const std::string_view token = std::string_view(trimmed).substr(from, comma - from);
    const std::string_view number = token.substr(token.empty() ? 0 : 1);
    // The length and digit checks come before std::stoi, so it sees one to three digits and cannot
    // throw. "#65" gives the byte 65, while "#300" is copied as text. The commas between tokens
    // are not copied.
    if (token.starts_with('#') && !number.empty() && number.size() <= 3 && IsAllDigits(number) &&
        std::stoi(std::string(number)) <= 255)
      out += static_cast<char>(std::stoi(std::string(number)));
    else
      out += token;  // not a code of a byte: kept as it is
    from = comma + 1;
  }
  return out;
}

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form a 24-bit number that is read out as four 6-bit indexes. The casts to
    // unsigned char stop a negative char from setting the higher bits.
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left over. The single byte "M" (77) gives indexes 19 and 16, so "TQ" and
  // two "="; two bytes give three characters and one "=".
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  bool padding = false;
  for (const char c : text) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const std::size_t value = kBase64Alphabet.find(c);
    // Once an "=" was seen, only blanks, line breaks, tabs and further "=" may follow. Another
    // alphabet character raises the same error as an unknown one.
    if (value == std::string_view::npos || padding) throw EOrvDFeException("Base64 inválido");
    // Old bits shift out at the top of the unsigned buffer without harm, as no more than the
    // lowest 12 are still needed. For "TQ==" two characters give 12 bits: the upper 8 are "M", and
    // the 4 left over are dropped at the end.
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string BytesToHexUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Made unsigned before the shift, since a negative value would index outside the digit table.
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace orv
