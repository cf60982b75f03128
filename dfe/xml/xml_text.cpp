#include "dfe/xml/xml_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {
namespace {

constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

struct EntityText {
  std::string_view entity;
  std::string_view text;
};

// Named entities of element texts; "&apos;" is there because XML itself defines it.
constexpr std::array<EntityText, 59> kHtmlEntities = {{
    {"&nbsp;", " "},   {"&amp;", "&"},    {"&lt;", "<"},     {"&gt;", ">"},     {"&quot;", "\""},
    {"&#39;", "'"},    {"&apos;", "'"},   {"&cent;", "¢"},   {"&pound;", "£"},  {"&yen;", "¥"},
    {"&euro;", "€"},   {"&copy;", "©"},   {"&reg;", "®"},    {"&Agrave;", "À"}, {"&Aacute;", "Á"},
    {"&Acirc;", "Â"},  {"&Atilde;", "Ã"}, {"&Auml;", "Ä"},   {"&Ccedil;", "Ç"}, {"&Egrave;", "È"},
    {"&Eacute;", "É"}, {"&Ecirc;", "Ê"},  {"&Euml;", "Ë"},   {"&Igrave;", "Ì"}, {"&Iacute;", "Í"},
    {"&Icirc;", "Î"},  {"&Iuml;", "Ï"},   {"&Ograve;", "Ò"}, {"&Oacute;", "Ó"}, {"&Ocirc;", "Ô"},
    {"&Otilde;", "Õ"}, {"&Ouml;", "Ö"},   {"&Ugrave;", "Ù"}, {"&Uacute;", "Ú"}, {"&Ucirc;", "Û"},
    {"&Uuml;", "Ü"},   {"&agrave;", "à"}, {"&aacute;", "á"}, {"&acirc;", "â"},  {"&atilde;", "ã"},
    {"&auml;", "ä"},   {"&ccedil;", "ç"}, {"&egrave;", "è"}, {"&eacute;", "é"}, {"&ecirc;", "ê"},
    {"&euml;", "ë"},   {"&igrave;", "ì"}, {"&iacute;", "í"}, {"&icirc;", "î"},  {"&iuml;", "ï"},
    {"&ograve;", "ò"}, {"&oacute;", "ó"}, {"&ocirc;", "ô"},  {"&otilde;", "õ"}, {"&ouml;", "ö"},
    {"&ugrave;", "ù"}, {"&uacute;", "ú"}, {"&ucirc;", "û"},  {"&uuml;", "ü"},
}};

// References decoded in web-service replies.
constexpr std::array<EntityText, 33> kReplyEntities = {{
    {"&lt;", "<"},     {"&gt;", ">"},     {"&quot;", "\""},  {"&#39;", "'"},    {"&#45;", "-"},
    {"&aacute;", "á"}, {"&Aacute;", "Á"}, {"&acirc;", "â"},  {"&Acirc;", "Â"},  {"&atilde;", "ã"},
    {"&Atilde;", "Ã"}, {"&agrave;", "à"}, {"&Agrave;", "À"}, {"&eacute;", "é"}, {"&Eacute;", "É"},
    {"&ecirc;", "ê"},  {"&Ecirc;", "Ê"},  {"&iacute;", "í"}, {"&Iacute;", "Í"}, {"&oacute;", "ó"},
    {"&Oacute;", "Ó"}, {"&otilde;", "õ"}, {"&Otilde;", "Õ"}, {"&ocirc;", "ô"},  {"&Ocirc;", "Ô"},
    {"&uacute;", "ú"}, {"&Uacute;", "Ú"}, {"&uuml;", "ü"},   {"&Uuml;", "Ü"},   {"&ccedil;", "ç"},
    {"&Ccedil;", "Ç"}, {"&apos;", "'"},   {"&amp;", "&"},
}};

// The five characters of attribute values.
constexpr std::array<EntityText, 5> kAttributeEntities = {{
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&apos;", "'"},
    {"&amp;", "&"},
}};

template <std::size_t N>
std::optional<std::string_view> LookUp(const std::array<EntityText, N>& table,
                                       std::string_view entity) {
  // No name of the tables is longer ("&Agrave;").
  if (entity.size() > 8) return std::nullopt;
  for (const auto& row : table)
    if (row.entity == entity) return row.text;
  return std::nullopt;
}

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// The code point written by the digits, when they are all digits of the base and name a Unicode
// scalar value other than 0.
std::optional<char32_t> ParseCodePoint(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  char32_t value = 0;
  for (char c : digits) {
    const int d = DigitValue(c, base);
    if (d < 0) return std::nullopt;
    value = value * static_cast<char32_t>(base) + static_cast<char32_t>(d);
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

// The character of "&#NNN;" or "&#xHHH;".
std::optional<std::string> DecodeNumericReference(std::string_view ref) {
  if (ref.size() < 4 || ref[1] != '#') return std::nullopt;
  const bool hex = ref[2] == 'x' || ref[2] == 'X';
  const std::size_t first = hex ? 3 : 2;
  const auto cp = ParseCodePoint(ref.substr(first, ref.size() - first - 1), hex ? 16 : 10);
  if (!cp) return std::nullopt;
  std::string out;
  AppendUtf8(out, *cp);
  return out;
}

// A decoded reference: its text and how many characters of the input it stood for.
struct Decoded {
  std::string text;
  std::size_t length;
};

// One left-to-right pass: decodeOne is offered the text from each "&" on, with the offset of the
// next ";" in it (npos when none); what it does not decode stays, and scanning resumes right after
// that "&" so that a later reference is still seen. The ";" is searched once for all the "&"
// before it, so a text of many "&" and no ";" takes linear time.
template <class Decoder>
std::string DecodeReferences(std::string_view text, Decoder&& decodeOne) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  std::size_t semi = std::string_view::npos;  // the first ";" at or after the last "&" seen
  bool searched = false;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    if (!searched || (semi != std::string_view::npos && semi < amp)) {
      semi = text.find(';', amp);
      searched = true;
    }
    const std::size_t semiInRest = semi == std::string_view::npos ? semi : semi - amp;
    if (std::optional<Decoded> decoded = decodeOne(text.substr(amp), semiInRest)) {
      out.append(decoded->text);
      i = amp + decoded->length;
      continue;
    }
    out.push_back('&');
    i = amp + 1;
  }
  return out;
}

// The reference from "&" to the ";" at `semi` handed to decodeRef, which gives the character(s).
template <class RefDecoder>
std::optional<Decoded> UpToSemicolon(std::string_view rest, std::size_t semi,
                                     RefDecoder&& decodeRef) {
  if (semi == std::string_view::npos) return std::nullopt;
  std::optional<std::string> text = decodeRef(rest.substr(0, semi + 1));
  if (!text) return std::nullopt;
  return Decoded{std::move(*text), semi + 1};
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\'':
        out.append("&#39;");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

bool IsXmlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.';
}

bool SameAt(std::string_view text, std::size_t pos, std::string_view what, bool ignoreCase) {
  if (pos > text.size() || text.size() - pos < what.size()) return false;
  const std::string_view part = text.substr(pos, what.size());
  return ignoreCase ? SameTextAscii(part, what) : part == what;
}

// Index of the ">" ending the start tag whose name ends at pos; quoted attribute values may hold
// ">". npos when the tag is not closed.
std::size_t StartTagEnd(std::string_view xml, std::size_t pos) {
  char quote = 0;
  for (; pos < xml.size(); ++pos) {
    const char c = xml[pos];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return pos;
    }
  }
  return std::string_view::npos;
}

