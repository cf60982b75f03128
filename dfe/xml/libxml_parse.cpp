/*
 * Runs libxml2 over bytes in memory and hands back a document, or the reason there is none. Both
 * entry points first scan the raw bytes with CheckMarkupBounds and then go through Parse, which
 * makes a context, installs the handlers and settles the result. The handlers reach the
 * ParseResult of the running call through the context's _private pointer, so calls share no parse
 * state. ParseMemory lets libxml2 build a tree; WellFormedError takes the tree-building handlers
 * out and looks only at the verdict and the errors.
 */
#include "dfe/xml/libxml_parse.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <mutex>
#include <new>

namespace orv::libxml {

namespace {

// Taken out after XML_PARSE_NONET is added: NOENT | NODICT from a caller reaches libxml2 as NODICT
// | NONET.
constexpr int kOptionsRefused =
    XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID;

struct ContextFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Valid only while Parse runs, since _private points at a local of that function.
ParseResult& ResultOf(void* ctxt) {
  return *static_cast<ParseResult*>(static_cast<xmlParserCtxt*>(ctxt)->_private);
}

// A DOCTYPE stops the parse at once: no internal subset is read, no entity declared.
void RefuseDoctype(void* ctxt, const xmlChar*, const xmlChar*, const xmlChar*) noexcept {
  ResultOf(ctxt).doctype = true;
  xmlStopParser(static_cast<xmlParserCtxt*>(ctxt));
}

template <class Error>
void ReceiveParserError(void* ctxt, Error* error) noexcept {
  if (error != nullptr) ResultOf(ctxt).errors.Add(*error);
}

// Runs read(context, options) on a fresh parser context.
template <class Read>
ParseResult Parse(int options, Read read) {
  EnsureInitialised();
  ParseResult out;
  // Declared after out, so the context is freed while the result it points to still exists.
  std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(xmlNewParserCtxt());
  if (!ctxt || ctxt->sax == nullptr) {
    out.contextFailed = true;
    return out;
  }
  ctxt->_private = &out;
  ctxt->sax->internalSubset = RefuseDoctype;
  // The assignment picks the template argument: Error becomes xmlError or const xmlError, as the
  // installed header declares the handler.
  ctxt->sax->serror = ReceiveParserError;
  out.doc.reset(read(ctxt.get(), (options | XML_PARSE_NONET) & ~kOptionsRefused));
  // A failure that reached no handler still left its record in the context.
  if (!out.errors.Any() && ctxt->lastError.code != XML_ERR_OK) out.errors.Add(ctxt->lastError);
  // A second look, at the tree itself: a document that carries either subset counts as refused
  // even when the handler did not see it.
  if (out.doc && (out.doc->intSubset != nullptr || out.doc->extSubset != nullptr))
    out.doctype = true;
  // Keeps the rule that a result with doctype set holds no document.
  if (out.doctype) out.doc.reset();
  return out;
}

}  // namespace

void EnsureInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string CheckMarkupBounds(std::string_view bytes) {
  // Comments, CDATA sections and processing instructions are skipped whole; in a tag, "=" outside
  // quoted values starts an attribute. Text never holds "<" in well-formed XML.
  struct Skipped {
    std::string_view open, close;
  };
  static constexpr Skipped kSkipped[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  std::size_t tags = 0;
  std::size_t at = bytes.find('<');
  while (at != std::string_view::npos) {
    const std::string_view rest = bytes.substr(at);
    // A "<!DOCTYPE" passes this test but matches none of the three openings, so it is counted as a
    // tag.
    const bool declaration = rest.size() > 1 && (rest[1] == '!' || rest[1] == '?');
    const auto skipped =
        declaration ? std::find_if(std::begin(kSkipped), std::end(kSkipped),
                                   [rest](const Skipped& s) { return rest.starts_with(s.open); })
                    : std::end(kSkipped);
    if (skipped != std::end(kSkipped)) {
      const std::size_t close = bytes.find(skipped->close, at + skipped->open.size());
      // An unclosed section ends the scan without complaint; reporting it is left to libxml2.
      if (close == std::string_view::npos) break;
      at = bytes.find('<', close + skipped->close.size());
      continue;
    }
    // Closing tags count as well: <a><b/></a> makes 3.
    if (++tags > kMaxTags)
      return "Documento XML com mais de " + std::to_string(kMaxTags) + " marcações";
    // Inside the tag: quoted values are jumped over whole; "=" counts; ">" (or a stray "<")
    // ends it.
    static constexpr auto kStops = [] {
      std::array<bool, 256> stops{};
      for (const unsigned char c : {'=', '"', '\'', '>', '<'}) stops[c] = true;
      return stops;
    }();
    // In <a x="1=2" y='3'> the count reaches 2, because the "=" inside the first value is jumped
    // over with its quotes.
    std::size_t attributes = 0;
    std::size_t p = at + 1;
    while (p < bytes.size()) {
      while (p < bytes.size() && !kStops[static_cast<unsigned char>(bytes[p])]) ++p;
      if (p >= bytes.size()) break;
      const char c = bytes[p];
      if (c == '"' || c == '\'') {
        const std::size_t close = bytes.find(c, p + 1);
        // An unclosed quote moves p to the end, which also ends the outer loop.
        p = close == std::string_view::npos ? bytes.size() : close + 1;
      } else if (c == '=') {
        if (++attributes > kMaxAttributesPerTag)
          return "Elemento XML com mais de " + std::to_string(kMaxAttributesPerTag) + " atributos";
        ++p;
      } else {
        break;
      }
    }
    // The search includes p itself, so a stray "<" that ended this tag opens the next one.
    at = bytes.find('<', p);
  }
  return {};
}

// The refused flag makes Add ignore whatever is reported afterwards, so the reason stays.
void ErrorCapture::Refuse(std::string reason) {
  FAny = true;
  FIsError = true;
  FRefused = true;
  FCode = 0;
  FMessage = std::move(reason);
}

void ErrorCapture::Add(const xmlError& error) noexcept {
  const bool isError = error.level >= XML_ERR_ERROR;
  // An error replaces earlier warnings and errors, a warning only warnings: warning, error 5,
  // warning leaves error 5.
  if (FRefused || (!isError && FIsError)) return;
  FAny = true;
  FIsError = isError;
  FCode = error.code;
  try {
    FMessage = error.message != nullptr ? error.message : "";
  } catch (const std::bad_alloc&) {
    FMessage.clear();
  }
  while (!FMessage.empty() &&
         (FMessage.back() == '\n' || FMessage.back() == '\r' || FMessage.back() == ' '))
    FMessage.pop_back();
}

std::string ErrorCapture::Detail(std::string text) const {
  if (!FAny) return text;
  if (FRefused) return text + " --> " + FMessage;
  text += " --> " + std::to_string(FCode);
  if (!FMessage.empty()) text += " - " + FMessage;
  return text;
}

ParseResult ParseMemory(std::string_view bytes, int options) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return {};
  if (std::string reason = CheckMarkupBounds(bytes); !reason.empty()) {
    ParseResult refused;
    refused.errors.Refuse(std::move(reason));
    return refused;
  }
  return Parse(options, [bytes](xmlParserCtxt* ctxt, int flags) {
    return xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                             flags);
  });
}

