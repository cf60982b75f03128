#pragma once

// The password prompt of the special-permission check, shown by the message service.

#include "data/routines/special_permission.h"
#include "shell/messages/message_service.h"

namespace orv {

// Shows the prompt through the service and answers its result variables (MsgResultado, MsgTexto,
// MsgUsuario). The service must outlive the function.
PerguntaSenha PerguntaSenhaDoServico(MessageService& service);

}  // namespace orv
