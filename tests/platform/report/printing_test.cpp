// The printing service's queues as CupsPrintQueue lists them, from a print service of the test's
// own.

#include "platform/report/printing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/report/report_error.h"
#include "tests/support/child_process.h"
#include "tests/support/print_service.h"
#include "tests/support/temp_dir.h"

namespace orv::report {
namespace {

TEST(CupsPrintQueue, ListsTheServicesQueuesWithTheDefaultMarked) {
  test::TempDir dir;
  // Declared after the folder it uses, so it is destroyed before the folder is.
  test::PrintService service(dir);
  CupsPrintQueue queue(service.Socket());
  std::vector<PrinterInfo> printers = queue.Printers();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].name, "Impressora");
  EXPECT_TRUE(printers[0].isDefault);

  // CUPS_SERVER points lpadmin at the test's own service instead of the machine's. -E after -p
  // enables the queue and lets it accept jobs, and the quoting keeps paths whole in the shell.
  test::RunCommand("CUPS_SERVER=" + test::ShellQuote(service.Socket()) +
                   " lpadmin -p Balcao -E -D 'Balcão da loja' -v " +
                   test::ShellQuote("file://" + dir.File("balcao.pdf")) +
                   " -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd 2>/dev/null");
  // The same object must see the new queue, so the list is asked for again. "Balcao" comes first
  // although it was added last, and the default stays with "Impressora".
  printers = queue.Printers();
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].name, "Balcao");
  EXPECT_EQ(printers[0].description, "Balcão da loja");
  EXPECT_FALSE(printers[0].isDefault);
  EXPECT_EQ(printers[1].name, "Impressora");
  EXPECT_TRUE(printers[1].isDefault);
}

TEST(CupsPrintQueue, AServiceThatIsNotThereIsAnError) {
  test::TempDir dir;
  // Construction lies outside the try block: the error is expected from Printers(), not from here.
  CupsPrintQueue queue(dir.File("nenhum.sock"));
  try {
    queue.Printers();
    FAIL() << "listed the queues of a service that is not there";
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("nenhum.sock"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orv::report
