/*
 * Runs backups against a real server and checks both outcomes: a finished backup restores to the
 * same rows, and a failed or stopped one leaves the earlier file as it was. Each test keeps the
 * backup in a local temporary folder apart from the databases, with an old copy already in place,
 * so replacement and preservation can both be seen. The folder is then searched for partial files.
 */
#include "platform/db/backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "platform/parada.h"
#include "tests/platform/db/db_fixture.h"
#include "tests/support/child_process.h"

namespace orv::db {
namespace {

using test::Backend;
using test::TestDatabases;

// Opens a connection of its own and joins each row's fields with bars, so two databases can be
// compared as lists of text. The order by ID makes the comparison independent of how the rows are
// stored.
std::vector<std::string> Rows(const ConnectionParams& params) {
  Connection connection(params);
  Query q(connection);
  q.SetSql("SELECT ID, NOME, VALOR, OBS FROM ITEM ORDER BY ID");
  q.Open();
  std::vector<std::string> rows;
  for (; !q.Eof(); q.Next())
    rows.push_back(q.FieldByName("ID").AsString() + "|" + q.FieldByName("NOME").AsString() + "|" +
                   q.FieldByName("VALOR").AsString() + "|" + q.FieldByName("OBS").AsString());
  return rows;
}

TEST(BackupTest, ServiceBackupStreamsToThisProgramAndRestoresWithGbak) {
  TestDatabases dbs(Backend::kServer);
  ConnectionParams params = dbs.Create(
      "origem.fdb",
      "CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40), VALOR NUMERIC(15,4), "
      "OBS BLOB SUB_TYPE TEXT);");
  {
    // The inner block closes the query and the connection before the backup starts.
    Connection connection(params);
    Query insert(connection);
    insert.SetSql("INSERT INTO ITEM VALUES (:ID, :NOME, :VALOR, :OBS)");
    for (int i = 1; i <= 2000; ++i) {
      insert.ParamByName("ID").SetInteger(i);
      insert.ParamByName("NOME").SetString("Item nº " + std::to_string(i) + " ção");
      // The value is a count of ten-thousandths: row 1 stores 1.2345 and row 2000 stores
      // 2469.0000, which exercises all four decimal places.
      insert.ParamByName("VALOR").SetDecimal({i * 12345LL, 4});
      // Lengths run from 0 to 49, so every fiftieth row carries an empty text through the backup.
      insert.ParamByName("OBS").SetString(std::string(static_cast<std::size_t>(i % 50), 'z'));
      insert.Execute();
    }
  }
  test::TempDir local;
  const std::string file = local.File("copia.fbk");
  test::WriteFile(file, "cópia antiga");
  std::vector<std::string> progress;
  BackupDatabase(params, file, [&](const std::string& line) { progress.push_back(line); });
  // At least two lines, so that the first and the last checked below are different ones.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), "Backup de " + params.database + " iniciado");
  EXPECT_EQ(progress.back().rfind("Backup concluído: ", 0), 0u);
  EXPECT_GT(std::filesystem::file_size(file), 10000u);
  for (const auto& entry : std::filesystem::directory_iterator(local.Path()))
    EXPECT_EQ(entry.path().filename(), "copia.fbk");  // no temporary file left

  const std::string restored = local.File("restaurada.fdb");
  // The first restore uses the gbak program and not this code's own helper, so an error shared by
  // backup and restore could not hide itself.
  test::ProgramOutput({"gbak", "-c", "-user", "SYSDBA", file, restored});
  ConnectionParams copy;
  copy.database = restored;
  copy.userName = "SYSDBA";
  std::vector<std::string> original = Rows(params);
  // Checked before comparing, or two empty lists would count as a good restore.
  ASSERT_EQ(original.size(), 2000u);
  EXPECT_EQ(Rows(copy), original);

  // The restore helper puts the same rows into a new database through the service.
  const std::string onServer = dbs.Server()->File("servidor.fbk");
  std::filesystem::copy_file(file, onServer);
  ConnectionParams target = dbs.Params("restaurada-servico.fdb");
  std::vector<std::string> lines;
  RestoreDatabase(target, onServer, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(Rows(target), original);
}

TEST(BackupTest, FailedBackupLeavesThePreviousFile) {
  TestDatabases dbs(Backend::kServer);
  test::TempDir local;
  const std::string file = local.Write("copia.fbk", "cópia antiga");
  // Params only fills in the connection details. The database is not created, so the backup has
  // nothing to open.
  ConnectionParams missing = dbs.Params("nao-existe.fdb");
  try {
    BackupDatabase(missing, file);
    FAIL() << "backup of a missing database";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("[FireDAC][Phys][FB]", 0), 0u) << e.what();
  }
  EXPECT_EQ(local.Read("copia.fbk"), "cópia antiga");
  // Counting the entries shows that no partial file stayed beside the old copy.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(local.Path()))
    ++files;
  EXPECT_EQ(files, 1u);
}

// The stop asked for while the service streams: the backup ends at once with Interrompido, the
// partial file goes and the previous backup stays.
TEST(BackupTest, AStopDuringTheStreamLeavesThePreviousFile) {
  TestDatabases dbs(Backend::kServer);
  ConnectionParams params = dbs.Create(
      "origem.fdb", "CREATE TABLE ITEM (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(40));");
  test::TempDir local;
  const std::string file = local.Write("copia.fbk", "cópia antiga");
  Parada parada;
  // The progress callback asks for the stop, so it comes from inside the running backup at the
  // first line reported, with no timing to rely on.
  EXPECT_THROW(BackupDatabase(
                   params, file, [&](const std::string&) { parada.Pede(); }, &parada),
               Interrompido);
  // The stop must have cut short exactly one piece of work. Zero would mean that the exception
  // came without anything being abandoned.
  EXPECT_EQ(parada.Abandonadas(), 1u);
  EXPECT_EQ(local.Read("copia.fbk"), "cópia antiga");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(local.Path()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"copia.fbk"});

  // The service is free again: a backup without a stop completes.
  BackupDatabase(params, file);
  // The old copy is only a few bytes long, so this size can only come from a new backup.
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace
}  // namespace orv::db
