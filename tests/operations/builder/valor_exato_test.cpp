// Exact money expressions, rounded once when stored.

#include "operations/builder/valor_exato.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

// Units are ten-thousandths, so C(60000) is 6 and C(1250) is 0.125. Whole numbers keep floating
// point out of the expected values.
Currency C(std::int64_t unidades) {
  return Currency::FromUnits(unidades);
}

TEST(ValorExatoTest, RoundsOnceHalvesToEven) {
  const ValorExato cem = ValorExato::Inteiro(100);
  struct Row {
    ValorExato valor;
    // Decimal places kept by the rounding. The expected units stay ten-thousandths whatever this
    // is: 33.33 at 2 places is 333300.
    int casas;
    std::int64_t unidades;
  };
  const Row rows[] = {
      // 6 / 18 x 100: rounding 6 / 18 first would give 33.33.
      {ValorExato(C(60000)) / C(180000) * cem, 4, 333333},
      {ValorExato(C(60000)) / C(180000) * cem, 2, 333300},
      // Halves to even, on both sides of zero.
      {ValorExato(C(1250)), 2, 1200},                     // 0.125 -> 0.12
      {ValorExato(C(1350)), 2, 1400},                     // 0.135 -> 0.14
      {ValorExato(C(-1250)), 2, -1200},                   // -0.125 -> -0.12
      {ValorExato(C(3)) / ValorExato::Inteiro(2), 4, 2},  // 0.00015 -> 0.0002
      {ValorExato(C(5)) / ValorExato::Inteiro(2), 4, 2},  // 0.00025 -> 0.0002
      {ValorExato(C(10000)) - C(30000) + C(5000), 4, -15000},
  };
  for (const Row& row : rows) EXPECT_EQ(row.valor.Arredondado(row.casas), C(row.unidades));
  EXPECT_EQ(DuasCasas(C(100050)), C(100000));  // 10.005 -> 10.00
  EXPECT_EQ(DuasCasas(C(100150)), C(100200));  // 10.015 -> 10.02
}

TEST(ValorExatoTest, ZeroDivisorAndOverflowRaise) {
  EXPECT_TRUE((ValorExato(C(0)) * C(5)).Zero());
  // No Arredondado here: the division itself has to raise.
  EXPECT_THROW(ValorExato(C(10000)) / C(0), EConvertError);
  const ValorExato enorme(C(INT64_MAX));
  // The cube of INT64_MAX is near 2^189, while the doubled value below passes the 64-bit limit by
  // a single bit. Product and rounding share one statement, so either step may raise.
  EXPECT_THROW((enorme * enorme * enorme).Arredondado(), EConvertError);
  EXPECT_THROW((enorme * ValorExato::Inteiro(2)).Arredondado(), EConvertError);
}

}  // namespace
}  // namespace orv
