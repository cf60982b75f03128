#include "nfe/services/consulta.h"

#include <algorithm>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/xml_text.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/protocolo_nota.h"
#include "nfe/services/servico_lote.h"

namespace orv {

namespace {

const std::vector<std::string> kElementosResultado = {"NfeConsultaNF2Result", "NfeConsultaNFResult",
                                                      "nfeResultMsg"};

constexpr std::string_view kProcEvento = "procEventoNFe";
constexpr std::string_view kRaiz = "retConsSitNFe";
constexpr std::size_t kNaoHa = std::string_view::npos;

// Digits of an event Id after "Id=\"ID": type, key and sequence number.
constexpr std::size_t kInicioNomeEvento = 6;
constexpr std::size_t kDigitosNomeEvento = 52;

bool CaractereDePrefixo(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

bool FimDeNome(char c) {
  return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A start tag found in a text: where it begins and the namespace prefix of its name (with the
// colon; empty for a plain name).
struct TMarca {
  std::size_t inicio = kNaoHa;
  std::string prefixo;
};

// The next start tag at or after De of an element of that local name, plain or prefixed.
TMarca ProximaMarca(std::string_view texto, std::string_view nome, std::size_t de) {
  for (std::size_t pos = texto.find('<', de); pos != kNaoHa; pos = texto.find('<', pos + 1)) {
    std::size_t fim = pos + 1;
    while (fim < texto.size() && !FimDeNome(texto[fim])) ++fim;
    const std::string_view qualificado = texto.substr(pos + 1, fim - pos - 1);
    if (!qualificado.ends_with(nome)) continue;
    const std::string_view prefixo = qualificado.substr(0, qualificado.size() - nome.size());
    if (prefixo.empty()) return {pos, {}};
    if (prefixo.size() > 1 && prefixo.back() == ':' &&
        std::all_of(prefixo.begin(), prefixo.end() - 1, CaractereDePrefixo)) {
      return {pos, std::string(prefixo)};
    }
  }
  return {};
}

// The value of an attribute of the element's start tag; empty when it has none.
std::string AtributoDaMarca(std::string_view elemento, std::string_view nome) {
  const std::string_view marca = elemento.substr(0, elemento.find('>'));
  const std::string chave = std::string(nome) + "=";
  for (std::size_t pos = marca.find(chave); pos != kNaoHa; pos = marca.find(chave, pos + 1)) {
    const std::size_t aspas = pos + chave.size();
    if (pos == 0 || !FimDeNome(marca[pos - 1]) || aspas >= marca.size()) continue;
    const std::size_t fim = marca.find(marca[aspas], aspas + 1);
    if ((marca[aspas] == '"' || marca[aspas] == '\'') && fim != kNaoHa) {
      return std::string(marca.substr(aspas + 1, fim - aspas - 1));
    }
  }
  return {};
}

// A text cut out of a prefixed reply names its NF-e elements with a prefix declared on the
// reply's root: the declaration goes along so that the text stays well-formed on its own.
std::string DeclaracaoDoPrefixo(std::string_view prefixo) {
  if (prefixo.empty()) return {};
  return " xmlns:" + std::string(prefixo.substr(0, prefixo.size() - 1)) + "=\"" +
         std::string(kNFeNamespace) + "\"";
}

// The reply's procEventoNFe elements as received: from the first one's start tag up to the end
// tag of the reply's root; empty without events.
struct TEventosDaResposta {
  std::string_view texto;
  std::string prefixo;
};

TEventosDaResposta EventosDaResposta(std::string_view retWS) {
  const TMarca primeiro = ProximaMarca(retWS, kProcEvento, 0);
  if (primeiro.inicio == kNaoHa) return {};
  const TMarca raiz = ProximaMarca(retWS, kRaiz, 0);
  const std::size_t fim = retWS.find("</" + raiz.prefixo + std::string(kRaiz), primeiro.inicio);
  return {retWS.substr(primeiro.inicio, fim == kNaoHa ? kNaoHa : fim - primeiro.inicio),
          primeiro.prefixo};
}

}  // namespace

TNFeConsulta::TNFeConsulta(TOrvNFe& AOwner, TNotasFiscais& ANotasFiscais)
    : TNFeWebService(AOwner), FNotasFiscais(ANotasFiscais) {
  TNFeConsulta::Clear();
}

TNFeConsulta::~TNFeConsulta() = default;

void TNFeConsulta::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusOrvNFe::stNFeConsulta;
  FPLayout = TLayOut::LayNfeConsulta;
  FPArqEnv = "ped-sit";
  FPArqResp = "sit";
  FverAplic.clear();
  FXMotivo.clear();
  FProtocolo.clear();
  Fversao.clear();
  FRetNFeDFe.clear();
  FcStat = 0;
  FDhRecbto = 0;
  FTpAmb = FPConfiguracoes.WebServices().Ambiente();
  FcUF = FPConfiguracoes.WebServices().UFCodigo();
  FprotNFe = TProcNFe();
  FretCancNFe = TRetCancNFe();
  FprocEventoNFe.Clear();
}

void TNFeConsulta::SetNFeChave(const std::string& value) {
  if (value == FNFeChave) return;
  std::string chave = KeepDigits(value);
  if (!IsValidAccessKey(chave)) throw EOrvNFeException("Chave \"" + value + "\" inválida.");
  FNFeChave = std::move(chave);
}

void TNFeConsulta::DefinirURL() {
  const TConfiguracoesNFe& conf = FPConfiguracoesNFe;
  FPVersaoServico.clear();
  FPURL.clear();
  FPServico.clear();
  FPSoapAction.clear();

  const TpcnModeloDF modelo = ModeloPelaChave(FNFeChave);
  FcUF = AccessKeyStateCode(FNFeChave);
  double versao = VersaoDFToDbl(conf.Geral().VersaoDF());
  FTpAmb = FNotasFiscais.Count() > 0 ? FNotasFiscais.Items(0).NFe().Ide.tpAmb
                                     : conf.WebServices().Ambiente();
  const std::string local =
      TOrvNFe::LocalDoAutorizador(conf.Geral().FormaEmissao(), CodigoUFToSigla(FcUF));
  OrvNFe().LerServicoDeParams(ModeloDFToPrefixo(modelo), local, FTpAmb,
                              LayOutToStr(TLayOut::LayNfeConsulta), versao, FPURL, FPServico,
                              FPSoapAction);
  FPVersaoServico = FormatFloat("0.00", versao);
}

void TNFeConsulta::DefinirServicoEAction() {
  const TGeralConfNFe& geral = FPConfiguracoesNFe.Geral();
  if (geral.VersaoDF() >= TpcnVersaoDF::ve400) {
    DefinirServicoEActionPadrao("NFeConsultaProtocolo4", "nfeConsultaNF");
    return;
  }
  const bool servicoDaBahia =
      FPConfiguracoes.WebServices().UFCodigo() == 29 && geral.ModeloDF() == TpcnModeloDF::moNFe &&
      geral.VersaoDF() == TpcnVersaoDF::ve310 && geral.FormaEmissao() == TpcnTipoEmissao::teNormal;
  FPServico = PrefixoWsdl() + (servicoDaBahia ? "NfeConsulta" : "NfeConsulta2");
  FPSoapAction = FPServico;
}

std::string TNFeConsulta::MontarUFCabecalho() {
  return "<cUF>" + std::to_string(FcUF) + "</cUF>";
}

std::string TNFeConsulta::PrefixoNomeArquivo() {
  return Trim(FNFeChave);
}

void TNFeConsulta::DefinirDadosMsg() {
  TConsSitNFe consulta;
  consulta.tpAmb = FTpAmb;
  consulta.chNFe = FNFeChave;
  consulta.Versao = FPVersaoServico;
  FPDadosMsg = consulta.GerarXML();
}

bool TNFeConsulta::TratarResposta() {
  ExtrairResposta(kElementosResultado);
  TRetConsSitNFe retorno(FPVersaoServico);
  retorno.XmlRetorno = FPRetWS;
  // No status to report: the message says what came instead of a reply.
  if (!retorno.LerXml()) return RespostaIlegivel();

  Fversao = retorno.versao;
  FTpAmb = retorno.tpAmb;
  FverAplic = retorno.verAplic;
  FcStat = retorno.cStat;
  FXMotivo = retorno.xMotivo;
  FcUF = retorno.cUF;
  FPMsg = FXMotivo;
  bool cancelada = false;

  if (retorno.retCancNFe.cStat > 0) {
    FretCancNFe = retorno.retCancNFe;
    cancelada = true;
    FProtocolo = FretCancNFe.nProt;
    FDhRecbto = FretCancNFe.dhRecbto;
    FPMsg = retorno.xMotivo;
  }

  const TProcDFe& protocolo = retorno.protNFe;
  FprotNFe.tpAmb = AmbienteDoProtocolo(protocolo.tpAmb);
  FprotNFe.verAplic = protocolo.verAplic;
  CopiarProtocolo(protocolo, FprotNFe);
  FprotNFe.Versao = Fversao;

  // The events as read. A cancellation among their answers is the document's situation (the last
  // one when there are several).
  if (retorno.procEventoNFe.Count() > 0) {
    FprocEventoNFe = std::move(retorno.procEventoNFe);
    for (const TRetEventoNFeCollectionItem& evento : FprocEventoNFe) {
      for (const TRetInfEventoCollectionItem& item : evento.RetEventoNFe.retEvento) {
        const TRetInfEvento& resposta = item.RetInfEvento;
        if (resposta.tpEvento != TpcnTpEvento::teCancelamento &&
            resposta.tpEvento != TpcnTpEvento::teCancSubst) {
          continue;
        }
        cancelada = true;
        FProtocolo = resposta.nProt;
        FDhRecbto = resposta.dhRegEvento;
        FPMsg = resposta.xMotivo;
      }
    }
  }

  if (!cancelada && !protocolo.nProt.empty()) {
    FProtocolo = protocolo.nProt;
    FDhRecbto = protocolo.dhRecbto;
    FPMsg = protocolo.xMotivo;
  }

  // A denied document is no success either, but it is kept with its protocol like an authorised
  // one.
  const bool denegada = TOrvNFe::CstatDenegada(FcStat);
  if (!TOrvNFe::CstatProcessado(FcStat) && !TOrvNFe::CstatCancelada(FcStat) && !denegada) {
    return false;
  }

  if (FNotasFiscais.Count() == 0) {
    const TEventosDaResposta eventos = EventosDaResposta(FPRetWS);
    if (FExtrairEventos && FPConfiguracoes.Arquivos().Salvar() && !eventos.texto.empty()) {
      GravarEventosExtraidos(eventos.texto);
    }
    return !denegada;
  }
  if (NotaFiscal* nota = NotaPelaChave(FNotasFiscais, FNFeChave)) AtualizarNota(*nota, retorno);
  return !denegada;
}

void TNFeConsulta::AtualizarNota(NotaFiscal& Nota, const TRetConsSitNFe& Retorno) {
  const TProcDFe& protocolo = Retorno.protNFe;
  const bool cancelada = TOrvNFe::CstatCancelada(FcStat);
  const bool regerarCancelada = cancelada && FPConfiguracoesNFe.Geral().AtualizarXMLCancelado();
  bool atualizar = !Retorno.XMLprotNFe.empty();
  if (cancelada && !regerarCancelada) atualizar = false;
  if (!atualizar && TOrvNFe::CstatProcessado(protocolo.cStat)) atualizar = true;

  ConferirDigest(FPConfiguracoes.Geral().ValidarDigest(), Nota, protocolo.digVal, protocolo.cStat,
                 TConferenciaDigest::SemCaixa);

  TProcNFe& procNFe = Nota.NFe().procNFe;
  procNFe.cStat = FcStat;
  if (atualizar) {
    procNFe.tpAmb = AmbienteDoProtocolo(protocolo.tpAmb);
    procNFe.verAplic = protocolo.verAplic;
    CopiarProtocolo(protocolo, procNFe);
    procNFe.Versao = Fversao;
    // The signed text stays byte for byte and the authority's own protocol is joined to it: a
    // signed document written again from the model (another program's number format, another
    // offset) would no longer verify, and the authorised nfeProc must be kept as returned.
    if (!Retorno.XMLprotNFe.empty()) {
      JuntarProtocolo(Nota, RemoveXmlDeclaration(Nota.XMLOriginal(), false), Retorno.XMLprotNFe,
                      Fversao.empty() ? FPVersaoServico : Fversao);
    }
  }
  if (atualizar && regerarCancelada) {
    // The cancellation is recorded in the model (and, below, in its event's own file), not in
    // the authorised document.
    procNFe.tpAmb = FTpAmb;
    procNFe.verAplic = FverAplic;
    procNFe.chNFe = Retorno.chNfe;
    procNFe.dhRecbto = FDhRecbto;
    procNFe.nProt = FProtocolo;
    procNFe.digVal = protocolo.digVal;
    procNFe.cStat = FcStat;
    procNFe.xMotivo = FXMotivo;
    procNFe.Versao = Fversao;
  }

  const TEventosDaResposta eventos = EventosDaResposta(FPRetWS);
  FRetNFeDFe.clear();
  if (!eventos.texto.empty()) {
    FRetNFeDFe = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFeDFe><procNFe versao=\"" + Fversao +
                 "\">" + ExtractTagContent(Nota.XMLOriginal(), "nfeProc", false, false, false) +
                 "</procNFe><procEventoNFe versao=\"" + Fversao + "\"" +
                 DeclaracaoDoPrefixo(eventos.prefixo) + ">" + std::string(eventos.texto) +
                 "</procEventoNFe></NFeDFe>";
  }

  TArquivosConfNFe& arquivos = FPConfiguracoesNFe.Arquivos();
  if (!arquivos.Salvar() || !atualizar) return;
  const TNFe& nfe = Nota.NFe();
  const std::string pasta = arquivos.GetPathNFe(arquivos.EmissaoPathNFe() ? nfe.Ide.dEmi : 0,
                                                nfe.Emit.CNPJCPF, nfe.Emit.IE, nfe.Ide.modelo);
  if (!FRetNFeDFe.empty()) OrvNFe().Gravar(FNFeChave + "-NFeDFe.xml", FRetNFeDFe, pasta, true);
  GravarNotaProcessada(OrvNFe(), Nota);
  if (FExtrairEventos || regerarCancelada) GravarEventosExtraidos(eventos.texto);
}

void TNFeConsulta::GravarEventosExtraidos(std::string_view Eventos) {
  TArquivosConfNFe& arquivos = FPConfiguracoesNFe.Arquivos();
  // Only complete elements: whitespace or anything else after the last one writes nothing.
  for (std::size_t de = 0;;) {
    const TMarca inicio = ProximaMarca(Eventos, kProcEvento, de);
    if (inicio.inicio == kNaoHa) return;
    const std::string fimDoEvento = "</" + inicio.prefixo + std::string(kProcEvento) + ">";
    const std::size_t fim = Eventos.find(fimDoEvento, inicio.inicio);
    if (fim == kNaoHa) return;
    de = fim + fimDoEvento.size();
    const std::string_view evento = Eventos.substr(inicio.inicio, de - inicio.inicio);

    // The event's own version: its schema knows no other.
    std::string versao = AtributoDaMarca(evento, "versao");
    if (versao.empty()) versao = Fversao;
    const std::string embrulhado =
        "<procEventoNFe versao=\"" + versao + "\" xmlns=\"" + std::string(kNFeNamespace) + "\"" +
        DeclaracaoDoPrefixo(inicio.prefixo) + ">" +
        ExtractTagContent(evento, kProcEvento, false, true, true) + "</procEventoNFe>";

    // Named by the digits of the event's Id; a name the reply does not give as digits (none, or
    // anything that could leave the folder) is the time instead.
    std::string nome;
    const std::size_t id = embrulhado.find("Id=");
    if (id != kNaoHa)
      nome = Copy(embrulhado, static_cast<std::ptrdiff_t>(id + kInicioNomeEvento + 1),
                  kDigitosNomeEvento);
    if (nome.size() != kDigitosNomeEvento || !IsAllDigits(nome)) {
      nome = FormatCompactDateTime(FPDFeOwner.SSL().GetClock().Now());
    }

    bool ok = false;
    const TpcnTpEvento tipo =
        StrToTpEventoNFe(ok, Trim(ExtractTagContentAnyPrefix(evento, "tpEvento", false)));
    const std::string cnpj = Trim(ExtractTagContentAnyPrefix(evento, "CNPJ", false));
    OrvNFe().Gravar(nome + "-procEventoNFe.xml", embrulhado,
                    arquivos.GetPathEvento(tipo, cnpj, {}, 0), true);
  }
}

std::string TNFeConsulta::MontarMensagemLog() {
  return "Versão Layout: " + Fversao + " \r\nIdentificador: " + FNFeChave +
         " \r\nAmbiente: " + TipoAmbienteToStr(FTpAmb) + " \r\nVersão Aplicativo: " + FverAplic +
         " \r\nStatus Código: " + std::to_string(FcStat) + " \r\nStatus Descrição: " + FXMotivo +
         " \r\nUF: " + CodigoUFToSigla(FcUF) + " \r\nChave Acesso: " + FNFeChave +
         " \r\nRecebimento: " + DataHoraLog(FDhRecbto, false) + " \r\nProtocolo: " + FProtocolo +
         " \r\nDigest Value: " + FprotNFe.digVal + " \r\n";
}

}  // namespace orv
