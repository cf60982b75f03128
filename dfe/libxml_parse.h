#pragma once

// Parsing with libxml2 the one way this layer does it: a parser context of its own for each call,
// never the network, a DOCTYPE refused before its subset is read (so no DTD is loaded and no
// entity declared), and what libxml2 reports during the call collected for the caller instead of
// going to the thread's global handlers.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>
#include <string_view>

namespace orv::libxml {

// Initialises the library once for the process (thread-safe).
void EnsureInitialised();

// What libxml2 reported during one call: the last error, or the last warning while no error came.
class ErrorCapture {
 public:
  // Called from inside libxml2: never throws (without memory the message is left out).
  void Add(const xmlError& error) noexcept;

  bool Any() const { return FAny; }
  int Code() const { return FCode; }
  // Without trailing blanks and line breaks.
  const std::string& Message() const { return FMessage; }
  // text + " --> " + code + " - " + message (without " - " when libxml2 gave no message); the
  // text alone when nothing was reported.
  std::string Detail(std::string text) const;

 private:
  bool FAny = false;
  bool FIsError = false;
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
  ErrorCapture errors;         // what libxml2 reported during the parse
};

// `options` are libxml2 parser options for this call: XML_PARSE_NONET is always added and the
// options that load DTDs or substitute entities are always taken out. Bytes beyond what libxml2
// takes (INT_MAX) give no document and no error.
ParseResult ParseMemory(std::string_view bytes, int options);
ParseResult ParseFile(const std::string& fileName, int options);

}  // namespace orv::libxml
