// The settings file read and written as the Windows profile functions do.

#include "data/settings/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::TempDir;

// Written by hand on Windows: Windows-1252 bytes ("\xC7" is Ç, "\xE7" ç, "\xEA" ê), CR LF.
constexpr char kWindowsFile[] =
    "; configura\xE7\xE3o do comunicador\r\n"
    "[Banco_Dados]\r\n"
    "  Empresa = 12  \r\n"
    "path = \"127.0.0.1:C:\\Dados\\OR\xC7"
    "AMENTO.FDB\"\r\n"
    "UserBD='SYSDBA'\r\n"
    "PASSBD=  \"  senha com espa\xE7os \"  \r\n"
    "IP=\r\n"
    "EMPRESA=99\r\n"
    "\r\n"
    "[config]\r\n"
    "letramapea=\"c:\"\r\n"
    "Comunicador=0x1\r\n"
    "FORCA_FOCUS=abc\r\n"
    "MINIMIZATELACOMITENS=\"2\"\r\n"
    "[DFE]\r\n"
    "certificado='C:\\Certificados\\Empresa.pfx\r\n"
    "XmlSignLib=\"4\"'\r\n"
    "HttpLib= -3 \r\n"
    "SSLLib=$1F\r\n"
    "Cancelados=\"\"\r\n";

TEST(SettingsFileTest, HandWrittenWindowsFileReadsAsTheProfileFunctionsDo) {
  TempDir dir;
  SettingsFile ini(dir.Write("vornconfig.ini", kWindowsFile));
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    const char* expected;
  };
  const Case cases[] = {
      {"BANCO_DADOS", "EMPRESA", "0", "12"},  // trimmed; the first of two entries
      {"banco_dados", "PATH", "", "127.0.0.1:C:\\Dados\\ORÇAMENTO.FDB"},
      {"BANCO_DADOS", "USERBD", "", "SYSDBA"},                // single quotes removed
      {"BANCO_DADOS", "PASSBD", "", "  senha com espaços "},  // blanks inside quotes stay
      {"BANCO_DADOS", "IP", "padrão", ""},                    // present and empty
      {"BANCO_DADOS", "CAMINHO", "padrão", "padrão"},         // missing
      {"CONFIG", "LetraMapea", "x", "c:"},
      {"DFE", "certificado", "", "'C:\\Certificados\\Empresa.pfx"},  // one quote only
      {"DFE", "XmlSignLib", "", "\"4\"'"},                           // quotes that do not pair
      {"DFE", "Cancelados", "x", ""},
      {"SEM_SECAO", "EMPRESA", "0", "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, c.fallback), c.expected)
        << c.section << "/" << c.key;

  struct IntCase {
    const char* section;
    const char* key;
    int fallback;
    int expected;
  };
  const IntCase integers[] = {
      {"BANCO_DADOS", "Empresa", 0, 12},
      {"CONFIG", "Comunicador", 0, 1},           // hexadecimal
      {"CONFIG", "FORCA_FOCUS", 7, 7},           // no number: the default
      {"CONFIG", "MINIMIZATELACOMITENS", 0, 2},  // quoted number
      {"DFE", "XmlSignLib", 4, 4},               // no number once the quotes stay
      {"DFE", "HttpLib", 1, -3},
      {"DFE", "SSLLib", 0, 31},
      {"DFE", "qrcode", 2, 2},
  };
  for (const IntCase& c : integers)
    EXPECT_EQ(ini.ReadInteger(c.section, c.key, c.fallback), c.expected)
        << c.section << "/" << c.key;
  EXPECT_TRUE(ini.ReadBool("CONFIG", "Comunicador"));
  EXPECT_TRUE(ini.SectionExists("dfe"));
  EXPECT_TRUE(ini.ValueExists("Banco_dados", "ip"));
  EXPECT_FALSE(ini.ValueExists("BANCO_DADOS", "CAMINHO"));
}

TEST(SettingsFileTest, MissingFileReadsDefaultsAndFirstWriteMakesAnOwnerOnlyFile) {
  TempDir dir;
  const std::string path = dir.File("vornconfig.ini");
  SettingsFile ini(path);
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadString("BANCO_DADOS", "PATH", "x"), "x");
  EXPECT_EQ(ini.ReadInteger("CONFIG", "Comunicador", 5), 5);
  EXPECT_TRUE(ini.ReadSections().empty());

  ::umask(022);
  ini.WriteString("BANCO_DADOS", "PASSBD", "segredo");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::ReadFile(path), "[BANCO_DADOS]\r\nPASSBD=segredo\r\n");

  // A file that exists keeps its permissions, unless written through an owner-only object.
  ::chmod(path.c_str(), 0640);
  ini.WriteInteger("CONFIG", "Comunicador", 1);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ::chmod(path.c_str(), 0664);
  SettingsFile(path, true).WriteString("BANCO_DADOS", "PASSBD", "outro");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ini.ReadString("BANCO_DADOS", "PASSBD"), "outro");
  EXPECT_EQ(ini.ReadInteger("CONFIG", "Comunicador"), 1);
}

