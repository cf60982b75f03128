#include "nfe/model/nfe_writer.h"

namespace orv {

void TNFeW::GerarDet() {}
void TNFeW::GerarDetProd(int) {}
void TNFeW::GerarDetProdNVE(int) {}
void TNFeW::GerarDetProdgCred(int) {}
void TNFeW::GerarDetProdDI(int) {}
void TNFeW::GerarDetProdDIadi(int, int) {}
void TNFeW::GerarDetProddetExport(int) {}
void TNFeW::GerarDetProdRastro(int) {}
void TNFeW::GerarDetProdVeicProd(int) {}
void TNFeW::GerarDetProdMed(int) {}
void TNFeW::GerarDetProdArma(int) {}
void TNFeW::GerarDetProdComb(int) {}
void TNFeW::GerarDetProdCombCIDE(int) {}
void TNFeW::GerarDetProdCombencerrante(int) {}
void TNFeW::GerarDetProdCombOrigComb(int) {}
void TNFeW::GerarDetProdCombICMS(int) {}
void TNFeW::GerarDetProdCombICMSInter(int) {}
void TNFeW::GerarDetProdCombICMSCons(int) {}
void TNFeW::GerarDetImposto(int) {}

}  // namespace orv
