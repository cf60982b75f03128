/*
 * Builds an XML document by appending elements to one string in call order, optionally alongside a
 * TXT rendition filled from a layout. A field is turned into text, measured against its length
 * bounds, reported through an alert if it fails them, then written; a bad size or missing value
 * never stops the writing. Group calls maintain the indentation level and the path of open tags
 * that alerts quote, so each opening call needs its closing one. In the TXT rendition a group call
 * must first copy its layout lines, fields then fill their placeholders, and gtAjustarRegistros
 * comes last because it removes the markers the filling relies on.
 */
#include "dfe/xml/gerador.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "dfe/fiscal/validators.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/xml_text.h"

namespace orv {
namespace {

using enum TpcnTipoCampo;

// Two bytes in UTF-8, so scans step over it by its size and not by one.
constexpr std::string_view kDiaeresis = "\u00A8";  // closes a placeholder of the TXT layout

// Date and time types: the mask, and whether emptiness is judged on the time of day (else on the
// date part).
struct DateTimeType {
  TpcnTipoCampo tipo;
  std::string_view mask;
  bool timeOnly;
};
constexpr std::array<DateTimeType, 8> kDateTimeTypes = {{
    {tcDat, "yyyy-mm-dd", false},
    {tcDatCFe, "yyyymmdd", false},
    {tcDatHor, "yyyy-mm-dd\"T\"hh:nn:ss", false},
    {tcDatHorCFe, "yyyymmddhhnnss", false},
    {tcDatVcto, "dd/mm/yyyy", false},
    {tcDatBol, "ddmmyyyy", false},
    {tcHor, "hh:nn:ss", true},
    {tcHorCFe, "hhnnss", true},
}};

// Looks the type up by its byte value in a 256-entry table built at compile time; a type that is
// neither date nor time finds a null pointer, which sends FormatField on to its other cases.
const DateTimeType* FindDateTimeType(TpcnTipoCampo tipo) {
  static constexpr auto kByType = [] {
    std::array<const DateTimeType*, 256> byType{};
    for (const DateTimeType& type : kDateTimeTypes)
      byType[static_cast<std::uint8_t>(type.tipo)] = &type;
    return byType;
  }();
  return kByType[static_cast<std::uint8_t>(tipo)];
}

// The text of a value, whether it counts as empty, and the working length bounds. The text is
// the value's own text, a literal, or kept in the number buffers or the owned copy.
struct FieldText {
  // Copying is forbidden because text may view owned, decimal or integer of this same object; a
  // copied view would still point into the source.
  FieldText() = default;
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;

  // text is set only after the move, since moving a string may change where its characters stand.
  // Views taken from the former owned text end here.
  void Own(std::string value) {
    owned = std::move(value);
    text = owned;
  }
  // Characters in the text.
  std::size_t Length() const { return number ? text.size() : Utf8Length(text); }

