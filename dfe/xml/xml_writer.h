#pragma once

// The field writer under the messages built as document trees (each field formatted by its type,
// checked against the layout's limits, problems collected as alert lines), the typed readers of
// parsed replies, and small text helpers of the same family.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/gerador.h"
#include "dfe/xml/variant.h"
#include "dfe/xml/xml_document.h"

namespace orv {

enum class TOrvTipoAmbiente : std::uint8_t { taProducao, taHomologacao };

// "1" for production, "2" for homologation.
std::string AmbienteToText(TOrvTipoAmbiente value);
// "1" / "2" (ignoring case); any other text clears ok and gives taProducao.
TOrvTipoAmbiente TextToAmbiente(std::string_view text, bool& ok);

// Number of decimals of a decimal field type (tcDe2 ... tcDe10); 0 for the other types.
int DecimalPlacesOf(TOrvTipoCampo type);

class TOrvXmlWriterOptions {
 public:
  virtual ~TOrvXmlWriterOptions() = default;

  char DecimalChar = '.';
  // Fields are checked and alerted, but no element is returned.
  bool SomenteValidar = false;
  // Runs of blanks collapsed in contents.
  bool RetirarEspacos = true;
  bool RetirarAcentos = true;
  bool IdentarXML = false;
  // Integral decimal values written without decimals.
  bool SuprimirDecimais = false;
  std::string FormatoAlerta = std::string(kFormatoAlertaPadrao);
  // What a line break inside a content becomes.
  std::string QuebraLinha = ";";
};

class TSignature;

// Base of the request writers that build a message as a document tree. A writer builds its tree
// under Document().Root(), appending what NewElement and BuildFieldNode return, and reads
// Document().Xml(). The document has no declaration, no indentation and writes empty elements
// with a start and an end tag.
class TOrvXmlWriter {
 public:
  TOrvXmlWriter();
  TOrvXmlWriter(const TOrvXmlWriter&) = delete;
  TOrvXmlWriter& operator=(const TOrvXmlWriter&) = delete;
  virtual ~TOrvXmlWriter();

  std::vector<std::string>& ListaDeAlertas() { return FListaDeAlertas; }
  const std::vector<std::string>& ListaDeAlertas() const { return FListaDeAlertas; }
  TOrvXmlDocument& Document() { return FDocument; }
  const TOrvXmlDocument& Document() const { return FDocument; }
  // Made by NewOptions on first use.
  TOrvXmlWriterOptions& Opcoes();
  // Namespace prefix given to every element NewElement creates; empty by default.
  const std::string& PrefixoPadrao() const { return FPrefixoPadrao; }
  void SetPrefixoPadrao(std::string_view prefix) { FPrefixoPadrao = prefix; }

  // A new, unattached element of the document named PrefixoPadrao + ":" + name (just name
  // without PrefixoPadrao); a non-empty namespace is declared on it.
  virtual std::unique_ptr<TOrvXmlNode> NewElement(std::string_view name, std::string_view ns = {},
                                                  std::string_view prefix = {});
  // One field: formatted by type, checked (alerts in ListaDeAlertas), and returned as an element,
  // an empty element (required and empty) or none (optional and empty, negative occurrence, or
  // SomenteValidar). attribute is "name=value" (the value may be in double quotes).
  virtual std::unique_ptr<TOrvXmlNode> BuildFieldNode(TOrvTipoCampo type, std::string_view id,
                                                      std::string_view tag, int min, int max,
                                                      int occurrences, const Variant& value,
                                                      std::string_view description = {},
                                                      bool parseText = true,
                                                      std::string_view attribute = {});
  // The same slot under the name the message writers call.
  std::unique_ptr<TOrvXmlNode> WriteField(TOrvTipoCampo type, std::string_view id,
                                          std::string_view tag, int min, int max, int occurrences,
                                          const Variant& value, std::string_view description = {},
                                          bool parseText = true, std::string_view attribute = {}) {
    return BuildFieldNode(type, id, tag, min, max, occurrences, value, description, parseText,
                          attribute);
  }
  virtual std::unique_ptr<TOrvXmlWriterOptions> NewOptions() const = 0;
  // Builds the message; true on success.
  virtual bool GerarXml() = 0;
  // The file name of the message; empty in the base.
  virtual std::string ObterNomeArquivo() const { return {}; }

