// The database settings window on settings-file fixtures: the company list, the access code and
// the point-of-sale database.

#include "shell/settings/database_form.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/shell/settings/settings_fixture.h"

namespace orv {
namespace {

using test::Fixture;
using test::ProgramFolder;

// EMPRESALOGADA is a position in the list, not a section number. In the first row 2 selects the
// third entry, Sul, whose section is 3. A missing key counts as 0, as the second row shows, and a
// position outside the list selects nothing, which is -1.
TEST(DatabaseFormTest, CompanyListKeepsEachEntrysOwnSection) {
  const struct {
    const char* name;
    const char* settings;  // nullptr: no settings file
    std::vector<std::string> names;
    std::vector<int> sections;
    int selected;
  } cases[] = {
      {"gap in the sections",
       "[BANCO_DADOS]\nEMPRESA=Matriz\nIP=a\n[BANCO_DADOS1]\nIP=b\n"
       "[BANCO_DADOS3]\nEMPRESA=Sul\nIP=c\n[CONFIG]\nEMPRESALOGADA=2\n",
       {"Matriz", "EMPRESA PRINCIPAL", "Sul"},
       {0, 1, 3},
       2},
      {"entries without IP are left out; the last section counts",
       "[BANCO_DADOS]\nEMPRESA=Sem IP\nIP=\n[BANCO_DADOS999]\nEMPRESA=Ultima\nIP=x\n"
       "[BANCO_DADOS1000]\nEMPRESA=Demais\nIP=y\n",
       {"Ultima"},
       {999},
       0},
      {"selection beyond the list",
       "[BANCO_DADOS]\nIP=a\n[CONFIG]\nEMPRESALOGADA=1\n",
       {"EMPRESA PRINCIPAL"},
       {0},
       -1},
      {"no company", "[CONFIG]\nEMPRESALOGADA=0\n", {}, {}, -1},
      {"no settings file", nullptr, {}, {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder dir;
    // The rows are written with LF for reading and turned into CR LF here. A null text leaves the
    // folder without a settings file.
    if (c.settings) dir.Write("vornconfig.ini", test::Crlf(c.settings));
    TfrmBanco form(dir.Folder());
    // CarregaBanco is called directly because FormShow would create the missing settings file, and
    // the last row needs it missing.
    form.CarregaBanco();
    std::vector<std::string> names;
    std::vector<int> sections;
    for (const EmpresaDaLista& e : form.cbEmpresas) {
      names.push_back(e.nome);
      sections.push_back(e.secao);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(sections, c.sections);
    EXPECT_EQ(form.cbEmpresasIndex, c.selected);
    const std::optional<TBanco> change = form.BitBtn1Click();
    // This must stop the test on a mismatch: the index below is cast to an unsigned type, and a -1
    // would reach far outside the vector.
    ASSERT_EQ(change.has_value(), c.selected >= 0);
    if (change) {
      EXPECT_EQ(change->Numero, c.sections[static_cast<std::size_t>(c.selected)]);
      EXPECT_EQ(change->Empresa, "S");
    }
    // This can fail only in the row without settings, where loading the list must not create the
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("vornconfig.ini")) && !c.settings);
  }
}

// The code is compared as typed: other case, a space at either end or a missing letter keeps the
// panel closed.
TEST(DatabaseFormTest, OnlyTheExactAccessCodeOpensTheSettingsPanel) {
  const struct {
    const char* code;
    bool opens;
  } cases[] = {{"QUARZIMBO", true},   {"quarzimbo", false}, {"QUARZIMBO ", false},
               {" QUARZIMBO", false}, {"", false},          {"QUARZIMB", false}};
  ProgramFolder dir;
  TfrmBanco form(dir.Folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The same form serves every row, so FormShow has to hide the panel and clear the code left by
    // the row before.
    form.FormShow();
    EXPECT_FALSE(form.pnConfigNaFrente);
    EXPECT_EQ(form.edPassConfigBD, "");
    form.edPassConfigBD = c.code;
    EXPECT_EQ(form.btAcessarConfigClick(), c.opens);
    EXPECT_EQ(form.pnConfigNaFrente, c.opens);
    // The panel is put back by hand so that leaving the field is tried with the code still typed
    // in, and must give the same answer as the button.
    form.pnConfigNaFrente = false;
    EXPECT_EQ(form.edPassConfigBDExit(), c.opens);
  }
}

// The order matters: saving is tried while the file is missing, and only then does FormShow create
// it with its one default section.
TEST(DatabaseFormTest, ShowingTheWindowMakesAnOwnerOnlySettingsFile) {
  ProgramFolder dir;
  TfrmBanco form(dir.Folder());
  EXPECT_FALSE(form.imGravarClick());  // no settings file: nothing saved, the window stays
  EXPECT_FALSE(std::filesystem::exists(dir.File("vornconfig.ini")));
  form.FormShow();
  EXPECT_EQ(dir.Settings(), "[CONFIGURACOES]\r\nMODELO=ALHEIO\r\n");
  EXPECT_EQ(dir.SettingsMode(), 0600u);
  EXPECT_FALSE(form.cbPDV);
  EXPECT_FALSE(form.GroupBox2Visible);
  EXPECT_TRUE(form.cbEmpresas.empty());
}

TEST(DatabaseFormTest, PointOfSaleTickedAndUntickedAsTheFixturesShow) {
  ProgramFolder dir;
  dir.Install("empresas.ini");
  TfrmBanco form(dir.Folder());
  form.FormShow();
  EXPECT_FALSE(form.cbPDV);
  EXPECT_FALSE(form.GroupBox2Visible);
  form.edPassConfigBD = "QUARZIMBO";
  ASSERT_TRUE(form.btAcessarConfigClick());

  form.cbPDV = true;
  // The group follows the handler and not the box alone, so the click is called after the box is
  // set.
  form.cbPDVClick();
  EXPECT_TRUE(form.GroupBox2Visible);
  form.BitBtn2Click("/pdv/CAIXA01.FDB");
  form.edUsuarioPDV = "CAIXA";
  form.edSenhaPDV = "caixa01";
  EXPECT_TRUE(form.imGravarClick());
  EXPECT_EQ(dir.Settings(), Fixture("empresas-pdv-marcado.ini"));
  EXPECT_EQ(dir.SettingsMode(), 0600u);

  // Opened again: ticked, with the company section's path, user and password.
  TfrmBanco again(dir.Folder());
  // Stale text is put in first. Without it, the checks below could not tell fields loaded by
  // FormShow from fields that merely held the right values.
  again.edBancoPDV = again.edUsuarioPDV = again.edSenhaPDV = "antigo";
  again.FormShow();
  EXPECT_TRUE(again.cbPDV);
  EXPECT_TRUE(again.GroupBox2Visible);
  EXPECT_EQ(again.edBancoPDV, "/pdv/CAIXA01.FDB");
  EXPECT_EQ(again.edUsuarioPDV, "CAIXA");
  EXPECT_EQ(again.edSenhaPDV, "caixa01");

  again.cbPDV = false;
  again.cbPDVClick();
  EXPECT_FALSE(again.GroupBox2Visible);
  EXPECT_TRUE(again.imGravarClick());
  EXPECT_EQ(dir.Settings(), Fixture("empresas-pdv-desmarcado.ini"));

  TfrmBanco third(dir.Folder());
  // The same trick for the unticked state: an empty field proves that FormShow clears it, since a
  // new form might be empty anyway.
  third.edBancoPDV = "antigo";
  third.FormShow();
  EXPECT_FALSE(third.cbPDV);
  EXPECT_EQ(third.edBancoPDV, "");
}

}  // namespace
}  // namespace orv
