#include "nfe/services/danfe_report.h"

#include "dfe/text_utils.h"
#include "nfe/services/nfe_exception.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

TOrvDFeDANFeReport::~TOrvDFeDANFeReport() {
  SetOrvNFe(nullptr);
}

void TOrvDFeDANFeReport::SetOrvNFe(TOrvNFe* value) {
  if (value == FOrvNFe) return;
  TOrvNFe* anterior = FOrvNFe;
  if (anterior != nullptr) RemoveFreeNotification(*anterior);
  FOrvNFe = value;
  if (anterior != nullptr && anterior->DANFE() == this) anterior->SetDANFE(nullptr);
  if (value != nullptr) {
    FreeNotification(*value);
    value->SetDANFE(this);
  }
}

void TOrvDFeDANFeReport::SetTipoDANFE(TpcnTipoImpressao value) {
  FTipoDANFE = value;
}

void TOrvDFeDANFeReport::NaoImplementado(const std::string& Operacao) const {
  throw EOrvNFeException(ToMessageText(Operacao + " não implementado em: " + ClassName()));
}

void TOrvDFeDANFeReport::ImprimirDANFE(const TNFe*) {
  NaoImplementado("ImprimirDANFE");
}

void TOrvDFeDANFeReport::ImprimirDANFECancelado(const TNFe* ANFe) {
  struct Restaurar {
    bool& cancelada;
    ~Restaurar() { cancelada = false; }
  } restaurar{FCancelada};
  FCancelada = true;
  ImprimirDANFE(ANFe);
}

void TOrvDFeDANFeReport::ImprimirDANFEResumido(const TNFe*) {
  NaoImplementado("ImprimirDANFEResumido");
}
void TOrvDFeDANFeReport::ImprimirDANFEPDF(const TNFe*) {
  NaoImplementado("ImprimirDANFEPDF");
}
void TOrvDFeDANFeReport::ImprimirDANFEPDF(std::string&, const TNFe*) {
  NaoImplementado("ImprimirDANFEPDF");
}
void TOrvDFeDANFeReport::ImprimirDANFEResumidoPDF(const TNFe*) {
  NaoImplementado("ImprimirDANFEResumidoPDF");
}
void TOrvDFeDANFeReport::ImprimirDANFEResumidoPDF(std::string&, const TNFe*) {
  NaoImplementado("ImprimirDANFEResumidoPDF");
}
void TOrvDFeDANFeReport::ImprimirEVENTO(const TNFe*) {
  NaoImplementado("ImprimirEVENTO");
}
void TOrvDFeDANFeReport::ImprimirEVENTOPDF(const TNFe*) {
  NaoImplementado("ImprimirEVENTOPDF");
}
void TOrvDFeDANFeReport::ImprimirEVENTOPDF(std::string&, const TNFe*) {
  NaoImplementado("ImprimirEVENTOPDF");
}
void TOrvDFeDANFeReport::ImprimirINUTILIZACAO(const TNFe*) {
  NaoImplementado("ImprimirINUTILIZACAO");
}
void TOrvDFeDANFeReport::ImprimirINUTILIZACAOPDF(const TNFe*) {
  NaoImplementado("ImprimirINUTILIZACAOPDF");
}
void TOrvDFeDANFeReport::ImprimirINUTILIZACAOPDF(std::string&, const TNFe*) {
  NaoImplementado("ImprimirINUTILIZACAOPDF");
}

}  // namespace orv
