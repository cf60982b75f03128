/*
 * Runs EventLog in temporary folders with a clock set by hand, so that file names and time stamps
 * are predictable. The clock's date picks the day's file in the log folder, and each write appends
 * one line there. The tests cover the exact bytes, appending to an existing file, line breaks and
 * overlong texts, and failures that must not reach the caller.
 */
#include "data/routines/event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "dfe/time/date_time.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Returns a set because directory order is unspecified. The iterator throws when the folder is
// missing, so a successful call also proves that it exists.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(EventLogTest, DayFilesMatchExpectedBytes) {
  test::TempDir dir;
  FixedClock clock(EncodeDateTime(2026, 3, 15, 9, 5, 7));
  const EventLog log(dir.Folder() + "programa", clock);
  EXPECT_EQ(log.Folder(), dir.Folder() + "programa/log");

  log.Write("ERRO", "Falha ao conectar", "timeout");
  // The log already exists when the clock moves, so it has to read the time at each write and the
  // clock must outlive it.
  clock.Set(EncodeDateTime(2026, 3, 15, 14, 30, 0, 400));
  log.Write("", "", "");
  log.Write("Atenção", "linha 1\r\nlinha 2", "ação");
  clock.Set(EncodeDate(2026, 3, 16));  // exactly midnight: the date alone
  log.Write("INFO", "depois da meia-noite", "");

  const std::string folder = dir.Folder() + "programa/log";
  EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"15032026.orvalia", "16032026.orvalia"}));
  for (const char* name : {"15032026.orvalia", "16032026.orvalia"}) {
    EXPECT_EQ(test::ReadFile(folder + "/" + name),
              test::ReadFile(std::string(ORV_TEST_DATA_DIR) + "/event_log/" + name))
        << name;
  }
}

TEST(EventLogTest, AppendsToTheFileOfTheDay) {
  test::TempDir dir;
  FixedClock clock(EncodeDateTime(2026, 1, 2, 8, 0, 0));
  const EventLog log(dir.Folder(), clock);
  const std::string file = log.FileName(clock.Now());
  EXPECT_EQ(file, dir.Folder() + "log/02012026.orvalia");
  fs::create_directories(dir.Folder() + "log");
  test::WriteFile(file, "linha anterior\r\n");
  log.Write("A", "b", "c");
  EXPECT_EQ(test::ReadFile(file),
            "linha anterior\r\n| evento: 02/01/2026 08:00:00 tipo: A descricao: b erro: c |\r\n");
}

// A reply in an error text once forged whole lines and wrote 31 MiB a line; the file was 0644.
TEST(EventLogTest, EachWriteIsOneBoundedOwnerOnlyLine) {
  test::TempDir dir;
  FixedClock clock(EncodeDateTime(2026, 1, 2, 8, 0, 0));
  const EventLog log(dir.Folder(), clock);
  const std::string forjada = "x\r\n| evento: 01/01/2026 00:00:01 tipo: FALSO descricao: y\nz\rw";
  // The text has 5000 + 2 + 3 = 5005 bytes. The line keeps the first 4000 and states the original
  // length. In the other text each line break, be it CR LF, LF or CR, becomes " | ".
  const std::string enorme = std::string(5000, 'r') + "\r\nfim";
  log.Write("A", forjada, enorme);

  const std::string text = test::ReadFile(log.FileName(clock.Now()));
  const std::string esperado = "| evento: 02/01/2026 08:00:00 tipo: A descricao: x | | evento: "
                               "01/01/2026 00:00:01 tipo: FALSO descricao: y | z | w erro: " +
                               std::string(4000, 'r') + "... (5005 bytes) |\r\n";
  EXPECT_EQ(text, esperado);
  // The mask keeps the permission bits only; 0600 lets just the owner read and write.
  struct stat info {};
  ASSERT_EQ(::stat(log.FileName(clock.Now()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(EventLogTest, FailuresAreSilent) {
  test::TempDir dir;
  FixedClock clock(EncodeDateTime(2026, 1, 2, 8, 0, 0));
  // The base folder cannot be created: a file stands in its way.
  test::WriteFile(dir.File("arquivo"), "x");
  EXPECT_NO_THROW(EventLog(dir.File("arquivo") + "/sub", clock).Write("A", "b", "c"));
  // The day's file cannot be opened: a folder has its name.
  const EventLog log(dir.Folder() + "base", clock);
  // Creates a folder under the very name of the day's file, so opening it for writing has to fail.
  fs::create_directories(log.FileName(clock.Now()));
  EXPECT_NO_THROW(log.Write("A", "b", "c"));
  EXPECT_TRUE(fs::is_directory(log.FileName(clock.Now())));
  // A date the formatter refuses loses the line without raising.
  FixedClock badClock(-700000);
  EXPECT_NO_THROW(EventLog(dir.Folder() + "outra", badClock).Write("A", "b", "c"));
  // The folder exists but is empty: it was created before the date failed to format.
  EXPECT_EQ(FilesIn(dir.Folder() + "outra/log").size(), 0u);
}

}  // namespace
}  // namespace orv
