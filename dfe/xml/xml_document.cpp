/*
 * Wraps a libxml2 tree in C++ objects: a document, its nodes, and the attributes and namespace
 * declarations of each element. A wrapper owns the raw item it points to, so destroying the
 * wrapper takes the item out of the tree and frees it; tree and wrapper lists must therefore
 * change together. Nodes created but not yet placed are recorded in the document's fDetached, so
 * that they can be released before the xmlDoc goes. Loading parses and wraps the new tree
 * completely before the old one is dropped.
 */
#include "dfe/xml/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <array>
#include <iterator>
#include <utility>

#include "dfe/system/file_utils.h"
#include "dfe/text/format_float.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/libxml_parse.h"

namespace orv {

namespace {

constexpr const char* kLibraryNotLoaded = "Não foi possível carregar a biblioteca LibXml2.";
constexpr const char* kNullNode = "XmlNode não pode ser nulo.";
constexpr const char* kNullDocument = "XmlDocument não pode ser nulo.";
constexpr const char* kEmptyNodeName = "O nome do nó não pode ser vazio.";
constexpr const char* kEmptyAttributeName = "O nome do atributo não pode ser vazio.";
constexpr const char* kAttributeNotSet = "Erro ao adicionar atributo";
constexpr const char* kEmptyNamespace = "Erro Namespace não pode ser vazio ou nulo";
constexpr const char* kNamespaceNotSet = "Erro ao adicionar namespace";
constexpr const char* kDoctypeRefused =
    "Documento XML com declaração DOCTYPE não é aceito (DTD e entidades externas são recusados).";
constexpr const char* kNodeInsideItself = "Um nó não pode ser incluído dentro dele mesmo.";
constexpr const char* kChildOfNonElement = "Somente um elemento pode receber nós filhos.";
constexpr const char* kRootNotElement = "Somente um elemento pode ser a raiz do documento.";

// Options of every parse besides those the parser always sets: names not shared through a
// dictionary (so nodes can move between documents).
constexpr int kParseOptions = XML_PARSE_NODICT;

// A text as handed to libxml2: UTF-8, where bytes that are not valid UTF-8 are taken as
// Windows-1252 (as on reading), so that the output stays well-formed.
class X {
 public:
  explicit X(std::string_view text) : fText(DecodeUtf8OrAnsi(text)) {}
  // The pointer lasts as long as the object. A temporary passed as an argument lives until the
  // call returns, so the callee may read it, but the pointer must not be kept.
  operator const xmlChar*() const { return reinterpret_cast<const xmlChar*>(fText.c_str()); }
  // Bytes after the conversion, which can be more than the caller's text had.
  int Size() const { return static_cast<int>(fText.size()); }

