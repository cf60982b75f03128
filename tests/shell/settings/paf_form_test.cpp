// The PAF settings window on settings-file fixtures.

#include "shell/settings/paf_form.h"

#include <gtest/gtest.h>

#include "tests/shell/settings/settings_fixture.h"

namespace orv {
namespace {

using test::ProgramFolder;

// Type 0 is ECF and 1 is everything else. The text is compared with its case, so "ecf" gives 1,
// and so does a file without the section.
TEST(PafFormTest, TypeIsEcfOnlyForTheExactText) {
  const struct {
    const char* settings;
    int type;
  } cases[] = {
      {"[CONFIG_PAF]\nTIPOPAF=ECF\n", 0},
      {"[CONFIG_PAF]\nTIPOPAF=dav\n", 1},
      {"[CONFIG_PAF]\nTIPOPAF=ecf\n", 1},
      {"[CONFIG_PAF]\nTIPOPAF=DAV\n", 1},
      {"[CONFIG]\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ProgramFolder dir;
    dir.Write("vornconfig.ini", test::Crlf(c.settings));
    TfrmConfigPAF form(dir.Folder());
    form.FormShow();
    EXPECT_EQ(form.rgTipoPAF, c.type);
  }
}

// The fixture starts as type 1, so the first save has to change the type as well as both codes,
// and the comparison covers the whole file.
TEST(PafFormTest, ConfirmWritesTheTypeAndTheCodesAsTheFixtureShows) {
  ProgramFolder dir;
  dir.Install("paf.ini");
  TfrmConfigPAF form(dir.Folder());
  form.FormShow();
  EXPECT_EQ(form.rgTipoPAF, 1);
  EXPECT_EQ(form.Edit1, "123456");
  EXPECT_EQ(form.edSerie, "A1");
  form.rgTipoPAF = 0;
  form.Edit1 = "BR0911";
  form.edSerie = "B2";
  EXPECT_TRUE(form.imConfirmaClick());
  EXPECT_EQ(dir.Settings(), test::Fixture("paf-gravado.ini"));
  EXPECT_EQ(dir.SettingsMode(), 0600u);

  TfrmConfigPAF again(dir.Folder());
  again.FormShow();
  EXPECT_EQ(again.rgTipoPAF, 0);
  // Only the type is changed here. The code read back by FormShow must come through the second
  // save unchanged.
  again.rgTipoPAF = 1;
  EXPECT_TRUE(again.imConfirmaClick());
  EXPECT_EQ(again.Edit1, "BR0911");
  // Only this line is looked for, with its CR LF, since the rest of the file was compared after
  // the first save.
  EXPECT_NE(dir.Settings().find("TIPOPAF=DAV\r\n"), std::string::npos);

  // Without a settings file nothing is written and the window stays.
  ProgramFolder empty;
  TfrmConfigPAF none(empty.Folder());
  EXPECT_FALSE(none.imConfirmaClick());
  EXPECT_FALSE(std::filesystem::exists(empty.File("vornconfig.ini")));
}

}  // namespace
}  // namespace orv
