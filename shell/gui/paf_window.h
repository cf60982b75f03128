#pragma once

// The PAF settings window ("Configuração PAF"): a view of a TfrmConfigPAF, made by the database
// window for one opening.

#include <string>

#include "shell/gui/settings_widgets.h"
#include "shell/settings/paf_form.h"

class QButtonGroup;
class QLineEdit;

namespace orv {

class PafWindow final : public SettingsDialog {
 public:
  // The folder of the executable, ending with "/".
  explicit PafWindow(std::string programFolder, QWidget* parent = nullptr);

  TfrmConfigPAF& Form() { return form_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Confirma();

  TfrmConfigPAF form_;
  QButtonGroup* rgTipoPAF_;
  QLineEdit* Edit1_;
  QLineEdit* edSerie_;
};

}  // namespace orv
