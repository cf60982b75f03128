#pragma once

// The request monitor: one pass over the request table NFE_INSTRUCAO, which other programs of the
// ERP fill (1 send, 2 consult, 3 cancel). Each request goes to its NF-e operation, the operation's
// texts go to the status memo, and the request is deleted once the operation has returned,
// whatever its outcome (the operations record that in NF); the DANFEs the operation owes are
// recorded with the request's removal and made right after, their failures in the memo too, and
// tried again at the end of later passes (DANFEsPendentes).
//
// Two communicators on one database never work one request: a pass runs only while this
// communicator holds its company's lock (TravaDaEmpresa), and each request is claimed (its row
// locked) before it is carried out and deleted in the claiming transaction. Both live on an
// attachment of the monitor's own, which reads text as UTF8 so no row's text can fail the pass.
// Companies sharing the database each run their own communicator: a monitor lists and claims only
// the requests whose invoice is its company's (or no other company's: an invoice not found), and
// leaves the others in the table for theirs (OutrasEmpresas).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "operations/interface/operacoes_nfe.h"
#include "platform/db/query.h"
#include "shell/service/company_lock.h"
#include "shell/service/danfes_pendentes.h"
#include "shell/service/falhas_repetidas.h"
#include "shell/service/interrupcao.h"
#include "shell/service/outras_empresas.h"
#include "shell/service/status_memo.h"

namespace orv {

class EventLog;

struct OpcoesDoMonitor {
  int empresa = 0;  // the company whose lock the communicator takes and whose requests it serves
  // Why requests cannot be carried out now (the component cannot be configured); empty when
  // they can. Asked when requests wait; none: always ready.
  std::function<std::string()> impedimento{};
  std::string maquina{};      // empty: this host's name
  std::int64_t processo = 0;  // 0: this process
  // The program is ending: no request begins. None: never.
  std::function<bool()> encerrando{};
  // How much work a stop has given up so far, by kind; a request during which a count grows stays
  // in the table (its outcome is unknown), and the memo names what was interrupted. None: none
  // ever.
  std::function<Abandonos()> trocasAbandonadas{};
  // Runs before each owed DANFE is made (DANFEsPendentes). None: nothing.
  std::function<void()> antesDoDANFE{};
};

class RequestMonitor {
 public:
  using Opcoes = OpcoesDoMonitor;

  // Works on the connection (the main one) for the operations' commits; the requests are read,
  // claimed and deleted on an attachment of its own made with the same parameters, whose failures
  // go to the main connection's error handler (a lost server is met there, idle or not). Without
  // operations nothing is carried out and nothing is deleted: the pass only says in the memo how
  // many requests wait. The log, when given, receives the causes the memo shows.
  RequestMonitor(db::Connection& connection, StatusMemo& memo, OperacoesNFe* operacoes,
                 const EventLog* log = nullptr, Opcoes opcoes = {});

  // One pass. The communicator's own tables are made at the first pass; one that cannot be made
  // or used is said once with its fix, and the pass goes on without it: without the lock's table
  // no request is touched, without the owed DANFEs' table each DANFE is made right after its
  // request and kept nowhere. While another communicator holds the company's lock the memo says
  // so (once) and no request is touched. Otherwise every pending request is listed before the first
  // is carried out, in the order of their codes; a request that is gone is left alone, and one
  // whose row another program holds (the ERP, another communicator's claim) waits. A request whose
  // operation raises, or whose row cannot be read or deleted, stays (with "erro" and its cause in
  // the memo) and holds back the later requests of its invoice until a later pass; the others go
  // on. A request that waits for a row another program holds (its own, or its invoice's:
  // NotaEmUso) is said once in words naming it, without "erro", counted while it lasts and its
  // end said. A failure to list ends the pass; its cause is said when it starts ("Passagem
  // interrompida: <cause>"), counted while it lasts and said again once a pass ends without it.
  // Once the program is ending no further request begins, and a request whose exchange or wait
  // the stop gave up stays for the next start, said as such. The DANFEs still owed are made at the
  // end of a pass that kept the lock, unless the program is ending. A database server out of reach
  // ends the pass and keeps the request under way: the loss is said once when it starts, counted
  // while it lasts and its end said when the server answers.
  // Only the company's requests are listed and claimed (an invoice not found, or without a
  // company, is no other company's); another company's stay in the table for its communicator,
  // and those no communicator serves are said once (OutrasEmpresas).
  void MonitoraDocumentos();
  // The requests the next pass lists waited for other work of the loop (a backup): that pass says
  // once, in the memo and the log, "<n> solicitação(ões) aguardaram " + `oQue`, when it lists any.
  void Aguardaram(std::string oQue) { aguardaram_ = std::move(oQue); }

