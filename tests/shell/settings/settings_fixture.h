#pragma once

// Program folders for the settings windows' tests: a settings file from a fixture of data/ (kept
// with LF line ends, compared with the CR LF the settings file is written with).

#include <sys/stat.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace orv::test {

inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The fixture's text with CR LF line ends.
inline std::string Fixture(const std::string& name) {
  return Crlf(ReadFile(std::string(ORV_TEST_DATA_DIR "/") + name));
}

class ProgramFolder : public TempDir {
 public:
  std::string Settings() const { return Read("vornconfig.ini"); }
  void Install(const std::string& fixture, unsigned mode = 0644) const {
    Write("vornconfig.ini", Fixture(fixture));
    ::chmod(File("vornconfig.ini").c_str(), mode);
  }
  unsigned SettingsMode() const {
    struct stat st {};
    return ::stat(File("vornconfig.ini").c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
};

}  // namespace orv::test
