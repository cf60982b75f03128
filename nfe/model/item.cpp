#include "nfe/model/item.h"

#include <cstddef>
#include <iterator>

#include "dfe/text/format_float.h"

namespace orv {

namespace {

// Fuel type descriptions for the codes 1 to 18.
constexpr std::string_view kCombustivel[] = {
    "01 - ALCOOL",
    "02 - GASOLINA",
    "03 - DIESEL",
    "04 - GASOGENIO",
    "05 - GAS METANO",
    "06 - ELETRICO/FONTE INTERNA",
    "07 - ELETRICO/FONTE EXTERNA",
    "08 - GASOL/GAS NATURAL COMBUSTIVEL",
    "09 - ALCOOL/GAS NATURAL COMBUSTIVEL",
    "10 - DIESEL/GAS NATURAL COMBUSTIVEL",
    "11 - VIDE/CAMPO/OBSERVACAO",
    "12 - ALCOOL/GAS NATURAL VEICULAR",
    "13 - GASOLINA/GAS NATURAL VEICULAR",
    "14 - DIESEL/GAS NATURAL VEICULAR",
    "15 - GAS NATURAL VEICULAR",
    "16 - ALCOOL/GASOLINA",
    "17 - GASOLINA/ALCOOL/GAS NATURAL",
    "18 - GASOLINA/ELETRICO",
};

}  // namespace

std::string TveicProd::CombDescricao() const {
  const int code = StrToIntDef(tpComb, 0);
  if (code >= 1 && static_cast<std::size_t>(code) <= std::size(kCombustivel))
    return std::string(kCombustivel[code - 1]);
  return tpComb;
}

}  // namespace orv
