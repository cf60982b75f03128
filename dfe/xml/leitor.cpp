#include "dfe/xml/leitor.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <istream>
#include <iterator>
#include <stdexcept>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/xml/gerador.h"
#include "dfe/xml/xml_text.h"

namespace orv {
namespace {

using enum TpcnTipoCampo;

constexpr int kNiveis = 11;  // level 0 (the document) and levels 1 to 10

// ---- Loading ----

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u32string points;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    return static_cast<char32_t>((hi << 8) | lo);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // lone surrogate
    points.push_back(cp);
  }
  return CodePointsToUtf8(points);
}

// The text of a file's bytes: a byte-order mark decides, else UTF-8 when the bytes are valid
// UTF-8, else Windows-1252.
std::string DecodeFileBytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return CodePageToText(bytes.substr(3), 65001);
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  return DecodeUtf8OrAnsi(bytes);
}

// ---- Field conversion ----

// Fixed positions (0-based) of the parts of a date or time text; -1 when absent. The year takes 4
// characters, the others 2.
struct DateLayout {
  int year, month, day, hour, minute, second;
};

struct DateType {
  TpcnTipoCampo tipo;
  DateLayout layout;
};
constexpr std::array<DateType, 8> kDateTypes = {{
    {tcDat, {0, 5, 8, -1, -1, -1}},
    {tcDatHor, {0, 5, 8, 11, 14, 17}},
    {tcHor, {-1, -1, -1, 0, 3, 6}},
    {tcDatCFe, {0, 4, 6, -1, -1, -1}},
    {tcHorCFe, {-1, -1, -1, 0, 2, 4}},
    {tcDatVcto, {6, 3, 0, -1, -1, -1}},
    {tcDatHorCFe, {0, 4, 6, 8, 10, 12}},
    {tcDatBol, {4, 2, 0, -1, -1, -1}},
}};
// DD/MM/YYYY followed by "T" or a blank and the time, or directly by the time.
constexpr DateLayout kSlashedWithSeparator{6, 3, 0, 11, 14, 17};
constexpr DateLayout kSlashedJoined{6, 3, 0, 10, 13, 16};

std::string_view Part(std::string_view text, int at, int width) {
  const auto from = static_cast<std::size_t>(at);
  return from >= text.size() ? std::string_view()
                             : text.substr(from, static_cast<std::size_t>(width));
}

// Year, month, day, hour and minute must be numbers (EConvertError otherwise); missing or
// non-numeric seconds count as 0. An impossible date or time raises EConvertError.
TDateTime ReadDateLayout(std::string_view text, const DateLayout& l) {
  TDateTime date = 0;
  TDateTime time = 0;
  if (l.year >= 0)
    date = EncodeDate(StrToInt(Part(text, l.year, 4)), StrToInt(Part(text, l.month, 2)),
                      StrToInt(Part(text, l.day, 2)));
  if (l.hour >= 0)
    time = EncodeTime(StrToInt(Part(text, l.hour, 2)), StrToInt(Part(text, l.minute, 2)),
                      StrToIntDef(Part(text, l.second, 2), 0));
  return date < 0 ? date - time : date + time;
}

const DateLayout* FindDateLayout(TpcnTipoCampo tipo, std::string_view content) {
  if (tipo == tcDatHor && content.find('/') != std::string_view::npos) {
    const bool separated = content.size() > 10 && (content[10] == 'T' || content[10] == ' ');
    return separated ? &kSlashedWithSeparator : &kSlashedJoined;
  }
  const auto it = std::ranges::find(kDateTypes, tipo, &DateType::tipo);
  return it == kDateTypes.end() ? nullptr : &it->layout;
}