struct ElementSpan {
  std::size_t begin;         // "<" of the start tag
  std::size_t contentBegin;  // after its ">"
  std::size_t contentEnd;    // "<" of the closing tag
  std::size_t end;           // after the closing ">"
};

// The first "</" + qualified name + optional blanks + ">" at or after pos.
std::optional<std::pair<std::size_t, std::size_t>> FindClosingTag(std::string_view xml,
                                                                  std::size_t pos,
                                                                  std::string_view prefix,
                                                                  std::string_view tag,
                                                                  bool ignoreCase) {
  for (std::size_t lt = xml.find("</", pos); lt != std::string_view::npos;
       lt = xml.find("</", lt + 1)) {
    std::size_t p = lt + 2;
    if (!prefix.empty()) {
      if (!SameAt(xml, p, prefix, ignoreCase) || !SameAt(xml, p + prefix.size(), ":", false))
        continue;
      p += prefix.size() + 1;
    }
    if (!SameAt(xml, p, tag, ignoreCase)) continue;
    p += tag.size();
    while (p < xml.size() && IsXmlBlank(xml[p])) ++p;
    if (p < xml.size() && xml[p] == '>') return std::make_pair(lt, p + 1);
  }
  return std::nullopt;
}

// The first start tag of the name (with some prefix when prefixed) that is not self-closing, and
// the first closing tag of the same qualified name after it.
std::optional<ElementSpan> FindElement(std::string_view xml, std::string_view tag, bool ignoreCase,
                                       bool prefixed) {
  for (std::size_t lt = xml.find('<'); lt != std::string_view::npos; lt = xml.find('<', lt + 1)) {
    std::size_t p = lt + 1;
    std::string_view prefix;
    if (prefixed) {
      std::size_t q = p;
      while (q < xml.size() && IsNameChar(xml[q])) ++q;
      if (q == p || q >= xml.size() || xml[q] != ':') continue;
      prefix = xml.substr(p, q - p);
      p = q + 1;
    }
    if (!SameAt(xml, p, tag, ignoreCase)) continue;
    p += tag.size();
    if (p >= xml.size()) return std::nullopt;
    if (xml[p] != '>' && xml[p] != '/' && !IsXmlBlank(xml[p])) continue;
    const std::size_t gt = StartTagEnd(xml, p);
    if (gt == std::string_view::npos) return std::nullopt;
    if (xml[gt - 1] == '/') continue;  // an empty element has no content to give
    const auto closing = FindClosingTag(xml, gt + 1, prefix, tag, ignoreCase);
    if (!closing) return std::nullopt;
    return ElementSpan{lt, gt + 1, closing->first, closing->second};
  }
  return std::nullopt;
}

