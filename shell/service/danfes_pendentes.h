#pragma once

// The DANFEs the request operations owe, kept in the company database (NFE_DANFE_PENDENTE, made
// at start in a database that lacks it) from the removal of their request until the PDF is made:
// a row is written in the transaction that removes the request, so a kill or a crash in between
// loses none. The loop makes a request's DANFEs right after the request, and those of the company
// still owed at the end of each pass (so also at its first pass after a start, and at most once a
// pass each), on the communicator that holds the company's lock; each row is claimed (locked) while
// its PDF is made and forgotten (deleted) once it is made or owed no longer.
//
// A PDF that cannot be made is said in the memo (and the event log, by the operation) and tried
// again at a later pass, kTentativasDANFE times in all; after the last the row stays with its
// count and its last reason, said once, and is tried again only when an operation owes it anew
// (a new request for the invoice starts its count again). A PDF whose document is on none of its
// copies (the operation says so) is given up at its first try, said once.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "operations/interface/operacoes_nfe.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/parada.h"
#include "shell/service/status_memo.h"
#include "shell/service/tabelas_proprias.h"

namespace orv {

class EventLog;

inline constexpr int kTentativasDANFE = 5;

// NFE_DANFE_PENDENTE: without it each DANFE is still made right after its request, but one that
// fails is not kept for another try.
extern const TabelaPropria kTabelaDANFEPendente;

// Names a file that lets one owed DANFE be made: before each, the program waits until the file
// exists and deletes it (the tests let the DANFEs through one at a time, or hold one while they
// kill the program). Read at start (LiberacaoDoAmbiente); unset, nothing waits.
inline constexpr char kVariavelLiberaDANFE[] = "VORN_LIBERA_DANFE";

class DANFEsPendentes {
 public:
  struct Opcoes {
    // No PDF begins once the program is ending. None: never.
    std::function<bool()> encerrando;
    // Runs before each PDF is made. None: nothing.
    std::function<void()> antesDoDANFE;
    // The company served: the DANFEs owed for another company's invoices are its communicator's.
    int empresa = 0;
    // Whether NFE_DANFE_PENDENTE can be used now (TabelasProprias). While it cannot, each DANFE
    // is made right after its request and nothing is kept. None: it is made when missing.
    std::function<bool()> tabela = {};
  };

  // The rows live on `conexao` (the monitor's own attachment). The log receives the give-ups.
  DANFEsPendentes(db::Connection& conexao, StatusMemo& memo, const EventLog* log, Opcoes opcoes);

  // Writes in `transacao` (the one that removes the request) the DANFEs the operations owe now
  // and those a transaction rolled back before; each owed anew counts its tries from 0. They stay
  // in memory until Registrados.
  void Registra(OperacoesNFe& operacoes, db::Transaction& transacao);
  // The transaction of Registra was committed: what it wrote is made by GeraRegistrados.
  void Registrados();

  // The DANFEs of the company that wait for their PDF (not given up), read at a pass's start. The
  // table is made when missing.
  std::vector<int> Lista();
  // Makes the DANFEs Registra wrote, or those of `pendentes` (Lista at the pass's start) but
  // those tried since the last GeraPendentes (the pass's own are made right after their
  // request); one claim each, a row another communicator holds is left to it. True when a row was
  // written. Database failures raise.
  bool GeraRegistrados(OperacoesNFe& operacoes);
  bool GeraPendentes(OperacoesNFe& operacoes, std::vector<int> pendentes);

 private:
  void Prepara();
  // The table can be used (made when missing without the option).
  bool ComTabela();
  bool Gera(OperacoesNFe& operacoes, const std::vector<int>& ids);
  // False when nothing was written (the row gone, given up, or held elsewhere).
  bool Tenta(OperacoesNFe& operacoes, int id);
  void Diz(const std::string& linha);
  bool Encerrando() const { return opcoes_.encerrando && opcoes_.encerrando(); }

  db::Connection& conexao_;
  StatusMemo& memo_;
  const EventLog* log_;
  Opcoes opcoes_;
  bool pronta_ = false;  // the table exists
  std::vector<int> aRegistrar_;
  std::vector<int> registrados_;
  std::set<int> tentados_;  // since the last GeraPendentes
  // Prepared at its first pass and kept: a pass prepares nothing.
  db::Transaction leitura_{conexao_};  // reads only: its start writes nothing
  db::Query lista_{leitura_};
  db::Transaction transacao_;  // the claim of the row whose PDF is made
  db::Query reivindica_{transacao_};
  db::Query esquece_{transacao_};
  db::Query falhou_{transacao_};
};

}  // namespace orv
