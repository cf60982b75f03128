// The settings windows as views of their forms: what the controls show, and that the buttons
// reach the forms (the forms' own rules are tested in tests/shell/settings).

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "data/settings/vornconfig.h"
#include "shell/gui/backup_window.h"
#include "shell/gui/company_window.h"
#include "shell/gui/database_window.h"
#include "shell/gui/paf_window.h"
#include "tests/data/modules/module_fixture.h"
#include "tests/shell/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::Child;
using test::Text;

// Takes the control itself, as an overload beside the Text helper that is given a string.
std::string Text(QLineEdit* edit) {
  return edit->text().toStdString();
}

void Click(QWidget& window, const char* button) {
  // click() runs the connected code before it returns, so a test can check the result on the next
  // line. If a modal window opens, it returns after that window closes.
  Child<QPushButton>(window, button)->click();
}

// The second company sits in section 3, so its place in the list (1) differs from its section
// number. A window that took one for the other would write to the wrong section.
constexpr char kSettings[] =
    "[BANCO_DADOS]\r\nEMPRESA=Matriz\r\nIP=10.0.0.1\r\nCAMINHO=/dados/M.FDB\r\nUSERBD=SYSDBA\r\n"
    "PASSBD=m\r\n[BANCO_DADOS3]\r\nEMPRESA=Sul\r\nIP=10.0.0.3\r\nCAMINHO=/dados/S.FDB\r\n"
    "[CONFIG_PAF]\r\nTIPOPAF=ECF\r\nCNI=77\r\n[BACKUP]\r\nCAMINHO=/mnt/copias\r\n";

class SettingsWindowsTest : public ::testing::Test {
 protected:
  // The file is in place before a test makes its first window on this folder.
  SettingsWindowsTest() { dir.Write("vornconfig.ini", kSettings); }

  std::string Read(const vornconfig::Key& key, std::string_view section = {}) const {
    // Opens the file again on each call, so what is compared is what was written to disk and not a
    // value held by a window.
    return vornconfig::Read(SettingsFile(dir.File("vornconfig.ini")), key, section);
  }

  // Runs the action on the modal window once it shows, then closes what is left open.
  void WhenModal(std::function<void(QWidget&)> action) {
    // Called before the click that opens the modal window, as that click blocks. The timer fires
    // in the modal window's event loop.
    QTimer::singleShot(0, [action] {
      QWidget* window = QApplication::activeModalWidget();
      ASSERT_NE(window, nullptr);
      action(*window);
      // A window left open would keep the click waiting and the test would not end.
      if (window->isVisible()) window->close();
    });
  }

  test::TempDir dir;
  test::RecordingMessages mensagens;
  std::vector<std::string> boxes;
};

TEST_F(SettingsWindowsTest, BackupWindowShowsAndSavesTheForm) {
  dir.Write("backup.ini", "12:00\r\n18:30\r\n");
  BackupWindow window(dir.Folder());
  window.show();
  EXPECT_EQ(window.windowTitle(), "Configuração de Backup");
  // The file separates its lines with CR LF, while the editor shows them with LF alone.
  EXPECT_EQ(Child<QPlainTextEdit>(window, "mmHoras")->toPlainText(), "12:00\n18:30\n");
  // The settings written by the fixture say nothing about this box, so ticked is what it shows by
  // default.
  EXPECT_TRUE(Child<QCheckBox>(window, "cbFazBackup")->isChecked());
  EXPECT_EQ(Text(Child<QLineEdit>(window, "edPath")), "/mnt/copias");

  Child<QPlainTextEdit>(window, "mmHoras")->setPlainText("07:00\n19:00");
  Child<QCheckBox>(window, "cbFazBackup")->setChecked(false);
  Child<QLineEdit>(window, "edPath")->setText("/srv/copias");
  Click(window, "BitBtn2");
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Accepted);
  // The text typed above has no break after its last line; the saved file has CR LF after both.
  EXPECT_EQ(dir.Read("backup.ini"), "07:00\r\n19:00\r\n");
  EXPECT_EQ(Read(vornconfig::kFazBackup), "0");
  EXPECT_EQ(Read(vornconfig::kBackupCaminho), "/srv/copias");
}

