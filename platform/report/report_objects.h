#pragma once

// The objects of a loaded template: pages, bands and the views inside bands. Geometry is in
// points (1/72 inch); the template's pixel (1/96 inch) and millimetre values are converted when
// it is read. Callers reach objects by name (Report::FindObject) to show or hide them, or to give
// a picture its content, for instance from the before-print hook.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/expression.h"

namespace orv::report {

struct Rgb {
  double r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot };

struct FrameSpec {
  double left = 0, top = 0, right = 0, bottom = 0;  // line widths; 0 = no line on that side
  Rgb color;
  LineStyle style = LineStyle::Solid;
  bool Any() const { return left > 0 || top > 0 || right > 0 || bottom > 0; }
};

struct FontSpec {
  std::string family = "Arial";
  double sizePt = 10;
  bool bold = false, italic = false, underline = false, strikeout = false;
  Rgb color;
};

enum class ObjectKind { Band, Memo, Picture, Barcode, Line, Shape };
enum class StretchMode { None, ActualHeight, MaxHeight };

class ReportObject {
 public:
  virtual ~ReportObject() = default;
  ReportObject(const ReportObject&) = delete;
  ReportObject& operator=(const ReportObject&) = delete;

  ObjectKind Kind() const { return kind_; }
  const std::string& Name() const { return name; }
  // The template's class name ("TfrxMemoView", "TfrxMasterData", ...).
  const std::string& ClassName() const { return className; }
  bool Visible() const { return visible; }
  void SetVisible(bool v) { visible = v; }

  std::string name;
  std::string className;
  bool visible = true;
  std::optional<Expression> visibleWhen;  // printed only when it yields true
  double left = 0, top = 0, width = 0, height = 0;
  StretchMode stretch = StretchMode::None;
  bool shiftWhenAboveGrows = true;

 protected:
  explicit ReportObject(ObjectKind kind) : kind_(kind) {}

 private:
  ObjectKind kind_;
};

enum class HAlign { Left, Right, Center, Block };
enum class VAlign { Top, Bottom, Center };
enum class DisplayKind { Text, Numeric, DateTime };

class MemoView final : public ReportObject {
 public:
  MemoView() : ReportObject(ObjectKind::Memo) {}
  TextTemplate text;
  std::string dataSet, dataField;  // a bound field stands in for an empty text
  FontSpec font;
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wordWrap = true;
  // A text too wide for one line shrinks down to `minFontSizePt`, then wraps; with `shrinkToFit`
  // off a text (never a number) wraps at once. A number never breaks: too wide for a line, it
  // shrinks below the floor. Lines too many for a cell that cannot grow shrink.
  bool shrinkToFit = true;
  double minFontSizePt = 5;
  bool html = false;
  bool hideZeros = false;
  int rotation = 0;  // 0, 90, 180 or 270 degrees counter-clockwise
  double gapX = 1.5, gapY = 0.75, lineSpacing = 1.5;
  FrameSpec frame;
  std::optional<Rgb> fill;
  DisplayKind displayKind = DisplayKind::Text;
  std::string displayFormat;  // FormatFloat or FormatDateTime mask
};

// A picture: bytes from a data field or handed in by the caller (JPEG or PNG), or a QR code.
class PictureView final : public ReportObject {
 public:
  PictureView() : ReportObject(ObjectKind::Picture) {}
  // The caller's content replaces the data field's until cleared.
  void SetPicture(std::string bytes);
  // Drawn as vector squares: QR code of the UTF-8 text at level L, quiet zone of one module.
  void SetQrCode(std::string text);
  void ClearPicture();

  struct Content {
    bool isQr = false;
    std::shared_ptr<const std::string> data;  // picture bytes or QR text
  };
  const Content& CallerContent() const { return content_; }
  void RestoreContent(Content c) { content_ = std::move(c); }

  std::string dataSet, dataField;
  bool stretched = true, keepAspect = true, center = false;
  FrameSpec frame;

 private:
  Content content_;
};

enum class BarcodeType { Code128, Code128C, Qr };

class BarcodeView final : public ReportObject {
 public:
  BarcodeView() : ReportObject(ObjectKind::Barcode) {}
  BarcodeType type = BarcodeType::Code128C;
  std::optional<Expression> expression;  // content; else `text` with [ ] expressions
  TextTemplate text;
  std::string dataSet, dataField;
  bool showText = false;
  int rotation = 0;  // 0, 90, 180 or 270 degrees counter-clockwise
  FontSpec font;
  Rgb color;
};

class LineView final : public ReportObject {
 public:
  LineView() : ReportObject(ObjectKind::Line) {}
  bool diagonal = false;
  double lineWidth = 0.75;
  Rgb color;
  LineStyle style = LineStyle::Solid;
};

enum class ShapeKind { Rectangle, RoundRectangle, Ellipse, Triangle, Diagonal1, Diagonal2 };

class ShapeView final : public ReportObject {
 public:
  ShapeView() : ReportObject(ObjectKind::Shape) {}
  ShapeKind shape = ShapeKind::Rectangle;
  double curve = 0;  // corner radius of a round rectangle
  double lineWidth = 0.75;
  Rgb color;
  LineStyle style = LineStyle::Solid;
  std::optional<Rgb> fill;
};

enum class BandType {
  ReportTitle,
  PageHeader,
  Header,
  MasterData,
  Footer,
  Child,
  PageFooter,
  ReportSummary,
  Overlay
};

class Band final : public ReportObject {
 public:
  Band() : ReportObject(ObjectKind::Band) {}
  BandType type = BandType::Child;
  std::vector<std::unique_ptr<ReportObject>> objects;
  std::string childName;
  Band* child = nullptr;
  // Printed above the rest of this band each time it continues on a new page.
  std::string continuationName;
  Band* continuation = nullptr;
  std::string dataSetName;  // master data
  int rowCount = 0;         // master data without data set
  bool stretched = false;
  bool allowSplit = false;
  bool startNewPage = false;
  bool printOnFirstPage = true, printOnLastPage = true;
  bool reprintOnNewPage = false;
  bool printAtBottom = false;  // report summary (and its children): at the foot of the page
  // A stretched band that splits takes the room left on the page where it starts; one that does
  // not grow there keeps its design height on that page and goes on over the next ones.
  bool growOnPage = true;
  std::optional<Expression> growOnPageWhen;
};

struct ReportPage {
  std::string name;
  double paperWidthMm = 210, paperHeightMm = 297;
  double leftMarginMm = 10, rightMarginMm = 10, topMarginMm = 10, bottomMarginMm = 10;
  bool landscape = false;
  bool endlessHeight = false;  // one page as long as its content (receipt rolls)
  // Room kept free at the left of the printable width (points; an expression gives template
  // pixels), read when the preparation starts the page design: the bands but the overlays are
  // laid out right of it, their positions and widths narrowed to the rest of the width. An
  // overlay may print there.
  double contentLeft = 0;
  std::optional<Expression> contentLeftWhen;
  std::vector<std::unique_ptr<Band>> bands;
};

}  // namespace orv::report
