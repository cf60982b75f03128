/*
 * Checks helpers for file names, masks, copying, writing, logging, INI loading, version
 * comparison, checksums, library loading and process starting. Many tests push a table of cases
 * through one loop, where SCOPED_TRACE names the failing row, so a new rule usually needs just a
 * new row. Tests that create files do so in a TempDir of their own, so they neither share files
 * nor depend on the order they run in. Error texts are compared word for word with the Portuguese
 * messages, so rewording one in the helpers breaks the matching test here.
 */
#include "dfe/system/file_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dfe/system/compression.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "platform/ini_file.h"
#include "tests/support/exception_message.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::MessageOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

namespace fs = std::filesystem;

// Sets the modification time to noon of day `day` of January 2024 (local time).
void SetDay(const std::string& path, int day) {
  struct tm t {};
  // tm_year counts from 1900, so 124 means 2024, and tm_mon counts from 0, so 0 means January.
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = day;
  t.tm_hour = 12;
  // A negative value makes mktime work out daylight saving itself. Left at the zero from the
  // initializer, it would claim standard time and shift the result in a zone where daylight saving
  // applies in January.
  t.tm_isdst = -1;
  // utimensat takes the access time first and the modification time second; sorting by date needs
  // the second.
  const struct timespec times[2] = {{::mktime(&t), 0}, {::mktime(&t), 0}};
  // A failed ASSERT returns from this helper only; the calling test is marked failed but keeps
  // running.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The three helpers treat blanks and backslashes differently. For " /pdf " the first two trim both
// ends, while SplitFileName drops the blank from the folder but keeps "pdf " as the name. For
// "C:\x\" the backslash is stripped as a trailing delimiter, yet it does not count as the ending
// slash, so one is added, and it does not separate folder from name. The extension starts at the
// last dot of the name, so "/x.d/nota" has none.
TEST(FileUtilsTest, FolderAndNameHelpers) {
  struct Case {
    const char* input;
    const char* withSlash;
    const char* withoutDelimiters;
    const char* folder;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"", "", "", "", "", ""},
      {"   ", "", "", "", "   ", ""},
      {" /pdf ", "/pdf/", "/pdf", "/", "pdf ", ""},
      {"/pdf/", "/pdf/", "/pdf", "/pdf/", "", ""},
      {"/a/b//", "/a/b//", "/a/b", "/a/b//", "", ""},
      {"C:\\x\\", "C:\\x\\/", "C:\\x", "", "C:\\x\\", ""},
      {"nota.tar.gz", "nota.tar.gz/", "nota.tar.gz", "", "nota.tar", ".gz"},
      {"/x/nota.PDF", "/x/nota.PDF/", "/x/nota.PDF", "/x/", "nota", ".PDF"},
      {"/x.d/nota", "/x.d/nota/", "/x.d/nota", "/x.d/", "nota", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("input '") + c.input + "'");
    EXPECT_EQ(WithTrailingBackslash(c.input), c.withSlash);
    EXPECT_EQ(WithoutTrailingDelimiters(c.input), c.withoutDelimiters);
    const FileNameParts parts = SplitFileName(c.input);
    EXPECT_EQ(parts.Folder, c.folder);
    EXPECT_EQ(parts.Name, c.name);
    EXPECT_EQ(parts.Extension, c.extension);
  }
  const std::string program = ProgramFolder();
  // Calling back() on an empty string is undefined, so the test has to stop here if the folder is
  // empty.
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '/');
  // Ties the test to its build: an executable called dfe_system_tests must sit in the folder of
  // the running program.
  EXPECT_TRUE(fs::exists(program + "dfe_system_tests"));
}