TEST_F(SettingsWindowsTest, DatabaseWindowOpensOnlyWithTheCodeAndSavesThePointOfSale) {
  DatabaseWindow window(dir.Folder(), mensagens);
  // Message texts are collected in `boxes` instead of opening a window that would wait for an
  // answer.
  window.SetMessageBox([this](const std::string& text) { boxes.push_back(text); });
  window.show();
  auto* paineis = window.findChild<QStackedWidget*>();
  ASSERT_NE(paineis, nullptr);
  EXPECT_EQ(paineis->currentWidget()->objectName(), "pnLoginConfig");
  EXPECT_EQ(Read(vornconfig::kModelo), "ALHEIO");

  // The right letters in lower case are refused, so the case of the code matters.
  Child<QLineEdit>(window, "edPassConfigBD")->setText("quarzimbo");
  Click(window, "btAcessarConfig");
  EXPECT_EQ(paineis->currentWidget()->objectName(), "pnLoginConfig");
  Child<QLineEdit>(window, "edPassConfigBD")->setText("QUARZIMBO");
  Click(window, "btAcessarConfig");
  EXPECT_EQ(paineis->currentWidget()->objectName(), "pnConfig");

  auto* empresas = Child<QComboBox>(window, "cbEmpresas");
  ASSERT_EQ(empresas->count(), 2);
  EXPECT_EQ(empresas->itemText(1), "Sul");
  EXPECT_EQ(empresas->currentIndex(), 0);
  EXPECT_FALSE(Child<QGroupBox>(window, "GroupBox2")->isVisibleTo(&window));
  // A click and not setChecked, so that the signals of a user's click are sent too.
  Child<QCheckBox>(window, "cbPDV")->click();
  EXPECT_TRUE(Child<QGroupBox>(window, "GroupBox2")->isVisibleTo(&window));
  Child<QLineEdit>(window, "edBancoPDV")->setText("/pdv/CAIXA.FDB");
  Child<QLineEdit>(window, "edUsuarioPDV")->setText("CAIXA");
  Child<QLineEdit>(window, "edSenhaPDV")->setText("cx");
  Click(window, "imGravar");
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(Read(vornconfig::kPdv), "1");
  // The stored path is the local address joined to the typed file by a colon.
  EXPECT_EQ(Read(vornconfig::kPath), "127.0.0.1:/pdv/CAIXA.FDB");
  EXPECT_EQ(Read(vornconfig::kPassBd), "cx");

  // Shown again: the access panel, an empty code, the box ticked.
  window.show();
  EXPECT_EQ(paineis->currentWidget()->objectName(), "pnLoginConfig");
  EXPECT_EQ(Text(Child<QLineEdit>(window, "edPassConfigBD")), "");
  EXPECT_TRUE(Child<QCheckBox>(window, "cbPDV")->isChecked());
  EXPECT_EQ(Text(Child<QLineEdit>(window, "edBancoPDV")), "/pdv/CAIXA.FDB");
  window.close();
  // Neither the wrong code nor the save brought up a message.
  EXPECT_TRUE(boxes.empty());
}

// Enter moves on from the code as Tab does, and leaving the code checks it: a wrong code keeps
// the focus, the right one opens the settings panel.
TEST_F(SettingsWindowsTest, EnterInTheCodeFieldChecksTheCode) {
  DatabaseWindow window(dir.Folder(), mensagens);
  window.show();
  // Focus belongs to the active window, so without activating it and letting the events run,
  // hasFocus() would be false whatever the field did.
  window.activateWindow();
  QApplication::processEvents();
  auto* code = Child<QLineEdit>(window, "edPassConfigBD");
  auto* paineis = window.findChild<QStackedWidget*>();
  auto enter = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack.
    QApplication::sendEvent(code, &press);
    // A few turns of the event loop, so that work posted by the key press, and work posted by that
    // in turn, is done before the checks.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };
  code->setFocus();
  // One letter short of the right code: the focus has to stay in the field.
  code->setText("QUARZIMB");
  enter();
  EXPECT_TRUE(code->hasFocus());
  EXPECT_EQ(paineis->currentWidget()->objectName(), "pnLoginConfig");
  code->setText("QUARZIMBO");
  enter();
  EXPECT_EQ(paineis->currentWidget()->objectName(), "pnConfig");
  EXPECT_TRUE(mensagens.shown.empty());
  window.close();
}

