#pragma once

// Fixed code tables built into the program: ANP fuel products and BACEN countries.

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Description of a 9-digit ANP fuel-product code; nothing for a code outside the table.
std::optional<std::string> BuscaProdutoANP(std::string_view codigo);
// The same, "OUTROS" for a code outside the table.
std::string DescricaoProdutoANP(std::string_view codigo);
// Name in capitals of a 4-digit BACEN country code; empty for a code outside the table.
std::string NomePaisBACEN(std::string_view codigo);

}  // namespace orv
