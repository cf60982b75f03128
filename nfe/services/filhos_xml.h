#pragma once

// Reading the direct children of a reply element by local name (any namespace prefix), each
// trimmed and converted by its field type; a missing child gives the empty value.

#include <string>
#include <string_view>

#include "dfe/xml_document.h"
#include "dfe/xml_writer.h"
#include "platform/clock.h"

namespace orv {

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
