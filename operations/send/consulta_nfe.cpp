#include <algorithm>
#include <array>
#include <optional>

#include "data/routines/event_log.h"
#include "data/routines/login.h"
#include "data/routines/sql_lines.h"
#include "dfe/text/unicode.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/xml_text.h"
#include "nfe/services/distribuicao_dfe.h"
#include "nfe/services/evento_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/protocolo_nota.h"
#include "nfe/services/web_services.h"
#include "operations/component/certificado.h"
#include "operations/invoice_row/documento_da_linha.h"
#include "operations/invoice_row/documento_emitido.h"
#include "operations/invoice_row/xml_salvo.h"
#include "operations/send/envia_nfe.h"
#include "operations/send/envia_nfe_passos.h"
#include "platform/path_case.h"

namespace orv {

namespace {

constexpr std::string_view kSqlDuplicatas =
    "SELECT D.IDNFCARTAO FROM DUPLICATAS D WHERE D.IDNFCARTAO = :IDNF";
constexpr std::string_view kSqlExcluiDuplicatas =
    "DELETE FROM DUPLICATAS D WHERE D.IDNFCARTAO = :IDNF";

// Replies about the document itself; any other (service stopped, misuse, a rejected request)
// says nothing about it.
constexpr std::array<int, 13> kRespostasDoDocumento = {100, 101, 110, 135, 150, 151, 155,
                                                       217, 301, 302, 206, 256, 563};
// The authority does not know the document.
constexpr int kNaoConsta = 217;
// Replies that settle the document: authorised, cancelled, denied.
constexpr std::array<int, 9> kRespostasAssentadas = {100, 101, 110, 135, 150, 151, 155, 301, 302};
// Stored as 102 (voided number).
constexpr std::array<int, 3> kRespostasInutilizada = {206, 256, 563};
constexpr int kInutilizada = 102;
// The document denied.
constexpr std::array<int, 4> kDenegadas = {110, 205, 301, 302};

constexpr std::array<TpcnTipoEmissao, 5> kEmissoesContingencia = {
    TpcnTipoEmissao::teContingencia, TpcnTipoEmissao::teSCAN, TpcnTipoEmissao::teDPEC,
    TpcnTipoEmissao::teFSDA, TpcnTipoEmissao::teOffLine};

constexpr std::size_t kMotivoMinimo = 15;
constexpr int kEventoRegistrado = 135;
constexpr int kEventoRegistradoForaDePrazo = 155;
// Rejections by which the authority says it already holds the cancellation: the same event
// registered before, the document already cancelled.
constexpr std::array<int, 2> kCancelamentoJaRegistrado = {573, 218};
constexpr std::string_view kNaoConsultou = "Não foi possível enviar consulta de documento";
constexpr std::string_view kNaoCancelou =
    "Não foi possível concluir o cancelamento. Antes de enviar novo cancelamento, tente "
    "CONSULTAR!!!";

template <std::size_t N>
bool Contem(const std::array<int, N>& lista, int valor) {
  return std::ranges::find(lista, valor) != lista.end();
}

TOrvNFe& Componente(TContextoEnvio& c) {
  return c.danfe.dmDataSets.NFE;
}

// A contingency document in production the authority does not know is sent as issued (its
// failure ignored). False when there was nothing to send. `naLinha`: the XML the row holds, when
// known, and after.
bool EnviaContingencia(TContextoEnvio& c, int id, std::optional<std::string>& naLinha) {
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  if (notas.Count() == 0) return false;
  const TNFe& documento = notas.Items(0).NFe();
  if (std::ranges::find(kEmissoesContingencia, documento.Ide.tpEmis) ==
          kEmissoesContingencia.end() ||
      documento.Ide.tpAmb != TpcnTipoAmbiente::taProducao) {
    return false;
  }
  std::string xml = naLinha.value_or(std::string());
  TEtapaEnvio etapa = TEtapaEnvio::Certificado;
  try {
    EnviaDocumento(c, id, id, Sincrono(c, std::to_string(documento.Ide.modelo)), xml, etapa);
  } catch (const LinhaEmUso&) {
    throw;  // nothing left: the request waits for the row
  } catch (const std::exception&) {
    // The consultation that follows tells what the authority holds.
  }
  // Kept as issued once it reached the exchange: the row holds it now.
  if (etapa == TEtapaEnvio::Troca) naLinha = std::move(xml);
  return true;
}

// The document as loaded (or joined to its protocol): a consultation signs nothing, since a
// signed document in NF.XML is one that may have gone to the authority.
std::string XMLConsultado(TContextoEnvio& c) {
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  return notas.Count() == 0 ? std::string() : notas.Items(0).XMLOriginal();
}

// The authorised document of the key as the national distribution gives it to its emitter, when
// its protocol and its signature name the digest; empty otherwise.
std::string AutorizadaPorDistribuicao(TContextoEnvio& c, const std::string& chave,
                                      const std::string& digVal) {
  TOrvNFe& nfe = Componente(c);
  try {
    if (!nfe.DistribuicaoDFePorChaveNFe(nfe.Configuracoes().WebServices().UFCodigo(),
                                        chave.substr(6, 14), chave)) {
      return {};
    }
  } catch (const std::exception&) {
    return {};
  }
  for (const TdocZipCollectionItem& item :
       nfe.WebServices().DistribuicaoDFe().retDistDFeInt().docZip) {
    const std::string& xml = item.XML;
    if (xml.find("<nfeProc") != std::string::npos &&
        xml.find("Id=\"NFe" + chave + "\"") != std::string::npos &&
        Trim(ExtractTagContent(xml, "digVal", false, false, true)) == digVal &&
        Trim(ExtractTagContent(xml, "DigestValue", false, false, true)) == digVal) {
      return xml;
    }
  }
  return {};
}

// The document's text is its processed document: the signed document with its protocol.
bool ComProtocolo(const NotaFiscal& nota) {
  return !nota.NFe().procNFe.nProt.empty() &&
         nota.XMLOriginal().find("<nfeProc") != std::string::npos;
}

// The authorised document of the key, the one whose signature names the digest: the row's own
// XML and the program's copies first (the NF-e folder, by the row's date or the key's month, the
// log folder), then the national distribution. Loaded alone into the list, named for its copy in
// the log folder; false, with the list empty, when none was found.
bool CarregaAutorizado(TContextoEnvio& c, const db::Query& nf, const std::string& chave,
                       const std::string& digVal) {
  TOrvNFe& nfe = Componente(c);
  TNotasFiscais& notas = nfe.NotasFiscais();
  const std::string salvo = ArquivoXMLSalvo(nfe.Configuracoes().Arquivos().PathSalvar(), chave);
  if (CarregaDocumentoComDigest(c.danfe, nf, chave, digVal)) return true;
  const auto confere = [&] {
    std::string erros;
    return notas.Count() == 1 && notas.Items(0).NumID() == chave &&
           notas.Items(0).NFe().signature.DigestValue == digVal && notas.VerificarAssinatura(erros);
  };
  notas.Clear();
  const std::string distribuida = AutorizadaPorDistribuicao(c, chave, digVal);
  if (!distribuida.empty() && notas.LoadFromString(distribuida) && confere()) {
    notas.Items(0).SetNomeArq(salvo);
    return true;
  }
  notas.Clear();
  return false;
}

// The authority holds the key (authorised, cancelled or denied) and no document of this machine,
// nor the distribution, is the one it holds.
class AutorizadaSemDocumento : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The consultation of the loaded documents. When the authority holds the key with another digest
// than the loaded document's, its own document takes the loaded one's place (the program's own
// copies, else the distribution, its signature checked) and is consulted; without it
// AutorizadaSemDocumento is raised: no protocol is joined to a document it does not name.
// True when the authority's own document took the loaded one's place.
bool Consulta(TContextoEnvio& c, const db::Query& nf, const std::string& chave) {
  TOrvNFe& nfe = Componente(c);
  try {
    nfe.Consultar("", false);
    return false;
  } catch (const std::exception& e) {
    const TNFeConsulta& consulta = nfe.WebServices().Consulta();
    const std::string digVal = consulta.protNFe().digVal;
    TNotasFiscais& notas = nfe.NotasFiscais();
    if (!GuardaComProtocolo(consulta.cStat()) || digVal.empty() || notas.Count() == 0 ||
        SameTextAscii(notas.Items(0).NFe().signature.DigestValue, digVal)) {
      throw;
    }
    if (!CarregaAutorizado(c, nf, chave, digVal)) throw AutorizadaSemDocumento(e.what());
  }
  // A document found without its protocol is consulted again to be joined to it.
  if (!ComProtocolo(nfe.NotasFiscais().Items(0))) nfe.Consultar("", false);
  return true;
}

// What the authority says of a key asked about alone.
enum class TVistaDaChave { Detida, Desconhecida, SemResposta };

// Without an answer about the key, `semResposta` says what this consultation got instead: its
// failure in words, or the status that judged nothing.
TVistaDaChave ConsultaSoAChave(TContextoEnvio& c, int id, const std::string& chave,
                               std::string& semResposta) {
  TOrvNFe& nfe = Componente(c);
  TNFeConsulta& consulta = nfe.WebServices().Consulta();
  try {
    nfe.Consultar(chave, false);
  } catch (const std::exception& e) {
    semResposta = FalhaEmPalavras(c, id, consulta.CodigoHTTP(), e.what());
    return TVistaDaChave::SemResposta;
  }
  const int cStat = consulta.cStat();
  if (cStat == kNaoConsta) return TVistaDaChave::Desconhecida;
  if (Contem(kRespostasAssentadas, cStat)) return TVistaDaChave::Detida;
  semResposta = std::to_string(cStat) + " - " + consulta.XMotivo();
  return TVistaDaChave::SemResposta;
}

// "NF-e 1500" or "NFC-e 1500": the row's model and number (its id when it has none).
std::string NomeDaNota(const db::Query& nf) {
  const std::string chave = Campo(nf, "CHAVENFE");
  std::string numero = chave.empty() ? Campo(nf, "DOCUMENTO") : NumeroDaChave(chave);
  if (numero.empty()) numero = "da nota " + Campo(nf, "CODIGO");
  return (ModeloDaLinha(nf) == 55 ? "NF-e " : "NFC-e ") + numero;
}

// A row without the key asked about was never sent: there is nothing to ask.
std::string SemChave(const db::Query& nf) {
  return NomeDaNota(nf) +
         " ainda não foi enviada à SEFAZ (não tem chave de acesso): não há o que "
         "consultar";
}

// The number the authority holds under the key, recorded without its document (which is on no
// copy of this machine): the status, key and protocol the ERP sees, and the reason, which the
// memo and the event log say too. The document the row held is not the one authorised: kept
// aside in the log folder, it leaves the row, which holds the authorised document or none.
// Returns that reason.
std::string RegistraSemDocumento(TContextoEnvio& c, int id, const std::string& chave) {
  const TNFeConsulta& consulta = Componente(c).WebServices().Consulta();
  const int cStat = consulta.cStat();
  const std::string numero = NumeroDaChave(chave);
  std::string motivo = "Nota " + numero + " com situação na SEFAZ sob a chave " + chave + ": " +
                       std::to_string(cStat) + " - " + consulta.XMotivo() + " (protocolo " +
                       consulta.Protocolo() + "); o documento autorizado não está neste computador";
  const std::string guardado =
      GuardaDocumentoAlheio(c.danfe, AbreLinha(c.danfe, id).FieldByName("XML").AsString(), chave);
  GravaNF(c, ComandoDoDesfecho(id, {.status = Contem(kRespostasInutilizada, cStat) ? 102 : cStat,
                                    .protocolo = consulta.Protocolo(),
                                    .hora = consulta.DhRecbto(),
                                    .motivo = motivo,
                                    .semXml = true,
                                    .chave = chave}));
  if (!guardado.empty()) motivo += "; o documento que a nota tinha foi guardado em " + guardado;
  EventLog(c.danfe.dmConnection.ProgramFolder())
      .Write("Consulta", "Nota " + numero + " sem o documento autorizado", motivo);
  return motivo;
}

void ConsultaInterna(PedidoEnvio& p, int id, bool pelaChaveOriginal, std::string& mensagem) {
  TContextoEnvio& c = p.c;
  TOrvNFe& nfe = Componente(c);
  // What the consultation service holds is this consultation's: nothing of the last one's answer.
  nfe.WebServices().Consulta().Clear();
  PassoCSC(c, id);
  RecuperaChave(p, id);

  db::Query* nf = &AbreLinha(c.danfe, id);
  if (nf->Eof()) throw FalhaRecuperacao(NotaNaoEncontrada(id));
  // The XML the row holds, unless a rebuild below replaces it.
  std::optional<std::string> armazenado = nf->FieldByName("XML").AsString();
  const std::string chave = Campo(*nf, pelaChaveOriginal ? "CHAVEORIGINAL" : "CHAVENFE");
  if (chave.empty()) throw FalhaRecuperacao(SemChave(*nf));
  // A document issued before and not settled wins over the ERP's data; whether these still make
  // it is said once the authority authorises it.
  const std::optional<std::string> emitido =
      !pelaChaveOriginal && EmitidoPendente(*nf, chave) ? armazenado : std::nullopt;
  // Nothing of the row left this program: its document was only built.
  const bool soConstruida =
      !StatusFinal(StatusDaLinha(*nf)) && !DocumentoEmitido(armazenado.value_or(""), chave);
  const std::string nome = NomeDaNota(*nf);
  bool carregado = false;
  // The row's document, from the row itself or this workstation's first whole copy; the copies
  // written back are said.
  std::string copias;
  if (const std::optional<DocumentoLido> lido = CarregaDocumentoDaLinha(c.danfe, *nf, chave)) {
    copias = lido->aviso;
  } else {
    if (StatusFinal(StatusDaLinha(*nf))) return;
    // A number the authority holds is never built again: its key is asked about alone first,
    // and only a key it does not know is built and sent again.
    std::string semResposta;
    switch (ConsultaSoAChave(c, id, chave, semResposta)) {
      case TVistaDaChave::Detida:
        carregado = CarregaAutorizado(c, *nf, chave, nfe.WebServices().Consulta().protNFe().digVal);
        if (!carregado) {
          mensagem = kErroConsultar + RegistraSemDocumento(c, id, chave);
          return;
        }
        break;
      case TVistaDaChave::SemResposta:
        throw FalhaRecuperacao("Documento da chave " + chave +
                               " não encontrado neste computador, e a SEFAZ não disse se o "
                               "tem: " +
                               semResposta);
      case TVistaDaChave::Desconhecida: {
        // Rebuilt and re-sent once per request: a rebuild that fails again ends here.
        if (p.reconstruiu) throw FalhaRecuperacao(SemDocumento(chave));
        p.reconstruiu = true;
        armazenado.reset();
        GravaNF(c, AtualizaLinha(id, {{"STATUS", Texto("0")},
                                      {"CHAVENFE", Texto("")},
                                      {"WEB_TRANSMITIDO", Inteiro(0)}}));
        Reconstroi(c, id);
        std::string descartada;
        ReenviaXMLNFe(p, id, descartada);
        // Without it the consultation reports a list without documents.
        nf = &AbreLinha(c.danfe, id);
        if (!nf->Eof()) CarregaDocumentoDaLinha(c.danfe, *nf, chave);
        break;
      }
    }
  }

  TNotasFiscais& notas = nfe.NotasFiscais();

  // The row's XML before: the data the ERP gave, when the authority's own document replaces it.
  const std::optional<std::string> antes = armazenado;
  try {
    // The authority's document found with its protocol needs no second question.
    if (!carregado || !ComProtocolo(notas.Items(0)))
      carregado = Consulta(c, *nf, chave) || carregado;
    // Consulted again only after a transmission: otherwise the answer cannot have changed.
    if (nfe.WebServices().Consulta().cStat() == kNaoConsta &&
        EnviaContingencia(c, id, armazenado)) {
      Consulta(c, *nf, chave);
    }
  } catch (const AutorizadaSemDocumento& e) {
    mensagem = kErroConsultar + RegistraSemDocumento(c, id, chave) + " (" + e.what() + ")";
    return;
  }
  if (carregado && antes && !antes->empty() && !MesmosDados(*antes, XMLConsultado(c))) {
    p.dadosDiferem = true;
  }
  const TNFeConsulta& consulta = nfe.WebServices().Consulta();
  const int cStat = consulta.cStat();
  if (!pelaChaveOriginal && cStat == kNaoConsta) p.naoConsta = true;
  if (pelaChaveOriginal && !StatusFinal(cStat)) {
    std::string descartada;
    ConsultaNFe(p, id, false, descartada);
  }
  if (!Contem(kRespostasDoDocumento, cStat)) {
    mensagem = kErroConsultar + std::to_string(cStat) + " - " + consulta.XMotivo();
    return;
  }

  const TDateTime emissao = notas.Count() > 0 ? notas.Items(0).NFe().Ide.dEmi : TDateTime{0};
  const int status = Contem(kRespostasInutilizada, cStat) ? 102 : cStat;
  const std::string resposta = RespostaEmPalavras(cStat, consulta.XMotivo(), consulta.Protocolo());
  // A key the authority does not know, about to be sent, is not recorded: the send's outcome is,
  // and until then the row keeps the last status the authority gave.
  if (!(p.enviaEmSeguida && cStat == kNaoConsta) &&
      !GravaOuRetem(p, cStat, resposta, "o resultado da consulta (" + resposta + ") será gravado",
                    false, [&] {
                      return GravaNF(c, ComandoDoDesfecho(id, {.status = status,
                                                               .protocolo = consulta.Protocolo(),
                                                               .hora = consulta.DhRecbto(),
                                                               .motivo = consulta.XMotivo(),
                                                               .xml = XMLConsultado(c),
                                                               .naLinha = armazenado,
                                                               .chave = chave,
                                                               .dataEmissao = emissao}));
                    })) {
    mensagem.clear();
    AvisaNotaExcluida(c, id, cStat, chave, resposta, mensagem);
    return;
  }

  if (RecuperaChave(p, id)) {
    std::string descartada;
    ConsultaNFe(p, id, false, descartada);
  }
  // A settled document joined to its protocol is a record in the NF-e folder; any other stays a
  // copy in the log folder, beside the builder's.
  for (int i = 0; i < notas.Count(); ++i) {
    NotaFiscal& nota = notas.Items(i);
    if (Contem(kRespostasAssentadas, cStat) && ComProtocolo(nota)) {
      nota.GravarXML();
    } else {
      nota.GravarXML({}, PastaXMLSalvo(nfe.Configuracoes().Arquivos().PathSalvar(), nota.NumID()),
                     TGravacao::Copia);
    }
  }
  mensagem = copias;
  // The authority does not know a document never sent: that is what became of the invoice.
  if (cStat == kNaoConsta && soConstruida && !p.reconstruiu && !p.enviaEmSeguida) {
    mensagem += (mensagem.empty() ? "" : "\n") + nome + " ainda não enviada à SEFAZ: " + resposta +
                " (chave " + chave + ")";
  }
  if (TOrvNFe::CstatProcessado(cStat) &&
      (p.dadosDiferem || (emitido && DadosDiferem(c, id, *emitido)))) {
    AvisaDadosDiferentes(c, id, mensagem);
  }
  GeraDANFE(c, id, mensagem);
}

// The cancellation event of the loaded document: lot 1, one event.
void PreparaEvento(TContextoEnvio& c, const std::string& motivo, const std::string& protocolo) {
  TEventoNFe& evento = Componente(c).EventoNFe();
  evento.Evento().Clear();
  evento.idLote = 1;
  TInfEvento& info = evento.Evento().Add().InfEvento;
  info.versaoEvento = "4.00";
  // The wall time of the company's state, whose offset the event is written with.
  info.dhEvento = AgoraNoEstado(c);
  info.tpEvento = TpcnTpEvento::teCancelamento;
  info.detEvento.xJust = motivo;
  if (!protocolo.empty()) info.detEvento.nProt = protocolo;
}

// The event's own answer: accepted (135, 155) or raised with its reason.
const TRetInfEvento& RespostaDoEvento(TContextoEnvio& c) {
  TEventoNFe& evento = Componente(c).EventoNFe();
  if (evento.Evento().Count() == 0) throw std::runtime_error("Evento sem resposta");
  const TRetInfEvento& resposta = evento.Evento().Items(0).RetInfEvento;
  if (resposta.cStat != kEventoRegistrado && resposta.cStat != kEventoRegistradoForaDePrazo) {
    throw std::runtime_error(resposta.cStat == 0
                                 ? Componente(c).WebServices().EnvEvento().xMotivo()
                                 : std::to_string(resposta.cStat) + " - " + resposta.xMotivo);
  }
  return resposta;
}

// After a cancellation sent and not recorded: whether the authority may hold it (no reply, an
// accepted event whose recording failed, or a reply saying it already holds it).
bool CancelamentoTalvezRegistrado(TContextoEnvio& c) {
  TEventoNFe& evento = Componente(c).EventoNFe();
  if (evento.Evento().Count() == 0) return true;
  const int cStat = evento.Evento().Items(0).RetInfEvento.cStat;
  return cStat == 0 || cStat == kEventoRegistrado || cStat == kEventoRegistradoForaDePrazo ||
         Contem(kCancelamentoJaRegistrado, cStat);
}

// Why a row that is not authorised is not cancelled, by what became of it: cancelled, its number
// voided, denied, issued and not yet authorised (offline, or sent and not settled: owed to the
// authority first), or never sent.
std::string SemAutorizacao(const db::Query& nf, int status) {
  if (TOrvNFe::CstatCancelada(status)) return kJaCancelado;
  const std::string nome = NomeDaNota(nf);
  if (Contem(kRespostasInutilizada, status) || status == kInutilizada)
    return nome + ": número inutilizado, não há o que cancelar";
  if (Contem(kDenegadas, status))
    return nome + " denegada pela SEFAZ (" + std::to_string(status) + "): não há o que cancelar";
  const std::string chave = Campo(nf, "CHAVENFE");
  if (!EmitidoPendente(nf, chave))
    return nome + " ainda não foi enviada à SEFAZ: não há o que cancelar";
  return nome + (ImpressoPendente(nf, chave) ? " emitida em contingência" : std::string()) +
         " ainda não autorizada pela SEFAZ: envie-a antes de cancelar (chave " + chave + ")";
}

// The row stands cancelled now.
bool CanceladaNaLinha(TContextoEnvio& c, int id) {
  const db::Query& nf = AbreLinha(c.danfe, id);
  return !nf.Eof() && TOrvNFe::CstatCancelada(StatusDaLinha(nf));
}

void PerguntaDuplicatas(TContextoEnvio& c, int id) {
  db::Query& busca = c.danfe.dmConnection.fdqBusca;
  busca.Close();
  busca.SetSql(kSqlDuplicatas);
  busca.ParamByName("IDNF").SetInteger(id);
  busca.Open();
  const std::int64_t idNFCartao = busca.Eof() ? 0 : busca.FieldByName("IDNFCARTAO").AsInteger();
  busca.Close();
  if (idNFCartao <= 0) return;
  const int resposta = c.danfe.dmConnection.Mensagens().ExibeMensagem(
      eMSG::MSG_CONF, kPerguntaDuplicatas, {}, {}, {}, 0, "999", false);
  if (resposta == kMsgSim) ExcluiDuplicatasCartao(c, static_cast<int>(idNFCartao));
}

bool EmiteEmailCancelamento(TContextoEnvio& c) {
  db::Query& config = c.gera.fdqConfig;
  return config.Active() && !config.Eof() && config.FieldByName("NFE_ENVIAEMAIL").AsInteger() == 1;
}

// A cancellation done, recorded or found by consultation: nothing to say but the e-mail, when the
// company sends one.
void CancelamentoFeito(TContextoEnvio& c, int id, std::string& mensagem) {
  mensagem.clear();
  if (EmiteEmailCancelamento(c)) EnviaEmailDaNota(c.danfe, id, mensagem);
}

}  // namespace

void ConsultaNFe(PedidoEnvio& p, int id, bool pelaChaveOriginal, std::string& mensagem) {
  try {
    ConsultaInterna(p, id, pelaChaveOriginal, mensagem);
  } catch (const LinhaEmUso&) {
    throw;  // the request waits for the row
  } catch (const FalhaRecuperacao& e) {
    mensagem = kErroConsultar + std::string(e.what());
    MostraErro(p.c, std::string(kNaoConsultou), e.what());
  } catch (const std::exception& e) {
    if (dynamic_cast<const db::DbError*>(&e)) p.consultaNaoGravada = true;
    if (ContingenciaAutomatica(p.c)) return;
    const std::string erro =
        FalhaEmPalavras(p.c, id, Componente(p.c).WebServices().Consulta().CodigoHTTP(), e.what());
    mensagem = kErroConsultar + erro;
    MostraErro(p.c, std::string(kNaoConsultou), erro);
  }
}

void ConsultaNFe(TContextoEnvio& contexto, int id, bool pelaChaveOriginal, std::string& mensagem) {
  PedidoEnvio pedido{contexto};
  ConsultaNFe(pedido, id, pelaChaveOriginal, mensagem);
}

void CancelaNFe(PedidoEnvio& p, int id, const std::string& motivo, const std::string& protocolo,
                std::string& mensagem) {
  TContextoEnvio& c = p.c;
  TOrvNFe& nfe = Componente(c);
  // A cancellation registered before and not recorded: what the authority holds comes first.
  if (p.consultaAntes) {
    std::string descartada;
    ConsultaNFe(p, id, false, descartada);
    if (CanceladaNaLinha(c, id)) {
      CancelamentoFeito(c, id, mensagem);
      return;
    }
  }
  bool eventoEnviado = false;
  try {
    PassoCSC(c, id);
    db::Query& nf = AbreLinha(c.danfe, id);
    if (nf.Eof()) throw std::runtime_error(NotaNaoEncontrada(id));
    {
      if (Utf8Length(motivo) < kMotivoMinimo) throw std::runtime_error(kMotivoCurto);
      const int status = StatusDaLinha(nf);
      if (status != 100 && status != 150) throw std::runtime_error(SemAutorizacao(nf, status));

      // The authorised document, wherever the row's first whole copy is.
      const std::string chave = Campo(nf, "CHAVENFE");
      ExigeDocumentoDaLinha(c.danfe, nf, chave);
      // Nothing is signed with a certificate that cannot sign: the request waits for it.
      if (const std::string causa = CertificadoInutilizavel(
              nfe, c.gera.clock, nfe.NotasFiscais().Items(0).NFe().Emit.CNPJCPF);
          !causa.empty()) {
        p.falhaLocal = true;
        throw std::runtime_error(causa);
      }
      // The event is filed under the row's model, not under the last document built.
      nfe.Configuracoes().Geral().SetModeloDF(ModeloDaLinha(nf) == 55 ? TpcnModeloDF::moNFe
                                                                      : TpcnModeloDF::moNFCe);
      PreparaEvento(c, motivo, protocolo);
      // What the services hold is this cancellation's.
      nfe.WebServices().EnvEvento().Clear();
      nfe.WebServices().Consulta().Clear();
      eventoEnviado = true;
      nfe.EnviarEvento(1);
      const TRetInfEvento& resposta = RespostaDoEvento(c);
      const int cStat = resposta.cStat;
      const std::string registro = RespostaEmPalavras(cStat, resposta.xMotivo, resposta.nProt);
      if (!GravaOuRetem(p, cStat, "cancelamento registrado, " + registro,
                        "o cancelamento registrado pela SEFAZ (" + registro + ") será gravado",
                        true, [&] {
                          return GravaNF(c, ComandoDoDesfecho(id, {.status = cStat,
                                                                   .hora = c.gera.clock.Now(),
                                                                   .motivo = resposta.xMotivo,
                                                                   .xml = XMLConsultado(c),
                                                                   .cancelamento = 0}));
                        })) {
        mensagem.clear();
        AvisaNotaExcluida(c, id, cStat, chave, "cancelamento registrado, " + registro, mensagem);
        return;
      }
      PerguntaDuplicatas(c, id);
      CancelamentoFeito(c, id, mensagem);
    }
  } catch (const LinhaEmUso&) {
    throw;  // what the authority registered waits for the row, and the request with it
  } catch (const std::exception& e) {
    const std::string erro =
        eventoEnviado
            ? FalhaEmPalavras(
                  c, id,
                  CodigoHTTP({&nfe.WebServices().EnvEvento(), &nfe.WebServices().Consulta()}),
                  e.what())
            : std::string(e.what());
    // A cancellation the authority may hold is not left unrecorded: the row takes its view, and
    // one it holds (its reply lost, or a duplicate refused) is done.
    if (eventoEnviado && CancelamentoTalvezRegistrado(c)) {
      std::string descartada;
      ConsultaNFe(p, id, false, descartada);
      if (CanceladaNaLinha(c, id)) {
        CancelamentoFeito(c, id, mensagem);
        return;
      }
    }
    mensagem = kErroCancelar + erro;
    MostraErro(c, std::string(kNaoCancelou), erro);
    return;
  }
  std::string descartada;
  ConsultaNFe(p, id, false, descartada);
}

void CancelaNFe(TContextoEnvio& contexto, int id, const std::string& motivo,
                const std::string& protocolo, std::string& mensagem) {
  PedidoEnvio pedido{contexto};
  CancelaNFe(pedido, id, motivo, protocolo, mensagem);
}

bool ExcluiDuplicatasCartao(TContextoEnvio& c, int idNF) {
  try {
    db::Transaction& transacao = c.gera.FDTransaction1;
    db::Query& q = c.gera.cdsBusca;
    q.Close();
    q.SetSql(kSqlExcluiDuplicatas);
    q.ParamByName("IDNF").SetInteger(idNF);
    q.Execute();
    transacao.Commit();
    Confirma(c);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orv
