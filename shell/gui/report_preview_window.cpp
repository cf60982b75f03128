/*
 * Shows a prepared report one page at a time in a modal window and sends it to a print queue, with
 * a dialog for the printer and the copies. Paging goes through ShowPage and zooming through
 * SetZoom or SetFit; they lead to UpdateZoom, which settles the scale, and then to Render, which
 * turns the current page into a picture. The page, the zoom, the fit and the last picture are the
 * state these steps share. Printing exports the report as PDF instead of using the picture. The
 * viewer at the end checks the thread and then blocks until the dialog closes.
 */
#include "shell/gui/report_preview_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "platform/report/report.h"
#include "shell/gui/screen.h"
#include "shell/gui/settings_widgets.h"

namespace orv {

namespace {

constexpr double kScreenDpi = 96;
// At zoom 4 the resolution is 384 dpi, so a page of 210 x 297 mm has about 3175 x 4490 pixels of 4
// bytes, with a device pixel ratio of 1.
constexpr double kMinZoom = 0.1, kMaxZoom = 4;  // the largest picture of an A4 page: 57 MB
constexpr int kMaxCopies = 999;
// The zoom list's data: a percentage, or one of these fits.
constexpr int kWholePage = -1, kPageWidth = -2;

// Qt widgets may be used only on the application's thread, so a call from another thread, or
// without an application, throws before a widget is made. The text in `what` starts the error
// message.
void SoNaThreadDaInterface(const char* what) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) {
    throw report::ReportError(std::string(what) + " not supported outside the window thread");
  }
}

}  // namespace

// ---- Printer dialog ----

