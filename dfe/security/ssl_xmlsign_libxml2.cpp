/*
 * Signs, verifies and schema-validates XML documents on libxml2 trees. Signing removes the old
 * signature and the line breaks, digests the canonical form of the target element, adds a
 * signature built from a text template and fills it in; the digest must be in place before
 * SignedInfo is signed, because SignedInfo contains it. Verification rebuilds the same canonical
 * forms with the signature left out and checks them against the stored values. The last signed
 * tree is kept with its text under a mutex so that Validar can take it over, and compiled schemas
 * are shared through a cache with its own locks.
 */
#include "dfe/security/ssl_xmlsign_libxml2.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string_view>

#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/xml/libxml_parse.h"
#include "dfe/xml/xml_text.h"
#include "dfe/xml/xmldsig.h"

namespace orv {

namespace {

constexpr const char* kMsgFalhaParse = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";
constexpr const char* kMsgSemRaiz = "Erro: Falha ao localizar o nó Raiz";
constexpr const char* kMsgSemAssinatura = "Erro: Falha ao localizar o nó de Assinatura";
constexpr const char* kMsgAssinaturaNaoConfere =
    "SignatureValue não confere: a assinatura não foi feita com a chave do certificado X509 que "
    "ela traz";

// Signature and digest method per digest; the last row serves every other digest.
struct AlgoritmosAssinatura {
  TSSLDgst digest;
  std::string_view assinatura;
  std::string_view resumo;
};
// SHA-1 has to stay in the last row, because AlgoritmosDe falls back to that position and not to a
// named digest.
constexpr AlgoritmosAssinatura kAlgoritmos[] = {
    {TSSLDgst::dgstSHA256, xmldsig::kRsaSha256, xmldsig::kSha256},
    {TSSLDgst::dgstSHA512, xmldsig::kRsaSha512, xmldsig::kSha512},
    {TSSLDgst::dgstSHA1, xmldsig::kRsaSha1, xmldsig::kSha1},
};

// Assinar refuses digests without a row through DigestSuportado before it gets here; the fallback
// matters to direct callers of MontarModeloAssinatura.
const AlgoritmosAssinatura& AlgoritmosDe(TSSLDgst digest) {
  for (const auto& row : kAlgoritmos)
    if (row.digest == digest) return row;
  return kAlgoritmos[std::size(kAlgoritmos) - 1];
}

bool DigestSuportado(TSSLDgst digest) {
  return std::any_of(std::begin(kAlgoritmos), std::end(kAlgoritmos),
                     [digest](const auto& row) { return row.digest == digest; });
}

[[noreturn]] void Raise(const std::string& message) {
  throw EOrvDFeException(message);
}

const char* Text(const xmlChar* text) {
  return reinterpret_cast<const char*>(text);
}
// The pointer is valid only while the string lives and is not modified.
const xmlChar* XmlText(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

using libxml::DocPtr;
using libxml::ErrorCapture;
using libxml::ParseResult;
using libxml::ReceiveError;

// ---- parsing ----

// Compact text nodes; the shared parser refuses a DOCTYPE and never loads a DTD or an entity.
ParseResult Parse(std::string_view bytes) {
  ParseResult parsed = libxml::ParseMemory(bytes, XML_PARSE_COMPACT);
  // Only a parser context that could not be created is thrown here; for malformed text or a
  // DOCTYPE the caller inspects the result and chooses its own message.
  if (parsed.contextFailed) throw std::bad_alloc();
  return parsed;
}

// ---- finding elements ----

std::string_view SemPrefixo(std::string_view name) {
  // "ds:Signature" becomes "Signature", and a name without a colon is returned unchanged. The
  // result is a view into the argument.
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Local name equal; with a namespace, the element's namespace URI equal too.
bool Corresponde(const xmlNode* node, std::string_view name, std::string_view ns) {
  if (node->type != XML_ELEMENT_NODE || node->name == nullptr || name != Text(node->name))
    return false;
  if (ns.empty()) return true;
  return node->ns != nullptr && node->ns->href != nullptr && ns == Text(node->ns->href);
}

// The node itself, then its descendants depth first in document order.
xmlNode* Localizar(xmlNode* start, std::string_view name, std::string_view ns = {}) {
  // A null start yields null, so the result of one search can be passed to the next without a
  // check.
  if (start == nullptr) return nullptr;
  name = SemPrefixo(name);
  xmlNode* node = start;
  while (true) {
    if (Corresponde(node, name, ns)) return node;
    // Goes down only through elements. When there are no children, the walk climbs until some node
    // has a next sibling.
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != start && node->next == nullptr) node = node->parent;
    // Back at the start node, the subtree is exhausted. Testing this before moving on keeps the
    // search from running into the siblings of the start node.
    if (node == start) return nullptr;
    node = node->next;
  }
}

// Skips trailing text and comments, so whitespace after the last element does not hide it.
xmlNode* UltimoElemento(xmlNode* parent) {
  for (xmlNode* node = parent->last; node != nullptr; node = node->prev)
    if (node->type == XML_ELEMENT_NODE) return node;
  return nullptr;
}

// The signature of the element infElement: its last sibling named SignatureNode after it, or
// else the root's last element when that matches.
xmlNode* LocalizarAssinatura(xmlDoc* doc, const std::string& SignatureNode, const std::string& ns,
                             const std::string& infElement) {
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr) return nullptr;
  const std::string_view name = SemPrefixo(SignatureNode);
  if (!infElement.empty()) {
    // The root is left out because its parent is the document and not an element; a signature
    // inside the root is then looked for as its last element.
    if (xmlNode* element = Localizar(root, infElement); element != nullptr && element != root) {
      // Walks backwards from the last sibling and stops at the element itself, so a signature
      // placed before it is never taken for its own.
      for (xmlNode* node = element->parent->last; node != nullptr && node != element;
           node = node->prev)
        if (Corresponde(node, name, ns)) return node;
    }
  }
  xmlNode* last = UltimoElemento(root);
  return last != nullptr && Corresponde(last, name, ns) ? last : nullptr;
}

std::string Conteudo(const xmlNode* node) {
  std::string result;
  if (node == nullptr) return result;
  // xmlNodeGetContent returns a newly allocated string that has to be released with xmlFree. A
  // null node gives an empty string, so the result of Localizar can be passed in directly.
  xmlChar* content = xmlNodeGetContent(node);
  if (content != nullptr) {
    result = Text(content);
    xmlFree(content);
  }
  return result;
}

std::string Atributo(const xmlNode* node, const char* name) {
  std::string result;
  if (node == nullptr) return result;
  // As with the content, the returned value is an allocated copy. A missing attribute and an empty
  // one both come out as an empty string.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value != nullptr) {
    result = Text(value);
    xmlFree(value);
  }
  return result;
}

// Replaces the element's content by the text, taken literally.
void DefinirConteudo(xmlNode* node, const std::string& text) {
  // Emptying the node first and then adding the text by length avoids the entity parsing that
  // xmlNodeSetContent applies to an element's content, where "&" would start a reference.
  xmlNodeSetContent(node, nullptr);
  xmlNodeAddContentLen(node, XmlText(text), static_cast<int>(text.size()));
}

// ---- line breaks ----

void SemQuebras(xmlNode* node, std::string_view breaks) {
  if (node->content == nullptr) return;
  const std::string_view content = Text(node->content);
  // Nodes without such a break are left untouched, which spares the copy in the common case.
  if (content.find_first_of(breaks) == std::string_view::npos) return;
  // A copy is needed because content points into the node, and its buffer is released when the new
  // content is set.
  std::string text(content);
  std::erase_if(text, [breaks](char c) { return breaks.find(c) != std::string_view::npos; });
  xmlNodeSetContent(node, XmlText(text));
}

// Removes the line breaks that serialisation would write as such: LF in text (CR is written as
// a character reference there), CR and LF in CDATA, comments and processing instructions.
void RemoverQuebrasDeLinha(xmlDoc* doc) {
  // Starts at the document's own children, so comments and processing instructions outside the
  // root are covered too. Attributes are not visited: the serialiser writes their line breaks as
  // character references.
  xmlNode* node = doc->children;
  while (node != nullptr) {
    switch (node->type) {
      case XML_TEXT_NODE:
        SemQuebras(node, "\n");
        break;
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        SemQuebras(node, "\r\n");
        break;
      default:
        break;
    }
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    // Climbs until a node has a next sibling. Top-level nodes have the document as parent, which
    // is turned into null here to end the walk.
    while (node != nullptr && node->next == nullptr)
      node = node->parent == reinterpret_cast<xmlNode*>(doc) ? nullptr : node->parent;
    if (node != nullptr) node = node->next;
  }
}

// ---- canonicalisation ----

// The nodes of the subtree of `apex` (of the whole document when null) without the subtree of
// `excluded`.
struct Selecao {
  const xmlNode* apex = nullptr;
  const xmlNode* excluded = nullptr;
};

// The node may be a namespace declaration, so only its address is used; its visibility follows
// its parent's.
int Visivel(void* data, xmlNodePtr node, xmlNodePtr parent) noexcept {
  const auto* selecao = static_cast<const Selecao*>(data);
  // Called by the canonicaliser for each node to decide whether it is written. The exclusion is
  // tested before the apex, and in the loop the nearest matching ancestor decides: with a
  // signature excluded inside the apex, its DigestValue meets the signature first and is left out.
  if (node == selecao->excluded) return 0;
  if (node == selecao->apex) return 1;
  for (const xmlNode* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
    if (ancestor == selecao->excluded) return 0;
    if (ancestor == selecao->apex) return 1;
    if (ancestor->type == XML_DOCUMENT_NODE) break;
  }
  // Neither node was found above this one: it belongs to the output only when the whole document
  // was selected.
  return selecao->apex == nullptr ? 1 : 0;
}

// Callbacks run inside libxml2: nothing may be thrown through it.
int AppendOutput(void* context, const char* buffer, int len) noexcept {
  try {
    static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(len));
  } catch (const std::bad_alloc&) {
    // A negative count tells libxml2 that the write failed, so running out of memory comes back to
    // the caller as a failed call.
    return -1;
  }
  return len;
}

