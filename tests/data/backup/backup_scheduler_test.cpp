// The backup scheduler with a clock of the test: the hour list, the schedule, the archive and its
// copy, failures; and one real backup through a Firebird server of the test.

#include "data/backup/backup_scheduler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "data/settings/connection_params.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "platform/db/query.h"
#include "tests/platform/db/db_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmpfs.h"

namespace {

// What this test program flushed, in order: the path of each descriptor given to fsync (a file,
// or a folder whose entries are made durable).
std::mutex sincronizacoesMutex;
// Guarded by sincronizacoesMutex. It is never cleared, so it also holds what earlier tests
// flushed, and a search has to match on the paths of its own test's folder.
std::vector<std::string> sincronizacoes;

}  // namespace

// Every fsync of the program passes here on its way to the system.
extern "C" int fsync(int fd) {
  // readlink adds no terminating zero, so the path is taken by its returned length.
  char alvo[4096];
  // The link gives the name the file has at this moment. A file flushed before its rename is
  // therefore recorded under its temporary name, which is what PastaSincronizadaDepois looks for.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // A descriptor whose link cannot be read is left out of the list but is still flushed below.
  if (const ssize_t n = ::readlink(link.c_str(), alvo, sizeof alvo - 1); n > 0) {
    const std::lock_guard<std::mutex> lock(sincronizacoesMutex);
    sincronizacoes.emplace_back(alvo, static_cast<std::size_t>(n));
  }
  // Goes straight to the kernel: a call to fsync here would enter this same function again without
  // end. The result and errno reach the caller as the system set them.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Returns a copy made under the lock, so a test can search it while other threads go on flushing.
std::vector<std::string> Sincronizacoes() {
  const std::lock_guard<std::mutex> lock(sincronizacoesMutex);
  return sincronizacoes;
}

// The folder was flushed after a file of the name's temporaries (`nome` + ".tmp...") was: the
// rename that put the file in place survives a power cut.
bool PastaSincronizadaDepois(const std::vector<std::string>& feitas, const std::string& pasta,
                             const std::string& nome) {
  // The recorded paths have their symbolic links resolved, so the folder must be resolved too or
  // nothing would match. The folder has to exist, since canonical throws otherwise.
  const std::string real = fs::canonical(pasta).string();
  // rfind from position 0 compares the beginning of the path only. For 12004.zip it accepts any
  // path that starts with the folder followed by "/12004.zip.tmp".
  const auto arquivo = std::ranges::find_if(
      feitas, [&](const std::string& p) { return p.rfind(real + "/" + nome + ".tmp", 0) == 0; });
  // The second search starts at the file found, so a flush of the folder that came earlier does
  // not count.
  return arquivo != feitas.end() && std::find(arquivo, feitas.end(), real) != feitas.end();
}

// Wednesday (weekday 4).
TDateTime Quarta(int hour, int minute, int second = 0) {
  return EncodeDateTime(2026, 3, 18, hour, minute, second);
}
// The day after Quarta, weekday 5: its 12:00 backup is named 12005 where Wednesday's is 12004.
TDateTime Quinta(int hour, int minute, int second = 0) {
  return EncodeDateTime(2026, 3, 19, hour, minute, second);
}

// Names of the files in the folder, sorted.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  // With the error code a missing folder gives an empty list instead of an exception, so a check
  // can expect no files without creating the folder first.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting lets the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// "name|method|content" of each entry of the archive, as Python's zipfile reads it.
std::string ZipEntries(const std::string& zip) {
  // Reading with another zip implementation checks the archive independently of the code that
  // wrote it, and read() also verifies each entry's CRC. Bytes are written to stdout directly so
  // that the accented content does not depend on Python's output encoding.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    head = f'{i.filename}|{i.compress_type}|'.encode()\n"
      "    sys.stdout.buffer.write(head + z.read(i) + b'\\n')\n";
  return test::ProgramOutput(test::PythonCommand({"-c", script, zip}));
}

// Surrounding blanks and a one-digit hour are accepted and seconds are optional, but minutes need
// two digits and nothing may follow the time.
TEST(BackupHoursTest, HourLinesAreReadAsTheClockWritesThem) {
  // The seconds count from midnight: 9:05 is 9 * 3600 + 5 * 60 = 32700. HHMM() drops the seconds
  // of the line, so 23:59:30 shows as 23:59 while segundos keeps 86370.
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

// The reader returns raw lines and judges no hour: blank lines stay as empty strings, the leading
// space of " 7:30" is kept, and the last line counts without a line end. "18:00   comentário" is
// cut after five characters of time, three blanks and "co". A missing file gives no value, which
// differs from an empty list.
TEST(BackupHoursTest, HourFileLinesAreCutToTenCharactersAndWrittenBack) {
  TempDir dir;
  const std::string path = dir.File(kArquivoHorasBackup);
  EXPECT_FALSE(LeArquivoHorasBackup(path).has_value());
  dir.Write(kArquivoHorasBackup, "12:00\r\n18:00   comentário\n\n 7:30");
  const std::vector<std::string> expected = {"12:00", "18:00   co", "", " 7:30"};
  EXPECT_EQ(LeArquivoHorasBackup(path).value(), expected);

  GravaArquivoHorasBackup(path, {"08:00", "20:30"});
  EXPECT_EQ(dir.Read(kArquivoHorasBackup), "08:00\r\n20:30\r\n");

  // One byte over the limit is enough for the file to be refused with an exception instead of
  // being read in part.
  dir.Write(kArquivoHorasBackup, std::string(kMaxArquivoHorasBackup + 1, '1'));
  EXPECT_THROW(LeArquivoHorasBackup(path), std::runtime_error);
}

// A program folder with the settings and hour files, a scheduler on a clock of the test (UTC-3)
// and a backup that writes a small file; an event log beside it.
class SchedulerFixture : public ::testing::Test {
 protected:
  // Goes into the names of the temporaries. The clean-up test uses the same mark in its file names
  // to stand for this computer, and another one for a different computer.
  static constexpr char kMarca[] = "0123abcd";

  SchedulerFixture() {
    dir.Write("vornconfig.ini", "[BACKUP]\r\nFAZBACKUP=1\r\nCAMINHO=" + copias + "\r\n");
    fs::create_directory(copias);
  }

  // The scheduler is built at the first call, from the fixture's fields as they are then. A test
  // must set messageBox, parada and mainConnection before that call, or reset scheduler
  // afterwards. A reset followed by Show also plays a new start of the program over the same
  // folder.
  BackupScheduler& Scheduler() {
    if (!scheduler) {
      BackupScheduler::Environment env;
      env.programFolder = dir.Folder();
      env.clock = &clock;
      // The line is stored before the hook runs, so a hook that inspects memo finds the line that
      // triggered it.
      env.memo = [this](const std::string& line) {
        memo.push_back(line);
        if (memoAction) memoAction(line);
      };
      env.parada = parada;
      // With no function set, the scheduler has no box to show and its failures are expected in
      // the memo.
      if (messageBox) {
        env.showMessage = [this](const std::string& text) { messages.push_back(text); };
      }
      env.mainConnection = mainConnection;
      env.log = &log;
      env.marca = kMarca;
      // The step is recorded before the hook runs, so inside the hook etapas.size() is the number
      // of the running step counted from one.
      env.emEtapa = [this](const std::string& temporario) {
        etapas.push_back(temporario);
        if (etapaAction) etapaAction(temporario);
      };
      // Replaces the database service. A backupAction takes over the whole job, including the
      // progress line, the stop check and the Commit, so an action that omits Commit leaves no
      // backup file.
      env.backup = [this](const db::ConnectionParams&, DurableFile& out,
                          const db::ProgressCallback& progress) {
        // Target() is the final name and not the temporary's, so backups holds names such as
        // 12004.fbk. The name is recorded before the action, and a backup that fails is therefore
        // listed too.
        const std::string name = fs::path(out.Target()).filename().string();
        backups.push_back(name);
        if (backupAction) return backupAction(out);
        progress("Backup de teste iniciado");
        // Checked before anything is written, so a stop asked for when the stream step begins
        // takes effect inside that step.
        AbandonaSePedida(parada, Trabalho::Backup);
        out.Write("conteúdo de " + name);
        out.Commit();
      };
      scheduler = std::make_unique<BackupScheduler>(std::move(env));
    }
    return *scheduler;
  }

  // The main window's showing: settings and hour list.
  void Show(TDateTime at) {
    // The clock is set first because LeBackup judges by the current time which hours are already
    // past. Showing the window starts no backup itself; that takes a Tick.
    clock.Set(at);
    Scheduler().ConfiguraBackUp();
    Scheduler().LeBackup();
  }
  // One pass of the monitor at the given moment. Nothing runs between two ticks, so a test must
  // place a tick wherever it expects something to happen.
  void Tick(TDateTime at) {
    clock.Set(at);
    Scheduler().MonitoraBackup();
  }
  std::string Archive(const std::string& name) const { return dir.Read("Backup/" + name); }
  // The event log, as text.
  std::string Log() const {
    // The log files are in Windows-1252 and the expected texts in UTF-8, hence the conversion.
    // Before the first log line there is no folder, and the text is empty.
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.File("log"), ec))
      text += Cp1252ToUtf8(test::ReadFile(entry.path().string()));
    return text;
  }
  // How many event log lines hold "descricao: <texto> erro: <causa> |".
  std::size_t Logged(const std::string& texto, const std::string& causa = {}) const {
    // The closing " |" makes the cause match in full. Without a cause the field must be empty,
    // which leaves two blanks between "erro:" and the bar.
    const std::string line = "tipo: Backup descricao: " + texto + " erro: " + causa + " |";
    const std::string text = Log();
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
      ++count;
    return count;
  }
  // The file's last change at a moment of the test's clock (local, UTC-3).
  static void ChangedAt(const std::string& path, TDateTime local) {
    // A TDateTime counts days and 25569 is the day number of 1970-01-01. Adding 3/24 turns local
    // time into UTC, so 12:01 becomes 15:01 before the scaling to seconds. Rounding matters
    // because the day fraction is rarely exact in binary, and truncation could lose a second.
    const auto seconds = static_cast<std::time_t>(std::llround((local + 3.0 / 24 - 25569.0) * 86400));
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // An ASSERT leaves only this function, so the calling test goes on after a failure here.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }

  TempDir dir;
  // Initialized from dir, which must stay declared above it. The same holds for log, which needs
  // both dir and clock.
  const std::string copias = dir.File("Copias");
  FixedClock clock{Quarta(8, 0)};
  const EventLog log{dir.Folder(), clock};
  // What the callbacks received, in order. Only the tests clear these lists, so a test that checks
  // a later step empties them first.
  std::vector<std::string> memo, messages, backups, etapas;
  std::function<void(DurableFile& out)> backupAction;
  std::function<void(const std::string& line)> memoAction;
  std::function<void(const std::string& temporario)> etapaAction;
  // Owned by the test. The scheduler receives a copy of the pointer when it is built, so a change
  // here reaches it only after a reset.
  Parada* parada = nullptr;
  db::Connection* mainConnection = nullptr;
  bool messageBox = true;  // false: the program's set-up, without a message box
  // Declared last so that it is destroyed first: its environment points to clock and log, and its
  // callbacks use the lists and hooks above.
  std::unique_ptr<BackupScheduler> scheduler;
};

// The backups of a step are compared exactly, so an empty list asserts that nothing ran at that
// moment.
struct Step {
  bool show;  // the main window shows (else a tick)
  TDateTime at;
  std::vector<std::string> backups;  // made at this step
};

// An hour becomes due in the minute after its own and stays due until it is 20 minutes late. For
// 18:00 a tick at 18:00:30 does nothing, 18:01 and 18:19:59 make the backup, and 12:20 is too late
// for 12:00. An hour that is served or too late leaves the list until the reload after midnight.
TEST_F(SchedulerFixture, HoursAreServedOnceADayWithinTwentyMinutes) {
  // A file is named by the digits of its hour followed by the weekday: 12:00 on Wednesday is
  // 12004, and 12:00:30 is 1200304. The case after midnight matters because the list is reloaded
  // at each tick until 00:15, and an hour served at 00:06 must not come back with the reload.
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
    // Each case begins as a newly started program, so no hour list or served hour held in memory
    // carries over from the case before.
    scheduler.reset();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      // Emptied before each step, so that a backup is charged to the step that made it.
      backups.clear();
      if (c.steps[i].show)
        Show(c.steps[i].at);
      else
        Tick(c.steps[i].at);
      EXPECT_EQ(backups, c.steps[i].backups);
    }
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
  }
}

