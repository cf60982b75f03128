#pragma once

// The NF-e component's web-service objects: one object per service, created with the container
// and kept for the component's life, so that a caller sets a service's inputs, runs it and reads
// its results from the same object.

#include <memory>
#include <string>

#include "nfe/services/consulta.h"
#include "nfe/services/distribuicao_dfe.h"
#include "nfe/services/env_evento.h"
#include "nfe/services/recepcao.h"
#include "nfe/services/ret_recepcao.h"
#include "nfe/services/status_servico.h"

namespace orv {

class TOrvNFe;

class TWebServices {
 public:
  // The lot services and the consultation work on the component's document list, the event
  // service on its event lot.
  explicit TWebServices(TOrvNFe& AOwner);
  TWebServices(const TWebServices&) = delete;
  TWebServices& operator=(const TWebServices&) = delete;

  TOrvNFe& Owner() const { return FOwner; }
  TOrvNFe& OrvNFe() const { return FOwner; }

  TNFeStatusServico& StatusServico() { return *FStatusServico; }
  TNFeRecepcao& Enviar() { return *FEnviar; }
  TNFeRetRecepcao& Retorno() { return *FRetorno; }
  TNFeConsulta& Consulta() { return *FConsulta; }
  TNFeEnvEvento& EnvEvento() { return *FEnvEvento; }
  TDistribuicaoDFe& DistribuicaoDFe() { return *FDistribuicaoDFe; }

  // Sends the component's documents as lot ALote and, unless the send was synchronous and
  // answered at once, polls the receipt. A send or polling that does not end in an authorised
  // document raises its message (the reason text; for the polling the documents not authorised);
  // when the log handler lets that pass the result is false.
  bool Envia(const std::string& ALote, bool ASincrono, bool AZipado);

 private:
  TOrvNFe& FOwner;
  std::unique_ptr<TNFeStatusServico> FStatusServico;
  std::unique_ptr<TNFeRecepcao> FEnviar;
  std::unique_ptr<TNFeRetRecepcao> FRetorno;
  std::unique_ptr<TNFeConsulta> FConsulta;
  std::unique_ptr<TNFeEnvEvento> FEnvEvento;
  std::unique_ptr<TDistribuicaoDFe> FDistribuicaoDFe;
};

}  // namespace orv
