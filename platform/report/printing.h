#pragma once

// Where a prepared report goes besides a PDF file: a print queue of the system's printing service
// (CUPS), and the preview window and printer dialog that only a program with a display has. The
// shell hands in its window implementation; everything else gets NoDisplayViewer, which refuses
// both with a ReportError that says why.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/painter.h"

namespace orv::report {

class Report;

struct PrintJob {
  std::string printer;  // queue name; empty: the default queue
  int copies = 1;
  std::string title;   // job name shown by the printing service
  SheetLayout sheets;  // how the pages lie on the printer's sheets
};

struct PrinterInfo {
  std::string name;         // the queue's name, what PrintJob::printer takes
  std::string description;  // what the service shows for it; may be empty
  bool isDefault = false;
};

class PrintQueue {
 public:
  virtual ~PrintQueue() = default;
  // Sends a PDF document; returns the job's id. Raises ReportError naming the queue.
  virtual int Print(std::string_view pdf, const PrintJob& job) = 0;
  // The queues the service offers (at most kMaxPrinters), the default one marked. Raises
  // ReportError when the service cannot be asked.
  virtual std::vector<PrinterInfo> Printers() = 0;

  static constexpr std::size_t kMaxPrinters = 1000;
};

// Jobs of CUPS through libcups. `server` is a host[:port] or the path of a domain socket; empty
// means the system's (the CUPS_SERVER environment variable or the client configuration).
class CupsPrintQueue final : public PrintQueue {
 public:
  explicit CupsPrintQueue(std::string server = {}) : server_(std::move(server)) {}
  int Print(std::string_view pdf, const PrintJob& job) override;
  std::vector<PrinterInfo> Printers() override;

 private:
  std::string server_;
};

struct PreviewSettings {
  std::string title;
  bool showCaptions = false;
  int zoomMode = 0;  // 0 default, 1 whole page, 2 page width, 3 many pages
  bool systemMenu = true, minimize = true, maximize = true, help = false;
  bool allowEdit = false;
  bool printDialog = false;  // printing from the window asks for the printer and copies first
  PdfMetadata pdf;           // of the document printing from the window sends
  // Buttons the caller adds to the window's toolbar, right-aligned in this order.
  struct Button {
    std::string name;
    std::string caption;
    int width = 0;  // 0: as wide as the caption needs
    std::function<void()> onClick;
  };
  std::vector<Button> buttons;
};

class ReportViewer {
 public:
  virtual ~ReportViewer() = default;
  // Shows the prepared pages; printing from the window goes to `queue` with `job`.
  virtual void Preview(const Report& report, const PreviewSettings& settings, PrintQueue& queue,
                       const PrintJob& job) = 0;
  // Lets the user choose one of the queue's printers and the copies; false when the dialog was
  // cancelled.
  virtual bool ChoosePrinter(PrintQueue& queue, PrintJob& job) = 0;
};

class NoDisplayViewer final : public ReportViewer {
 public:
  void Preview(const Report& report, const PreviewSettings& settings, PrintQueue& queue,
               const PrintJob& job) override;
  bool ChoosePrinter(PrintQueue& queue, PrintJob& job) override;
};

}  // namespace orv::report