// Leading blanks and an "<?xml ...?>" declaration at the start of the text, when there is one.
std::size_t LeadingDeclarationEnd(std::string_view xml) {
  std::size_t p = 0;
  while (p < xml.size() && IsXmlBlank(xml[p])) ++p;
  if (!SameAt(xml, p, "<?xml", false) || p + 5 >= xml.size()) return 0;
  if (!IsXmlBlank(xml[p + 5]) && xml[p + 5] != '?') return 0;
  const std::size_t close = xml.find("?>", p + 5);
  return close == std::string_view::npos ? 0 : close + 2;
}

}  // namespace

std::string ConvertXmlEntities(std::string_view bytes, bool decode, bool utf8) {
  if (!decode) return EscapeXml(DecodeUtf8OrAnsi(bytes));
  return DecodeReferences(BytesToText(bytes, utf8), [](std::string_view rest, std::size_t semi) {
    return UpToSemicolon(rest, semi, [](std::string_view ref) -> std::optional<std::string> {
      if (auto named = LookUp(kReplyEntities, ref)) return std::string(*named);
      return std::nullopt;
    });
  });
}

std::string ReplaceEntityIfPresent(std::string_view text, std::string_view entity,
                                   std::string_view character) {
  return ReplaceOccurrences(text, entity, character, rfReplaceAll);
}

std::string DecodeHtmlEntities(std::string_view text) {
  return DecodeReferences(text, [](std::string_view rest, std::size_t semi) {
    return UpToSemicolon(rest, semi, [](std::string_view ref) -> std::optional<std::string> {
      if (ref.size() > 2 && ref[1] == '#') return DecodeNumericReference(ref);
      if (auto named = LookUp(kHtmlEntities, ref)) return std::string(*named);
      return std::nullopt;
    });
  });
}

