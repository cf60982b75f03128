#pragma once

// Text XML generator: builds a document as plain text, element by element, in the caller's order.
// Every field goes through wCampo, which formats the value by its field type, checks presence and
// length and records each violation as an alert line instead of failing. Texts are UTF-8; lengths
// count characters.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/variant.h"

namespace orv {

inline constexpr std::string_view kFormatoAlertaPadrao =
    "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

// Alert messages of the generator; document writers raise kMsgConteudoInvalido themselves too.
inline constexpr std::string_view kMsgNenhumValor = "Nenhum valor informado";
inline constexpr std::string_view kMsgTamanhoMenor = "Tamanho menor que o mínimo permitido";
inline constexpr std::string_view kMsgTamanhoMaior = "Tamanho maior que o máximo permitido";
inline constexpr std::string_view kMsgConteudoInvalido = "Conteúdo inválido";

// Country code of Brazil (cPais).
inline constexpr int kCodigoPaisBrasil = 1058;

enum class TpcnFormatoGravacao : std::uint8_t { fgXML, fgTXT };

struct TGeradorOpcoes {
  char DecimalChar = '.';
  // Format and check, record alerts, write nothing.
  bool SomenteValidar = false;
  // Every group tag and field on a line of its own, indented.
  bool IdentarXML = false;
  bool RetirarEspacos = true;
  bool RetirarAcentos = true;
  // Current indentation level, kept by wGrupo.
  int FNivelIdentacao = 0;
  int TamanhoIdentacao = 3;
  // Whole decimal values written as integers.
  bool SuprimirDecimais = false;
  // An empty mandatory element as "<X/>" rather than "<X></X>".
  bool TagVaziaNoFormatoResumido = true;
  std::string FormatoAlerta = std::string(kFormatoAlertaPadrao);
  // What a line break inside a filtered text field becomes.
  std::string QuebraLinha;
};

// One field of a layout table: what wCampo takes besides the value.
struct TCampoDef {
  TpcnTipoCampo Tipo;
  std::string_view ID;
  std::string_view TAG;
  std::int16_t min;
  std::int16_t max;
  std::int16_t ocorrencias;  // -1 skip, 0 optional, 1 mandatory
  std::string_view Descricao;
};

// A table row that also says where the value comes from, so that a group whose fields are written
// one after another is a table looped over by TGerador::wCampos.
template <class Source>
struct TCampoFonte {
  TCampoDef Campo;
  Variant (*Valor)(const Source&);
};

class TGerador {
 public:
  TGerador() = default;

  // The XML written so far; callers read, clear or append to it.
  std::string ArquivoFormatoXML;
  // The TXT rendition written so far (only with a layout).
  std::string ArquivoFormatoTXT;
  // TXT layout, one record template per line; empty switches the TXT rendition off.
  std::vector<std::string> LayoutArquivoTXT;
  // Alert lines in the order raised.
  std::vector<std::string> ListaDeAlertas;
  TGeradorOpcoes Opcoes;
  // Namespace prefix put in front of every tag name written.
  std::string Prefixo;
  // List of tag beginnings, "|entry|entry|": a group tag beginning with one is written one
  // indentation level further left.
  std::string FIgnorarTagIdentacao;

  // List of tag beginnings in the same form: a group tag beginning with one is not recorded in
  // the tag path.
  void SetIgnorarTagNivel(std::string_view lista);
  const std::string& IgnorarTagNivel() const { return FIgnorarTagNivel; }

  // The path of open groups, used in alert lines.
  const std::string& TagNivel() const { return FTagNivel; }
  // Upper-cased identifier of the last group tag.
  std::string IDNivel() const;
  // Sets the group identifier back (after a sub-group) without touching the TXT rendition.
  void SetIDNivel(std::string_view ID);

  // TAG is the text between "<" and ">": a name with optional attributes, "/name" for a closing
  // tag, "name .../" for a self-closing one. Identar is false for the XML declaration.
  void wGrupo(std::string_view TAG, std::string_view ID = {}, bool Identar = true);

  // One field element. ocorrencias: 0 optional, 1 mandatory, negative: nothing at all.
  void wCampo(TpcnTipoCampo Tipo, std::string_view ID, std::string_view TAG, std::int16_t min,
              std::int16_t max, std::int16_t ocorrencias, const Variant& valor,
              std::string_view Descricao = {}, bool ParseTextoXML = true,
              std::string_view Atributo = {});
  void wCampo(const TCampoDef& campo, const Variant& valor, bool ParseTextoXML = true,
              std::string_view Atributo = {});

