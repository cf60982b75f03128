#pragma once

// Reading a reply through the DOM: the document parsed once, and the direct children of an element
// by local name (any namespace prefix), each trimmed and converted by its field type; a missing
// child gives the empty value.

#include <exception>
#include <string>
#include <string_view>

#include "dfe/xml_document.h"
#include "dfe/xml_writer.h"
#include "platform/clock.h"

namespace orv {

// Parses Xml and hands its root element to Ler. False, with nothing raised, for an empty text, a
// text that does not parse, a document without root, or a value Ler cannot read.
template <class TLer>
bool LerRaizXml(const std::string& Xml, TLer&& Ler) {
  if (Xml.empty()) return false;
  try {
    TOrvXmlDocument documento;
    documento.LoadFromXml(Xml);
    const TOrvXmlNode* raiz = documento.Root();
    if (raiz == nullptr) return false;
    Ler(*raiz);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

class TFilhosXml {
 public:
  explicit TFilhosXml(const TOrvXmlNode& No) : FNo(No) {}

  const TOrvXmlNode* No(std::string_view Nome) const { return FNo.Childrens().FindAnyNs(Nome); }
  std::string Texto(std::string_view Nome) const {
    return NodeValueToVariant(No(Nome), TOrvTipoCampo::tcStr).ToString();
  }
  int Inteiro(std::string_view Nome) const {
    return NodeValueToVariant(No(Nome), TOrvTipoCampo::tcInt).ToInt();
  }
  TDateTime DataHora(std::string_view Nome) const {
    return NodeValueToVariant(No(Nome), TOrvTipoCampo::tcDatHor).ToDateTime();
  }
  std::string Atributo(std::string_view Nome) const {
    return AttributeValueText(FNo.Attributes().GetItem(Nome));
  }

 private:
  const TOrvXmlNode& FNo;
};

}  // namespace orv
