#pragma once

// Amounts and dates in Portuguese words, as printed on receipts and promissory notes.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orv {

// Three digit characters ("101") in words ("CENTO E UM"); "000", or anything that is not three
// digits, gives an empty text.
std::string CentenaPorExtenso(std::string_view digits);

// The amount, rounded to cents, in capitals: "UM MIL, QUINHENTOS REAIS E CINQUENTA CENTAVOS";
// "ZERO" for an amount that rounds to 0. The sign is not spoken. Without currency words "REAL",
// "REAIS", "CENTAVO" and "CENTAVOS" are left out (their leading blanks stay). The units group is
// joined by ", " when the amount has a fractional part (even one that rounds away), else by " E ".
// A value that is not a finite number, or that rounds to 10^12 or more, raises EConvertError.
std::string VALOREXTENSO(double valor, bool comMoeda);

// "5 de Março de 2026". Raises EConvertError for a date outside years 1..9999.
std::string DATAEXTENSO(TDateTime data);

}  // namespace orv
