// Preparation: what lands on which page and where, read from the prepared pages.

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "dfe/config/report_formats.h"
#include "platform/report/html_text.h"
#include "platform/report/report.h"
#include "platform/report/text_engine.h"

namespace orv::report {
namespace {

// The pointers refer into page.items, so they hold as long as that page is neither destroyed nor
// changed; preparing the report again may end them. Frames, barcodes and other kinds of item are
// skipped, and the order of the items is kept, which several tests rely on.
std::vector<const TextItem*> TextItems(const PreparedPage& page) {
  std::vector<const TextItem*> out;
  for (const auto& item : page.items) {
    if (const auto* t = std::get_if<TextItem>(&item)) out.push_back(t);
  }
  return out;
}

// Copies the strings in item order, so a comparison with a whole list checks the order of printing
// as well as the content.
std::vector<std::string> Texts(const PreparedPage& page) {
  std::vector<std::string> out;
  for (const TextItem* t : TextItems(page)) out.push_back(TextOf(*t));
  return out;
}

// The whole text must match, trailing spaces included, and the first match in item order wins. A
// memo split over pages carries its full text in each piece, so looking for that text finds a
// piece on whichever page it continues. Returns null when nothing matches.
const TextItem* FindText(const PreparedPage& page, const std::string& text) {
  for (const TextItem* t : TextItems(page)) {
    if (TextOf(*t) == text) return t;
  }
  return nullptr;
}

bool Has(const PreparedPage& page, const std::string& text) {
  return FindText(page, text) != nullptr;
}

// A page of 100 mm with 10 mm margins: 80 mm (226.8 pt, 302.4 px) to fill.
std::string Report1(const std::string& bands, const std::string& page = "PaperHeight=\"100\"") {
  // The second argument replaces the default page attributes instead of adding to them: a caller
  // that passes its own has to repeat PaperHeight to keep the 100 mm page.
  return "<TfrxReport><TfrxReportPage Name=\"P\" " + page + ">" + bands +
         "</TfrxReportPage></TfrxReport>";
}

// The text goes into the XML attribute as it is, so callers write quotes as &#34; and angle
// brackets as &lt; and &gt;. The size is 300 x 20 px, which is 225 x 15 pt at 0.75 pt per px.
// Attributes in the third argument must not repeat those written here, since XML allows an
// attribute once per element.
std::string Memo(const std::string& name, const std::string& text, const std::string& more = {},
                 int top = 0) {
  return "<TfrxMemoView Name=\"" + name + "\" Left=\"0\" Top=\"" + std::to_string(top) +
         "\" Width=\"300\" Height=\"20\" Text=\"" + text + "\" " + more + "/>";
}

// Gives each test a fresh report with 25 rows bound to it, "linha 1" to "linha 25". Tests share no
// state, so one may change rows, variables or hooks without restoring them for the next.
class Layout : public ::testing::Test {
 protected:
  Layout() {
    rows.AddField("Nome", FieldType::Text);
    for (int i = 1; i <= 25; ++i) {
      rows.Append();
      rows.SetText("Nome", "linha " + std::to_string(i));
    }
    // The report reads the data set when it prepares: rows changed after this call show up in the
    // next preparation, as the test of appended preparations relies on.
    report.BindDataSet(rows);
  }
  // Declared before the report because members are built in this order and the report's
  // constructor takes it; the reverse order of destruction also lets the report go first.
  BrazilianReportFormats formats;
  DataSet rows{"Linhas"};
  Report report{formats};
};

// A list with the four kinds of repeated band around its rows. In points: page header 15, column
// header 15, row 15, footer 15, page footer 16.5. The data set is written "linhas" here and bound
// as "Linhas", so the lookup has to ignore case.
constexpr const char* kListBands =
    "<TfrxPageHeader Name=\"PageHeader1\" Top=\"0\" Height=\"20\">"
    "<TfrxMemoView Name=\"Topo\" Width=\"300\" Height=\"20\" Text=\"TOPO\"/></TfrxPageHeader>"
    "<TfrxHeader Name=\"Header1\" Top=\"30\" Height=\"20\" ReprintOnNewPage=\"True\">"
    "<TfrxMemoView Name=\"Colunas\" Width=\"300\" Height=\"20\" Text=\"COLUNAS\"/></TfrxHeader>"
    "<TfrxMasterData Name=\"MasterData1\" Top=\"60\" Height=\"20\" DataSetName=\"linhas\">"
    "<TfrxMemoView Name=\"Linha\" Width=\"300\" Height=\"20\" Text=\"[Line]: "
    "[Linhas.&#34;Nome&#34;]\"/></TfrxMasterData>"
    "<TfrxFooter Name=\"Footer1\" Top=\"90\" Height=\"20\" ReprintOnNewPage=\"True\">"
    "<TfrxMemoView Name=\"Soma\" Width=\"300\" Height=\"20\" Text=\"FIM [Page]\"/></TfrxFooter>"
    "<TfrxPageFooter Name=\"PageFooter1\" Top=\"120\" Height=\"22\">"
    "<TfrxMemoView Name=\"Numero\" Width=\"300\" Height=\"20\" "
    "Text=\"[Page]/[TotalPages]\"/></TfrxPageFooter>";

// The bands of kListBands leave 226.8 - 15 - 15 - 15 - 16.5 = 165.3 pt for rows on a page, which
// is 11 rows of 15 pt. The 25 rows therefore spread as 11, 11 and 3.
TEST_F(Layout, HeadersRepeatOnEveryPageAndRowsFlowWithoutLossOrRepeat) {
  report.LoadFromText(Report1(kListBands));
  ASSERT_TRUE(report.Prepare());
  const auto& pages = report.Pages();
  ASSERT_GE(pages.size(), 3u);
  std::vector<std::string> rowsSeen;
  const double printable = 80 * 72 / 25.4;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const auto texts = Texts(pages[p]);
    ASSERT_FALSE(texts.empty());
    // Items come in the order the bands were placed: page header first, then the reprinted column
    // header, ahead of any row.
    EXPECT_EQ(texts.front(), "TOPO");
    EXPECT_EQ(texts[1], "COLUNAS");
    const std::string number = std::to_string(p + 1) + "/" + std::to_string(pages.size());
    const TextItem* footer = FindText(pages[p], number);
    ASSERT_NE(footer, nullptr) << number;
    EXPECT_NEAR(footer->box.y, printable - 22 * 0.75, 1e-6);  // at the bottom of the page
    // The footer is reprinted at the end of every page, with that page's number.
    EXPECT_TRUE(Has(pages[p], "FIM " + std::to_string(p + 1)));
    // Stays 0 on a page without rows, which then passes the check below. Rows come from top to
    // bottom, so the last one seen is the lowest.
    double lastBottom = 0;
    for (const TextItem* t : TextItems(pages[p])) {
      // Rows are recognised by the text between line number and name, as in "7: linha 7"; headers
      // and footers do not contain it.
      if (TextOf(*t).find(": linha ") == std::string::npos) continue;
      rowsSeen.push_back(TextOf(*t));
      lastBottom = t->box.y + t->box.h;
    }
    // The limit is 226.8 - 16.5 - 15 = 195.3 pt. Eleven rows under 30 pt of headers end at 195, so
    // a full page comes within a third of a point of it, and a twelfth row would end at 210.
    EXPECT_LE(lastBottom,
              printable - 22 * 0.75 - 20 * 0.75 + 1e-6);  // room kept for the two footers
  }
  // The count has to be settled before the loop indexes the vector. Together with the exact
  // sequence it rules out a row lost at a page break, printed twice or numbered anew on the next
  // page.
  ASSERT_EQ(rowsSeen.size(), 25u);
  for (int i = 1; i <= 25; ++i)
    EXPECT_EQ(rowsSeen[i - 1], std::to_string(i) + ": linha " + std::to_string(i));
}

TEST_F(Layout, PageCountInVisibilityNeedsTheFirstPassAndStillComesOutRight) {
  // A band shown on the last page only depends on the page count while laying out.
  report.LoadFromText(Report1(std::string(kListBands) +
                              "<TfrxReportSummary Name=\"Resumo\" Top=\"150\" Height=\"20\" "
                              "Visible=\"[&lt;Page&gt; = &lt;TotalPages&gt;]\">" +
                              Memo("Ultima", "ÚLTIMA [Page] DE [TotalPages]") +
                              "</TfrxReportSummary>"));
  // While the bands are laid out, the condition compares the current page with a total that
  // depends on the layout itself. The summary prints if the total known at that moment is the
  // final one, such as 3 = 3 on the third page.
  ASSERT_TRUE(report.Prepare());
  const auto& pages = report.Pages();
  const std::string n = std::to_string(pages.size());
  EXPECT_TRUE(Has(pages.back(), "ÚLTIMA " + n + " DE " + n));
  // The page footers of the early pages also have to show the final total, not the number of pages
  // that existed when they were placed.
  for (std::size_t p = 0; p < pages.size(); ++p) {
    EXPECT_TRUE(Has(pages[p], std::to_string(p + 1) + "/" + n)) << p;
  }
}

TEST_F(Layout, AppendedPreparationsNumberTheirPagesAnew) {
  report.LoadFromText(Report1(kListBands));
  ASSERT_TRUE(report.Prepare());
  const std::size_t first = report.PageCount();
  // Clearing the records keeps the field definitions, so Nome can be set again without AddField,
  // and the data set stays bound to the report.
  rows.ClearRecords();
  rows.Append();
  rows.SetText("Nome", "única");
  // With false the new pages go after the existing ones. The single row needs one page, hence
  // first + 1.
  ASSERT_TRUE(report.Prepare(false));
  ASSERT_EQ(report.PageCount(), first + 1);
  // Pages of the first preparation keep their own total, while the appended page counts from 1
  // with a total of 1: the numbering belongs to the preparation, not to the whole list of pages.
  // The row number starts again too.
  EXPECT_TRUE(Has(report.Pages()[0], "1/" + std::to_string(first)));
  EXPECT_TRUE(Has(report.Pages()[first], "1/1"));
  EXPECT_TRUE(Has(report.Pages()[first], "1: única"));
  ASSERT_TRUE(report.Prepare());
  EXPECT_EQ(report.PageCount(), 1u);  // a cleared preparation starts over
}

// Visibility is decided here in three ways: a fixed attribute, an expression over a template
// variable, and a hook that changes objects during preparation. A variable's value is itself an
// expression, so the text N has to be written as 'N' in quotes.
TEST_F(Layout, VisibilityHookAndVariablesDecideWhatPrints) {
  report.LoadFromText(
      "<TfrxReport><Variables><item Name=\"Mostrar\" Value=\"'N'\"/></Variables><TfrxReportPage "
      "Name=\"P\">"
      "<TfrxReportTitle Name=\"ReportTitle1\" Top=\"0\" Height=\"60\">" +
      Memo("Sempre", "SEMPRE") +
      Memo("Condicional", "CONDICIONAL", "Visible=\"[&lt;Mostrar&gt; = 'S']\"", 20) +
      Memo("Escondido", "ESCONDIDO", "Visible=\"False\"", 40) +
      "</TfrxReportTitle><TfrxReportSummary Name=\"Resumo\" Top=\"80\" Height=\"20\">" +
      Memo("Fim", "FIM") + "</TfrxReportSummary></TfrxReportPage></TfrxReport>");
  std::vector<std::string> calls;
  // The hook runs for a band before the band's own memos. Hiding Fim when Resumo is announced
  // therefore takes effect in the same pass. The object is found as "fim" although the template
  // says "Fim".
  report.SetBeforePrint([&](ReportObject& sender) {
    calls.push_back(sender.ClassName() + " " + sender.Name());
    if (sender.Name() == "Resumo") report.FindObject("fim")->SetVisible(false);
  });
  ASSERT_TRUE(report.Prepare());
  EXPECT_EQ(Texts(report.Pages()[0]), (std::vector<std::string>{"SEMPRE"}));
  // Hidden objects are announced as well: Condicional, Escondido and Fim appear here though none
  // of them prints. That gives the hook a chance to change an object whose visibility has not been
  // decided yet.
  const std::vector<std::string> expected{"TfrxReportTitle ReportTitle1", "TfrxMemoView Sempre",
                                          "TfrxMemoView Condicional",     "TfrxMemoView Escondido",
                                          "TfrxReportSummary Resumo",     "TfrxMemoView Fim"};
  EXPECT_EQ(calls, expected);

  // The template is not loaded again, so the visibility set by the hook and the attribute of
  // Escondido are overridden on the objects themselves.
  report.FindObject("Fim")->SetVisible(true);
  report.FindObject("Escondido")->SetVisible(true);
  // The hook has to go before the next preparation, or it would hide Fim again when Resumo comes
  // up. It also holds a reference to the local vector of calls.
  report.SetBeforePrint(nullptr);
  // Replaces the expression that came with the template, with the name matched regardless of case.
  // The condition of Condicional becomes 'S' = 'S' and the memo prints.
  report.SetVariableExpression("mostrar", "'S'");
  ASSERT_TRUE(report.Prepare());
  EXPECT_EQ(Texts(report.Pages()[0]),
            (std::vector<std::string>{"SEMPRE", "CONDICIONAL", "ESCONDIDO", "FIM"}));
  EXPECT_EQ(report.FindObject("nada"), nullptr);
}

TEST_F(Layout, StretchedMemosGrowPushTheObjectsBelowAndContinueOnTheNextPage) {
  // Both texts end in a space after the last word. FindText compares whole strings, so the very
  // same strings serve as values and as search keys.
  std::string shortText, longText;
  for (int i = 1; i <= 12; ++i) shortText += "palavra" + std::to_string(i) + " ";
  for (int i = 1; i <= 60; ++i) longText += "termo" + std::to_string(i) + " ";
  // Variables set before the template is loaded are still there when the report prepares.
  report.SetVariable("Curto", Value::Text(shortText));
  report.SetVariable("Longo", Value::Text(longText));
  report.LoadFromText(
      Report1("<TfrxPageHeader Name=\"PH\" Top=\"0\" Height=\"20\">" + Memo("Topo", "TOPO") +
              "</TfrxPageHeader>"
              "<TfrxReportTitle Name=\"T\" Top=\"30\" Height=\"40\" Stretched=\"True\">"
              "<TfrxMemoView Name=\"Texto\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" "
              "StretchMode=\"smActualHeight\" "
              "Text=\"[Curto]\"/>"
              "<TfrxMemoView Name=\"Lado\" Left=\"100\" Top=\"0\" Width=\"50\" Height=\"20\" "
              "StretchMode=\"smMaxHeight\" "
              "Frame.Typ=\"15\" Text=\"LADO\"/>"
              "<TfrxMemoView Name=\"Abaixo\" Left=\"0\" Top=\"20\" Width=\"100\" Height=\"20\" "
              "Text=\"ABAIXO\"/>"
              "</TfrxReportTitle>"
              "<TfrxReportSummary Name=\"S\" Top=\"80\" Height=\"20\" Stretched=\"True\" "
              "AllowSplit=\"True\">"
              "<TfrxMemoView Name=\"Continua\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" "
              "StretchMode=\"smActualHeight\" "
              "Frame.Typ=\"15\" Text=\"[Longo][Longo]\"/></TfrxReportSummary>"));
  ASSERT_TRUE(report.Prepare());
  const auto& pages = report.Pages();
  ASSERT_GE(pages.size(), 2u);
  // In the template, Texto and Abaixo are 15 pt high each, one under the other, and the band is 30
  // pt. Lado starts at the top beside them and stretches to the height of the band.
  const TextItem* text = FindText(pages[0], shortText);
  const TextItem* side = FindText(pages[0], "LADO");
  const TextItem* below = FindText(pages[0], "ABAIXO");
  ASSERT_TRUE(text && side && below);
  EXPECT_GT(text->box.h, 100);                                 // many lines
  EXPECT_NEAR(below->box.y, text->box.y + text->box.h, 1e-6);  // pushed down by the growth
  // If the text grew to 120 pt, Abaixo would start at 120 and end at 135, and the band would grow
  // from 30 to 135 pt. Lado starts at 0, so it has to be 120 + 15 = 135 pt high.
  EXPECT_NEAR(side->box.h, text->box.h + 15, 1e-6);  // reaches the bottom of the grown band
  // The summary's memo is cut at the page end and goes on below the next page's header.
  std::vector<const TextItem*> pieces;
  // Walking the pages in order puts the pieces in reading order. Each carries the complete text
  // and differs in its clip rectangle and vertical offset, so the text alone does not tell them
  // apart.
  for (const auto& page : pages) {
    for (const TextItem* t : TextItems(page)) {
      if (TextOf(*t) == longText + longText) pieces.push_back(t);
    }
  }
  ASSERT_GE(pieces.size(), 2u);
  const double printable = 80 * 72 / 25.4;
  // The clip is what shows of a piece, so this edge, not the height of the complete text, has to
  // stay within the 226.8 pt of the page.
  EXPECT_LE(pieces[0]->clip.y + pieces[0]->clip.h, printable + 1e-6);
  EXPECT_NEAR(pieces[1]->clip.y, 15, 1e-6);  // right under the page header
  EXPECT_LT(pieces[1]->y, 0);                // its text starts where the first piece stopped
  EXPECT_TRUE(Has(pages[1], "TOPO"));
}

TEST_F(Layout, NoTextLeavesItsCellNumbersShrinkThenWrapTextsFollowTheirFlags) {
  // A cell of 60 x 16 px (45 x 12 pt) for text designed at 9.75 pt, in a fixed or growing band.
  const std::string numero = "1.234.567,89", palavra = "TRANSPORTES",
                    frase = "TRANSPORTADORA DE CARGAS PESADAS DO SUL";
  // Both size bounds are exclusive. Growing cells may become higher than 12 pt; fixed cells must
  // keep that height, so their text has to shrink instead.
  struct Caso {
    const char* nome;
    std::string valor, atributos;
    bool cresce;
    double menorQue, maiorQue;  // points: the size printed lies between them
    int linhas;  // at least, and exactly when one
  };
  // The pair 9.8 and 9.7 encloses the designed 9.75 pt and so means that the text did not shrink;
  // an upper bound of 9 means that it did. A lower bound of 2.49 admits 2.5 pt itself. The cases
  // cross four things: number or text, fixed or growing cell, wrapping allowed or not, shrinking
  // allowed or not.
  const std::vector<Caso> casos = {
      {"a text that fits stays", "12,00", "WordWrap=\"False\"", false, 9.8, 9.7, 1},
      {"a number shrinks", numero, "WordWrap=\"False\" HAlign=\"haRight\"", false, 9, 5, 1},
      {"numbers shrink even when texts may not", numero, "WordWrap=\"False\" ShrinkToFit=\"False\"",
       false, 9, 5, 1},
      {"below its floor a number shrinks on, whole, in a growing cell", numero,
       "WordWrap=\"False\" MinFontSize=\"9\" StretchMode=\"smActualHeight\"", true, 9, 2.5, 1},
      {"a number never wraps: it shrinks, whole", numero, "StretchMode=\"smActualHeight\"", true, 9,
       2.5, 1},
      {"numbers of two lines shrink, each line whole", numero + "\n" + numero,
       "StretchMode=\"smActualHeight\"", true, 9, 2.5, 2},
      {"below its floor a number in a fixed cell keeps shrinking to fit", numero,
       "WordWrap=\"False\" MinFontSize=\"9\"", false, 9, 2.5, 1},
      {"a text shrinks", palavra, "WordWrap=\"False\"", false, 9, 5, 1},
      {"a text that may not shrink wraps", frase,
       "WordWrap=\"False\" ShrinkToFit=\"False\" StretchMode=\"smActualHeight\"", true, 9.8, 9.7,
       3},
      {"wrapped lines shrink to fit a fixed cell", frase, "", false, 5, 2.49, 2},
      {"a text wraps between its words, a number in it whole", "VALOR " + numero + " PAGO",
       "StretchMode=\"smActualHeight\"", true, 9, 2.5, 2},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The value goes through a variable instead of the Text attribute because XML turns a line
    // break inside an attribute into a space, which would spoil the case of two numbers on two
    // lines.
    report.SetVariable("Valor", Value::Text(c.valor));
    report.LoadFromText(Report1("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"16\" Stretched=\"" +
                                std::string(c.cresce ? "True" : "False") +
                                "\"><TfrxMemoView Name=\"Celula\" Width=\"60\" Height=\"16\" "
                                "Text=\"[Valor]\" " +
                                c.atributos + "/></TfrxReportTitle>"));
    // The same report serves all cases: loading replaces the template, and the preparation
    // replaces the pages of the case before.
    ASSERT_TRUE(report.Prepare());
    const TextItem* t = FindText(report.Pages()[0], c.valor);
    ASSERT_TRUE(t);
    // Inside the cell, whatever it became.
    EXPECT_GE(t->x + t->extent.x, -1e-6);
    // The position of the text is relative to its box, so the left edge is compared with 0 and the
    // right edge with the width of the box, not with page coordinates.
    EXPECT_LE(t->x + t->extent.x + t->extent.w, t->box.w + 1e-6);
    EXPECT_GE(t->y, -1e-6);
    EXPECT_LE(t->y + t->extent.h, t->box.h + 1e-6);
    // 16 px are 12 pt. A growing cell is left out because its height depends on the font and the
    // number of lines.
    if (!c.cresce) {
      EXPECT_NEAR(t->box.h, 12, 1e-6);
    }
    // Pango stores a font size in units of 1/PANGO_SCALE point: 9.75 pt is 9984 with a scale of
    // 1024. Reading it from the finished layout gives the size really printed, after any
    // shrinking.
    const double size =
        static_cast<double>(pango_font_description_get_size(
            pango_layout_get_font_description(t->layout.get()))) /
        PANGO_SCALE;
    EXPECT_LT(size, c.menorQue);
    EXPECT_GT(size, c.maiorQue);
    // One line is a firm demand, since a number must not wrap. For wrapped texts the exact count
    // depends on the font's metrics, so a minimum is enough.
    if (c.linhas == 1) {
      EXPECT_EQ(pango_layout_get_line_count(t->layout.get()), 1);
    } else {
      EXPECT_GE(pango_layout_get_line_count(t->layout.get()), c.linhas);
    }
    // Every number of the value lies whole on one line.
    std::vector<std::string> linhas;
    // Pango gives the start and length of a line in bytes, which suits substr on a UTF-8 string as
    // long as this is the text held by the layout.
    const std::string texto = TextOf(*t);
    for (int i = 0; i < pango_layout_get_line_count(t->layout.get()); ++i) {
      // The line belongs to the layout and is not to be released; the read-only call fits because
      // nothing here changes it.
      const PangoLayoutLine* linha = pango_layout_get_line_readonly(t->layout.get(), i);
      linhas.push_back(texto.substr(static_cast<std::size_t>(linha->start_index),
                                    static_cast<std::size_t>(linha->length)));
    }
    // Matches from a first digit to a last one with digits, dots and commas between, so
    // 1.234.567,89 is one match. Plain words give no match, and the loop below then checks nothing
    // for them.
    static const std::regex kNumero("[0-9][0-9.,]*[0-9]");
    for (auto it = std::sregex_iterator(c.valor.begin(), c.valor.end(), kNumero);
         it != std::sregex_iterator(); ++it) {
      const std::string n = it->str();
      // A number broken into 1.234. and 567,89 would be in neither line as a whole, and the search
      // would fail.
      EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(), [&](const std::string& l) {
        return l.find(n) != std::string::npos;
      })) << n;
    }
  }
}

