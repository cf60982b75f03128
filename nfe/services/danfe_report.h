#pragma once

// The print interface of a document report as the NF-e component and its document list use it:
// the print entry points (a null document means every document loaded in the linked component),
// the layout kind, the last PDF file written, and the two-way link with one TOrvNFe. A component
// has at most one report and a report at most one component; either side unlinks both when it is
// relinked or destroyed. Concrete reports override the entry points they support; the others
// raise "<operation> não implementado em: " + the class name.

#include <string>

#include "dfe/base_classes.h"
#include "dfe/enums.h"

namespace orv {

class TNFe;
class TOrvNFe;

class TOrvDFeDANFeReport : public TOrvComponent {
 public:
  TOrvDFeDANFeReport() = default;
  ~TOrvDFeDANFeReport() override;

  // The class name shown in messages.
  virtual std::string ClassName() const { return "TOrvDFeDANFeReport"; }

  TOrvNFe* OrvNFe() const { return FOrvNFe; }
  // Releases the previous component (which forgets this report) and links the new one (which
  // takes this report as its DANFE).
  void SetOrvNFe(TOrvNFe* value);

  TpcnTipoImpressao TipoDANFE() const { return FTipoDANFE; }
  virtual void SetTipoDANFE(TpcnTipoImpressao value);
  // Full name of the last PDF file written.
  const std::string& ArquivoPDF() const { return FArquivoPDF; }
  // Set while a document is printed as cancelled.
  bool Cancelada() const { return FCancelada; }
  void SetCancelada(bool value) { FCancelada = value; }

  virtual void ImprimirDANFE(const TNFe* ANFe = nullptr);
  // ImprimirDANFE with Cancelada set, which is reset afterwards also when printing fails.
  virtual void ImprimirDANFECancelado(const TNFe* ANFe = nullptr);
  virtual void ImprimirDANFEResumido(const TNFe* ANFe = nullptr);
  virtual void ImprimirDANFEPDF(const TNFe* ANFe = nullptr);
  // The PDF into the stream's bytes.
  virtual void ImprimirDANFEPDF(std::string& AStream, const TNFe* ANFe = nullptr);
  virtual void ImprimirDANFEResumidoPDF(const TNFe* ANFe = nullptr);
  virtual void ImprimirDANFEResumidoPDF(std::string& AStream, const TNFe* ANFe = nullptr);
  virtual void ImprimirEVENTO(const TNFe* ANFe = nullptr);
  virtual void ImprimirEVENTOPDF(const TNFe* ANFe = nullptr);
  virtual void ImprimirEVENTOPDF(std::string& AStream, const TNFe* ANFe = nullptr);
  virtual void ImprimirINUTILIZACAO(const TNFe* ANFe = nullptr);
  virtual void ImprimirINUTILIZACAOPDF(const TNFe* ANFe = nullptr);
  virtual void ImprimirINUTILIZACAOPDF(std::string& AStream, const TNFe* ANFe = nullptr);

 protected:
  void SetArquivoPDF(std::string value) { FArquivoPDF = std::move(value); }
  [[noreturn]] void NaoImplementado(const std::string& Operacao) const;

 private:
  TOrvNFe* FOrvNFe = nullptr;
  TpcnTipoImpressao FTipoDANFE = TpcnTipoImpressao::tiRetrato;
  std::string FArquivoPDF;
  bool FCancelada = false;
};

}  // namespace orv
