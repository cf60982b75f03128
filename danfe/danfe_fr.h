#pragma once

// The DANFE and DANFC-e report components: each owns one template engine, publishes the engine's
// settings as its own (one storage: reading and writing go straight to the engine) and prints,
// previews and exports through it.
//
//   TOrvNFeDANFEFR danfe;
//   danfe.SetOrvNFe(&componente);          // the documents loaded in its list
//   danfe.SetFastFile("relatorios/DANFeRetrato.fr3");
//   danfe.SetPathPDF("/var/lib/orvalia/pdf");
//   danfe.ImprimirDANFEPDF();              // one "<key>-nfe.pdf" per document
//   danfe.ArquivoPDF();                    // the last file written

#include <memory>
#include <string>

#include "danfe/danfce_class.h"
#include "danfe/danfe_class.h"
#include "danfe/fr_class.h"

namespace orv {

template <class Base>
class TOrvNFeFRComponent : public Base {
 public:
  TOrvNFeFRComponent() : FEngine(std::make_unique<TOrvNFeFRClass>(this)) {}

  TOrvNFeFRClass& Engine() { return *FEngine; }
  const TOrvNFeFRClass& Engine() const { return *FEngine; }

  // ---- Settings stored in the engine ----

  const std::string& FastFile() const { return FEngine->FastFile; }
  void SetFastFile(std::string value) { FEngine->FastFile = std::move(value); }
  const std::string& FastFileEvento() const { return FEngine->FastFileEvento; }
  void SetFastFileEvento(std::string value) { FEngine->FastFileEvento = std::move(value); }
  const std::string& FastFileInutilizacao() const { return FEngine->FastFileInutilizacao; }
  void SetFastFileInutilizacao(std::string value) {
    FEngine->FastFileInutilizacao = std::move(value);
  }
  TfrxPrintMode PrintMode() const { return FEngine->PrintMode; }
  void SetPrintMode(TfrxPrintMode value) { FEngine->PrintMode = value; }
  int PrintOnSheet() const { return FEngine->PrintOnSheet; }
  void SetPrintOnSheet(int value) { FEngine->PrintOnSheet = value; }
  TBorderIcons BorderIcon() const { return FEngine->BorderIcon; }
  void SetBorderIcon(TBorderIcons value) { FEngine->BorderIcon = value; }
  bool ExibeCaptionButton() const { return FEngine->ExibeCaptionButton; }
  void SetExibeCaptionButton(bool value) { FEngine->ExibeCaptionButton = value; }
  TfrxZoomMode ZoomModePadrao() const { return FEngine->ZoomModePadrao; }
  void SetZoomModePadrao(TfrxZoomMode value) { FEngine->ZoomModePadrao = value; }
  bool IncorporarBackgroundPdf() const { return FEngine->IncorporarBackgroundPdf; }
  void SetIncorporarBackgroundPdf(bool value) { FEngine->IncorporarBackgroundPdf = value; }
  bool IncorporarFontesPdf() const { return FEngine->IncorporarFontesPdf; }
  void SetIncorporarFontesPdf(bool value) { FEngine->IncorporarFontesPdf = value; }
  bool OtimizaImpressaoPdf() const { return FEngine->OtimizaImpressaoPdf; }
  void SetOtimizaImpressaoPdf(bool value) { FEngine->OtimizaImpressaoPdf = value; }
  bool ThreadSafe() const { return FEngine->ThreadSafe; }
  void SetThreadSafe(bool value) { FEngine->ThreadSafe = value; }

  // The report prepared again with every loaded document (or the one FIndexImpressaoIndividual
  // designates), or null when the template is empty or nothing was prepared.
  report::Report* PreparedReport() { return FEngine->GetPreparedReport(); }
  report::Report* PreparedReportEvento() { return FEngine->GetPreparedReportEvento(); }
  report::Report* PreparedReportInutilizacao() { return FEngine->GetPreparedReportInutilizacao(); }

  // ---- Printing ----

  void ImprimirDANFE(const TNFe* NFE = nullptr) override { FEngine->ImprimirDANFE(NFE); }
  void ImprimirDANFEResumido(const TNFe* NFE = nullptr) override {
    FEngine->ImprimirDANFEResumido(NFE);
  }
  void ImprimirDANFEPDF(const TNFe* NFE = nullptr) override {
    FEngine->ImprimirDANFEPDF(NFE, nullptr);
    this->SetArquivoPDF(FEngine->frxPDFExport().FileName);
  }
  void ImprimirDANFEPDF(std::string& AStream, const TNFe* ANFe = nullptr) override {
    FEngine->ImprimirDANFEPDF(ANFe, &AStream);
  }
  void ImprimirEVENTO(const TNFe* NFE = nullptr) override { FEngine->ImprimirEVENTO(NFE); }
  void ImprimirEVENTOPDF(const TNFe* NFE = nullptr) override {
    FEngine->ImprimirEVENTOPDF(NFE, nullptr);
    this->SetArquivoPDF(FEngine->frxPDFExport().FileName);
  }
  void ImprimirEVENTOPDF(std::string& AStream, const TNFe* ANFe = nullptr) override {
    FEngine->ImprimirEVENTOPDF(ANFe, &AStream);
  }
  void ImprimirINUTILIZACAO(const TNFe* NFE = nullptr) override {
    FEngine->ImprimirINUTILIZACAO(NFE);
  }
  void ImprimirINUTILIZACAOPDF(const TNFe* NFE = nullptr) override {
    FEngine->ImprimirINUTILIZACAOPDF(NFE, nullptr);
    this->SetArquivoPDF(FEngine->frxPDFExport().FileName);
  }
  void ImprimirINUTILIZACAOPDF(std::string& AStream, const TNFe* ANFe = nullptr) override {
    FEngine->ImprimirINUTILIZACAOPDF(ANFe, &AStream);
  }

 protected:
  // The engine counts documents from 1.
  int PrimeiroIndiceDocumento() const override { return 1; }

 private:
  std::unique_ptr<TOrvNFeFRClass> FEngine;
};

class TOrvNFeDANFEFR : public TOrvNFeFRComponent<TOrvNFeDANFEClass> {
 public:
  std::string ClassName() const override { return "TOrvNFeDANFEFR"; }

  // Stored; nothing reads it.
  int EspessuraBorda() const { return FEspessuraBorda; }
  void SetEspessuraBorda(int value) { FEspessuraBorda = value; }
  // Appended to the watermark message of the templates (Parametros.Mensagem0).
  const std::string& MarcaDaguaMSG() const { return FMarcaDaguaMSG; }
  void SetMarcaDaguaMSG(std::string value) { FMarcaDaguaMSG = std::move(value); }

 private:
  int FEspessuraBorda = 1;
  std::string FMarcaDaguaMSG;
};

class TOrvNFeDANFCEFR : public TOrvNFeFRComponent<TOrvNFeDANFCEClass> {
 public:
  std::string ClassName() const override { return "TOrvNFeDANFCEFR"; }
};

}  // namespace orv
