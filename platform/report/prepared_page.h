#pragma once

// A prepared page: what the preparation placed, in points from the page's printable origin (the
// top-left corner inside the margins). Changing the margins afterwards moves the content with the
// origin, the paper size stays.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/report/report_objects.h"

typedef struct _PangoLayout PangoLayout;

namespace orv::report {

class Image;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

struct FillItem {
  Rect rect;
  Rgb color;
  ShapeKind shape = ShapeKind::Rectangle;
  double curve = 0;
};

struct StrokeItem {  // outline of a shape
  Rect rect;
  ShapeKind shape = ShapeKind::Rectangle;
  double curve = 0, width = 0;
  Rgb color;
  LineStyle style = LineStyle::Solid;
};

struct FrameItem {
  Rect rect;
  FrameSpec frame;
};

struct LineItem {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0;
  Rgb color;
  LineStyle style = LineStyle::Solid;
};

struct TextItem {
  Rect box;                             // the text's box
  double x = 0, y = 0;                  // origin of the layout in the box (turned with it)
  int rotation = 0;                     // degrees counter-clockwise, about the box's centre
  Rect clip;                            // the visible part, in page coordinates
  Rect extent;                          // the lines' logical rectangle from the layout's origin
  std::shared_ptr<PangoLayout> layout;  // shared with the measurement
  Rgb color;
};

// The plain text a text item shows (all its lines).
std::string TextOf(const TextItem& item);

struct ImageItem {
  Rect clip;
  Rect dest;
  std::shared_ptr<const Image> image;
};

struct ModulesItem {  // barcode bars and QR squares
  std::vector<Rect> rects;
  Rgb color;
};

// Visitor of page items made of one lambda per kind.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

using PageItem =
    std::variant<FillItem, StrokeItem, FrameItem, LineItem, TextItem, ImageItem, ModulesItem>;

struct Margins {
  double left = 0, top = 0, right = 0, bottom = 0;  // millimetres
};

struct PreparedPage {
  double widthMm = 210, heightMm = 297;
  Margins margins;
  std::vector<PageItem> items;
};

}  // namespace orv::report
