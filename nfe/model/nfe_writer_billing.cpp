#include "nfe/model/nfe_writer.h"

// The billing and payment groups.
// Temporary: each writes nothing until its group writer lands.

namespace orv {

void TNFeW::GerarGrupoCobr() {}

void TNFeW::GerarGrupoFat() {}

void TNFeW::GerarGruposDup() {}

void TNFeW::GerarGrupoPag() {}

}  // namespace orv
