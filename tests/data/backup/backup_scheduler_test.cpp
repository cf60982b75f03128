// The backup scheduler with a clock of the test: the hour list, the schedule, the archive and its
// copy, failures; and one real backup through a Firebird server of the test.

#include "data/backup/backup_scheduler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/settings/connection_params.h"
#include "dfe/time/date_time.h"
#include "platform/db/query.h"
#include "tests/platform/db/db_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// What this test program flushed, in order: the path of each descriptor given to fsync (a file,
// or a folder whose entries are made durable).
std::mutex sincronizacoesMutex;
std::vector<std::string> sincronizacoes;

}  // namespace

// Every fsync of the program passes here on its way to the system.
extern "C" int fsync(int fd) {
  char alvo[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (const ssize_t n = ::readlink(link.c_str(), alvo, sizeof alvo - 1); n > 0) {
    const std::lock_guard<std::mutex> lock(sincronizacoesMutex);
    sincronizacoes.emplace_back(alvo, static_cast<std::size_t>(n));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> Sincronizacoes() {
  const std::lock_guard<std::mutex> lock(sincronizacoesMutex);
  return sincronizacoes;
}

// The folder was flushed after a file of the name's temporaries (`nome` + ".tmp...") was: the
// rename that put the file in place survives a power cut.
bool PastaSincronizadaDepois(const std::vector<std::string>& feitas, const std::string& pasta,
                             const std::string& nome) {
  const std::string real = fs::canonical(pasta).string();
  const auto arquivo = std::ranges::find_if(
      feitas, [&](const std::string& p) { return p.rfind(real + "/" + nome + ".tmp", 0) == 0; });
  return arquivo != feitas.end() && std::find(arquivo, feitas.end(), real) != feitas.end();
}

// Wednesday (weekday 4).
TDateTime Quarta(int hour, int minute, int second = 0) {
  return EncodeDateTime(2026, 3, 18, hour, minute, second);
}
TDateTime Quinta(int hour, int minute, int second = 0) {
  return EncodeDateTime(2026, 3, 19, hour, minute, second);
}

// Names of the files in the folder, sorted.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// "name|method|content" of each entry of the archive, as Python's zipfile reads it.
std::string ZipEntries(const std::string& zip) {
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    head = f'{i.filename}|{i.compress_type}|'.encode()\n"
      "    sys.stdout.buffer.write(head + z.read(i) + b'\\n')\n";
  return test::ProgramOutput(test::PythonCommand({"-c", script, zip}));
}

TEST(BackupHoursTest, HourLinesAreReadAsTheClockWritesThem) {
  const struct {
    const char* line;
    const char* hhmm;  // nullptr: not an hour
    int seconds;
  } cases[] = {
      {"12:00", "12:00", 43200}, {" 09:05\t", "09:05", 32700}, {"9:05", "09:05", 32700},
      {"00:00", "00:00", 0},     {"23:59:30", "23:59", 86370}, {"24:00", nullptr, 0},
      {"12:60", nullptr, 0},     {"12:5", nullptr, 0},         {"1200", nullptr, 0},
      {"", nullptr, 0},          {"ab:cd", nullptr, 0},        {"12:00x", nullptr, 0},
      {"123:00", nullptr, 0},    {"12:00:", nullptr, 0},       {"-1:00", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<HoraBackup> hora = LeHoraBackup(c.line);
    ASSERT_EQ(hora.has_value(), c.hhmm != nullptr);
    if (!hora) continue;
    EXPECT_EQ(hora->HHMM(), c.hhmm);
    EXPECT_EQ(hora->segundos, c.seconds);
  }
}

TEST(BackupHoursTest, HourFileLinesAreCutToTenCharactersAndWrittenBack) {
  TempDir dir;
  const std::string path = dir.File(kArquivoHorasBackup);
  EXPECT_FALSE(LeArquivoHorasBackup(path).has_value());
  dir.Write(kArquivoHorasBackup, "12:00\r\n18:00   comentário\n\n 7:30");
  const std::vector<std::string> expected = {"12:00", "18:00   co", "", " 7:30"};
  EXPECT_EQ(LeArquivoHorasBackup(path).value(), expected);

  GravaArquivoHorasBackup(path, {"08:00", "20:30"});
  EXPECT_EQ(dir.Read(kArquivoHorasBackup), "08:00\r\n20:30\r\n");

  dir.Write(kArquivoHorasBackup, std::string(kMaxArquivoHorasBackup + 1, '1'));
  EXPECT_THROW(LeArquivoHorasBackup(path), std::runtime_error);
}

// A program folder with the settings and hour files, a scheduler on a clock of the test and a
// backup that writes a small file.
class SchedulerFixture : public ::testing::Test {
 protected:
  SchedulerFixture() {
    dir.Write("vornconfig.ini", "[BACKUP]\r\nFAZBACKUP=1\r\nCAMINHO=" + copias + "\r\n");
    fs::create_directory(copias);
  }

  BackupScheduler& Scheduler() {
    if (!scheduler) {
      BackupScheduler::Environment env;
      env.programFolder = dir.Folder();
      env.clock = &clock;
      env.memo = [this](const std::string& line) {
        memo.push_back(line);
        if (memoAction) memoAction(line);
      };
      env.parada = parada;
      if (messageBox) {
        env.showMessage = [this](const std::string& text) { messages.push_back(text); };
      }
      env.mainConnection = mainConnection;
      env.backup = [this](const db::ConnectionParams&, const std::string& file,
                          const db::ProgressCallback& progress) {
        const std::string name = fs::path(file).filename().string();
        backups.push_back(name);
        if (backupAction) return backupAction(file);
        progress("Backup de teste iniciado");
        test::WriteFile(file, "conteúdo de " + name);
      };
      scheduler = std::make_unique<BackupScheduler>(std::move(env));
    }
    return *scheduler;
  }

  // The main window's showing: settings and hour list.
  void Show(TDateTime at) {
    clock.Set(at);
    Scheduler().ConfiguraBackUp();
    Scheduler().LeBackup();
  }
  void Tick(TDateTime at) {
    clock.Set(at);
    Scheduler().MonitoraBackup();
  }
  std::string Archive(const std::string& name) const { return dir.Read("Backup/" + name); }

  TempDir dir;
  const std::string copias = dir.File("Copias");
  FixedClock clock{Quarta(8, 0)};
  std::vector<std::string> memo, messages, backups;
  std::function<void(const std::string& file)> backupAction;
  std::function<void(const std::string& line)> memoAction;
  Parada* parada = nullptr;
  db::Connection* mainConnection = nullptr;
  bool messageBox = true;  // false: the program's set-up, without a message box
  std::unique_ptr<BackupScheduler> scheduler;
};

struct Step {
  bool show;  // the main window shows (else a tick)
  TDateTime at;
  std::vector<std::string> backups;  // made at this step
};

TEST_F(SchedulerFixture, HoursAreServedOnceADayWithinTwentyMinutes) {
  const struct {
    const char* name;
    const char* hours;
    std::vector<Step> steps;
  } cases[] = {
      {"started ten minutes late",
       "12:00\r\n18:00\r\n",
       {{true, Quarta(12, 10), {}},
        {false, Quarta(12, 10), {"12004.fbk"}},
        {false, Quarta(12, 10, 6), {}},
        {false, Quarta(17, 59, 59), {}},
        {false, Quarta(18, 0, 30), {}},  // not earlier than the current minute yet
        {false, Quarta(18, 1), {"18004.fbk"}},
        {false, Quarta(18, 2), {}}}},
      {"started an hour late: back after midnight",
       "12:00\r\n18:00\r\n",
       {{true, Quarta(13, 0), {}},
        {false, Quarta(13, 0), {}},
        {false, Quarta(18, 5), {"18004.fbk"}},
        {false, Quarta(23, 59), {}},
        {false, Quinta(0, 1), {}},
        {false, Quinta(12, 1), {"12005.fbk"}},
        {false, Quinta(18, 19, 59), {"18005.fbk"}}}},
      {"twenty minutes late is too late",
       "12:00\r\n",
       {{true, Quarta(12, 20), {}}, {false, Quarta(12, 20), {}}, {false, Quarta(12, 25), {}}}},
      {"shown again after the hour ran",
       "12:00\r\n",
       {{true, Quarta(11, 0), {}},
        {false, Quarta(12, 1), {"12004.fbk"}},
        {true, Quarta(12, 5), {}},
        {false, Quarta(12, 5), {}},
        {false, Quarta(12, 25), {}}}},
      {"an hour in the first quarter after midnight",
       "00:05\r\n12:00\r\n",
       {{true, Quarta(0, 0), {}},
        {false, Quarta(0, 0, 6), {}},
        {false, Quarta(0, 6), {"00054.fbk"}},
        {false, Quarta(0, 6, 6), {}},
        {false, Quarta(0, 14, 59), {}},
        {false, Quarta(0, 16), {}},
        {false, Quinta(0, 5, 30), {}},
        {false, Quinta(0, 7), {"00055.fbk"}},
        {false, Quinta(0, 8), {}}}},
      {"lines that are no hour are skipped",
       "12:00\r\n25:00\r\nmeio-dia\r\n\r\n18:00\r\n",
       {{true, Quarta(8, 0), {}},
        {false, Quarta(12, 1), {"12004.fbk"}},
        {false, Quarta(18, 1), {"18004.fbk"}}}},
      {"seconds in the line",
       "12:00:30\r\n",
       {{true, Quarta(8, 0), {}},
        {false, Quarta(12, 0, 40), {}},
        {false, Quarta(12, 1), {"1200304.fbk"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write(kArquivoHorasBackup, c.hours);
    scheduler.reset();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      backups.clear();
      if (c.steps[i].show)
        Show(c.steps[i].at);
      else
        Tick(c.steps[i].at);
      EXPECT_EQ(backups, c.steps[i].backups);
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
  }
}

TEST_F(SchedulerFixture, TheHourListGoesToTheMemoAtEachReload) {
  // No hour file: no list, no memo line.
  Show(Quarta(8, 0));
  Tick(Quarta(0, 1));
  EXPECT_TRUE(memo.empty());
  EXPECT_TRUE(Scheduler().Horas().empty());

  dir.Write(kArquivoHorasBackup, "12:00\r\n25:00\r\n 18:00\r\n");
  Show(Quarta(8, 0));
  const std::vector<std::string> listed = {
      "Backup(s) progamado(s) para:", "12:00", "18:00",
      "Horário de backup inválido ignorado: \"25:00\" (use HH:MM)"};
  EXPECT_EQ(memo, listed);
  ASSERT_EQ(Scheduler().Horas().size(), 2u);

  // Each tick of the first quarter hour lists them again; later ticks do not.
  memo.clear();
  Tick(Quinta(0, 0));
  Tick(Quinta(0, 14, 59));
  Tick(Quinta(0, 15));
  std::vector<std::string> twice = listed;
  twice.insert(twice.end(), listed.begin(), listed.end());
  EXPECT_EQ(memo, twice);

  // A missing file keeps the list.
  fs::remove(dir.File(kArquivoHorasBackup));
  Show(Quinta(8, 0));
  EXPECT_EQ(Scheduler().Horas().size(), 2u);
}

TEST_F(SchedulerFixture, ArchiveHoldsOneDeflatedEntryAndItsCopyReplacesLastWeeks) {
  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  test::WriteFile(copias + "/12004.zip", "cópia da semana passada");
  test::WriteFile(copias + "/18004.zip", "outra hora");
  Show(Quarta(11, 0));
  Tick(Quarta(12, 3));
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(ZipEntries(dir.File("Backup/12004.zip")), "12004.fbk|8|conteúdo de 12004.fbk\n");
  EXPECT_EQ(Files(dir.File("Backup")), std::vector<std::string>{"12004.zip"});
  EXPECT_EQ(test::ReadFile(copias + "/12004.zip"), Archive("12004.zip"));
  EXPECT_EQ(test::ReadFile(copias + "/18004.zip"), "outra hora");
  EXPECT_EQ(Files(copias), (std::vector<std::string>{"12004.zip", "18004.zip"}));
  const std::vector<std::string> lines = {
      "Backup(s) progamado(s) para:", "12:00", "Backup de teste iniciado",
      "Compactando arquivo: " + dir.File("Backup/12004.fbk"), "Arquivo criado com sucesso."};
  EXPECT_EQ(memo, lines);
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("Backup/12004.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A copy folder given with its separator, and one that is the archive's own folder.
  for (const std::string& folder : {copias + "/", dir.File("Backup/"), std::string()}) {
    SCOPED_TRACE(folder);
    dir.Write("vornconfig.ini", "[BACKUP]\r\nFAZBACKUP=1\r\nCAMINHO=" + folder + "\r\n");
    fs::remove(copias + "/12004.zip");
    memo.clear();
    Scheduler().CriaBackup(*LeHoraBackup("12:00"));
    EXPECT_EQ(ZipEntries(dir.File("Backup/12004.zip")), "12004.fbk|8|conteúdo de 12004.fbk\n");
    EXPECT_EQ(fs::exists(copias + "/12004.zip"), folder == copias + "/");
    EXPECT_EQ(memo.back(), "Arquivo criado com sucesso.");
  }
  EXPECT_TRUE(messages.empty());
}

// The entry carries the backup file's modification time (local date fields).
// When the archive is said done, it and its folder were flushed: the archive survives a power
// cut from then on; so does its copy.
TEST_F(SchedulerFixture, AnArchiveSaidDoneAndItsCopyAreFlushedWithTheirFolders) {
  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  bool dito = false;
  memoAction = [&](const std::string& line) {
    if (line != "Arquivo criado com sucesso.") return;
    dito = true;
    EXPECT_TRUE(PastaSincronizadaDepois(Sincronizacoes(), dir.File("Backup"), "12004.zip"))
        << ::testing::PrintToString(Sincronizacoes());
  };
  Show(Quarta(11, 0));
  Tick(Quarta(12, 3));
  EXPECT_TRUE(dito) << ::testing::PrintToString(memo);
  EXPECT_TRUE(PastaSincronizadaDepois(Sincronizacoes(), copias, "12004.zip"))
      << ::testing::PrintToString(Sincronizacoes());
}

TEST_F(SchedulerFixture, TheEntryCarriesTheBackupFilesTime) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 18;
  tm.tm_hour = 12;
  tm.tm_min = 2;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  const std::time_t moment = std::mktime(&tm);
  backupAction = [moment](const std::string& file) {
    test::WriteFile(file, "conteúdo");
    const timespec times[2] = {{moment, 0}, {moment, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  Scheduler().CriaBackup(*LeHoraBackup("12:00"));
  ASSERT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(test::ProgramOutput(test::PythonCommand(
                {"-c",
                 "import sys, zipfile\n"
                 "print(*(i.date_time for i in zipfile.ZipFile(sys.argv[1]).infolist()))\n",
                 dir.File("Backup/12004.zip")})),
            "(2026, 3, 18, 12, 2, 30)\n");
}

TEST_F(SchedulerFixture, FailuresKeepLastWeeksArchiveAndCopyAndAreReported) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> backup;
    const char* message;  // start of the message box text
  } cases[] = {
      {"the service fails",
       [](const std::string&) {
         throw std::runtime_error("[FireDAC][Phys][FB]unavailable database");
       },
       "[FireDAC][Phys][FB]unavailable database"},
      {"no file", [](const std::string&) {}, "O backup não gerou o arquivo "},
      {"an empty file", [](const std::string& file) { test::WriteFile(file, ""); },
       "O backup gerou o arquivo vazio "},
  };
  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  fs::create_directory(dir.File("Backup"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("Backup/12004.zip", "arquivo da semana passada");
    test::WriteFile(copias + "/12004.zip", "cópia da semana passada");
    messages.clear();
    backupAction = c.backup;
    Scheduler().CriaBackup(*LeHoraBackup("12:00"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
    EXPECT_EQ(Archive("12004.zip"), "arquivo da semana passada");
    EXPECT_EQ(test::ReadFile(copias + "/12004.zip"), "cópia da semana passada");
    EXPECT_EQ(Files(dir.File("Backup")), std::vector<std::string>{"12004.zip"});
    EXPECT_EQ(Files(copias), std::vector<std::string>{"12004.zip"});
  }
}

TEST_F(SchedulerFixture, WithoutAMessageBoxAFailedBackupIsWrittenInTheMemo) {
  messageBox = false;
  backupAction = [](const std::string&) {
    throw std::runtime_error("[FireDAC][Phys][FB]unavailable database");
  };
  Scheduler().CriaBackup(*LeHoraBackup("12:00"));
  EXPECT_TRUE(messages.empty());
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(memo.back(), "[FireDAC][Phys][FB]unavailable database");
  EXPECT_FALSE(fs::exists(dir.File("Backup/12004.zip")));
}

TEST_F(SchedulerFixture, AFailedCopyIsWrittenInTheMemo) {
  dir.Write("vornconfig.ini", "[BACKUP]\r\nFAZBACKUP=1\r\nCAMINHO=" + dir.File("Sumiu") + "\r\n");
  Scheduler().CriaBackup(*LeHoraBackup("12:00"));
  EXPECT_TRUE(messages.empty());
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(
      memo.back().rfind("Erro ao copiar o backup para " + dir.File("Sumiu/12004.zip") + ": ", 0),
      0u)
      << memo.back();
  EXPECT_EQ(ZipEntries(dir.File("Backup/12004.zip")), "12004.fbk|8|conteúdo de 12004.fbk\n");
}

// The program's stop at each step after the service's stream: what the step was writing goes,
// last week's files stay, and the memo says the backup was cut short.
TEST_F(SchedulerFixture, AStopKeepsLastWeeksFilesAndLeavesNoPartialOne) {
  const struct {
    const char* memoLine;  // the stop is asked for when the memo receives it
    bool newArchive;       // the archive was complete before the stop
  } cases[] = {
      {"Compactando arquivo: ", false},
      {"Arquivo criado com sucesso.", true},
  };
  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  fs::create_directory(dir.File("Backup"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memoLine);
    dir.Write("Backup/12004.zip", "arquivo da semana passada");
    test::WriteFile(copias + "/12004.zip", "cópia da semana passada");
    Parada stop;
    parada = &stop;
    scheduler.reset();
    memo.clear();
    // Enough for several blocks of compression and of copying.
    backupAction = [](const std::string& file) {
      std::string content(8u << 20, 'x');
      for (std::size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>(i % 251);
      test::WriteFile(file, content);
    };
    memoAction = [&](const std::string& line) {
      if (line.rfind(c.memoLine, 0) == 0) stop.Pede();
    };
    Scheduler().CriaBackup(*LeHoraBackup("12:00"));
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.back(),
              "Backup interrompido pelo encerramento do programa; os arquivos anteriores foram "
              "mantidos.");
    EXPECT_EQ(stop.Abandonadas(), 1u);
    EXPECT_EQ(Archive("12004.zip") == "arquivo da semana passada", !c.newArchive);
    EXPECT_TRUE(test::ReadFile(copias + "/12004.zip") == "cópia da semana passada");
    EXPECT_EQ(Files(dir.File("Backup")), std::vector<std::string>{"12004.zip"});
    EXPECT_EQ(Files(copias), std::vector<std::string>{"12004.zip"});
  }
  parada = nullptr;
  scheduler.reset();
}

TEST_F(SchedulerFixture, SwitchedOffBackupsOnlyTakeTheHourOffTheList) {
  for (const char* settings : {"[BACKUP]\r\nFAZBACKUP=0\r\n", "[BACKUP]\r\nCAMINHO=/tmp\r\n"}) {
    SCOPED_TRACE(settings);
    dir.Write("vornconfig.ini", settings);
    dir.Write(kArquivoHorasBackup, "12:00\r\n");
    scheduler.reset();
    Show(Quarta(11, 0));
    Tick(Quarta(12, 1));
    EXPECT_TRUE(Scheduler().Horas().empty());
    EXPECT_TRUE(backups.empty());
    EXPECT_FALSE(fs::exists(dir.File("Backup")));
  }
}

TEST_F(SchedulerFixture, TheMainConnectionIsDisconnectedDuringTheBackupAndBackAfterwards) {
  TempDir dbDir;
  db::ConnectionParams params;
  params.database = dbDir.File("principal.fdb");
  params.userName = "SYSDBA";
  db::CreateDatabase(params);
  db::Connection connection(params);
  mainConnection = &connection;
  for (const bool fails : {false, true}) {
    for (const bool connected : {true, false}) {
      SCOPED_TRACE(std::string(fails ? "failing" : "working") +
                   (connected ? ", connected" : ", disconnected"));
      if (connected)
        connection.Open();
      else
        connection.Close();
      messages.clear();
      bool connectedDuring = true;
      backupAction = [&](const std::string& file) {
        connectedDuring = connection.Connected();
        if (fails) throw std::runtime_error("falhou");
        test::WriteFile(file, "ok");
      };
      Scheduler().CriaBackup(*LeHoraBackup("12:00"));
      EXPECT_FALSE(connectedDuring);
      EXPECT_EQ(connection.Connected(), connected);
      EXPECT_EQ(messages.size(), fails ? 1u : 0u);
    }
  }
}

std::vector<std::string> Rows(const db::ConnectionParams& params) {
  db::Connection connection(params);
  db::Query q(connection);
  q.SetSql("SELECT ID, NOME FROM CLIENTE ORDER BY ID");
  q.Open();
  std::vector<std::string> rows;
  for (; !q.Eof(); q.Next())
    rows.push_back(q.FieldByName("ID").AsString() + "|" + q.FieldByName("NOME").AsString());
  return rows;
}

TEST(BackupServerTest, ArchiveRestoresWithGbakAndAFailureKeepsTheArchiveAndItsCopy) {
  test::TestDatabases dbs(test::Backend::kServer);
  const test::FirebirdServer& server = *dbs.Server();
  const db::ConnectionParams params = dbs.Create(
      "empresa.fdb", "CREATE TABLE CLIENTE (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60));");
  {
    db::Connection connection(params);
    db::Query insert(connection);
    insert.SetSql("INSERT INTO CLIENTE VALUES (:ID, :NOME)");
    for (int i = 1; i <= 500; ++i) {
      insert.ParamByName("ID").SetInteger(i);
      insert.ParamByName("NOME").SetString("Cliente nº " + std::to_string(i) + " São João");
      insert.Execute();
    }
  }
  TempDir dir;
  const std::string copias = dir.File("Copias");
  fs::create_directory(copias);
  auto settings = [&](const std::string& password) {
    dir.Write("vornconfig.ini",
              "[BANCO_DADOS]\r\nIP=" + server.Host() + "\r\nCAMINHO=" + params.database +
                  "\r\nUSERBD=" + server.User() + "\r\nPASSBD=" + password +
                  "\r\n[BACKUP]\r\nFAZBACKUP=1\r\n" + "CAMINHO=" + copias + "\r\n");
  };
  settings(server.Password());
  FixedClock clock(Quarta(12, 1));
  std::vector<std::string> memo, messages;
  BackupScheduler::Environment env;
  env.programFolder = dir.Folder();
  env.clock = &clock;
  env.memo = [&](const std::string& line) { memo.push_back(line); };
  env.showMessage = [&](const std::string& text) { messages.push_back(text); };
  BackupScheduler scheduler(env);
  scheduler.ConfiguraBackUp();
  EXPECT_EQ(ParametrosConexao().database, params.database);
  EXPECT_EQ(ParametrosConexao().server, server.Host());
  scheduler.CriaBackup(*LeHoraBackup("12:00"));
  ASSERT_TRUE(messages.empty()) << messages.front();

  const std::string zip = dir.File("Backup/12004.zip");
  const std::string listing = test::ProgramOutput(
      test::PythonCommand({"-c",
                           "import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "for i in z.infolist(): print(i.filename, i.compress_type)\n"
                           "z.extractall(sys.argv[2])\n",
                           zip, dir.File("extraido")}));
  EXPECT_EQ(listing, "12004.fbk 8\n");
  EXPECT_EQ(test::ReadFile(copias + "/12004.zip"), test::ReadFile(zip));
  const std::string restored = dir.File("restaurada.fdb");
  test::ProgramOutput({"gbak", "-c", "-user", "SYSDBA", dir.File("extraido/12004.fbk"), restored});
  db::ConnectionParams copy;
  copy.database = restored;
  copy.userName = "SYSDBA";
  const std::vector<std::string> original = Rows(params);
  ASSERT_EQ(original.size(), 500u);
  EXPECT_EQ(Rows(copy), original);

  // A backup that the server refuses keeps both files byte for byte.
  const std::string archive = test::ReadFile(zip);
  settings("senha-errada");
  scheduler.ConfiguraBackUp();
  scheduler.CriaBackup(*LeHoraBackup("12:00"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("[FireDAC][Phys][FB]"), std::string::npos) << messages[0];
  EXPECT_EQ(test::ReadFile(zip), archive);
  EXPECT_EQ(test::ReadFile(copias + "/12004.zip"), archive);
  EXPECT_EQ(Files(dir.File("Backup")), std::vector<std::string>{"12004.zip"});
  EXPECT_EQ(Files(copias), std::vector<std::string>{"12004.zip"});
}

}  // namespace
}  // namespace orv
