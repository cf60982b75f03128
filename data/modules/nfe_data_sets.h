#pragma once

// The queries of the NF-e data-set module, on the main connection: the invoice header the
// operations build a document from, the company's emitter settings, the import additions and the
// referenced documents of an invoice, and the search queries the operations fill themselves.
// The module's document, report and mail components are added where those classes live
// (operations/component/data_sets.h).

#include <span>
#include <string_view>

#include "platform/db/query.h"

namespace orv {

// The lines of the emitter-settings query (fdqConfigEmissor), for a query of another connection.
std::span<const std::string_view> ConfigEmissorSql();

class NFeDataSetQueries {
 public:
  explicit NFeDataSetQueries(db::Connection& connection);
  NFeDataSetQueries(const NFeDataSetQueries&) = delete;
  NFeDataSetQueries& operator=(const NFeDataSetQueries&) = delete;

  // One NF row with its company, operation, cities and customer; parameter CODIGO. Columns under
  // the names the document builder reads (NNF, NATOP, DEST_CNPJCPF, VOUTRO, INFCPL ...).
  db::Query fdqNFE;
  // The company's CONFIG_EMISSORELETRONICO row with EMPRESA, CIDADE and CONFIG; parameter PARAM.
  // Columns named twice keep the name for the emitter settings' own column.
  db::Query fdqConfigEmissor;
  db::Query fdqAdicaoNF;  // NF_ADICOES of an invoice; parameter PARAM
  db::Query fdqNFDev;     // NF_DEVOLUCOES of an invoice; parameter PARAM
  // Without fixed text; closing any of them sets its parameters NULL.
  db::Query fdqBuscaXML;
  db::Query fdqBusca;
  db::Query fdqBusca2;
  db::Query fdqBusca3;
};

}  // namespace orv
