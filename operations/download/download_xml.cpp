/*
 * Fetches the NF-e documents addressed to the company and sends the recipient's manifests, in a
 * worker thread that repeats the same pass until stopped. A pass asks the distribution service for
 * what follows the last stored NSU, writes the documents to MANIFESTOS, then manifests the waiting
 * rows and downloads their XML by key. Each operation opens a private connection and commits every
 * write by itself, so a broken pass keeps what it had stored. TExecucaoDownloadXML carries the
 * stop signal and the next permitted request time between the steps. DownloadInterrompido is
 * rethrown by the operations and ends the thread in Execute.
 */
#include "operations/download/download_xml.h"

#include <pthread.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "data/modules/config_module.h"
#include "data/modules/private_connection.h"
#include "data/routines/event_log.h"
#include "data/routines/sql_lines.h"
#include "data/routines/text_routines.h"
#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/events.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "nfe/services/dist_dfe_int.h"
#include "nfe/services/distribuicao_dfe.h"
#include "nfe/services/env_evento.h"
#include "nfe/services/evento_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/ret_evento_nfe.h"
#include "nfe/services/web_services.h"
#include "operations/component/configura_nfe.h"
#include "operations/invoice_row/linha_nf.h"
#include "platform/db/query.h"
#include "platform/report/text.h"

