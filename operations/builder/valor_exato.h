#pragma once

// Money expressions of the builder: each is evaluated exactly, as a fraction, and rounded once,
// halves to even, when the result is stored in a four-decimal field.

#include <cstdint>

#include "dfe/text/currency.h"

namespace orv {

class ValorExato {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a stored value enters an expression as itself.
  ValorExato(Currency valor) : numerador_(valor.Units()), denominador_(10000) {}
  static ValorExato Inteiro(std::int64_t valor) { return ValorExato(valor, 1); }

  // A result too large for the arithmetic raises EConvertError; so does a zero divisor.
  friend ValorExato operator+(const ValorExato& a, const ValorExato& b);
  friend ValorExato operator-(const ValorExato& a, const ValorExato& b);
  friend ValorExato operator*(const ValorExato& a, const ValorExato& b);
  friend ValorExato operator/(const ValorExato& a, const ValorExato& b);

  bool Zero() const { return numerador_ == 0; }
  // With `casas` decimals (at most 4), halves to even, as a four-decimal value.
  Currency Arredondado(int casas = 4) const;

 private:
  ValorExato(__int128 numerador, __int128 denominador);

  __int128 numerador_;
  __int128 denominador_;  // above 0
};

// n / d with the quotient rounded half to even; d is not 0.
__int128 DivideMetadePar(__int128 n, __int128 d);
// The value of a number of ten-thousandths; one outside the range raises EConvertError.
Currency DeUnidades(__int128 unidades);
// The value with two decimals, halves to even.
Currency DuasCasas(Currency valor);

}  // namespace orv
