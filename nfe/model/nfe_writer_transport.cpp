#include "nfe/model/nfe_writer.h"

// The transport group.
// Temporary: each writes nothing until its group writer lands.

namespace orv {

void TNFeW::GerarGrupoTransp() {}

void TNFeW::GerarGrupoTransporta() {}

void TNFeW::GerarGrupoRetTransp() {}

void TNFeW::GerarGrupoVeicTransp() {}

void TNFeW::GerarGruposReboque() {}

void TNFeW::GerarGruposVol() {}

void TNFeW::GerarGruposLacres(int /*Volume*/) {}

}  // namespace orv
