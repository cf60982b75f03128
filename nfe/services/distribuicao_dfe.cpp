/*
 * Asks the national service for the documents of a party and files what comes back. DefinirURL
 * must run before DefinirDadosMsg, which puts the version found there into the request.
 * TratarResposta then reads the reply into FretDistDFeInt and walks its documents: each gets a
 * name from its schema and key, then a folder, and is written to disk if the settings ask for it.
 * A document that cannot be used is skipped without ending the loop, so one bad entry does not
 * cost the rest of the reply.
 */
#include "nfe/services/distribuicao_dfe.h"

#include "dfe/system/file_utils.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/xml_text.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/dist_dfe_int.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

namespace {

const std::vector<std::string> kElementosResultado = {"nfeDistDFeInteresseResult", "nfeResultMsg"};

// Covers both the summary and the full form of an event; these need SalvarEvento as well as Salvar
// to be written.
bool EhEvento(TSchemaDFe schema) {
  return schema == TSchemaDFe::schresEvento || schema == TSchemaDFe::schprocEventoNFe;
}

// A key that can name a file: exactly 44 digits.
bool ChaveValida(const std::string& chave) {
  return chave.size() == 44 && IsAllDigits(chave);
}

// Digits of an event's Id: its code, the key and the sequence ("ID" + 52 digits).
constexpr std::size_t kDigitosIdEvento = 52;

}  // namespace

TDistribuicaoDFe::TDistribuicaoDFe(TOrvNFe& AOwner) : TNFeWebService(AOwner) {
  // The base constructor cannot reach this override, so the settings of this class are applied
  // here.
  TDistribuicaoDFe::Clear();
}

// The inputs (cUFAutor, CNPJCPF, ultNSU, NSU, chNFe) are not reset here. The reply object is
// replaced, so a reference obtained earlier from retDistDFeInt is no longer valid.
void TDistribuicaoDFe::Clear() {
  TNFeWebService::Clear();
  FPStatus = TStatusOrvNFe::stDistDFeInt;
  FPLayout = TLayOut::LayDistDFeInt;
  FPArqEnv = "con-dist-dfe";
  FPArqResp = "dist-dfe";
  FPBodyElement = "nfeDistDFeInteresse";
  FPHeaderElement.clear();
  FretDistDFeInt = std::make_unique<TRetDistDFeInt>("NFe");
  FListaArqs.clear();
  FNomeArq.clear();
}

void TDistribuicaoDFe::DefinirURL() {
  FPVersaoServico.clear();
  FPURL.clear();
  FPServico.clear();
  FPSoapAction.clear();
  double versao = VersaoDFToDbl(FPConfiguracoesNFe.Geral().VersaoDF());
  OrvNFe().LerServicoDeParams(ModeloDFToPrefixo(ModeloPelaChave(chNFe)), "AN",
                              FPConfiguracoes.WebServices().Ambiente(), LayOutToStr(FPLayout),
                              versao, FPURL, FPServico, FPSoapAction);
  // Formatted after the lookup, which receives versao, so any version it settles on is the one the
  // request carries.
  FPVersaoServico = FormatFloat("0.00", versao);
}

void TDistribuicaoDFe::DefinirServicoEAction() {
  FPServico = PrefixoWsdl() + "NFeDistribuicaoDFe";
  FPSoapAction = FPServico + "/nfeDistDFeInteresse";
}

void TDistribuicaoDFe::DefinirDadosMsg() {
  TDistDFeInt pedido(FPVersaoServico, "xmlns=\"" + std::string(kNFeNamespace) + "\"", "nfeDadosMsg",
                     "consChNFe", "chNFe", true);
  pedido.tpAmb = FPConfiguracoes.WebServices().Ambiente();
  pedido.cUFAutor = cUFAutor;
  pedido.CNPJCPF = CNPJCPF;
  // Trimming affects the choice of query: an NSU made of blanks becomes empty and lets the key or
  // the last NSU be used.
  pedido.ultNSU = Trim(ultNSU);
  pedido.NSU = Trim(NSU);
  pedido.Chave = Trim(chNFe);
  AplicarOpcoes(pedido.Gerador.Opcoes);
  pedido.GerarXML();
  FPDadosMsg = pedido.Gerador.ArquivoFormatoXML;
}

bool TDistribuicaoDFe::TratarResposta() {
  ExtrairResposta(kElementosResultado);
  TRetDistDFeInt& retorno = *FretDistDFeInt;
  retorno.Leitor.SetArquivo(ConvertXmlEntities(FPRetWS, true, true));
  // No status to report: the message says what came instead of a reply.
  if (!retorno.LerXml() || retorno.cStat == 0) return RespostaIlegivel();

  const TArquivosConfNFe& arquivos = FPConfiguracoesNFe.Arquivos();
  for (int i = 0; i < retorno.docZip.Count(); ++i) {
    TdocZipCollectionItem& item = retorno.docZip.Items(i);
    FNomeArq.clear();
    // An entry without XML is logged only when it carries an error text; otherwise it is passed
    // over silently.
    if (item.XML.empty()) {
      if (!item.Erro.empty()) DocumentoIgnorado(item, item.Erro);
      continue;
    }
    const std::string nome = NomeDoDocumento(item);
    // For a bad key or Id the reason is already in the log; schemas that have no file name pass
    // silently.
    if (nome.empty()) continue;
    const std::string pasta = WithTrailingBackslash(PastaDoDocumento(item));
    // Listed even when saving is off, so a path in the list does not prove that the file exists.
    FListaArqs.push_back(pasta + nome);
    item.NomeArq = pasta + nome;
    FNomeArq = item.NomeArq;
    if (arquivos.Salvar() && (!EhEvento(item.schema) || arquivos.SalvarEvento())) {
      FPDFeOwner.Gravar(nome, item.XML, pasta, true);
    }
  }

  FPMsg = retorno.xMotivo;
  // Any other status gives false, although the documents in the reply, if there were some, have
  // been handled by then.
  return retorno.cStat == 137 || retorno.cStat == 138;
}

