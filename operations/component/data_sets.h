#pragma once

// The NF-e data-set module the operations work with: the invoice queries (NFeDataSetQueries) and
// the document component NFE with its design-time settings, the DANFE and DANFC-e report
// components and the e-mail component. Made third at start-up, it lives until the process ends;
// everything in it belongs to the main thread.

#include "danfe/danfe_fr.h"
#include "data/modules/nfe_data_sets.h"
#include "nfe/services/orv_mail.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

class TdmDataSets : public NFeDataSetQueries {
 public:
  // The queries run on the connection (the main one); the component gets its design-time
  // settings: no libraries, the default alert format, updated XML of cancelled documents, QR
  // code version 000, state "SP", one second before consulting a receipt (adjusted by the
  // authoriser's average time), "|" as line break, CSRT id 0.
  explicit TdmDataSets(db::Connection& connection, TDFeSSLFactory& factory = DefaultSSLFactory());

  TOrvNFe NFE;
  // Linked to NFE by the operations that print and send.
  TOrvNFeDANFEFR DANFE;
  TOrvNFeDANFCEFR DANFCE;
  TOrvMail MAILNFE;
};

}  // namespace orv
