/*
 * Shows and saves the PAF values of the settings file. FormShow reads them into the public fields
 * and imConfirmaClick writes those fields back, so FormShow has to run first: an untouched
 * rgTipoPAF of -1 would be saved as "DAV".
 */
#include "shell/settings/paf_form.h"

#include "data/settings/vornconfig.h"
#include "shell/settings/settings_forms.h"

namespace orv {

TfrmConfigPAF::TfrmConfigPAF(std::string programFolder)
    : programFolder_(std::move(programFolder)) {}

void TfrmConfigPAF::FormShow() {
  SettingsFile ini = ArquivoConfiguracao(programFolder_);
  ini.WriteValues({vornconfig::Value(vornconfig::kModelo, "ALHEIO")});
  if (!ini.Exists()) return;
  // The match is exact, so "ecf" in lower case selects 1.
  rgTipoPAF = vornconfig::Read(ini, vornconfig::kTipoPaf) == "ECF" ? 0 : 1;
  Edit1 = vornconfig::Read(ini, vornconfig::kCni);
  edSerie = vornconfig::Read(ini, vornconfig::kSerie);
}

bool TfrmConfigPAF::imConfirmaClick() {
  SettingsFile ini = ArquivoConfiguracao(programFolder_);
  if (!ini.Exists()) return false;
  ini.WriteValues({vornconfig::Value(vornconfig::kTipoPaf, rgTipoPAF == 0 ? "ECF" : "DAV"),
                   vornconfig::Value(vornconfig::kCni, Edit1),
                   vornconfig::Value(vornconfig::kSerie, edSerie)});
  return true;
}

}  // namespace orv
