#pragma once

// Parsing with libxml2 the one way this layer does it: from memory only (the parser never opens a
// file, which it would unpack when compressed), a parser context of its own for each call, never
// the network, a DOCTYPE refused before its subset is read (so no DTD is loaded and no entity
// declared), and what libxml2 reports during the call collected for the caller instead of going
// to the thread's global handlers.
//
// Markup that libxml2 would take quadratic time or huge memory for is refused before parsing:
// more than kMaxAttributesPerTag attributes (and namespace declarations) in one tag, or more than
// kMaxTags tags in the document.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orv::libxml {

inline constexpr std::size_t kMaxAttributesPerTag = 256;
inline constexpr std::size_t kMaxTags = 2'000'000;

// Initialises the library once for the process (thread-safe).
void EnsureInitialised();

// Why the markup goes beyond the bounds above; empty when it does not. One pass over the bytes.
std::string CheckMarkupBounds(std::string_view bytes);

// What libxml2 reported during one call: the last error, or the last warning while no error came.
class ErrorCapture {
 public:
  // Called from inside libxml2: never throws (without memory the message is left out).
  void Add(const xmlError& error) noexcept;
  // A document refused before parsing, with the reason.
  void Refuse(std::string reason);

  bool Any() const { return FAny; }
  // An error (not only warnings) was reported.
  bool AnyError() const { return FAny && FIsError; }
  int Code() const { return FCode; }
  // Without trailing blanks and line breaks.
  const std::string& Message() const { return FMessage; }
  // text + " --> " + code + " - " + message (without " - " when libxml2 gave no message);
  // text + " --> " + reason for a refused document; the text alone when nothing was reported.
  std::string Detail(std::string text) const;

 private:
  bool FAny = false;
  bool FIsError = false;
  bool FRefused = false;
  int FCode = 0;
  std::string FMessage;
};

// Structured error handler whose user data is an ErrorCapture (the error's constness differs
// between libxml2 versions, hence the template).
template <class Error>
void ReceiveError(void* capture, Error* error) noexcept {
  if (error != nullptr) static_cast<ErrorCapture*>(capture)->Add(*error);
}

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

struct ParseResult {
  DocPtr doc;                  // null when the parse failed or was refused
  bool contextFailed = false;  // no parser context could be made (no memory)
  bool doctype = false;        // refused: the document declares a DOCTYPE
  ErrorCapture errors;         // what libxml2 reported during the parse, or why it was refused
};

// `options` are libxml2 parser options for this call: XML_PARSE_NONET is always added and the
// options that load DTDs or substitute entities are always taken out. Bytes beyond what libxml2
// takes (INT_MAX) give no document and no error.
ParseResult ParseMemory(std::string_view bytes, int options);

// Why the bytes are not one well-formed XML document whose every prefix is declared (libxml2
// reads an undeclared prefix with an error but still gives a tree); empty when they are.
std::string WellFormedError(std::string_view bytes);

}  // namespace orv::libxml