  // A CNPJ element for none or more than 11 digits, else a CPF element; zeroFill left-fills the
  // digits to 14 (CNPJ) or 11 (CPF). Invalid check digits and lengths other than 11 and 14 are
  // alerted.
  std::unique_ptr<TOrvXmlNode> WriteCNPJOrCPF(std::string_view idCNPJ, std::string_view idCPF,
                                              std::string_view number, int occurrences,
                                              bool zeroFill);
  // The same with the flags first, as the message writers call it: required gives occurrence 1.
  std::unique_ptr<TOrvXmlNode> WriteCNPJOrCPF(std::string_view idCNPJ, std::string_view idCPF,
                                              bool zeroFill, bool required,
                                              std::string_view number) {
    return WriteCNPJOrCPF(idCNPJ, idCPF, number, required ? 1 : 0, zeroFill);
  }
  // Appends the alert line of FormatoAlerta when the message is not blank. %TAGNIVEL% stays as
  // it is: the writer keeps no tag path.
  void AddAlert(std::string_view id, std::string_view tag, std::string_view description,
                std::string_view message);
  // An XML-DSig Signature element (default namespace, C14N, RSA-SHA1, enveloped signature) with
  // the signature's four texts.
  std::unique_ptr<TOrvXmlNode> BuildSignatureNode(const TSignature& signature);

 private:
  std::vector<std::string> FListaDeAlertas;
  TOrvXmlDocument FDocument;
  std::unique_ptr<TOrvXmlWriterOptions> FOpcoes;
  std::string FPrefixoPadrao;
};

// ---- Value readers ----

// The trimmed content of the node (empty for none) converted by the field type: texts as they
// are; integers from the digits; decimals with a point or a comma (implied decimals when the
// node's FloatIsIntString is set); times, dates and date-times as TDateTime; booleans.
Variant NodeValueToVariant(const TOrvXmlNode* node, TOrvTipoCampo type);
// Trimmed value; empty for none.
std::string AttributeValueText(const TOrvXmlAttribute* attribute);
// The trimmed text of the child "CNPJ", or of the child "CPF" when that is blank.
std::string ReadCNPJOrCPFChild(const TOrvXmlNode* node);
// Reference URI, DigestValue, SignatureValue and X509Certificate of a Signature element into the
// signature's four texts, found by local names (any prefix); nothing changes for no node.
void ReadSignatureNode(const TOrvXmlNode* node, TSignature& signature);

// ---- Text helpers ----

// Accents removed, runs of blanks collapsed, line breaks turned into the break text (each when
// asked), then trimmed. No escaping: the document escapes on output.
std::string FilterNodeText(std::string_view text, bool removeAccents, bool collapseBlanks,
                           bool normalizeBreaks, std::string_view breakText);
// Line breaks removed, then " <" and "> " reduced to "<" and ">" until none is left.
std::string CompactXmlText(std::string_view xml);
std::string EscapeAngleBrackets(std::string_view text);
// "&lt;", "&gt;" and "&quot;" back to their characters.
std::string UnescapeBasicEntities(std::string_view text);
std::string WrapInCData(std::string_view text);
// Every "<![CDATA[" and "]]>" removed.
std::string StripCDataMarkers(std::string_view text);
// Each prefix removed after "<" and after "</".
std::string RemoveTagPrefixes(std::string_view xml, const std::vector<std::string>& prefixes);
// RemoveTagPrefixes with "ns1:" ... "ns5:", "tc:", "ii:", "p1:", "nfse:" and "m:".
std::string RemoveKnownTagPrefixes(std::string_view xml);
// Line feeds, carriage returns, tabs, "&#xD;", "&#xd;", "&#13;", "&amp;lt;" and "&amp;gt;"
// removed; "<br >" and "<br>" become ";".
std::string RemoveLineBreakCodes(std::string_view text);
// "True" when the text is "true" in any case, else "False".
std::string NormalizeBoolText(std::string_view text);

// Lookups in parallel tables of texts and values. Text to value compares ignoring case and the last
// match wins; no match clears ok and gives the first value.
template <std::ranges::random_access_range Texts, std::ranges::random_access_range Values>
std::ranges::range_value_t<Values> TextToEnumValue(std::string_view text, const Texts& texts,
                                                   const Values& values, bool& ok) {
  ok = false;
  std::ranges::range_value_t<Values> result{};
  if (!std::ranges::empty(values)) result = *std::ranges::begin(values);
  const auto count = std::min(std::ranges::size(texts), std::ranges::size(values));
  for (std::size_t i = 0; i < count; ++i) {
    if (SameTextAscii(std::string_view(std::ranges::begin(texts)[i]), text)) {
      result = std::ranges::begin(values)[i];
      ok = true;
    }
  }
  return result;
}

// The text of the last match; empty when the value is not in the table.
template <std::ranges::random_access_range Texts, std::ranges::random_access_range Values>
std::string EnumValueToText(const std::ranges::range_value_t<Values>& value, const Texts& texts,
                            const Values& values) {
  std::string result;
  const auto count = std::min(std::ranges::size(texts), std::ranges::size(values));
  for (std::size_t i = 0; i < count; ++i)
    if (std::ranges::begin(values)[i] == value)
      result = std::string(std::string_view(std::ranges::begin(texts)[i]));
  return result;
}

}  // namespace orv
