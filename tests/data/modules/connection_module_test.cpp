// The connection data module against embedded databases: settings file to connections, the
// point-of-sale role exchange, private connections, the start-up switches and steps.

#include "data/modules/connection_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/modules/private_connection.h"
#include "data/settings/connection_params.h"
#include "dfe/text/exceptions.h"
#include "platform/db/query.h"
#include "platform/db/script.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/firebird_server.h"

namespace orv {
namespace {

using test::RecordingMessages;
using test::TempDir;

// The collaborators of one module, recording what the start-up did.
struct Recorder {
  std::vector<std::string> steps;
  std::vector<std::string> pinged;
  std::vector<std::string> scripts;
  bool pingAnswer = false;
  int terminated = 0;
  int trimmed = 0;

  TdmConnection::Environment Environment(const TempDir& dir) {
    TdmConnection::Environment env;
    env.programFolder = dir.Folder();
    env.executableName = "vorncomunicador";
    env.ping = [this](std::string_view host) {
      pinged.emplace_back(host);
      return pingAnswer;
    };
    env.runScript = [this](const std::string& script) {
      scripts.push_back(script);
      return true;
    };
    env.terminate = [this] { ++terminated; };
    env.trimMemory = [this] { ++trimmed; };
    env.SincronizaMultiBase = [this](TdmConnection&) { steps.push_back("SincronizaMultiBase"); };
    env.CriaMD5app = [this](TdmConnection&) { steps.push_back("CriaMD5app"); };
    env.LimpaVarRel = [this](TdmConnection&) { steps.push_back("LimpaVarRel"); };
    env.MapeiaUnidadeRede = [this](TdmConnection&) { steps.push_back("MapeiaUnidadeRede"); };
    return env;
  }
};

std::string CompanyName(db::Connection& connection) {
  db::Query q(connection);
  q.SetSql("SELECT RAZAOSOCIAL FROM EMPRESA WHERE CODIGO = 1");
  q.Open();
  return q.Fields(0).AsString();
}

TEST(ConnectionModuleTest, CompanySectionFillsTheConnectionsTheParametersAndTheSwitches) {
  TempDir dir;
  const std::string database = test::CompanyDatabase(dir, "empresa.fdb");
  dir.Write("vornconfig.ini",
            "[banco_dados]\r\n"
            "Empresa = \"1\"\r\n"
            "ip=\r\n"
            "Caminho=" +
                database +
                "\r\n"
                "PATH=\"" +
                database +
                "\"\r\n"
                "userbd=SYSDBA\r\n"
                "passbd=chave\r\n"
                "[Config]\r\n"
                "COMUNICADOR=1\r\n"
                "forca_focus=1\r\n"
                "MinimizaTelaComItens=2\r\n");
  dir.Write("DAV.XML", "<grade/>");
  dir.Write("PDV.XML", "<grade/>");
  RecordingMessages messages;
  Recorder recorder;
  TdmConnection dm(messages, recorder.Environment(dir));

  // The main connection and the global parameters: the same database, both from the section.
  const TParametrosConexao global = ParametrosConexao();
  const db::ConnectionParams* both[] = {&dm.FDConnection1.Params(), &global};
  for (const db::ConnectionParams* params : both) {
    EXPECT_EQ(params->driverId, "FB");
    EXPECT_EQ(params->server, "");
    EXPECT_EQ(params->database, database);
    EXPECT_EQ(params->userName, "SYSDBA");
    EXPECT_EQ(params->password, "chave");
    EXPECT_EQ(params->characterSet, "ISO8859_1");
  }
  EXPECT_EQ(dm.FDConnection1.Params().protocol, "");
  EXPECT_EQ(global.protocol, "TCPIP");
  EXPECT_EQ(global.Empresa, 1);
  EXPECT_EQ(dm.FDConnectionPDV.Params().database, "");  // no point-of-sale database

  EXPECT_EQ(dm.Empresa, 1);
  EXPECT_TRUE(dm.Comunicador);
  EXPECT_TRUE(dm.VornParametros.ForcaFocus);
  EXPECT_TRUE(dm.MinimizaTelaComItens);
  EXPECT_EQ(dm.DirRel, dir.Folder());  // LetraMapea missing: "c:", which means nothing here
  EXPECT_EQ(dm.VornParametros.GridItensDAV, dir.File("DAV.XML"));
  EXPECT_EQ(dm.VornParametros.GridItensNFSP, "");
  EXPECT_EQ(dm.VornParametros.GridItensNFET, "");
  EXPECT_EQ(dm.VornParametros.GridItensPDV, dir.File("PDV.XML"));
  EXPECT_FALSE(dm.PerguntaRel.Ativo);
  EXPECT_TRUE(dm.PerguntaRel.AtivoDireto);
  EXPECT_TRUE(dm.VERSAO_PRODUCAO);

  // The company query is open for the company: its state and CNPJ are there for their readers.
  EXPECT_TRUE(dm.FDConnection1.Connected());
  EXPECT_EQ(dm.EmpresaAtual.CODIGO(), 1);
  EXPECT_EQ(dm.EmpresaAtual.CNPJ(), "11222333000181");
  EXPECT_EQ(dm.EmpresaAtual.UFEMPRESA(), "PR");
  EXPECT_EQ(dm.VornParametros.EmpresaUF, "PR");
  // The embedded engine opened the database with the program's small page cache (4 MB).
  {
    db::Query q(dm.FDConnection1);
    q.SetSql("SELECT MON$PAGE_BUFFERS, MON$PAGE_SIZE FROM MON$DATABASE");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 256);
    EXPECT_EQ(q.Fields(1).AsInteger(), 16384);
  }

