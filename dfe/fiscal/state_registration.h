#pragma once

// State registration ("Inscrição Estadual"): one check engine driven by a rule per state (length,
// character pattern, and for each check digit the calculation letters, modulus and weight row),
// and the display masks.

#include <array>
#include <string>
#include <string_view>

namespace orv {

// Weight rows of the check-digit passes; entry p is the weight of position p + 1 counted from the
// right of the registration.
using IEWeightRow = std::array<int, 14>;
extern const std::array<IEWeightRow, 14> IEWeightRows;

struct IECheckResult {
  std::string Number;      // the number as examined (left-filled where the state asks), trimmed
  std::string Message;     // empty when valid
  std::string CheckDigit;  // the digit computed by the last pass
};

// Checks a normalised registration (upper case, separators removed) for the state abbreviation.
// "ISENTO" is valid for any state. adjustLength left-fills the number with "0" to the state's
// length; showDigit ends a check-digit message with the computed digit.
IECheckResult CheckIE(std::string_view number, std::string_view state, bool adjustLength = false,
                      bool showDigit = false);

// The display mask of the state ("*" per character).
std::string IEMaskForState(std::string_view number, std::string_view state);
// "ISENTO" as given; otherwise the letters and digits put into the state's mask.
std::string FormatIE(std::string_view number, std::string_view state);

}  // namespace orv
