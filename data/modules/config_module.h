#pragma once

// The company-configuration data module: the company's EMPRESA row with its city, CONFIG row and
// state; its CONFIG_WEB row; its CONFIG_EMISSORELETRONICO row with the company and city. Each
// query is opened for one company code; the operations read the fields by name.

#include "data/routines/message_dialogs.h"
#include "platform/db/query.h"

namespace orv {

class TDMConfig {
 public:
  // Creation loads the three queries for the company, in the order below (unless `carrega` is
  // false: they stay closed).
  TDMConfig(db::Connection& connection, MessageDialogs& messages, int empresa, bool carrega = true);
  TDMConfig(const TDMConfig&) = delete;
  TDMConfig& operator=(const TDMConfig&) = delete;

  // Each closes its query, sets its one parameter to the code and opens it. A failure shows the
  // message (MSG_ERR with the error's text) and leaves the query closed; nothing is raised.
  void AbreConfigEmpresa(int codigo);
  void AbreConfigWeb(int codigo);
  void AbreConfigEmissorEletronico(int codigo);

  db::Query fdqConfig;             // parameter IDEMPRESA
  db::Query fdqConfigWeb;          // parameter IDEMPRESA
  db::Query fdqEmissorEletronico;  // parameter PARAM

 private:
  void Reabre(db::Query& query, int codigo);

  MessageDialogs& messages_;
};

}  // namespace orv