TEST(SettingsFileTest, WritesReachTheDiskAtOnceAndReadsSeeTheFileAsItIsNow) {
  TempDir dir;
  const std::string path = dir.Write("vornconfig.ini", kWindowsFile);
  SettingsFile first(path);
  SettingsFile second(path);
  EXPECT_EQ(second.ReadString("BANCO_DADOS", "EMPRESA"), "12");

  first.WriteString("banco_dados", "empresa", "3");
  EXPECT_EQ(second.ReadString("BANCO_DADOS", "EMPRESA"), "3");
  // The key keeps its spelling and place; no second entry appears.
  EXPECT_NE(test::ReadFile(path).find("\r\nEmpresa=3\r\n"), std::string::npos);
  EXPECT_EQ(SettingsFile(path).ReadSection("BANCO_DADOS").size(), 6u);

  // Another program replaces the file: the next read of both objects sees it.
  ReplaceFileContents(path, "[BANCO_DADOS]\r\nEMPRESA=8\r\n");
  EXPECT_EQ(first.ReadString("BANCO_DADOS", "EMPRESA"), "8");
  EXPECT_EQ(second.ReadString("BANCO_DADOS", "EMPRESA"), "8");
  EXPECT_FALSE(second.ValueExists("BANCO_DADOS", "PATH"));

  // A write starts from the file on disk, not from what the object read before.
  ReplaceFileContents(path, "[BANCO_DADOS]\r\nEMPRESA=9\r\nIP=servidor\r\n");
  second.WriteString("CONFIG", "LetraMapea", "");
  EXPECT_EQ(test::ReadFile(path),
            "[BANCO_DADOS]\r\nEMPRESA=9\r\nIP=servidor\r\n\r\n[CONFIG]\r\nLetraMapea=\r\n");

  second.DeleteKey("banco_dados", "ip");
  second.EraseSection("config");
  EXPECT_EQ(test::ReadFile(path), "[BANCO_DADOS]\r\nEMPRESA=9\r\n");
}

TEST(SettingsFileTest, TextKeepsTheFilesEncoding) {
  TempDir dir;
  // Windows-1252 stays Windows-1252; a character it lacks becomes "?".
  const std::string ansi = dir.Write("ansi.ini", kWindowsFile);
  SettingsFile(ansi).WriteString("BACKUP", "CAMINHO", "/cópias/número 1 €");
  SettingsFile(ansi).WriteString("BACKUP", "NOTA", "→");
  const std::string ansiBytes = test::ReadFile(ansi);
  EXPECT_NE(ansiBytes.find("CAMINHO=/c\xF3pias/n\xFAmero 1 \x80\r\n"), std::string::npos);
  EXPECT_NE(ansiBytes.find("NOTA=?\r\n"), std::string::npos);
  EXPECT_NE(ansiBytes.find("OR\xC7"
                           "AMENTO"),
            std::string::npos);  // the rest untouched
  EXPECT_EQ(SettingsFile(ansi).ReadString("BACKUP", "CAMINHO"), "/cópias/número 1 €");

  // A file edited as UTF-8 on this system reads and stays UTF-8.
  const std::string utf8 = dir.Write("utf8.ini", "[BANCO_DADOS]\nCAMINHO=/dados/ORÇAMENTO.FDB\n");
  SettingsFile file(utf8);
  EXPECT_EQ(file.ReadString("BANCO_DADOS", "CAMINHO"), "/dados/ORÇAMENTO.FDB");
  file.WriteString("BANCO_DADOS", "USERBD", "João");
  EXPECT_EQ(test::ReadFile(utf8),
            "[BANCO_DADOS]\r\nCAMINHO=/dados/ORÇAMENTO.FDB\r\nUSERBD=João\r\n");

  // So does one that starts with the UTF-8 mark, even when its text is ASCII; the mark stays.
  const std::string marked = dir.Write("marca.ini", "\xEF\xBB\xBF[DFE]\r\nqrcode=1\r\n");
  SettingsFile(marked).WriteString("DFE", "certificado", "Ação.pfx");
  EXPECT_EQ(test::ReadFile(marked), "\xEF\xBB\xBF[DFE]\r\nqrcode=1\r\ncertificado=Ação.pfx\r\n");
}

