#include "data/routines/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "data/routines/text_routines.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"

namespace orv {
namespace {

// Each value of a line is kept to this many bytes.
constexpr std::size_t kMaxValueBytes = 4000;

// The moment as "dd/mm/yyyy hh:nn:ss", or the date alone at exactly midnight.
std::string FormatMoment(TDateTime moment) {
  const DateTimeParts parts = DecodeDateTime(moment);
  std::string text = FormatDateTime("dd/mm/yyyy", moment);
  if (parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0 || parts.Millisecond != 0) {
    text += ' ';
    text += FormatDateTime("hh:nn:ss", moment);
  }
  return text;
}

// The whole line in one append, so that lines of concurrent writers do not interleave.
bool AppendToFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

EventLog::EventLog(std::string baseFolder, const Clock& clock)
    : baseFolder_(std::move(baseFolder)), clock_(&clock) {}

std::string EventLog::Folder() const {
  return WithTrailingBackslash(baseFolder_) + "log";
}

std::string EventLog::FileName(TDateTime moment) const {
  return Folder() + "/" + SoNumeros(FormatDateTime("dd/mm/yyyy", moment)) + ".orvalia";
}

void EventLog::Write(std::string_view tipo, std::string_view descricao,
                     std::string_view erro) const noexcept {
  try {
    // Without a known base folder the log would land wherever the process happens to run.
    if (baseFolder_.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(Folder(), error);
    if (error) return;
    const TDateTime now = clock_->Now();
    std::string line = "| evento: " + FormatMoment(now);
    line.append(" tipo: ").append(SingleLine(tipo, kMaxValueBytes));
    line.append(" descricao: ").append(SingleLine(descricao, kMaxValueBytes));
    line.append(" erro: ").append(SingleLine(erro, kMaxValueBytes));
    line.append(" |\r\n");
    AppendToFile(FileName(now), TextToAnsiBytes(line));
  } catch (...) {
    // The log never disturbs its caller.
  }
}

void GravaLogEvento(std::string_view tipo, std::string_view descricao,
                    std::string_view erro) noexcept {
  try {
    EventLog().Write(tipo, descricao, erro);
  } catch (...) {
  }
}

}  // namespace orv
