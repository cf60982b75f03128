#pragma once

// The NF-e/NFC-e component: the generic fiscal-document component with the NF-e configuration,
// the model name of the configured model, the request schema of each service and the lookup of
// a service's address and version for the configured state, environment and layout version.

#include <memory>
#include <string>

#include "nfe/model/enums.h"
#include "nfe/services/configuracoes_nfe.h"
#include "nfe/services/orv_dfe.h"

namespace orv {

class TOrvNFe : public TOrvDFe {
 public:
  explicit TOrvNFe(TDFeSSLFactory& factory = DefaultSSLFactory(),
                   const Clock& clock = SystemClock(),
                   EmbeddedResourceTable recursos = ProductResources());

  TConfiguracoesNFe& Configuracoes() {
    return static_cast<TConfiguracoesNFe&>(TOrvDFe::Configuracoes());
  }
  const TConfiguracoesNFe& Configuracoes() const {
    return static_cast<const TConfiguracoesNFe&>(TOrvDFe::Configuracoes());
  }

  // "NFe" or "NFCe", by Geral.ModeloDF.
  std::string GetNomeModeloDFe() override;
  // The request schema of the service's layout ("consStatServ", "distDFeInt"); empty for a name
  // that is no layout's service (the QR-code and consultation addresses).
  std::string NomeSchemaDoServico(const std::string& NomeServico) override;

  using TOrvDFe::LerServicoDeParams;
  using TOrvDFe::LerVersaoDeParams;
  // The service of the layout for the configured model, state (the contingency authoriser
  // "SVC-AN" or "SVC-RS" in those emission forms), environment and layout version; the Versao
  // passed in is ignored.
  void LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                          std::string& Servico, std::string& SoapAction);
  // The version settled for the layout's service under the configured state, as "1.00".
  std::string LerVersaoDeParams(TLayOut LayOutServico);

 protected:
  std::unique_ptr<TConfiguracoes> CriarConfiguracoes() override;
};

}  // namespace orv
