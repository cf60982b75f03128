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
// copy): its temporary files go, the memo names the files kept, and a later start within the
// hour's 20 minutes serves it again.
//
// Each step writes a temporary beside its file, named after it + ".tmp-" + this computer's mark +
// "-" + six letters or digits and locked while it is written (the database's backup in Backup/
// also while it is archived). A backup killed in a step leaves them; the program's start and every
// backup remove those of both folders whose lock is free (another computer's only once unchanged
// for an hour, older versions' unlocked ones too) and say so. Every
// failure is said once, in the memo and the event log, naming the step, the file and the cause.
// The hours served are recorded (backup-registro.txt beside the executable), so that the start
// says each hour of the day that passed while the program was not running.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/routines/event_log.h"
#include "platform/clock.h"
#include "platform/db/backup.h"
#include "platform/db/connection.h"
#include "platform/durable_file.h"
#include "platform/parada.h"

namespace orv {

inline constexpr char kArquivoHorasBackup[] = "backup.ini";
inline constexpr char kPastaBackup[] = "Backup";
// The moment each hour was last served (made or failed), one line "<digits of the hour>
// yyyy-mm-dd hh:nn:ss" each: what tells an hour missed while the program was not running.
inline constexpr char kArquivoRegistroBackup[] = "backup-registro.txt";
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

// Names a file that lets one step of a backup go on: in each step, once its temporary exists, the
// program waits until the file exists and deletes it (the tests hold a step while they kill the
// program). Read at start; unset, nothing waits.
inline constexpr char kVariavelLiberaBackup[] = "VORN_LIBERA_BACKUP";

// This computer's mark in the temporaries' names: eight hexadecimal digits of its machine id (or
// of its name).
std::string MarcaDoComputador();

class BackupScheduler {
 public:
  // Backs up the database of the parameters into `out` and commits it, reporting progress lines.
  using BackupFunction = std::function<void(const db::ConnectionParams&, DurableFile& out,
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
    // Receives what is said besides the memo: failures, temporaries removed, hours missed.
    const EventLog* log = nullptr;
    // Runs in each step of a backup once its temporary exists (the stream once the service has
    // begun, the compression, the copy), with the temporary's path: the tests' hold. None:
    // nothing.
    std::function<void(const std::string& temporario)> emEtapa;
    // This computer's mark in the temporaries' names; empty: MarcaDoComputador().
    std::string marca;
  };

  explicit BackupScheduler(Environment environment);

  // At every showing of the main window: the global connection parameters and the database of the
  // backup again from the company section BANCO_DADOS (nothing when the settings file is missing).
  void ConfiguraBackUp();
  // The hour list again from backup.ini (kept as it is when the file is missing or unreadable),
  // then "Backup(s) progamado(s) para:" and each hour in the memo. A line that is no hour leaves a
  // memo line and is skipped; blank lines are skipped. The first call (the program's start) also
  // removes what killed backups left and, with backups on, says each hour of the day whose 20
  // minutes are over and that was not served since ("Backup das HH:MM não foi feito: o programa
  // não estava em execução"), unless nothing shows a backup was ever made here (no record, no
  // archive in Backup/).
  void LeBackup();
  // One tick: before 00:15 the list is reloaded; each hour of the list that passed less than 20
  // minutes ago is served (CriaBackup, once a day) and leaves the list.
  void MonitoraBackup();
  // The backup of the hour when BACKUP FAZBACKUP is 1: first what killed backups left goes.
  // "Arquivo criado com sucesso." once the archive and its copy are whole and flushed. A failure
  // of the service's stream is shown (message box), any other written in the memo, each once and
  // in the event log; a backup the stop cut short names the files kept. Nothing is raised.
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
  struct Configuracao {
    bool faz = false;   // BACKUP FAZBACKUP is 1
    std::string copia;  // BACKUP CAMINHO
  };
  struct Destino;

  Configuracao LeConfiguracao() const;
  std::string PastaBackup() const;
  DurableFile::Options Temporario() const;
  void Memo(const std::string& line) const;
  void Mostra(const std::string& message) const;
  // Once in the memo (or the message box) and the event log: "<texto>: <causa>".
  void Diz(const std::string& texto, const std::string& causa = {}, bool caixa = false) const;
  // The same, only the first time for that text.
  void DizUmaVez(const std::string& texto, const std::string& causa);
  void Etapa(const std::string& temporario) const;
  void LeHoras();
  // What killed backups left in Backup/ and the copy folder.
  void RemoveSobras(const std::string& copia);
  void AvisaHorasPerdidas();
  // The record of the hours served: the digits of each hour and when it was last served.
  std::map<std::string, TDateTime> LeRegistro() const;
  void Registra(const HoraBackup& hora);
  // The steps; each raises the failure in words.
  void Recebe(const HoraBackup& hora, const std::string& fbk);
  void Compacta(const HoraBackup& hora, const Destino& destino) const;
  void Copia(const HoraBackup& hora, const Destino& destino) const;
  void DizInterrompido(const Destino& destino, bool arquivoNovo) const;

  Environment environment_;
  std::string marcador_;  // between a file's name and the random part of its temporary
  db::ConnectionParams dataBaseBackup_;
  std::vector<HoraBackup> cdsBackup_;
  long dia_ = 0;                // the day the set below belongs to
  std::set<int> servidasHoje_;  // seconds of the hours served that day
  bool iniciado_ = false;       // the start's LeBackup ran
  std::set<std::string> ditas_;  // texts said once
};

}  // namespace orv
