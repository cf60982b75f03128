/*
 * Fills report templates with fiscal documents, events or number invalidations and sends the
 * result to a preview, a printer or a PDF. Each preparation binds the data sets, loads the
 * template, copies the owner's settings, fills the tables and prepares the pages; only after it
 * returns true does MostrarOuImprimir or ExportarPDF take over. FNFe, FEvento and FInutilizacao
 * hold what is being printed, and ReportBeforePrint reads FNFe and the tables while pages are
 * made. The owner's two print indexes choose which document or event is prepared, and whether an
 * event's pages start a new report or join the previous ones.
 */
#include "danfe/fr_class.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "danfe/danfce_class.h"
#include "danfe/fr_class_internal.h"
#include "danfe/fr_data_sets.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/model/nfe.h"
#include "nfe/services/danfe_report.h"
#include "nfe/services/evento_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "platform/report/barcodes.h"

namespace orv {

namespace {

constexpr const char* kTituloDANFE = "Nota Fiscal Eletrônica";
constexpr const char* kTituloEventos = "Eventos Nota Fiscal Eletrônica";
constexpr const char* kTituloInutilizacao = "Inutilização de Numeração";
constexpr const char* kSemOrvNFe = "Propriedade OrvNFe não assinalada.";

// The sheets printing can lay pages on, by the printers' paper codes, in millimetres.
struct Folha {
  int codigo;
  double largura, altura;
};
// FolhasDeImpressao searches this table by code and throws when a non-zero code is missing from
// it, so a new paper size needs only a new row.
constexpr Folha kFolhas[] = {
    {1, 215.9, 279.4},  // Letter
    {3, 279.4, 431.8},  // Tabloid
    {5, 215.9, 355.6},  // Legal
    {8, 297, 420},      // A3
    {9, 210, 297},      // A4
    {11, 148, 210},     // A5
    {13, 182, 257},     // B5
    {70, 105, 148},     // A6
};

constexpr std::pair<TfrxPrintMode, report::SheetMode> kModos[] = {
    {TfrxPrintMode::pmDefault, report::SheetMode::AsPrepared},
    {TfrxPrintMode::pmSplit, report::SheetMode::Split},
    {TfrxPrintMode::pmJoin, report::SheetMode::Join},
    {TfrxPrintMode::pmScale, report::SheetMode::Scale},
};

// What tells one version of a file from another: device, inode, size, modification and change
// times; nothing when the file cannot be examined.
std::optional<std::array<std::int64_t, 5>> CarimboDoArquivo(const std::string& caminho) {
  struct stat st {};
  if (::stat(caminho.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds merge into one number: 2 s and 5 ns give 2000000005. Two writes within
  // the same second can therefore still be told apart.
  auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return std::array<std::int64_t, 5>{static_cast<std::int64_t>(st.st_dev),
                                     static_cast<std::int64_t>(st.st_ino),
                                     static_cast<std::int64_t>(st.st_size),
                                     ns(st.st_mtim),
                                     ns(st.st_ctim)};
}

}  // namespace

bool ArquivoRegularExiste(const std::string& caminho) {
  struct stat st {};
  // The empty path is refused before the system call. stat follows symbolic links, so a link to a
  // regular file counts, while a directory does not.
  return !caminho.empty() && ::stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TOrvNFeFRClass::TOrvNFeFRClass(TOrvDFeDANFeReport* AOwner)
    : FDANFEClassOwner(AOwner != nullptr
                           ? *AOwner
                           : throw EOrvNFeException("AOwner deve ser do tipo TOrvDFeDANFeReport")),
      FfrxReport(std::make_unique<report::Report>(FFormatos)),
      FPrintQueue(std::make_shared<report::CupsPrintQueue>()),
      FViewer(std::make_shared<report::NoDisplayViewer>()) {
  // The callback captures this, so the engine must stay at the same address for as long as the
  // report can call it.
  FfrxReport->SetBeforePrint([this](report::ReportObject& sender) { ReportBeforePrint(sender); });
  FfrxPDFExport.Background = IncorporarBackgroundPdf;
  FfrxPDFExport.EmbeddedFonts = IncorporarFontesPdf;
  FfrxPDFExport.PrintOptimized = OtimizaImpressaoPdf;
  FfrxPDFExport.Metadata.subject = "Exportando DANFE para PDF";
  FfrxPDFExport.ShowProgress = false;
  for (const danfe::DefinicaoDataSet& def : danfe::DataSetsDoRelatorio()) {
    const bool campoPorCarga = def.nome == "Eventos" || def.nome == "Inutilizacao";
    // Each table lives behind its own pointer, so references handed out by Tab stay valid while
    // the vector grows.
    FTabelas.push_back(std::make_unique<Tabela>(def, !campoPorCarga));
  }
}

TOrvNFeFRClass::~TOrvNFeFRClass() = default;

void TOrvNFeFRClass::SetPrintQueue(std::shared_ptr<report::PrintQueue> queue) {
  // A null queue is ignored and the previous one stays, because MostrarOuImprimir dereferences
  // FPrintQueue without a check. SetViewer keeps the same rule for FViewer.
  if (queue) FPrintQueue = std::move(queue);
}

void TOrvNFeFRClass::SetViewer(std::shared_ptr<report::ReportViewer> viewer) {
  if (viewer) FViewer = std::move(viewer);
}

// Finds a table by name without regard to ASCII case. An unknown name throws instead of returning
// null, so callers use the reference directly.
TOrvNFeFRClass::Tabela& TOrvNFeFRClass::Tab(std::string_view nome) {
  for (auto& t : FTabelas) {
    if (SameTextAscii(t->ds.UserName(), nome)) return *t;
  }
  throw std::out_of_range("data set " + std::string(nome) + " does not exist");
}

const report::DataSet& TOrvNFeFRClass::DataSet(std::string_view userName) const {
  // Tab changes nothing; the cast only lets the const accessor share its lookup.
  return const_cast<TOrvNFeFRClass*>(this)->Tab(userName).ds;
}

void TOrvNFeFRClass::SetDataSetsToFrxReport() {
  // Earlier bindings are dropped first, so every preparation starts from the same sets in the same
  // order.
  FfrxReport->ClearDataSets();
  for (std::string_view nome : danfe::OrdemDosDataSetsNoRelatorio()) {
    FfrxReport->BindDataSet(Tab(nome).ds);
  }
}

void TOrvNFeFRClass::Log(const std::string& linha) const {
  // Lines go to the linked component's log, or to the standard log stream when there is none. The
  // tratado answer is not used.
  if (TOrvNFe* componente = FDANFEClassOwner.OrvNFe()) {
    bool tratado = false;
    componente->FazerLog(linha, tratado);
  } else {
    std::clog << linha << '\n';
  }
}

// ---- Templates and set-up ----

void TOrvNFeFRClass::CarregarTemplate(TipoRelatorio tipo) {
  // The setting holds either a path or the template text itself. A text ending in ".fr3", in any
  // case, is a path, such as "relatorios/DANFeRetrato.fr3"; anything else is loaded as template
  // content.
  const std::string* ajuste = &FastFile;
  const char* alvo = "do DANFE";
  if (tipo == TipoRelatorio::Evento) {
    ajuste = &FastFileEvento;
    alvo = "do EVENTO";
  } else if (tipo == TipoRelatorio::Inutilizacao) {
    ajuste = &FastFileInutilizacao;
    alvo = "de INUTILIZAÇÃO";
  }
  const std::string& texto = *ajuste;
  if (Trim(texto).empty()) {
    throw EOrvNFeDANFEFR(std::string("Caminho do arquivo de impressão ") + alvo +
                         " não assinalado.");
  }
  if (texto.size() >= 4 && UpperAscii(texto.substr(texto.size() - 4)) == ".FR3") {
    if (!ArquivoRegularExiste(texto)) {
      throw EOrvNFeDANFEFR(std::string("Caminho do arquivo de impressão ") + alvo + " \"" + texto +
                           "\" inválido.");
    }
    // The engine undoes the changes a preparation makes to the template, so an unchanged file
    // already loaded serves again as it is.
    const std::optional<std::array<std::int64_t, 5>> carimbo = CarimboDoArquivo(texto);
    // Reuse needs the same path and an identical stamp. If the file could not be examined there is
    // no stamp, and it is loaded again.
    if (FTemplate && carimbo && FTemplate->caminho == texto && FTemplate->carimbo == *carimbo) return;
    // The record is dropped before loading, so a load that throws cannot leave the old record
    // describing a template that may be half replaced.
    FTemplate.reset();
    FfrxReport->LoadFromFile(texto);
    // The stamp was taken before the load. If the file changes in between, the recorded stamp is
    // the older one and the next call loads the file again.
    if (carimbo) FTemplate = TemplateCarregado{texto, *carimbo};
  } else {
    FTemplate.reset();
    // Configurar fills the name again only when the owner has one. Left empty, the job title
    // becomes "DANFE".
    FSettings.FileName.clear();
    FfrxReport->LoadFromText(texto);
  }
}

// Must run after CarregarTemplate, which may clear the file name that is set at the end here.
void TOrvNFeFRClass::Configurar(TipoRelatorio tipo) {
  const TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  const bool documento = tipo == TipoRelatorio::Documento;
  FSettings.Copies = dono.NumCopias();
  FSettings.ShowDialog = dono.MostraSetup();
  // The print mode is the document report's; the forms print their pages as they are.
  FSettings.PrintMode = documento ? PrintMode : TfrxPrintMode::pmDefault;
  FSettings.PrintOnSheet = documento ? PrintOnSheet : 0;
  if (documento) FSettings.AllowEdit = false;
  FSettings.ShowProgress = dono.MostraStatus();
  FSettings.ShowCaptions = ExibeCaptionButton;
  FSettings.ZoomMode = ZoomModePadrao;
  FSettings.BorderIcons = BorderIcon;
  if (documento && ThreadSafe) {
    FSettings.SilentMode = true;
    FSettings.EnableThreadSafe = true;
    FSettings.UseFileCache = false;
  }
  // An empty document name or printer on the owner leaves the current setting untouched.
  if (!dono.NomeDocumento().empty()) FSettings.FileName = dono.NomeDocumento();
  if (!dono.Impressora().empty()) FSettings.Printer = dono.Impressora();
}

bool TOrvNFeFRClass::Preparar(bool limpar) {
  return FfrxReport->Prepare(limpar);
}

void TOrvNFeFRClass::Progresso(int feitos, int total) const {
  // Nothing is reported without a callback, with a total of zero or when the owner hides its
  // status.
  if (OnProgresso && total > 0 && FDANFEClassOwner.MostraStatus()) OnProgresso(feitos, total);
}

bool TOrvNFeFRClass::PrepararDocumento(bool limpar) {
  // The cast gives null for an owner that is not a DANFC-e, and such an owner gets a single copy.
  auto* danfce = dynamic_cast<TOrvNFeDANFCEClass*>(&FDANFEClassOwner);
  CarregaDadosNFe();
  bool resultado = Preparar(limpar);
  // A second copy is considered only when the first was prepared and was the consumer's.
  if (!resultado || danfce == nullptr || FNFe == nullptr || !danfce->ViaConsumidor()) {
    return resultado;
  }
  // The contingency print of an NFC-e issued offline, not yet authorised, leaves a copy with the
  // establishment after the consumer's.
  const bool pendente =
      FNFe->Ide.tpEmis == TpcnTipoEmissao::teOffLine && Trim(FNFe->procNFe.nProt).empty();
  if (!pendente) return resultado;
  // The destructor puts the flag back even if loading or preparing throws. Restoring the constant
  // true is right because this point is reached only when the flag was true.
  struct Restaurar {
    TOrvNFeDANFCEClass& danfce;
    ~Restaurar() { danfce.SetViaConsumidor(true); }
  } restaurar{*danfce};
  danfce->SetViaConsumidor(false);
  // The tables are filled again after the switch, so whatever they take from the flag belongs to
  // the second copy. Preparar(false) then adds its pages behind the first.
  CarregaDadosNFe();
  return Preparar(false);
}

void TOrvNFeFRClass::AplicarMargens() {
  const TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  FfrxReport->ApplyMargins(
      {dono.MargemEsquerda(), dono.MargemSuperior(), dono.MargemDireita(), dono.MargemInferior()});
}

// ---- Preparation ----

bool TOrvNFeFRClass::PrepareReport(const TNFe* ANFe) {
  SetDataSetsToFrxReport();
  CarregarTemplate(TipoRelatorio::Documento);
  Configurar(TipoRelatorio::Documento);
  bool resultado = false;
  // A document passed in takes precedence over the component's list, and this branch needs no
  // linked component.
  if (ANFe != nullptr) {
    FNFe = ANFe;
    resultado = PrepararDocumento(true);
  } else {
    TOrvNFe* componente = FDANFEClassOwner.OrvNFe();
    if (componente == nullptr) throw EOrvNFeDANFEFR(kSemOrvNFe);
    TNotasFiscais& notas = componente->NotasFiscais();
    // The index counts from 1: a value of 3 prints Items(2) alone. Zero or a negative value prints
    // the whole list.
    const int indice = FDANFEClassOwner.FIndexImpressaoIndividual;
    if (indice >= 1) {
      FNFe = &notas.Items(indice - 1).NFe();
      resultado = PrepararDocumento(true);
    } else {
      Progresso(0, notas.Count());
      for (int i = 0; i < notas.Count(); ++i) {
        FNFe = &notas.Items(i).NFe();
        // Only the first document clears the report. Three documents pass true, false, false and
        // end up in one report; an empty list skips the loop and the result stays false.
        resultado = PrepararDocumento(i == 0);
        Progresso(i + 1, notas.Count());
      }
    }
  }
  if (FNFe != nullptr) AplicarMargens();
  return resultado;
}

void TOrvNFeFRClass::TomarEventosDoComponente() {
  TOrvNFe* componente = FDANFEClassOwner.OrvNFe();
  // With no component, or one without events, FEvento keeps the lot assigned earlier. Otherwise it
  // points to this object's own member, which the next call replaces.
  if (componente == nullptr || componente->EventoNFe().Evento().Count() == 0) return;
  FEventosDoComponente = LoteEventosImpressao(componente->EventoNFe());
  FEvento = &FEventosDoComponente;
}

bool TOrvNFeFRClass::PrepareReportEvento(const TNFe* ANFe) {
  TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  SetDataSetsToFrxReport();
  // Zero means no event was chosen and stands for the first one.
  if (dono.FIndexImpressaoEventosIndividual == 0) dono.FIndexImpressaoEventosIndividual = 1;
  // The value -2 marks a run that gathers events in one report: events 1, 2 and 3 give true,
  // false, false. With any other value each event starts a new report. It is computed here because
  // the search below may overwrite the index.
  const bool limpar =
      !(dono.FIndexImpressaoIndividual == -2 && dono.FIndexImpressaoEventosIndividual != 1);
  CarregarTemplate(TipoRelatorio::Evento);
  Configurar(TipoRelatorio::Evento);
  TOrvNFe* componente = dono.OrvNFe();
  if (componente == nullptr) throw EOrvNFeDANFEFR(kSemOrvNFe);
  TomarEventosDoComponente();
  if (FEvento == nullptr) throw EOrvNFeDANFEFR("Evento não foi assinalado.");
  CarregaDadosEventos();

  // Forget the document of the previous run, so an event whose document is not found is not
  // printed with another one's data.
  FNFe = nullptr;
  if (ANFe != nullptr) {
    FNFe = ANFe;
  } else {
    const TEventoImpressao& evento =
        FEvento->Evento[static_cast<std::size_t>(dono.FIndexImpressaoEventosIndividual - 1)];
    const std::string digitos = KeepDigits(evento.Id);
    // The digits of an event Id are the 6-digit event type, the 44-digit access key and the
    // sequence number. For 110111, key, 01 this skips six digits and takes the key. The size test
    // keeps substr from throwing on a shorter Id.
    const std::string chave = digitos.size() > 6 ? digitos.substr(6, 44) : std::string();
    TNotasFiscais& notas = componente->NotasFiscais();
    for (int i = 0; i < notas.Count(); ++i) {
      // Both sides are compared as digits only, so a letter prefix in the document's ID does not
      // matter.
      if (SameTextAscii(KeepDigits(notas.Items(i).NFe().infNFe.ID), chave)) {
        FNFe = &notas.Items(i).NFe();
        dono.FIndexImpressaoIndividual = i + 1;
        break;
      }
    }
  }
  // PossuiNFe must exist only when a document was found, so variables from the previous event are
  // removed first. The inner quotes make the value a string inside the template's expression.
  FfrxReport->ClearVariables();
  if (FNFe != nullptr) {
    FfrxReport->SetVariableExpression("PossuiNFe", "'S'");
    CarregaDadosNFe();
  }
  const bool resultado = Preparar(limpar);
  AplicarMargens();
  // Back to "none chosen", so a later direct call starts at the first event. Callers that loop
  // must set the index again before each use.
  dono.FIndexImpressaoEventosIndividual = 0;
  return resultado;
}

bool TOrvNFeFRClass::PrepareReportInutilizacao() {
  SetDataSetsToFrxReport();
  CarregarTemplate(TipoRelatorio::Inutilizacao);
  Configurar(TipoRelatorio::Inutilizacao);
  if (FDANFEClassOwner.OrvNFe() == nullptr) throw EOrvNFeDANFEFR(kSemOrvNFe);
  // The number invalidation must be assigned beforehand; unlike events, it is not fetched from the
  // component.
  if (FInutilizacao == nullptr) throw EOrvNFeDANFEFR("INUTILIZAÇÃO não foi assinalada.");
  CarregaDadosInutilizacao();
  const bool resultado = Preparar(true);
  AplicarMargens();
  return resultado;
}

report::Report* TOrvNFeFRClass::GetPreparedReport() {
  // An empty template setting answers null here, whereas CarregarTemplate would throw. Other
  // errors, such as a path that does not exist, still reach the caller.
  if (Trim(FastFile).empty()) return nullptr;
  return PrepareReport(nullptr) ? FfrxReport.get() : nullptr;
}

report::Report* TOrvNFeFRClass::GetPreparedReportEvento() {
  if (Trim(FastFileEvento).empty()) return nullptr;
  // Prepares one event only: the one the owner's index designates, or the first when it is zero.
  return PrepareReportEvento(nullptr) ? FfrxReport.get() : nullptr;
}

report::Report* TOrvNFeFRClass::GetPreparedReportInutilizacao() {
  if (Trim(FastFileInutilizacao).empty()) return nullptr;
  return PrepareReportInutilizacao() ? FfrxReport.get() : nullptr;
}

// ---- Preview and printing ----

report::SheetLayout TOrvNFeFRClass::FolhasDeImpressao() const {
  report::SheetLayout folhas;
  for (const auto& [modo, disposicao] : kModos) {
    if (modo == FSettings.PrintMode) folhas.mode = disposicao;
  }
  // A target sheet needs both a mode other than AsPrepared and a code. pmSplit with code 9 gives
  // 210 by 297 mm; with code 0 the default layout is returned and the pages keep their size.
  if (folhas.mode == report::SheetMode::AsPrepared || FSettings.PrintOnSheet == 0) return {};
  for (const Folha& f : kFolhas) {
    if (f.codigo != FSettings.PrintOnSheet) continue;
    folhas.widthMm = f.largura;
    folhas.heightMm = f.altura;
    return folhas;
  }
  throw EOrvNFeDANFEFR("Folha de impressão " + std::to_string(FSettings.PrintOnSheet) +
                       " desconhecida.");
}

void TOrvNFeFRClass::MostrarOuImprimir() {
  report::PrintJob job;
  job.printer = FSettings.Printer;
  job.copies = FSettings.Copies;
  job.sheets = FolhasDeImpressao();
  job.title = FSettings.FileName.empty() ? std::string("DANFE") : FSettings.FileName;
  report::PdfMetadata metadata;
  metadata.title = job.title;
  metadata.author = metadata.creator = metadata.producer = FDANFEClassOwner.Sistema();
  // The preview receives the queue and the job so that printing can start from it; this method
  // then prints nothing itself.
  if (FDANFEClassOwner.MostraPreview()) {
    report::PreviewSettings preview;
    preview.title = job.title;
    preview.showCaptions = FSettings.ShowCaptions;
    preview.zoomMode = static_cast<int>(FSettings.ZoomMode);
    preview.systemMenu = FSettings.BorderIcons.Contem(TBorderIcon::biSystemMenu);
    preview.minimize = FSettings.BorderIcons.Contem(TBorderIcon::biMinimize);
    preview.maximize = FSettings.BorderIcons.Contem(TBorderIcon::biMaximize);
    preview.help = FSettings.BorderIcons.Contem(TBorderIcon::biHelp);
    preview.allowEdit = FSettings.AllowEdit;
    preview.printDialog = FSettings.ShowDialog;
    preview.pdf = metadata;
    FViewer->Preview(*FfrxReport, preview, *FPrintQueue, job);
    return;
  }
  // Without ShowDialog the viewer is not asked at all. When it is asked and answers false, nothing
  // is printed.
  if (FSettings.ShowDialog && !FViewer->ChoosePrinter(*FPrintQueue, job)) return;
  // Printing goes through a PDF that is already laid out on the chosen sheets.
  FPrintQueue->Print(FfrxReport->ExportPdf(metadata, job.sheets), job);
}

void TOrvNFeFRClass::ImprimirDANFE(const TNFe* ANFe) {
  // A negative index makes PrepareReport take the whole list. ImprimirDANFEResumido leaves the
  // index alone, so there a document selected earlier is printed by itself.
  FDANFEClassOwner.FIndexImpressaoIndividual = -1;
  if (PrepareReport(ANFe)) MostrarOuImprimir();
}

void TOrvNFeFRClass::ImprimirDANFEResumido(const TNFe* ANFe) {
  if (PrepareReport(ANFe)) MostrarOuImprimir();
}

namespace {

// The events the forms print: the lot's, which needs the linked component.
std::size_t QuantidadeDeEventos(const TOrvDFeDANFeReport& dono, const TLoteEventosImpressao* lote) {
  // Checked before any event is prepared, so a missing component or lot stops the run with its own
  // message.
  if (dono.OrvNFe() == nullptr) throw EOrvNFeDANFEFR(kSemOrvNFe);
  if (lote == nullptr) throw EOrvNFeDANFEFR("Evento não foi assinalado.");
  return lote->Evento.size();
}

}  // namespace

void TOrvNFeFRClass::ImprimirEVENTO(const TNFe*) {
  TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  if (dono.OrvNFe() != nullptr) TomarEventosDoComponente();
  const std::size_t quantidade = QuantidadeDeEventos(dono, FEvento);
  bool preparado = false;
  for (std::size_t i = 1; i <= quantidade; ++i) {
    // Set again in every round, because PrepareReportEvento replaces it with the position of the
    // document it finds. Without the -2 the next event would clear the pages gathered so far.
    dono.FIndexImpressaoIndividual = -2;
    dono.FIndexImpressaoEventosIndividual = static_cast<int>(i);
    preparado = PrepareReportEvento(nullptr);
  }
  // Output happens once, after all events have been added to the same report.
  if (preparado) MostrarOuImprimir();
}

void TOrvNFeFRClass::ImprimirINUTILIZACAO(const TNFe*) {
  if (PrepareReportInutilizacao()) MostrarOuImprimir();
}

// ---- PDF ----

void TOrvNFeFRClass::ExportarPDF(std::string* AStream, const std::string& titulo) {
  TfrxPDFExport& filtro = FfrxPDFExport;
  filtro.Stream = AStream;
  const std::string& sistema = FDANFEClassOwner.Sistema();
  filtro.Metadata.author = filtro.Metadata.creator = filtro.Metadata.producer = sistema;
  filtro.Metadata.title = filtro.Metadata.subject = filtro.Metadata.keywords = titulo;
  // The PDF options are read again for each export, since they can be changed after the
  // constructor copied them.
  filtro.EmbeddedFonts = IncorporarFontesPdf;
  filtro.Background = IncorporarBackgroundPdf;
  filtro.Metadata.backgrounds = filtro.Background;
  filtro.PrintOptimized = OtimizaImpressaoPdf;
  // The old dialog flag is saved before it is switched off and comes back when the method ends,
  // even if the export throws.
  struct Restaurar {
    bool& dialogo;
    bool anterior;
    ~Restaurar() { dialogo = anterior; }
  } restaurar{filtro.ShowDialog, filtro.ShowDialog};
  filtro.ShowDialog = false;
  // With a stream the PDF bytes replace its content and no file is written; otherwise FileName,
  // set by the caller just before, decides where the file goes.
  if (AStream != nullptr) {
    *AStream = FfrxReport->ExportPdf(filtro.Metadata);
  } else {
    FfrxReport->ExportPdfToFile(filtro.FileName, filtro.Metadata);
  }
}

void TOrvNFeFRClass::ImprimirDANFEPDF(const TNFe* ANFe, std::string* AStream) {
  TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  const int quantidade = dono.OrvNFe() != nullptr ? dono.OrvNFe()->NotasFiscais().Count() : 0;
  Progresso(0, quantidade);
  for (int i = 1; i <= quantidade; ++i) {
    // Selecting one document at a time gives each its own report and its own PDF, unlike
    // ImprimirDANFE, which joins them all.
    dono.FIndexImpressaoIndividual = i;
    if (PrepareReport(ANFe)) {
      FfrxPDFExport.FileName = BuildOutputFileName(
          dono.PathPDF(), KeepDigits(FNFe->infNFe.ID) + "-nfe.pdf", dono.NomeDocumento(), "pdf");
      ExportarPDF(AStream, kTituloDANFE);
    } else {
      // The component publishes this name as the last PDF, so a failed preparation must not leave
      // the previous document's name behind.
      FfrxPDFExport.FileName.clear();
    }
    Progresso(i, quantidade);
  }
}

void TOrvNFeFRClass::ImprimirEVENTOPDF(const TNFe* ANFe, std::string* AStream) {
  TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  if (dono.OrvNFe() != nullptr) TomarEventosDoComponente();
  const std::size_t quantidade = QuantidadeDeEventos(dono, FEvento);
  const int total = static_cast<int>(quantidade);
  Progresso(0, total);
  for (std::size_t i = 1; i <= quantidade; ++i) {
    // Any value but -2 makes each event clear the report, so every PDF holds a single event.
    dono.FIndexImpressaoIndividual = -1;
    dono.FIndexImpressaoEventosIndividual = static_cast<int>(i);
    if (PrepareReportEvento(ANFe)) {
      // PrepareReportEvento has just reset the index to zero; it is set again so that it names the
      // current event during the export.
      dono.FIndexImpressaoEventosIndividual = static_cast<int>(i);
      FfrxPDFExport.FileName = BuildOutputFileName(
          dono.PathPDF(), KeepDigits(FEvento->Evento[i - 1].Id) + "-procEventoNFe.pdf",
          dono.NomeDocumento(), "pdf");
      ExportarPDF(AStream, kTituloEventos);
    } else {
      FfrxPDFExport.FileName.clear();
    }
    Progresso(static_cast<int>(i), total);
  }
}

void TOrvNFeFRClass::ImprimirINUTILIZACAOPDF(const TNFe*, std::string* AStream) {
  TOrvDFeDANFeReport& dono = FDANFEClassOwner;
  if (PrepareReportInutilizacao()) {
    // A document name given by the owner is used as it stands, apart from outer blanks; only
    // without one do the digits of the Id form the file name.
    const std::string nome = Trim(dono.NomeDocumento());
    FfrxPDFExport.FileName =
        WithTrailingBackslash(dono.PathPDF()) +
        (nome.empty() ? KeepDigits(FInutilizacao->Id) + "-procInutNFe.pdf" : nome);
    ExportarPDF(AStream, kTituloInutilizacao);
  } else {
    FfrxPDFExport.FileName.clear();
  }
}

// ---- Pictures and bands while printing ----

std::string TOrvNFeFRClass::TextoQRCode() const {
  const TNFe& nfe = *FNFe;
  // A QR text stored in the document wins and needs no component. Only when it is blank is the
  // component asked to build one.
  if (!Trim(nfe.infNFeSupl.qrCode).empty()) return nfe.infNFeSupl.qrCode;
  TOrvNFe* componente = FDANFEClassOwner.OrvNFe();
  if (componente == nullptr) throw EOrvNFeDANFEFR(kSemOrvNFe);
  // A foreign identification takes precedence over the CNPJ or CPF.
  const std::string destinatario =
      !nfe.Dest.idEstrangeiro.empty() ? nfe.Dest.idEstrangeiro : nfe.Dest.CNPJCPF;
  return componente->GetURLQRCode(
      nfe.Ide.cUF, nfe.Ide.tpAmb, KeepDigits(nfe.infNFe.ID), destinatario, nfe.Ide.dEmi,
      nfe.Total.ICMSTot.vNF, nfe.Total.ICMSTot.vICMS, nfe.signature.DigestValue, nfe.infNFe.Versao);
}

void TOrvNFeFRClass::ReportBeforePrint(report::ReportObject& Sender) {
  // Event forms without a matching document, and other reports with no current document, have
  // nothing to adjust.
  if (FNFe == nullptr) return;
  const TNFe& nfe = *FNFe;
  report::Report& relatorio = *FfrxReport;
  // Reads a field of the first record and gives an empty text when the table has no records or
  // lacks the field, so callers can simply test for emptiness.
  auto texto = [this](std::string_view tabela, std::string_view campo) -> std::string {
    const report::DataSet& ds = Tab(tabela).ds;
    if (ds.RecordCount() == 0 || ds.FindField(campo) < 0) return {};
    return ds.Get(0, campo).TextRef();
  };
  // The band shows with a logo; the logo picture follows its band.
  auto faixaDoLogo = [&](std::string_view faixa) {
    report::ReportObject* banda = relatorio.FindObject(faixa);
    if (banda == nullptr) return;
    banda->SetVisible(!texto("Parametros", "Imagem").empty());
    if (report::ReportObject* logo = relatorio.FindObject("ImgLogo")) {
      logo->SetVisible(banda->Visible());
    }
  };
  // Objects are looked up by name and skipped when absent, since a template need not contain them
  // all.
  auto mostrar = [&](std::string_view nome, bool visivel) {
    if (report::ReportObject* o = relatorio.FindObject(nome)) o->SetVisible(visivel);
  };
  // Model 55 needs an adjustment only in the simplified layout; everything after this block is for
  // model 65.
  if (nfe.Ide.modelo == 55) {
    if (nfe.Ide.tpImp == TpcnTipoImpressao::tiSimplificado) faixaDoLogo("PageHeader1");
    return;
  }
  if (nfe.Ide.modelo != 65) return;
  faixaDoLogo("ReportTitle1");
  // The prefix test covers the first 9 characters, so "ImgQrCode" and "ImgQrCode1" both receive
  // the code. Only the picture being printed is filled, while the visibility changes below are
  // applied for every object.
  if (auto* figura = dynamic_cast<report::PictureView*>(&Sender);
      figura != nullptr && figura->Name().compare(0, 9, "ImgQrCode") == 0) {
    figura->SetQrCode(TextoQRCode());
  }
  mostrar("Memo25", !texto("Parametros", "Contingencia_Valor").empty());
  const report::DataSet& impostos = Tab("CalculoImposto").ds;
  const double tributos = impostos.RecordCount() > 0 ? impostos.Get(0, "VTotTrib").AsNumber() : 0;
  mostrar("ValorTributos", tributos > 0);
  const bool contingencia = nfe.Ide.tpEmis != TpcnTipoEmissao::teNormal;
  mostrar("ChildContingenciaCabecalho", contingencia);
  mostrar("ChildContingenciaIdentificacao", contingencia);
}

void PaintQRCode(std::string_view text, TQRCodeBitmap& bitmap) {
  const report::ModuleMatrix modulos = report::EncodeQr(text, 1);
  TQRCodeBitmap novo;
  novo.Width = modulos.width;
  novo.Height = modulos.height;
  // Every pixel starts white with three bytes each, so the loop only has to blacken the set
  // modules, at one pixel per module.
  novo.Rgb.assign(static_cast<std::size_t>(novo.Width) * novo.Height * 3, 255);
  for (int linha = 0; linha < novo.Height; ++linha) {
    for (int coluna = 0; coluna < novo.Width; ++coluna) {
      if (!modulos.At(coluna, linha)) continue;
      // Rows are stored one after another: with a width of 25, row 2 and column 3 start at (2 * 25
      // + 3) * 3 = 159. The cast comes first so that the product is not computed in int.
      const std::size_t i = (static_cast<std::size_t>(linha) * novo.Width + coluna) * 3;
      novo.Rgb[i] = novo.Rgb[i + 1] = novo.Rgb[i + 2] = 0;
    }
  }
  // The image is built aside and moved in at the end, so the caller's bitmap stays unchanged if
  // encoding throws.
  bitmap = std::move(novo);
}

}  // namespace orv
