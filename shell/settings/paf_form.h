#pragma once

// The PAF settings window without its window: CONFIG_PAF TIPOPAF, CNI and SERIE.

#include <string>

namespace orv {

class TfrmConfigPAF {
 public:
  // The folder of the executable, ending with "/".
  explicit TfrmConfigPAF(std::string programFolder);

  // CONFIGURACOES MODELO := "ALHEIO" (which makes the settings file); the type "PAF-ECF (CAIXA)"
  // (0) for TIPOPAF "ECF" exactly, else "PAF-DAV (RETAGUARDA)" (1); CNI and SERIE.
  void FormShow();
  // Writes TIPOPAF ("ECF" for 0, "DAV" otherwise), CNI and SERIE; true when the window closes
  // (false without a settings file).
  bool imConfirmaClick();

  int rgTipoPAF = -1;
  std::string Edit1;  // CNI
  std::string edSerie;

 private:
  std::string programFolder_;
};

}  // namespace orv
