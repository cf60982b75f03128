#include "operations/xml_salvo.h"

#include "dfe/text/text_utils.h"
#include "platform/path_case.h"

namespace orv {

namespace {

std::string NomeXMLSalvo(std::string_view chave) {
  return std::string(chave) + "-nfe.xml";
}

}  // namespace

std::string PastaXMLSalvo(std::string_view pasta, std::string_view chave) {
  if (chave.size() != 44 || !IsAllDigits(chave)) return std::string(pasta);
  const std::string_view mes = chave.substr(4, 2);
  if (mes < "01" || mes > "12") return std::string(pasta);
  return JoinPath(pasta, "20" + std::string(chave.substr(2, 2)) + std::string(mes));
}

std::string ArquivoXMLSalvo(std::string_view pasta, std::string_view chave) {
  std::string arquivo = JoinPath(PastaXMLSalvo(pasta, chave), NomeXMLSalvo(chave));
  if (!IsRegularFile(arquivo)) {
    std::string anterior = JoinPath(pasta, NomeXMLSalvo(chave));
    if (IsRegularFile(anterior)) return anterior;
  }
  return arquivo;
}

}  // namespace orv