TEST_F(Layout, ABandContinuedOnANewPageGetsItsContinuationTitleAbove) {
  // The text has to fill at least three pages in a column of 75 pt, so that the continuation title
  // is seen to repeat and not just to appear once after the first break.
  std::string longText;
  for (int i = 1; i <= 150; ++i) longText += "termo" + std::to_string(i) + " ";
  report.SetVariable("Longo", Value::Text(longText));
  report.LoadFromText(Report1(
      "<TfrxReportSummary Name=\"S\" Top=\"0\" Height=\"40\" Stretched=\"True\" "
      "AllowSplit=\"True\" ContinuationBand=\"Continua\">" +
      Memo("Titulo", "OBSERVAÇÕES") +
      "<TfrxMemoView Name=\"Obs\" Left=\"0\" Top=\"20\" Width=\"100\" Height=\"20\" "
      "StretchMode=\"smActualHeight\" Text=\"[Longo]\"/></TfrxReportSummary>"
      "<TfrxChild Name=\"Continua\" Top=\"100\" Height=\"20\">" +
      Memo("TituloContinua", "OBSERVAÇÕES (CONTINUAÇÃO)") + "</TfrxChild>"));
  ASSERT_TRUE(report.Prepare());
  const auto& pages = report.Pages();
  ASSERT_GE(pages.size(), 3u);
  EXPECT_TRUE(Has(pages[0], "OBSERVAÇÕES"));
  EXPECT_FALSE(Has(pages[0], "OBSERVAÇÕES (CONTINUAÇÃO)"));
  // Starts at the second page, because the first one carries the band's own title. There is no
  // page header here, so the continuation title sits at 0 and the rest of the text 20 px, or 15
  // pt, below.
  for (std::size_t p = 1; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const TextItem* title = FindText(pages[p], "OBSERVAÇÕES (CONTINUAÇÃO)");
    const TextItem* rest = FindText(pages[p], longText);
    ASSERT_TRUE(title && rest);
    EXPECT_NEAR(title->box.y, 0, 1e-6);
    EXPECT_NEAR(rest->clip.y, 15, 1e-6);  // the rest right under the title
    // The continuation title begins with the same word, but Has compares the whole text, so this
    // does find out whether the original title was repeated.
    EXPECT_FALSE(Has(pages[p], "OBSERVAÇÕES"));
  }
  // Only a child band without children of its own continues a band.
  EXPECT_THROW(report.LoadFromText(Report1(
                   "<TfrxReportSummary Name=\"S\" Top=\"0\" Height=\"40\" "
                   "ContinuationBand=\"Outra\"/><TfrxPageHeader Name=\"Outra\" Height=\"20\"/>")),
               TemplateError);
}

