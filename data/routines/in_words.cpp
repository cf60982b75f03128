/*
 * Spells amounts and dates in Portuguese. An amount is first formatted as fixed-width text, then
 * read in groups of three digits, each turned into words by the same routine and joined with its
 * scale word. Working on the rounded text keeps integer part and cents consistent: 0.999 becomes
 * "1,00" and is spoken as one whole unit.
 */
#include "data/routines/in_words.h"

#include <array>
#include <cmath>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

constexpr std::array<std::string_view, 10> kHundreds = {
    "",           "CEM",        "DUZENTOS",   "TREZENTOS",  "QUATROCENTOS",
    "QUINHENTOS", "SEISCENTOS", "SETECENTOS", "OITOCENTOS", "NOVECENTOS"};
constexpr std::array<std::string_view, 10> kTeens = {
    "DEZ",    "ONZE",      "DOZE",      "TREZE",   "QUATORZE",
    "QUINZE", "DEZESSEIS", "DEZESSETE", "DEZOITO", "DEZENOVE"};
// Entries 0 and 1 are never read: ten to nineteen come whole from kTeens.
constexpr std::array<std::string_view, 10> kTens = {"",         "",          "VINTE",    "TRINTA",
                                                    "QUARENTA", "CINQUENTA", "SESSENTA", "SETENTA",
                                                    "OITENTA",  "NOVENTA"};
constexpr std::array<std::string_view, 10> kUnits = {"",      "UM",   "DOIS", "TRES", "QUATRO",
                                                     "CINCO", "SEIS", "SETE", "OITO", "NOVE"};
// Each name carries its own " de " on both sides, so day, month and year are simply concatenated.
constexpr std::array<std::string_view, 12> kMonths = {
    " de Janeiro de ",  " de Fevereiro de ", " de Março de ",    " de Abril de ",
    " de Maio de ",     " de Junho de ",     " de Julho de ",    " de Agosto de ",
    " de Setembro de ", " de Outubro de ",   " de Novembro de ", " de Dezembro de "};

// The joint goes in only when something precedes the word, so callers need not know which group
// comes first.
void AppendJoined(std::string& text, std::string_view joint, std::string_view word) {
  if (!text.empty()) text += joint;
  text += word;
}

}  // namespace

std::string CentenaPorExtenso(std::string_view digits) {
  if (digits.size() != 3 || !IsAllDigits(digits)) return {};
  const int h = digits[0] - '0', t = digits[1] - '0', u = digits[2] - '0';
  std::string text;
  // Exactly 100 is "CEM", 101 to 199 start with "CENTO". Comparing as text works because both
  // sides have three digits.
  if (h > 0) text = (h == 1 && digits > "100") ? "CENTO" : std::string(kHundreds[h]);
  if (t == 1) {
    AppendJoined(text, " E ", kTeens[u]);
    return text;
  }
  if (t > 1) AppendJoined(text, " E ", kTens[t]);
  if (u > 0) AppendJoined(text, " E ", kUnits[u]);
  return text;
}

std::string VALOREXTENSO(double valor, bool comMoeda) {
  if (!std::isfinite(valor)) throw EConvertError("Valor inválido para extenso");
  // Twelve digits of the integer part, the decimal comma and two of cents.
  std::string digits = FormatFloat("0.00", std::fabs(valor), FormatSettings{',', '.'});
  // The check runs on the rounded text, so 999999999999.999 is refused too. It also keeps the
  // subtraction below from wrapping around.
  if (digits.size() > 15)
    throw EConvertError("Valor grande demais para extenso: " + digits +
                        " (o limite é 999.999.999.999,99)");
  // Zero padding fixes every position: 1500.5 gives "000000001500,50", with billions at 0,
  // millions at 3, thousands at 6, units at 9 and cents at 13.
  digits.insert(0, 15 - digits.size(), '0');
  // The views below point into digits, which must not change from here on.
  const std::string_view d = digits;
  const std::string_view integerPart = d.substr(0, 12);
  const std::string_view cents = d.substr(13, 2);
  const bool noInteger = integerPart == "000000000000";
  const bool hasCents = cents != "00";
  if (noInteger && !hasCents) return "ZERO";

  std::string result;
  if (!noInteger) {
    // An all-zero group comes back empty, which is how each scale word is skipped.
    const std::string billions = CentenaPorExtenso(d.substr(0, 3));
    if (d.substr(0, 3) == "001")
      result = billions + " BILHAO";
    else if (!billions.empty())
      result = billions + " BILHOES";

    const std::string millions = CentenaPorExtenso(d.substr(3, 3));
    if (!millions.empty())
      AppendJoined(result, ", ", millions + (d.substr(3, 3) == "001" ? " MILHAO" : " MILHOES"));

    const std::string thousands = CentenaPorExtenso(d.substr(6, 3));
    if (!thousands.empty()) AppendJoined(result, ", ", thousands + " MIL");

    const std::string units = CentenaPorExtenso(d.substr(9, 3));
    // Tested on the unrounded value: 1500 gives "UM MIL E QUINHENTOS", while 1500.001 gives "UM
    // MIL, QUINHENTOS".
    const bool hasFraction = std::trunc(valor) != valor;
    if (!units.empty()) AppendJoined(result, hasFraction ? ", " : " E ", units);

    const std::string_view currency =
        !comMoeda ? "" : (integerPart == "000000000001" ? "REAL" : "REAIS");
    // When thousands and units are both zero the amount ends in a scale word and takes "DE":
    // 2000000 gives "DOIS MILHOES DE REAIS".
    result += d.substr(6, 6) == "000000" ? " DE " : " ";
    result += currency;
  }

  // A leading zero makes the cents a three-digit group, so "50" is read as "050".
  std::string centDigits = "0";
  centDigits += cents;
  const std::string centWords = CentenaPorExtenso(centDigits);
  if (!centWords.empty()) {
    AppendJoined(result, " E ", centWords);
    result += ' ';
    if (comMoeda) result += centWords == "UM" ? "CENTAVO" : "CENTAVOS";
  }
  return result;
}

std::string DATAEXTENSO(TDateTime data) {
  const std::string day = FormatDateTime("d", data);  // raises for a date out of range
  int year = 0, month = 0, dayNumber = 0;
  DecodeDate(data, year, month, dayNumber);
  // The month index is in range because an invalid date has already raised at the first
  // formatting.
  return day + std::string(kMonths[month - 1]) + FormatDateTime("yyyy", data);
}

}  // namespace orv
