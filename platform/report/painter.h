#pragma once

// Draws prepared pages with cairo: PDF documents and PNG pictures of single pages.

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

// The PNG bytes of one page at `dpi` dots per inch, on white. Raises ReportError.
std::string RenderPng(const PreparedPage& page, double dpi);

}  // namespace orv::report
