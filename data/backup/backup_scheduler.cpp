#include "data/backup/backup_scheduler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "data/routines/text_routines.h"
#include "data/settings/connection_params.h"
#include "data/settings/settings_file.h"
#include "data/settings/vornconfig.h"
#include "dfe/system/compression.h"
#include "dfe/system/file_utils.h"
#include "dfe/time/date_time.h"
#include "platform/durable_file.h"
#include "platform/ini_file.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

constexpr int kJanelaSegundos = 20 * 60;   // an hour is served up to 20 minutes late
constexpr int kRecargaSegundos = 15 * 60;  // the list is reloaded before 00:15
constexpr char kCabecalhoHoras[] = "Backup(s) progamado(s) para:";

[[noreturn]] void FalhaSistema(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

// The first `count` characters (UTF-8) of the text.
std::string_view Inicio(std::string_view text, std::size_t count) {
  std::size_t characters = 0;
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
  int value = 0;
  std::size_t digits = 0;
  while (pos < text.size() && digits < 2 && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos++] - '0');
    ++digits;
  }
  return digits >= minDigits && value <= limit ? value : -1;
}

std::string DuasCasas(int value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// The file written whole beside the target and made durable (the file and its folder flushed)
// before it replaces the target, so an archive said done survives a power cut; the temporary
// file is removed when anything fails. Failures in the program's words.
class ArquivoTemporario {
 public:
  explicit ArquivoTemporario(const std::string& target) : arquivo_(Cria(target)) {}

  const std::string& Path() const { return arquivo_.TemporaryPath(); }
  int Fd() const { return arquivo_.Descriptor(); }

  void Substitui(const std::string& target) {
    try {
      arquivo_.Commit();
    } catch (const std::system_error& e) {
      FalhaSistema("Não foi possível gravar", target, e.code().value());
    }
  }

 private:
  static DurableFile Cria(const std::string& target) {
    try {
      return DurableFile(target);
    } catch (const std::system_error& e) {
      FalhaSistema("Não foi possível criar", target, e.code().value());
    }
  }

  DurableFile arquivo_;
};

void EscreveTudo(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FalhaSistema("Não foi possível gravar", path, errno);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The archive with its one deflated entry (the file's modification time), replacing `zip` only
// when complete.
void Compacta(const std::string& fbk, const std::string& zip, const std::string& entrada,
              Parada* parada) {
  struct stat st {};
  if (::stat(fbk.c_str(), &st) != 0) FalhaSistema("Não foi possível abrir", fbk, errno);
  ArquivoTemporario temporario(zip);
  {
    std::fstream in(fbk, std::ios::in | std::ios::binary);
    if (!in) FalhaSistema("Não foi possível abrir", fbk, errno);
    std::fstream out(temporario.Path(), std::ios::in | std::ios::out | std::ios::binary);
    if (!out) FalhaSistema("Não foi possível abrir", temporario.Path(), errno);
    ZipStream(in, out, entrada, st.st_mtime, [parada] { AbandonaSePedida(parada, Trabalho::Backup); });
    out.flush();
    if (!out) FalhaSistema("Não foi possível gravar", temporario.Path(), EIO);
  }
  temporario.Substitui(zip);
}

// A copy of the file replacing `target` only when complete.
void CopiaSubstituindo(const std::string& source, const std::string& target, Parada* parada) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) FalhaSistema("Não foi possível abrir", source, errno);
  try {
    ArquivoTemporario temporario(target);
    char buffer[1 << 16];
    for (;;) {
      AbandonaSePedida(parada, Trabalho::Backup);
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FalhaSistema("Não foi possível ler", source, errno);
      if (n == 0) break;
      EscreveTudo(temporario.Fd(), buffer, static_cast<std::size_t>(n), temporario.Path());
    }
    temporario.Substitui(target);
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
}

}  // namespace

std::optional<std::vector<std::string>> LeArquivoHorasBackup(const std::string& path,
                                                             std::size_t characters) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Não foi possível ler " + path);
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

std::string HoraBackup::HHMM() const {
  return DuasCasas(segundos / 3600) + ":" + DuasCasas(segundos / 60 % 60);
}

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

BackupScheduler::BackupScheduler(Environment environment) : environment_(std::move(environment)) {
  if (environment_.programFolder.empty()) environment_.programFolder = ProgramFolder();
  if (!environment_.clock) environment_.clock = &SystemClock();
  if (!environment_.backup) {
    environment_.backup = [parada = environment_.parada](const db::ConnectionParams& params,
                                                         const std::string& file,
                                                         const db::ProgressCallback& progress) {
      db::BackupDatabase(params, file, progress, parada);
    };
  }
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

void BackupScheduler::ConfiguraBackUp() {
  const SettingsFile ini(vornconfig::FilePath(environment_.programFolder));
  if (!ini.Exists()) return;
  const TParametrosConexao parametros =
      ParametrosConexaoDaSecao(ini, vornconfig::SecaoBancoDados(0));
  DefineParametrosConexao(parametros);
  dataBaseBackup_ = parametros;
}

void BackupScheduler::LeBackup() {
  std::optional<std::vector<std::string>> lines;
  try {
    lines = LeArquivoHorasBackup(environment_.programFolder + kArquivoHorasBackup);
  } catch (const std::exception& e) {
    Memo(std::string("Erro: ") + e.what());
    return;
  }
  if (!lines) return;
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
  if (dia != dia_) {
    dia_ = dia;
    servidasHoje_.clear();
  }
  if (agora / 60 < kRecargaSegundos / 60) LeBackup();

  for (std::size_t i = 0; i < cdsBackup_.size();) {
    const HoraBackup hora = cdsBackup_[i];
    const bool passou = hora.segundos / 60 < agora / 60 && agora - hora.segundos < kJanelaSegundos;
    if (!passou) {
      ++i;
      continue;
    }
    cdsBackup_.erase(cdsBackup_.begin() + static_cast<std::ptrdiff_t>(i));
    if (servidasHoje_.insert(hora.segundos).second) CriaBackup(hora);
  }
}

std::string BackupScheduler::NomeArquivo(const HoraBackup& hora, TDateTime momento) {
  return SoNumeros(hora.texto) + std::to_string(DayOfWeek(momento)) + ".zip";
}

void BackupScheduler::DataBaseBackupProgress(const std::string& line) {
  Memo(line);
}

void BackupScheduler::ExecutaBackup(const std::string& fbk) {
  db::Connection* connection = environment_.mainConnection;
  const bool conectada = connection && connection->Connected();
  std::string falhas;
  bool interrompido = false;
  try {
    if (conectada) connection->Close();
    environment_.backup(dataBaseBackup_, fbk,
                        [this](const std::string& line) { DataBaseBackupProgress(line); });
  } catch (const Interrompido&) {
    interrompido = true;
  } catch (const std::exception& e) {
    falhas = e.what();
  }
  if (conectada) {
    try {
      connection->Open();
    } catch (const std::exception& e) {
      falhas += (falhas.empty() ? "" : "\n") + std::string(e.what());
    }
  }
  if (!falhas.empty()) throw std::runtime_error(falhas);
  if (interrompido) throw Interrompido();
}

void BackupScheduler::Copia(const std::string& zip, const std::string& folder,
                            const std::string& name) const {
  if (folder.empty()) return;
  const std::string target = folder + (folder.back() == '/' ? "" : "/") + name;
  std::error_code ec;
  if (fs::equivalent(zip, target, ec)) return;  // the copy folder is the archive's own
  try {
    CopiaSubstituindo(zip, target, environment_.parada);
  } catch (const Interrompido&) {
    throw;
  } catch (const std::exception& e) {
    Memo("Erro ao copiar o backup para " + target + ": " + e.what());
  }
}

void BackupScheduler::CriaBackup(const HoraBackup& hora) {
  std::string fbk;
  if (ParadaPedida(environment_.parada)) return;
  try {
    const SettingsFile ini(vornconfig::FilePath(environment_.programFolder));
    if (vornconfig::ReadInteger(ini, vornconfig::kFazBackup) != 1) return;
    const std::string copia = vornconfig::Read(ini, vornconfig::kBackupCaminho);

    const std::string pasta = environment_.programFolder + kPastaBackup + "/";
    fs::create_directories(pasta);
    const std::string zipName = NomeArquivo(hora, environment_.clock->Now());
    const std::string n = zipName.substr(0, zipName.size() - 4);
    fbk = pasta + n + ".fbk";
    const std::string zip = pasta + zipName;
    fs::remove(fbk);  // left by an interrupted run

    ExecutaBackup(fbk);
    std::error_code ec;
    const auto size = fs::file_size(fbk, ec);
    if (ec) throw std::runtime_error("O backup não gerou o arquivo " + fbk);
    if (size == 0) throw std::runtime_error("O backup gerou o arquivo vazio " + fbk);

    Memo("Compactando arquivo: " + fbk);
    try {
      Compacta(fbk, zip, n + ".fbk", environment_.parada);
      Memo("Arquivo criado com sucesso.");
    } catch (const Interrompido&) {
      throw;
    } catch (const std::exception& e) {
      Memo(std::string("Erro: ") + e.what());
      fs::remove(fbk, ec);
      return;
    }
    fs::remove(fbk, ec);
    Copia(zip, copia, zipName);
  } catch (const Interrompido&) {
    std::error_code ec;
    if (!fbk.empty()) fs::remove(fbk, ec);
    Memo("Backup interrompido pelo encerramento do programa; os arquivos anteriores foram "
         "mantidos.");
  } catch (const std::exception& e) {
    std::error_code ec;
    if (!fbk.empty()) fs::remove(fbk, ec);
    Mostra(e.what());
  }
}

}  // namespace orv
