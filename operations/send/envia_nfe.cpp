#include "operations/send/envia_nfe.h"

#include <algorithm>
#include <array>
#include <optional>

#include "data/routines/document_checks.h"
#include "data/routines/event_log.h"
#include "data/routines/sql_lines.h"
#include "data/routines/text_routines.h"
#include "dfe/text/unicode.h"
#include "dfe/time/time_zone.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/web_service.h"
#include "nfe/services/web_services.h"
#include "operations/component/certificado.h"
#include "operations/invoice_row/documento_da_linha.h"
#include "operations/invoice_row/documento_emitido.h"
#include "operations/invoice_row/xml_salvo.h"
#include "operations/send/destino.h"
#include "operations/send/envia_nfe_passos.h"
#include "platform/parada.h"
#include "platform/path_case.h"

namespace orv {

namespace {

// Rejections that name the key the authority holds for the same number, with and without a blank
// before the bracket; the authorities write "diferenca" with and without its cedilla.
constexpr std::string_view kSqlChaveDiferente[] = {
    "SELECT * FROM NF WHERE ((NF.XEVENTOMANIFESTO LIKE '%diferenca na Chave de Acesso[%') or ",
    "(NF.XEVENTOMANIFESTO LIKE '%diferenca na Chave de Acesso [%') or (NF.XEVENTOMANIFESTO LIKE "
    "'%Chave de Acesso difere da existente em BD[%') or",
    "(NF.XEVENTOMANIFESTO LIKE '%Chave de Acesso difere da existente em BD [%') or",
    "(NF.XEVENTOMANIFESTO LIKE '%diferença na Chave de Acesso[%') or",
    "(NF.XEVENTOMANIFESTO LIKE '%diferença na Chave de Acesso [%'))  AND NF.CODIGO = :PARAM",
};

// "Duplicidade de NF-e": the authority already holds this very key.
constexpr int kDuplicidade = 204;
// The authority holds this very key denied.
constexpr int kDenegadaNaBase = 205;
// An asynchronous lot the authority received: its documents are in its hands.
constexpr int kLoteRecebido = 103;
constexpr int kEmissaoOffLine = 8;
constexpr std::string_view kNaoEnviou = "Não foi possível enviar a XML";

TOrvNFe& Componente(TContextoEnvio& c) {
  return c.danfe.dmDataSets.NFE;
}

// A column of the row of the id, read on the general query.
std::string ColunaDaLinha(TContextoEnvio& c, int id, std::string_view nome) {
  return Trim(
      ColunasDaLinha(c.danfe.dmConnection.fdqBusca, id, std::array<std::string_view, 1>{nome})[0]);
}

// The status, protocol and reason the last reply gave the document: its own protocol when the
// reply carried one (either mode), else the reply of the last service called.
struct RespostaEnvio {
  int cStat = 0;
  std::string nProt;
  std::string xMotivo;
};

RespostaEnvio RespostaAutorizacao(TOrvNFe& nfe) {
  TNotasFiscais& notas = nfe.NotasFiscais();
  if (notas.Count() > 0 && notas.Items(0).NFe().procNFe.cStat > 0) {
    const TProcNFe& proc = notas.Items(0).NFe().procNFe;
    return {proc.cStat, proc.nProt, proc.xMotivo};
  }
  TNFeRetRecepcao& retorno = nfe.WebServices().Retorno();
  if (retorno.cStat() > 0) return {retorno.cStat(), retorno.Protocolo(), retorno.xMotivo()};
  TNFeRecepcao& envio = nfe.WebServices().Enviar();
  return {envio.cStat(), envio.Protocolo(), envio.xMotivo()};
}

// The signed XML of the list's first document; the row's stored XML without documents.
std::string XMLDaNota(TContextoEnvio& c, const std::string& armazenado) {
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  if (notas.Count() == 0) return armazenado;
  try {
    return notas.Items(0).XMLAssinado();
  } catch (const std::exception&) {
    return notas.Items(0).XMLOriginal();
  }
}

// The send's outcome with the signed XML (kept as it is when the row holds that very text); false
// when the row is gone.
bool GravaResultado(TContextoEnvio& c, int id, const RespostaEnvio& r,
                    const std::string& armazenado) {
  return GravaNF(c, ComandoDoDesfecho(id, {.status = r.cStat,
                                           .protocolo = r.nProt,
                                           .hora = c.gera.clock.Now(),
                                           .motivo = r.xMotivo,
                                           .xml = XMLDaNota(c, armazenado),
                                           .naLinha = armazenado}));
}

// The authority's answer to the send as the messages quote it.
std::string EmPalavras(const RespostaEnvio& r) {
  return RespostaEmPalavras(r.cStat, r.xMotivo, r.nProt);
}

// What waits for a held row after an exchange: its outcome.
std::string ResultadoPendente(const std::string& resultado) {
  return "o resultado do envio (" + resultado + ") será gravado";
}

// A failed send: 999 with its reason, no protocol, the row's XML as it is.
void GravaFalha(TContextoEnvio& c, int id, const std::string& erro) {
  GravaNF(c, ComandoDoDesfecho(
                 id, {.status = 999, .protocolo = "", .hora = c.gera.clock.Now(), .motivo = erro}));
}

// The failure of a send in words: the status of the exchange's last call (the receipt's, after
// the lot's), when the send reached the exchange.
std::string FalhaDoEnvioEmPalavras(TContextoEnvio& c, int id, TEtapaEnvio etapa,
                                   const std::string& erro) {
  if (etapa != TEtapaEnvio::Troca) return erro;
  TWebServices& servicos = Componente(c).WebServices();
  return FalhaEmPalavras(c, id, CodigoHTTP({&servicos.Retorno(), &servicos.Enviar()}), erro);
}

// Said when an NFC-e goes to offline contingency.
std::string AvisoDeContingencia(int id) {
  return "Nota " + std::to_string(id) +
         " (NFC-e) passou para contingência offline: emitida sem a autorização da SEFAZ, será "
         "transmitida quando a SEFAZ responder.";
}

void Configura(TContextoEnvio& c, const std::string& modelo) {
  try {
    if (c.gera.ConfiguraNFe) c.gera.ConfiguraNFe(modelo);
  } catch (const std::exception&) {
    // A failed configuration does not stop the send; the transmission reports what is missing.
  }
}

// The status, protocol and reason the row records after a send: the document's own protocol
// when the reply gave it one, else the lot's status.
RespostaEnvio RespostaDoEnvio(TOrvNFe& nfe, const std::optional<TJulgamento>& julgamento) {
  if (julgamento) return {julgamento->cStat, julgamento->nProt, julgamento->xMotivo};
  RespostaEnvio lote = RespostaAutorizacao(nfe);
  // A protocol that is not the document's (another digest) joins nothing.
  lote.nProt.clear();
  return lote;
}

std::string PathSalvar(TContextoEnvio& c) {
  return Componente(c).Configuracoes().Arquivos().PathSalvar();
}

// The key of the list's document; empty without one.
std::string ChaveDaLista(TContextoEnvio& c) {
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  return notas.Count() > 0 ? notas.Items(0).NumID() : std::string();
}

// The document kept on this workstation: a processed document (joined to its protocol) as a
// record in the NF-e folder, any other as a copy in the log folder. False when it could not be.
bool GuardaDocumento(TContextoEnvio& c, NotaFiscal& nota) {
  if (nota.XMLOriginal().find("<nfeProc") != std::string::npos) return nota.GravarXML();
  return nota.GravarXML({}, PastaXMLSalvo(PathSalvar(c), nota.NumID()), TGravacao::Copia);
}

// The document before this send: built, issued by an earlier send (which the authority may hold,
// unless this request's consultation found its key unknown), or issued offline and printed.
TEmissao EmissaoAntes(const db::Query& nf, bool naoConsta) {
  const std::string chave = Campo(nf, "CHAVENFE");
  if (ImpressoPendente(nf, chave)) {
    return naoConsta ? TEmissao::ImpressoDesconhecido : TEmissao::Impresso;
  }
  if (!EmitidoPendente(nf, chave)) return TEmissao::Construido;
  return naoConsta ? TEmissao::Construido : TEmissao::Emitido;
}

// The processed XML and the PDF after a recorded send.
void SalvaProcessada(TContextoEnvio& c, int id, std::string& mensagem) {
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  if (notas.Count() > 0) notas.Items(0).GravarXML();
  mensagem.clear();
  GeraDANFE(c, id, mensagem);
}

bool EmiteEmailFinal(TContextoEnvio& c) {
  db::Query& emissor = c.danfe.dmDataSets.fdqConfigEmissor;
  if (!emissor.Active()) ReopenWith(emissor, c.danfe.dmConnection.Empresa);
  return !emissor.Eof() && emissor.FieldByName("NFE_ENVIAEMAIL").AsInteger() == 1;
}

// An NFC-e emitted (DATAEMISSAO + HORA, the state's wall time) more than a day before `agora`.
bool Envelhecida(const db::Query& nf, TDateTime agora) {
  if (Campo(nf, "MODELO") != "65") return false;
  const db::Field data = nf.FieldByName("DATAEMISSAO");
  if (data.IsNull()) return false;
  const double emissao =
      static_cast<double>(static_cast<std::int64_t>(data.AsDateTime())) +
      (nf.FieldByName("HORA").IsNull() ? 0.0 : nf.FieldByName("HORA").AsDateTime());
  return emissao < agora - 1.0;
}

// The reason the row keeps, its text after the build's prefix.
std::string SemPrefixoDaGeracao(const std::string& falha) {
  constexpr std::string_view kPrefixo = "Erro ao Gerar XML: ";
  return falha.starts_with(kPrefixo) ? falha.substr(kPrefixo.size()) : falha;
}

// The row's printed document stays as it is: its reason (status 999 already) says why after the
// send's, and the memo and the event log say it with what the operator can do.
void MantemImpresso(TContextoEnvio& c, int id, const std::string& porque, const std::string& fazer,
                    std::string& mensagem) {
  const std::string chave = AcrescentaAoMotivo(c, id, "; documento impresso mantido: " + porque);
  const std::string linha = "Documento emitido em contingência da chave " + chave +
                            " mantido como impresso: " + porque + ". " + fazer;
  mensagem += "\n" + linha;
  EventLog(c.danfe.dmConnection.ProgramFolder())
      .Write("Contingência", "Nota " + std::to_string(id) + " em contingência", linha);
}

// A document issued offline and printed that the authority does not hold and that cannot be
// authorised as it is: built again from the row's data under its number, key and emission moment,
// when these change nothing the consumer's copy holds but the elements `alteraveis`, and printed
// again; otherwise kept as printed. Either is said.
void CorrigeEmitido(TContextoEnvio& c, int id, const std::vector<std::string>& alteraveis,
                    std::string& mensagem) {
  Confirma(c);
  const std::string chave = ColunaDaLinha(c, id, "CHAVENFE");
  std::string falha;
  const TResultadoGeraXML gerado =
      GeraXMLNFe(c.gera, id, falha, TReconstrucao::CorrigeEmitido, alteraveis);
  ExigeLinhaLivre(c, id, gerado);
  if (gerado != TResultadoGeraXML::Gerado) {
    MantemImpresso(c, id, "não corrigido, " + SemPrefixoDaGeracao(falha),
                   "Deixe a nota no ERP com os itens, quantidades, valores, impostos, partes e "
                   "datas do documento impresso, corrigindo só o que a SEFAZ recusou, e solicite "
                   "o envio de novo; se a recusa pede outra mudança, inutilize o número e emita "
                   "nova NFC-e.",
                   mensagem);
    return;
  }
  // The consumer's copy shows the printed document's digest in its QR code, which the mended
  // one no longer has.
  const std::string linha =
      "Documento emitido em contingência da chave " + chave +
      " refeito com os dados atuais da nota, sob a mesma chave e a mesma data de emissão; o QR "
      "Code do documento já impresso não corresponde mais ao documento autorizado: imprima-o "
      "novamente.";
  ImprimeEmitidoOffLine(c, id);
  mensagem += "\n" + linha;
  EventLog(c.danfe.dmConnection.ProgramFolder())
      .Write("Contingência", "Nota " + std::to_string(id) + " em contingência", linha);
}

// What the fate decided of the row's document; `recusa` is what refused it (its status, 0 for a
// local check, and its text), which names what a mending may change.
void Aplica(TContextoEnvio& c, int id, const std::string& modelo, TDestino destino,
            const TJulgamento& recusa, std::string& mensagem) {
  switch (destino) {
    case TDestino::Mantem:
      return;
    case TDestino::Retem:
      MantemImpresso(c, id, "não passou na verificação local, e a SEFAZ não disse se já o tem",
                     "A próxima solicitação de envio consulta a SEFAZ antes de tudo: se ela o "
                     "autorizou, fica autorizado como impresso.",
                     mensagem);
      return;
    case TDestino::Reconstroi:
      if (ContingenciaEReconstroi(c, id, modelo, TReconstrucao::SubstituiEmitido))
        mensagem += "\n" + AvisoDeContingencia(id);
      return;
    case TDestino::Corrige:
      CorrigeEmitido(c, id, AlteraveisDaRecusa(recusa.cStat, recusa.xMotivo), mensagem);
      return;
  }
}

// After a send failed: a failure before anything left is recorded and never switches to
// contingency (a stop leaves the row untouched); a denial is kept with its protocol; an answer
// that the authority holds the key consults it; a rejection naming another key follows it;
// otherwise the failure is recorded and the fate table decides by the evidence.
void FalhaDoEnvio(PedidoEnvio& p, int id, const std::string& modelo, TEmissao emissao,
                  TEtapaEnvio etapa, const std::string& armazenado, const std::string& erro,
                  std::string& mensagem) {
  TContextoEnvio& c = p.c;
  TOrvNFe& nfe = Componente(c);
  mensagem = kErroEnviar + erro;
  // A stop before any byte of the body left (before the exchange, or in its connection and
  // handshake) judged nothing and failed nothing: the request stays for the next start, the
  // document as it was.
  if (nfe.SSL().Interrompido() &&
      (etapa != TEtapaEnvio::Troca || !nfe.WebServices().Enviar().PodeTerChegado())) {
    p.interrompido = true;
    return;
  }
  if (etapa != TEtapaEnvio::Troca) {
    GravaFalha(c, id, erro);
    TNotasFiscais& notas = nfe.NotasFiscais();
    const bool dados = etapa == TEtapaEnvio::Documento && notas.Count() > 0 &&
                       !notas.Items(0).ErroValidacao().empty();
    Aplica(c, id, modelo,
           Destino(emissao, dados ? TEvidencia::DadosRecusados : TEvidencia::FalhaLocal),
           {0, {}, dados ? notas.Items(0).ErroValidacaoCompleto() : std::string()}, mensagem);
    return;
  }
  TNotasFiscais& notas = nfe.NotasFiscais();
  const std::optional<TJulgamento> julgamento =
      notas.Count() > 0 ? ProtocoloDoDocumento(nfe, notas.Items(0)) : std::nullopt;
  const RespostaEnvio resposta = RespostaDoEnvio(nfe, julgamento);
  if (resposta.cStat == kDuplicidade || resposta.cStat == kDenegadaNaBase) {
    // Already authorised or denied (an earlier send whose reply was lost): its protocol comes by
    // consultation; the row is neither failed nor rebuilt. A denial stays a failed send.
    mensagem.clear();
    ConsultaNFe(p, id, false, mensagem);
    if (resposta.cStat == kDenegadaNaBase && mensagem.empty()) mensagem = kErroEnviar + erro;
    if (p.consultaNaoGravada) p.desfechoNaoGravado = true;
    return;
  }
  if (julgamento && StatusFinal(julgamento->cStat)) {
    if (!GravaResultado(c, id, resposta, armazenado))
      AvisaNotaExcluida(c, id, resposta.cStat, ChaveDaLista(c), EmPalavras(resposta), mensagem);
    return;
  }
  GravaFalha(c, id, erro);
  // The number is the authority's under another key: that key is consulted, never replaced.
  if (RecuperaChave(p, id)) {
    mensagem.clear();
    ConsultaNFe(p, id, false, mensagem);
    return;
  }
  Aplica(c, id, modelo, Destino(emissao, EvidenciaDaTroca(nfe, julgamento)),
         julgamento.value_or(TJulgamento{}), mensagem);
}

// The authorisation a send returned with, which must be the document's own protocol.
TJulgamento AutorizacaoDoDocumento(TOrvNFe& nfe) {
  TNotasFiscais& notas = nfe.NotasFiscais();
  std::optional<TJulgamento> julgamento;
  if (notas.Count() > 0) julgamento = ProtocoloDoDocumento(nfe, notas.Items(0));
  if (!julgamento || !TOrvNFe::CstatProcessado(julgamento->cStat)) {
    throw std::runtime_error("O protocolo da resposta não é do documento enviado" +
                             (notas.Count() > 0 ? " " + notas.Items(0).NumID() : std::string()));
  }
  return *julgamento;
}

// Records the outcome of a transmission; a refusal of the database marks the request as not
// done before it goes on, and a row another program holds says the outcome that waits for it.
// `status`: the authority's, which the request keeps with its document; 0 when it judged nothing.
template <class Grava>
void GravaDesfecho(PedidoEnvio& p, int status, const std::string& resultado, Grava grava) {
  try {
    if (status == 0) {
      GravaOuAguarda(ResultadoPendente(resultado), grava);
    } else {
      GravaOuRetem(p, status, resultado, ResultadoPendente(resultado), false, grava);
    }
  } catch (const db::DbError&) {
    p.desfechoNaoGravado = true;
    throw;
  }
}

// The list's document kept as issued before it leaves (see EnviaDocumento).
void RegistraEmitido(TContextoEnvio& c, int id, std::string& naLinha) {
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  // Without a document the send itself says so.
  if (notas.Count() == 0) return;
  NotaFiscal& nota = notas.Items(0);
  const std::string assinado = nota.XMLAssinado();
  const std::string chave = nota.NumID();
  if (assinado != naLinha) {
    GravaOuAguarda("nada foi enviado; o documento será enviado", [&] {
      return GravaNF(c, AtualizaLinha(id, {{"XML", Texto(assinado)}}), TConfirmacao::ComOEnvio);
    });
    naLinha = assinado;
  }
  // Nothing this request wrote waits on the exchange: the build and the consultation before it are
  // committed with the document that leaves.
  Confirma(c);
  // The row, committed above, is the record of what leaves; this copy is this workstation's,
  // read back only when it is whole and the row's (operations/invoice_row/documento_da_linha.h).
  Componente(c).GravarCaminho(JoinPath(PastaXMLSalvo(PathSalvar(c), chave), chave + "-nfe.xml"),
                              assinado, true, TGravacao::Copia);
}

}  // namespace

// ---- Shared steps ----

TDateTime AgoraNoEstado(TContextoEnvio& c) {
  const TWebServicesConf& ws = Componente(c).Configuracoes().WebServices();
  return NowForState(ws.UF(), ws.TimeZoneConf(), c.gera.clock);
}

std::string FalhaEmPalavras(TContextoEnvio& c, int id, int codigoHTTP, const std::string& erro) {
  std::string palavras = RespostaHTTPEmPalavras(codigoHTTP);
  if (palavras.empty()) return erro;
  EventLog(c.danfe.dmConnection.ProgramFolder())
      .Write("SEFAZ", "Nota " + std::to_string(id) + ": " + palavras, erro);
  return palavras;
}

int CodigoHTTP(std::initializer_list<const TDFeWebService*> chamadas) {
  for (const TDFeWebService* chamada : chamadas)
    if (chamada->CodigoHTTP() != 0) return chamada->CodigoHTTP();
  return 0;
}

bool NoComunicador(const TContextoEnvio& c) {
  return c.danfe.Modulo == kModuloComunicador;
}

void PassoCSC(TContextoEnvio& c, int id) {
  AplicaCSCDaNota(c.danfe.dmConnection.fdqBusca, id, Componente(c).Configuracoes().Geral());
}

bool GravaNF(TContextoEnvio& c, const ComandoNF& comando, TConfirmacao confirmacao) {
  const bool gravou = GravaLinha(c.gera.FDTransaction1, c.gera.cdsBusca, comando,
                                 c.danfe.dmConnection.fdqBusca) > 0;
  if (confirmacao == TConfirmacao::Imediata) Confirma(c);
  return gravou;
}

void ExigeLinhaLivre(TContextoEnvio& c, int id, TResultadoGeraXML resultado) {
  if (resultado == TResultadoGeraXML::EmUso)
    throw LinhaEmUso(NomeDaNota(c.danfe.dmConnection.fdqBusca, id), kGeracaoPendente);
}

DesfechoRetido RetemDesfecho(TContextoEnvio& c, int status, const std::string& resposta,
                             bool cancelamento) {
  DesfechoRetido retido{status, ChaveDaLista(c), resposta, {}, cancelamento};
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  if (notas.Count() > 0 && GuardaDocumento(c, notas.Items(0)))
    retido.arquivo = notas.Items(0).NomeArq();
  return retido;
}

void AvisaNotaExcluida(TContextoEnvio& c, int id, int status, const std::string& chave,
                       const std::string& resposta, std::string& mensagem) {
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  std::string linha = "ATENÇÃO: a nota " + NumeroDaChave(chave) + " (código " + std::to_string(id) +
                      ") foi excluída do banco de dados durante a operação, e a SEFAZ a tem sob "
                      "a chave " +
                      chave + ": " + resposta + ".";
  if (notas.Count() > 0 && notas.Items(0).NumID() == chave) {
    NotaFiscal& nota = notas.Items(0);
    if (GuardaDocumento(c, nota)) linha += " Documento guardado em " + nota.NomeArq() + ".";
    if (TOrvNFe::CstatProcessado(status)) {
      try {
        linha += " DANFE em " + GeraDANFEDoDocumento(c.danfe, nota) + ".";
      } catch (const std::exception& e) {
        linha += " DANFE não gerado: " + std::string(e.what()) + ".";
      }
    }
  }
  linha += " Restaure a nota no ERP com esta chave e este protocolo, ou cancele o documento.";
  mensagem += (mensagem.empty() ? "" : "\n") + linha;
  EventLog(c.danfe.dmConnection.ProgramFolder())
      .Write("Envio", "Nota " + std::to_string(id) + " excluída durante a operação", linha);
}

std::string AcrescentaAoMotivo(TContextoEnvio& c, int id, const std::string& acrescimo) {
  const auto [chave, motivo] =
      ColunasDaLinha(c.danfe.dmConnection.fdqBusca, id,
                     std::array<std::string_view, 2>{"CHAVENFE", "XEVENTOMANIFESTO"});
  GravaNF(c,
          AtualizaLinha(id, {{"XEVENTOMANIFESTO", Texto(FinalDoTexto(Trim(motivo) + acrescimo))}}));
  return Trim(chave);
}

void Confirma(TContextoEnvio& c) {
  db::Transaction& transacao = c.gera.FDTransaction1;
  // Reads alone leave nothing to make durable: the work goes on in the same transaction.
  if (transacao.Active() && transacao.Wrote()) transacao.CommitAndRestart();
}

std::string ChaveDoMotivo(const std::string& motivo) {
  std::string candidata = SoNumeros(motivo);
  if (candidata.size() != 44) {
    candidata.clear();
    std::size_t inicio = motivo.find("chNFe:");
    if (inicio != std::string::npos) {
      inicio += 6;
      while (inicio < motivo.size() && motivo[inicio] == ' ') ++inicio;
    } else if ((inicio = motivo.find('[')) != std::string::npos) {
      ++inicio;
    }
    if (inicio != std::string::npos) candidata = motivo.substr(inicio, 44);
  }
  return ChaveAcessoValida(candidata) ? candidata : std::string();
}

bool RecuperaChave(PedidoEnvio& p, int id) {
  if (p.chaveRecuperada) return false;
  TContextoEnvio& c = p.c;
  db::Query& busca = c.danfe.dmConnection.fdqBusca;
  busca.Close();
  SetSqlLines(busca, kSqlChaveDiferente);
  busca.ParamByName("PARAM").SetInteger(id);
  busca.Open();
  const std::string chave =
      busca.Eof() ? std::string() : ChaveDoMotivo(busca.FieldByName("XEVENTOMANIFESTO").AsString());
  busca.Close();
  if (chave.empty()) return false;
  GravaNF(c, AtualizaLinha(id, {{"CHAVENFE", Texto(chave)}}));
  p.chaveRecuperada = true;
  return true;
}

std::string Reconstroi(TContextoEnvio& c, int id, TReconstrucao reconstrucao) {
  std::string mensagem;
  const TResultadoGeraXML resultado = GeraXMLNFe(c.gera, id, mensagem, reconstrucao);
  ExigeLinhaLivre(c, id, resultado);
  if (resultado != TResultadoGeraXML::Falhou) return {};
  return mensagem.empty() ? "Erro ao Gerar XML" : mensagem;
}

std::string MarcaDaNota(TContextoEnvio& c, int id) {
  try {
    return MarcaDosDados(c.danfe.dmConnection.fdqBusca, id);
  } catch (const std::exception&) {
    return {};  // matches no mark: the data are compared whole
  }
}

bool DadosDiferem(TContextoEnvio& c, int id, const std::string& emitido) {
  // Built aside: the document in hand stays the list's (its DANFE is made from it).
  TNotasFiscais& notas = Componente(c).NotasFiscais();
  struct Mantem {
    TNotasFiscais& notas;
    std::vector<std::unique_ptr<NotaFiscal>> itens;
    ~Mantem() { notas.Repor(std::move(itens)); }
  } mantem{notas, notas.Retirar()};
  try {
    GeraNFeContexto contexto(c.gera, id);
    contexto.Avulso = true;
    if (!MontaNFe(contexto)) return false;
    NotaFiscal& nota = Componente(c).NotasFiscais().Items(0);
    nota.GerarXML();
    return !MesmosDados(emitido, nota.XMLOriginal());
  } catch (const std::exception&) {
    return false;
  }
}

void AvisaDadosDiferentes(TContextoEnvio& c, int id, std::string& mensagem) {
  const std::string chave = ColunaDaLinha(c, id, "CHAVENFE");
  if (chave.empty()) return;
  const std::string numero = NumeroDaChave(chave);
  const std::string linha = "Os dados da nota " + numero +
                            " no ERP diferem do documento emitido sob a chave " + chave +
                            ": vale o documento emitido, o que a SEFAZ autorizou.";
  try {
    AcrescentaAoMotivo(c, id,
                       "; os dados da nota " + numero + " no ERP diferem do documento autorizado");
  } catch (const LinhaEmUso&) {
    // The outcome is recorded; the ERP holds the row again: the memo and the log say it.
  }
  mensagem += (mensagem.empty() ? "" : "\n") + linha;
  EventLog(c.danfe.dmConnection.ProgramFolder())
      .Write("Envio", "Nota " + numero + " autorizada com outros dados", linha);
}

bool Sincrono(TContextoEnvio& c, std::string_view modelo) {
  return !(modelo == "55" && c.danfe.dmConnection.VornParametros.EmpresaUF == "SP");
}

bool ContingenciaAutomatica(TContextoEnvio& c) {
  db::Query& config = c.gera.fdqConfig;
  return config.Active() && !config.Eof() &&
         config.FieldByName("NFCE_CONTINGENCIAAUTOMATICA").AsInteger() == 1;
}

TResultadoDANFE GeraDANFE(TContextoEnvio& c, int id, std::string& mensagem) {
  if (std::vector<int>* adiados = c.danfesAdiados) {
    if (std::ranges::find(*adiados, id) == adiados->end()) adiados->push_back(id);
    return TResultadoDANFE::Gerado;
  }
  std::string erro;
  const TResultadoDANFE resultado = GeraDANFEDaNota(c.danfe, id, erro);
  if (resultado == TResultadoDANFE::Gerado || erro.empty()) return resultado;
  mensagem = kErroDANFE + erro;
  EventLog(c.danfe.dmConnection.ProgramFolder())
      .Write("DANFE", "DANFE da nota " + std::to_string(id) + " não gerado", erro);
  return resultado;
}

void MostraErro(TContextoEnvio& c, const std::string& texto, const std::string& detalhes) {
  if (NoComunicador(c)) return;
  c.danfe.dmConnection.Mensagens().Exibe(eMSG::ERR_OTHER, texto, kTituloDocumentos, detalhes);
}

bool ContingenciaEReconstroi(TContextoEnvio& c, int id, const std::string& modelo,
                             TReconstrucao reconstrucao) {
  if (reconstrucao == TReconstrucao::PreservaEmitido &&
      LinhaComDocumentoEmitido(c.danfe.dmConnection.fdqBusca, id)) {
    Confirma(c);
    return false;
  }
  bool passou = false;
  if (modelo == "65" && ContingenciaAutomatica(c)) {
    passou = ColunaDaLinha(c, id, "EMISSAO") != std::to_string(kEmissaoOffLine);
    GravaNF(c, AtualizaLinha(id, {{"EMISSAO", Inteiro(kEmissaoOffLine)}}));
  }
  Confirma(c);
  if (Reconstroi(c, id, reconstrucao).empty()) ImprimeEmitidoOffLine(c, id);
  if (passou) {
    EventLog(c.danfe.dmConnection.ProgramFolder())
        .Write("Contingência", "Nota " + std::to_string(id) + " em contingência",
               AvisoDeContingencia(id));
  }
  return passou;
}

void ImprimeEmitidoOffLine(TContextoEnvio& c, int id) {
  if (!LinhaComImpressoPendente(c.danfe.dmConnection.fdqBusca, id)) return;
  // The consumer waits for it at the till: made now, before any exchange, whatever the authority
  // does; owed (or said) only when it cannot be made.
  std::string erro;
  if (GeraDANFEPDF(c.danfe, id, erro) || erro.empty()) return;
  std::string descartada;
  if (c.danfesAdiados) {
    GeraDANFE(c, id, descartada);
    return;
  }
  EventLog(c.danfe.dmConnection.ProgramFolder())
      .Write("DANFE", "DANFE da nota " + std::to_string(id) + " não gerado", erro);
}

void EnviaDocumento(TContextoEnvio& c, int id, std::int64_t lote, bool sincrono,
                    std::string& naLinha, TEtapaEnvio& etapa, std::string* marca) {
  TOrvNFe& nfe = Componente(c);
  TNFeRecepcao& envio = nfe.WebServices().Enviar();
  envio.Clear();
  nfe.WebServices().Retorno().Clear();
  etapa = TEtapaEnvio::Certificado;
  // Nothing is signed with a certificate that cannot sign for the document's emitter.
  TNotasFiscais& notas = nfe.NotasFiscais();
  const std::string emitente = notas.Count() > 0 ? notas.Items(0).NFe().Emit.CNPJCPF : "";
  if (const std::string causa = CertificadoInutilizavel(nfe, c.gera.clock, emitente);
      !causa.empty()) {
    throw std::runtime_error(causa);
  }
  etapa = TEtapaEnvio::Documento;
  struct Gancho {
    TNFeRecepcao& envio;
    ~Gancho() { envio.SetAntesDeTransmitir({}); }
  } gancho{envio};
  envio.SetAntesDeTransmitir([&] {
    etapa = TEtapaEnvio::Registro;
    // A stop asked before the document leaves leaves it as it was.
    if (nfe.SSL().Interrompido()) throw Interrompido();
    RegistraEmitido(c, id, naLinha);
    if (marca) *marca = MarcaDaNota(c, id);
    etapa = TEtapaEnvio::Troca;
  });
  if (!nfe.Enviar(lote, false, sincrono, false)) {
    throw std::runtime_error("Erro ao tentar transmitir documento.\r\n" +
                             RespostaAutorizacao(nfe).xMotivo);
  }
}

// ---- Send ----

void EnviaNFe(PedidoEnvio& p, int id, std::string& mensagem) {
  TContextoEnvio& c = p.c;
  TOrvNFe& nfe = Componente(c);
  std::string modelo;
  try {
    ReopenWith(c.danfe.dmDataSets.fdqNFE, id);
    db::Query* nf = &AbreLinha(c.danfe, id);
    modelo = nf->Eof() ? std::string() : Campo(*nf, "MODELO");
    Configura(c, modelo);
    PassoCSC(c, id);
    if (nf->Eof()) {
      mensagem = kErroEnviar + NotaNaoEncontrada(id);
      return;
    }

    std::string descartada;
    // A document that cannot be built is not sent: the row keeps the build's own reason.
    auto falhaDaGeracao = [&](const std::string& erro) {
      if (erro.empty()) return false;
      GravaFalha(c, id, erro);
      mensagem = kErroEnviar + erro;
      return true;
    };
    if (!Campo(*nf, "CHAVENFE").empty()) {
      p.enviaEmSeguida = true;
      ConsultaNFe(p, id, false, descartada);
      p.enviaEmSeguida = false;
      // What the authority holds is not in NF: sent again, the document could not be stored
      // either; the request waits for the database.
      if (p.consultaNaoGravada) {
        p.desfechoNaoGravado = true;
        mensagem = descartada;
        return;
      }
    } else if (falhaDaGeracao(Reconstroi(c, id))) {
      return;
    }
    // A stop asked meanwhile: nothing is signed or sent, the request stays.
    if (nfe.SSL().Interrompido()) {
      p.interrompido = true;
      mensagem = kErroEnviar + std::string(Interrompido::kMensagem);
      return;
    }
    // What the consultation or the build recorded.
    nf = &AbreLinha(c.danfe, id);
    if (nf->Eof()) return;

    if (StatusFinal(StatusDaLinha(*nf))) {
      // What the consultation could not settle (a document not on this machine) is said.
      if (!descartada.empty()) mensagem = descartada;
      if (EmiteEmailFinal(c)) EnviaEmailDaNota(c.danfe, id, mensagem);
      return;
    }

    // A document already issued is sent as it was issued, whatever its age.
    const auto emitido = [&] { return EmitidoPendente(*nf, Campo(*nf, "CHAVENFE")); };
    if (const TDateTime agora = AgoraNoEstado(c); !emitido() && Envelhecida(*nf, agora)) {
      // The fiscal date is the state's today: the server's CURRENT_DATE is the day in its own zone.
      GravaNF(c, AtualizaLinha(id, {{"EMISSAO", Inteiro(0)}, {"DATAFISCAL", Data(agora)}}));
      if (falhaDaGeracao(Reconstroi(c, id))) return;
      nf = &AbreLinha(c.danfe, id);
      if (nf->Eof()) return;
    }

    const TEmissao emissao = EmissaoAntes(*nf, p.naoConsta);
    const bool emitidoAntes = emitido();
    try {
      ExigeDocumentoDaLinha(c.danfe, *nf);
    } catch (const std::exception&) {
      // The transmission below reports the missing document.
    }
    std::string armazenado = nf->FieldByName("XML").AsString();

    TEtapaEnvio etapa = TEtapaEnvio::Certificado;
    TJulgamento autorizacao;
    std::string marca;
    bool editadaNaTroca = false;
    try {
      Configura(c, modelo);
      EnviaDocumento(c, id, 1, Sincrono(c, modelo), armazenado, etapa, &marca);
      autorizacao = AutorizacaoDoDocumento(nfe);
      // Whether the ERP wrote the invoice while the authority had it.
      editadaNaTroca = marca.empty() || marca != MarcaDaNota(c, id);
    } catch (const LinhaEmUso&) {
      throw;  // nothing left: the request waits for the row
    } catch (const std::exception& e) {
      const std::string erro = FalhaDoEnvioEmPalavras(c, id, etapa, e.what());
      GravaDesfecho(p, 0, erro, [&] {
        FalhaDoEnvio(p, id, modelo, emissao, etapa, armazenado, erro, mensagem);
      });
      return;
    }
    const RespostaEnvio resposta{autorizacao.cStat, autorizacao.nProt, autorizacao.xMotivo};
    bool gravou = false;
    GravaDesfecho(p, resposta.cStat, EmPalavras(resposta),
                  [&] { gravou = GravaResultado(c, id, resposta, armazenado); });
    if (!gravou) {
      mensagem.clear();
      AvisaNotaExcluida(c, id, resposta.cStat, ChaveDaLista(c), EmPalavras(resposta), mensagem);
      return;
    }
    SalvaProcessada(c, id, mensagem);
    // The document sent wins over the ERP's data: whether these still make it is said for a
    // document issued before, and for one whose data the ERP wrote while it was under way (the
    // mark of the data tells, without building the document again).
    if ((emitidoAntes || editadaNaTroca) && DadosDiferem(c, id, armazenado)) {
      AvisaDadosDiferentes(c, id, mensagem);
    }
  } catch (const LinhaEmUso&) {
    throw;
  } catch (const std::exception& e) {
    // A failure of the program's own (the database, the row): nothing was judged and nothing
    // switches to contingency.
    mensagem = kErroEnviar + std::string(e.what());
    MostraErro(c, std::string(kNaoEnviou), e.what());
  }
}

void ReenviaXMLNFe(PedidoEnvio& p, int id, std::string& mensagem) {
  TContextoEnvio& c = p.c;
  TOrvNFe& nfe = Componente(c);
  std::string modelo;
  try {
    db::Query& nf = AbreLinha(c.danfe, id);
    modelo = nf.Eof() ? std::string() : Campo(nf, "MODELO");
    Configura(c, modelo);
    PassoCSC(c, id);
    if (nf.Eof()) return;

    Confirma(c);
    std::string armazenado = nf.FieldByName("XML").AsString();
    const TEmissao emissao = EmissaoAntes(nf, p.naoConsta);
    ExigeDocumentoDaLinha(c.danfe, nf);
    if (nfe.NotasFiscais().Count() == 0) {
      throw std::runtime_error("Arquivo XML não encontrado: " + Campo(nf, "CHAVENFE") + "-nfe.xml");
    }

    TEtapaEnvio etapa = TEtapaEnvio::Certificado;
    TJulgamento autorizacao;
    try {
      EnviaDocumento(c, id, 1, Sincrono(c, modelo), armazenado, etapa);
      autorizacao = AutorizacaoDoDocumento(nfe);
    } catch (const LinhaEmUso&) {
      throw;
    } catch (const std::exception& e) {
      const std::string erro = FalhaDoEnvioEmPalavras(c, id, etapa, e.what());
      GravaOuAguarda(ResultadoPendente(erro), [&] {
        FalhaDoEnvio(p, id, modelo, emissao, etapa, armazenado, erro, mensagem);
      });
      return;
    }
    c.danfe.dmConnection.Mensagens().FechaMensagens();
    const RespostaEnvio resposta{autorizacao.cStat, autorizacao.nProt, autorizacao.xMotivo};
    if (!GravaOuRetem(p, resposta.cStat, EmPalavras(resposta),
                      ResultadoPendente(EmPalavras(resposta)), false,
                      [&] { return GravaResultado(c, id, resposta, armazenado); })) {
      mensagem.clear();
      AvisaNotaExcluida(c, id, resposta.cStat, ChaveDaLista(c), EmPalavras(resposta), mensagem);
      return;
    }
    if (nfe.NotasFiscais().Count() > 0) nfe.NotasFiscais().Items(0).GravarXML();
    if (RecuperaChave(p, id)) {
      std::string descartada;
      ConsultaNFe(p, id, false, descartada);
    }
    mensagem.clear();
  } catch (const LinhaEmUso&) {
    throw;
  } catch (const std::exception& e) {
    // A failure of the program's own: the document's fate is asked of the authority, nothing
    // switches to contingency.
    if (modelo == "65") {
      std::string descartada;
      ConsultaNFe(p, id, false, descartada);
    }
    mensagem = kErroEnviar + std::string(e.what());
    MostraErro(c, std::string(kNaoEnviou), e.what());
  }
}

void EnviaNFe(TContextoEnvio& contexto, int id, std::string& mensagem) {
  PedidoEnvio pedido{contexto};
  EnviaNFe(pedido, id, mensagem);
}

void ReenviaXMLNFe(TContextoEnvio& contexto, int id, std::string& mensagem) {
  PedidoEnvio pedido{contexto};
  ReenviaXMLNFe(pedido, id, mensagem);
}

}  // namespace orv
