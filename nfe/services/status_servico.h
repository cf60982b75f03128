#pragma once

// The service-status call: whether the authority's NF-e services are working. Executar gives true
// exactly for cStat 107; the reply's fields stay readable until the next call.

#include <string>

#include "dfe/fiscal/enums.h"
#include "nfe/services/web_service.h"
#include "platform/clock.h"

namespace orv {

class TNFeStatusServico : public TNFeWebService {
 public:
  explicit TNFeStatusServico(TOrvNFe& AOwner);

  std::string ClassName() const override { return "TNFeStatusServico"; }
  // Also the outputs emptied, tpAmb and cUF the configured ones, files "ped-sta" and "sta".
  void Clear() override;

  const std::string& versao() const { return Fversao; }
  TpcnTipoAmbiente tpAmb() const { return FtpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  const std::string& xMotivo() const { return FxMotivo; }
  int cUF() const { return FcUF; }
  // The reply's time; an hour earlier when an SVRS reply runs ahead of the local clock by more
  // than 50 minutes outside daylight saving.
  TDateTime dhRecbto() const { return FdhRecbto; }
  int TMed() const { return FTMed; }
  TDateTime dhRetorno() const { return FdhRetorno; }
  const std::string& xObs() const { return FxObs; }

 protected:
  void DefinirServicoEAction() override;
  void DefinirDadosMsg() override;
  bool TratarResposta() override;
  std::string MontarMensagemLog() override;
  std::string MontarMensagemErro(const std::exception& E) override;

 private:
  // The reply's time as dhRecbto takes it.
  TDateTime CorrigirHoraSVRS(TDateTime Recebimento) const;

  std::string Fversao;
  TpcnTipoAmbiente FtpAmb = TpcnTipoAmbiente::taHomologacao;
  std::string FverAplic;
  int FcStat = 0;
  std::string FxMotivo;
  int FcUF = 0;
  TDateTime FdhRecbto = 0;
  int FTMed = 0;
  TDateTime FdhRetorno = 0;
  std::string FxObs;
};

}  // namespace orv
