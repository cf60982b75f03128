#include "shell/settings/company_form.h"

#include <array>
#include <vector>

#include "data/settings/vornconfig.h"
#include "shell/settings/settings_forms.h"

namespace orv {
namespace {

using Form = TfrmBancoEmpresas;

struct CampoDaSecao {
  const vornconfig::Key* key;
  std::string Form::*edit;
};

// The fields a section holds, besides the two connection strings.
constexpr std::array<CampoDaSecao, 9> kCampos = {{
    {&vornconfig::kEmpresa, &Form::edNome},
    {&vornconfig::kIp, &Form::edIPServer},
    {&vornconfig::kCaminho, &Form::edPath},
    {&vornconfig::kUserBd, &Form::edUserBD},
    {&vornconfig::kPassBd, &Form::edPasswordBD},
    {&vornconfig::kServidorIp, &Form::edIPServidorChk},
    {&vornconfig::kServidorCaminho, &Form::edCaminhoServidorChk},
    {&vornconfig::kServidorUserBd, &Form::edUserServidorChk},
    {&vornconfig::kServidorPassBd, &Form::edPWServidorChk},
}};

struct Obrigatorio {
  std::string Form::*edit;
  const char* mensagem;
  Form::Campo campo;
};

// Checked in this order while the checkout box is ticked.
constexpr std::array<Obrigatorio, 4> kObrigatorios = {{
    {&Form::edIPServidorChk, "IP do Servidor Obrigatório!", Form::Campo::edIPServidorChk},
    {&Form::edCaminhoServidorChk, "Caminho Obrigatório!", Form::Campo::edCaminhoServidorChk},
    {&Form::edUserServidorChk, "Usuário Obrigatório!", Form::Campo::edUserServidorChk},
    {&Form::edPWServidorChk, "Senha Obrigatória!", Form::Campo::edPWServidorChk},
}};

bool Vazio(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

int PrimeiraSecaoEmpresaLivre(const SettingsFile& ini) {
  for (int n = 0; n <= kUltimaSecaoEmpresa; ++n) {
    if (ini.ReadString(vornconfig::SecaoBancoDados(n), vornconfig::kIp.name).empty()) return n;
  }
  return -1;
}

TfrmBancoEmpresas::TfrmBancoEmpresas(std::string programFolder)
    : programFolder_(std::move(programFolder)) {}

void TfrmBancoEmpresas::MostraCheckout() {
  ServidorEnabled = cbSistemaChk;
  Label1 = cbSistemaChk ? "IP Local:" : "IP do Servidor:";
  edIPServerEnabled = !cbSistemaChk;
}

void TfrmBancoEmpresas::FormShow() {
  cbSistemaChk = false;
  if (BancoDados.Empresa == "S") {
    const SettingsFile ini = ArquivoConfiguracao(programFolder_);
    if (ini.Exists()) {
      const std::string secao = vornconfig::SecaoBancoDados(BancoDados.Numero);
      for (const CampoDaSecao& campo : kCampos)
        this->*campo.edit = ini.ReadString(secao, campo.key->name);
      cbSistemaChk = !edIPServidorChk.empty();
    }
  }
  MostraCheckout();
}

void TfrmBancoEmpresas::cbSistemaChkClick() {
  edIPServer = cbSistemaChk ? kIpLocal : "";
  MostraCheckout();
}

TfrmBancoEmpresas::Gravacao TfrmBancoEmpresas::imGravarClick() {
  if (cbSistemaChk) {
    for (const Obrigatorio& campo : kObrigatorios) {
      if (Vazio(this->*campo.edit)) return {false, campo.mensagem, campo.campo};
    }
  }
  SettingsFile ini = ArquivoConfiguracao(programFolder_);
  if (!ini.Exists()) return {true, {}, Campo::Nenhum};
  const int numero = BancoDados.Empresa == "S" ? BancoDados.Numero : PrimeiraSecaoEmpresaLivre(ini);
  if (numero < 0) return {false, std::string(kSemSecaoLivre), Campo::Nenhum};
  const std::string secao = vornconfig::SecaoBancoDados(numero);
  std::vector<SettingsFile::Value> valores;
  for (const CampoDaSecao& campo : kCampos)
    valores.push_back(vornconfig::Value(*campo.key, this->*campo.edit, secao));
  valores.push_back(vornconfig::Value(vornconfig::kPath, edIPServer + ":" + edPath, secao));
  valores.push_back(vornconfig::Value(vornconfig::kServidorPath,
                                      edIPServidorChk + ":" + edCaminhoServidorChk, secao));
  ini.WriteValues(valores);
  return {true, {}, Campo::Nenhum};
}

}  // namespace orv
