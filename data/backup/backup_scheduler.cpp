/*
 * Runs database backups at the hours listed in a text file, each giving a compressed archive in
 * the backup folder and, when configured, a copy in a second folder. MonitoraBackup, called
 * repeatedly, reloads the list after midnight and hands a due hour to CriaBackup, which goes
 * through Recebe, Compacta, Copia and Registra. ConfiguraBackUp must come before, since it fills
 * the connection parameters Recebe uses. Temporaries carry this computer's mark, so that
 * RemoveSobras can tell what a killed run left. A failing step throws Falha, which CriaBackup
 * turns into a message.
 */
#include "data/backup/backup_scheduler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <stdexcept>
#include <streambuf>
#include <system_error>

#include "data/routines/text_routines.h"
#include "data/settings/connection_params.h"
#include "data/settings/settings_file.h"
#include "data/settings/vornconfig.h"
#include "dfe/system/compression.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "platform/ini_file.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

constexpr int kJanelaSegundos = 20 * 60;   // an hour is served up to 20 minutes late
constexpr int kRecargaSegundos = 15 * 60;  // the list is reloaded before 00:15
constexpr char kCabecalhoHoras[] = "Backup(s) progamado(s) para:";
constexpr char kTipoLog[] = "Backup";
constexpr char kInterrompido[] = "Backup interrompido pelo encerramento do programa; ";
// Entries of a folder looked at for temporaries, at most.
constexpr std::size_t kMaxEntradasSobras = 100000;
// A temporary that no lock can tell about is left for this long unchanged.
constexpr std::chrono::seconds kSobraSemTrava = std::chrono::hours(1);
// Eight hexadecimal digits, the 32-bit hash of MarcaDoComputador printed with "%08x". TipoDeSobra
// counts on this length.
constexpr std::size_t kTamanhoMarca = 8;
constexpr std::size_t kAleatorios = 6;

// A step that failed, in words: what failed (naming the file) and the cause (the system's text,
// the server's, or the compression's).
struct Falha {
  std::string texto;
  std::string causa;
  bool caixa = false;  // the service's stream: a message box where there is one
};

std::string NaoFeito(const HoraBackup& hora) {
  return "Backup das " + hora.HHMM() + " não foi feito: ";
}

std::string Causa(const std::system_error& e) {
  return e.code().message();
}

// The first `count` characters (UTF-8) of the text.
std::string_view Inicio(std::string_view text, std::size_t count) {
  std::size_t characters = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls before a
  // lead byte and never splits a character. With count 2, "ação" is cut at byte 3: one byte for
  // "a", two for "ç".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == count) return text.substr(0, i);
  }
  return text;
}

bool Branco(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view SemBrancos(std::string_view text) {
  while (!text.empty() && Branco(text.front())) text.remove_prefix(1);
  while (!text.empty() && Branco(text.back())) text.remove_suffix(1);
  return text;
}

// One or two digits of the text from `pos`, at most `limit`; -1 when they are missing or beyond.
int Numero(std::string_view text, std::size_t& pos, std::size_t minDigits, int limit) {
  // Reading stops after two digits and pos moves past them even when the result is -1. In "123:00"
  // the hour comes out as 12 and the caller then rejects the text, finding "3" where the colon
  // belongs.
  int value = 0;
  std::size_t digits = 0;
  while (pos < text.size() && digits < 2 && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos++] - '0');
    ++digits;
  }
  return digits >= minDigits && value <= limit ? value : -1;
}

