#pragma once

// The template engine of the DANFE and DANFC-e report components: eighteen named data sets that
// the templates read (names, types and lengths in fr_data_sets.cpp), filled from a document, an
// event of the lot or a voiding reply; template loading (a path ending ".fr3" or the template's
// own text); preparation of one document, of every document of the linked component or of the
// events; preview, printing through the system's print queues, and PDF export, one file per
// document or event. Every engine error is EOrvNFeDANFEFR.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "danfe/fr_print_inputs.h"
#include "dfe/config/report_formats.h"
#include "dfe/fiscal/enum_set.h"
#include "nfe/services/nfe_exception.h"
#include "platform/report/printing.h"
#include "platform/report/report.h"

namespace orv {

class TNFe;
class TOrvDFeDANFeReport;
class TOrvNFeDANFEClass;
class TOrvNFeDANFCEClass;

class EOrvNFeDANFEFR : public EOrvNFeException {
 public:
  using EOrvNFeException::EOrvNFeException;
};

enum class TfrxPrintMode : std::uint8_t { pmDefault, pmSplit, pmJoin, pmScale };
enum class TfrxZoomMode : std::uint8_t { zmDefault, zmWholePage, zmPageWidth, zmManyPages };
enum class TBorderIcon : std::uint8_t { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TEnumSet<TBorderIcon>;

// The settings a preparation gives the platform report (preview, print and file name).
struct TfrxReportSettings {
  int Copies = 1;
  bool ShowDialog = false;
  TfrxPrintMode PrintMode = TfrxPrintMode::pmDefault;
  int PrintOnSheet = 0;
  bool ShowProgress = true;
  bool AllowEdit = true;
  bool ShowCaptions = false;
  TfrxZoomMode ZoomMode = TfrxZoomMode::zmDefault;
  TBorderIcons BorderIcons;
  bool SilentMode = false, EnableThreadSafe = false, UseFileCache = true;
  std::string FileName;
  std::string Printer;
};

// The PDF export filter: metadata, options and target of the next export.
struct TfrxPDFExport {
  report::PdfMetadata Metadata;
  bool Background = true;
  bool EmbeddedFonts = true;
  bool PrintOptimized = true;
  bool ShowDialog = false;
  bool ShowProgress = false;
  // The target when set; otherwise the file.
  std::string* Stream = nullptr;
  std::string FileName;
};

class TOrvNFeFRClass {
 public:
  // A null owner raises EOrvNFeException "AOwner deve ser do tipo TOrvDFeDANFeReport".
  explicit TOrvNFeFRClass(TOrvDFeDANFeReport* AOwner);
  ~TOrvNFeFRClass();
  TOrvNFeFRClass(const TOrvNFeFRClass&) = delete;
  TOrvNFeFRClass& operator=(const TOrvNFeFRClass&) = delete;

  // ---- Settings ----

  // A path ending ".fr3" (any case) or the template's own text.
  std::string FastFile;
  std::string FastFileEvento;
  std::string FastFileInutilizacao;
  // Printing only (not PDF export): the pages as they are, split over sheets, joined onto
  // sheets or scaled to them; the sheet is PrintOnSheet's paper code (1 Letter, 3 Tabloid,
  // 5 Legal, 8 A3, 9 A4, 11 A5, 13 B5, 70 A6), 0 the pages' own size.
  TfrxPrintMode PrintMode = TfrxPrintMode::pmDefault;
  int PrintOnSheet = 0;
  bool ExibeCaptionButton = false;
  TfrxZoomMode ZoomModePadrao = TfrxZoomMode::zmDefault;
  TBorderIcons BorderIcon{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize,
                          TBorderIcon::biMaximize};
  bool IncorporarFontesPdf = true;
  bool IncorporarBackgroundPdf = true;
  bool OtimizaImpressaoPdf = true;
  bool ThreadSafe = false;
  // Told, while the owner's MostraStatus is set, how far a print or PDF export of the whole list
  // of documents, or a PDF export of the event lot, has gone (done, in all): once with none done,
  // then after each; so a window can show the progress. None by default.
  std::function<void(int, int)> OnProgresso;

  TOrvDFeDANFeReport& DANFEClassOwner() const { return FDANFEClassOwner; }
  const TNFe* NFe() const { return FNFe; }
  void SetNFe(const TNFe* value) { FNFe = value; }
  // The event lot and the voiding reply the forms print; not owned.
  const TLoteEventosImpressao* Evento() const { return FEvento; }
  void SetEvento(const TLoteEventosImpressao* value) { FEvento = value; }
  const TRetInutNFe* Inutilizacao() const { return FInutilizacao; }
  void SetInutilizacao(const TRetInutNFe* value) { FInutilizacao = value; }

  report::Report& frxReport() { return *FfrxReport; }
  TfrxPDFExport& frxPDFExport() { return FfrxPDFExport; }
  const TfrxReportSettings& ReportSettings() const { return FSettings; }

  // Where printing and the preview go; by default the system's CUPS and no display.
  void SetPrintQueue(std::shared_ptr<report::PrintQueue> queue);
  void SetViewer(std::shared_ptr<report::ReportViewer> viewer);

  // ---- Data sets ----

