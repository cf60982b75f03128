/*
 * Draws prepared pages with cairo, either to a PDF or to a PNG of one page. For a PDF, LayOnSheets
 * first decides which part of which page goes where on which sheet, in millimetres; RenderPdf then
 * sets up clip, offset and scale for each placement and calls DrawPage. DrawPage paints the items
 * in list order, so later ones cover earlier ones, and works in points from the corner inside the
 * margins. When a producer is given, SetProducer appends an update to the finished PDF bytes.
 * Drawing errors stay in the cairo context and are checked once at the end.
 */
#include "platform/report/painter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>

#include "platform/report/images.h"
#include "platform/report/report_error.h"

namespace orv::report {

namespace {

// 25.4 mm are one inch, or 72 points; an A4 width of 210 mm gives about 595.3.
constexpr double kMmToPt = 72.0 / 25.4;
constexpr double kPi = 3.14159265358979323846;

void SetColor(cairo_t* cr, const Rgb& c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void SetLine(cairo_t* cr, double width, LineStyle style) {
  cairo_set_line_width(cr, width);
  // Dash lengths follow the line width, but not below 0.5, so that thin lines keep a visible
  // pattern: a 0.2 line is dashed 1.5 on, 0.75 off.
  double w = std::max(width, 0.5);
  switch (style) {
    case LineStyle::Solid:
      cairo_set_dash(cr, nullptr, 0, 0);
      break;
    case LineStyle::Dash: {
      double d[] = {3 * w, 1.5 * w};
      cairo_set_dash(cr, d, 2, 0);
      break;
    }
    case LineStyle::Dot: {
      double d[] = {w, w};
      cairo_set_dash(cr, d, 2, 0);
      break;
    }
    case LineStyle::DashDot: {
      double d[] = {3 * w, w, w, w};
      cairo_set_dash(cr, d, 4, 0);
      break;
    }
    case LineStyle::DashDotDot: {
      double d[] = {3 * w, w, w, w, w, w};
      cairo_set_dash(cr, d, 6, 0);
      break;
    }
  }
}

// Adds the outline to the current path and leaves filling or stroking to the caller. The diagonals
// are open lines without an area, so a fill paints nothing for them.
void ShapePath(cairo_t* cr, const Rect& r, ShapeKind shape, double curve) {
  switch (shape) {
    case ShapeKind::Rectangle:
      cairo_rectangle(cr, r.x, r.y, r.w, r.h);
      break;
    case ShapeKind::RoundRectangle: {
      // The radius cannot pass half the shorter side, or the corners would overlap: curve 10 on a
      // 12 x 40 box becomes 6.
      double rad = std::min({curve, r.w / 2, r.h / 2});
      // Starts afresh, since cairo_arc would otherwise draw a line from the current point. Between
      // the four arcs that same joining line forms the straight sides.
      cairo_new_sub_path(cr);
      cairo_arc(cr, r.x + r.w - rad, r.y + rad, rad, -kPi / 2, 0);
      cairo_arc(cr, r.x + r.w - rad, r.y + r.h - rad, rad, 0, kPi / 2);
      cairo_arc(cr, r.x + rad, r.y + r.h - rad, rad, kPi / 2, kPi);
      cairo_arc(cr, r.x + rad, r.y + rad, rad, kPi, 3 * kPi / 2);
      cairo_close_path(cr);
      break;
    }
    case ShapeKind::Ellipse:
      // A zero side would make the scale below not invertible and put the context into an error
      // state.
      if (r.w > 0 && r.h > 0) {
        cairo_save(cr);
        cairo_translate(cr, r.x + r.w / 2, r.y + r.h / 2);
        cairo_scale(cr, r.w / 2, r.h / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        // Restoring drops the scale but keeps the path, so a later stroke has even width instead
        // of being stretched with the ellipse.
        cairo_restore(cr);
      }
      break;
    case ShapeKind::Triangle:
      cairo_move_to(cr, r.x + r.w / 2, r.y);
      cairo_line_to(cr, r.x + r.w, r.y + r.h);
      cairo_line_to(cr, r.x, r.y + r.h);
      cairo_close_path(cr);
      break;
    case ShapeKind::Diagonal1:
      cairo_move_to(cr, r.x, r.y);
      cairo_line_to(cr, r.x + r.w, r.y + r.h);
      break;
    case ShapeKind::Diagonal2:
      cairo_move_to(cr, r.x, r.y + r.h);
      cairo_line_to(cr, r.x + r.w, r.y);
      break;
  }
}

void Segment(cairo_t* cr, double x1, double y1, double x2, double y2) {
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

// A run of frames: the lines of one width, colour and style go into one path, stroked once.
void DrawFrames(cairo_t* cr, const PageItem* first, const PageItem* last) {
  struct Pen {
    double width;
    Rgb color;
    LineStyle style;
    bool operator==(const Pen&) const = default;
  };
  std::vector<Pen> pens;
  auto pensOf = [](const FrameSpec& s) {
    std::vector<double> widths{s.left, s.top, s.right, s.bottom};
    return widths;
  };
  for (const PageItem* it = first; it != last; ++it) {
    const FrameSpec& s = std::get<FrameItem>(*it).frame;
    // Gathers the distinct pens in order of first use. A frame with left 1 and the other sides 0
    // adds one pen, since sides without width are not drawn.
    for (double w : pensOf(s)) {
      Pen pen{w, s.color, s.style};
      if (w > 0 && std::find(pens.begin(), pens.end(), pen) == pens.end()) pens.push_back(pen);
    }
  }
  // Square caps reach half a line width past the ends, so separately drawn sides meet in full
  // corners. The butt cap is restored at the end for the other items.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  for (const Pen& pen : pens) {
    for (const PageItem* it = first; it != last; ++it) {
      const FrameItem& f = std::get<FrameItem>(*it);
      const FrameSpec& s = f.frame;
      if (!(s.color == pen.color) || s.style != pen.style) continue;
      const Rect& r = f.rect;
      // Four equal sides become one closed rectangle, with real corner joins and a dash pattern
      // running around it.
      if (s.left == pen.width && s.right == pen.width && s.top == pen.width &&
          s.bottom == pen.width) {
        cairo_rectangle(cr, r.x, r.y, r.w, r.h);
        continue;
      }
      auto side = [&](double w, double x1, double y1, double x2, double y2) {
        // Exact comparison of doubles works because the pen's width was copied from these same
        // fields.
        if (w != pen.width) return;
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
      };
      side(s.left, r.x, r.y, r.x, r.y + r.h);
      side(s.right, r.x + r.w, r.y, r.x + r.w, r.y + r.h);
      side(s.top, r.x, r.y, r.x + r.w, r.y);
      side(s.bottom, r.x, r.y + r.h, r.x + r.w, r.y + r.h);
    }
    SetColor(cr, pen.color);
    SetLine(cr, pen.width, pen.style);
    cairo_stroke(cr);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// True when the lines lie inside the clip, which can then be left out.
bool InsideClip(const TextItem& t) {
  // The extent is measured for unrotated text, so turned text goes through the clip.
  if (t.rotation != 0) return false;
  constexpr double kSlack = 0.01;
  double x = t.box.x + t.x + t.extent.x, y = t.box.y + t.y + t.extent.y;
  return x >= t.clip.x - kSlack && y >= t.clip.y - kSlack &&
         x + t.extent.w <= t.clip.x + t.clip.w + kSlack &&
         y + t.extent.h <= t.clip.y + t.clip.h + kSlack;
}

void DrawText(cairo_t* cr, const TextItem& t) {
  // The common case: the layout is shown in one call, without saving the state or clipping.
  if (InsideClip(t)) {
    SetColor(cr, t.color);
    cairo_move_to(cr, t.box.x + t.x, t.box.y + t.y);
    pango_cairo_show_layout(cr, t.layout.get());
    return;
  }
  cairo_save(cr);
  cairo_rectangle(cr, t.clip.x, t.clip.y, t.clip.w, t.clip.h);
  cairo_clip(cr);
  if (t.rotation == 0) {
    cairo_translate(cr, t.box.x, t.box.y);
  } else {
    // A quarter turn makes the text run along the box's height, so the sides swap. For a 20 x 100
    // box the origin moves to the centre (10, 50), turns, then moves back by (50, 10).
    bool turned = t.rotation == 90 || t.rotation == 270;
    cairo_translate(cr, t.box.x + t.box.w / 2, t.box.y + t.box.h / 2);
    // Positive angles turn clockwise in cairo's y-down space; the minus sign makes rotation
    // counterclockwise.
    cairo_rotate(cr, -t.rotation * kPi / 180);
    cairo_translate(cr, -(turned ? t.box.h : t.box.w) / 2, -(turned ? t.box.w : t.box.h) / 2);
  }
  SetColor(cr, t.color);
  if (t.rotation != 0) {
    cairo_move_to(cr, t.x, t.y);
    pango_cairo_show_layout(cr, t.layout.get());
    cairo_restore(cr);
    return;
  }
  // Only the lines inside the clip: a memo continued on the next page shows each line once.
  PangoLayoutIter* iter = pango_layout_get_iter(t.layout.get());
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    // Pango measures in units of 1/PANGO_SCALE, relative to the layout's top. The result is in
    // page coordinates, like the clip, although drawing is now relative to the box.
    double top = t.box.y + t.y + static_cast<double>(logical.y) / PANGO_SCALE;
    double bottom = top + static_cast<double>(logical.height) / PANGO_SCALE;
    // In a do-while loop, continue still evaluates the condition, so the iterator moves on. A line
    // ending exactly at the clip's top belongs to the part before; the tolerance absorbs rounding.
    if (bottom <= t.clip.y + 1e-6) continue;
    // Lines come from top to bottom, so none after this one can be visible.
    if (top >= t.clip.y + t.clip.h - 1e-6) break;
    double baseline = static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE;
    // pango_cairo_show_layout_line takes the left end of the baseline, not the top left corner
    // that pango_cairo_show_layout uses.
    cairo_move_to(cr, t.x + static_cast<double>(logical.x) / PANGO_SCALE, t.y + baseline);
    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  cairo_restore(cr);
}

void DrawImage(cairo_t* cr, const ImageItem& i) {
  // An empty target would give a zero scale, an error that would stick to the context and fail the
  // whole output.
  if (i.dest.w <= 0 || i.dest.h <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, i.clip.x, i.clip.y, i.clip.w, i.clip.h);
  cairo_clip(cr);
  cairo_translate(cr, i.dest.x, i.dest.y);
  // Maps picture pixels to the target size: 300 pixels on a width of 150 scale by 0.5.
  cairo_scale(cr, i.dest.w / i.image->Width(), i.dest.h / i.image->Height());
  cairo_set_source_surface(cr, i.image->Surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void DrawPage(cairo_t* cr, const PreparedPage& page, bool backgrounds = true) {
  cairo_save(cr);
  // Margins are in millimetres, the item coordinates in points.
  cairo_translate(cr, page.margins.left * kMmToPt, page.margins.top * kMmToPt);
  const auto& items = page.items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (std::holds_alternative<FrameItem>(items[i])) {
      std::size_t end = i;
      while (end < items.size() && std::holds_alternative<FrameItem>(items[end])) ++end;
      DrawFrames(cr, items.data() + i, items.data() + end);
      // The loop's increment then lands on the first item after the run: frames at 3 to 5 give end
      // 6, i 5, next 6. Batching just neighbours keeps the painting order against other items.
      i = end - 1;
      continue;
    }
    const PageItem& item = items[i];
    std::visit(Overloaded{[&](const FillItem& f) {
                            // Switches off fill items alone; frames, text, pictures and barcode
                            // modules are still drawn.
                            if (!backgrounds) return;
                            SetColor(cr, f.color);
                            ShapePath(cr, f.rect, f.shape, f.curve);
                            cairo_fill(cr);
                          },
                          [&](const StrokeItem& s) {
                            if (s.width <= 0) return;
                            SetColor(cr, s.color);
                            SetLine(cr, s.width, s.style);
                            ShapePath(cr, s.rect, s.shape, s.curve);
                            cairo_stroke(cr);
                          },
                          [&](const FrameItem&) {},
                          [&](const LineItem& l) {
                            if (l.width <= 0) return;
                            SetColor(cr, l.color);
                            SetLine(cr, l.width, l.style);
                            Segment(cr, l.x1, l.y1, l.x2, l.y2);
                          },
                          [&](const TextItem& t) {
                            if (t.layout) DrawText(cr, t);
                          },
                          [&](const ImageItem& i) { DrawImage(cr, i); },
                          [&](const ModulesItem& m) {
                            if (m.rects.empty()) return;
                            SetColor(cr, m.color);
                            for (const Rect& r : m.rects) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
                            cairo_fill(cr);
                          }},
               item);
  }
  cairo_restore(cr);
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Throws on failure, so callers release their cairo objects before calling it.
void Check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ReportError(std::string(what) + ": " + cairo_status_to_string(status));
  }
}

// A PDF text string of any text: UTF-16BE with its byte-order mark, in hexadecimal.
std::string PdfTextString(const std::string& utf8) {
  glong count = 0;
  // Returns null for invalid UTF-8, which then yields the empty string "<FEFF>". "A" yields
  // "<FEFF0041>", and a character beyond 16 bits takes two units.
  gunichar2* utf16 =
      g_utf8_to_utf16(utf8.c_str(), static_cast<glong>(utf8.size()), nullptr, &count, nullptr);
  std::string out = "<FEFF";
  char hex[8];
  for (glong i = 0; utf16 != nullptr && i < count; ++i) {
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(utf16[i]));
    out += hex;
  }
  g_free(utf16);
  return out + ">";
}

// cairo names itself as the producer; an incremental update gives the document information
// dictionary the caller's producer instead.
void SetProducer(std::string& pdf, const std::string& producer) {
  // Searching from the end finds the trailer in force. The code needs the classic form with a
  // "trailer" keyword before "startxref".
  std::size_t trailer = pdf.rfind("trailer");
  std::size_t startxref = pdf.rfind("startxref");
  if (trailer == std::string::npos || startxref == std::string::npos || startxref < trailer) {
    throw ReportError("PDF trailer not found");
  }
  std::string trailerText = pdf.substr(trailer, startxref - trailer);
  std::smatch size, root, info;
  static const std::regex kSize(R"(/Size\s+(\d+))"), kRoot(R"(/Root\s+(\d+)\s+0\s+R)"),
      kInfo(R"(/Info\s+(\d+)\s+0\s+R)");
  if (!std::regex_search(trailerText, size, kSize) ||
      !std::regex_search(trailerText, root, kRoot) ||
      !std::regex_search(trailerText, info, kInfo)) {
    throw ReportError("PDF trailer not understood");
  }
  // 9 is the length of "startxref". The number after it is the offset of the existing
  // cross-reference table, which the new trailer names as /Prev.
  std::string prev = pdf.substr(startxref + 9);
  prev = prev.substr(prev.find_first_not_of(" \r\n"));
  prev = prev.substr(0, prev.find_first_of(" \r\n"));

  const std::string object = info[1].str();
  // The leading line break keeps "5 0 obj" from matching within "15 0 obj".
  const std::string header = std::string("\n").append(object).append(" 0 obj");
  std::size_t objStart = pdf.find(header);
  std::size_t dictStart = objStart == std::string::npos ? objStart : pdf.find("<<", objStart);
  std::size_t objEnd = objStart == std::string::npos ? objStart : pdf.find("endobj", objStart);
  if (dictStart == std::string::npos || objEnd == std::string::npos || dictStart > objEnd) {
    throw ReportError("PDF information dictionary not found");
  }
  std::string dict = pdf.substr(dictStart, objEnd - dictStart);
  std::size_t close = dict.rfind(">>");
  if (close == std::string::npos) throw ReportError("PDF information dictionary not understood");
  // Drop cairo's /Producer entry: a literal string with balanced parentheses.
  std::size_t key = dict.find("/Producer");
  if (key != std::string::npos) {
    std::size_t pos = dict.find('(', key);
    int depth = 0;
    std::size_t end = pos;
    for (; end < dict.size(); ++end) {
      // An escaped character is skipped, so "\)" does not count as closing.
      if (dict[end] == '\\') {
        ++end;
      } else if (dict[end] == '(') {
        ++depth;
      } else if (dict[end] == ')' && --depth == 0) {
        break;
      }
    }
    if (pos == std::string::npos || end >= dict.size())
      throw ReportError("PDF producer entry not understood");
    dict.erase(key, end + 1 - key);
    // The erasure moved the end of the dictionary, so the old position no longer holds.
    close = dict.rfind(">>");
  }
  dict.insert(close, std::string("/Producer ").append(PdfTextString(producer)).append("\n"));

  std::string update = "\n";
  // Offsets count from the start of the final file and include the line break already in update:
  // after 1000 bytes the object starts at 1001.
  std::size_t objOffset = pdf.size() + update.size();
  update.append(object).append(" 0 obj\n").append(dict).append("endobj\n");
  std::size_t xrefOffset = pdf.size() + update.size();
  char entry[32];
  // A cross-reference entry must be exactly 20 bytes, which the space before the line break
  // completes.
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", objOffset);
  update.append("xref\n").append(object).append(" 1\n").append(entry);
  // /Size stays as it was, because the update redefines an existing object number and adds none.
  update.append("trailer\n<< /Size ").append(size[1].str()).append(" /Root ").append(root[1].str());
  update.append(" 0 R /Info ")
      .append(object)
      .append(" 0 R /Prev ")
      .append(prev)
      .append(" >>\nstartxref\n");
  update.append(std::to_string(xrefOffset)).append("\n%%EOF\n");
  pdf += update;
}

}  // namespace

std::vector<Sheet> LayOnSheets(const std::vector<PreparedPage>& pages, const SheetLayout& layout) {
  // Paper sizes are rounded to the millimetre: half of one is no overflow.
  constexpr double kFolga = 0.5;
  const double sw = layout.widthMm, sh = layout.heightMm;
  // A sheet without a usable size falls back to one sheet per page in the page's own size.
  const bool asPrepared = layout.mode == SheetMode::AsPrepared || sw <= 0 || sh <= 0;
  std::vector<Sheet> sheets;
  // The reference holds until the next call, which may move the sheets.
  auto newSheet = [&](double w, double h) -> Sheet& {
    return sheets.emplace_back(Sheet{w, h, {}});
  };
  double x = 0, y = 0, rowHeight = 0;  // where the next joined page goes
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const double pw = pages[i].widthMm, ph = pages[i].heightMm;
    if (asPrepared || pw <= 0 || ph <= 0) {
      newSheet(pw, ph).pages.push_back({i, 0, 0, 1, {0, 0, pw, ph}});
      continue;
    }
    switch (layout.mode) {
      case SheetMode::Scale: {
        // The smaller ratio fits both sides, and it may also enlarge. A4 on A5 (148 x 210) gives
        // min(0.705, 0.707), leaving about 0.3 mm above and below.
        const double s = std::min(sw / pw, sh / ph);
        newSheet(sw, sh).pages.push_back(
            {i, (sw - pw * s) / 2, (sh - ph * s) / 2, s, {0, 0, sw, sh}});
        break;
      }
      case SheetMode::Split: {
        // A 420 x 297 page on 210 x 297 sheets gives ceil(419.5 / 210) = 2 columns and ceil(296.5
        // / 297) = 1 row; the second sheet shows the page shifted by -210. A 210.4 mm page still
        // takes one column.
        const int columns = std::max(1, static_cast<int>(std::ceil((pw - kFolga) / sw)));
        const int rows = std::max(1, static_cast<int>(std::ceil((ph - kFolga) / sh)));
        for (int r = 0; r < rows; ++r) {
          for (int c = 0; c < columns; ++c) {
            newSheet(sw, sh).pages.push_back({i, -c * sw, -r * sh, 1, {0, 0, sw, sh}});
          }
        }
        break;
      }
      case SheetMode::Join:
      case SheetMode::AsPrepared: {
        // Joined pages are shrunk if they exceed the sheet, never enlarged.
        const double s = std::min({1.0, sw / pw, sh / ph});
        const double w = pw * s, h = ph * s;
        // Pages fill rows from the left. With 148 x 210 pages on a 297 x 210 sheet the second ends
        // at 296 and fits; the third wraps to y = 210, which overflows the height and opens a new
        // sheet.
        if (!sheets.empty() && !sheets.back().pages.empty() && x + w > sw + kFolga) {
          x = 0;
          y += rowHeight;
          rowHeight = 0;
        }
        if (sheets.empty() || y + h > sh + kFolga) {
          newSheet(sw, sh);
          x = y = rowHeight = 0;
        }
        sheets.back().pages.push_back({i, x, y, s, {x, y, w, h}});
        x += w;
        rowHeight = std::max(rowHeight, h);
        break;
      }
    }
  }
  return sheets;
}

std::string RenderPdf(const std::vector<PreparedPage>& pages, const PdfMetadata& metadata) {
  return RenderPdf(pages, metadata, SheetLayout{});
}

std::string RenderPdf(const std::vector<PreparedPage>& pages, const PdfMetadata& metadata,
                      const SheetLayout& layout) {
  // Also guarantees the first sheet, whose size the surface needs below.
  if (pages.empty()) throw ReportError("no prepared page to export");
  const std::vector<Sheet> sheets = LayOnSheets(pages, layout);
  std::string out;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      AppendBytes, &out, sheets[0].widthMm * kMmToPt, sheets[0].heightMm * kMmToPt);
  cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    Check(status, "PDF surface not created");
  }
  const std::pair<cairo_pdf_metadata_t, const std::string*> fields[] = {
      {CAIRO_PDF_METADATA_TITLE, &metadata.title},
      {CAIRO_PDF_METADATA_AUTHOR, &metadata.author},
      {CAIRO_PDF_METADATA_SUBJECT, &metadata.subject},
      {CAIRO_PDF_METADATA_KEYWORDS, &metadata.keywords},
      {CAIRO_PDF_METADATA_CREATOR, &metadata.creator}};
  for (const auto& [field, text] : fields) {
    if (!text->empty()) cairo_pdf_surface_set_metadata(surface, field, text->c_str());
  }
  cairo_t* cr = cairo_create(surface);
  for (const Sheet& sheet : sheets) {
    // Must come before anything is drawn on the sheet, as cairo applies the size to the current
    // page.
    cairo_pdf_surface_set_size(surface, sheet.widthMm * kMmToPt, sheet.heightMm * kMmToPt);
    for (const PagePlacement& at : sheet.pages) {
      const PreparedPage& page = pages[at.page];
      // Exact comparison is enough, because LayOnSheets copies the page's own size for an
      // unchanged page. Such a page needs no clip or transformation.
      const bool whole = at.x == 0 && at.y == 0 && at.scale == 1 && at.clip.w == page.widthMm &&
                         at.clip.h == page.heightMm;
      if (whole) {
        DrawPage(cr, page, metadata.backgrounds);
        continue;
      }
      cairo_save(cr);
      // The clip is in sheet coordinates, so it is set before the page's offset and scale.
      cairo_rectangle(cr, at.clip.x * kMmToPt, at.clip.y * kMmToPt, at.clip.w * kMmToPt,
                      at.clip.h * kMmToPt);
      cairo_clip(cr);
      cairo_translate(cr, at.x * kMmToPt, at.y * kMmToPt);
      cairo_scale(cr, at.scale, at.scale);
      DrawPage(cr, page, metadata.backgrounds);
      cairo_restore(cr);
    }
    cairo_show_page(cr);
  }
  // A cairo context keeps its first error, so one check covers the whole drawing; it must be read
  // before the context is destroyed.
  status = cairo_status(cr);
  cairo_destroy(cr);
  // Writes the rest of the PDF to out, so the final status and SetProducer depend on it having
  // run.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  Check(status, "PDF not written");
  if (!metadata.producer.empty()) SetProducer(out, metadata.producer);
  return out;
}

std::string RenderPng(const PreparedPage& page, double dpi) {
  if (dpi <= 0 || dpi > 1200) throw ReportError("PNG resolution out of range");
  double scale = dpi / 72.0;
  // Rounded up so the page's edge is not cut: 210 mm at 150 dpi is 1240.2, thus 1241 pixels.
  int width = static_cast<int>(std::ceil(page.widthMm * kMmToPt * scale));
  int height = static_cast<int>(std::ceil(page.heightMm * kMmToPt * scale));
  // Multiplied as double because the int product could overflow before the check.
  if (static_cast<double>(width) * height > 200e6) throw ReportError("PNG picture too large");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  // A new RGB24 surface is black, so the paper is painted white first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, scale, scale);
  DrawPage(cr, page);
  // A surface that could not be created also shows up here, since its context carries the error.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  std::string out;
  if (status == CAIRO_STATUS_SUCCESS)
    status = cairo_surface_write_to_png_stream(surface, AppendBytes, &out);
  cairo_surface_destroy(surface);
  Check(status, "PNG not written");
  return out;
}

}  // namespace orv::report
