/*
 * Turns the XML of a report template into a tree of pages, bands and views, or throws a
 * TemplateError that names the offending element. ReadTemplate parses the text and walks the
 * root's children; ReadPage, ReadBand and ReadView descend one level each, and every level reads
 * its attributes through Element, which checks and converts them. Band names become pointers once
 * a page is complete, and the use of the total page count is classified once the whole tree
 * stands. Scripts and unsupported classes are refused rather than skipped, so a template does not
 * load with parts silently lost.
 */
#include "platform/report/template_reader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/report/report_error.h"
#include "platform/report/text.h"

namespace orv::report {

namespace {

// 72 points over 96 pixels: a width of 96 pixels becomes 72 points.
constexpr double kPxToPt = 0.75;
constexpr double kMmToPt = 72.0 / 25.4;

// Marked noreturn so that functions with a result, such as Choice and Guard, can end in a refusal
// without a return statement.
[[noreturn]] void Refuse(const std::string& why) {
  throw TemplateError("template refused: " + why);
}

struct XmlDocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// libxml2 stores names as UTF-8 in unsigned char, hence the cast.
std::string NodeName(const xmlNode* node) {
  return reinterpret_cast<const char*>(node->name);
}

// The attributes of one element, looked up by exact name.
class Attributes {
 public:
  explicit Attributes(const xmlNode* node) {
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
      // libxml2 allocates this string, so it is copied into the map and then released with
      // xmlFree. An attribute without a value gives null and is stored as an empty text.
      xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
      values_[reinterpret_cast<const char*>(a->name)] = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
    }
  }
  // Null means the attribute is absent; a present but empty one gives a pointer to an empty text.
  // Callers that choose between several attribute names depend on the difference.
  const std::string* Find(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
  }
  // The default stands in for an absent attribute only. Number, Flag and Choice differ: they take
  // their default for an empty one as well.
  std::string Text(const std::string& name, const std::string& def = {}) const {
    const std::string* v = Find(name);
    return v ? *v : def;
  }
  const std::map<std::string, std::string>& All() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

// One element being read, for messages: "TfrxMemoView Memo1".
class Element {
 public:
  // Keeps the node's pointer but copies its attributes. The XML document must outlive the Element,
  // because Node() is used later to reach the children.
  Element(const xmlNode* node) : node_(node), attrs_(node) {
    cls_ = NodeName(node);
    name_ = attrs_.Text("Name");
  }
  const Attributes& Attrs() const { return attrs_; }
  const std::string& Class() const { return cls_; }
  const std::string& Name() const { return name_; }
  std::string Label() const { return name_.empty() ? cls_ : cls_ + " " + name_; }
  const xmlNode* Node() const { return node_; }

  // Reads a number written with a decimal comma or point: "12,5" gives 12.5. The result is in the
  // attribute's own unit; callers convert it to points.
  double Number(const std::string& attr, double def) const {
    const std::string* v = attrs_.Find(attr);
    if (!v || v->empty()) return def;
    std::string s = *v;
    for (char& c : s) c = (c == ',') ? '.' : c;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // The whole text must be consumed, so "12px" is refused, and so is "1.234,5", which turns into
    // "1.234.5" and stops at the second point. The finite test is needed because strtod also
    // accepts "inf" and "nan", and the limit of 1e7 keeps later casts to int in range.
    if (end != s.c_str() + s.size() || !std::isfinite(d) || std::fabs(d) > 1e7) {
      Refuse(Label() + ": attribute " + attr + " is not a number: \"" + *v + "\"");
    }
    return d;
  }
  bool Flag(const std::string& attr, bool def) const {
    const std::string* v = attrs_.Find(attr);
    if (!v || v->empty()) return def;
    if (EqualsNoCase(*v, "true")) return true;
    if (EqualsNoCase(*v, "false")) return false;
    Refuse(Label() + ": attribute " + attr + " is neither True nor False: \"" + *v + "\"");
  }
  // A value among named choices.
  template <class T>
  T Choice(const std::string& attr, T def,
           std::initializer_list<std::pair<const char*, T>> table) const {
    // The table's spellings are compared without case. A value outside the table is refused
    // instead of falling back to the default, so a misspelt setting does not go unnoticed.
    const std::string* v = attrs_.Find(attr);
    if (!v || v->empty()) return def;
    for (const auto& [text, value] : table) {
      if (EqualsNoCase(*v, text)) return value;
    }
    Refuse(Label() + ": " + attr + " \"" + *v + "\" is not supported");
  }

