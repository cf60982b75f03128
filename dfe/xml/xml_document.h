#pragma once

// Object layer over a libxml2 tree: a document owning its root element, elements owning the
// wrappers of their children, attributes and namespace declarations. The libxml2 tree is the
// data; every wrapper mirrors one libxml2 object.
//
// Ownership:
// - The document owns its root wrapper; a node owns the wrappers in its three lists. Destroying a
//   node wrapper destroys its lists (children first), then unlinks and frees its libxml2 node, so
//   releasing the root frees the whole tree. Destroying an attribute wrapper removes and frees the
//   attribute; destroying a namespace wrapper takes the declaration off its element and frees it.
// - CreateElement and CreateCDATA hand a detached node to the caller as a std::unique_ptr. The
//   caller owns it until AppendChild (the parent's child list takes it) or SetRoot (the document
//   takes it). Attached nodes are only reachable through raw pointers owned by their parent.
// - A detached node must be appended or dropped while its document lives. If the document is
//   destroyed or reloaded first, the node's libxml2 objects are freed with it and the wrapper
//   becomes inert: any later use raises "XmlNode não pode ser nulo.".
// - Wrappers of a tree become invalid when the tree is replaced (Load*), cleared or removed.
//
// Texts are UTF-8 in both directions; a text handed in that is not valid UTF-8 is taken as
// Windows-1252. Parsing never touches the network, never loads a DTD, never substitutes entities
// and refuses any document carrying a DOCTYPE. A document to parse holds at most
// kMaxXmlDocumentSize bytes; files are read by this layer (never opened by the parser, which
// would unpack compressed ones) and parsed from memory.

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dfe/text/exceptions.h"
#include "platform/clock.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlAttr;
struct _xmlNs;

namespace orv {

// Every failure of the XML document layer.
class EOrvXmlException : public EOrvException {
 public:
  explicit EOrvXmlException(const std::string& message) : EOrvException(message) {}
};

// Serialisation options of libxml2; each member is the option's bit value.
enum class TSaveOption : unsigned {
  XML_SAVE_FORMAT = 1,
  XML_SAVE_NO_DECL = 2,
  XML_SAVE_NO_EMPTY = 4,
  XML_SAVE_NO_XHTML = 8,
  XML_SAVE_XHTML = 16,
  XML_SAVE_AS_XML = 32,
  XML_SAVE_AS_HTML = 64,
  XML_SAVE_WSNONSIG = 128,
};

// A set of save options; Value() is the sum of the members, as libxml2 takes it.
class TSaveOptions {
 public:
  TSaveOptions() = default;
  TSaveOptions(std::initializer_list<TSaveOption> options) {
    for (TSaveOption option : options) Include(option);
  }
  void Include(TSaveOption option) { fBits |= static_cast<unsigned>(option); }
  void Exclude(TSaveOption option) { fBits &= ~static_cast<unsigned>(option); }
  bool Contains(TSaveOption option) const { return (fBits & static_cast<unsigned>(option)) != 0; }
  unsigned Value() const { return fBits; }
  bool operator==(const TSaveOptions&) const = default;

 private:
  unsigned fBits = 0;
};

// Numbered like the libxml2 node types; any other libxml2 type reads as ntUnknown.
enum class TOrvXmlNodeType : std::uint8_t {
  ntUnknown,
  ntElement,
  ntAttribute,
  ntText,
  ntCData,
  ntEntityRef,
  ntEntity,
  ntProcessingInstr,
  ntComment,
  ntDocument,
  ntDocType,
  ntDocFragment,
  ntNotation,
  ntHtmlDocument,
  ntDtd,
  ntElementDeclaration,
  ntAttributeDeclaration,
  ntEntityDeclaration,
  ntNamespaceDeclaration,
  ntXIncludeStart,
  ntXIncludeEnd,
  ntDocbDocument
};

// The largest document (or fragment) the layer parses.
inline constexpr std::size_t kMaxXmlDocumentSize = 32u << 20;

class TOrvXmlDocument;
class TOrvXmlNode;
class TOrvXmlAttribute;
class TOrvXmlNamespace;

// Walks a list: FIndex starts at -1; MoveNext advances while the index is below Count - 1,
// otherwise it starts over (index -1) and returns false.
template <class List>
class TOrvXmlListEnumerator {
 public:
  explicit TOrvXmlListEnumerator(const List& list) : FList(&list) {}
  bool MoveNext() {
    if (FIndex < FList->Count() - 1) {
      ++FIndex;
      return true;
    }
    FIndex = -1;
    return false;
  }
  // The item at the index; none before the first MoveNext or after the list shrank.
  auto* Current() const {
    return FIndex >= 0 && FIndex < FList->Count() ? FList->Items(FIndex) : nullptr;
  }

