#pragma once

// The IBGE municipality table: a CSV text with a header naming at least the columns
// codigo_ibge, nome and codigo_uf. The official IBGE list (resources/tables) is built into the
// program; a file at the table's path replaces it.

#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct TOrvIBGECidade {
  int Codigo = 0;    // 7-digit IBGE code
  std::string Nome;  // as written in the table
  int CodigoUF = 0;  // IBGE state code
  std::string UF;    // state abbreviation
};

class TOrvIBGE {
 public:
  static constexpr std::string_view kDefaultFileName = "municipios.csv";

  explicit TOrvIBGE(std::string cacheFile = std::string(kDefaultFileName));

  // Path of the table file; a different path drops the table read so far.
  const std::string& CacheArquivo() const { return cacheFile_; }
  void SetCacheArquivo(std::string path);

  // Reads the table once: the file at CacheArquivo() when it exists, else the built-in table.
  // A file that cannot be read, lacks the required columns or has a row whose code is no number
  // raises EOrvException.
  void Load();
  bool Loaded() const { return loaded_; }
  // True when the table read is the built-in one.
  bool BuiltIn() const { return builtIn_; }

  // Both searches load the table when needed, fill Found() and return its size.
  int SearchByCode(int code);
  // Names compared by MunicipalityNameKey; an empty state means any state.
  // Inexact searches list the exact names first, then names starting with the text, then names
  // containing it.
  int SearchByName(std::string_view name, std::string_view stateAbbrev = {}, bool exact = false);
  const std::vector<TOrvIBGECidade>& Found() const { return found_; }

  const std::vector<TOrvIBGECidade>& Municipalities() const { return rows_; }

 private:
  void Parse(std::string_view text, std::string_view source);

  std::string cacheFile_;
  bool loaded_ = false;
  bool builtIn_ = false;
  std::vector<TOrvIBGECidade> rows_;
  std::vector<std::string> keys_;  // normalised names, parallel to rows_
  std::vector<TOrvIBGECidade> found_;
};

// The name as the searches compare it: accents and apostrophes removed, upper case, other
// punctuation as blanks, single blanks ("Embu-Guaçu" reads "EMBU GUACU").
std::string MunicipalityNameKey(std::string_view name);

}  // namespace orv
