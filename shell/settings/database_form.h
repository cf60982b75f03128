#pragma once

// The database settings window without its window: the access code, the list of company entries
// (opened for change or addition in the company entry window) and the point-of-sale database.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/settings/company_form.h"

namespace orv {

// The code that opens the settings panel, compared exactly.
inline constexpr std::string_view kCodigoAcessoConfig = "QUARZIMBO";

// An entry of the company list: its name and the number of its own section.
struct EmpresaDaLista {
  std::string nome;
  int secao = 0;
};

class TfrmBanco {
 public:
  // The folder of the executable, ending with "/".
  explicit TfrmBanco(std::string programFolder);

  // The company list, the access panel in front with an empty code, CONFIGURACOES MODELO :=
  // "ALHEIO" (which makes the settings file), and the point-of-sale fields: with BANCO_PDV PDV "1"
  // the box ticked and the company section's path, user and password, else all empty.
  void FormShow();
  // The sections with an IP, each listed under its EMPRESA ("EMPRESA PRINCIPAL" when missing);
  // the entry at CONFIG EMPRESALOGADA is selected (none when there is no such entry).
  void CarregaBanco();
  // The access code typed: true brings the settings panel to the front; false sends the focus
  // back to the code.
  bool btAcessarConfigClick();
  bool edPassConfigBDExit() { return btAcessarConfigClick(); }
  // "PDV PAF" changed: the "Banco PDV" group shows exactly while it is ticked.
  void cbPDVClick() { GroupBox2Visible = cbPDV; }
  void BitBtn2Click(std::string file) { edBancoPDV = std::move(file); }
  // "Alterar Empresa": the selected entry for the company window; nothing without a selection.
  std::optional<TBanco> BitBtn1Click() const;
  // "Nova Empresa": a new entry.
  TBanco BitBtn4Click() const { return {}; }
  // "Gravar": the point-of-sale settings; true when the window closes (false without a settings
  // file).
  bool imGravarClick();

  std::string edPassConfigBD;
  bool pnConfigNaFrente = false;  // the settings panel is in front of the access panel
  std::vector<EmpresaDaLista> cbEmpresas;
  int cbEmpresasIndex = -1;
  bool cbPDV = false;
  bool GroupBox2Visible = false;
  std::string edBancoPDV, edUsuarioPDV, edSenhaPDV;

 private:
  std::string programFolder_;
};

}  // namespace orv
