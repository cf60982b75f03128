#pragma once

// What the shared toolbar of the ERP windows does beyond moving windows: deleting the saved grid
// layouts of a window (after the special-permission prompt and a confirmation), the question
// whether the application may be minimised, and the address of the online help search. The shell
// applies them to its active window.

#include <string>
#include <string_view>

#include "data/routines/message_dialogs.h"
#include "data/routines/special_permission.h"

namespace orv {

// Deletes programFolder + "Config/" + user + form name + any grid name + ".ini"; the count deleted.
// File failures raise std::filesystem::filesystem_error.
int ApagaLayoutsDaTela(std::string_view programFolder, int usuario, std::string_view nomeForm);

// btDeleteConfig: permission 112, then the confirmation; true when the layouts were deleted (the
// window closes then).
bool ExcluiConfiguracaoDaTela(const ContextoPermissao& contexto, Liberacao& liberacao,
                              std::string_view programFolder, int usuario,
                              std::string_view nomeForm);

// btMinimizeTela: false (after the warning) when windows with items must stay up.
bool PodeMinimizar(bool MinimizaTelaComItens, bool telaComItens, MessageDialogs& mensagens);

// The help search for the caption (blanks as "+", other reserved characters escaped).
std::string EnderecoAjudaPesquisa(std::string_view caption);

}  // namespace orv
