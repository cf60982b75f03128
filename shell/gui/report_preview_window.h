#pragma once

// The report layer's windows over Qt: the preview of a prepared report (pages, navigation, zoom,
// printing to a print queue) and the printer dialog (a queue of the printing service and the
// copies). QtReportViewer hands them to the report components; MakeReportViewer picks it only
// where somebody sees the windows.

#include <QDialog>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/printing.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace orv {

// Choice of one of `printers` and of the copies, starting from `job`'s printer (else the default
// one) and copies.
class PrinterDialog final : public QDialog {
 public:
  PrinterDialog(std::vector<report::PrinterInfo> printers, const report::PrintJob& job,
                QWidget* parent = nullptr);
  // `job` with the chosen printer and copies.
  report::PrintJob Chosen() const;

 private:
  report::PrintJob job_;
  QComboBox* cbImpressora_;
  QSpinBox* edCopias_;
};

class ReportPreviewWindow final : public QDialog {
 public:
  // The window shows `report`'s prepared pages, which must stay as they are while it is open.
  ReportPreviewWindow(const report::Report& report, const report::PreviewSettings& settings,
                      report::PrintQueue& queue, report::PrintJob job, QWidget* parent = nullptr);

  // ---- Pages (0-based) ----
  int PageCount() const;
  int CurrentPage() const { return page_; }
  // Out-of-range pages are taken as the first or the last.
  void ShowPage(int page);

  // ---- Zoom ----
  enum class Fit { None, WholePage, PageWidth };
  // A fixed zoom (1 = the page's real size on a 96 dpi screen).
  void SetZoom(double zoom);
  void SetFit(Fit fit);
  double Zoom() const { return zoom_; }
  // Dots per inch of the picture shown.
  double Dpi() const;
  const QImage& PageImage() const { return image_; }

  // ---- Printing ----
  // The whole document to the queue with the job (after the printer dialog when the settings ask
  // for it). The outcome is shown in the window's status line; false when nothing was sent.
  bool Print();

 protected:
  // A fitted zoom follows the size of the view.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Render();
  void UpdateZoom();
  QToolButton* Button(const char* name, const QString& caption, int icon);

  const report::Report& report_;
  report::PreviewSettings settings_;
  report::PrintQueue& queue_;
  report::PrintJob job_;
  int page_ = 0;
  double zoom_ = 1;
  Fit fit_ = Fit::None;
  QImage image_;
  QScrollArea* area_;
  QLabel* imgPagina_;
  QSpinBox* edPagina_;
  QLabel* lbPaginas_;
  QComboBox* cbZoom_;
  QLabel* lbStatus_;
  QToolButton* btPrimeira_;
  QToolButton* btAnterior_;
  QToolButton* btProxima_;
  QToolButton* btUltima_;
};

// Shows the windows modally; only on the window thread (elsewhere a ReportError says so).
class QtReportViewer final : public report::ReportViewer {
 public:
  explicit QtReportViewer(QWidget* parent = nullptr) : parent_(parent) {}
  void Preview(const report::Report& report, const report::PreviewSettings& settings,
               report::PrintQueue& queue, const report::PrintJob& job) override;
  // Raises ReportError when the queue's printers cannot be listed or there are none.
  bool ChoosePrinter(report::PrintQueue& queue, report::PrintJob& job) override;

 private:
  QWidget* parent_;
};

// QtReportViewer where a person sees the windows; NoDisplayViewer without a screen (offscreen or
// minimal platform) or without a widget application.
std::shared_ptr<report::ReportViewer> MakeReportViewer(QWidget* parent = nullptr);

}  // namespace orv
