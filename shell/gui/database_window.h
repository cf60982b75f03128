#pragma once

// The database settings window ("Config. Banco"): a view of a TfrmBanco. It opens on its access
// panel; the access code brings the settings panel, from which the company entry and PAF windows
// open.

#include <QPointer>
#include <string>

#include "shell/gui/settings_widgets.h"
#include "shell/settings/database_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QStackedWidget;

namespace orv {

class MessageDialogs;

class DatabaseWindow final : public SettingsDialog {
 public:
  // The folder of the executable, ending with "/"; the message function shows a failed key press.
  DatabaseWindow(std::string programFolder, MessageDialogs& mensagens, QWidget* parent = nullptr);

  TfrmBanco& Form() { return form_; }
  // The company entry window of "Alterar Empresa" / "Nova Empresa" and the PAF window of
  // "Tipo PAF", each made for one modal showing.
  void AbreEmpresa(const TBanco& entry);
  void AbrePaf();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MostraCampos();
  void GuardaCampos();
  void Acessar();

  std::string programFolder_;
  MessageDialogs& mensagens_;
  TfrmBanco form_;
  QStackedWidget* paineis_;
  QWidget *pnLoginConfig_, *pnConfig_;
  QLineEdit* edPassConfigBD_;
  QComboBox* cbEmpresas_;
  QCheckBox* cbPDV_;
  QGroupBox* GroupBox2_;
  QLineEdit *edBancoPDV_, *edUsuarioPDV_, *edSenhaPDV_;
};

// The main window's "Config. Banco": the window made on first use as a child of `owner` (which
// releases it) and kept in `window`, then shown modally.
void AbreConfigBanco(QPointer<DatabaseWindow>& window, QWidget* owner,
                     const std::string& programFolder, MessageDialogs& mensagens);

}  // namespace orv
