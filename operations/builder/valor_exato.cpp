/*
 * Does fraction arithmetic on 128-bit integers. The four operators end in the private constructor,
 * which moves the sign to the numerator and reduces to lowest terms. Their sums and products go
 * through helpers that throw instead of wrapping. A result leaves through Arredondado, which
 * rounds in DivideMetadePar and checks the 64-bit range in DeUnidades.
 */
#include "operations/builder/valor_exato.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

[[noreturn]] void Excede() {
  throw EConvertError("Valor fora do limite do cálculo");
}

__int128 Absoluto(__int128 v) {
  return v < 0 ? -v : v;
}

__int128 Mdc(__int128 a, __int128 b) {
  a = Absoluto(a);
  b = Absoluto(b);
  while (b != 0) {
    const __int128 r = a % b;
    a = b;
    b = r;
  }
  return a;
}

__int128 Multiplica(__int128 a, __int128 b) {
  __int128 r = 0;
  if (__builtin_mul_overflow(a, b, &r)) Excede();
  return r;
}

__int128 Soma(__int128 a, __int128 b) {
  __int128 r = 0;
  if (__builtin_add_overflow(a, b, &r)) Excede();
  return r;
}

__int128 Potencia10(int expoente) {
  __int128 valor = 1;
  while (expoente-- > 0) valor *= 10;
  return valor;
}

}  // namespace

ValorExato::ValorExato(__int128 numerador, __int128 denominador) {
  if (denominador == 0) throw EConvertError("Divisão por zero");
  if (denominador < 0) {
    numerador = -numerador;
    denominador = -denominador;
  }
  // Mdc of 0 and d is d, so a zero value is stored as 0/1.
  const __int128 mdc = Mdc(numerador, denominador);
  numerador_ = mdc > 1 ? numerador / mdc : numerador;
  denominador_ = mdc > 1 ? denominador / mdc : denominador;
}

ValorExato operator+(const ValorExato& a, const ValorExato& b) {
  return ValorExato(
      Soma(Multiplica(a.numerador_, b.denominador_), Multiplica(b.numerador_, a.denominador_)),
      Multiplica(a.denominador_, b.denominador_));
}

ValorExato operator-(const ValorExato& a, const ValorExato& b) {
  return a + ValorExato(-b.numerador_, b.denominador_);
}

ValorExato operator*(const ValorExato& a, const ValorExato& b) {
  // Cross-reduced first, so products of ordinary amounts stay small.
  const __int128 g1 = std::max<__int128>(Mdc(a.numerador_, b.denominador_), 1);
  const __int128 g2 = std::max<__int128>(Mdc(b.numerador_, a.denominador_), 1);
  return ValorExato(Multiplica(a.numerador_ / g1, b.numerador_ / g2),
                    Multiplica(a.denominador_ / g2, b.denominador_ / g1));
}

ValorExato operator/(const ValorExato& a, const ValorExato& b) {
  if (b.numerador_ == 0) throw EConvertError("Divisão por zero");
  // A negative b puts its sign in the denominator here; the constructor moves it back up.
  return a * ValorExato(b.denominador_, b.numerador_);
}

Currency ValorExato::Arredondado(int casas) const {
  const __int128 unidades =
      DivideMetadePar(Multiplica(numerador_, Potencia10(casas)), denominador_);
  return DeUnidades(Multiplica(unidades, Potencia10(4 - casas)));
}

__int128 DivideMetadePar(__int128 n, __int128 d) {
  const bool negativo = (n < 0) != (d < 0);
  n = Absoluto(n);
  d = Absoluto(d);
  __int128 q = n / d;
  const __int128 r = n % d;
  // 25/10 leaves q 2 and r 5, a tie on an even q, so 2; 35/10 ties on 3 and becomes 4. Signs were
  // taken off first, so -35/10 gives -4.
  if (2 * r > d || (2 * r == d && (q & 1) != 0)) ++q;
  return negativo ? -q : q;
}

Currency DeUnidades(__int128 unidades) {
  if (unidades > INT64_MAX || unidades < INT64_MIN)
    throw EConvertError("Valor fora do limite: " + std::to_string(static_cast<double>(unidades)));
  return Currency::FromUnits(static_cast<std::int64_t>(unidades));
}

Currency DuasCasas(Currency valor) {
  return ValorExato(valor).Arredondado(2);
}

}  // namespace orv
