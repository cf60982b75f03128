#pragma once

// The daily backups of the company database. The hours are the lines of backup.ini beside the
// executable; the main window's tick hands the current time to MonitoraBackup, which serves an
// hour in the 20 minutes after it. A backup goes through the server's backup service (streamed to
// this program), then into "Backup/" + HHMM + d + ".zip" beside the executable (one deflated entry
// HHMM + d + ".fbk"; HHMM the digits of the hour, d the weekday, 1 = Sunday, so a week of archives
// rotates) and into a copy of the same name in the folder of BACKUP CAMINHO.
//
// An archive and its copy are replaced only by a complete new archive; a failed backup keeps last
// week's. Each hour is served at most once a day, whatever reloads the hour list. The program's
// stop gives a backup up within a second, at any step (the service's stream, the compression, the
// copy): its temporary files go, last week's archive and copy stay, and a later start within the
// hour's 20 minutes serves it again.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/db/backup.h"
#include "platform/db/connection.h"
#include "platform/parada.h"

namespace orv {

inline constexpr char kArquivoHorasBackup[] = "backup.ini";
inline constexpr char kPastaBackup[] = "Backup";
inline constexpr std::size_t kMaxArquivoHorasBackup = 64 * 1024;
// Characters of a line that count as its hour.
inline constexpr std::size_t kTamanhoHoraBackup = 10;

// The lines of an hour file (line ends CR LF or LF), each cut to `characters` characters; nothing
// when the file does not exist. A file that cannot be read or holds more than
// kMaxArquivoHorasBackup bytes raises std::runtime_error naming it.
std::optional<std::vector<std::string>> LeArquivoHorasBackup(
    const std::string& path, std::size_t characters = kTamanhoHoraBackup);
// Writes the lines as the hour file, one CR LF after each; the file is replaced at once.
void GravaArquivoHorasBackup(const std::string& path, const std::vector<std::string>& lines);

// An hour of the list: the line as written and its time of day.
struct HoraBackup {
  std::string texto;  // the line, blanks around removed
  int segundos = 0;   // seconds since midnight
  // "HH:MM".
  std::string HHMM() const;
};

// An hour line "H:MM" or "HH:MM", seconds ":SS" allowed, blanks around ignored; nothing for
// anything else (an empty line included).
std::optional<HoraBackup> LeHoraBackup(std::string_view line);

class BackupScheduler {
 public:
  // Backs up the database of the parameters into the file, reporting progress lines.
  using BackupFunction = std::function<void(const db::ConnectionParams&, const std::string& file,
                                            const db::ProgressCallback&)>;
  using LineSink = std::function<void(const std::string&)>;

  struct Environment {
    std::string programFolder;     // with a trailing "/"; empty: the executable's folder
    const Clock* clock = nullptr;  // empty: the system's
    LineSink memo;                 // the status memo
    LineSink showMessage;          // a plain message box; empty: the memo
    db::Connection* mainConnection = nullptr;  // disconnected while a backup runs
    BackupFunction backup;                     // empty: the server's backup service
    Parada* parada = nullptr;                  // the program's stop; none: never
  };

  explicit BackupScheduler(Environment environment);

  // At every showing of the main window: the global connection parameters and the database of the
  // backup again from the company section BANCO_DADOS (nothing when the settings file is missing).
  void ConfiguraBackUp();
  // The hour list again from backup.ini (kept as it is when the file is missing or unreadable),
  // then "Backup(s) progamado(s) para:" and each hour in the memo. A line that is no hour leaves a
  // memo line and is skipped; blank lines are skipped.
  void LeBackup();
  // One tick: before 00:15 the list is reloaded; each hour of the list that passed less than 20
  // minutes ago is served (CriaBackup, once a day) and leaves the list.
  void MonitoraBackup();
  // The backup of the hour when BACKUP FAZBACKUP is 1. Failures are shown (message box) or
  // written in the memo, a backup the stop cut short in the memo; nothing is raised.
  void CriaBackup(const HoraBackup& hora);
  // A progress line of the backup service: into the memo.
  void DataBaseBackupProgress(const std::string& line);

  // The hours still to be served (the list cdsBackup).
  const std::vector<HoraBackup>& Horas() const { return cdsBackup_; }
  // The database the backup reads (host, path, user, password).
  const db::ConnectionParams& DataBaseBackup() const { return dataBaseBackup_; }
  // The archive's name (without folder) for the hour at the moment: HHMM + weekday + ".zip".
  static std::string NomeArquivo(const HoraBackup& hora, TDateTime momento);

 private:
  void Memo(const std::string& line) const;
  void Mostra(const std::string& message) const;
  // Backs up into the file with the main connection disconnected, put back as it was in every
  // case.
  void ExecutaBackup(const std::string& fbk);
  void Copia(const std::string& zip, const std::string& folder, const std::string& name) const;

  Environment environment_;
  db::ConnectionParams dataBaseBackup_;
  std::vector<HoraBackup> cdsBackup_;
  long dia_ = 0;                // the day the set below belongs to
  std::set<int> servidasHoje_;  // seconds of the hours served that day
};

}  // namespace orv
