#pragma once

// The settings every printed form of a fiscal document has, whatever the document: printer,
// copies, preview and progress windows, the PDF folder and file name, page margins, the decimal
// places of quantities, unit values and rates, the logo and the footer texts, and the three number
// formatters. Numbers are always written with a comma for decimals and a point for thousands; the
// process locale is never consulted.

#include <memory>
#include <string>

#include "dfe/system/base_classes.h"

namespace orv {

enum class TDetFormato : std::uint8_t { tdetInteger, tdetMascara };

// Decimal places of the item columns: counts (tdetInteger) or masks of their own (tdetMascara).
class TCasasDecimais : public TOrvComponent {
 public:
  TCasasDecimais();

  TDetFormato Formato() const { return FFormato; }
  void SetFormato(TDetFormato value) { FFormato = value; }
  // Quantities: clamped to 0..4.
  int qCom() const { return FqCom; }
  void SetqCom(int value);
  // Unit values: clamped to 0..10.
  int vUnCom() const { return FvUnCom; }
  void SetvUnCom(int value);
  // Rates: clamped to 0..4.
  int Aliquota() const { return FAliquota; }
  void SetAliquota(int value);
  const std::string& MaskqCom() const { return FMaskqCom; }
  void SetMaskqCom(std::string value) { FMaskqCom = std::move(value); }
  const std::string& MaskvUnCom() const { return FMaskvUnCom; }
  void SetMaskvUnCom(std::string value) { FMaskvUnCom = std::move(value); }
  const std::string& MaskAliquota() const { return FMaskAliquota; }
  void SetMaskAliquota(std::string value) { FMaskAliquota = std::move(value); }

 private:
  TDetFormato FFormato = TDetFormato::tdetInteger;
  int FqCom = 2;
  int FvUnCom = 2;
  std::string FMaskqCom = ",0.00";
  std::string FMaskvUnCom = ",0.00";
  int FAliquota = 2;
  std::string FMaskAliquota = ",0.00";
};

// Stored settings of the expanded logo, read by the templates.
class TExpandeLogoMarcaConfig : public TOrvComponent {
 public:
  TExpandeLogoMarcaConfig();

  int Altura() const { return FAltura; }
  void SetAltura(int value) { FAltura = value; }
  int Esquerda() const { return FEsquerda; }
  void SetEsquerda(int value) { FEsquerda = value; }
  int Topo() const { return FTopo; }
  void SetTopo(int value) { FTopo = value; }
  int Largura() const { return FLargura; }
  void SetLargura(int value) { FLargura = value; }
  bool Dimensionar() const { return FDimensionar; }
  void SetDimensionar(bool value) { FDimensionar = value; }
  bool Esticar() const { return FEsticar; }
  void SetEsticar(bool value) { FEsticar = value; }

 private:
  int FAltura = 0;
  int FEsquerda = 0;
  int FTopo = 0;
  int FLargura = 0;
  bool FDimensionar = false;
  bool FEsticar = true;
};

class TOrvDFeReport : public TOrvComponent {
 public:
  TOrvDFeReport();
  ~TOrvDFeReport() override;

  // The class name shown in messages.
  virtual std::string ClassName() const { return "TOrvDFeReport"; }

  // Printer name; empty means the system's default printer.
  const std::string& Impressora() const { return FImpressora; }
  void SetImpressora(std::string value) { FImpressora = std::move(value); }
  // File name of the PDF. Written trimmed: a folder in it becomes PathPDF, a name without an
  // extension gets ".pdf", and an empty name changes nothing.
  const std::string& NomeDocumento() const { return FNomeDocumento; }
  void SetNomeDocumento(const std::string& value);
  // A negative count is ignored.
  int NumCopias() const { return FNumCopias; }
  void SetNumCopias(int value);
  bool MostraPreview() const { return FMostraPreview; }
  void SetMostraPreview(bool value) { FMostraPreview = value; }
  bool MostraSetup() const { return FMostraSetup; }
  void SetMostraSetup(bool value) { FMostraSetup = value; }
  bool MostraStatus() const { return FMostraStatus; }
  void SetMostraStatus(bool value) { FMostraStatus = value; }

  // Folder of the PDF files, ending with "/": the stored folder trimmed, or the program's folder
  // followed by "pdf/" when none is stored; with UsaSeparadorPathPDF passed through
  // SepararPathPDF.
  std::string PathPDF() const;
  // Written trimmed: a value with a file extension also sets NomeDocumento from its file name and
  // keeps only its folder; the folder is stored with a trailing "/", an empty one changes nothing.
  void SetPathPDF(const std::string& value);
  // Full name of the last PDF file written; set by the concrete reports.
  const std::string& ArquivoPDF() const { return FArquivoPDF; }
  bool UsaSeparadorPathPDF() const { return FUsaSeparadorPathPDF; }
  void SetUsaSeparadorPathPDF(bool value) { FUsaSeparadorPathPDF = value; }

