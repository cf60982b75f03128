#include "data/settings/vornconfig.h"

#include "dfe/text/unicode.h"

namespace orv::vornconfig {

std::string FilePath(std::string_view programFolder) {
  return std::string(programFolder) + kFileName;
}

std::string SecaoBancoDados(int n) {
  return n == 0 ? std::string("BANCO_DADOS") : "BANCO_DADOS" + std::to_string(n);
}

std::string SecaoEletronicos(std::string_view cnpj) {
  return "ELETRONICOS_" + std::string(cnpj);
}

std::string Read(const SettingsFile& file, const Key& key, std::string_view section) {
  return file.ReadString(section.empty() ? key.section : section, key.name, key.defaultValue);
}

int ReadInteger(const SettingsFile& file, const Key& key, std::string_view section) {
  std::int64_t fallback = 0;
  ParseIniInteger(key.defaultValue, fallback);
  return file.ReadInteger(section.empty() ? key.section : section, key.name,
                          static_cast<int>(fallback));
}

SettingsFile::Value Value(const Key& key, std::string value, std::string_view section) {
  return {std::string(section.empty() ? key.section : section), std::string(key.name),
          std::move(value)};
}

std::string CertificadoDaEmpresa(const SettingsFile& file, std::string_view cnpj) {
  return file.ReadString(SecaoEletronicos(cnpj), kCertificado.name, Read(file, kCertificado));
}

std::string PastaSecundariaDaEmpresa(const SettingsFile& file, std::string_view cnpj,
                                     std::string_view name) {
  return file.ReadString(SecaoEletronicos(cnpj), "02_" + std::string(name),
                         file.ReadString(kPathSecundario, name));
}

std::string PastaBaseRelatorios(std::string_view letraMapea, std::string_view programFolder) {
  const std::string value = Trim(letraMapea);
  const bool driveLetter =
      (value.size() == 2 || (value.size() == 3 && (value[2] == '\\' || value[2] == '/'))) &&
      ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')) &&
      value[1] == ':';
  if (value.empty() || driveLetter) return std::string(programFolder);
  return value;
}

}  // namespace orv::vornconfig
