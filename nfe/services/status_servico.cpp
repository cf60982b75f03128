/*
 * Asks the tax authority whether its NF-e services are up, by filling in the steps that the base
 * class's Executar calls in order. The base clears the object and reads the address first, then
 * the names and the request are set here, and after the post the reply is copied into the output
 * fields. The log text is built from those same fields. A reply can also change shared state: its
 * average time may become the configured wait for later result queries.
 */
#include "nfe/services/status_servico.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_utils.h"
#include "dfe/time/time_zone.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/cons_stat_serv.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

namespace {

// Marks an address of the SVRS authoriser (its host names and the simulator's path), compared
// without regard to case as host names are.
constexpr std::string_view kMarcaSVRS = "svrs";
// A reply whose time runs ahead of the local clock by more than this many whole minutes is taken
// to carry an hour of daylight saving that the state no longer keeps.
constexpr std::int64_t kMinutosDiferencaSVRS = 50;
constexpr TDateTime kUmaHora = 1.0 / 24;

// Alternative names of the element that wraps the reply; ExtrairResposta takes the content of the
// first one it finds.
const std::vector<std::string> kElementosResultado = {"nfeStatusServicoNF2Result",
                                                      "NfeStatusServicoNFResult", "nfeResultMsg"};

// Zero is what Clear gives the date fields, so it stands for "no time received" and logs as blank,
// not as a formatted date.
std::string DataHoraOuVazio(TDateTime valor) {
  return valor == 0 ? std::string() : FormatDateTimeSlashed("DD/MM/YYYY hh:nn:ss", valor);
}

}  // namespace

TNFeStatusServico::TNFeStatusServico(TOrvNFe& AOwner) : TNFeWebService(AOwner) {
  TNFeStatusServico::Clear();
}

// Runs at the start of each call through PrepararServico, so a changed environment or state is
// picked up then. The inherited Clear has to come first: it sets FPStatus to stIdle, which would
// otherwise overwrite the status set here.
void TNFeStatusServico::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusOrvNFe::stNFeStatusServico;
  FPLayout = TLayOut::LayNfeStatusServico;
  FPArqEnv = "ped-sta";
  FPArqResp = "sta";
  Fversao.clear();
  FverAplic.clear();
  FxMotivo.clear();
  FxObs.clear();
  FcStat = 0;
  FTMed = 0;
  FdhRecbto = 0;
  FdhRetorno = 0;
  FtpAmb = FPConfiguracoes.WebServices().Ambiente();
  FcUF = FPConfiguracoes.WebServices().UFCodigo();
}

void TNFeStatusServico::DefinirServicoEAction() {
  const TGeralConfNFe& geral = FPConfiguracoesNFe.Geral();
  // From 4.00 on, names read from the service table win and these are only defaults. The two older
  // branches overwrite whatever the table gave.
  if (geral.VersaoDF() >= TpcnVersaoDF::ve400) {
    DefinirServicoEActionPadrao("NFeStatusServico4", "nfeStatusServicoNF");
  } else if (FPConfiguracoes.WebServices().UFCodigo() == 29 &&
             geral.ModeloDF() == TpcnModeloDF::moNFe && geral.VersaoDF() == TpcnVersaoDF::ve310 &&
             geral.FormaEmissao() == TpcnTipoEmissao::teNormal) {
    FPServico = PrefixoWsdl() + "NfeStatusServico";
    FPSoapAction = FPServico + "/NfeStatusServicoNF";
  } else {
    FPServico = PrefixoWsdl() + "NfeStatusServico2";
    FPSoapAction = FPServico;
  }
}

void TNFeStatusServico::DefinirDadosMsg() {
  // FPVersaoServico was filled by DefinirURL earlier in the same call.
  TConsStatServ consulta(FPVersaoServico, "xmlns=\"" + std::string(kNFeNamespace) + "\"", {}, true);
  consulta.tpAmb = FPConfiguracoes.WebServices().Ambiente();
  consulta.cUF = FPConfiguracoes.WebServices().UFCodigo();
  FPDadosMsg = consulta.GerarXML();
}

bool TNFeStatusServico::TratarResposta() {
  ExtrairResposta(kElementosResultado);

  TRetConsStatServ retorno;
  retorno.XmlRetorno = FPRetWS;
  retorno.LerXml();

  Fversao = retorno.versao;
  FtpAmb = retorno.tpAmb == TOrvTipoAmbiente::taProducao ? TpcnTipoAmbiente::taProducao
                                                         : TpcnTipoAmbiente::taHomologacao;
  FverAplic = retorno.verAplic;
  FcStat = retorno.cStat;
  FxMotivo = retorno.xMotivo;
  // Has to be set before CorrigirHoraSVRS runs, which looks up daylight saving for the state in
  // FcUF.
  FcUF = retorno.cUF;
  FdhRecbto = CorrigirHoraSVRS(retorno.dhRecbto);
  FTMed = retorno.tMed;
  FdhRetorno = retorno.dhRetorno;
  FxObs = retorno.xObs;
  FPMsg = FxMotivo + "\r\n" + FxObs;

  TWebServicesConf& webServices = FPConfiguracoes.WebServices();
  if (webServices.AjustaAguardaConsultaRet()) {
    // A reply's time is outside input: kept within the setting's range.
    const std::int64_t espera = std::clamp<std::int64_t>(std::int64_t{FTMed} * 1000, 0,
                                                         std::numeric_limits<std::uint32_t>::max());
    webServices.SetAguardarConsultaRet(static_cast<std::uint32_t>(espera));
  }
  return FcStat == 107;
}

TDateTime TNFeStatusServico::CorrigirHoraSVRS(TDateTime Recebimento) const {
  if (LowerAscii(FPURL).find(kMarcaSVRS) == std::string::npos) return Recebimento;
  // Only a reply ahead of the clock: an hour off a reply that is behind moves it further away.
  const TDateTime agora = FPDFeOwner.SSL().GetClock().Now();
  // TDateTime counts days, so the factor turns the difference into milliseconds. Rounding there
  // first keeps floating-point noise from turning 60 minutes into 59; the division then drops the
  // seconds. 50 min 59 s gives 50 and stays as it is, 51 min gives 51 and goes on to the
  // daylight-saving test.
  const std::int64_t minutos = std::llround((Recebimento - agora) * 86400000.0) / 60000;
  if (minutos <= kMinutosDiferencaSVRS) return Recebimento;
  if (IsSummerTimeForState(CodigoUFToSigla(FcUF), Recebimento)) return Recebimento;
  return Recebimento - kUmaHora;
}

// Also called when TratarResposta throws; fields it had not reached then show the values from
// Clear, such as status 0 and blank times.
std::string TNFeStatusServico::MontarMensagemLog() {
  return "Versão Layout: " + Fversao + " \r\nAmbiente: " + TipoAmbienteToStr(FtpAmb) +
         "\r\nVersão Aplicativo: " + FverAplic + " \r\nStatus Código: " + std::to_string(FcStat) +
         "\r\nStatus Descrição: " + FxMotivo + "\r\nUF: " + StateCodeToAbbrev(FcUF) +
         "\r\nRecebimento: " + DataHoraOuVazio(FdhRecbto) +
         "\r\nTempo Médio: " + std::to_string(FTMed) +
         "\r\nRetorno: " + DataHoraOuVazio(FdhRetorno) + "\r\nObservação: " + FxObs + "\r\n";
}

std::string TNFeStatusServico::MontarMensagemErro(const std::exception&) {
  return "WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace orv
