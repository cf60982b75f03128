#pragma once

// An INI file as a second reader sees it (Python's configparser), beside what IniFile holds.

#include <string>

#include "platform/ini_file.h"
#include "tests/support/child_process.h"

namespace orv::test {

// Every entry of the file as configparser reads it (no interpolation, names kept as written,
// UTF-8), one "section\tkey\tvalue\n" line each in the file's order.
inline std::string ConfigParserEntries(const std::string& path) {
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='utf-8')\n"
      "out = ''.join(f'{s}\\t{k}\\t{v}\\n' for s in c.sections() for k, v in c[s].items())\n"
      "sys.stdout.buffer.write(out.encode('utf-8'))\n";
  return ProgramOutput(PythonCommand({"-c", script, path}));
}

// The same lines from what `ini` holds.
inline std::string IniEntries(const IniFile& ini) {
  std::string entries;
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section))
      entries += section + "\t" + key + "\t" + ini.ReadString(section, key) + "\n";
  }
  return entries;
}

}  // namespace orv::test