namespace orv {
namespace {

using namespace std::chrono_literals;

// Firebird's MATCHING treats two nulls as equal. A batch stored again with the same pair therefore
// overwrites its row, and the wait row, null in both columns, stays a single row.
constexpr std::string_view kSqlNSU[] = {
    "UPDATE OR INSERT INTO NSU (ULTIMONSU, CSTAT, XMOTIVO, DATAHORA, MAXIMONSU) ",
    " VALUES (:ULTIMONSU, :CSTAT, :XMOTIVO, :DATAHORA, :MAXIMONSU) ",
    "MATCHING (ULTIMONSU, MAXIMONSU) "};

constexpr std::string_view kSqlUltimoNSU[] = {
    "SELECT FIRST 1 E.ULTIMONSU AS ULTIMO, E.MAXIMONSU AS MAXIMO FROM NSU E ORDER BY 1 DESC"};

// The thread's own rows of NSU have no ULTIMONSU (the read-back above sorts them last): the
// authority's wait, without MAXIMONSU either, and the documents to ask again, MAXIMONSU their NSU.
constexpr std::string_view kSqlEspera[] = {
    "SELECT FIRST 1 CSTAT, XMOTIVO, DATAHORA FROM NSU WHERE ULTIMONSU IS NULL AND MAXIMONSU IS "
    "NULL"};
// A document that fails again has its DATAHORA renewed by GravaLinhaPropria, which moves it to the
// back of this order, so one stubborn document does not hold up the others.
constexpr std::string_view kSqlDocumentosPendentes[] = {
    "SELECT MAXIMONSU FROM NSU WHERE ULTIMONSU IS NULL AND MAXIMONSU IS NOT NULL ",
    "ORDER BY DATAHORA, MAXIMONSU"};
// The test on ULTIMONSU keeps the delete away from the batch rows, which can carry the same number
// in MAXIMONSU.
constexpr std::string_view kSqlDocumentoResolvido[] = {
    "DELETE FROM NSU WHERE ULTIMONSU IS NULL AND MAXIMONSU = :MAXIMONSU"};

// STATUS and IDNF are not in the column list, so a document that arrives again refreshes its data
// without undoing the manifest status already recorded for the key.
constexpr std::string_view kSqlManifestoPorNSU[] = {
    "UPDATE OR INSERT INTO MANIFESTOS (CHAVE, CNPJ, IE, NOME, DATAHORA, TPNF, VALOR, PROTOCOLO, "
    "CSITNFE, NSU, ARQUIVO, CAMINHO, PROPRIA)",
    " VALUES (:CHAVE, :CNPJ, :IE, :NOME, :DATAHORA, :TPNF, :VALOR, :PROTOCOLO, :CSITNFE, :NSU, "
    ":ARQUIVO, :CAMINHO, :PROPRIA)",
    " MATCHING (CHAVE)"};

// The same upsert without PROPRIA: a download by key leaves the value stored by the NSU path as it
// was.
constexpr std::string_view kSqlManifestoPorChave[] = {
    "UPDATE OR INSERT INTO MANIFESTOS (CHAVE, CNPJ, IE, NOME, DATAHORA, TPNF, VALOR, PROTOCOLO, "
    "CSITNFE, NSU, ARQUIVO, CAMINHO)",
    "VALUES (:CHAVE, :CNPJ, :IE, :NOME, :DATAHORA, :TPNF, :VALOR, :PROTOCOLO, :CSITNFE, :NSU, "
    ":ARQUIVO, :CAMINHO)",
    "MATCHING (CHAVE)"};

constexpr std::string_view kSqlPendentes[] = {
    "SELECT MANIFESTOS.ID, MANIFESTOS.IDNF, MANIFESTOS.CHAVE FROM MANIFESTOS WHERE "
    "MANIFESTOS.STATUS IN (0,999)"};

// A reply without protocol or description (a repeated event) keeps the row's own.
constexpr std::string_view kSqlResultadoManifesto[] = {
    "UPDATE MANIFESTOS MF SET MF.STATUS = :PARAM1, MF.STATUSDESCRICAO = "
    "COALESCE(:PARAM2, MF.STATUSDESCRICAO), MF.PROTOCOLO = COALESCE(:PARAM3, MF.PROTOCOLO) "
    "WHERE MF.CHAVE = :PARAM4"};

// One manifest type a caller can ask for, with the status that stands in for a duplicate answer.
struct TipoManifesto {
  TpcnTpEvento tipo;
  int statusRepetido;  // stored for a 573 (duplicate) answer
};
// The Tipo argument of EnviaManifesto is the index into this table, so the order of the entries is
// part of its interface. A duplicate answer to entry 1 is stored as 135, which takes the row out
// of kSqlPendentes, while a stored 0 keeps it there.
constexpr std::array<TipoManifesto, 4> kTiposManifesto = {{
    {TpcnTpEvento::teManifDestConfirmacao, 136},
    {TpcnTpEvento::teManifDestCiencia, 135},
    {TpcnTpEvento::teManifDestDesconhecimento, 0},
    {TpcnTpEvento::teManifDestOperNaoRealizada, 0},
}};

// Documents asked again by their NSU in one pass, the longest waiting first.
constexpr std::size_t kPendentesPorPassagem = 10;
constexpr std::size_t kTamanhoMotivo = 255;

constexpr int kDocumentosEncontrados = 138;
constexpr int kNenhumDocumento = 137;
constexpr int kConsumoIndevido = 656;
constexpr int kEventoDuplicado = 573;
// Manifests of the recipient go to the national environment, whose organ code is 91, and not to
// the authority of a state.
constexpr int kOrgaoNacional = 91;
constexpr char kTituloErro[] = "OPS, ALGO DEU ERRADO!";

// The company's values as a private connection reads them; the message function of the
// configuration module keeps the reason of a failed opening.
class MensagemGuardada final : public MessageDialogs {
 public:
  // Answers as if the dialog had been closed, so the worker thread never waits for a person. Each
  // call replaces the text kept before.
  int ExibeMensagem(eMSG, std::string_view text, std::string_view, std::string_view,
                    std::string_view, int, std::string_view, bool) override {
    texto = std::string(text);
    return kMsgFechado;
  }
  void FechaMensagens() override {}
  std::string texto;
};

// Sleep stays at zero when the emitter settings or their SLEEP value are absent; Execute then
// falls back on its minimum pause.
struct DadosEmpresa {
  std::string CNPJ;
  int UF = 0;
  std::chrono::milliseconds Sleep{0};
};

// Reads the company's values through the connection given. A missing CONFIG row raises, with the
// text the module wanted to show as the reason, whereas a missing emitter row only leaves Sleep at
// zero.
DadosEmpresa LeEmpresa(TFDConnectionVorn& conexao, int empresa) {
  MensagemGuardada mensagem;
  TDMConfig config(conexao.FDConnection(), mensagem, empresa);
  if (!config.fdqConfig.Active() || config.fdqConfig.IsEmpty())
    throw EOrvException("Configuração da empresa " + std::to_string(empresa) + " não encontrada" +
                        (mensagem.texto.empty() ? "" : ": " + mensagem.texto));
  DadosEmpresa dados;
  dados.CNPJ = config.fdqConfig.FieldByName("CNPJ").AsString();
  dados.UF = static_cast<int>(StrToInt64(Trim(config.fdqConfig.FieldByName("UF").AsString())));
  if (config.fdqEmissorEletronico.Active() && !config.fdqEmissorEletronico.IsEmpty()) {
    const db::Field sleep = config.fdqEmissorEletronico.FieldByName("SLEEP");
    if (!sleep.IsNull()) {
      const double dia = sleep.AsDateTime();
      // SLEEP is a time of day, held as a fraction of a day, and any date part is dropped. For
      // 00:05:00 the fraction is about 0.0034722, which times 86400000 rounds to 300000 ms.
      const double fracao = dia - std::floor(dia);
      dados.Sleep = std::chrono::milliseconds(std::llround(fracao * 86400000.0));
    }
  }
  return dados;
}

// One write in a transaction of its own: start, execute, commit; rolled back on failure.
template <class Parametros>
void Grava(TFDConnectionVorn& conexao, std::span<const std::string_view> linhas,
           Parametros parametros) {
  conexao.StartTransaction();
  try {
    // The query is local to the try block, so it is already destroyed when the handler rolls back.
    db::Query q(conexao.FDConnection());
    SetSqlLines(q, linhas);
    parametros(q);
    q.Execute();
    q.Close();
    conexao.Commit();
  } catch (...) {
    try {
      conexao.Rollback();
    } catch (const std::exception&) {
      // The first failure is the one reported; the connection's end rolls back anyway.
    }
    // The caller must see the failure: GuardaDocumento turns it into a reason for asking again,
    // and the batch loop stops on it.
    throw;
  }
}

void DataHora(db::Param p, TDateTime valor) {
  // Zero means that no date was given. It is stored as NULL, since as a TDateTime it would read as
  // 30/12/1899.
  if (valor == 0)
    p.Clear();
  else
    p.SetDateTime(valor);
}

// The MANIFESTOS upsert of a returned document (PROPRIA only when given).
void GravaDocumento(TFDConnectionVorn& conexao, const TdocZipCollectionItem& item,
                    std::optional<int> propria) {
  const TresDFe& res = item.resDFe;
  // The statement chosen here and the PROPRIA parameter at the end depend on the same test,
  // because the variant by key has no such parameter to fill.
  Grava(conexao, propria ? std::span(kSqlManifestoPorNSU) : std::span(kSqlManifestoPorChave),
        [&](db::Query& q) {
          q.ParamByName("CHAVE").SetString(res.chDFe);
          q.ParamByName("CNPJ").SetString(res.CNPJCPF);
          q.ParamByName("IE").SetString(res.IE);
          q.ParamByName("NOME").SetString(report::UpperCaseLatin(res.xNome));
          DataHora(q.ParamByName("DATAHORA"), res.dhEmi);
          q.ParamByName("TPNF").SetInteger(static_cast<int>(res.tpNF));
          q.ParamByName("VALOR").SetCurrency(res.vNF);
          q.ParamByName("PROTOCOLO").SetString(res.nProt);
          q.ParamByName("CSITNFE").SetInteger(static_cast<int>(res.cSitDFe));
          q.ParamByName("NSU").SetInteger(NSUParaNumero(item.NSU));
          // Both columns are set to empty text on an update as well, not only when the row is new.
          q.ParamByName("ARQUIVO").SetString("");
          q.ParamByName("CAMINHO").SetString("");
          if (propria) q.ParamByName("PROPRIA").SetInteger(*propria);
        });
}

// Accepts the summary and the full processed NF-e. Events and other schemas that come in the same
// reply are no failure; they are passed over.
bool DocumentoNFe(const TdocZipCollectionItem& item) {
  return item.Erro.empty() && !item.XML.empty() &&
         (item.schema == TSchemaDFe::schresNFe || item.schema == TSchemaDFe::schprocNFe);
}

// 1 when the XML is no NF-e (a summary) or the company is its recipient.
int Propria(TOrvNFe& nfe, const std::string& xml, const std::string& cnpjEmpresa) {
  // Cleared first, so that item 0 below is the document loaded from this XML and not one left by
  // an earlier call.
  nfe.NotasFiscais().Clear();
  try {
    if (!nfe.NotasFiscais().LoadFromString(xml) || nfe.NotasFiscais().Count() == 0) return 1;
  } catch (const std::exception&) {
    return 1;
  }
  const std::string destinatario = SoNumeros(nfe.NotasFiscais().Items(0).NFe().Dest.CNPJCPF);
  // Both sides are reduced to digits, so punctuation in the stored CNPJ makes no difference. A
  // document without a recipient number gives 0, even if the company's own number were empty too.
  return !destinatario.empty() && destinatario == SoNumeros(cnpjEmpresa) ? 1 : 0;
}

// The NSU as the fifteen digits the requests carry, so that text order is number order.
std::string NSUQuinzeDigitos(const std::string& nsu) {
  std::string texto = std::to_string(NSUParaNumero(nsu));
  // For "120" twelve zeros are put in front, giving 000000000000120. The min keeps the unsigned
  // subtraction from wrapping when the number has more than fifteen digits.
  return std::string(15 - std::min<std::size_t>(15, texto.size()), '0') + texto;
}

bool NoComunicador(const TExecucaoDownloadXML& x) {
  return x.Contexto.Modulo == kModuloComunicador;
}

void Dialogo(const TExecucaoDownloadXML& x, bool pedido, eMSG tipo, std::string_view texto,
             std::string_view titulo, std::string_view detalhes) {
  // The communicator never shows a dialog, whatever the caller asks for; there the log and the
  // memo are the only outlets.
  if (pedido && !NoComunicador(x) && x.Contexto.Mensagens)
    x.Contexto.Mensagens->Exibe(tipo, texto, titulo, detalhes);
}

// The details of the manifest result dialog: one "name: value" line per field of the returned
// event.
std::string DetalhesRetornoEvento(const TRetInfEvento& r) {
  const std::pair<const char*, std::string> campos[] = {
      {"Código: ", r.Id},
      {"Ambiente: ", TipoAmbienteToStr(r.tpAmb)},
      {"Versão: ", r.verAplic},
      {"Orgao: ", std::to_string(r.cOrgao)},
      {"Status: ", std::to_string(r.cStat)},
      {"Motivo: ", r.xMotivo},
      {"Chave: ", r.chNFe},
      {"Evento: ", TpEventoToStr(r.tpEvento)},
      {"Descrição Evento: ", r.xEvento},
      {"N. Sequencia: ", std::to_string(r.nSeqEvento)},
      {"CNPJ Dest: ", r.CNPJDest},
      {"email Dest: ", r.emailDest},
      {"Data Hora: ", FormatDateTime("dd/mm/yyyy hh:nn:ss", r.dhRegEvento)},
      {"Protocolo: ", r.nProt},
  };
  std::string detalhes;
  // The line break goes before each line but the first, so the text neither starts nor ends with
  // an empty line.
  for (const auto& [nome, valor] : campos)
    detalhes += (detalhes.empty() ? "" : "\r\n") + (nome + valor);
  return detalhes;
}

void FechaMensagens(const TExecucaoDownloadXML& x) {
  if (x.Contexto.Mensagens && !NoComunicador(x)) x.Contexto.Mensagens->FechaMensagens();
}

// A failed configuration goes on with what it applied; its reason is recorded.
void Configura(const TExecucaoDownloadXML& x, TOrvNFe& nfe, bool download) {
  // Run at the start of each operation, because they share one component and the download by key
  // needs other settings than the rest. Without a callback the component stays as it was created.
  if (!x.Contexto.ConfiguraNFe) return;
  const std::string mensagem = x.Contexto.ConfiguraNFe(nfe, download);
  if (!mensagem.empty()) x.Registra("Configuração do componente", mensagem);
}

// Gives the NSU to resume from. The batch rows hold the NSU that was sent, so the first request
// repeats the last stored batch and the upserts absorb it. No rows, or only the thread's own rows
// with a null ULTIMONSU, give "0", which asks from the beginning.
std::string UltimoNSU(TFDConnectionVorn& conexao) {
  db::Query q(conexao.FDConnection());
  SetSqlLines(q, kSqlUltimoNSU);
  q.Open();
  std::string ultimo = q.IsEmpty() ? "" : Trim(q.FieldByName("ULTIMO").AsString());
  q.Close();
  return ultimo.empty() ? "0" : ultimo;
}

// A copy of what one manifest needs, so that the query and its connection can be released before
// the web-service calls.
struct Pendente {
  std::int64_t id = 0;
  std::int64_t idNF = 0;
  std::string chave;
};

std::vector<Pendente> Pendentes(TFDConnectionVorn& conexao) {
  std::vector<Pendente> linhas;
  db::Query q(conexao.FDConnection());
  SetSqlLines(q, kSqlPendentes);
  q.Open();
  for (; !q.Eof(); q.Next()) {
    // A row without invoice id goes with lot number 0.
    linhas.push_back({q.FieldByName("ID").AsInteger(), q.FieldByName("IDNF").AsInteger(),
                      q.FieldByName("CHAVE").AsString()});
  }
  q.Close();
  return linhas;
}

// ---- The thread's own rows of NSU ----

// The row (ULTIMONSU NULL, MAXIMONSU, CSTAT, XMOTIVO, DATAHORA) by the table's upsert.
void GravaLinhaPropria(TFDConnectionVorn& conexao, const std::string& maximo, int cStat,
                       const std::string& motivo, TDateTime dataHora) {
  // An empty maximo writes the wait row, in which DATAHORA is the end of the wait. Otherwise the
  // row stands for one document and DATAHORA is the time of its latest failure, which decides its
  // place in the queue.
  Grava(conexao, kSqlNSU, [&](db::Query& q) {
    q.ParamByName("ULTIMONSU").Clear();
    if (maximo.empty())
      q.ParamByName("MAXIMONSU").Clear();
    else
      q.ParamByName("MAXIMONSU").SetString(maximo);
    q.ParamByName("CSTAT").SetInteger(cStat);
    // Reasons can be exception texts of any length; without the cut a long one could make the
    // write itself fail.
    q.ParamByName("XMOTIVO").SetString(Copy(motivo, 1, kTamanhoMotivo));
    q.ParamByName("DATAHORA").SetDateTime(dataHora);
  });
}

constexpr double kMsPorDia = 86400000.0;

// The authority's wait from now on: in memory, and in its row so that a restart keeps it.
void ImpoeEspera(TExecucaoDownloadXML& x, TFDConnectionVorn& conexao, const TRetDistDFeInt& r) {
  // Set before the write, so that this run keeps the wait even when the row cannot be stored; only
  // a restart would then forget it.
  x.ProximaConsultaNSU = x.Agora() + kEsperaDistribuicao;
  // TDateTime counts in days, so the hour is added as 3600000 / 86400000, about 0.0417.
  const TDateTime fim = x.Contexto.Relogio->Now() + kEsperaDistribuicao.count() / kMsPorDia;
  try {
    GravaLinhaPropria(conexao, "", r.cStat, report::UpperCaseLatin(r.xMotivo), fim);
  } catch (const std::exception& e) {
    x.Registra("Espera exigida pela SEFAZ não gravada em NSU", e.what());
  }
}

// The wait a run before this one kept, never longer than the authority's hour: one stored before
// the clock was set back ends an hour from now, and that end is written back, so that the next
// start does not wait the hour again.
void RetomaEspera(TExecucaoDownloadXML& x, TFDConnectionVorn& conexao) {
  // Set before the query, so the stored wait is read once per run: from here on the value in
  // memory decides, and a failed read is not repeated.
  x.EsperaLida = true;
  db::Query q(conexao.FDConnection());
  SetSqlLines(q, kSqlEspera);
  q.Open();
  if (q.IsEmpty() || q.FieldByName("DATAHORA").IsNull()) return;
  const TDateTime fim = q.FieldByName("DATAHORA").AsDateTime();
  const int status = static_cast<int>(q.FieldByName("CSTAT").AsInteger());
  const std::string motivo = q.FieldByName("XMOTIVO").AsString();
  q.Close();
  const TDateTime agora = x.Contexto.Relogio->Now();
  // An end 30 minutes ahead gives 1800000 ms and is kept as it is. An end three hours ahead gives
  // 10800000 ms, which the min below cuts to one hour.
  const auto restante = std::chrono::milliseconds(std::llround((fim - agora) * kMsPorDia));
  if (restante <= 0ms) return;
  const auto espera = std::min<std::chrono::milliseconds>(restante, kEsperaDistribuicao);
  TDateTime fimMantido = fim;
  if (espera < restante) {
    fimMantido = agora + espera.count() / kMsPorDia;
    try {
      // Status and reason are written back unchanged. With both NSU columns null the upsert finds
      // the same row, and only DATAHORA moves.
      GravaLinhaPropria(conexao, "", status, motivo, fimMantido);
    } catch (const std::exception& e) {
      x.Registra("Espera exigida pela SEFAZ não gravada em NSU", e.what());
    }
  }
  // The max means that a stored wait can lengthen the one already in memory but not shorten it.
  x.ProximaConsultaNSU = std::max(x.ProximaConsultaNSU, x.Agora() + espera);
  x.Avisa("Espera exigida pela SEFAZ", "Documentos destinados: a SEFAZ pediu espera (status " +
                                           std::to_string(status) +
                                           "); nova consulta a partir de " +
                                           FormatDateTime("dd/mm/yyyy hh:nn:ss", fimMantido) + ".");
}

std::vector<std::string> DocumentosPendentes(TFDConnectionVorn& conexao) {
  db::Query q(conexao.FDConnection());
  SetSqlLines(q, kSqlDocumentosPendentes);
  q.Open();
  std::vector<std::string> nsus;
  // Padded on reading, because GuardaDocumentos looks the NSU of a returned document up in this
  // list by text.
  for (; !q.Eof(); q.Next()) nsus.push_back(NSUQuinzeDigitos(q.Fields(0).AsString()));
  q.Close();
  return nsus;
}

void EsqueceDocumento(TFDConnectionVorn& conexao, const std::string& nsu) {
  Grava(conexao, kSqlDocumentoResolvido,
        [&](db::Query& q) { q.ParamByName("MAXIMONSU").SetString(nsu); });
}

// Stores a returned document when it is an NF-e; gives why it could not be read or stored, empty
// when it was stored or is nothing to store.
std::string GuardaDocumento(TFDConnectionVorn& conexao, TOrvNFe& nfe,
                            const TdocZipCollectionItem& item, const std::string& cnpjEmpresa) {
  // Tested before DocumentoNFe, which also turns down an item with an error; in the other order an
  // unreadable document would pass for one with nothing to store.
  if (!item.Erro.empty()) return item.Erro;
  if (!DocumentoNFe(item)) return {};
  try {
    GravaDocumento(conexao, item, Propria(nfe, item.XML, cnpjEmpresa));
  } catch (const std::exception& e) {
    // Returned as text and not raised, so one document that cannot be stored does not keep the
    // rest of the reply from being handled.
    return e.what();
  }
  return {};
}

// The documents of a reply: each stored, or kept to be asked again by its NSU and said. `pendentes`
// holds the NSUs kept so far; one stored now is let go and said.
void GuardaDocumentos(TExecucaoDownloadXML& x, TFDConnectionVorn& conexao, TOrvNFe& nfe,
                      const TRetDistDFeInt& r, const std::string& cnpjEmpresa,
                      std::vector<std::string>& pendentes) {
  for (int i = r.docZip.Count() - 1; i >= 0; --i) {
    const TdocZipCollectionItem& item = r.docZip[i];
    const std::string causa = GuardaDocumento(conexao, nfe, item, cnpjEmpresa);
    const std::string nsu = NSUQuinzeDigitos(item.NSU);
    const auto pendente = std::ranges::find(pendentes, nsu);
    // Zero or less is no number to ask with, so a failure here can only be reported: no row is
    // kept, and the loop goes on with the next document.
    if (NSUParaNumero(item.NSU) <= 0) {
      if (!causa.empty())
        x.Avisa("Documento sem NSU não gravado",
                "Documento destinado sem NSU válido (\"" + Copy(item.NSU, 1, 20) +
                    "\") não pôde ser gravado nem será pedido de novo: " + causa);
      continue;
    }
    if (causa.empty()) {
      // The usual case: nothing went wrong and the document was not waiting, so there is no row to
      // delete and nothing to say.
      if (pendente == pendentes.end()) continue;
      // The row goes first and the list entry after it. If the delete raises, the document still
      // counts as waiting in both places.
      EsqueceDocumento(conexao, nsu);
      pendentes.erase(pendente);
      x.Avisa("Documento NSU " + nsu + " gravado",
              "Documento destinado NSU " + nsu + " gravado ao ser pedido de novo.");
      continue;
    }
    // The memo is told when a document first fails. Later failures of the same document go to the
    // log only, so that repeated passes do not fill the memo.
    if (pendente != pendentes.end()) {
      x.Registra("Documento NSU " + nsu + " ainda não gravado", causa);
    } else {
      x.Avisa("Documento NSU " + nsu + " não gravado", "Documento destinado NSU " + nsu +
                                                           " não pôde ser gravado (" + causa +
                                                           "); será pedido de novo pelo NSU.");
    }
    // A failure to keep it raises: the caller then stores no batch past it.
    GravaLinhaPropria(conexao, nsu, r.cStat, causa, x.Contexto.Relogio->Now());
    // Added only after its row was written, so the list holds no NSU that the table lacks.
    if (pendente == pendentes.end()) pendentes.push_back(nsu);
  }
}

// Whether the authority wants the next request by last NSU to wait.
bool ExigeEspera(const TRetDistDFeInt& r) {
  // With 138 the two numbers decide. An ultNSU of 150 against a maxNSU of 400 means more batches
  // are ready, while 400 against 400 means the end was reached. An empty ultNSU is no sign of the
  // end, so it asks for no wait.
  if (r.cStat == kNenhumDocumento || r.cStat == kConsumoIndevido) return true;
  return r.cStat == kDocumentosEncontrados && !Trim(r.ultNSU).empty() &&
         NSUParaNumero(r.ultNSU) >= NSUParaNumero(r.maxNSU);
}

}  // namespace

// ---- Running state ----

void TExecucaoDownloadXML::Pausa(std::chrono::milliseconds tempo) {
  // A stop during the pause raises, which leaves the whole operation at once instead of going on
  // to its next request.
  if (!controle_.Sleep(tempo)) throw DownloadInterrompido{};
}

// Called right before a request goes out, so that no new one starts after a stop was asked for.
void TExecucaoDownloadXML::VerificaParada() const {
  if (controle_.StopRequested()) throw DownloadInterrompido{};
}

void TExecucaoDownloadXML::Registra(std::string_view descricao, std::string_view erro) const {
  if (Contexto.Registra) Contexto.Registra(descricao, erro);
}

void TExecucaoDownloadXML::Avisa(std::string_view descricao, const std::string& linha) const {
  if (Contexto.Memo) Contexto.Memo(linha);
  Registra(descricao, linha);
}

// ---- Operations ----

void BaixaDocumentosPorNSU(TExecucaoDownloadXML& x, bool DialogoErro, bool DialogoEspera,
                           TOrvNFe& nfe, std::string& /*Mensagem*/) {
  // Asks first for the documents kept from earlier passes, then for batches until the authority
  // has no more. Ordinary failures are logged and end here, so the manifests that follow in the
  // same pass still run.
  try {
    Configura(x, nfe, false);
    TFDConnectionVorn conexao(x.Contexto.Conexao);
    const DadosEmpresa empresa = LeEmpresa(conexao, x.Contexto.Empresa);
    if (!x.EsperaLida) RetomaEspera(x, conexao);
    // During the wait nothing is asked, the kept documents included. This comes after
    // RetomaEspera, which may have just set the time from the stored row.
    if (x.Agora() < x.ProximaConsultaNSU) return;
    Dialogo(x, DialogoEspera, eMSG::WAIT_TEXT, "Download de XML", "CONSULTANDO SEFAZ", "");

    // The service belongs to the component and is used by every request, so retDistDFeInt() stands
    // for the latest reply; what is needed from one must be taken before the next consulta.
    TDistribuicaoDFe& servico = nfe.WebServices().DistribuicaoDFe();
    // A request of the distribution; a 656 refusal starts the authority's wait.
    const auto consulta = [&](const std::string& ultimoNSU, const std::string& nsu) {
      x.VerificaParada();
      try {
        nfe.DistribuicaoDFe(empresa.UF, empresa.CNPJ, ultimoNSU, nsu, {});
      } catch (...) {
        if (servico.retDistDFeInt().cStat == kConsumoIndevido)
          ImpoeEspera(x, conexao, servico.retDistDFeInt());
        throw;
      }
    };

    std::vector<std::string> pendentes = DocumentosPendentes(conexao);
    // A copy, because the loop removes entries from pendentes while it walks. With 14 waiting, the
    // first 10 are asked now and the other 4 are left for a later pass.
    const std::vector<std::string> aPedir(
        pendentes.begin(), pendentes.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                   pendentes.size(), kPendentesPorPassagem)));
    for (const std::string& nsu : aPedir) {
      try {
        consulta("", nsu);
      } catch (const std::exception& e) {
        // A 656 refusal has just moved ProximaConsultaNSU forward, and it holds for the batches
        // too, so the whole operation ends. After other failures only the kept documents are given
        // up for this pass.
        if (x.Agora() < x.ProximaConsultaNSU) throw;
        // Kept for the next pass; the batches go on.
        x.Registra("Documento NSU " + nsu + " pedido de novo", e.what());
        break;
      }
      const TRetDistDFeInt& r = servico.retDistDFeInt();
      bool presente = false;
      // Compared as numbers, so differing leading zeros do not make a returned document look
      // absent.
      for (int i = 0; i < r.docZip.Count(); ++i)
        presente = presente || NSUParaNumero(r.docZip[i].NSU) == NSUParaNumero(nsu);
      if (presente) {
        GuardaDocumentos(x, conexao, nfe, r, empresa.CNPJ, pendentes);
      } else {
        // The request succeeded but the reply lacks the document. The row is deleted, or it would
        // be asked for in pass after pass. A 137 here concerns this one NSU and does not start the
        // wait.
        EsqueceDocumento(conexao, nsu);
        std::erase(pendentes, nsu);
        x.Avisa("Documento NSU " + nsu + " indisponível",
                "Documento destinado NSU " + nsu + " não está mais disponível na SEFAZ (" +
                    std::to_string(r.cStat) + " - " + r.xMotivo + "); não será pedido de novo.");
      }
    }

