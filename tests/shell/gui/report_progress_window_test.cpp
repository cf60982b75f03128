// The progress of a report over many documents under the offscreen platform: what the window says
// as the engine reports, reports from another thread, and nothing where no window can show.

#include "shell/gui/report_progress_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <thread>

#include "tests/shell/gui/gui_test.h"

namespace orv {
namespace {

TEST(ReportProgressWindow, CountsTheDocumentsAndClosesAtTheEnd) {
  auto janela = std::make_shared<ReportProgressWindow>();
  const std::function<void(int, int)> progresso = ReportProgressCallback(janela);
  auto* rotulo = test::Child<QLabel>(*janela, "lbDocumento");
  auto* barra = test::Child<QProgressBar>(*janela, "pbProgresso");
  ASSERT_TRUE(rotulo && barra);
  // A single document shows nothing.
  progresso(0, 1);
  progresso(1, 1);
  EXPECT_FALSE(janela->isVisible());
  struct Passo {
    int feitos, total;
    bool visivel;
    const char* texto;
    int valor;
  };
  for (const Passo& p :
       {Passo{0, 3, true, "Documento 1 de 3", 0}, Passo{1, 3, true, "Documento 2 de 3", 1},
        Passo{5, 3, true, "Documento 2 de 3", 1},  // out of range: ignored
        Passo{2, 3, true, "Documento 3 de 3", 2}, Passo{3, 3, false, "Documento 3 de 3", 2}}) {
    SCOPED_TRACE(p.feitos);
    progresso(p.feitos, p.total);
    EXPECT_EQ(janela->isVisible(), p.visivel);
    EXPECT_EQ(test::Text(rotulo->text()), p.texto);
    EXPECT_EQ(barra->maximum(), 3);
    EXPECT_EQ(barra->value(), p.valor);
  }
  // Told from a preparation on another thread: the window follows on its own thread.
  std::thread trabalho([&] { progresso(1, 4); });
  trabalho.join();
  EXPECT_FALSE(janela->isVisible());
  QCoreApplication::processEvents();
  EXPECT_TRUE(janela->isVisible());
  EXPECT_EQ(test::Text(rotulo->text()), "Documento 2 de 4");
  EXPECT_EQ(barra->value(), 1);
  janela->hide();
}

TEST(ReportProgressWindow, NothingShowsWithoutAScreen) {
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_FALSE(MakeReportProgress());
}

}  // namespace
}  // namespace orv
