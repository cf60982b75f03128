#include "platform/report/preparer.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "platform/report/barcodes.h"
#include "platform/report/report_error.h"
#include "platform/report/text.h"

namespace orv::report {

namespace {

constexpr double kMmToPt = 72.0 / 25.4;
constexpr double kPxToPt = 0.75;
constexpr double kEpsilon = 1e-6;
constexpr int kMaxVariableDepth = 32;
constexpr double kFitSlack = 0.01;  // points a text may exceed its room by (rounding)
constexpr double kMinFontPt = 2.5;  // smallest type a text in a fixed cell shrinks to
constexpr double kMinNumberPt = 1;  // smallest type a number too wide for its line shrinks to
constexpr double kNoLimit = 1e18;

void Offset(Rect& r, double dx, double dy) {
  r.x += dx;
  r.y += dy;
}

void Offset(PageItem& item, double dx, double dy) {
  std::visit(Overloaded{[&](FillItem& i) { Offset(i.rect, dx, dy); },
                        [&](StrokeItem& i) { Offset(i.rect, dx, dy); },
                        [&](FrameItem& i) { Offset(i.rect, dx, dy); },
                        [&](LineItem& i) {
                          i.x1 += dx;
                          i.x2 += dx;
                          i.y1 += dy;
                          i.y2 += dy;
                        },
                        [&](TextItem& i) {
                          Offset(i.box, dx, dy);
                          Offset(i.clip, dx, dy);
                        },
                        [&](ImageItem& i) {
                          Offset(i.clip, dx, dy);
                          Offset(i.dest, dx, dy);
                        },
                        [&](ModulesItem& i) {
                          for (auto& r : i.rects) Offset(r, dx, dy);
                        }},
             item);
}

std::string NormalizeText(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
    out = valid;
    g_free(valid);
  }
  return out;
}

// Where a picture of natural size (nw, nh) goes in a box of (w, h).
Rect FitPicture(double w, double h, double nw, double nh, bool stretched, bool keepAspect,
                bool center) {
  Rect r{0, 0, nw, nh};
  if (stretched) {
    if (keepAspect && nw > 0 && nh > 0) {
      double s = std::min(w / nw, h / nh);
      r.w = nw * s;
      r.h = nh * s;
    } else {
      r.w = w;
      r.h = h;
    }
  }
  if (center) {
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
  }
  return r;
}

// Dark modules as rectangles, runs of one row joined.
ModulesItem MatrixRects(const ModuleMatrix& m, const Rect& dest, Rgb color) {
  ModulesItem item;
  item.color = color;
  double mw = dest.w / m.width, mh = dest.h / m.height;
  for (int y = 0; y < m.height; ++y) {
    int x = 0;
    while (x < m.width) {
      if (!m.At(x, y)) {
        ++x;
        continue;
      }
      int start = x;
      while (x < m.width && m.At(x, y)) ++x;
      item.rects.push_back({dest.x + start * mw, dest.y + y * mh, (x - start) * mw, mh});
    }
  }
  return item;
}

// One object of a band being placed, in the band's coordinates.
struct Placed {
  ReportObject* obj = nullptr;
  double left = 0, top = 0, width = 0, height = 0;
  double designTop = 0, designHeight = 0, needed = 0;
  // Memo text.
  bool memo = false;
  const MemoView* memoView = nullptr;
  std::shared_ptr<PangoLayout> layout;
  double textW = 0, textH = 0;
  double textLeft = 0, textRight = 0;
  std::vector<double> lineBottoms;
  double textX = 0, textY = 0;  // layout origin in the object
  double textSkip = 0;          // text already shown on an earlier page
  bool wrapped = false;         // laid out in lines of the object's width
  double textClip = 1e18;       // text below this (object coordinates) shows on the next page
  bool totalsText = false;      // filled in again once the page count is known
  // Anything else, relative to the object's top-left corner.
  std::vector<PageItem> items;
};

struct BandContent {
  double height = 0;
  std::vector<Placed> objects;
};

struct Flow {
  Band* header = nullptr;
  Band* master = nullptr;
  Band* footer = nullptr;
};

class Preparer final : public EvalContext {
 public:
  // `totalPages` < 0: texts that show [TotalPages] are filled in at the end.
  Preparer(const PrepareInputs& in, int totalPages)
      : in_(in), totalPages_(std::max(totalPages, 0)), fillTotalsLater_(totalPages < 0) {}

  std::vector<PreparedPage> Run() {
    for (auto& page : in_.tmpl.pages) RunPage(*page);
    if (fillTotalsLater_) FillTotals();
    return std::move(pages_);
  }

  // EvalContext
  Value DataField(std::string_view dataSet, std::string_view field) override {
    const DataSet& ds = FindDataSet(dataSet);
    int index = ds.FindField(field);
    if (index < 0)
      throw ReportError("data set " + ds.UserName() + " has no field " + std::string(field));
    if (ds.RecordCount() == 0) return {};
    auto it = cursor_.find(&ds);
    return ds.Get(it == cursor_.end() ? 0 : it->second, index);
  }