// Holds for 0 to 99 only, since each half is turned into a single character: 7 gives "07".
std::string DuasCasas(int value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

bool Digito(char c) {
  return c >= '0' && c <= '9';
}

bool Alfanumerico(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return Digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

// What a name in a backup folder is: a temporary of a backup of this computer, of another one, of
// an older version of the program (named without mark or lock), the database's backup in Backup/
// (whole, waiting for its archive: locked while archived), or anything else.
enum class Sobra { Nenhuma, DesteComputador, DeOutroComputador, DeVersaoAnterior, BackupDoBanco };

// How long a temporary must be unchanged, its lock free, before it counts as left.
constexpr std::chrono::seconds kEsperaSobra[] = {
    std::chrono::seconds::max(),  // Nenhuma
    std::chrono::seconds(0),      // DesteComputador: its writer is gone once its lock is free
    kSobraSemTrava,               // DeOutroComputador: a share may not pass the locks on
    kSobraSemTrava,               // DeVersaoAnterior: written without a lock
    std::chrono::seconds(0),      // BackupDoBanco
};

// `nome`: <digits of the hour and weekday>.fbk or .zip, then ".tmp-" + mark + "-" + six letters
// or digits. Older versions named the archive's temporaries ".zip.tmp" + six, and the stream's
// ".fbk." + six in Backup/ only; those count only with a capital or a digit among the six, so
// that a person's "12004.fbk.antigo" stays. In Backup/, "<digits>.fbk" is the database's backup
// a killed backup did not archive (a backup removes it before it begins anyway).
Sobra TipoDeSobra(std::string_view nome, std::string_view marca, bool pastaBackup) {
  // For "12004.fbk.tmp-0a1b2c3d-Xy12Zz" there are five digits, ".fbk" is taken off, the last six
  // characters are the random part, and what lies between is ".tmp-0a1b2c3d-", 5 + 8 + 1 = 14
  // characters.
  std::size_t digitos = 0;
  while (digitos < nome.size() && Digito(nome[digitos])) ++digitos;
  // An hour has three to six digits and the weekday adds one: "8:00" gives 4 in all, "12:00:30"
  // gives 7.
  if (digitos < 4 || digitos > 7) return Sobra::Nenhuma;
  std::string_view resto = nome.substr(digitos);
  const bool fbk = resto.starts_with(".fbk");
  if (!fbk && !resto.starts_with(".zip")) return Sobra::Nenhuma;
  resto.remove_prefix(4);
  if (resto.empty()) return fbk && pastaBackup ? Sobra::BackupDoBanco : Sobra::Nenhuma;
  // A rest shorter than six characters leaves this view empty, and the name is then taken as
  // somebody else's file.
  const std::string_view aleatorios =
      resto.size() >= kAleatorios ? resto.substr(resto.size() - kAleatorios) : std::string_view();
  if (aleatorios.empty() || !Alfanumerico(aleatorios)) return Sobra::Nenhuma;
  const std::string_view antes = resto.substr(0, resto.size() - kAleatorios);
  if (antes.size() == 5 + kTamanhoMarca + 1 && antes.starts_with(".tmp-") && antes.back() == '-') {
    // The mark is printed in lower case, so a capital letter here means that the name did not come
    // from this scheme.
    const std::string_view outra = antes.substr(5, kTamanhoMarca);
    const bool hexadecimal = std::ranges::all_of(
        outra, [](char c) { return Digito(c) || (c >= 'a' && c <= 'f'); });
    if (!hexadecimal) return Sobra::Nenhuma;
    return outra == marca ? Sobra::DesteComputador : Sobra::DeOutroComputador;
  }
  const bool sorteado = std::ranges::any_of(
      aleatorios, [](char c) { return Digito(c) || (c >= 'A' && c <= 'Z'); });
  const bool antiga = fbk ? antes == "." && pastaBackup : antes == ".tmp";
  return antiga && sorteado ? Sobra::DeVersaoAnterior : Sobra::Nenhuma;
}

// An archive of this program's naming: <digits of the hour and weekday>.zip.
bool NomeDeArquivoDeBackup(std::string_view nome) {
  if (!nome.ends_with(".zip")) return false;
  nome.remove_suffix(4);
  return nome.size() >= 4 && nome.size() <= 7 && std::ranges::all_of(nome, Digito);
}

// A descriptor as the compression's stream, keeping the system's error of the first read or write
// that failed (the stream itself only knows that one did). Writes go straight to the file.
class BufferDescritor : public std::streambuf {
 public:
  // The descriptor is borrowed: nothing here closes it, so its owner must outlive the buffer.
  explicit BufferDescritor(int fd) : fd_(fd), entrada_(1 << 16) {}
  int Erro() const { return erro_; }

 protected:
  // End of file and a failed read both come back as eof; only erro_ tells them apart. A read
  // broken off by a signal is repeated.
  int_type underflow() override {
    for (;;) {
      const ssize_t n = ::read(fd_, entrada_.data(), entrada_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) erro_ = errno;
      if (n <= 0) return traits_type::eof();
      setg(entrada_.data(), entrada_.data(), entrada_.data() + n);
      return traits_type::to_int_type(*gptr());
    }
  }
  // A write may take only part of the data, so the loop goes on from what was accepted. A write of
  // zero bytes sets no errno and is kept as EIO, which also prevents an endless loop. Returning
  // less than size makes the stream report the failure.
  std::streamsize xsputn(const char* data, std::streamsize size) override {
    std::streamsize feitos = 0;
    while (feitos < size) {
      const ssize_t n = ::write(fd_, data + feitos, static_cast<std::size_t>(size - feitos));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        erro_ = n < 0 ? errno : EIO;
        break;
      }
      feitos += n;
    }
    return feitos;
  }
  // There is no output buffer, so single characters arrive here and are written one at a time. An
  // eof argument carries no character and is answered with a success value.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  pos_type seekoff(off_type offset, std::ios_base::seekdir direcao,
                   std::ios_base::openmode) override {
    // What was read ahead is given back before the descriptor moves.
    if (direcao == std::ios_base::cur) offset -= egptr() - gptr();
    // The get area may be cleared only after the subtraction above, which needs its pointers. With
    // 65536 bytes read and 36 of them consumed, a relative seek of 0 becomes -65500 and lands on
    // 36, and the next read fills the buffer afresh.
    setg(nullptr, nullptr, nullptr);
    const int origem = direcao == std::ios_base::beg   ? SEEK_SET
                       : direcao == std::ios_base::cur ? SEEK_CUR
                                                       : SEEK_END;
    const off_t posicao = ::lseek(fd_, offset, origem);
    if (posicao < 0) {
      erro_ = errno;
      return pos_type(off_type(-1));
    }
    return pos_type(posicao);
  }
  pos_type seekpos(pos_type posicao, std::ios_base::openmode modo) override {
    return seekoff(off_type(posicao), std::ios_base::beg, modo);
  }

 private:
  int fd_;
  int erro_ = 0;
  std::vector<char> entrada_;
};

