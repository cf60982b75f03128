/*
 * Checks how INI text becomes CloudSettings: values given in the text win, absent ones fall back
 * to defaults, and unusable server addresses throw. Each case goes through Ini, which parses a
 * string in memory, so no settings file is needed on disk.
 */
#include "data/cloud/cloud_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/text/exceptions.h"

namespace orv {
namespace {

IniFile Ini(const std::string& text) {
  IniFile ini;
  ini.LoadFromText(text);
  return ini;
}

TEST(CloudSettingsTest, EveryKeyIsReadAndMissingOnesKeepTheDefaults) {
  // SENHA appears in two sections and must stay separate. The last one, "SENHA=x=y", must split at
  // the first equals sign only, giving "x=y".
  const CloudSettings all = ReadCloudSettings(
      Ini("[NUVEM_PRODUTOS]\nURL=http://nuvem:9000/p\nusuario=envio\nSENHA=s3nha\n"
          "[DB_REST]\nUSERBD=REST\nPASSBD=b4nco\n"
          "[SERVIDOR_APLICACAO]\nPROTOCOLO=https\nHOST=app.local\nPORTA=2040\nCONTEXTO=/api\n"
          "USUARIO=adm\nSENHA=x=y\n"));
  EXPECT_EQ(all.upload.url, "http://nuvem:9000/p");
  EXPECT_EQ(all.upload.usuario, "envio");
  EXPECT_EQ(all.upload.senha, "s3nha");
  EXPECT_EQ(all.restDb.usuario, "REST");
  EXPECT_EQ(all.restDb.senha, "b4nco");
  EXPECT_EQ(all.appServer.protocolo, "https");
  EXPECT_EQ(all.appServer.host, "app.local");
  EXPECT_EQ(all.appServer.porta, 2040);
  EXPECT_EQ(all.appServer.contexto, "/api");
  EXPECT_EQ(all.appServer.usuario, "adm");
  EXPECT_EQ(all.appServer.senha, "x=y");

  // PASSBD sits in an unrelated section here, so restDb.senha must stay empty instead of picking
  // up "outra".
  const CloudSettings none = ReadCloudSettings(Ini("[BANCO_DADOS]\nPASSBD=outra\n"));
  EXPECT_EQ(none.upload.url, "http://localhost:8080/datasnap/rest/TProdutoControl");
  EXPECT_EQ(none.restDb.usuario, "SYSDBA");
  EXPECT_EQ(none.appServer.porta, 1030);
  EXPECT_EQ(none.appServer.host, "localhost");
  // No credential comes from anywhere but the settings file.
  for (const std::string* secret : {&none.upload.usuario, &none.upload.senha, &none.restDb.senha,
                                    &none.appServer.usuario, &none.appServer.senha}) {
    EXPECT_EQ(*secret, "");
  }
}

TEST(CloudSettingsTest, UnusableServerAddressesAreRefused) {
  // Each text breaks a single key while the rest keep their accepted defaults: ports 0 and 70000
  // fall outside 1 to 65535, "mil" is not a number, and "ftp" is a refused protocol.
  for (const char* text :
       {"[SERVIDOR_APLICACAO]\nPORTA=0\n", "[SERVIDOR_APLICACAO]\nPORTA=70000\n",
        "[SERVIDOR_APLICACAO]\nPORTA=mil\n", "[SERVIDOR_APLICACAO]\nPROTOCOLO=ftp\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ReadCloudSettings(Ini(text)), EConvertError);
  }
}

}  // namespace
}  // namespace orv
