#include "dfe/xml/leitor.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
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

char MaiusculaAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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

Variant ConvertContent(TpcnTipoCampo tipo, std::string_view tag, std::string_view content,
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
      if (content.find('&') == std::string_view::npos) return content;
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
      throw EOrvDFeException(Concat({"Tag <", tag, "> com conteúdo inválido. ", content}));
  }
}

// A short text made of parts, upper-cased on request, held on the stack when it fits.
class Padrao {
 public:
  Padrao(std::initializer_list<std::string_view> partes, bool maiusculo = false) {
    std::size_t tamanho = 0;
    for (const std::string_view parte : partes) tamanho += parte.size();
    char* destino = curto_.data();
    if (tamanho > curto_.size()) {
      longo_.resize(tamanho);
      destino = longo_.data();
    }
    char* d = destino;
    for (const std::string_view parte : partes) d = std::copy(parte.begin(), parte.end(), d);
    if (maiusculo) std::transform(destino, d, destino, MaiusculaAscii);
    texto_ = std::string_view(destino, tamanho);
  }
  Padrao(const Padrao&) = delete;
  Padrao& operator=(const Padrao&) = delete;

  std::string_view Texto() const { return texto_; }

 private:
  std::array<char, 96> curto_;
  std::string longo_;
  std::string_view texto_;
};

std::string_view TrimRightView(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= 32) --n;
  return s.substr(0, n);
}

// Position of the first occurrence of the tag text (starting with "<", upper-case ASCII) in the
// text from `from` on, searched in the text upper-cased (ASCII, so every position is kept);
// npos when none.
std::size_t FindTagNoCase(std::string_view maiusculo, std::string_view tag, std::size_t from = 0) {
  if (from > maiusculo.size()) return std::string_view::npos;
  const std::size_t at = ProcuraTexto(maiusculo.substr(from), tag);
  return at == std::string_view::npos ? at : at + from;
}

// The name after "<" or "</" runs up to one of these; a tag name holding one is never filtered.
constexpr std::string_view kFimDeNome = "> </:";
constexpr auto kEhFimDeNome = [] {
  std::array<bool, 256> tabela{};
  for (const char c : kFimDeNome) tabela[static_cast<unsigned char>(c)] = true;
  return tabela;
}();
// Longer names are not filtered.
constexpr std::size_t kNomeMaximo = 64;

// FNV-1a of the name, an end tag's name marked apart from a start tag's.
std::uint64_t HashNome(std::string_view nome, bool fechamento) {
  std::uint64_t h = fechamento ? 14695981039346656037ULL ^ 0x2F : 14695981039346656037ULL;
  for (const char c : nome) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

bool NomeFiltravel(std::string_view nome) {
  return !nome.empty() && nome.size() <= kNomeMaximo &&
         std::ranges::none_of(nome, [](char c) { return kEhFimDeNome[static_cast<unsigned char>(c)]; });
}

}  // namespace

struct TLeitor::TTexto {
  explicit TTexto(std::string texto) : Original(std::move(texto)) {}

  const std::string Original;

  // Original with ASCII letters upper-cased.
  std::string_view Maiusculo() {
    Preparar();
    return FMaiusculo;
  }
  // False only when "<" + nome followed by ">" or " " (or, for an end tag, "</" + nome followed
  // by ">" or ":") surely does not occur in the text; nome upper-cased.
  bool PodeConter(std::string_view nome, bool fechamento = false) {
    Preparar();
    if (!NomeFiltravel(nome)) return true;
    const std::uint64_t h = HashNome(nome, fechamento);
    return Bit(h) && Bit(h >> 32);
  }

 private:
  static constexpr std::size_t kBits = 4096;