// An empty or blank document name falls back to the default name, and the extension is added only
// where the chosen name has none: "..nota" counts as having ".nota" and stays as it is. An
// absolute name is accepted when it already lies in the folder. A path such as "sub/../nota" stays
// inside and is returned as written, not shortened.
TEST(FileUtilsTest, BuildOutputFileName) {
  const std::string key = "35240112345678000195550010000000011000000019";
  struct Case {
    std::string folder, defaultName, documentName, expected;
  };
  const Case cases[] = {
      {"/pdf", key + "-nfe.pdf", "", "/pdf/" + key + "-nfe.pdf"},
      {" /pdf/ ", key + "-nfe.pdf", "  ", "/pdf/" + key + "-nfe.pdf"},
      {"/pdf", key + "-nfe.pdf", "Nota 1", "/pdf/Nota 1.pdf"},
      {"/pdf", key + "-nfe.pdf", " /pdf/2024/nota.PDF ", "/pdf/2024/nota.PDF"},
      {"/pdf", key + "-nfe.pdf", "sub/nota", "/pdf/sub/nota.pdf"},
      {"/pdf", key + "-nfe.pdf", "sub/../nota", "/pdf/sub/../nota.pdf"},
      {"/pdf", key + "-nfe.pdf", "..nota", "/pdf/..nota"},
      {"", key + "-nfe.pdf", "", key + "-nfe.pdf"},
      {"", "", "nota", "nota.pdf"},
      {"", "", "sub/nota", "sub/nota.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.documentName);
    EXPECT_EQ(BuildOutputFileName(c.folder, c.defaultName, c.documentName, "pdf"), c.expected);
  }
}

// A name from a document or a setting once wrote anywhere the program could write.
TEST(FileUtilsTest, BuildOutputFileNameNeverLeavesTheFolder) {
  struct Case {
    std::string folder, defaultName, documentName;
  };
  // "/pdfs/nota" begins with the same characters as "/pdf" but is a sibling, so comparing plain
  // prefixes would let it through. "." and ".." name folders rather than files. The default name
  // passes the same check as the document name, and an empty folder still refuses absolute names
  // and names that climb upwards.
  const Case cases[] = {
      {"/pdf", "x.pdf", "../nota"},
      {"/pdf", "x.pdf", "sub/../../nota"},
      {"/pdf", "x.pdf", "/etc/cron.d/nota"},
      {"/pdf", "x.pdf", "/pdfs/nota"},
      {"/pdf", "x.pdf", ".."},
      {"/pdf", "x.pdf", "."},
      {"/pdf", "../x.pdf", ""},
      {"", "x.pdf", "../nota"},
      {"", "x.pdf", "/tmp/nota"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.defaultName + " | " + c.documentName);
    // The message quotes the name that was used, which is the default one when the document name
    // is empty.
    const std::string chosen = c.documentName.empty() ? c.defaultName : c.documentName;
    try {
      BuildOutputFileName(c.folder, c.defaultName, c.documentName, "pdf");
      // Reached only when the call returns normally; without it, a name that was wrongly accepted
      // would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      EXPECT_EQ(e.what(), "Nome de arquivo fora da pasta de destino: " + chosen);
    }
  }
}

// The result is the joined path, and the target need not exist: "novo" is never created, yet
// "novo/a.xml" is accepted. A name that ends in a folder, such as "sub/" or ".", is refused
// because it leaves no file to write.
TEST(FileUtilsTest, PathInsideFolderIsTheOnlyWayIn) {
  test::TempDir dir;
  const std::string base = dir.File("base");
  fs::create_directories(base + "/sub");
  fs::create_directories(dir.File("outra"));
  // The link sits inside base but leads to a folder beside it. Refusing "link/a.xml" therefore
  // takes resolving links on disk; looking at the text of the path is not enough.
  fs::create_directory_symlink(dir.File("outra"), base + "/link");
  struct Case {
    std::string name, expected;  // expected empty: refused
  };
  // The row with 400 digits uses a component longer than the 255 bytes common file systems allow,
  // so looking it up on disk fails. The two ".." after it climb out of base, and the name must be
  // refused despite that failure. "base2" shares its first letters with base but is another
  // folder.
  const Case cases[] = {
      {"a.xml", base + "/a.xml"},
      {"sub/a.xml", base + "/sub/a.xml"},
      {"novo/a.xml", base + "/novo/a.xml"},
      {base + "/sub/a.xml", base + "/sub/a.xml"},
      {"..a.xml", base + "/..a.xml"},
      {"../a.xml", ""},
      {"sub/../../a.xml", ""},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"sub/", ""},
      {"/etc/a.xml", ""},
      {dir.File("base2/a.xml"), ""},
      {"link/a.xml", ""},
      {std::string(400, '7') + "/../../a.xml", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.expected.empty()) {
      EXPECT_EQ(PathInsideFolder(base, c.name), c.expected);
      continue;
    }
    try {
      PathInsideFolder(base, c.name);
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      EXPECT_EQ(e.what(), "Nome de arquivo fora da pasta de destino: " + c.name);
    }
  }
}

