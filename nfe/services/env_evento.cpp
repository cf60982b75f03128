/*
 * Sends a lot of NF-e events and attaches each answer to its event. DefinirURL takes route,
 * environment and layout from the first event; DefinirDadosMsg then builds, signs and validates a
 * private copy of the lot and hands only the generated ids back to FEvento. TratarResposta pairs
 * the answers with the events and, for accepted ones, joins the signed event still held in
 * FPDadosMsg with its answer into a procEventoNFe. Events are matched to the signed text by
 * position, so FEvento must not be reordered, extended or shortened between building the message
 * and reading the reply.
 */
#include "nfe/services/env_evento.h"

#include <algorithm>
#include <array>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/xml_text.h"
#include "dfe/xml/xml_writer.h"
#include "dfe/xml/xmldsig.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

namespace {

using enum TpcnTpEvento;

const std::vector<std::string> kElementosResultado = {"nfeRecepcaoEventoResult",
                                                      "nfeRecepcaoEventoNFResult", "nfeResultMsg"};

// The trailing space keeps the search from matching longer element names that begin with "evento".
constexpr std::string_view kInicioEvento = "<evento ";
constexpr std::string_view kFimEvento = "</evento>";

// The schema of each supported event type's detail.
struct SchemaDoTipo {
  TpcnTpEvento tipo;
  TSchemaNFe schema;
};
// A lot in which no event has a type listed here is refused by DefinirDadosMsg. A type added here
// also needs a decision in DestinoDoTipo, whose default is the national environment.
constexpr std::array kSchemasDosTipos = std::to_array<SchemaDoTipo>({
    {teCCe, TSchemaNFe::schEnvCCe},
    {teCancelamento, TSchemaNFe::schcancNFe},
    {teManifDestConfirmacao, TSchemaNFe::schManifDestConfirmacao},
    {teManifDestCiencia, TSchemaNFe::schManifDestCiencia},
    {teManifDestDesconhecimento, TSchemaNFe::schManifDestDesconhecimento},
    {teManifDestOperNaoRealizada, TSchemaNFe::schManifDestOperNaoRealizada},
    {teEPECNFe, TSchemaNFe::schEnvEPEC},
    {tePedProrrog1, TSchemaNFe::schPedProrrog1},
    {tePedProrrog2, TSchemaNFe::schPedProrrog2},
    {teCanPedProrrog1, TSchemaNFe::schCanPedProrrog1},
    {teCanPedProrrog2, TSchemaNFe::schCanPedProrrog2},
    {teCancSubst, TSchemaNFe::schCancSubst},
    {teComprEntregaNFe, TSchemaNFe::schCompEntrega},
    {teCancComprEntregaNFe, TSchemaNFe::schCancCompEntrega},
    {teAtorInteressadoNFe, TSchemaNFe::schAtorInteressadoNFe},
    {teInsucessoEntregaNFe, TSchemaNFe::schInsucessoEntregaNFe},
    {teCancInsucessoEntregaNFe, TSchemaNFe::schCancInsucessoEntregaNFe},
    {teConcFinanceira, TSchemaNFe::schConcFinanceira},
    {teCancConcFinanceira, TSchemaNFe::schCancConcFinanceira},
});

// Where an event type is received: the state of the key (or its contingency authoriser), SVRS,
// or the national environment.
enum class Destino { Estado, SVRS, AmbienteNacional };

// Types not named here go to the national environment, among them the recipient's manifestations
// and EPEC. DefinirURL asks this for the first event only, so a lot should not mix types with
// different destinations.
Destino DestinoDoTipo(TpcnTpEvento tipo) {
  switch (tipo) {
    case teCCe:
    case teCancelamento:
    case tePedProrrog1:
    case tePedProrrog2:
    case teCanPedProrrog1:
    case teCanPedProrrog2:
    case teCancSubst:
      return Destino::Estado;
    case teInsucessoEntregaNFe:
    case teCancInsucessoEntregaNFe:
    case teConcFinanceira:
    case teCancConcFinanceira:
      return Destino::SVRS;
    default:
      return Destino::AmbienteNacional;
  }
}

// The evento elements of a lot's text, in order, each from "<evento " to its "</evento>".
std::vector<std::string> CortarEventos(const std::string& lote) {
  std::vector<std::string> eventos;
  std::size_t inicio = lote.find(kInicioEvento);
  while (inicio != std::string::npos) {
    const std::size_t fim = lote.find(kFimEvento, inicio);
    // An element that is never closed ends the scan; the ones already cut are kept.
    if (fim == std::string::npos) break;
    eventos.push_back(lote.substr(inicio, fim + kFimEvento.size() - inicio));
    inicio = lote.find(kInicioEvento, fim);
  }
  return eventos;
}

// An element of an answer written with a namespace prefix, without it: inside the processed
// event the NF-e namespace is the default one.
std::string SemPrefixo(const std::string& elemento) {
  if (elemento.size() < 2 || elemento[0] != '<') return elemento;
  const std::size_t doisPontos = elemento.find(':');
  const std::size_t fimNome = elemento.find_first_of(" >/");
  // Only a colon inside the element name marks a prefix. In "<ns2:infEvento Id=..." the colon is
  // at 4 and the name ends at 14, so "ns2:" is removed; in "<infEvento xmlns=..." the name ends at
  // 10, before any colon of the attribute value, and the text is returned unchanged.
  if (doisPontos == std::string::npos || doisPontos > fimNome) return elemento;
  return RemoveTagPrefixes(elemento, {elemento.substr(1, doisPontos)});
}

}  // namespace