 private:
  const xmlNode* node_;
  Attributes attrs_;
  std::string cls_, name_;
};

struct NamedColor {
  const char* name;
  unsigned value;  // 0x00BBGGRR
};
// Red sits in the lowest byte, the reverse of the usual web order: clNavy is 0x800000, whose set
// byte is blue.
constexpr NamedColor kColors[] = {
    {"clBlack", 0x000000},   {"clMaroon", 0x000080},  {"clGreen", 0x008000},
    {"clOlive", 0x008080},   {"clNavy", 0x800000},    {"clPurple", 0x800080},
    {"clTeal", 0x808000},    {"clGray", 0x808080},    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},     {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},    {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},   {"clWindow", 0xFFFFFF},  {"clWindowText", 0x000000},
    {"clBtnFace", 0xF0F0F0},
};
// Both exceed 0xFFFFFF, so ReadColor has to compare them before its range test, which would
// otherwise turn them into a system colour. In a template they appear in decimal, as 536870911 and
// 536870912.
constexpr long kColorNone = 0x1FFFFFFF;
constexpr long kColorDefault = 0x20000000;

// Splits the value from the low byte up and scales each part to 0..1: 0x000080 gives r = 128 /
// 255, about 0.5, with g and b at 0.
Rgb FromBgr(unsigned v) {
  return {(v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0};
}

// A colour attribute; nullopt for clNone / clDefault.
std::optional<Rgb> ReadColor(const Element& e, const std::string& attr, std::optional<Rgb> def) {
  const std::string* v = e.Attrs().Find(attr);
  // An absent colour yields the caller's default, while an explicit "no colour" yields nullopt
  // even when a default was given. Callers that must have a colour add value_or.
  if (!v || v->empty()) return def;
  for (const auto& c : kColors) {
    if (EqualsNoCase(*v, c.name)) return FromBgr(c.value);
  }
  if (EqualsNoCase(*v, "clNone") || EqualsNoCase(*v, "clDefault")) return std::nullopt;
  char* end = nullptr;
  // Anything that is not a known name has to be a decimal number down to its last character.
  long n = std::strtol(v->c_str(), &end, 10);
  if (end != v->c_str() + v->size())
    Refuse(e.Label() + ": colour " + attr + " \"" + *v + "\" unknown");
  if (n == kColorNone || n == kColorDefault) return std::nullopt;
  // The low byte selects the system colour: -16777211 is 0xFF000005 as unsigned, its index is 5,
  // and the result is white.
  if (n < 0 || n > 0xFFFFFF) {
    // System colours: the window face is white, the button face light grey, the rest black.
    unsigned index = static_cast<unsigned>(n) & 0xFF;
    return FromBgr(index == 5 ? 0xFFFFFF : (index == 15 ? 0xF0F0F0 : 0));
  }
  return FromBgr(static_cast<unsigned>(n));
}

// A set attribute written as a number ("15") or as names ("ftLeft, ftTop" / "[fsBold]").
unsigned ReadSet(const Element& e, const std::string& attr,
                 std::initializer_list<std::pair<const char*, unsigned>> names) {
  const std::string* v = e.Attrs().Find(attr);
  if (!v || v->empty()) return 0;
  // The numeric form is tried first and taken as it stands, without checking its bits against the
  // names. A negative number falls through to the word loop and is refused there as an unknown
  // name.
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  if (end == v->c_str() + v->size() && n >= 0) return static_cast<unsigned>(n);
  unsigned bits = 0;
  std::string word;
  // Turns the collected word into its bit. An empty word is normal, since "ftLeft, ftTop" has two
  // separators in a row and "[fsBold]" begins with one.
  auto flush = [&] {
    if (word.empty()) return;
    bool known = false;
    for (const auto& [text, bit] : names) {
      if (EqualsNoCase(word, text)) {
        bits |= bit;
        known = true;
      }
    }
    if (!known) Refuse(e.Label() + ": " + attr + " value \"" + word + "\" unknown");
    word.clear();
  };
  for (char c : *v) {
    if (c == ',' || c == ' ' || c == '[' || c == ']') {
      flush();
    } else {
      word += c;
    }
  }
  // The last word may have no separator behind it, as ftTop in "ftLeft, ftTop", and would be lost
  // without this call.
  flush();
  return bits;
}

LineStyle ReadLineStyle(const Element& e, const std::string& attr) {
  return e.Choice<LineStyle>(attr, LineStyle::Solid,
                             {{"fsSolid", LineStyle::Solid},
                              {"fsDash", LineStyle::Dash},
                              {"fsDot", LineStyle::Dot},
                              {"fsDashDot", LineStyle::DashDot},
                              {"fsDashDotDot", LineStyle::DashDotDot}});
}

FontSpec ReadFont(const Element& e) {
  FontSpec f;
  f.family = e.Attrs().Text("Font.Name", "Arial");
  // Font.Size is in points and wins when present. Otherwise Font.Height is used, in pixels and
  // with its sign ignored: the default -13 gives 13 * 0.75 = 9.75 points.
  if (e.Attrs().Find("Font.Size")) {
    f.sizePt = e.Number("Font.Size", 10);
  } else {
    f.sizePt = std::fabs(e.Number("Font.Height", -13)) * kPxToPt;
  }
  if (f.sizePt <= 0 || f.sizePt > 500) Refuse(e.Label() + ": font size out of range");
  // The bits match the numeric form of the attribute, so "3" and "fsBold, fsItalic" mean the same.
  unsigned style = ReadSet(
      e, "Font.Style", {{"fsBold", 1}, {"fsItalic", 2}, {"fsUnderline", 4}, {"fsStrikeOut", 8}});
  f.bold = style & 1;
  f.italic = style & 2;
  f.underline = style & 4;
  f.strikeout = style & 8;
  // Text needs a colour, so clNone and clDefault end up as black here.
  f.color = ReadColor(e, "Font.Color", Rgb{}).value_or(Rgb{});
  return f;
}

FrameSpec ReadFrame(const Element& e) {
  FrameSpec f;
  // Bit order is left, right, top, bottom: "3" draws the two vertical sides and "15" the full
  // frame.
  unsigned sides =
      ReadSet(e, "Frame.Typ", {{"ftLeft", 1}, {"ftRight", 2}, {"ftTop", 4}, {"ftBottom", 8}});
  double width = e.Number("Frame.Width", 1) * kPxToPt;
  // A side that is switched off gets width 0, which is how FrameSpec marks a missing line. One
  // that is on takes its own width or else the common one, turned back into pixels because
  // Number's default is in the attribute's unit. With Frame.Width 2 and TopLine.Width 4, the top
  // line is 3 points wide and the others 1.5.
  auto side = [&](unsigned bit, const char* attr) {
    return (sides & bit)
               ? e.Number(std::string("Frame.") + attr + ".Width", width / kPxToPt) * kPxToPt
               : 0.0;
  };
  f.left = side(1, "LeftLine");
  f.right = side(2, "RightLine");
  f.top = side(4, "TopLine");
  f.bottom = side(8, "BottomLine");
  f.color = ReadColor(e, "Frame.Color", Rgb{}).value_or(Rgb{});
  f.style = ReadLineStyle(e, "Frame.Style");
  return f;
}

std::optional<Rgb> ReadFill(const Element& e) {
  // The presence of Fill.BackColor decides, not its value: clNone there means no fill, and Color
  // is not consulted.
  if (e.Attrs().Find("Fill.BackColor")) return ReadColor(e, "Fill.BackColor", std::nullopt);
  return ReadColor(e, "Color", std::nullopt);
}

// Runs a parse step and adds the element's label to its error. The TemplateError handler has to
// come first, since that class derives from ReportError and an error already labelled would
// otherwise be wrapped again.
template <class F>
auto Guard(const Element& e, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const TemplateError&) {
    throw;
  } catch (const ReportError& err) {
    Refuse(e.Label() + ": " + err.what());
  }
}

// Text attribute of a view, under the names the form has used.
std::string ViewText(const Element& e) {
  // The first attribute present wins, even when it is empty; the later names are then ignored.
  for (const char* attr : {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"}) {
    if (const std::string* v = e.Attrs().Find(attr)) return *v;
  }
  return {};
}

// The expression between brackets of an attribute ("[<A> = 'S']"); nullopt when it has none.
std::optional<Expression> Bracketed(const Element& e, const std::string& attr) {
  // Returns nullopt for a plain value such as "True" or "12", which tells the caller to read the
  // attribute as a flag or number instead.
  const std::string text = TrimText(e.Attrs().Text(attr));
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  return Guard(e, [&] { return Expression::Parse(text.substr(1, text.size() - 2)); });
}

// A flag written as True/False or as a condition between brackets.
void ReadCondition(const Element& e, const std::string& attr, bool def, bool& flag,
                   std::optional<Expression>& when) {
  // The bracketed form has to be tried first because Flag would refuse it. When a condition is
  // found, `flag` keeps the value its object was built with.
  when = Bracketed(e, attr);
  if (!when) flag = e.Flag(attr, def);
}

// Fills what bands and views share. Positions may be negative, sizes may not; all four are
// converted from pixels to points.
void ReadCommon(const Element& e, ReportObject& o) {
  o.name = e.Name();
  o.className = e.Class();
  o.left = e.Number("Left", 0) * kPxToPt;
  o.top = e.Number("Top", 0) * kPxToPt;
  o.width = e.Number("Width", 0) * kPxToPt;
  o.height = e.Number("Height", 0) * kPxToPt;
  if (o.width < 0 || o.height < 0) Refuse(e.Label() + ": negative size");
  ReadCondition(e, "Visible", true, o.visible, o.visibleWhen);
  o.stretch = e.Choice<StretchMode>("StretchMode", StretchMode::None,
                                    {{"smDontStretch", StretchMode::None},
                                     {"smActualHeight", StretchMode::ActualHeight},
                                     {"smMaxHeight", StretchMode::MaxHeight}});
  // smWhenOverlapped is accepted but handled like smAlways, as the model has a single yes or no
  // for shifting.
  o.shiftWhenAboveGrows = e.Choice<bool>(
      "ShiftMode", true, {{"smAlways", true}, {"smDontShift", false}, {"smWhenOverlapped", true}});
}

// Text that does not begin with a percent sign is taken to be a mask already and returned
// unchanged.
std::string DisplayMaskFromFormat(const Element& e, const std::string& format) {
  // "%2.2n" (grouped), "%.3f" (fixed) and "%d" map onto FormatFloat masks.
  if (format.empty() || format[0] != '%') return format;
  // The digits behind the point give the decimals and the last letter the kind. "%2.2n" has 2
  // places and kind n, giving ",0.00"; "%.3f" gives "0.000". For kind d the places are ignored, so
  // "%2.2d" gives "0".
  std::size_t dot = format.find('.');
  char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(format.back())));
  int places = 0;
  if (dot != std::string::npos) places = std::atoi(format.c_str() + dot + 1);
  if ((kind != 'n' && kind != 'f' && kind != 'd') || places < 0 || places > 10) {
    Refuse(e.Label() + ": display format \"" + format + "\" is not supported");
  }
  std::string mask = kind == 'n' ? ",0" : "0";
  if (places > 0 && kind != 'd') mask += "." + std::string(static_cast<std::size_t>(places), '0');
  return mask;
}