PrinterDialog::PrinterDialog(std::vector<report::PrinterInfo> printers, const report::PrintJob& job,
                             QWidget* parent)
    : QDialog(parent), job_(job) {
  setObjectName("frmImpressora");
  setWindowTitle("Imprimir");
  setModal(true);
  cbImpressora_ = new QComboBox(this);
  cbImpressora_->setObjectName("cbImpressora");
  // The job's own printer wins, then the one marked as default, then the first in the list. An
  // unknown or empty job.printer therefore falls back without an error.
  int chosen = -1, fallback = 0;
  for (const report::PrinterInfo& printer : printers) {
    QString caption = Q(printer.name);
    if (!printer.description.empty() && printer.description != printer.name)
      caption += " - " + Q(printer.description);
    if (printer.isDefault) {
      caption += " (padrão)";
      fallback = cbImpressora_->count();
    }
    if (printer.name == job.printer) chosen = cbImpressora_->count();
    // The plain name travels as item data, because the caption may also carry the description and
    // the default mark; Chosen() reads the data and never parses the caption.
    cbImpressora_->addItem(caption, Q(printer.name));
  }
  cbImpressora_->setCurrentIndex(chosen >= 0 ? chosen : fallback);
  edCopias_ = new QSpinBox(this);
  edCopias_->setObjectName("edCopias");
  edCopias_->setRange(1, kMaxCopies);
  // A job with 0 copies starts at 1, and one with 5000 starts at 999.
  edCopias_->setValue(std::clamp(job.copies, 1, kMaxCopies));

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("&Imprimir", QDialogButtonBox::AcceptRole);
  ok->setObjectName("btOk");
  // With no printers the dialog still opens, but it can only be cancelled.
  ok->setEnabled(cbImpressora_->count() > 0);
  buttons->addButton("&Cancelar", QDialogButtonBox::RejectRole)->setObjectName("btCancelar");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow("Impressora:", cbImpressora_);
  form->addRow("Cópias:", edCopias_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

// Starts from a copy of the job given to the constructor, so the settings that the dialog does not
// show, such as the sheets, pass through unchanged.
report::PrintJob PrinterDialog::Chosen() const {
  report::PrintJob job = job_;
  job.printer = S(cbImpressora_->currentData().toString());
  job.copies = edCopias_->value();
  return job;
}

// ---- Preview ----

ReportPreviewWindow::ReportPreviewWindow(const report::Report& report,
                                         const report::PreviewSettings& settings,
                                         report::PrintQueue& queue, report::PrintJob job,
                                         QWidget* parent)
    : QDialog(parent), report_(report), settings_(settings), queue_(queue), job_(std::move(job)) {
  setObjectName("frmPreview");
  setWindowTitle(settings_.title.empty() ? QString("Visualização") : Q(settings_.title));
  setModal(true);
  // CustomizeWindowHint turns off the default title bar buttons, so only those the settings ask
  // for are added. Without the system menu there is no close button there, and btFechar still
  // closes the window.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (settings_.systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (settings_.minimize) flags |= Qt::WindowMinimizeButtonHint;
  if (settings_.maximize) flags |= Qt::WindowMaximizeButtonHint;
  if (settings_.help) flags |= Qt::WindowContextHelpButtonHint;
  setWindowFlags(flags);
  resize(900, 700);

  QToolButton* imprimir = Button("btImprimir", "Imprimir", QStyle::SP_DialogSaveButton);
  btPrimeira_ = Button("btPrimeira", "Primeira", QStyle::SP_MediaSkipBackward);
  btAnterior_ = Button("btAnterior", "Anterior", QStyle::SP_MediaSeekBackward);
  edPagina_ = new QSpinBox(this);
  edPagina_->setObjectName("edPagina");
  // The maximum stays at 1 for an empty report, to keep the range valid. This runs before
  // valueChanged is connected, so setting the range does not call ShowPage.
  edPagina_->setRange(1, std::max(PageCount(), 1));
  lbPaginas_ = new QLabel(QString("de %1").arg(PageCount()), this);
  lbPaginas_->setObjectName("lbPaginas");
  btProxima_ = Button("btProxima", "Próxima", QStyle::SP_MediaSeekForward);
  btUltima_ = Button("btUltima", "Última", QStyle::SP_MediaSkipForward);
  cbZoom_ = new QComboBox(this);
  cbZoom_->setObjectName("cbZoom");
  cbZoom_->addItem("Página inteira", kWholePage);
  cbZoom_->addItem("Largura da página", kPageWidth);
  for (int percent : {25, 50, 75, 100, 150, 200, 300, 400})
    cbZoom_->addItem(QString("%1%").arg(percent), percent);
  QToolButton* fechar = Button("btFechar", "Fechar", QStyle::SP_DialogCloseButton);

  auto* toolbar = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{imprimir, btPrimeira_, btAnterior_, edPagina_,
                                                    lbPaginas_, btProxima_, btUltima_, cbZoom_})
    toolbar->addWidget(w);
  toolbar->addStretch();
  for (const report::PreviewSettings::Button& extra : settings_.buttons) {
    QToolButton* button = Button(extra.name.c_str(), Q(extra.caption), QStyle::SP_FileIcon);
    // Overrides the style set by Button(): these extra buttons share one icon, so their captions
    // stay visible even when showCaptions is off.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (extra.width > 0) button->setFixedWidth(extra.width);
    // The handler is copied into the lambda; an entry with an empty handler gets a button that
    // does nothing.
    connect(button, &QToolButton::clicked, this, [onClick = extra.onClick] {
      if (onClick) onClick();
    });
    toolbar->addWidget(button);
  }
  toolbar->addWidget(fechar);

  imgPagina_ = new QLabel(this);
  imgPagina_->setObjectName("imgPagina");
  area_ = new QScrollArea(this);
  area_->setObjectName("sbPaginas");
  area_->setAlignment(Qt::AlignCenter);
  area_->setBackgroundRole(QPalette::Dark);
  area_->setWidget(imgPagina_);
  // The fit depends on the viewport's size, which also changes when scroll bars come or go, so the
  // viewport is watched and not the window.
  area_->viewport()->installEventFilter(this);
  lbStatus_ = new QLabel(this);
  lbStatus_->setObjectName("lbStatus");
  lbStatus_->setWordWrap(true);
  lbStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(toolbar);
  layout->addWidget(area_, 1);
  layout->addWidget(lbStatus_);

  connect(imprimir, &QToolButton::clicked, this, [this] { Print(); });
  connect(fechar, &QToolButton::clicked, this, &QDialog::accept);
  connect(btPrimeira_, &QToolButton::clicked, this, [this] { ShowPage(0); });
  connect(btAnterior_, &QToolButton::clicked, this, [this] { ShowPage(page_ - 1); });
  connect(btProxima_, &QToolButton::clicked, this, [this] { ShowPage(page_ + 1); });
  connect(btUltima_, &QToolButton::clicked, this, [this] { ShowPage(PageCount() - 1); });
  // The spin box counts from 1 and ShowPage from 0.
  connect(edPagina_, &QSpinBox::valueChanged, this, [this](int value) { ShowPage(value - 1); });
  // activated is emitted only for a choice by the user, so the setCurrentIndex calls in SetZoom
  // and SetFit do not come back here. An entry of 150 becomes a zoom of 1.5.
  connect(cbZoom_, &QComboBox::activated, this, [this](int index) {
    const int data = cbZoom_->itemData(index).toInt();
    if (data == kWholePage)
      SetFit(Fit::WholePage);
    else if (data == kPageWidth)
      SetFit(Fit::PageWidth);
    else
      SetZoom(data / 100.0);
  });

  if (PageCount() == 0) {
    lbStatus_->setText("Nenhuma página para mostrar.");
    for (QWidget* w : std::initializer_list<QWidget*>{imprimir, btPrimeira_, btAnterior_, edPagina_,
                                                      btProxima_, btUltima_})
      w->setEnabled(false);
  }
  // The "many pages" mode shows one page at a time, fitted as a whole.
  switch (settings_.zoomMode) {
    case 1:
    case 3:
      SetFit(Fit::WholePage);
      break;
    case 2:
      SetFit(Fit::PageWidth);
      break;
    default:
      SetZoom(1);
  }
  ShowPage(0);
}

QToolButton* ReportPreviewWindow::Button(const char* name, const QString& caption, int icon) {
  auto* button = new QToolButton(this);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(caption);
  button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)));
  button->setToolButtonStyle(settings_.showCaptions ? Qt::ToolButtonTextBesideIcon
                                                    : Qt::ToolButtonIconOnly);
  return button;
}

