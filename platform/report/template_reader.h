#pragma once

// Reader of report templates in a declarative subset of the .fr3 XML form.
//
// Root `TfrxReport`; children `Datasets` and `Variables` (items with Name and Value, the value
// being an expression; a name starting with a blank is a category), `TfrxDataPage` without
// children, and `TfrxReportPage` (PaperWidth/PaperHeight and margins in millimetres,
// Orientation, EndlessHeight). Bands of a page: TfrxReportTitle, TfrxPageHeader, TfrxHeader,
// TfrxMasterData, TfrxFooter, TfrxChild, TfrxPageFooter, TfrxReportSummary, TfrxOverlay. Views in
// bands: TfrxMemoView, TfrxPictureView, TfrxBarCodeView (bcCode128, bcCode128C),
// TfrxBarcode2DView (bcCodeQR), TfrxLineView, TfrxShapeView. Positions are pixels of 1/96 inch.
// `Visible` takes True/False or a condition between brackets ("[<PossuiNFe> = 'S']"), and so
// does a band's `GrowOnPage`; a page's `ContentLeft` takes pixels or an expression between
// brackets. Memos and barcodes turn by `Rotation` (0, 90, 180 or 270).
//
// Refused with TemplateError naming the cause: script code (a script other than an empty
// "begin end." block, or any On... event), sub-reports, rich text, charts, dialog pages,
// database components, embedded pictures and any element or class not listed above. Cosmetic
// attributes the engine does not use are ignored.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/report/report_objects.h"

namespace orv::report {

// How the template uses [TotalPages]: not at all; only in texts that cannot change the layout
// (filled in once the page count is known); or in ways that need a first pass to count pages.
enum class TotalPagesUse { None, TextOnly, Layout };

struct Template {
  std::vector<std::unique_ptr<ReportPage>> pages;
  std::vector<std::pair<std::string, Expression>> variables;  // template defaults
  TotalPagesUse totalPages = TotalPagesUse::None;
};

// True when the memo's text reads [TotalPages] and can be filled in after the layout.
bool IsTotalPagesText(const MemoView& memo, const Band& band);

inline constexpr std::size_t kMaxTemplateBytes = 16 * 1024 * 1024;

// Raises TemplateError.
std::unique_ptr<Template> ReadTemplate(std::string_view xml);

}  // namespace orv::report