  Value Variable(std::string_view name) override {
    const std::string lower = LowerAscii(name);
    if (lower == "page") return Value::Number(pageNo_);
    if (lower == "totalpages") return Value::Number(totalPages_);
    if (lower == "line") return Value::Number(line_);
    if (lower == "date") return Value::DateTime(in_.date);
    for (const auto& v : in_.variables) {
      if (EqualsNoCase(v.name, name)) {
        if (v.value) return *v.value;
        return EvaluateVariable(name, *v.expression);
      }
    }
    for (const auto& [varName, expression] : in_.tmpl.variables) {
      if (EqualsNoCase(varName, name)) return EvaluateVariable(name, expression);
    }
    throw ReportError("unknown variable " + std::string(name));
  }

  const FunctionEntry* Function(std::string_view name) override { return in_.functions.Find(name); }
  const ValueFormatter& Formatter() override { return in_.formatter; }

 private:
  Value EvaluateVariable(std::string_view name, const Expression& e) {
    if (++variableDepth_ > kMaxVariableDepth) {
      variableDepth_ = 0;
      throw ReportError("variable " + std::string(name) + " refers to itself");
    }
    Value v = e.Evaluate(*this);
    --variableDepth_;
    return v;
  }

  const DataSet& FindDataSet(std::string_view name) {
    for (const DataSet* ds : in_.dataSets) {
      if (EqualsNoCase(ds->UserName(), name)) return *ds;
    }
    throw ReportError("unknown data set " + std::string(name));
  }

  // ---- Pages ----

  void RunPage(ReportPage& page) {
    page_ = &page;
    title_ = pageHeader_ = pageFooter_ = summary_ = nullptr;
    overlays_.clear();
    std::vector<Band*> flowBands;
    // Bands printed once per page or report: the first of each type counts.
    const std::pair<BandType, Band * Preparer::*> single[] = {
        {BandType::ReportTitle, &Preparer::title_},
        {BandType::PageHeader, &Preparer::pageHeader_},
        {BandType::PageFooter, &Preparer::pageFooter_},
        {BandType::ReportSummary, &Preparer::summary_}};
    for (auto& band : page.bands) {
      Band* b = band.get();
      if (b->type == BandType::Header || b->type == BandType::MasterData ||
          b->type == BandType::Footer) {
        flowBands.push_back(b);
      }
      if (b->type == BandType::Overlay) overlays_.push_back(b);
      for (const auto& [type, member] : single) {
        if (b->type == type && this->*member == nullptr) this->*member = b;
      }
    }
    std::stable_sort(flowBands.begin(), flowBands.end(),
                     [](Band* a, Band* b) { return a->top < b->top; });
    std::vector<Flow> flows;
    Band* pendingHeader = nullptr;
    for (Band* b : flowBands) {
      if (b->type == BandType::Header) {
        pendingHeader = b;
      } else if (b->type == BandType::MasterData) {
        flows.push_back({pendingHeader, b, nullptr});
        pendingHeader = nullptr;
      } else if (!flows.empty() && flows.back().footer == nullptr) {
        flows.back().footer = b;
      } else {
        throw ReportError("footer band " + b->name + " has no master data band above it");
      }
    }
    if (pendingHeader)
      throw ReportError("header band " + pendingHeader->name + " has no master data band below it");

    printableHeight_ =
        page.endlessHeight
            ? 1e12
            : (page.paperHeightMm - page.topMarginMm - page.bottomMarginMm) * kMmToPt;
    SetContentLeft(page);
    titlePending_ = title_ != nullptr;
    StartPage();
    for (Flow& flow : flows) RunFlow(flow);
    if (summary_) PrintSummary();
    FinishPage(true);
  }

  // The bands but the overlays narrowed to the printable width right of the page's content left.
  void SetContentLeft(const ReportPage& page) {
    double left = page.contentLeft;
    if (page.contentLeftWhen)
      left = Evaluate(*page.contentLeftWhen, page.name, "ContentLeft").AsNumber() * kPxToPt;
    const double width = (page.paperWidthMm - page.leftMarginMm - page.rightMarginMm) * kMmToPt;
    if (!(left >= 0 && left < width / 2)) {
      throw ReportError(page.name + ": ContentLeft leaves no room for the bands");
    }
    contentLeft_ = left;
    contentScale_ = (width - left) / width;
  }

  // The room a band takes on the page where it starts: what is left, or its design height when
  // it splits and does not grow on the page.
  double FirstRoom(Band& band) {
    if (!band.stretched || !band.allowSplit) return kNoLimit;
    bool grows = band.growOnPage;
    if (band.growOnPageWhen)
      grows = Evaluate(*band.growOnPageWhen, band.name, "GrowOnPage").AsBoolean();
    return grows ? kNoLimit : band.height;
  }

