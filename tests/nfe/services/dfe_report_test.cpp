/*
 * Checks the settings of the DFe report, its number formatters and the way it splits, completes
 * and returns the PDF folder and file name. The formatting rows sit in one table that two tests
 * run, once under the C locale and once under a Brazilian process locale, with the same expected
 * text in both. Formatar builds a new report for each row, so no setting carries over from one row
 * to the next. The path tests instead replay a list of writes on one report, because the result of
 * a write can depend on what an earlier one stored.
 */
#include "nfe/services/dfe_report.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <locale>
#include <string>
#include <vector>

#include "tests/support/scoped_locale.h"

namespace orv {
namespace {

TEST(DFeReportTest, NewReportHasTheDocumentedSettings) {
  const TOrvDFeReport r;
  EXPECT_EQ(r.NumCopias(), 1);
  EXPECT_TRUE(r.MostraPreview());
  EXPECT_FALSE(r.MostraSetup());
  EXPECT_TRUE(r.MostraStatus());
  EXPECT_FALSE(r.UsaSeparadorPathPDF());
  EXPECT_FALSE(r.Sistema().empty());
  EXPECT_EQ(r.MargemInferior(), 8.0);
  EXPECT_EQ(r.MargemSuperior(), 8.0);
  EXPECT_EQ(r.MargemEsquerda(), 6.0);
  EXPECT_EQ(r.MargemDireita(), 5.1);
  EXPECT_EQ(r.NovaEscala(), 96);

  const TCasasDecimais& casas = r.CasasDecimais();
  EXPECT_EQ(casas.Name(), "CasasDecimais");
  EXPECT_EQ(casas.Formato(), TDetFormato::tdetInteger);
  EXPECT_EQ(casas.qCom(), 2);
  EXPECT_EQ(casas.vUnCom(), 2);
  EXPECT_EQ(casas.Aliquota(), 2);
  EXPECT_EQ(casas.MaskqCom(), ",0.00");
  EXPECT_EQ(casas.MaskvUnCom(), ",0.00");
  EXPECT_EQ(casas.MaskAliquota(), ",0.00");

  const TExpandeLogoMarcaConfig& logo = r.ExpandeLogoMarcaConfig();
  EXPECT_EQ(logo.Name(), "ExpandeLogoMarcaConfig");
  EXPECT_FALSE(logo.Dimensionar());
  EXPECT_TRUE(logo.Esticar());
}

// Each row writes one value to a new report and reads it back. Counts of places are clamped: qCom
// and Aliquota stop at 4 and vUnCom at 10, with 0 as the floor, so qCom 7 reads back as 4 and -2
// as 0. NumCopias is not clamped: a negative is ignored, so -3 leaves the default 1, while 0 is
// accepted as it is.
TEST(DFeReportTest, OutOfRangeSettingsAreClampedOrIgnored) {
  struct Caso {
    const char* nome;
    std::function<void(TOrvDFeReport&)> escrever;
    std::function<int(const TOrvDFeReport&)> ler;
    int esperado;
  };
  auto qCom = [](const TOrvDFeReport& r) { return r.CasasDecimais().qCom(); };
  auto vUnCom = [](const TOrvDFeReport& r) { return r.CasasDecimais().vUnCom(); };
  auto aliquota = [](const TOrvDFeReport& r) { return r.CasasDecimais().Aliquota(); };
  auto copias = [](const TOrvDFeReport& r) { return r.NumCopias(); };
  const Caso casos[] = {
      {"qCom 7", [](auto& r) { r.CasasDecimais().SetqCom(7); }, qCom, 4},
      {"qCom -2", [](auto& r) { r.CasasDecimais().SetqCom(-2); }, qCom, 0},
      {"qCom 3", [](auto& r) { r.CasasDecimais().SetqCom(3); }, qCom, 3},
      {"vUnCom 12", [](auto& r) { r.CasasDecimais().SetvUnCom(12); }, vUnCom, 10},
      {"vUnCom 10", [](auto& r) { r.CasasDecimais().SetvUnCom(10); }, vUnCom, 10},
      {"vUnCom -1", [](auto& r) { r.CasasDecimais().SetvUnCom(-1); }, vUnCom, 0},
      {"Aliquota -1", [](auto& r) { r.CasasDecimais().SetAliquota(-1); }, aliquota, 0},
      {"Aliquota 5", [](auto& r) { r.CasasDecimais().SetAliquota(5); }, aliquota, 4},
      {"NumCopias -3", [](auto& r) { r.SetNumCopias(-3); }, copias, 1},
      {"NumCopias 0", [](auto& r) { r.SetNumCopias(0); }, copias, 0},
  };
  for (const Caso& c : casos) {
    TOrvDFeReport r;
    c.escrever(r);
    EXPECT_EQ(c.ler(r), c.esperado) << c.nome;
  }
}

// ---- Number formatting ----

enum class Formatador { Quantidade, QuantidadeForcada, ValorUnitario, Aliquota };

struct CasoFormato {
  TDetFormato formato;
  int casas;            // the count of the column the formatter reads
  const char* mascara;  // the mask of that column
  Formatador formatador;
  double valor;
  const char* esperado;
};

// Writes the count and the mask only to the column that the chosen formatter reads; the other
// columns keep their default of two places. A formatter that read the wrong column would then show
// it: Aliquota with 4 places must give "18,0000", not "18,00".
std::string Formatar(const CasoFormato& c) {
  TOrvDFeReport r;
  TCasasDecimais& casas = r.CasasDecimais();
  casas.SetFormato(c.formato);
  switch (c.formatador) {
    case Formatador::Quantidade:
      casas.SetqCom(c.casas);
      casas.SetMaskqCom(c.mascara);
      // The second argument forces the decimals. Without it a whole quantity drops them, so 5 with
      // four places gives "5"; with it, 5 with two places gives "5,00".
      return r.FormatarQuantidade(c.valor, false);
    case Formatador::QuantidadeForcada:
      casas.SetqCom(c.casas);
      casas.SetMaskqCom(c.mascara);
      return r.FormatarQuantidade(c.valor, true);
    case Formatador::ValorUnitario:
      casas.SetvUnCom(c.casas);
      casas.SetMaskvUnCom(c.mascara);
      return r.FormatarValorUnitario(c.valor);
    case Formatador::Aliquota:
      casas.SetAliquota(c.casas);
      casas.SetMaskAliquota(c.mascara);
      return r.FormatarAliquota(c.valor);
  }
  // Reached only when the value is none of the enumerators; it gives every path of the function a
  // result.
  return {};
}

constexpr auto kInteiro = TDetFormato::tdetInteger;
constexpr auto kMascara = TDetFormato::tdetMascara;
using F = Formatador;

// Halves round away from zero: 1234.5 with no places gives 1235, where rounding to even would give
// 1234. With no places the grouping goes too. In a mask the point marks the decimals and the comma
// asks for grouping, while the output swaps both signs: "0.0" turns 1234.56 into "1234,6" and
// ",0.00" turns 1234.5 into "1.234,50". A # is an optional digit, so "#,##0.0#" shows at most two
// places.
const CasoFormato kCasosFormato[] = {
    // Counts of places, with thousands grouping.
    {kInteiro, 4, "", F::QuantidadeForcada, 1234.5, "1.234,5000"},
    {kInteiro, 2, "", F::QuantidadeForcada, 5, "5,00"},
    {kInteiro, 3, "", F::Quantidade, 0.5, "0,500"},
    {kInteiro, 0, "", F::QuantidadeForcada, 1234.5, "1235"},
    {kInteiro, 2, "", F::ValorUnitario, 0.5, "0,50"},
    {kInteiro, 2, "", F::ValorUnitario, 1234567.891, "1.234.567,89"},
    {kInteiro, 10, "", F::ValorUnitario, 0.1, "0,1000000000"},
    {kInteiro, 0, "", F::ValorUnitario, 1234.5, "1235"},
    {kInteiro, 4, "", F::Aliquota, 18, "18,0000"},
    {kInteiro, 2, "", F::Aliquota, 12.005, "12,01"},
    // Whole quantities without forced decimals: the general form, no grouping.
    {kInteiro, 2, "", F::Quantidade, 2, "2"},
    {kInteiro, 4, "", F::Quantidade, 5, "5"},
    {kInteiro, 2, "", F::Quantidade, -3, "-3"},
    {kInteiro, 2, "", F::Quantidade, 1234567, "1234567"},
    {kMascara, 2, "0.000", F::Quantidade, 7, "7"},
    // A negative quantity with a fraction is not whole: the mask applies.
    {kInteiro, 2, "", F::Quantidade, -1.5, "-1,50"},
    {kInteiro, 3, "", F::Quantidade, -1234.25, "-1.234,250"},
    // The column's own mask, whatever its count.
    {kMascara, 2, ",0.000", F::ValorUnitario, 1234.5, "1.234,500"},
    {kMascara, 2, "0.0", F::QuantidadeForcada, 1234.56, "1234,6"},
    {kMascara, 4, ",0.00", F::Aliquota, 1234.5, "1.234,50"},
    {kMascara, 0, "#,##0.0#", F::ValorUnitario, 1234567.125, "1.234.567,13"},
};

void VerificarFormatos(const std::string& ambiente) {
  for (const CasoFormato& c : kCasosFormato) {
    EXPECT_EQ(Formatar(c), c.esperado) << ambiente << ": " << c.valor << " com " << c.casas
                                       << " casas, máscara \"" << c.mascara << "\"";
  }
}

TEST(DFeReportTest, FormattersWriteBrazilianNumbersInTheCLocale) {
  test::ScopedLocale c("C");
  // Without the locale in force the rows would run under some other one and prove nothing about
  // this one, so the test stops here.
  ASSERT_TRUE(c.Active());
  VerificarFormatos("C");
}

// Under a locale with a comma decimal point and point grouping, a formatter that used the process
// locale anywhere (printf, iostreams, strtod) would write or read numbers differently.
TEST(DFeReportTest, FormattersIgnoreABrazilianProcessLocale) {
  test::ScopedLocale brasil("pt_BR.UTF-8");
  ASSERT_TRUE(brasil.Active()) << "locale pt_BR.UTF-8 missing: run tools/install-deps.sh as root";
  // The C locale and the global C++ locale are separate states: printf and strtod follow the
  // first, newly made streams the second. Both must be Brazilian, or the rows would miss one of
  // the two ways in which a process locale can reach the formatters.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
  ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).thousands_sep(), '.');
  VerificarFormatos("pt_BR.UTF-8");
}