// The file's last change as a UTC date-time; none when it is missing.
std::optional<TDateTime> AlteradoEmUtc(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // 25569 is the number of days from day zero of TDateTime to the Unix epoch, and 86400 the
  // seconds in a day. Noon of the epoch's first day, 43200 seconds, gives 25569.5.
  return 25569.0 + (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9) / 86400.0;
}

// A path that cannot be examined counts as absent, since the error code is dropped.
bool Existe(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string Junta(const std::vector<std::string>& partes, const char* separador = ", ") {
  std::string texto;
  for (const std::string& parte : partes) texto += (texto.empty() ? "" : separador) + parte;
  return texto;
}

}  // namespace

// The target of one backup: the stream's file, the archive and its copy.
struct BackupScheduler::Destino {
  std::string nome;    // HHMM + weekday
  std::string fbk;     // Backup/<nome>.fbk
  std::string zip;     // Backup/<nome>.zip
  std::string copia;   // the copy's path; empty: no copy
  std::string pastaCopia;
};

// The mark has to be the same at every start, or this computer's own leftovers would count as
// another's and wait an hour. It hashes the machine id, or the host name when that is missing or
// blank; with neither, the hash stays at its starting value.
std::string MarcaDoComputador() {
  std::string id;
  if (std::ifstream in("/etc/machine-id"); in) {
    id.resize(64);
    in.read(id.data(), static_cast<std::streamsize>(id.size()));
    // The file may be shorter than the 64 bytes asked for; gcount gives what really arrived.
    id.resize(static_cast<std::size_t>(in.gcount()));
  }
  id = std::string(SemBrancos(id));
  if (id.empty()) {
    // The last byte is held back from gethostname, so the name ends in a zero even when it was
    // cut.
    char nome[256] = {};
    if (::gethostname(nome, sizeof nome - 1) == 0) id = nome;
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char marca[kTamanhoMarca + 1];
  std::snprintf(marca, sizeof marca, "%08x", hash);
  return marca;
}

// A missing file gives nullopt and an empty one an empty list, a difference LeHoras relies on to
// keep or clear its hours. A file that cannot be read or is too large throws.
std::optional<std::vector<std::string>> LeArquivoHorasBackup(const std::string& path,
                                                             std::size_t characters) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Não foi possível ler " + path);
  // One byte more than the limit is asked for, so an oversized file shows itself without being
  // read whole.
  std::string bytes(kMaxArquivoHorasBackup + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) throw std::runtime_error("Não foi possível ler " + path);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxArquivoHorasBackup)
    throw std::runtime_error(path + " maior que " + std::to_string(kMaxArquivoHorasBackup) +
                             " bytes");
  std::vector<std::string> lines;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    // A last line without a line feed still counts, while a line feed at the very end adds no
    // empty line.
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(Inicio(line, characters));
  }
  return lines;
}

void GravaArquivoHorasBackup(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  ReplaceFileContents(path, text);
}

// Seconds are dropped: 29130 gives "08:05". Two hours that differ only in seconds therefore read
// alike in messages.
std::string HoraBackup::HHMM() const {
  return DuasCasas(segundos / 3600) + ":" + DuasCasas(segundos / 60 % 60);
}