  // A picture file name or the picture's content.
  const std::string& Logo() const { return FLogo; }
  void SetLogo(std::string value) { FLogo = std::move(value); }
  // Footer text naming the issuing system; also the author of exported PDF files.
  const std::string& Sistema() const { return FSistema; }
  void SetSistema(std::string value) { FSistema = std::move(value); }
  const std::string& Usuario() const { return FUsuario; }
  void SetUsuario(std::string value) { FUsuario = std::move(value); }
  const std::string& Site() const { return FSite; }
  void SetSite(std::string value) { FSite = std::move(value); }
  const std::string& Email() const { return FEmail; }
  void SetEmail(std::string value) { FEmail = std::move(value); }

  // Page margins in millimetres.
  double MargemInferior() const { return FMargemInferior; }
  void SetMargemInferior(double value) { FMargemInferior = value; }
  double MargemSuperior() const { return FMargemSuperior; }
  void SetMargemSuperior(double value) { FMargemSuperior = value; }
  double MargemEsquerda() const { return FMargemEsquerda; }
  void SetMargemEsquerda(double value) { FMargemEsquerda = value; }
  double MargemDireita() const { return FMargemDireita; }
  void SetMargemDireita(double value) { FMargemDireita = value; }

  bool ExpandeLogoMarca() const { return FExpandeLogoMarca; }
  void SetExpandeLogoMarca(bool value) { FExpandeLogoMarca = value; }
  TExpandeLogoMarcaConfig& ExpandeLogoMarcaConfig() { return *FExpandeLogoMarcaConfig; }
  const TExpandeLogoMarcaConfig& ExpandeLogoMarcaConfig() const { return *FExpandeLogoMarcaConfig; }
  TCasasDecimais& CasasDecimais() { return *FCasasDecimais; }
  const TCasasDecimais& CasasDecimais() const { return *FCasasDecimais; }
  bool AlterarEscalaPadrao() const { return FAlterarEscalaPadrao; }
  void SetAlterarEscalaPadrao(bool value) { FAlterarEscalaPadrao = value; }
  int NovaEscala() const { return FNovaEscala; }
  void SetNovaEscala(int value) { FNovaEscala = value; }
  bool FormularioContinuo() const { return FFormularioContinuo; }
  void SetFormularioContinuo(bool value) { FFormularioContinuo = value; }

  // The PDF folder to use for the document being printed; here APath itself.
  virtual std::string SepararPathPDF(const std::string& APath) const;
  // Whole numbers without decimals forced are written in the general form ("5"); everything else
  // with the quantity mask.
  virtual std::string FormatarQuantidade(double dValor, bool dForcarDecimais = true) const;
  virtual std::string FormatarValorUnitario(double dValor) const;
  virtual std::string FormatarAliquota(double dValor) const;

  // Set by the engine while it prepares one document or one event at a time: positions in the
  // document list and in the event lot (see SepararPathPDF of the DANFE report).
  int FIndexImpressaoIndividual = 0;
  int FIndexImpressaoEventosIndividual = 0;

 protected:
  void SetArquivoPDF(std::string value) { FArquivoPDF = std::move(value); }

 private:
  // The mask of one column: its own mask, or one built from its count of places with grouping.
  std::string Mascara(int casas, const std::string& mascara) const;

  std::string FImpressora;
  std::string FNomeDocumento;
  int FNumCopias = 1;
  bool FMostraPreview = true;
  bool FMostraSetup = false;
  bool FMostraStatus = true;
  std::string FPathPDF;
  std::string FArquivoPDF;
  bool FUsaSeparadorPathPDF = false;
  std::string FLogo;
  std::string FSistema;
  std::string FUsuario;
  std::string FSite;
  std::string FEmail;
  double FMargemInferior = 8.0;
  double FMargemSuperior = 8.0;
  double FMargemEsquerda = 6.0;
  double FMargemDireita = 5.1;
  bool FExpandeLogoMarca = false;
  std::unique_ptr<TExpandeLogoMarcaConfig> FExpandeLogoMarcaConfig;
  std::unique_ptr<TCasasDecimais> FCasasDecimais;
  bool FAlterarEscalaPadrao = false;
  int FNovaEscala = 96;
  bool FFormularioContinuo = false;
};

}  // namespace orv
