/*
 * Turns text into barcode modules with ZXing, one matrix cell per module, leaving scale and
 * drawing to the caller. Both encoders check the text first, ask the writer for a symbol without
 * margin, and rethrow its exceptions as ReportError, so callers have one error type to handle.
 * EncodeQr adds the quiet zone itself; EncodeCode128 also verifies the code set the writer chose.
 */
#include "platform/report/barcodes.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <exception>
#include <string>

#include "platform/report/report_error.h"

namespace orv::report {

namespace {

constexpr std::size_t kMaxQrBytes = 2953;  // version 40 at level L, byte mode
constexpr std::size_t kMaxCode128Chars = 256;

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

ModuleMatrix EncodeQr(std::string_view text, int quietZone) {
  if (text.empty()) throw ReportError("QR code of an empty text");
  // A first bound only: non-ASCII text also spends bits on its character-set header, so one near
  // the limit can still be refused by the encoder.
  if (text.size() > kMaxQrBytes) {
    throw ReportError("text of " + std::to_string(text.size()) + " bytes does not fit a QR code");
  }
  ZXing::BitMatrix bits;
  try {
    // ASCII goes as its bytes without a character-set header; other text as UTF-8 with one.
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    if (!IsAscii(text)) writer.setEncoding(ZXing::CharacterSet::UTF8);
    writer.setEccLevel(1);  // levels 0-2 of the writer are L
    writer.setMargin(0);
    // A requested size of 0 by 0 yields the symbol's natural size, one cell per module.
    bits = writer.encode(std::string(text), 0, 0);
  } catch (const std::exception& e) {
    throw ReportError(std::string("QR code not encoded: ") + e.what());
  }
  ModuleMatrix m;
  // A 21-module symbol with a quiet zone of 1 becomes 23 wide, and its module (0, 0) lands at (1,
  // 1).
  m.width = bits.width() + 2 * quietZone;
  m.height = bits.height() + 2 * quietZone;
  m.dark.assign(static_cast<std::size_t>(m.width) * m.height, 0);
  for (int y = 0; y < bits.height(); ++y) {
    for (int x = 0; x < bits.width(); ++x) {
      if (bits.get(x, y))
        m.dark[static_cast<std::size_t>(y + quietZone) * m.width + x + quietZone] = 1;
    }
  }
  return m;
}

std::vector<bool> EncodeCode128(std::string_view text, bool setC) {
  if (text.empty() || text.size() > kMaxCode128Chars) {
    throw ReportError("CODE-128 of a text of " + std::to_string(text.size()) + " characters");
  }
  if (setC) {
    // Set C packs two digits into each symbol, so an odd count cannot be carried by it alone.
    bool digits = text.size() % 2 == 0;
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    if (!digits)
      throw ReportError("CODE-128 set C needs an even number of digits: \"" + std::string(text) +
                        "\"");
  }
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
      throw ReportError("CODE-128 cannot carry \"" + std::string(text) + "\"");
    }
  }
  ZXing::BitMatrix bits;
  try {
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::Code128);
    writer.setMargin(0);
    // The bars are the same at any height, so one row holds the whole symbol.
    bits = writer.encode(std::string(text), 0, 1);
  } catch (const std::exception& e) {
    throw ReportError(std::string("CODE-128 not encoded: ") + e.what());
  }
  std::vector<bool> modules(static_cast<std::size_t>(bits.width()));
  for (int x = 0; x < bits.width(); ++x) modules[static_cast<std::size_t>(x)] = bits.get(x, 0);
  // Set C only: start C, one symbol per digit pair, check symbol, stop (13 modules).
  static const bool kStartC[11] = {1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0};
  // For 44 digits: 22 pairs plus start and check are 24 symbols of 11 modules, 264, and the stop
  // makes 277. A switch of sets or another start symbol fails this test.
  if (setC && (modules.size() != 11 * (text.size() / 2 + 2) + 13 ||
               !std::equal(kStartC, kStartC + 11, modules.begin()))) {
    throw ReportError("CODE-128 of \"" + std::string(text) + "\" was not encoded in set C");
  }
  return modules;
}

}  // namespace orv::report