    std::string ultimo = NSUQuinzeDigitos(UltimoNSU(conexao));
    consulta(ultimo, "");
    while (servico.retDistDFeInt().cStat == kDocumentosEncontrados) {
      const TRetDistDFeInt& r = servico.retDistDFeInt();
      // The row records the NSU that was sent, not the one received. If 100 was sent and the reply
      // ends at 150, the row holds 100 and the next request carries 150; a restart at this point
      // asks from 100 again.
      const std::string enviado = ultimo;
      ultimo = NSUQuinzeDigitos(r.ultNSU);
      // The documents first: one that could be neither stored nor kept leaves the batch to be
      // asked again.
      GuardaDocumentos(x, conexao, nfe, r, empresa.CNPJ, pendentes);
      Grava(conexao, kSqlNSU, [&](db::Query& q) {
        q.ParamByName("ULTIMONSU").SetString(enviado);
        q.ParamByName("CSTAT").SetInteger(r.cStat);
        q.ParamByName("XMOTIVO").SetString(report::UpperCaseLatin(r.xMotivo));
        DataHora(q.ParamByName("DATAHORA"), r.dhResp);
        q.ParamByName("MAXIMONSU").SetString(r.maxNSU);
      });
      // The row of the last batch is already stored here. Leaving before the next consulta avoids
      // the request that the authority wants delayed.
      if (ExigeEspera(r)) break;
      x.Pausa(kPausaLonga);
      consulta(ultimo, "");
      x.Pausa(kPausaLonga);
    }
    // Covers both ways out of the loop: the break after the last batch, and a 137 that ended it or
    // kept it from starting. A 656 that came as an exception was dealt with in consulta.
    if (ExigeEspera(servico.retDistDFeInt())) ImpoeEspera(x, conexao, servico.retDistDFeInt());
    FechaMensagens(x);
  } catch (const DownloadInterrompido&) {
    throw;
  } catch (const std::exception& e) {
    x.Registra("Download de XML por NSU", e.what());
    x.Pausa(kPausaCurta);
    Dialogo(x, DialogoErro, eMSG::ERR_OTHER, "Não foi possível enviar a solicitação!", kTituloErro,
            e.what());
  }
}

