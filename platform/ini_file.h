#pragma once

// In-memory INI document: "[section]" lines followed by "key=value" lines.
//
// - Section and key names compare without regard to ASCII case; their order and the spelling first
//   used are kept. Names and values are trimmed of blanks and control characters around them (as
//   they would be after a save and reload); inner text is kept as written.
// - Lines starting with ";" are comments: kept in place, never keys. Blank lines are dropped and
//   one blank line is written after each section. A line of a section without "=" is kept as it
//   is but is no key; so are the lines of a section without a name ("[]").
// - Reading takes CR LF, LF or a lone CR as line ends and skips the UTF-8 byte order marks in front; writing uses
//   CR LF unless SetLineBreak says otherwise. Text is UTF-8 bytes, passed through unchanged.
// - Numbers are written and read without the locale: integers in decimal (reading also takes
//   "$1F" and "0x1F"), floats with a point (reading also takes a comma), Booleans as "1"/"0"
//   (reading also takes "true"/"false").
// - A name or value that cannot be stored in a line (a line break in it, a key with "=" or
//   starting with ";" or "[", an empty key or section name) raises std::invalid_argument.
// - SaveToFile writes a temporary file in the target's folder and renames it over the target, so
//   a crash leaves either the old or the new file. A new file is readable by its owner only
//   (0600: settings hold passwords and certificates); a replaced file keeps its permissions. File
//   errors raise std::system_error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orv {

// An integer as IniFile reads it: decimal, or hexadecimal after "$" or "0x", an optional sign in
// front, blanks around ignored.
bool ParseIniInteger(std::string_view text, std::int64_t& out);

// Replaces the file with the bytes: a temporary file in the target's folder, flushed and renamed
// over it, so a crash leaves either the old or the new file. Keeps the old file's permissions (less
// the group and other bits when ownerOnly) and writes through a symbolic link to its target; a new
// file gets newFileMode (the process's umask applied when it is the default 0666). Raises
// std::system_error.
void ReplaceFileContents(const std::string& fileName, std::string_view bytes,
                         unsigned newFileMode = 0666, bool ownerOnly = false);

class IniFile {
 public:
  IniFile() = default;
  // Loads the file when it exists (an absent file gives an empty document) and remembers its name
  // for UpdateFile.
  explicit IniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }

  // Line end used by ToText and SaveToFile ("\r\n" by default).
  void SetLineBreak(std::string lineBreak) { lineBreak_ = std::move(lineBreak); }
  const std::string& LineBreak() const { return lineBreak_; }

  void Clear();
  // Replace the whole content.
  void LoadFromText(std::string_view text);
  void SetLines(const std::vector<std::string>& lines);
  // Reads the whole file (raises std::system_error when it cannot be read) and remembers its name.
  void LoadFromFile(const std::string& fileName);

  std::vector<std::string> GetLines() const;
  std::string ToText() const;
  // Atomic replacement of the file (temporary file, flush, rename); keeps the old file's
  // permissions (a new file is readable by its owner only) and writes through a symbolic link to
  // its target.
  void SaveToFile(const std::string& fileName) const;
  // SaveToFile of FileName(); std::logic_error when there is none.
  void UpdateFile() const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSections() const;
  // Keys of the section, in order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // "key=value" of every entry of the section, in order.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue = {}) const;
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The default when the key is missing or its value is not a number in range.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue = 0) const;
  std::int64_t ReadInt64(std::string_view section, std::string_view key,
                         std::int64_t defaultValue = 0) const;
  void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  void WriteInt64(std::string_view section, std::string_view key, std::int64_t value) {
    WriteInteger(section, key, value);
  }

  // Any integer other than 0 is true; "true"/"false" in any case are read as well.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue = false) const;
  void WriteBool(std::string_view section, std::string_view key, bool value);

  double ReadFloat(std::string_view section, std::string_view key, double defaultValue = 0) const;
  // Shortest text that reads back to the same double.
  void WriteFloat(std::string_view section, std::string_view key, double value);

  void EraseSection(std::string_view section);
  // Removes every entry of the key in the section.
  void DeleteKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    bool entry = false;
    std::string key;    // entries only
    std::string value;  // the value, or the whole text of a comment or other line
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
    std::unordered_map<std::string, std::size_t> keys;  // lower-case key -> first entry line
    void Reindex();
  };

  const Section* FindSection(std::string_view section) const;
  Section* FindSection(std::string_view section);
  const Line* FindEntry(std::string_view section, std::string_view key) const;
  Section& AddSection(std::string_view name);
  void ReindexSections();

  std::string fileName_;
  std::string lineBreak_ = "\r\n";
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> sectionIndex_;  // lower-case name -> position
};

}  // namespace orv