TEST_F(Layout, ASummaryAtTheBottomSitsOnThePageFooterWhenItFits) {
  // Page of 226.8 pt: footer of 15 pt, summary of 30 pt with a child of 15 pt.
  const double printable = 80 * 72 / 25.4;
  // The child has to stay with its summary, so the two are placed as a block of 30 + 15 = 45 pt.
  // It is this sum, not the summary's height alone, that decides whether they fit above the page
  // footer.
  const std::string summary =
      "<TfrxReportSummary Name=\"Resumo\" Top=\"150\" Height=\"40\" PrintAtBottom=\"True\" "
      "Child=\"Filho\">" +
      Memo("Fim", "RESUMO") +
      "</TfrxReportSummary><TfrxChild Name=\"Filho\" Top=\"200\" Height=\"20\">" +
      Memo("Canhoto", "FILHO") +
      "</TfrxChild><TfrxPageFooter Name=\"PF\" Top=\"300\" Height=\"20\">" +
      Memo("Rodape", "RODAPÉ") + "</TfrxPageFooter>";
  struct Caso {
    int rows;
    std::size_t page;  // where the summary lands (0-based)
    bool atTheBottom;  // else right after the last row
  };
  // 3 rows leave room; 9 rows (135 pt) leave 76.8 pt, 45 needed; 11 rows leave 46.8 pt, just
  // enough; 13 rows leave 16.8: the summary goes to the next page, at its top.
  for (const Caso& c : {Caso{3, 0, true}, Caso{11, 0, true}, Caso{13, 1, false}}) {
    SCOPED_TRACE(c.rows);
    DataSet some{"Poucas"};
    some.AddField("Nome", FieldType::Text);
    for (int i = 0; i < c.rows; ++i) {
      some.Append();
      some.SetText("Nome", "x");
    }
    // A data set of the same name replaces the one bound in the round before; this has to happen
    // before Prepare, which reads the rows.
    report.BindDataSet(some);
    report.LoadFromText(
        Report1("<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" DataSetName=\"Poucas\">" +
                Memo("L", "[Poucas.&#34;Nome&#34;]") + "</TfrxMasterData>" + summary));
    ASSERT_TRUE(report.Prepare());
    ASSERT_EQ(report.PageCount(), c.page + 1);
    const PreparedPage& page = report.Pages()[c.page];
    const TextItem* resumo = FindText(page, "RESUMO");
    const TextItem* filho = FindText(page, "FILHO");
    ASSERT_NE(resumo, nullptr);
    ASSERT_NE(filho, nullptr);
    EXPECT_NEAR(filho->box.y, resumo->box.y + 30, 1e-6);
    // At the bottom: 226.8 less footer 15, child 15 and summary 30 gives 166.8 pt. On a page of
    // its own the summary starts at 0 although it asks for the bottom.
    const double expected = c.atTheBottom ? printable - 15 - 15 - 30 : 0;
    EXPECT_NEAR(resumo->box.y, expected, 1e-6);
  }
}