struct OutputBufferDeleter {
  void operator()(xmlOutputBuffer* buffer) const { xmlOutputBufferClose(buffer); }
};

// Canonical XML 1.0 without comments, as the signature's transforms and canonicalisation method
// name it. `reserva`: the expected size.
std::string Canonico(xmlDoc* doc, const xmlNode* apex, const xmlNode* excluded,
                     std::size_t reserva = 0) {
  std::string out;
  out.reserve(reserva);
  // Declared after out, so the buffer is closed while the string it writes to still exists.
  std::unique_ptr<xmlOutputBuffer, OutputBufferDeleter> buffer(
      xmlOutputBufferCreateIO(AppendOutput, nullptr, &out, nullptr));
  if (!buffer) throw std::bad_alloc();
  Selecao selecao{apex, excluded};
  // Without an apex or an exclusion no callback is passed, which spares the ancestor walk for each
  // node.
  const bool parcial = apex != nullptr || excluded != nullptr;
  const int written = xmlC14NExecute(doc, parcial ? Visivel : nullptr, &selecao, XML_C14N_1_0,
                                     nullptr, 0, buffer.get());
  // Output can still sit in the libxml2 buffer, so out is complete only after this flush.
  const int flushed = xmlOutputBufferFlush(buffer.get());
  if (written < 0 || flushed < 0 || out.empty()) Raise("Erro ao aplicar transformação C14N");
  return out;
}