// Zero or a quarter turn is accepted; other angles are refused here, so the rest of the code can
// count on these four values.
int ReadRotation(const Element& e) {
  const int rotation = static_cast<int>(e.Number("Rotation", 0));
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
    Refuse(e.Label() + ": rotation " + std::to_string(rotation) + " is not supported");
  }
  return rotation;
}

std::unique_ptr<ReportObject> ReadMemo(const Element& e) {
  auto m = std::make_unique<MemoView>();
  ReadCommon(e, *m);
  const auto& a = e.Attrs();
  std::string delimiters = a.Text("ExpressionDelimiters", "[,]");
  // Exactly one character on each side of the comma: "[,]" passes '[' and ']' to the compiler,
  // while "<%,%>" has five characters and is refused.
  if (delimiters.size() != 3 || delimiters[1] != ',') {
    Refuse(e.Label() + ": expression delimiters \"" + delimiters + "\" are not supported");
  }
  m->text =
      Guard(e, [&] { return TextTemplate::Compile(ViewText(e), delimiters[0], delimiters[2]); });
  // DataSetName takes precedence and DataSet is read only when the former is absent. Pictures,
  // barcodes and bands follow the same order.
  m->dataSet = a.Text("DataSetName", a.Text("DataSet"));
  m->dataField = a.Text("DataField");
  m->font = ReadFont(e);
  m->hAlign = e.Choice<HAlign>("HAlign", HAlign::Left,
                               {{"haLeft", HAlign::Left},
                                {"haRight", HAlign::Right},
                                {"haCenter", HAlign::Center},
                                {"haBlock", HAlign::Block}});
  m->vAlign = e.Choice<VAlign>(
      "VAlign", VAlign::Top,
      {{"vaTop", VAlign::Top}, {"vaBottom", VAlign::Bottom}, {"vaCenter", VAlign::Center}});
  m->wordWrap = e.Flag("WordWrap", true);
  m->shrinkToFit = e.Flag("ShrinkToFit", true);
  m->minFontSizePt = e.Number("MinFontSize", 5);
  if (!(m->minFontSizePt > 0)) Refuse(e.Label() + ": MinFontSize must be positive");
  m->html = e.Flag("AllowHTMLTags", false);
  m->hideZeros = e.Flag("HideZeros", false);
  m->rotation = ReadRotation(e);
  // The defaults are pixels and equal the ones of MemoView after conversion: 2, 1 and 2 pixels
  // become 1.5, 0.75 and 1.5 points.
  m->gapX = e.Number("GapX", 2) * kPxToPt;
  m->gapY = e.Number("GapY", 1) * kPxToPt;
  m->lineSpacing = e.Number("LineSpacing", 2) * kPxToPt;
  m->frame = ReadFrame(e);
  m->fill = ReadFill(e);
  m->displayKind = e.Choice<DisplayKind>("DisplayFormat.Kind", DisplayKind::Text,
                                         {{"fkText", DisplayKind::Text},
                                          {"fkNumeric", DisplayKind::Numeric},
                                          {"fkDateTime", DisplayKind::DateTime}});
  m->displayFormat = DisplayMaskFromFormat(e, a.Text("DisplayFormat.FormatStr"));
  return m;
}