  EXPECT_TRUE(recorder.pinged.empty());
  EXPECT_TRUE(recorder.scripts.empty());
  EXPECT_EQ(recorder.steps,
            (std::vector<std::string>{"MapeiaUnidadeRede", "LimpaVarRel", "MapeiaUnidadeRede"}));
  EXPECT_TRUE(messages.shown.empty());

  // Commits of the shared transaction leave a trim for the idle loop, done once however many
  // commits came before; a savepoint's release is no commit.
  db::Transaction& shared = dm.FDTransaction1();
  dm.TrimAppMemorySizeOcioso();
  EXPECT_EQ(recorder.trimmed, 0);
  shared.StartTransaction();
  shared.StartTransaction();
  shared.Commit();
  dm.TrimAppMemorySizeOcioso();
  EXPECT_EQ(recorder.trimmed, 0);
  shared.Commit();
  shared.StartTransaction();
  shared.CommitAndRestart();
  EXPECT_EQ(recorder.trimmed, 0);
  EXPECT_TRUE(shared.Active());
  dm.TrimAppMemorySizeOcioso();
  EXPECT_EQ(recorder.trimmed, 1);
  dm.TrimAppMemorySizeOcioso();
  EXPECT_EQ(recorder.trimmed, 1);
}

TEST(ConnectionModuleTest, PointOfSaleDatabaseExchangesRolesAndPrivateConnectionsFollowTheMain) {
  TempDir dir;
  const std::string company = test::CompanyDatabase(
      dir, "empresa.fdb", "UPDATE EMPRESA SET RAZAOSOCIAL = 'MATRIZ';\nCOMMIT;\n");
  const std::string pdv = test::CompanyDatabase(
      dir, "pdv.fdb", "UPDATE EMPRESA SET RAZAOSOCIAL = 'CAIXA 01';\nCOMMIT;\n");
  dir.Write("vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nIP=\r\nCAMINHO=" + company +
                                  "\r\nPATH=" + company +
                                  "\r\nUSERBD=SYSDBA\r\nPASSBD=senha-empresa\r\n"
                                  "[BANCO_PDV]\r\nPDV=1\r\nIP=10.0.0.9\r\nPATH=" +
                                  pdv + "\r\nUSERBD=SYSDBA\r\nPASSBD=senha-pdv\r\n");

  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the host answers" : "the host does not answer");
    RecordingMessages messages;
    Recorder recorder;
    recorder.pingAnswer = answers;
    TdmConnection::Environment env = recorder.Environment(dir);
    std::string copySaw;
    env.SincronizaMultiBase = [&](TdmConnection& dm) {
      copySaw = dm.FDConnection1.Params().database + " <- " + dm.FDConnectionPDV.Params().database;
    };
    TdmConnection dm(messages, env);

    // The main connection, and with it everything shared, works on the point-of-sale database.
    EXPECT_EQ(dm.FDConnection1.Params().database, pdv);
    EXPECT_EQ(dm.FDConnection1.Params().password, "senha-pdv");
    EXPECT_EQ(dm.FDConnectionPDV.Params().database, company);
    EXPECT_EQ(dm.FDConnectionPDV.Params().password, "senha-empresa");
    EXPECT_EQ(ParametrosConexao().database, company);
    EXPECT_EQ(ParametrosConexao().password, "senha-empresa");
    EXPECT_EQ(recorder.pinged, std::vector<std::string>{"10.0.0.9"});
    EXPECT_EQ(copySaw, answers ? pdv + " <- " + company : "");
    EXPECT_EQ(CompanyName(dm.FDConnection1), "CAIXA 01");
    EXPECT_EQ(CompanyName(dm.FDConnectionPDV), "MATRIZ");
    EXPECT_TRUE(messages.shown.empty());

    // A private connection writes where the main connection reads.
    const int id = answers ? 1 : 2;
    {
      TFDConnectionVorn vorn(dm.ParametrosConexaoPrivada());
      EXPECT_EQ(CompanyName(vorn.FDConnection()), "CAIXA 01");
      db::Query insert(vorn.FDTransaction());
      insert.SetSql("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO) VALUES (:ID, 7, 1)");
      vorn.StartTransaction();
      insert.ParamByName("ID").SetInteger(id);
      insert.Execute();
      vorn.Commit();
      // Not committed: gone with the object.
      vorn.StartTransaction();
      insert.ParamByName("ID").SetInteger(100 + id);
      insert.Execute();
    }
    db::Query seen(dm.FDConnection1);
    seen.SetSql("SELECT LIST(CODIGO) FROM NFE_INSTRUCAO");
    seen.Open();
    EXPECT_EQ(seen.Fields(0).AsString(), answers ? "1" : "1,2");
    seen.Close();
    dm.FDTransaction1().Commit();
  }
}

