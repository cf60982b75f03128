#include "operations/operacoes_envio.h"

#include <stdexcept>

#include "operations/envia_nfe_passos.h"

namespace orv {

std::string OperacoesNFeEnvio::GeraXMLNFe(int IDNFE) {
  std::string mensagem;
  orv::GeraXMLNFe(contexto_.gera, IDNFE, mensagem);
  return mensagem;
}

std::string OperacoesNFeEnvio::EnviaNFe(int IDNFE) {
  std::string mensagem;
  PedidoEnvio pedido{contexto_};
  orv::EnviaNFe(pedido, IDNFE, mensagem);
  // What the authority answered is not in NF: the request stays for the next pass, which
  // consults the document before any new send.
  if (pedido.desfechoNaoGravado) throw std::runtime_error(mensagem);
  return mensagem;
}

std::string OperacoesNFeEnvio::ConsultaNFe(int IDNFE, bool PelaChaveOriginal) {
  std::string mensagem;
  orv::ConsultaNFe(contexto_, IDNFE, PelaChaveOriginal, mensagem);
  return mensagem;
}

std::string OperacoesNFeEnvio::CancelaNFe(int IDNFE, const std::string& Motivo,
                                          const std::string& Protocolo) {
  std::string mensagem;
  orv::CancelaNFe(contexto_, IDNFE, Motivo, Protocolo, mensagem);
  return mensagem;
}

}  // namespace orv
