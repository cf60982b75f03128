#pragma once

// Yes/no checks of a CPF, a CNPJ and a 44-digit access key, as the shell and the invoice
// operations use them. They never raise: anything that does not convert answers false.

#include <string_view>

namespace orv {

// The first eleven characters are the digits of a CPF with both check digits right and not all
// equal.
bool CPFValido(std::string_view text);
// The first fourteen characters are the digits of a CNPJ with both check digits right (equal
// digits pass: fourteen zeros is valid).
bool CNPJValido(std::string_view text);
// Exactly 44 characters, all digits once blanks are removed, a weighted sum above 0 and the last
// digit equal to the modulus-11 check digit of the first 43.
bool ChaveAcessoValida(std::string_view text);

}  // namespace orv
