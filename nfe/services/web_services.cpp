#include "nfe/services/web_services.h"

#include "nfe/services/orv_nfe.h"

namespace orv {

TWebServices::TWebServices(TOrvNFe& AOwner)
    : FOwner(AOwner),
      FStatusServico(std::make_unique<TNFeStatusServico>(AOwner)),
      FEnviar(std::make_unique<TNFeRecepcao>(AOwner, AOwner.NotasFiscais())),
      FRetorno(std::make_unique<TNFeRetRecepcao>(AOwner, AOwner.NotasFiscais())),
      FConsulta(std::make_unique<TNFeConsulta>(AOwner, AOwner.NotasFiscais())),
      FEnvEvento(std::make_unique<TNFeEnvEvento>(AOwner, AOwner.EventoNFe())),
      FDistribuicaoDFe(std::make_unique<TDistribuicaoDFe>(AOwner)) {}

bool TWebServices::Envia(const std::string& ALote, bool ASincrono, bool AZipado) {
  FEnviar->Clear();
  FRetorno->Clear();
  FEnviar->SetLote(ALote);
  FEnviar->SetSincrono(ASincrono);
  FEnviar->SetZipado(AZipado);
  if (!FEnviar->Executar()) {
    FOwner.GerarException(FEnviar->Msg());
    return false;
  }
  // The effective mode: an NFC-e lot is sent synchronously whatever was asked; a synchronous lot
  // answered with a receipt is polled like an asynchronous one.
  if (FEnviar->Sincrono() && (FEnviar->Recibo().empty() || FEnviar->cStat() != 103)) return true;

  FRetorno->SetRecibo(FEnviar->Recibo());
  if (!FRetorno->Executar()) {
    FOwner.GerarException(FRetorno->Msg());
    return false;
  }
  return true;
}

}  // namespace orv
