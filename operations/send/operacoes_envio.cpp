#include "operations/send/operacoes_envio.h"

#include <stdexcept>
#include <utility>

#include "data/routines/event_log.h"
#include "nfe/services/notas_fiscais.h"
#include "operations/invoice_row/documento_emitido.h"
#include "operations/invoice_row/linha_nf.h"
#include "operations/send/envia_nfe_passos.h"

namespace orv {

template <class Operacao>
std::string OperacoesNFeEnvio::Adiando(Operacao operacao) {
  struct Adiamento {
    TContextoEnvio& c;
    ~Adiamento() { c.danfesAdiados = nullptr; }
  } adiamento{contexto_};
  contexto_.danfesAdiados = &adiados_;
  const LinhaDoPedido linha(contexto_.danfe);
  try {
    return operacao();
  } catch (const LinhaEmUso& e) {
    throw NotaEmUso(e.Causa(), e.what());
  }
}

namespace {

// The row of the id is gone.
bool LinhaAusente(TContextoEnvio& c, int id) {
  const bool ausente = AbreLinha(c.danfe, id).Eof();
  c.danfe.dmDataSets.fdqBuscaXML.Close();
  return ausente;
}

}  // namespace

template <class Operacao>
std::string OperacoesNFeEnvio::Retendo(int id, Operacao operacao) {
  PedidoEnvio pedido{contexto_};
  if (const auto retido = retidos_.find(id); retido != retidos_.end()) {
    // Deleted by the ERP while what the authority answered waited for its row.
    if (LinhaAusente(contexto_, id)) {
      const DesfechoRetido desfecho = retido->second;
      retidos_.erase(retido);
      TNotasFiscais& notas = contexto_.danfe.dmDataSets.NFE.NotasFiscais();
      notas.Clear();
      if (!desfecho.arquivo.empty()) notas.LoadFromFile(desfecho.arquivo);
      std::string mensagem;
      AvisaNotaExcluida(contexto_, id, desfecho.status, desfecho.chave, desfecho.resposta,
                        mensagem);
      return mensagem;
    }
    pedido.consultaAntes = retido->second.cancelamento;
  }
  try {
    std::string mensagem = operacao(pedido);
    retidos_.erase(id);
    return mensagem;
  } catch (const LinhaEmUso&) {
    if (pedido.retido) {
      // A cancellation the authority may hold is consulted first until it is recorded.
      pedido.retido->cancelamento = pedido.retido->cancelamento || pedido.consultaAntes;
      retidos_[id] = *pedido.retido;
    }
    throw;
  }
}

std::string OperacoesNFeEnvio::GeraXMLNFe(int IDNFE) {
  return Adiando([&] {
    std::string mensagem;
    const TResultadoGeraXML resultado = orv::GeraXMLNFe(contexto_.gera, IDNFE, mensagem);
    ExigeLinhaLivre(contexto_, IDNFE, resultado);
    // A document built offline is issued as it is printed; the key of the one built (the list's)
    // says whether it is.
    const TNotasFiscais& notas = contexto_.danfe.dmDataSets.NFE.NotasFiscais();
    if (resultado == TResultadoGeraXML::Gerado &&
        (notas.Count() != 1 || EmitidoAntesDoEnvio(notas.Items(0).NumID())))
      ImprimeEmitidoOffLine(contexto_, IDNFE);
    return mensagem;
  });
}

std::string OperacoesNFeEnvio::EnviaNFe(int IDNFE) {
  return Adiando([&] {
    return Retendo(IDNFE, [&](PedidoEnvio& pedido) {
      std::string mensagem;
      orv::EnviaNFe(pedido, IDNFE, mensagem);
      // What the authority answered is not in NF: the request stays for the next pass, which
      // consults the document before any new send.
      // Likewise a stop before the document left: nothing of the request was done.
      if (pedido.desfechoNaoGravado || pedido.interrompido) throw std::runtime_error(mensagem);
      return mensagem;
    });
  });
}

std::string OperacoesNFeEnvio::ConsultaNFe(int IDNFE, bool PelaChaveOriginal) {
  return Adiando([&] {
    return Retendo(IDNFE, [&](PedidoEnvio& pedido) {
      std::string mensagem;
      orv::ConsultaNFe(pedido, IDNFE, PelaChaveOriginal, mensagem);
      return mensagem;
    });
  });
}

std::string OperacoesNFeEnvio::CancelaNFe(int IDNFE, const std::string& Motivo,
                                          const std::string& Protocolo) {
  return Adiando([&] {
    return Retendo(IDNFE, [&](PedidoEnvio& pedido) {
      std::string mensagem;
      orv::CancelaNFe(pedido, IDNFE, Motivo, Protocolo, mensagem);
      // Nothing left for a local reason (the certificate): the request waits for its mending.
      if (pedido.falhaLocal) throw std::runtime_error(mensagem);
      return mensagem;
    });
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
  const LinhaDoPedido linha(contexto_.danfe);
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
