#pragma once

// Draws prepared pages with cairo: PDF documents and PNG pictures of single pages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/report/prepared_page.h"

namespace orv::report {

struct PdfMetadata {
  std::string title, author, subject, keywords, creator, producer;
  bool backgrounds = true;  // false leaves the fills of texts and shapes out of the PDF
};

// The PDF document's bytes (fonts embedded). Raises ReportError.
std::string RenderPdf(const std::vector<PreparedPage>& pages, const PdfMetadata& metadata);

// How printing lays the prepared pages onto the printer's sheets: as they are (a page a sheet),
// each page split over as many sheets as it covers, pages joined side by side and row under row
// while they fit on a sheet (a page larger than the sheet shrunk to it), or each page scaled to
// fill its sheet, centred. A sheet without a size is each page's own: the pages print as they are.
enum class SheetMode : std::uint8_t { AsPrepared, Split, Join, Scale };

struct SheetLayout {
  SheetMode mode = SheetMode::AsPrepared;
  double widthMm = 0, heightMm = 0;
};

// A page on a sheet: its top-left corner in millimetres from the sheet's, its scale, and the
// part of the sheet it marks.
struct PagePlacement {
  std::size_t page = 0;
  double x = 0, y = 0, scale = 1;
  Rect clip;
};

struct Sheet {
  double widthMm = 0, heightMm = 0;
  std::vector<PagePlacement> pages;
};

std::vector<Sheet> LayOnSheets(const std::vector<PreparedPage>& pages, const SheetLayout& layout);

// The PDF of the pages laid on sheets, one PDF page a sheet.
std::string RenderPdf(const std::vector<PreparedPage>& pages, const PdfMetadata& metadata,
                      const SheetLayout& layout);

// The PNG bytes of one page at `dpi` dots per inch, on white. Raises ReportError.
std::string RenderPng(const PreparedPage& page, double dpi);

}  // namespace orv::report
