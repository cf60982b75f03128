#include "nfe/model/nfe_writer.h"

// The IPI, II, PIS and COFINS groups of an item.
// Temporary: each writes nothing until its group writer lands.

namespace orv {

void TNFeW::GerarGrupoIPI(int /*Index*/) {}

void TNFeW::GerarGrupoII(int /*Index*/) {}

void TNFeW::GerarGrupoPIS(int /*Index*/) {}

void TNFeW::GerarGrupoPISST(int /*Index*/) {}

void TNFeW::GerarGrupoCOFINS(int /*Index*/) {}

void TNFeW::GerarGrupoCOFINSST(int /*Index*/) {}

}  // namespace orv
