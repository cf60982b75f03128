#pragma once

// The event reception call: sends the component's event lot to the authority and files the
// answers. The address follows the first event (the state or its contingency authoriser, SVRS for
// the delivery-failure and conciliation events, the national environment for the manifests, EPEC,
// delivery proofs and interested parties). Every evento is signed on its infEvento; the message
// and each event's detail are validated against their schemas before anything is sent. Executar
// gives true when the lot was processed (cStat 128); each event then takes the answer of the
// reply item with its key, type and sequence, and an accepted event (135, 136, 155) its
// procEventoNFe, saved in the event folder when Arquivos.Salvar is set.

#include <cstdint>
#include <memory>
#include <string>

#include "dfe/fiscal/enums.h"
#include "nfe/services/evento_nfe.h"
#include "nfe/services/ret_evento_nfe.h"
#include "nfe/services/web_service.h"

namespace orv {

class TNFeEnvEvento : public TNFeWebService {
 public:
  // AEvento is the component's lot, not owned.
  TNFeEnvEvento(TOrvNFe& AOwner, TEventoNFe& AEvento);

  std::string ClassName() const override { return "TNFeEnvEvento"; }
  // Also the outputs emptied, TpAmb the configured one, a new reply reader, files "ped-eve" and
  // "eve".
  void Clear() override;

  std::int64_t idLote() const { return FidLote; }
  void SetidLote(std::int64_t value) { FidLote = value; }

  int cStat() const { return FcStat; }
  const std::string& xMotivo() const { return FxMotivo; }
  TpcnTipoAmbiente TpAmb() const { return FTpAmb; }
  // The reader of the last reply, with every reply item.
  const TRetEventoNFe& EventoRetorno() const { return *FEventoRetorno; }

 protected:
  void DefinirServicoEAction() override;
  void DefinirURL() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MontarMensagemLog() override;
  // The lot number.
  std::string PrefixoNomeArquivo() override;

 private:
  // The procEventoNFe of the lot's event at the index with the answer's infEvento.
  std::string MontarProcEvento(int Indice, const TRetInfEvento& Resposta,
                               const std::string& Versao) const;

  std::int64_t FidLote = 0;
  TEventoNFe& FEvento;
  int FcStat = 0;
  std::string FxMotivo;
  TpcnTipoAmbiente FTpAmb = TpcnTipoAmbiente::taHomologacao;
  std::string FCNPJ;
  std::string FIE;
  std::unique_ptr<TRetEventoNFe> FEventoRetorno;
};

}  // namespace orv
