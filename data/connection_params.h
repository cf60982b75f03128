#pragma once

// The global connection parameters: the company section's database as the settings file names
// it. Written at start-up (and again by the settings reload of the main window), read by the
// backup and by other threads: they are read and written whole under a lock.

#include <string>

#include "platform/db/connection.h"

namespace orv {

struct TParametrosConexao {
  std::string DriverID = "FB";
  std::string Server;
  std::string Database;
  std::string User_Name;
  std::string Password;
  std::string CharacterSet = "ISO8859_1";
  std::string Protocol = "TCPIP";
  int Empresa = 0;

  // Connection parameters of a Firebird connection to that database.
  db::ConnectionParams ToConnectionParams() const;
};

TParametrosConexao ParametrosConexao();
void DefineParametrosConexao(const TParametrosConexao& parametros);

}  // namespace orv