std::string WellFormedError(std::string_view bytes) {
  constexpr char kMalFormado[] = "XML mal formado";
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return kMalFormado;
  if (std::string reason = CheckMarkupBounds(bytes); !reason.empty()) {
    ErrorCapture refused;
    refused.Refuse(std::move(reason));
    return refused.Detail(kMalFormado);
  }
  // Read through, no tree built: no handler but the refusal of a DOCTYPE and the errors'.
  bool wellFormed = false;
  const ParseResult parsed = Parse(0, [&](xmlParserCtxt* ctxt, int flags) {
    xmlSAXHandler& sax = *ctxt->sax;
    sax.startDocument = nullptr;
    sax.endDocument = nullptr;
    sax.startElement = nullptr;
    sax.endElement = nullptr;
    sax.startElementNs = nullptr;
    sax.endElementNs = nullptr;
    sax.characters = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.cdataBlock = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.reference = nullptr;
    xmlDoc* doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    nullptr, flags);
    // Read inside the callback because the context is already freed when Parse returns.
    wellFormed = ctxt->wellFormed != 0;
    return doc;
  });
  // Tested before the verdict so that a refused DOCTYPE gets its own text instead of the general
  // one.
  if (parsed.doctype) return "DOCTYPE não é aceito";
  // The flag alone is not enough: an undeclared prefix is reported as an error but leaves
  // wellFormed set. Warnings do not count against the document.
  if (wellFormed && !parsed.errors.AnyError()) return {};
  return parsed.errors.Detail(kMalFormado);
}

}  // namespace orv::libxml
