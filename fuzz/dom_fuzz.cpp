// The XML document layer: parse, walk every wrapper, rename and remove, serialise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dfe/xml/xml_document.h"

namespace {

void Walk(orv::TOrvXmlNode* node, int depth) {
  // The root is depth 0, so nodes down to depth 64 are read and deeper ones skipped, which bounds
  // the recursion on deeply nested input.
  if (depth > 64) return;
  (void)node->Name();
  (void)node->LocalName();
  (void)node->Content();
  for (orv::TOrvXmlAttribute* attribute : node->Attributes()) (void)attribute->Content();
  for (orv::TOrvXmlNamespace* ns : node->Namespaces()) (void)ns->Content();
  for (orv::TOrvXmlNode* child : node->Childrens()) Walk(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  orv::TOrvXmlDocument doc;
  try {
    doc.LoadFromXml(xml);
  } catch (const orv::EOrvXmlException&) {
    // Nothing after this point runs on a document that failed to load, so Root() is only used
    // after a successful parse.
    return 0;
  }
  orv::TOrvXmlNode* root = doc.Root();
  Walk(root, 0);
  (void)root->OuterXml();
  try {
    // Renaming attributes between the prefixes in scope, then removing the first child.
    std::string prefix;
    // Each pass overwrites prefix, so the last declared namespace wins; it stays empty when the
    // root declares none.
    for (orv::TOrvXmlNamespace* ns : root->Namespaces()) prefix = ns->Prefixo();
    if (root->Attributes().Count() > 0) {
      orv::TOrvXmlAttribute* attribute = root->Attributes().Items(0);
      // With prefix "p" an attribute named "id" becomes "p:id"; without a prefix the name is
      // simply "x".
      attribute->SetName(prefix.empty() ? "x" : prefix + ":" + attribute->Name());
      attribute->SetContent("v");
    }
    if (root->Childrens().Count() > 0) root->Childrens().Remove(root->Childrens().Items(0));
    root->ImportXml("<b>t</b>");
  } catch (const orv::EOrvXmlException&) {
  }
  (void)doc.Xml();
  return 0;
}
