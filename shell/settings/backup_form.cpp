#include "shell/settings/backup_form.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "data/backup/backup_scheduler.h"
#include "data/settings/vornconfig.h"
#include "shell/settings/settings_forms.h"

namespace orv {

TfrmBackup::TfrmBackup(std::string programFolder) : programFolder_(std::move(programFolder)) {}

void TfrmBackup::FormShow() {
  mmHoras.clear();
  std::optional<std::vector<std::string>> lines =
      LeArquivoHorasBackup(programFolder_ + kArquivoHorasBackup, std::string_view::npos);
  if (lines) mmHoras = std::move(*lines);
  const SettingsFile ini = ArquivoConfiguracao(programFolder_);
  if (!ini.Exists()) return;
  // The window shows backups switched on and the local folder when the keys are missing.
  cbFazBackup =
      ini.ReadInteger(vornconfig::kFazBackup.section, vornconfig::kFazBackup.name, 1) == 1;
  edPath = ini.ReadString(vornconfig::kBackupCaminho.section, vornconfig::kBackupCaminho.name,
                          programFolder_ + kPastaBackup + "/");
}

bool TfrmBackup::Gravar() {
  GravaArquivoHorasBackup(programFolder_ + kArquivoHorasBackup, mmHoras);
  SettingsFile ini = ArquivoConfiguracao(programFolder_);
  if (ini.Exists()) {
    ini.WriteValues({vornconfig::Value(vornconfig::kBackupCaminho, edPath),
                     vornconfig::Value(vornconfig::kFazBackup, cbFazBackup ? "1" : "0")});
  }
  std::filesystem::create_directories(programFolder_ + kPastaBackup);
  return true;
}

}  // namespace orv
