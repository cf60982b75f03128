#pragma once

// What the settings windows share: the settings file beside the executable, opened for one
// operation and written owner-only (it holds database passwords), and the company sections.

#include <string>
#include <string_view>
#include <vector>

#include "data/settings/settings_file.h"

namespace orv {

// The local machine's IPv4 loopback address.
inline constexpr char kIpLocal[] = "127.0.0.1";
// Company sections: "BANCO_DADOS" (0), then "BANCO_DADOS" followed by 1 .. kUltimaSecaoEmpresa.
inline constexpr int kUltimaSecaoEmpresa = 999;

// vornconfig.ini in the folder (ending with "/"), its writes owner-only.
SettingsFile ArquivoConfiguracao(std::string_view programFolder);

// Lines of a memo's text: line breaks CR LF, LF or CR; a break at the end opens no further line.
std::vector<std::string> LinhasDoTexto(std::string_view text);

}  // namespace orv