int ReportPreviewWindow::PageCount() const {
  return static_cast<int>(report_.PageCount());
}

// Out-of-range pages are clamped: with 3 pages, -1 shows page 0 and 3 shows page 2. This lets the
// buttons pass page_ - 1 or page_ + 1 unchecked.
void ReportPreviewWindow::ShowPage(int page) {
  if (PageCount() == 0) return;
  page = std::clamp(page, 0, PageCount() - 1);
  // A null picture counts as a change, so asking for the same page again retries a failed
  // rendering.
  const bool changed = page != page_ || image_.isNull();
  page_ = page;
  if (edPagina_->value() != page_ + 1) {
    // Without the blocker, setValue would emit valueChanged and enter ShowPage again from inside
    // itself.
    const QSignalBlocker block(edPagina_);
    edPagina_->setValue(page_ + 1);
  }
  btPrimeira_->setEnabled(page_ > 0);
  btAnterior_->setEnabled(page_ > 0);
  btProxima_->setEnabled(page_ < PageCount() - 1);
  btUltima_->setEnabled(page_ < PageCount() - 1);
  // Goes through UpdateZoom and not straight to Render, because pages may differ in size and a
  // fitted zoom must be worked out for each one.
  if (changed) UpdateZoom();
}

// Choosing a fixed zoom ends any fit, so resizing the window no longer changes the scale.
void ReportPreviewWindow::SetZoom(double zoom) {
  fit_ = Fit::None;
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  // Adding 0.5 rounds to the nearest percentage, so that a product such as 149.9999 still finds
  // the entry 150. A zoom that is not in the list leaves the shown entry as it was.
  const int index = cbZoom_->findData(static_cast<int>(zoom_ * 100 + 0.5));
  if (index >= 0) cbZoom_->setCurrentIndex(index);
  UpdateZoom();
}

void ReportPreviewWindow::SetFit(Fit fit) {
  fit_ = fit;
  if (fit != Fit::None)
    cbZoom_->setCurrentIndex(cbZoom_->findData(fit == Fit::WholePage ? kWholePage : kPageWidth));
  UpdateZoom();
}

double ReportPreviewWindow::Dpi() const {
  // Includes the screen's pixel ratio so that the picture stays sharp: zoom 1.5 on a screen with
  // ratio 2 gives 96 * 1.5 * 2 = 288 dpi.
  return kScreenDpi * zoom_ * devicePixelRatioF();
}