TNFeEnvEvento::TNFeEnvEvento(TOrvNFe& AOwner, TEventoNFe& AEvento)
    : TNFeWebService(AOwner), FEvento(AEvento) {
  TNFeEnvEvento::Clear();
}

void TNFeEnvEvento::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusOrvNFe::stNFeEvento;
  FPLayout = TLayOut::LayNFeEvento;
  FPArqEnv = "ped-eve";
  FPArqResp = "eve";
  FcStat = 0;
  FxMotivo.clear();
  FCNPJ.clear();
  // Provisional: DefinirURL replaces it with the environment of the first event.
  FTpAmb = FPConfiguracoes.WebServices().Ambiente();
  // A new object each time, so pointers or references into the previous answer end here.
  FEventoRetorno = std::make_unique<TRetEventoNFe>();
}

void TNFeEnvEvento::DefinirURL() {
  // The first event is read below, so an empty lot has to stop here.
  if (FEvento.Evento().Count() == 0) {
    GerarException("Nenhum Evento adicionado ao Lote");
    return;
  }
  const TGeralConfNFe& geral = FPConfiguracoesNFe.Geral();
  // Set again because an earlier call may have left the national or the EPEC layout in place.
  FPLayout = TLayOut::LayNFeEvento;
  double versao = VersaoDFToDbl(geral.VersaoDF());

  const TInfEvento& primeiro = FEvento.Evento().Items(0).InfEvento;
  FCNPJ = primeiro.CNPJ;
  FTpAmb = primeiro.tpAmb;
  const std::string modelo = ModeloDFToPrefixo(ModeloPelaChave(primeiro.chNFe));
  FIE = primeiro.detEvento.IE;

  // Starting point of the route: the authoriser of the state coded in the access key, given the
  // emission form. The switch below replaces it for SVRS and the national environment.
  std::string local = TOrvNFe::LocalDoAutorizador(
      geral.FormaEmissao(), CodigoUFToSigla(AccessKeyStateCode(primeiro.chNFe)));

  // This one EPEC case keeps the state route worked out above and changes only the layout; any
  // other EPEC goes through the switch to the national environment.
  if (primeiro.tpEvento == teEPECNFe && FPConfiguracoes.WebServices().UFCodigo() == 35 &&
      geral.ModeloDF() == TpcnModeloDF::moNFCe) {
    FPLayout = TLayOut::LayNFCeEPEC;
  } else {
    switch (DestinoDoTipo(primeiro.tpEvento)) {
      case Destino::Estado:
        break;
      case Destino::SVRS:
        local = "SVRS";
        break;
      case Destino::AmbienteNacional:
        FPLayout = TLayOut::LayNFeEventoAN;
        local = "AN";
        break;
    }
  }

  FPURL.clear();
  OrvNFe().LerServicoDeParams(modelo, local, FTpAmb, LayOutToStr(FPLayout), versao, FPURL,
                              FPServico, FPSoapAction);
  // Formatted after the lookup has received versao; DefinirDadosMsg uses this text for the lot,
  // the details and the choice of schema files.
  FPVersaoServico = FormatFloat("0.00", versao);
}