 private:
  std::string fText;
};

std::string S(const xmlChar* text) {
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Text of a libxml2 error without its trailing line break.
std::string ErrorText(const xmlError* error) {
  if (error == nullptr || error->message == nullptr) return {};
  return Trim(error->message);
}

// The calling thread's last libxml2 error, or the fallback.
std::string LastErrorText(std::string_view fallback) {
  // The record belongs to the thread and stays until it is reset, so it describes the current
  // failure only if older ones were cleared first.
  std::string text = ErrorText(xmlGetLastError());
  return text.empty() ? std::string(fallback) : text;
}

struct XmlFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

struct BufferFree {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
using BufferPtr = std::unique_ptr<xmlBuffer, BufferFree>;

// For raw nodes that are in no tree yet: xmlFreeNode does not unlink.
struct NodeFree {
  void operator()(xmlNode* node) const { xmlFreeNode(node); }
};

// The parsed document; raises on failure and on a DOCTYPE.
xmlDoc* Checked(libxml::ParseResult parsed) {
  // The more specific causes are tested first; a missing document alone would give only the
  // general message.
  if (parsed.contextFailed) throw EOrvXmlException(kLibraryNotLoaded);
  if (parsed.doctype) throw EOrvXmlException(kDoctypeRefused);
  if (!parsed.doc) {
    throw EOrvXmlException(parsed.errors.Message().empty() ? "Documento XML inválido"
                                                           : parsed.errors.Message());
  }
  // Ownership passes to the caller as a bare pointer, so it has to go straight into an owner.
  return parsed.doc.release();
}

std::string TooLargeMessage() {
  return "Documento XML maior que o limite de " + std::to_string(kMaxXmlDocumentSize) + " bytes";
}

xmlDoc* ParseMemory(std::string_view xml) {
  // Refused before any parsing, so an oversized document costs no scan and no tree.
  if (xml.size() > kMaxXmlDocumentSize) throw EOrvXmlException(TooLargeMessage());
  return Checked(libxml::ParseMemory(xml, kParseOptions));
}

// Prefix "ds" and name "Signature" give "ds:Signature"; a namespace without prefix adds nothing.
std::string QualifiedName(const xmlChar* name, const xmlNs* ns) {
  std::string result = S(name);
  if (ns != nullptr && ns->prefix != nullptr) result = S(ns->prefix) + ":" + result;
  return result;
}

// After a declaration left its element: every node and attribute of the subtree that used it
// takes another declaration of the same URI in scope, or none.
void ReplaceNamespaceUses(xmlNode* top, const xmlNs* removed) {
  // The removed declaration must already be out of the element's nsDef, or this search would find
  // it again, and must not be freed yet, since its href is read here.
  const auto replacement = [removed](xmlNode* node, bool attribute) -> xmlNs* {
    xmlNs* other = xmlSearchNsByHref(node->doc, node, removed->href);
    // An attribute without prefix has no namespace.
    if (attribute && other != nullptr && other->prefix == nullptr) return nullptr;
    return other;
  };
  // Walks the subtree without recursion: first down to the children, otherwise on to the next
  // sibling, climbing until one exists.
  for (xmlNode* node = top; node != nullptr;) {
    if (node->type == XML_ELEMENT_NODE) {
      if (node->ns == removed) node->ns = replacement(node, false);
      for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next)
        if (attr->ns == removed) attr->ns = replacement(node, true);
    }
    // Only elements are entered, since the children of other kinds, such as an entity reference,
    // need not belong to this subtree.
    if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != top && node->next == nullptr) node = node->parent;
    // Back at top means the walk is done; the siblings of top lie outside the subtree.
    node = node == top ? nullptr : node->next;
  }
}

// Guards against cycles: a node put under itself or under one of its descendants would make every
// walk of the tree endless.
bool IsAncestorOrSelf(const xmlNode* candidate, const xmlNode* node) {
  for (; node != nullptr; node = node->parent)
    if (node == candidate) return true;
  return false;
}

}  // namespace

// ---- TOrvXmlNode ----

TOrvXmlNode::TOrvXmlNode(TOrvXmlDocument* document, xmlNode* node)
    : FXmlNode(node), FXmlDoc(document) {
  if (document == nullptr) throw EOrvXmlException(kNullDocument);
  if (node == nullptr) throw EOrvXmlException(kNullNode);
  // Only an element has declarations, children and attributes to wrap; other kinds keep empty
  // lists.
  if (node->type != XML_ELEMENT_NODE) return;
  for (xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next)
    FNamespaceList.Append(std::unique_ptr<TOrvXmlNamespace>(new TOrvXmlNamespace(this, ns)));
  // Each child wraps its own children in turn, so the recursion goes as deep as the tree.
  for (xmlNode* child = node->children; child != nullptr; child = child->next)
    FNodeList.Append(std::unique_ptr<TOrvXmlNode>(new TOrvXmlNode(document, child)));
  for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next)
    FAttributeList.Append(std::unique_ptr<TOrvXmlAttribute>(new TOrvXmlAttribute(this, attr)));
}

TOrvXmlNode::~TOrvXmlNode() {
  // Without this a document releasing its detached nodes would reach a wrapper that no longer
  // exists. FXmlDoc is null once Release has run, so a wrapper that outlives its document does not
  // touch it.
  if (FXmlDoc != nullptr) FXmlDoc->fDetached.erase(this);
  Release();
}

// Clears the raw pointers of everything below this node, so that the wrappers' destructors free
// nothing. The node's own pointer stays, since Release still needs it to free the whole raw
// subtree in one go.
void TOrvXmlNode::ForgetLists() {
  for (TOrvXmlNode* child : FNodeList) {
    child->ForgetLists();
    child->FXmlNode = nullptr;
  }
  for (TOrvXmlAttribute* attribute : FAttributeList) attribute->xmlAttInternal = nullptr;
  for (TOrvXmlNamespace* ns : FNamespaceList) ns->xmlNsInternal = nullptr;
}

void TOrvXmlNode::Release() {
  // Removing the attributes (or children) one by one would walk the element's lists each time.
  ForgetLists();
  // These wrappers now hold null pointers; their raw items go with xmlFreeNode below.
  FNodeList.DestroyAll();
  FAttributeList.DestroyAll();
  FNamespaceList.DestroyAll();
  if (FXmlNode != nullptr) {
    // Unlinking comes first because xmlFreeNode would leave the parent and siblings pointing at
    // freed memory.
    xmlUnlinkNode(FXmlNode);
    xmlFreeNode(FXmlNode);
    // Makes a second Release harmless, as when the destructor runs after the document has already
    // released the node.
    FXmlNode = nullptr;
  }
  FXmlDoc = nullptr;
}

