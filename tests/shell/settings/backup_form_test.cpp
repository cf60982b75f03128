// The backup settings window: the hour file and the BACKUP keys before and after.

#include "shell/settings/backup_form.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shell/settings/settings_forms.h"
#include "tests/shell/settings/settings_fixture.h"

namespace orv {
namespace {

using test::ProgramFolder;

// The form is filled in two steps: FormShow loads backup.ini and the BACKUP keys into its fields,
// and Gravar writes them back. The tests drive the fields directly in a temporary program folder,
// then compare fields or files. LinhasDoTexto, which turns memo text into the list of hours, is
// also tested alone.
TEST(BackupFormTest, ShowReadsTheHoursAndTheKeysWithTheWindowsDefaults) {
  const struct {
    const char* name;
    const char* settings;  // nullptr: no settings file
    const char* hours;     // nullptr: no hour file
    std::vector<std::string> mmHoras;
    bool cbFazBackup;
    const char* edPath;  // after the folder; nullptr: the program's "Backup/"
  } cases[] = {
      {"keys missing",
       "[BANCO_DADOS]\nIP=a\n",
       "12:00\r\n18:30\r\n",
       {"12:00", "18:30"},
       true,
       nullptr},
      {"keys set",
       "[BACKUP]\nFAZBACKUP=0\nCAMINHO=/mnt/copias\n",
       "07:00 da manhã",
       {"07:00 da manhã"},
       false,
       "/mnt/copias"},
      {"switched on", "[BACKUP]\nFAZBACKUP=1\nCAMINHO=\n", nullptr, {}, true, ""},
      {"no settings file", nullptr, "", {}, false, "(design)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder dir;
    if (c.settings) dir.Write("vornconfig.ini", test::Crlf(c.settings));
    if (c.hours) dir.Write("backup.ini", c.hours);
    TfrmBackup form(dir.Folder());
    // A marker that shows whether FormShow wrote the path: it survives without a settings file,
    // while an empty CAMINHO replaces it with "".
    form.edPath = "(design)";
    // The form starts with one hour, so the cases that expect an empty list prove that FormShow
    // clears it, whether backup.ini is missing or empty.
    EXPECT_EQ(form.mmHoras, std::vector<std::string>{"12:00"});
    form.FormShow();
    EXPECT_EQ(form.mmHoras, c.mmHoras);
    EXPECT_EQ(form.cbFazBackup, c.cbFazBackup);
    EXPECT_EQ(form.edPath, c.edPath ? std::string(c.edPath) : dir.File("Backup/"));
  }
}

TEST(BackupFormTest, SaveWritesTheHoursAsTypedAndTheKeys) {
  ProgramFolder dir;
  dir.Install("empresas.ini");
  dir.Write("backup.ini", "12:00\r\n");
  TfrmBackup form(dir.Folder());
  form.FormShow();
  // The mixed line ends come back as CRLF in the saved file, and "meio-dia" is kept although it is
  // no clock time.
  form.mmHoras = LinhasDoTexto("08:00\n12:30\r\nmeio-dia\n");
  form.cbFazBackup = false;
  form.BitBtn1Click("/mnt/copias");
  EXPECT_TRUE(form.Gravar());
  EXPECT_EQ(dir.Read("backup.ini"), "08:00\r\n12:30\r\nmeio-dia\r\n");
  EXPECT_EQ(dir.Settings(), test::Fixture("empresas-backup.ini"));
  EXPECT_EQ(dir.SettingsMode(), 0600u);
  // The program's own Backup folder exists even though the path chosen is another one.
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("Backup")));

  // Without a settings file only the hours are saved.
  ProgramFolder empty;
  TfrmBackup none(empty.Folder());
  none.FormShow();
  none.mmHoras = {"23:00"};
  // Gravar still reports success here, and must not create the settings file.
  EXPECT_TRUE(none.Gravar());
  EXPECT_EQ(empty.Read("backup.ini"), "23:00\r\n");
  EXPECT_FALSE(std::filesystem::exists(empty.File("vornconfig.ini")));
}

// A line end closes a line rather than separating two, so a final one adds nothing. CRLF counts
// once and a lone CR counts too: "12:00\r18:00\n\n" gives two hours, then one empty line from the
// second LF.
TEST(BackupFormTest, MemoTextIsSplitIntoLines) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"12:00", {"12:00"}},
      {"12:00\n", {"12:00"}},
      {"12:00\r\n18:00", {"12:00", "18:00"}},
      {"12:00\r18:00\n\n", {"12:00", "18:00", ""}},
      {"\n", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LinhasDoTexto(c.text), c.lines);
  }
}

}  // namespace
}  // namespace orv