bool DeclaraPrefixo(const xmlNode* element, const xmlChar* prefix) {
  for (const xmlNs* ns = element->nsDef; ns != nullptr; ns = ns->next)
    if (xmlStrEqual(ns->prefix, prefix)) return true;
  return false;
}

// Canonical form of a small element without walking the rest of its document: a copy of it
// becomes the root of a document of its own, carrying what it inherits in the original (the
// namespaces in scope and the xml:* attributes of its ancestors).
std::string CanonicoIsolado(const xmlNode* element) {
  DocPtr copia(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!copia) throw std::bad_alloc();
  // A deep copy, which leaves the original tree untouched. Once it is set as root, the new
  // document owns it and frees it.
  xmlNode* raiz = xmlDocCopyNode(const_cast<xmlNode*>(element), copia.get(), 1);
  if (raiz == nullptr) Raise("Erro ao selecionar os elementos do XML.");
  xmlDocSetRootElement(copia.get(), raiz);
  // Goes from the element outwards, so the nearest declaration of a prefix wins. In <A
  // xmlns="x"><B xmlns="y"><C/></B></A>, the copy of C ends up with xmlns="y", and "x" is skipped
  // because the default prefix is already declared.
  for (const xmlNode* node = element; node != nullptr && node->type == XML_ELEMENT_NODE;
       node = node->parent) {
    for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next)
      if (!DeclaraPrefixo(raiz, ns->prefix)) xmlNewNs(raiz, ns->href, ns->prefix);
    // The element's own attributes came along with the copy; only those of its ancestors have to
    // be added.
    if (node == element) continue;
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
      // Only attributes of the xml namespace, such as xml:lang, are inherited in Canonical XML
      // 1.0. One that the copy already has, its own or from a nearer ancestor, is kept.
      if (attr->ns == nullptr || !xmlStrEqual(attr->ns->href, XML_XML_NAMESPACE) ||
          xmlHasNsProp(raiz, attr->name, XML_XML_NAMESPACE) != nullptr)
        continue;
      xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
      xmlNs* xmlNamespace = xmlSearchNsByHref(copia.get(), raiz, XML_XML_NAMESPACE);
      xmlSetNsProp(raiz, xmlNamespace, attr->name, value);
      xmlFree(value);
    }
  }
  return Canonico(copia.get(), nullptr, nullptr);
}

