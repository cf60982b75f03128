#pragma once

// Reading a reply through the DOM: the document parsed once, and the direct children of an element
// by local name (any namespace prefix), each trimmed and converted by its field type; a missing
// child gives the empty value.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "dfe/xml/xml_document.h"
#include "dfe/xml/xml_writer.h"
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

// The start tags of the local name (any namespace prefix) in the text, counted up to Limite + 1:
// a reply holding more elements than its layout allows is refused before it is parsed.
inline std::size_t ContarElementos(std::string_view Xml, std::string_view Nome,
                                   std::size_t Limite) {
  std::size_t total = 0;
  for (std::size_t de = Xml.find('<'); de != std::string_view::npos && total <= Limite;
       de = Xml.find('<', de + 1)) {
    std::size_t inicio = de + 1;
    const std::size_t fimNome = Xml.find_first_of(" \t\r\n/>", inicio);
    if (fimNome == std::string_view::npos) break;
    const std::size_t doisPontos = Xml.find(':', inicio);
    if (doisPontos < fimNome) inicio = doisPontos + 1;
    if (Xml.substr(inicio, fimNome - inicio) == Nome) ++total;
  }
  return total;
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
