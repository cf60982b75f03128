#pragma once

// The backup settings window ("Config. Backup"): a view of a TfrmBackup.

#include <QPointer>
#include <string>

#include "shell/gui/settings_widgets.h"
#include "shell/settings/backup_form.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace orv {

class BackupWindow final : public SettingsDialog {
 public:
  // The folder of the executable, ending with "/".
  explicit BackupWindow(std::string programFolder, QWidget* parent = nullptr);

  TfrmBackup& Form() { return form_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Gravar();

  TfrmBackup form_;
  QCheckBox* cbFazBackup_;
  QPlainTextEdit* mmHoras_;
  QLineEdit* edPath_;
};

// The main window's "Config. Backup": the window made on first use as a child of `owner` (which
// releases it) and kept in `window`, then shown modally.
void AbreConfigBackup(QPointer<BackupWindow>& window, QWidget* owner,
                      const std::string& programFolder);

}  // namespace orv