// The element named infElement: null for the whole document when the name is empty. Raises when
// the root or the element is missing.
const xmlNode* ElementoAssinado(xmlDoc* doc, const std::string& infElement) {
  if (infElement.empty()) return nullptr;
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr) Raise(kMsgSemRaiz);
  const xmlNode* element = Localizar(root, infElement);
  if (element == nullptr) Raise(kMsgSemAssinatura);
  return element;
}

// Base64 content of an element; empty when missing or not Base64.
std::string DecodificarConteudo(const xmlNode* node) {
  try {
    return DecodeBase64(Conteudo(node));
  } catch (const EOrvDFeException&) {
    return {};
  }
}

// ---- serialisation ----

// Takes out every CR and LF, moving the stretches between them (usually only the break after the
// declaration) in blocks.
void SemQuebrasDeLinha(std::string& text) {
  // Keeps the next position of each kind of break and searches again only when that position has
  // been passed. In "a\nb\r\nc" writing starts at 1; "b" moves there, nothing lies between CR and
  // LF, "c" moves to 2, and the text is cut to 3 characters, "abc".
  std::size_t cr = text.find('\r');
  std::size_t lf = text.find('\n');
  // npos is the largest value, so the minimum is npos only when neither kind of break occurs.
  std::size_t escrito = std::min(cr, lf);
  if (escrito == std::string::npos) return;
  std::size_t lido = escrito;
  while (lido < text.size()) {
    if (cr < lido + 1) cr = text.find('\r', lido + 1);
    if (lf < lido + 1) lf = text.find('\n', lido + 1);
    const std::size_t fim = std::min({cr, lf, text.size()});
    // Source and target may overlap, which move allows and a plain copy does not.
    std::char_traits<char>::move(text.data() + escrito, text.data() + lido + 1, fim - lido - 1);
    escrito += fim - lido - 1;
    lido = fim;
  }
  text.resize(escrito);
}

// UTF-8, empty elements with start and end tags, no line breaks. `reserva`: the expected size.
std::string Serializar(xmlDoc* doc, bool comDeclaracao, std::size_t reserva) {
  std::string out;
  out.reserve(reserva);
  int options = XML_SAVE_NO_EMPTY;
  if (!comDeclaracao) options |= XML_SAVE_NO_DECL;
  xmlSaveCtxt* save = xmlSaveToIO(AppendOutput, nullptr, &out, "UTF-8", options);
  if (save == nullptr) throw std::bad_alloc();
  const long saved = xmlSaveDoc(save, doc);
  // Closing flushes what is still buffered and frees the context, so out must not be read before
  // this.
  xmlSaveClose(save);
  if (saved < 0) Raise("Erro ao gravar o XML assinado");
  SemQuebrasDeLinha(out);
  return out;
}

// ---- compiled schemas ----

struct SchemaDeleter {
  void operator()(xmlSchema* schema) const { xmlSchemaFree(schema); }
};
struct SchemaParserCtxtDeleter {
  void operator()(xmlSchemaParserCtxt* ctxt) const { xmlSchemaFreeParserCtxt(ctxt); }
};
struct SchemaValidCtxtDeleter {
  void operator()(xmlSchemaValidCtxt* ctxt) const { xmlSchemaFreeValidCtxt(ctxt); }
};