 private:
  struct Pendente {
    std::int64_t CODIGO = 0;
    std::int64_t IDNFE = 0;
  };
  struct Requisicao {
    std::int64_t CODIGO = 0;
    int IDNFE = 0;
    int INSTRUCAO = 0;
    std::string DOCUMENTO;
    std::string MOTIVO;
  };

  // The pending requests: the company's own, and the others' counted by company.
  struct Fila {
    std::vector<Pendente> proprias;
    std::map<int, std::size_t> outras;
  };

  enum class Reivindicacao { Feita, Ausente, Mantida };

  void PreparaFila();
  // The pass itself; what it lets out is the pass's failure.
  void Passagem();
  Fila Lista();
  // False when the request stays for a later pass.
  bool Trata(const Pendente& p);
  // Locks the request's row and reads it: Ausente when it is gone (or its invoice is another
  // company's now), Mantida when it cannot be read. A row claimed by another transaction raises
  // its conflict.
  Reivindicacao Reivindica(std::int64_t codigo, Requisicao& r);
  void Executa(const Requisicao& r);
  // Says why the request stays; false when the same fault lasts from before (only counted).
  bool Falha(std::int64_t codigo, const std::string& causa);
  // A row another program holds (the request's or its invoice's): the line said when the wait of
  // the cause starts; false while it lasts (only counted).
  bool Aguarda(const std::string& causa, const std::string& linha);
  // The request stays for the next start: the stop gave up what it waited for.
  void MantidaPeloEncerramento(std::int64_t codigo, const std::string& interrompido);
  // The faults that ended with the pass.
  void EncerraFalhas(bool passagemCompleta);
  // The database server cannot be reached: said when the loss starts, counted while it lasts.
  void BancoPerdido(const std::string& detalhe);
  // The database answered: a loss that lasted is said to have ended.
  void BancoResponde();
  bool Encerrando() const { return opcoes_.encerrando && opcoes_.encerrando(); }
  Abandonos TrocasAbandonadas() const {
    return opcoes_.trocasAbandonadas ? opcoes_.trocasAbandonadas() : Abandonos{};
  }
  // A line said once until another one replaces it (or Silencia).
  void Avisa(const std::string& linha);
  void InformaSemOperacoes(std::size_t pendentes);

  db::Connection& connection_;
  StatusMemo& memo_;
  OperacoesNFe* operacoes_;
  const EventLog* log_;
  Opcoes opcoes_;
  db::Connection fila_;
  db::Transaction pedido_;  // the claim of the request being carried out
  // Prepared at their first use and kept for the monitor's life.
  // The pass's listing reads in a transaction that cannot write, whose start writes nothing.
  db::Transaction leitura_{fila_};
  db::Query busca_{leitura_};
  db::Query reivindica_{pedido_};
  db::Query textos_{pedido_};
  db::Query exclui_{pedido_};
  std::unique_ptr<TravaDaEmpresa> trava_;
  TabelasProprias tabelas_;
  DANFEsPendentes danfes_;
  OutrasEmpresas outras_{memo_, log_};
  std::string aviso_;
  bool esperando_ = false;            // another communicator held the lock at the last pass
  std::set<std::int64_t> ilegiveis_;  // unreadable requests already named in the memo
  std::optional<std::size_t> pendentesInformadas_;
  std::string aguardaram_;  // what the requests of the next pass waited for
  // The causes of kept requests that last, and a lost database server.
  FalhasRepetidas falhas_;
  bool perdeuBanco_ = false;  // the request just handled lost the database's attachment
  // The causes of failed passes that last.
  FalhasRepetidas passagens_;
};

}  // namespace orv