TEST(FileUtilsTest, ListFilesByMaskFiltersAndSorts) {
  TempDir dir;
  const std::string f = dir.Folder();
  for (const char* name : {"b.xml", "a.xml", "x[1].xml", "c.txt", "ab.xml"})
    WriteFile(f + name, name);
  // A folder whose name fits the mask is listed like a file.
  fs::create_directory(f + "d.xml");
  SetDay(f + "a.xml", 5);
  SetDay(f + "b.xml", 1);
  SetDay(f + "d.xml", 3);
  // Same day as d.xml, to force a tie. Names break it: d.xml comes before x[1].xml in ascending
  // order, and descending order reverses the tie as well.
  SetDay(f + "x[1].xml", 3);
  SetDay(f + "ab.xml", 4);

  using V = std::vector<std::string>;
  struct Case {
    std::string mask;
    bool withFolder;
    SortDirection direction;
    FileSort sort;
    V expected;
  };
  // By date, the days 1, 3, 3, 4, 5 give b, d, x[1], ab, a. Brackets in a mask are literal: read
  // as a character class, "x[1].xml" would look for "x1.xml" and miss the file. A mask that ends
  // at the folder's delimiter, or one in a missing folder, gives an empty list and no exception.
  const Case cases[] = {
      {f + "*.xml", false, SortDirection::Ascending, FileSort::ByName,
       V{"a.xml", "ab.xml", "b.xml", "d.xml", "x[1].xml"}},
      {f + "*.xml", false, SortDirection::Descending, FileSort::ByName,
       V{"x[1].xml", "d.xml", "b.xml", "ab.xml", "a.xml"}},
      {f + "*.xml", false, SortDirection::Ascending, FileSort::ByDate,
       V{"b.xml", "d.xml", "x[1].xml", "ab.xml", "a.xml"}},
      {f + "*.xml", false, SortDirection::Descending, FileSort::ByDate,
       V{"a.xml", "ab.xml", "x[1].xml", "d.xml", "b.xml"}},
      {f + "?.xml", true, SortDirection::Ascending, FileSort::ByName,
       V{f + "a.xml", f + "b.xml", f + "d.xml"}},
      {f + "x[1].xml", false, SortDirection::Ascending, FileSort::None, V{"x[1].xml"}},
      {f + "*.pdf", false, SortDirection::Ascending, FileSort::ByName, V{}},
      {f, false, SortDirection::Ascending, FileSort::ByName, V{}},
      {f + "missing/*", false, SortDirection::Ascending, FileSort::ByName, V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask + " sort " + std::to_string(static_cast<int>(c.sort)) + " direction " +
                 std::to_string(static_cast<int>(c.direction)));
    // The list starts with an entry so that each row, including those that match nothing, proves
    // that old content is cleared.
    V list{"left over"};
    ListFilesByMask(c.mask, list, c.withFolder, c.direction, c.sort);
    EXPECT_EQ(list, c.expected);
    EXPECT_EQ(FilesExistByMask(c.mask), !c.expected.empty());
  }
  // Unsorted: the same entries in the folder's own order.
  V list;
  ListFilesByMask(f + "*", list);
  // The order in which a folder returns its entries is not fixed, so the test sorts the list
  // before comparing.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (V{"a.xml", "ab.xml", "b.xml", "c.txt", "d.xml", "x[1].xml"}));
}

