// The report preview and the printer dialog under the offscreen platform: the pages as the engine
// draws them, navigation, zoom, printing to a recording queue and to a print service of the test's
// own, the dialog's accept and cancel, and the answers where no window can show.

#include "shell/gui/report_preview_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dfe/config/report_formats.h"
#include "platform/report/report.h"
#include "tests/shell/gui/gui_test.h"
#include "tests/support/child_process.h"
#include "tests/support/print_service.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using report::PrinterInfo;
using report::PrintJob;

// Three pages: two A4 portrait, the last landscape.
std::string TemplateOfThreePages() {
  // The text is gathered page by page and wrapped once in the report element at the end, so the
  // order of the loop is the order of the pages in the report.
  std::string pages;
  for (int i = 1; i <= 3; ++i) {
    // The first two pages are 210 by 297 and the third swaps the sides, so a test can tell it from
    // the others by comparing width with height.
    const char* paper =
        i < 3 ? "PaperWidth=\"210\" PaperHeight=\"297\"" : "PaperWidth=\"297\" PaperHeight=\"210\"";
    // The page number goes into the names, the text and the font height (-20, -28 and -36), so no
    // two pages draw the same picture.
    pages += "<TfrxReportPage Name=\"P" + std::to_string(i) + "\" " + paper +
             "><TfrxReportTitle Name=\"T" + std::to_string(i) +
             "\" Top=\"0\" Height=\"60\"><TfrxMemoView Name=\"M" + std::to_string(i) +
             "\" Width=\"400\" Height=\"40\" Font.Height=\"-" + std::to_string(12 + 8 * i) +
             "\" Text=\"Página " + std::to_string(i) + "\"/></TfrxReportTitle></TfrxReportPage>";
  }
  return "<TfrxReport>" + pages + "</TfrxReport>";
}

// Keeps what is sent; fails when told to.
class RecordingQueue final : public report::PrintQueue {
 public:
  struct Sent {
    std::string pdf;
    PrintJob job;
  };
  int Print(std::string_view pdf, const PrintJob& job) override {
    // The refusal comes before anything is kept, so a failed job leaves `sent` as it was and its
    // size counts accepted jobs alone.
    if (!failure.empty()) throw report::ReportError(failure);
    // The bytes are copied into a string of the queue's own, because a view may outlive what it
    // points to by the time a test reads it.
    sent.push_back({std::string(pdf), job});
    // Counted after the push: the first job answers 41, the second 42. The status line checked by
    // the tests shows this number.
    return static_cast<int>(sent.size()) + 40;
  }
  std::vector<PrinterInfo> Printers() override { return printers; }

  // The default printer is the second entry, so a dialog that just took the first one would be
  // caught. It has no description while the others do, which gives both forms of label in the
  // list.
  std::vector<PrinterInfo> printers{{"Balcao", "Balcão da loja", false},
                                    {"Impressora", "", true},
                                    {"Escritorio", "Escritório", false}};
  std::vector<Sent> sent;
  // Empty means that jobs are accepted; any other text becomes the message of the error that Print
  // throws.
  std::string failure;
};

using test::Child;
using test::Text;

// The PDF's page count and title, as pdfinfo reads them.
std::string PdfInfo(const test::TempDir& dir, const std::string& pdf) {
  // pdfinfo reads from a file, so the bytes kept by the queue are first written to the test's
  // folder.
  test::WriteFile(dir.File("enviado.pdf"), pdf);
  const std::string info = test::ProgramOutput({"pdfinfo", dir.File("enviado.pdf")});
  std::string out;
  // The keys are looked up in this order, whatever order the tool prints them in. A missing one is
  // skipped, which shows as a shorter result in the caller's comparison.
  for (const char* key : {"Title:", "Pages:"}) {
    const auto at = info.find(key);
    if (at == std::string::npos) continue;
    // On a last line without a line break this is npos, and substr then takes all that is left of
    // the text.
    const auto end = info.find('\n', at);
    std::string value =
        info.substr(at + std::string(key).size(), end - at - std::string(key).size());
    // The tool pads its values: "Pages:" followed by blanks and 3 adds "Pages:3|". A value of
    // blanks alone is erased whole and leaves just the key and the bar.
    value.erase(0, value.find_first_not_of(' '));
    out += std::string(key) + value + "|";
  }
  return out;
}