// With a point-of-sale database the start first switches on there what an interrupted copy left
// off (whether or not the copy runs), then waits for the main server the copy needs, then pings
// the point-of-sale host; a database that cannot be reached or a stop during the wait skips the
// copy.
TEST(ConnectionModuleTest, PointOfSaleStepsRunInTheirOrderAndEachCanSkipTheCopy) {
  TempDir dir;
  dir.Write("vornconfig.ini",
            "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=/dados/empresa.fdb\r\n"
            "[BANCO_PDV]\r\nIP=10.0.0.9\r\nPATH=servidor:/dados/pdv.fdb\r\n");
  struct Case {
    bool alcancado;  // the point-of-sale database answers
    bool aguardado;  // the main server answered before the stop
    bool ping;
    std::vector<std::string> passos;
  };
  const Case cases[] = {
      {true, true, true, {"ReligaGatilhosPDV", "aguardaBanco", "ping", "SincronizaMultiBase"}},
      {true, true, false, {"ReligaGatilhosPDV", "aguardaBanco", "ping"}},
      {false, true, true, {"ReligaGatilhosPDV"}},
      {true, false, true, {"ReligaGatilhosPDV", "aguardaBanco"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.passos));
    RecordingMessages messages;
    Recorder recorder;
    TdmConnection::Environment env = recorder.Environment(dir);
    std::vector<std::string> passos;
    env.ReligaGatilhosPDV = [&](TdmConnection& dm) {
      EXPECT_EQ(dm.FDConnectionPDV.Params().database, "/dados/empresa.fdb");
      passos.push_back("ReligaGatilhosPDV");
      return c.alcancado;
    };
    env.aguardaBanco = [&](const db::ConnectionParams& params) {
      EXPECT_EQ(params.database, "servidor:/dados/pdv.fdb");
      passos.push_back("aguardaBanco");
      return c.aguardado;
    };
    env.ping = [&](std::string_view host) {
      EXPECT_EQ(host, "10.0.0.9");
      passos.push_back("ping");
      return c.ping;
    };
    env.SincronizaMultiBase = [&](TdmConnection&) { passos.push_back("SincronizaMultiBase"); };
    TdmConnection dm(messages, env);
    // The module's own wait for the main server comes after ConectaBanco.
    ASSERT_GE(passos.size(), c.passos.size());
    EXPECT_EQ(std::vector<std::string>(passos.begin(), passos.begin() + c.passos.size()), c.passos);
  }
}

