/*
 * Shows how far a run over many documents has got, in a small non-modal dialog driven by a
 * callback. Reports made on the window's own thread update it directly and let it paint; those
 * from another thread are queued to it. The callback shares ownership of the window, which
 * therefore lives as long as a copy of the callback does.
 */
#include "shell/gui/report_progress_window.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include "shell/gui/screen.h"

namespace orv {

ReportProgressWindow::ReportProgressWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("frmProgresso");
  setWindowTitle("Preparando documentos");
  setModal(false);
  lbDocumento_ = new QLabel(this);
  lbDocumento_->setObjectName("lbDocumento");
  pbProgresso_ = new QProgressBar(this);
  pbProgresso_->setObjectName("pbProgresso");
  pbProgresso_->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbDocumento_);
  layout->addWidget(pbProgresso_);
}

// The label counts the document under way and the bar the finished ones: `done` 0 of 3 reads
// "Documento 1 de 3" over an empty bar, and `done` 3 hides the window.
void ReportProgressWindow::Update(int done, int total) {
  if (total < 2 || done < 0 || done > total) return;
  if (done == total) {
    hide();
    return;
  }
  lbDocumento_->setText(QString("Documento %1 de %2").arg(done + 1).arg(total));
  pbProgresso_->setRange(0, total);
  pbProgresso_->setValue(done);
  if (!isVisible()) show();
}

std::function<void(int, int)> ReportProgressCallback(std::shared_ptr<ReportProgressWindow> janela) {
  return [janela](int done, int total) {
    if (QThread::currentThread() == janela->thread()) {
      janela->Update(done, total);
      // The preparation holds the window thread: the window paints now.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
      // The queued call must not own the window, so it carries a guarded pointer and does nothing
      // once the window is gone.
      QPointer<ReportProgressWindow> alvo(janela.get());
      QMetaObject::invokeMethod(
          janela.get(),
          [alvo, done, total] {
            if (alvo) alvo->Update(done, total);
          },
          Qt::QueuedConnection);
    }
  };
}

std::function<void(int, int)> MakeReportProgress() {
  QCoreApplication* app = QCoreApplication::instance();
  if (qobject_cast<QApplication*>(app) == nullptr || PlataformaSemTela()) return {};
  return ReportProgressCallback(std::make_shared<ReportProgressWindow>());
}

}  // namespace orv