std::unique_ptr<ReportObject> ReadPicture(const Element& e) {
  auto p = std::make_unique<PictureView>();
  ReadCommon(e, *p);
  for (const auto& [attr, value] : e.Attrs().All()) {
    // rfind with position 0 tests for the prefix. Empty picture attributes pass, so a template
    // whose picture was left blank still loads.
    if (attr.rfind("Picture.", 0) == 0 && !value.empty()) {
      Refuse(e.Label() +
             ": embedded picture data is not supported (give it through data or the caller)");
    }
  }
  p->dataSet = e.Attrs().Text("DataSetName", e.Attrs().Text("DataSet"));
  p->dataField = e.Attrs().Text("DataField");
  p->stretched = e.Flag("Stretched", true);
  p->keepAspect = e.Flag("KeepAspectRatio", true);
  p->center = e.Flag("Center", false);
  p->frame = ReadFrame(e);
  return p;
}

// One reader serves both barcode classes. `twoDimensional` selects the accepted types and whether
// the text under the code is shown by default: yes for linear codes, no for QR.
std::unique_ptr<ReportObject> ReadBarcode(const Element& e, bool twoDimensional) {
  auto b = std::make_unique<BarcodeView>();
  ReadCommon(e, *b);
  if (twoDimensional) {
    b->type = e.Choice<BarcodeType>("BarType", BarcodeType::Qr, {{"bcCodeQR", BarcodeType::Qr}});
  } else {
    b->type = e.Choice<BarcodeType>(
        "BarType", BarcodeType::Code128,
        {{"bcCode128", BarcodeType::Code128}, {"bcCode128C", BarcodeType::Code128C}});
  }
  b->rotation = ReadRotation(e);
  // This attribute is an expression as a whole, without brackets, unlike the text read below it,
  // where expressions are embedded in [ ].
  const std::string expression = TrimText(e.Attrs().Text("Expression"));
  if (!expression.empty()) b->expression = Guard(e, [&] { return Expression::Parse(expression); });
  b->text = Guard(e, [&] { return TextTemplate::Compile(ViewText(e)); });
  b->dataSet = e.Attrs().Text("DataSetName", e.Attrs().Text("DataSet"));
  b->dataField = e.Attrs().Text("DataField");
  b->showText = e.Flag("ShowText", !twoDimensional);
  b->font = ReadFont(e);
  b->color = ReadColor(e, "Color", Rgb{}).value_or(Rgb{});
  // White bars would vanish on white paper, so white is read as black. The exact comparison works
  // because 255 / 255.0 is exactly 1.
  if (b->color == Rgb{1, 1, 1}) b->color = Rgb{};  // the form's white background default
  return b;
}