// Sends one event of the recipient and writes the answer to the row of its key. Failures are
// logged and give false; true tells only that nothing was raised, not that the authority accepted
// the event.
bool EnviaManifesto(TExecucaoDownloadXML& x, const std::string& CNPJ, const std::string& Chave,
                    const std::string& Justificativa, std::int64_t IDNF, int Tipo,
                    bool DialogoEspera, bool DialogoErro, TOrvNFe& nfe) {
  try {
    // Checked before the cast to an unsigned index, where a negative Tipo would become a huge
    // number.
    if (Tipo < 0 || Tipo >= static_cast<int>(kTiposManifesto.size()))
      throw EOrvException("Tipo de manifesto inválido: " + std::to_string(Tipo));
    const TipoManifesto& tipo = kTiposManifesto[static_cast<std::size_t>(Tipo)];
    Configura(x, nfe, false);
    TFDConnectionVorn conexao(x.Contexto.Conexao);
    {
      db::Query modelo(conexao.FDConnection());
      AplicaCSCDaNota(modelo, static_cast<int>(IDNF), nfe.Configuracoes().Geral());
    }
    Dialogo(x, DialogoEspera, eMSG::WAIT_TEXT, "Enviando Manifesto", "ENVIO DE MANIFESTO", "");

    // Notes and events left by an earlier call are removed, so the lot carries this event alone
    // and the first entry of the reply is its answer.
    nfe.NotasFiscais().Clear();
    nfe.EventoNFe().Evento().Clear();
    TInfEvento& evento = nfe.EventoNFe().Evento().New().InfEvento;
    evento.SetcOrgao(kOrgaoNacional);
    evento.chNFe = Trim(StripNonDigits(Chave));
    evento.CNPJ = Trim(SoNumeros(CNPJ));
    // The wall time at the offset the event is written with (that of its authority).
    evento.dhEvento =
        NowForState(StateCodeToAbbrev(kOrgaoNacional),
                    nfe.Configuracoes().WebServices().TimeZoneConf(), *x.Contexto.Relogio);
    evento.detEvento.xJust = Trim(Justificativa);
    evento.tpEvento = tipo.tipo;

    x.VerificaParada();
    if (nfe.EnviarEvento(IDNF)) {
      x.Pausa(kPausaCurta);
      const TRetEventoNFe& retorno = nfe.WebServices().EnvEvento().EventoRetorno();
      // The first entry is read just below, so an empty list has to be caught here; the handler
      // then reports it like other failures.
      if (retorno.retEvento.Count() == 0)
        throw EOrvException("Resposta do evento sem retorno para a chave " + evento.chNFe);
      const TRetInfEvento& r = retorno.retEvento[0].RetInfEvento;
      // A duplicate means the event was registered before, so the status of that registration is
      // stored: 573 for teManifDestCiencia becomes 135. Other answers are stored as they came.
      const int status = r.cStat == kEventoDuplicado ? tipo.statusRepetido : r.cStat;
      Grava(conexao, kSqlResultadoManifesto, [&](db::Query& q) {
        q.ParamByName("PARAM1").SetInteger(status);
        // NULL is what makes COALESCE keep the stored text; an empty string would overwrite it.
        if (r.xEvento.empty())
          q.ParamByName("PARAM2").Clear();
        else
          q.ParamByName("PARAM2").SetString(r.xEvento);
        if (r.nProt.empty())
          q.ParamByName("PARAM3").Clear();
        else
          q.ParamByName("PARAM3").SetString(r.nProt);
        // The key goes in as the row holds it. The event carries only its digits, which would not
        // match a key stored with other characters.
        q.ParamByName("PARAM4").SetString(Chave);
      });
      FechaMensagens(x);
      Dialogo(x, DialogoEspera, eMSG::INF_OTHER, "Retorno: Clique em ver detalhes", "MANIFESTO",
              DetalhesRetornoEvento(r));
    }
    FechaMensagens(x);
    return true;
  } catch (const DownloadInterrompido&) {
    throw;
  } catch (const std::exception& e) {
    x.Registra("Manifesto da chave " + Chave, e.what());
    Dialogo(x, DialogoErro, eMSG::MSG_WAR, "Não foi manifestar o XML",
            "DOCUMENTOS ELETRÔNICOS - NFE/NFCE", e.what());
    return false;
  }
}