// One compiled schema per file path, compiled again when the file's time or size changes. A
// compiled schema is read-only and serves many validation contexts at once.
class SchemaCache {
 public:
  // Null with MsgErro filled when the schema does not compile (failures are not kept).
  std::shared_ptr<xmlSchema> Obter(const std::string& path, std::string& MsgErro) {
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(fLock);
      // fLock guards only the map lookup. The slot's own lock is held while compiling, so callers
      // of the same schema wait for one result while other schemas stay available.
      auto& entry = fSlots[path];
      if (!entry) entry = std::make_shared<Slot>();
      slot = entry;
    }
    // Time and size from one look at the file (a missing file marks as zero).
    struct stat info {};
    // Read before compiling: if the file changes in the meantime, the stored mark is the older one
    // and the next call compiles again.
    const Marca marca = ::stat(path.c_str(), &info) == 0
                            ? Marca{info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                                    static_cast<std::uintmax_t>(info.st_size)}
                            : Marca{};
    std::lock_guard lock(slot->lock);
    if (slot->schema && slot->marca == marca) return slot->schema;
    // The cache gives up its reference before the new attempt, so after a failure the slot is
    // empty and the next call tries again. Validations still using the old schema keep it alive
    // through their own shared_ptr.
    slot->schema.reset();
    // Declared before the parser context, which holds a pointer to it, so that it is destroyed
    // after the context.
    ErrorCapture errors;
    std::unique_ptr<xmlSchemaParserCtxt, SchemaParserCtxtDeleter> ctxt(
        xmlSchemaNewParserCtxt(path.c_str()));
    if (!ctxt) {
      MsgErro =
          errors.Detail("Error: não foi possivel criar um contexto de validação para o Schema");
      return nullptr;
    }
    xmlSchemaSetParserStructuredErrors(ctxt.get(), ReceiveError, &errors);
    // The deleter goes along even for a null result, which xmlSchemaFree accepts.
    std::shared_ptr<xmlSchema> schema(xmlSchemaParse(ctxt.get()), SchemaDeleter());
    if (!schema) {
      MsgErro = errors.Detail("Erro: Schema inválido");
      return nullptr;
    }
    slot->schema = schema;
    slot->marca = marca;
    return schema;
  }

 private:
  struct Marca {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::uintmax_t size = 0;
    bool operator==(const Marca&) const = default;
  };
  struct Slot {
    std::mutex lock;
    Marca marca;
    std::shared_ptr<xmlSchema> schema;
  };

  std::mutex fLock;
  std::map<std::string, std::shared_ptr<Slot>> fSlots;
};

SchemaCache& Schemas() {
  // Created on first use, which C++ makes safe across threads, and then shared by all workers of
  // the process.
  static SchemaCache cache;
  return cache;
}

}  // namespace

// ---- document utilities ----

std::string MontarModeloAssinatura(const std::string& URI, bool AddX509Data,
                                   const std::string& IdSignature,
                                   const std::string& IdSignatureValue, TSSLDgst Digest) {
  // Signature method and digest method come from the same row, and VerificarAssinatura relies on
  // this pairing when it derives one digest from SignatureMethod for both checks.
  const AlgoritmosAssinatura& algoritmos = AlgoritmosDe(Digest);
  const auto algorithm = [](std::string_view tag, std::string_view uri) {
    std::string element = "<";
    element.append(tag).append(" Algorithm=\"").append(uri).append("\" />");
    return element;
  };
  // IdSignature is inserted as it stands right after a quote, so it must bring its own leading
  // space and be a whole attribute, like the text  Id="S1". The same goes for IdSignatureValue.
  std::string modelo =
      "<Signature xmlns=\"" + std::string(xmldsig::kNamespace) + "\"" + IdSignature + ">";
  modelo += "<SignedInfo>";
  modelo += algorithm("CanonicalizationMethod", xmldsig::kC14N);
  modelo += algorithm("SignatureMethod", algoritmos.assinatura);
  // An id such as "N1" becomes "#N1"; an empty one stays empty, which in XML signatures refers to
  // the whole document.
  modelo += "<Reference URI=\"" + (URI.empty() ? std::string() : "#" + URI) + "\">";
  modelo += "<Transforms>" + algorithm("Transform", xmldsig::kEnvelopedSignature) +
            algorithm("Transform", xmldsig::kC14N) + "</Transforms>";
  modelo += algorithm("DigestMethod", algoritmos.resumo);
  // DigestValue, SignatureValue and X509Certificate stay empty in the template; Assinar fills them
  // once the signature is in the document.
  modelo += "<DigestValue></DigestValue></Reference></SignedInfo>";
  modelo += "<SignatureValue" + IdSignatureValue + "></SignatureValue>";
  modelo += "<KeyInfo>";
  if (AddX509Data) modelo += "<X509Data><X509Certificate></X509Certificate></X509Data>";
  modelo += "</KeyInfo></Signature>";
  return modelo;
}

