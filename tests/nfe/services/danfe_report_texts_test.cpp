// Texts every document report builds: item columns, an item's description and the pieces of the
// additional information.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nfe/model/nfe.h"
#include "nfe/services/danfe_report.h"
#include "nfe/services/orv_nfe.h"
#include "tests/support/scoped_locale.h"

namespace orv {
namespace {

using Relatorio = TOrvDFeDANFeReport;

// One case: options to set, the text to ask for and the result. The text function gets a const
// report, so the methods under test must be callable on one.
struct CasoTexto {
  const char* nome;
  std::function<void(Relatorio&)> configurar;
  std::function<std::string(const Relatorio&)> texto;
  std::string esperado;
};

// Runs every case under each test locale. The expected separators, as in "1.234,50", must come out
// the same whatever the process locale says, so number formatting may not lean on it.
template <std::size_t N>
void ConferirEmCadaLocale(const CasoTexto (&casos)[N]) {
  for (const char* nome : test::kLocalesDeTeste) {
    test::ScopedLocale locale(nome);
    // A missing locale fails the test instead of passing with less covered. ASSERT_TRUE returns
    // from this helper only, so code placed after the call in a test would still run.
    ASSERT_TRUE(locale.Active()) << nome << " missing: run tools/install-deps.sh as root";
    for (const CasoTexto& c : casos) {
      // Options start from their defaults in each case, since nothing is carried over from the
      // previous report.
      Relatorio r;
      // Calling an empty std::function throws, so a case may leave its configuration out.
      if (c.configurar) c.configurar(r);
      EXPECT_EQ(c.texto(r), c.esperado) << nome << ": " << c.nome;
    }
  }
}

// Leaves the report at its defaults, which makes the cases that use it tests of those defaults
// too.
const auto kPadrao = [](Relatorio&) {};

// ---- Item columns ----

TEST(DANFeReportTextsTest, ItemColumns) {
  const auto comEan = [](Relatorio& r) { r.SetImprimeCodigoEan(true); };
  const auto liquido = [](Relatorio& r) { r.SetImprimeTotalLiquido(true); };
  // Quantities and unit values get different numbers of places, so a mix-up between the two
  // settings shows in the text: 1999.9 must print as 1.999,900 and 12 as 12,0000.
  const auto quatroCasas = [](Relatorio& r) {
    r.CasasDecimais().SetqCom(4);
    r.CasasDecimais().SetvUnCom(3);
  };
  const auto tributosDoItem = [](Relatorio& r) { r.SetExibeTotalTributosItem(true); };
  using C = TpcnCSTIcms;
  using S = TpcnCSOSNIcms;
  using R = TpcnCRT;
  // A taxable quantity or unit value takes a second line only when above zero, so 0 and -1 both
  // drop it. The net product value is the gross less the discount: 12345.6 - 345.6 = 12000. Under
  // Simples Nacional and MEI the CSOSN is shown, except that CST 02, 15, 53 and 61 win over it:
  // csosn102 with cst61 gives "61". The other two regimes show the CST.
  const CasoTexto casos[] = {
      // Product code.
      {"código sem opção", kPadrao, [](auto& r) { return r.ManterCodigo("7891000315507", " P1 "); },
       "P1"},
      {"GTIN", comEan, [](auto& r) { return r.ManterCodigo(" 7891000315507 ", "P1"); },
       "7891000315507"},
      {"SEM GTIN", comEan, [](auto& r) { return r.ManterCodigo("SEM GTIN", " P1"); }, "P1"},
      {"GTIN em branco", comEan, [](auto& r) { return r.ManterCodigo("   ", "P1 "); }, "P1"},
      // Units, quantities, unit values: the taxable one on a line of its own.
      {"unidades", kPadrao, [](auto& r) { return r.ManterUnidades(" CX ", " UN "); }, "CX\r\nUN"},
      {"unidade só comercial", kPadrao, [](auto& r) { return r.ManterUnidades("KG", "  "); }, "KG"},
      {"quantidade inteira com casas forçadas", kPadrao,
       [](auto& r) { return r.ManterQuantidades(3, 0); }, "3,00"},
      {"quantidades", quatroCasas, [](auto& r) { return r.ManterQuantidades(1234.5, 12); },
       "1.234,5000\r\n12,0000"},
      {"quantidade tributável negativa", kPadrao,
       [](auto& r) { return r.ManterQuantidades(2, -1); }, "2,00"},
      {"valores unitários", quatroCasas,
       [](auto& r) { return r.ManterValoresUnitarios(1999.9, 0.5); }, "1.999,900\r\n0,500"},
      {"valor unitário só comercial", kPadrao,
       [](auto& r) { return r.ManterValoresUnitarios(0.5, 0); }, "0,50"},
      // Product value, gross or net.
      {"valor bruto", kPadrao, [](auto& r) { return r.ManterVprod(12345.6, 345.6); }, "12.345,60"},
      {"valor líquido", liquido, [](auto& r) { return r.ManterVprod(12345.6, 345.6); },
       "12.000,00"},
      // CST or CSOSN.
      {"regime normal", kPadrao,
       [](auto& r) { return r.ManterCst(R::crtRegimeNormal, S::csosn102, C::cst00); }, "00"},
      {"excesso de receita mostra o CST", kPadrao,
       [](auto& r) { return r.ManterCst(R::crtSimplesExcessoReceita, S::csosn102, C::cst20); },
       "20"},
      {"simples nacional", kPadrao,
       [](auto& r) { return r.ManterCst(R::crtSimplesNacional, S::csosn102, C::cst00); }, "102"},
      {"MEI", kPadrao, [](auto& r) { return r.ManterCst(R::crtMEI, S::csosn500, C::cst60); },
       "500"},
      {"monofásico 61 no simples", kPadrao,
       [](auto& r) { return r.ManterCst(R::crtSimplesNacional, S::csosn102, C::cst61); }, "61"},
      {"monofásico 02 no MEI", kPadrao,
       [](auto& r) { return r.ManterCst(R::crtMEI, S::csosn102, C::cst02); }, "02"},
      {"monofásico 15", kPadrao,
       [](auto& r) { return r.ManterCst(R::crtSimplesNacional, S::csosn900, C::cst15); }, "15"},
      {"monofásico 53", kPadrao,
       [](auto& r) { return r.ManterCst(R::crtSimplesNacional, S::csosn900, C::cst53); }, "53"},
      // Approximate taxes.
      {"tributos ocultos", kPadrao, [](auto& r) { return r.ManterdvTotTrib(1234.5); }, "0,00"},
      {"tributos do item", tributosDoItem, [](auto& r) { return r.ManterdvTotTrib(1234.5); },
       "1.234,50"},
  };
  ConferirEmCadaLocale(casos);
}

TEST(DANFeReportTextsTest, PartiesNamesAndNumbers) {
  const auto fantasia = [](Relatorio& r) { r.SetImprimeNomeFantasia(true); };
  // Names are passed through with their outer spaces, unlike the codes and units, which are
  // trimmed. An empty trade name falls back to the company name. The leading space of " CNPJ: "
  // belongs to the result, and an empty document gives no label at all.
  const CasoTexto casos[] = {
      {"razão social", kPadrao,
       [](auto& r) { return r.ManterNomeImpresso("ORVALHO LTDA", "ORVALHO"); }, "ORVALHO LTDA"},
      {"nome fantasia", fantasia,
       [](auto& r) { return r.ManterNomeImpresso("ORVALHO LTDA", " Padaria São João "); },
       " Padaria São João "},
      {"sem nome fantasia", fantasia,
       [](auto& r) { return r.ManterNomeImpresso(" ORVALHO LTDA ", ""); }, " ORVALHO LTDA "},
      {"CNPJ", kPadrao, [](auto& r) { return r.TrataDocumento("11222333000181"); },
       " CNPJ: 11.222.333/0001-81"},
      {"CPF", kPadrao, [](auto& r) { return r.TrataDocumento("52998224725"); },
       " CPF: 529.982.247-25"},
      {"vazio", kPadrao, [](auto& r) { return r.TrataDocumento(""); }, ""},
      // The label follows the digits, as the mask does: a formatted CPF has fourteen characters
      // and a formatted CNPJ eighteen.
      {"CPF formatado", kPadrao, [](auto& r) { return r.TrataDocumento("529.982.247-25"); },
       " CPF: 529.982.247-25"},
      {"CNPJ formatado", kPadrao, [](auto& r) { return r.TrataDocumento("11.222.333/0001-81"); },
       " CNPJ: 11.222.333/0001-81"},
  };
  ConferirEmCadaLocale(casos);
}

// ---- Separators ----

TEST(DANFeReportTextsTest, SeparatorAndLineBreakMarker) {
  Relatorio r;
  EXPECT_EQ(r.SeparadorDetalhamentos(), "\r\n");
  EXPECT_EQ(r.CaractereQuebraDeLinha(), "|");
  // Turning the option off changes what joins the pieces of a description; the marker searched for
  // in the input is a separate setting.
  r.SetQuebraLinhaEmDetalhamentos(false);
  EXPECT_EQ(r.SeparadorDetalhamentos(), " - ");

  // A linked component's setting is the marker; unlinking brings "|" back.
  TOrvNFe nfe;
  nfe.Configuracoes().WebServices().SetQuebradeLinha(";;");
  // The marker is read through the link when asked for, so it needs no copying into the report and
  // goes away with the link.
  r.SetOrvNFe(&nfe);
  EXPECT_EQ(r.CaractereQuebraDeLinha(), ";;");
  r.SetOrvNFe(nullptr);
  EXPECT_EQ(r.CaractereQuebraDeLinha(), "|");
}

// ---- Description of an item ----

TNFe NotaDeUmItem(const std::string& xProd, const std::string& infAdProd, const std::string& xPed,
                  const std::string& nItemPed) {
  // Builds the smallest note a description can be asked of. Only position 0 is valid in it, which
  // the tests use to probe -1 and 1.
  TNFe nfe;
  TDetCollectionItem& item = nfe.Det.Add();
  item.Prod.xProd = xProd;
  item.infAdProd = infAdProd;
  item.Prod.xPed = xPed;
  item.Prod.nItemPed = nItemPed;
  return nfe;
}

TEST(DANFeReportTextsTest, DescriptionOfAnItem) {
  struct Caso {
    const char* nome;
    std::function<void(Relatorio&)> configurar;
    // Each case owns its note, so cases cannot affect one another through it.
    TNFe nfe;
    int item;
    std::string esperado;
  };
  const auto semQuebra = [](Relatorio& r) { r.SetQuebraLinhaEmDetalhamentos(false); };
  // Keeps the item's information out of the description, even when the item has some.
  const auto semInformacao = [](Relatorio& r) {
    r.SetExibeInforAdicProduto(TinfAdcProd::infSeparadamente);
  };
  const auto comPedido = [](Relatorio& r) { r.SetImprimeXPedNItemPed(true); };
  const auto pedidoSemQuebra = [](Relatorio& r) {
    r.SetImprimeXPedNItemPed(true);
    r.SetQuebraLinhaEmDetalhamentos(false);
  };
  // The description is the product name, then the information, then the order, each preceded by
  // the separator. " A|B " is trimmed and its marker replaced, giving CANETA, A and B on three
  // lines. One filled order field is enough to print both labels, with the other left blank. In
  // the order text ";" breaks the line although the marker is "|". A position outside the items
  // yields an empty text.
  const Caso casos[] = {
      {"só a descrição", kPadrao, NotaDeUmItem("CANETA", "", "PO-1", "3"), 0, "CANETA"},
      {"informação com marcador", kPadrao, NotaDeUmItem("CANETA", " A|B ", "", ""), 0,
       "CANETA\r\nA\r\nB"},
      {"informação sem quebra", semQuebra, NotaDeUmItem("CANETA", "A|B", "", ""), 0,
       "CANETA - A - B"},
      {"informação em branco", kPadrao, NotaDeUmItem("CANETA", "  ", "", ""), 0, "CANETA"},
      {"informação em outro lugar", semInformacao, NotaDeUmItem("CANETA", "A|B", "", ""), 0,
       "CANETA"},
      {"acentos intactos", kPadrao, NotaDeUmItem("AÇÚCAR", "ORGÂNICO|1 KG", "", ""), 0,
       "AÇÚCAR\r\nORGÂNICO\r\n1 KG"},
      {"pedido e item", comPedido, NotaDeUmItem("CANETA", "", "PO-1", "3"), 0,
       "CANETA\r\nN.Pedido = PO-1  N.Item = 3"},
      {"pedido sem quebra", pedidoSemQuebra, NotaDeUmItem("CANETA", "", "PO-1", ""), 0,
       "CANETA - N.Pedido = PO-1  N.Item = "},
      {"ponto e vírgula no pedido", comPedido, NotaDeUmItem("CANETA", "", "A;B", "7"), 0,
       "CANETA\r\nN.Pedido = A\r\nB  N.Item = 7"},
      {"sem pedido nem item", comPedido, NotaDeUmItem("CANETA", "", "", ""), 0, "CANETA"},
      {"informação e pedido", comPedido, NotaDeUmItem("CANETA", "AZUL", "", "12"), 0,
       "CANETA\r\nAZUL\r\nN.Pedido =   N.Item = 12"},
      {"posição negativa", comPedido, NotaDeUmItem("CANETA", "A", "PO", "1"), -1, ""},
      {"posição além do fim", comPedido, NotaDeUmItem("CANETA", "A", "PO", "1"), 1, ""},
  };
  for (const Caso& c : casos) {
    Relatorio r;
    c.configurar(r);
    EXPECT_EQ(r.ManterXProd(c.nfe, c.item), c.esperado) << c.nome;
  }
}

// A marker of several letters is found whatever their case.
TEST(DANFeReportTextsTest, ItemInformationMarkerIgnoresCase) {
  TOrvNFe componente;
  // The marker is set in lower case and the item text below uses <BR> and <Br>, so only a search
  // that ignores case finds both.
  componente.Configuracoes().WebServices().SetQuebradeLinha("<br>");
  Relatorio r;
  r.SetOrvNFe(&componente);
  const TNFe nfe = NotaDeUmItem("CANETA", "Azul<BR>Ponta fina<Br>Caixa", "", "");
  // The result opens with a separator, because it is meant to be appended to the product name. The
  // letters around the markers keep their case.
  EXPECT_EQ(r.ManterinfAdProd(nfe, 0), "\r\nAzul\r\nPonta fina\r\nCaixa");
  EXPECT_EQ(r.ManterinfAdProd(nfe, 1), "");
}

// The order text reads the item before it looks at the option.
TEST(DANFeReportTextsTest, OrderTextNeedsAPositionOfTheItems) {
  const TNFe nfe = NotaDeUmItem("CANETA", "", "PO-1", "1");
  Relatorio r;
  // The item does carry an order number, but the option is off by default, so the text is empty.
  EXPECT_EQ(r.ManterXPedNItemPed(nfe, 0), "");
  // The option is still off here, yet the bad position throws. ManterXProd returns an empty text
  // for the same positions, so callers of this method must check the position themselves.
  EXPECT_THROW(r.ManterXPedNItemPed(nfe, 1), std::out_of_range);
  EXPECT_THROW(r.ManterXPedNItemPed(nfe, -1), std::out_of_range);
}

// ---- Pieces of the additional information ----

struct Adicionais {
  // The defaults let a case list only the leading fields and stop. The cases fill the fields by
  // position, so reordering them would silently change what several cases test.
  std::string infAdFisco = {};
  std::string infCpl = {};
  std::vector<std::pair<std::string, std::string>> obsCont = {};
  std::vector<std::pair<std::string, std::string>> obsFisco = {};
  std::vector<std::pair<std::string, TpcnIndicadorProcesso>> procRef = {};
};

// Entries are added in the order listed, which is the order the joined texts are expected to keep.
TNFe NotaCom(const Adicionais& a) {
  TNFe nfe;
  TInfAdic& adic = nfe.InfAdic;
  adic.infAdFisco = a.infAdFisco;
  adic.infCpl = a.infCpl;
  for (const auto& [campo, texto] : a.obsCont) {
    TobsContCollectionItem& o = adic.obsCont.Add();
    o.xCampo = campo;
    o.xTexto = texto;
  }
  for (const auto& [campo, texto] : a.obsFisco) {
    TobsFiscoCollectionItem& o = adic.obsFisco.Add();
    o.xCampo = campo;
    o.xTexto = texto;
  }
  for (const auto& [processo, origem] : a.procRef) {
    TprocRefCollectionItem& p = adic.procRef.Add();
    p.nProc = processo;
    p.indProc = origem;
  }
  return nfe;
}

TEST(DANFeReportTextsTest, PiecesOfTheAdditionalInformation) {
  using P = TpcnIndicadorProcesso;
  // Names the method a case calls; the switch below turns each value into one call.
  enum class Peca { InfAdFisco, InfCompl, InfContr, ObsFisco, Processos };
  struct Caso {
    const char* nome;
    Peca peca;
    Adicionais adicionais;
    std::string esperado;
    // Last and defaulted, so that only the cases about the option need to mention it.
    bool imprimeInfContr = true;
  };
  // The tax authority's text first loses one closing CR LF. If it is not empty and another piece
  // follows, it then gets the marker, unless it already ends with it: "REGIME\r\n" followed by an
  // observation becomes "REGIME|". Lists put the marker after every entry, the last included, and
  // close with a space: "A: 1|B: 2| ". An empty list gives an empty text, without that space.
  const Caso casos[] = {
      {"fisco sozinho", Peca::InfAdFisco, {"REGIME ESPECIAL"}, "REGIME ESPECIAL"},
      {"fisco sozinho perde o CR LF", Peca::InfAdFisco, {"REGIME\r\n"}, "REGIME"},
      {"só um CR LF sai", Peca::InfAdFisco, {"REGIME\r\n\r\n"}, "REGIME\r\n"},
      {"fisco seguido de complemento", Peca::InfAdFisco, {"REGIME", "PEDIDO 1"}, "REGIME|"},
      {"fisco já terminado no marcador", Peca::InfAdFisco, {"REGIME|", "PEDIDO 1"}, "REGIME|"},
      {"fisco com CR LF seguido de observação",
       Peca::InfAdFisco,
       {"REGIME\r\n", "", {{"A", "1"}}},
       "REGIME|"},
      {"fisco seguido de observação do fisco",
       Peca::InfAdFisco,
       {"REGIME", "", {}, {{"A", "1"}}},
       "REGIME|"},
      {"fisco seguido de processo",
       Peca::InfAdFisco,
       {"REGIME", "", {}, {}, {{"1", P::ipSEFAZ}}},
       "REGIME|"},
      {"fisco vazio", Peca::InfAdFisco, {"", "PEDIDO 1"}, ""},
      {"complemento", Peca::InfCompl, {"", "PEDIDO 1|ENTREGA"}, "PEDIDO 1|ENTREGA"},
      {"observações do contribuinte",
       Peca::InfContr,
       {"", "", {{"A", "1"}, {"B", "2"}}},
       "A: 1|B: 2| "},
      {"uma observação do contribuinte",
       Peca::InfContr,
       {"", "", {{"Pedido", "4512"}}},
       "Pedido: 4512| "},
      {"observações do contribuinte ocultas", Peca::InfContr, {"", "", {{"A", "1"}}}, "", false},
      {"sem observações do contribuinte", Peca::InfContr, {"FISCO", "X"}, ""},
      {"observações do fisco",
       Peca::ObsFisco,
       {"", "", {}, {{"A", "1"}, {"B", "2"}}},
       "A: 1|B: 2| "},
      {"observações do fisco sem opção",
       Peca::ObsFisco,
       {"", "", {}, {{"A", "1"}}},
       "A: 1| ",
       false},
      {"processos",
       Peca::Processos,
       {"", "", {}, {}, {{"0001234-56.2023", P::ipJusticaEstadual}, {"77", P::ipSEFAZ}}},
       "PROCESSO OU ATO CONCESSÓRIO Nº: 0001234-56.2023 - ORIGEM: JUSTIÇA ESTADUAL|"
       "PROCESSO OU ATO CONCESSÓRIO Nº: 77 - ORIGEM: SEFAZ| "},
      {"sem processos", Peca::Processos, {"FISCO"}, ""},
  };
  for (const Caso& c : casos) {
    Relatorio r;
    // The option governs the taxpayer's observations alone; a case above turns it off and still
    // expects those of the tax authority.
    r.SetImprimeInfContr(c.imprimeInfContr);
    const TNFe nfe = NotaCom(c.adicionais);
    std::string texto;
    switch (c.peca) {
      case Peca::InfAdFisco:
        texto = r.ManterInfAdFisco(nfe);
        break;
      case Peca::InfCompl:
        texto = r.ManterInfCompl(nfe);
        break;
      case Peca::InfContr:
        texto = r.ManterInfContr(nfe);
        break;
      case Peca::ObsFisco:
        texto = r.ManterObsFisco(nfe);
        break;
      case Peca::Processos:
        texto = r.ManterProcreferenciado(nfe);
        break;
    }
    EXPECT_EQ(texto, c.esperado) << c.nome;
  }
}

// The pieces join their entries with the linked component's marker, whatever it is.
TEST(DANFeReportTextsTest, PiecesUseTheComponentsMarker) {
  TOrvNFe componente;
  // This marker takes more than one byte in UTF-8, so the test for text already ending in the
  // marker has to compare the whole string and not a single char.
  componente.Configuracoes().WebServices().SetQuebradeLinha("¦");
  Relatorio r;
  r.SetOrvNFe(&componente);
  const TNFe nfe = NotaCom({"REGIME", "X", {{"A", "1"}, {"B", "2"}}});
  EXPECT_EQ(r.ManterInfAdFisco(nfe), "REGIME¦");
  EXPECT_EQ(r.ManterInfContr(nfe), "A: 1¦B: 2¦ ");
  EXPECT_EQ(r.ManterInfAdFisco(NotaCom({"REGIME¦", "X"})), "REGIME¦");
  // With "¦" in force, "|" is an ordinary character: it stays in the text and does not stop the
  // marker from being added.
  EXPECT_EQ(r.ManterInfAdFisco(NotaCom({"REGIME|", "X"})), "REGIME|¦");
}

}  // namespace
}  // namespace orv
