#pragma once

// The company entry window ("Cadastrar Empresa - Banco de Dados."): a view of a
// TfrmBancoEmpresas, made by the database window for one opening.

#include <string>

#include "shell/gui/settings_widgets.h"
#include "shell/settings/company_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orv {

class CompanyWindow final : public SettingsDialog {
 public:
  // The folder of the executable, ending with "/"; the entry to change, or a new one.
  CompanyWindow(std::string programFolder, TBanco entry, QWidget* parent = nullptr);

  TfrmBancoEmpresas& Form() { return form_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void MostraCampos();
  void GuardaCampos();
  void Gravar();
  QLineEdit* Edit(TfrmBancoEmpresas::Campo campo) const;

  TfrmBancoEmpresas form_;
  QLineEdit *edNome_, *edIPServer_, *edPath_, *edUserBD_, *edPasswordBD_;
  QLabel* Label1_;
  QCheckBox* cbSistemaChk_;
  QLineEdit *edIPServidorChk_, *edCaminhoServidorChk_, *edUserServidorChk_, *edPWServidorChk_;
  QLabel *Label6_, *Label7_, *Label8_, *Label9_;
  QPushButton* BitBtn2_;
};

}  // namespace orv
