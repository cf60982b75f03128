#include "operations/operacoes_envio.h"

namespace orv {

std::string OperacoesNFeEnvio::GeraXMLNFe(int IDNFE) {
  std::string mensagem;
  orv::GeraXMLNFe(contexto_.gera, IDNFE, mensagem);
  return mensagem;
}

std::string OperacoesNFeEnvio::EnviaNFe(int IDNFE) {
  std::string mensagem;
  orv::EnviaNFe(contexto_, IDNFE, mensagem);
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