  double FooterReserve() const {
    return (activeFlow_ && flowStarted_ && activeFlow_->footer &&
            activeFlow_->footer->reprintOnNewPage)
               ? activeFlow_->footer->height
               : 0;
  }
  double Limit() const {
    return printableHeight_ - (pageFooter_ ? pageFooter_->height : 0) - FooterReserve();
  }

  void StartPage() {
    if (pages_.size() >= static_cast<std::size_t>(kMaxPagesPerPreparation)) {
      throw ReportError("report longer than " + std::to_string(kMaxPagesPerPreparation) + " pages");
    }
    PreparedPage p;
    p.widthMm = page_->paperWidthMm;
    p.heightMm = page_->paperHeightMm;
    p.margins = {page_->leftMarginMm, page_->topMarginMm, page_->rightMarginMm,
                 page_->bottomMarginMm};
    pages_.push_back(std::move(p));
    ++pageNo_;
    curY_ = 0;
    inPageStart_ = true;
    for (Band* overlay : overlays_) {
      if (Visible(*overlay)) EmitAt(Build(*overlay), overlay->top);
    }
    if (titlePending_) {
      titlePending_ = false;
      PrintBand(*title_);
    }
    if (pageHeader_ && (pageNo_ > 1 || pageHeader_->printOnFirstPage)) PrintBand(*pageHeader_);
    if (activeFlow_ && flowStarted_ && activeFlow_->header &&
        activeFlow_->header->reprintOnNewPage) {
      PrintBand(*activeFlow_->header);
    }
    inPageStart_ = false;
    atTop_ = true;
  }

  void FinishPage(bool last) {
    if (!last && activeFlow_ && flowStarted_ && activeFlow_->footer &&
        activeFlow_->footer->reprintOnNewPage && Visible(*activeFlow_->footer)) {
      BandContent content = Build(*activeFlow_->footer);
      EmitAt(content, curY_);
      curY_ += content.height;
    }
    if (pageFooter_ && (pageNo_ > 1 || pageFooter_->printOnFirstPage) &&
        (!last || pageFooter_->printOnLastPage) && Visible(*pageFooter_)) {
      BandContent content = Build(*pageFooter_);
      double y = page_->endlessHeight ? curY_ : printableHeight_ - content.height;
      EmitAt(content, y);
      if (page_->endlessHeight) curY_ += content.height;
    }
    if (page_->endlessHeight) {
      pages_.back().heightMm = page_->topMarginMm + page_->bottomMarginMm + curY_ / kMmToPt;
    }
  }

  void NewPage() {
    FinishPage(false);
    StartPage();
  }

  void RunFlow(Flow& flow) {
    Band& master = *flow.master;
    const DataSet* ds = master.dataSetName.empty() ? nullptr : &FindDataSet(master.dataSetName);
    std::size_t count = ds ? ds->RecordCount() : static_cast<std::size_t>(master.rowCount);
    if (count == 0) return;
    activeFlow_ = &flow;
    flowStarted_ = false;
    if (flow.header) PrintBand(*flow.header);
    flowStarted_ = true;
    for (std::size_t r = 0; r < count; ++r) {
      if (ds) cursor_[ds] = r;
      line_ = static_cast<int>(r) + 1;
      PrintBand(master);
    }
    activeFlow_ = nullptr;
    flowStarted_ = false;
    if (flow.footer) PrintBand(*flow.footer);
  }

  // ---- Bands ----

  // A summary printed at the bottom goes down to the page footer when it fits in the room left
  // (with its visible children); otherwise it follows the data as usual. One that does not grow on
  // the page goes down with its design height, its children following its rest on a later page.
  void PrintSummary() {
    if (summary_->printAtBottom && Visible(*summary_)) {
      double height = Build(*summary_).height;
      const double first = FirstRoom(*summary_);
      if (height > first + kEpsilon) {
        height = first;
      } else {
        for (Band* c = summary_->child; c != nullptr && Visible(*c); c = c->child) {
          height += Build(*c).height;
        }
      }
      if (height <= Limit() - curY_ + kEpsilon) curY_ = std::max(curY_, Limit() - height);
    }
    PrintBand(*summary_);
  }

  bool Visible(ReportObject& o) {
    if (in_.hook) in_.hook(o);
    if (!o.visible) return false;
    return !o.visibleWhen || Evaluate(*o.visibleWhen, o.name).AsBoolean();
  }

  // An object's expression; its error names the object (and the attribute, when given).
  Value Evaluate(const Expression& e, const std::string& object, std::string_view attribute = {}) {
    try {
      return e.Evaluate(*this);
    } catch (const ReportError& error) {
      std::string where = object;
      if (!attribute.empty()) where.append(": ").append(attribute);
      throw ReportError(where + ": " + error.what());
    }
  }