 private:
  int FIndex = -1;
  const List* FList;
};

// The owning array of wrappers behind the three lists of a node, in document order.
template <class Item>
class TOrvXmlWrapperList {
 public:
  explicit TOrvXmlWrapperList(TOrvXmlNode* parent) : FParent(parent) {}
  TOrvXmlWrapperList(const TOrvXmlWrapperList&) = delete;
  TOrvXmlWrapperList& operator=(const TOrvXmlWrapperList&) = delete;

  TOrvXmlNode* Parent() const { return FParent; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // None for an index outside the list.
  Item* Items(int index) const {
    return index >= 0 && index < Count() ? FItems[static_cast<std::size_t>(index)].get() : nullptr;
  }
  // Destroys the item (removing its libxml2 object) and takes it out of the list; raises
  // "Item não se encontra na lista." when it is not in this list.
  void Remove(const Item* item);
  int IndexOf(const Item* item) const;

  // Range-for yields the items as pointers.
  class const_iterator {
   public:
    using Base = typename std::vector<std::unique_ptr<Item>>::const_iterator;
    explicit const_iterator(Base it) : fIt(it) {}
    Item* operator*() const { return fIt->get(); }
    const_iterator& operator++() {
      ++fIt;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return fIt == other.fIt; }

   private:
    Base fIt;
  };
  const_iterator begin() const { return const_iterator(FItems.begin()); }
  const_iterator end() const { return const_iterator(FItems.end()); }

 protected:
  friend class TOrvXmlNode;
  friend class TOrvXmlAttribute;
  Item* Append(std::unique_ptr<Item> item) {
    FItems.push_back(std::move(item));
    return FItems.back().get();
  }
  // Destroys the items, last first.
  void DestroyAll() {
    while (!FItems.empty()) FItems.pop_back();
  }
  // The wrapper of that libxml2 object, or none.
  template <class Raw>
  Item* FindRaw(const Raw* raw) const {
    for (const auto& item : FItems)
      if (item->RawHandle() == raw) return item.get();
    return nullptr;
  }

 private:
  TOrvXmlNode* FParent;
  std::vector<std::unique_ptr<Item>> FItems;
};

class TOrvXMLNodeList : public TOrvXmlWrapperList<TOrvXmlNode> {
 public:
  using TOrvXmlWrapperList::TOrvXmlWrapperList;
  TOrvXmlNode* GetItem(int index) const { return Items(index); }
  // First child whose name equals the name exactly (prefix included), or none.
  TOrvXmlNode* Find(std::string_view name) const;
  std::vector<TOrvXmlNode*> FindAll(std::string_view name) const;
  // The same comparing local names, so any namespace prefix is ignored.
  TOrvXmlNode* FindAnyNs(std::string_view name) const;
  std::vector<TOrvXmlNode*> FindAllAnyNs(std::string_view name) const;
  std::unique_ptr<TOrvXmlListEnumerator<TOrvXMLNodeList>> GetEnumerator() const {
    return std::make_unique<TOrvXmlListEnumerator<TOrvXMLNodeList>>(*this);
  }
};

class TOrvXMLAttributeList : public TOrvXmlWrapperList<TOrvXmlAttribute> {
 public:
  using TOrvXmlWrapperList::TOrvXmlWrapperList;
  // First attribute whose name equals the name exactly, or none.
  TOrvXmlAttribute* GetItem(std::string_view name) const;
  std::unique_ptr<TOrvXmlListEnumerator<TOrvXMLAttributeList>> GetEnumerator() const {
    return std::make_unique<TOrvXmlListEnumerator<TOrvXMLAttributeList>>(*this);
  }
};

class TOrvXMLNamespaceList : public TOrvXmlWrapperList<TOrvXmlNamespace> {
 public:
  using TOrvXmlWrapperList::TOrvXmlWrapperList;
  TOrvXmlNamespace* GetItem(int index) const { return Items(index); }
  // Declares the namespace on the parent element (an empty prefix declares the default namespace)
  // and makes it the element's own namespace.
  TOrvXmlNamespace* Add(std::string_view href, std::string_view prefix = {});
  std::unique_ptr<TOrvXmlListEnumerator<TOrvXMLNamespaceList>> GetEnumerator() const {
    return std::make_unique<TOrvXmlListEnumerator<TOrvXMLNamespaceList>>(*this);
  }
};

using TOrvXMLNodeListEnumerator = TOrvXmlListEnumerator<TOrvXMLNodeList>;
using TOrvXMLAttributeListEnumerator = TOrvXmlListEnumerator<TOrvXMLAttributeList>;
using TOrvXMLNamespaceListEnumerator = TOrvXmlListEnumerator<TOrvXMLNamespaceList>;

class TOrvXmlNode {
 public:
  TOrvXmlNode(const TOrvXmlNode&) = delete;
  TOrvXmlNode& operator=(const TOrvXmlNode&) = delete;
  ~TOrvXmlNode();

