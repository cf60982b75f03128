#pragma once

// The special-permission prompt: a guarded action goes on when the logged-in user holds the
// permission and may use it without a password, or when someone types the password (or the
// security code) of a user who holds it.

#include <functional>
#include <string>
#include <string_view>

#include "data/routines/message_dialogs.h"
#include "platform/db/connection.h"

namespace orv {

// What the password prompt gives back: the message function's result code and typed texts.
struct RespostaSenha {
  int MsgResultado = kMsgFechado;
  std::string MsgTexto;    // the password or security code
  std::string MsgUsuario;  // the user name (the password prompt only)
};

// Shows a prompt of kind MSG_PASSWORD or MSG_SECURITY with the text and title and answers what
// was typed.
using PerguntaSenha =
    std::function<RespostaSenha(eMSG kind, std::string_view texto, std::string_view titulo)>;

struct ContextoPermissao {
  db::Connection& conexao;          // where the permissions are read
  db::Transaction& compartilhada;   // where a release is logged
  MessageDialogs& mensagens;        // the error dialog
  PerguntaSenha pergunta;           // the password prompt
  int usuarioLogado = 0;            // the login's user code
  bool permiteSemSenha = false;     // the login's PERMITESEMSENHA is 1
  int idFuncionario = 0;            // the main window's employee (person) code
  bool usaCodigoSeguranca = false;  // CONFIG.PDV_USASEGUR is 1
};

// Who released the last guarded action (UserLiberou, PessoaLiberou of the run-time parameters).
struct Liberacao {
  int UserLiberou = 0;
  int PessoaLiberou = 0;
};

// Digest of a typed password or security code: MD5Texto of MD5Texto of the text in capitals.
std::string DigestoSenha(std::string_view texto);

// True when the action of `codigo` is allowed; a grant is logged in LOG_LIBERACAO. A refusal is
// shown in the error dialog with `negacao` (or the standard denial), except after a cancelled
// prompt when `informaCancelamento` is false. A cancelled or closed prompt answers false at once.
// Database failures are shown the same way and answer false; nothing is raised.
bool SolicitaPermissaoEspecial(const ContextoPermissao& contexto, Liberacao& liberacao, int codigo,
                               std::string_view negacao, std::string_view textoPergunta,
                               bool informaCancelamento);

}  // namespace orv
