/*
 * Fills a settings structure that starts with its built-in defaults: a key present in the file
 * overwrites its field, an absent one leaves it, and the protocol and port are checked before the
 * result is returned.
 */
#include "data/cloud/cloud_settings.h"

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

constexpr char kUpload[] = "NUVEM_PRODUTOS";
constexpr char kRestDb[] = "DB_REST";
constexpr char kAppServer[] = "SERVIDOR_APLICACAO";

// The value of the key, or `value` unchanged when the key is absent.
void Read(const IniFile& ini, const char* section, const char* key, std::string& value) {
  if (ini.ValueExists(section, key)) value = ini.ReadString(section, key);
}

}  // namespace

CloudSettings ReadCloudSettings(const IniFile& ini) {
  CloudSettings s;
  Read(ini, kUpload, "URL", s.upload.url);
  Read(ini, kUpload, "USUARIO", s.upload.usuario);
  Read(ini, kUpload, "SENHA", s.upload.senha);

  Read(ini, kRestDb, "USERBD", s.restDb.usuario);
  Read(ini, kRestDb, "PASSBD", s.restDb.senha);

  AppServerSettings& app = s.appServer;
  Read(ini, kAppServer, "PROTOCOLO", app.protocolo);
  Read(ini, kAppServer, "HOST", app.host);
  Read(ini, kAppServer, "CONTEXTO", app.contexto);
  Read(ini, kAppServer, "USUARIO", app.usuario);
  Read(ini, kAppServer, "SENHA", app.senha);
  // The comparison is exact, so "HTTP" in capitals is refused; with the key absent the default
  // "http" passes.
  if (app.protocolo != "http" && app.protocolo != "https") {
    throw EConvertError("[SERVIDOR_APLICACAO] PROTOCOLO deve ser http ou https: \"" +
                        app.protocolo + "\"");
  }
  if (ini.ValueExists(kAppServer, "PORTA")) {
    // The fallback 0 lies outside the accepted range, so when ReadInteger returns it the port is
    // refused rather than quietly left at 1030.
    app.porta = ini.ReadInteger(kAppServer, "PORTA", 0);
    if (app.porta < 1 || app.porta > 65535) {
      throw EConvertError("[SERVIDOR_APLICACAO] PORTA inválida: \"" +
                          ini.ReadString(kAppServer, "PORTA") + "\"");
    }
  }
  return s;
}

}  // namespace orv