  // None once the document released this (detached) node.
  TOrvXmlDocument* Document() const { return FXmlDoc; }
  const TOrvXMLNamespaceList& Namespaces() const { return FNamespaceList; }
  TOrvXMLNamespaceList& Namespaces() { return FNamespaceList; }
  const TOrvXMLNodeList& Childrens() const { return FNodeList; }
  TOrvXMLNodeList& Childrens() { return FNodeList; }
  const TOrvXMLAttributeList& Attributes() const { return FAttributeList; }
  TOrvXMLAttributeList& Attributes() { return FAttributeList; }

  // Decimal contents of this node are digit strings with implied decimals (value readers).
  bool FloatIsIntString() const { return FFloatIsIntString; }
  void SetFloatIsIntString(bool value) { FFloatIsIntString = value; }

  // The qualified name ("ns2:infProt" when the node's namespace has a prefix).
  std::string Name() const;
  // Raises "O nome do nó não pode ser vazio." for an empty name.
  void SetName(std::string_view name);
  // The name after its first ":", the whole name when it has none.
  std::string LocalName() const;
  // Text of the node and its descendants.
  std::string Content() const;
  // Adds to the content: a value that starts with "<![CDATA[" and ends with "]]>" becomes a CDATA
  // child holding the text between the markers; any other value is added as text after the
  // existing content (escaped when serialised).
  void SetContent(std::string_view value);
  // The node with its tags, unformatted.
  std::string OuterXml() const;
  // The node with its tags, declaring the namespaces it uses that were declared above it, so
  // that the text is well-formed on its own.
  std::string OuterXmlStandalone() const;
  // The serialisations of the children, in order.
  std::string InnerXml() const;
  TOrvXmlNodeType NodeType() const;

  // Takes the node as last child and returns it (owned by this node now); the caller's pointer is
  // emptied. Nothing happens, and none is returned, for no node. A text node next to a text child
  // is merged into that child, which is returned. When it raises (a node appended inside itself)
  // the caller keeps the node.
  TOrvXmlNode* AppendChild(std::unique_ptr<TOrvXmlNode>&& node);
  TOrvXmlNode* AddChild(std::string_view name, std::string_view ns = {},
                        std::string_view prefix = {});
  // Sets (or updates) the attribute; the list keeps one wrapper per attribute.
  TOrvXmlAttribute* SetAttribute(std::string_view name, std::string_view content);
  // Declares a namespace on the element without changing the element's own namespace. A blank
  // prefix declares the default namespace.
  TOrvXmlNamespace* SetNamespace(std::string_view href, std::string_view prefix = {});
  // Copies every element of the fragment (in order, with its subtree) as children of this node;
  // text between the elements is not imported. A fragment that is not well-formed raises and
  // imports nothing.
  void ImportXml(std::string_view xml);