// UTF-16 bytes of the text, with its mark (as Windows Notepad saves "Unicode").
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (char16_t unit : std::u16string(u"\uFEFF") + std::u16string(text)) {
    const auto high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Each way Windows saves text: read, a value written, read again; the file keeps its encoding
// and mark, and what was read before the write reads the same after it.
TEST(SettingsFileTest, WindowsEncodingsAreReadAndKeptOnWriting) {
  constexpr char16_t kBefore[] =
      u"[BANCO_DADOS]\r\nCAMINHO=C:\\Dados\\OR\u00C7AMENTO.FDB\r\n"
      u"PASSBD=senh\u00E1\r\n";
  constexpr char16_t kAfter[] =
      u"[BANCO_DADOS]\r\nCAMINHO=C:\\Dados\\OR\u00C7AMENTO.FDB\r\n"
      u"PASSBD=senh\u00E1\r\nUSERBD=Jo\u00E3o \U0001F600\r\n";
  const std::string ansiBefore =
      "[BANCO_DADOS]\r\nCAMINHO=C:\\Dados\\OR\xC7"
      "AMENTO.FDB\r\nPASSBD=senh\xE1\r\n";
  const std::string utf8Before =
      "[BANCO_DADOS]\r\nCAMINHO=C:\\Dados\\ORÇAMENTO.FDB\r\nPASSBD=senhá\r\n";
  const struct {
    const char* name;
    std::string before, after;
  } cases[] = {
      {"Notepad Unicode", Utf16(kBefore, false), Utf16(kAfter, false)},
      {"Unicode big endian", Utf16(kBefore, true), Utf16(kAfter, true)},
      {"UTF-8 mark, Windows-1252 text", "\xEF\xBB\xBF" + ansiBefore,
       "\xEF\xBB\xBF" + ansiBefore + "USERBD=Jo\xE3o ?\r\n"},
      {"UTF-8 mark, UTF-8 text", "\xEF\xBB\xBF" + utf8Before,
       "\xEF\xBB\xBF" + utf8Before + "USERBD=João 😀\r\n"},
      // Blanks and control characters in front are dropped on writing: the mark behind them is
      // the file's, never text the write would turn into a mark.
      {"UTF-8 mark behind blanks, Windows-1252 text", "\x18\x18 \r\n\xEF\xBB\xBF" + ansiBefore,
       "\xEF\xBB\xBF" + ansiBefore + "USERBD=Jo\xE3o ?\r\n"},
      {"UTF-8 mark behind a blank line, UTF-8 text", "\r\n\xEF\xBB\xBF" + utf8Before,
       "\xEF\xBB\xBF" + utf8Before + "USERBD=João 😀\r\n"},
      {"Unicode behind a line break", "\n" + Utf16(kBefore, false), Utf16(kAfter, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Write("vornconfig.ini", c.before);
    SettingsFile file(path);
    EXPECT_EQ(file.ReadString("BANCO_DADOS", "CAMINHO"), "C:\\Dados\\ORÇAMENTO.FDB");
    EXPECT_EQ(file.ReadString("BANCO_DADOS", "PASSBD"), "senhá");
    file.WriteString("BANCO_DADOS", "USERBD", "João 😀");
    EXPECT_EQ(test::ReadFile(path), c.after);
    const SettingsFile again(path);
    EXPECT_EQ(again.ReadString("BANCO_DADOS", "PASSBD"), "senhá");
    EXPECT_EQ(again.ReadString("BANCO_DADOS", "CAMINHO"), "C:\\Dados\\ORÇAMENTO.FDB");
  }
}

// Every value is written so that it reads back as it was: in quotes when blanks, control
// characters or quotes of its own around it would otherwise be lost.
TEST(SettingsFileTest, ValuesReadBackAsTheyWereWritten) {
  const struct {
    const char* value;
    const char* line;  // as written
  } cases[] = {
      {"senha", "K=senha"},
      {"", "K="},
      {"  senha com espacos ", "K=\"  senha com espacos \""},
      {"  ", "K=\"  \""},
      {"sen\x1a", "K=\"sen\x1a\""},
      {"\tsenha", "K=\"\tsenha\""},
      {"\"entre aspas\"", "K=\"\"entre aspas\"\""},
      {"'x'", "K=\"'x'\""},
      {"\"", "K=\""},
      {"a\"b'", "K=a\"b'"},
      {"\"x'", "K=\"x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TempDir dir;
    const std::string path = dir.File("vornconfig.ini");
    SettingsFile(path).WriteString("S", "K", c.value);
    EXPECT_EQ(test::ReadFile(path), std::string("[S]\r\n") + c.line + "\r\n");
    EXPECT_EQ(SettingsFile(path).ReadString("S", "K"), c.value);
  }

  // Every value of a file read, written back and read again (Windows-1252: "\x98" is a tilde).
  TempDir dir;
  const std::string path = dir.Write(
      "vornconfig.ini", "[[BANCO]\r\nSENHA=\"sen\x98\x1a\"\r\nUSER=  ' joao '  \r\nIP='\"'\r\n");
  SettingsFile file(path);
  std::vector<SettingsFile::Value> values;
  for (const std::string& key : file.ReadSection("[BANCO"))
    values.push_back({"[BANCO", key, file.ReadString("[BANCO", key)});
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].value, "sen\xCB\x9C\x1a");
  EXPECT_EQ(values[1].value, " joao ");
  EXPECT_EQ(values[2].value, "\"");
  file.WriteValues(values);
  for (const SettingsFile::Value& v : values)
    EXPECT_EQ(SettingsFile(path).ReadString(v.section, v.key), v.value) << v.key;
}

// Text that decodes in no encoding of the file is refused by name, and a write leaves it as it is.
TEST(SettingsFileTest, UndecodableFilesAreRefusedByName) {
  const std::string unmarked = Utf16(u"[A]\r\nB=1\r\n", false).substr(2);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-16 without its mark", unmarked},
      {"UTF-16 of odd size", Utf16(u"[A]\r\nB=1\r\n", false) + "\n"},
      {"UTF-16 with a lone surrogate", Utf16(u"[A]\r\nB=", false) + "\x00\xD8" + "1\0"},
      {"binary", std::string("\x7F"
                             "ELF\x02\x01\x01\0\0\0",
                             10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.Write("vornconfig.ini", c.bytes);
    try {
      SettingsFile(path).ReadString("A", "B");
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Arquivo de configurações " + path +
                    ": codificação de texto não reconhecida (salve-o como ANSI, UTF-8 ou Unicode)");
    }
    EXPECT_THROW(SettingsFile(path).WriteString("A", "B", "2"), std::runtime_error);
    EXPECT_EQ(test::ReadFile(path), c.bytes);
  }
}

TEST(SettingsFileTest, FilesThatCannotBeSettingsAreRefusedByName) {
  TempDir dir;
  const std::string big =
      dir.Write("grande.ini", "[A]\r\nB=" + std::string(kMaxSettingsFileSize, 'x') + "\r\n");
  try {
    SettingsFile(big).ReadString("A", "B");
    FAIL() << "an oversized file was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(big), std::string::npos) << e.what();
  }
  std::filesystem::create_directory(dir.File("pasta.ini"));
  EXPECT_THROW(SettingsFile(dir.File("pasta.ini")).ReadString("A", "B"), std::runtime_error);
  // A value that cannot stand on one line is refused before the file is touched.
  const std::string path = dir.Write("vornconfig.ini", kWindowsFile);
  EXPECT_THROW(SettingsFile(path).WriteString("A", "B", "linha\r\noutra"), std::invalid_argument);
  // So is a NUL, which would leave a file no read could decode.
  EXPECT_THROW(SettingsFile(path).WriteString("A", "B", std::string("a\0b", 3)),
               std::invalid_argument);
  EXPECT_THROW(SettingsFile(path).WriteValues({{"A", std::string("B\0", 2), "1"}}),
               std::invalid_argument);
  EXPECT_EQ(test::ReadFile(path), kWindowsFile);
}

}  // namespace
}  // namespace orv