void BaixaXMLPorChave(TExecucaoDownloadXML& x, const std::string& Chave, bool DialogoEspera,
                      bool DialogoErro, TOrvNFe& nfe, std::string& Mensagem) {
  // Works with the download settings, and stores through the upsert without PROPRIA because the
  // recipient is not examined here.
  try {
    Configura(x, nfe, true);
    nfe.NotasFiscais().Clear();
    nfe.EventoNFe().Evento().Clear();
    TFDConnectionVorn conexao(x.Contexto.Conexao);
    const DadosEmpresa empresa = LeEmpresa(conexao, x.Contexto.Empresa);
    Dialogo(x, DialogoEspera, eMSG::WAIT_TEXT, "Download de XML", "CONSULTANDO SEFAZ", "");

    x.VerificaParada();
    if (nfe.DistribuicaoDFePorChaveNFe(empresa.UF, empresa.CNPJ, Chave)) {
      x.Pausa(kPausaCurta);
      const TRetDistDFeInt& r = nfe.WebServices().DistribuicaoDFe().retDistDFeInt();
      for (int i = r.docZip.Count() - 1; i >= 0; --i) {
        const TdocZipCollectionItem& item = r.docZip[i];
        if (!DocumentoNFe(item)) continue;
        try {
          // Caught for each document, so one failed write is logged and the remaining documents of
          // the reply are still stored.
          GravaDocumento(conexao, item, std::nullopt);
        } catch (const std::exception& e) {
          FechaMensagens(x);
          x.Registra("Documento da chave " + Chave + " não gravado", e.what());
        }
      }
    }
    FechaMensagens(x);
    Mensagem.clear();
  } catch (const DownloadInterrompido&) {
    throw;
  } catch (const std::exception& e) {
    x.Registra("Download de XML da chave " + Chave, e.what());
    Dialogo(x, DialogoErro, eMSG::MSG_WAR, "Não foi possível consultar manifesto", kTituloErro,
            e.what());
  }
}