  // Advance the node's own enumerator of that list; false (and none) when the list is exhausted,
  // the next call starting again from the first item.
  bool GetNextChild(TOrvXmlNode*& node);
  bool GetNextAttribute(TOrvXmlAttribute*& attribute);
  bool GetNextNamespace(TOrvXmlNamespace*& ns);

  std::string AsString() const { return Content(); }
  // Numbers use a point as decimal separator; bad text raises EConvertError.
  int AsInteger() const;
  double AsDouble() const;
  // Dates and date-times of the documents ('YYYY-MM-DD', 'YYYY-MM-DDThh:nn:ss-03:00' ...).
  TDateTime AsDateTime() const;
  TDateTime AsDate() const;
  // 'hh:nn:ss' or the time of a date-time.
  TDateTime AsTime() const;

  // The libxml2 node, for code that hands the tree to libxml2 (signing, validation).
  _xmlNode* XmlNode() const { return FXmlNode; }

 private:
  friend class TOrvXmlDocument;
  friend class TOrvXmlAttribute;
  friend class TOrvXmlNamespace;
  friend class TOrvXMLNamespaceList;
  friend class TOrvXmlWrapperList<TOrvXmlNode>;

  // Wraps the node and its whole subtree.
  TOrvXmlNode(TOrvXmlDocument* document, _xmlNode* node);
  const _xmlNode* RawHandle() const { return FXmlNode; }
  // The libxml2 node; raises "XmlNode não pode ser nulo." for a released wrapper.
  _xmlNode* Live() const;
  void SetDocumentOfTree(TOrvXmlDocument* document);
  // Frees the libxml2 objects now and leaves an inert wrapper (document going away).
  void Release();
  // Leaves the wrappers of the lists inert without touching libxml2, which then frees the whole
  // subtree with its node in one call.
  void ForgetLists();
  TOrvXmlNamespace* WrapNamespace(_xmlNs* ns);

  _xmlNode* FXmlNode;
  TOrvXmlDocument* FXmlDoc;
  TOrvXMLNamespaceList FNamespaceList{this};
  TOrvXMLNodeList FNodeList{this};
  TOrvXMLAttributeList FAttributeList{this};
  TOrvXMLNamespaceListEnumerator FNamespaceEnumerator{FNamespaceList};
  TOrvXMLNodeListEnumerator FChildEnumerator{FNodeList};
  TOrvXMLAttributeListEnumerator FAttributeEnumerator{FAttributeList};
  bool FFloatIsIntString = false;
};

class TOrvXmlAttribute {
 public:
  TOrvXmlAttribute(const TOrvXmlAttribute&) = delete;
  TOrvXmlAttribute& operator=(const TOrvXmlAttribute&) = delete;
  ~TOrvXmlAttribute();

  TOrvXmlNode* Node() const { return FParentNode; }
  // The qualified name.
  std::string Name() const;
  // Raises "O nome do atributo não pode ser vazio." for an empty name. Another attribute of the
  // new name is removed first.
  void SetName(std::string_view name);
  std::string Content() const;
  void SetContent(std::string_view value);
  _xmlAttr* XmlAttribute() const { return xmlAttInternal; }

 private:
  friend class TOrvXmlNode;
  friend class TOrvXmlWrapperList<TOrvXmlAttribute>;
  TOrvXmlAttribute(TOrvXmlNode* parent, _xmlAttr* attribute);
  const _xmlAttr* RawHandle() const { return xmlAttInternal; }

  TOrvXmlNode* FParentNode;
  _xmlAttr* xmlAttInternal;
};

class TOrvXmlNamespace {
 public:
  TOrvXmlNamespace(const TOrvXmlNamespace&) = delete;
  TOrvXmlNamespace& operator=(const TOrvXmlNamespace&) = delete;
  ~TOrvXmlNamespace();

  TOrvXmlNode* Node() const { return FParentNode; }
  std::string Prefixo() const;
  // The namespace URI.
  std::string Content() const;
  _xmlNs* XmlNamespace() const { return xmlNsInternal; }