void TNFeEnvEvento::DefinirServicoEAction() {
  // Below 4.00 the action is the service name itself, with no method appended.
  if (FPConfiguracoesNFe.Geral().VersaoDF() < TpcnVersaoDF::ve400) {
    FPServico = PrefixoWsdl() + "RecepcaoEvento";
    FPSoapAction = FPServico;
  } else {
    DefinirServicoEActionPadrao("NFeRecepcaoEvento4", "nfeRecepcaoEvento");
  }
}

void TNFeEnvEvento::DefinirDadosMsg() {
  // A private lot: the service's environment and the receiving authority of each event.
  TEventoNFe lote(FPDFeOwner.SSL().GetClock());
  lote.idLote = FidLote;
  // The lot's schema kind is that of its last event of a supported type; each detail is checked
  // against its own type's schema.
  TSchemaNFe schema = TSchemaNFe::schErro;
  std::vector<TSchemaNFe> schemasDosEventos;
  for (const TInfEventoCollectionItem& item : FEvento.Evento()) {
    const TInfEvento& origem = item.InfEvento;
    TInfEvento& inf = lote.Evento().New().InfEvento;
    inf = origem;
    // The copied id is dropped so that the lot supplies its own; the final loop of this method
    // copies the new ids back to FEvento.
    inf.id.clear();
    // Every event takes the environment of the first one, because the whole lot goes to the single
    // address chosen for it.
    inf.tpAmb = FTpAmb;
    inf.SetcOrgao(origem.cOrgao());
    if (origem.tpEvento == teCCe) inf.detEvento.SetxCondUso(origem.detEvento.xCondUso());
    TSchemaNFe doEvento = TSchemaNFe::schErro;
    for (const SchemaDoTipo& linha : kSchemasDosTipos) {
      if (linha.tipo == origem.tpEvento) doEvento = linha.schema;
    }
    // A supported type replaces the lot's kind and an unsupported one leaves it alone: for a teCCe
    // followed by an unlisted type, schema stays schEnvCCe while schemasDosEventos holds schEnvCCe
    // and schErro.
    if (doEvento != TSchemaNFe::schErro) schema = doEvento;
    schemasDosEventos.push_back(doEvento);
  }
  lote.Versao = FPVersaoServico;
  AplicarOpcoes(lote.Opcoes());
  lote.SetTimeZoneConf(FPConfiguracoes.WebServices().TimeZoneConf());
  lote.GerarXml();
  const std::string& xmlEnvio = lote.XmlEnvio();

  // Every evento signed on its own; the signer's declarations never reach the message.
  const std::vector<std::string> eventos = CortarEventos(xmlEnvio);
  std::string assinados;
  for (const std::string& evento : eventos) {
    // AssinarDadosMsg leaves the signed event in FPDadosMsg, which serves as a work area here:
    // each result is moved to assinados before the next event is signed, and the complete message
    // is put together afterwards.
    FPDadosMsg.clear();
    AssinarDadosMsg(evento, "evento", "infEvento", "Falha ao assinar o Envio de Evento ");
    assinados += RemoveXmlDeclaration(FPDadosMsg, true);
  }
  // Everything before the first event, that is the opening of the lot with its id, is reused as
  // generated. The closing tag has to be added by hand because the cut pieces end at their own
  // "</evento>".
  const std::string cabecalho = xmlEnvio.substr(0, xmlEnvio.find(kInicioEvento));
  FPDadosMsg = cabecalho + assinados + "</envEvento>";

  const double versao = FPDFeOwner.ConverterVersaoSchema(FPVersaoServico);
  std::string msg;
  const bool valido =
      FPDFeOwner.SSL().Validar(FPDadosMsg, OrvNFe().GerarNomeArqSchema(FPLayout, versao), msg);
  // A message that passes validation is still refused when no event had a supported type. The
  // fixed text is used only if the validator gave no message of its own.
  if (!valido || schema == TSchemaNFe::schErro) {
    if (schema == TSchemaNFe::schErro && msg.empty()) msg = "Schema do Evento não foi definido";
    throw EOrvNFeException("Falha na validação da Mensagem do Evento: " + msg);
  }

  for (std::size_t i = 0; i < eventos.size(); ++i) {
    const std::string& evento = eventos[i];
    TSchemaNFe doEvento = i < schemasDosEventos.size() ? schemasDosEventos[i] : schema;
    // An event of an unlisted type is checked against the lot's kind; schErro can no longer be the
    // result, since that case was thrown above.
    if (doEvento == TSchemaNFe::schErro) doEvento = schema;
    const std::string arquivoDetalhe = OrvNFe().GerarNomeArqSchemaEvento(doEvento, versao);
    // The detail is validated as a document of its own, so it is wrapped again with the version
    // and the NF-e namespace that it otherwise inherits from the enclosing lot. Without the
    // namespace its elements would not match the schema.
    const std::string detalhe =
        "<detEvento versao=\"" + FPVersaoServico + "\" xmlns=\"" + std::string(kNFeNamespace) +
        "\">" + ExtractTagContent(evento, "detEvento", false, false, false) + "</detEvento>";
    msg.clear();
    if (!FPDFeOwner.SSL().Validar(detalhe, arquivoDetalhe, msg)) {
      throw EOrvNFeException("Falha na validação dos dados do Evento: " + msg);
    }
  }

  // TratarResposta names the saved files by these ids. They are copied only after all validation
  // has passed, so a refused lot leaves the ids in FEvento as they were.
  for (int i = 0; i < lote.Evento().Count() && i < FEvento.Evento().Count(); ++i) {
    FEvento.Evento().Items(i).InfEvento.id = lote.Evento().Items(i).InfEvento.id;
  }
}

