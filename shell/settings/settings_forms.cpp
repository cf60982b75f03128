/*
 * Opens the settings file for the settings windows and splits memo text into lines.
 */
#include "shell/settings/settings_forms.h"

#include "data/settings/vornconfig.h"

namespace orv {

SettingsFile ArquivoConfiguracao(std::string_view programFolder) {
  return SettingsFile(vornconfig::FilePath(programFolder), true);
}

std::vector<std::string> LinhasDoTexto(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t eol = text.find_first_of("\r\n");
    lines.emplace_back(text.substr(0, eol));
    if (eol == std::string_view::npos) break;
    // compare clips at the end of the text, so a lone final CR counts as one break; "a\r\n\r\nb"
    // gives "a", "" and "b".
    const std::size_t next = text.compare(eol, 2, "\r\n") == 0 ? eol + 2 : eol + 1;
    text.remove_prefix(next);
  }
  return lines;
}

}  // namespace orv