// Each test gets a freshly prepared report, a queue of its own and a job for two copies on a
// printer that is not the default. Tests change `settings` before they call Window(), while the
// queue can be changed afterwards and the open window sees it.
class ReportPreviewTest : public ::testing::Test {
 protected:
  ReportPreviewTest() {
    report.LoadFromText(TemplateOfThreePages());
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(report.Prepare());
    settings.title = "DANFE";
    settings.pdf.title = "Nota Fiscal Eletrônica";
    job.printer = "Escritorio";
    job.copies = 2;
    job.title = "DANFE";
  }

  // Runs the action on the modal dialog once it shows; one the action leaves open is rejected.
  void WhenShown(std::function<void(QDialog&)> action) {
    // Called before the statement that opens the dialog, since that statement blocks in the
    // dialog's own event loop, where the timers fire. The second timer lets one more turn pass
    // before the action runs. The action is captured by copy, as this method has returned by then.
    QTimer::singleShot(0, [action] {
      QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // This leaves the lambda alone: the failure is recorded and the test itself goes on.
        ASSERT_NE(dialog, nullptr);
        action(*dialog);
        // A dialog left open would keep its event loop running, and the test would never get past
        // the call that opened it.
        if (dialog->isVisible()) dialog->reject();
      });
    });
  }

  std::unique_ptr<ReportPreviewWindow> Window() {
    auto window = std::make_unique<ReportPreviewWindow>(report, settings, queue, job);
    // One fixed size for all tests, so that the fitted zooms have a known view to work with.
    window->resize(900, 700);
    window->show();
    return window;
  }

  // The engine's own picture of a page.
  QImage EnginePage(int page, double dpi) const {
    const std::string png = report.ExportPng(static_cast<std::size_t>(page), dpi);
    // Bytes that cannot be decoded give a null image rather than an error, so a caller that
    // compares pictures has to rule that out first.
    return QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                            static_cast<int>(png.size()), "PNG");
  }

  test::TempDir dir;
  // Declared before the report, which is built from it: members are initialised in the order of
  // their declaration.
  BrazilianReportFormats formats;
  report::Report report{formats};
  report::PreviewSettings settings;
  RecordingQueue queue;
  PrintJob job;
};

TEST_F(ReportPreviewTest, ShowsEveryPageAsTheEngineDrawsIt) {
  auto window = Window();
  EXPECT_EQ(window->PageCount(), 3);
  EXPECT_EQ(Text(Child<QLabel>(*window, "lbPaginas")->text()), "de 3");
  EXPECT_EQ(Text(window->windowTitle()), "DANFE");
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    window->ShowPage(page);
    EXPECT_EQ(window->Dpi(), 96);
    const QImage expected = EnginePage(page, 96);
    // Two null images compare as equal, so without this check a picture missing on both sides
    // would pass.
    ASSERT_FALSE(expected.isNull());
    // QImage takes images of different formats as different even when their pixels agree, so both
    // sides are brought to one format first.
    EXPECT_EQ(window->PageImage().convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
    // What the view shows is that picture.
    const QLabel* shown = Child<QLabel>(*window, "imgPagina");
    EXPECT_EQ(shown->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              expected.convertToFormat(QImage::Format_RGB32));
  }
  // Portrait, then landscape A4 at 96 dpi.
  EXPECT_GT(EnginePage(0, 96).height(), EnginePage(0, 96).width());
  EXPECT_GT(EnginePage(2, 96).width(), EnginePage(2, 96).height());
  // The pages differ, so a wrong page would show.
  EXPECT_NE(EnginePage(0, 96), EnginePage(1, 96));
}

