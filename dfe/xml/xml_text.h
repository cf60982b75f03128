#pragma once

// XML handled as plain text: entity escaping and unescaping, the XML declaration, UTF-8
// detection, the content of an element found by its tag name and markup removal. Nothing here
// builds a tree.
//
// Texts are UTF-8 and a UTF-8 document's bytes are the text itself: nothing here carries UTF-8
// bytes in any other form. Byte strings that are not valid UTF-8 are read as Windows-1252.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Encoding (decode false): "&", "<", ">", the double quote and the apostrophe become "&amp;",
// "&lt;", "&gt;", "&quot;" and "&#39;"; utf8 is ignored. Decoding: the bytes are read as UTF-8
// when utf8 is set (as Windows-1252 when they are not valid UTF-8), else as Windows-1252, and the
// references of the reply list ("&lt;", "&amp;", "&#39;", "&aacute;" ...) are decoded once each.
// Both directions give UTF-8 text.
std::string ConvertXmlEntities(std::string_view bytes, bool decode, bool utf8);

// Every occurrence of the entity replaced by the character (a UTF-8 text).
std::string ReplaceEntityIfPresent(std::string_view text, std::string_view entity,
                                   std::string_view character);

// One left-to-right pass over named ("&eacute;"), decimal ("&#233;") and hexadecimal ("&#xE9;")
// references, which need their ";". Unknown names, invalid numbers and code points outside
// Unicode (0, surrogates, above U+10FFFF) stay as written; "&nbsp;" gives a plain blank.
std::string DecodeHtmlEntities(std::string_view text);

// The character of a named entity ("&amp;" gives "&"); any other text comes back unchanged.
std::string HtmlEntityToText(std::string_view entity);

// Attribute values: a CDATA section loses its "<![CDATA[" and "]]>" and is not decoded; otherwise
// "&lt;", "&gt;", "&quot;", "&apos;", "&amp;" and numeric references are decoded once each. A
// hexadecimal reference ("&#xE9;", one code point) runs to its ";" or to the end of the text, and
// its digits stand in its place when they name no character; other invalid references stay as
// written. The result is trimmed.
std::string DecodeXmlAttributeText(std::string_view text);

// Printable ASCII that the field text filter leaves as it is: no XML special character, no run of
// blanks, no blank at either end.
bool IsPlainXmlText(std::string_view text);

// The field text filter of the XML generators: accents removed (when asked), else the text
// narrowed to Windows-1252 (a character it lacks becomes "?"; bytes that are not UTF-8 are read as
// Windows-1252), control characters that XML forbids made blanks, escaped (unless escape is false,
// for texts that a document escapes on output), blank pairs collapsed (when asked), line breaks
// replaced by lineBreak (when asked), trimmed.
std::string PrepareXmlText(bool collapseBlanks, std::string_view text, bool removeAccents,
                           std::string_view lineBreak, bool normalizeBreaks, bool escape = true);

// True when the first 50 characters, lower-cased, hold "encoding" with "utf-8" after it.
bool DeclaresUtf8Encoding(std::string_view xml);

// True when the text begins with the UTF-8 byte order mark.
bool StartsWithUtf8Bom(std::string_view text);

// From the first "<?" to the first "?>" after it, both included; empty when either is missing.
std::string FindXmlDeclaration(std::string_view xml);

// Without the declaration found by FindXmlDeclaration: its first occurrence, or every occurrence
// of the same text with all.
std::string RemoveXmlDeclaration(std::string_view xml, bool all);

// The declaration put in front when it is one ("<?" ... "?>") and the text has none.
std::string PrependXmlDeclaration(std::string_view xml, std::string_view declaration);

// Unchanged when the text declares UTF-8. Otherwise the UTF-8 declaration followed by the text
// without a declaration of its own.
std::string EnsureUtf8XmlDeclaration(std::string_view xml);

// When the text declares UTF-8: its first declaration removed (bytes that are not valid UTF-8 read
// as Windows-1252); otherwise unchanged.
std::string DecodeUtf8Xml(std::string_view xml);

// The content of the first element named tag: from its start tag ("<tag" followed by a blank or
// ">", attributes allowed; a self-closing element is never found) to the first "</tag>" after
// it, with both tags when withTags. ignoreCase compares ASCII letters without case; tryPrefix
// also finds a start tag "<prefix:tag" closed by "</prefix:tag>" when the plain name is absent.
// Empty when not found.
std::string ExtractTagContent(std::string_view xml, std::string_view tag, bool withTags,
                              bool ignoreCase, bool tryPrefix);

// ExtractTagContent without the tags and with the prefix retry.
std::string ExtractTagContentAnyPrefix(std::string_view xml, std::string_view tag, bool ignoreCase);

// The first name, in order, whose ExtractTagContent is not blank: that content trimmed.
std::string ExtractFirstTagContent(const std::vector<std::string>& tags, std::string_view xml,
                                   bool ignoreCase, bool tryPrefix, bool withTags);

struct MarkupTag {
  std::size_t position = 0;  // 1-based byte position of its "<"; 0 when there is no tag
  std::string tag;           // from "<" to ">", lower-cased
};

// The next tag at or after the 1-based byte position start: the last "<" before the first ">"
// that follows the first "<" from there.
MarkupTag FindNextMarkupTag(std::string_view bytes, std::size_t start);

// The text without any "<...>" tag.
std::string StripMarkupTags(std::string_view text);

// The element with its namespace declaration: as it stands when written "<name xmlns...", else
// the content of the first element of that name (any case, any prefix) wrapped in
// <name xmlns="uri">; empty when absent. The text's XML declaration is kept in front.
std::string ExtractElementWithNamespace(std::string_view xml, std::string_view name,
                                        std::string_view namespaceUri);

}  // namespace orv