TEST(FileUtilsTest, MaskWildcardsCountCharactersNotBytes) {
  TempDir dir;
  const std::string f = dir.Folder();
  for (const char* name : {"é.xml", "ab.xml", "nota [1].XML"}) WriteFile(f + name, name);
  using V = std::vector<std::string>;
  struct Case {
    std::string pattern;
    V expected;
  };
  const Case cases[] = {
      {"?.xml", V{"é.xml"}},
      {"??.xml", V{"ab.xml"}},
      {"*.xml", V{"ab.xml", "é.xml"}},
      {"é*", V{"é.xml"}},
      {"nota [?].XML", V{"nota [1].XML"}},
      {"*.xml?", V{}},
      {"?", V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    V list;
    ListFilesByMask(f + c.pattern, list, false, SortDirection::Ascending, FileSort::ByName);
    EXPECT_EQ(list, c.expected);
    EXPECT_EQ(FilesExistByMask(f + c.pattern), !c.expected.empty());
    EXPECT_EQ(FileMaskExists(f + c.pattern), !c.expected.empty());
  }
}

TEST(FileUtilsTest, DeleteFilesByMaskSkipsOrRaisesOnFailures) {
  TempDir dir;
  const std::string f = dir.Folder();
  for (const char* name : {"a.xml", "b.xml", "c.txt"}) WriteFile(f + name, name);
  fs::create_directory(f + "d.xml");  // a folder cannot be deleted as a file

  // The mask also matches the folder d.xml. With false, that failure is passed over and the two
  // files are still deleted.
  DeleteFilesByMask(f + "*.xml", false);
  std::vector<std::string> left;
  ListFilesByMask(f + "*", left, false, SortDirection::Ascending, FileSort::ByName);
  EXPECT_EQ(left, (std::vector<std::string>{"c.txt", "d.xml"}));

  // With true, the same failure raises an exception that carries the full path.
  EXPECT_EQ(MessageOf([&] { DeleteFilesByMask(f + "d*", true); }),
            "Erro ao apagar: " + f + "d.xml");
  EXPECT_TRUE(fs::is_directory(f + "d.xml"));
  DeleteFilesByMask(f + "*.txt", true);
  EXPECT_FALSE(fs::exists(f + "c.txt"));
}

// The last argument, when true, makes an existing destination a reason to return false and leave
// it untouched; when false, the destination is replaced. A missing source returns false and leaves
// no destination file behind.
TEST(FileUtilsTest, CopyFileTo) {
  TempDir dir;
  WriteFile(dir.File("src"), "novo");
  WriteFile(dir.File("dst"), "antigo");
  EXPECT_FALSE(CopyFileTo(dir.File("src"), dir.File("dst"), true));
  EXPECT_EQ(ReadFile(dir.File("dst")), "antigo");
  EXPECT_TRUE(CopyFileTo(dir.File("src"), dir.File("dst"), false));
  EXPECT_EQ(ReadFile(dir.File("dst")), "novo");
  EXPECT_TRUE(CopyFileTo(dir.File("src"), dir.File("fresh"), true));
  EXPECT_EQ(ReadFile(dir.File("fresh")), "novo");
  EXPECT_FALSE(CopyFileTo(dir.File("none"), dir.File("other"), false));
  EXPECT_FALSE(fs::exists(dir.File("other")));
}

TEST(FileUtilsTest, WriteBytesToFileCases) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // empty: the file does not exist
    std::string bytes;
    bool append, createFolder, lineBreak;
    std::string after;
  };
  // Empty bytes never change a file that already exists, even with append or a line break
  // requested, but they do create a missing one. The line break is CR LF and follows the bytes:
  // "old" plus "new" becomes "oldnew\r\n". The length 4 is passed explicitly because a string
  // built from the literal alone would stop at the zero byte.
  const Case cases[] = {
      {"x.txt", "kept", "", false, false, false, "kept"},
      {"x.txt", "kept", "", true, false, true, "kept"},
      {"x.txt", std::nullopt, "", false, false, false, ""},
      {"x.txt", std::nullopt, "", false, false, true, "\r\n"},
      {"x.txt", "old", "new", false, false, false, "new"},
      {"x.txt", "old", "new", true, false, true, "oldnew\r\n"},
      {"x.txt", std::nullopt, "new", true, false, false, "new"},
      {"x.txt", "", std::string("a\0b\xFF", 4), false, false, false, std::string("a\0b\xFF", 4)},
      {"sub/deep/x.txt", std::nullopt, "data", false, true, false, "data"},
      {"sub/deep/x.txt", std::nullopt, "", false, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " before '" + c.before.value_or("(none)") + "' bytes '" + c.bytes +
                 "' append " + std::to_string(c.append));
    TempDir dir;
    const std::string path = dir.File(c.name);
    // An absent value and an empty string are different cases: the first leaves no file, the
    // second creates an empty one.
    if (c.before) WriteFile(path, *c.before);
    WriteBytesToFile(path, c.bytes, c.append, c.createFolder, c.lineBreak);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(ReadFile(path), c.after);
  }

  TempDir dir;
  WriteBytesToFile("", "x", false, true, true);  // no file name: nothing happens
  const std::string missing = dir.File("no/folder/x.txt");
  const std::string message =
      MessageOf([&] { WriteBytesToFile(missing, "x", false, false, false); });
  // The error has to give both the full path and the system's reason, whose English wording the
  // next check relies on.
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_NE(message.find("No such file"), std::string::npos) << message;

  WriteTextToFile(dir.File("t.txt"), "primeiro", false);
  // With false as the last argument the second write replaces the first, so only "segundo"
  // remains.
  WriteTextToFile(dir.File("t.txt"), "segundo", false);
  EXPECT_EQ(ReadFile(dir.File("t.txt")), "segundo");
}

