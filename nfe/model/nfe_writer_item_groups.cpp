#include "nfe/model/nfe_writer.h"

// The ISSQN, interstate-sharing, returned-goods and observation groups of an item.
// Temporary: each writes nothing until its group writer lands.

namespace orv {

void TNFeW::GerarGrupoISSQN(int /*Index*/) {}

void TNFeW::GerarGrupoICMSUFDest(int /*Index*/) {}

void TNFeW::GerarGrupoImpostoDevol(int /*Index*/) {}

void TNFeW::GerarGrupoObsItem(int /*Index*/) {}

}  // namespace orv
