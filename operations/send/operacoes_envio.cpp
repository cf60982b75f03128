#include "operations/send/operacoes_envio.h"

#include <stdexcept>
#include <utility>

#include "data/routines/event_log.h"
#include "operations/send/envia_nfe_passos.h"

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
  return Adiando([&] {
    std::string mensagem;
    // A document built offline is issued as it is printed.
    if (orv::GeraXMLNFe(contexto_.gera, IDNFE, mensagem) == TResultadoGeraXML::Gerado) {
      ImprimeEmitidoOffLine(contexto_, IDNFE);
    }
    return mensagem;
  });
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
    PedidoEnvio pedido{contexto_};
    orv::CancelaNFe(pedido, IDNFE, Motivo, Protocolo, mensagem);
    // Nothing left for a local reason (the certificate): the request waits for its mending.
    if (pedido.falhaLocal) throw std::runtime_error(mensagem);
    return mensagem;
  });
}

namespace {

// The invoice's DANFE is owed no longer: the row is gone, or built again and not yet issued (a
// send that failed and rebuilt it).
bool DANFEDispensado(TContextoEnvio& c, int id) {
  const db::Query& nf = AbreLinha(c.danfe, id);
  return nf.Eof() || (StatusDaLinha(nf) == 0 && nf.FieldByName("EMISSAO").AsInteger() == 0);
}

}  // namespace

std::vector<int> OperacoesNFeEnvio::DANFEsDevidos() {
  return std::exchange(adiados_, {});
}

DANFEDevido OperacoesNFeEnvio::GeraDANFEDevido(int IDNFE) {
  DANFEDevido devido;
  try {
    if (DANFEDispensado(contexto_, IDNFE)) return devido;
    devido.definitiva = GeraDANFE(contexto_, IDNFE, devido.falha) == TResultadoDANFE::SemDocumento;
  } catch (const std::exception& e) {
    // The row could not be read.
    devido.falha = kErroDANFE + std::string(e.what());
    EventLog(contexto_.danfe.dmConnection.ProgramFolder())
        .Write("DANFE", "DANFE da nota " + std::to_string(IDNFE) + " não gerado", e.what());
  }
  return devido;
}

}  // namespace orv
