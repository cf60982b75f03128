#pragma once

// The request monitor: one pass over the request table NFE_INSTRUCAO, which other programs of the
// ERP fill (1 send, 2 consult, 3 cancel). Each request goes to its NF-e operation, the operation's
// texts go to the status memo, and the request is deleted and committed once the operation has
// returned, whatever its outcome (the operations record that in NF).

#include <cstdint>
#include <optional>
#include <string>

#include "operations/operacoes_nfe.h"
#include "platform/db/query.h"
#include "shell/service/status_memo.h"

namespace orv {

class EventLog;

class RequestMonitor {
 public:
  // Works on the connection (the main one) and its own transaction. Without operations nothing is
  // carried out and nothing is deleted: the pass only says in the memo how many requests wait.
  // The log, when given, receives the cause of each failed pass.
  RequestMonitor(db::Connection& connection, StatusMemo& memo, OperacoesNFe* operacoes,
                 const EventLog* log = nullptr);

  // One pass. Every pending request is read before the first is carried out, in the order the
  // database gives them. An exception (from an operation, the query or a deletion) appends
  // "erro" and ends the pass; the request it came from and those after it stay for a later pass.
  void MonitoraDocumentos();

 private:
  struct Requisicao {
    std::int64_t CODIGO = 0;
    int IDNFE = 0;
    int INSTRUCAO = 0;
    std::string DOCUMENTO;
    std::string MOTIVO;
  };

  void Executa(const Requisicao& r);
  void InformaSemOperacoes(std::size_t pendentes);

  db::Connection& connection_;
  StatusMemo& memo_;
  OperacoesNFe* operacoes_;
  const EventLog* log_;
  db::Query fdqBusca;
  db::Query fdqExclui;
  std::optional<std::size_t> pendentesInformadas_;
};

}  // namespace orv