bool TNFeEnvEvento::TratarResposta() {
  ExtrairResposta(kElementosResultado);
  FEventoRetorno->XmlRetorno = FPRetWS;
  // No status to report: the message says what came instead of a reply.
  if (!FEventoRetorno->LerXml() || FEventoRetorno->cStat == 0) return RespostaIlegivel();
  FcStat = FEventoRetorno->cStat;
  FxMotivo = FEventoRetorno->xMotivo;
  FPMsg = FxMotivo;
  FTpAmb = FEventoRetorno->tpAmb;
  // Only 128 means that the lot was processed and has answers to pair. FcStat, FxMotivo and FPMsg
  // are already set, so the caller can still read the reason after false.
  if (FcStat != 128) return false;

  // The answer of each event: two events of one key differ in type or sequence. Both are optional
  // in an answer; one that lacks them answers the first event of its key not yet answered.
  std::vector<const TRetInfEvento*> usadas;
  // Finds a free answer for one event. The key must match in both modes; with exata false, an
  // answer with no mapped type or with sequence 0 is also accepted. Pointers in usadas refer to
  // the answers themselves, so retEvento must not change while they are in use.
  const auto respostaDo = [&](const TInfEvento& inf, bool exata) -> TRetInfEvento* {
    for (TRetInfEventoCollectionItem& candidato : FEventoRetorno->retEvento) {
      TRetInfEvento& r = candidato.RetInfEvento;
      if (r.chNFe != inf.chNFe || std::ranges::find(usadas, &r) != usadas.end()) continue;
      const bool tipo =
          r.tpEvento == inf.tpEvento || (!exata && r.tpEvento == TpcnTpEvento::teNaoMapeado);
      const bool sequencia = r.nSeqEvento == inf.nSeqEvento || (!exata && r.nSeqEvento == 0);
      if (tipo && sequencia) return &r;
    }
    return nullptr;
  };
  std::vector<TRetInfEvento*> respostas(static_cast<std::size_t>(FEvento.Evento().Count()),
                                        nullptr);
  // Exact matches are settled for all events before the loose ones. Take events with sequences 1
  // and 2 of one key and type, and answers with sequences 0 and 1: the exact pass gives the second
  // answer to event 1, and the loose pass gives the first to event 2. In a single loose pass event
  // 1 would take the first answer and event 2 would get none.
  for (bool exata : {true, false}) {
    for (int i = 0; i < FEvento.Evento().Count(); ++i) {
      TRetInfEvento*& resposta = respostas[static_cast<std::size_t>(i)];
      if (resposta != nullptr) continue;
      resposta = respostaDo(FEvento.Evento().Items(i).InfEvento, exata);
      if (resposta != nullptr) usadas.push_back(resposta);
    }
  }

  for (int i = 0; i < FEvento.Evento().Count(); ++i) {
    TInfEventoCollectionItem& item = FEvento.Evento().Items(i);
    const TInfEvento& inf = item.InfEvento;
    TRetInfEvento* resposta = respostas[static_cast<std::size_t>(i)];
    // An event without an answer keeps whatever its RetInfEvento already held, and the remaining
    // events are still handled.
    if (resposta == nullptr) continue;

    TRetInfEvento& ret = item.RetInfEvento;
    ret.tpAmb = resposta->tpAmb;
    ret.nProt = resposta->nProt;
    ret.dhRegEvento = resposta->dhRegEvento;
    ret.dhRegEventoFuso = resposta->dhRegEventoFuso;
    ret.cStat = resposta->cStat;
    ret.xMotivo = resposta->xMotivo;
    // Other statuses leave the copied status and reason on the event but produce no processed
    // document, neither as a file nor as text.
    if (resposta->cStat != 135 && resposta->cStat != 136 && resposta->cStat != 155) continue;

    const std::string proc =
        MontarProcEvento(i, *resposta, OrvNFe().LerVersaoDeParams(TLayOut::LayNFeEvento));
    TArquivosConfNFe& arquivos = FPConfiguracoesNFe.Arquivos();
    if (arquivos.Salvar()) {
      // The digits of the id written back by DefinirDadosMsg; its letter prefix is dropped.
      const std::string nome = KeepDigits(inf.id) + "-procEventoNFe.xml";
      const std::string pasta = WithTrailingBackslash(arquivos.GetPathEvento(
          FEvento.Evento().Items(0).InfEvento.tpEvento, inf.CNPJ, inf.detEvento.IE, 0));
      FPDFeOwner.Gravar(nome, proc, pasta, true);
      resposta->NomeArquivo = pasta + nome;
      ret.NomeArquivo = pasta + nome;
    }
    // The text is UTF-8 with its markup escaped; it stays well-formed as it is.
    resposta->XML = EnsureUtf8XmlDeclaration(proc);
    ret.XML = resposta->XML;
  }
  return true;
}