// Accepts H:MM or HH:MM, with optional :SS, and blanks around it. "8:05:30" gives 8 * 3600 + 5 *
// 60 + 30 = 29130, while "8:5" and "12:00 x" are refused. The trimmed text is kept as typed
// because file names and record keys are built from it.
std::optional<HoraBackup> LeHoraBackup(std::string_view line) {
  const std::string_view text = SemBrancos(line);
  std::size_t pos = 0;
  const int hour = Numero(text, pos, 1, 23);
  if (hour < 0 || pos >= text.size() || text[pos++] != ':') return std::nullopt;
  const std::size_t minuteStart = pos;
  const int minute = Numero(text, pos, 2, 59);
  if (minute < 0 || pos - minuteStart != 2) return std::nullopt;
  int second = 0;
  if (pos < text.size()) {
    if (text[pos++] != ':') return std::nullopt;
    const std::size_t secondStart = pos;
    second = Numero(text, pos, 2, 59);
    if (second < 0 || pos - secondStart != 2 || pos != text.size()) return std::nullopt;
  }
  return HoraBackup{std::string(text), hour * 3600 + minute * 60 + second};
}

// Gaps in the environment are filled with the real folder, clock, backup function and mark, so a
// caller may replace any of them. The stop request is captured by value, so the stored function
// does not refer back to this object. The marker is built last because it needs the final mark,
// and its form must match what TipoDeSobra looks for.
BackupScheduler::BackupScheduler(Environment environment) : environment_(std::move(environment)) {
  if (environment_.programFolder.empty()) environment_.programFolder = ProgramFolder();
  if (!environment_.clock) environment_.clock = &SystemClock();
  if (!environment_.backup) {
    environment_.backup = [parada = environment_.parada](const db::ConnectionParams& params,
                                                         DurableFile& out,
                                                         const db::ProgressCallback& progress) {
      db::BackupDatabase(params, out, progress, parada);
    };
  }
  if (environment_.marca.empty()) environment_.marca = MarcaDoComputador();
  marcador_ = ".tmp-" + environment_.marca + "-";
}

// Read from the settings file at each call, so a change applies to the next backup without a
// restart. Any value other than 1 turns backups off.
BackupScheduler::Configuracao BackupScheduler::LeConfiguracao() const {
  const SettingsFile ini(vornconfig::FilePath(environment_.programFolder));
  return {vornconfig::ReadInteger(ini, vornconfig::kFazBackup) == 1,
          vornconfig::Read(ini, vornconfig::kBackupCaminho)};
}

// No separator is put between the program folder and kPastaBackup, so one of the two has to bring
// it.
std::string BackupScheduler::PastaBackup() const {
  return environment_.programFolder + kPastaBackup + "/";
}

// Both options serve RemoveSobras: the marker makes the name recognisable, and the lock tells a
// temporary in use from one whose writer is gone.
DurableFile::Options BackupScheduler::Temporario() const {
  return {.marker = marcador_, .locked = true};
}

void BackupScheduler::Memo(const std::string& line) const {
  if (environment_.memo) environment_.memo(line);
}

void BackupScheduler::Mostra(const std::string& message) const {
  if (environment_.showMessage)
    environment_.showMessage(message);
  else
    Memo(message);
}

// The screen gets text and cause joined in one line, the log gets them apart. The box flag affects
// the screen only, and Mostra falls back to the memo when no message box is provided.
void BackupScheduler::Diz(const std::string& texto, const std::string& causa, bool caixa) const {
  const std::string linha = causa.empty() ? texto : texto + ": " + causa;
  if (caixa)
    Mostra(linha);
  else
    Memo(linha);
  if (environment_.log) environment_.log->Write(kTipoLog, texto, causa);
}

void BackupScheduler::DizUmaVez(const std::string& texto, const std::string& causa) {
  // Only the text is the key, so the same failure with another cause stays silent too. This keeps
  // a file that cannot be removed from being reported at every backup.
  if (ditas_.insert(texto).second) Diz(texto, causa);
}

void BackupScheduler::Etapa(const std::string& temporario) const {
  if (environment_.emEtapa) environment_.emEtapa(temporario);
}

void BackupScheduler::ConfiguraBackUp() {
  const SettingsFile ini(vornconfig::FilePath(environment_.programFolder));
  // Without a settings file the parameters already held stay as they are.
  if (!ini.Exists()) return;
  const TParametrosConexao parametros =
      ParametrosConexaoDaSecao(ini, vornconfig::SecaoBancoDados(0));
  DefineParametrosConexao(parametros);
  dataBaseBackup_ = parametros;
}