// Works through a list fixed at the start: rows that become pending while it runs wait for the
// next pass. Each row gets the manifest and then the download of its XML.
void ProcessaManifestos(TExecucaoDownloadXML& x, const std::string& CNPJ, TOrvNFe& nfe) {
  Configura(x, nfe, false);
  std::vector<Pendente> pendentes;
  {
    // The block releases this connection before the long series of requests and pauses;
    // EnviaManifesto and BaixaXMLPorChave open their own.
    TFDConnectionVorn conexao(x.Contexto.Conexao);
    pendentes = Pendentes(conexao);
  }
  for (const Pendente& linha : pendentes) {
    for (int tentativa = 1;; ++tentativa) {
      try {
        // The result is not used: the download is tried even when the manifest failed, since an
        // earlier pass may already have registered it.
        EnviaManifesto(x, CNPJ, linha.chave, "", linha.idNF, kManifCiencia, false, true, nfe);
        x.Pausa(kPausaLonga);
        std::string mensagem;
        BaixaXMLPorChave(x, linha.chave, false, true, nfe, mensagem);
        x.Pausa(kPausaLonga);
        break;
      } catch (const DownloadInterrompido&) {
        throw;
      } catch (const std::exception& e) {
        x.Registra("Manifesto da linha " + std::to_string(linha.id), e.what());
        // The pause comes before the count is tested, so there is also a gap between the last
        // attempt at this row and the next row.
        x.Pausa(kPausaRepeticao);
        if (tentativa >= kTentativasPorLinha) break;  // the next pass tries it again
      }
    }
  }
}