TEST(FileUtilsTest, TranslateControlCharsAndLogLines) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Control bytes without a name here, and bytes from 127 up, appear as decimal numbers. They must
  // be read as unsigned: 0xC8 gives 200, where a signed char would give -56. Brackets already in
  // the text pass through unchanged, so the result cannot be turned back with certainty. The zero
  // byte is built with a count because the literal "\0" would convert to an empty string.
  const Case cases[] = {
      {std::string(1, '\0'), "[NUL]"},
      {"\x01\x02\x03\x05\x06", "[SOH][STX][ETX][ENQ][ACK]"},
      {"\x08\x09\x0A\x0C\x0D", "[BS][TAB][LF][FF][CR]"},
      {"\x11\x15\x1B\x1C\x1D", "[WAK][NAK][ESC][FS][GS]"},
      {"\x04\x07\x0B\x1F\x7F", "[4][7][11][31][127]"},
      {"\xC8\xFF\x80", "[200][255][128]"},
      {" AZaz~09![]", " AZaz~09![]"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TranslateControlChars(c.bytes), c.text);
  }

  TempDir dir;
  const std::string log = dir.File("serial.log");
  // The last argument selects translation: true writes [STX] and [ETX], false keeps the raw byte.
  // Each call adds its line at the end, followed by CR LF, and an empty log name writes nothing.
  AppendLogLine(log, "\x02OK\x03", true);
  AppendLogLine(log, "cru\x01", false);
  AppendLogLine("", "x", true);
  EXPECT_EQ(ReadFile(log), "[STX]OK[ETX]\r\ncru\x01\r\n");
  // A log that cannot be written must not disturb the caller, unlike WriteBytesToFile, which
  // raises for a missing folder.
  EXPECT_NO_THROW(AppendLogLine(dir.File("none/x.log"), "x", false));
}

