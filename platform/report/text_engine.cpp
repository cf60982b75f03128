/*
 * Lays out styled text with Pango and measures it in points, so that the same layout object serves
 * both for measuring and for later use. Layout looks the request up by a key built from its inputs
 * and calls MakeLayout only on a miss; MakeLayout takes its font description from Font, which
 * keeps one per family, size and style. The caches are changed by these calls without any locking.
 * TextOf reads the text back from a finished layout.
 */
#include "platform/report/text_engine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/report/prepared_page.h"
#include "platform/report/report_error.h"
#include "platform/report/text.h"

namespace orv::report {

namespace {

// Pango counts in 1/1024 of a unit, so 10.5 pt becomes 10752. Rounding to the nearest unit keeps
// small floating-point differences from giving different widths or cache keys.
int ToPango(double pt) {
  return static_cast<int>(std::lround(pt * PANGO_SCALE));
}
double FromPango(int units) {
  return static_cast<double>(units) / PANGO_SCALE;
}

// The range is in bytes with the end excluded. The list takes ownership of the attribute, so
// callers must not free it.
void Insert(PangoAttrList* list, PangoAttribute* attr, std::size_t start, std::size_t end) {
  attr->start_index = static_cast<guint>(start);
  attr->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, attr);
}

}  // namespace

TextEngine::TextEngine() {
  fontMap_ = pango_cairo_font_map_new();
  if (fontMap_ == nullptr) throw ReportError("font map not created");
  context_ = pango_font_map_create_context(fontMap_);
  // Points as units, and no hinting: what is measured here is what the PDF shows.
  pango_cairo_context_set_resolution(context_, 72.0);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
  // With rounding on, advances would snap to whole units, here whole points, and the error would
  // add up along a line.
  pango_context_set_round_glyph_positions(context_, FALSE);
}

TextEngine::~TextEngine() {
  // Layouts a caller still holds keep their own reference to the context, so they outlive the
  // engine.
  cache_.clear();
  previous_.clear();
  for (auto& [key, desc] : fonts_) pango_font_description_free(desc);
  g_object_unref(context_);
  g_object_unref(fontMap_);
}

PangoFontDescription* TextEngine::Font(const FontSpec& font) {
  std::string key = font.family + '\x1F' + std::to_string(font.sizePt) + (font.bold ? "b" : "") +
                    (font.italic ? "i" : "");
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family.c_str());
  pango_font_description_set_size(desc, ToPango(font.sizePt));
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // The map owns the description until the destructor frees it; callers only borrow the pointer.
  fonts_[key] = desc;
  return desc;
}

// Results are copies that share one PangoLayout with the cache, so a caller that changed the
// layout would change it for later hits too.
MeasuredText TextEngine::Layout(const StyledText& text, const FontSpec& font, double wrapWidth,
                                HAlign align, double lineSpacing) {
  if (text.text.size() > kMaxCachedTextBytes) {
    return MakeLayout(text, font, wrapWidth, align, lineSpacing);
  }
  // Everything the layout depends on, then the text.
  std::string key =
      font.family + '\x1F' + std::to_string(font.sizePt) + (font.bold ? 'b' : '-') +
      (font.italic ? 'i' : '-') + (font.underline ? 'u' : '-') + (font.strikeout ? 's' : '-') +
      std::to_string(ToPango(std::max(wrapWidth, 0.0))) + '\x1F' +
      std::to_string(static_cast<int>(align)) + '\x1F' + std::to_string(ToPango(lineSpacing));
  for (const auto& run : text.runs) {
    key += '\x1F' + std::to_string(run.start) + ',' + std::to_string(run.end) +
           (run.bold ? 'b' : '-') + (run.italic ? 'i' : '-') + (run.underline ? 'u' : '-');
  }
  key += '\x1E';
  key += text.text;
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  // An entry found in the older generation is taken out before the swap below, which would
  // otherwise discard it, and is put back into the current one.
  auto kept = previous_.extract(key);
  MeasuredText m =
      kept ? std::move(kept.mapped()) : MakeLayout(text, font, wrapWidth, align, lineSpacing);
  // A full cache becomes the previous generation and the one before it is dropped. Layouts used
  // since the last swap survive, and at most twice kMaxCachedLayouts are held.
  if (cache_.size() >= kMaxCachedLayouts) previous_ = std::exchange(cache_, {});
  cache_.emplace(std::move(key), m);
  return m;
}