TEST_F(Layout, ASummaryThatDoesNotGrowOnThePageKeepsItsHeightAndGoesOnOverTheNextPages) {
  // Page of 226.8 pt: a footer of 15 pt, a summary of 60 pt (45 pt) whose text needs about two
  // pages of lines, with a continuation title and a child.
  std::string longText;
  for (int i = 1; i <= 120; ++i) longText += "termo" + std::to_string(i) + " ";
  report.SetVariable("Longo", Value::Text(longText));
  const double printable = 80 * 72 / 25.4;
  // Caixa has a frame and stretches with the band, so its frame shows how much height the band
  // took on a page. Obs has the same designed size and carries the text, without a frame.
  // GrowOnPage is an expression, so the one template serves both halves of the test.
  const std::string bands =
      "<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" RowCount=\"2\">" + Memo("L", "[Line]") +
      "</TfrxMasterData>"
      "<TfrxReportSummary Name=\"S\" Top=\"100\" Height=\"60\" Stretched=\"True\" "
      "AllowSplit=\"True\" PrintAtBottom=\"True\" Child=\"Filho\" ContinuationBand=\"Continua\" "
      "GrowOnPage=\"[&lt;Crescer&gt; = 'S']\">"
      "<TfrxMemoView Name=\"Caixa\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"60\" "
      "StretchMode=\"smMaxHeight\" Frame.Typ=\"15\" Text=\"\"/>"
      "<TfrxMemoView Name=\"Obs\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"60\" "
      "StretchMode=\"smActualHeight\" Text=\"[Longo]\"/></TfrxReportSummary>"
      "<TfrxChild Name=\"Continua\" Top=\"200\" Height=\"20\">" +
      Memo("TituloContinua", "CONTINUAÇÃO") +
      "</TfrxChild><TfrxChild Name=\"Filho\" Top=\"240\" Height=\"20\">" +
      Memo("Canhoto", "FILHO") +
      "</TfrxChild><TfrxPageFooter Name=\"PF\" Top=\"300\" Height=\"20\">" +
      Memo("Rodape", "RODAPÉ") + "</TfrxPageFooter>";
  report.LoadFromText(Report1(bands));
  // Gives the first frame of a page, which here is that of Caixa. Without one it records a failure
  // and returns an empty rectangle, so the test runs on and the comparisons after it fail too.
  auto frame = [](const PreparedPage& page) {
    for (const auto& item : page.items) {
      if (const auto* f = std::get_if<FrameItem>(&item)) return f->rect;
    }
    ADD_FAILURE() << "no frame";
    return Rect{};
  };
  // Not growing: the box keeps its 45 pt at the foot of the first page, the text goes on below
  // the continuation title of the next pages, the child after its end.
  report.SetVariableExpression("Crescer", "'N'");
  ASSERT_TRUE(report.Prepare());
  // Copied, not referenced: the second preparation below replaces the report's pages, while the
  // page count of this one is still needed for the last comparison. The pointers found below refer
  // into the copy.
  const std::vector<PreparedPage> pages = report.Pages();
  ASSERT_GE(pages.size(), 2u);
  const Rect first = frame(pages[0]);
  EXPECT_NEAR(first.h, 45, 1e-6);
  // The foot of the box is at 226.8 - 15 = 211.8 pt, so with its designed 45 pt it starts at 166.8
  // and leaves the space between the rows and itself empty.
  EXPECT_NEAR(first.y + first.h, printable - 15, 1e-6);
  const TextItem* head = FindText(pages[0], longText);
  ASSERT_NE(head, nullptr);
  EXPECT_LE(head->clip.y + head->clip.h, first.y + first.h + 1e-6);
  EXPECT_FALSE(Has(pages[0], "CONTINUAÇÃO"));
  // The child waits for the end of the text: it follows the summary as a whole and not its first
  // piece.
  EXPECT_FALSE(Has(pages[0], "FILHO"));
  for (std::size_t p = 1; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(Has(pages[p], "CONTINUAÇÃO"));
    EXPECT_NE(FindText(pages[p], longText), nullptr);
  }
  EXPECT_TRUE(Has(pages.back(), "FILHO"));
  // Growing: the box takes the room above it on the first page before going on.
  report.SetVariableExpression("Crescer", "'S'");
  ASSERT_TRUE(report.Prepare());
  // Two rows of 15 pt put the top at 30. Down to the page footer at 211.8 there are about 181.8
  // pt, against 45 before.
  const Rect grown = frame(report.Pages()[0]);
  EXPECT_NEAR(grown.y, 30, 1e-6);  // right under the two rows
  EXPECT_GT(grown.h, 150);
  // More of the text fits on the first page, so fewer pages follow. The text is long enough for
  // the difference to come to at least one page.
  EXPECT_LT(report.PageCount(), pages.size());
}

