#pragma once

// The program's settings file, vornconfig.ini beside the executable: its sections, keys and the
// default of each key when it is missing. Keys of the company sections ("BANCO_DADOS" followed by
// a number, "ELETRONICOS_" followed by a CNPJ) are read with the section given.

#include <array>
#include <string>
#include <string_view>

#include "data/settings/settings_file.h"

namespace orv::vornconfig {

inline constexpr char kFileName[] = "vornconfig.ini";

// The settings file in the folder (ending with "/").
std::string FilePath(std::string_view programFolder);

struct Key {
  std::string_view section;
  std::string_view name;
  std::string_view defaultValue;
};

// Companies and databases.
inline constexpr Key kEmpresa{"BANCO_DADOS", "EMPRESA", "0"};
inline constexpr Key kIp{"BANCO_DADOS", "IP", ""};
inline constexpr Key kCaminho{"BANCO_DADOS", "CAMINHO", ""};
inline constexpr Key kPath{"BANCO_DADOS", "PATH", ""};
inline constexpr Key kUserBd{"BANCO_DADOS", "USERBD", ""};
inline constexpr Key kPassBd{"BANCO_DADOS", "PASSBD", ""};
inline constexpr Key kServidorIp{"BANCO_DADOS", "SERVIDOR_IP", ""};
inline constexpr Key kServidorCaminho{"BANCO_DADOS", "SERVIDOR_CAMINHO", ""};
inline constexpr Key kServidorUserBd{"BANCO_DADOS", "SERVIDOR_USERBD", ""};
inline constexpr Key kServidorPassBd{"BANCO_DADOS", "SERVIDOR_PASSBD", ""};
inline constexpr Key kServidorPath{"BANCO_DADOS", "SERVIDOR_PATH", ""};
inline constexpr Key kPdv{"BANCO_PDV", "PDV", ""};
inline constexpr Key kPdvPath{"BANCO_PDV", "PATH", ""};
inline constexpr Key kPdvUserBd{"BANCO_PDV", "USERBD", ""};
inline constexpr Key kPdvPassBd{"BANCO_PDV", "PASSBD", ""};
inline constexpr Key kPdvIp{"BANCO_PDV", "IP", ""};
inline constexpr Key kPdvCaminho{"BANCO_PDV", "CAMINHO", ""};

// Switches.
inline constexpr Key kComunicador{"CONFIG", "Comunicador", "0"};
inline constexpr Key kForcaFocus{"CONFIG", "FORCA_FOCUS", "0"};
inline constexpr Key kLetraMapea{"CONFIG", "LetraMapea", "c:"};
inline constexpr Key kMinimizaTelaComItens{"CONFIG", "MINIMIZATELACOMITENS", "0"};
inline constexpr Key kEmpresaLogada{"CONFIG", "EMPRESALOGADA", "0"};
inline constexpr Key kModelo{"CONFIGURACOES", "MODELO", ""};
inline constexpr Key kTipoPaf{"CONFIG_PAF", "TIPOPAF", ""};
inline constexpr Key kCni{"CONFIG_PAF", "CNI", ""};
inline constexpr Key kSerie{"CONFIG_PAF", "SERIE", ""};
// PEM file of the developer's RSA key that signs the PAF-ECF files (relative: to the program).
inline constexpr Key kChavePrivadaPaf{"CONFIG_PAF", "CHAVEPRIVADA", ""};

// Backup.
inline constexpr Key kFazBackup{"BACKUP", "FAZBACKUP", "0"};
inline constexpr Key kBackupCaminho{"BACKUP", "CAMINHO", ""};

// Network drive.
inline constexpr Key kMapeaServidor{"MAPEA", "SERVIDOR", ""};
inline constexpr Key kMapeaProvedor{"MAPEA", "PROVEDOR", ""};
inline constexpr Key kMapeaUnidade{"MAPEA", "UNIDADE", ""};
inline constexpr Key kMapeaUsuario{"MAPEA", "USUARIO", ""};
inline constexpr Key kMapeaSenha{"MAPEA", "SENHA", ""};

// Electronic documents. Of the signature libraries only 4 (libxml2) and 0 work: 4 is the default.
inline constexpr Key kCertificado{"DFE", "certificado", ""};
inline constexpr Key kSslLib{"DFE", "SSLLib", "4"};
inline constexpr Key kCryptLib{"DFE", "CryptLib", "3"};
inline constexpr Key kHttpLib{"DFE", "HttpLib", "1"};
inline constexpr Key kXmlSignLib{"DFE", "XmlSignLib", "4"};
inline constexpr Key kQrCode{"DFE", "qrcode", "2"};
// A PEM file of certificate authorities trusted for the authorities' servers besides the system's
// (the roots of the authorities' chain, or a local simulator's); empty: the system's only.
inline constexpr Key kArquivoCAServidor{"DFE", "ArquivoCAServidor", ""};
inline constexpr Key kDownloadSslLib{"DFE_DOWNLOAD", "SSLLib", "1"};
inline constexpr Key kDownloadCryptLib{"DFE_DOWNLOAD", "CryptLib", "3"};
inline constexpr Key kDownloadHttpLib{"DFE_DOWNLOAD", "HttpLib", "2"};
inline constexpr Key kDownloadXmlSignLib{"DFE_DOWNLOAD", "XmlSignLib", "4"};

// Secondary folders: defaults of the per-company keys "02_" + name (Cancelados and Consultas have
// no per-company key).
inline constexpr std::string_view kPathSecundario = "PATHSECUNDARIO";
inline constexpr std::array<std::string_view, 7> kPastasSecundariasDaEmpresa = {
    "Emitidos", "Eventos", "Inutilizados", "Log", "Schemas", "Downloads", "PDF"};
inline constexpr std::array<std::string_view, 2> kPastasSecundariasSemEmpresa = {"Cancelados",
                                                                                 "Consultas"};

// "BANCO_DADOS" for 0, else "BANCO_DADOS" followed by n.
std::string SecaoBancoDados(int n);
// "ELETRONICOS_" followed by the CNPJ as stored.
std::string SecaoEletronicos(std::string_view cnpj);

// The key's value, in its own section or in the one given.
std::string Read(const SettingsFile& file, const Key& key, std::string_view section = {});
// The value as an integer; the key's default when it is missing or no number.
int ReadInteger(const SettingsFile& file, const Key& key, std::string_view section = {});
// The key's value to write, in its own section or in the one given (for
// SettingsFile::WriteValues).
SettingsFile::Value Value(const Key& key, std::string value, std::string_view section = {});

// The company's certificate file: its section's "certificado", else DFE "certificado".
std::string CertificadoDaEmpresa(const SettingsFile& file, std::string_view cnpj);
// The company's secondary folder "02_" + name, else PATHSECUNDARIO name (name: one of
// kPastasSecundariasDaEmpresa).
std::string PastaSecundariaDaEmpresa(const SettingsFile& file, std::string_view cnpj,
                                     std::string_view name);

// Why the settings file cannot point the program at the company's database of `section`; empty
// when it can. Names the file and what is wrong with it: missing, unreadable, empty, without the
// section, without a key the connection needs (EMPRESA, PATH and USERBD; IP, CAMINHO and PASSBD
// too for a database on a server), PATH empty, or PATH and CAMINHO naming different databases
// (the main connection and the private ones and backups would work on two; a path on a Windows
// drive is one file in any letter case and slash direction). A file cut short lacks the keys after
// the cut.
std::string BancoDeDadosIncompleto(const SettingsFile& file,
                                   std::string_view section = "BANCO_DADOS");

// The report base folder from the value of LetraMapea: an empty value, or a bare drive letter
// ("c:", "D:\") that has no meaning here, gives the program's folder.
std::string PastaBaseRelatorios(std::string_view letraMapea, std::string_view programFolder);

}  // namespace orv::vornconfig
