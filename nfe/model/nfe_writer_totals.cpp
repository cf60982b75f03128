#include "nfe/model/nfe_writer.h"

// The totals group.
// Temporary: each writes nothing until its group writer lands.

namespace orv {

void TNFeW::GerarGrupoTotal() {}

void TNFeW::GerarGrupoICMSTot() {}

void TNFeW::GerarGrupoISSQNtot() {}

void TNFeW::GerarGrupoRetTrib() {}

}  // namespace orv
