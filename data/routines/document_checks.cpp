#include "data/routines/document_checks.h"

#include <string>

#include "dfe/fiscal/validators.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {
namespace {

// The first count characters when they are all digits; empty otherwise.
std::string LeadingDigits(std::string_view text, std::size_t count) {
  if (text.size() < count) return {};
  const std::string_view head = text.substr(0, count);
  return IsAllDigits(head) ? std::string(head) : std::string();
}

// Modulus-11 digit of the digits weighed from the right from 2 up to lastWeight, then again from 2.
int Mod11Digit(std::string_view digits, int lastWeight) {
  return CheckDigitOf(digits, 2, lastWeight, frModulo11);
}

}  // namespace

bool CPFValido(std::string_view text) {
  const std::string d = LeadingDigits(text, 11);
  if (d.empty()) return false;
  // Eleven equal digits pass both checks but are no CPF.
  if (d.find_first_not_of(d[0]) == std::string::npos) return false;
  return Mod11Digit(std::string_view(d).substr(0, 9), 11) == d[9] - '0' &&
         Mod11Digit(std::string_view(d).substr(0, 10), 11) == d[10] - '0';
}

bool CNPJValido(std::string_view text) {
  const std::string d = LeadingDigits(text, 14);
  if (d.empty()) return false;
  return Mod11Digit(std::string_view(d).substr(0, 12), 9) == d[12] - '0' &&
         Mod11Digit(std::string_view(d).substr(0, 13), 9) == d[13] - '0';
}

bool ChaveAcessoValida(std::string_view text) {
  if (Utf8Length(text) != 44) return false;
  const std::string digits = RemoveAllOccurrences(" ", text);
  if (digits.size() != 44 || !IsAllDigits(digits)) return false;
  TOrvCalcDigito calculator;
  calculator.Documento = digits.substr(0, 43);
  calculator.CalculoPadrao();
  calculator.Calcular();
  if (calculator.SomaDigitos() == 0) return false;
  return calculator.DigitoFinal() == digits[43] - '0';
}

}  // namespace orv
