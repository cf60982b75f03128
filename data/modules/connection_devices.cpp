// The fiscal-device handlers of the connection data module.

#include <chrono>
#include <thread>

#include "data/modules/connection_module.h"

namespace orv {
namespace {

constexpr int kEsperaMensagemTef = 3000;

}  // namespace

void TdmConnection::ECFPoucoPapel() {
  Mensagens().Exibe(eMSG::INF_OTHER, "Impressora sem papel papel!", "RETORNO ECF");
}

// A receipt moves the simulated state from Livre to Venda to Pagamento and back to Livre, a report
// from Livre to Relatorio and back. The order is not checked: each command sets its state whatever
// the one before, and printing text leaves it as it is.
void TdmConnection::TEFComandaECF(ComandoEcfTef comando, std::string_view texto) {
  switch (comando) {
    case ComandoEcfTef::AbreCupom:
      estadoSimuladoEcf = EstadoEcf::Venda;
      break;
    case ComandoEcfTef::SubTotalizaCupom:
      estadoSimuladoEcf = EstadoEcf::Pagamento;
      break;
    case ComandoEcfTef::AbreRelatorio:
      estadoSimuladoEcf = EstadoEcf::Relatorio;
      break;
    case ComandoEcfTef::ImprimeTexto:
      ImprimeNaoFiscal(texto);
      break;
    case ComandoEcfTef::FechaCupom:
    case ComandoEcfTef::CancelaCupom:
    case ComandoEcfTef::FechaRelatorio:
      estadoSimuladoEcf = EstadoEcf::Livre;
      break;
    case ComandoEcfTef::PulaLinhas:
      break;
  }
}

void TdmConnection::TEFAguardaResp() {
  if (environment_.processaEventos) environment_.processaEventos();
}

void TdmConnection::TEFExibeMsg(MensagemTef tipo, std::string_view texto) {
  if (tipo == MensagemTef::Limpa) return;
  Mensagens().Exibe(eMSG::INF_OTHER, texto, "TEF");
  if (tipo != MensagemTef::OperadorTempo) return;
  if (environment_.espera) {
    environment_.espera(kEsperaMensagemTef);
    return;
  }
  // The steady clock keeps the 3000 ms right if the system time changes meanwhile. Events run
  // between sleeps of 20 ms, so the window keeps answering; an event that takes long can stretch
  // the wait.
  const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEsperaMensagemTef);
  while (std::chrono::steady_clock::now() < fim) {
    TEFAguardaResp();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace orv