TEST(ConnectionModuleTest, CompanyCodeReportFolderAndNumberedSections) {
  struct Case {
    const char* lines;  // of the sections the case writes
    int empresa;
    const char* dirRel;  // "" for the program folder
  };
  const Case cases[] = {
      {"[BANCO_DADOS]\r\n", 0, ""},
      {"[BANCO_DADOS]\r\nEMPRESA=LOJA CENTRO\r\n[CONFIG]\r\nLetraMapea=\r\n", 0, ""},
      {"[BANCO_DADOS]\r\nEMPRESA= 7 \r\n[CONFIG]\r\nLetraMapea=C:\\\r\n", 7, ""},
      {"[Banco_Dados]\r\nempresa='12'\r\n[config]\r\nletramapea=\"/srv/relatorios/\"\r\n", 12,
       "/srv/relatorios/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    dir.Write("vornconfig.ini", std::string(c.lines) +
                                    "[BANCO_DADOS3]\r\nEMPRESA=3\r\nPATH=/dados/loja3.fdb\r\n"
                                    "CAMINHO=/dados/loja3.fdb\r\nIP=servidor3\r\n");
    RecordingMessages messages;
    Recorder recorder;
    TdmConnection dm(messages, recorder.Environment(dir));
    EXPECT_EQ(dm.Empresa, c.empresa);
    EXPECT_EQ(ParametrosConexao().Empresa, c.empresa);
    EXPECT_EQ(dm.DirRel, *c.dirRel ? std::string(c.dirRel) : dir.Folder());

    dm.ConectaBanco(3);
    EXPECT_EQ(dm.Empresa, 3);
    EXPECT_EQ(dm.FDConnection1.Params().database, "/dados/loja3.fdb");
    EXPECT_EQ(ParametrosConexao().server, "servidor3");
    EXPECT_EQ(ParametrosConexao().database, "/dados/loja3.fdb");
    // The database of the section does not exist: the failure is the database's own, so it is
    // left to the query's caller without a dialog.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(recorder.terminated, 0);
  }
}

TEST(ConnectionModuleTest, MissingSettingsFileLeavesTheFailureToTheFirstQueries) {
  TempDir dir;
  RecordingMessages messages;
  Recorder recorder;
  TdmConnection dm(messages, recorder.Environment(dir));
  EXPECT_EQ(dm.FDConnection1.Params().database, "");
  EXPECT_EQ(dm.FDConnection1.Params().userName, "");
  EXPECT_EQ(dm.Empresa, 0);
  EXPECT_TRUE(messages.shown.empty());  // the company query failed silently ...
  EXPECT_FALSE(dm.VERSAO_PRODUCAO);     // ... and ended the module's creation there
  EXPECT_FALSE(dm.PerguntaRel.AtivoDireto);
  EXPECT_EQ(dm.EmpresaAtual.CNPJ(), "");

  // The configuration module's loaders report their failures and leave the queries closed.
  TDMConfig& config = dm.CriaDMConfig();
  EXPECT_EQ(&config, dm.DMConfig());
  ASSERT_EQ(messages.shown.size(), 3u);
  for (const test::ShownMessage& shown : messages.shown) {
    EXPECT_EQ(shown.kind, eMSG::MSG_ERR);
    EXPECT_EQ(shown.text.rfind("[FireDAC][Phys][FB]", 0), 0u) << shown.text;
  }
  EXPECT_FALSE(config.fdqConfig.Active());
  EXPECT_FALSE(config.fdqConfigWeb.Active());
  EXPECT_FALSE(config.fdqEmissorEletronico.Active());
  EXPECT_EQ(&dm.CriaDMConfig(), &config);  // made once
  EXPECT_EQ(recorder.terminated, 0);
}