void BackupScheduler::RemoveSobras(const std::string& copia) {
  const std::string pastaBackup = PastaBackup();
  std::vector<std::string> pastas = {pastaBackup};
  std::error_code ec;
  // When the copy folder is the backup folder under another path, one pass is enough. A missing
  // copy folder makes the comparison fail and is listed, but its iterator then fails to open and
  // the loop is skipped.
  if (!copia.empty() && !fs::equivalent(copia, pastaBackup, ec)) pastas.push_back(copia);
  for (const std::string& pasta : pastas) {
    std::vector<std::string> removidos;
    std::size_t vistas = 0;
    fs::directory_iterator it(pasta, ec);
    for (; !ec && it != fs::directory_iterator() && ++vistas <= kMaxEntradasSobras;
         it.increment(ec)) {
      const std::string nome = it->path().filename().string();
      const Sobra tipo = TipoDeSobra(nome, environment_.marca, pasta == pastaBackup);
      if (tipo == Sobra::Nenhuma) continue;
      try {
        // The wait is looked up by the enumerator's position, so kEsperaSobra and Sobra must keep
        // the same order. A file that cannot be removed is reported and the scan goes on.
        if (RemoveLeftTemporary(it->path().string(), kEsperaSobra[static_cast<int>(tipo)],
                                kSobraSemTrava))
          removidos.push_back(nome);
      } catch (const std::system_error& e) {
        DizUmaVez("Não foi possível remover o arquivo temporário de um backup interrompido " +
                      it->path().string(),
                  Causa(e));
      }
    }
    if (removidos.empty()) continue;
    std::ranges::sort(removidos);
    const std::string nomePasta =
        pasta.size() > 1 && pasta.back() == '/' ? pasta.substr(0, pasta.size() - 1) : pasta;
    Diz("Arquivo(s) temporário(s) de backup interrompido removido(s) de " + nomePasta + ": " +
        Junta(removidos));
  }
}

// The start's look back: each hour of today whose 20 minutes are over, not served since it
// passed (no record of it since, no archive of it changed since), is said missed. Nothing when
// nothing shows the program made a backup here before (a first start).
void BackupScheduler::AvisaHorasPerdidas() {
  if (!LeConfiguracao().faz) return;
  const TDateTime agora = environment_.clock->Now();
  // The difference between the two clocks, in days, turns a local time into UTC: three hours
  // behind UTC gives 0.125. It is needed because the record holds local times and the archives'
  // change times are in UTC.
  const double paraUtc = environment_.clock->NowUtc() - agora;
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(agora, h, m, s, ms);
  const int segundos = h * 3600 + m * 60 + s;
  const std::map<std::string, TDateTime> registro = LeRegistro();
  bool feitoAntes = !registro.empty();
  std::error_code ec;
  for (fs::directory_iterator it(PastaBackup(), ec); !feitoAntes && !ec &&
                                                     it != fs::directory_iterator();
       it.increment(ec))
    feitoAntes = NomeDeArquivoDeBackup(it->path().filename().string());
  if (!feitoAntes) return;

  std::set<std::string> ditas;
  for (const HoraBackup& hora : cdsBackup_) {
    // Hours still to come give a negative difference and are skipped as well. At 12:30 an hour of
    // 12:15 is 900 seconds old and can still be served, while 12:00 is 1800 seconds old and is
    // examined.
    if (segundos - hora.segundos < kJanelaSegundos) continue;
    const TDateTime passou = DateOf(agora) + hora.segundos / 86400.0;
    const auto servida = registro.find(SoNumeros(hora.texto));
    // The record keeps whole seconds and the times are fractions of a day, so one second of slack
    // keeps rounding from making a served hour look missed.
    if (servida != registro.end() && servida->second >= passou - 1.0 / 86400) continue;
    const std::optional<TDateTime> arquivo = AlteradoEmUtc(PastaBackup() + NomeArquivo(hora, agora));
    if (arquivo && *arquivo >= passou + paraUtc) continue;
    // Two spellings of one hour, such as "8:00" and "08:00", give a single message.
    if (ditas.insert(hora.HHMM()).second)
      Diz("Backup das " + hora.HHMM() + " não foi feito: o programa não estava em execução");
  }
}

std::map<std::string, TDateTime> BackupScheduler::LeRegistro() const {
  std::map<std::string, TDateTime> registro;
  try {
    for (const std::string& linha :
         LeArquivoHorasBackup(environment_.programFolder + kArquivoRegistroBackup, 64)
             .value_or(std::vector<std::string>{})) {
      int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
      char chave[16] = {};
      TDateTime data = 0, tempo = 0;
      // A line counts only when all seven fields are read and form a valid date and time; others
      // are skipped. The width of 15 leaves room for the closing zero in chave. If a key is
      // repeated, the last line wins.
      if (std::sscanf(linha.c_str(), "%15s %d-%d-%d %d:%d:%d", chave, &ano, &mes, &dia, &hora,
                      &minuto, &segundo) == 7 &&
          TryEncodeDate(ano, mes, dia, data) && TryEncodeTime(hora, minuto, segundo, 0, tempo))
        registro[chave] = data + tempo;
    }
  } catch (const std::exception&) {
    // Unreadable, it tells nothing: the archives alone speak, and it is written anew.
  }
  return registro;
}

