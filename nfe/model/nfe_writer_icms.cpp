#include "nfe/model/nfe_writer.h"

// The ICMS group of an item.
// Temporary: each writes nothing until its group writer lands.

namespace orv {

void TNFeW::GerarGrupoICMS(int /*Index*/) {}

}  // namespace orv