// The gate to the raw node: a wrapper outlives its node when the document was destroyed or
// reloaded, and then raises here instead of reading freed memory.
xmlNode* TOrvXmlNode::Live() const {
  if (FXmlNode == nullptr) throw EOrvXmlException(kNullNode);
  return FXmlNode;
}

// Changes the wrappers only; libxml2 moves the raw nodes' own document pointers when it links
// them.
void TOrvXmlNode::SetDocumentOfTree(TOrvXmlDocument* document) {
  FXmlDoc = document;
  for (TOrvXmlNode* child : FNodeList) child->SetDocumentOfTree(document);
}

std::string TOrvXmlNode::Name() const {
  const xmlNode* node = Live();
  return QualifiedName(node->name, node->type == XML_ELEMENT_NODE ? node->ns : nullptr);
}

// A declared prefix is resolved to its namespace and only the local part becomes the name. With an
// undeclared prefix the whole text is the name, colon included.
void TOrvXmlNode::SetName(std::string_view name) {
  if (name.empty()) throw EOrvXmlException(kEmptyNodeName);
  xmlNode* node = Live();
  const std::string full(name);
  const std::size_t colon = full.find(':');
  if (node->type == XML_ELEMENT_NODE) {
    xmlNs* ns = nullptr;
    // With "ds" in scope, "ds:Foo" sets the namespace of "ds" and the name "Foo".
    if (colon != std::string::npos) ns = xmlSearchNs(node->doc, node, X(full.substr(0, colon)));
    if (ns != nullptr) {
      xmlSetNs(node, ns);
      xmlNodeSetName(node, X(full.substr(colon + 1)));
      return;
    }
    // The name is written as given: a prefixed namespace of the node would add its prefix.
    if (node->ns != nullptr && node->ns->prefix != nullptr)
      xmlSetNs(node, xmlSearchNs(node->doc, node, nullptr));
  }
  xmlNodeSetName(node, X(full));
}

