#pragma once

// The global connection parameters: the company section's database as the settings file names
// it. Written at start-up (and again by the settings reload of the main window), read by the
// backup and by other threads: they are read and written whole under a lock.

#include <string>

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

}  // namespace orv