std::unique_ptr<ReportObject> ReadLine(const Element& e) {
  auto l = std::make_unique<LineView>();
  ReadCommon(e, *l);
  l->diagonal = e.Flag("Diagonal", false);
  // A line has no frame of its own; the Frame attributes describe the stroke itself. ReadShape
  // uses them the same way for the outline.
  l->lineWidth = e.Number("Frame.Width", 1) * kPxToPt;
  l->color = ReadColor(e, "Frame.Color", Rgb{}).value_or(Rgb{});
  l->style = ReadLineStyle(e, "Frame.Style");
  return l;
}

std::unique_ptr<ReportObject> ReadShape(const Element& e) {
  auto s = std::make_unique<ShapeView>();
  ReadCommon(e, *s);
  s->shape = e.Choice<ShapeKind>("Shape", ShapeKind::Rectangle,
                                 {{"skRectangle", ShapeKind::Rectangle},
                                  {"skRoundRectangle", ShapeKind::RoundRectangle},
                                  {"skEllipse", ShapeKind::Ellipse},
                                  {"skTriangle", ShapeKind::Triangle},
                                  {"skDiagonal1", ShapeKind::Diagonal1},
                                  {"skDiagonal2", ShapeKind::Diagonal2}});
  // One unit of Curve is two pixels of radius, so the default 2 becomes 2 * 0.75 * 2 = 3 points.
  s->curve = e.Number("Curve", 2) * kPxToPt * 2;
  s->lineWidth = e.Number("Frame.Width", 1) * kPxToPt;
  s->color = ReadColor(e, "Frame.Color", Rgb{}).value_or(Rgb{});
  s->style = ReadLineStyle(e, "Frame.Style");
  s->fill = ReadFill(e);
  return s;
}

// Classes known from the form that this engine does not offer, with the reason given.
struct Refusal {
  const char* cls;
  const char* what;
};
// These classes get a refusal that says what they are; a class missing from the table is reported
// as unknown. Either way the template is not loaded.
constexpr Refusal kRefusedClasses[] = {
    {"TfrxSubreport", "sub-report"},  {"TfrxRichView", "rich text"},
    {"TfrxChartView", "chart"},       {"TfrxDialogPage", "dialog page"},
    {"TfrxOLEView", "OLE object"},    {"TfrxCrossView", "cross-tab"},
    {"TfrxDBCrossView", "cross-tab"},
};

void RefuseIfScript(const Element& e) {
  for (const auto& [attr, value] : e.Attrs().All()) {
    // An event is "On" followed by a capital, as in OnBeforePrint; a name like "Online" does not
    // match. A blank handler calls nothing and is accepted. The length test comes first so that
    // the third character exists when it is examined.
    if (attr.size() > 2 && attr.compare(0, 2, "On") == 0 &&
        std::isupper(static_cast<unsigned char>(attr[2])) && !TrimText(value).empty()) {
      Refuse("script code: event " + attr + " of " + e.Label() + " calls \"" + value + "\"");
    }
  }
}

