// Writes PNG pictures (and the PDF) of the sample reports for a person to look at:
//   report_samples OUTPUT_FOLDER
// gives a4-watermark-page1.png, a4-watermark.pdf and roll-80mm.png.

#include <exception>
#include <iostream>

#include "dfe/config/report_formats.h"
#include "tests/platform/report/sample_report.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: report_samples OUTPUT_FOLDER\n";
    // Exit code 2 means wrong usage; a report that fails ends with 1.
    return 2;
  }
  // A folder given with its own slash ends in two, which the file system treats as one.
  const std::string folder = std::string(argv[1]) + "/";
  try {
    orv::BrazilianReportFormats formats;
    orv::test::SampleData data;

    orv::report::Report a4(formats);
    a4.LoadFromFile(orv::test::SampleTemplate("itens_a4.fr3"));
    // Data, variable and hook must all be in place before Prepare(), which builds the pages that
    // both exports below then use.
    data.Bind(a4);
    a4.SetVariableExpression("MostrarMarca", "'S'");
    a4.SetBeforePrint(orv::test::SampleQrHook());
    a4.Prepare();
    // Pages are indexed from 0 here, and the last argument is the resolution in dpi.
    a4.ExportPngToFile(0, folder + "a4-watermark-page1.png", 110);
    a4.ExportPdfToFile(folder + "a4-watermark.pdf", orv::test::SampleMetadata());

    // The roll gets its own data of eight rows without observation sentences, so the printed
    // length matches a short receipt.
    orv::test::SampleData receipt(8, 0);
    orv::report::Report roll(formats);
    roll.LoadFromFile(orv::test::SampleTemplate("cupom_80mm.fr3"));
    receipt.Bind(roll);
    roll.Prepare();
    roll.ExportPngToFile(0, folder + "roll-80mm.png", 200);
    std::cout << "A4: " << a4.PageCount() << " pages; roll: " << roll.Pages()[0].heightMm
              << " mm long\n"
              << folder << "a4-watermark-page1.png\n"
              << folder << "a4-watermark.pdf\n"
              << folder << "roll-80mm.png\n";
  } catch (const std::exception& e) {
    std::cerr << "report_samples: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