TEST(FileUtilsTest, LooksLikeTests) {
  struct Case {
    std::string text;
    bool ini, xml, fileName, pdf;
  };
  // A section header alone is not INI text, but it can be a file name. File names may have at most
  // 254 characters, not bytes: 234 letters plus 20 "ç" make 254 and pass although they take 274
  // bytes, while 235 plus 20 make 255 and fail. The PDF marker is found anywhere in the text, not
  // just at the start.
  const Case cases[] = {
      {"[s]\nk=v", true, false, false, false},
      {"[s]", false, false, true, false},
      {"<a>b</a>", false, true, false, false},
      {"/tmp/nota.xml", false, false, true, false},
      {"", false, false, false, false},
      {std::string(254, 'a'), false, false, true, false},
      {std::string(255, 'a'), false, false, false, false},
      {std::string(234, 'a') + "çççççççççççççççççççç", false, false, true, false},
      {std::string(235, 'a') + "çççççççççççççççççççç", false, false, false, false},
      {"lixo %PDF-1.4 lixo", false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(LooksLikeIniText(c.text), c.ini);
    EXPECT_EQ(LooksLikeXmlText(c.text), c.xml);
    EXPECT_EQ(LooksLikeFileName(c.text), c.fileName);
    EXPECT_EQ(LooksLikePdf(c.text), c.pdf);
  }
}

TEST(FileUtilsTest, LoadIniFromTextOrFile) {
  TempDir dir;
  // Here 0xE3 and 0xE9 are single bytes, "ã" and "é" in Windows-1252, and are not valid UTF-8 in
  // this position. The loader has to convert them.
  WriteFile(dir.File("ansi.ini"), "[Emit]\r\nxNome=Jo\xE3o Caf\xE9\r\n");
  // The three leading bytes are the UTF-8 byte order mark. If they stayed, the first line would no
  // longer start with "[".
  WriteFile(dir.File("utf8.ini"), "\xEF\xBB\xBF[Emit]\nxNome=João Café\n");

  struct Case {
    std::string input;
    std::string expected;
  };
  // An escape is a backslash, "x" and two hex digits in either case, read as a Windows-1252 byte:
  // \x41 gives "A" and \x80 gives "€". Incomplete or invalid ones such as "\x4 " and "\xZZ" stay
  // as typed.
  const Case cases[] = {
      {"[Emit]\r\nxNome=João Café\r\n", "João Café"},
      {"[Emit]\nxNome=Jo\\xE3o Caf\\xe9", "João Café"},
      {"[Emit]\nxNome=a\\x41\\x4 \\xZZ", "aA\\x4 \\xZZ"},
      // Characters outside Windows-1252 are kept beside the escapes.
      {"[Emit]\nxNome=≥ 5 \\xE9 😀 \\x80", "≥ 5 é 😀 €"},
      {dir.File("ansi.ini"), "João Café"},
      {dir.File("utf8.ini"), "João Café"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    IniFile ini;
    LoadIniFromTextOrFile(c.input, ini);
    // Section and key are asked for in a different letter case than they were written, so lookups
    // must ignore case.
    EXPECT_EQ(ini.ReadString("emit", "XNOME"), c.expected);
  }

  IniFile ini;
  // Gives the object content beforehand, so that the last check can show that none of the three
  // failed loads changed it.
  ini.WriteString("antes", "k", "v");
  const std::vector<std::string> before = ini.GetLines();
  EXPECT_EQ(MessageOf([&] { LoadIniFromTextOrFile("<NFe/>", ini); }),
            "String INI informada não é válida.");
  EXPECT_EQ(MessageOf([&] { LoadIniFromTextOrFile("", ini); }),
            "String INI informada não é válida.");
  // This input looks like a file name rather than INI text, so the message reports the missing
  // file and not invalid INI.
  EXPECT_EQ(MessageOf([&] { LoadIniFromTextOrFile(dir.File("none.ini"), ini); }),
            "Arquivo: " + dir.File("none.ini") + " não encontrado.");
  EXPECT_EQ(ini.GetLines(), before);
}

TEST(FileUtilsTest, CompareVersions) {
  struct Case {
    const char* a;
    const char* b;
    char separator;
    double expected;
  };
  // Each part adds only the sign of its comparison, weighted 1 for the last part and ten times
  // more for each step left. "1.1.0" against "1.0.2" gives +10 - 1 = 9, and "2" against "1.9.9"
  // gives 100 - 10 - 1 = 89. Numeric parts compare by value, so 10 beats 9 and "00" equals "0";
  // parts with letters, such as "0a" and "0b", still rank in order. A missing part ranks below 1.
  const Case cases[] = {
      {"1.1.0", "1.0.2", '.', 10 - 1},
      {"1.0.2", "1.1.0", '.', -10 + 1},
      {"1.0.2", "1.0.2", '.', 0},
      {" 1.0 ", "1.0", '.', 0},
      {"2", "1.9.9", '.', 100 - 10 - 1},
      {"1.10", "1.9", '.', 1},
      {"4.00", "4.0", '.', 0},
      {"1.0a", "1.0b", '.', -1},
      {"1.1234567890", "1.1234567899", '.', 0},  // parts are cut to nine digits
      {"3.0.1", "3.0.1.1", '.', -1},
      {"nfe_v4", "nfe_v3", '_', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b, c.separator), c.expected);
  }
}

TEST(FileUtilsTest, ChecksumsAndScrambling) {
  EXPECT_EQ(Crc16Arc("123456789"), 0xBB3D);
  EXPECT_EQ(Crc16Arc(""), 0);
  EXPECT_EQ(Crc16Msb("123456789", 0xFFFF, 0x1021), 0x29B1);  // CCITT-FALSE
  EXPECT_EQ(Crc16Msb("123456789", 0x0000, 0x1021), 0x31C3);  // XMODEM
  // With no bytes to process, the starting value comes back unchanged.
  EXPECT_EQ(Crc16Msb("", 0x1234, 0x1021), 0x1234);
  // The codes of "1" to "9" run from 49 to 57 and add up to 477.
  EXPECT_EQ(ByteSum("123456789"), 477u);
  // Bytes count as unsigned and the sum is not cut to eight bits: 255 + 255 + 1 = 511.
  EXPECT_EQ(ByteSum("\xFF\xFF\x01"), 511u);

  for (const std::string& key : {std::string("183059123"), std::string("k"), std::string("ab")}) {
    for (const std::string& text : {std::string("senha123"), std::string("1"),
                                    std::string("Çedilha \xFF\x01"), std::string("183059123")}) {
      SCOPED_TRACE(key + " / " + text);
      const std::string once = ScrambleWithKey(text, key);
      EXPECT_EQ(once.size(), text.size());
      // A byte equal to its key byte is left alone, so the text is sure to change only when the
      // first bytes differ. The text "183059123" under the identical key is such an exception.
      if (text[0] != key[0]) {
        EXPECT_NE(once, text);
      }
      // XOR with the same key byte undoes itself, so one function both scrambles and restores.
      EXPECT_EQ(ScrambleWithKey(once, key), text);
    }
  }
  // One-character key: every byte that differs from it is XORed, equal bytes stay.
  EXPECT_EQ(ScrambleWithKey("abc", "b"), std::string({'a' ^ 'b', 'b', 'c' ^ 'b'}));
  EXPECT_EQ(ScrambleWithKey("", "key"), "");
  EXPECT_EQ(ScrambleWithKey("plain", ""), "plain");
}

TEST(FileUtilsTest, InflateForwardsToTheContainerReader) {
  const std::string text = "<resNFe>documento</resNFe>";
  EXPECT_EQ(InflateText(CompressToGzip(text)), text);
  // Binary mode matters because the compressed data can hold any byte value.
  std::stringstream stream(CompressToGzip(text), std::ios::in | std::ios::out | std::ios::binary);
  EXPECT_EQ(InflateStream(stream), text);
}

TEST(FileUtilsTest, LibrariesLoadAndUnload) {
  // Starts as a non-null dummy so that the checks show the call really stored an address.
  void* function = reinterpret_cast<void*>(1);
  ASSERT_TRUE(LoadLibraryFunction("libm.so.6", "cos", function));
  ASSERT_NE(function, nullptr);
  // The address has to be cast back to the true signature of cos before the call; cos(0) is
  // exactly 1. This must come before the unload, after which the address may no longer be valid.
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(function)(0.0), 1.0);
  EXPECT_TRUE(UnloadLibrary("libm.so.6"));

  struct Case {
    const char* library;
    const char* function;
  };
  const Case failures[] = {
      {"libm.so.6", "no_such_function_here"},
      {"libno-such-library.so", "cos"},
      {"USER32.DLL", "BlockInput"},
      {"", "cos"},
      {"libm.so.6", ""},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(std::string(c.library) + ":" + c.function);
    // Set again for each row, to show that a failed load resets the pointer to null instead of
    // leaving the old value.
    function = reinterpret_cast<void*>(1);
    EXPECT_FALSE(LoadLibraryFunction(c.library, c.function, function));
    EXPECT_EQ(function, nullptr);
  }
  // Unloading a name that was never loaded, or an empty one, counts as success.
  EXPECT_TRUE(UnloadLibrary(""));
  EXPECT_TRUE(UnloadLibrary("libno-such-library.so"));
  EXPECT_EQ(LoadBlockInput(), nullptr);
  EXPECT_EQ(LoadBlockInput(), nullptr);
}

