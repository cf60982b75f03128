#pragma once

// Text XML reader: cuts groups out of a document held as plain text and reads fields of the
// current group by tag name, converting each by its field type. No tree is built. Texts are UTF-8.
//
// The document is held once: levels, Grupo and stored groups are views into it (or into a text a
// caller gave), kept alive by shared ownership, so a group outlives the document being replaced.
// Readers sharing a text belong to one thread.

#include <array>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/variant.h"

namespace orv {

class TLeitor {
 public:
  // Levels 1 to 10; level 0 is the document.
  static constexpr int kNiveis = 11;

  // The whole document.
  std::string_view Arquivo() const { return FArquivo.Texto; }
  // The text becomes the document; the levels, Grupo and the group stack keep their texts.
  void SetArquivo(std::string texto);
  // The document becomes a part of another reader's text (its document, a level, its current
  // group or a stored group), shared rather than copied; a part of any other text is copied.
  void SetArquivo(const TLeitor& origem, std::string_view parte);

  // Position of the first occurrence of the pattern in the document, npos when none.
  std::size_t ProcuraNoArquivo(std::string_view padrao) const;

  // The current group; fields are searched in it.
  std::string_view Grupo() const { return FGrupo.Texto; }
  // The text becomes the current group.
  void SetGrupo(std::string texto);
  // The whole document becomes the current group.
  void SetGrupoArquivo() { FGrupo = FArquivo; }

  // Decimal fields hold integers with implied decimals.
  bool FloatIsIntString = false;

  // The document becomes the file's text, every line followed by CR LF. A byte-order mark (UTF-8,
  // UTF-16 LE/BE) selects the encoding; without one, valid UTF-8 is read as UTF-8 and anything
  // else as Windows-1252. File errors raise EOrvDFeException.
  bool CarregarArquivo(std::string_view CaminhoArquivo);
  // The document becomes the rest of the stream's data (valid UTF-8 as is, else Windows-1252).
  bool CarregarArquivo(std::istream& Stream);

  // The item-th group from "<TagInicio" to "</TagFim>" within the group of level nivel - 1
  // (level 0 is the document); stored at level nivel and made the current group. Empty TagFim
  // means TagInicio. Levels run from 1 to 10; any other raises std::out_of_range.
  // The view stays valid while the reader holds the level or its group, or the document it is
  // part of.
  std::string_view rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim = {},
                           int item = 1);
  // The field of the current group converted by its type; tag names compare without ASCII case
  // and exactly ("cProd" never matches "cProdANP"). With a stop tag, a field standing after it
  // is not read. A missing field gives an empty text or 0. A content that is not a valid date or
  // time raises EConvertError; tcBoolStr, tcStrOrig and tcNumStr raise EOrvDFeException.
  Variant rCampo(TpcnTipoCampo Tipo, std::string_view TAG, std::string_view TAGparada = {});
  // The field CNPJ, or CPF when that is blank.
  std::string rCampoCNPJCPF(std::string_view TAGparada = {});
  // The value of the attribute, searched from the first occurrence of Tag in the current group.
  Variant rAtributo(std::string_view Atributo, std::string_view Tag = {});
  // 1-based character position of the last occurrence of SubStr in S, 0 when none.
  int PosLast(std::string_view SubStr, std::string_view S) const;

  void GroupStore() { FGroup.push_back(FGrupo); }
  // Grupo becomes the top of the stack (removed with ARemoveLast), or the document when it is
  // empty.
  void GroupRestore(bool ARemoveLast = true);

  // The group last extracted at a level (0 to 10; any other raises std::out_of_range).
  std::string_view Nivel(int nivel) const;

 private:
  // A text with, made when a field is first searched in it, its upper-cased twin and a filter of
  // the tag names it holds.
  struct TTexto;
  // A part of a text and the text that holds it.
  struct TTrecho {
    std::shared_ptr<TTexto> Dono;
    std::string_view Texto;
  };
  static TTrecho NovoTexto(std::string texto);

  TTrecho FArquivo;
  std::array<TTrecho, kNiveis> FNivel;  // entry 0 unused: level 0 is FArquivo
  TTrecho FGrupo;
  std::vector<TTrecho> FGroup;
};

// Position of the first occurrence of the pattern in the text (0 for an empty pattern), npos when
// none. On markup this is much faster than std::string_view::find, which stops at every "<" the
// pattern starts with.
std::size_t ProcuraTexto(std::string_view texto, std::string_view padrao);

}  // namespace orv
