#include "dfe/xml/leitor.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <istream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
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

// ---- Loading ----

// The text of a file's bytes: a byte-order mark decides, else UTF-8 when the bytes are valid
// UTF-8, else Windows-1252.
std::string DecodeFileBytes(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return CodePageToText(bytes.substr(3), 65001);
  if (bytes.starts_with("\xFF\xFE"))
    return *Utf16ToUtf8(bytes.substr(2), false, Utf16Errors::Replace);
  if (bytes.starts_with("\xFE\xFF"))
    return *Utf16ToUtf8(bytes.substr(2), true, Utf16Errors::Replace);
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
    if (maiusculo) std::transform(destino, d, destino, UpperAsciiChar);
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

// The name after "<" or "</" runs up to one of these; a tag name holding one is never filtered.
constexpr std::string_view kFimDeNome = "> </:";
constexpr auto kEhFimDeNome = [] {
  std::array<bool, 256> tabela{};
  for (const char c : kFimDeNome) tabela[static_cast<unsigned char>(c)] = true;
  return tabela;
}();
// Longer names are not filtered.
constexpr std::size_t kNomeMaximo = 64;

constexpr std::uint64_t kFnvBase = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrimo = 1099511628211ULL;

std::uint64_t Fnv(std::uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(UpperAsciiChar(c))) * kFnvPrimo;
}

// What identifies a tag text "<" or "</", a name (ASCII case ignored) and the character that
// ends the name: the hash of the kind and name and, with that character, the mark's.
struct TChave {
  std::uint64_t Nome;
  std::uint32_t Marca;
};

std::uint64_t HashDoNome(std::string_view nome) {
  std::uint64_t h = kFnvBase;
  for (const char c : nome) h = Fnv(h, c);
  return h;
}

TChave ChaveDe(std::uint64_t nome, bool fechamento, char fim) {
  const std::uint64_t tipo = Fnv(nome, fechamento ? '/' : '<');
  return {tipo, static_cast<std::uint32_t>(Fnv(tipo, fim))};
}

bool NomeSimples(std::string_view nome) {
  return !nome.empty() && nome.size() <= kNomeMaximo && std::ranges::none_of(nome, [](char c) {
    return kEhFimDeNome[static_cast<unsigned char>(c)];
  });
}

// One way a tag text starts: "<" or "</", and the character ending the name.
struct TForma {
  bool Fechamento;
  char Fim;
};

// The keys of the name's tag texts in the given forms, the name hashed once; none for a name the
// index does not hold.
template <std::size_t N>
std::array<std::optional<TChave>, N> ChavesDoNome(std::string_view nome,
                                                  const TForma (&formas)[N]) {
  std::array<std::optional<TChave>, N> chaves;
  if (NomeSimples(nome)) {
    const std::uint64_t h = HashDoNome(nome);
    for (std::size_t i = 0; i < N; ++i) chaves[i] = ChaveDe(h, formas[i].Fechamento, formas[i].Fim);
  }
  return chaves;
}

// The key of a pattern "<name" or "</name" followed by one of kFimDeNome (and anything after
// it); none for other patterns.
std::optional<TChave> ChaveDoPadrao(std::string_view padrao) {
  if (padrao.size() < 3 || padrao[0] != '<') return std::nullopt;
  const bool fechamento = padrao[1] == '/';
  const std::size_t inicio = fechamento ? 2 : 1;
  std::size_t fim = inicio;
  while (fim < padrao.size() && !kEhFimDeNome[static_cast<unsigned char>(padrao[fim])]) ++fim;
  if (fim == inicio || fim == padrao.size() || fim - inicio > kNomeMaximo) return std::nullopt;
  return ChaveDe(HashDoNome(padrao.substr(inicio, fim - inicio)), fechamento, padrao[fim]);
}

}  // namespace

struct TLeitor::TTexto {
  explicit TTexto(std::string texto) : Original(std::move(texto)) {}

  const std::string Original;

  // Position of the first occurrence of the pattern in the text from `de` on, ending by `ate`;
  // npos when none. Compared as it stands, or with ASCII case ignored (the pattern given
  // upper-cased). A pattern "<name" or "</name" followed by one of kFimDeNome is looked up among
  // the text's tags (by its key, when the caller has it); any other is searched in the text.
  std::size_t Procura(std::string_view padrao, std::size_t de, std::size_t ate, bool exato,
                      const TChave* dada = nullptr) {
    Preparar();
    ate = std::min(ate, Original.size());
    if (de > ate || padrao.size() > ate - de) return std::string_view::npos;
    const std::string_view alvo = exato ? std::string_view(Original) : std::string_view(FMaiusculo);
    std::optional<TChave> chave;
    if (FIndexado) chave = dada != nullptr ? std::optional<TChave>(*dada) : ChaveDoPadrao(padrao);
    if (!chave) {
      const std::size_t at = ProcuraTexto(alvo.substr(de, ate - de), padrao);
      return at == std::string_view::npos ? at : at + de;
    }
    if (!Bit(chave->Nome) || !Bit(chave->Nome >> 32)) return std::string_view::npos;
    auto it = std::ranges::lower_bound(FMarcas, de, {}, &TMarca::Posicao);
    for (; it != FMarcas.end() && it->Posicao + padrao.size() <= ate; ++it)
      if (it->Chave == chave->Marca && alvo.compare(it->Posicao, padrao.size(), padrao) == 0)
        return it->Posicao;
    return std::string_view::npos;
  }