// A settings file that cannot be decoded (a NUL in it: binary, or UTF-16 without its mark): the
// first dialog names the file and the cause.
TEST(ConnectionModuleTest, AnUndecodableSettingsFileIsNamedInTheFirstDialog) {
  TempDir dir;
  const std::string ini = dir.Write("vornconfig.ini", std::string("[\0B\0A\0N\0C\0O\0]\0", 14));
  RecordingMessages messages;
  Recorder recorder;
  TdmConnection dm(messages, recorder.Environment(dir));
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_EQ(messages.shown[0].kind, eMSG::ERR_OTHER);
  EXPECT_EQ(messages.shown[0].text, "Erro ao acessar o banco de dados. Falta o cadastro!");
  EXPECT_EQ(messages.shown[0].details,
            "Arquivo de configurações " + ini +
                ": codificação de texto não reconhecida (salve-o como ANSI, UTF-8 ou Unicode)");
}

// The program's own start: a settings file that cannot point at the company's database is said
// once, naming the file and what it lacks, and nothing attaches or runs (no empty path, no
// company 0, no start-up step); a usable one starts as ever.
TEST(ConnectionModuleTest, TheProgramsStartNamesAnUnusableSettingsFileAndAttachesNothing) {
  for (const bool completo : {false, true}) {
    SCOPED_TRACE(completo ? "usable" : "cut inside PATH");
    TempDir dir;
    const std::string banco = test::CompanyDatabase(dir, "empresa.fdb");
    const std::string ini = dir.Write(
        "vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" +
                              (completo ? banco + "\r\nUSERBD=SYSDBA\r\n" : banco.substr(0, 8)));
    RecordingMessages messages;
    Recorder recorder;
    TdmConnection::Environment env = recorder.Environment(dir);
    env.exigeBancoCompleto = true;
    TdmConnection dm(messages, env);
    dm.CriaDMConfig();
    if (completo) {
      EXPECT_EQ(dm.BancoIncompleto(), "");
      EXPECT_TRUE(messages.shown.empty());
      EXPECT_TRUE(dm.FDConnection1.Connected());
      EXPECT_TRUE(dm.DMConfig()->fdqConfig.Active());
      continue;
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, eMSG::ERR_OTHER);
    EXPECT_EQ(messages.shown[0].text, "Erro ao acessar o banco de dados. Falta o cadastro!");
    EXPECT_EQ(messages.shown[0].details, dm.BancoIncompleto());
    EXPECT_EQ(dm.BancoIncompleto(),
              "Arquivo de configurações " + ini +
                  " incompleto: falta(m) na seção [BANCO_DADOS] a(s) chave(s) USERBD. O banco de "
                  "dados não foi aberto e nenhuma solicitação é tocada: corrija o arquivo (menu "
                  "\"Config. Banco\") e inicie o programa de novo.");
    EXPECT_EQ(dm.FDConnection1.Params().database, "");
    EXPECT_FALSE(dm.FDConnection1.Connected());
    EXPECT_FALSE(dm.DMConfig()->fdqConfig.Active());
    EXPECT_TRUE(recorder.steps.empty());
    EXPECT_TRUE(recorder.scripts.empty());
  }
}

TEST(ConnectionModuleTest, StartUpScriptAndTheFrontEndsFileStep) {
  TempDir root;
  // A folder name with a blank and a quote.
  const std::filesystem::path folder = root.Path() / "pasta do \"programa\"";
  std::filesystem::create_directory(folder);
  const std::string programFolder = folder.string() + "/";
  test::WriteFile(programFolder + "vornconfig.ini", "[BANCO_DADOS]\r\nEMPRESA=5\r\n");
  test::WriteFile(programFolder + "APP.sh", "echo executado > \"$(dirname \"$0\")/saida.txt\"\n");

  {
    RecordingMessages messages;
    Recorder recorder;
    TdmConnection::Environment env = recorder.Environment(root);
    env.programFolder = programFolder;
    env.runScript = [](const std::string& script) { return RunShellScript(script, true); };
    TdmConnection dm(messages, env);
    EXPECT_EQ(test::ReadFile(programFolder + "saida.txt"), "executado\n");
    EXPECT_EQ(dm.Empresa, 5);
    EXPECT_EQ(std::count(recorder.steps.begin(), recorder.steps.end(), "CriaMD5app"), 0);
  }
  {
    // Under the front end's name the PAF-ECF file is written; its failure stops the rest.
    RecordingMessages messages;
    Recorder recorder;
    TdmConnection::Environment env = recorder.Environment(root);
    env.programFolder = programFolder;
    env.executableName = "Pelmora.EXE";
    env.CriaMD5app = [](TdmConnection&) { throw std::runtime_error("sem permissão de escrita"); };
    TdmConnection dm(messages, env);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, eMSG::ERR_OTHER);
    EXPECT_EQ(messages.shown[0].text,
              "MD5 não GERADO! VERIFIQUE AS PERMISSÕES DE ESCRITA DO APLICATIVO");
    EXPECT_EQ(messages.shown[0].title, "PAF-ECF");
    EXPECT_EQ(messages.shown[0].details, "sem permissão de escrita");
    EXPECT_EQ(dm.Empresa, 0);
    EXPECT_TRUE(recorder.scripts.empty());
  }
}

