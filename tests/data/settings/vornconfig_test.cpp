// The keys of the program's settings file, their defaults and the company-section fallbacks.

#include "data/settings/vornconfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
  // The table fixes the spelling of each section and name as well as the default. A name alone
  // does not identify a key: SSLLib defaults to 4 in DFE but to 1 in DFE_DOWNLOAD, and PATH exists
  // for two databases.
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
    // Read gives text even for numeric keys, so their defaults are compared as strings here and as
    // numbers below.
    EXPECT_EQ(Read(file, c.key), c.expected) << c.section << "/" << c.name;
  }
  // The default held as text, "4", must also come through the integer reader, which is given no
  // fallback of its own.
  EXPECT_EQ(ReadInteger(file, kXmlSignLib), 4);
  EXPECT_EQ(ReadInteger(file, kDownloadHttpLib), 2);
  EXPECT_EQ(ReadInteger(file, kEmpresa), 0);
}

TEST(VornConfigTest, CompanySectionsAndTheirFallbacks) {
  TempDir dir;
  // The company's section has its own certificate and Log folder but no Emitidos, and PDF is in
  // neither place, so each step of the fallback has a key that ends there.
  const SettingsFile file(dir.Write(kFileName,
                                    "[DFE]\r\ncertificado=/certificados/padrao.pfx\r\n"
                                    "[PATHSECUNDARIO]\r\nEmitidos=/nfe/emitidos\r\nLog=/nfe/log\r\n"
                                    "[ELETRONICOS_11.222.333/0001-81]\r\n"
                                    "certificado=/certificados/empresa.pfx\r\n"
                                    "02_Log=/empresa/log\r\n"
                                    "[BANCO_DADOS2]\r\nEMPRESA=2\r\n"));
  // Number 0 means the section without a suffix; other numbers are appended as they are.
  EXPECT_EQ(SecaoBancoDados(0), "BANCO_DADOS");
  EXPECT_EQ(SecaoBancoDados(12), "BANCO_DADOS12");
  // The third argument replaces the key's own section. The file has no plain BANCO_DADOS, so
  // ignoring the argument would give the default 0 instead of 2.
  EXPECT_EQ(ReadInteger(file, kEmpresa, SecaoBancoDados(2)), 2);
  EXPECT_EQ(SecaoEletronicos("11.222.333/0001-81"), "ELETRONICOS_11.222.333/0001-81");

  EXPECT_EQ(CertificadoDaEmpresa(file, "11.222.333/0001-81"), "/certificados/empresa.pfx");
  // No section exists for this company, so the certificate comes from the general DFE section.
  EXPECT_EQ(CertificadoDaEmpresa(file, "99999999000191"), "/certificados/padrao.pfx");
  struct Case {
    const char* cnpj;
    const char* name;
    const char* expected;
  };
  // The two places spell the key differently: the company's section holds "02_Log", while
  // PATHSECUNDARIO holds plain "Log". A folder found in neither gives an empty string, not an
  // error.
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
  // Blank text, or one letter with a colon and at most one slash of either kind, gives the program
  // folder. Two letters, a digit, or a path after the drive do not fit that form, and the value
  // comes back unchanged.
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

// A settings file that cannot point the program at the company's database is named with what is
// missing or wrong, so that no default (an empty path, company 0, a local file instead of the
// server's) stands in for it; a file cut short lacks the keys after the cut.
TEST(VornConfigTest, ADatabaseSectionThatCannotBeUsedIsNamed) {
  // A complete section for a database on a server; PATH is the IP text, a colon and then CAMINHO.
  // Some rows below cut pieces out of it by searching for "PATH=" and "IP=", so the first
  // occurrence of each must stay the key itself.
  constexpr char kServidor[] =
      "[BANCO_DADOS]\r\nEMPRESA=1\r\nIP=10.0.0.5/3050\r\nCAMINHO=/dados/empresa.fdb\r\n"
      "PATH=10.0.0.5/3050:/dados/empresa.fdb\r\nUSERBD=LOJA\r\nPASSBD=segredo\r\n"
      "[DFE]\r\ncertificado=/certificados/empresa.pfx\r\n";
  const std::string servidor = kServidor;
  // No content and empty content are different cases: the first leaves the file absent, the second
  // creates it with no sections, and each has its own message.
  struct Caso {
    const char* nome;
    std::optional<std::string> conteudo;  // none: no file
    std::string falta;                    // after the file's name; empty: usable
  };
  const Caso casos[] = {
      {"on a server", servidor, ""},
      {"embedded", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=/dados/e.fdb\r\nUSERBD=SYSDBA\r\n", ""},
      {"missing", std::nullopt, " não encontrado"},
      {"empty", "", " vazio ou sem nenhuma seção"},
      {"blank lines only", "\r\n\r\n", " vazio ou sem nenhuma seção"},
      {"cut before the section", "[BACKUP]\r\nFAZBACKUP=0\r\n[BANC", " sem a seção [BANCO_DADOS]"},
      {"cut inside PATH", servidor.substr(0, servidor.find("PATH=") + 15),
       " incompleto: falta(m) na seção [BANCO_DADOS] a(s) chave(s) USERBD, PASSBD"},
      {"cut inside PATH, IP after it", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=10.0.0.5/30",
       " incompleto: falta(m) na seção [BANCO_DADOS] a(s) chave(s) USERBD"},
      {"cut after the section's name", "[BANCO_DADOS]\r\n",
       " incompleto: falta(m) na seção [BANCO_DADOS] a(s) chave(s) EMPRESA, PATH, USERBD"},
      {"company key missing", "[BANCO_DADOS]\r\n" + servidor.substr(servidor.find("IP=")),
       " incompleto: falta(m) na seção [BANCO_DADOS] a(s) chave(s) EMPRESA"},
      {"empty path", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=\r\nUSERBD=SYSDBA\r\n",
       ": a chave PATH da seção [BANCO_DADOS] está vazia"},
      {"path and caminho apart",
       "[BANCO_DADOS]\r\nEMPRESA=1\r\nIP=s\r\nCAMINHO=/a.fdb\r\nPATH=s:/b.fdb\r\nUSERBD=U\r\n"
       "PASSBD=P\r\n",
       ": na seção [BANCO_DADOS], PATH (s:/b.fdb) e CAMINHO (/a.fdb) apontam para bancos de dados "
       "diferentes"},
      {"a Windows path in another letter case and slash direction",
       "[BANCO_DADOS]\r\nEMPRESA=1\r\nIP=10.0.0.5\r\nCAMINHO=C:\\ORVALIA\\DADOS\\EMPRESA.FDB\r\n"
       "PATH=10.0.0.5:c:/orvalia/dados/empresa.fdb\r\nUSERBD=U\r\nPASSBD=P\r\n",
       ""},
      {"another Windows path",
       "[BANCO_DADOS]\r\nEMPRESA=1\r\nIP=s\r\nCAMINHO=C:\\DADOS\\A.FDB\r\nPATH=s:c:/dados/b.fdb\r\n"
       "USERBD=U\r\nPASSBD=P\r\n",
       ": na seção [BANCO_DADOS], PATH (s:c:/dados/b.fdb) e CAMINHO (C:\\DADOS\\A.FDB) apontam "
       "para bancos de dados diferentes"},
      {"a path of this system in another letter case",
       "[BANCO_DADOS]\r\nEMPRESA=1\r\nIP=s\r\nCAMINHO=/Dados/a.fdb\r\nPATH=s:/dados/a.fdb\r\n"
       "USERBD=U\r\nPASSBD=P\r\n",
       ": na seção [BANCO_DADOS], PATH (s:/dados/a.fdb) e CAMINHO (/Dados/a.fdb) apontam para "
       "bancos de dados diferentes"},
      {"server named, local path",
       "[BANCO_DADOS]\r\nEMPRESA=1\r\nIP=s\r\nCAMINHO=/a.fdb\r\nPATH=/a.fdb\r\nUSERBD=U\r\n"
       "PASSBD=P\r\n",
       ": na seção [BANCO_DADOS], PATH (/a.fdb) não nomeia o servidor (IP s)"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A new folder for each row, so that a file written for an earlier one cannot be found by the
    // row that expects none.
    test::TempDir dir;
    const std::string arquivo = dir.File(kFileName);
    if (caso.conteudo) dir.Write(kFileName, *caso.conteudo);
    const std::string falta = BancoDeDadosIncompleto(SettingsFile(arquivo));
    // A usable section gives an empty string; otherwise the message is the fixed opening, the full
    // path and the row's text.
    EXPECT_EQ(falta, caso.falta.empty() ? "" : "Arquivo de configurações " + arquivo + caso.falta);
  }

  // Unreadable: the reader's reason, which names the file.
  test::TempDir dir;
  // The length is given because the text contains NUL bytes: without it the string would end after
  // "[". Seven characters of two bytes make 14, in UTF-16 without a mark.
  const std::string arquivo = dir.Write(kFileName, std::string("[\0B\0A\0N\0C\0O\0]\0", 14));
  // The reader's failure comes back as the returned text, not as an exception, so a caller handles
  // it like the other problems.
  EXPECT_EQ(BancoDeDadosIncompleto(SettingsFile(arquivo)),
            "Arquivo de configurações " + arquivo +
                ": codificação de texto não reconhecida (salve-o como ANSI, UTF-8 ou Unicode)");
}

}  // namespace
}  // namespace orv::vornconfig