// A fitted zoom follows the page and the size of the view.
void ReportPreviewWindow::UpdateZoom() {
  if (PageCount() == 0) return;
  if (fit_ != Fit::None) {
    const report::PreparedPage& page = report_.Pages()[static_cast<std::size_t>(page_)];
    // Page size in pixels at zoom 1: 210 mm / 25.4 * 96 is about 794, and 297 mm gives about 1123.
    const double width = page.widthMm / 25.4 * kScreenDpi;
    const double height = page.heightMm / 25.4 * kScreenDpi;
    // Room for a vertical scroll bar beside a page fitted to the width.
    const QSize view =
        area_->viewport()->size() -
        QSize(fit_ == Fit::PageWidth ? area_->verticalScrollBar()->sizeHint().width() : 0, 0);
    // The 8 pixels leave a small margin. For a whole A4 page in a view of 800 x 600, the width
    // allows 792 / 794 = 0.998 and the height 592 / 1123 = 0.527, so the smaller value, 0.527, is
    // used and both sides fit.
    double zoom = (view.width() - 8) / width;
    if (fit_ == Fit::WholePage) zoom = std::min(zoom, (view.height() - 8) / height);
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  }
  Render();
}

void ReportPreviewWindow::Render() {
  if (PageCount() == 0) return;
  try {
    const std::string png = report_.ExportPng(static_cast<std::size_t>(page_), Dpi());
    image_ = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                              static_cast<int>(png.size()), "PNG");
  } catch (const std::exception& e) {
    // Dropping the old picture keeps the view from showing another page under the new page number;
    // the label becomes empty and the status line tells the error.
    image_ = QImage();
    lbStatus_->setText("Erro ao mostrar a página: " + Q(e.what()));
  }
  QPixmap pixmap = QPixmap::fromImage(image_);
  // Undoes the pixel ratio included in Dpi(), so the page keeps its intended size on screen. The
  // scroll area does not resize its widget by itself, so the label must then take the picture's
  // size.
  pixmap.setDevicePixelRatio(devicePixelRatioF());
  imgPagina_->setPixmap(pixmap);
  imgPagina_->resize(pixmap.deviceIndependentSize().toSize());
}

bool ReportPreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  // A fixed zoom does not depend on the view, so it needs no new rendering on a resize. The event
  // is passed on in either case.
  if (watched == area_->viewport() && event->type() == QEvent::Resize && fit_ != Fit::None)
    UpdateZoom();
  return QDialog::eventFilter(watched, event);
}

bool ReportPreviewWindow::Print() {
  if (PageCount() == 0) return false;
  try {
    // Works on a copy, so a choice made in the dialog applies to this print only and the next one
    // starts from job_ again.
    report::PrintJob job = job_;
    if (settings_.printDialog) {
      PrinterDialog dialog(queue_.Printers(), job, this);
      if (dialog.exec() != QDialog::Accepted) return false;
      job = dialog.Chosen();
    }
    // The job must be final before the export, since its sheets are passed to ExportPdf. Errors
    // from the export and from the queue both end in the status line, and the window stays open.
    const int id = queue_.Print(report_.ExportPdf(settings_.pdf, job.sheets), job);
    lbStatus_->setText(QString("Documento enviado para a impressora %1 (trabalho %2).")
                           .arg(job.printer.empty() ? QString("padrão") : Q(job.printer))
                           .arg(id));
    return true;
  } catch (const std::exception& e) {
    lbStatus_->setText("Erro ao imprimir: " + Q(e.what()));
    return false;
  }
}

// ---- Viewer ----

void QtReportViewer::Preview(const report::Report& report, const report::PreviewSettings& settings,
                             report::PrintQueue& queue, const report::PrintJob& job) {
  SoNaThreadDaInterface("report preview");
  ReportPreviewWindow window(report, settings, queue, job, parent_);
  window.exec();
}

// Changes `job` only when the user accepts. Unlike the window's Print, it has no status line for
// errors, so an empty printer list or a failing queue reaches the caller as an exception.
bool QtReportViewer::ChoosePrinter(report::PrintQueue& queue, report::PrintJob& job) {
  SoNaThreadDaInterface("printer dialog");
  std::vector<report::PrinterInfo> printers = queue.Printers();
  if (printers.empty()) throw report::ReportError("no printer on the printing service");
  PrinterDialog dialog(std::move(printers), job, parent_);
  if (dialog.exec() != QDialog::Accepted) return false;
  job = dialog.Chosen();
  return true;
}

std::shared_ptr<report::ReportViewer> MakeReportViewer(QWidget* parent) {
  // The cast gives null both without an application and with one that has no widgets; only with a
  // QApplication is the platform then asked about its screen.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || PlataformaSemTela())
    return std::make_shared<report::NoDisplayViewer>();
  return std::make_shared<QtReportViewer>(parent);
}

}  // namespace orv