 private:
  friend class TOrvXmlNode;
  friend class TOrvXMLNamespaceList;
  friend class TOrvXmlWrapperList<TOrvXmlNamespace>;
  TOrvXmlNamespace(TOrvXmlNode* parent, _xmlNs* ns);
  const _xmlNs* RawHandle() const { return xmlNsInternal; }

  TOrvXmlNode* FParentNode;
  _xmlNs* xmlNsInternal;
};

class TOrvXmlDocument {
 public:
  // A document of version "1.0" with the save options {XML_SAVE_FORMAT, XML_SAVE_AS_XML}. With a
  // name, a root element of that name, declaring the namespace when one is given.
  explicit TOrvXmlDocument(std::string_view name = {}, std::string_view ns = {},
                           std::string_view prefix = {});
  TOrvXmlDocument(const TOrvXmlDocument&) = delete;
  TOrvXmlDocument& operator=(const TOrvXmlDocument&) = delete;
  ~TOrvXmlDocument();

  // The libxml2 document name; empty when it has none.
  std::string Name() const;
  TOrvXmlNode* Root() const { return xmlRootElement.get(); }
  // Releases the previous root (and its tree) and makes the node the document element; no node
  // leaves the document without root.
  TOrvXmlNode* SetRoot(std::unique_ptr<TOrvXmlNode> node);
  // Releases the root; the document then has no root.
  void Clear();

  const TSaveOptions& SaveOptions() const { return FSaveOptions; }
  void SetSaveOptions(const TSaveOptions& options) { FSaveOptions = options; }

  // A new element of this document, not attached; a non-empty namespace is declared on it.
  std::unique_ptr<TOrvXmlNode> CreateElement(std::string_view name, std::string_view ns = {},
                                             std::string_view prefix = {});
  // A new CDATA node holding the text, not attached.
  std::unique_ptr<TOrvXmlNode> CreateCDATA(std::string_view content);

  // The document serialised in UTF-8 with the save options.
  std::string Xml() const;
  void SaveToFile(const std::string& fileName) const;
  void SaveToStream(std::ostream& stream) const;

  // Parse, replacing the whole tree. On failure the document keeps its previous tree and
  // EOrvXmlException carries the library's message. More than kMaxXmlDocumentSize bytes raise
  // "Documento XML maior que o limite de N bytes" (for a file, its own message) unparsed.
  void LoadFromXml(std::string_view xml);
  void LoadFromFile(const std::string& fileName);
  void LoadFromStream(std::istream& stream);

  // The libxml2 document, for code that hands the tree to libxml2 (signing, validation).
  _xmlDoc* XmlDocument() const { return xmlDocInternal.get(); }

 private:
  friend class TOrvXmlNode;
  struct DocFree {
    void operator()(_xmlDoc* doc) const;
  };
  // Takes the libxml2 node into a new detached wrapper of this document.
  std::unique_ptr<TOrvXmlNode> AdoptDetached(_xmlNode* node);
  // Replaces the tree by the parsed document, whose ownership it takes.
  void Install(std::unique_ptr<_xmlDoc, DocFree> parsed);
  void ReleaseDetached();

  // Declared before the root so that the tree goes before the document.
  std::unique_ptr<_xmlDoc, DocFree> xmlDocInternal;
  std::unique_ptr<TOrvXmlNode> xmlRootElement;
  TSaveOptions FSaveOptions{TSaveOption::XML_SAVE_FORMAT, TSaveOption::XML_SAVE_AS_XML};
  // Nodes handed out by CreateElement/CreateCDATA and not yet attached.
  std::unordered_set<TOrvXmlNode*> fDetached;
};

template <class Item>
int TOrvXmlWrapperList<Item>::IndexOf(const Item* item) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == item) return static_cast<int>(i);
  return -1;
}

template <class Item>
void TOrvXmlWrapperList<Item>::Remove(const Item* item) {
  const int index = IndexOf(item);
  if (index < 0) throw EOrvXmlException("Item não se encontra na lista.");
  // Out of the list before it is destroyed, so that the list stays consistent meanwhile.
  std::unique_ptr<Item> removed = std::move(FItems[static_cast<std::size_t>(index)]);
  FItems.erase(FItems.begin() + index);
}

}  // namespace orv
