/*
 * Turns database rows and texts into MD5 digests that can be compared with stored ones.
 * MD5Registro walks the current row, TextoDoCampo writes each value in a fixed format, and
 * MD5Texto reduces the joined text to 7 bits and hashes it. The formats, the excluded fields and
 * the order of the columns are all part of the result: a change in one of them gives other
 * digests, and those already stored no longer match.
 */
#include "data/routines/record_digest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

// Kept in capitals, because CampoForaDoMD5 compares them with the field name in capitals.
constexpr std::array<std::string_view, 8> kCamposForaDoMD5 = {
    "MD5", "DATA_ATUALIZACAO", "ID", "IDNF", "CODIGO", "STATUS", "CANCELADA", "CANCELADOITEM"};

// Fixed separators rather than the machine's settings, so that a digest is the same on every
// computer.
const FormatSettings kBrasil{',', '.'};

std::string DecimalBrasileiro(db::Decimal value) {
  // 12.50 arrives as "12.5" and leaves as "12,5".
  std::string text = db::DecimalToText(value);  // point, no trailing zeros
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

std::string DataHora(TDateTime value) {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  DecodeTime(value, hour, minute, second, millisecond);
  // Only an exact midnight drops the time; a single millisecond past it brings back the long form,
  // which then shows "00:00:00".
  const bool meiaNoite = hour == 0 && minute == 0 && second == 0 && millisecond == 0;
  return FormatDateTime(meiaNoite ? "dd/mm/yyyy" : "dd/mm/yyyy hh:nn:ss", value);
}

// Bytes as one-byte characters: above 127 each is "?".
std::string BytesSeteBits(std::string_view bytes) {
  std::string text(bytes);
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return text;
}

// Trims characters up to and including the blank at both ends.
std::string_view TrimControles(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string SeteBits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One "?" per character: the lead byte and its continuation bytes.
    out += '?';
    ++i;
    // Only a lead byte takes the continuation bytes after it; a stray continuation byte counts as
    // a character and gives its own "?".
    if (c >= 0xC0)
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

std::string MD5Texto(std::string_view text) {
  const std::string ascii = SeteBits(text);
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned size = 0;
  // OpenSSL returns 1 on success. The buffer has room for its largest digest, and size receives
  // the 16 bytes that MD5 uses.
  if (EVP_Digest(ascii.data(), ascii.size(), md.data(), &size, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 indisponível na biblioteca de criptografia");
  return BytesToHexUpper(std::string_view(reinterpret_cast<const char*>(md.data()), size));
}

std::string TextoDoCampo(const db::Field& field) {
  if (field.IsNull()) return {};
  switch (field.Kind()) {
    case db::FieldKind::Text:
      return field.AsString();
    case db::FieldKind::Binary:
      return BytesSeteBits(field.AsString());
    case db::FieldKind::Integer:
    case db::FieldKind::Decimal:
      return DecimalBrasileiro(field.AsDecimal());
    case db::FieldKind::Float:
      return FloatToStr(field.AsFloat(), kBrasil);
    case db::FieldKind::Date:
      return FormatDateTime("dd/mm/yyyy", field.AsDateTime());
    case db::FieldKind::Time:
      return FormatDateTime("hh:nn:ss", field.AsDateTime());
    case db::FieldKind::DateTime:
      return DataHora(field.AsDateTime());
    case db::FieldKind::Boolean:
      return field.AsBoolean() ? "True" : "False";
  }
  // Reached only by a kind that has no case above.
  return {};
}

bool CampoForaDoMD5(std::string_view name) {
  const std::string upper = UpperAscii(name);
  for (std::string_view excluded : kCamposForaDoMD5)
    if (upper == excluded) return true;
  return false;
}

std::string MD5Registro(const db::Query& query, std::string_view ignorar) {
  std::string text;
  for (std::size_t i = 0; i < query.FieldCount(); ++i) {
    const db::Field field = query.Fields(i);
    if (field.IsNull() || CampoForaDoMD5(field.Name())) continue;
    // Both names are put in capitals, so the caller may write the helper column in either case.
    if (!ignorar.empty() && UpperAscii(field.Name()) == UpperAscii(ignorar)) continue;
    // The trimmed view points into the temporary string from TextoDoCampo, which lives until the
    // end of this statement, so it must be appended here and not stored. The texts are joined
    // without a separator.
    text += TrimControles(TextoDoCampo(field));
  }
  // A row whose fields are all left out still has a digest, that of the empty text.
  return MD5Texto(text);
}

}  // namespace orv
