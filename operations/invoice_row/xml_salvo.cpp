/*
 * Derives a saved XML's path from its access key: the decoded month picks the subfolder, and the
 * disk is consulted only to choose between it and the top folder.
 */
#include "operations/invoice_row/xml_salvo.h"

#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "platform/path_case.h"

namespace orv {

namespace {

std::string NomeXMLSalvo(std::string_view chave) {
  return std::string(chave) + "-nfe.xml";
}

}  // namespace

std::string PastaXMLSalvo(std::string_view pasta, std::string_view chave) {
  const TDateTime mes = MesDaChave(chave);
  if (mes == 0) return std::string(pasta);
  return JoinPath(pasta, FormatDateTime("yyyymm", mes));
}

std::string ArquivoXMLSalvo(std::string_view pasta, std::string_view chave) {
  std::string arquivo = JoinPath(PastaXMLSalvo(pasta, chave), NomeXMLSalvo(chave));
  if (!IsRegularFile(arquivo)) {
    std::string anterior = JoinPath(pasta, NomeXMLSalvo(chave));
    if (IsRegularFile(anterior)) return anterior;
  }
  return arquivo;
}

TDateTime MesDaChave(std::string_view chave) {
  // Must precede numero, which indexes the key without bounds checks and takes each character for
  // a digit.
  if (chave.size() != 44 || !IsAllDigits(chave)) return 0;
  const auto numero = [&](std::size_t de) {
    return (chave[de] - '0') * 10 + (chave[de + 1] - '0');
  };
  TDateTime dia = 0;
  // With 2403 at offsets 2 to 5 this yields 1 March 2024, hence folder 202403; month 13 fails to
  // encode and yields 0.
  return TryEncodeDate(2000 + numero(2), numero(4), 1, dia) ? dia : 0;
}

}  // namespace orv
