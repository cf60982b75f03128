#pragma once

// Text XML reader: cuts groups out of a document held as plain text and reads fields of the
// current group by tag name, converting each by its field type. No tree is built. Texts are UTF-8.

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/variant.h"

namespace orv {

class TLeitor {
 public:
  TLeitor();

  // The whole document.
  std::string Arquivo;
  // The current group; fields are searched in it. Callers may set it directly.
  std::string Grupo;
  // Decimal fields hold integers with implied decimals.
  bool FloatIsIntString = false;

  // Arquivo becomes the file's text, every line followed by CR LF. A byte-order mark (UTF-8,
  // UTF-16 LE/BE) selects the encoding; without one, valid UTF-8 is read as UTF-8 and anything
  // else as Windows-1252. File errors raise EOrvDFeException.
  bool CarregarArquivo(std::string_view CaminhoArquivo);
  // Arquivo becomes the rest of the stream's data (valid UTF-8 as is, else Windows-1252).
  bool CarregarArquivo(std::istream& Stream);

  // The item-th group from "<TagInicio" to "</TagFim>" within the group of level nivel - 1
  // (level 0 is Arquivo); stored at level nivel and made the current group. Empty TagFim means
  // TagInicio. Levels run from 1 to 10; any other raises std::out_of_range.
  // The text returned stays valid until that level is extracted again.
  const std::string& rExtrai(int nivel, std::string_view TagInicio, std::string_view TagFim = {},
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

  void GroupStore() { FGroup.push_back(Grupo); }
  // Grupo becomes the top of the stack (removed with ARemoveLast), or Arquivo when it is empty.
  void GroupRestore(bool ARemoveLast = true);

  // The group last extracted at a level (0 to 10).
  const std::string& Nivel(int nivel) const {
    return nivel == 0 ? Arquivo : FNivel.at(static_cast<std::size_t>(nivel));
  }

 private:
  // Grupo with ASCII letters upper-cased, made again when Grupo has changed.
  const std::string& GrupoMaiusculo();

  std::vector<std::string> FNivel;
  std::vector<std::string> FGroup;
  std::string FGrupoFonte;  // the Grupo FGrupoMaiusculo was made from
  std::string FGrupoMaiusculo;
};

}  // namespace orv