// `where` ends the message for an unknown class, so the same class can be reported for a band, a
// page or the report.
[[noreturn]] void RefuseClass(const Element& e, const char* where) {
  for (const auto& r : kRefusedClasses) {
    if (e.Class() == r.cls) Refuse(std::string(r.what) + " " + e.Label() + " is not supported");
  }
  Refuse("unknown object class " + e.Label() + " " + where);
}

std::vector<const xmlNode*> Children(const xmlNode* node) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = node->children; c != nullptr; c = c->next) {
    // Text and comment nodes are dropped; otherwise the line breaks between elements would be
    // taken for objects.
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  }
  return out;
}

std::unique_ptr<ReportObject> ReadView(const Element& e) {
  RefuseIfScript(e);
  using Reader = std::function<std::unique_ptr<ReportObject>(const Element&)>;
  // Maps the class name, matched by exact case, to its reader; built on the first call and then
  // reused. A new view class needs an entry here besides its reader.
  static const std::map<std::string, Reader> kViews = {
      {"TfrxMemoView", ReadMemo},
      {"TfrxPictureView", ReadPicture},
      {"TfrxBarCodeView", [](const Element& x) { return ReadBarcode(x, false); }},
      {"TfrxBarcode2DView", [](const Element& x) { return ReadBarcode(x, true); }},
      {"TfrxLineView", ReadLine},
      {"TfrxShapeView", ReadShape},
  };
  auto it = kViews.find(e.Class());
  if (it == kViews.end()) RefuseClass(e, "in a band");
  // Views are leaves of the tree, so a nested element is refused instead of being dropped without
  // notice.
  if (!Children(e.Node()).empty()) {
    Element inner(Children(e.Node()).front());
    Refuse("element " + inner.Label() + " inside " + e.Label() + " is not supported");
  }
  return it->second(e);
}

// A class outside this table is refused on a page, which also catches a view placed directly on a
// page without a band.
constexpr std::pair<const char*, BandType> kBands[] = {
    {"TfrxReportTitle", BandType::ReportTitle}, {"TfrxPageHeader", BandType::PageHeader},
    {"TfrxHeader", BandType::Header},           {"TfrxMasterData", BandType::MasterData},
    {"TfrxFooter", BandType::Footer},           {"TfrxChild", BandType::Child},
    {"TfrxPageFooter", BandType::PageFooter},   {"TfrxReportSummary", BandType::ReportSummary},
    {"TfrxOverlay", BandType::Overlay},
};

std::unique_ptr<Band> ReadBand(const Element& e) {
  RefuseIfScript(e);
  auto band = std::make_unique<Band>();
  bool known = false;
  for (const auto& [cls, type] : kBands) {
    if (e.Class() == cls) {
      band->type = type;
      known = true;
    }
  }
  if (!known) RefuseClass(e, "on a page");
  ReadCommon(e, *band);
  const auto& a = e.Attrs();
  // Only names are stored here. The band meant may come later in the page, so LinkChildren
  // resolves them after the last band has been read.
  band->childName = a.Text("Child");
  band->continuationName = a.Text("ContinuationBand");
  band->dataSetName = a.Text("DataSetName", a.Text("DataSet"));
  band->rowCount = static_cast<int>(e.Number("RowCount", 0));
  if (band->rowCount < 0 || band->rowCount > 100000) Refuse(e.Label() + ": RowCount out of range");
  band->stretched = e.Flag("Stretched", false);
  band->allowSplit = e.Flag("AllowSplit", false);
  band->startNewPage = e.Flag("StartNewPage", false);
  band->printOnFirstPage = e.Flag("PrintOnFirstPage", true);
  band->printOnLastPage = e.Flag("PrintOnLastPage", true);
  band->reprintOnNewPage = e.Flag("ReprintOnNewPage", false);
  band->printAtBottom = e.Flag("PrintAtBottom", false);
  ReadCondition(e, "GrowOnPage", true, band->growOnPage, band->growOnPageWhen);
  // Without a data set the row count is the only thing that says how often the band prints, so one
  // of the two is required.
  if (band->type == BandType::MasterData && band->dataSetName.empty() && band->rowCount == 0) {
    Refuse(e.Label() + ": master data band without data set or row count");
  }
  // Children are read as views, so a band nested in another band is refused as an unknown class.
  for (const xmlNode* child : Children(e.Node())) {
    band->objects.push_back(ReadView(Element(child)));
  }
  return band;
}