std::string ObterIdDoElemento(const std::string& ConteudoXML, const std::string& NomeElemento,
                              const std::string& IdAttr) {
  // Works on the raw text and takes the first match from the element's start tag onwards, in that
  // tag or in a later one. With NomeElemento "A", <A><B Id="N1"> gives "N1". A missing element or
  // attribute gives an empty string, while missing quotes raise.
  const std::string atributo = (IdAttr.empty() ? std::string("Id") : IdAttr) + "=";
  std::size_t inicio = 0;
  if (!NomeElemento.empty()) {
    inicio = ConteudoXML.find("<" + NomeElemento);
    if (inicio == std::string::npos) return {};
  }
  const std::size_t posicao = ConteudoXML.find(atributo, inicio);
  if (posicao == std::string::npos) return {};
  const std::size_t abre = ConteudoXML.find('"', posicao + 2);
  if (abre == std::string::npos) Raise("Não encontrei inicio do URI: aspas inicial");
  const std::size_t fecha = ConteudoXML.find('"', abre + 1);
  if (fecha == std::string::npos) Raise("Não encontrei inicio do URI: aspas final");
  return ConteudoXML.substr(abre + 1, fecha - abre - 1);
}

// ---- the worker ----

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& ADFeSSL) : TDFeSSLXmlSignClass(ADFeSSL) {
  // Runs before this worker can parse anything.
  libxml::EnsureInitialised();
}

void TDFeSSLXmlSignLibXml2::Registrar(TDFeSSLFactory& factory) {
  factory.RegisterXmlSignClass(TSSLXmlSignLib::xsLibXml2,
                               [](TDFeSSL& ssl) -> std::unique_ptr<TDFeSSLXmlSignClass> {
                                 return std::make_unique<TDFeSSLXmlSignLibXml2>(ssl);
                               });
}

void TDFeSSLXmlSignLibXml2::AjustarNoAssinatura(std::string& SignatureNode,
                                                std::string& SelectionNamespaces) {
  // Both arguments are overwritten whatever the caller passed, so signing and verifying look for
  // the same element in the same namespace.
  SignatureNode = "Signature";
  SelectionNamespaces = xmldsig::kNamespace;
}

std::string TDFeSSLXmlSignLibXml2::Assinar(
    const std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
    const std::string& SignatureNode, const std::string& SelectionNamespaces,
    const std::string& IdSignature, const std::string& IdAttr,
    const std::string& IdSignatureValue) {
  const TSSLDgst digest = FpDFeSSL.SSLDgst();
  if (!DigestSuportado(digest))
    Raise("Digest Algorithm, \"" + EnumeratorName(digest) + "\" não suportado");

  // Read from the incoming text, before EnsureUtf8XmlDeclaration works on it, because it later
  // decides whether the result is written with a declaration.
  const bool declaraUtf8 = DeclaresUtf8Encoding(ConteudoXML);
  const std::string xml = EnsureUtf8XmlDeclaration(ConteudoXML);
  const std::string id = ObterIdDoElemento(xml, docElement, IdAttr);

  ParseResult parsed = Parse(xml);
  if (parsed.doctype) Raise(kMsgXmlComDoctype);
  if (!parsed.doc) Raise(parsed.errors.Detail(kMsgFalhaParse));
  xmlDoc* doc = parsed.doc.get();

  std::string noAssinatura = SignatureNode;
  std::string ns = SelectionNamespaces;
  AjustarNoAssinatura(noAssinatura, ns);
  // An earlier signature is removed before digesting; otherwise it would be part of the signed
  // content or stand beside the new one. Unlinking alone does not release the node, so it is freed
  // as well.
  if (xmlNode* antiga = LocalizarAssinatura(doc, noAssinatura, ns, infElement)) {
    xmlUnlinkNode(antiga);
    xmlFreeNode(antiga);
  }

  // The result is written without line breaks: take them out before anything is digested (a text
  // without raw breaks and without character references has none to take out).
  if (xml.find('\r') != std::string::npos || xml.find('\n') != std::string::npos ||
      xml.find("&#") != std::string::npos)
    RemoverQuebrasDeLinha(doc);
  // Taken before the new signature is added, so nothing has to be excluded. Without an id the
  // whole document is digested, in line with the empty Reference URI of the template.
  const std::string canonico = Canonico(
      doc, ElementoAssinado(doc, id.empty() ? std::string() : infElement), nullptr, xml.size());

  const ParseResult modelo = Parse(
      "<a>" + MontarModeloAssinatura(id, true, IdSignature, IdSignatureValue, digest) + "</a>");
  xmlNode* modeloAssinatura =
      modelo.doc ? Localizar(xmlDocGetRootElement(modelo.doc.get()), "Signature") : nullptr;
  if (modeloAssinatura == nullptr) Raise(modelo.errors.Detail(kMsgFalhaParse));
  xmlNode* destino = xmlDocGetRootElement(doc);
  if (!docElement.empty()) destino = Localizar(destino, docElement);
  if (destino == nullptr) Raise("Nenhum elemento encontrado");
  // The template belongs to its own document, so a deep copy made for doc is attached and the
  // template is freed with modelo.
  xmlNode* assinatura = xmlDocCopyNode(modeloAssinatura, doc, 1);
  if (assinatura == nullptr) throw std::bad_alloc();
  xmlAddChild(destino, assinatura);

  xmlNode* digestValue = Localizar(assinatura, "DigestValue");
  if (digestValue == nullptr) Raise("Node DigestValue não encontrado");
  // Has to precede the signing of SignedInfo: DigestValue lies inside it, and filling it later
  // would invalidate the signature.
  DefinirConteudo(digestValue, FpDFeSSL.CalcHash(canonico, digest, TSSLHashOutput::outBase64));

  xmlNode* signedInfo = Localizar(assinatura, "SignedInfo");
  if (signedInfo == nullptr) Raise("Node SignedInfo não encontrado");
  // The signature covers the canonical SignedInfo with the namespaces inherited from its
  // ancestors, which VerificarAssinatura rebuilds through the same function.
  const std::string valor =
      FpDFeSSL.CalcHash(CanonicoIsolado(signedInfo), digest, TSSLHashOutput::outBase64, true);
  xmlNode* signatureValue = Localizar(assinatura, "SignatureValue");
  if (signatureValue == nullptr) Raise("Node SignatureValue não encontrado");
  DefinirConteudo(signatureValue, valor);

  xmlNode* certificado = Localizar(assinatura, "X509Certificate");
  if (certificado == nullptr) Raise("Node X509Certificate não encontrado");
  // SignatureValue and KeyInfo lie outside SignedInfo, so filling them in after signing does not
  // affect the signature.
  DefinirConteudo(certificado, FpDFeSSL.DadosCertificado().DERBase64());

  // The 4096 bytes leave room for the added signature; this is only a reservation, and a longer
  // result makes the string grow.
  std::string assinado = Serializar(doc, declaraUtf8, xml.size() + 4096);
  // Hands the tree over, so doc must not be used after this line.
  GuardarAssinado(assinado, std::move(parsed.doc));
  return assinado;
}