Variant ConvertContent(TpcnTipoCampo tipo, const std::string& tag, const std::string& content,
                       bool floatIsIntString) {
  if (const int places = DecimalPlacesOf(tipo); places >= 0) {
    if (content.empty()) return 0.0;
    try {
      return floatIsIntString ? ImpliedDecimalsToFloat(content, places) : ParseDecimalText(content);
    } catch (const EConvertError&) {
      return 0.0;
    }
  }
  if (const DateLayout* layout = FindDateLayout(tipo, content)) {
    if (content.empty()) return Variant::FromDateTime(0);
    return Variant::FromDateTime(ReadDateLayout(content, *layout));
  }
  switch (tipo) {
    case tcStr:
      return DecodeHtmlEntities(content);
    case tcEsp:
      return content;
    case tcInt: {
      int value = 0;
      return TryStrToInt(KeepDigits(content), value) ? value : 0;
    }
    case tcInt64: {
      std::int64_t value = 0;
      return TryStrToInt64(KeepDigits(content), value) ? value : std::int64_t{0};
    }
    default:
      throw EOrvDFeException("Tag <" + tag + "> com conteúdo inválido. " + content);
  }
}

// Position of the first occurrence of the pattern in the text, npos when none. On markup this is
// much faster than std::string_view::find, which stops at every "<" the pattern starts with.
std::size_t Procura(std::string_view texto, std::string_view padrao) {
  if (padrao.empty()) return 0;
  if (padrao.size() > texto.size()) return std::string_view::npos;  // an empty view may be null
  const void* at = memmem(texto.data(), texto.size(), padrao.data(), padrao.size());
  return at == nullptr ? std::string_view::npos
                       : static_cast<std::size_t>(static_cast<const char*>(at) - texto.data());
}

// Position of the first occurrence of the tag text (starting with "<", upper-case ASCII) in the
// text from `from` on, searched in the text upper-cased (ASCII, so every position is kept);
// npos when none.
std::size_t FindTagNoCase(std::string_view maiusculo, std::string_view tag, std::size_t from = 0) {
  if (from > maiusculo.size()) return std::string_view::npos;
  const std::size_t at = Procura(maiusculo.substr(from), tag);
  return at == std::string_view::npos ? at : at + from;
}

}  // namespace

TLeitor::TLeitor() : FNivel(kNiveis) {}

// ---- Loading ----

bool TLeitor::CarregarArquivo(std::string_view CaminhoArquivo) {
  const std::string path(CaminhoArquivo);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EOrvDFeException("Não foi possível ler o arquivo \"" + path + "\"");
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw EOrvDFeException("Não foi possível ler o arquivo \"" + path + "\"");
  Arquivo.clear();
  const std::string text = DecodeFileBytes(bytes);
  for (std::string_view line : SplitLines(text)) {
    Arquivo += line;
    Arquivo += "\r\n";
  }
  return true;
}

bool TLeitor::CarregarArquivo(std::istream& Stream) {
  const std::string bytes((std::istreambuf_iterator<char>(Stream)),
                          std::istreambuf_iterator<char>());
  Arquivo = DecodeUtf8OrAnsi(bytes);
  return true;
}

// ---- Groups ----

const std::string& TLeitor::rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim,
                                    int item) {
  if (nivel < 1 || nivel >= kNiveis)
    throw std::out_of_range("Nível de leitura fora da faixa (" + std::to_string(nivel) + ")");
  const std::string inicio = Trim(TagInicio);
  std::string fim = Trim(TagFim);
  if (fim.empty()) fim = inicio;
  const std::string endTag = "</" + fim + ">";
  const std::string endTagColon = "</" + fim + ":";

  // Level 0 is the document itself, searched where it stands.
  std::string_view search = nivel == 1
                                ? std::string_view(Arquivo)
                                : std::string_view(FNivel[static_cast<std::size_t>(nivel - 1)]);
  for (int i = 1; i < item && !search.empty(); ++i) {
    const std::size_t at = Procura(search, endTag);
    search = at == std::string_view::npos ? std::string_view() : search.substr(at + endTag.size());
  }
  std::string result;
  std::size_t end = Procura(search, endTag);
  std::size_t endLength = endTag.size();
  if (end == std::string_view::npos) {
    end = Procura(search, endTagColon);
    endLength = endTagColon.size();
  }
  if (end != std::string_view::npos) {
    search = search.substr(0, end + endLength);
    std::size_t start = std::string_view::npos;
    for (const char* after : {">", " ", ":"}) {
      start = Procura(search, "<" + inicio + after);
      if (start != std::string_view::npos) break;
    }
    if (start != std::string_view::npos) result = TrimRight(search.substr(start));
  }
  // Never a part of its own level: the search runs in the level above.
  FNivel[static_cast<std::size_t>(nivel)] = std::move(result);
  const std::string& destino = FNivel[static_cast<std::size_t>(nivel)];
  Grupo = destino;
  return destino;
}

