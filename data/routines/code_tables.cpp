/*
 * Answers code lookups from "code;text" tables embedded in the program. Each table is a
 * function-local static, so its resource is parsed on the first lookup and later calls only search
 * the map. If the resource is absent that first lookup raises, and as the static then stays
 * uninitialized, the next call tries again.
 */
#include "data/routines/code_tables.h"

#include <map>
#include <optional>

#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "resources/embedded_resources.h"

namespace orv {
namespace {

using CodeTable = std::map<std::string, std::string, std::less<>>;

// A built-in table of "code;text" lines after a header line.
CodeTable LoadCodeTable(std::string_view resource) {
  const std::optional<std::string_view> bytes = FindResource(resource);
  if (!bytes) throw EOrvException("Tabela embutida ausente: " + std::string(resource));
  CodeTable table;
  const std::vector<std::string_view> lines = SplitLines(*bytes);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t separator = lines[i].find(';');
    if (separator == std::string_view::npos) continue;
    // Only the first ';' splits, so the text may contain more. For a repeated code, emplace keeps
    // the earlier line.
    table.emplace(lines[i].substr(0, separator), lines[i].substr(separator + 1));
  }
  return table;
}

std::optional<std::string> Lookup(const CodeTable& table, std::string_view code) {
  const auto it = table.find(code);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<std::string> BuscaProdutoANP(std::string_view codigo) {
  static const CodeTable table = LoadCodeTable("produtos_anp.csv");
  return Lookup(table, codigo);
}

std::string DescricaoProdutoANP(std::string_view codigo) {
  return BuscaProdutoANP(codigo).value_or("OUTROS");
}

std::string NomePaisBACEN(std::string_view codigo) {
  static const CodeTable table = LoadCodeTable("paises_bacen.csv");
  return Lookup(table, codigo).value_or("");
}

}  // namespace orv