  std::string_view text;
  bool empty = false;
  // Working copies of the field's bounds: the decimal types raise them by one for the separator.
  int min = 0;
  int max = 0;
  bool invalidDigits = false;  // tcEsp holding anything but one or more digits
  bool number = false;         // written by the number formats: a character a byte
  std::string owned;
  FixedText decimal;
  // Room for the longest 64-bit integer, "-9223372036854775808" with its 20 characters.
  std::array<char, 24> integer;
};

// Needs length below width, or the subtraction wraps round. The new string is complete before Own
// replaces the storage that f.text may be viewing: "42" at width 5 becomes "00042".
[[gnu::noinline]] void PadWithZeros(FieldText& f, std::size_t length, int width) {
  std::string filled(static_cast<std::size_t>(width) - length, '0');
  filled += f.text;
  f.Own(std::move(filled));
}

// Zeros in front of the text up to `width` characters; most texts are long enough already.
inline void FillZerosLeft(FieldText& f, int width) {
  // Must come before the cast below, which would turn a negative width into a huge one.
  if (width <= 0) return;
  const std::size_t length = f.Length();
  if (length < static_cast<std::size_t>(width)) PadWithZeros(f, length, width);
}

// The text of a value: the one it holds, or its conversion kept in f.
std::string_view TextOf(const Variant& valor, FieldText& f) {
  // The view points into the Variant itself, so the result is good only as long as valor lives.
  if (const std::string* held = valor.HeldText()) return *held;
  f.Own(valor.ToString());
  return f.text;
}

// The value as an integer when it holds one; nothing for a fraction or a text that is no integer.
std::optional<std::int64_t> WholeNumber(const Variant& valor) {
  // An empty value counts as 0, while a text must be an integer once trimmed: " 12 " gives 12 and
  // "12,5" gives nothing.
  switch (valor.GetType()) {
    case Variant::Type::Empty:
      return 0;
    case Variant::Type::Integer:
    case Variant::Type::Int64:
    case Variant::Type::Boolean:
      return valor.ToInt64();
    case Variant::Type::Text: {
      std::int64_t value = 0;
      if (TryStrToInt64(TrimmedView(*valor.HeldText()), value)) return value;
      return std::nullopt;
    }
    default: {
      const double d = valor.ToDouble();
      // The limits lie just inside the 64-bit range (about 9.22e18), which keeps the cast defined.
      // 12.0 passes as 12; 12.5, infinity and NaN give nothing.
      if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
  }
}

// Fills f through one of three routes: decimal types, date and time types, then the rest. No alert
// is raised here; wCampo judges the flags and bounds left in f. The resulting text may view valor
// or f, so both must outlive its use.
void FormatField(FieldText& f, TpcnTipoCampo tipo, const Variant& valor, int min, int max,
                 int ocorrencias, const TGeradorOpcoes& opcoes) {
  f.min = min;
  f.max = max;
  if (const int places = DecimalPlacesOf(tipo); places >= 0) {
    double value = 0;
    bool converted = true;
    // A held Currency is formatted from its own value, not from the double, which serves just the
    // tests for zero and for a whole number.
    std::optional<Currency> currency;
    if (const Currency* held = valor.HeldCurrency()) {
      currency = *held;
      value = currency->ToDouble();
    } else {
      try {
        value = valor.ToDouble();
      } catch (const EConvertError&) {
        // value stays 0, so an optional field with an unconvertible value counts as empty, while a
        // mandatory one is written from the fixed text "0.00".
        converted = false;
      }
    }
    // Decimals are suppressed only for whole values: with two places 15 is shown as "15", but 15.5
    // still as "15.50".
    const int shown = opcoes.SuprimirDecimais && std::trunc(value) == value ? 0 : places;
    f.number = true;
    if (!converted) {
      f.text = "0.00";
    } else if (currency) {
      f.text = f.decimal.Format(*currency, shown, opcoes.DecimalChar);
      // An empty result means the in-place buffer did not take the value, and an owned string is
      // built instead.
      if (f.text.empty()) f.Own(FormatFixed(*currency, shown, opcoes.DecimalChar));
    } else {
      // The digits of a value of at most four decimals come without a text of their own.
      f.text = f.decimal.Format(value, shown, opcoes.DecimalChar);
      if (f.text.empty()) f.Own(FormatFixed(value, shown, opcoes.DecimalChar));
    }
    if (!opcoes.SuprimirDecimais) {
      // The declared bounds do not count the separator: a field declared 1 to 15 is checked as 2
      // to 16. With SuprimirDecimais on they stay as declared, even if decimals are shown.
      ++f.min;
      ++f.max;
    }
    // Zero is emptiness only in an optional field; a mandatory one writes its zero as a real
    // value.
    f.empty = value == 0 && ocorrencias == 0;
    // Uses the raised minimum: declared minimum 5 gives width 6, so "1.50" becomes "001.50".
    FillZerosLeft(f, f.min);
    return;
  }
  if (const DateTimeType* dt = FindDateTimeType(tipo)) {
    const TDateTime value = valor.ToDateTime();
    if (dt->timeOnly) {
      const DateTimeParts p = DecodeDateTime(value);
      // Midnight counts as no time; a fraction of a second does not change that.
      f.empty = p.Hour == 0 && p.Minute == 0 && p.Second == 0;
    } else {
      // Only day zero is empty, so a value of 0.5, a time without a date, is empty for these
      // types.
      f.empty = std::trunc(value) == 0;
    }
    // An empty date still gets a full text such as a formatted day zero. Callers must therefore
    // look at f.empty, not at the text, to know that there is no value.
    f.Own(FormatDateTime(dt->mask, value));
    return;
  }
  switch (tipo) {
    case tcStr:
      f.text = TrimmedView(TextOf(valor, f));
      f.empty = f.text.empty();
      break;
    case tcStrOrig:
      f.text = TextOf(valor, f);
      f.empty = f.text.empty();
      break;
    case tcNumStr:
      f.text = TrimmedView(TextOf(valor, f));
      // Judged before the zero fill, otherwise a blank value with minimum 3 would become "000" and
      // pass for content.
      f.empty = f.text.empty();
      FillZerosLeft(f, min);
      break;
    case tcEsp:
      f.text = TrimmedView(TextOf(valor, f));
      f.empty = f.text.empty();
      // Independent of emptiness: a blank tcEsp is both empty and invalid.
      f.invalidDigits = !IsAllDigits(f.text);
      break;
    case tcInt:
    case tcInt64: {
      std::optional<std::int64_t> value = WholeNumber(valor);
      // tcInt accepts just the 32-bit range: 3000000000 is dropped here and written as "0", while
      // tcInt64 keeps it.
      if (value && tipo == tcInt &&
          (*value < std::numeric_limits<std::int32_t>::min() ||
           *value > std::numeric_limits<std::int32_t>::max()))
        value.reset();
      f.number = true;
      if (value) {
        const auto end =
            std::to_chars(f.integer.data(), f.integer.data() + f.integer.size(), *value);
        f.text = std::string_view(f.integer.data(),
                                  static_cast<std::size_t>(end.ptr - f.integer.data()));
      } else {
        f.text = "0";
      }
      // Compared before the fill, after which a zero could read "000" and no longer match.
      f.empty = f.text == "0" && ocorrencias == 0;
      FillZerosLeft(f, min);
      break;
    }
    case tcBoolStr:
      // empty stays false, so an optional boolean is written even when it is false.
      f.text = valor.ToBool() ? "true" : "false";
      break;
    default:
      break;
  }
}

// Whether an optional field's value is empty and the full path would only drop it: no alert
// (its zeros fit the maximum) and nothing written. Only the plain cases are judged here; any
// other value (a negative zero, a text for a number, a date, tcEsp) says false and takes the
// full path.
bool DroppedWhenOptional(TpcnTipoCampo tipo, const Variant& valor, int min, int max,
                         const TGeradorOpcoes& opcoes) {
  using Type = Variant::Type;
  // The answers must agree with FormatField and the length checks of wCampo: a wrong true would
  // silently swallow an alert, while a wrong false costs only the time of the full path.
  const Type type = valor.GetType();
  const auto blankText = [&](bool trim) {
    if (type == Type::Empty) return true;
    const std::string* held = valor.HeldText();
    return held != nullptr && (trim ? TrimmedView(*held).empty() : held->empty());
  };
  // The length of the zeros written for an empty value against the maximum.
  const auto fits = [max](int length) { return length <= std::max(max, 0); };
  if (const int places = DecimalPlacesOf(tipo); places >= 0) {
    bool zero = false;
    if (const Currency* held = valor.HeldCurrency())
      zero = held->Units() == 0;
    else if (type == Type::Double)
      zero = valor.ToDouble() == 0 && !std::signbit(valor.ToDouble());
    else if (type == Type::Integer || type == Type::Int64)
      zero = valor.ToInt64() == 0;
    if (!zero) return false;
    // "0" or "0.00...", filled with zeros to the minimum; both bounds count the separator.
    const int shown = opcoes.SuprimirDecimais ? 0 : places;
    // Mirrors the raised bounds in FormatField. For two places and bounds 1 to 15, "0.00" has 4
    // characters against 16 and the field is dropped; with bounds 0 to 2 it is 4 against 3, so the
    // full path must run and raise the size alert.
    const int extra = opcoes.SuprimirDecimais ? 0 : 1;
    return std::max(shown > 0 ? 2 + shown : 1, min + extra) <= std::max(max + extra, 0);
  }
  switch (tipo) {
    case tcStr:
      // Needs no length test: a blank text has length 0, which exceeds no maximum, and wCampo
      // skips the minimum for an empty text.
      return blankText(true);
    case tcStrOrig:
      return blankText(false);
    case tcNumStr:
      return blankText(true) && fits(std::max(min, 0));
    case tcInt:
    case tcInt64:
      // A zero integer takes at least one character, hence the floor of 1 in the length test,
      // where the tcNumStr case has 0.
      return (type == Type::Empty ||
              ((type == Type::Integer || type == Type::Int64) && valor.ToInt64() == 0)) &&
             fits(std::max(min, 1));
    default:
      return false;
  }
}

// The alert of a field's size or absence, with the value in brackets when asked.
[[gnu::cold]] void FieldAlert(TGerador& gerador, std::string_view ID, std::string_view tag,
                              std::string_view Descricao, std::string_view mensagem, bool comValor,
                              const Variant& valor) {
  // Shows the value as the caller passed it, not the trimmed or zero-filled text that was
  // measured.
  std::string alerta(mensagem);
  if (comValor) {
    alerta += " [";
    alerta += valor.ToString();
    alerta += ']';
  }
  gerador.wAlerta(ID, tag, Descricao, alerta);
}

bool IsClosingTag(std::string_view tag) {
  return tag.starts_with('/');
}

// Where "<name>" first stands in the path of open groups. The path is a few short entries, looked
// through byte by byte.
std::size_t FindOpenTag(std::string_view path, std::string_view name) {
  // Adds the two brackets to the name length. Since the closing bracket must follow the name
  // directly, "prod" does not match "<produto>", nor a group opened with attributes.
  const std::size_t n = name.size();
  for (std::size_t at = 0; at + n + 2 <= path.size(); ++at) {
    if (path[at] == '<' && path[at + n + 1] == '>' &&
        std::equal(name.begin(), name.end(), path.begin() + static_cast<std::ptrdiff_t>(at) + 1))
      return at;
  }
  return std::string_view::npos;
}

}  // namespace

// ---- Fields ----

void TGerador::wCampo(TpcnTipoCampo Tipo, std::string_view ID, std::string_view TAG,
                      std::int16_t min, std::int16_t max, std::int16_t ocorrencias,
                      const Variant& valor, std::string_view Descricao, bool ParseTextoXML,
                      std::string_view Atributo) {
  wCampo(TCampoDef{Tipo, ID, TAG, min, max, ocorrencias, Descricao}, valor, ParseTextoXML,
         Atributo);
}

void TGerador::wCampo(const TCampoDef& campo, const Variant& valor, bool ParseTextoXML,
                      std::string_view Atributo) {
  // Binds by position, so these names must follow the member order of TCampoDef.
  const auto [Tipo, ID, TAG, min, max, ocorrencias, Descricao] = campo;
  // A negative count switches the field off altogether: no alert and no output in either
  // rendition.
  if (ocorrencias < 0) return;
  // An empty optional field that raises nothing is dropped before formatting; the TXT
  // rendition still records it.
  if (ocorrencias == 0 && LayoutArquivoTXT.empty() &&
      DroppedWhenOptional(Tipo, valor, min, max, Opcoes))
    return;
  const std::string_view atributo = TrimmedView(Atributo);
  // Declared at this level because tag may view it until the end of the method.
  std::string prefixada;
  std::string_view tag = TrimmedView(TAG);
  if (!Prefixo.empty()) {
    prefixada = Concat({Prefixo, tag});
    tag = prefixada;
  }

  FieldText f;
  FormatField(f, Tipo, valor, min, max, ocorrencias, Opcoes);
  // Separate from the size alert below, so one field can raise both. A blank tcEsp raises it even
  // when optional.
  if (f.invalidDigits) wAlerta(TrimmedView(ID), tag, Descricao, kMsgConteudoInvalido);

  // Plain text needs no filtering and has a character a byte; so has a number with the usual
  // separators.
  const bool plain =
      f.number ? Opcoes.DecimalChar == '.' || Opcoes.DecimalChar == ',' : IsPlainXmlText(f.text);
  std::string_view mensagem;
  // Measured before any filtering, so characters that the XML filter adds or removes do not count
  // towards the bounds.
  const std::size_t length = plain ? f.text.size() : f.Length();
  // At most one message survives these three tests. A missing value takes precedence over a short
  // text, and exceeding the maximum replaces either of them.
  if (ocorrencias == 1 && f.empty && f.min > 0) mensagem = kMsgNenhumValor;
  if (length < static_cast<std::size_t>(std::max(f.min, 0)) && mensagem.empty() && !f.text.empty())
    mensagem = kMsgTamanhoMenor;
  if (length > static_cast<std::size_t>(std::max(f.max, 0))) mensagem = kMsgTamanhoMaior;
  if (!mensagem.empty()) [[unlikely]]
    FieldAlert(*this, TrimmedView(ID), tag, Descricao, mensagem,
               mensagem != kMsgNenhumValor && !f.empty, valor);

  // Alerts are already recorded at this point; validation alone leaves the field out of both
  // renditions.
  if (Opcoes.SomenteValidar) return;
  if (!LayoutArquivoTXT.empty()) [[unlikely]]
    gtCampo(tag, f.empty ? std::string_view() : f.text);

  // A mandatory field without a value still leaves its element, self-closing or as a pair by the
  // option; an optional one leaves nothing.
  if (ocorrencias == 1 && f.empty) {
    AppendElement(tag, atributo, {}, Opcoes.TagVaziaNoFormatoResumido);
  } else if (ocorrencias == 1 || !f.empty) {
    // A number with an unusual separator is not marked plain, so its text is examined here. With
    // ParseTextoXML false the text goes in as it stands, and the caller must supply valid XML
    // content.
    if (ParseTextoXML && !plain && !IsPlainXmlText(f.text)) [[unlikely]]
      AppendFiltered(tag, atributo, f.text);
    else
      AppendElement(tag, atributo, f.text, false);
  }
}

void TGerador::AppendFiltered(std::string_view tag, std::string_view atributo,
                              std::string_view text) {
  // The filtered string is a temporary that lives until AppendElement returns, by which time its
  // characters are copied.
  AppendElement(tag, atributo,
                FilterXmlFieldText(Opcoes.RetirarEspacos, text, Opcoes.RetirarAcentos, true,
                                   Opcoes.QuebraLinha),
                false);
}

namespace {

// The text at out; tags and most values are short and copied without a call, in two
// overlapping moves of a fixed size.
inline char* Put(char* out, std::string_view text) {
  // Writes exactly n bytes, which the caller must have reserved. For 11 bytes the two moves cover
  // 0 to 7 and 3 to 10; for 2 bytes the middle and last index are both 1, and for 1 byte all three
  // are 0.
  const std::size_t n = text.size();
  const char* in = text.data();
  if (n > 16) {
    std::memcpy(out, in, n);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else if (n > 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
  return out + n;
}

}  // namespace

// Reserves room for one element of exactly size characters, with its indentation before and line
// end after, and returns where the element starts. The caller must fill all of it before
// ArquivoFormatoXML changes again. Text to be copied in must not view that string, since the
// resize may move it.
inline char* TGerador::AppendSpace(std::size_t size) {
  const bool identar = Opcoes.IdentarXML;
  const std::size_t blanks =
      identar
          ? static_cast<std::size_t>(std::max(Opcoes.TamanhoIdentacao * Opcoes.FNivelIdentacao, 0))
          : 0;
  // Grown once for the whole element (geometrically, as appending would).
  const std::size_t at = ArquivoFormatoXML.size();
  // With an indent of 2 at level 3, a 3-character tag grows the string by 6 + 3 + 2 = 11.
  ArquivoFormatoXML.resize(at + blanks + size + (identar ? 2 : 0));
  char* out = std::fill_n(ArquivoFormatoXML.data() + at, blanks, ' ');
  if (identar) {
    out[size] = '\r';
    out[size + 1] = '\n';
  }
  return out;
}

void TGerador::AppendTag(std::string_view tag) {
  char* out = AppendSpace(tag.size() + 2);
  *out++ = '<';
  out = Put(out, tag);
  *out = '>';
}

void TGerador::AppendElement(std::string_view tag, std::string_view atributo,
                             std::string_view content, bool selfClosing) {
  // The sizes must match the characters written below exactly, or the text would overrun the
  // reserved room or leave null bytes. For "vProd" holding "10.00": opening 6, plus 1, 5, 5 and 3
  // makes 20, the length of the finished element.
  const std::size_t opening = 1 + tag.size() + (atributo.empty() ? 0 : 1 + atributo.size());
  char* out =
      AppendSpace(selfClosing ? opening + 2 : opening + 1 + content.size() + tag.size() + 3);
  *out++ = '<';
  out = Put(out, tag);
  if (!atributo.empty()) {
    *out++ = ' ';
    out = Put(out, atributo);
  }
  if (selfClosing) {
    *out++ = '/';
    *out = '>';
    return;
  }
  *out++ = '>';
  // Copied unchanged; whatever XML needs replaced must have been replaced by the caller.
  out = Put(out, content);
  *out++ = '<';
  *out++ = '/';
  out = Put(out, tag);
  *out = '>';
}

void TGerador::wCampoCNPJCPF(std::string_view ID1, std::string_view ID2, std::string_view CNPJCPF,
                             bool obrigatorio, bool PreencheZeros) {
  // The digit count decides the document: 1 to 11 digits are treated as a CPF, none or more than
  // 11 as a CNPJ. A CNPJ so short of leading zeros that 11 digits or fewer remain is thus written
  // as a CPF.
  std::string number = KeepDigits(Trim(CNPJCPF));
  std::size_t length = number.size();
  const std::int16_t ocorrencias = obrigatorio ? 1 : 0;
  if (length == 0 || length > 11) {
    // An empty optional number is left empty, since zeros would turn it into content and force the
    // element out.
    if (PreencheZeros && (obrigatorio || length > 0) && length != 14) {
      number = FitWidthFillLeft(number, 14, U'0');
      length = 14;
    }
    wCampo(tcStr, ID1, "CNPJ", 0, 14, ocorrencias, number, "CNPJ");
    if (length > 0 && !CNPJErrorText(number).empty())
      wAlerta(ID1, "CNPJ", "CNPJ", kMsgConteudoInvalido);
  } else {
    if (PreencheZeros && length != 11) {
      number = FitWidthFillLeft(number, 11, U'0');
      length = 11;
    }
    wCampo(tcStr, ID2, "CPF", 0, 11, ocorrencias, number, "CPF");
    if (!CPFErrorText(number).empty()) wAlerta(ID2, "CPF", "CPF", kMsgConteudoInvalido);
  }
  // Reached with an odd length only when PreencheZeros is off, as filling sets length to 11 or 14.
  // For instance, 9 unfilled digits are written as CPF and also reported here under both IDs.
  if (length != 0 && length != 11 && length != 14)
    wAlerta(std::string(ID1) + "-" + std::string(ID2), "CNPJ-CPF", "CNPJ/CPF",
            kMsgConteudoInvalido);
}

namespace {

// One Brazilian document number written with its own length, or an empty element for a foreign
// party; the invalid-number alert also when the number is empty.
struct DocumentField {
  std::string_view tag;
  std::int16_t digits;
  std::string_view descricao;
  // Returns an empty text for a number it accepts; any other text triggers the alert.
  std::string (*errorText)(std::string_view);
};
constexpr DocumentField kCNPJField{"CNPJ", 14, "CNPJ(MF)", &CNPJErrorText};
constexpr DocumentField kCPFField{"CPF", 11, "CPF", &CPFErrorText};

void WriteDocumentField(TGerador& gerador, const DocumentField& field, std::string_view ID,
                        std::string_view number, int cPais, bool obrigatorio) {
  if (cPais == kCodigoPaisBrasil) {
    const std::string digits = KeepDigits(Trim(number));
    // Minimum and maximum are both the document's digit count, so any other length of a non-empty
    // number raises the size alert as well.
    gerador.wCampo(tcEsp, ID, field.tag, field.digits, field.digits, obrigatorio ? 1 : 0, digits,
                   field.descricao);
    if (!field.errorText(digits).empty())
      gerador.wAlerta(ID, field.tag, field.descricao, kMsgConteudoInvalido);
  } else {
    // For a foreign party the number and obrigatorio are ignored. Being mandatory forces the empty
    // element out, and the minimum of 0 keeps the missing-value alert away.
    gerador.wCampo(tcStr, ID, field.tag, 0, 0, 1, std::string(), field.descricao);
  }
}

}  // namespace

void TGerador::wCampoCNPJ(std::string_view ID, std::string_view CNPJ, int cPais, bool obrigatorio) {
  WriteDocumentField(*this, kCNPJField, ID, CNPJ, cPais, obrigatorio);
}

void TGerador::wCampoCPF(std::string_view ID, std::string_view CPF, int cPais, bool obrigatorio) {
  WriteDocumentField(*this, kCPFField, ID, CPF, cPais, obrigatorio);
}

void TGerador::wAlerta(std::string_view ID, std::string_view TAG, std::string_view Descricao,
                       std::string_view Alerta) {
  if (TrimmedView(Alerta).empty()) return;
  // The path is filled in here because FormatAlertLine does not know it; the alert thus records
  // the groups open at the moment of the call.
  const std::string format =
      ReplaceOccurrences(Opcoes.FormatoAlerta, "%TAGNIVEL%", FTagNivel, rfReplaceAll);
  ListaDeAlertas.push_back(FormatAlertLine(format, ID, TAG, Descricao, Alerta));
}

std::string FormatAlertLine(std::string_view format, std::string_view id, std::string_view tag,
                            std::string_view description, std::string_view message) {
  // Each replacement works on the result of the one before, so the order matters if an inserted
  // text itself contains one of the later placeholders.
  std::string line = ReplaceOccurrences(format, "%TAG%", tag, rfReplaceAll);
  line = ReplaceOccurrences(line, "%ID%", id, rfReplaceAll);
  line = ReplaceOccurrences(line, "%MSG%", message, rfReplaceAll);
  return ReplaceOccurrences(line, "%DESCRICAO%", Trim(description), rfReplaceAll);
}

// ---- Groups ----

void TGerador::wGrupo(std::string_view TAG, std::string_view ID, bool Identar) {
  const bool closing = IsClosingTag(TAG);
  // A processing instruction (the XML declaration) takes no namespace prefix.
  std::string prefixada;
  std::string_view tag = TAG;
  if (!Prefixo.empty() && !TAG.starts_with('?')) {
    // The prefix goes after the slash: with prefix "ns:" the tag "/det" becomes "/ns:det".
    prefixada = closing ? Concat({"/", Prefixo, TAG.substr(1)}) : Concat({Prefixo, TAG});
    tag = prefixada;
  }

  // Set even without a TXT layout, and on closing calls too, where an empty ID clears it. With a
  // layout, gtNivel must add the lines of this ID before the attribute below can be filled into
  // them.
  FIDNivel.assign(ID);
  if (!LayoutArquivoTXT.empty()) [[unlikely]]
    gtNivel(ID);

  // The first attribute goes to the TXT rendition.
  if (!LayoutArquivoTXT.empty() && (tag.find("=\"") != std::string_view::npos ||
                                    tag.find("= \"") != std::string_view::npos)) [[unlikely]] {
    // For a tag such as infNFe versao="4.00" the name is what stands between the first blank and
    // the next equals sign, the content what stands between the first two quotes. Without a blank
    // or a second quote nothing is recorded.
    const std::size_t blank = tag.find(' ');
    const std::size_t nameEnd = blank == std::string_view::npos ? blank : tag.find('=', blank);
    const std::size_t quote1 = tag.find('"');
    const std::size_t quote2 = tag.find('"', quote1 + 1);
    if (nameEnd != std::string_view::npos && quote2 != std::string_view::npos)
      gtCampo(TrimmedView(tag.substr(blank + 1, nameEnd - blank - 1)),
              tag.substr(quote1 + 1, quote2 - quote1 - 1));
  }

  if (!IgnoraNoNivel(tag)) {
    if (!closing) {
      // The path keeps the whole tag, attributes included.
      const std::size_t at = FTagNivel.size();
      FTagNivel.resize(at + tag.size() + 2);
      char* out = FTagNivel.data() + at;
      *out++ = '<';
      out = Put(out, tag);
      *out = '>';
    } else if (tag.substr(1).starts_with("det")) {
      // A group opened with an attribute cannot be found by its bare name, so the path is cut from
      // the first "<det" to its end, together with anything opened inside. Every closing name
      // beginning with "det" takes this route.
      const std::size_t det = FTagNivel.find("<det");
      if (det != std::string::npos) FTagNivel.erase(det);
    } else {
      const std::string_view name = tag.substr(1);
      // Removes just this one entry and leaves the rest of the path; a name that is not found
      // changes nothing.
      const std::size_t at = FindOpenTag(FTagNivel, name);
      if (at != std::string::npos) FTagNivel.erase(at, name.size() + 2);
    }
  }

  // A closing tag steps back before it is written and an opening tag steps in afterwards, so both
  // stand at the same level with their contents one deeper.
  if (Identar && closing) --Opcoes.FNivelIdentacao;
  if (!FIgnorarTagIdentacao.empty() && StartsWithListedItem(tag, FIgnorarTagIdentacao))
    --Opcoes.FNivelIdentacao;
  AppendTag(tag);
  if (Identar && !closing) ++Opcoes.FNivelIdentacao;
}

// Replaces the whole list and rebuilds the first-byte table with it; the two must stay in step or
// IgnoraNoNivel would miss entries.
void TGerador::SetIgnorarTagNivel(std::string_view lista) {
  FIgnorarTagNivel.assign(lista);
  FEntradasIgnorarTagNivel.clear();
  FIniciosIgnorarTagNivel.fill(false);
  std::size_t from = 0;
  for (std::size_t bar = lista.find('|'); bar != std::string_view::npos;
       bar = lista.find('|', from)) {
    // Empty entries are skipped because every tag starts with an empty text. An entry counts only
    // when a bar closes it: "a|b" yields just "a".
    if (bar > from) {
      FEntradasIgnorarTagNivel.emplace_back(lista.substr(from, bar - from));
      FIniciosIgnorarTagNivel[static_cast<unsigned char>(lista[from])] = true;
    }
    from = bar + 1;
  }
}

// The table rejects most non-matching tags by their first byte before any comparison. Closing tags
// arrive with their slash, so only an entry beginning with a slash can match them.
inline bool TGerador::IgnoraNoNivel(std::string_view tag) const {
  if (tag.empty() || !FIniciosIgnorarTagNivel[static_cast<unsigned char>(tag.front())])
    return false;
  return std::ranges::any_of(FEntradasIgnorarTagNivel, [tag](const std::string& entrada) {
    return tag.starts_with(entrada);
  });
}

// ---- Files ----

bool TGerador::SalvarArquivo(std::string_view CaminhoArquivo,
                             TpcnFormatoGravacao FormatoGravacao) const {
  // Any format other than fgXML saves the TXT rendition. A line end is added to the saved copy,
  // not to the string in memory.
  const std::string& text =
      FormatoGravacao == TpcnFormatoGravacao::fgXML ? ArquivoFormatoXML : ArquivoFormatoTXT;
  WriteBytesToFile(CaminhoArquivo, text + "\r\n", false, false, false);
  return true;
}

// ---- TXT rendition ----

namespace {

// Ends every line, the last included; no lines give an empty text.
std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::vector<std::string> OwnedLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : SplitLines(text)) lines.emplace_back(line);
  return lines;
}

bool EndsWithDigit(std::string_view text) {
  return !text.empty() && text.back() >= '0' && text.back() <= '9';
}

}  // namespace

void TGerador::SetIDNivel(std::string_view ID) {
  FIDNivel.assign(ID);
}

// Upper-cased on reading, so that markers are compared in capitals whatever case the caller used.
std::string TGerador::IDNivel() const {
  return UpperAscii(FIDNivel);
}

void TGerador::gtNivel(std::string_view ID) {
  FIDNivel.assign(ID);
  // The ID is already stored above, so an empty one changes the current level but adds no lines.
  if (LayoutArquivoTXT.empty() || ID.empty()) return;
  const std::string marker = Concat({"<", IDNivel(), ">"});
  // Each call appends a fresh copy of the matching layout lines, which gives a repeated group its
  // own record. They end in a bare CR until gtCampo or gtAjustarRegistros joins the text again
  // with CR LF.
  for (const std::string& line : LayoutArquivoTXT)
    if (UpperAscii(line).find(marker) != std::string::npos) ArquivoFormatoTXT += line + "\r";
}

void TGerador::gtCampo(std::string_view Tag, std::string_view ConteudoProcessado) {
  if (LayoutArquivoTXT.empty()) return;
  const std::string marker = Concat({"<", IDNivel(), ">"});
  const std::string placeholder = Concat({"|", UpperAscii(Tag), kDiaeresis});
  const std::string trimmedPlaceholder = Concat({"|", UpperAscii(Trim(Tag)), kDiaeresis});
  std::vector<std::string> lines = OwnedLines(ArquivoFormatoTXT);
  // Goes through all lines of the current ID, not just the newest. A line already filled no longer
  // holds the placeholder and is passed over, so a repeated group does not overwrite its earlier
  // records.
  for (std::string& line : lines) {
    if (line.find(marker) == std::string::npos ||
        UpperAscii(line).find(placeholder) == std::string::npos)
      continue;
    // The bar is put back with the content, so an empty value still keeps its column.
    line = ReplaceOccurrences(line, trimmedPlaceholder, Concat({"|", ConteudoProcessado}), 0);
  }
  ArquivoFormatoTXT = JoinCrLf(lines);
}

void TGerador::gtAjustarRegistros(std::string_view ID) {
  if (LayoutArquivoTXT.empty()) return;

  // Gathers each stretch of the layout from a bar through the closing mark, so that fields never
  // written can be reduced to an empty column below.
  std::vector<std::string> placeholders;
  for (const std::string& line : LayoutArquivoTXT) {
    for (std::size_t bar = line.find('|'); bar != std::string::npos;) {
      const std::size_t end = line.find(kDiaeresis, bar);
      if (end == std::string::npos) break;
      placeholders.push_back(line.substr(bar, end + kDiaeresis.size() - bar));
      bar = line.find('|', end + kDiaeresis.size());
    }
  }

  std::vector<std::string> kept;
  for (std::string_view source : SplitLines(ArquivoFormatoTXT)) {
    // A record is dropped only when it still equals its layout line and holds a placeholder: one
    // filled field keeps it, and so does a layout line of constant text.
    const bool unfilled = source.find(kDiaeresis) != std::string_view::npos &&
                          std::ranges::find(LayoutArquivoTXT, source) != LayoutArquivoTXT.end();
    if (unfilled) continue;
    std::string line(source);
    const std::size_t id = line.find("^ID^");
    if (id != std::string::npos && id > 0) line.replace(id, 4, ID);
    for (const std::string& placeholder : placeholders)
      line = ReplaceOccurrences(line, placeholder, "|", 0);
    const std::size_t gt = line.find('>');
    if (gt != std::string::npos) {
      // Cuts the level marker off the front. From here on gtCampo can no longer find the line,
      // which is why this runs after all fields.
      line = Trim(std::string_view(line).substr(gt + 1));
      const std::size_t bar = line.find('|');
      const std::size_t nameEnd = bar == std::string::npos ? line.size() : bar;
      const std::string_view name = std::string_view(line).substr(0, nameEnd);
      // Lower-cases the last letter of a record name: "H01A" becomes "H01a", while "H01" is left
      // alone. The length test also guarantees that nameEnd - 1 is a valid index, and the byte
      // test avoids altering part of a multi-byte character.
      if (Utf8Length(name) > 2 && !SameTextAscii(name, "NOTA FISCAL") && !EndsWithDigit(name) &&
          static_cast<unsigned char>(line[nameEnd - 1]) < 0x80)
        line[nameEnd - 1] = LowerAscii(line.substr(nameEnd - 1, 1))[0];
    }
    kept.push_back(std::move(line));
  }
  ArquivoFormatoTXT = JoinCrLf(kept);
}

// ---- Free routines ----

int DecimalPlacesOf(TpcnTipoCampo Tipo) {
  struct Places {
    TpcnTipoCampo tipo;
    int places;
  };
  static constexpr std::array<Places, 9> kPlaces = {{{tcDe1, 1},
                                                     {tcDe2, 2},
                                                     {tcDe3, 3},
                                                     {tcDe4, 4},
                                                     {tcDe5, 5},
                                                     {tcDe6, 6},
                                                     {tcDe7, 7},
                                                     {tcDe8, 8},
                                                     {tcDe10, 10}}};
  static constexpr auto kByType = [] {
    std::array<std::int8_t, 256> byType{};
    // -1 marks a type without decimals; callers test for zero or more.
    byType.fill(-1);
    for (const Places& p : kPlaces)
      byType[static_cast<std::uint8_t>(p.tipo)] = static_cast<std::int8_t>(p.places);
    return byType;
  }();
  return kByType[static_cast<std::uint8_t>(Tipo)];
}

std::string FilterXmlFieldText(bool RetirarEspacos, std::string_view Texto, bool RetirarAcentos,
                               bool SubstituirQuebrasLinha, std::string_view QuebraLinha) {
  // PrepareXmlText takes the line-break text before the flag, the reverse of the order here.
  return PrepareXmlText(RetirarEspacos, Texto, RetirarAcentos, QuebraLinha, SubstituirQuebrasLinha);
}

std::string IntToFixedDigits(std::int64_t Valor, int Tamanho) {
  if (Tamanho <= 0) return {};
  // Putting Tamanho zeros in front ensures there are enough characters to cut from the right: 42
  // at 5 gives "0000042", then "00042". A longer number loses its leading digits, 12345 at 3
  // giving "345".
  const std::string text =
      std::string(static_cast<std::size_t>(Tamanho), '0') + std::to_string(Valor);
  return text.substr(text.size() - static_cast<std::size_t>(Tamanho));
}

}  // namespace orv
