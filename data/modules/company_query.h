#pragma once

// The main window's company query: the communicator's company with the state of its city. It is
// opened at start-up for the company of the settings file, so that its readers (the operations,
// the logo and stock lookups) get that company's CNPJ, state and code.

#include <string>

#include "platform/db/query.h"

namespace orv {

class CompanyQuery {
 public:
  explicit CompanyQuery(db::Connection& connection);

  // Close, then open for the company (parameter EMPRESA).
  void Abre(int empresa);

  // The fields of the current row; empty texts and 0 while the query is closed or has no row.
  std::string CNPJ() const;
  std::string UFEMPRESA() const;
  int CODIGO() const;

  db::Query fdqEmpresa;

 private:
  bool HasRow() const { return fdqEmpresa.Active() && !fdqEmpresa.IsEmpty(); }
};

}  // namespace orv
