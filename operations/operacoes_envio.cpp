#include "operations/operacoes_envio.h"

#include <stdexcept>
#include <utility>

#include "operations/envia_nfe_passos.h"

namespace orv {

template <class Operacao>
std::string OperacoesNFeEnvio::Adiando(Operacao operacao) {
  struct Adiamento {
    TContextoEnvio& c;
    ~Adiamento() { c.danfesAdiados = nullptr; }
  } adiamento{contexto_};
  contexto_.danfesAdiados = &adiados_;
  return operacao();
}

std::string OperacoesNFeEnvio::GeraXMLNFe(int IDNFE) {
  std::string mensagem;
  orv::GeraXMLNFe(contexto_.gera, IDNFE, mensagem);
  return mensagem;
}

std::string OperacoesNFeEnvio::EnviaNFe(int IDNFE) {
  return Adiando([&] {
    std::string mensagem;
    PedidoEnvio pedido{contexto_};
    orv::EnviaNFe(pedido, IDNFE, mensagem);
    // What the authority answered is not in NF: the request stays for the next pass, which
    // consults the document before any new send.
    // Likewise a stop before the document left: nothing of the request was done.
    if (pedido.desfechoNaoGravado || pedido.interrompido) throw std::runtime_error(mensagem);
    return mensagem;
  });
}

std::string OperacoesNFeEnvio::ConsultaNFe(int IDNFE, bool PelaChaveOriginal) {
  return Adiando([&] {
    std::string mensagem;
    orv::ConsultaNFe(contexto_, IDNFE, PelaChaveOriginal, mensagem);
    return mensagem;
  });
}

std::string OperacoesNFeEnvio::CancelaNFe(int IDNFE, const std::string& Motivo,
                                          const std::string& Protocolo) {
  return Adiando([&] {
    std::string mensagem;
    orv::CancelaNFe(contexto_, IDNFE, Motivo, Protocolo, mensagem);
    return mensagem;
  });
}

namespace {

// A row built and not yet issued (a send that failed and rebuilt it): no DANFE is owed yet.
bool SemDocumentoEmitido(TContextoEnvio& c, int id) {
  const db::Query& nf = AbreLinha(c, kSqlLinha, id);
  return !nf.Eof() && StatusDoTexto(nf.FieldByName("STATUS").AsString()) == 0 &&
         nf.FieldByName("EMISSAO").AsInteger() == 0;
}

}  // namespace

std::string OperacoesNFeEnvio::GeraDANFEsAdiados() {
  std::string texto;
  for (const int id : std::exchange(adiados_, {})) {
    if (SemDocumentoEmitido(contexto_, id)) continue;
    std::string mensagem;
    GeraDANFE(contexto_, id, mensagem);
    if (mensagem.empty()) continue;
    if (!texto.empty()) texto += '\n';
    texto += mensagem;
  }
  return texto;
}

}  // namespace orv
