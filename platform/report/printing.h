#pragma once

// Where a prepared report goes besides a PDF file: a print queue of the system's printing service
// (CUPS), and the preview window and printer dialog that only a program with a display has. The
// shell hands in its window implementation; everything else gets NoDisplayViewer, which refuses
// both with a ReportError that says why.

#include <memory>
#include <string>
#include <string_view>

#include "platform/report/painter.h"

namespace orv::report {

class Report;

struct PrintJob {
  std::string printer;  // queue name; empty: the default queue
  int copies = 1;
  std::string title;  // job name shown by the printing service
};

class PrintQueue {
 public:
  virtual ~PrintQueue() = default;
  // Sends a PDF document; returns the job's id. Raises ReportError naming the queue.
  virtual int Print(std::string_view pdf, const PrintJob& job) = 0;
};

// Jobs of CUPS through libcups. `server` is a host[:port] or the path of a domain socket; empty
// means the system's (the CUPS_SERVER environment variable or the client configuration).
class CupsPrintQueue final : public PrintQueue {
 public:
  explicit CupsPrintQueue(std::string server = {}) : server_(std::move(server)) {}
  int Print(std::string_view pdf, const PrintJob& job) override;

 private:
  std::string server_;
};

struct PreviewSettings {
  std::string title;
  bool showCaptions = false;
  int zoomMode = 0;  // 0 default, 1 whole page, 2 page width, 3 many pages
  bool systemMenu = true, minimize = true, maximize = true, help = false;
  bool allowEdit = false;
};

class ReportViewer {
 public:
  virtual ~ReportViewer() = default;
  // Shows the prepared pages; printing from the window goes to `queue` with `job`.
  virtual void Preview(const Report& report, const PreviewSettings& settings, PrintQueue& queue,
                       const PrintJob& job) = 0;
  // Lets the user choose the printer and the copies; false when the dialog was cancelled.
  virtual bool ChoosePrinter(PrintJob& job) = 0;
};

class NoDisplayViewer final : public ReportViewer {
 public:
  void Preview(const Report& report, const PreviewSettings& settings, PrintQueue& queue,
               const PrintJob& job) override;
  bool ChoosePrinter(PrintJob& job) override;
};

}  // namespace orv::report
