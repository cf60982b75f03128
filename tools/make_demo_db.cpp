// Makes, when the folder has no settings file yet, an embedded demonstration database from the
// schema and its demonstration rows, and a settings file (vornconfig.ini) that points at it.
//
//   orv-make-demo-db <program folder> <schema.sql> <rows.sql>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "data/settings_file.h"
#include "platform/db/script.h"

namespace {

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("não foi possível ler " + file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "uso: orv-make-demo-db <pasta do programa> <esquema.sql> <dados.sql>\n";
    return 2;
  }
  namespace fs = std::filesystem;
  try {
    const fs::path folder = fs::absolute(argv[1]);
    const fs::path settings = folder / "vornconfig.ini";
    if (fs::exists(settings)) return 0;  // an installation already configured stays as it is
    fs::create_directories(folder / "dados");
    const fs::path database = folder / "dados" / "DEMO.FDB";
    orv::db::ConnectionParams params;
    params.database = database.string();
    params.userName = "SYSDBA";
    if (!fs::exists(database)) {
      const fs::path partial = folder / "dados" / "DEMO.FDB.criando";
      fs::remove(partial);
      params.database = partial.string();
      orv::db::CreateDatabase(params);
      {
        orv::db::Connection connection(params);
        orv::db::ExecuteScript(connection, ReadAll(argv[2]));
        orv::db::ExecuteScript(connection, ReadAll(argv[3]));
      }
      fs::rename(partial, database);  // a half-made database never carries the final name
      params.database = database.string();
    }
    // Made beside under another name, so a settings file is never half-written; a new settings
    // file is readable by its owner only (it holds the database password).
    const fs::path partialSettings = folder / "vornconfig.ini.criando";
    fs::remove(partialSettings);
    orv::SettingsFile ini(partialSettings.string());
    ini.WriteString("BANCO_DADOS", "EMPRESA", "1");
    ini.WriteString("BANCO_DADOS", "IP", "");
    ini.WriteString("BANCO_DADOS", "CAMINHO", params.database);
    ini.WriteString("BANCO_DADOS", "PATH", params.database);
    ini.WriteString("BANCO_DADOS", "USERBD", params.userName);
    ini.WriteString("BANCO_DADOS", "PASSBD", "");
    ini.WriteInteger("CONFIG", "Comunicador", 1);
    ini.WriteString("CONFIG", "LetraMapea", "");
    ini.WriteInteger("DFE", "XmlSignLib", 4);
    ini.WriteInteger("DFE_DOWNLOAD", "XmlSignLib", 4);
    ini.WriteInteger("BACKUP", "FAZBACKUP", 0);
    fs::rename(partialSettings, settings);
    std::cout << "Banco de demonstração: " << params.database << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "orv-make-demo-db: " << e.what() << "\n";
    return 1;
  }
}