std::string TDistribuicaoDFe::NomeDoDocumento(const TdocZipCollectionItem& Item) {
  // Names come from the document: one whose key or Id is not all digits of the right length
  // could point outside the folder or be no usable file name, so it gets none.
  const auto nome = [&](bool valido, const std::string& motivo, const std::string& valor,
                        const std::string& nomeArquivo) {
    if (valido) return nomeArquivo;
    // Limits what a bad reply can put in the log: a value of 150 characters shows its first 100
    // followed by an ellipsis.
    constexpr std::size_t kMostrado = 100;
    DocumentoIgnorado(Item, motivo + " \"" + valor.substr(0, kMostrado) +
                                (valor.size() > kMostrado ? "...\"" : "\""));
    return std::string();
  };
  const TresDFe& res = Item.resDFe;
  const TresEvento& evento = Item.resEvento;
  const std::string& id = Item.procEvento.Id;
  switch (Item.schema) {
    case TSchemaDFe::schresNFe:
      return nome(ChaveValida(res.chDFe), "chave de acesso inválida", res.chDFe,
                  res.chDFe + "-resNFe.xml");
    case TSchemaDFe::schprocNFe:
      return nome(ChaveValida(res.chDFe), "chave de acesso inválida", res.chDFe,
                  res.chDFe + "-nfe.xml");
    case TSchemaDFe::schresEvento:
      // Type code, 44-digit key and sequence padded to two digits, so sequence 1 ends in 01: the
      // same parts that make up the Id of a full event.
      return nome(ChaveValida(evento.chDFe), "chave de acesso inválida", evento.chDFe,
                  KeepDigits(TpEventoToStr(evento.tpEvento) + evento.chDFe +
                             ZeroFillNumber(evento.nSeqEvento, 2)) +
                      "-resEventoNFe.xml");
    case TSchemaDFe::schprocEventoNFe:
      // Only digits are counted and used, so the "ID" prefix and any path characters drop out of
      // the name.
      return nome(KeepDigits(id).size() == kDigitosIdEvento, "Id de evento inválido", id,
                  KeepDigits(id) + "-procEventoNFe.xml");
    default:
      return {};
  }
}

std::string TDistribuicaoDFe::PastaDoDocumento(const TdocZipCollectionItem& Item) {
  TArquivosConfNFe& arquivos = FPConfiguracoesNFe.Arquivos();
  const TresDFe& res = Item.resDFe;
  TDateTime data = FPDFeOwner.SSL().GetClock().Now();
  // With EmissaoPathNFe the folder follows the document's own date: the emission, else the date of
  // the event summary, else that of the full event, zero meaning absent. Without it the current
  // time is used.
  if (arquivos.EmissaoPathNFe()) {
    data = res.dhEmi;
    if (data == 0) data = Item.resEvento.dhEvento;
    if (data == 0) data = Item.procEvento.dhEvento;
  }
  switch (Item.schema) {
    case TSchemaDFe::schresNFe:
    case TSchemaDFe::schprocNFe:
      return arquivos.GetPathDownload(res.xNome, res.CNPJCPF, res.IE, data);
    case TSchemaDFe::schresEvento:
      return arquivos.GetPathDownloadEvento(Item.resEvento.tpEvento, res.xNome,
                                            Item.resEvento.CNPJCPF, res.IE, data);
    case TSchemaDFe::schprocEventoNFe:
      return arquivos.GetPathDownloadEvento(Item.procEvento.tpEvento, res.xNome,
                                            Item.procEvento.CNPJ, res.IE, data);
    default:
      return {};
  }
}

void TDistribuicaoDFe::DocumentoIgnorado(const TdocZipCollectionItem& Item,
                                         const std::string& Motivo) {
  FazerLog("Documento NSU " + Item.NSU + " ignorado: " + Motivo, false);
}

std::string TDistribuicaoDFe::MontarMensagemLog() {
  const TRetDistDFeInt& r = *FretDistDFeInt;
  // A zero date means the reply gave none and is logged as blank, not as a date at the start of
  // the calendar.
  const std::string resposta =
      r.dhResp == 0 ? std::string() : FormatDateTimeSlashed("DD/MM/YYYY hh:nn:ss", r.dhResp);
  return "Versão Layout: " + r.versao + " \r\nAmbiente: " + TipoAmbienteToStr(r.tpAmb) +
         " \r\nVersão Aplicativo: " + r.verAplic +
         " \r\nStatus Código: " + std::to_string(r.cStat) + " \r\nStatus Descrição: " + r.xMotivo +
         " \r\nResposta: " + resposta + " \r\nÚltimo NSU: " + r.ultNSU +
         " \r\nMáximo NSU: " + r.maxNSU + " \r\n";
}

std::string TDistribuicaoDFe::MontarMensagemErro(const std::exception&) {
  return "WebService Distribuição de DFe:\r\n- Inativo ou Inoperante tente novamente.";
}

}  // namespace orv
