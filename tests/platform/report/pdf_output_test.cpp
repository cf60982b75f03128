// The sample reports through the whole engine, checked with independent tools: pdfinfo and
// pdftotext read the PDF, pdftoppm renders it and zbarimg decodes its barcodes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "dfe/config/report_formats.h"
#include "tests/platform/report/sample_report.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv::report {
namespace {

using test::ProgramOutput;

// First and last page are both `page`, counted from 1, so the result holds that page alone.
// -layout keeps words of one printed line on one text line, which the row and footer patterns rely
// on, and "-" sends the text to standard output.
std::string PageText(const std::string& pdf, int page) {
  return ProgramOutput(
      {"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
    ++n;
  return n;
}

// Symbols zbarimg finds in a picture, as "TYPE:data" lines (CODE-128 and QR only).
std::string Decode(const std::string& png) {
  // -Sdisable has to come before the two enable options, as it switches every symbology off. With
  // --raw each symbol is printed as its bare data on a line of its own, so callers look for the
  // data followed by a newline.
  return test::RunProgram(
             {"zbarimg", "-q", "--raw", "-Sdisable", "-Scode128.enable", "-Sqrcode.enable", png},
             test::ChildProcess::Output::kCapture)
      .output;
}

// `report` is constructed from `formats`, so `formats` must stay declared before it; members are
// built in that order and destroyed in reverse.
class SampleA4 : public ::testing::Test {
 protected:
  void SetUp() override {
    data.Bind(report);
    report.LoadFromFile(test::SampleTemplate("itens_a4.fr3"));
    report.SetBeforePrint(test::SampleQrHook());
  }
  BrazilianReportFormats formats;
  test::SampleData data;
  Report report{formats};
  test::TempDir dir;
};

TEST_F(SampleA4, EightyRowsMakeAnA4DocumentWithHeadersPageNumbersFormatsAndAContinuedMemo) {
  ASSERT_TRUE(report.Prepare());
  // Folder() is joined to the name without a separator, so it has to end in a slash.
  const std::string pdf = dir.Folder() + "novas/pastas/itens.pdf";  // folders created on export
  report.ExportPdfToFile(pdf, test::SampleMetadata());
  // Customers' names and values: owner-only, like the documents' XML.
  struct stat st {};
  ASSERT_EQ(::stat(pdf.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions; 0600 is read and
  // write for the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string info = ProgramOutput({"pdfinfo", pdf});
  const int pages = static_cast<int>(report.PageCount());
  ASSERT_GE(pages, 3);
  // The closing newline keeps a count of 3 from matching 30 or more pages.
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+" + std::to_string(pages) + "\n")))
      << info;
  // 210 mm / 25.4 * 72 = 595.276 points and 297 mm gives 841.89.
  EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  // These are the six values of SampleMetadata() as pdfinfo prints them, with its column padding,
  // so the spaces must match exactly.
  for (const char* line :
       {"Title:           Nota Fiscal Eletrônica", "Author:          Sistema de Teste",
        "Subject:         Relatório de itens", "Keywords:        Nota Fiscal Eletrônica",
        "Creator:         Sistema de Teste", "Producer:        Sistema de Teste"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }

  std::string all;
  // Zero stands for "not found", as pages count from 1.
  int firstObservationPage = 0, lastObservationPage = 0;
  for (int page = 1; page <= pages; ++page) {
    const std::string text = PageText(pdf, page);
    SCOPED_TRACE("page " + std::to_string(page) + "\n" + text);
    EXPECT_EQ(Count(text, "RELATÓRIO DE ITENS - CABEÇALHO DE PÁGINA"), 1u);
    // The whitespace on both sides keeps "1/3" from being found inside "11/3" or "1/30".
    EXPECT_TRUE(std::regex_search(
        text, std::regex("\\s" + std::to_string(page) + "/" + std::to_string(pages) + "\\s")));
    EXPECT_EQ(Count(text, "SEM VALOR FISCAL"),
              0u);  // the watermark's condition is false by default
    if (text.find("Observação 001") != std::string::npos) firstObservationPage = page;
    if (text.find("Observação 060") != std::string::npos) lastObservationPage = page;
    // Pages with rows repeat the column header.
    if (text.find(". P10") != std::string::npos) {
      EXPECT_EQ(Count(text, "CÓDIGO "), 1u);
    }
    // Joining the pages lets the checks after the loop count a row or sentence over the whole
    // document, so one repeated after a page break is noticed.
    all += text;
  }
  // Every row exactly once, with its formatted numbers and dates.
  for (int row = 1; row <= 80; ++row) {
    // Row 12 is looked for as "12. P1012" with white space around it, which ties the printed line
    // number to the code from the data.
    const std::regex line("(^|\\s)" + std::to_string(row) + "\\. P" + std::to_string(1000 + row) +
                          "\\s");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(all.begin(), all.end(), line), std::sregex_iterator()),
        1)
        << row;
  }
  struct Row {
    const char* text;
  };
  // Row 1 has quantity 1 + 0.125, value 1234.5 and a date one day after 15 January. Row 80 has 80
  // * 1234.5 = 98760 and 15 January + 80 days = 4 April, 2024 being a leap year. The total is
  // 1234.5 * (1 + ... + 80) = 1234.5 * 3240 = 3999780. The space after "NÚMERO 1" keeps rows 10 to
  // 19 from matching.
  for (const Row& r :
       {Row{"PRODUTO DE TESTE NÚMERO 1 "}, Row{"1,1250"}, Row{"1.234,50"},
        Row{"16/01/2024 08:05:09"}, Row{"80,1250"}, Row{"98.760,00"}, Row{"04/04/2024 08:05:09"},
        Row{"TOTAL DOS ITENS: R$ 3.999.780,00"}, Row{"Emissão: 15/01/2024 10:30:45"}}) {
    EXPECT_NE(all.find(r.text), std::string::npos) << r.text;
  }
  // The observation starts on one page and ends on the next, every sentence once and in order.
  EXPECT_GT(firstObservationPage, 0);
  EXPECT_EQ(lastObservationPage, firstObservationPage + 1);
  // Each search starts where the previous sentence was found, so a sentence that stands earlier in
  // the text is not found and the order is proved.
  std::size_t at = 0;
  for (int n = 1; n <= 60; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", n);
    const std::string sentence = std::string("Observação ") + number;
    EXPECT_EQ(Count(all, sentence), 1u) << sentence;
    std::size_t next = all.find(sentence, at);
    EXPECT_NE(next, std::string::npos) << sentence << " out of order";
    // After a miss the position stays at the last sentence found, so the remaining sentences are
    // still checked.
    if (next != std::string::npos) at = next;
  }

  // The CODE-128 of the 44-digit key and the QR code decode from the rendered first page.
  ProgramOutput(
      {"pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-png", pdf, dir.Folder() + "page"});
  // pdftoppm adds the page number to the given prefix, hence "page-1.png"; it pads the number with
  // zeros once the document has ten pages or more.
  const std::string symbols = Decode(dir.Folder() + "page-1.png");
  // The newline matters: the QR text contains the same key followed by "|", so only the CODE-128
  // symbol can satisfy this check.
  EXPECT_NE(symbols.find(std::string(test::kSampleKey) + "\n"), std::string::npos) << symbols;
  EXPECT_NE(symbols.find(std::string(test::kSampleQrText) + "\n"), std::string::npos) << symbols;
}

TEST_F(SampleA4, WatermarkFollowsItsVariableAndMemoryExportIsTheSameDocument) {
  // The value is an expression, so the inner quotes make it the string S. It is set before
  // Prepare(), which works out what is visible on the pages.
  report.SetVariableExpression("MostrarMarca", "'S'");
  ASSERT_TRUE(report.Prepare());
  const std::string bytes = report.ExportPdf(test::SampleMetadata());
  // rfind with position 0 can match only at the start, so this is a starts-with test.
  ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
  const std::string pdf = dir.Write("memoria.pdf", bytes);
  EXPECT_TRUE(
      std::regex_search(ProgramOutput({"pdfinfo", pdf}),
                        std::regex("Pages:\\s+" + std::to_string(report.PageCount()) + "\n")));
  for (int page = 1; page <= static_cast<int>(report.PageCount()); ++page) {
    EXPECT_EQ(Count(PageText(pdf, page), "SEM VALOR FISCAL"), 1u) << page;
  }
}

TEST(ReceiptRoll, EightyMillimetreRollIsOnePageAsLongAsItsContentWithADecodableQrCode) {
  BrazilianReportFormats formats;
  // Eight rows and no observation sentences.
  test::SampleData data(8, 0);
  Report report(formats);
  data.Bind(report);
  report.LoadFromFile(test::SampleTemplate("cupom_80mm.fr3"));
  ASSERT_TRUE(report.Prepare());
  ASSERT_EQ(report.PageCount(), 1u);
  const PreparedPage& page = report.Pages()[0];
  EXPECT_DOUBLE_EQ(page.widthMm, 80);
  EXPECT_GT(page.heightMm, 60);
  EXPECT_LT(page.heightMm, 200);

  test::TempDir dir;
  const std::string png = dir.Folder() + "rolo.png";
  report.ExportPngToFile(0, png, 203);
  const std::string bytes = test::ReadFile(png);
  // Guards the reads below: a PNG has an 8-byte signature, then the length and type of the header
  // chunk, so the width is in bytes 16 to 19 and the height in bytes 20 to 23.
  ASSERT_GT(bytes.size(), 24u);
  // Reads a big-endian number. The step through unsigned char is needed because a signed char of
  // 0x80 or more would extend its sign over the higher bytes.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3]));
  };
  // 80 / 25.4 * 203 = 639.4, so the expected width is rounded up to whole pixels.
  EXPECT_EQ(be32(16), 640u);  // 80 mm at 203 dpi
  EXPECT_NEAR(be32(20), page.heightMm / 25.4 * 203, 1.0);
  EXPECT_NE(Decode(png).find(std::string(test::kSampleQrText) + "\n"), std::string::npos);

  const std::string pdf = dir.Write("rolo.pdf", report.ExportPdf({}));
  const std::string text = ProgramOutput({"pdftotext", "-layout", pdf, "-"});
  // The eighth row is 8 * 1234.5 = 9876 and the total 1234.5 * 36 = 44442.
  for (const char* line : {"DOCUMENTO AUXILIAR DA NOTA FISCAL", "8 produto de teste número 8",
                           "9.876,00", "VALOR TOTAL R$ 44.442,00"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST(Sheets, PagesLieOnTheSheetsOfTheLayout) {
  auto page = [](double w, double h) {
    PreparedPage p;
    p.widthMm = w;
    p.heightMm = h;
    return p;
  };
  // `sheet` and `page` are indexes from 0; x and y place the page's top left corner on the sheet
  // in millimetres. A negative offset pushes the page off the left or top edge, so that a later
  // part of it shows.
  struct At {
    std::size_t sheet, page;
    double x, y, scale;
  };
  struct Case {
    const char* name;
    std::vector<PreparedPage> pages;
    SheetLayout layout;
    std::vector<std::pair<double, double>> sheets;  // sizes
    std::vector<At> placements;
  };
  // The smaller ratio wins so that both sides fit: 148/210 = 0.7048 against 210/297 = 0.7071. The
  // width is filled and about 0.34 mm stays free above and below.
  const double a5 = std::min(148.0 / 210, 210.0 / 297);
  // In the Join case two 80 mm rolls take 160 of 210 mm and a third does not fit beside them. The
  // next row starts at 120, the taller of 100 and 120, and ends at 270, so the 200 mm roll opens a
  // new sheet. The 300 mm page shrinks by 210/300 = 0.7 and goes below that roll at 200.
  const std::vector<Case> cases = {
      {"rolls joined on A4: side by side while they fit, row under row, then a new sheet; a "
       "page wider than the sheet shrinks to it",
       {page(80, 100), page(80, 120), page(80, 90), page(80, 150), page(80, 200), page(300, 100)},
       {SheetMode::Join, 210, 297},
       {{210, 297}, {210, 297}},
       {{0, 0, 0, 0, 1},
        {0, 1, 80, 0, 1},
        {0, 2, 0, 120, 1},
        {0, 3, 80, 120, 1},
        {1, 4, 0, 0, 1},
        {1, 5, 0, 200, 0.7}}},
      {"A4 scaled to A5, centred",
       {page(210, 297)},
       {SheetMode::Scale, 148, 210},
       {{148, 210}},
       {{0, 0, (148 - 210 * a5) / 2, (210 - 297 * a5) / 2, a5}}},
      {"A4 split over A5: its quarters left to right, top to bottom",
       {page(210, 297)},
       {SheetMode::Split, 148, 210},
       {{148, 210}, {148, 210}, {148, 210}, {148, 210}},
       {{0, 0, 0, 0, 1}, {1, 0, -148, 0, 1}, {2, 0, 0, -210, 1}, {3, 0, -148, -210, 1}}},
      {"a page as large as the sheet is not split",
       {page(210, 297)},
       {SheetMode::Split, 210, 297},
       {{210, 297}},
       {{0, 0, 0, 0, 1}}},
      {"as prepared: each page on a sheet of its own size",
       {page(80, 100), page(210, 297)},
       {SheetMode::AsPrepared, 148, 210},
       {{80, 100}, {210, 297}},
       {{0, 0, 0, 0, 1}, {1, 1, 0, 0, 1}}},
      {"a mode without a sheet prints the pages as they are",
       {page(80, 100)},
       {SheetMode::Join, 0, 0},
       {{80, 100}},
       {{0, 0, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Sheet> sheets = LayOnSheets(c.pages, c.layout);
    // Fatal on purpose, because the loops below index both lists by sheet number.
    ASSERT_EQ(sheets.size(), c.sheets.size());
    std::size_t placed = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      EXPECT_DOUBLE_EQ(sheets[i].widthMm, c.sheets[i].first) << i;
      EXPECT_DOUBLE_EQ(sheets[i].heightMm, c.sheets[i].second) << i;
      placed += sheets[i].pages.size();
    }
    // With the totals equal and each expected placement found below, a surplus placement cannot go
    // unnoticed.
    ASSERT_EQ(placed, c.placements.size());
    for (const At& at : c.placements) {
      SCOPED_TRACE("page " + std::to_string(at.page));
      const auto& on = sheets[at.sheet].pages;
      // The search stays within the expected sheet, since a split page appears on several sheets
      // under the same page index.
      const auto it = std::ranges::find(on, at.page, &PagePlacement::page);
      ASSERT_NE(it, on.end()) << "not on sheet " << at.sheet;
      EXPECT_NEAR(it->x, at.x, 1e-9);
      EXPECT_NEAR(it->y, at.y, 1e-9);
      EXPECT_NEAR(it->scale, at.scale, 1e-9);
    }
  }
}

TEST(Sheets, JoinedRollsPrintOnOneA4SheetWhereTheLayoutPutsThem) {
  BrazilianReportFormats formats;
  test::SampleData data(8, 0);
  Report report(formats);
  data.Bind(report);
  report.LoadFromFile(test::SampleTemplate("cupom_80mm.fr3"));
  // Prepare(false) adds its page to the one prepared before, which is why two pages are counted
  // below.
  for (bool first : {true, false}) ASSERT_TRUE(report.Prepare(first));
  ASSERT_EQ(report.PageCount(), 2u);
  test::TempDir dir;
  const std::string alone = dir.Write("rolos.pdf", report.ExportPdf({}));
  const std::string joined =
      dir.Write("a4.pdf", report.ExportPdf({}, SheetLayout{SheetMode::Join, 210, 297}));
  const std::string info = ProgramOutput({"pdfinfo", joined});
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  // The first word of the title on each roll, and on the sheet: the second roll 80 mm right.
  auto titles = [](const std::string& pdf) {
    // -bbox lists each word with its box in points, measured from the top left corner of its page.
    const std::string html = ProgramOutput({"pdftotext", "-bbox", pdf, "-"});
    // The raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote. Group 1 is xMin and group 2 is yMin.
    static const std::regex kWord(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">DOCUMENTO</word>)re");
    std::vector<std::pair<double, double>> at;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), kWord);
         it != std::sregex_iterator(); ++it) {
      at.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return at;
  };
  const auto onRolls = titles(alone);
  const auto onSheet = titles(joined);
  ASSERT_EQ(onRolls.size(), 2u);
  ASSERT_EQ(onSheet.size(), 2u);
  // The width of one roll in points, about 226.77.
  constexpr double kRoll = 80 * 72 / 25.4;
  EXPECT_NEAR(onSheet[0].first, onRolls[0].first, 0.01);
  EXPECT_NEAR(onSheet[0].second, onRolls[0].second, 0.01);
  // Both rolls lie in the first row of the sheet, so the second moves right by one roll width and
  // keeps its height on the page.
  EXPECT_NEAR(onSheet[1].first, onRolls[1].first + kRoll, 0.01);
  EXPECT_NEAR(onSheet[1].second, onRolls[1].second, 0.01);
}

}  // namespace
}  // namespace orv::report
