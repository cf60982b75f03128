/*
 * Checks how IniFile turns text into sections, keys and values and back into text, and how it
 * stores that text on disk. Most tests fill an object with LoadFromText, SetLines or the Write
 * calls, then compare what the Read calls return with GetLines or ToText, so lookup and written
 * form are held to the same data. The central rule is that whatever is written must read back
 * unchanged, which is why names and values that one line cannot carry are refused. The last two
 * tests go through real files in a temporary directory, covering agreement with Python's reader,
 * links, permissions and failed saves. Each test builds its own objects, so none depends on the
 * order in which they run.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/ini_reference.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

namespace fs = std::filesystem;

TEST(IniFileTest, ReadsCrLfLfCrAndBomWithCaseInsensitiveNames) {
  // Every text here must give the same document, whatever its line ends, leading marks or missing
  // final line end. The last one is built with an explicit length of 4 because it holds a NUL: a
  // plain C string would stop there and lose the NUL and the space after it.
  const std::vector<std::string> texts = {
      "[Geral]\r\nCaminho = C:/dados/x.fdb \r\nAtivo=1\r\n; comentário\r\n[Outro]\r\nA=b=c\r\n",
      "[Geral]\nCaminho = C:/dados/x.fdb \nAtivo=1\n; comentário\n[Outro]\nA=b=c\n",
      "\xEF\xBB\xBF[Geral]\nCaminho = C:/dados/x.fdb \r\nAtivo=1\n; comentário\n[Outro]\nA=b=c",
      // A lone CR ends a line too: read as part of a value it could never be written back.
      "[Geral]\rCaminho = C:/dados/x.fdb \rAtivo=1\r\n; comentário\r\r[Outro]\rA=b=c\r",
      // Marks repeated by editors that add one to a file which already had one, also after blank
      // lines.
      "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[Geral]\nCaminho = C:/dados/x.fdb \nAtivo=1\n; "
      "comentário\n[Outro]\nA=b=c",
      std::string("\r\n\0 ", 4) +
          "\xEF\xBB\xBF\xEF\xBB\xBF[Geral]\nCaminho = C:/dados/x.fdb \nAtivo=1\n; "
          "comentário\n[Outro]\nA=b=c",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    IniFile ini;
    ini.LoadFromText(text);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Geral", "Outro"}));
    EXPECT_EQ(ini.ReadString("GERAL", "caminho"), "C:/dados/x.fdb");
    EXPECT_TRUE(ini.ReadBool("geral", "ATIVO"));
    EXPECT_EQ(ini.ReadString("outro", "a"), "b=c");
    EXPECT_EQ(ini.ReadSection("Geral"), (std::vector<std::string>{"Caminho", "Ativo"}));
    EXPECT_FALSE(ini.ValueExists("Geral", "; comentário"));
    // Spacing around "=" and at the end of the value is gone, and one blank line stands before
    // [Outro] whether the source had none, as in the first text, or one, as in the text with lone
    // CRs.
    EXPECT_EQ(ini.GetLines(),
              (std::vector<std::string>{"[Geral]", "Caminho=C:/dados/x.fdb", "Ativo=1",
                                        "; comentário", "", "[Outro]", "A=b=c"}));
  }
}

TEST(IniFileTest, KeepsOrderCommentsAndFirstOfDuplicates) {
  IniFile ini;
  // The input mixes real entries with lines that only look like them: a pair before any section, a
  // line without "=", and one with nothing before "=". Those must survive in the text yet stay out
  // of key lookups.
  ini.SetLines({"; cabeçalho", "solto=1", "[B]", "x=1", "linha sem igual", "X=2", "[a]", "k=v",
                "[b]", "y=3", "  ", "=sem chave"});
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"B", "a"}));
  EXPECT_EQ(ini.ReadString("b", "x"), "1");  // the first entry of a repeated key wins
  EXPECT_EQ(ini.ReadString("b", "y"), "3");  // a repeated section joins the first one
  EXPECT_EQ(ini.ReadSectionValues("B"), (std::vector<std::string>{"x=1", "X=2", "y=3"}));
  // Joining [b] to [B] moves y=3 and "=sem chave" up into the first block, ahead of [a]. The line
  // of two spaces disappears, since blank lines are laid out anew between sections.
  EXPECT_EQ(ini.ToText(),
            "; cabeçalho\r\nsolto=1\r\n\r\n[B]\r\nx=1\r\nlinha sem igual\r\nX=2\r\ny=3\r\n"
            "=sem chave\r\n\r\n[a]\r\nk=v\r\n");
  EXPECT_FALSE(ini.SectionExists("solto"));

  ini.DeleteKey("B", "X");  // every entry of the key goes
  EXPECT_FALSE(ini.ValueExists("B", "x"));
  EXPECT_EQ(ini.ReadSection("b"), (std::vector<std::string>{"y"}));
  ini.WriteString("b", "Y", "30");  // an existing key keeps its place and spelling
  ini.WriteString("B", "z", "4");
  EXPECT_EQ(ini.ReadSectionValues("B"), (std::vector<std::string>{"y=30", "z=4"}));

  // Erasing takes the section's plain text lines along with its keys, so "linha sem igual" is
  // absent from the final text below.
  ini.EraseSection("B");
  EXPECT_FALSE(ini.SectionExists("b"));
  EXPECT_EQ(ini.ReadString("A", "K"), "v");  // positions of later sections stay right
  ini.WriteString("Nova", "q", "r");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"a", "Nova"}));
  ini.SetLineBreak("\n");
  EXPECT_EQ(ini.ToText(), "; cabeçalho\nsolto=1\n\n[a]\nk=v\n\n[Nova]\nq=r\n");
}

// A section line without its closing bracket, and the lines of a section without a name, are
// kept as text, never read as keys the writer could not store again.
TEST(IniFileTest, BrokenAndUnnamedSectionLinesAreNoKeys) {
  IniFile ini;
  // "[E=valor" contains "=" but starts with a bracket, so it opens no section and HOST after it
  // still belongs to EMAIL. The two unnamed blocks are not joined, while [email] is merged into
  // [EMAIL].
  ini.SetLines({"[EMAIL]", "PORTA=25", "[E=valor", "HOST=smtp", "[ ]", "SENHA=x", "[]", "a=b",
                "[email]", "USUARIO=u"});
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"EMAIL"}));
  EXPECT_EQ(ini.ReadSection("EMAIL"), (std::vector<std::string>{"PORTA", "HOST", "USUARIO"}));
  EXPECT_FALSE(ini.ValueExists("EMAIL", "[E"));
  EXPECT_FALSE(ini.SectionExists(""));
  EXPECT_FALSE(ini.ValueExists("", "SENHA"));
  // Writing each key back with its own value must change nothing: a key that was listed but could
  // not be written would throw here.
  for (const std::string& section : ini.ReadSections()) {
    for (const std::string& key : ini.ReadSection(section))
      ini.WriteString(section, key, ini.ReadString(section, key));
  }
  ini.WriteString("EMAIL", "TLS", "1");
  // An empty name matches no section, so both unnamed blocks remain in the expected text.
  ini.EraseSection("");
  EXPECT_EQ(ini.ToText(),
            "[EMAIL]\r\nPORTA=25\r\n[E=valor\r\nHOST=smtp\r\nUSUARIO=u\r\nTLS=1\r\n\r\n[]\r\n"
            "SENHA=x\r\n\r\n[]\r\na=b\r\n");
}

TEST(IniFileTest, NumbersAndBooleansIgnoreTheLocaleAndFallBackToDefaults) {
  struct Case {
    const char* text;
    int integer;      // ReadInteger with default -1
    bool boolean;     // ReadBool with default true
    double floating;  // ReadFloat with default -1
  };
  // 2147483648 is one above the largest 32-bit int, so the integer read falls back to -1 while the
  // floating read still holds it. "$1F" and "0x1f" are both hexadecimal, 1 * 16 + 15 = 31. A
  // single comma counts as a decimal point, but "1,000.5" is refused rather than guessed at. As
  // the boolean default is true, only "0" and "FALSE" prove that the text itself was used.
  const Case cases[] = {
      {"12", 12, true, 12},
      {"-7", -7, true, -7},
      {"+5", 5, true, 5},
      {"0", 0, false, 0},
      {"$1F", 31, true, -1},
      {"0x1f", 31, true, -1},
      {"2147483648", -1, true, 2147483648.0},
      {"-2147483648", std::numeric_limits<int>::min(), true, -2147483648.0},
      {"1.5", -1, true, 1.5},
      {"1,5", -1, true, 1.5},
      {"1,000.5", -1, true, -1},
      {"true", -1, true, -1},
      {"FALSE", -1, false, -1},
      {"abc", -1, true, -1},
      {"", -1, true, -1},
      {"1e3", -1, true, 1000},
      // Not numbers of a settings file.
      {"inf", -1, true, -1},
      {"-infinity", -1, true, -1},
      {"nan", -1, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IniFile ini;
    ini.SetLines({"[s]", std::string("k=") + c.text});
    EXPECT_EQ(ini.ReadInteger("s", "k", -1), c.integer);
    EXPECT_EQ(ini.ReadBool("s", "k", true), c.boolean);
    EXPECT_EQ(ini.ReadFloat("s", "k", -1), c.floating);
  }
  IniFile ini;
  EXPECT_EQ(ini.ReadInteger("s", "missing", 42), 42);
  EXPECT_FALSE(ini.ReadBool("s", "missing", false));
  EXPECT_EQ(ini.ReadString("s", "missing", "padrão"), "padrão");

  ini.WriteBool("s", "on", true);
  ini.WriteBool("s", "off", false);
  // This is -(2^53 + 1), which a double cannot represent, so a path through floating point would
  // change the last digit.
  ini.WriteInteger("s", "big", -9007199254740993LL);
  EXPECT_EQ(ini.ReadString("s", "on"), "1");
  EXPECT_EQ(ini.ReadString("s", "off"), "0");
  EXPECT_EQ(ini.ReadInt64("s", "big"), -9007199254740993LL);
  // The comparison is exact, so the text must carry enough digits to restore the same double.
  // Fixed six-decimal output would turn 1e-300 into 0 and cut 1.0 / 3.0 short.
  for (const double value : {0.1, -1234.5678, 1e-300, 6.02214076e23, 1.0 / 3.0}) {
    ini.WriteFloat("s", "f", value);
    EXPECT_EQ(ini.ReadString("s", "f").find(','), std::string::npos);
    EXPECT_EQ(ini.ReadFloat("s", "f"), value) << ini.ReadString("s", "f");
  }
}

TEST(IniFileTest, RejectsWhatALineCannotHold) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each entry would read back as something else. Key "a=b" with value "v" gives the line "a=b=v",
  // which splits at the first "=" into key "a" and value "b=v"; ";k" would become a comment, and a
  // line break would start a new line.
  const Case cases[] = {
      {"", "k", "v"},     {"a\nb", "k", "v"}, {"s", "", "v"},     {"s", "a=b", "v"},
      {"s", ";k", "v"},   {"s", "[k", "v"},   {"s", "k\rx", "v"}, {"s", "k", "linha1\r\nlinha2"},
      {"s", "k", "a\nb"}, {"  ", "k", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
    IniFile ini;
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), std::invalid_argument);
    // The refusal must come before anything is stored, or a failed write would leave an empty
    // section behind.
    EXPECT_TRUE(ini.ReadSections().empty());
  }
}

TEST(IniFileTest, SavedFileReadsBackAndPythonConfigParserAgrees) {
  TempDir dir;
  const std::string path = dir.File("vornconfig.ini");
  IniFile ini;
  ini.WriteString("BANCO_DADOS", "PATH", "/srv/dados/BASE.FDB");
  ini.WriteString("BANCO_DADOS", "Servidor", "127.0.0.1");
  // A semicolon starts a comment only at the beginning of a line, so here it belongs to the value.
  // The URL below likewise keeps its later "=" because only the first one separates key from
  // value.
  ini.WriteString("Empresa", "Razao", "Açúcar & Café Ltda. ; filial");
  ini.WriteString("Empresa", "Vazio", "");
  ini.WriteString("Empresa", "Url", "https://x/y?a=1&b=%20");
  ini.WriteInteger("Empresa", "Codigo", 15);
  ini.WriteBool("Empresa", "Ativa", true);
  ini.WriteFloat("Empresa", "Aliquota", 17.5);
  ini.SaveToFile(path);
  EXPECT_EQ(ReadFile(path), ini.ToText());
  EXPECT_NE(ReadFile(path).find("\r\n"), std::string::npos);

  IniFile back(path);
  EXPECT_EQ(back.FileName(), path);
  EXPECT_EQ(back.GetLines(), ini.GetLines());
  EXPECT_EQ(back.ReadFloat("empresa", "aliquota"), 17.5);

  // Every section, key and value as Python's reader sees them.
  EXPECT_EQ(test::ConfigParserEntries(path), test::IniEntries(ini));
}

TEST(IniFileTest, SaveReplacesAtomicallyKeepingModeAndLinks) {
  TempDir dir;
  const std::string real = dir.File("real.ini");
  const std::string link = dir.File("link.ini");
  WriteFile(real, "[old]\nk=1\n");
  // 0640 differs from the 0600 given to new files, so the later check can tell a kept mode from a
  // fresh one.
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real, link);

  IniFile ini(link);
  EXPECT_EQ(ini.ReadString("old", "k"), "1");
  ini.WriteString("old", "k", "2");
  ini.UpdateFile();

  // Renaming a new file over the link's own path would turn the link into a regular file and leave
  // real.ini with the old value; this and the next check rule out both.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(IniFile(real).ReadString("old", "k"), "2");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names.size(), 2u);  // no temporary file left behind

  // A new file is the owner's only, whatever the process's file-creation mask lets through.
  const mode_t mask = ::umask(0);
  // With a mask of 0 no bits are filtered, so 0600 has to come from the save itself. The mask
  // belongs to the whole process, so it is put back before the checks.
  ini.SaveToFile(dir.File("novo.ini"));
  ::umask(mask);
  ASSERT_EQ(::stat(dir.File("novo.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  fs::remove(dir.File("novo.ini"));

  // A failing save leaves nothing behind and raises with the reason.
  EXPECT_THROW(ini.SaveToFile(dir.File("missing/x.ini")), std::system_error);
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));

  // An absent file is an empty document; reading it directly is an error.
  IniFile absent(dir.File("none.ini"));
  EXPECT_TRUE(absent.ReadSections().empty());
  EXPECT_THROW(absent.LoadFromFile(dir.File("none.ini")), std::system_error);
  // A directory exists but cannot be read as a file, and must raise as well instead of passing for
  // an empty document.
  EXPECT_THROW(absent.LoadFromFile(dir.Path().string()), std::system_error);
  // A default-constructed object has no file name to save to, which is a caller's mistake and so a
  // different exception type from a failing disk operation.
  EXPECT_THROW(IniFile().UpdateFile(), std::logic_error);
}

}  // namespace
}  // namespace orv
