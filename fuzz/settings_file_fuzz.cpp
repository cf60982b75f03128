// Any bytes as a settings file: read every value, write them all back, read again. The values
// must not change (the file may); nothing else may happen (no crash, leak or undefined behaviour;
// a file the reader refuses raises std::runtime_error).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/settings/settings_file.h"

namespace {

std::vector<orv::SettingsFile::Value> Valores(const orv::SettingsFile& arquivo) {
  std::vector<orv::SettingsFile::Value> valores;
  for (const std::string& secao : arquivo.ReadSections()) {
    for (const std::string& chave : arquivo.ReadSection(secao)) {
      valores.push_back({secao, chave, arquivo.ReadString(secao, chave)});
    }
  }
  return valores;
}

bool Iguais(const std::vector<orv::SettingsFile::Value>& a,
            const std::vector<orv::SettingsFile::Value>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].section != b[i].section || a[i].key != b[i].key || a[i].value != b[i].value)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string caminho = [] {
    std::string modelo = (std::filesystem::temp_directory_path() / "orv-fuzz-XXXXXX").string();
    if (::mkdtemp(modelo.data()) == nullptr) std::abort();
    return modelo + "/vornconfig.ini";
  }();
  {
    std::ofstream saida(caminho, std::ios::binary | std::ios::trunc);
    saida.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const std::vector<orv::SettingsFile::Value> lidos = Valores(orv::SettingsFile(caminho));
    orv::SettingsFile(caminho).WriteValues(lidos);
    if (!Iguais(lidos, Valores(orv::SettingsFile(caminho)))) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