// Works on the qualified text, so it also strips a prefix that was never declared and is part of
// the raw name.
std::string TOrvXmlNode::LocalName() const {
  const std::string name = Name();
  const std::size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string TOrvXmlNode::Content() const {
  // libxml2 returns a new string that must be freed with xmlFree. For an element it joins the text
  // of the whole subtree: <a>1<b>2</b></a> gives "12".
  const XmlText text(xmlNodeGetContent(Live()));
  return S(text.get());
}

// On an element the value is added after the existing children, which stay. On any other kind of
// node it is added to the node's own text.
void TOrvXmlNode::SetContent(std::string_view value) {
  static constexpr std::string_view kOpen = "<![CDATA[", kClose = "]]>";
  xmlNode* node = Live();
  if (node->type != XML_ELEMENT_NODE) {
    xmlNodeAddContent(node, X(value));
    return;
  }
  // The size test keeps the subtraction below from wrapping. The shortest match, "<![CDATA[]]>"
  // with 12 bytes, gives an empty CDATA node.
  if (value.size() >= kOpen.size() + kClose.size() && value.starts_with(kOpen) &&
      value.ends_with(kClose)) {
    const std::string_view inner =
        value.substr(kOpen.size(), value.size() - kOpen.size() - kClose.size());
    AppendChild(FXmlDoc->CreateCDATA(inner));
    return;
  }
  // An empty value creates no text node.
  if (value.empty()) return;
  // The text goes in as plain characters; escaping happens when the tree is written out.
  std::unique_ptr<xmlNode, NodeFree> raw(xmlNewDocText(node->doc, X(value)));
  if (!raw) throw EOrvXmlException(kNullNode);
  AppendChild(std::unique_ptr<TOrvXmlNode>(new TOrvXmlNode(FXmlDoc, raw.release())));
}

std::string TOrvXmlNode::OuterXml() const {
  xmlNode* node = Live();
  const BufferPtr buffer(xmlBufferCreate());
  if (!buffer) throw EOrvXmlException(kLibraryNotLoaded);
  // Otherwise an older error of this thread could be reported as the cause of a failure here.
  xmlResetLastError();
  // Written without indentation. Namespaces declared on an ancestor are not repeated, which is
  // what OuterXmlStandalone is for.
  if (xmlNodeDump(buffer.get(), node->doc, node, 0, 0) < 0)
    throw EOrvXmlException(LastErrorText("Erro ao gerar XML"));
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

std::string TOrvXmlNode::OuterXmlStandalone() const {
  xmlNode* node = Live();
  const libxml::DocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!doc) throw EOrvXmlException(kLibraryNotLoaded);
  // A copy into a document of its own declares, on its top, every namespace it uses that was
  // declared above the original.
  xmlNode* copy = xmlDocCopyNode(node, doc.get(), 1);
  if (copy == nullptr) throw EOrvXmlException(LastErrorText("Erro ao gerar XML"));
  // From here on the temporary document owns the copy and frees it on every way out.
  xmlDocSetRootElement(doc.get(), copy);
  const BufferPtr buffer(xmlBufferCreate());
  if (!buffer) throw EOrvXmlException(kLibraryNotLoaded);
  xmlResetLastError();
  if (xmlNodeDump(buffer.get(), doc.get(), copy, 0, 0) < 0)
    throw EOrvXmlException(LastErrorText("Erro ao gerar XML"));
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

std::string TOrvXmlNode::InnerXml() const {
  // Joins the children's own output, so the element's tag and attributes are left out.
  std::string result;
  for (const TOrvXmlNode* child : FNodeList) result += child->OuterXml();
  return result;
}

TOrvXmlNodeType TOrvXmlNode::NodeType() const {
  const int type = Live()->type;
  // The libxml2 number is cast as it stands, so the enum has to keep the same numbering.
  return type >= 1 && type <= 21 ? static_cast<TOrvXmlNodeType>(type) : TOrvXmlNodeType::ntUnknown;
}

// The node is taken by reference and moved only after the checks: when one of them throws, the
// caller still owns it. After the move, a null result means that the node has been freed.
TOrvXmlNode* TOrvXmlNode::AppendChild(std::unique_ptr<TOrvXmlNode>&& node) {
  if (!node || node->FXmlNode == nullptr) return nullptr;
  xmlNode* parent = Live();
  if (parent->type != XML_ELEMENT_NODE) throw EOrvXmlException(kChildOfNonElement);
  xmlNode* raw = node->FXmlNode;
  if (IsAncestorOrSelf(raw, parent)) throw EOrvXmlException(kNodeInsideItself);
  std::unique_ptr<TOrvXmlNode> child = std::move(node);
  // Once placed, the node is owned through its parent's list and must no longer count as detached.
  if (child->FXmlDoc != nullptr) child->FXmlDoc->fDetached.erase(child.get());
  xmlNode* added = xmlAddChild(parent, raw);
  if (added == nullptr) return nullptr;  // not taken: the wrapper frees it
  if (added != raw) {
    // Text merged into the last text child; libxml2 freed the node.
    child->FXmlNode = nullptr;
    // Adding "cd" after a last text child "ab" leaves one node "abcd", so the existing wrapper is
    // returned and the new one is dropped.
    return FNodeList.FindRaw(added);
  }
  child->SetDocumentOfTree(FXmlDoc);
  return FNodeList.Append(std::move(child));
}

TOrvXmlNode* TOrvXmlNode::AddChild(std::string_view name, std::string_view ns,
                                   std::string_view prefix) {
  // Called for its check alone: a released wrapper has no document either, and the next line uses
  // it.
  Live();
  return AppendChild(FXmlDoc->CreateElement(name, ns, prefix));
}

TOrvXmlAttribute* TOrvXmlNode::SetAttribute(std::string_view name, std::string_view content) {
  if (name.empty()) throw EOrvXmlException(kEmptyAttributeName);
  xmlAttr* attr = xmlSetProp(Live(), X(name), X(content));
  if (attr == nullptr) throw EOrvXmlException(kAttributeNotSet);
  // xmlSetProp updates an attribute that already exists. A second wrapper for it would free the
  // same xmlAttr twice.
  if (TOrvXmlAttribute* existing = FAttributeList.FindRaw(attr)) return existing;
  return FAttributeList.Append(std::unique_ptr<TOrvXmlAttribute>(new TOrvXmlAttribute(this, attr)));
}

TOrvXmlNamespace* TOrvXmlNode::WrapNamespace(xmlNs* ns) {
  return FNamespaceList.Append(std::unique_ptr<TOrvXmlNamespace>(new TOrvXmlNamespace(this, ns)));
}

// Only declares the namespace on this element; the element's own namespace stays as it was.
// TOrvXMLNamespaceList::Add does both.
TOrvXmlNamespace* TOrvXmlNode::SetNamespace(std::string_view href, std::string_view prefix) {
  if (Trim(href).empty()) throw EOrvXmlException(kEmptyNamespace);
  const std::string uri(href), name(prefix);
  // The library would bind the reserved prefixes to any URI.
  if (name == "xmlns" || (name == "xml" && uri != reinterpret_cast<const char*>(XML_XML_NAMESPACE)))
    throw EOrvXmlException(kNamespaceNotSet);
  const X prefixText(name);
  // A blank prefix is passed as null, which declares the default namespace. The result is also
  // null when the element already declares this prefix.
  xmlNs* ns = xmlNewNs(Live(), X(uri),
                       Trim(prefix).empty() ? nullptr : static_cast<const xmlChar*>(prefixText));
  if (ns == nullptr) throw EOrvXmlException(kNamespaceNotSet);
  return WrapNamespace(ns);
}

void TOrvXmlNode::ImportXml(std::string_view xml) {
  if (xml.empty()) return;
  xmlNode* node = Live();
  // The enclosing element lets the text hold several siblings or none. "<b/>x<c/>" is parsed as
  // <a><b/>x<c/></a>, of which b and c are imported and the loose text is passed over.
  const std::unique_ptr<xmlDoc, TOrvXmlDocument::DocFree> fragment(
      ParseMemory("<a>" + std::string(xml) + "</a>"));
  // Every copy is made before the first is appended, so a failure imports nothing.
  std::vector<std::unique_ptr<TOrvXmlNode>> copies;
  for (xmlNode* item = xmlDocGetRootElement(fragment.get())->children; item != nullptr;
       item = item->next) {
    if (item->type != XML_ELEMENT_NODE) continue;
    // Copied into the target document, because the fragment and all its nodes are freed on return.
    std::unique_ptr<xmlNode, NodeFree> copy(xmlDocCopyNode(item, node->doc, 1));
    if (!copy) throw EOrvXmlException(LastErrorText("Erro ao importar XML"));
    copies.push_back(std::unique_ptr<TOrvXmlNode>(new TOrvXmlNode(FXmlDoc, copy.get())));
    copy.release();
  }
  for (auto& copy : copies) AppendChild(std::move(copy));
}

bool TOrvXmlNode::GetNextChild(TOrvXmlNode*& node) {
  // The position is kept in the node itself, so two loops over the children of the same node
  // advance one shared position.
  node = FChildEnumerator.MoveNext() ? FChildEnumerator.Current() : nullptr;
  return node != nullptr;
}

bool TOrvXmlNode::GetNextAttribute(TOrvXmlAttribute*& attribute) {
  attribute = FAttributeEnumerator.MoveNext() ? FAttributeEnumerator.Current() : nullptr;
  return attribute != nullptr;
}

bool TOrvXmlNode::GetNextNamespace(TOrvXmlNamespace*& ns) {
  ns = FNamespaceEnumerator.MoveNext() ? FNamespaceEnumerator.Current() : nullptr;
  return ns != nullptr;
}

int TOrvXmlNode::AsInteger() const {
  return StrToInt(Trim(Content()));
}

double TOrvXmlNode::AsDouble() const {
  return StrToFloat(Trim(Content()));
}

TDateTime TOrvXmlNode::AsDateTime() const {
  return ParseFlexibleDateText(Trim(Content()), "YYYY/MM/DD");
}

TDateTime TOrvXmlNode::AsDate() const {
  return DateOf(AsDateTime());
}

TDateTime TOrvXmlNode::AsTime() const {
  const std::string text = Trim(Content());
  TDateTime value = 0;
  // "10:20" fails the first mask and fits the second. Any other text is read as a date-time, of
  // which only the time part is kept.
  for (const char* mask : {"hh:nn:ss", "hh:nn"})
    if (TryParseDateTime(mask, text, value)) return value;
  return TimeOf(AsDateTime());
}

// ---- Lists ----

namespace {
// Looks at the nodes of this list only, not at their descendants. With first set it stops at the
// first match, in list order.
template <class Match>
std::vector<TOrvXmlNode*> Matching(const TOrvXMLNodeList& list, Match match, bool first) {
  std::vector<TOrvXmlNode*> found;
  for (TOrvXmlNode* node : list) {
    if (!match(node)) continue;
    found.push_back(node);
    if (first) break;
  }
  return found;
}
TOrvXmlNode* FirstOf(const std::vector<TOrvXmlNode*>& nodes) {
  return nodes.empty() ? nullptr : nodes.front();
}
}  // namespace

// Compares the qualified name: <ds:Signature> is found as "ds:Signature", not as "Signature".
TOrvXmlNode* TOrvXMLNodeList::Find(std::string_view name) const {
  return FirstOf(Matching(
      *this, [name](TOrvXmlNode* n) { return n->Name() == name; }, true));
}

// The pointers are borrowed from the list and end with the nodes they point to.
std::vector<TOrvXmlNode*> TOrvXMLNodeList::FindAll(std::string_view name) const {
  return Matching(
      *this, [name](TOrvXmlNode* n) { return n->Name() == name; }, false);
}

// Ignores the prefix: "Signature" finds both <Signature> and <ds:Signature>.
TOrvXmlNode* TOrvXMLNodeList::FindAnyNs(std::string_view name) const {
  return FirstOf(Matching(
      *this, [name](TOrvXmlNode* n) { return n->LocalName() == name; }, true));
}

std::vector<TOrvXmlNode*> TOrvXMLNodeList::FindAllAnyNs(std::string_view name) const {
  return Matching(
      *this, [name](TOrvXmlNode* n) { return n->LocalName() == name; }, false);
}

TOrvXmlAttribute* TOrvXMLAttributeList::GetItem(std::string_view name) const {
  for (TOrvXmlAttribute* attribute : *this)
    if (attribute->Name() == name) return attribute;
  return nullptr;
}

TOrvXmlNamespace* TOrvXMLNamespaceList::Add(std::string_view href, std::string_view prefix) {
  TOrvXmlNamespace* ns = Parent()->SetNamespace(href, prefix);
  // Puts the element itself into the new namespace. SetNamespace has thrown before this if the
  // declaration was refused, so the element then stays as it was.
  xmlSetNs(Parent()->Live(), ns->XmlNamespace());
  return ns;
}

// ---- TOrvXmlAttribute ----

TOrvXmlAttribute::TOrvXmlAttribute(TOrvXmlNode* parent, xmlAttr* attribute)
    : FParentNode(parent), xmlAttInternal(attribute) {}

TOrvXmlAttribute::~TOrvXmlAttribute() {
  // xmlRemoveProp unlinks and frees the attribute. The pointer is null when the whole element is
  // being freed and takes its attributes along.
  if (xmlAttInternal != nullptr) xmlRemoveProp(xmlAttInternal);
}

std::string TOrvXmlAttribute::Name() const {
  return QualifiedName(xmlAttInternal->name, xmlAttInternal->ns);
}

// Renaming a to b in <e a="1" b="2"/> removes the old b, sets b="1" and then removes a, which
// leaves <e b="1"/>.
void TOrvXmlAttribute::SetName(std::string_view name) {
  if (name.empty()) throw EOrvXmlException(kEmptyAttributeName);
  if (name == Name()) return;
  xmlNode* element = FParentNode->Live();
  // The attribute that xmlSetProp will update: same local name and namespace URI when the prefix
  // is declared, else the attribute of that exact name without namespace. Another one is removed
  // first; this one (a prefix of the same URI) is updated in place.
  const std::string full(name);
  const std::size_t colon = full.find(':');
  const xmlNs* ns = colon == std::string::npos
                        ? nullptr
                        : xmlSearchNs(element->doc, element, X(full.substr(0, colon)));
  const std::string local = ns != nullptr ? full.substr(colon + 1) : full;
  TOrvXMLAttributeList& list = FParentNode->Attributes();
  if (xmlAttr* existing = xmlHasNsProp(element, X(local), ns != nullptr ? ns->href : nullptr);
      existing != nullptr && existing != xmlAttInternal) {
    // Removed through the list so that its wrapper goes too; otherwise two wrappers would point at
    // the attribute updated below.
    if (TOrvXmlAttribute* other = list.FindRaw(existing)) list.Remove(other);
  }
  // Read before anything is changed, as the old attribute may be gone by the end.
  const std::string value = Content();
  xmlAttr* renamed = xmlSetProp(element, X(name), X(value));
  if (renamed == nullptr) throw EOrvXmlException(kAttributeNotSet);
  // The old attribute goes only after the new one is set, so a failure above keeps it.
  if (renamed != xmlAttInternal) xmlRemoveProp(xmlAttInternal);
  xmlAttInternal = renamed;
}

std::string TOrvXmlAttribute::Content() const {
  const XmlText text(xmlNodeGetContent(reinterpret_cast<xmlNode*>(xmlAttInternal)));
  return S(text.get());
}

void TOrvXmlAttribute::SetContent(std::string_view value) {
  // Namespace and local name come from the attribute itself, so libxml2 finds this same one and
  // replaces its value.
  xmlAttr* updated =
      xmlSetNsProp(FParentNode->Live(), xmlAttInternal->ns, xmlAttInternal->name, X(value));
  if (updated == nullptr) throw EOrvXmlException(kAttributeNotSet);
  xmlAttInternal = updated;
}

// ---- TOrvXmlNamespace ----

TOrvXmlNamespace::TOrvXmlNamespace(TOrvXmlNode* parent, xmlNs* ns)
    : FParentNode(parent), xmlNsInternal(ns) {}

TOrvXmlNamespace::~TOrvXmlNamespace() {
  // Null when the element is being freed as a whole, since xmlFreeNode also frees its
  // declarations.
  if (xmlNsInternal == nullptr) return;
  if (xmlNode* owner = FParentNode->FXmlNode) {
    // Walks the links rather than the items, so the first declaration needs no special case.
    for (xmlNs** link = &owner->nsDef; *link != nullptr; link = &(*link)->next) {
      if (*link == xmlNsInternal) {
        *link = xmlNsInternal->next;
        break;
      }
    }
    xmlNsInternal->next = nullptr;
    // Has to stand between the unlinking and the freeing: nodes and attributes below may still
    // point at this declaration and would be left with a dangling namespace.
    ReplaceNamespaceUses(owner, xmlNsInternal);
  }
  xmlFreeNs(xmlNsInternal);
}

std::string TOrvXmlNamespace::Prefixo() const {
  return S(xmlNsInternal->prefix);
}

std::string TOrvXmlNamespace::Content() const {
  return S(xmlNsInternal->href);
}

// ---- TOrvXmlDocument ----

void TOrvXmlDocument::DocFree::operator()(xmlDoc* doc) const {
  xmlFreeDoc(doc);
}

TOrvXmlDocument::TOrvXmlDocument(std::string_view name, std::string_view ns,
                                 std::string_view prefix) {
  libxml::EnsureInitialised();
  xmlDocInternal.reset(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  if (!xmlDocInternal) throw EOrvXmlException(kLibraryNotLoaded);
  // With an empty name the document starts without a root.
  if (!name.empty()) SetRoot(CreateElement(name, ns, prefix));
}

// The wrappers free their raw nodes themselves, so they must go before the xmlDoc, which is freed
// afterwards as a member and would otherwise take the same nodes first.
TOrvXmlDocument::~TOrvXmlDocument() {
  xmlRootElement.reset();
  ReleaseDetached();
}

void TOrvXmlDocument::ReleaseDetached() {
  // Walks a set moved out of the member, because destructors running inside Release erase from
  // fDetached. The wrappers stay with their holders, but any use that goes through Live raises
  // from then on.
  const std::unordered_set<TOrvXmlNode*> detached = std::move(fDetached);
  fDetached.clear();
  for (TOrvXmlNode* node : detached) node->Release();
}

std::string TOrvXmlDocument::Name() const {
  return xmlDocInternal->name != nullptr ? std::string(xmlDocInternal->name) : std::string();
}

// The kind is checked before the old root is destroyed, so a wrong node leaves the document as it
// was. A null or released node just clears the root.
TOrvXmlNode* TOrvXmlDocument::SetRoot(std::unique_ptr<TOrvXmlNode> node) {
  if (node && node->FXmlNode != nullptr && node->FXmlNode->type != XML_ELEMENT_NODE)
    throw EOrvXmlException(kRootNotElement);
  xmlRootElement.reset();
  if (!node || node->FXmlNode == nullptr) return nullptr;
  if (node->FXmlDoc != nullptr) node->FXmlDoc->fDetached.erase(node.get());
  // Also moves the raw tree to this document when it was created by another one; the wrappers
  // follow on the next line.
  xmlDocSetRootElement(xmlDocInternal.get(), node->FXmlNode);
  node->SetDocumentOfTree(this);
  xmlRootElement = std::move(node);
  return xmlRootElement.get();
}

// Frees the root tree only; the xmlDoc and the detached nodes remain.
void TOrvXmlDocument::Clear() {
  xmlRootElement.reset();
}

std::unique_ptr<TOrvXmlNode> TOrvXmlDocument::AdoptDetached(xmlNode* raw) {
  if (raw == nullptr) throw EOrvXmlException(kNullNode);
  // Frees the raw node if wrapping it throws. Once the wrapper exists it is the owner, and the
  // guard has to let go.
  std::unique_ptr<xmlNode, NodeFree> guard(raw);
  std::unique_ptr<TOrvXmlNode> node(new TOrvXmlNode(this, raw));
  guard.release();
  fDetached.insert(node.get());
  return node;
}

// The prefix is used for the declaration and not added to the name: ("ds:Foo", "urn:x", "ds")
// gives <ds:Foo xmlns:ds="urn:x"/>, while "Foo" with the same arguments gives <Foo
// xmlns:ds="urn:x"/>.
std::unique_ptr<TOrvXmlNode> TOrvXmlDocument::CreateElement(std::string_view name,
                                                            std::string_view ns,
                                                            std::string_view prefix) {
  if (name.empty()) throw EOrvXmlException(kEmptyNodeName);
  std::unique_ptr<TOrvXmlNode> node =
      AdoptDetached(xmlNewDocNode(xmlDocInternal.get(), nullptr, X(name), nullptr));
  if (!ns.empty()) node->SetNamespace(ns, prefix);
  return node;
}

std::unique_ptr<TOrvXmlNode> TOrvXmlDocument::CreateCDATA(std::string_view content) {
  // A named object, so that pointer and length come from the same converted text.
  const X text(content);
  return AdoptDetached(xmlNewCDataBlock(xmlDocInternal.get(), text, text.Size()));
}

std::string TOrvXmlDocument::Xml() const {
  const BufferPtr buffer(xmlBufferCreate());
  if (!buffer) throw EOrvXmlException(kLibraryNotLoaded);
  xmlResetLastError();
  xmlSaveCtxt* save =
      xmlSaveToBuffer(buffer.get(), "UTF-8", static_cast<int>(FSaveOptions.Value()));
  if (save == nullptr) throw EOrvXmlException(LastErrorText("Erro ao gerar XML"));
  const long written = xmlSaveDoc(save, xmlDocInternal.get());
  // Closing flushes the pending output into the buffer, so it must come before the buffer is read.
  // It also comes before the check, so the save context is freed on failure too.
  xmlSaveClose(save);
  if (written == -1) throw EOrvXmlException(LastErrorText("Erro ao gerar XML"));
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

void TOrvXmlDocument::SaveToFile(const std::string& fileName) const {
  xmlResetLastError();
  xmlSaveCtxt* save =
      xmlSaveToFilename(fileName.c_str(), "UTF-8", static_cast<int>(FSaveOptions.Value()));
  if (save == nullptr)
    throw EOrvXmlException(LastErrorText("Não foi possível gravar o arquivo: " + fileName));
  const long written = xmlSaveDoc(save, xmlDocInternal.get());
  const int closed = xmlSaveClose(save);
  // The last bytes may reach the file only on closing, so a full disk can show up there even
  // though xmlSaveDoc succeeded.
  if (written == -1 || closed == -1)
    throw EOrvXmlException(LastErrorText("Não foi possível gravar o arquivo: " + fileName));
}

void TOrvXmlDocument::SaveToStream(std::ostream& stream) const {
  // Built in full first, so a failure to generate the XML writes nothing to the stream.
  const std::string xml = Xml();
  stream.write(xml.data(), static_cast<std::streamsize>(xml.size()));
}

void TOrvXmlDocument::Install(std::unique_ptr<xmlDoc, DocFree> parsed) {
  xmlNode* root = xmlDocGetRootElement(parsed.get());
  if (root == nullptr) throw EOrvXmlException(LastErrorText("Documento XML sem elemento raiz"));
  // Everything that can fail comes before the current content is touched: if the new tree has no
  // root or cannot be wrapped, the old document stays usable.
  std::unique_ptr<TOrvXmlNode> wrapper(new TOrvXmlNode(this, root));
  xmlRootElement.reset();
  // Detached nodes belong to the old xmlDoc, which the next assignment frees, so they have to be
  // released first.
  ReleaseDetached();
  xmlDocInternal = std::move(parsed);
  xmlRootElement = std::move(wrapper);
}

void TOrvXmlDocument::LoadFromXml(std::string_view xml) {
  Install(std::unique_ptr<xmlDoc, DocFree>(ParseMemory(xml)));
}

void TOrvXmlDocument::LoadFromFile(const std::string& fileName) {
  std::string bytes;
  try {
    bytes = ReadFileLimited(fileName, kMaxXmlDocumentSize);
  } catch (const EOrvDFeException& e) {
    // Turned into the XML exception, so that a failed read raises the same type as a failed parse.
    throw EOrvXmlException(e.what());
  }
  LoadFromXml(bytes);
}

void TOrvXmlDocument::LoadFromStream(std::istream& stream) {
  std::string bytes;
  std::array<char, 65536> block{};
  // Stops at the end of the stream or once the limit is passed, so at most one block beyond the
  // limit is held in memory.
  while (stream && bytes.size() <= kMaxXmlDocumentSize) {
    stream.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last read is usually short; gcount gives the bytes that really arrived.
    bytes.append(block.data(), static_cast<std::size_t>(stream.gcount()));
  }
  if (bytes.size() > kMaxXmlDocumentSize) throw EOrvXmlException(TooLargeMessage());
  LoadFromXml(bytes);
}

}  // namespace orv
