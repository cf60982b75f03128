#pragma once

// The global connection parameters: the company section's database as the settings file names
// it. Written at start-up (and again by the settings reload of the main window), read by the
// backup and by other threads: they are read and written whole under a lock.

#include <string>
#include <string_view>

#include "platform/db/connection.h"

namespace orv {

// Driver "FB", server (IP), database (CAMINHO), user, password, character set "ISO8859_1",
// protocol "TCPIP", and the company code (EMPRESA).
struct TParametrosConexao : db::ConnectionParams {
  TParametrosConexao() { protocol = "TCPIP"; }
  int Empresa = 0;
};

TParametrosConexao ParametrosConexao();
void DefineParametrosConexao(const TParametrosConexao& parametros);

class SettingsFile;
// The parameters of a company section ("BANCO_DADOS" or "BANCO_DADOS" followed by a number) of
// the settings file: IP, CAMINHO, USERBD, PASSBD and EMPRESA (0 when no number).
TParametrosConexao ParametrosConexaoDaSecao(const SettingsFile& ini, std::string_view section);

}  // namespace orv