// Works on the signed message, not on the event objects: the signature holds only for the
// infEvento that was sent, so that text is copied instead of being generated again. FPDadosMsg
// must therefore still hold the lot. Indice is the position in the lot; past its end the event
// parts come from an empty text.
std::string TNFeEnvEvento::MontarProcEvento(int Indice, const TRetInfEvento& Resposta,
                                            const std::string& Versao) const {
  const std::vector<std::string> eventos = CortarEventos(FPDadosMsg);
  const std::string evento =
      Indice < static_cast<int>(eventos.size()) ? eventos[static_cast<std::size_t>(Indice)] : "";
  const std::string versao = "versao=\"" + Versao + "\"";
  // The evento and Signature tags are written anew around the extracted content, while infEvento
  // is taken together with its own tag. The answer loses its namespace prefix so that it falls
  // under the default namespace declared on the root.
  return "<procEventoNFe " + versao + " xmlns=\"" + std::string(kNFeNamespace) + "\"><evento " +
         versao + ">" + ExtractTagContent(evento, "infEvento", true, false, false) +
         "<Signature xmlns=\"" + std::string(xmldsig::kNamespace) + "\">" +
         ExtractTagContent(evento, "Signature", false, false, false) +
         "</Signature></evento><retEvento " + versao + ">" + SemPrefixo(Resposta.XML) +
         "</retEvento></procEventoNFe>";
}

std::string TNFeEnvEvento::MontarMensagemLog() {
  std::string texto = "Versão Layout: " + FEventoRetorno->versao +
                      " \r\nAmbiente: " + TipoAmbienteToStr(FEventoRetorno->tpAmb) +
                      " \r\nVersão Aplicativo: " + FEventoRetorno->verAplic +
                      " \r\nStatus Código: " + std::to_string(FEventoRetorno->cStat) +
                      " \r\nStatus Descrição: " + FEventoRetorno->xMotivo + " \r\n";
  if (FEventoRetorno->retEvento.Count() > 0) {
    // Only the first answer's registration time is logged, whatever the size of the lot; zero is
    // shown as blank.
    const TDateTime registro = FEventoRetorno->retEvento.Items(0).RetInfEvento.dhRegEvento;
    texto +=
        "Recebimento: " +
        (registro == 0 ? std::string() : FormatDateTimeSlashed("DD/MM/YYYY hh:nn:ss", registro)) +
        " \r\n";
  }
  return texto;
}

// The lot number starts the file names, which keeps the files of different lots apart.
std::string TNFeEnvEvento::PrefixoNomeArquivo() {
  return std::to_string(FidLote);
}

}  // namespace orv
