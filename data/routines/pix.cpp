/*
 * Builds the text of a static PIX charge from nested fields of id, length and value. MontaCampoEMV
 * makes each field, and its result can serve as the value of another, which is how fields 26 and
 * 62 wrap their subfields. GetPayLoadStatic joins the fields in a fixed order and closes them with
 * a CRC of all that precedes it.
 */
#include "data/routines/pix.h"

#include "data/routines/text_routines.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"

namespace orv {

std::string MontaCampoEMV(std::string_view id, std::string_view value) {
  const std::size_t length = TextoParaPWideChar(value).size();
  std::string out(id);
  // Pads short lengths to two digits: "986" gives "03", while the 14 units of "br.gov.bcb.pix"
  // need no zero.
  if (length < 10) out += '0';
  out += std::to_string(length);
  out += value;
  return out;
}

std::string ContaRecebedorPIX(std::string_view chave, std::string_view descricao) {
  std::string account = MontaCampoEMV("00", "br.gov.bcb.pix") + MontaCampoEMV("01", chave);
  if (!Trim(descricao).empty()) account += MontaCampoEMV("02", descricao);
  return MontaCampoEMV("26", account);
}

std::string CampoAdicionalPIX(std::string_view txid) {
  return MontaCampoEMV("62", MontaCampoEMV("05", txid));
}

std::uint16_t CalculaCRC16(std::string_view text) {
  std::string lowBytes;
  // An accented "ç" (U+00E7) enters as the single byte E7, not as its two UTF-8 bytes.
  for (const char16_t unit : TextoParaPWideChar(text)) lowBytes += static_cast<char>(unit & 0xFF);
  return Crc16Msb(lowBytes, 0xFFFF, 0x1021);
}

std::string GetPayLoadStatic(std::string_view valor, std::string_view chavePix,
                             std::string_view nomeRazao, std::string_view descricao,
                             std::string_view cidade, std::string_view txid) {
  std::string payload = MontaCampoEMV("00", "01") + MontaCampoEMV("01", "12") +
                        ContaRecebedorPIX(chavePix, descricao) + MontaCampoEMV("52", "0000") +
                        MontaCampoEMV("53", "986") + MontaCampoEMV("54", valor) +
                        MontaCampoEMV("58", "BR") + MontaCampoEMV("59", nomeRazao) +
                        MontaCampoEMV("60", cidade) + CampoAdicionalPIX(txid) + "6304";
  // The CRC also covers "6304", the id and length of its own field, so these must already be in
  // the payload.
  const std::uint16_t crc = CalculaCRC16(payload);
  // High byte first, so that 0x0A3F is written "0A3F".
  const char bytes[2] = {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
  return payload + BytesToHexUpper(std::string_view(bytes, 2));
}

}  // namespace orv
