/*
 * Builds the NF-e data-set module by passing the connection to the invoice queries and the factory
 * to NFE, then writes the component's starting settings, which hold until a later configuration
 * replaces them.
 */
#include "operations/component/data_sets.h"

namespace orv {

namespace {
constexpr char kFormatoAlerta[] = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";
constexpr std::uint32_t kAguardarConsultaRetMs = 1000;
}  // namespace

TdmDataSets::TdmDataSets(db::Connection& connection, TDFeSSLFactory& factory)
    : NFeDataSetQueries(connection), NFE(factory) {
  // config is a reference into NFE, so the setters below change the component itself and not a
  // copy.
  TConfiguracoesNFe& config = NFE.Configuracoes();
  TGeralConfNFe& geral = config.Geral();
  geral.SetSSLLib(TSSLLib::libNone);
  geral.SetSSLCryptLib(TSSLCryptLib::cryNone);
  geral.SetSSLHttpLib(TSSLHttpLib::httpNone);
  geral.SetSSLXmlSignLib(TSSLXmlSignLib::xsNone);
  geral.SetFormatoAlerta(kFormatoAlerta);
  geral.SetAtualizarXMLCancelado(true);
  geral.SetVersaoQRCode(TpcnVersaoQrCode::veqr000);
  TWebServicesConf& webServices = config.WebServices();
  webServices.SetUF("SP");
  webServices.SetAguardarConsultaRet(kAguardarConsultaRetMs);
  webServices.SetAjustaAguardaConsultaRet(true);
  webServices.SetQuebradeLinha("|");
  config.RespTec().SetIdCSRT(0);
}

}  // namespace orv