// One pass of the thread. While the authority's wait lasts, the first step returns without a
// request and the manifests are still handled.
void ConsultaDistribuicao(TExecucaoDownloadXML& x, TOrvNFe& nfe) {
  std::string mensagem;
  BaixaDocumentosPorNSU(x, false, false, nfe, mensagem);
  std::string cnpj;
  {
    TFDConnectionVorn conexao(x.Contexto.Conexao);
    cnpj = LeEmpresa(conexao, x.Contexto.Empresa).CNPJ;
  }
  ProcessaManifestos(x, cnpj, nfe);
}

TContextoDownloadXML ContextoDownloadXML(const TdmConnection& conexao,
                                         std::function<void(const std::string&)> memo) {
  // Everything the thread needs is copied here, on the main thread. None of the functions below
  // captures conexao, so the worker has no path back to the main connection.
  TContextoDownloadXML contexto;
  contexto.Memo = std::move(memo);
  contexto.Conexao = conexao.ParametrosConexaoPrivada();
  contexto.Empresa = conexao.Empresa;
  contexto.CriaNFe = [] { return std::make_unique<TOrvNFe>(); };
  contexto.Registra = [](std::string_view descricao, std::string_view erro) {
    GravaLogEvento("Download de XML", descricao, erro);
  };
  // The private context is made now and kept inside the function. It is mutable because the
  // configuration writes CaminhoPDF into it.
  contexto.ConfiguraNFe = [privado = ContextoPrivadoNFe(conexao)](TOrvNFe& nfe,
                                                                  bool download) mutable {
    std::string mensagem;
    ConfiguraNFe(privado, nfe, "55", download, false, mensagem);
    return mensagem;
  };
  return contexto;
}