TEST(FileUtilsTest, RunProgramWaitsOrDetaches) {
  TempDir dir;
  const std::string out = dir.File("out.txt");
  // A quoted parameter keeps its blanks; "" inside quotes is one quote.
  ASSERT_TRUE(RunProgram(" /bin/sh ", " -c \"printf %s \"\"a  b\"\" > '" + out + "'\" ", true));
  // The file can be read at once because the last argument made RunProgram wait for the shell to
  // end. The two blanks between a and b show that the quoted parameter arrived in one piece.
  EXPECT_EQ(ReadFile(out), "a  b");
  EXPECT_FALSE(RunProgram("/no/such/program", "", true));
  // A program that cannot be started is reported even when the caller does not wait.
  EXPECT_FALSE(RunProgram("/no/such/program", "", false));
  EXPECT_FALSE(RunProgram("  ", "x", true));

  // Without waiting: the program reports back through a pipe that the test blocks on.
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The shell blocks on opening the pipe until a reader opens it, and that happens only in the
  // next statement. If RunProgram waited here, the test would hang. The bare name "sh" also shows
  // that the program is looked up in the search path.
  ASSERT_TRUE(RunProgram("sh", "-c \"echo detached > '" + fifo + "'\"", false));
  EXPECT_EQ(ReadFile(fifo), "detached\n");
}