void TDFeSSLXmlSignLibXml2::GuardarAssinado(const std::string& texto, libxml::DocPtr arvore) {
  // Text and tree change under one lock, so Validar never sees the text of one document with the
  // tree of another. Only the last signed document is kept.
  const std::lock_guard lock(FUltimoLock);
  FUltimoTexto = texto;
  FUltimaArvore = std::move(arvore);
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string& ConteudoXML,
                                                std::string& MsgErro, const std::string& infElement,
                                                const std::string& SignatureNode,
                                                const std::string& SelectionNamespaces,
                                                const std::string&, const std::string&) {
  MsgErro.clear();
  const ParseResult parsed = Parse(ConteudoXML);
  if (parsed.doctype) {
    MsgErro = kMsgXmlComDoctype;
    return false;
  }
  if (!parsed.doc) {
    MsgErro = parsed.errors.Detail(kMsgFalhaParse);
    return false;
  }
  xmlDoc* doc = parsed.doc.get();
  if (xmlDocGetRootElement(doc) == nullptr) {
    MsgErro = kMsgSemRaiz;
    return false;
  }
  std::string noAssinatura = SignatureNode;
  std::string ns = SelectionNamespaces;
  AjustarNoAssinatura(noAssinatura, ns);
  xmlNode* assinatura = LocalizarAssinatura(doc, noAssinatura, ns, infElement);
  if (assinatura == nullptr) {
    MsgErro = kMsgSemAssinatura;
    return false;
  }

  const std::string algoritmo = Atributo(Localizar(assinatura, "SignatureMethod"), "Algorithm");
  // This digest serves both the DigestValue and the SignatureValue check below.
  const TSSLDgst digest = LerAlgoritmoDigest("SignatureMethod Algorithm=\"" + algoritmo + "\"");
  const std::string uri = Atributo(Localizar(assinatura, "Reference"), "URI");
  const std::string digestValue = DecodificarConteudo(Localizar(assinatura, "DigestValue"));

  // Enveloped signature: the Signature element never counts.
  const xmlNode* assinado = nullptr;
  // A null element stands for the whole document, which is the case when the Reference has an
  // empty URI or the caller names no element.
  if (!uri.empty() && !infElement.empty()) {
    assinado = Localizar(xmlDocGetRootElement(doc), infElement);
    if (assinado == nullptr) {
      MsgErro = kMsgSemAssinatura;
      return false;
    }
  }
  // The signature is now part of the document, so it is passed as the excluded subtree; what
  // remains matches the form digested by Assinar, which worked before adding it.
  if (digestValue.empty() ||
      !FpDFeSSL.ValidarHash(Canonico(doc, assinado, assinatura, ConteudoXML.size()), digest,
                            digestValue)) {
    MsgErro = "DigestValue não confere. Conteúdo de \"" + infElement + "\" foi alterado";
    return false;
  }

  xmlNode* signedInfo = Localizar(assinatura, "SignedInfo");
  if (signedInfo == nullptr) {
    MsgErro = "Node SignedInfo não encontrado";
    return false;
  }
  // The certificate carried by the signature goes into a worker of its own: the facade keeps
  // the company's certificate (and its key) loaded for the next signature.
  std::unique_ptr<TDFeSSLCryptClass> verificador =
      FpDFeSSL.SSLCryptLib() == TSSLCryptLib::cryNone
          ? std::make_unique<TDFeSSLCryptClass>(FpDFeSSL)
          : FpDFeSSL.Factory().CreateCryptClass(FpDFeSSL.SSLCryptLib(), FpDFeSSL);
  const std::string x509 = Conteudo(Localizar(assinatura, "X509Certificate"));
  if (!verificador || x509.empty() || !verificador->CarregarCertificadoPublico(x509)) {
    MsgErro = "Erro: Certificado X509 da assinatura não encontrado ou inválido";
    return false;
  }
  const std::string valor = DecodificarConteudo(Localizar(assinatura, "SignatureValue"));
  if (valor.empty()) {
    MsgErro = "Erro: SignatureValue não encontrado ou inválido";
    return false;
  }
  // The canonical form comes from the same function as in signing. The true argument below selects
  // the check against the public key of the certificate just loaded.
  std::istringstream canonicoSignedInfo(CanonicoIsolado(signedInfo));
  if (!verificador->ValidarHash(canonicoSignedInfo, digest, valor, true)) {
    MsgErro = kMsgAssinaturaNaoConfere;
    return false;
  }
  return true;
}

