// The demonstration installation beside the program, made when the folder has no settings file yet:
// an embedded database from the schema, the company's rows and the demonstration invoices with
// their requests; the company's emitter settings (folders under the program folder, certificate
// password), the database and its folder readable by the owner only; and a settings file
// (vornconfig.ini) pointing at the database, the company's certificate and the CA its authority's
// server is trusted by. Also writes the service-address table that sends every service to the
// local tax-authority simulator.
//
//   orv-make-demo-db <program folder> <schema.sql> <rows.sql> <invoices.sql> <certificates folder>
//   orv-make-demo-db --servicos <table file> <simulator base URL>
//
// The certificates folder holds empresa.pfx, its password in senha.txt, and ca.crt.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

#include "data/settings/settings_file.h"
#include "data/settings/vornconfig.h"
#include "platform/db/query.h"
#include "platform/db/script.h"
#include "tools/simulator_service_table.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("não foi possível ler " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first line of the file, without its line end.
std::string FirstLine(const fs::path& file) {
  std::string text = ReadAll(file);
  return text.substr(0, text.find_first_of("\r\n"));
}

// Written beside under another name and renamed over: never half-written.
void WriteFileAtomically(const fs::path& file, const std::string& text) {
  const fs::path partial = file.string() + ".criando";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error("não foi possível gravar " + partial.string());
  }
  fs::rename(partial, file);
}

// The emitter settings' folders (column, folder under the program's "NFe" folder).
constexpr std::pair<const char*, const char*> kPastas[] = {
    {"PATH_EMITIDOS", "Emitidos"},
    {"PATH_EVENTOS", "Eventos"},
    {"PATH_LOG", "Log"},
    {"PATH_PDF", "PDF"},
    {"PATH_INUTILIZADOS", "Inutilizados"},
    {"PATH_DOWNLOAD", "Downloads"},
};

// The company's emitter settings: its folders (made here), the schemas beside the program and the
// certificate's password.
void ConfiguraEmissor(orv::db::Connection& connection, const fs::path& folder,
                      const std::string& senha) {
  std::string sql =
      "UPDATE CONFIG_EMISSORELETRONICO SET CERTIFICADO_SENHA = :SENHA, "
      "PATH_SCHEMAS = :SCHEMAS";
  for (const auto& [coluna, pasta] : kPastas) sql += std::string(", ") + coluna + " = :" + coluna;
  sql += " WHERE EMPRESA = 1";
  orv::db::Query q(connection);
  q.SetSql(sql);
  q.ParamByName("SENHA").SetString(senha);
  q.ParamByName("SCHEMAS").SetString((folder / "Schemas").string() + "/");
  for (const auto& [coluna, pasta] : kPastas) {
    const fs::path caminho = folder / "NFe" / pasta;
    fs::create_directories(caminho);
    q.ParamByName(coluna).SetString(caminho.string() + "/");
  }
  q.Execute();
  connection.DefaultTransaction().Commit();
}

int MakeInstallation(const fs::path& folder, const fs::path& schema, const fs::path& rows,
                     const fs::path& invoices, const fs::path& certificates) {
  const fs::path settings = folder / orv::vornconfig::kFileName;
  if (fs::exists(settings)) return 0;  // an installation already configured stays as it is
  // The database holds the certificate's password: the owner's alone, like the other secrets.
  fs::create_directories(folder / "dados");
  fs::permissions(folder / "dados", fs::perms::owner_all);
  const fs::path database = folder / "dados" / "DEMO.FDB";
  orv::db::ConnectionParams params;
  params.database = database.string();
  params.userName = "SYSDBA";
  if (!fs::exists(database)) {
    const fs::path partial = folder / "dados" / "DEMO.FDB.criando";
    fs::remove(partial);
    params.database = partial.string();
    orv::db::CreateDatabase(params);
    fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write);
    {
      orv::db::Connection connection(params);
      for (const fs::path& script : {schema, rows, invoices})
        orv::db::ExecuteScript(connection, ReadAll(script));
      ConfiguraEmissor(connection, folder, FirstLine(certificates / "senha.txt"));
    }
    fs::rename(partial, database);  // a half-made database never carries the final name
    params.database = database.string();
  }
  // A new settings file is readable by its owner only (it holds the database password).
  const fs::path partialSettings = settings.string() + ".criando";
  fs::remove(partialSettings);
  orv::SettingsFile ini(partialSettings.string(), true);
  ini.WriteString("BANCO_DADOS", "EMPRESA", "1");
  ini.WriteString("BANCO_DADOS", "IP", "");
  ini.WriteString("BANCO_DADOS", "CAMINHO", params.database);
  ini.WriteString("BANCO_DADOS", "PATH", params.database);
  ini.WriteString("BANCO_DADOS", "USERBD", params.userName);
  ini.WriteString("BANCO_DADOS", "PASSBD", "");
  ini.WriteInteger("CONFIG", "Comunicador", 1);
  ini.WriteString("CONFIG", "LetraMapea", "");
  ini.WriteString("DFE", "certificado", (certificates / "empresa.pfx").string());
  ini.WriteString("DFE", "ArquivoCAServidor", (certificates / "ca.crt").string());
  ini.WriteInteger("DFE", "XmlSignLib", 4);
  ini.WriteInteger("DFE_DOWNLOAD", "XmlSignLib", 4);
  ini.WriteInteger("BACKUP", "FAZBACKUP", 0);
  fs::rename(partialSettings, settings);
  std::cout << "Banco de demonstração: " << params.database << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--servicos") {
      WriteFileAtomically(argv[2], orv::SimulatorServiceTable(argv[3]));
      return 0;
    }
    if (argc == 6) {
      return MakeInstallation(fs::absolute(argv[1]), argv[2], argv[3], argv[4],
                              fs::absolute(argv[5]));
    }
  } catch (const std::exception& e) {
    std::cerr << "orv-make-demo-db: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "uso: orv-make-demo-db <pasta do programa> <esquema.sql> <dados.sql> <notas.sql> "
               "<pasta dos certificados>\n"
               "     orv-make-demo-db --servicos <arquivo da tabela> <endereço do simulador>\n";
  return 2;
}