TEST_F(Layout, ContentLeftNarrowsTheBandsRightOfItWhileOverlaysKeepTheirPlace) {
  // Printable width 190 mm (538.6 pt); 100 px (75 pt) kept free at the left.
  const double width = 190 * 72 / 25.4, left = 75, scale = (width - left) / width;
  const std::string bands =
      "<TfrxOverlay Name=\"Fundo\" Top=\"0\" Height=\"20\">" + Memo("Marca", "MARCA") +
      "</TfrxOverlay><TfrxOverlay Name=\"Faixa\" Top=\"40\" Height=\"200\" "
      "Visible=\"[&lt;Page&gt; = 1]\">"
      "<TfrxMemoView Name=\"Lateral\" Left=\"0\" Top=\"0\" Width=\"20\" Height=\"200\" "
      "Rotation=\"90\" Text=\"LATERAL\"/></TfrxOverlay>"
      "<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" RowCount=\"30\">"
      "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"20\" Text=\"A[Line]\"/>"
      "<TfrxMemoView Name=\"B\" Left=\"400\" Top=\"0\" Width=\"318\" Height=\"20\" "
      "HAlign=\"haRight\" Text=\"1.234.567,89\"/></TfrxMasterData>";
  // The same 100 px, once as the result of an expression and once as a plain number; both must
  // give the same layout.
  for (const char* page : {"PaperHeight=\"100\" ContentLeft=\"[IIF(&lt;Lado&gt; = 'S', 100, 0)]\"",
                           "PaperHeight=\"100\" ContentLeft=\"100\""}) {
    SCOPED_TRACE(page);
    report.SetVariableExpression("Lado", "'S'");
    report.LoadFromText(Report1(bands, page));
    ASSERT_TRUE(report.Prepare());
    ASSERT_GE(report.PageCount(), 2u);
    for (std::size_t p = 0; p < report.PageCount(); ++p) {
      SCOPED_TRACE(p);
      const PreparedPage& pg = report.Pages()[p];
      int rows = 0;
      for (const TextItem* t : TextItems(pg)) {
        const std::string text = TextOf(*t);
        if (text == "1.234.567,89") {
          // Column B starts at 400 px, or 300 pt, in the template, which becomes 75 + 300 x 0.861
          // = 333.2 pt. Its right edge at 718 px, or 538.5 pt, lands just inside the printable
          // width.
          EXPECT_NEAR(t->box.x, left + 300 * scale, 1e-6);
          EXPECT_NEAR(t->box.x + t->box.w, left + 538.5 * scale, 1e-6);
        } else if (text[0] == 'A') {
          ++rows;
          EXPECT_NEAR(t->box.x, left, 1e-6);
          EXPECT_NEAR(t->box.w, 300 * scale, 1e-6);
        }
      }
      // A page takes 15 rows of 15 pt. The check makes sure that the comparisons above did run on
      // this page.
      EXPECT_GT(rows, 5);
      // The overlays print where the template puts them; the strip only on the first page.
      EXPECT_NEAR(FindText(pg, "MARCA")->box.x, 0, 1e-6);
      const TextItem* lateral = FindText(pg, "LATERAL");
      // The strip's condition is tied to page 1, so it has to be there for index 0 and absent
      // after it.
      EXPECT_EQ(lateral != nullptr, p == 0);
      if (lateral) {
        EXPECT_NEAR(lateral->box.x, 0, 1e-6);
        // Its 20 px stay 15 pt: overlays are neither moved nor scaled by the space kept free.
        EXPECT_NEAR(lateral->box.w, 15, 1e-6);
        EXPECT_EQ(lateral->rotation, 90);
      }
    }
  }
  // Nothing kept free: the bands as designed.
  report.SetVariableExpression("Lado", "'N'");
  report.LoadFromText(
      Report1(bands, "PaperHeight=\"100\" ContentLeft=\"[IIF(&lt;Lado&gt; = 'S', 100, 0)]\""));
  ASSERT_TRUE(report.Prepare());
  EXPECT_NEAR(FindText(report.Pages()[0], "1.234.567,89")->box.x, 300, 1e-6);
  // Half the width or more leaves no room.
  report.LoadFromText(Report1(bands, "PaperHeight=\"100\" ContentLeft=\"400\""));
  // 400 px are 300 pt, more than half of 538.6. Loading accepts the template, and the error comes
  // when the report is prepared.
  EXPECT_THROW(report.Prepare(), ReportError);
}