  // The data set of that user name (case-insensitive); std::out_of_range for an unknown one.
  const report::DataSet& DataSet(std::string_view userName) const;
  // Binds the eighteen data sets to the report, in the templates' order.
  void SetDataSetsToFrxReport();
  // The sixteen document data sets from NFe.
  void CarregaDadosNFe();
  // Eventos from the event at the 1-based FIndexImpressaoEventosIndividual of the owner.
  void CarregaDadosEventos();
  // Parametros and Inutilizacao from Inutilizacao.
  void CarregaDadosInutilizacao();
  // Upper-case municipality name without accents or punctuation.
  static std::string NormalizeCityName(std::string_view text);

  // ---- Preparation ----

  bool PrepareReport(const TNFe* ANFe = nullptr);
  bool PrepareReportEvento(const TNFe* ANFe = nullptr);
  bool PrepareReportInutilizacao();
  // The prepared report, or null when the template setting is empty or nothing was prepared.
  report::Report* GetPreparedReport();
  report::Report* GetPreparedReportEvento();
  report::Report* GetPreparedReportInutilizacao();

  // ---- Output ----

  void ImprimirDANFE(const TNFe* ANFe = nullptr);
  void ImprimirDANFEResumido(const TNFe* ANFe = nullptr);
  void ImprimirEVENTO(const TNFe* ANFe = nullptr);
  void ImprimirINUTILIZACAO(const TNFe* ANFe = nullptr);
  // Into AStream when given, else into the file frxPDFExport().FileName then names.
  void ImprimirDANFEPDF(const TNFe* ANFe = nullptr, std::string* AStream = nullptr);
  void ImprimirEVENTOPDF(const TNFe* ANFe = nullptr, std::string* AStream = nullptr);
  void ImprimirINUTILIZACAOPDF(const TNFe* ANFe = nullptr, std::string* AStream = nullptr);

  // The report's before-print handler: logo band and contingency bands, and the QR code of an
  // NFC-e into every picture whose name starts with "ImgQrCode".
  void ReportBeforePrint(report::ReportObject& Sender);

 private:
  enum class TipoRelatorio { Documento, Evento, Inutilizacao };

  struct Tabela;
  Tabela& Tab(std::string_view nome);

  void CarregarTemplate(TipoRelatorio tipo);
  void Configurar(TipoRelatorio tipo);
  void AplicarMargens();
  bool Preparar(bool limpar);
  // Loads and prepares FNFe: a DANFC-e in the copy its ViaConsumidor names, the consumer's at the
  // contingency print followed by the establishment's.
  bool PrepararDocumento(bool limpar);
  // How printing lays the pages on sheets by PrintMode and the paper code PrintOnSheet (0: the
  // pages' own); an unknown paper code raises EOrvNFeDANFEFR.
  report::SheetLayout FolhasDeImpressao() const;
  void MostrarOuImprimir();
  void Progresso(int feitos, int total) const;
  void ExportarPDF(std::string* AStream, const std::string& titulo);

  const TOrvNFeDANFEClass* DonoDANFE() const;
  const TOrvNFeDANFCEClass* DonoDANFCE() const;

  void CarregaParametros();
  void CarregaIdentificacao();
  void CarregaEmitente();
  void CarregaDestinatario();
  void CarregaDadosProdutos();
  void CarregaCalculoImposto();
  void CarregaTransportador();
  void CarregaVeiculo();
  void CarregaVolumes();
  void CarregaDuplicatas();
  void CarregaISSQN();
  void CarregaLocalRetirada();
  void CarregaLocalEntrega();
  void CarregaFatura();
  void CarregaPagamento();
  void CarregaInformacoesAdicionais();
  void CarregaLogo(report::DataSet& parametros);
  void CarregaContingencia(report::DataSet& parametros);

  // The lot to print: the linked component's events when it has any; otherwise the lot given.
  void TomarEventosDoComponente();
  // The QR text of the NFC-e being printed.
  std::string TextoQRCode() const;
  // Through the linked component's log, else the standard log stream.
  void Log(const std::string& linha) const;

  TOrvDFeDANFeReport& FDANFEClassOwner;
  const TNFe* FNFe = nullptr;
  const TLoteEventosImpressao* FEvento = nullptr;
  TLoteEventosImpressao FEventosDoComponente;  // the linked component's lot, as printed
  const TRetInutNFe* FInutilizacao = nullptr;
  BrazilianReportFormats FFormatos;
  std::unique_ptr<report::Report> FfrxReport;
  // The template file the report holds and its stamp when read (device, inode, size, change
  // times): an unchanged file is not read and parsed again for the next document.
  struct TemplateCarregado {
    std::string caminho;
    std::array<std::int64_t, 5> carimbo{};
  };
  std::optional<TemplateCarregado> FTemplate;
  TfrxPDFExport FfrxPDFExport;
  TfrxReportSettings FSettings;
  std::vector<std::unique_ptr<Tabela>> FTabelas;
  std::shared_ptr<report::PrintQueue> FPrintQueue;
  std::shared_ptr<report::ReportViewer> FViewer;
};

// The QR code of a text as a picture: one pixel per module with a light border of one module,
// dark modules black and light ones white, rows top to bottom.
struct TQRCodeBitmap {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;  // three bytes a pixel
  bool IsBlack(int row, int col) const {
    return Rgb[(static_cast<std::size_t>(row) * Width + col) * 3] == 0;
  }
};
// Error correction L, UTF-8 bytes. Raises report::ReportError for a text no QR version holds.
void PaintQRCode(std::string_view text, TQRCodeBitmap& bitmap);

}  // namespace orv
