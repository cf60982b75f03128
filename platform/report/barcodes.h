#pragma once

// Symbols as modules, for drawing as vector shapes.

#include <cstdint>
#include <string_view>
#include <vector>

namespace orv::report {

struct ModuleMatrix {
  int width = 0, height = 0;
  std::vector<std::uint8_t> dark;  // row by row, 1 = dark module
  bool At(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x] != 0; }
};

// QR code of the UTF-8 text at error-correction level L with a quiet zone of `quietZone` light
// modules on each side. Raises ReportError when the text does not fit any version.
ModuleMatrix EncodeQr(std::string_view text, int quietZone = 1);

// CODE-128 modules (true = bar) of the text, without quiet zones. With `setC` the text must be an
// even number of digits and is encoded in code set C only; otherwise the encoder picks the sets.
// Raises ReportError for a text the symbology cannot carry.
std::vector<bool> EncodeCode128(std::string_view text, bool setC);

}  // namespace orv::report
