// The program as a server runs it: no display, its settings file and database beside it. The loop
// runs on the offscreen platform, every memo line that is not blank goes to standard output with
// its time, and a SIGINT or SIGTERM ends it in order, saying so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/db/icu_placeholders.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/support/child_process.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// The program with its settings file beside it, a copy in a folder of the test's own.
std::string Programa(const test::TempDir& dir, const std::string& banco) {
  const std::string programa = dir.File("vorncomunicador");
  std::filesystem::copy_file(ORV_PROGRAM, programa);
  std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
  dir.Write("vornconfig.ini",
            "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + banco + "\r\nUSERBD=SYSDBA\r\n");
  return programa;
}

// As a service manager starts it: no display, no session (no run-time folder), the temporary
// folder the test's own.
std::vector<std::string> ComoServico(const test::TempDir& dir, const std::string& programa) {
  std::vector<std::string> argv = {"env"};
  for (const char* nome : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
    argv.insert(argv.end(), {"-u", nome});
  argv.insert(argv.end(), {"TMPDIR=" + dir.Folder(), "ASAN_OPTIONS=detect_leaks=0",
                           "TZ=America/Sao_Paulo", programa});
  return argv;
}

// The count a query gives on the database, once the program has ended.
std::int64_t Contagem(const std::string& banco, const std::string& sql) {
  db::ConnectionParams params;
  params.database = banco;
  params.userName = "SYSDBA";
  db::Connection connection(params);
  db::Query q(connection);
  q.SetSql(sql);
  q.Open();
  return q.Fields(0).AsInteger();
}

TEST(ProgramTest, WithoutADisplayTheLoopRunsAndWritesTheMemoToStandardOutput) {
  test::TempDir dir;
  // An instruction the loop does not handle stays where it is.
  const std::string banco = test::CompanyDatabase(
      dir, "empresa.fdb",
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (4, 14, 4, '4');\n"
      "COMMIT;\n");
  const std::string programa = Programa(dir, banco);

  // In the state's zone, as installed: no warning about the computer's zone.
  test::ChildProcess child(ComoServico(dir, programa), test::ChildProcess::Output::kCaptureErrors);
  const std::regex comHora(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d (.*))");
  std::vector<std::string> memo;
  std::string saida;
  while (memo.empty() || memo.back() != "Serviço Iniciado!") {
    const std::string linha = child.ReadLine(test::kCeiling);
    saida += linha + "\n";
    std::smatch m;
    if (std::regex_match(linha, m, comHora)) memo.push_back(m[1]);
  }
  // The document component configured for the settings file's company: no message of its own;
  // the installation names no certificate, which the start says once, naming the settings file's
  // key. The memo's blank separators are not echoed.
  ASSERT_EQ(memo.size(), 2u) << saida;
  EXPECT_THAT(memo[0], ::testing::StartsWith("Certificado digital não configurado: falta a chave "
                                             "certificado na seção [DFE]"));
  EXPECT_THAT(memo[0], HasSubstr(dir.File("vornconfig.ini")));
  EXPECT_EQ(memo[1], "Serviço Iniciado!");

  // The stand-ins for the ICU names the engine tried before the installed one, which it found.
  const std::filesystem::path icu = dir.Path() / db::kIcuPlaceholderFolder;
  EXPECT_EQ(std::filesystem::status(icu).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::file_size(icu / "libicuuc.so.5_2"), 0u);
  const std::string mapas = test::ReadFile("/proc/" + std::to_string(child.Pid()) + "/maps");
  const std::size_t nome = mapas.find("/libicuuc.so.");
  ASSERT_NE(nome, std::string::npos);
  const std::string instalada = mapas.substr(nome + 1, mapas.find('\n', nome) - nome - 1);
  EXPECT_FALSE(std::filesystem::exists(icu / instalada)) << instalada;

  // Ctrl+C in a terminal, then the SIGTERM of the script that started it, and more while it
  // ends: it still ends in order.
  child.Signal(SIGINT);
  const std::string estado = "/proc/" + std::to_string(child.Pid()) + "/stat";
  for (int i = 0; i < 12000; ++i) {
    const std::string linha = test::ReadFile(estado);
    const std::size_t fim = linha.rfind(')');
    if (fim == std::string::npos || linha.compare(fim + 2, 1, "Z") == 0) break;
    child.Signal(SIGTERM);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(child.Wait(test::kCeiling), 0);
  saida += child.ReadAll(test::kCeiling);
  EXPECT_THAT(saida, HasSubstr("\nComunicador Orvalia encerrado.\n"));
  // Qt found the private run-time folder made for it, and had nothing to say about it.
  EXPECT_THAT(saida, Not(HasSubstr("XDG_RUNTIME_DIR"))) << saida;
  EXPECT_EQ(
      std::filesystem::status(dir.File("runtime-" + std::to_string(::geteuid()))).permissions(),
      std::filesystem::perms::owner_all);

  EXPECT_EQ(Contagem(banco, "SELECT COUNT(*) FROM NFE_INSTRUCAO"), 1);
}

// The folder of library stand-ins is searched before the system's libraries: one another user
// could write to stops the program before the database engine loads anything from it.
TEST(ProgramTest, AStandInFolderOfAnotherUserStopsItBeforeTheFirstAttach) {
  test::TempDir dir;
  const std::string banco = test::CompanyDatabase(dir, "empresa.fdb", test::kRegistroDeConexoes);
  const std::string programa = Programa(dir, banco);
  const std::string pasta = dir.File(db::kIcuPlaceholderFolder);
  ASSERT_EQ(::mkdir(pasta.c_str(), 0700), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(pasta.c_str(), 65534, 65534), 0);
  } else {
    ::chmod(pasta.c_str(), 0770);
  }
  dir.Write(std::string(db::kIcuPlaceholderFolder) + "/libicuuc.so.52", "");

  const test::ProgramResult r =
      test::RunProgram(ComoServico(dir, programa), test::ChildProcess::Output::kCaptureErrors);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_THAT(r.output, HasSubstr(root ? pasta + ": pertence a uid 65534"
                                       : pasta + ": modo 0770, e não 0700"));
  EXPECT_THAT(r.output, HasSubstr("Apague a pasta"));
  EXPECT_THAT(r.output, Not(HasSubstr("Biblioteca do Firebird:")));
  // Left as it was: nothing made, changed or removed there.
  EXPECT_EQ(std::filesystem::status(pasta).permissions(),
            root ? std::filesystem::perms::owner_all
                 : std::filesystem::perms::owner_all | std::filesystem::perms::group_all);
  EXPECT_TRUE(std::filesystem::exists(pasta + "/libicuuc.so.52"));

  // The database saw no attachment but the test's own.
  EXPECT_EQ(Contagem(banco, "SELECT COUNT(*) FROM CONEXOES WHERE ID <> CURRENT_CONNECTION"), 0);
}

}  // namespace
}  // namespace orv