TEST_F(Layout, ATurnedBarcodeKeepsItsBarsInOrder) {
  // The same CODE-128C upright (320 x 40 px) and turned a quarter counter-clockwise (40 x 320 px):
  // the bars read left to right upright are those read bottom to top turned.
  report.LoadFromText(
      Report1("<TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"330\">"
              "<TfrxBarCodeView Name=\"Reto\" Left=\"0\" Top=\"0\" Width=\"320\" Height=\"40\" "
              "BarType=\"bcCode128C\" ShowText=\"False\" "
              "Expression=\"'35240511222333000181550010000012341000012345'\"/>"
              "<TfrxBarCodeView Name=\"Virado\" Left=\"400\" Top=\"0\" Width=\"40\" Height=\"320\" "
              "BarType=\"bcCode128C\" ShowText=\"False\" Rotation=\"90\" "
              "Expression=\"'35240511222333000181550010000012341000012345'\"/></TfrxReportTitle>",
              "PaperHeight=\"200\""));
  // The title band is 330 px, or 247.5 pt, too high for the usual page of 226.8 pt; that is why
  // this page is 200 mm long.
  ASSERT_TRUE(report.Prepare());
  std::vector<const ModulesItem*> barcodes;
  for (const auto& item : report.Pages()[0].items) {
    if (const auto* m = std::get_if<ModulesItem>(&item)) barcodes.push_back(m);
  }
  ASSERT_EQ(barcodes.size(), 2u);
  const ModulesItem& upright = *barcodes[0];
  // A copy, because its bars are sorted below and the prepared page stays constant.
  ModulesItem turned = *barcodes[1];
  ASSERT_EQ(upright.rects.size(), turned.rects.size());
  ASSERT_GT(upright.rects.size(), 20u);
  // Vertical positions grow downwards, so sorting by falling y puts the lowest bar first. That bar
  // corresponds to the leftmost one of the upright code, and equal indexes then name the same bar.
  std::sort(turned.rects.begin(), turned.rects.end(),
            [](const Rect& a, const Rect& b) { return a.y > b.y; });
  for (std::size_t i = 0; i < upright.rects.size(); ++i) {
    SCOPED_TRACE(i);
    const Rect &u = upright.rects[i], &t = turned.rects[i];
    // Bars are 40 px, or 30 pt, long in both: the height upright, the width when turned. The
    // turned code starts at 400 px, which is 300 pt.
    EXPECT_NEAR(u.h, 30, 1e-6);
    EXPECT_NEAR(t.w, 30, 1e-6);
    EXPECT_NEAR(t.x, 300, 1e-6);
    EXPECT_NEAR(t.h, u.w, 1e-6);
    EXPECT_NEAR(t.y + t.h, 240 - u.x, 1e-6);  // upright x from the left, turned from the bottom
  }
  // A barcode at 45 degrees is refused while loading, before anything is prepared.
  EXPECT_THROW(report.LoadFromText(
                   Report1("<TfrxReportTitle Name=\"T\" Height=\"40\"><TfrxBarCodeView Name=\"B\" "
                           "Width=\"40\" Height=\"40\" Rotation=\"45\"/></TfrxReportTitle>")),
               TemplateError);
}