TEST(ConnectionModuleTest, FailureRulesOfTheMainConnectionInTheirOrder) {
  struct Case {
    const char* text;
    bool ends;
    bool shown;
    eMSG kind;
  };
  const Case cases[] = {
      // A lost server carries the Firebird prefix: the network rule is tested first.
      {"[FireDAC][Phys][FB]Unable to complete network request to host \"10.0.0.9\".\n"
       "-Failed to establish a connection.",
       true, true, eMSG::MSG_WAR},
      {"Access violation at address 0040A1B2", true, true, eMSG::MSG_WAR},
      {"Dataset not in edit or insert mode", true, true, eMSG::MSG_WAR},
      {"[FireDAC][Phys][FB]lock conflict on no wait transaction", false, false, eMSG::MSG_ERR},
      {"Falha desconhecida", false, true, eMSG::MSG_ERR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingMessages messages;
    EXPECT_EQ(TrataFalhaBanco(c.text, messages), c.ends);
    ASSERT_EQ(messages.shown.size(), c.shown ? 1u : 0u);
    if (!c.shown) continue;
    const test::ShownMessage& shown = messages.shown[0];
    EXPECT_EQ(shown.kind, c.kind);
    EXPECT_EQ(shown.details, c.text);
    if (c.ends) {
      EXPECT_EQ(shown.text,
                "Para garantir a integridade dos dados, o sistema será encerrado. Por favor, "
                "execute-o novamente!");
      EXPECT_EQ(shown.title, "OPS, ALGO DEU ERRADO!");
    } else {
      EXPECT_EQ(shown.text,
                "Houve uma falha com a conexão de banco de dados. O Sistema será encerrado para "
                "garantir a integridado dos dados.");
      EXPECT_EQ(shown.title, "");
    }
  }
}

// Everything the event log of the folder holds.
std::string EventLogText(const TempDir& dir) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "log", ec))
    text += test::ReadFile(entry.path().string());
  return text;
}

