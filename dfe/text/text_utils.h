#pragma once

// Stateless text and number helpers of the fiscal-document code. Texts are UTF-8 and their lengths,
// positions (1-based, 0 = not found), padding and cutting count characters (code points); byte
// strings are raw bytes in a std::string and their forms count bytes. "ANSI" is Windows-1252.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dfe/text/format_float.h"
#include "dfe/text/unicode.h"
#include "platform/clock.h"

namespace orv {

// ---- Regional format settings ----

// The full regional record. Numbers and dates of this system never follow the machine's locale: the
// start-up snapshot is a fixed Brazilian record, so there is no process-wide state to fill or free.
struct RegionalFormatSettings : FormatSettings {
  std::string CurrencyString;
  int CurrencyFormat = 0;
  int NegCurrFormat = 0;
  int CurrencyDecimals = 2;
  char DateSeparator = '/';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  int TwoDigitYearCenturyWindow = 50;
  char ListSeparator = ';';
};

// A fresh copy of the start-up settings: decimal ",", thousands ".", dates "dd/mm/yyyy".
RegionalFormatSettings StartupFormatSettings();

// ---- Conversion between text and bytes ----

std::string ToMessageText(std::string_view text);
// Through Windows-1252 and back: characters the code page lacks become "?".
std::string FitToAnsiCodePage(std::string_view text);
// The UTF-8 bytes of the text, unchanged, as a byte string.
std::string Utf8BytesAsAnsi(std::string_view text);
// DecodeUtf8OrAnsi(bytes) comes from dfe/text/unicode.h.
std::string BytesToText(std::string_view bytes, bool isUtf8);
std::string TextToAnsiBytes(std::string_view text);
std::string AnsiBytesToText(std::string_view bytes);

// Code pages understood: 0 and 1252 (Windows-1252), 65001 (UTF-8), 28591 (Latin-1), 20127 (ASCII).
// Characters a page lacks become "?"; invalid UTF-8 read as 65001 becomes U+FFFD. Any other page
// raises EOrvDFeException.
std::string TextToCodePage(std::string_view text, int codePage);
std::string CodePageToText(std::string_view bytes, int codePage);
std::string ConvertCodePage(std::string_view bytes, int targetPage, int sourcePage);
char ByteToAnsiChar(std::uint8_t value);

// ---- Outside text in messages ----

// The most of a reply (or any outside text) an error text, a memo line or a log line carries.
inline constexpr std::size_t kTamanhoMaximoTrecho = 1000;
// A short, printable excerpt: at most maxBytes of the text cut at a character boundary (text that
// is not UTF-8 read as Windows-1252), every control character (CR and LF among them) a blank, and
// "... (N bytes)" after a cut one.
std::string ReplyExcerpt(std::string_view text, std::size_t maxBytes = kTamanhoMaximoTrecho);
// At most maxBytes of the text cut at a character boundary, "... (N bytes)" after a cut one;
// nothing else changed.
std::string BoundedText(std::string_view text, std::size_t maxBytes);
// The text with CR LF, CR and LF each made " | " and other control characters blanks, then cut
// like ReplyExcerpt: one line of a log or a memo.
std::string SingleLine(std::string_view text, std::size_t maxBytes);

// ---- Length, cutting and padding ----

std::size_t TextLength(std::string_view text);
std::string LeftText(std::string_view text, std::ptrdiff_t count);
std::string RightText(std::string_view text, std::ptrdiff_t count);

// A shorter text is filled up to the width; a longer one keeps its first width characters.
std::string FitWidthFillRight(std::string_view text, int width, char32_t fill = U' ');
std::string FitWidthFillLeft(std::string_view text, int width, char32_t fill = U' ');
// Half the missing room in front, the odd character behind.
std::string FitWidthCentre(std::string_view text, int width, char32_t fill = U' ');
std::string FitBytesFillRight(std::string_view bytes, int width, char fill = ' ');
std::string FitBytesFillLeft(std::string_view bytes, int width, char fill = ' ');
std::string FitBytesCentre(std::string_view bytes, int width, char fill = ' ');

// Widens every separator into a run of fill characters so that the text reaches the width (later
// runs take the remainder); a text without separator is filled on the right.
std::string JustifyAtSeparators(std::string_view text, int width, char32_t separator, char32_t fill,
                                bool trim);

std::string ZeroFillText(std::string_view text, int width);
// A negative number is filled in front of its sign: (-5, 4) gives "00-5".
std::string ZeroFillNumber(std::int64_t value, int width);
std::string ZeroFillInteger(std::int64_t value, int width);

std::string BlankString(int count);
std::string HyphenString(int count);
std::string EqualsSignString(int count);

// ---- Filters and tests ----

// Characters of Latin-1 (code points 0-255); anything above never belongs to a set.
using CharSet = std::bitset<256>;
// The set of the characters of a UTF-8 text ("0123456789-", "çÇ").
CharSet MakeCharSet(std::string_view characters);

// Letters are ASCII A-Z and a-z only.
std::string KeepDigits(std::string_view text);
std::string StripNonDigits(std::string_view text);
std::string KeepLetters(std::string_view text);
std::string KeepLettersAndDigits(std::string_view text);
std::string KeepCharsInSet(std::string_view text, const CharSet& set);
// Without blank, "(", ")", ",", "-", "." and "/".
std::string RemoveNumberPunctuation(std::string_view text);

bool IsDigitChar(char32_t c);
bool IsLetterChar(char32_t c);
bool IsLetterOrDigitChar(char32_t c);
bool IsHexDigitChar(char32_t c);
bool IsBinaryDigitChar(char32_t c);
bool IsBase64Char(char32_t c);

// False for an empty text.
bool IsAllDigits(std::string_view text);
// True for an empty text.
bool IsAllLetters(std::string_view text);
bool IsAllLettersOrDigits(std::string_view text);
bool IsAllHexDigits(std::string_view text);
bool IsAllBinaryDigits(std::string_view text);
// Length a positive multiple of 4, at most two "=" at the end, Base64 characters before them.
bool IsBase64Text(std::string_view text);
// Standard Base64 with padding, no line breaks.
std::string EncodeBase64(std::string_view bytes);
// Standard Base64; blanks and line breaks are skipped; raises EOrvDFeException
// "Base64 inválido" for any other character outside the alphabet.
std::string DecodeBase64(std::string_view text);
// Two upper-case hexadecimal digits per byte.
std::string BytesToHexUpper(std::string_view bytes);

bool TextIsEmpty(std::string_view text);
bool TextIsNotEmpty(std::string_view text);
bool TextHasLength(std::string_view text, std::size_t length);
bool IntIsZero(std::int64_t value);
bool IntIsNonZero(std::int64_t value);
bool FloatIsZero(double value);
bool FloatIsNonZero(double value);
// Case-sensitive.
bool TextInList(std::string_view text, const std::vector<std::string>& list);

// ---- Search, split and edit ----

// The text between the first start marker and the first end marker after it (markers included
// with keepMarkers); empty when either marker is missing.
std::string TextBetweenMarkers(std::string_view text, std::string_view startMarker,
                               std::string_view endMarker, bool keepMarkers = false);
std::size_t LastPosOf(std::string_view pattern, std::string_view text);
// Overlapping hits count ("aa" twice in "aaa"); 0 for an empty pattern.
std::size_t CountOccurrences(std::string_view text, std::string_view pattern);
// Byte positions (1-based, 0 = none).
std::size_t PosOfNthOccurrence(std::string_view pattern, std::string_view bytes, int n);
std::size_t BytePosFrom(std::string_view pattern, std::string_view bytes, std::size_t start);

enum ReplaceFlags : unsigned {
  rfReplaceAll = 1,  // every occurrence, else only the first
  rfIgnoreCase = 2,  // ASCII and Latin-1 letters ("ação" matches "AÇÃO")
};
// Hits do not overlap; an empty pattern finds nothing. Built in a single allocation.
std::string ReplaceOccurrences(std::string_view text, std::string_view pattern,
                               std::string_view replacement, unsigned flags);
std::string RemoveAllOccurrences(std::string_view pattern, std::string_view text);
// Every occurrence of every pattern removed, the longest patterns first.
std::string RemoveByteStrings(std::string_view bytes, const std::vector<std::string>& patterns);
// One trailing occurrence of the ending removed; an empty ending means CR LF.
std::string StripTrailingText(std::string_view text, std::string_view ending = {});
// Leading "0" removed, the last character always kept ("000" gives "0").
std::string StripLeadingZeros(std::string_view text);
// Trimmed, runs of blanks reduced to one.
std::string CollapseBlanks(std::string_view text);
std::string TextOrDefault(std::string_view text, std::string_view defaultText, bool trim);
// CR LF and lone CR become LF, then LF becomes the break text (unless that is LF); a text that is
// blank after trimming comes back unchanged.
std::string NormalizeLineBreaks(std::string_view text, std::string_view breakText);
// The first character of the list (empty = ";,|") found in the text; a blank when none is.
char32_t FirstListedDelimiter(std::string_view text, std::string_view delimiters = {});

// Appends the items to the target and returns their number. Only the delimiter splits; an item
// starting with the quote character runs to the closing quote (a doubled quote inside stands for
// one), may hold delimiters and loses its quotes. A trailing delimiter adds an empty item; an empty
// text adds nothing.
int SplitDelimited(std::string_view text, char32_t delimiter, std::vector<std::string>& target,
                   char32_t quote = U'"');
std::vector<std::string> SplitToArray(char32_t delimiter, std::string_view text);
// Clears the target, then splits as SplitDelimited, skipping the characters 1-32 after each
// delimiter.
void SplitQuoted(std::string_view text, std::vector<std::string>& target, char32_t quote = U'"',
                 char32_t delimiter = U',');
// The list reads "|item|item|"; an item not closed by a pipe never matches, empty items are
// skipped.
bool StartsWithListedItem(std::string_view text, std::string_view list);

// The lines of a text split at CR LF, LF or lone CR, as a line list reads them: a final line break
// starts no further line. The views point into the text.
std::vector<std::string_view> SplitLines(std::string_view text);
// Lines of at most width bytes, each ended by LF and with pad filled with blanks to the width; a
// line break of the text ends a line; lineLimit > 0 keeps only that many lines. A width below 1
// leaves the text as it is.
std::string WrapBytesToWidth(std::string_view bytes, int width, int lineLimit = 0,
                             bool pad = false);
// Lines of at most width characters, cut preferably just after a break character and joined by
// CR LF; a line break of the text ends a line. A width below 1 leaves the text as it is.
std::string WrapTextAtBreaks(std::string_view text, int width, const CharSet& breaks);

// ---- Accents ----

// One Windows-1252 byte without its accent (bytes below 192 unchanged).
std::uint8_t AccentFreeChar(std::uint8_t value);
// Only printable ASCII, LF, CR and backspace remain; everything else becomes a blank.
std::string RemoveAccents(std::string_view text);

// ---- Numbers ----

// Formatted with the mask (empty = general format), no grouping, the given decimal character.
std::string FormatFloatWithSeparator(char decimalChar, std::string_view mask, double value);
// Comma decimal, point thousands; an empty mask means ",0.00".
std::string FormatFloatComma(double value, std::string_view mask = {});
// "0" for no places; else an optional "," (grouping), "0." and the zeros.
std::string DecimalFormatMask(int places, bool grouping);
// Accepts a point or a comma as decimal separator; every separator but the last is dropped
// ("1.234,56" and "1,234.56" give 1234.56, "1.234" gives 1.234). Raises EConvertError.
double ParseDecimalText(std::string_view text);
double ParseDecimalTextOrDefault(std::string_view text, double defaultValue);
// "12345" with 2 gives 123.45. Raises EConvertError.
double ImpliedDecimalsToFloat(std::string_view digits, int places);
// The integer text of value x 10^abs(places), rounded half away from zero.
std::string FloatToImpliedDecimals(int places, double value);

// Empty for a code that is not all digits (after trimming and filling to 12 digits).
std::string Ean13CheckDigit(std::string_view code);
bool Ean13HasValidDigit(std::string_view code);
bool EAN13IsValid(std::string_view code);

// IBGE state codes; 90 and 91 also give "DF". Empty / 0 for anything unknown (case-sensitive).
std::string StateCodeToAbbrev(int code);
// The same for the 27 states only: empty for the extra codes of the table.
std::string CodigoUFToSigla(int code);
int StateAbbrevToCode(std::string_view abbreviation);

// "#65,#66"; back: comma-separated tokens, "#" + 0..255 a byte, any other token literal.
std::string BytesToCharCodes(std::string_view bytes);
std::string CharCodesToBytes(std::string_view text);

// ---- Named properties ----

// Implemented by objects whose settings can be set by name from a text.
class PublishedProperties {
 public:
  virtual ~PublishedProperties() = default;
  // False when the object has no property of that name.
  virtual bool SetPublishedProperty(std::string_view name, std::string_view value) = 0;
};

// Sets the property when the object implements PublishedProperties; does nothing otherwise.
template <class T>
void SetPublishedPropertyIfPresent(T* object, std::string_view name, std::string_view value) {
  if constexpr (std::is_polymorphic_v<T>) {
    if (auto* target = dynamic_cast<PublishedProperties*>(object))
      target->SetPublishedProperty(name, value);
  }
}

}  // namespace orv