TEST_F(Layout, RollPagesAreAsLongAsTheirContentAndMarginsCanBeReplacedAfterwards) {
  report.LoadFromText(
      Report1("<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" DataSetName=\"Linhas\">" +
                  Memo("L", "[Linhas.&#34;Nome&#34;]") +
                  "</TfrxMasterData><TfrxPageFooter Name=\"PF\" Top=\"40\" Height=\"20\">" +
                  Memo("Rodape", "RODAPÉ") + "</TfrxPageFooter>",
              "PaperWidth=\"80\" PaperHeight=\"50\" LeftMargin=\"2\" RightMargin=\"2\" "
              "TopMargin=\"3\" BottomMargin=\"4\" "
              "EndlessHeight=\"True\""));
  // The paper height of 50 mm does not limit an endless page: 25 rows of 15 pt need about 132 mm
  // and still go on one page.
  ASSERT_TRUE(report.Prepare());
  ASSERT_EQ(report.PageCount(), 1u);
  const PreparedPage& page = report.Pages()[0];
  // 26 bands of 15 pt are 390 pt, or 137.6 mm; with margins of 3 and 4 mm the page is 144.6 mm
  // long.
  EXPECT_NEAR(page.heightMm, 3 + 4 + 26 * 20 * 0.75 * 25.4 / 72, 1e-6);  // 25 rows and the footer
  EXPECT_NEAR(FindText(page, "RODAPÉ")->box.y, 25 * 15, 1e-6);           // right after the rows

  // Works on the pages already prepared, without laying them out again. The order is left, top,
  // right, bottom.
  report.ApplyMargins({0, 8, -1, 5.1});
  EXPECT_DOUBLE_EQ(report.Pages()[0].margins.left, 2);  // zero or less keeps the template's
  EXPECT_DOUBLE_EQ(report.Pages()[0].margins.top, 8);
  EXPECT_DOUBLE_EQ(report.Pages()[0].margins.right, 2);
  EXPECT_DOUBLE_EQ(report.Pages()[0].margins.bottom, 5.1);
}

