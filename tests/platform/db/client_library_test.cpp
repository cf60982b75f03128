// The client library chosen before the first database call is the one the process uses.

#include "platform/db/client_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/script.h"
#include "tests/support/firebird_server.h"
#include "tests/support/temp_dir.h"

namespace orv::db {
namespace {

namespace fs = std::filesystem;

// Marks the test's folders, so that one left behind is found.
constexpr char kMarca[] = "client_library_test";

// Ends the process of a check. It never leaves the check's statement, so the folder its run of the
// test made goes first.
[[noreturn]] void Sai(const test::TempDir& dir, int code) {
  std::error_code ignorado;
  fs::remove_all(dir.Path(), ignorado);
  std::_Exit(code);
}

// Runs in a process of its own (a death test of the thread-safe style starts the program again),
// where no library was loaded yet. Says on standard error what happened and ends the process.
[[noreturn]] void UseClient(const test::TempDir& dir, const std::string& library,
                            const std::string& database, const std::string& systemLibrary = {}) {
  if (!SetClientLibrary(library)) {
    std::fprintf(stderr, "escolha recusada\n");
    Sai(dir, 2);
  }
  try {
    ConnectionParams params;
    params.database = database;
    params.userName = "SYSDBA";
    CreateDatabase(params);
    Connection connection(params);
    Query query(connection);
    query.SetSql("SELECT 'ok' FROM RDB$DATABASE");
    query.Open();
    std::fprintf(stderr, "consulta: %s\n", query.Fields(0).AsString().c_str());
  } catch (const DbError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Sai(dir, 3);
  }
  // The library mapped into the process, and no other client beside it.
  const std::string maps = test::ReadFile("/proc/self/maps");
  const bool mapped = maps.find(library) != std::string::npos;
  const bool system = maps.find(systemLibrary) != std::string::npos;
  std::fprintf(stderr, "carregada: %s\n", mapped && !system ? library.c_str() : "outra");
  // Once loaded the choice stays.
  std::fprintf(stderr, "outra escolha: %s\n", SetClientLibrary("") ? "aceita" : "recusada");
  Sai(dir, 0);
}

TEST(ClientLibraryTest, TheClientBesideTheProgramIsUsedAndAMissingOneIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  dir.Write(kMarca, "");
  const fs::path system = fs::canonical(
      fs::path(test::FirebirdInstallFolder()).parent_path().parent_path() / kSystemClientLibrary);
  const std::string beside = dir.File(kSystemClientLibrary);
  fs::copy_file(system, beside);
  // The process of the check makes its own folder: its path is not this one.
  EXPECT_EXIT(UseClient(dir, beside, dir.File("a.fdb"), system.string()),
              ::testing::ExitedWithCode(0),
              "consulta: ok\ncarregada: /[^\n]*/libfbclient\\.so\\.2\noutra escolha: recusada");
  EXPECT_EXIT(UseClient(dir, dir.File("nenhuma/libfbclient.so.2"), dir.File("b.fdb")),
              ::testing::ExitedWithCode(3),
              "\\[FireDAC\\]\\[Phys\\]\\[FB\\]Cannot load the client library .*nenhuma");
  // The checks' processes left no folder behind (folders of other users may not be readable).
  for (const fs::directory_entry& e : fs::directory_iterator(fs::temp_directory_path())) {
    std::error_code ilegivel;
    if (e.path() != dir.Path() && e.path().filename().string().starts_with("orv_test.")) {
      EXPECT_FALSE(fs::exists(e.path() / kMarca, ilegivel)) << e.path();
    }
  }
}

}  // namespace
}  // namespace orv::db