TEST_F(SchedulerFixture, TheHourListGoesToTheMemoAtEachReload) {
  // No hour file: no list, no memo line.
  Show(Quarta(8, 0));
  // 00:01 lies in the quarter hour in which ticks reload the list, so the missing file is met on
  // that path as well as in Show.
  Tick(Quarta(0, 1));
  EXPECT_TRUE(memo.empty());
  EXPECT_TRUE(Scheduler().Horas().empty());

  dir.Write(kArquivoHorasBackup, "12:00\r\n25:00\r\n 18:00\r\n");
  Show(Quarta(8, 0));
  // The valid hours come first, without their blanks, and the rejected line follows in quotes.
  const std::vector<std::string> listed = {
      "Backup(s) progamado(s) para:", "12:00", "18:00",
      "Horário de backup inválido ignorado: \"25:00\" (use HH:MM)"};
  EXPECT_EQ(memo, listed);
  ASSERT_EQ(Scheduler().Horas().size(), 2u);

  // Each tick of the first quarter hour lists them again; later ticks do not.
  memo.clear();
  // The window is closed at 00:00 and open at 00:15. Of these three ticks the first two reload, so
  // the list is expected twice.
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
  // Names repeat weekly, so a new 12004.zip replaces the one of last Wednesday. 18004.zip belongs
  // to another hour and must come through untouched.
  test::WriteFile(copias + "/12004.zip", "cópia da semana passada");
  test::WriteFile(copias + "/18004.zip", "outra hora");
  Show(Quarta(11, 0));
  Tick(Quarta(12, 3));
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(ZipEntries(dir.File("Backup/12004.zip")), "12004.fbk|8|conteúdo de 12004.fbk\n");
  // The uncompressed 12004.fbk is gone once it is in the archive, and no temporary is left beside
  // it.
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
  // The archive holds the whole database, and only the owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A copy folder given with its separator, and one that is the archive's own folder.
  for (const std::string& folder : {copias + "/", dir.File("Backup/"), std::string()}) {
    SCOPED_TRACE(folder);
    // CriaBackup is called below without ConfiguraBackUp in between, so the test also requires the
    // copy folder to be read from the settings at each backup.
    dir.Write("vornconfig.ini", "[BACKUP]\r\nFAZBACKUP=1\r\nCAMINHO=" + folder + "\r\n");
    // Removed first, so that its presence afterwards shows whether this run made a copy in that
    // folder.
    fs::remove(copias + "/12004.zip");
    memo.clear();
    Scheduler().CriaBackup(*LeHoraBackup("12:00"));
    EXPECT_EQ(ZipEntries(dir.File("Backup/12004.zip")), "12004.fbk|8|conteúdo de 12004.fbk\n");
    // Only the first of the three values names this folder. The other two must leave it empty, and
    // the backup still counts as done.
    EXPECT_EQ(fs::exists(copias + "/12004.zip"), folder == copias + "/");
    EXPECT_EQ(memo.back(), "Arquivo criado com sucesso.");
  }
  EXPECT_TRUE(messages.empty());
}

