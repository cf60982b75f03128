// The company entry window on settings-file fixtures: new and changed entries, the gap in the
// section numbers, the checkout server fields and a file with every section taken.

#include "shell/settings/company_form.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/settings/vornconfig.h"
#include "shell/settings/database_form.h"
#include "tests/shell/settings/settings_fixture.h"

namespace orv {
namespace {

using Campo = TfrmBancoEmpresas::Campo;
using test::Fixture;
using test::ProgramFolder;

// The fixture's entries sit in sections 0, 1 and 3, so the new one must land in the gap at 2. The
// list window and the entry window share no object: BitBtn4Click returns a TBanco, and the test
// carries it into BancoDados before the form is shown.
TEST(CompanyFormTest, NewEntryTakesTheFirstFreeSection) {
  ProgramFolder dir;
  dir.Install("empresas.ini");
  TfrmBanco banco(dir.Folder());
  banco.FormShow();
  TfrmBancoEmpresas form(dir.Folder());
  form.BancoDados = banco.BitBtn4Click();
  form.FormShow();
  EXPECT_FALSE(form.cbSistemaChk);
  EXPECT_FALSE(form.ServidorEnabled);
  EXPECT_EQ(form.edNome, "");
  form.edNome = "Filial Norte";
  form.edIPServer = "192.168.0.12";
  form.BitBtn1Click("/dados/NORTE.FDB");
  form.edUserBD = "SYSDBA";
  form.edPasswordBD = "norte";
  const TfrmBancoEmpresas::Gravacao saved = form.imGravarClick();
  EXPECT_TRUE(saved.fecha);
  EXPECT_EQ(saved.mensagem, "");
  // The whole file is compared, so a changed line in some other section fails here as well.
  EXPECT_EQ(dir.Settings(), Fixture("empresas-nova.ini"));
  // Install leaves the file at mode 0644, so 0600 shows that the windows narrowed it on the way.
  EXPECT_EQ(dir.SettingsMode(), 0600u);

  // The list is read again from the file. The new entry comes third, before section 3, because the
  // order follows the section numbers and not the time of saving.
  banco.CarregaBanco();
  ASSERT_EQ(banco.cbEmpresas.size(), 4u);
  EXPECT_EQ(banco.cbEmpresas[2].nome, "Filial Norte");
  EXPECT_EQ(banco.cbEmpresas[2].secao, 2);
}

TEST(CompanyFormTest, ChangingAnEntryAfterTheGapEditsItsOwnSection) {
  ProgramFolder dir;
  dir.Install("empresas.ini");
  TfrmBanco banco(dir.Folder());
  banco.FormShow();
  banco.cbEmpresasIndex = 2;  // the third entry: BANCO_DADOS3
  TfrmBancoEmpresas form(dir.Folder());
  // With nothing selected BitBtn1Click returns an empty optional, and value() would then throw and
  // fail the test.
  form.BancoDados = banco.BitBtn1Click().value();
  form.FormShow();
  EXPECT_EQ(form.edNome, "");
  EXPECT_EQ(form.edIPServer, "192.168.0.13");
  EXPECT_EQ(form.edPath, "/dados/SUL.FDB");
  EXPECT_EQ(form.edUserBD, "SYSDBA");
  EXPECT_EQ(form.edPasswordBD, "sul");
  EXPECT_FALSE(form.cbSistemaChk);

  // Becomes a checkout: the local address is the loopback one.
  form.edNome = "Filial Sul";
  form.cbSistemaChk = true;
  // Setting the box does not run its handler. The click must be called after it, as the window
  // would do, for the address, label and server fields to follow.
  form.cbSistemaChkClick();
  EXPECT_EQ(form.edIPServer, "127.0.0.1");
  EXPECT_FALSE(form.edIPServerEnabled);
  EXPECT_EQ(form.Label1, "IP Local:");
  EXPECT_TRUE(form.ServidorEnabled);
  form.edIPServidorChk = "192.168.0.10";
  form.BitBtn2Click("/dados/MATRIZ.FDB");
  form.edUserServidorChk = "SYSDBA";
  form.edPWServidorChk = "segredo";
  EXPECT_TRUE(form.imGravarClick().fecha);
  EXPECT_EQ(dir.Settings(), Fixture("empresas-alterada.ini"));

  // Opened again: the box ticked from SERVIDOR_IP, the saved local address kept.
  TfrmBancoEmpresas again(dir.Folder());
  // The number is the section, 3, and not the position in the list, 2. "S" is the mark that
  // BitBtn1Click also returns for an existing entry.
  again.BancoDados = {3, "S"};
  again.FormShow();
  EXPECT_TRUE(again.cbSistemaChk);
  EXPECT_TRUE(again.ServidorEnabled);
  EXPECT_EQ(again.Label1, "IP Local:");
  EXPECT_EQ(again.edIPServer, "127.0.0.1");
  EXPECT_EQ(again.edCaminhoServidorChk, "/dados/MATRIZ.FDB");
  EXPECT_EQ(again.edPWServidorChk, "segredo");

  // Unticked: the address may be typed again.
  again.cbSistemaChk = false;
  again.cbSistemaChkClick();
  EXPECT_EQ(again.edIPServer, "");
  EXPECT_TRUE(again.edIPServerEnabled);
  EXPECT_EQ(again.Label1, "IP do Servidor:");
  EXPECT_FALSE(again.ServidorEnabled);
}

// The first row leaves all four fields blank and still expects the message about the address, so
// that check comes first. The row with two spaces shows that a user of blanks only counts as
// missing.
TEST(CompanyFormTest, CheckoutServerFieldsAreRequiredInOrder) {
  const struct {
    const char* ip;
    const char* path;
    const char* user;
    const char* password;
    const char* message;
    Campo focus;
  } cases[] = {
      {"", "", "", "", "IP do Servidor Obrigatório!", Campo::edIPServidorChk},
      {"srv", "", "SYSDBA", "x", "Caminho Obrigatório!", Campo::edCaminhoServidorChk},
      {"srv", "/d.fdb", "", "x", "Usuário Obrigatório!", Campo::edUserServidorChk},
      {"srv", "/d.fdb", "  ", "x", "Usuário Obrigatório!", Campo::edUserServidorChk},
      {"srv", "/d.fdb", "SYSDBA", "", "Senha Obrigatória!", Campo::edPWServidorChk},
  };
  ProgramFolder dir;
  dir.Install("empresas.ini");
  // One folder serves all the rows. Comparing with this text after each one proves that a refused
  // save leaves the file untouched.
  const std::string before = dir.Settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new form for each row keeps the fields of the row before from filling a gap.
    TfrmBancoEmpresas form(dir.Folder());
    form.FormShow();
    form.cbSistemaChk = true;
    form.cbSistemaChkClick();
    form.edIPServidorChk = c.ip;
    form.edCaminhoServidorChk = c.path;
    form.edUserServidorChk = c.user;
    form.edPWServidorChk = c.password;
    const TfrmBancoEmpresas::Gravacao refused = form.imGravarClick();
    EXPECT_FALSE(refused.fecha);
    EXPECT_EQ(refused.mensagem, c.message);
    EXPECT_EQ(refused.foco, c.focus);
    EXPECT_EQ(dir.Settings(), before);
  }
}

TEST(CompanyFormTest, EveryTakenSectionOrNoSettingsFileSavesNothing) {
  ProgramFolder dir;
  std::string full;
  // Numbers 0 to 999 are the whole range the company list reads, so these 1000 sections leave no
  // free one.
  for (int n = 0; n <= 999; ++n) full += "[" + vornconfig::SecaoBancoDados(n) + "]\r\nIP=h\r\n";
  dir.Write("vornconfig.ini", full);
  TfrmBancoEmpresas form(dir.Folder());
  form.FormShow();
  form.edNome = "Mais uma";
  form.edIPServer = "10.0.0.1";
  const TfrmBancoEmpresas::Gravacao refused = form.imGravarClick();
  EXPECT_FALSE(refused.fecha);
  EXPECT_EQ(refused.mensagem, kSemSecaoLivre);
  EXPECT_EQ(dir.Settings(), full);

  // A changed entry still has its section.
  form.BancoDados = {999, "S"};
  // BancoDados is replaced after FormShow, so the name typed above is still in the form. It goes
  // to section 999, and no free section is needed.
  EXPECT_TRUE(form.imGravarClick().fecha);
  EXPECT_EQ(SettingsFile(dir.File("vornconfig.ini")).ReadString("BANCO_DADOS999", "EMPRESA"),
            "Mais uma");

  // Without a settings file this window reports that it closes, yet neither showing nor saving
  // creates the file.
  ProgramFolder empty;
  TfrmBancoEmpresas none(empty.Folder());
  none.FormShow();
  none.edNome = "Sem arquivo";
  EXPECT_TRUE(none.imGravarClick().fecha);
  EXPECT_FALSE(std::filesystem::exists(empty.File("vornconfig.ini")));
}

}  // namespace
}  // namespace orv
