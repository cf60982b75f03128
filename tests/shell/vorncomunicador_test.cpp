// The program as a server runs it: no display, its settings file and database beside it. The loop
// runs on the offscreen platform, every memo line goes to standard output with its time, and a
// SIGINT or SIGTERM ends it in order.

#include <gtest/gtest.h>

#include <csignal>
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

TEST(ProgramTest, WithoutADisplayTheLoopRunsAndWritesTheMemoToStandardOutput) {
  test::TempDir dir;
  const std::string programa = dir.File("vorncomunicador");
  std::filesystem::copy_file(ORV_PROGRAM, programa);
  std::filesystem::permissions(programa, std::filesystem::perms::owner_all);
  // An instruction the loop does not handle stays where it is.
  const std::string banco = test::CompanyDatabase(
      dir, "empresa.fdb",
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (4, 14, 4, '4');\n"
      "COMMIT;\n");
  dir.Write("vornconfig.ini",
            "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + banco + "\r\nUSERBD=SYSDBA\r\n");

  // In the state's zone, as installed: no warning about the computer's zone.
  test::ChildProcess child(test::HeadlessProgram(programa, {"TZ=America/Sao_Paulo"}),
                           test::ChildProcess::Output::kCapture);
  const std::regex comHora(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d (.*))");
  std::vector<std::string> memo;
  while (memo.empty() || memo.back() != "Serviço Iniciado!") {
    const std::string linha = child.ReadLine(60s);
    std::smatch m;
    if (std::regex_match(linha, m, comHora)) memo.push_back(m[1]);
  }
  ASSERT_GE(memo.size(), 3u);
  // The document component configured for the settings file's company: no message.
  EXPECT_EQ(memo[0], "");
  EXPECT_EQ(memo[2], "Serviço Iniciado!");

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
  EXPECT_EQ(child.Wait(60s), 0);

  db::ConnectionParams params;
  params.database = banco;
  params.userName = "SYSDBA";
  db::Connection connection(params);
  db::Query q(connection);
  q.SetSql("SELECT COUNT(*) FROM NFE_INSTRUCAO");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

}  // namespace
}  // namespace orv
