// The keys of the program's settings file, their defaults and the company-section fallbacks.

#include "data/settings/vornconfig.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orv::vornconfig {
namespace {

using test::TempDir;

TEST(VornConfigTest, MissingKeysReadTheDefaultsOfTheKeyTable) {
  TempDir dir;
  // A file with other keys only: every key below is missing.
  const SettingsFile file(dir.Write(kFileName, "[OUTRA]\r\nX=1\r\n"));
  struct Case {
    Key key;
    const char* section;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {kEmpresa, "BANCO_DADOS", "EMPRESA", "0"},
      {kIp, "BANCO_DADOS", "IP", ""},
      {kCaminho, "BANCO_DADOS", "CAMINHO", ""},
      {kPath, "BANCO_DADOS", "PATH", ""},
      {kUserBd, "BANCO_DADOS", "USERBD", ""},
      {kPassBd, "BANCO_DADOS", "PASSBD", ""},
      {kServidorPath, "BANCO_DADOS", "SERVIDOR_PATH", ""},
      {kPdvPath, "BANCO_PDV", "PATH", ""},
      {kPdvIp, "BANCO_PDV", "IP", ""},
      {kComunicador, "CONFIG", "Comunicador", "0"},
      {kForcaFocus, "CONFIG", "FORCA_FOCUS", "0"},
      {kLetraMapea, "CONFIG", "LetraMapea", "c:"},
      {kMinimizaTelaComItens, "CONFIG", "MINIMIZATELACOMITENS", "0"},
      {kEmpresaLogada, "CONFIG", "EMPRESALOGADA", "0"},
      {kFazBackup, "BACKUP", "FAZBACKUP", "0"},
      {kBackupCaminho, "BACKUP", "CAMINHO", ""},
      {kMapeaServidor, "MAPEA", "SERVIDOR", ""},
      {kCertificado, "DFE", "certificado", ""},
      {kSslLib, "DFE", "SSLLib", "4"},
      {kCryptLib, "DFE", "CryptLib", "3"},
      {kHttpLib, "DFE", "HttpLib", "1"},
      {kXmlSignLib, "DFE", "XmlSignLib", "4"},  // libxml2: the one signer that works
      {kQrCode, "DFE", "qrcode", "2"},
      {kDownloadSslLib, "DFE_DOWNLOAD", "SSLLib", "1"},
      {kDownloadCryptLib, "DFE_DOWNLOAD", "CryptLib", "3"},
      {kDownloadHttpLib, "DFE_DOWNLOAD", "HttpLib", "2"},
      {kDownloadXmlSignLib, "DFE_DOWNLOAD", "XmlSignLib", "4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key.section, c.section) << c.name;
    EXPECT_EQ(c.key.name, c.name) << c.section;
    EXPECT_EQ(Read(file, c.key), c.expected) << c.section << "/" << c.name;
  }
  EXPECT_EQ(ReadInteger(file, kXmlSignLib), 4);
  EXPECT_EQ(ReadInteger(file, kDownloadHttpLib), 2);
  EXPECT_EQ(ReadInteger(file, kEmpresa), 0);
}

TEST(VornConfigTest, CompanySectionsAndTheirFallbacks) {
  TempDir dir;
  const SettingsFile file(dir.Write(kFileName,
                                    "[DFE]\r\ncertificado=/certificados/padrao.pfx\r\n"
                                    "[PATHSECUNDARIO]\r\nEmitidos=/nfe/emitidos\r\nLog=/nfe/log\r\n"
                                    "[ELETRONICOS_11.222.333/0001-81]\r\n"
                                    "certificado=/certificados/empresa.pfx\r\n"
                                    "02_Log=/empresa/log\r\n"
                                    "[BANCO_DADOS2]\r\nEMPRESA=2\r\n"));
  EXPECT_EQ(SecaoBancoDados(0), "BANCO_DADOS");
  EXPECT_EQ(SecaoBancoDados(12), "BANCO_DADOS12");
  EXPECT_EQ(ReadInteger(file, kEmpresa, SecaoBancoDados(2)), 2);
  EXPECT_EQ(SecaoEletronicos("11.222.333/0001-81"), "ELETRONICOS_11.222.333/0001-81");

  EXPECT_EQ(CertificadoDaEmpresa(file, "11.222.333/0001-81"), "/certificados/empresa.pfx");
  EXPECT_EQ(CertificadoDaEmpresa(file, "99999999000191"), "/certificados/padrao.pfx");
  struct Case {
    const char* cnpj;
    const char* name;
    const char* expected;
  };
  const Case folders[] = {
      {"11.222.333/0001-81", "Log", "/empresa/log"},        // the company's own
      {"11.222.333/0001-81", "Emitidos", "/nfe/emitidos"},  // the general one
      {"11.222.333/0001-81", "PDF", ""},
      {"99999999000191", "Log", "/nfe/log"},
  };
  for (const Case& c : folders)
    EXPECT_EQ(PastaSecundariaDaEmpresa(file, c.cnpj, c.name), c.expected) << c.cnpj << c.name;
}

TEST(VornConfigTest, ReportBaseFolderTreatsADriveLetterAsTheProgramFolder) {
  const std::string program = "/opt/orvalia/";
  struct Case {
    const char* value;
    const char* expected;
  };
  const Case cases[] = {
      {"", "/opt/orvalia/"},
      {"  ", "/opt/orvalia/"},
      {"c:", "/opt/orvalia/"},
      {"D:\\", "/opt/orvalia/"},
      {"z:/", "/opt/orvalia/"},
      {"/mnt/rel/", "/mnt/rel/"},
      {"cc:", "cc:"},
      {"1:", "1:"},
      {"c:\\relatorios", "c:\\relatorios"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PastaBaseRelatorios(c.value, program), c.expected) << "\"" << c.value << "\"";
}

}  // namespace
}  // namespace orv::vornconfig
