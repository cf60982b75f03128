#pragma once

// Where the cloud clients connect and with which credentials, read from the settings file
// (vornconfig.ini). Credentials live only there: no default password exists in the program.
//
//   [NUVEM_PRODUTOS]      product upload
//   URL=http://localhost:8080/datasnap/rest/TProdutoControl   (base address; "/produto" follows)
//   USUARIO=...           basic-authentication user (required by the upload)
//   SENHA=...
//
//   [DB_REST]             local product database "DB_REST.FDB" beside the executable
//   USERBD=SYSDBA
//   PASSBD=...
//
//   [SERVIDOR_APLICACAO]  application server of the server-methods proxy
//   PROTOCOLO=http        http or https
//   HOST=localhost
//   PORTA=1030
//   CONTEXTO=/datasnap/rest
//   USUARIO=...           basic-authentication user (none when empty)
//   SENHA=...

#include <string>

#include "platform/ini_file.h"

namespace orv {

struct ProdutoUploadSettings {
  std::string url = "http://localhost:8080/datasnap/rest/TProdutoControl";
  std::string usuario;
  std::string senha;
};

struct RestDbSettings {
  std::string usuario = "SYSDBA";
  std::string senha;
};

struct AppServerSettings {
  std::string protocolo = "http";
  std::string host = "localhost";
  int porta = 1030;
  std::string contexto = "/datasnap/rest";
  std::string usuario;
  std::string senha;
};

struct CloudSettings {
  ProdutoUploadSettings upload;
  RestDbSettings restDb;
  AppServerSettings appServer;
};

// Missing keys keep the defaults above. Raises EConvertError for a protocol other than http or
// https, or a port outside 1..65535.
CloudSettings ReadCloudSettings(const IniFile& settings);

}  // namespace orv
