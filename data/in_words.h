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
// "REAIS", "CENTAVO" and "CENTAVOS" are left out (their leading blanks stay). Only the last twelve
// digits of the integer part count. A value that is not a finite number raises EConvertError.
std::string VALOREXTENSO(double valor, bool comMoeda);

// "5 de Março de 2026". Raises EConvertError for a date outside years 1..9999.
std::string DATAEXTENSO(TDateTime data);

}  // namespace orv