 private:
  static constexpr std::size_t kBits = 4096;

  // A "<" followed by a name that ends at one of kFimDeNome.
  struct TMarca {
    std::uint32_t Posicao;
    std::uint32_t Chave;
  };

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

  // The upper-cased twin, the filter of names and the marks, made on the first search.
  void Preparar() {
    if (FPreparado) return;
    FPreparado = true;
    FMaiusculo = UpperAscii(Original);
    FIndexado = Original.size() < std::numeric_limits<std::uint32_t>::max();
    if (!FIndexado) return;
    const std::string_view texto = FMaiusculo;
    FMarcas.reserve(texto.size() / 16);
    for (std::size_t at = texto.find('<'); at != std::string_view::npos;
         at = texto.find('<', at + 1)) {
      std::size_t inicio = at + 1;
      const bool fechamento = inicio < texto.size() && texto[inicio] == '/';
      if (fechamento) ++inicio;
      const std::size_t limite = std::min(texto.size(), inicio + kNomeMaximo + 1);
      std::size_t fim = inicio;
      while (fim < limite && !kEhFimDeNome[static_cast<unsigned char>(texto[fim])]) ++fim;
      if (fim == inicio || fim == limite) continue;
      const TChave chave =
          ChaveDe(HashDoNome(texto.substr(inicio, fim - inicio)), fechamento, texto[fim]);
      Marcar(chave.Nome);
      FMarcas.push_back({static_cast<std::uint32_t>(at), chave.Marca});
    }
  }

  bool FPreparado = false;
  bool FIndexado = false;
  std::string FMaiusculo;
  std::array<std::uint64_t, kBits / 64> FNomes{};
  std::vector<TMarca> FMarcas;  // in the order of the text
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
    return at >= inicio && at - inicio <= texto.size() &&
           parte.size() <= texto.size() - (at - inicio);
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

std::size_t TLeitor::ProcuraNoArquivo(std::string_view padrao) const {
  if (FArquivo.Texto.empty()) return padrao.empty() ? 0 : std::string_view::npos;
  TTexto& texto = *FArquivo.Dono;
  const auto base = static_cast<std::size_t>(FArquivo.Texto.data() - texto.Original.data());
  const std::size_t at = texto.Procura(padrao, base, base + FArquivo.Texto.size(), true);
  return at == std::string_view::npos ? at : at - base;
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
  std::string_view result;
  if (!acima.Texto.empty()) {
    TTexto& texto = *acima.Dono;
    std::size_t de = static_cast<std::size_t>(acima.Texto.data() - texto.Original.data());
    std::size_t ate = de + acima.Texto.size();
    const auto chavesFim = ChavesDoNome(fim, {{true, '>'}, {true, ':'}});
    const auto chavesInicio = ChavesDoNome(inicio, {{false, '>'}, {false, ' '}, {false, ':'}});
    const auto procura = [&](std::string_view padrao, const std::optional<TChave>& chave) {
      return texto.Procura(padrao, de, ate, true, chave ? &*chave : nullptr);
    };
    for (int i = 1; i < item && de < ate; ++i) {
      const std::size_t at = procura(endTag.Texto(), chavesFim[0]);
      de = at == std::string_view::npos ? ate : at + endTag.Texto().size();
    }
    std::size_t end = procura(endTag.Texto(), chavesFim[0]);
    std::size_t endLength = endTag.Texto().size();
    if (end == std::string_view::npos) {
      end = procura(endTagColon.Texto(), chavesFim[1]);
      endLength = endTagColon.Texto().size();
    }
    if (end != std::string_view::npos) {
      ate = end + endLength;
      std::size_t start = std::string_view::npos;
      for (std::size_t i = 0; i < 3 && start == std::string_view::npos; ++i) {
        const std::string_view after = std::string_view("> :").substr(i, 1);
        start = procura(Padrao({"<", inicio, after}).Texto(), chavesInicio[i]);
      }
      if (start != std::string_view::npos)
        result = TrimmedRightView(std::string_view(texto.Original).substr(start, ate - start));
    }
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
  // Tag names compare without ASCII case: they are found in the text upper-cased, and the
  // content is cut from the group at the same place.
  if (!grupo.empty()) {
    TTexto& texto = *FGrupo.Dono;
    const auto base = static_cast<std::size_t>(grupo.data() - texto.Original.data());
    const auto procura = [&](std::string_view padrao, std::size_t de = 0,
                             const TChave* chave = nullptr) {
      const std::size_t at = texto.Procura(padrao, base + de, base + grupo.size(), false, chave);
      return at == std::string_view::npos ? at : at - base;
    };
    const auto chaves = ChavesDoNome(tag, {{false, '>'}, {false, ' '}, {true, '>'}});
    const auto chave = [&](std::size_t i) { return chaves[i] ? &*chaves[i] : nullptr; };
    std::size_t start = procura(open.Texto(), 0, chave(0));
    std::size_t contentStart = start == std::string::npos ? start : start + open.Texto().size();
    if (start == std::string::npos)
      start = procura(Padrao({"<", tag, " "}).Texto(), 0, chave(1));  // with attributes
    std::size_t end = start == std::string::npos
                          ? start
                          : procura(Padrao({"</", tag, ">"}).Texto(), start, chave(2));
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
      if (const std::string_view stop = TrimmedView(TAGparada); !stop.empty())
        limit = procura(Padrao({"<", stop, ">"}, true).Texto());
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