void BackupScheduler::Registra(const HoraBackup& hora) {
  std::map<std::string, TDateTime> registro = LeRegistro();
  registro[SoNumeros(hora.texto)] = environment_.clock->Now();
  // Only the hours of the list are kept.
  std::set<std::string> daLista = {SoNumeros(hora.texto)};
  // MonitoraBackup has already taken the hour being served out of cdsBackup_, which is why its key
  // is put into the set separately before this loop.
  for (const HoraBackup& h : cdsBackup_) daLista.insert(SoNumeros(h.texto));
  std::string texto;
  for (const auto& [chave, momento] : registro)
    if (daLista.contains(chave))
      texto += chave + " " + FormatDateTime("yyyy-mm-dd hh:nn:ss", momento) + "\r\n";
  const std::string path = environment_.programFolder + kArquivoRegistroBackup;
  try {
    ReplaceFileAtomically(path, texto);
  } catch (const std::system_error& e) {
    DizUmaVez("Não foi possível gravar o registro dos backups " + path, Causa(e));
  }
}

void BackupScheduler::LeBackup() {
  if (iniciado_) return LeHoras();
  // Set before the work, so a failure in the first start's steps does not make them run again. The
  // list must be loaded before AvisaHorasPerdidas, which goes through it.
  iniciado_ = true;
  try {
    RemoveSobras(LeConfiguracao().copia);
    LeHoras();
    AvisaHorasPerdidas();
  } catch (const std::exception& e) {
    Diz("Não foi possível ler as configurações do backup", e.what());
  }
}

void BackupScheduler::LeHoras() {
  std::optional<std::vector<std::string>> lines;
  try {
    lines = LeArquivoHorasBackup(environment_.programFolder + kArquivoHorasBackup);
  } catch (const std::exception& e) {
    Memo(std::string("Erro: ") + e.what());
    return;
  }
  if (!lines) return;
  // Cleared only once the file has been read: when it is missing or unreadable, the hours already
  // loaded stay in force.
  cdsBackup_.clear();
  std::vector<std::string> invalidas;
  for (const std::string& line : *lines) {
    if (SemBrancos(line).empty()) continue;
    if (std::optional<HoraBackup> hora = LeHoraBackup(line))
      cdsBackup_.push_back(std::move(*hora));
    else
      invalidas.push_back(line);
  }
  Memo(kCabecalhoHoras);
  for (const HoraBackup& hora : cdsBackup_) Memo(hora.texto);
  for (const std::string& line : invalidas)
    Memo("Horário de backup inválido ignorado: \"" + line + "\" (use HH:MM)");
}

void BackupScheduler::MonitoraBackup() {
  const TDateTime now = environment_.clock->Now();
  const long dia = static_cast<long>(std::floor(DateOf(now)));
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(now, h, m, s, ms);
  const int agora = h * 3600 + m * 60 + s;
  // A new day makes every hour eligible again. dia_ also differs when the clock is set back to an
  // earlier date.
  if (dia != dia_) {
    dia_ = dia;
    servidasHoje_.clear();
  }
  // Whole minutes are compared, so the list is reloaded at each call from 00:00:00 to 00:14:59.
  // That brings back hours already served, and servidasHoje_ is what stops them: 00:05, run at
  // 00:06 and reloaded at 00:07, is not run twice.
  if (agora / 60 < kRecargaSegundos / 60) LeBackup();

  for (std::size_t i = 0; i < cdsBackup_.size();) {
    // Taken by value because the erase below would invalidate a reference into the list.
    const HoraBackup hora = cdsBackup_[i];
    // An hour is due from the minute after it: 12:00 starts at 12:01:00 and may still start at
    // 12:19:59, but not at 12:20:00.
    const bool passou = hora.segundos / 60 < agora / 60 && agora - hora.segundos < kJanelaSegundos;
    if (!passou) {
      ++i;
      continue;
    }
    // Erased before the run, whatever its outcome, so a failed backup is not tried again at the
    // next call. The index stays put because the next hour moves into this position.
    cdsBackup_.erase(cdsBackup_.begin() + static_cast<std::ptrdiff_t>(i));
    if (servidasHoje_.insert(hora.segundos).second) CriaBackup(hora);
  }
}

std::string BackupScheduler::NomeArquivo(const HoraBackup& hora, TDateTime momento) {
  // The weekday in the name makes the archives rotate: "08:00" on weekday 2 gives "08002.zip",
  // replaced a week later. The digits come from the hour as typed, so "8:00" gives another name.
  return SoNumeros(hora.texto) + std::to_string(DayOfWeek(momento)) + ".zip";
}