TEST(FileUtilsTest, SystemStandIns) {
  TempDir dir;
  EXPECT_TRUE(FlushDriveBuffers(dir.Folder()));
  EXPECT_FALSE(FlushDriveBuffers(dir.File("missing")));
  EXPECT_EQ(FileVersionText(ProgramFolder() + "dfe_system_file_utils_test"), "");

  EXPECT_EQ(WindowsErrorText(5), "00000005");
  EXPECT_EQ(WindowsErrorText(0x1F4), "000001F4");
  // The code is printed as 32 unsigned bits in eight uppercase hex digits, so -1 becomes FFFFFFFF.
  EXPECT_EQ(WindowsErrorText(-1), "FFFFFFFF");
  // Without an argument the function reads errno, so errno is set directly before the call, where
  // nothing else can overwrite it. ENOENT is 2 on Linux.
  errno = ENOENT;
  EXPECT_EQ(WindowsErrorText(), "00000002");

  // Returns false, yet the variable is set in the current process, as the next checks show. It is
  // removed at the end so that later tests in the same process do not see it.
  EXPECT_FALSE(SetPersistentEnvironmentVariable("ORV_FILE_UTILS_TEST", "valor 1", true));
  ASSERT_NE(std::getenv("ORV_FILE_UTILS_TEST"), nullptr);
  EXPECT_STREQ(std::getenv("ORV_FILE_UTILS_TEST"), "valor 1");
  ::unsetenv("ORV_FILE_UTILS_TEST");
}

TEST(FileUtilsTest, FileMaskExists) {
  const TempDir dir;
  std::filesystem::create_directory(dir.File("sub_folder"));
  for (const char* name : {"a.xml", "b.txt", "f[1].txt"}) dir.Write(name, "x");
  // This path has no trailing delimiter, which the row for the bare folder needs: there the folder
  // itself is the entry being looked up.
  const std::string d = dir.Path().string();
  // Folders count as matches, as "sub*" shows. Brackets are literal, so "f[1]*" finds "f[1].txt"
  // while "f1*" finds nothing.
  const std::map<std::string, bool> cases = {
      {d + "/*.xml", true},
      {d + "/?.xml", true},
      {d + "/??.xml", false},
      {d + "/*.pdf", false},
      {d + "/a.xml", true},
      {d + "/c.xml", false},
      {d, true},
      {d + "/", false},  // a folder with a trailing delimiter names no entry
      {d + "/sub*", true},
      {d + "/nodir/*.xml", false},
      {"", false},
      {d + "/f[1]*", true},
      {d + "/f1*", false},
      {d + "/*", true},
  };
  for (const auto& [mask, want] : cases) EXPECT_EQ(FileMaskExists(mask), want) << mask;
}

}  // namespace
}  // namespace orv
