#pragma once

// The event log: a Windows-1252 plain-text trace of the program's messages, one file a day in the folder "log"
// beside the executable. Write-only; a failure to write it never reaches the caller.

#include <string>
#include <string_view>

#include "dfe/system/file_utils.h"
#include "platform/clock.h"

namespace orv {

class EventLog {
 public:
  // The log lives in baseFolder + "log"; the default base is the executable's folder. The clock
  // must outlive the log.
  explicit EventLog(std::string baseFolder = ProgramFolder(), const Clock& clock = SystemClock());

  // The folder of the day files, without a trailing "/".
  std::string Folder() const;
  // The file of the day of the moment: its date "dd/mm/yyyy" reduced to digits + ".orvalia".
  std::string FileName(TDateTime moment) const;

  // Appends "| evento: <date time> tipo: <tipo> descricao: <descricao> erro: <erro> |" and CR LF to
  // the file of today, creating the folder and the file (owner-only) when missing. Each value is
  // one line (SingleLine: line breaks " | ", at most 4000 bytes), so no value forges a line; the
  // line is written in Windows-1252. The time is left out at exactly midnight. Any failure loses
  // the line silently.
  void Write(std::string_view tipo, std::string_view descricao,
             std::string_view erro) const noexcept;

 private:
  std::string baseFolder_;
  const Clock* clock_;
};

// One line in the event log beside the executable, at the system clock's time.
void GravaLogEvento(std::string_view tipo, std::string_view descricao,
                    std::string_view erro) noexcept;

}  // namespace orv