TEST_F(ReportPreviewTest, NavigationMovesThroughThePagesAndStopsAtTheEnds) {
  auto window = Window();
  auto press = [&](const char* name) {
    // Gives back the click instead of doing it, so that the table can hold it and the loop runs it
    // at its turn.
    return [&window, name] { Child<QToolButton>(*window, name)->click(); };
  };
  // The steps share one window, so their order matters: each starts on the page where the one
  // before stopped. "next at the last" starts on 2 and has to stay there.
  const struct {
    const char* step;
    std::function<void()> action;
    int page;
  } steps[] = {
      {"opens on the first", [] {}, 0},
      {"next", press("btProxima"), 1},
      {"last", press("btUltima"), 2},
      {"next at the last", press("btProxima"), 2},
      {"previous", press("btAnterior"), 1},
      {"first", press("btPrimeira"), 0},
      {"previous at the first", press("btAnterior"), 0},
      {"typed number", [&] { Child<QSpinBox>(*window, "edPagina")->setValue(3); }, 2},
      {"past the end", [&] { window->ShowPage(99); }, 2},
      {"before the start", [&] { window->ShowPage(-4); }, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.action();
    EXPECT_EQ(window->CurrentPage(), s.page);
    // The box counts from 1 and the window from 0: typing 3 leads to page 2, and page 0 shows 1.
    EXPECT_EQ(Child<QSpinBox>(*window, "edPagina")->value(), s.page + 1);
    // On page 0 the two backward buttons are off, on page 2 the two forward ones. Qt ignores a
    // click on a disabled button, so the limits themselves are tried by ShowPage(99) and
    // ShowPage(-4).
    EXPECT_EQ(Child<QToolButton>(*window, "btPrimeira")->isEnabled(), s.page > 0);
    EXPECT_EQ(Child<QToolButton>(*window, "btAnterior")->isEnabled(), s.page > 0);
    EXPECT_EQ(Child<QToolButton>(*window, "btProxima")->isEnabled(), s.page < 2);
    EXPECT_EQ(Child<QToolButton>(*window, "btUltima")->isEnabled(), s.page < 2);
    EXPECT_EQ(window->PageImage().size(), EnginePage(s.page, window->Dpi()).size());
  }
}

TEST_F(ReportPreviewTest, ZoomFollowsTheSettingsTheListAndTheView) {
  // Modes 1 and 3 give the same fit and differ in nothing that is checked here.
  const struct {
    int mode;
    const char* shown;
  } modes[] = {{0, "100%"}, {1, "Página inteira"}, {2, "Largura da página"}, {3, "Página inteira"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    // Set before the window is made, and each mode gets a new window.
    settings.zoomMode = m.mode;
    auto window = Window();
    EXPECT_EQ(Text(Child<QComboBox>(*window, "cbZoom")->currentText()), m.shown);
    const QSize view = Child<QScrollArea>(*window, "sbPaginas")->viewport()->size();
    // One portrait and one landscape page, as the side that limits the fit may differ between
    // them.
    for (int page : {0, 2}) {
      window->ShowPage(page);
      const QSize image = window->PageImage().size();
      EXPECT_EQ(image, EnginePage(page, window->Dpi()).size());
      if (m.mode == 0) {
        EXPECT_EQ(window->Zoom(), 1);
      }
      if (m.mode == 1 || m.mode == 3) {
        // The whole page fits, touching the view's width or height.
        EXPECT_LE(image.width(), view.width());
        EXPECT_LE(image.height(), view.height());
        // The larger of the two differences is the side closest to the view. With an image 450
        // pixels narrower and 8 lower than the view it is -8, which passes; with -300 and -40 it
        // is -40, and the page was drawn too small.
        EXPECT_GE(std::max(image.width() - view.width(), image.height() - view.height()), -12);
      }
      if (m.mode == 2) {
        EXPECT_LE(image.width(), view.width());
        // The width may fall up to 40 pixels short. The height is left unchecked, since a portrait
        // page as wide as this view runs past its bottom.
        EXPECT_GE(image.width(), view.width() - 40);
      }
    }
  }

  settings.zoomMode = 0;
  auto window = Window();
  auto* zoom = Child<QComboBox>(*window, "cbZoom");
  const int unit = window->PageImage().width();
  zoom->setCurrentIndex(zoom->findText("200%"));
  // Changing the index from code does not send activated, which Qt keeps for a choice made by the
  // user, so the test sends it.
  emit zoom->activated(zoom->currentIndex());
  EXPECT_EQ(window->Zoom(), 2);
  // Rounding allows a small gap: 210 mm are 793.7 pixels at 96 dpi and 1587.4 at 192, so the
  // second width need not be exactly twice the first.
  EXPECT_NEAR(window->PageImage().width(), 2 * unit, 2);
  // A fitted zoom follows the size of the window.
  window->SetFit(ReportPreviewWindow::Fit::PageWidth);
  const int wide = window->PageImage().width();
  window->resize(600, 700);
  // Lets the pending resize and layout work run before the picture is measured again.
  QApplication::processEvents();
  EXPECT_LT(window->PageImage().width(), wide);
  // Zoom is bounded both ways.
  window->SetZoom(50);
  EXPECT_EQ(window->Zoom(), 4);
  window->SetZoom(0);
  // Unlike the upper limit of 4, 0.1 has no exact binary form, hence the comparison with a
  // tolerance.
  EXPECT_DOUBLE_EQ(window->Zoom(), 0.1);
}

TEST_F(ReportPreviewTest, ThePrintButtonSendsTheDocumentWithTheJob) {
  auto window = Window();
  Child<QToolButton>(*window, "btImprimir")->click();
  // Stops the test here if nothing was sent, since the next lines read the first entry.
  ASSERT_EQ(queue.sent.size(), 1u);
  EXPECT_EQ(queue.sent[0].job.printer, "Escritorio");
  EXPECT_EQ(queue.sent[0].job.copies, 2);
  EXPECT_EQ(queue.sent[0].job.title, "DANFE");
  // The title inside the PDF comes from the PDF settings and the one on the job from the job. They
  // differ, so a mix-up would show.
  EXPECT_EQ(PdfInfo(dir, queue.sent[0].pdf), "Title:Nota Fiscal Eletrônica|Pages:3|");
  EXPECT_EQ(Text(Child<QLabel>(*window, "lbStatus")->text()),
            "Documento enviado para a impressora Escritorio (trabalho 41).");

  // A refused job is said in the window, which stays open.
  queue.failure = "print job not accepted by the printer Escritorio: stopped";
  // Called directly, because a click on the button would not give the answer back.
  EXPECT_FALSE(window->Print());
  EXPECT_EQ(Text(Child<QLabel>(*window, "lbStatus")->text()),
            "Erro ao imprimir: print job not accepted by the printer Escritorio: stopped");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(queue.sent.size(), 1u);
}

TEST_F(ReportPreviewTest, WithThePrinterDialogThePrintButtonAsksFirst) {
  // Has to be set before the window is made from these settings.
  settings.printDialog = true;
  auto window = Window();
  // Cancelled: nothing sent.
  WhenShown([](QDialog& dialog) { Child<QPushButton>(dialog, "btCancelar")->click(); });
  EXPECT_FALSE(window->Print());
  EXPECT_TRUE(queue.sent.empty());
  // Another printer and copies.
  WhenShown([](QDialog& dialog) {
    auto* printer = Child<QComboBox>(dialog, "cbImpressora");
    EXPECT_EQ(Text(printer->currentText()), "Escritorio - Escritório");
    // Index 0 is Balcao, which is neither the job's printer nor the default, so the job sent can
    // only have got it from this choice.
    printer->setCurrentIndex(0);
    Child<QSpinBox>(dialog, "edCopias")->setValue(4);
    Child<QPushButton>(dialog, "btOk")->click();
  });
  EXPECT_TRUE(window->Print());
  ASSERT_EQ(queue.sent.size(), 1u);
  EXPECT_EQ(queue.sent[0].job.printer, "Balcao");
  EXPECT_EQ(queue.sent[0].job.copies, 4);
}

TEST_F(ReportPreviewTest, ThePrinterDialogStartsFromTheJobAndAnswersAcceptOrCancel) {
  QtReportViewer viewer;
  // A known printer is preselected; an unknown or empty name falls back to the default one. The
  // last case cancels, and the job must keep its empty printer and its 2 copies.
  const struct {
    const char* printer;  // of the job
    const char* preselected;
    bool accept;
    bool result;
    const char* chosen;
    int copies;
  } cases[] = {
      {"Balcao", "Balcao - Balcão da loja", true, true, "Balcao", 5},
      {"NaoExiste", "Impressora (padrão)", true, true, "Impressora", 5},
      {"", "Impressora (padrão)", false, false, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printer);
    // A copy for each case, because ChoosePrinter writes the answer into the job it is given.
    PrintJob chosen = job;
    chosen.printer = c.printer;
    // Capturing by reference works here, as the action runs while ChoosePrinter is still waiting
    // in the same pass of the loop.
    WhenShown([&](QDialog& dialog) {
      EXPECT_EQ(Text(dialog.windowTitle()), "Imprimir");
      EXPECT_EQ(Text(Child<QComboBox>(dialog, "cbImpressora")->currentText()), c.preselected);
      EXPECT_EQ(Child<QComboBox>(dialog, "cbImpressora")->count(), 3);
      EXPECT_EQ(Child<QSpinBox>(dialog, "edCopias")->value(), 2);
      // Typed in the cancelled case too, so that the 2 found afterwards proves the typed value was
      // dropped.
      Child<QSpinBox>(dialog, "edCopias")->setValue(5);
      Child<QPushButton>(dialog, c.accept ? "btOk" : "btCancelar")->click();
    });
    EXPECT_EQ(viewer.ChoosePrinter(queue, chosen), c.result);
    EXPECT_EQ(chosen.printer, c.chosen);
    EXPECT_EQ(chosen.copies, c.copies);
    EXPECT_EQ(chosen.title, "DANFE");
  }
  // Without any printer there is nothing to choose.
  queue.printers.clear();
  // No action is waiting for a dialog here: the error has to come before one opens.
  EXPECT_THROW(viewer.ChoosePrinter(queue, job), report::ReportError);
}

TEST_F(ReportPreviewTest, PrintingFromThePreviewReachesThePrintService) {
  test::PrintService service(dir);
  report::CupsPrintQueue cups(service.Socket());
  QtReportViewer viewer;
  settings.printDialog = true;
  // Without a name the job goes to the service's default printer.
  job.printer.clear();
  // Two modal windows are nested here. The timers for the inner dialog are set from inside the
  // preview, before the click that opens it, because that click blocks until the dialog is closed.
  WhenShown([](QDialog& preview) {
    // The printer dialog lists the service's queue, the default one chosen.
    QTimer::singleShot(0, [] {
      QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Text(Child<QComboBox>(*dialog, "cbImpressora")->currentText()),
                  "Impressora (padrão)");
        Child<QPushButton>(*dialog, "btOk")->click();
      });
    });
    Child<QToolButton>(preview, "btImprimir")->click();
    // Only the start of the text is compared, as the job number that follows is given by the
    // service.
    EXPECT_EQ(Text(Child<QLabel>(preview, "lbStatus")->text())
                  .rfind("Documento enviado para a impressora Impressora (trabalho ", 0),
              0u)
        << Text(Child<QLabel>(preview, "lbStatus")->text());
    // Closing the preview is what lets the Preview call below return.
    Child<QToolButton>(preview, "btFechar")->click();
  });
  viewer.Preview(report, settings, cups, job);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Three pages, two copies.
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        // The output is polled because it may appear after the job was accepted, and pdfinfo is
        // run only once the file exists. Three pages in two copies make 6, and the line break
        // after it rules out numbers such as 60.
        return std::filesystem::exists(service.Output()) &&
               test::RunProgram({"pdfinfo", service.Output()})
                       .output.find("Pages:           6\n") != std::string::npos;
      }))
      << service.Log();
}