// Sets plain pointers to bands the page owns through unique_ptr. They survive a move of the
// vector's elements, but not the removal of a band.
void LinkChildren(ReportPage& page) {
  for (auto& band : page.bands) {
    if (band->childName.empty()) continue;
    // The search runs to the end, so among child bands of the same name the last one is linked.
    for (auto& other : page.bands) {
      if (EqualsNoCase(other->name, band->childName) && other->type == BandType::Child) {
        band->child = other.get();
      }
    }
    if (band->child == nullptr) {
      Refuse("band " + band->name + " names child band \"" + band->childName +
             "\" that is not a TfrxChild of its page");
    }
  }
  // A separate pass, because the test below reads other->child, which is final only after the
  // first loop. A continuation must have neither a child nor a continuation of its own, which also
  // keeps a band from continuing itself.
  for (auto& band : page.bands) {
    if (band->continuationName.empty()) continue;
    for (auto& other : page.bands) {
      if (EqualsNoCase(other->name, band->continuationName) && other->type == BandType::Child &&
          other->child == nullptr && other->continuationName.empty()) {
        band->continuation = other.get();
      }
    }
    if (band->continuation == nullptr) {
      Refuse("band " + band->name + " names continuation band \"" + band->continuationName +
             "\" that is not a TfrxChild of its page without children");
    }
  }
  // A chain of children must end.
  for (auto& band : page.bands) {
    std::size_t steps = 0;
    for (Band* b = band->child; b != nullptr; b = b->child) {
      // A chain without repetition cannot have more links than the page has bands. Two bands that
      // name each other reach step 3 on a page of two and are refused; a band naming itself is
      // caught too. Code that follows `child` to its end relies on this.
      if (++steps > page.bands.size()) Refuse("child bands of " + band->name + " form a loop");
    }
  }
}

std::unique_ptr<ReportPage> ReadPage(const Element& e) {
  RefuseIfScript(e);
  auto page = std::make_unique<ReportPage>();
  page->name = e.Name();
  page->paperWidthMm = e.Number("PaperWidth", 210);
  page->paperHeightMm = e.Number("PaperHeight", 297);
  page->leftMarginMm = e.Number("LeftMargin", 10);
  page->rightMarginMm = e.Number("RightMargin", 10);
  page->topMarginMm = e.Number("TopMargin", 10);
  page->bottomMarginMm = e.Number("BottomMargin", 10);
  page->landscape =
      e.Choice<bool>("Orientation", false, {{"poPortrait", false}, {"poLandscape", true}});
  page->endlessHeight = e.Flag("EndlessHeight", false);
  // Tried before the plain number, which would refuse the brackets. The expression is only parsed
  // here, and its result is still in pixels, while the plain number is converted at once.
  page->contentLeftWhen = Bracketed(e, "ContentLeft");
  if (!page->contentLeftWhen) page->contentLeft = e.Number("ContentLeft", 0) * kPxToPt;
  // Swaps only when the sizes are still in portrait order: 210 x 297 becomes 297 x 210, and a
  // landscape page already given as 297 x 210 stays. The margins keep their sides.
  if (page->landscape && page->paperWidthMm < page->paperHeightMm) {
    std::swap(page->paperWidthMm, page->paperHeightMm);
  }
  if (page->paperWidthMm < 10 || page->paperHeightMm < 10 || page->paperWidthMm > 5000 ||
      page->paperHeightMm > 5000) {
    Refuse(e.Label() + ": paper size out of range");
  }
  // Checked after the swap, so that left and right margins are set against the final width. With
  // the defaults 210 - 10 - 10 leaves 190 mm.
  if (page->paperWidthMm - page->leftMarginMm - page->rightMarginMm <= 0 ||
      page->paperHeightMm - page->topMarginMm - page->bottomMarginMm <= 0) {
    Refuse(e.Label() + ": margins leave no room on the paper");
  }
  for (const xmlNode* child : Children(e.Node())) {
    page->bands.push_back(ReadBand(Element(child)));
  }
  // Runs once all bands exist; until then their child and continuation pointers are null.
  LinkChildren(*page);
  return page;
}

// Whitespace is removed before comparing, so the bare frame "begin", line break, "end." counts as
// empty in any layout or case. Other text, even a lone comment, counts as a script.
bool IsEmptyScript(const std::string& script) {
  std::string compact;
  for (char c : script) {
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  return compact.empty() || EqualsNoCase(compact, "beginend.");
}

// Finds the strongest use of the total page count in the template. It is Layout as soon as the
// number can affect a condition, a position, a barcode or a variable, and TextOnly when it merely
// appears in texts that cannot change the layout.
TotalPagesUse ClassifyTotalPages(const Template& t) {
  constexpr const char* kName = "totalpages";
  TotalPagesUse use = TotalPagesUse::None;
  // Only raises the result and leaves it alone otherwise, so one Layout use anywhere decides the
  // outcome whatever the order of the checks.
  auto layout = [&](bool uses) {
    if (uses) use = TotalPagesUse::Layout;
  };
  // A variable counts as Layout even if nothing reads it, since its readers are not traced.
  for (const auto& [name, expr] : t.variables) layout(expr.VariableNames().count(kName) > 0);
  for (const auto& page : t.pages) {
    layout(page->contentLeftWhen && page->contentLeftWhen->VariableNames().count(kName));
    for (const auto& band : page->bands) {
      layout(band->visibleWhen && band->visibleWhen->VariableNames().count(kName));
      layout(band->growOnPageWhen && band->growOnPageWhen->VariableNames().count(kName));
      for (const auto& o : band->objects) {
        layout(o->visibleWhen && o->visibleWhen->VariableNames().count(kName));
        if (o->Kind() == ObjectKind::Memo) {
          const auto& m = static_cast<const MemoView&>(*o);
          if (!m.text.UsesVariable(kName)) continue;
          if (IsTotalPagesText(m, *band)) {
            // Guarded so that a harmless text found later does not lower an earlier Layout.
            if (use == TotalPagesUse::None) use = TotalPagesUse::TextOnly;
          } else {
            use = TotalPagesUse::Layout;
          }
        } else if (o->Kind() == ObjectKind::Barcode) {
          const auto& b = static_cast<const BarcodeView&>(*o);
          // The code's content depends on the number here, and a barcode is not treated as
          // replaceable text.
          layout(b.text.UsesVariable(kName) ||
                 (b.expression && b.expression->VariableNames().count(kName)));
        }
      }
    }
  }
  return use;
}

}  // namespace

