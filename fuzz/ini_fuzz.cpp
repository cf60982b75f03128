// The INI reader, and the configuration read from it.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "dfe/config/configuracoes.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orv::IniFile ini;
  ini.LoadFromText(text);
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section)) {
      (void)ini.ReadInteger(section, key);
      (void)ini.ReadFloat(section, key);
      (void)ini.ReadBool(section, key);
    }
  }
  // What is written reads back as the same document.
  orv::IniFile again;
  again.LoadFromText(ini.ToText());
  if (again.ToText() != ini.ToText()) std::terminate();
  auto configuracoes = orv::TConfiguracoes::CreateNomearSessao(nullptr, "NFe");
  try {
    configuracoes->LerIni(ini);
  } catch (const std::exception&) {
    // Values it cannot take are reported, not faults.
  }
  return 0;
}