  void PrintBand(Band& band) {
    if (!Visible(band)) return;
    if (band.startNewPage && !atTop_ && !inPageStart_) NewPage();
    Place(band, Build(band), FirstRoom(band));
    if (band.child) PrintBand(*band.child);
  }

  // `firstRoom` bounds the part on the page where the band starts.
  void Place(Band& band, BandContent content, double firstRoom) {
    for (bool started = false;;) {
      const double avail = Limit() - curY_;
      const double room = started ? avail : std::min(avail, firstRoom);
      if (content.height <= room + kEpsilon) {
        EmitAt(content, curY_);
        curY_ += content.height;
        if (!inPageStart_) atTop_ = false;
        return;
      }
      if (inPageStart_ || avail < 1) {
        if (inPageStart_ || atTop_) {
          throw ReportError("band " + band.name + " does not fit on page " +
                            std::to_string(pageNo_));
        }
      }
      if (!atTop_ && !band.allowSplit) {
        NewPage();
        content = Build(band);
        continue;
      }
      double cut = ChooseCut(content, room);
      bool forced = false;
      if (cut <= kEpsilon) {
        if (!atTop_) {
          NewPage();
          continue;
        }
        cut = room;
        forced = true;
      }
      auto [first, rest] = Split(std::move(content), cut, forced);
      EmitAt(first, curY_);
      curY_ += first.height;
      atTop_ = false;
      started = true;
      NewPage();
      content = std::move(rest);
      if (band.continuation && Visible(*band.continuation)) {
        content = Stack(Build(*band.continuation), std::move(content));
      }
    }
  }

  // `below` moved down under `above`, as one content.
  static BandContent Stack(BandContent above, BandContent below) {
    for (Placed& p : below.objects) {
      p.top += above.height;
      above.objects.push_back(std::move(p));
    }
    above.height += below.height;
    return above;
  }

  // The last line boundary of the memo at or above `limit` (object coordinates), `limit` itself
  // when no text line is cut there, 0 when not even the first line fits.
  static double MemoCut(const Placed& p, double limit) {
    if (!p.layout) return limit;
    double origin = p.textY - p.textSkip;
    double best = 0;
    bool textCut = false;
    for (std::size_t i = 0; i < p.lineBottoms.size(); ++i) {
      double bottom = origin + p.lineBottoms[i];
      if (bottom <= kEpsilon) continue;  // shown on an earlier page
      if (bottom <= limit + kEpsilon) {
        best = bottom;
      } else {
        double lineTop = origin + (i == 0 ? 0 : p.lineBottoms[i - 1]);
        textCut = lineTop < limit - kEpsilon;
        if (!textCut) best = limit;
        break;
      }
    }
    return textCut ? best : limit;
  }

  static bool Splittable(const Placed& p) { return p.memo && p.memoView->rotation == 0; }

  static double ChooseCut(const BandContent& content, double avail) {
    double cut = avail;
    for (int round = 0; round < 64; ++round) {
      bool changed = false;
      for (const Placed& p : content.objects) {
        if (p.top >= cut - kEpsilon || p.top + p.height <= cut + kEpsilon) continue;
        double inner = Splittable(p) ? MemoCut(p, cut - p.top) : 0;
        if (inner <= kEpsilon && p.top < cut) {
          cut = p.top;
          changed = true;
        }
      }
      if (!changed) break;
    }
    return cut;
  }

  std::pair<BandContent, BandContent> Split(BandContent content, double cut, bool forced) {
    BandContent first, rest;
    first.height = cut;
    for (Placed& p : content.objects) {
      if (p.top + p.height <= cut + kEpsilon) {
        first.objects.push_back(std::move(p));
      } else if (p.top >= cut - kEpsilon) {
        p.top -= cut;
        rest.objects.push_back(std::move(p));
      } else if (Splittable(p)) {
        double limit = cut - p.top;
        double inner = MemoCut(p, limit);
        if (inner <= kEpsilon && forced) inner = limit;
        Placed head = p;
        head.height = limit;
        head.textClip = inner;
        first.objects.push_back(std::move(head));
        double textBottom = p.layout ? p.textY - p.textSkip + p.textH : 0;
        p.textSkip += inner;
        p.textClip = 1e18;
        p.top = 0;
        p.height = std::max(p.height - limit, textBottom - inner + p.memoView->gapY);
        rest.objects.push_back(std::move(p));
      } else {
        first.objects.push_back(std::move(p));  // forced: shown cut off at the page end
      }
    }
    for (const Placed& p : rest.objects) rest.height = std::max(rest.height, p.top + p.height);
    for (Placed& p : rest.objects) {
      if (p.obj->stretch == StretchMode::MaxHeight) p.height = rest.height - p.top;
    }
    return {std::move(first), std::move(rest)};
  }