TEST_F(Layout, ErrorsNameTheObjectAndKeepThePagesPreparedBefore) {
  struct Case {
    std::string bands;
    std::string message;
  };
  // All these templates load without complaint and fail in Prepare. Alto needs 300 pt on a page of
  // 226.8, the barcode gets three digits where set C takes pairs, and the picture field holds
  // plain text such as "linha 1".
  const Case cases[] = {
      {"<TfrxMasterData Name=\"MD\" Top=\"0\" Height=\"20\" DataSetName=\"Produtos\"/>",
       "unknown data set Produtos"},
      {"<TfrxReportTitle Name=\"T\" Height=\"20\">" + Memo("Conta", "[1 + Falta]") +
           "</TfrxReportTitle>",
       "Conta: unknown variable Falta"},
      {"<TfrxReportTitle Name=\"T\" Height=\"20\">" + Memo("Campo", "[Linhas.&#34;Preco&#34;]") +
           "</TfrxReportTitle>",
       "Campo: data set Linhas has no field Preco"},
      {"<TfrxPageHeader Name=\"Alto\" Height=\"400\"/>", "band Alto does not fit"},
      {"<TfrxReportTitle Name=\"T\" Height=\"40\"><TfrxBarCodeView Name=\"Barras\" Width=\"200\" "
       "Height=\"40\" "
       "BarType=\"bcCode128C\" Text=\"123\"/></TfrxReportTitle>",
       "Barras: CODE-128 set C needs an even number of digits"},
      {"<TfrxReportTitle Name=\"T\" Height=\"40\"><TfrxPictureView Name=\"Foto\" Width=\"200\" "
       "Height=\"40\" "
       "DataSetName=\"Linhas\" DataField=\"Nome\"/></TfrxReportTitle>",
       "Foto: picture is neither JPEG nor PNG"},
  };
  // A good page is prepared first, so that there is something for the failing preparations to
  // keep.
  report.LoadFromText(Report1("<TfrxReportTitle Name=\"T\" Height=\"20\">" + Memo("Ok", "OK") +
                              "</TfrxReportTitle>"));
  ASSERT_TRUE(report.Prepare());
  for (const Case& c : cases) {
    // Stands outside the try block on purpose: an error raised while loading would end the test
    // instead of passing for one of preparation.
    report.LoadFromText(Report1(c.bands));
    // Stays as it is when nothing is thrown, and the failed comparison then says so in its output.
    std::string message = "(no error)";
    try {
      report.Prepare();
    } catch (const ReportError& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.message << " / " << message;
    // Prepare normally starts by replacing the old pages, yet after a failure the page with OK
    // must still be there, even though its template has been replaced meanwhile.
    ASSERT_EQ(report.PageCount(), 1u);
    EXPECT_TRUE(Has(report.Pages()[0], "OK"));
  }
  Report empty(formats);
  EXPECT_THROW(empty.Prepare(), ReportError);
}

TEST(TextEngine, ATextLaidOutAgainTheSameWayReusesItsLayout) {
  TextEngine engine;
  const FontSpec font;
  const StyledText label{"BASE DE CALC. DO ICMS", {}};
  const MeasuredText first = engine.Layout(label, font, 60, HAlign::Left, 1.5);
  const MeasuredText again = engine.Layout(label, font, 60, HAlign::Left, 1.5);
  // Compares the pointers: the second call has to return the very same Pango layout, not an equal
  // one.
  EXPECT_EQ(again.layout, first.layout);
  EXPECT_EQ(again.width, first.width);
  EXPECT_EQ(again.lineBottoms, first.lineBottoms);
  ASSERT_GT(first.lineBottoms.size(), 1u);  // 60 pt wraps it

  // Whatever changes the layout makes one of its own.
  FontSpec bold = font;
  bold.bold = true;
  FontSpec larger = font;
  larger.sizePt = 12;
  FontSpec underlined = font;
  underlined.underline = true;
  // The same characters with a styled run over the first four, BASE. Text and font alone are
  // therefore not enough to recognise a layout; the runs count too.
  const StyledText styled{label.text, {{0, 4, true, false, false}}};
  struct Caso {
    const char* what;
    MeasuredText m;
  };
  // The array keeps all results alive, so a new layout cannot take the address of a released one
  // and pass for the first. The checks after the loop use the positions 0 and 3, so new cases
  // belong at the end.
  const Caso cases[] = {
      {"wider", engine.Layout(label, font, 200, HAlign::Left, 1.5)},
      {"no wrapping", engine.Layout(label, font, 0, HAlign::Left, 1.5)},
      {"bold", engine.Layout(label, bold, 60, HAlign::Left, 1.5)},
      {"larger", engine.Layout(label, larger, 60, HAlign::Left, 1.5)},
      {"underlined", engine.Layout(label, underlined, 60, HAlign::Left, 1.5)},
      {"centred", engine.Layout(label, font, 60, HAlign::Center, 1.5)},
      {"spaced", engine.Layout(label, font, 60, HAlign::Left, 3)},
      {"styled run", engine.Layout(styled, font, 60, HAlign::Left, 1.5)},
      {"other text", engine.Layout({"BASE DE CALC. DO ICMS ST", {}}, font, 60, HAlign::Left, 1.5)},
  };
  for (const Caso& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.m.layout, first.layout);
  }
  // At 200 pt the label fits on one line, where 60 pt wrapped it.
  EXPECT_EQ(cases[0].m.lineBottoms.size(), 1u);
  EXPECT_GT(cases[3].m.width, first.width);

  // Long texts are laid out each time; the store has a bound.
  const StyledText longText{std::string(TextEngine::kMaxCachedTextBytes + 1, 'x'), {}};
  const std::size_t kept = engine.CachedLayouts();
  // Both results live until the end of the statement, so different pointers do mean two separate
  // layouts.
  EXPECT_NE(engine.Layout(longText, font, 0, HAlign::Left, 1.5).layout,
            engine.Layout(longText, font, 0, HAlign::Left, 1.5).layout);
  EXPECT_EQ(engine.CachedLayouts(), kept);
  // Documents of one label and values of their own each: the label keeps its layout through many
  // generations, the values go.
  const StyledText labelOfEveryDocument{"CHAVE DE ACESSO", {}};
  // Holding this result keeps its address taken, so the comparison in the loop cannot succeed by
  // chance with a new layout at the same place.
  const MeasuredText labelLayout = engine.Layout(labelOfEveryDocument, font, 0, HAlign::Left, 1.5);
  // Ten times as many different values as kMaxCachedLayouts, so the store has to discard over and
  // over while the label is asked for in between.
  for (std::size_t i = 0; i < 10 * TextEngine::kMaxCachedLayouts; ++i) {
    engine.Layout({"4126 " + std::to_string(i), {}}, font, 0, HAlign::Left, 1.5);
    if (i % 100 == 0) {
      EXPECT_EQ(engine.Layout(labelOfEveryDocument, font, 0, HAlign::Left, 1.5).layout,
                labelLayout.layout);
    }
    // Checked after each value, not just at the end: the store may reach twice kMaxCachedLayouts
    // but never pass it, even for a moment between two calls.
    ASSERT_LE(engine.CachedLayouts(), 2 * TextEngine::kMaxCachedLayouts);
  }
  EXPECT_NE(engine.Layout({"4126 0", {}}, font, 0, HAlign::Left, 1.5).layout, nullptr);
}

TEST(HtmlText, KeepsTheSubsetAndShowsEverythingElseAsText) {
  // Tags are recognised in either case and br becomes a line break. The lone <, the entity, the p
  // tag and a closing b without its opening stay in the text as written.
  StyledText t = ParseHtmlSubset(
      "<B>negrito</b> e <i>itálico <u>sublinhado</u></i><br>x < y &amp; <p>fim</b>");
  EXPECT_EQ(t.text, "negrito e itálico sublinhado\nx < y &amp; <p>fim</b>");
  // Text without style gets no run. The underlined part nested in the italics starts a run of its
  // own that carries both styles, so the runs do not overlap.
  ASSERT_EQ(t.runs.size(), 3u);
  // Start and end count bytes, with the end exclusive, as substr needs; the accented letter in the
  // second run takes two bytes in UTF-8.
  EXPECT_EQ(t.text.substr(t.runs[0].start, t.runs[0].end - t.runs[0].start), "negrito");
  EXPECT_TRUE(t.runs[0].bold && !t.runs[0].italic);
  EXPECT_EQ(t.text.substr(t.runs[1].start, t.runs[1].end - t.runs[1].start), "itálico ");
  EXPECT_TRUE(t.runs[1].italic && !t.runs[1].underline);
  EXPECT_EQ(t.text.substr(t.runs[2].start, t.runs[2].end - t.runs[2].start), "sublinhado");
  EXPECT_TRUE(t.runs[2].italic && t.runs[2].underline);
  // An opening tag without its end lasts to the end of the text.
  StyledText open = ParseHtmlSubset("a<b>b");
  // The text becomes "ab": the run covers the second byte and ends at 2, the length of the text.
  ASSERT_EQ(open.runs.size(), 1u);
  EXPECT_EQ(open.runs[0].start, 1u);
  EXPECT_EQ(open.runs[0].end, 2u);
}

}  // namespace
}  // namespace orv::report
