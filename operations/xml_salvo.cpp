/*
 * Derives the path of an invoice's XML from its key and reads the issue date out of the XML text.
 * The folder is computed from the key alone; the disk is consulted only to choose between that
 * folder and the base one.
 */
#include "operations/xml_salvo.h"

#include <charconv>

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
  // A key that is not 44 digits, or whose month is out of range, falls back to the base folder.
  // With only digits left, the text comparison below orders months as numbers would.
  if (chave.size() != 44 || !IsAllDigits(chave)) return std::string(pasta);
  const std::string_view mes = chave.substr(4, 2);
  if (mes < "01" || mes > "12") return std::string(pasta);
  // A key starting with 352403 has year 24 and month 03, which gives the subfolder 202403.
  return JoinPath(pasta, "20" + std::string(chave.substr(2, 2)) + std::string(mes));
}

std::string ArquivoXMLSalvo(std::string_view pasta, std::string_view chave) {
  std::string arquivo = JoinPath(PastaXMLSalvo(pasta, chave), NomeXMLSalvo(chave));
  // The month folder wins when both hold the file. When neither does, its path is returned all the
  // same, so a result does not prove that the file exists.
  if (!IsRegularFile(arquivo)) {
    std::string anterior = JoinPath(pasta, NomeXMLSalvo(chave));
    if (IsRegularFile(anterior)) return anterior;
  }
  return arquivo;
}

TDateTime DataDeEmissao(std::string_view xml) {
  constexpr std::string_view kMarca = "<dhEmi>";
  const std::size_t inicio = xml.find(kMarca);
  if (inicio == std::string_view::npos) return 0;
  const std::string_view data = xml.substr(inicio + kMarca.size(), 10);
  const auto numero = [&](std::size_t de, std::size_t tamanho) {
    int valor = -1;
    const char* fim = data.data() + de + tamanho;
    const auto [ate, erro] = std::from_chars(data.data() + de, fim, valor);
    // The whole field must be consumed: "2x" stops at the x and yields -1 instead of 2.
    return erro == std::errc() && ate == fim ? valor : -1;
  };
  TDateTime dia = 0;
  // The length is tested first because numero reads at fixed offsets; text cut short after the tag
  // ends here and gives 0, the "no date" value.
  if (data.size() != 10 || data[4] != '-' || data[7] != '-' ||
      !TryEncodeDate(numero(0, 4), numero(5, 2), numero(8, 2), dia)) {
    return 0;
  }
  return dia;
}

}  // namespace orv
