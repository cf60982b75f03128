#pragma once

// The progress of a report prepared over many documents: a small window with the count and a bar,
// fed by the report engine's progress callback. Where nobody sees windows nothing is shown.

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace orv {

class ReportProgressWindow final : public QDialog {
 public:
  explicit ReportProgressWindow(QWidget* parent = nullptr);
  // `done` of `total` documents prepared: shown while some are left, hidden once all are done.
  // A single document shows nothing; figures out of order or range are ignored.
  void Update(int done, int total);

 private:
  QLabel* lbDocumento_;
  QProgressBar* pbProgresso_;
};

// The engine's progress callback (documents done, documents in all) that updates `window` on its
// thread, whatever thread reports.
std::function<void(int, int)> ReportProgressCallback(std::shared_ptr<ReportProgressWindow> window);

// That callback over a window of its own where a person sees the windows; an empty callback
// without a screen.
std::function<void(int, int)> MakeReportProgress();

}  // namespace orv