TEST_F(ReportPreviewTest, WhereNoWindowCanShowTheAnswerIsClear) {
  // No screen: the components keep the viewer that refuses.
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  // The offscreen platform counts as having no display, which is why the other tests make their
  // QtReportViewer directly.
  const auto chosen = MakeReportViewer();
  ASSERT_NE(dynamic_cast<report::NoDisplayViewer*>(chosen.get()), nullptr);
  try {
    chosen->Preview(report, settings, queue, job);
    ADD_FAILURE() << "preview without a display";
  } catch (const report::ReportError& e) {
    EXPECT_STREQ(e.what(), "report preview not supported: this program has no display");
  }
  // Off the window thread the Qt windows refuse too, without touching a widget.
  QtReportViewer viewer;
  // Written by the worker and read after join, so it needs no lock.
  std::string errors;
  std::thread worker([&] {
    for (const std::function<void()>& call :
         std::vector<std::function<void()>>{[&] { viewer.Preview(report, settings, queue, job); },
                                            [&] { viewer.ChoosePrinter(queue, job); }}) {
      // Caught for each call, so that the first refusal does not keep the second call from being
      // tried. An exception leaving the thread would end the whole program.
      try {
        call();
      } catch (const report::ReportError& e) {
        errors += std::string(e.what()) + "|";
      }
    }
  });
  worker.join();
  EXPECT_EQ(errors,
            "report preview not supported outside the window thread|"
            "printer dialog not supported outside the window thread|");
}

}  // namespace
}  // namespace orv