std::string HtmlEntityToText(std::string_view entity) {
  return std::string(LookUp(kHtmlEntities, entity).value_or(entity));
}

std::string DecodeXmlAttributeText(std::string_view text) {
  constexpr std::string_view kCdataStart = "<![CDATA[";
  constexpr std::string_view kCdataEnd = "]]>";
  if (text.find(kCdataStart) != std::string_view::npos) {
    const std::string inner = ReplaceOccurrences(text, kCdataStart, "", 0);
    return Trim(ReplaceOccurrences(inner, kCdataEnd, "", 0));
  }
  return Trim(
      DecodeReferences(text, [](std::string_view rest, std::size_t semi) -> std::optional<Decoded> {
        // A hexadecimal reference runs to its ";" or to the end of the text; digits that name no
        // character take its place themselves.
        if (SameAt(rest, 0, "&#x", true)) {
          const std::string_view digits =
              rest.substr(3, semi == std::string_view::npos ? semi : semi - 3);
          std::string character;
          if (const auto cp = ParseCodePoint(digits, 16)) AppendUtf8(character, *cp);
          return Decoded{character.empty() ? std::string(digits) : character,
                         semi == std::string_view::npos ? rest.size() : semi + 1};
        }
        return UpToSemicolon(rest, semi, [](std::string_view ref) -> std::optional<std::string> {
          if (ref.size() > 2 && ref[1] == '#') return DecodeNumericReference(ref);
          if (auto named = LookUp(kAttributeEntities, ref)) return std::string(*named);
          return std::nullopt;
        });
      }));
}

bool IsPlainXmlText(std::string_view text) {
  // Printable ASCII but the five XML special characters; the blank is judged apart.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = '!'; c <= '~'; ++c) plain[static_cast<std::size_t>(c)] = true;
    for (const char c : {'&', '<', '>', '"', '\''}) plain[static_cast<unsigned char>(c)] = false;
    return plain;
  }();
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ') {
      if (blank) return false;
      blank = true;
    } else if (kPlain[static_cast<unsigned char>(c)]) {
      blank = false;
    } else {
      return false;
    }
  }
  return true;
}

std::string PrepareXmlText(bool collapseBlanks, std::string_view text, bool removeAccents,
                           std::string_view lineBreak, bool normalizeBreaks, bool escape) {
  if (IsPlainXmlText(text)) return std::string(text);
  // Narrowed to Windows-1252: a character it lacks becomes "?" (after accent removal there is
  // nothing left to narrow). Bytes that are not UTF-8 are read as Windows-1252.
  std::string s = removeAccents ? RemoveAccents(text) : FitToAnsiCodePage(DecodeUtf8OrAnsi(text));
  // Control characters other than tab and line breaks would make the document ill-formed.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
  if (escape) s = EscapeXml(s);
  if (collapseBlanks)
    while (s.find("  ") != std::string::npos) s = ReplaceOccurrences(s, "  ", " ", rfReplaceAll);
  if (normalizeBreaks) s = NormalizeLineBreaks(s, lineBreak);
  return Trim(s);
}

bool DeclaresUtf8Encoding(std::string_view xml) {
  const std::string head = LowerAscii(Copy(xml, 1, 50));
  const std::size_t encoding = head.find("encoding");
  const std::size_t utf8 = head.find("utf-8");
  return encoding != std::string::npos && utf8 != std::string::npos && utf8 > encoding;
}

bool StartsWithUtf8Bom(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF");
}

std::string FindXmlDeclaration(std::string_view xml) {
  const std::size_t start = xml.find("<?");
  if (start == std::string_view::npos) return {};
  const std::size_t end = xml.find("?>", start + 2);
  if (end == std::string_view::npos) return {};
  return std::string(xml.substr(start, end + 2 - start));
}

std::string RemoveXmlDeclaration(std::string_view xml, bool all) {
  const std::string declaration = FindXmlDeclaration(xml);
  if (declaration.empty()) return std::string(xml);
  return ReplaceOccurrences(xml, declaration, "", all ? rfReplaceAll : 0U);
}