  // Every row of the table in order, each value taken from the source.
  template <class Rows, class Source>
  void wCampos(const Rows& rows, const Source& source) {
    for (const auto& row : rows) wCampo(row.Campo, row.Valor(source));
  }

  // A CNPJ (ID1) or CPF (ID2) element chosen by the number of digits.
  void wCampoCNPJCPF(std::string_view ID1, std::string_view ID2, std::string_view CNPJCPF,
                     bool obrigatorio = true, bool PreencheZeros = true);
  // A 14-digit CNPJ (11-digit CPF) for a Brazilian party, an empty element for a foreign one.
  // Both argument orders are accepted; mixing them up does not compile silently.
  void wCampoCNPJ(std::string_view ID, std::string_view CNPJ, int cPais, bool obrigatorio);
  void wCampoCNPJ(std::string_view ID, std::string_view CNPJ, bool obrigatorio, int cPais) {
    wCampoCNPJ(ID, CNPJ, cPais, obrigatorio);
  }
  void wCampoCPF(std::string_view ID, std::string_view CPF, int cPais, bool obrigatorio);
  void wCampoCPF(std::string_view ID, std::string_view CPF, bool obrigatorio, int cPais) {
    wCampoCPF(ID, CPF, cPais, obrigatorio);
  }

  // One alert line from FormatoAlerta; nothing when the alert is blank.
  void wAlerta(std::string_view ID, std::string_view TAG, std::string_view Descricao,
               std::string_view Alerta);

  // Appends a ready-made fragment unchanged.
  void wTexto(std::string_view Texto) { ArquivoFormatoXML += Texto; }

  // Writes the XML or TXT text unchanged as UTF-8, followed by CR LF. File errors raise
  // EOrvDFeException.
  bool SalvarArquivo(std::string_view CaminhoArquivo,
                     TpcnFormatoGravacao FormatoGravacao = TpcnFormatoGravacao::fgXML) const;

  // TXT rendition: wGrupo and wCampo call the first two; a writer calls gtAjustarRegistros once.
  void gtNivel(std::string_view ID);
  void gtCampo(std::string_view Tag, std::string_view ConteudoProcessado);
  void gtAjustarRegistros(std::string_view ID);

 private:
  // Room for `size` bytes at the end of the XML, indented and followed by a line break with
  // IdentarXML; the bytes go at the pointer returned.
  char* AppendSpace(std::size_t size);
  // "<tag>".
  void AppendTag(std::string_view tag);
  // "<tag atributo>content</tag>", or "<tag atributo/>" when self-closing.
  void AppendElement(std::string_view tag, std::string_view atributo, std::string_view content,
                     bool selfClosing);

  // The element with its text through the field-text filter.
  [[gnu::cold]] void AppendFiltered(std::string_view tag, std::string_view atributo,
                                    std::string_view text);

  // Whether the tag text begins with an entry of the list (the same test as
  // StartsWithListedItem, on the entries split once).
  bool IgnoraNoNivel(std::string_view tag) const;

  std::string FTagNivel;
  std::string FIgnorarTagNivel;
  std::vector<std::string> FEntradasIgnorarTagNivel;
  // First bytes of the entries: most tags are let through on their first byte alone.
  std::array<bool, 256> FIniciosIgnorarTagNivel{};
  // As given; upper-cased when read.
  std::string FIDNivel;
};

// An alert line: the format with %TAG%, %ID%, %MSG% and %DESCRICAO% (trimmed) replaced, in that
// order; any other marker stays as written.
std::string FormatAlertLine(std::string_view format, std::string_view id, std::string_view tag,
                            std::string_view description, std::string_view message);

// The field-text filter: control characters that XML forbids made blanks, accents removed (when
// asked), the five XML special characters escaped, runs of blanks collapsed (when asked), line
// breaks replaced by QuebraLinha (when asked), characters below 33 trimmed from both ends.
std::string FilterXmlFieldText(bool RetirarEspacos, std::string_view Texto, bool RetirarAcentos,
                               bool SubstituirQuebrasLinha, std::string_view QuebraLinha);

// Decimal places of a decimal field type (tcDe1 ... tcDe10); -1 for any other type.
int DecimalPlacesOf(TpcnTipoCampo Tipo);

// Exactly Tamanho characters: the last Tamanho of Tamanho zeros followed by the number (7 with 3
// gives "007", 12345 with 3 gives "345", width 0 gives "").
std::string IntToFixedDigits(std::int64_t Valor, int Tamanho);

}  // namespace orv
