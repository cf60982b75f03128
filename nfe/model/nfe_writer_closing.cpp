#include "nfe/model/nfe_writer.h"

// The intermediary, additional information, export, purchase, sugar-cane and software-supplier
// groups. Temporary: each writes nothing until its group writer lands.

namespace orv {

void TNFeW::GerarGrupoInfIntermed() {}

void TNFeW::GerarGrupoInfAdic() {}

void TNFeW::GerarGruposObsCont() {}

void TNFeW::GerarGruposObsFisco() {}

void TNFeW::GerarGruposProcRef() {}

void TNFeW::GerarGrupoExporta() {}

void TNFeW::GerarGrupoCompra() {}

void TNFeW::GerarGrupoCana() {}

void TNFeW::GerarGruposForDia() {}

void TNFeW::GerarGruposDeduc() {}

void TNFeW::GerarGrupoInfRespTec() {}

}  // namespace orv
