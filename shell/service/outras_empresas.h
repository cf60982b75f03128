#pragma once

// The requests of other companies in the same database. A communicator carries out only the
// requests whose invoice is its own company's (NF.EMPRESA); another company's wait in the table,
// untouched, for that company's communicator. Those that wait while no communicator serves their
// company are said once, in the memo and the event log, and again when their count changes and
// when the wait ends, never at every pass.

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "shell/service/status_memo.h"

namespace orv {

class EventLog;

class OutrasEmpresas {
 public:
  OutrasEmpresas(StatusMemo& memo, const EventLog* log) : memo_(memo), log_(log) {}

  // The requests of other companies pending now, counted by company. `atendida` tells whether a
  // communicator serves the company now; it is asked only of the companies with requests.
  void Informa(const std::map<int, std::size_t>& pendentes,
               const std::function<bool(int empresa)>& atendida);

 private:
  void Diz(const std::string& linha);

  StatusMemo& memo_;
  const EventLog* log_;
  std::map<int, std::size_t> ditas_;  // the waits said, by company, with their count
};

}  // namespace orv