  // Fills first, then texts and the other objects, then frames: a cell's fill never covers the
  // frame of the cell beside it, and the frames of a band are drawn together.
  void EmitAt(const BandContent& content, double y) {
    auto& items = pages_.back().items;
    std::vector<PageItem> frames;
    for (const Placed& p : content.objects) {
      if (p.memo && p.memoView->fill)
        items.push_back(FillItem{{p.left, y + p.top, p.width, p.height}, *p.memoView->fill});
    }
    for (const Placed& p : content.objects) {
      double oy = y + p.top;
      if (!p.memo) {
        for (const auto& item : p.items) {
          PageItem copy = item;
          Offset(copy, p.left, oy);
          (std::holds_alternative<FrameItem>(copy) ? frames : items).push_back(std::move(copy));
        }
        continue;
      }
      const MemoView& m = *p.memoView;
      Rect rect{p.left, oy, p.width, p.height};
      if (p.layout || p.totalsText) {
        if (p.totalsText) {
          pendingTotals_.push_back({pages_.size() - 1, items.size(), &m, pageNo_, line_, cursor_});
        }
        TextItem t;
        t.box = rect;
        t.x = p.textX;
        t.y = p.textY - (m.rotation == 0 ? p.textSkip : 0);
        t.rotation = m.rotation;
        t.clip = rect;
        t.clip.h = std::min(rect.h, p.textClip);
        t.layout = p.layout;
        t.extent = {p.textLeft, 0, p.textRight - p.textLeft, p.textH};
        t.color = m.font.color;
        items.push_back(std::move(t));
      }
      if (m.frame.Any()) frames.push_back(FrameItem{rect, m.frame});
    }
    for (auto& frame : frames) items.push_back(std::move(frame));
  }

  // ---- Objects ----

  std::string Display(const MemoView& m, const Value& v) {
    if (v.IsNull()) return {};
    if (m.hideZeros && v.IsNumeric() && v.AsNumber() == 0) return {};
    if (!m.displayFormat.empty()) {
      if (m.displayKind == DisplayKind::Numeric && v.GetKind() == Value::Kind::Number) {
        return in_.formatter.FormatFloat(m.displayFormat, v.AsNumber());
      }
      if (m.displayKind == DisplayKind::DateTime &&
          (v.GetKind() == Value::Kind::DateTime || v.GetKind() == Value::Kind::Number)) {
        return in_.formatter.FormatDateTime(m.displayFormat, v.AsNumber());
      }
    }
    return v.DisplayText(in_.formatter);
  }

  std::string Expand(const TextTemplate& t, const MemoView* m) {
    std::string out;
    for (const auto& part : t.Parts()) {
      if (!part.expression) {
        out += part.literal;
        continue;
      }
      Value v = part.expression->Evaluate(*this);
      out += m ? Display(*m, v) : v.AsText(in_.formatter);
    }
    return out;
  }

  // A text that shows [TotalPages], laid out again with the page count in the same box.
  struct PendingTotal {
    std::size_t page, item;
    const MemoView* memo;
    int pageNo, line;
    std::map<const DataSet*, std::size_t> cursor;
  };

  void FillTotals() {
    totalPages_ = static_cast<int>(pages_.size());
    for (const PendingTotal& pending : pendingTotals_) {
      pageNo_ = pending.pageNo;
      line_ = pending.line;
      cursor_ = pending.cursor;
      auto& item = std::get<TextItem>(pages_[pending.page].items[pending.item]);
      Placed p;
      p.width = item.box.w;
      p.height = p.designHeight = item.box.h;
      try {
        BuildMemo(*pending.memo, false, p);
      } catch (const ReportError& e) {
        throw ReportError(pending.memo->name + ": " + e.what());
      }
      PlaceMemoText(p);
      item.layout = p.layout;
      item.x = p.textX;
      item.y = p.textY;
      item.extent = {p.textLeft, 0, p.textRight - p.textLeft, p.textH};
    }
  }

