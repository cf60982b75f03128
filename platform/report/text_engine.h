#pragma once

// Text measurement and layout through pango over cairo, in points. One engine per report: it owns
// its font map, so reports on different threads share nothing. Layouts are never changed once
// made, so a text laid out again the same way gets the layout made before (labels and repeated
// values of a report are shaped once).

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/report/html_text.h"
#include "platform/report/report_objects.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;

namespace orv::report {

struct MeasuredText {
  std::shared_ptr<PangoLayout> layout;
  double width = 0, height = 0;
  double lineLeft = 0, lineRight = 0;  // horizontal extent of the lines from the layout's origin
  std::vector<double> lineBottoms;     // bottom of each line from the layout's top
};

class TextEngine {
 public:
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // `wrapWidth` <= 0 lays the text out without wrapping.
  MeasuredText Layout(const StyledText& text, const FontSpec& font, double wrapWidth, HAlign align,
                      double lineSpacing);

  // Texts up to this length are kept for reuse in two generations of at most kMaxCachedLayouts:
  // when the current one is full it becomes the old one, whose layouts live on only when laid out
  // again. Labels and repeated values stay; a value of one document (its key, number, dates) goes.
  static constexpr std::size_t kMaxCachedTextBytes = 512;
  static constexpr std::size_t kMaxCachedLayouts = 512;
  std::size_t CachedLayouts() const { return cache_.size() + previous_.size(); }

 private:
  PangoFontDescription* Font(const FontSpec& font);
  MeasuredText MakeLayout(const StyledText& text, const FontSpec& font, double wrapWidth,
                          HAlign align, double lineSpacing);

  PangoFontMap* fontMap_;
  PangoContext* context_;
  std::map<std::string, PangoFontDescription*> fonts_;
  std::unordered_map<std::string, MeasuredText> cache_;
  std::unordered_map<std::string, MeasuredText> previous_;
};

}  // namespace orv::report