// ---- PDF folder and file name ----

struct Escrita {
  // Selects the setter that the step calls: Pasta goes to SetPathPDF and Nome to SetNomeDocumento.
  enum { Pasta, Nome } campo;
  const char* valor;
};

TEST(DFeReportTest, WritingTheFolderOrTheFileNameSplitsThePath) {
  struct Caso {
    std::vector<Escrita> escritas;
    // An empty text here stands for "still /inicial/", the folder set before the writes, and not
    // for an empty folder.
    const char* pasta;
    const char* nome;
  };
  const Caso casos[] = {
      // A path with a file extension: its folder and its file name.
      {{{Escrita::Pasta, "/notas/danfe.pdf"}}, "/notas/", "danfe.pdf"},
      // No extension: all of it is the folder.
      {{{Escrita::Pasta, "danfe"}}, "danfe/", ""},
      {{{Escrita::Pasta, "  /srv/pdf  "}}, "/srv/pdf/", ""},
      {{{Escrita::Pasta, "/srv/pdf/"}}, "/srv/pdf/", ""},
      // Empty folders change nothing.
      {{{Escrita::Pasta, "/srv/pdf"}, {Escrita::Pasta, ""}}, "/srv/pdf/", ""},
      {{{Escrita::Pasta, "/srv/pdf"}, {Escrita::Pasta, "   "}}, "/srv/pdf/", ""},
      {{{Escrita::Pasta, "/srv/pdf"}, {Escrita::Pasta, "nota.pdf"}}, "/srv/pdf/", "nota.pdf"},
      // A file name with a folder: the folder goes to PathPDF, ".pdf" is added when missing.
      {{{Escrita::Nome, "/pdf/nota"}}, "/pdf/", "nota.pdf"},
      {{{Escrita::Nome, " nota "}}, "", "nota.pdf"},
      {{{Escrita::Nome, "nota.txt"}}, "", "nota.txt"},
      {{{Escrita::Nome, "nota.txt"}, {Escrita::Nome, ""}}, "", "nota.txt"},
      {{{Escrita::Nome, "nota.txt"}, {Escrita::Nome, "/pdf/"}}, "/pdf/", "nota.txt"},
      {{{Escrita::Pasta, "/a/"}, {Escrita::Nome, "/b/c.pdf"}}, "/b/", "c.pdf"},
  };
  for (const Caso& c : casos) {
    TOrvDFeReport r;
    // A known starting folder makes "unchanged" visible. Without one, PathPDF would answer with
    // the folder beside the program.
    r.SetPathPDF("/inicial/");
    std::string roteiro;
    // The writes run in order on the same report. With "/srv/pdf" and then "nota.pdf", the second
    // text has an extension but no folder, so it sets only the name and the folder stays
    // "/srv/pdf/".
    for (const Escrita& e : c.escritas) {
      roteiro +=
          (e.campo == Escrita::Pasta ? " PathPDF=" : " NomeDocumento=") + std::string(e.valor);
      if (e.campo == Escrita::Pasta) {
        r.SetPathPDF(e.valor);
      } else {
        r.SetNomeDocumento(e.valor);
      }
    }
    const std::string pasta = *c.pasta == '\0' ? "/inicial/" : c.pasta;
    EXPECT_EQ(r.PathPDF(), pasta) << roteiro;
    EXPECT_EQ(r.NomeDocumento(), c.nome) << roteiro;
  }
}