  // A value is never cut and a number never split. One line too wide shrinks (numbers always,
  // texts when the memo allows) down to the memo's floor size, then wraps between words; a number
  // still wider than its line shrinks on, below the floor (never below kMinNumberPt). Lines too
  // many for a cell that cannot grow shrink further until they fit (never below kMinFontPt).
  MeasuredText FitText(const MemoView& m, const StyledText& styled, bool turned, bool canGrow,
                       Placed& p) {
    const double width = std::max(1.0, turned ? p.height - 2 * m.gapY : p.width - 2 * m.gapX);
    const double height = std::max(1.0, (turned ? p.width : p.height) - 2 * m.gapY);
    double wrap = m.wordWrap ? width : 0;
    FontSpec font = m.font;
    MeasuredText measured = in_.text.Layout(styled, font, wrap, m.hAlign, m.lineSpacing);
    p.wrapped = m.wordWrap;
    if (!m.wordWrap && measured.width > width + kFitSlack) {
      const double floor = std::min(m.minFontSizePt, m.font.sizePt);
      if (m.shrinkToFit || LooksNumeric(m, styled.text)) {
        for (int round = 0; round < 4 && measured.width > width + kFitSlack; ++round) {
          double size = ShrunkSize(font.sizePt * width / measured.width);
          if (size >= font.sizePt) size = ShrunkSize(font.sizePt - 0.1);
          if (font.sizePt <= floor) break;
          font.sizePt = std::max(floor, size);
          measured = in_.text.Layout(styled, font, 0, m.hAlign, m.lineSpacing);
        }
      }
      if (measured.width > width + kFitSlack) {
        wrap = width;
        p.wrapped = true;
        measured = in_.text.Layout(styled, font, wrap, m.hAlign, m.lineSpacing);
      }
    }
    // Wrapped lines wider than the room hold a number that does not fit a line whole.
    for (int round = 0;
         round < 12 && wrap > 0 && measured.width > width + kFitSlack && font.sizePt > kMinNumberPt;
         ++round) {
      double size = ShrunkSize(font.sizePt * width / measured.width);
      if (size >= font.sizePt) size = ShrunkSize(font.sizePt - 0.05);
      font.sizePt = std::max(kMinNumberPt, size);
      measured = in_.text.Layout(styled, font, wrap, m.hAlign, m.lineSpacing);
    }
    if (!canGrow && wrap > 0 && measured.lineBottoms.size() > 1) {
      for (int round = 0; round < 12 && measured.height > height + kFitSlack &&
                          font.sizePt > kMinFontPt;
           ++round) {
        double size = ShrunkSize(font.sizePt * std::sqrt(height / measured.height));
        if (size >= font.sizePt) size = ShrunkSize(font.sizePt - 0.1);
        font.sizePt = std::max(kMinFontPt, size);
        measured = in_.text.Layout(styled, font, wrap, m.hAlign, m.lineSpacing);
      }
    }
    return measured;
  }

  // Sizes in steps of a twentieth of a point, rounded down, so shrunk texts share layouts.
  static double ShrunkSize(double size) { return std::floor(size * 20) / 20; }

  // Numbers: a memo formatting its value as one, or a text whose every word is a number.
  static bool LooksNumeric(const MemoView& m, const std::string& text) {
    return m.displayKind == DisplayKind::Numeric || IsNumberText(text);
  }

  void BuildMemo(const MemoView& m, bool stretchable, Placed& p) {
    p.memo = true;
    p.memoView = &m;
    std::string text;
    if (m.text.Parts().empty() && !m.dataSet.empty() && !m.dataField.empty()) {
      text = Display(m, DataField(m.dataSet, m.dataField));
    } else {
      text = Expand(m.text, &m);
    }
    text = NormalizeText(std::move(text));
    if (text.empty()) return;
    StyledText styled = m.html ? ParseHtmlSubset(text) : StyledText{std::move(text), {}};
    bool turned = m.rotation == 90 || m.rotation == 270;
    bool canGrow = stretchable && m.stretch != StretchMode::None && !turned;
    MeasuredText measured = FitText(m, styled, turned, canGrow, p);
    p.layout = std::move(measured.layout);
    p.textW = measured.width;
    p.textH = measured.height;
    p.textLeft = measured.lineLeft;
    p.textRight = measured.lineRight;
    p.lineBottoms = std::move(measured.lineBottoms);
    if (canGrow) {
      double fit = p.textH + 2 * m.gapY;
      p.needed = m.stretch == StretchMode::MaxHeight ? std::max(p.designHeight, fit) : fit;
    }
  }

  void PlaceMemoText(Placed& p) {
    if (!p.layout) return;
    const MemoView& m = *p.memoView;
    bool turned = m.rotation == 90 || m.rotation == 270;
    double rw = turned ? p.height : p.width;
    double rh = turned ? p.width : p.height;
    if (p.wrapped) {
      p.textX = m.gapX;
    } else if (m.hAlign == HAlign::Right) {
      p.textX = rw - m.gapX - p.textW;
    } else if (m.hAlign == HAlign::Center) {
      p.textX = (rw - p.textW) / 2;
    } else {
      p.textX = m.gapX;
    }
    if (m.vAlign == VAlign::Bottom) {
      p.textY = rh - m.gapY - p.textH;
    } else if (m.vAlign == VAlign::Center) {
      p.textY = (rh - p.textH) / 2;
    } else {
      p.textY = m.gapY;
    }
  }

  std::string ContentText(const std::string& dataSet, const std::string& field,
                          const std::optional<Expression>& expression, const TextTemplate& text) {
    if (!dataSet.empty() && !field.empty()) return DataField(dataSet, field).AsText(in_.formatter);
    if (expression) return expression->Evaluate(*this).AsText(in_.formatter);
    return Expand(text, nullptr);
  }