std::string PrependXmlDeclaration(std::string_view xml, std::string_view declaration) {
  const bool isDeclaration =
      declaration.size() >= 4 && declaration.starts_with("<?") && declaration.ends_with("?>");
  if (!isDeclaration || !FindXmlDeclaration(xml).empty()) return std::string(xml);
  std::string out(declaration);
  out.append(xml);
  return out;
}

std::string EnsureUtf8XmlDeclaration(std::string_view xml) {
  if (DeclaresUtf8Encoding(xml)) return std::string(xml);
  // A declaration of another encoding (or none) would make a second one: it gives way.
  std::string out(kUtf8Declaration);
  out.append(xml.substr(LeadingDeclarationEnd(xml)));
  return out;
}

std::string DecodeUtf8Xml(std::string_view xml) {
  if (!DeclaresUtf8Encoding(xml)) return std::string(xml);
  return RemoveXmlDeclaration(DecodeUtf8OrAnsi(xml), false);
}

std::string ExtractTagContent(std::string_view xml, std::string_view tag, bool withTags,
                              bool ignoreCase, bool tryPrefix) {
  if (tag.empty()) return {};
  auto element = FindElement(xml, tag, ignoreCase, false);
  if (!element && tryPrefix) element = FindElement(xml, tag, ignoreCase, true);
  if (!element) return {};
  if (withTags) return std::string(xml.substr(element->begin, element->end - element->begin));
  return std::string(
      xml.substr(element->contentBegin, element->contentEnd - element->contentBegin));
}

std::string ExtractTagContentAnyPrefix(std::string_view xml, std::string_view tag,
                                       bool ignoreCase) {
  return ExtractTagContent(xml, tag, false, ignoreCase, true);
}

std::string ExtractFirstTagContent(const std::vector<std::string>& tags, std::string_view xml,
                                   bool ignoreCase, bool tryPrefix, bool withTags) {
  for (const std::string& tag : tags) {
    std::string content = Trim(ExtractTagContent(xml, tag, withTags, ignoreCase, tryPrefix));
    if (!content.empty()) return content;
  }
  return {};
}

MarkupTag FindNextMarkupTag(std::string_view bytes, std::size_t start) {
  const std::size_t from = start < 1 ? 0 : start - 1;
  const std::size_t lt = bytes.find('<', from);
  if (lt == std::string_view::npos) return {};
  const std::size_t gt = bytes.find('>', lt + 1);
  if (gt == std::string_view::npos) return {};
  const std::size_t begin = bytes.rfind('<', gt);
  return MarkupTag{begin + 1, LowerAscii(bytes.substr(begin, gt + 1 - begin))};
}

std::string StripMarkupTags(std::string_view text) {
  // '<' and '>' are ASCII, so UTF-8 text is cut as it stands and keeps every character.
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 1;
  for (MarkupTag tag = FindNextMarkupTag(text, pos); tag.position != 0;
       tag = FindNextMarkupTag(text, pos)) {
    out.append(text.substr(pos - 1, tag.position - pos));
    pos = tag.position + tag.tag.size();
  }
  out.append(text.substr(pos - 1));
  return out;
}

std::string ExtractElementWithNamespace(std::string_view xml, std::string_view name,
                                        std::string_view namespaceUri) {
  const std::string declaration = FindXmlDeclaration(xml);
  const std::string opening = Concat({"<", name, " xmlns"});
  const std::string closing = Concat({"</", name, ">"});
  std::string element;
  if (const std::size_t start = xml.find(opening); start != std::string_view::npos) {
    const std::size_t end = xml.find(closing, start);
    if (end != std::string_view::npos) element = xml.substr(start, end + closing.size() - start);
  } else {
    const std::string content = ExtractTagContent(xml, name, false, true, true);
    if (!content.empty())
      element = Concat({"<", name, " xmlns=\"", namespaceUri, "\">", content, closing});
  }
  return element.empty() ? element : Concat({declaration, element});
}

}  // namespace orv