TEST(DFeReportTest, WithoutAFolderThePdfsGoBesideTheProgram) {
  // On Linux this link names the running executable, so the expected folder is right whatever the
  // working directory is.
  const std::filesystem::path programa = std::filesystem::read_symlink("/proc/self/exe");
  TOrvDFeReport r;
  EXPECT_EQ(r.PathPDF(), programa.parent_path().string() + "/pdf/");
}

// A report that puts every document in a sub-folder of its own.
class RelatorioComSubpasta : public TOrvDFeReport {
 public:
  // Returns the folder without a closing slash, so the test can see that the report adds it, and
  // keeps the argument to show in what form the folder is handed over.
  std::string SepararPathPDF(const std::string& APath) const override {
    pedido = APath;
    return APath + "doc-7";
  }
  // Mutable because the override is const. It stays empty until the override runs, which is how
  // the test knows that the separator was not called.
  mutable std::string pedido;
};

TEST(DFeReportTest, TheSeparatorChoosesTheFolderOnlyWhenAskedFor) {
  RelatorioComSubpasta r;
  // The blanks go and the slash is added before the separator sees the folder: " /srv/pdf "
  // arrives there as "/srv/pdf/".
  r.SetPathPDF(" /srv/pdf ");
  EXPECT_EQ(r.PathPDF(), "/srv/pdf/");
  EXPECT_EQ(r.pedido, "");

  r.SetUsaSeparadorPathPDF(true);
  EXPECT_EQ(r.PathPDF(), "/srv/pdf/doc-7/");
  EXPECT_EQ(r.pedido, "/srv/pdf/");

  // The base report keeps the folder as it is.
  TOrvDFeReport base;
  base.SetPathPDF("/srv/pdf");
  base.SetUsaSeparadorPathPDF(true);
  EXPECT_EQ(base.PathPDF(), "/srv/pdf/");
}

}  // namespace
}  // namespace orv