  void BuildPicture(const PictureView& v, Placed& p) {
    const auto& caller = v.CallerContent();
    Rect box{0, 0, p.width, p.height};
    if (caller.data && caller.isQr) {
      const ModuleMatrix& m = in_.images.Qr(*caller.data);
      Rect dest = FitPicture(p.width, p.height, m.width * kPxToPt, m.height * kPxToPt, v.stretched,
                             v.keepAspect, v.center);
      p.items.push_back(MatrixRects(m, dest, Rgb{}));
    } else {
      std::string bytes;
      if (caller.data) {
        bytes = *caller.data;
      } else if (!v.dataSet.empty() && !v.dataField.empty()) {
        bytes = DataField(v.dataSet, v.dataField).AsText(in_.formatter);
      }
      if (!bytes.empty()) {
        auto image = in_.images.Get(bytes);
        Rect dest = FitPicture(p.width, p.height, image->Width() * kPxToPt,
                               image->Height() * kPxToPt, v.stretched, v.keepAspect, v.center);
        p.items.push_back(ImageItem{box, dest, std::move(image)});
      }
    }
    if (v.frame.Any()) p.items.push_back(FrameItem{box, v.frame});
  }

  void BuildBarcode(const BarcodeView& b, Placed& p) {
    std::string content = ContentText(b.dataSet, b.dataField, b.expression, b.text);
    if (b.type == BarcodeType::Qr) {
      const ModuleMatrix& m = in_.images.Qr(content);
      double side = std::min(p.width, p.height);
      Rect dest{(p.width - side) / 2, (p.height - side) / 2, side, side};
      p.items.push_back(MatrixRects(m, dest, b.color));
      return;
    }
    std::vector<bool> modules = EncodeCode128(content, b.type == BarcodeType::Code128C);
    // Laid out upright in a box of w x h, then turned into the object.
    const bool turned = b.rotation == 90 || b.rotation == 270;
    const double w = turned ? p.height : p.width, h = turned ? p.width : p.height;
    auto turn = [&](const Rect& r) -> Rect {
      switch (b.rotation) {
        case 90:
          return {r.y, w - r.x - r.w, r.h, r.w};
        case 180:
          return {w - r.x - r.w, h - r.y - r.h, r.w, r.h};
        case 270:
          return {h - r.y - r.h, r.x, r.h, r.w};
        default:
          return r;
      }
    };
    double textHeight = 0;
    if (b.showText) {
      MeasuredText t = in_.text.Layout(StyledText{content, {}}, b.font, w, HAlign::Center, 0);
      textHeight = t.height;
      TextItem item;
      item.box = turn({0, h - textHeight, w, textHeight});
      item.rotation = b.rotation;
      item.clip = item.box;
      item.extent = {t.lineLeft, 0, t.lineRight - t.lineLeft, t.height};
      item.layout = std::move(t.layout);
      item.color = b.font.color;
      p.items.push_back(std::move(item));
    }
    ModulesItem bars;
    bars.color = b.color;
    double mw = w / static_cast<double>(modules.size());
    double barHeight = std::max(0.0, h - textHeight);
    for (std::size_t x = 0; x < modules.size();) {
      if (!modules[x]) {
        ++x;
        continue;
      }
      std::size_t start = x;
      while (x < modules.size() && modules[x]) ++x;
      bars.rects.push_back(turn({start * mw, 0, (x - start) * mw, barHeight}));
    }
    p.items.insert(p.items.begin(), std::move(bars));
  }

  void BuildLine(const LineView& l, Placed& p) {
    LineItem item{0, 0, 0, 0, l.lineWidth, l.color, l.style};
    if (l.diagonal) {
      item.x2 = p.width;
      item.y2 = p.height;
    } else if (p.height <= p.width) {
      item.x2 = p.width;
    } else {
      item.y2 = p.height;
    }
    p.items.push_back(item);
  }

  void BuildShape(const ShapeView& s, Placed& p) {
    Rect box{0, 0, p.width, p.height};
    if (s.fill) p.items.push_back(FillItem{box, *s.fill, s.shape, s.curve});
    p.items.push_back(StrokeItem{box, s.shape, s.curve, s.lineWidth, s.color, s.style});
  }

  BandContent Build(Band& band) {
    BandContent content;
    for (auto& object : band.objects) {
      ReportObject& o = *object;
      try {
        if (!Visible(o)) continue;
        Placed p;
        p.obj = &o;
        p.left = o.left;
        p.width = o.width;
        if (band.type != BandType::Overlay && contentLeft_ > 0) {
          p.left = contentLeft_ + o.left * contentScale_;
          p.width = o.width * contentScale_;
        }
        p.top = p.designTop = o.top;
        p.height = p.designHeight = p.needed = o.height;
        if (o.Kind() == ObjectKind::Memo) {
          const auto& memo = static_cast<const MemoView&>(o);
          BuildMemo(memo, band.stretched, p);
          p.totalsText = fillTotalsLater_ && IsTotalPagesText(memo, band);
        }
        content.objects.push_back(std::move(p));
      } catch (const ReportError& e) {
        throw ReportError(o.name + ": " + e.what());
      }
    }
    Arrange(band, content);
    for (Placed& p : content.objects) {
      ReportObject& o = *p.obj;
      try {
        switch (o.Kind()) {
          case ObjectKind::Memo:
            PlaceMemoText(p);
            break;
          case ObjectKind::Picture:
            BuildPicture(static_cast<const PictureView&>(o), p);
            break;
          case ObjectKind::Barcode:
            BuildBarcode(static_cast<const BarcodeView&>(o), p);
            break;
          case ObjectKind::Line:
            BuildLine(static_cast<const LineView&>(o), p);
            break;
          case ObjectKind::Shape:
            BuildShape(static_cast<const ShapeView&>(o), p);
            break;
          case ObjectKind::Band:
            break;
        }
      } catch (const ReportError& e) {
        throw ReportError(o.name + ": " + e.what());
      }
    }
    return content;
  }

