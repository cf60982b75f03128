#include "nfe/services/orv_nfe.h"

#include "dfe/format_float.h"

namespace orv {

TOrvNFe::TOrvNFe(TDFeSSLFactory& factory, const Clock& clock, EmbeddedResourceTable recursos)
    : TOrvDFe(TAdiarConfiguracoes{}, factory, clock, recursos) {
  CriarConfiguracoesDoComponente();
}

std::unique_ptr<TConfiguracoes> TOrvNFe::CriarConfiguracoes() {
  return std::make_unique<TConfiguracoesNFe>(this, GetClock(), Recursos());
}

std::string TOrvNFe::GetNomeModeloDFe() {
  return ModeloDFToPrefixo(Configuracoes().Geral().ModeloDF());
}

std::string TOrvNFe::NomeSchemaDoServico(const std::string& NomeServico) {
  bool ok = false;
  const TLayOut layout = StrToLayOut(ok, NomeServico);
  if (!ok) return {};
  const TSchemaNFe schema = LayOutToSchemaNFe(layout);
  return schema == TSchemaNFe::schErro ? std::string() : SchemaNFeToStr(schema);
}

void TOrvNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                                 std::string& Servico, std::string& SoapAction) {
  const TConfiguracoesNFe& conf = Configuracoes();
  std::string local = conf.WebServices().UF();
  switch (conf.Geral().FormaEmissao()) {
    case TpcnTipoEmissao::teSVCAN:
      local = "SVC-AN";
      break;
    case TpcnTipoEmissao::teSVCRS:
      local = "SVC-RS";
      break;
    default:
      break;
  }
  Versao = VersaoDFToDbl(conf.Geral().VersaoDF());
  URL.clear();
  Servico.clear();
  SoapAction.clear();
  LerServicoDeParams(GetNomeModeloDFe(), local, conf.WebServices().Ambiente(),
                     LayOutToStr(LayOutServico), Versao, URL, Servico, SoapAction);
}

std::string TOrvNFe::LerVersaoDeParams(TLayOut LayOutServico) {
  const TConfiguracoesNFe& conf = Configuracoes();
  const double versao =
      LerVersaoDeParams(GetNomeModeloDFe(), conf.WebServices().UF(), conf.WebServices().Ambiente(),
                        LayOutToStr(LayOutServico), VersaoDFToDbl(conf.Geral().VersaoDF()));
  return FormatFloat("0.00", versao);
}

}  // namespace orv
