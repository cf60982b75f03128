/*
 * Reads the municipality table from a file or the built-in resource and searches it by code or by
 * name. Each search first calls Load, which picks the source and hands its text to Parse; Parse
 * fills the rows and a parallel list of normalised names, and then marks the table as loaded. Name
 * searches compare those stored keys with the key of the searched text, both made by
 * MunicipalityNameKey. Results are copied into one shared list that the next search overwrites.
 */
#include "dfe/fiscal/municipalities.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "resources/embedded_resources.h"

namespace orv {
namespace {

// The UTF-8 byte order mark; left in place, it would become part of the first column's name and
// ColumnIndex would not find that column.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Position of the first column with this name, ignoring blanks around it and ASCII case; -1 when
// there is none. Columns may therefore stand in any order.
int ColumnIndex(const std::vector<std::string>& header, std::string_view name) {
  const auto it = std::find_if(header.begin(), header.end(), [&](const std::string& column) {
    return SameTextAscii(Trim(column), name);
  });
  return it == header.end() ? -1 : static_cast<int>(it - header.begin());
}

}  // namespace

// Accents go first, so that the ASCII upper-casing also reaches letters that carried one. The
// stored names and the searched text must both pass through here, or equal names would not compare
// equal.
std::string MunicipalityNameKey(std::string_view name) {
  std::string key;
  for (char c : UpperAscii(RemoveAccents(name))) {
    // Dropped rather than turned into a blank, which would give "SANT ANA" and miss "SANTANA".
    if (c == '\'' || c == '`') continue;  // "Sant'Ana" reads as "Santana"
    key += IsLetterOrDigitChar(static_cast<unsigned char>(c)) ? c : ' ';
  }
  return CollapseBlanks(key);
}

TOrvIBGE::TOrvIBGE(std::string cacheFile) : cacheFile_(std::move(cacheFile)) {}

void TOrvIBGE::SetCacheArquivo(std::string path) {
  // Setting the same path again keeps the loaded table, so a changed file is not read again this
  // way.
  if (path == cacheFile_) return;
  cacheFile_ = std::move(path);
  loaded_ = false;
  builtIn_ = false;
  rows_.clear();
  keys_.clear();
  found_.clear();
}

void TOrvIBGE::Load() {
  // Only Parse sets loaded_, as its last step, so a load that threw is tried again on the next
  // call.
  if (loaded_) return;
  std::error_code error;
  // With the error_code overload, a path that cannot be examined counts as absent instead of
  // throwing, and the built-in table is used.
  if (!std::filesystem::exists(cacheFile_, error)) {
    const std::optional<std::string_view> builtIn = FindResource(kDefaultFileName);
    if (!builtIn)
      throw EOrvException(ToMessageText("Tabela de municípios não encontrada: " + cacheFile_));
    Parse(*builtIn, kDefaultFileName);
    builtIn_ = true;
    return;
  }
  std::ifstream in(cacheFile_, std::ios::binary);
  const std::string content =
      in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
  // An existing but empty file passes this test and is rejected by Parse, which counts no lines in
  // it.
  if (!in.is_open() || in.bad())
    throw EOrvException(
        ToMessageText("Não foi possível ler a tabela de municípios: " + cacheFile_));
  Parse(content, cacheFile_);
  builtIn_ = false;
}

void TOrvIBGE::Parse(std::string_view text, std::string_view source) {
  const std::string where(source);
  // Rows are gathered in a local list, so an exception on a bad line leaves the members as they
  // were.
  std::vector<TOrvIBGECidade> rows;
  std::vector<std::string> header;
  int codeColumn = -1, nameColumn = -1, stateColumn = -1;
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    // For a last line without a line break, end is the text size, so pos moves past it and the
    // loop stops.
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lineNumber == 1) {
      if (line.starts_with(kUtf8Bom)) line.erase(0, kUtf8Bom.size());
      line = DecodeUtf8OrAnsi(line);
      SplitDelimited(line, U',', header, U'"');
      codeColumn = ColumnIndex(header, "codigo_ibge");
      nameColumn = ColumnIndex(header, "nome");
      stateColumn = ColumnIndex(header, "codigo_uf");
      if (codeColumn < 0 || nameColumn < 0 || stateColumn < 0)
        throw EOrvException(
            ToMessageText("Tabela de municípios sem as colunas codigo_ibge, nome e "
                          "codigo_uf: " +
                          where));
      continue;
    }
    // Blank lines are skipped but still counted, so the line number in an error message matches
    // the file.
    if (Trim(line).empty()) continue;
    std::vector<std::string> fields;
    SplitDelimited(DecodeUtf8OrAnsi(line), U',', fields, U'"');
    // The highest column index in use; a row must have more fields than this before the accesses
    // below are valid.
    const int needed = std::max({codeColumn, nameColumn, stateColumn});
    TOrvIBGECidade row;
    std::int64_t code = 0, state = 0;
    if (static_cast<int>(fields.size()) <= needed ||
        !TryStrToInt64(fields[static_cast<std::size_t>(codeColumn)], code) ||
        !TryStrToInt64(fields[static_cast<std::size_t>(stateColumn)], state))
      throw EOrvException(ToMessageText("Linha " + std::to_string(lineNumber) +
                                        " inválida na tabela de municípios: " + where));
    row.Codigo = static_cast<int>(code);
    row.CodigoUF = static_cast<int>(state);
    row.Nome = Trim(fields[static_cast<std::size_t>(nameColumn)]);
    row.UF = StateCodeToAbbrev(row.CodigoUF);
    rows.push_back(std::move(row));
  }
  if (lineNumber == 0) throw EOrvException(ToMessageText("Tabela de municípios vazia: " + where));

  rows_ = std::move(rows);
  keys_.clear();
  keys_.reserve(rows_.size());
  // Same order as rows_, because SearchByName uses one index for both lists.
  for (const TOrvIBGECidade& row : rows_) keys_.push_back(MunicipalityNameKey(row.Nome));
  loaded_ = true;
}

int TOrvIBGE::SearchByCode(int code) {
  Load();
  found_.clear();
  for (const TOrvIBGECidade& row : rows_)
    if (row.Codigo == code) found_.push_back(row);
  return static_cast<int>(found_.size());
}

// Ranks each row of the state by how well its key matches, then lists the better ranks first. For
// "Campos", "CAMPOS" ranks 0, "CAMPOS NOVOS" 1 and "SAO JOSE DOS CAMPOS" 2; with exact set, only
// rank 0 is kept.
int TOrvIBGE::SearchByName(std::string_view name, std::string_view stateAbbrev, bool exact) {
  Load();
  found_.clear();
  const std::string key = MunicipalityNameKey(name);
  const std::string state = UpperAscii(Trim(stateAbbrev));
  // An empty key is a prefix of every name, so without this exit an inexact search would return
  // the whole table.
  if (key.empty()) return 0;
  // 0 exact, 1 starts with the text, 2 contains it.
  std::vector<std::pair<int, std::size_t>> hits;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!state.empty() && rows_[i].UF != state) continue;
    const std::string& candidate = keys_[i];
    if (candidate == key)
      hits.emplace_back(0, i);
    else if (!exact && candidate.starts_with(key))
      hits.emplace_back(1, i);
    else if (!exact && candidate.find(key) != std::string::npos)
      hits.emplace_back(2, i);
  }
  // The stable sort keeps table order among rows of equal rank.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& hit : hits) found_.push_back(rows_[hit.second]);
  return static_cast<int>(found_.size());
}

}  // namespace orv