// When the backup is said done, the archive and its copy and their folders were flushed: both
// survive a power cut from then on.
TEST_F(SchedulerFixture, ABackupIsSaidDoneOnceTheArchiveAndItsCopyAreFlushed) {
  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  // The expectations sit in a callback. Without this flag the test would pass if the line were
  // never said.
  bool dito = false;
  memoAction = [&](const std::string& line) {
    if (line != "Arquivo criado com sucesso.") return;
    dito = true;
    // Taken at the moment the line is said. A list read after the tick would also accept a flush
    // that came too late.
    const std::vector<std::string> feitas = Sincronizacoes();
    EXPECT_TRUE(PastaSincronizadaDepois(feitas, dir.File("Backup"), "12004.zip"))
        << ::testing::PrintToString(feitas);
    EXPECT_TRUE(PastaSincronizadaDepois(feitas, copias, "12004.zip"))
        << ::testing::PrintToString(feitas);
  };
  Show(Quarta(11, 0));
  Tick(Quarta(12, 3));
  EXPECT_TRUE(dito) << ::testing::PrintToString(memo);
  EXPECT_EQ(std::ranges::count(memo, "Arquivo criado com sucesso."), 1);
}

// The entry carries the backup file's modification time (local date fields).
TEST_F(SchedulerFixture, TheEntryCarriesTheBackupFilesTime) {
  // tm_year counts from 1900 and tm_mon from zero, so 2 is March. With tm_isdst at -1, mktime
  // works out itself whether daylight saving applies.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 18;
  tm.tm_hour = 12;
  tm.tm_min = 2;
  // Zip times count in steps of two seconds. An even number is stored exactly, where 31 could not
  // be.
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  const std::time_t moment = std::mktime(&tm);
  backupAction = [moment](DurableFile& out) {
    out.Write("conteúdo");
    out.Commit();
    // The time is set after Commit because the file has its final name only from then on, and the
    // scheduler reads it from there when it compresses.
    const timespec times[2] = {{moment, 0}, {moment, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, out.Target().c_str(), times, 0), 0);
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

// Each failure is said once, naming the step, the file and the cause, in the memo (the stream's
// in the message box) and in the event log; last week's archive and copy stay, and nothing else.
TEST_F(SchedulerFixture, FailuresAreSaidOnceWithTheirCauseAndKeepLastWeeksFiles) {
  const std::string fbk = dir.File("Backup/12004.fbk");
  const std::string naoFeito = "Backup das 12:00 não foi feito: ";
  // texto is the description field of the event log and causa its error field. The user sees the
  // two joined by ": ", or texto alone when there is no cause.
  const struct {
    const char* name;
    std::function<void(DurableFile&)> backup;
    std::string texto, causa;
    bool box;
  } cases[] = {
      {"the service fails",
       [](DurableFile&) { throw db::DbError("[FireDAC][Phys][FB]unavailable database"); },
       naoFeito + "o servidor de banco de dados não concluiu o backup de ",
       "[FireDAC][Phys][FB]unavailable database", true},
      {"the disk is full during the stream",
       [](DurableFile& out) {
         // Part of the backup is already written when the error comes and Commit is not reached.
         // The file list checked below shows that the temporary is removed as well.
         out.Write("começo");
         throw std::system_error(ENOSPC, std::generic_category(), "write");
       },
       naoFeito + "não foi possível gravar " + fbk, "No space left on device", true},
      {"no file", [](DurableFile&) {}, naoFeito + "o backup não gerou o arquivo " + fbk, "", true},
      {"an empty file", [](DurableFile& out) { out.Commit(); },
       naoFeito + "o backup gerou o arquivo vazio " + fbk, "", true},
  };
  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  fs::create_directory(dir.File("Backup"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written anew for each case, so that damage done by one failure cannot hide in
    // the next case.
    dir.Write("Backup/12004.zip", "arquivo da semana passada");
    test::WriteFile(copias + "/12004.zip", "cópia da semana passada");
    messages.clear();
    memo.clear();
    backupAction = c.backup;
    Scheduler().CriaBackup(*LeHoraBackup("12:00"));
    // The database the service backs up is named after the text.
    const std::string texto =
        c.texto.ends_with(" de ") ? c.texto + Scheduler().DataBaseBackup().AttachString() : c.texto;
    const std::string linha = c.causa.empty() ? texto : texto + ": " + c.causa;
    EXPECT_EQ(messages, (c.box ? std::vector<std::string>{linha} : std::vector<std::string>{}));
    // A failure shown in the box must not be repeated in the memo, and the other way round.
    EXPECT_EQ(std::ranges::count(memo, linha), c.box ? 0 : 1) << ::testing::PrintToString(memo);
    // The log is not emptied between the cases. A count of one works because each case has its own
    // text.
    EXPECT_EQ(Logged(texto, c.causa), 1u) << Log();
    EXPECT_EQ(Archive("12004.zip"), "arquivo da semana passada");
    EXPECT_EQ(test::ReadFile(copias + "/12004.zip"), "cópia da semana passada");
    EXPECT_EQ(Files(dir.File("Backup")), std::vector<std::string>{"12004.zip"});
    EXPECT_EQ(Files(copias), std::vector<std::string>{"12004.zip"});
  }
}

TEST_F(SchedulerFixture, WithoutAMessageBoxAFailedBackupIsWrittenInTheMemo) {
  // Has to come before the first use of Scheduler(), which decides there whether a message box
  // exists.
  messageBox = false;
  backupAction = [](DurableFile&) { throw db::DbError("[FireDAC][Phys][FB]unavailable database"); };
  Scheduler().CriaBackup(*LeHoraBackup("12:00"));
  EXPECT_TRUE(messages.empty());
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(memo.back(), "Backup das 12:00 não foi feito: o servidor de banco de dados não "
                         "concluiu o backup de " +
                             Scheduler().DataBaseBackup().AttachString() +
                             ": [FireDAC][Phys][FB]unavailable database");
  EXPECT_FALSE(fs::exists(dir.File("Backup/12004.zip")));
}

// The archive is made, its copy is not: that is said, and the backup is not said done.
TEST_F(SchedulerFixture, AFailedCopyIsSaidWithTheArchiveMade) {
  // This folder is not created. Unlike Backup/, which the scheduler makes when needed, a missing
  // copy folder is reported as a failure.
  dir.Write("vornconfig.ini", "[BACKUP]\r\nFAZBACKUP=1\r\nCAMINHO=" + dir.File("Sumiu") + "\r\n");
  Scheduler().CriaBackup(*LeHoraBackup("12:00"));
  EXPECT_TRUE(messages.empty());
  const std::string texto = "Backup das 12:00 feito em " + dir.File("Backup/12004.zip") +
                            ", mas não copiado para " + dir.File("Sumiu/12004.zip");
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(memo.back(), texto + ": No such file or directory");
  EXPECT_EQ(Logged(texto, "No such file or directory"), 1u) << Log();
  EXPECT_EQ(std::ranges::count(memo, "Arquivo criado com sucesso."), 0);
  // The failed copy does not undo the archive, which remains complete and readable.
  EXPECT_EQ(ZipEntries(dir.File("Backup/12004.zip")), "12004.fbk|8|conteúdo de 12004.fbk\n");
}

// Backup/ fills up during the compression: said with the system's cause and the files' names;
// the partial archive and the backup file go, last week's archive stays.
TEST_F(SchedulerFixture, AFullBackupFolderDuringTheZipIsSaidWithItsCause) {
  // A small file system is mounted over Backup/ for the length of the test. Where the mount is not
  // possible, the test is skipped instead of failing.
  const test::Tmpfs disco(dir.File("Backup"), "size=512k");
  if (!disco.Mounted()) GTEST_SKIP() << disco.Error();
  // Written after the mount. A file put there earlier would be hidden under it.
  dir.Write("Backup/12004.zip", "arquivo da semana passada");
  // 400 KiB that do not compress: the backup fits, the archive beside it does not.
  backupAction = [](DurableFile& out) {
    // 400 of the 512 KiB go to the backup, which leaves at most 112 KiB for an archive of nearly
    // the same size as its source.
    std::string bytes(400u << 10, '\0');
    // A fixed seed gives the same bytes in each run. The high byte of the generator is used
    // because its low bits repeat in short cycles, which deflate could shrink.
    std::uint32_t x = 12345;
    for (char& b : bytes) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    out.Write(bytes);
    out.Commit();
  };
  Scheduler().CriaBackup(*LeHoraBackup("12:00"));
  const std::string texto = "Backup das 12:00 não foi feito: não foi possível compactar " +
                            dir.File("Backup/12004.fbk") + " em " + dir.File("Backup/12004.zip");
  // A failure of the compression goes to the memo. The box is used for failures while the backup
  // file itself is being written.
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(memo.back(), texto + ": No space left on device");
  EXPECT_EQ(Logged(texto, "No space left on device"), 1u) << Log();
  EXPECT_EQ(Files(dir.File("Backup")), std::vector<std::string>{"12004.zip"});
  EXPECT_EQ(Archive("12004.zip"), "arquivo da semana passada");
}

// A read-only Backup/: said in the program's words with the system's cause.
TEST_F(SchedulerFixture, AReadOnlyBackupFolderIsSaidInWords) {
  // Mounted read-only, so the backup file cannot even be created and the failure belongs to the
  // stream step, which uses the message box.
  const test::Tmpfs disco(dir.File("Backup"), "ro");
  if (!disco.Mounted()) GTEST_SKIP() << disco.Error();
  Scheduler().CriaBackup(*LeHoraBackup("12:00"));
  const std::string texto =
      "Backup das 12:00 não foi feito: não foi possível gravar " + dir.File("Backup/12004.fbk");
  EXPECT_EQ(messages, std::vector<std::string>{texto + ": Read-only file system"});
  EXPECT_EQ(Logged(texto, "Read-only file system"), 1u) << Log();
}

// The program's stop in each step: what the step was writing goes, and the memo names exactly the
// files kept (or made).
TEST_F(SchedulerFixture, AStopNamesTheFilesKeptAndLeavesNoPartialOne) {
  const std::string zip = dir.File("Backup/12004.zip");
  const std::string copia = copias + "/12004.zip";
  const std::string interrompido = "Backup interrompido pelo encerramento do programa; ";
  // A stop in step 0 or 1 comes before the new archive is in place, so the old pair is kept. In
  // step 2 the archive is already new and only the copy is given up.
  const struct {
    std::size_t etapa;  // the stop is asked for in this step: 0 stream, 1 archive, 2 copy
    bool anteriores;    // last week's archive and copy are there
    std::string dito;
  } cases[] = {
      {0, true, interrompido + "os arquivos anteriores foram mantidos: " + zip + " e " + copia + "."},
      {1, true, interrompido + "os arquivos anteriores foram mantidos: " + zip + " e " + copia + "."},
      {2, true,
       interrompido + "o arquivo " + zip + " foi criado e a cópia anterior " + copia +
           " foi mantida."},
      {1, false, interrompido + "nenhum arquivo foi criado."},
      {2, false, interrompido + "o arquivo " + zip + " foi criado, sem a cópia em " + copias + "."},
  };
  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  fs::create_directory(dir.File("Backup"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dito);
    fs::remove(zip);
    fs::remove(copia);
    if (c.anteriores) {
      test::WriteFile(zip, "arquivo da semana passada");
      test::WriteFile(copia, "cópia da semana passada");
    }
    Parada stop;
    parada = &stop;
    // The old scheduler still holds the pointer to the previous case's Parada, so a new one is
    // built with this case's.
    scheduler.reset();
    memo.clear();
    etapas.clear();
    // The first two cases expect the same sentence, and a log kept between them would count it
    // twice.
    fs::remove_all(dir.File("log"));
    etapaAction = [&](const std::string&) {
      // The current step is already in etapas, so a size of etapa + 1 means that step etapa has
      // just begun. For etapa 1 the stop is asked for at the second entry, the archive.
      if (etapas.size() == c.etapa + 1) stop.Pede();
    };
    Scheduler().CriaBackup(*LeHoraBackup("12:00"));
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.back(), c.dito);
    EXPECT_EQ(Logged(c.dito), 1u) << Log();
    EXPECT_EQ(stop.Abandonadas(), 1u);
    // No further step may begin after the stop.
    EXPECT_EQ(etapas.size(), c.etapa + 1);
    // Only a stop during the copy finds the new archive already in place.
    const bool novo = c.etapa == 2;
    EXPECT_EQ(Archive("12004.zip") == "arquivo da semana passada", c.anteriores && !novo);
    EXPECT_EQ(fs::exists(zip), c.anteriores || novo);
    if (c.anteriores) {
      EXPECT_EQ(test::ReadFile(copia), "cópia da semana passada");
    }
    EXPECT_EQ(Files(dir.File("Backup")),
              (c.anteriores || novo ? std::vector<std::string>{"12004.zip"}
                                    : std::vector<std::string>{}));
    EXPECT_EQ(Files(copias), (c.anteriores ? std::vector<std::string>{"12004.zip"}
                                           : std::vector<std::string>{}));
  }
  parada = nullptr;
  // The last Parada went out of scope with the loop, so the scheduler that points to it is dropped
  // here.
  scheduler.reset();
}

// What killed backups left in Backup/ and the copy folder goes at the start and at the next
// backup, said once a folder; a temporary still being written, here or perhaps on another computer
// sharing the folder, and every file not of a backup's naming stay.
TEST_F(SchedulerFixture, TemporariesOfKilledBackupsGoAndOthersStay) {
  const auto velho = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // Temporaries with this computer's mark go at once unless they are locked. Those with another
  // mark, or with none, go only when unchanged for two hours. "antigo" and "abcdef" are as long as
  // the random endings but all in lower case, and stay even when old. The other names that stay
  // break the pattern in one place: too few digits, another extension, a five-character ending or
  // a mark in capitals.
  const struct {
    const char* caminho;
    bool antigo;  // unchanged for two hours
    bool fica;
  } arquivos[] = {
      {"Backup/12004.fbk.tmp-0123abcd-Ab12Cd", false, false},  // this computer's, left
      {"Backup/12004.zip.tmp-0123abcd-Xy34Zw", false, false},
      {"Backup/1200304.zip.tmp-0123abcd-Xy34Zw", false, false},
      {"Backup/18004.zip.tmp-fedc4321-Ab12Cd", false, true},  // another computer's, maybe running
      {"Backup/18004.fbk.tmp-fedc4321-Cd34Ef", true, false},
      {"Backup/12004.zip.tmpAb12Cd", false, true},  // an older version's, maybe running
      {"Backup/12004.zip.tmpQw12Er", true, false},
      {"Backup/12004.fbk.Zx98Cv", true, false},
      {"Backup/12004.fbk.antigo", true, true},  // a person's
      {"Backup/12004.zip.tmpabcdef", true, true},
      {"Backup/12004.zip", true, true},
      {"Backup/12004.fbk", false, false},  // the database's backup a kill did not archive
      {"Copias/12004.fbk", false, true},
      {"Backup/notas.zip.tmp-0123abcd-Ab12Cd", false, true},
      {"Backup/120.zip.tmp-0123abcd-Ab12Cd", false, true},
      {"Backup/12004.xml.tmp-0123abcd-Ab12Cd", false, true},
      {"Backup/12004.zip.tmp-0123abcd-Ab12C", false, true},
      {"Backup/12004.zip.tmp-0123ABCD-Ab12Cd", false, true},
      {"Copias/12004.zip.tmp-0123abcd-Ab12Cd", false, false},
      {"Copias/12004.zip.tmpQw12Er", true, false},
      {"Copias/12004.fbk.Zx98Cv", true, true},  // named so only in Backup/
      {"Copias/relatorio.zip", true, true},
  };
  fs::create_directory(dir.File("Backup"));
  for (const auto& a : arquivos) {
    dir.Write(a.caminho, "parte");
    if (a.antigo) fs::last_write_time(dir.File(a.caminho), velho);
  }
  // Backups running now, on this computer: their temporaries are locked.
  const DurableFile escrevendo(dir.File("Backup/18004.zip"),
                               {.marker = ".tmp-0123abcd-", .locked = true});
  const DurableFile copiando(copias + "/18004.zip", {.marker = ".tmp-0123abcd-", .locked = true});
  dir.Write("Backup/18004.fbk", "sendo compactado");
  // 12004.fbk in the same folder is removed as a leftover. 18004.fbk differs only in being held in
  // use here, and must stay.
  const FileInUse compactando(dir.File("Backup/18004.fbk"));

  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  Show(Quarta(8, 0));
  for (const auto& a : arquivos) EXPECT_EQ(fs::exists(dir.File(a.caminho)), a.fica) << a.caminho;
  EXPECT_TRUE(fs::exists(escrevendo.TemporaryPath()));
  EXPECT_TRUE(fs::exists(copiando.TemporaryPath()));
  EXPECT_TRUE(fs::exists(dir.File("Backup/18004.fbk")));
  // One line per folder, with the removed names in sorted order: seven in Backup/ and two in the
  // copy folder.
  const std::vector<std::string> ditas = {
      "Arquivo(s) temporário(s) de backup interrompido removido(s) de " + dir.File("Backup") +
          ": 1200304.zip.tmp-0123abcd-Xy34Zw, 12004.fbk, 12004.fbk.Zx98Cv, "
          "12004.fbk.tmp-0123abcd-Ab12Cd, "
          "12004.zip.tmp-0123abcd-Xy34Zw, 12004.zip.tmpQw12Er, 18004.fbk.tmp-fedc4321-Cd34Ef",
      "Arquivo(s) temporário(s) de backup interrompido removido(s) de " + copias +
          ": 12004.zip.tmp-0123abcd-Ab12Cd, 12004.zip.tmpQw12Er"};
  std::vector<std::string> removidas;
  for (const std::string& line : memo)
    if (line.starts_with("Arquivo(s) temporário(s)")) removidas.push_back(line);
  EXPECT_EQ(removidas, ditas);
  for (const std::string& linha : ditas) EXPECT_EQ(Logged(linha), 1u) << Log();

  // Shown again: nothing more to say.
  memo.clear();
  Show(Quarta(9, 0));
  EXPECT_EQ(std::ranges::count_if(
                memo, [](const std::string& l) { return l.starts_with("Arquivo(s) temporário(s)"); }),
            0);

  // The next backup removes what was left since.
  dir.Write("Copias/12004.zip.tmp-0123abcd-Qq11Ww", "parte");
  memo.clear();
  Tick(Quarta(12, 1));
  EXPECT_FALSE(fs::exists(dir.File("Copias/12004.zip.tmp-0123abcd-Qq11Ww")));
  ASSERT_GE(memo.size(), 1u);
  // The cleaning comes before the backup, so its line is the first one in the memo.
  EXPECT_EQ(memo.front(), "Arquivo(s) temporário(s) de backup interrompido removido(s) de " +
                              copias + ": 12004.zip.tmp-0123abcd-Qq11Ww");
  EXPECT_EQ(memo.back(), "Arquivo criado com sucesso.");
}

// At the start, an hour of the day whose 20 minutes are over and that was not served since it
// passed is said, when anything shows that backups were made here before.
TEST_F(SchedulerFixture, AnHourMissedWhileTheProgramWasNotRunningIsSaidAtStart) {
  // The day before Quarta has weekday 3. The cases date the file Quarta(0, 0) - 0.25, a quarter of
  // a day before midnight, which is 18:00 on Tuesday.
  const std::string ontem18 = "Backup/18003.zip";  // Tuesday's 18:00
  // An hour counts as served when its archive is dated today after the hour, or when the record
  // file says so. An archive from exactly seven days before has the right name and still proves
  // nothing for today. A record line that cannot be read is ignored, so it neither stops the start
  // nor counts as served.
  const struct {
    const char* name;
    TDateTime start;
    std::vector<std::pair<std::string, TDateTime>> archives;  // made at
    const char* record;
    bool faz;
    std::vector<std::string> missed;
  } cases[] = {
      {"the first start", Quarta(13, 0), {}, nullptr, true, {}},
      {"backups made before", Quarta(13, 0), {{ontem18, Quarta(0, 0) - 0.25}}, nullptr, true,
       {"12:00"}},
      {"12:00 made today", Quarta(13, 0),
       {{ontem18, Quarta(0, 0) - 0.25}, {"Backup/12004.zip", Quarta(12, 1)}}, nullptr, true, {}},
      {"12:00's archive is last week's", Quarta(13, 0),
       {{"Backup/12004.zip", Quarta(12, 1) - 7}}, nullptr, true, {"12:00"}},
      {"12:00 in its 20 minutes", Quarta(12, 19), {{ontem18, Quarta(0, 0) - 0.25}}, nullptr, true,
       {}},
      {"12:00 just out of its 20 minutes", Quarta(12, 20), {{ontem18, Quarta(0, 0) - 0.25}},
       nullptr, true, {"12:00"}},
      {"no hour reached", Quarta(11, 0), {{ontem18, Quarta(0, 0) - 0.25}}, nullptr, true, {}},
      {"both missed", Quarta(23, 0), {{ontem18, Quarta(0, 0) - 0.25}}, nullptr, true,
       {"12:00", "18:00"}},
      {"12:00 served today, recorded", Quarta(13, 0), {}, "1800 2026-03-17 18:01:00\r\n1200 2026-03-18 12:01:00\r\n",
       true, {}},
      {"12:00 served yesterday, recorded", Quarta(13, 0), {}, "1200 2026-03-17 12:01:00\r\n",
       true, {"12:00"}},
      {"a damaged record", Quarta(13, 0), {{ontem18, Quarta(0, 0) - 0.25}},
       "lixo\r\n1200 2026-03-18 25:01:00\r\n1200\r\n", true, {"12:00"}},
      {"backups off", Quarta(13, 0), {{ontem18, Quarta(0, 0) - 0.25}}, nullptr, false, {}},
  };
  dir.Write(kArquivoHorasBackup, "12:00\r\n18:00\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.File("Backup"));
    fs::create_directory(dir.File("Backup"));
    fs::remove(dir.File(kArquivoRegistroBackup));
    // Without a record the file stays absent, and the archives' dates alone decide.
    if (c.record) dir.Write(kArquivoRegistroBackup, c.record);
    for (const auto& [name, at] : c.archives) {
      dir.Write(name, "arquivo");
      ChangedAt(dir.File(name), at);
    }
    dir.Write("vornconfig.ini", std::string("[BACKUP]\r\nFAZBACKUP=") + (c.faz ? "1" : "0") +
                                    "\r\nCAMINHO=" + copias + "\r\n");
    // The check belongs to the start of the program, so each case needs a new scheduler.
    scheduler.reset();
    memo.clear();
    fs::remove_all(dir.File("log"));
    Show(c.start);
    std::vector<std::string> expected;
    for (const std::string& hora : c.missed)
      expected.push_back("Backup das " + hora + " não foi feito: o programa não estava em execução");
    std::vector<std::string> said;
    for (const std::string& line : memo)
      if (line.find("não foi feito") != std::string::npos) said.push_back(line);
    // Compared as a list: with both hours missed, 12:00 must be said before 18:00.
    EXPECT_EQ(said, expected);
    for (const std::string& line : expected) EXPECT_EQ(Logged(line), 1u) << Log();
    // Said at the start only.
    memo.clear();
    // One minute later, as 1440 minutes make a day. The same scheduler is shown again and must
    // stay silent.
    Show(c.start + 1.0 / 1440);
    EXPECT_EQ(std::ranges::count_if(memo, [](const std::string& l) {
                return l.find("não foi feito") != std::string::npos;
              }),
              0);
  }
}

// What the served hours leave tells the next start: a backup that failed or was made is not
// missed; one a stop cut short, never made, is.
TEST_F(SchedulerFixture, TheNextStartKnowsTheHoursServed) {
  dir.Write(kArquivoHorasBackup, "12:00\r\n");
  // An empty function in backup leaves the fixture's ordinary backup in use, so the first case
  // succeeds.
  const struct {
    const char* name;
    std::function<void(DurableFile&)> backup;
    bool missed;
  } cases[] = {
      {"made", {}, false},
      {"failed", [](DurableFile&) { throw db::DbError("[FireDAC][Phys][FB]unavailable database"); },
       false},
      {"stopped",
       [this](DurableFile&) {
         parada->Pede();
         AbandonaSePedida(parada, Trabalho::Backup);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record left by the case before would otherwise mark 12:00 as already served.
    fs::remove(dir.File(kArquivoRegistroBackup));
    fs::remove_all(dir.File("Backup"));
    fs::create_directory(dir.File("Backup"));
    dir.Write("Backup/18003.zip", "de ontem");  // backups were made here before
    Parada stop;
    parada = &stop;
    backupAction = c.backup;
    scheduler.reset();
    Show(Quarta(11, 0));
    Tick(Quarta(12, 1));
    // Confirms that the hour was really tried in all three cases. The name is noted before the
    // action runs, so the failed and stopped backups appear as well.
    ASSERT_EQ(backups, std::vector<std::string>{"12004.fbk"});
    backups.clear();
    // Started again after the hour's 20 minutes.
    parada = nullptr;
    // The second start keeps only what is on disk. parada is cleared first, so that the new
    // scheduler does not take over a stop already asked for.
    scheduler.reset();
    memo.clear();
    Show(Quarta(12, 30));
    EXPECT_EQ(std::ranges::count(
                  memo, "Backup das 12:00 não foi feito: o programa não estava em execução"),
              c.missed ? 1 : 0)
        << ::testing::PrintToString(memo);
  }
}

TEST_F(SchedulerFixture, SwitchedOffBackupsOnlyTakeTheHourOffTheList) {
  // Backups are off both when FAZBACKUP is 0 and when the key is missing, even with a copy folder
  // given.
  for (const char* settings : {"[BACKUP]\r\nFAZBACKUP=0\r\n", "[BACKUP]\r\nCAMINHO=/tmp\r\n"}) {
    SCOPED_TRACE(settings);
    dir.Write("vornconfig.ini", settings);
    dir.Write(kArquivoHorasBackup, "12:00\r\n");
    scheduler.reset();
    Show(Quarta(11, 0));
    Tick(Quarta(12, 1));
    // The due hour is taken off the list although nothing was made, so it does not come due again
    // at the next tick.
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
  // Set before the first use of Scheduler(), which copies the pointer into its environment.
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
      // Starts as true so that the check below fails if the backup is never called.
      bool connectedDuring = true;
      backupAction = [&](DurableFile& out) {
        connectedDuring = connection.Connected();
        if (fails) throw db::DbError("falhou");
        out.Write("ok");
        out.Commit();
      };
      Scheduler().CriaBackup(*LeHoraBackup("12:00"));
      EXPECT_FALSE(connectedDuring);
      // The state from before is restored after success and failure alike, and a connection that
      // was closed is not opened.
      EXPECT_EQ(connection.Connected(), connected);
      EXPECT_EQ(messages.size(), fails ? 1u : 0u);
    }
  }
}

// Opens a connection of its own and sorts by ID, so the rows of the original and of the restored
// database can be compared as plain lists.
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
  // The backup runs as a service of the database server, so this test needs a real one and not
  // only a database file.
  test::TestDatabases dbs(test::Backend::kServer);
  test::FirebirdServer& server = *dbs.Server();
  const db::ConnectionParams params = dbs.Create(
      "empresa.fdb", "CREATE TABLE CLIENTE (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60));");
  {
    db::Connection connection(params);
    db::Query insert(connection);
    insert.SetSql("INSERT INTO CLIENTE VALUES (:ID, :NOME)");
    // The accented names show that text passes through backup, archive and restore unchanged.
    for (int i = 1; i <= 500; ++i) {
      insert.ParamByName("ID").SetInteger(i);
      insert.ParamByName("NOME").SetString("Cliente nº " + std::to_string(i) + " São João");
      insert.Execute();
    }
  }
  TempDir dir;
  const std::string copias = dir.File("Copias");
  fs::create_directory(copias);
  // Called again later with another password. The new values reach the connection only after the
  // ConfiguraBackUp that follows each call.
  auto settings = [&](const std::string& password) {
    dir.Write("vornconfig.ini",
              "[BANCO_DADOS]\r\nIP=" + server.Host() + "\r\nCAMINHO=" + params.database +
                  "\r\nUSERBD=" + server.User() + "\r\nPASSBD=" + password +
                  "\r\n[BACKUP]\r\nFAZBACKUP=1\r\n" + "CAMINHO=" + copias + "\r\n");
  };
  settings(server.Password());
  FixedClock clock(Quarta(12, 1));
  std::vector<std::string> memo, messages;
  std::function<void()> naEtapa;
  const EventLog log(dir.Folder(), clock);
  BackupScheduler::Environment env;
  env.programFolder = dir.Folder();
  env.clock = &clock;
  env.memo = [&](const std::string& line) { memo.push_back(line); };
  env.showMessage = [&](const std::string& text) { messages.push_back(text); };
  env.log = &log;
  env.emEtapa = [&](const std::string&) {
    // The hook is emptied before it is called, so it fires only at the first step after it was
    // set. For a backup that is the start of the stream.
    if (naEtapa) std::exchange(naEtapa, nullptr)();
  };
  // No backup function is set in this environment, so the scheduler uses the real service.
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
  // gbak has to accept the extracted file and create a database from it, which proves more than
  // the presence of an entry in the archive.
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
  // Only the beginning is compared, up to the driver's prefix, because the rest is the server's
  // own wording.
  const std::string naoConcluiu =
      "Backup das 12:00 não foi feito: o servidor de banco de dados não concluiu o backup de " +
      server.Host() + ":" + params.database + ": [FireDAC][Phys][FB]";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(naoConcluiu)) << messages[0];
  EXPECT_EQ(test::ReadFile(zip), archive);
  EXPECT_EQ(test::ReadFile(copias + "/12004.zip"), archive);
  EXPECT_EQ(Files(dir.File("Backup")), std::vector<std::string>{"12004.zip"});
  EXPECT_EQ(Files(copias), std::vector<std::string>{"12004.zip"});

  // The server lost while the service streams: the backup is said failed, and why, in the
  // message and the event log; nothing of it is left.
  settings(server.Password());
  scheduler.ConfiguraBackUp();
  messages.clear();
  // The server is not started again, so this has to remain the last backup of the test.
  naEtapa = [&] { server.Stop(); };
  scheduler.CriaBackup(*LeHoraBackup("12:00"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(naoConcluiu)) << messages[0];
  std::string registro;
  for (const auto& entry : fs::directory_iterator(dir.File("log")))
    registro += Cp1252ToUtf8(test::ReadFile(entry.path().string()));
  // This one and the refused one.
  const std::string linha = " descricao: " + naoConcluiu.substr(0, naoConcluiu.find(": [")) +
                            " erro: [FireDAC][Phys][FB]";
  std::size_t vezes = 0;
  for (std::size_t at = registro.find(linha); at != std::string::npos;
       at = registro.find(linha, at + 1))
    ++vezes;
  EXPECT_EQ(vezes, 2u) << registro;
  EXPECT_EQ(test::ReadFile(zip), archive);
  EXPECT_EQ(Files(dir.File("Backup")), std::vector<std::string>{"12004.zip"});
  EXPECT_EQ(Files(copias), std::vector<std::string>{"12004.zip"});
}

}  // namespace
}  // namespace orv
