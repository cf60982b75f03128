/*
 * Settles where and in which version a lot is sent, and joins protocols to documents afterwards.
 * The first document of the list speaks for the whole lot: PrepararServico takes the version from
 * it, and DefinirURL its model, state and environment. FVersaoDF and FPLayout, set in those steps,
 * then decide the service names, so DefinirServicoEActionLote has to come after both.
 * GerarNFeProcessada depends on FPVersaoServico from the same preparation.
 */
#include "nfe/services/servico_lote.h"

#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/xml_text.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/protocolo_nota.h"

namespace orv {

std::string DataHoraLog(TDateTime Valor, bool VazioSeZero) {
  if (Valor == 0 && VazioSeZero) return {};
  return FormatDateTimeSlashed("DD/MM/YYYY hh:nn:ss", Valor);
}

TNFeServicoLote::TNFeServicoLote(TOrvNFe& AOwner, TNotasFiscais& ANotasFiscais,
                                 TLayOut ALayoutAutorizacao, TLayOut ALayoutRecepcao)
    : TNFeWebService(AOwner),
      FNotasFiscais(ANotasFiscais),
      FLayoutAutorizacao(ALayoutAutorizacao),
      FLayoutRecepcao(ALayoutRecepcao) {
  // The qualified name makes plain that this class's Clear runs, as a derived override cannot be
  // reached during construction.
  TNFeServicoLote::Clear();
}

void TNFeServicoLote::Clear() {
  TNFeWebService::Clear();
  Fversao.clear();
  FverAplic.clear();
  FxMotivo.clear();
  FcStat = 0;
  FTpAmb = FPConfiguracoes.WebServices().Ambiente();
  FcUF = FPConfiguracoes.WebServices().UFCodigo();
}

void TNFeServicoLote::PrepararServico() {
  FVersaoDF = FPConfiguracoesNFe.Geral().VersaoDF();
  if (FNotasFiscais.Count() > 0) {
    bool ok = false;
    const TpcnVersaoDF versao = DblToVersaoDF(ok, FNotasFiscais.Items(0).NFe().infNFe.Versao);
    // A version that is not recognised leaves the configured one in force.
    if (ok) FVersaoDF = versao;
  }
  TNFeWebService::PrepararServico();
  // The header goes with the version of the documents sent, not the configured one.
  FPHeaderElement = FVersaoDF < TpcnVersaoDF::ve400 ? FOldHeaderElement : std::string();
}

void TNFeServicoLote::DefinirURL() {
  const TConfiguracoesNFe& conf = FPConfiguracoesNFe;
  TpcnModeloDF modelo = conf.Geral().ModeloDF();
  int uf = conf.WebServices().UFCodigo();
  if (FNotasFiscais.Count() > 0) {
    const TNFe& nfe = FNotasFiscais.Items(0).NFe();
    bool ok = false;
    const TpcnModeloDF doDocumento = StrToModeloDF(ok, std::to_string(nfe.Ide.modelo));
    if (ok) modelo = doDocumento;
    uf = nfe.Ide.cUF;
    // Thrown before any address field is changed; it keeps a test document from going to
    // production and the reverse. Only the first document is compared.
    if (nfe.Ide.tpAmb != conf.WebServices().Ambiente()) {
      throw EOrvNFeException(
          "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
          "(Configuracoes.WebServices.Ambiente)");
    }
  }
  FTpAmb = conf.WebServices().Ambiente();
  FPVersaoServico.clear();
  FPURL.clear();
  FPServico.clear();
  FPSoapAction.clear();
  // Must be set before the lookup below, which finds the address by the layout's name.
  FPLayout = TOrvNFe::EhAutorizacao(FVersaoDF, modelo, uf) ? FLayoutAutorizacao : FLayoutRecepcao;

  double versao = VersaoDFToDbl(FVersaoDF);
  OrvNFe().LerServicoDeParams(
      ModeloDFToPrefixo(modelo),
      TOrvNFe::LocalDoAutorizador(conf.Geral().FormaEmissao(), CodigoUFToSigla(uf)), FTpAmb,
      LayOutToStr(FPLayout), versao, FPURL, FPServico, FPSoapAction);
  // Always two decimals, so 4 is written as "4.00".
  FPVersaoServico = FormatFloat("0.00", versao);
}

void TNFeServicoLote::DefinirServicoEActionLote(std::string_view NomeRecepcao,
                                                std::string_view NomeAutorizacao,
                                                std::string_view NomeServico4,
                                                std::string_view Operacao4) {
  // Both conditions count: a 4.00 lot on the reception layout still takes the earlier naming
  // below.
  if (FPLayout == FLayoutAutorizacao && FVersaoDF >= TpcnVersaoDF::ve400) {
    DefinirServicoEActionPadrao(std::string(NomeServico4), std::string(Operacao4));
    return;
  }
  FPServico =
      PrefixoWsdl() + std::string(FPLayout == FLayoutRecepcao ? NomeRecepcao : NomeAutorizacao);
  FPSoapAction = FPServico;
}

NotaFiscal* TNFeServicoLote::NotaDoProtocolo(const std::string& Chave, const std::string& digVal,
                                             int cStat) const {
  NotaFiscal* nota = NotaPelaChave(FNotasFiscais, Chave);
  // The check comes before the caller copies any protocol data into the document.
  if (nota != nullptr) ConferirDigest(FPConfiguracoes.Geral().ValidarDigest(), *nota, digVal, cStat);
  return nota;
}

void TNFeServicoLote::GerarNFeProcessada(NotaFiscal& Nota, const std::string& XMLprot) {
  // An XML declaration may stand only at the start of a document, so it is removed before the note
  // is nested in nfeProc. Joining comes before saving, so that the joined text is what gets
  // written.
  JuntarProtocolo(Nota, RemoveXmlDeclaration(Nota.XMLAssinado(), false), XMLprot, FPVersaoServico);
  GravarNotaProcessada(OrvNFe(), Nota);
}

}  // namespace orv