  bool Bit(std::uint64_t h) const {
    const std::size_t i = h % kBits;
    return (FNomes[i / 64] >> (i % 64)) & 1U;
  }
  void Marcar(std::uint64_t h) {
    for (const std::uint64_t parte : {h, h >> 32}) {
      const std::size_t i = parte % kBits;
      FNomes[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }

  // Every name after "<" or "</" that ends at one of kFimDeNome is marked.
  void Preparar() {
    if (FPreparado) return;
    FMaiusculo.resize(Original.size());
    std::transform(Original.begin(), Original.end(), FMaiusculo.begin(), MaiusculaAscii);
    const std::string_view texto = FMaiusculo;
    for (std::size_t at = texto.find('<'); at != std::string_view::npos;
         at = texto.find('<', at + 1)) {
      std::size_t inicio = at + 1;
      const bool fechamento = inicio < texto.size() && texto[inicio] == '/';
      if (fechamento) ++inicio;
      const std::size_t limite = std::min(texto.size(), inicio + kNomeMaximo + 1);
      std::size_t fim = inicio;
      while (fim < limite && !kEhFimDeNome[static_cast<unsigned char>(texto[fim])]) ++fim;
      if (fim > inicio && fim < limite)
        Marcar(HashNome(texto.substr(inicio, fim - inicio), fechamento));
    }
    FPreparado = true;
  }

  bool FPreparado = false;
  std::string FMaiusculo;
  std::array<std::uint64_t, kBits / 64> FNomes{};
};

std::size_t ProcuraTexto(std::string_view texto, std::string_view padrao) {
  if (padrao.empty()) return 0;
  if (padrao.size() > texto.size()) return std::string_view::npos;  // an empty view may be null
  const void* at = memmem(texto.data(), texto.size(), padrao.data(), padrao.size());
  return at == nullptr ? std::string_view::npos
                       : static_cast<std::size_t>(static_cast<const char*>(at) - texto.data());
}

// ---- Texts ----

TLeitor::TTrecho TLeitor::NovoTexto(std::string texto) {
  auto dono = std::make_shared<TTexto>(std::move(texto));
  const std::string_view todo = dono->Original;
  return {std::move(dono), todo};
}

void TLeitor::SetArquivo(std::string texto) {
  FArquivo = NovoTexto(std::move(texto));
}

void TLeitor::SetArquivo(const TLeitor& origem, std::string_view parte) {
  const auto contem = [parte](const TTrecho& t) {
    if (t.Dono == nullptr) return false;
    const std::string& texto = t.Dono->Original;
    const auto inicio = reinterpret_cast<std::uintptr_t>(texto.data());
    const auto at = reinterpret_cast<std::uintptr_t>(parte.data());
    return at >= inicio && at - inicio <= texto.size() && parte.size() <= texto.size() - (at - inicio);
  };
  if (parte.empty()) {
    FArquivo = {};
    return;
  }
  const TTrecho* dono = nullptr;
  if (contem(origem.FArquivo))
    dono = &origem.FArquivo;
  else if (contem(origem.FGrupo))
    dono = &origem.FGrupo;
  const auto naLista = [&](const auto& lista) {
    const auto it = std::ranges::find_if(lista, contem);
    if (it != lista.end()) dono = &*it;
  };
  if (dono == nullptr) naLista(origem.FNivel);
  if (dono == nullptr) naLista(origem.FGroup);
  if (dono != nullptr) {
    FArquivo = {dono->Dono, parte};
    return;
  }
  FArquivo = NovoTexto(std::string(parte));
}

void TLeitor::SetGrupo(std::string texto) {
  FGrupo = NovoTexto(std::move(texto));
}

std::string_view TLeitor::Nivel(int nivel) const {
  return nivel == 0 ? FArquivo.Texto : FNivel.at(static_cast<std::size_t>(nivel)).Texto;
}

// ---- Loading ----

bool TLeitor::CarregarArquivo(std::string_view CaminhoArquivo) {
  const std::string path(CaminhoArquivo);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw EOrvDFeException("Não foi possível ler o arquivo \"" + path + "\"");
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw EOrvDFeException("Não foi possível ler o arquivo \"" + path + "\"");
  const std::string text = DecodeFileBytes(bytes);
  std::string arquivo;
  arquivo.reserve(text.size() + text.size() / 16);
  for (std::string_view line : SplitLines(text)) {
    arquivo += line;
    arquivo += "\r\n";
  }
  SetArquivo(std::move(arquivo));
  return true;
}

bool TLeitor::CarregarArquivo(std::istream& Stream) {
  const std::string bytes((std::istreambuf_iterator<char>(Stream)),
                          std::istreambuf_iterator<char>());
  SetArquivo(DecodeUtf8OrAnsi(bytes));
  return true;
}

// ---- Groups ----

std::string_view TLeitor::rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim,
                                  int item) {
  if (nivel < 1 || nivel >= kNiveis)
    throw std::out_of_range("Nível de leitura fora da faixa (" + std::to_string(nivel) + ")");
  const std::string_view inicio = TrimmedView(TagInicio);
  std::string_view fim = TrimmedView(TagFim);
  if (fim.empty()) fim = inicio;
  const Padrao endTag({"</", fim, ">"});
  const Padrao endTagColon({"</", fim, ":"});

  // Level 0 is the document itself.
  const TTrecho& acima = nivel == 1 ? FArquivo : FNivel[static_cast<std::size_t>(nivel - 1)];
  std::string_view search = acima.Texto;
  if (!search.empty() &&
      !acima.Dono->PodeConter(Padrao({fim}, true).Texto(), true))  // no such end tag at all
    search = {};
  for (int i = 1; i < item && !search.empty(); ++i) {
    const std::size_t at = ProcuraTexto(search, endTag.Texto());
    search = at == std::string_view::npos ? std::string_view()
                                          : search.substr(at + endTag.Texto().size());
  }
  std::string_view result;
  std::size_t end = ProcuraTexto(search, endTag.Texto());
  std::size_t endLength = endTag.Texto().size();
  if (end == std::string_view::npos) {
    end = ProcuraTexto(search, endTagColon.Texto());
    endLength = endTagColon.Texto().size();
  }
  if (end != std::string_view::npos) {
    search = search.substr(0, end + endLength);
    std::size_t start = std::string_view::npos;
    for (const std::string_view after : {">", " ", ":"}) {
      start = ProcuraTexto(search, Padrao({"<", inicio, after}).Texto());
      if (start != std::string_view::npos) break;
    }
    if (start != std::string_view::npos) result = TrimRightView(search.substr(start));
  }
  // Never a part of its own level: the search runs in the level above.
  TTrecho& destino = FNivel[static_cast<std::size_t>(nivel)];
  destino = result.empty() ? TTrecho{} : TTrecho{acima.Dono, result};
  FGrupo = destino;
  return destino.Texto;
}

void TLeitor::GroupRestore(bool ARemoveLast) {
  if (FGroup.empty()) {
    FGrupo = FArquivo;
    return;
  }
  FGrupo = FGroup.back();
  if (ARemoveLast) FGroup.pop_back();
}

// ---- Fields ----

Variant TLeitor::rCampo(TpcnTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada) {
  const std::string_view nome = TrimmedView(TAG);
  const Padrao open({"<", nome, ">"}, true);
  const std::string_view tag = open.Texto().substr(1, nome.size());
  const std::string_view grupo = FGrupo.Texto;

  std::string_view content;
  // Tag names compare without ASCII case: they are found in the group upper-cased, and the
  // content is cut from the group at the same place.
  if (!grupo.empty() && FGrupo.Dono->PodeConter(tag)) {
    const std::size_t deslocamento =
        static_cast<std::size_t>(grupo.data() - FGrupo.Dono->Original.data());
    const std::string_view maiusculo = FGrupo.Dono->Maiusculo().substr(deslocamento, grupo.size());
    const Padrao close({"</", tag, ">"});

    std::size_t start = FindTagNoCase(maiusculo, open.Texto());
    std::size_t contentStart = start == std::string::npos ? start : start + open.Texto().size();
    if (start == std::string::npos)
      start = FindTagNoCase(maiusculo, Padrao({"<", tag, " "}).Texto());  // with attributes
    std::size_t end =
        start == std::string::npos ? start : FindTagNoCase(maiusculo, close.Texto(), start);
    if (end != std::string::npos && contentStart == std::string::npos) {
      // A start tag with attributes ends at the last ">" before the end tag; one that never
      // closes holds no content.
      const std::size_t gt = grupo.rfind('>', end - 1);
      if (gt == std::string::npos || gt < start)
        end = std::string::npos;
      else
        contentStart = gt + 1;
    }
    if (end != std::string::npos) {
      std::size_t limit = std::string::npos;
      if (const std::string_view stop = TrimmedView(TAGparada); !stop.empty()) {
        const Padrao stopTag({"<", stop, ">"}, true);
        if (FGrupo.Dono->PodeConter(stopTag.Texto().substr(1, stop.size())))
          limit = FindTagNoCase(maiusculo, stopTag.Texto());
      }
      if (limit == std::string::npos || limit >= start)
        content = TrimmedView(grupo.substr(contentStart, end - contentStart));
    }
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
  const std::string_view grupo = FGrupo.Texto;
  const std::string_view tag = TrimmedView(Tag);
  const std::size_t tagAt = tag.empty() ? std::string::npos : grupo.find(tag);
  auto findFrom = [&](std::size_t from) {
    if (name.ends_with('=')) return grupo.find(name, from);
    const std::size_t at = grupo.find(name + "=", from);
    return at != std::string::npos ? at : grupo.find(name + " ", from);
  };
  std::size_t at = findFrom(0);
  if (tagAt != std::string::npos && (at == std::string::npos || at < tagAt)) at = findFrom(tagAt);
  if (at == std::string::npos) return std::string();

  const std::string_view rest = TrimmedView(grupo.substr(at + name.size()));
  const std::size_t dq = rest.find('"');
  const std::size_t ap = rest.find('\'');
  const char quote = ap != std::string::npos && (dq == std::string::npos || ap < dq) ? '\'' : '"';
  const std::size_t open = rest.find(quote);
  const std::size_t close = open == std::string::npos ? open : rest.find(quote, open + 1);
  if (close == std::string::npos) return std::string();
  const std::string_view value = TrimmedView(rest.substr(open + 1, close - open - 1));
  return value.empty() ? std::string() : DecodeXmlAttributeText(value);
}

int TLeitor::PosLast(std::string_view SubStr, std::string_view S) const {
  return static_cast<int>(LastPosOf(SubStr, S));
}

}  // namespace orv