  // Grown memos push the objects under them down; the band grows to hold everything when it
  // stretches, and objects of maximum height reach its bottom.
  static void Arrange(const Band& band, BandContent& content) {
    content.height = band.height;
    if (!band.stretched) return;
    auto& objs = content.objects;
    std::vector<std::size_t> order(objs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return objs[a].designTop < objs[b].designTop;
    });
    std::vector<double> shift(objs.size(), 0);
    for (std::size_t oi = 0; oi < order.size(); ++oi) {
      Placed& p = objs[order[oi]];
      if (p.obj->shiftWhenAboveGrows) {
        for (std::size_t oj = 0; oj < oi; ++oj) {
          const Placed& q = objs[order[oj]];
          bool above = q.designTop + q.designHeight <= p.designTop + kEpsilon;
          bool overlap = q.left < p.left + p.width && p.left < q.left + q.width;
          if (above && overlap) {
            shift[order[oi]] = std::max(
                shift[order[oi]], shift[order[oj]] + std::max(0.0, q.needed - q.designHeight));
          }
        }
      }
      p.top = p.designTop + shift[order[oi]];
      p.height = p.needed;
    }
    for (const Placed& p : objs) content.height = std::max(content.height, p.top + p.height);
    for (Placed& p : objs) {
      if (p.obj->stretch == StretchMode::MaxHeight)
        p.height = std::max(p.height, content.height - p.top);
    }
  }

  const PrepareInputs& in_;
  int totalPages_;
  std::vector<PreparedPage> pages_;
  ReportPage* page_ = nullptr;
  Band *title_ = nullptr, *pageHeader_ = nullptr, *pageFooter_ = nullptr, *summary_ = nullptr;
  std::vector<Band*> overlays_;
  double contentLeft_ = 0, contentScale_ = 1;
  Flow* activeFlow_ = nullptr;
  bool flowStarted_ = false;
  bool titlePending_ = false;
  bool inPageStart_ = false;
  bool atTop_ = true;
  double printableHeight_ = 0;
  double curY_ = 0;
  int pageNo_ = 0;
  int line_ = 0;
  int variableDepth_ = 0;
  bool fillTotalsLater_ = false;
  std::map<const DataSet*, std::size_t> cursor_;
  std::vector<PendingTotal> pendingTotals_;
};

// What the before-print hook may change, kept so the second pass starts where the first did.
struct ObjectState {
  ReportObject* object;
  bool visible;
  PictureView::Content picture;
};

std::vector<ObjectState> SaveState(Template& t) {
  std::vector<ObjectState> states;
  auto save = [&](ReportObject& o) {
    PictureView::Content content;
    if (o.Kind() == ObjectKind::Picture) content = static_cast<PictureView&>(o).CallerContent();
    states.push_back({&o, o.visible, content});
  };
  for (auto& page : t.pages) {
    for (auto& band : page->bands) {
      save(*band);
      for (auto& o : band->objects) save(*o);
    }
  }
  return states;
}

void RestoreState(const std::vector<ObjectState>& states) {
  for (const auto& s : states) {
    s.object->visible = s.visible;
    if (s.object->Kind() == ObjectKind::Picture)
      static_cast<PictureView*>(s.object)->RestoreContent(s.picture);
  }
}

}  // namespace

int PrepareTemplate(const PrepareInputs& in, std::vector<PreparedPage>& out) {
  TotalPagesUse use = in.tmpl.totalPages;
  for (const auto& v : in.variables) {
    if (v.expression && v.expression->VariableNames().count("totalpages"))
      use = TotalPagesUse::Layout;
  }
  int total = use == TotalPagesUse::TextOnly ? -1 : 0;
  if (use == TotalPagesUse::Layout) {
    auto states = SaveState(in.tmpl);
    total = static_cast<int>(Preparer(in, 0).Run().size());
    RestoreState(states);
  }
  std::vector<PreparedPage> pages = Preparer(in, total).Run();
  int added = static_cast<int>(pages.size());
  for (auto& p : pages) out.push_back(std::move(p));
  return added;
}

}  // namespace orv::report