void BackupScheduler::DataBaseBackupProgress(const std::string& line) {
  Memo(line);
}

// Closes the main connection while the backup runs and opens it again afterwards if it was open.
// Any exception is held in falha until then, so a failed backup does not leave the program
// disconnected. A failed reconnection is only reported and does not undo a good backup.
void BackupScheduler::Recebe(const HoraBackup& hora, const std::string& fbk) {
  db::Connection* connection = environment_.mainConnection;
  const bool conectada = connection && connection->Connected();
  std::exception_ptr falha;
  try {
    if (conectada) connection->Close();
    DurableFile out(fbk, Temporario());
    bool primeira = true;
    environment_.backup(dataBaseBackup_, out, [&](const std::string& line) {
      DataBaseBackupProgress(line);
      // Announced once, at the first progress line, with the temporary's path.
      if (std::exchange(primeira, false)) Etapa(out.TemporaryPath());
    });
  } catch (...) {
    falha = std::current_exception();
  }
  if (conectada) {
    try {
      connection->Open();
    } catch (const std::exception& e) {
      Diz("Não foi possível reconectar ao banco de dados após o backup", e.what());
    }
  }
  if (falha) {
    try {
      // Thrown again only to sort it by type. A stop request goes on unchanged, so CriaBackup can
      // tell it from a failure; the rest become Falha, shown in a message box.
      std::rethrow_exception(falha);
    } catch (const Interrompido&) {
      throw;
    } catch (const db::DbError& e) {
      throw Falha{NaoFeito(hora) + "o servidor de banco de dados não concluiu o backup de " +
                      dataBaseBackup_.AttachString(),
                  e.what(), true};
    } catch (const std::system_error& e) {
      throw Falha{NaoFeito(hora) + "não foi possível gravar " + fbk, Causa(e), true};
    } catch (const std::exception& e) {
      throw Falha{NaoFeito(hora) + "o backup do banco de dados falhou", e.what(), true};
    }
  }
  std::error_code ec;
  // A backup that ended without an error still has to leave a file with something in it, or an
  // empty dump would be archived over last week's.
  const auto size = fs::file_size(fbk, ec);
  if (ec) throw Falha{NaoFeito(hora) + "o backup não gerou o arquivo " + fbk, {}, true};
  if (size == 0) throw Falha{NaoFeito(hora) + "o backup gerou o arquivo vazio " + fbk, {}, true};
}

// The archive with its one deflated entry (the backup file's modification time), replacing the
// archive only when complete.
void BackupScheduler::Compacta(const HoraBackup& hora, const Destino& destino) const {
  const std::string falhou = NaoFeito(hora) + "não foi possível compactar " + destino.fbk + " em " +
                             destino.zip;
  try {
    const FileInUse fbk(destino.fbk);
    struct stat st {};
    if (::fstat(fbk.Descriptor(), &st) != 0) throw std::system_error(errno, std::generic_category());
    DurableFile temporario(destino.zip, Temporario());
    Etapa(temporario.TemporaryPath());
    BufferDescritor leitura(fbk.Descriptor()), gravacao(temporario.Descriptor());
    std::iostream in(&leitura), out(&gravacao);
    try {
      ZipStream(in, out, destino.nome + ".fbk", st.st_mtime,
                [this] { AbandonaSePedida(environment_.parada, Trabalho::Backup); });
    } catch (const EOrvDFeException& e) {
      // The compression's exception does not carry the system's cause, so it is taken from the
      // buffers, the writing side first. With no error in either, the compression's own text is
      // used.
      const int erro = gravacao.Erro() != 0 ? gravacao.Erro() : leitura.Erro();
      // Falha does not derive from std::system_error, so the handler below lets it through instead
      // of wrapping it again.
      if (erro == 0) throw Falha{falhou, e.what()};
      throw std::system_error(erro, std::generic_category());
    }
    // Reached only after the whole entry was written; an error or a stop before this leaves the
    // earlier archive in place.
    temporario.Commit();
  } catch (const std::system_error& e) {
    throw Falha{falhou, Causa(e)};
  }
}