TEST_F(SettingsWindowsTest, ChangingTheSecondEntryOpensItsOwnSectionAndRefusesAnEmptyUser) {
  DatabaseWindow window(dir.Folder(), mensagens);
  window.SetMessageBox([this](const std::string& text) { boxes.push_back(text); });
  window.show();
  Child<QLineEdit>(window, "edPassConfigBD")->setText("QUARZIMBO");
  Click(window, "btAcessarConfig");
  Child<QComboBox>(window, "cbEmpresas")->setCurrentIndex(1);

  // Set by the action and checked after the click, so the test fails if the expected window did
  // not open.
  bool seen = false;
  WhenModal([&](QWidget& modal) {
    auto* company = dynamic_cast<CompanyWindow*>(&modal);
    ASSERT_NE(company, nullptr);
    seen = true;
    EXPECT_EQ(Text(Child<QLineEdit>(modal, "edNome")), "Sul");
    EXPECT_EQ(Text(Child<QLineEdit>(modal, "edIPServer")), "10.0.0.3");
    EXPECT_FALSE(Child<QLineEdit>(modal, "edUserServidorChk")->isEnabled());
    // Ticking the box fixes the address field at the local machine, changes its label and opens
    // the fields of the separate server, which were disabled until now.
    Child<QCheckBox>(modal, "cbSistemaChk")->click();
    EXPECT_EQ(Text(Child<QLineEdit>(modal, "edIPServer")), "127.0.0.1");
    EXPECT_FALSE(Child<QLineEdit>(modal, "edIPServer")->isEnabled());
    EXPECT_EQ(Child<QLabel>(modal, "Label1")->text(), "IP Local:");
    EXPECT_TRUE(Child<QLineEdit>(modal, "edUserServidorChk")->isEnabled());
    Child<QLineEdit>(modal, "edIPServidorChk")->setText("10.0.0.1");
    Child<QLineEdit>(modal, "edCaminhoServidorChk")->setText("/dados/M.FDB");
    Child<QLineEdit>(modal, "edPWServidorChk")->setText("m");
    // The user is still empty, so the save is refused and the window stays open. The message
    // arrives in `boxes`, so the function given to the database window also serves the window it
    // opens.
    Click(modal, "imGravar");
    EXPECT_TRUE(modal.isVisible());
    EXPECT_EQ(boxes, std::vector<std::string>{"Usuário Obrigatório!"});
    Child<QLineEdit>(modal, "edUserServidorChk")->setText("SYSDBA");
    Click(modal, "imGravar");
    EXPECT_FALSE(modal.isVisible());
  });
  Click(window, "BitBtn1");
  EXPECT_TRUE(seen);
  EXPECT_EQ(Read(vornconfig::kServidorUserBd, "BANCO_DADOS3"), "SYSDBA");
  // The typed data went to the server's own keys, while the path joins the local address to the
  // file the section already had.
  EXPECT_EQ(Read(vornconfig::kPath, "BANCO_DADOS3"), "127.0.0.1:/dados/S.FDB");
  // The entry's place in the list is 1, and no section with that number may appear: the save
  // follows the stored section.
  EXPECT_FALSE(SettingsFile(dir.File("vornconfig.ini")).SectionExists("BANCO_DADOS1"));
  window.close();
}

TEST_F(SettingsWindowsTest, PafWindowFromTheDatabaseWindow) {
  DatabaseWindow window(dir.Folder(), mensagens);
  window.show();
  Child<QLineEdit>(window, "edPassConfigBD")->setText("QUARZIMBO");
  Click(window, "btAcessarConfig");
  bool seen = false;
  WhenModal([&](QWidget& modal) {
    ASSERT_NE(dynamic_cast<PafWindow*>(&modal), nullptr);
    seen = true;
    // The first option stands for the ECF found in the file; choosing the second has to store DAV.
    EXPECT_TRUE(Child<QRadioButton>(modal, "rgTipoPAF0")->isChecked());
    EXPECT_EQ(Text(Child<QLineEdit>(modal, "Edit1")), "77");
    Child<QRadioButton>(modal, "rgTipoPAF1")->click();
    Child<QLineEdit>(modal, "edSerie")->setText("Z9");
    Click(modal, "imConfirma");
    EXPECT_FALSE(modal.isVisible());
  });
  Click(window, "BitBtn3");
  EXPECT_TRUE(seen);
  EXPECT_EQ(Read(vornconfig::kTipoPaf), "DAV");
  EXPECT_EQ(Read(vornconfig::kSerie), "Z9");
  window.close();
}

TEST_F(SettingsWindowsTest, NewCompanyWithEverySectionTakenTellsTheUser) {
  std::string full;
  // Takes every number from 0 to 999, a thousand sections, each with a value so that none is
  // empty.
  for (int n = 0; n <= 999; ++n) full += "[" + vornconfig::SecaoBancoDados(n) + "]\r\nIP=h\r\n";
  dir.Write("vornconfig.ini", full);
  // An entry without data, so the window works on a new company and has to look for a section for
  // it.
  CompanyWindow window(dir.Folder(), TBanco{});
  window.SetMessageBox([this](const std::string& text) { boxes.push_back(text); });
  window.show();
  Child<QLineEdit>(window, "edNome")->setText("Mais uma");
  Click(window, "imGravar");
  // The refused save leaves the window open, and the user is told once, with the form's own text.
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(boxes, std::vector<std::string>{std::string(kSemSecaoLivre)});
  window.close();
}

}  // namespace
}  // namespace orv