MeasuredText TextEngine::MakeLayout(const StyledText& text, const FontSpec& font, double wrapWidth,
                                    HAlign align, double lineSpacing) {
  std::shared_ptr<PangoLayout> layout(pango_layout_new(context_), g_object_unref);
  pango_layout_set_font_description(layout.get(), Font(font));
  // Without a width Pango breaks lines only at line breaks in the text. With one it breaks between
  // words, and inside a word only when the word alone does not fit.
  if (wrapWidth > 0) {
    pango_layout_set_width(layout.get(), ToPango(wrapWidth));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_alignment(layout.get(), align == HAlign::Right    ? PANGO_ALIGN_RIGHT
                                           : align == HAlign::Center ? PANGO_ALIGN_CENTER
                                                                     : PANGO_ALIGN_LEFT);
  // Block text is left-aligned with its lines stretched to the width.
  pango_layout_set_justify(layout.get(), align == HAlign::Block);
  pango_layout_set_spacing(layout.get(), ToPango(lineSpacing));
  pango_layout_set_text(layout.get(), text.text.data(), static_cast<int>(text.text.size()));

  {
    PangoAttrList* attrs = pango_attr_list_new();
    // Plain advances, as the templates were drawn with: no kerning and no ligatures.
    Insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0"), 0, text.text.size());
    if (font.underline)
      Insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), 0, text.text.size());
    if (font.strikeout) Insert(attrs, pango_attr_strikethrough_new(TRUE), 0, text.text.size());
    // A number wraps whole or not at all: a number wider than the line overflows it, and the
    // layout is then wider than the wrap width.
    if (wrapWidth > 0) {
      // NumberRuns gives byte ranges, which is what Pango expects: "Total 1.234,50" protects bytes
      // 6 to 14.
      for (const auto& [start, end] : NumberRuns(text.text)) {
        Insert(attrs, pango_attr_allow_breaks_new(FALSE), start, end);
      }
    }
    // Runs only add styles: a run without bold inside a bold font stays bold.
    for (const auto& run : text.runs) {
      if (run.bold) Insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD), run.start, run.end);
      if (run.italic) Insert(attrs, pango_attr_style_new(PANGO_STYLE_ITALIC), run.start, run.end);
      if (run.underline)
        Insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run.start, run.end);
    }
    pango_layout_set_attributes(layout.get(), attrs);
    // The layout holds its own reference to the list, so this one is released.
    pango_attr_list_unref(attrs);
  }

  MeasuredText m;
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  m.width = FromPango(logical.width);
  m.height = FromPango(logical.height);
  // The left edge moves with the alignment: text 40 pt wide, right-aligned in 100 pt, gives 60 and
  // 100.
  m.lineLeft = FromPango(logical.x);
  m.lineRight = FromPango(logical.x + logical.width);
  // A single line, which is also what empty text gives, ends at the layout's height, so no
  // iterator is needed.
  if (pango_layout_get_line_count(layout.get()) == 1) {
    m.lineBottoms.push_back(m.height);
    m.layout = std::move(layout);
    return m;
  }
  PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
  // The iterator starts on the first line, so it is read before moving on. Bottoms are measured
  // from the top of the layout: two 12 pt lines with 2 pt spacing give 12 and 26.
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    m.lineBottoms.push_back(FromPango(logical.y + logical.height));
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  m.layout = std::move(layout);
  return m;
}

}  // namespace orv::report

namespace orv::report {

// The text belongs to the layout and is copied here; an item without a layout gives an empty
// string.
std::string TextOf(const TextItem& item) {
  return item.layout ? pango_layout_get_text(item.layout.get()) : "";
}

}  // namespace orv::report
