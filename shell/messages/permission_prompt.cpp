/*
 * Turns the message service into a callback that shows one prompt and packs the three result
 * variables into its reply.
 */
#include "shell/messages/permission_prompt.h"

namespace orv {

PerguntaSenha PerguntaSenhaDoServico(MessageService& service) {
  return [&service](eMSG kind, std::string_view texto, std::string_view titulo) {
    service.ExibeMensagem(kind, texto, titulo);
    const MessageResults& r = service.Results();
    return RespostaSenha{r.MsgResultado, r.MsgTexto, r.MsgUsuario};
  };
}

}  // namespace orv