int FatorAceleracaoDownload() {
  const char* pedido = std::getenv(kVariavelAceleraDownload);
  if (pedido == nullptr) return 1;
  std::int64_t fator = 0;
  // A missing variable, text that is no number and values outside 2 to 100000 give the normal
  // pace: "50" gives 50, while "0", "1" and "abc" give 1.
  return TryStrToInt64(pedido, fator) && fator >= 2 && fator <= 100000 ? static_cast<int>(fator)
                                                                       : 1;
}

// ---- The thread ----

ThreadDownloadXML::ThreadDownloadXML(TContextoDownloadXML contexto)
    : contexto_(std::move(contexto)),
      thread_([this](WorkerThread::Control& controle) { Execute(controle); }, *contexto_.Pausas) {}

ThreadDownloadXML::~ThreadDownloadXML() {
  // Stopped before the members are destroyed, because Execute reads contexto_ for as long as it
  // runs.
  thread_.Stop();
}

void ThreadDownloadXML::Execute(WorkerThread::Control& controle) {
  // Linux allows fifteen characters for a thread name; a longer one is refused.
  pthread_setname_np(pthread_self(), "DownloadXML");
  // Declared outside the loop, so the authority's wait and the note that it was read last from
  // pass to pass. The component, by contrast, is created anew each time.
  TExecucaoDownloadXML x(contexto_, controle);
  while (!controle.StopRequested()) {
    try {
      std::unique_ptr<TOrvNFe> nfe = contexto_.CriaNFe();
      // Stop aborts the transfer in progress; the callback ends before the component does.
      std::stop_callback aborta(controle.Token(), [&nfe] { nfe->SSL().AbortarEnvio(); });
      ConsultaDistribuicao(x, *nfe);
    } catch (const DownloadInterrompido&) {
      return;
    } catch (const std::exception& e) {
      x.Registra("Download de XML", e.what());
    }
    // SLEEP of the emitter settings, never below the minimum (a zero would spin).
    std::chrono::milliseconds pausa = kPausaMinimaEntrePassagens;
    try {
      TFDConnectionVorn conexao(contexto_.Conexao);
      // Read again after every pass, so a changed SLEEP takes effect without a restart. If the
      // read fails, the minimum pause is used.
      pausa = std::max(pausa, LeEmpresa(conexao, contexto_.Empresa).Sleep);
    } catch (const std::exception& e) {
      x.Registra("Download de XML: pausa", e.what());
    }
    if (!controle.Sleep(pausa)) return;
  }
}

}  // namespace orv
