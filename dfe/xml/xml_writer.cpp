/*
 * Turns typed field values into XML elements and reads parsed elements back into typed values. On
 * the way out, BuildFieldNode formats a value by its field type, measures the text against the
 * layout's limits, records problems through AddAlert and hands back an unattached element for the
 * caller to append. Problems do not stop the writing: alert lines pile up in the writer's list
 * across calls, next to the elements. The readers are free functions without shared state and turn
 * a null node into an empty or zero value, or leave the target as it was. The type tables at the
 * top steer both directions, and the closing helpers work on raw XML text without parsing it.
 */
#include "dfe/xml/xml_writer.h"

#include <array>
#include <cmath>
#include <optional>

#include "dfe/fiscal/validators.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/signature.h"
#include "dfe/xml/xml_text.h"
#include "dfe/xml/xmldsig.h"

namespace orv {

namespace {

// Also serves as a marker: BuildFieldNode looks for this text in a message to decide whether the
// offending value is appended.
constexpr std::string_view kNenhumValor = "Nenhum valor informado";
constexpr std::string_view kMenorQueMinimo = "Tamanho menor que o mínimo permitido";
constexpr std::string_view kMaiorQueMaximo = "Tamanho maior que o máximo permitido";
constexpr std::string_view kConteudoInvalido = "Conteúdo inválido";
constexpr std::string_view kCasasDecimais = "Numero máximo de casas decimais permitidas";

constexpr std::array<EnumText<TOrvTipoAmbiente>, 2> kAmbientes{{
    {TOrvTipoAmbiente::taProducao, "1"},
    {TOrvTipoAmbiente::taHomologacao, "2"},
}};

struct DecimalType {
  TOrvTipoCampo type;
  int places;
};
// Used by the writer and by NodeValueToVariant. Each entry needs a positive count, because 0 from
// DecimalPlacesOf means "not a decimal type" and sends the field on to the next branch.
constexpr std::array<DecimalType, 8> kDecimalTypes{{
    {TOrvTipoCampo::tcDe2, 2},
    {TOrvTipoCampo::tcDe3, 3},
    {TOrvTipoCampo::tcDe4, 4},
    {TOrvTipoCampo::tcDe5, 5},
    {TOrvTipoCampo::tcDe6, 6},
    {TOrvTipoCampo::tcDe7, 7},
    {TOrvTipoCampo::tcDe8, 8},
    {TOrvTipoCampo::tcDe10, 10},
}};

// Date and time masks of the writer; the flag tells a time field (empty at 00:00:00) from a date
// field (empty on the zero date).
struct DateField {
  TOrvTipoCampo type;
  std::string_view mask;
  bool isTime;
};
// In these masks mm is the month and nn the minutes; the quoted T is copied literally.
constexpr std::array<DateField, 6> kDateFields{{
    {TOrvTipoCampo::tcDat, "yyyy-mm-dd", false},
    {TOrvTipoCampo::tcDatCFe, "yyyymmdd", false},
    {TOrvTipoCampo::tcDatVcto, "dd/mm/yyyy", false},
    {TOrvTipoCampo::tcDatHor, "yyyy-mm-dd\"T\"hh:nn:ss", false},
    {TOrvTipoCampo::tcHor, "hh:nn:ss", true},
    {TOrvTipoCampo::tcHorCFe, "hhnnss", true},
}};

// Date orders of the reader.
constexpr std::array<EnumText<TOrvTipoCampo>, 6> kDateReadFormats{{
    {TOrvTipoCampo::tcDat, "YYYY/MM/DD"},
    {TOrvTipoCampo::tcDatHor, "YYYY/MM/DD"},
    {TOrvTipoCampo::tcDatCFe, "YYYY/MM/DD"},
    {TOrvTipoCampo::tcDatHorCFe, "YYYY/MM/DD"},
    {TOrvTipoCampo::tcDatVcto, "DD/MM/YYYY"},
    {TOrvTipoCampo::tcDatUSA, "MM/DD/YYYY"},
}};

// Returning nullopt rather than an empty text lets NodeValueToVariant tell "not a date type" from
// a date type and go on to its later branches.
template <std::size_t N>
std::optional<std::string_view> TextOfType(TOrvTipoCampo type,
                                           const std::array<EnumText<TOrvTipoCampo>, N>& table) {
  for (const auto& entry : table)
    if (entry.value == type) return entry.text;
  return std::nullopt;
}

// Left-filled with zeros up to the width; a longer text stays whole.
std::string PadZerosLeft(std::string text, int width) {
  const auto length = static_cast<int>(TextLength(text));
  // The comparison comes before the subtraction, so the cast never sees a negative count; a zero
  // or negative width leaves the text alone. "7" with width 3 becomes "007".
  if (length < width) text.insert(0, static_cast<std::size_t>(width - length), '0');
  return text;
}

// The value as text for alerts; empty when it has none.
std::string ValueText(const Variant& value) {
  // A failed conversion is swallowed here so that composing an alert about a bad value does not
  // itself throw.
  try {
    return value.ToString();
  } catch (const EConvertError&) {
    return {};
  }
}

bool IsTextType(TOrvTipoCampo type) {
  using enum TOrvTipoCampo;
  return type == tcStr || type == tcEsp || type == tcStrOrig || type == tcNumStr;
}

// A field's formatted text and whether it counts as empty.
struct FieldText {
  std::string text;
  // Kept apart from text.empty(): an optional number 0 has the text "0" and still counts as empty,
  // so it is left out of the message.
  bool empty = false;
};

FieldText FormatDateField(const DateField& field, const Variant& value) {
  TDateTime moment = 0;
  try {
    moment = value.ToDateTime();
    // The whole part of a TDateTime counts days, so a whole part of 0 is the zero date even when a
    // time is set. Time fields skip this test, since a plain time has no day part.
    if (!field.isTime && std::trunc(moment) == 0) return {{}, true};
    std::string text = FormatDateTime(field.mask, moment);
    // Compares the formatted clock time instead of the number, so a midnight that carries a date,
    // such as 45000.0, is empty for a time field too.
    if (field.isTime && FormatDateTime("hh:nn:ss", moment) == "00:00:00") return {{}, true};
    return {std::move(text), false};
  } catch (const EConvertError&) {
    return {{}, true};  // no date: treated as not informed
  }
}

// Reads two characters at each position, counted from 1. Hour and minute must be numbers, while
// the seconds fall back to 0: "10:30" read with positions 1, 4 and 7 gives 10:30:00.
TDateTime ReadTime(std::string_view text, std::size_t hourAt, std::size_t minuteAt,
                   std::size_t secondAt) {
  const int hour = StrToInt(Copy(text, static_cast<std::ptrdiff_t>(hourAt), 2));
  const int minute = StrToInt(Copy(text, static_cast<std::ptrdiff_t>(minuteAt), 2));
  const int second = StrToIntDef(Copy(text, static_cast<std::ptrdiff_t>(secondAt), 2), 0);
  return EncodeTime(hour, minute, second);
}

}  // namespace

std::string AmbienteToText(TOrvTipoAmbiente value) {
  return TableValueToStr(value, kAmbientes);
}

TOrvTipoAmbiente TextToAmbiente(std::string_view text, bool& ok) {
  return StrToTableValue(ok, text, kAmbientes);
}

int DecimalPlacesOf(TOrvTipoCampo type) {
  for (const DecimalType& entry : kDecimalTypes)
    if (entry.type == type) return entry.places;
  return 0;
}

// ---- TOrvXmlWriter ----

TOrvXmlWriter::TOrvXmlWriter() {
  FDocument.SetSaveOptions({TSaveOption::XML_SAVE_NO_DECL, TSaveOption::XML_SAVE_NO_EMPTY});
}

TOrvXmlWriter::~TOrvXmlWriter() = default;

// The options are created here and not in the constructor because NewOptions is a pure virtual
// that the derived class supplies, and it cannot be reached while the base is being constructed.
// Later calls return the same object, so changes made through the reference persist.
TOrvXmlWriterOptions& TOrvXmlWriter::Opcoes() {
  if (!FOpcoes) FOpcoes = NewOptions();
  if (!FOpcoes) throw EOrvException("Opções do gerador de XML não foram criadas");
  return *FOpcoes;
}

std::unique_ptr<TOrvXmlNode> TOrvXmlWriter::NewElement(std::string_view name, std::string_view ns,
                                                       std::string_view prefix) {
  // The default prefix becomes part of the element name, whereas ns and prefix are handed to the
  // document separately.
  const std::string fullName =
      FPrefixoPadrao.empty() ? std::string(name) : FPrefixoPadrao + ":" + std::string(name);
  return FDocument.CreateElement(fullName, ns, prefix);
}

void TOrvXmlWriter::AddAlert(std::string_view id, std::string_view tag,
                             std::string_view description, std::string_view message) {
  // A blank message means "no problem", which lets BuildFieldNode call this for every field
  // without testing first.
  if (Trim(message).empty()) return;
  FListaDeAlertas.push_back(FormatAlertLine(Opcoes().FormatoAlerta, id, tag, description, message));
}

std::unique_ptr<TOrvXmlNode> TOrvXmlWriter::BuildFieldNode(
    TOrvTipoCampo type, std::string_view rawId, std::string_view rawTag, int min, int max,
    int occurrences, const Variant& value, std::string_view description, bool parseText,
    std::string_view rawAttribute) {
  using enum TOrvTipoCampo;
  // A negative occurrence switches the field off before any formatting, so it leaves no alert
  // either.
  if (occurrences < 0) return nullptr;
  const std::string id = Trim(rawId), tag = Trim(rawTag), attribute = Trim(rawAttribute);
  TOrvXmlWriterOptions& options = Opcoes();
  FieldText field;

  if (IsTextType(type)) {
    field.text = type == tcStrOrig ? ValueText(value) : Trim(ValueText(value));
    field.empty = field.text.empty();
    // An empty text is not padded; otherwise a missing value would turn into a row of zeros and
    // pass for an informed one.
    if (type == tcNumStr && !field.empty) field.text = PadZerosLeft(field.text, min);
    if (type == tcEsp && !IsAllDigits(field.text))
      AddAlert(id, tag, description, kConteudoInvalido);
  } else if (type == tcInt || type == tcInt64) {
    std::int64_t number = 0;
    try {
      number = type == tcInt ? value.ToInt() : value.ToInt64();
    } catch (const EConvertError&) {
      // An unreadable value counts as 0: left out when the field is optional, written as zero when
      // it is required.
      number = 0;
    }
    field.text = std::to_string(number);
    // Must run before the padding: with min 3 the text becomes "000" and would no longer match
    // "0". A required zero is not empty and is written.
    field.empty = field.text == "0" && occurrences == 0;
    field.text = PadZerosLeft(field.text, min);
  } else if (const int places = DecimalPlacesOf(type); places > 0) {
    double number = 0;
    bool converted = true;
    try {
      number = value.ToDouble();
    } catch (const EConvertError&) {
      // number stays 0 in this case, so an optional field with an unreadable value is treated as
      // empty below.
      converted = false;
    }
    field.text = converted ? FormatFloatWithSeparator(options.DecimalChar,
                                                      "0." + std::string(places, '0'), number)
                           : "0.00";
    field.empty = number == 0 && occurrences == 0;
    // Digits of the formatted value beyond the allowed decimals, read as a number, above 0.
    const std::size_t point = field.text.find(options.DecimalChar);
    if (point != std::string::npos &&
        field.text.find_first_of("123456789", point + 1 + static_cast<std::size_t>(places)) !=
            std::string::npos)
      AddAlert(id, tag, description, std::string(kCasasDecimais) + " " + std::to_string(places));
    // Only integral values lose their decimals: 5.00 is written as "5", while 5.25 keeps its mask.
    if (options.SuprimirDecimais && number == std::trunc(number)) {
      field.text = FormatFloat("0", number);
    } else if (!options.SuprimirDecimais) {
      // The limits count digits, so both grow by one to make room for the separator. With tcDe2
      // and min 4, the value 1.5 gives "1.50", and the raised min of 5 pads it to "01.50".
      ++min;
      ++max;
    }
    field.text = PadZerosLeft(field.text, min);
  } else if (type == tcBool) {
    // A boolean is never marked empty, so even an optional one is written, as "false" when the
    // value cannot be converted.
    bool flag = false;
    try {
      flag = value.ToBool();
    } catch (const EConvertError&) {
      flag = false;
    }
    field.text = flag ? "true" : "false";
  } else {
    for (const DateField& dateField : kDateFields)
      if (dateField.type == type) field = FormatDateField(dateField, value);
    // tcDatHorCFe and tcDatUSA are not formatted: an empty text that does not count as empty.
  }

  // Measured after padding but before FilterNodeText, so the limits apply to the text as
  // formatted, with its accents, inner blanks and line breaks still in place.
  const auto length = static_cast<int>(TextLength(field.text));
  std::string message;
  // At most one message survives. An empty optional field gets none, because its length of 0 fails
  // the second test. Exceeding max is tested last and replaces whatever was set before.
  if (occurrences == 1 && field.empty && min > 0)
    message = kNenhumValor;
  else if (length < min && length > 1)
    message = kMenorQueMinimo;
  if (length > max) message = kMaiorQueMaximo;
  // Shows the caller's value, not the padded or formatted text, so the alert can be matched with
  // the source data.
  if (!message.empty() && message.find(kNenhumValor) == std::string::npos && !field.empty)
    message += " [" + ValueText(value) + "]";
  AddAlert(id, tag, description, message);

  // Has to stay after AddAlert: validation-only mode still collects the alerts and merely
  // withholds the element.
  if (options.SomenteValidar) return nullptr;
  // The placeholder for a required empty field is a bare element; the attribute argument is not
  // applied to it.
  if (field.empty) return occurrences == 1 ? NewElement(tag) : nullptr;

  std::unique_ptr<TOrvXmlNode> node = NewElement(tag);
  // With parseText off, the formatted text goes in unchanged, keeping its accents, blanks and line
  // breaks.
  node->SetContent(parseText ? FilterNodeText(field.text, options.RetirarAcentos,
                                              options.RetirarEspacos, true, options.QuebraLinha)
                             : field.text);
  if (!attribute.empty()) {
    // Splits at the first equals sign, so the value may hold others: Id="a=b" gives the name Id
    // and the content a=b. Without an equals sign the whole text is the name and the content is
    // empty.
    const std::size_t equals = attribute.find('=');
    const std::string name = Trim(attribute.substr(0, equals));
    std::string content =
        equals == std::string::npos ? std::string() : Trim(attribute.substr(equals + 1));
    // The size test keeps a lone quote from being taken as both the opening and the closing one.
    if (content.size() >= 2 && content.front() == '"' && content.back() == '"')
      content = content.substr(1, content.size() - 2);
    node->SetAttribute(name, content);
  }
  return node;
}

std::unique_ptr<TOrvXmlNode> TOrvXmlWriter::WriteCNPJOrCPF(std::string_view idCNPJ,
                                                           std::string_view idCPF,
                                                           std::string_view number, int occurrences,
                                                           bool zeroFill) {
  // Punctuation goes first, so the choice between the two elements rests on the digit count alone:
  // "123.456.789-09" has 11 digits and becomes a CPF.
  std::string digits = KeepDigits(Trim(number));
  const auto length = static_cast<int>(digits.size());
  // The digit count after any zero fill; the checks below use it in place of the original length.
  int size = length;
  std::unique_ptr<TOrvXmlNode> node;
  if (length == 0 || length > 11) {
    // A required number without digits is filled to fourteen zeros and written. An optional one
    // stays empty, so BuildFieldNode returns no element for it.
    if (zeroFill && (occurrences != 0 || length > 0) && length != 14) {
      digits = PadZerosLeft(digits, 14);
      size = 14;
    }
    // A minimum of 0 keeps BuildFieldNode from raising its own "not informed" or "too short"
    // alerts; apart from the maximum, the length is judged at the end of this method.
    node = BuildFieldNode(TOrvTipoCampo::tcStr, idCNPJ, "CNPJ", 0, 14, occurrences, digits);
    if (size > 0 && !CNPJErrorText(digits).empty())
      AddAlert(idCNPJ, "CNPJ", "CNPJ", kConteudoInvalido);
  } else {
    // This branch holds 1 to 11 digits, so the check-digit test below needs no guard for an empty
    // number. Nine digits gain two leading zeros when zeroFill is set.
    if (zeroFill && length != 11) {
      digits = PadZerosLeft(digits, 11);
      size = 11;
    }
    node = BuildFieldNode(TOrvTipoCampo::tcStr, idCPF, "CPF", 0, 11, occurrences, digits);
    if (!CPFErrorText(digits).empty()) AddAlert(idCPF, "CPF", "CPF", kConteudoInvalido);
  }
  // Reached by counts that were not filled, such as 10 digits with zeroFill off. The alert names
  // both ids because the intended document cannot be told from the digits.
  if (size != 0 && size != 11 && size != 14)
    AddAlert(std::string(idCNPJ) + "-" + std::string(idCPF), "CNPJ-CPF", "CNPJ/CPF",
             kConteudoInvalido);
  return node;
}

std::unique_ptr<TOrvXmlNode> TOrvXmlWriter::BuildSignatureNode(const TSignature& signature) {
  const auto withAlgorithm = [](TOrvXmlNode* parent, std::string_view name,
                                std::string_view algorithm) {
    parent->AddChild(name)->SetAttribute("Algorithm", algorithm);
  };
  // Created directly on the document instead of through NewElement, so PrefixoPadrao does not end
  // up in the Signature name. The pointers below refer to nodes inside this tree, and the caller
  // receives ownership of the whole.
  std::unique_ptr<TOrvXmlNode> root = FDocument.CreateElement("Signature", xmldsig::kNamespace);
  TOrvXmlNode* signedInfo = root->AddChild("SignedInfo");
  withAlgorithm(signedInfo, "CanonicalizationMethod", xmldsig::kC14N);
  withAlgorithm(signedInfo, "SignatureMethod", xmldsig::kRsaSha1);
  TOrvXmlNode* reference = signedInfo->AddChild("Reference");
  reference->SetAttribute("URI", signature.URI);
  TOrvXmlNode* transforms = reference->AddChild("Transforms");
  // The order matters: transforms run as listed, so the signature is taken out of the content
  // first and the remainder is then canonicalized.
  withAlgorithm(transforms, "Transform", xmldsig::kEnvelopedSignature);
  withAlgorithm(transforms, "Transform", xmldsig::kC14N);
  withAlgorithm(reference, "DigestMethod", xmldsig::kSha1);
  reference->AddChild("DigestValue")->SetContent(signature.DigestValue);
  root->AddChild("SignatureValue")->SetContent(signature.SignatureValue);
  root->AddChild("KeyInfo")
      ->AddChild("X509Data")
      ->AddChild("X509Certificate")
      ->SetContent(signature.X509Certificate);
  return root;
}

// ---- Value readers ----

Variant NodeValueToVariant(const TOrvXmlNode* node, TOrvTipoCampo type) {
  using enum TOrvTipoCampo;
  // A null node is read as empty text, so an element absent from a reply gives an empty text, 0,
  // the zero date or false instead of an error.
  const std::string text = node != nullptr ? Trim(node->Content()) : std::string();
  if (IsTextType(type)) return Variant(text);
  if (type == tcInt) {
    int number = 0;
    // Everything but digits is dropped before the conversion, so "1.234" reads as 1234. A text
    // without digits or a number too large for the type gives 0.
    return Variant(!text.empty() && TryStrToInt(KeepDigits(text), number) ? number : 0);
  }
  if (type == tcInt64) {
    std::int64_t number = 0;
    return Variant(!text.empty() && TryStrToInt64(KeepDigits(text), number) ? number
                                                                            : std::int64_t{0});
  }
  if (const int places = DecimalPlacesOf(type); places > 0) {
    // The node's flag says that its digits carry the decimals without a separator: "12345" in a
    // tcDe2 field is 123.45.
    if (node != nullptr && node->FloatIsIntString())
      return Variant(ImpliedDecimalsToFloat(text, places));
    return Variant(ParseDecimalTextOrDefault(text, 0));
  }
  if (type == tcHor || type == tcHorCFe) {
    if (text.empty()) return Variant::FromDateTime(0);
    // The positions follow the writer's masks: "14:05:09" for tcHor and "140509" for tcHorCFe.
    return Variant::FromDateTime(type == tcHor ? ReadTime(text, 1, 4, 7) : ReadTime(text, 1, 3, 5));
  }
  if (const auto format = TextOfType(type, kDateReadFormats)) {
    if (text.empty()) return Variant::FromDateTime(0);
    return Variant::FromDateTime(ParseFlexibleDateText(text, *format));
  }
  if (type == tcBool) return Variant(!text.empty() && NormalizeBoolText(text) == "True");
  // Reached only by a type that none of the branches above handles; bad content in a handled type
  // does not arrive here.
  throw EOrvException("Node <" + (node != nullptr ? node->Name() : std::string()) +
                      "> com conteúdo inválido. " + text);
}

std::string AttributeValueText(const TOrvXmlAttribute* attribute) {
  return attribute != nullptr ? Trim(attribute->Content()) : std::string();
}

std::string ReadCNPJOrCPFChild(const TOrvXmlNode* node) {
  if (node == nullptr) return {};
  const auto childText = [node](std::string_view name) {
    const TOrvXmlNode* child = node->Childrens().Find(name);
    return child != nullptr ? Trim(child->Content()) : std::string();
  };
  // CNPJ wins when both children are filled.
  std::string result = childText("CNPJ");
  return result.empty() ? childText("CPF") : result;
}

void ReadSignatureNode(const TOrvXmlNode* node, TSignature& signature) {
  if (node == nullptr) return;
  // Passes a null parent on as null, so the nested lookups below need no checks between levels; a
  // missing level ends as an empty text.
  const auto child = [](const TOrvXmlNode* parent, std::string_view name) -> const TOrvXmlNode* {
    return parent != nullptr ? parent->Childrens().FindAnyNs(name) : nullptr;
  };
  const auto text = [](const TOrvXmlNode* item) {
    return item != nullptr ? Trim(item->Content()) : std::string();
  };
  const TOrvXmlNode* reference = child(child(node, "SignedInfo"), "Reference");
  // From here on all four texts are overwritten, so a part missing from the element clears what
  // the signature held before.
  signature.URI =
      reference != nullptr ? AttributeValueText(reference->Attributes().GetItem("URI")) : "";
  signature.DigestValue = text(child(reference, "DigestValue"));
  signature.SignatureValue = text(child(node, "SignatureValue"));
  signature.X509Certificate =
      text(child(child(child(node, "KeyInfo"), "X509Data"), "X509Certificate"));
}

// ---- Text helpers ----

std::string FilterNodeText(std::string_view text, bool removeAccents, bool collapseBlanks,
                           bool normalizeBreaks, std::string_view breakText) {
  // The flags come in a different order than in this function's own parameters. They are all bool,
  // so the compiler would not notice a swap.
  return PrepareXmlText(collapseBlanks, text, removeAccents, breakText, normalizeBreaks,
                        /*escape=*/false);
}

std::string CompactXmlText(std::string_view xml) {
  std::string result = RemoveByteStrings(xml, {"\r", "\n"});
  // One pass takes a single blank from each run, hence the loop: three blanks before "<" need
  // three passes. Each pass shortens the text, so it ends. Blanks at the edges of contents go as
  // well: "<a> x </a>" becomes "<a>x</a>".
  while (result.find(" <") != std::string::npos || result.find("> ") != std::string::npos) {
    result = ReplaceOccurrences(result, " <", "<", rfReplaceAll);
    result = ReplaceOccurrences(result, "> ", ">", rfReplaceAll);
  }
  return result;
}

std::string EscapeAngleBrackets(std::string_view text) {
  // Ampersands are left alone, so entities already in the text are not escaped twice.
  return ReplaceOccurrences(ReplaceOccurrences(text, "<", "&lt;", rfReplaceAll), ">", "&gt;",
                            rfReplaceAll);
}

std::string UnescapeBasicEntities(std::string_view text) {
  std::string result(text);
  // "&amp;" is not decoded, so a doubly escaped "&amp;lt;" stays as it is.
  for (const auto& [entity, character] :
       {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""}})
    result = ReplaceOccurrences(result, entity, character, rfReplaceAll);
  return result;
}