const std::string& TLeitor::GrupoMaiusculo() {
  if (Grupo != FGrupoFonte) {
    FGrupoFonte = Grupo;
    FGrupoMaiusculo = UpperAscii(Grupo);
  }
  return FGrupoMaiusculo;
}

void TLeitor::GroupRestore(bool ARemoveLast) {
  if (FGroup.empty()) {
    Grupo = Arquivo;
    return;
  }
  Grupo = FGroup.back();
  if (ARemoveLast) FGroup.pop_back();
}

// ---- Fields ----

Variant TLeitor::rCampo(TpcnTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada) {
  const std::string tag = UpperAscii(Trim(TAG));
  // Tag names compare without ASCII case: they are found in the group upper-cased, and the
  // content is cut from Grupo at the same place.
  const std::string_view grupo = Grupo;
  const std::string_view maiusculo = GrupoMaiusculo();
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";

  std::string content;
  std::size_t start = FindTagNoCase(maiusculo, open);
  std::size_t contentStart = start == std::string::npos ? start : start + open.size();
  if (start == std::string::npos)
    start = FindTagNoCase(maiusculo, "<" + tag + " ");  // with attributes
  std::size_t end = start == std::string::npos ? start : FindTagNoCase(maiusculo, close, start);
  if (end != std::string::npos && contentStart == std::string::npos) {
    // A start tag with attributes ends at the last ">" before the end tag; one that never closes
    // holds no content.
    const std::size_t gt = grupo.rfind('>', end - 1);
    if (gt == std::string::npos || gt < start)
      end = std::string::npos;
    else
      contentStart = gt + 1;
  }
  if (end != std::string::npos) {
    std::size_t limit = std::string::npos;
    if (const std::string stop = UpperAscii(Trim(TAGparada)); !stop.empty())
      limit = FindTagNoCase(maiusculo, "<" + stop + ">");
    if (limit == std::string::npos || limit >= start)
      content = Trim(grupo.substr(contentStart, end - contentStart));
  }
  return ConvertContent(Tipo, tag, content, FloatIsIntString);
}

std::string TLeitor::rCampoCNPJCPF(std::string_view TAGparada) {
  std::string number = rCampo(tcStr, "CNPJ", TAGparada).ToString();
  if (Trim(number).empty()) number = rCampo(tcStr, "CPF", TAGparada).ToString();
  return number;
}

Variant TLeitor::rAtributo(std::string_view Atributo, std::string_view Tag) {
  const std::string name = Trim(Atributo);
  if (name.empty()) return std::string();
  const std::string tag = Trim(Tag);
  const std::size_t tagAt = tag.empty() ? std::string::npos : Grupo.find(tag);
  auto findFrom = [&](std::size_t from) {
    if (name.ends_with('=')) return Grupo.find(name, from);
    const std::size_t at = Grupo.find(name + "=", from);
    return at != std::string::npos ? at : Grupo.find(name + " ", from);
  };
  std::size_t at = findFrom(0);
  if (tagAt != std::string::npos && (at == std::string::npos || at < tagAt)) at = findFrom(tagAt);
  if (at == std::string::npos) return std::string();

  const std::string rest = Trim(std::string_view(Grupo).substr(at + name.size()));
  const std::size_t dq = rest.find('"');
  const std::size_t ap = rest.find('\'');
  const char quote = ap != std::string::npos && (dq == std::string::npos || ap < dq) ? '\'' : '"';
  const std::size_t open = rest.find(quote);
  const std::size_t close = open == std::string::npos ? open : rest.find(quote, open + 1);
  if (close == std::string::npos) return std::string();
  const std::string value = Trim(std::string_view(rest).substr(open + 1, close - open - 1));
  return value.empty() ? std::string() : DecodeXmlAttributeText(value);
}

int TLeitor::PosLast(std::string_view SubStr, std::string_view S) const {
  return static_cast<int>(LastPosOf(SubStr, S));
}

}  // namespace orv