// True when the number can be filled in without moving anything: the memo's height does not follow
// its text and the band cannot split. A memo with StretchMode None in a stretched band qualifies;
// with ActualHeight there it does not, because a longer number could add a line.
bool IsTotalPagesText(const MemoView& memo, const Band& band) {
  return memo.text.UsesVariable("totalpages") &&
         (!band.stretched || memo.stretch == StretchMode::None) && !band.allowSplit;
}

std::unique_ptr<Template> ReadTemplate(std::string_view xml) {
  // Repeats the limit for text that did not come through a file, and does so before the size is
  // cast to the int libxml2 takes.
  if (xml.size() > kMaxTemplateBytes) {
    throw TemplateError("template refused: larger than " + std::to_string(kMaxTemplateBytes) +
                        " bytes");
  }
  // The unique_ptr frees the document on each way out, including refusals thrown deep in the
  // readers. The resulting tree holds copies, so it does not depend on the document.
  // XML_PARSE_NONET forbids network access, and the other two flags stop libxml2 from printing its
  // messages, which are fetched below instead.
  std::unique_ptr<xmlDoc, XmlDocDeleter> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "template.fr3", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) {
    const xmlError* err = xmlGetLastError();
    // The message can be missing, and libxml2 ends it with a line break, hence the fallback and
    // the trimming.
    std::string why = err && err->message ? TrimText(err->message) : "not well-formed";
    throw TemplateError("template is not readable XML: " + why);
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || NodeName(root) != "TfrxReport") {
    throw TemplateError("template refused: the root element is not TfrxReport");
  }
  auto result = std::make_unique<Template>();
  Element rootElement(root);
  RefuseIfScript(rootElement);
  // The script may be stored in either attribute or in a child element, which the loop below
  // checks.
  for (const char* attr : {"ScriptText.Text", "ScriptText"}) {
    if (!IsEmptyScript(rootElement.Attrs().Text(attr)))
      Refuse("script code in the report (" + std::string(attr) + ")");
  }
  for (const xmlNode* child : Children(root)) {
    Element e(child);
    // The list of data sets in the template is ignored; the caller binds them to the report.
    if (e.Class() == "Datasets") continue;
    if (e.Class() == "Variables") {
      for (const xmlNode* item : Children(child)) {
        Element v(item);
        std::string name = v.Attrs().Text("Name");
        // Entries without a name or with a leading blank do not become variables.
        if (name.empty() || name[0] == ' ') continue;
        std::string value = v.Attrs().Text("Value");
        // A blank value is parsed as the literal '', so the variable still exists and yields an
        // empty text. Guard labels a parse error with the variable's element.
        result->variables.emplace_back(
            name,
            Guard(v, [&] { return Expression::Parse(TrimText(value).empty() ? "''" : value); }));
      }
    } else if (e.Class() == "TfrxDataPage") {
      auto inner = Children(child);
      // An empty data page is harmless and accepted; a component on it would need a database
      // connection that the engine does not make.
      if (!inner.empty())
        Refuse("database component " + Element(inner.front()).Label() + " is not supported");
    } else if (e.Class() == "TfrxReportPage") {
      result->pages.push_back(ReadPage(e));
    } else if (e.Class() == "ScriptText") {
      // libxml2 allocates the content, so it is copied before being freed; null is read as an
      // empty script.
      xmlChar* content = xmlNodeGetContent(child);
      std::string script = content ? reinterpret_cast<const char*>(content) : "";
      xmlFree(content);
      if (!IsEmptyScript(script)) Refuse("script code in the report (ScriptText)");
    } else {
      // Whatever is not handled above ends here, including bands or views placed outside a page.
      RefuseClass(e, "in the report");
    }
  }
  if (result->pages.empty()) Refuse("no TfrxReportPage");
  // Comes last because it walks the finished pages and variables.
  result->totalPages = ClassifyTotalPages(*result);
  return result;
}

}  // namespace orv::report
