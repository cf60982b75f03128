/*
 * Feeds small XML templates, built as strings, to ReadTemplate and checks either the refusal or
 * the object tree that comes back. InBand() wraps views in a data band and Page() wraps bands in a
 * page and root, so a case spells out only the part it is about. Refusals go through RefusalOf(),
 * which turns the exception into text that is searched for the expected words. Accepted templates
 * are checked field by field, including units converted to points and names resolved to pointers.
 */
#include "platform/report/template_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/report/report_error.h"

namespace orv::report {
namespace {

// A template of one page with `bands` inside its page and `extra` beside the page.
std::string Page(const std::string& bands, const std::string& rootAttributes = {},
                 const std::string& extra = {}) {
  // `extra` comes before the page, directly under the root, where variables, script elements and
  // dialog or data pages belong.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport " + rootAttributes + ">" + extra +
         "<TfrxReportPage Name=\"Page1\">" + bands + "</TfrxReportPage></TfrxReport>";
}

std::string InBand(const std::string& views) {
  // The band names a data set because a master band without one is refused, which would hide the
  // refusal a case is meant to provoke.
  return "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"100\" DataSetName=\"Itens\">" +
         views + "</TfrxMasterData>";
}

std::string RefusalOf(const std::string& xml) {
  // Only TemplateError counts as a refusal; any other exception escapes and fails the test.
  // "(accepted)" contains none of the expected words, so a template that is wrongly accepted fails
  // its checks and shows why.
  try {
    ReadTemplate(xml);
  } catch (const TemplateError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(TemplateReader, RefusesWhatItDoesNotOfferNamingIt) {
  struct Case {
    const char* what;
    std::string xml;
    // Each of these must occur in the message, in any order: usually the reason, the offending
    // value and the name of the object, so that the user can find it in the template.
    std::vector<std::string> named;
  };
  // Line breaks in attributes are written as &#13;&#10; because an XML parser turns literal ones
  // into spaces. Cases about the page's own attributes or the root write out the whole template,
  // since Page() fixes those parts.
  const Case cases[] = {
      {"script code",
       Page("", "ScriptText.Text=\"begin&#13;&#10;  ShowMessage('x');&#13;&#10;end.\""),
       {"script code"}},
      {"script element",
       Page("", "", "<ScriptText>procedure X; begin end;</ScriptText>"),
       {"script code"}},
      {"object event",
       Page(InBand("<TfrxMemoView Name=\"Memo1\" OnBeforePrint=\"Memo1OnBeforePrint\"/>")),
       {"script code", "OnBeforePrint", "Memo1"}},
      {"unknown class",
       Page(InBand("<TfrxGaugeView Name=\"Gauge1\"/>")),
       {"unknown object class", "TfrxGaugeView", "Gauge1"}},
      {"unknown band",
       Page("<TfrxGroupHeader Name=\"Group1\"/>"),
       {"unknown object class", "TfrxGroupHeader"}},
      {"sub-report",
       Page(InBand("<TfrxSubreport Name=\"Sub1\" Page=\"Page2\"/>")),
       {"sub-report", "Sub1"}},
      {"rich text", Page(InBand("<TfrxRichView Name=\"Rich1\"/>")), {"rich text", "Rich1"}},
      {"chart", Page(InBand("<TfrxChartView Name=\"Chart1\"/>")), {"chart", "Chart1"}},
      {"dialog page",
       Page("", "", "<TfrxDialogPage Name=\"Dialog1\"/>"),
       {"dialog page", "Dialog1"}},
      {"database component",
       Page("", "", "<TfrxDataPage Name=\"Data\"><TfrxFDQuery Name=\"Q1\"/></TfrxDataPage>"),
       {"database component", "Q1"}},
      {"embedded picture",
       Page(InBand("<TfrxPictureView Name=\"Img1\" Picture.PropData=\"0A54\"/>")),
       {"embedded picture", "Img1"}},
      {"barcode type",
       Page(InBand("<TfrxBarCodeView Name=\"B1\" BarType=\"bcCodeEAN13\"/>")),
       {"BarType", "bcCodeEAN13", "B1"}},
      {"rotation",
       Page(InBand("<TfrxMemoView Name=\"M1\" Rotation=\"45\"/>")),
       {"rotation 45", "M1"}},
      {"barcode rotation",
       Page(InBand("<TfrxBarCodeView Name=\"B1\" Rotation=\"30\"/>")),
       {"rotation 30", "B1"}},
      {"band growth neither flag nor condition",
       Page("<TfrxReportSummary Name=\"S1\" GrowOnPage=\"Sometimes\"/>"),
       {"GrowOnPage", "Sometimes", "S1"}},
      {"content left not a number",
       "<TfrxReport><TfrxReportPage Name=\"P1\" ContentLeft=\"wide\"/></TfrxReport>",
       {"ContentLeft", "wide", "P1"}},
      {"bad expression",
       Page(InBand("<TfrxMemoView Name=\"M1\" Text=\"[IIF(1,]\"/>")),
       {"M1", "IIF(1,"}},
      {"unclosed bracket",
       Page(InBand("<TfrxMemoView Name=\"M1\" Text=\"Total [Page\"/>")),
       {"M1", "unclosed ["}},
      {"bad number",
       Page(InBand("<TfrxMemoView Name=\"M1\" Width=\"12px\"/>")),
       {"M1", "Width", "12px"}},
      {"unknown child band",
       Page("<TfrxMasterData Name=\"MD\" DataSetName=\"X\" Child=\"Nope\"/>"),
       {"MD", "Nope"}},
      {"master without data", Page("<TfrxMasterData Name=\"MD\"/>"), {"MD", "data set"}},
      {"element inside a view",
       Page(InBand("<TfrxMemoView Name=\"M1\"><Formats/></TfrxMemoView>")),
       {"Formats", "M1"}},
      {"not the report root", "<Report/>", {"TfrxReport"}},
      {"no page", "<TfrxReport/>", {"TfrxReportPage"}},
      {"not XML", "<TfrxReport><TfrxReportPage>", {"not readable XML"}},
      {"paper out of range",
       "<TfrxReport><TfrxReportPage PaperWidth=\"5\"/></TfrxReport>",
       {"paper size"}},
  };
  for (const Case& c : cases) {
    const std::string message = RefusalOf(c.xml);
    // Every missing word is reported, not just the first, together with the full message.
    for (const auto& part : c.named) {
      EXPECT_NE(message.find(part), std::string::npos)
          << c.what << ": \"" << part << "\" missing in: " << message;
    }
  }
}

TEST(TemplateReader, AcceptsAnEmptyScriptAndEventsWithoutProcedure) {
  // The counterpart of the refusals above: a script with nothing between begin and end, and an
  // event attribute with an empty value, carry no code and must not be refused.
  EXPECT_NO_THROW(ReadTemplate(Page(InBand("<TfrxMemoView Name=\"M1\" OnBeforePrint=\"\"/>"),
                                    "ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\"")));
}

TEST(TemplateReader, ReadsGeometryFontsFramesAndSettingsIntoPoints) {
  // Lengths in the template are in units of 1/96 inch, so they are multiplied by 0.75 to get
  // points: Left 96 becomes 72, Top 9.6 becomes 7.2 and Width 192 becomes 144.
  auto t = ReadTemplate(Page(
      "<TfrxPageHeader Name=\"PH\" Top=\"0\" Height=\"40\"/>"
      "<TfrxMasterData Name=\"MD\" Top=\"50\" Height=\"20\" DataSetName=\"Itens\" "
      "Stretched=\"True\" AllowSplit=\"True\" "
      "Child=\"C1\" Visible=\"[&lt;Mostrar&gt; = 'S']\">"
      "<TfrxMemoView Name=\"M1\" Left=\"96\" Top=\"9.6\" Width=\"192\" Height=\"24\" "
      "Font.Name=\"Courier New\" "
      "Font.Height=\"-16\" Font.Style=\"5\" Font.Color=\"255\" HAlign=\"haRight\" "
      "VAlign=\"vaCenter\" "
      "Frame.Typ=\"ftLeft, ftBottom\" Frame.Width=\"2\" Fill.BackColor=\"clSilver\" "
      "Rotation=\"90\" "
      "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.3n\" "
      "StretchMode=\"smMaxHeight\" "
      "WordWrap=\"False\" AllowHTMLTags=\"True\" Text=\"[Itens.&#34;Valor&#34;]\"/>"
      "</TfrxMasterData><TfrxChild Name=\"C1\" Top=\"80\" Height=\"10\"/>",
      "", "<Variables><item Name=\" Grupo\"/><item Name=\"Mostrar\" Value=\"'N'\"/></Variables>"));
  ASSERT_EQ(t->pages.size(), 1u);
  const ReportPage& page = *t->pages[0];
  // The page gives no paper size, so this is the default, A4.
  EXPECT_DOUBLE_EQ(page.paperWidthMm, 210);
  ASSERT_EQ(page.bands.size(), 3u);
  const Band& md = *page.bands[1];
  EXPECT_EQ(md.type, BandType::MasterData);
  // The child band stands after the master in the XML, so the name can be resolved only once the
  // later band is known.
  EXPECT_EQ(md.child, page.bands[2].get());
  EXPECT_TRUE(md.stretched && md.allowSplit);
  EXPECT_TRUE(md.visibleWhen.has_value());
  ASSERT_EQ(md.objects.size(), 1u);
  // The cast is valid because the band's single object was written as a TfrxMemoView.
  const auto& m = static_cast<const MemoView&>(*md.objects[0]);
  EXPECT_DOUBLE_EQ(m.left, 72);
  EXPECT_DOUBLE_EQ(m.top, 7.2);
  EXPECT_DOUBLE_EQ(m.width, 144);
  EXPECT_EQ(m.font.family, "Courier New");
  // A negative Font.Height is the character height in the same units: 16 * 0.75 = 12 points.
  EXPECT_DOUBLE_EQ(m.font.sizePt, 12);
  // Style 5 is a bit set: 1 for bold plus 4 for underline, while 2, italic, is not set.
  EXPECT_TRUE(m.font.bold && m.font.underline && !m.font.italic);
  // The red part is in the lowest byte of the colour number, so 255 is pure red.
  EXPECT_EQ(m.font.color, (Rgb{1, 0, 0}));
  EXPECT_EQ(m.hAlign, HAlign::Right);
  EXPECT_EQ(m.vAlign, VAlign::Center);
  // Frame.Width 2 * 0.75 = 1.5, given to the two sides that Frame.Typ names; the others stay at 0.
  EXPECT_DOUBLE_EQ(m.frame.left, 1.5);
  EXPECT_DOUBLE_EQ(m.frame.bottom, 1.5);
  EXPECT_EQ(m.frame.top, 0);
  EXPECT_EQ(m.frame.right, 0);
  ASSERT_TRUE(m.fill.has_value());
  EXPECT_NEAR(m.fill->r, 192 / 255.0, 1e-9);
  EXPECT_EQ(m.rotation, 90);
  // "%2.3n" asks for three decimals with thousands separators, which is written ",0.000" here.
  EXPECT_EQ(m.displayFormat, ",0.000");
  EXPECT_EQ(m.stretch, StretchMode::MaxHeight);
  EXPECT_FALSE(m.wordWrap);
  EXPECT_TRUE(m.html);
  // The template lists two items, but " Grupo", which has no value, is not kept as a variable.
  ASSERT_EQ(t->variables.size(), 1u);
  EXPECT_EQ(t->variables[0].first, "Mostrar");
  EXPECT_EQ(t->totalPages, TotalPagesUse::None);
}

TEST(TemplateReader, LandscapeSwapsThePaperAndTotalPagesUseIsClassified) {
  struct Case {
    std::string bands;
    TotalPagesUse use;
  };
  // The total counts as text only while it is printed in a view of fixed size. Once it can change
  // a stretched height or decide whether a band is visible, it affects the layout itself.
  const Case cases[] = {
      {"<TfrxPageFooter Name=\"PF\" Height=\"20\"><TfrxMemoView Name=\"M\" "
       "Text=\"[Page]/[TotalPages]\"/></TfrxPageFooter>",
       TotalPagesUse::TextOnly},
      {"<TfrxPageFooter Name=\"PF\" Height=\"20\" Stretched=\"True\"><TfrxMemoView Name=\"M\" "
       "StretchMode=\"smActualHeight\" "
       "Text=\"[TotalPages]\"/></TfrxPageFooter>",
       TotalPagesUse::Layout},
      {"<TfrxPageFooter Name=\"PF\" Height=\"20\" Visible=\"[&lt;TotalPages&gt; &gt; 1]\"/>",
       TotalPagesUse::Layout},
  };
  for (const Case& c : cases) {
    // Only the orientation is given, so the default 210 x 297 mm paper must come back as 297 x
    // 210.
    auto t = ReadTemplate("<TfrxReport><TfrxReportPage Orientation=\"poLandscape\">" + c.bands +
                          "</TfrxReportPage></TfrxReport>");
    EXPECT_DOUBLE_EQ(t->pages[0]->paperWidthMm, 297);
    EXPECT_DOUBLE_EQ(t->pages[0]->paperHeightMm, 210);
    EXPECT_EQ(t->totalPages, c.use) << c.bands;
  }
}

}  // namespace
}  // namespace orv::report
