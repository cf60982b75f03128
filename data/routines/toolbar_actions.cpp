/*
 * Deletes the saved grid layouts of a window, decides whether the application may be minimised and
 * builds the help search address. The deletion runs as a chain: the special permission comes
 * first, then the confirmation, and only then are files removed, so a refusal at either step
 * leaves the folder untouched. The functions keep no state of their own; what they need comes in
 * as arguments.
 */
#include "data/routines/toolbar_actions.h"

#include <filesystem>

#include "platform/path_case.h"

namespace orv {
namespace {

constexpr int kPermissaoExcluirLayouts = 112;
constexpr std::string_view kAjudaPesquisa = "https://orvalia.com.br/?s=";

}  // namespace

int ApagaLayoutsDaTela(std::string_view programFolder, int usuario, std::string_view nomeForm) {
  namespace fs = std::filesystem;
  const fs::path pasta = JoinPath(programFolder, "Config");
  std::error_code ec;
  // With ec, a missing or unreadable folder counts as nothing to delete instead of raising. An
  // empty form name must stop here: the prefix would be the bare user number, and "7" would match
  // the layouts of all forms of user 7.
  if (!fs::is_directory(pasta, ec) || nomeForm.empty()) return 0;
  // User 7 and form "FrmVenda" give the prefix "7FrmVenda" (9 characters): "7FrmVendaGrid.ini" is
  // deleted, while "7FrmVenda.ini", just 13 long, stays.
  const std::string prefixo = std::to_string(usuario) + std::string(nomeForm);
  int apagados = 0;
  for (const fs::directory_entry& entrada : fs::directory_iterator(pasta)) {
    const std::string nome = entrada.path().filename().string();
    // The grid's name follows the form's: at least one character before ".ini".
    if (!entrada.is_regular_file() || nome.size() <= prefixo.size() + 4 ||
        !nome.starts_with(prefixo) || !nome.ends_with(".ini"))
      continue;
    // remove gives false for a file that is already gone, so the count holds only files deleted
    // here.
    if (fs::remove(entrada.path())) ++apagados;
  }
  return apagados;
}

bool ExcluiConfiguracaoDaTela(const ContextoPermissao& contexto, Liberacao& liberacao,
                              std::string_view programFolder, int usuario,
                              std::string_view nomeForm) {
  if (!SolicitaPermissaoEspecial(
          contexto, liberacao, kPermissaoExcluirLayouts,
          "Voc? precisa de permiss?o para excluir arquivos de configura??o das tabelas",
          "Deseja continuar?", false))
    return false;
  if (contexto.mensagens.Exibe(eMSG::MSG_CONF,
                               "Deseja excluir as configurações das tabelas desta tela?") !=
      kMsgSim)
    return false;
  // The count is dropped: the result is true even when no layout matched.
  ApagaLayoutsDaTela(programFolder, usuario, nomeForm);
  return true;
}

bool PodeMinimizar(bool MinimizaTelaComItens, bool telaComItens, MessageDialogs& mensagens) {
  if (MinimizaTelaComItens || !telaComItens) return true;
  mensagens.Exibe(eMSG::MSG_WAR, "Você não pode minimizar a tela com itens lançados");
  return false;
}

std::string EnderecoAjudaPesquisa(std::string_view caption) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(kAjudaPesquisa);
  for (const char c : caption) {
    // The unsigned value keeps bytes from 0x80 up from turning negative in the shift and the index
    // below. A UTF-8 "ç" (C3 A7) becomes "%C3%A7".
    const auto b = static_cast<unsigned char>(c);
    if (c == ' ') {
      url += '+';
    } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
               c == '-' || c == '_' || c == '.' || c == '~') {
      url += c;
    } else {
      url += '%';
      url += kHex[b >> 4];
      url += kHex[b & 0xF];
    }
  }
  return url;
}

}  // namespace orv
