#pragma once

// The static PIX payload (EMV fields with a CRC-16). Field lengths and the CRC are counted on
// UTF-16 code units; values are written as given, neither checked nor cut.

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// The id, the value's length in UTF-16 code units (at least two digits) and the value.
std::string MontaCampoEMV(std::string_view id, std::string_view value);
// Field 26: the PIX domain, the key and, when it is not blank, the description.
std::string ContaRecebedorPIX(std::string_view chave, std::string_view descricao);
// Field 62 with the transaction id (written also when empty).
std::string CampoAdicionalPIX(std::string_view txid);
// CRC-16/CCITT-FALSE over the low byte of every UTF-16 code unit of the text.
std::uint16_t CalculaCRC16(std::string_view text);

// The whole payload ending with field 63 and its CRC in four upper-case hexadecimal digits.
// The amount goes in as given, with "." as decimal point (FormatValorPix).
std::string GetPayLoadStatic(std::string_view valor, std::string_view chavePix,
                             std::string_view nomeRazao, std::string_view descricao,
                             std::string_view cidade, std::string_view txid);

}  // namespace orv