bool TDFeSSLXmlSignLibXml2::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                                    std::string& MsgErro) {
  MsgErro.clear();
  libxml::DocPtr assinada;
  {
    // The document just signed here is validated on its own tree (parsing its text again would
    // give the same tree), once: the tree goes with this validation.
    const std::lock_guard lock(FUltimoLock);
    if (FUltimaArvore && ConteudoXML == FUltimoTexto) {
      // Moved out under the lock, so two validations cannot share one tree. The lock ends with
      // this block and does not hold up other signings while the schema runs; a second validation
      // of the same text parses it again.
      assinada = std::move(FUltimaArvore);
      FUltimoTexto.clear();
    }
  }
  if (assinada) return ValidarArvore(assinada.get(), ArqSchema, MsgErro);
  const ParseResult parsed = Parse(ConteudoXML);
  if (parsed.doctype) {
    MsgErro = kMsgXmlComDoctype;
    return false;
  }
  if (!parsed.doc || xmlDocGetRootElement(parsed.doc.get()) == nullptr) {
    MsgErro = parsed.errors.Detail(kMsgFalhaParse);
    return false;
  }
  return ValidarArvore(parsed.doc.get(), ArqSchema, MsgErro);
}

bool TDFeSSLXmlSignLibXml2::ValidarArvore(xmlDoc* doc, const std::string& ArqSchema,
                                          std::string& MsgErro) {
  // Holding the shared_ptr for the whole call keeps the schema alive even if the cache replaces it
  // meanwhile. On failure Obter has already filled MsgErro.
  const std::shared_ptr<xmlSchema> schema = Schemas().Obter(ArqSchema, MsgErro);
  if (!schema) return false;
  // Must outlive the validation context below, which reports into it through ReceiveError.
  ErrorCapture errors;
  std::unique_ptr<xmlSchemaValidCtxt, SchemaValidCtxtDeleter> ctxt(
      xmlSchemaNewValidCtxt(schema.get()));
  if (!ctxt) {
    MsgErro = errors.Detail("Erro: Não foi possivel criar um contexto para o Schema");
    return false;
  }
  xmlSchemaSetValidStructuredErrors(ctxt.get(), ReceiveError, &errors);
  // Zero means valid; a positive result is a validation error and a negative one an internal
  // failure. The latter may come without any captured error, hence the general message.
  if (xmlSchemaValidateDoc(ctxt.get(), doc) == 0) return true;
  MsgErro =
      errors.Any() ? errors.Detail("") : "Erro indefinido, ao validar o Documento com o Schema";
  return false;
}

}  // namespace orv
