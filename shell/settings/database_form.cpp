/*
 * Loads and saves the database settings kept in the file beside the executable. FormShow rebuilds
 * the company list through CarregaBanco, writes the model key and then fills the point-of-sale
 * fields; imGravarClick writes those fields back, and BitBtn1Click hands out the section number of
 * the selected entry. The methods that need the file open it anew, so the public fields, not an
 * open file, carry the state from one call to the next.
 */
#include "shell/settings/database_form.h"

#include "data/settings/vornconfig.h"
#include "shell/settings/settings_forms.h"

namespace orv {

TfrmBanco::TfrmBanco(std::string programFolder) : programFolder_(std::move(programFolder)) {}

void TfrmBanco::FormShow() {
  CarregaBanco();
  pnConfigNaFrente = false;
  edPassConfigBD.clear();
  SettingsFile ini = ArquivoConfiguracao(programFolder_);
  // This write comes before the Exists check because it makes the file on a first run;
  // CarregaBanco has already run by then, so the list stays empty that time.
  ini.WriteValues({vornconfig::Value(vornconfig::kModelo, "ALHEIO")});
  if (!ini.Exists()) return;
  cbPDV = vornconfig::Read(ini, vornconfig::kPdv) == "1";
  edBancoPDV = cbPDV ? vornconfig::Read(ini, vornconfig::kCaminho) : "";
  edUsuarioPDV = cbPDV ? vornconfig::Read(ini, vornconfig::kUserBd) : "";
  edSenhaPDV = cbPDV ? vornconfig::Read(ini, vornconfig::kPassBd) : "";
  GroupBox2Visible = cbPDV;
}

void TfrmBanco::CarregaBanco() {
  cbEmpresas.clear();
  cbEmpresasIndex = -1;
  const SettingsFile ini = ArquivoConfiguracao(programFolder_);
  if (!ini.Exists()) return;
  for (int n = 0; n <= kUltimaSecaoEmpresa; ++n) {
    const std::string secao = vornconfig::SecaoBancoDados(n);
    // A section without an IP is skipped and does not end the search, so the numbering may have
    // gaps.
    if (ini.ReadString(secao, vornconfig::kIp.name).empty()) continue;
    cbEmpresas.push_back(
        {ini.ReadString(secao, vornconfig::kEmpresa.name, "EMPRESA PRINCIPAL"), n});
  }
  // The stored number is a position in the filtered list, not a section number: with sections 0
  // and 2 listed, 1 selects section 2.
  const int logada = vornconfig::ReadInteger(ini, vornconfig::kEmpresaLogada);
  if (logada >= 0 && logada < static_cast<int>(cbEmpresas.size())) cbEmpresasIndex = logada;
}

bool TfrmBanco::btAcessarConfigClick() {
  if (edPassConfigBD != kCodigoAcessoConfig) return false;
  pnConfigNaFrente = true;
  return true;
}

std::optional<TBanco> TfrmBanco::BitBtn1Click() const {
  if (cbEmpresasIndex < 0 || cbEmpresasIndex >= static_cast<int>(cbEmpresas.size()))
    return std::nullopt;
  return TBanco{cbEmpresas[static_cast<std::size_t>(cbEmpresasIndex)].secao, "S"};
}

bool TfrmBanco::imGravarClick() {
  SettingsFile ini = ArquivoConfiguracao(programFolder_);
  if (!ini.Exists()) return false;
  using vornconfig::Value;
  if (cbPDV) {
    ini.WriteValues({Value(vornconfig::kIp, kIpLocal), Value(vornconfig::kCaminho, edBancoPDV),
                     Value(vornconfig::kUserBd, edUsuarioPDV),
                     Value(vornconfig::kPassBd, edSenhaPDV),
                     Value(vornconfig::kPath, std::string(kIpLocal) + ":" + edBancoPDV),
                     Value(vornconfig::kPdv, "1")});
  } else {
    ini.WriteValues({Value(vornconfig::kPdv, "0"), Value(vornconfig::kPdvCaminho, ""),
                     Value(vornconfig::kPdvUserBd, ""), Value(vornconfig::kPdvPassBd, ""),
                     Value(vornconfig::kPdvPath, "")});
  }
  return true;
}

}  // namespace orv