TEST(ConnectionModuleServerTest, ErrorTextsOfAWrongPasswordAMissingDatabaseAndAStoppedServer) {
  test::FirebirdServer server;
  db::ConnectionParams params;
  params.server = server.Host();
  params.database = server.File("empresa.fdb");
  params.userName = server.User();
  params.password = server.Password();
  db::CreateDatabase(params);
  {
    db::Connection connection(params);
    db::ExecuteScript(connection, test::SchemaScript() + test::DemoRows());
  }
  auto settings = [&](const std::string& path, const std::string& password) {
    return "[BANCO_DADOS]\r\nEMPRESA=1\r\nIP=" + server.Host() + "\r\nCAMINHO=" + path +
           "\r\nPATH=" + server.Host() + ":" + path + "\r\nUSERBD=" + server.User() +
           "\r\nPASSBD=" + password + "\r\n";
  };

  struct Case {
    const char* name;
    std::string path;
    std::string password;
    const char* logged;  // what the failing first query said
  };
  const Case failures[] = {
      {"wrong password", params.database, "errada", "Your user name and password are not defined"},
      {"missing database", server.File("nenhum.fdb"), server.Password(), "I/O error"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("vornconfig.ini", settings(c.path, c.password));
    RecordingMessages messages;
    Recorder recorder;
    TdmConnection dm(messages, recorder.Environment(dir));
    // A failure of the database itself: no dialog, the program goes on; the caller (here the
    // start-up, which stops silently) reports it.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(recorder.terminated, 0);
    EXPECT_FALSE(dm.VERSAO_PRODUCAO);
    const std::string log = EventLogText(dir);
    EXPECT_NE(log.find("[FireDAC][Phys][FB]"), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    try {
      TFDConnectionVorn vorn(dm.ParametrosConexaoPrivada());
      ADD_FAILURE() << "a private connection was made";
    } catch (const db::DbError&) {
      ADD_FAILURE() << "the database's own error type came through";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.logged), std::string::npos) << e.what();
    }
  }

  TempDir dir;
  dir.Write("vornconfig.ini", settings(params.database, server.Password()));
  {
    RecordingMessages messages;
    Recorder recorder;
    TdmConnection dm(messages, recorder.Environment(dir));
    EXPECT_EQ(dm.EmpresaAtual.CODIGO(), 1);
    EXPECT_TRUE(messages.shown.empty());
  }

  // The server goes away under a private connection, then the program starts without it.
  TFDConnectionVorn vorn(db::ConnectionParams{"FB", server.Host(), params.database, server.User(),
                                              server.Password(), "ISO8859_1", "TCPIP"});
  server.Stop();
  try {
    vorn.StartTransaction();
    ADD_FAILURE() << "a transaction started on a stopped server";
  } catch (const EAbort& e) {
    EXPECT_EQ(std::string(e.what()).rfind("[FireDAC][Phys][FB]", 0), 0u) << e.what();
  }
  RecordingMessages messages;
  Recorder recorder;
  TdmConnection dm(messages, recorder.Environment(dir));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, eMSG::MSG_WAR);
  EXPECT_EQ(messages.shown[0].title, "OPS, ALGO DEU ERRADO!");
  EXPECT_EQ(messages.shown[0].details.rfind(
                "[FireDAC][Phys][FB]Unable to complete network request to host \"127.0.0.1\"", 0),
            0u)
      << messages.shown[0].details;
  EXPECT_EQ(recorder.terminated, 1);
  EXPECT_FALSE(dm.VERSAO_PRODUCAO);
}

// What the program loads or runs from beside itself: the stand-ins' folder this user's alone, the
// client library and the start-up script writable by nobody else.
TEST(ConnectionModuleTest, CodeBesideTheProgramMustBeThisUsersAlone) {
  const struct {
    const char* arquivo;  // a name ending in "/" is a folder
    unsigned modo;
    const char* motivo;  // empty: sound
  } cases[] = {
      {"", 0, ""},
      {"bibliotecas-ausentes/", 0700, ""},
      {"bibliotecas-ausentes/", 0750,
       "bibliotecas-ausentes: modo 0750, e não 0700 (acesso só do dono). Apague a pasta: o "
       "programa a refaz, só sua, ao iniciar."},
      {"libfbclient.so.2", 0755, ""},
      {"libfbclient.so.2", 0775,
       "libfbclient.so.2: modo 0775, gravável por outros usuários. Corrija o dono e as permissões "
       "do arquivo (ou apague-o)."},
      {"APP.sh", 0644, ""},
      {"APP.sh", 0666,
       "APP.sh: modo 0666, gravável por outros usuários. Corrija o dono e as permissões do arquivo "
       "(ou apague-o)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arquivo) + " " + std::to_string(c.modo));
    TempDir dir;
    std::string caminho = dir.File(c.arquivo);
    if (caminho.back() == '/') {
      caminho.pop_back();
      std::filesystem::create_directory(caminho);
    } else if (*c.arquivo != '\0') {
      dir.Write(c.arquivo, "");
    }
    if (c.modo != 0) std::filesystem::permissions(caminho, std::filesystem::perms(c.modo));
    EXPECT_EQ(ArquivosDoProgramaInseguros(dir.Folder()),
              *c.motivo == '\0' ? "" : dir.File(c.motivo));
  }
}

TEST(ConnectionModuleTest, ClientLibraryBesideTheProgramWhenPresent) {
  TempDir dir;
  EXPECT_EQ(ClienteFirebirdDaPasta(dir.Folder()), "");
  dir.Write("libfbclient.so.2", "");
  EXPECT_EQ(ClienteFirebirdDaPasta(dir.Folder()), dir.File("libfbclient.so.2"));
}

}  // namespace
}  // namespace orv