// The copy of the archive, replacing the copy only when complete.
void BackupScheduler::Copia(const HoraBackup& hora, const Destino& destino) const {
  try {
    const FileInUse in(destino.zip);
    DurableFile temporario(destino.copia, Temporario());
    Etapa(temporario.TemporaryPath());
    std::vector<char> buffer(1 << 16);
    for (;;) {
      // Asked before each block of up to 64 KiB, so a stop does not wait for a large archive to
      // finish copying.
      AbandonaSePedida(environment_.parada, Trabalho::Backup);
      const ssize_t n = ::read(in.Descriptor(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category());
      if (n == 0) break;
      temporario.Write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    temporario.Commit();
  } catch (const std::system_error& e) {
    // The text says the archive itself was made, since by now Compacta has finished and only the
    // copy is lacking.
    throw Falha{"Backup das " + hora.HHMM() + " feito em " + destino.zip +
                    ", mas não copiado para " + destino.copia,
                Causa(e)};
  }
}

void BackupScheduler::DizInterrompido(const Destino& destino, bool arquivoNovo) const {
  const bool copiaAnterior = !destino.copia.empty() && Existe(destino.copia);
  std::string texto = kInterrompido;
  // A new archive means that the stop came during Copia, which runs only with a copy folder
  // configured, so pastaCopia has a value here.
  if (arquivoNovo) {
    texto += "o arquivo " + destino.zip + " foi criado" +
             (copiaAnterior ? " e a cópia anterior " + destino.copia + " foi mantida."
                            : ", sem a cópia em " + destino.pastaCopia + ".");
  } else {
    std::vector<std::string> mantidos;
    if (Existe(destino.zip)) mantidos.push_back(destino.zip);
    if (copiaAnterior) mantidos.push_back(destino.copia);
    texto += mantidos.empty() ? "nenhum arquivo foi criado."
                              : "os arquivos anteriores foram mantidos: " +
                                    Junta(mantidos, " e ") + ".";
  }
  Diz(texto);
}

void BackupScheduler::CriaBackup(const HoraBackup& hora) {
  if (ParadaPedida(environment_.parada)) return;
  Configuracao configuracao;
  try {
    configuracao = LeConfiguracao();
  } catch (const std::exception& e) {
    Diz(NaoFeito(hora) + "não foi possível ler as configurações", e.what());
    return;
  }
  if (!configuracao.faz) return;

  const std::string pasta = PastaBackup();
  Destino destino;
  // The clock is read once, so the three files share one weekday even when the backup runs past
  // midnight.
  const std::string zipName = NomeArquivo(hora, environment_.clock->Now());
  destino.nome = zipName.substr(0, zipName.size() - 4);
  destino.fbk = pasta + destino.nome + ".fbk";
  destino.zip = pasta + zipName;
  std::error_code ec;
  if (const std::string& f = configuracao.copia; !f.empty()) {
    destino.pastaCopia = f;
    const std::string target = f + (f.back() == '/' ? "" : "/") + zipName;
    if (!fs::equivalent(destino.zip, target, ec)) destino.copia = target;  // not the archive itself
  }
  // The stream's file goes in every case, and what went wrong removing it is said.
  auto removeFbk = [&] {
    // symlink_status looks at the link itself, so a link whose target is gone is still found and
    // removed.
    if (!fs::exists(fs::symlink_status(destino.fbk, ec))) return;
    if (!fs::remove(destino.fbk, ec) && ec)
      DizUmaVez("Não foi possível remover " + destino.fbk, ec.message());
  };
  bool arquivoNovo = false;
  try {
    fs::create_directories(pasta, ec);
    if (ec) throw Falha{NaoFeito(hora) + "não foi possível criar a pasta " + pasta, ec.message()};
    RemoveSobras(configuracao.copia);
    // Left by an interrupted run.
    if (fs::exists(fs::symlink_status(destino.fbk, ec)) && !fs::remove(destino.fbk, ec))
      throw Falha{NaoFeito(hora) + "não foi possível remover " + destino.fbk, ec.message()};

    Recebe(hora, destino.fbk);
    Memo("Compactando arquivo: " + destino.fbk);
    Compacta(hora, destino);
    // Set once the new archive is in place; DizInterrompido uses it to choose between a created
    // and a kept archive.
    arquivoNovo = true;
    // The archive now holds the data and Copia reads from it, so the uncompressed file need not
    // stay during the copy.
    removeFbk();
    if (!destino.copia.empty()) Copia(hora, destino);
    Memo("Arquivo criado com sucesso.");
    Registra(hora);
  } catch (const Interrompido&) {
    // A stop leaves no record of the hour, unlike a failure, so at the next start the record does
    // not count it as served.
    removeFbk();
    DizInterrompido(destino, arquivoNovo);
  } catch (const Falha& falha) {
    removeFbk();
    Diz(falha.texto, falha.causa, falha.caixa);
    // A failure is recorded too, or the next start could report the hour as missed because the
    // program was not running.
    Registra(hora);
  } catch (const std::exception& e) {
    removeFbk();
    Diz(NaoFeito(hora) + "falha inesperada", e.what());
    Registra(hora);
  }
}

}  // namespace orv
