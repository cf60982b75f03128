/*
 * Turns the invoices that requests owe into rows, and the rows into PDFs. Registra gathers ids in
 * aRegistrar_ and writes them; after the commit Registrados moves them to registrados_, which
 * GeraRegistrados empties. GeraPendentes then takes the ids read by Lista, less those in
 * tentados_. Both end in Tenta, which locks the row, has the PDF made and, in that same
 * transaction, deletes the row or stores the new count and reason.
 */
#include "shell/service/danfes_pendentes.h"

#include <algorithm>
#include <utility>

#include "data/routines/event_log.h"
#include "dfe/text/unicode.h"
#include "shell/service/company_lock.h"
#include "shell/service/tabelas_proprias.h"

namespace orv {
namespace {

constexpr char kTabela[] =
    "CREATE TABLE NFE_DANFE_PENDENTE (IDNFE INTEGER NOT NULL, TENTATIVAS INTEGER NOT NULL, ERRO "
    "VARCHAR(255), REGISTRO TIMESTAMP, CONSTRAINT PK_NFE_DANFE_PENDENTE PRIMARY KEY (IDNFE))";
// For an invoice already in the table this puts the count back to 0 and clears the reason, so a
// row given up at 5 is listed again.
constexpr char kRegistra[] =
    "UPDATE OR INSERT INTO NFE_DANFE_PENDENTE (IDNFE, TENTATIVAS, ERRO, REGISTRO) VALUES (:IDNFE, "
    "0, NULL, CURRENT_TIMESTAMP) MATCHING (IDNFE)";
constexpr char kIndice[] =
    "CREATE INDEX IX_DANFE_PENDENTE_TENTATIVAS ON NFE_DANFE_PENDENTE (TENTATIVAS)";
// Through the index of TENTATIVAS, so the rows given up are not read; sorted here, as the order
// of IDNFE would walk the whole table. Only the company's invoices (DaEmpresa).
constexpr char kLista[] =
    "SELECT D.IDNFE FROM NFE_DANFE_PENDENTE D WHERE D.TENTATIVAS < :LIMITE AND ";
constexpr char kReivindica[] =
    "SELECT TENTATIVAS FROM NFE_DANFE_PENDENTE WHERE IDNFE = :IDNFE AND TENTATIVAS < :LIMITE WITH "
    "LOCK";
constexpr char kEsquece[] = "DELETE FROM NFE_DANFE_PENDENTE WHERE IDNFE = :IDNFE";
constexpr char kFalhou[] =
    "UPDATE NFE_DANFE_PENDENTE SET TENTATIVAS = :TENTATIVAS, ERRO = :ERRO WHERE IDNFE = :IDNFE";
constexpr char kTipoLog[] = "DANFE";
constexpr std::size_t kTamanhoErro = 255;

// The reason as ERRO keeps it: ISO8859_1 ("?" for what it lacks), its first 255 characters.
std::string ParaColuna(const std::string& texto) {
  // Cut by code points, not bytes: "é" takes two bytes in UTF-8 but counts once and is never
  // split. It is U+00E9 and stays, while a curly quote (U+201C) becomes "?".
  std::u32string letras = Utf8ToCodePoints(texto);
  if (letras.size() > kTamanhoErro) letras.resize(kTamanhoErro);
  for (char32_t& letra : letras)
    if (letra > 0xFF) letra = U'?';
  return CodePointsToUtf8(letras);
}

}  // namespace

const TabelaPropria kTabelaDANFEPendente{
    "NFE_DANFE_PENDENTE",
    kTabela,
    "IDNFE",
    "sem ela cada DANFE continua sendo gerado logo após a sua solicitação, mas um DANFE que não "
    "puder ser gerado, ou que um encerramento interromper, não fica registrado para nova tentativa",
    "os DANFEs devidos voltam a ser registrados e tentados de novo até serem gerados",
    kIndice,
    "TENTATIVAS"};

DANFEsPendentes::DANFEsPendentes(db::Connection& conexao, StatusMemo& memo, const EventLog* log,
                                 Opcoes opcoes)
    : conexao_(conexao), memo_(memo), log_(log), opcoes_(std::move(opcoes)), transacao_(conexao) {
  transacao_.SetLockTimeout(0);
  leitura_.SetReadOnly(true);
  lista_.SetSql(kLista + DaEmpresa("D.IDNFE"));
  reivindica_.SetSql(kReivindica);
  esquece_.SetSql(kEsquece);
  falhou_.SetSql(kFalhou);
}

void DANFEsPendentes::Prepara() {
  if (pronta_) return;
  CriaTabelaSeFaltar(conexao_, "NFE_DANFE_PENDENTE", kTabela);
  // Set only after the table is there: if creating it raises, the next call tries again.
  pronta_ = true;
}

bool DANFEsPendentes::ComTabela() {
  // With the option set, its answer decides and nothing is created here.
  if (opcoes_.tabela) return opcoes_.tabela();
  Prepara();
  return true;
}

void DANFEsPendentes::Registra(OperacoesNFe& operacoes, db::Transaction& transacao) {
  for (const int id : operacoes.DANFEsDevidos())
    if (std::ranges::find(aRegistrar_, id) == aRegistrar_.end()) aRegistrar_.push_back(id);
  // Without the table nothing is written, but the ids stay in aRegistrar_, so Registrados still
  // hands them on to be made once. The list is not emptied after writing either, as the
  // transaction can still be rolled back.
  if (aRegistrar_.empty() || !ComTabela()) return;
  db::Query registra(transacao);
  registra.SetSql(kRegistra);
  for (const int id : aRegistrar_) {
    registra.ParamByName("IDNFE").SetInteger(id);
    registra.Execute();
  }
}

std::vector<int> DANFEsPendentes::Lista() {
  if (!ComTabela()) return {};
  lista_.ParamByName("LIMITE").SetInteger(kTentativasDANFE);
  lista_.ParamByName("EMPRESA").SetInteger(opcoes_.empresa);
  lista_.Open();
  std::vector<int> ids;
  for (; !lista_.Eof(); lista_.Next())
    ids.push_back(static_cast<int>(lista_.Fields(0).AsInteger()));
  lista_.Close();
  std::ranges::sort(ids);
  return ids;
}

void DANFEsPendentes::Registrados() {
  for (const int id : std::exchange(aRegistrar_, {}))
    if (std::ranges::find(registrados_, id) == registrados_.end()) registrados_.push_back(id);
}

bool DANFEsPendentes::GeraRegistrados(OperacoesNFe& operacoes) {
  // The list is emptied before the work starts. Ids left over when the program ends or a failure
  // raises are found again through their rows, by Lista.
  return Gera(operacoes, std::exchange(registrados_, {}));
}

bool DANFEsPendentes::GeraPendentes(OperacoesNFe& operacoes, std::vector<int> pendentes) {
  // An invoice can be pending at the pass's start and requested again during it. Without this
  // filter a failing one would use up two tries in one pass.
  std::erase_if(pendentes, [&](int id) { return tentados_.contains(id); });
  const bool escreveu = Gera(operacoes, pendentes);
  tentados_.clear();
  return escreveu;
}

bool DANFEsPendentes::Gera(OperacoesNFe& operacoes, const std::vector<int>& ids) {
  bool escreveu = false;
  for (const int id : ids) {
    if (Encerrando()) break;
    if (opcoes_.antesDoDANFE) opcoes_.antesDoDANFE();
    // Asked again because antesDoDANFE may wait a long time, and the program may begin to end
    // meanwhile.
    if (Encerrando()) break;
    tentados_.insert(id);
    // Tenta stands on the left of ||, so it runs even when an earlier id has already written.
    escreveu = Tenta(operacoes, id) || escreveu;
  }
  return escreveu;
}

bool DANFEsPendentes::Tenta(OperacoesNFe& operacoes, int id) {
  if (!ComTabela()) {
    // Nothing to claim or keep: made once, its failure said.
    if (const std::string falha = operacoes.GeraDANFEDevido(id).falha; !falha.empty()) {
      memo_.Add(falha + " (nota " + std::to_string(id) + "; sem a tabela " +
                std::string(kTabelaDANFEPendente.nome) + " não será tentado de novo)");
    }
    return false;
  }
  std::int64_t tentativas = 0;
  try {
    transacao_.StartTransaction();
    reivindica_.ParamByName("IDNFE").SetInteger(id);
    reivindica_.ParamByName("LIMITE").SetInteger(kTentativasDANFE);
    reivindica_.Open();
    const bool devido = !reivindica_.Eof();
    // Read under the lock, so no other communicator can change the count before it is written back
    // below.
    if (devido) tentativas = reivindica_.Fields(0).AsInteger();
    reivindica_.Close();
    if (!devido) {  // made or given up meanwhile
      transacao_.Rollback();
      return false;
    }
  } catch (const db::DbError& e) {
    if (transacao_.Active()) transacao_.Rollback();
    // Another communicator is making it.
    if (ConflitoDeTrava(e)) return false;
    throw;
  }

  // The claim stays open during the whole making of the PDF; the commit or rollback below releases
  // it.
  const DANFEDevido devido = operacoes.GeraDANFEDevido(id);
  const std::string& falha = devido.falha;
  const std::string nota = "nota " + std::to_string(id);
  // A failure that trying again cannot mend is given up at once.
  const bool desiste = !falha.empty() && devido.definitiva;
  try {
    if (falha.empty()) {
      esquece_.ParamByName("IDNFE").SetInteger(id);
      esquece_.Execute();
    } else {
      // Giving up stores the limit itself, which takes the row out of both Lista and the claim: a
      // first failure is stored as 1, a definitive one as 5.
      tentativas = desiste ? kTentativasDANFE : tentativas + 1;
      falhou_.ParamByName("TENTATIVAS").SetInteger(tentativas);
      falhou_.ParamByName("ERRO").SetString(ParaColuna(falha));
      falhou_.ParamByName("IDNFE").SetInteger(id);
      falhou_.Execute();
    }
    transacao_.Commit();
  } catch (...) {
    // The row goes back to its old count, so the DANFE is still owed even if its PDF was made.
    if (transacao_.Active()) transacao_.Rollback();
    throw;
  }

  // After a success `tentativas` still holds the earlier failures only, hence the 1: two failures
  // and then a PDF give "3 de 5". A failure was counted above, so the third one also gives "3 de
  // 5".
  const std::string tentativa = std::to_string(tentativas + (falha.empty() ? 1 : 0)) + " de " +
                                std::to_string(kTentativasDANFE);
  if (falha.empty()) {
    // After a failure said before, its end is said too.
    if (tentativas > 0) Diz("DANFE da " + nota + " gerado na tentativa " + tentativa + ".");
    return true;
  }
  if (desiste) {
    Diz(falha + " (" + nota + "); não será tentado de novo até uma nova solicitação da nota " +
        "(motivo mantido em NFE_DANFE_PENDENTE).");
    return true;
  }
  memo_.Add(falha + " (" + nota + ", tentativa " + tentativa + ")");
  // Earlier failures go from here to the memo only; the last one is also written to the log,
  // through Diz.
  if (tentativas >= kTentativasDANFE) {
    Diz("DANFE da " + nota + " não gerado após " + std::to_string(kTentativasDANFE) +
        " tentativas; não será tentado de novo até uma nova solicitação da nota (motivo mantido "
        "em NFE_DANFE_PENDENTE): " +
        falha);
  }
  return true;
}

void DANFEsPendentes::Diz(const std::string& linha) {
  memo_.Add(linha);
  // The log is optional; without it the line goes to the memo alone.
  if (log_) log_->Write(kTipoLog, "DANFE pendente", linha);
}

}  // namespace orv