std::string WrapInCData(std::string_view text) {
  return "<![CDATA[" + std::string(text) + "]]>";
}

std::string StripCDataMarkers(std::string_view text) {
  return RemoveByteStrings(text, {"<![CDATA[", "]]>"});
}

// A plain text replacement, so each prefix must include its colon: "p1" alone would turn "<p1:a>"
// into "<:a>". Attributes and namespace declarations keep their prefixes: <ns1:a xmlns:ns1="u">
// becomes <a xmlns:ns1="u">.
std::string RemoveTagPrefixes(std::string_view xml, const std::vector<std::string>& prefixes) {
  std::string result(xml);
  for (const std::string& prefix : prefixes) {
    if (prefix.empty()) continue;
    result = ReplaceOccurrences(result, "</" + prefix, "</", rfReplaceAll);
    result = ReplaceOccurrences(result, "<" + prefix, "<", rfReplaceAll);
  }
  return result;
}

std::string RemoveKnownTagPrefixes(std::string_view xml) {
  static const std::vector<std::string> kPrefixes = {
      "ns1:", "ns2:", "ns3:", "ns4:", "ns5:", "tc:", "ii:", "p1:", "nfse:", "m:"};
  return RemoveTagPrefixes(xml, kPrefixes);
}

std::string RemoveLineBreakCodes(std::string_view text) {
  // Removing the breaks first also mends a tag split across lines: "<br", a line feed and ">" join
  // into "<br>", which then becomes ";".
  std::string result = RemoveByteStrings(
      text, {"\n", "&#xD;", "&#xd;", "&amp;lt;", "&amp;gt;", "&#13;", "\t", "\r"});
  result = ReplaceOccurrences(result, "<br >", ";", rfReplaceAll);
  return ReplaceOccurrences(result, "<br>", ";", rfReplaceAll);
}

std::string NormalizeBoolText(std::string_view text) {
  // NodeValueToVariant compares the result with exactly "True", so this spelling must not change.
  // Any text other than "true", including "1", yields "False".
  return SameTextAscii(text, "true") ? "True" : "False";
}

}  // namespace orv
