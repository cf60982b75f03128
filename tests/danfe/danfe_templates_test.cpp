// The product's templates (resources/relatorios) filled with the sample documents: what a reader
// of the PDF finds (pdftotext -layout) page by page, and the barcodes read back from the pages
// (pdftoppm and zbarimg).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dfe/config/report_formats.h"
#include "dfe/fiscal/access_key.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "platform/report/printing.h"
#include "platform/report/report.h"
#include "tests/danfe/danfe_amostras.h"
#include "tests/support/child_process.h"

namespace orv {
namespace {

using test::AmostrasDANFE;
using test::ProgramOutput;

// Fills the report templates with sample documents and checks the PDF with outside programs:
// pdftotext for the text and the word boxes, pdftoppm with zbarimg for barcodes, pdfinfo and
// pdfimages for sheets and pictures. The fixture owns a temporary folder and the sample maker,
// whose two report objects are shared by all steps of a test; a test that changes an option in the
// middle sets it back before going on. Some helpers compare the PDF with the pages the engine
// prepared, so they are called before another document is made. The last two tests read the
// template files directly.
class DANFETemplates : public ::testing::Test {
 protected:
  // The text of each page of the PDF, laid out as on the page.
  std::vector<std::string> Paginas(const std::string& pdf) {
    // The file name is fixed, so a later call overwrites the file. The helpers of the fixture use
    // different names and do not disturb one another.
    const std::string arquivo = dir_.Write("doc.pdf", pdf);
    std::vector<std::string> paginas;
    std::string texto = ProgramOutput({"pdftotext", "-layout", arquivo, "-"});
    std::size_t inicio = 0;
    // pdftotext ends a page with a form feed, so each one closes a page: "A\fB\f" gives "A" and
    // "B". Anything after the last form feed is left out, and output without one gives an empty
    // list.
    for (std::size_t fim; (fim = texto.find('\f', inicio)) != std::string::npos; inicio = fim + 1) {
      paginas.push_back(texto.substr(inicio, fim - inicio));
    }
    return paginas;
  }

  // The text of the whole PDF in drawing order, every run of blanks and line breaks one blank.
  std::string TextoCorrido(const std::string& pdf) {
    const std::string arquivo = dir_.Write("corrido.pdf", pdf);
    std::string texto;
    for (char c : ProgramOutput({"pdftotext", "-raw", arquivo, "-"})) {
      // The cast is needed because the text is UTF-8: a byte of an accented letter may be negative
      // as a char, and isspace is undefined for such values. A form feed counts as blank too, so
      // text runs on from page to page.
      const bool branco = std::isspace(static_cast<unsigned char>(c)) != 0;
      if (!branco) {
        // Blanks at the start are dropped and a run of them becomes one, so "BASE DE\nCÁLC." reads
        // "BASE DE CÁLC." and a wrapped label can be searched as one piece.
        texto += c;
      } else if (!texto.empty() && texto.back() != ' ') {
        texto += ' ';
      }
    }
    return texto;
  }

  // What zbarimg reads on a page (1-based) of the PDF, for one symbology ("code128", "qrcode").
  std::string Ler(const std::string& pdf, int pagina, const std::string& simbologia) {
    const std::string arquivo = dir_.Write("leitura.pdf", pdf);
    const std::string n = std::to_string(pagina);
    // First and last page are the same, and -singlefile leaves the page number out of the file
    // name, so the picture is "leitura.png" whatever the page.
    ProgramOutput({"pdftoppm", "-r", "200", "-png", "-f", n, "-l", n, "-singlefile", arquivo,
                   dir_.File("leitura")});
    // All symbologies are switched off and one is switched on, so a QR code on the page is not
    // reported when a Code 128 is asked for. With --raw the output is the data and a line end
    // alone, which is why callers compare with "\n" appended.
    return ProgramOutput({"zbarimg", "--quiet", "--raw", "-Sdisable", "-S" + simbologia + ".enable",
                          dir_.File("leitura.png")});
  }

  // What zbarimg reads in the region of each barcode the engine drew on the first page.
  std::vector<std::string> LerCadaBarra(const std::string& pdf) {
    // Points in a millimetre, pixels in an inch, and the blank space in points kept around a
    // barcode. The 12 points are about 4 mm, or 33 pixels at this resolution, and give the reader
    // a quiet zone.
    constexpr double kMm = 72.0 / 25.4, kDpi = 200, kFolga = 12;
    const std::string arquivo = dir_.Write("barras.pdf", pdf);
    // These are the engine's own pages, not the PDF's: the helper must be given the PDF of the
    // document prepared last, or the regions would not match the picture. at() throws if nothing
    // was prepared.
    const report::PreparedPage& pagina = amostras_.danfe.Engine().frxReport().Pages().at(0);
    std::vector<std::string> lidos;
    for (const report::PageItem& item : pagina.items) {
      const auto* barras = std::get_if<report::ModulesItem>(&item);
      // Skips items that are not barcodes, and a barcode without bars, whose limits would stay
      // inside out.
      if (barras == nullptr || barras->rects.empty()) continue;
      // The limits start inverted, so the first bar sets all four and later bars can only widen
      // them.
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const report::Rect& r : barras->rects) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.w);
        y1 = std::max(y1, r.y + r.h);
      }
      // From points to pixels, cutting off the fraction: 72 points are 200 pixels.
      auto px = [&](double pt) { return std::to_string(static_cast<int>(pt * kDpi / 72)); };
      // Item positions count from the page margins, while the picture starts at the paper's
      // corner, so the margins are added. Taking the slack off here and adding it twice to width
      // and height leaves it on all four sides.
      const double dx = pagina.margins.left * kMm - kFolga, dy = pagina.margins.top * kMm - kFolga;
      ProgramOutput({"pdftoppm", "-r", "200", "-png", "-f", "1", "-l", "1", "-singlefile", "-x",
                     px(x0 + dx), "-y", px(y0 + dy), "-W", px(x1 - x0 + 2 * kFolga), "-H",
                     px(y1 - y0 + 2 * kFolga), arquivo, dir_.File("barra")});
      // Each region is read on its own, so two barcodes holding the same key give two entries.
      lidos.push_back(ProgramOutput({"zbarimg", "--quiet", "--raw", "-Sdisable", "-Scode128.enable",
                                     dir_.File("barra.png")}));
    }
    return lidos;
  }

  // The first document loaded in the component. Tests read it after the PDF is made, because
  // making one puts its document in this list.
  const TNFe& Nota() const { return amostras_.nfe->NotasFiscais().Items(0).NFe(); }
  // The ID carries letters before the key; keeping the digits gives the key as the barcode holds
  // it.
  std::string Chave() const { return KeepDigits(Nota().infNFe.ID); }
  std::string ChaveBlocos() const { return FormatAccessKeyBlocks(Chave()); }

  // Must stay before amostras_: members are initialised in the order declared, and the sample
  // maker is built from this folder. It is also destroyed after it.
  test::TempDir dir_;
  AmostrasDANFE amostras_{dir_};
};

bool Tem(const std::string& texto, const std::string& trecho) {
  return texto.find(trecho) != std::string::npos;
}

// How often the text holds the piece followed by a character that cannot continue a number.
int Ocorrencias(const std::string& texto, const std::string& trecho) {
  // Searching for "LINHA 1" does not count "LINHA 10", as a digit follows. What comes before the
  // piece is not looked at. The search resumes one byte further on, so overlapping matches count
  // as well.
  int n = 0;
  for (std::size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) {
    const std::size_t fim = p + trecho.size();
    if (fim == texto.size() || !std::isdigit(static_cast<unsigned char>(texto[fim]))) ++n;
  }
  return n;
}

// The blocks, labels and values a DANFE shows whatever the document.
const std::vector<std::string> kRotulosDANFE = {
    "RECEBEMOS DE ORVALHO COMERCIO DE UTILIDADES LTDA OS PRODUTOS E/OU SERVIÇOS",
    "DATA DE RECEBIMENTO",
    "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR",
    "NF-e",
    "IDENTIFICAÇÃO DO EMITENTE",
    "DOCUMENTO AUXILIAR DA",
    "NOTA FISCAL ELETRÔNICA",
    "0 - ENTRADA",
    "1 - SAÍDA",
    "CHAVE DE ACESSO",
    "NATUREZA DA OPERAÇÃO",
    "VENDA DE MERCADORIA",
    "INSCRIÇÃO ESTADUAL DO SUBST. TRIBUTÁRIO",
    "11.222.333/0001-81",
    "DESTINATÁRIO / REMETENTE",
    "NOME / RAZÃO SOCIAL",
    "11.444.777/0001-61",
    "DATA DA EMISSÃO",
    "10/05/2024",
    "AV PAULISTA, 1000",
    "BAIRRO / DISTRITO",
    "BELA VISTA",
    "01311-000",
    "DATA DA SAÍDA / ENTRADA",
    "MUNICÍPIO",
    "FONE / FAX",
    "(11)4004-1234",
    "HORA DA SAÍDA / ENTRADA",
    "16:00:00",
    "CÁLCULO DO IMPOSTO",
    "BASE DE CÁLC. DO ICMS",
    "VALOR DO ICMS",
    "BASE DE CÁLC. ICMS S.T.",
    "VALOR DO ICMS SUBST.",
    "V. TOTAL PRODUTOS",
    "VALOR DO FRETE",
    "VALOR DO SEGURO",
    "DESCONTO",
    "OUTRAS DESPESAS",
    "VALOR TOTAL IPI",
    "V. TOTAL DA NOTA",
    "VALOR DO FCP",
    "VALOR DO FCP S.T.",
    "V. IPI DEVOLVIDO",
    "TRANSPORTADOR / VOLUMES TRANSPORTADOS",
    "FRETE POR CONTA",
    "CÓDIGO ANTT",
    "PLACA DO VEÍCULO",
    "DADOS DOS PRODUTOS / SERVIÇOS",
    "DESCRIÇÃO DO PRODUTO / SERVIÇO",
    "NCM/SH",
    "O/CST",
    "CFOP",
    "QUANT.",
    "DADOS ADICIONAIS",
    "INFORMAÇÕES COMPLEMENTARES",
    "RESERVADO AO FISCO",
    "Comunicador Orvalia 1.0",
};

TEST_F(DANFETemplates, TheInvoiceOf80ItemsShowsEveryBlockAndRepeatsItsHeaderOnEveryPage) {
  const std::string pdf = amostras_.NFe80Itens();
  const std::vector<std::string> paginas = Paginas(pdf);
  // Repetition can be checked only if there is a second page, so the test stops here on a shorter
  // document.
  ASSERT_GE(paginas.size(), 2u);
  const std::string n = std::to_string(paginas.size());
  std::string todas;
  for (std::size_t i = 0; i < paginas.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const std::string& p = paginas[i];
    todas += p;
    // The issuer, the document box with the page number, key, protocol and column titles.
    for (const std::string& trecho :
         {std::string("ORVALHO COMERCIO DE UTILIDADES"), std::string("DANFE"),
          std::string("Nº 000.001.234"), std::string("SÉRIE 1"),
          "FOLHA " + std::to_string(i + 1) + "/" + n, ChaveBlocos(),
          std::string("Consulta de autenticidade no portal nacional da NF-e"),
          std::string("PROTOCOLO DE AUTORIZAÇÃO DE USO"),
          std::string("135240000012345 10/05/2024 14:31:05"), std::string("VALOR")}) {
      EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
    }
    // The comparison is with the whole output, so the page must hold exactly one readable Code
    // 128, and it must be the key.
    EXPECT_EQ(Ler(pdf, static_cast<int>(i + 1), "code128"), Chave() + "\n");
  }
  // The receipt stub and the recipient only on the first page, the additional information at
  // the end.
  EXPECT_EQ(Ocorrencias(todas, "DATA DE RECEBIMENTO"), 1);
  EXPECT_EQ(Ocorrencias(todas, "DESTINATÁRIO / REMETENTE"), 1);
  EXPECT_TRUE(Tem(paginas.back(), "ICMS RECOLHIDO CONFORME REGIME NORMAL")) << paginas.back();
  // Labels of narrow boxes take two lines: read in drawing order, lines joined by a blank.
  const std::string corrido = TextoCorrido(pdf);
  // In the text laid out as on the page, the two lines of a narrow label are mixed with those of
  // the neighbouring boxes. The running text keeps the pieces together.
  for (const std::string& rotulo : kRotulosDANFE) EXPECT_TRUE(Tem(corrido, rotulo)) << rotulo;
  // State registrations in their state's mask: the issuer's and the carrier's (SP).
  EXPECT_TRUE(Tem(corrido, "INSCRIÇÃO ESTADUAL 110.042.490.114")) << corrido;
  // The raw digits must not turn up anywhere either, which would mean that one of the places
  // printed without its mask.
  EXPECT_EQ(Ocorrencias(paginas[0], "110.042.490.114"), 2);
  EXPECT_FALSE(Tem(todas, "110042490114"));
  // Invoice, instalment, carrier and volumes, totals.
  const TNFe nota = AmostrasDANFE::ModeloNFe80Itens();
  // Computed from the model and formatted with grouped thousands and two decimals, the form in
  // which the totals box prints it.
  const std::string vNF = FormatFloatComma(nota.Total.ICMSTot.vNF.ToDouble(), ",0.00");
  for (const std::string& trecho :
       {std::string("FATURA"), std::string("000777"), std::string("DUPLICATAS"),
        std::string("10/06/2024"), std::string("TRANSPORTES RAPIDOS DO SUL LTDA"),
        std::string("1 - DESTINATARIO"), std::string("33.000.167/0001-01"),
        std::string("RODOVIA ANHANGUERA KM 25"), std::string("CAIXA"), std::string("ORVALHO"),
        std::string("312,500"), std::string("300,250"), std::string("PEDIDO 9981"), vNF}) {
    EXPECT_TRUE(Tem(todas, trecho)) << trecho;
  }
  // Every item once, in order, with its values.
  std::size_t antes = 0;
  // find returns the first match, and "PRODUTO DE LINHA 1" also begins items 10 to 19. The right
  // row is found because the item with the shorter number is printed earlier; the same order is
  // what the growing position proves.
  for (int i = 1; i <= 80; ++i) {
    const std::string item = "PRODUTO DE LINHA " + std::to_string(i);
    SCOPED_TRACE(item);
    EXPECT_EQ(Ocorrencias(todas, item), 1);
    const std::size_t onde = todas.find(item);
    EXPECT_GT(onde, antes);
    antes = onde;
    const TProd& prod = nota.Det[i - 1].Prod;
    const std::size_t fimLinha = todas.find('\n', onde);
    // The row from the description to the end of its line. The value and the NCM must be in this
    // piece, so another item's equal values cannot satisfy the check. Items count from 1 here and
    // from 0 in the model.
    const std::string linha = todas.substr(onde, fimLinha - onde);
    EXPECT_TRUE(Tem(linha, FormatFloatComma(prod.vProd.ToDouble(), ",0.00"))) << linha;
    EXPECT_TRUE(Tem(linha, "39269090")) << linha;
  }
}

TEST_F(DANFETemplates, AConsumerSaleShowsItsTotalsPaymentsConsultationAndQRCode) {
  // One copy a page: the consumer's, then, for a sale issued offline, the establishment's.
  struct Caso {
    const char* nome;
    // A pointer to the member that makes the sample, so the table can choose the document while
    // the loop body stays the same.
    std::string (AmostrasDANFE::*gerar)();
    // Gives both the number of pages expected and their order.
    std::vector<std::string> vias;
    // Pieces that must be, or must not be, on every page of the case, whichever copy the page is.
    std::vector<std::string> tem, naoTem;
  };
  const std::vector<Caso> casos = {
      {"authorised",
       &AmostrasDANFE::NFCeAutorizada,
       {"Via Consumidor"},
       {"CONSUMIDOR CPF: 529.982.247-25 MARIA DA SILVA",
        "Protocolo de autorização: 135240000055555", "Data de autorização: 10/05/2024 14:31:05",
        "Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ 9,87",
        "OBRIGADO PELA PREFERENCIA", "https://www.nfce.fazenda.sp.gov.br/consulta"},
       {"CONTINGÊNCIA", "Pendente", "HOMOLOGAÇÃO",
        "Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ 0,00"}},
      {"offline, pending",
       &AmostrasDANFE::NFCeOffline,
       {"Via Consumidor", "Via Estabelecimento"},
       {"CONSUMIDOR NÃO IDENTIFICADO", "EMITIDA EM CONTINGÊNCIA", "Pendente de autorização"},
       {"Protocolo de autorização", "Tributos Totais Incidentes", "Sem Autorização de Uso"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string pdf = (amostras_.*c.gerar)();
    const std::vector<std::string> paginas = Paginas(pdf);
    // Stops on a different number of pages, because the loop below uses the page number as an
    // index into vias.
    ASSERT_EQ(paginas.size(), c.vias.size());
    for (std::size_t pagina = 0; pagina < paginas.size(); ++pagina) {
      SCOPED_TRACE(c.vias[pagina]);
      const std::string& p = paginas[pagina];
      // Taken after the PDF was made, so its total, change and QR code are those of the document
      // just printed.
      const TNFe& nota = Nota();
      for (const std::string& trecho :
           {std::string("ORVALHO COMERCIO DE UTILIDADES LTDA"),
            std::string("CNPJ: 11.222.333/0001-81"),
            std::string("RUA DAS FLORES, 100, SALA 2 - CENTRO - SAO PAULO - SP - CEP: 01310-100"),
            std::string("DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR ELETRÔNICA"),
            std::string("CAFE TORRADO 500G"),
            std::string("ACUCAR CRISTAL 1KG"),
            std::string("QTD. TOTAL DE ITENS"),
            std::string("VALOR TOTAL R$"),
            std::string("VALOR A PAGAR R$"),
            FormatFloatComma(nota.Total.ICMSTot.vNF.ToDouble(), ",0.00"),
            std::string("FORMA DE PAGAMENTO"),
            std::string("VALOR PAGO R$"),
            std::string("Cartão de Crédito MasterCard"),
            std::string("Dinheiro"),
            std::string("Troco R$"),
            FormatFloatComma(nota.pag.vTroco.ToDouble(), ",0.00"),
            std::string("Consulte pela Chave de Acesso em"),
            ChaveBlocos(),
            std::string("NFC-e nº 5678"),
            std::string("Série 2"),
            std::string("10/05/2024 14:30:00"),
            c.vias[pagina]}) {
        EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
      }
      for (const std::string& trecho : c.tem) EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
      for (const std::string& trecho : c.naoTem)
        EXPECT_FALSE(Tem(p, trecho)) << trecho << "\n" << p;
      // One mark a page: the consumer's page must not also name the establishment's copy.
      EXPECT_EQ(Ocorrencias(p, "Via "), 1) << p;
      // An empty code in the model would make the next comparison meaningless, so the case ends
      // here.
      ASSERT_FALSE(nota.infNFeSupl.qrCode.empty());
      EXPECT_EQ(Ler(pdf, static_cast<int>(pagina) + 1, "qrcode"), nota.infNFeSupl.qrCode + "\n");
    }
    // The caller's choice of copy is left as it was.
    EXPECT_TRUE(amostras_.danfce.ViaConsumidor());
  }
}

// The text of the first element of that name replaced.
std::string TrocarElemento(std::string xml, const std::string& elemento, const std::string& texto) {
  // Matches an opening tag without attributes, and the closing tag is looked for from there on. In
  // "<a>1</a>" the text starts at 0 + 3 and is 4 - 0 - 3 = 1 character long, so just "1" is
  // replaced. If either tag is missing, the test is marked as failed and the document is returned
  // unchanged.
  const std::string abre = "<" + elemento + ">";
  const std::size_t inicio = xml.find(abre);
  const std::size_t fim = xml.find("</" + elemento + ">", inicio);
  if (inicio == std::string::npos || fim == std::string::npos) {
    ADD_FAILURE() << elemento << " not in the document";
    return xml;
  }
  return xml.replace(inicio + abre.size(), fim - inicio - abre.size(), texto);
}

TEST_F(DANFETemplates, DatesAndTimesPrintInTheZoneOfTheEmittersState) {
  // São Paulo's documents whose times were written at other offsets: each prints as São Paulo's
  // clocks read it, so the protocol never looks older than the emission.
  struct Caso {
    const char* nome;
    bool nfce;
    std::vector<std::pair<std::string, std::string>> horarios;  // element, text written
    std::vector<std::string> tem, naoTem;
  };
  // The state's clocks are three hours behind UTC. So 23:30 at -04:00 is 03:30 UTC and prints as
  // 00:30 of the 11th, 03:40Z prints as 00:40:00, and 17:31:05Z as 14:31:05. The pieces that must
  // be missing are the times as written, and in the first case also the date of the 10th, which
  // shows that the day moved on with the hour.
  const std::vector<Caso> casos = {
      {"invoice emitted an hour behind, just before midnight; exit and protocol in UTC",
       false,
       {{"dhEmi", "2024-05-10T23:30:00-04:00"},
        {"dhSaiEnt", "2024-05-11T03:40:00Z"},
        {"dhRecbto", "2024-05-11T03:45:05Z"}},
       {"11/05/2024", "00:40:00", "135240000012345 11/05/2024 00:45:05"},
       {"10/05/2024", "23:30", "03:40", "03:45"}},
      {"consumer sale emitted an hour behind, protocol in UTC",
       true,
       {{"dhEmi", "2024-05-10T13:30:00-04:00"}, {"dhRecbto", "2024-05-10T17:31:05Z"}},
       {"10/05/2024 14:30:00", "Data de autorização: 10/05/2024 14:31:05"},
       {"13:30", "17:31"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The two reports have different types; the casts to their common base let the conditional
    // expression yield one reference.
    TOrvDFeDANFeReport& relatorio = c.nfce ? static_cast<TOrvDFeDANFeReport&>(amostras_.danfce)
                                           : static_cast<TOrvDFeDANFeReport&>(amostras_.danfe);
    amostras_.Limpar(relatorio);
    std::string xml = amostras_.Autorizar(c.nfce ? test::NFCeCartaoEDinheiro() : test::NFeBase(),
                                          "135240000012345");
    // The times are changed in the finished XML, which is then loaded, so the offsets reach the
    // report as they would from a file.
    for (const auto& [elemento, texto] : c.horarios) xml = TrocarElemento(xml, elemento, texto);
    TNotasFiscais& notas = amostras_.nfe->NotasFiscais();
    // Emptied first, so that the changed document is the one printed.
    notas.Clear();
    ASSERT_TRUE(notas.LoadFromString(xml));
    std::string pdf;
    relatorio.ImprimirDANFEPDF(pdf);
    const std::vector<std::string> paginas = Paginas(pdf);
    ASSERT_FALSE(paginas.empty());
    const std::string& p = paginas[0];
    for (const std::string& trecho : c.tem) EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
    for (const std::string& trecho : c.naoTem) EXPECT_FALSE(Tem(p, trecho)) << trecho << "\n" << p;
  }
}

TEST_F(DANFETemplates, HomologationAndCancellationAreMarkedAndLongInformationContinues) {
  // Homologation: the watermark on every page, the complementary information running on.
  const std::string homologacao = amostras_.NFeHomologacao();
  const std::vector<std::string> paginas = Paginas(homologacao);
  // Exactly two pages, because the loop expects "FOLHA 1/2" and "FOLHA 2/2".
  ASSERT_EQ(paginas.size(), 2u);
  std::string todas;
  for (std::size_t i = 0; i < paginas.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_TRUE(Tem(paginas[i], "SEM VALOR FISCAL")) << paginas[i];
    EXPECT_TRUE(Tem(paginas[i], ChaveBlocos()));
    EXPECT_TRUE(Tem(paginas[i], "FOLHA " + std::to_string(i + 1) + "/2"));
    EXPECT_EQ(Ler(homologacao, static_cast<int>(i + 1), "code128"), Chave() + "\n");
    todas += paginas[i];
  }
  EXPECT_TRUE(Tem(paginas[0], "LINHA 1 DAS INFORMACOES COMPLEMENTARES"));
  EXPECT_TRUE(Tem(paginas[1], "LINHA 75 DAS INFORMACOES COMPLEMENTARES"));
  for (int i = 1; i <= 75; ++i) {
    EXPECT_EQ(Ocorrencias(todas, "LINHA " + std::to_string(i) + " DAS"), 1) << i;
  }
  EXPECT_FALSE(Tem(todas, "NFE CANCELADA"));

  // Cancelled: the mark and the cancellation protocol.
  const std::string cancelada = amostras_.NFeCancelada();
  const std::vector<std::string> paginasCancelada = Paginas(cancelada);
  ASSERT_EQ(paginasCancelada.size(), 1u);
  const std::string& p = paginasCancelada[0];
  for (const char* trecho : {"NFE CANCELADA", "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO",
                             "135240000066666 10/05/2024 14:31:05", "FOLHA 1/1"}) {
    EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
  }
  EXPECT_FALSE(Tem(p, "SEM VALOR FISCAL"));
  // The cancellation's title takes the place of the authorisation's, so the old title must be
  // gone.
  EXPECT_FALSE(Tem(p, "PROTOCOLO DE AUTORIZAÇÃO DE USO"));
  EXPECT_EQ(Ler(cancelada, 1, "code128"), Chave() + "\n");
}

TEST_F(DANFETemplates, EventAndVoidingFormsShowTheirFields) {
  const std::string cce = amostras_.CartaCorrecao();
  const std::vector<std::string> evento = Paginas(cce);
  ASSERT_EQ(evento.size(), 1u);
  for (const std::string& trecho :
       {std::string("CARTA DE CORREÇÃO ELETRÔNICA"), std::string("NOTA FISCAL ELETRÔNICA"),
        std::string("MODELO"), std::string("55"), std::string("000001234"), std::string("05/24"),
        ChaveBlocos(), std::string("ÓRGÃO"), std::string("PRODUÇÃO"),
        std::string("11/05/2024 09:15:00"), std::string("110110"),
        std::string("135 - Evento registrado e vinculado a NF-e"), std::string("135240000099999"),
        std::string("11/05/2024 09:15:07"), std::string("CONDIÇÕES DE USO"),
        std::string("relacionado com:"), std::string("CORREÇÃO"),
        std::string("ONDE SE LE: PEDIDO 9981"), std::string("LEIA-SE: PEDIDO 9982"),
        // the document was found: its parties show
        std::string("EMITENTE / DESTINATÁRIO"), std::string("MERCADO BOA VISTA LTDA")}) {
    EXPECT_TRUE(Tem(evento[0], trecho)) << trecho << "\n" << evento[0];
  }
  // The justification field belongs to other events; for a correction letter its label must not
  // appear.
  EXPECT_FALSE(Tem(evento[0], "JUSTIFICATIVA"));
  EXPECT_FALSE(Tem(evento[0], "SEM VALOR FISCAL"));
  EXPECT_EQ(Ler(cce, 1, "code128"), Chave() + "\n");

  const std::vector<std::string> inutilizacao = Paginas(amostras_.Inutilizacao());
  ASSERT_EQ(inutilizacao.size(), 1u);
  for (const char* trecho :
       {"INUTILIZAÇÃO DE NUMERAÇÃO DA NF-e", "11.222.333/0001-81", "SP", "24", "55", "1240", "1250",
        "NUMERACAO PULADA POR FALHA NO SISTEMA EMISSOR", "PRODUÇÃO",
        "102 - Inutilizacao de numero homologado", "135240000088888", "12/05/2024 10:00:30",
        "352411222333000181550010000012400000001250"}) {
    EXPECT_TRUE(Tem(inutilizacao[0], trecho)) << trecho << "\n" << inutilizacao[0];
  }
}

TEST_F(DANFETemplates, ContingencyOnSecurityPaperStubAtTheFootAndLogo) {
  // Security-paper contingency: the contingency data and their barcode replace the consultation.
  TNFe fsda = test::NFeBase();
  fsda.Ide.tpEmis = TpcnTipoEmissao::teFSDA;
  fsda.Ide.dhCont = EncodeDateTime(2024, 5, 10, 14, 0, 0);
  fsda.Ide.xJust = "SEM COMUNICACAO COM A SEFAZ AUTORIZADORA";
  // The model is moved in, so from here on the document is read through Nota().
  std::string pdf = amostras_.DANFE(std::move(fsda), "135240000012345");
  std::string p = Paginas(pdf).at(0);
  // Computed from the document as loaded, hence after the PDF was made. It has 36 digits, which
  // the formatter shows in nine groups of four.
  const std::string chaveContingencia = TOrvNFe::GerarChaveContingencia(Nota());
  ASSERT_EQ(chaveContingencia.size(), 36u);
  for (const std::string& trecho :
       {std::string("DADOS DA NF-E"), FormatAccessKeyBlocks(chaveContingencia),
        std::string("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS")}) {
    EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
  }
  EXPECT_FALSE(Tem(p, "Consulta de autenticidade"));
  std::string lidos = Ler(pdf, 1, "code128");
  // The page has two barcodes now, so the output is searched for each value instead of being
  // compared whole. The line end makes sure a value is complete.
  EXPECT_TRUE(Tem(lidos, Chave() + "\n")) << lidos;
  EXPECT_TRUE(Tem(lidos, chaveContingencia + "\n")) << lidos;

  // The receipt stub at the foot: after the additional information, and not at the top.
  amostras_.danfe.SetPosCanhoto(TPosRecibo::prRodape);
  p = Paginas(amostras_.DANFE(test::NFeBase(), "135240000012345")).at(0);
  const std::size_t canhoto = p.find("DATA DE RECEBIMENTO");
  // Needed for the comparison below: a missing text gives npos, the largest position, which would
  // pass as being after everything else.
  EXPECT_NE(canhoto, std::string::npos);
  EXPECT_GT(canhoto, p.find("INFORMAÇÕES COMPLEMENTARES"));
  EXPECT_GT(canhoto, p.find("DANFE"));
  EXPECT_EQ(Ocorrencias(p, "DATA DE RECEBIMENTO"), 1);
  // Puts the stub back at the top. The report object keeps its options from one document to the
  // next.
  amostras_.danfe.SetPosCanhoto(TPosRecibo::prCabecalho);
  p = Paginas(amostras_.DANFE(test::NFeBase(), "135240000012345")).at(0);
  // No separate check for a missing stub here: npos is not less than any position, so the
  // comparison itself would fail.
  EXPECT_LT(p.find("DATA DE RECEBIMENTO"), p.find("DANFE"));

  // The logo beside the issuer, who is still named.
  const std::string logo = dir_.File("logo.png");
  // Makes a plain 60 by 40 picture with ImageMagick.
  ProgramOutput({"convert", "-size", "60x40", "xc:#1060a0", logo});
  amostras_.danfe.SetLogo(logo);
  pdf = amostras_.DANFE(test::NFeBase(), "135240000012345");
  EXPECT_TRUE(Tem(Paginas(pdf).at(0), "ORVALHO COMERCIO DE UTILIDADES"));
  const std::string arquivo = dir_.Write("logo.pdf", pdf);
  // The column titles of this list do not contain the word "image", so finding it means that the
  // file holds a picture.
  EXPECT_TRUE(Tem(ProgramOutput({"pdfimages", "-list", arquivo}), "image"));
}

TEST_F(DANFETemplates, TheTotalsAddUpAndTheItemColumnSaysWhatItHolds) {
  TNFe nota = test::NFeBase();
  // Four different amounts, so a value printed under another label is noticed. In drawing order
  // the value follows its label, and the pair can be searched as one piece.
  nota.Total.ICMSTot.vFCP = test::R(12.34);
  nota.Total.ICMSTot.vFCPST = test::R(5.67);
  nota.Total.ICMSTot.vFCPSTRet = test::R(3.21);
  nota.Total.ICMSTot.vIPIDevol = test::R(8.9);
  std::string corrido = TextoCorrido(amostras_.DANFE(nota, "135240000012345"));
  for (const char* trecho :
       {"VALOR DO FCP 12,34", "VALOR DO FCP S.T. 5,67", "V. FCP S.T. RETIDO 3,21",
        "V. IPI DEVOLVIDO 8,90", "UNIT. VALOR TOTAL"}) {
    EXPECT_TRUE(Tem(corrido, trecho)) << trecho << "\n" << corrido;
  }
  EXPECT_FALSE(Tem(corrido, "LÍQUIDO"));
  // Net values in the item column: its title says so.
  amostras_.danfe.SetImprimeTotalLiquido(true);
  corrido = TextoCorrido(amostras_.DANFE(nota, "135240000012345"));
  // Set back as soon as the PDF is made, before the checks.
  amostras_.danfe.SetImprimeTotalLiquido(false);
  EXPECT_TRUE(Tem(corrido, "UNIT. VALOR LÍQUIDO")) << corrido;
  // The column has one title or the other. "UNIT." is the end of the neighbouring title and ties
  // the match to the item table, since "VALOR TOTAL" also occurs elsewhere on the page.
  EXPECT_FALSE(Tem(corrido, "UNIT. VALOR TOTAL")) << corrido;
}

// A word the PDF shows, with its box on the page (points from the top-left corner).
struct Palavra {
  int pagina;  // 0-based
  double x0, y0, x1, y1;
  std::string texto;
};

// Every word of the PDF with its glyph box, as pdftotext -bbox reads it.
std::vector<Palavra> PalavrasDoPdf(const std::string& arquivo) {
  const std::string html = ProgramOutput({"pdftotext", "-bbox", arquivo, "-"});
  // The raw string has a delimiter of its own because the pattern contains a parenthesis followed
  // by a quote, which would end a plain one. The word is taken as the program writes it, so an
  // ampersand stays an HTML entity.
  static const std::regex kPalavra(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<Palavra> palavras;
  int pagina = 0;
  std::size_t proximaPagina = html.find("<page ");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kPalavra);
       it != std::sregex_iterator(); ++it) {
    const std::size_t onde = static_cast<std::size_t>(it->position());
    // Counts the page tags that lie before the word. A loop and not a single step, since a page
    // without words leaves two tags to pass at once.
    while (proximaPagina != std::string::npos && proximaPagina < onde) {
      ++pagina;
      proximaPagina = html.find("<page ", proximaPagina + 1);
    }
    const std::smatch& m = *it;
    // A word on the second page has two tags before it, hence the minus one for a number counted
    // from 0. stod follows the decimal sign of the current C locale; these tests run without a
    // scoped locale.
    palavras.push_back({pagina - 1, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]),
                        m[5].str()});
  }
  return palavras;
}

// The words of the PDF that leave the text box the engine placed them in, one a line (half a
// point of slack); empty when every glyph lies in its cell.
std::string ForaDasCelulas(const report::Report& relatorio, const std::vector<Palavra>& lidas) {
  struct Caixa {
    double x0, y0, x1, y1;
  };
  // The text boxes page by page, in the order of the engine's pages, so that a word's page number
  // is the index.
  std::vector<std::vector<Caixa>> caixas;
  constexpr double kMm = 72.0 / 25.4;
  for (const report::PreparedPage& pagina : relatorio.Pages()) {
    auto& daPagina = caixas.emplace_back();
    // The engine counts from the margins and pdftotext from the paper's corner; the shift brings
    // the boxes to the words' coordinates.
    const double dx = pagina.margins.left * kMm, dy = pagina.margins.top * kMm;
    for (const report::PageItem& item : pagina.items) {
      if (const auto* t = std::get_if<report::TextItem>(&item)) {
        daPagina.push_back({t->box.x + dx, t->box.y + dy, t->box.x + t->box.w + dx,
                            t->box.y + t->box.h + dy});
      }
    }
  }
  constexpr double kFolga = 0.5;
  std::ostringstream fora;
  for (const Palavra& p : lidas) {
    const std::size_t pagina = static_cast<std::size_t>(p.pagina);
    // The centre of the word picks the cell it belongs to, and then its whole box must fit. In a
    // cell from 10 to 60, a word from 40 to 60.4 passes, while one from 40 to 61 has its centre at
    // 50.5, inside, and is reported.
    const double cx = (p.x0 + p.x1) / 2, cy = (p.y0 + p.y1) / 2;
    bool dentro = false;
    // A page the engine does not have counts as one without cells, so its words are reported
    // instead of reading past the end.
    for (const Caixa& c : pagina < caixas.size() ? caixas[pagina] : std::vector<Caixa>{}) {
      if (cx < c.x0 || cx > c.x1 || cy < c.y0 || cy > c.y1) continue;
      // Boxes may lie over one another; it is enough that one of those under the centre holds the
      // whole word.
      dentro = dentro || (p.x0 >= c.x0 - kFolga && p.x1 <= c.x1 + kFolga &&
                          p.y0 >= c.y0 - kFolga && p.y1 <= c.y1 + kFolga);
    }
    if (!dentro) {
      fora << "\"" << p.texto << "\" on page " << p.pagina + 1 << " at " << p.x0 << "," << p.y0
           << "-" << p.x1 << "," << p.y1 << "\n";
    }
  }
  return fora.str();
}

// A print queue that keeps the documents it is sent.
class FilaGuardada : public report::PrintQueue {
 public:
  int Print(std::string_view pdf, const report::PrintJob&) override {
    // The view belongs to the caller, so the bytes are copied and can be read after printing has
    // ended.
    documentos.emplace_back(pdf);
    // The number of documents so far serves as the job number: 1 for the first, then 2, and so on.
    return static_cast<int>(documentos.size());
  }
  std::vector<report::PrinterInfo> Printers() override { return {}; }
  std::vector<std::string> documentos;
};

TEST_F(DANFETemplates, PrintingLaysThePagesOnTheSheetsOfThePrintMode) {
  constexpr double kPt = 72 / 25.4;
  const std::string arquivo =
      dir_.Write("danfe.pdf", amostras_.DANFE(test::NFeBase(), "135240000012345"));
  // Shared with the engine, so the test can still look into the documents that were sent.
  auto fila = std::make_shared<FilaGuardada>();
  TOrvNFeDANFEFR& danfe = amostras_.danfe;
  danfe.Engine().SetPrintQueue(fila);
  danfe.SetMostraPreview(false);
  auto imprimir = [&](TfrxPrintMode modo, int folha) {
    danfe.SetPrintMode(modo);
    danfe.SetPrintOnSheet(folha);
    // Compared with the count after printing: one call must send exactly one document, whatever
    // the mode. This also makes sure there is a last document to take.
    const std::size_t antes = fila->documentos.size();
    danfe.ImprimirDANFE();
    EXPECT_EQ(fila->documentos.size(), antes + 1);
    return dir_.Write("impresso.pdf", fila->documentos.back());
  };
  auto tamanhos = [](const std::string& pdf) {
    // Asks for pages up to 99, which covers the documents of this test; one size comes back for
    // each page that exists.
    const std::string info = ProgramOutput({"pdfinfo", "-f", "1", "-l", "99", pdf});
    std::vector<std::string> paginas;
    static const std::regex kTamanho(R"(Page +\d+ size: +([\d.]+ x [\d.]+) pts)");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), kTamanho);
         it != std::sregex_iterator(); ++it) {
      paginas.push_back((*it)[1].str());
    }
    return paginas;
  };
  using V = std::vector<std::string>;
  // The sheets in points: 210 by 297 mm and 148 by 210 mm, each times 72 / 25.4.
  const std::string a4 = "595.276 x 841.89", a5 = "419.528 x 595.276";

  // As they are: the A4 page the PDF file has, whatever the sheet; so is a mode without a sheet.
  const std::vector<Palavra> original = PalavrasDoPdf(arquivo);
  ASSERT_FALSE(original.empty());
  // Each pair has only half of what a change needs: a sheet without a mode, or a mode with sheet
  // 0. Both must leave the page alone.
  for (const auto& [modo, folha] :
       {std::pair{TfrxPrintMode::pmDefault, 11}, std::pair{TfrxPrintMode::pmScale, 0}}) {
    const std::string pdf = imprimir(modo, folha);
    EXPECT_EQ(tamanhos(pdf), V{a4});
    const std::vector<Palavra> impressas = PalavrasDoPdf(pdf);
    ASSERT_EQ(impressas.size(), original.size());
    EXPECT_NEAR(impressas[0].x0, original[0].x0, 0.01);
    EXPECT_NEAR(impressas[0].y0, original[0].y0, 0.01);
  }

  // Scaled to an A5 sheet: every word where the page's scale and centring put it.
  {
    const std::string pdf = imprimir(TfrxPrintMode::pmScale, 11);
    EXPECT_EQ(tamanhos(pdf), V{a5});
    const std::vector<Palavra> impressas = PalavrasDoPdf(pdf);
    ASSERT_EQ(impressas.size(), original.size());
    // The smaller ratio wins, so that the whole page fits: 148/210 = 0.7048 against 210/297 =
    // 0.7071. The width is then filled and dx is 0, while the height leaves 210 - 209.31 mm, of
    // which half, about 0.34 mm, goes above.
    const double s = std::min(148.0 / 210, 210.0 / 297);
    const double dx = (148 - 210 * s) / 2 * kPt, dy = (210 - 297 * s) / 2 * kPt;
    for (const Palavra& p : original) {
      // Looks for the same text at the expected place, in any position of the list: words repeat
      // on the page, so the text alone would not identify one.
      const bool achada = std::ranges::any_of(impressas, [&](const Palavra& q) {
        return q.texto == p.texto && std::abs(q.x0 - (p.x0 * s + dx)) < 0.5 &&
               std::abs(q.y0 - (p.y0 * s + dy)) < 0.5;
      });
      EXPECT_TRUE(achada) << p.texto << " at " << p.x0 << ", " << p.y0;
    }
  }

  // Split over A5 sheets: the page's quarters at full size, left to right and top to bottom
  // (pdftotext places the words of a line cut by a sheet's edge a little apart).
  {
    const std::string pdf = imprimir(TfrxPrintMode::pmSplit, 11);
    EXPECT_EQ(tamanhos(pdf), (V{a5, a5, a5, a5}));
    const std::vector<Palavra> impressas = PalavrasDoPdf(pdf);
    const double largura = 148 * kPt, altura = 210 * kPt;
    int conferidas = 0;
    for (const Palavra& p : original) {
      // Two by two A5 sheets cover the A4 page. The word's top-left corner tells its column and
      // its row.
      const int coluna = p.x0 >= largura ? 1 : 0, linha = p.y0 >= altura ? 1 : 0;
      // Words across a sheet's edge print in part on each.
      if ((p.x0 < largura) != (p.x1 <= largura) || (p.y0 < altura) != (p.y1 <= altura)) continue;
      // Sheets count left to right, then down. A word at 430, 600 is in the second column and
      // second row, so on sheet 3 counted from 0, at about 10.5, 4.7.
      const int folha = linha * 2 + coluna;
      const bool achada = std::ranges::any_of(impressas, [&](const Palavra& q) {
        return q.pagina == folha && q.texto == p.texto &&
               std::abs(q.x0 - (p.x0 - coluna * largura)) < 0.5 &&
               std::abs(q.y0 - (p.y0 - linha * altura)) < 0.5;
      });
      EXPECT_TRUE(achada) << p.texto << " on sheet " << folha + 1;
      ++conferidas;
    }
    // Words across an edge are skipped, so this makes sure that the comparison was in fact made
    // for a good part of the page.
    EXPECT_GT(conferidas, 100);
  }

  // A sheet the printers do not know is refused, and nothing is printed.
  danfe.SetPrintMode(TfrxPrintMode::pmJoin);
  danfe.SetPrintOnSheet(4);
  const std::size_t enviados = fila->documentos.size();
  try {
    danfe.ImprimirDANFE();
    // Reached only if printing did not throw; without this line the test would pass with the sheet
    // accepted.
    ADD_FAILURE() << "printed on an unknown sheet";
  } catch (const EOrvNFeDANFEFR& e) {
    EXPECT_STREQ(e.what(), "Folha de impressão 4 desconhecida.");
  }
  EXPECT_EQ(fila->documentos.size(), enviados);

  // The PDF file is the document as prepared, whatever the print mode.
  danfe.SetPrintMode(TfrxPrintMode::pmScale);
  danfe.SetPrintOnSheet(11);
  std::string exportado;
  danfe.ImprimirDANFEPDF(exportado);
  EXPECT_EQ(tamanhos(dir_.Write("exportado.pdf", exportado)), V{a4});
  danfe.SetPrintMode(TfrxPrintMode::pmDefault);
  danfe.SetPrintOnSheet(0);
}

TEST_F(DANFETemplates, TheDiscountColumnAndTheExpandedLogoFollowTheirOptions) {
  // The discount column: always, never, or when the document has a discount.
  TNFe semDesconto = test::NFeBase();
  TNFe comDesconto = test::NFeBase();
  comDesconto.Det[0].Prod.vDesc = test::R(1.5);
  // Run again after the discount, so that the document's totals agree with its item.
  test::Totalizar(comDesconto);
  struct Caso {
    TpcnImprimeDescAcrescItem opcao;
    // A pointer, so rows can share the two documents; its address also tells which one to name in
    // the trace.
    const TNFe* nota;
    bool coluna;
  };
  using O = TpcnImprimeDescAcrescItem;
  // The first two rows set the option against the document: a column without any discount, and a
  // discount without a column. With idaiComValor the document decides.
  for (const Caso& c : {Caso{O::idaiSempre, &semDesconto, true},
                        Caso{O::idaiNunca, &comDesconto, false},
                        Caso{O::idaiComValor, &semDesconto, false},
                        Caso{O::idaiComValor, &comDesconto, true}}) {
    SCOPED_TRACE(static_cast<int>(c.opcao));
    SCOPED_TRACE(c.nota == &comDesconto ? "with discount" : "without discount");
    amostras_.danfe.SetImprimeDescAcrescItem(c.opcao);
    const std::string pdf = amostras_.DANFE(*c.nota, "135240000012345");
    const std::string corrido = TextoCorrido(pdf);
    EXPECT_EQ(Tem(corrido, "VALOR DESC."), c.coluna) << corrido;
    EXPECT_TRUE(Tem(corrido, "VALOR TOTAL"));
    // The item value column takes the room of the missing one: its title's centre moves right
    // (column from 472 to 522 px, or to 562 px, left margin 6 mm).
    double titulo = 0, linha = -1;
    for (const Palavra& p : PalavrasDoPdf(dir_.Write("colunas.pdf", pdf))) {
      if (p.texto == "DESCRIÇÃO") linha = p.y0;
      // The word must be on the line of the table's title row, as "TOTAL" occurs in other boxes
      // too; 10 points allow for titles of two lines. Nothing is taken before that row was found.
      // The left margin is subtracted to get a position within the template.
      if (linha >= 0 && p.texto == "TOTAL" && std::abs(p.y0 - linha) < 10)
        titulo = (p.x0 + p.x1) / 2 - 6 * 72 / 25.4;
    }
    // A template pixel is 0.75 point. With the discount column the title's centre is at (472 +
    // 522) / 2 = 497 px, or 372.75 points; without it at 517 px, or 387.75. If the title was not
    // found the value is still 0 and the check fails.
    EXPECT_NEAR(titulo, 0.75 * (c.coluna ? 497 : 517), 1.5);
  }
  amostras_.danfe.SetImprimeDescAcrescItem(TpcnImprimeDescAcrescItem::idaiSempre);

  // The expanded logo fills the issuer's box: the same picture drawn about twice as large.
  auto ppi = [&](bool expandir) {
    amostras_.danfe.SetLogo(std::string(ORV_SOURCE_DIR) + "/tests/danfe/data/logo.png");
    amostras_.danfe.SetExpandeLogoMarca(expandir);
    const std::string pdf = amostras_.DANFE(test::NFeBase(), "135240000012345");
    amostras_.danfe.SetExpandeLogoMarca(false);
    amostras_.danfe.SetLogo("");
    const std::string lista =
        ProgramOutput({"pdfimages", "-list", dir_.Write("logo.pdf", pdf)});
    std::istringstream linhas(lista);
    std::string linha;
    // Two lines are skipped: the column titles and the dashes under them.
    std::getline(linhas, linha);
    std::getline(linhas, linha);
    std::vector<double> ppis;
    while (std::getline(linhas, linha)) {
      std::istringstream campos(linha);
      std::vector<std::string> c{std::istream_iterator<std::string>(campos), {}};
      // Field 12, counted from 0, is the horizontal resolution, since the object takes two fields.
      // Masks of transparent pictures have another type in field 2 and are left out.
      if (c.size() > 12 && c[2] == "image") ppis.push_back(std::stod(c[12]));
    }
    EXPECT_EQ(ppis.size(), 1u) << lista;
    const std::string texto = TextoCorrido(pdf);
    // The expanded logo takes the room of the issuer's address, so the street shows in just one of
    // the two layouts.
    EXPECT_EQ(Tem(texto, "RUA DAS FLORES"), !expandir) << texto;
    return ppis.empty() ? 0.0 : ppis[0];
  };
  const double normal = ppi(false), expandido = ppi(true);
  EXPECT_GT(normal, 0);
  // The same pixels over a larger area mean a lower resolution: twice the size halves it. The
  // limit of 1.5 leaves room for the exact proportions of the box.
  EXPECT_LT(expandido, normal / 1.5);
}

TEST_F(DANFETemplates, NoValueIsCutAndAllAdditionalInformationPrints) {
  TNFe nota = test::NFeBase();
  TProd& prod = nota.Det[0].Prod;
  prod.cProd = "12345678901234";
  prod.uCom = "GRAMAS";
  prod.qCom = test::R(1);
  prod.qTrib = test::R(1);
  // With a quantity of 1, this unit value rounds to the item's value of 1234567.89.
  prod.vUnCom = 1234567.8901;
  prod.vUnTrib = 1234567.8901;
  prod.vProd = test::R(1234567.89);
  nota.Transp.modFrete = TpcnModalidadeFrete::mfContaEmitente;
  nota.Transp.Transporta.CNPJCPF = "33000167000101";
  // 52 letters without a blank and then 8 more characters make 60. Such a word can be broken only
  // inside, never at a blank.
  const std::string transportador = std::string(52, 'T') + " LOGISTA";
  nota.Transp.Transporta.xNome = transportador;
  ASSERT_EQ(transportador.size(), 60u);
  // 2,000 + 5,000 characters of numbered words, each findable once.
  std::vector<std::string> palavrasInformacao;
  auto palavras = [&](char prefixo, int largura, std::size_t tamanho) {
    std::string texto;
    // A word and its blank take largura + 1 characters, and the loop stops before passing tamanho.
    // For 'F', width 6 and 2000, that gives 285 words and 285 * 7 - 1 = 1994 characters.
    for (int i = 1; texto.size() + largura + 1 <= tamanho; ++i) {
      std::string palavra = std::to_string(i);
      // Zeros fill the number up to the fixed width, so 1 becomes "F00001" and no word is the
      // beginning of another.
      palavra = prefixo + std::string(static_cast<std::size_t>(largura) - 1 - palavra.size(), '0') +
                palavra;
      palavrasInformacao.push_back(palavra);
      texto += (texto.empty() ? "" : " ") + palavra;
    }
    return texto;
  };
  // Called in the order in which the two texts print, because the words collect in one list that
  // is checked for order below.
  nota.InfAdic.infAdFisco = palavras('F', 6, 2000);
  nota.InfAdic.infCpl = palavras('C', 7, 5000);
  ASSERT_GE(nota.InfAdic.infAdFisco.size() + nota.InfAdic.infCpl.size(), 6990u);
  test::Totalizar(nota);
  amostras_.danfe.CasasDecimais().SetvUnCom(4);
  const std::string pdf = amostras_.DANFE(std::move(nota), "135240000012345");
  // The sample maker's report is set back to two decimals; the PDF is already made.
  amostras_.danfe.CasasDecimais().SetvUnCom(2);
  const std::string arquivo = dir_.Write("inteiro.pdf", pdf);

  const std::vector<Palavra> lidas = PalavrasDoPdf(arquivo);
  ASSERT_FALSE(lidas.empty());
  // Made right after the document, so the engine's pages and the PDF's words belong together.
  EXPECT_EQ(ForaDasCelulas(amostras_.danfe.Engine().frxReport(), lidas), "");
  std::string todas;
  // One word a line. A value searched between two line ends must then be a whole word, not part of
  // a longer one.
  for (const Palavra& p : lidas) todas += p.texto + "\n";
  // The values whole, each on one line (a text too long for its cell may wrap).
  for (const char* valor : {"1.234.567,8901", "1.234.567,89", "12345678901234"}) {
    EXPECT_TRUE(Tem(todas, std::string("\n") + valor + "\n")) << valor;
  }
  // A unit too long for its column wraps: its pieces one under the other.
  std::string unidade;
  // Page -1 matches no word. If no piece begins with "GRAM", the joined text stays empty and the
  // check fails.
  Palavra inicio{-1, 0, 0, 0, 0, ""};
  for (const Palavra& p : lidas) {
    if (p.texto.rfind("GRAM", 0) == 0) inicio = p;
  }
  for (const Palavra& p : lidas) {
    // A difference under 2 between the sums of left and right edges means centres within 1 point,
    // so the same column. Going 10 points below the first piece takes in the next line but not the
    // rest of the table.
    if (p.pagina == inicio.pagina && std::abs(p.x0 + p.x1 - inicio.x0 - inicio.x1) < 2 &&
        p.y0 >= inicio.y0 && p.y0 < inicio.y1 + 10) {
      unidade += p.texto;
    }
  }
  EXPECT_EQ(unidade, "GRAMAS");
  std::string juntas;
  // Joined without separators, because the long name may be broken over several lines.
  for (const Palavra& p : lidas) juntas += p.texto;
  EXPECT_TRUE(Tem(juntas, transportador.substr(0, 52)));
  // Every word of the additional information once, in order, continued under its title.
  std::size_t antes = 0;
  for (const std::string& palavra : palavrasInformacao) {
    const std::size_t onde = todas.find("\n" + palavra + "\n");
    // Stops at the first missing word, as the positions after it would mean nothing.
    ASSERT_NE(onde, std::string::npos) << palavra;
    EXPECT_GT(onde, antes) << palavra;
    EXPECT_EQ(todas.find("\n" + palavra + "\n", onde + 1), std::string::npos) << palavra;
    antes = onde;
  }
  const std::vector<std::string> paginas = Paginas(pdf);
  ASSERT_GE(paginas.size(), 2u);
  EXPECT_FALSE(Tem(paginas[0], "DADOS ADICIONAIS (CONTINUAÇÃO)"));
  for (std::size_t i = 1; i < paginas.size(); ++i) {
    EXPECT_TRUE(Tem(paginas[i], "DADOS ADICIONAIS (CONTINUAÇÃO)")) << paginas[i];
  }
}

TEST_F(DANFETemplates, ANumberTooWideForItsColumnShrinksAndStaysOnOneLine) {
  // Quantities and unit values at four decimals, commercial over taxable, in their narrow
  // columns; at the columns' floor size they do not fit.
  TNFe nota = test::NFeBase();
  TProd& prod = nota.Det[0].Prod;
  prod.uCom = "UN";
  prod.uTrib = "KG";
  // Four different numbers of the same length, so each can be found on its own, and a line in the
  // wrong column or order is noticed.
  prod.qCom = test::R(5555555.55);
  prod.qTrib = test::R(2222222.22);
  prod.vUnCom = 1111111.11;
  prod.vUnTrib = 3333333.33;
  prod.vProd = test::R(1234567.89);
  test::Totalizar(nota);
  TOrvNFeDANFEFR& danfe = amostras_.danfe;
  // Both the commercial and the taxable figures, one above the other in the same cell.
  danfe.SetImprimeValor(TImprimirUnidQtdeValor::iuComercialETributavel);
  danfe.CasasDecimais().SetvUnCom(4);
  danfe.CasasDecimais().SetqCom(4);
  const std::string pdf = amostras_.DANFE(std::move(nota), "135240000012345");
  // These options stay on the report object, so they are set back once the PDF exists.
  danfe.SetImprimeValor(TImprimirUnidQtdeValor::iuComercial);
  danfe.CasasDecimais().SetvUnCom(2);
  danfe.CasasDecimais().SetqCom(2);

  const std::vector<Palavra> lidas = PalavrasDoPdf(dir_.Write("numeros.pdf", pdf));
  for (const char* valor : {"5.555.555,5500", "2.222.222,2200", "1.111.111,1100", "3.333.333,3300"}) {
    int inteiros = 0;
    // A comparison adds 1 or 0. A number broken over two lines would come back as two words,
    // neither equal to the value, and the count would be 0.
    for (const Palavra& p : lidas) inteiros += p.texto == valor;
    EXPECT_EQ(inteiros, 1) << valor;
  }
  // Each commercial value above its taxable one, every value in its cell.
  auto achar = [&](const std::string& texto) {
    for (const Palavra& p : lidas) {
      if (p.texto == texto) return p;
    }
    // A word that is not found gives a box of zeros on page -1.
    return Palavra{-1, 0, 0, 0, 0, texto};
  };
  // Positions grow downwards: the taxable number must start where the commercial one ends, with
  // half a point allowed.
  EXPECT_GT(achar("2.222.222,2200").y0, achar("5.555.555,5500").y1 - 0.5);
  EXPECT_GT(achar("3.333.333,3300").y0, achar("1.111.111,1100").y1 - 0.5);
  EXPECT_EQ(ForaDasCelulas(danfe.Engine().frxReport(), lidas), "");
}

TEST_F(DANFETemplates, EveryStatesLongestRegistrationPrintsWholeForEachParty) {
  // Each state's registration in its longest form, and as its state's mask prints it (a
  // document carries the digits alone: never the letter of Sao Paulo's rural producers).
  struct Inscricao {
    const char *uf, *ie, *impressa;
  };
  const std::vector<Inscricao> inscricoes = {
      {"AC", "0100482300112", "01.004.823/001-12"},
      {"AL", "240000048", "240000048"},
      {"AP", "030123459", "030123459"},
      {"AM", "041234567", "04.123.456-7"},
      {"BA", "123456789", "1234567-89"},
      {"CE", "061234567", "06123456-7"},
      {"DF", "0734567890123", "07345678901-23"},
      {"ES", "082560014", "082560014"},
      {"GO", "101234567", "10.123.456-7"},
      {"MA", "120000385", "120000385"},
      {"MT", "00130000019", "0013000001-9"},
      {"MS", "281234567", "28.123.456-7"},
      {"MG", "0011947020064", "001.194.702/0064"},
      {"PA", "151234567", "15-123456-7"},
      {"PB", "161234567", "16123456-7"},
      {"PR", "1234567890", "123.45678-90"},
      {"PE", "18100100000049", "18.1.001.0000004-9"},
      {"PI", "191234567", "191234567"},
      {"RJ", "12345678", "12.345.67-8"},
      {"RN", "2001234567", "20.0.123.456-7"},
      {"RS", "2243658792", "224/3658792"},
      {"RO", "00000001234567", "0000000123456-7"},
      {"RR", "240066281", "24006628-1"},
      {"SC", "251040852", "251.040.852"},
      {"SE", "271234563", "27.123.456-3"},
      {"SP", "110042490114", "110.042.490.114"},
      {"TO", "29010227836", "29.01.022783-6"},
  };
  // Five parties a document, each of another state: issuer, recipient, carrier, pickup and
  // delivery places; then the longest of all for every party at once.
  std::vector<std::vector<Inscricao>> documentos;
  // 27 registrations make six documents, the last with two. There, the parties left over keep what
  // the base document gives them.
  for (std::size_t i = 0; i < inscricoes.size(); i += 5) {
    documentos.emplace_back(
        inscricoes.begin() + static_cast<std::ptrdiff_t>(i),
        inscricoes.begin() + static_cast<std::ptrdiff_t>(std::min(i + 5, inscricoes.size())));
  }
  // Printed with its mask, "18.1.001.0000004-9" takes 18 characters, the most in the table; all
  // five parties get it together. The index depends on the table's order, which the next line
  // checks.
  documentos.emplace_back(5, inscricoes[16]);
  ASSERT_STREQ(inscricoes[16].uf, "PE");
  for (const std::vector<Inscricao>& partes : documentos) {
    TNFe nota = test::NFeBase();
    nota.Transp.Transporta.CNPJCPF = "33000167000101";
    nota.Transp.Transporta.xNome = "TRANSPORTES RAPIDOS DO SUL LTDA";
    // Takes auto& so that one body can fill both places, whatever their types.
    auto local = [](auto& l) {
      l.CNPJCPF = std::string(test::kCNPJCliente);
      l.xNome = "MERCADO BOA VISTA LTDA - DEPOSITO";
      l.xLgr = "RUA DO DEPOSITO";
      l.nro = "50";
      l.xBairro = "BRAS";
      l.cMun = 3550308;
      l.xMun = "SAO PAULO";
    };
    local(nota.Retirada);
    local(nota.Entrega);
    // Registrations and states in the same order of parties, so one index gives a party's pair.
    // The pointers refer to this document and are last used before it is moved away.
    std::string* ies[] = {&nota.Emit.IE, &nota.Dest.IE, &nota.Transp.Transporta.IE,
                          &nota.Retirada.IE, &nota.Entrega.IE};
    std::string* ufs[] = {&nota.Emit.EnderEmit.UF, &nota.Dest.EnderDest.UF,
                          &nota.Transp.Transporta.UF, &nota.Retirada.UF, &nota.Entrega.UF};
    for (std::size_t i = 0; i < partes.size(); ++i) {
      *ies[i] = partes[i].ie;
      *ufs[i] = partes[i].uf;
    }
    const std::string pdf = amostras_.DANFE(std::move(nota), "135240000012345");
    const std::vector<Palavra> lidas = PalavrasDoPdf(dir_.Write("inscricoes.pdf", pdf));
    for (const Inscricao& parte : partes) {
      SCOPED_TRACE(std::string(parte.uf) + " " + parte.ie);
      int inteiras = 0;
      for (const Palavra& p : lidas) inteiras += p.texto == parte.impressa;
      // The number expected is taken from the document's own parts: 1 where the states differ and
      // 5 in the last document.
      EXPECT_EQ(inteiras, std::count_if(partes.begin(), partes.end(), [&](const Inscricao& i) {
                  return std::string(i.impressa) == parte.impressa;
                }));
    }
    EXPECT_EQ(ForaDasCelulas(amostras_.danfe.Engine().frxReport(), lidas), "");
  }
}

TEST_F(DANFETemplates,
       TheCopyPrintedIsTheCallersAndTheEstablishmentsFollowsOnlyAtTheContingencyPrint) {
  struct Caso {
    const char* nome;
    TNFe venda;
    // An empty protocol number makes a sale still waiting for authorisation.
    const char* nProt;
    bool viaConsumidor;
    std::vector<std::string> vias;  // one a page
  };
  // The second copy appears in just one row: issued offline, still pending, and the consumer's
  // copy asked for. Changing any one of the three gives a single page with the copy asked for.
  const std::vector<Caso> casos = {
      {"authorised, consumer's",
       test::NFCeCartaoEDinheiro(),
       "135240000055555",
       true,
       {"Via Consumidor"}},
      {"authorised, establishment's",
       test::NFCeCartaoEDinheiro(),
       "135240000055555",
       false,
       {"Via Estabelecimento"}},
      {"offline, pending, consumer's",
       AmostrasDANFE::ModeloNFCeOffline(),
       "",
       true,
       {"Via Consumidor", "Via Estabelecimento"}},
      {"offline, pending, establishment's",
       AmostrasDANFE::ModeloNFCeOffline(),
       "",
       false,
       {"Via Estabelecimento"}},
      {"offline, authorised later, consumer's",
       AmostrasDANFE::ModeloNFCeOffline(),
       "135240000055555",
       true,
       {"Via Consumidor"}},
  };
  TOrvNFeDANFCEFR& danfce = amostras_.danfce;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    danfce.SetViaConsumidor(c.viaConsumidor);
    const std::vector<std::string> paginas = Paginas(amostras_.DANFCE(c.venda, c.nProt));
    EXPECT_EQ(paginas.size(), c.vias.size());
    // Goes up to the shorter of the two lists, as a wrong number of pages does not end the test.
    for (std::size_t i = 0; i < std::min(paginas.size(), c.vias.size()); ++i) {
      EXPECT_TRUE(Tem(paginas[i], c.vias[i])) << paginas[i];
      EXPECT_EQ(Ocorrencias(paginas[i], "Via "), 1) << paginas[i];
    }
    // Printing a second copy must not leave the option switched over.
    EXPECT_EQ(danfce.ViaConsumidor(), c.viaConsumidor);
  }
  danfce.SetViaConsumidor(true);
}

TEST_F(DANFETemplates, TheStubOnTheLeftRunsUpTheFirstPageAndTheRestMovesRightWhole) {
  constexpr double kMm = 72.0 / 25.4;
  // The centre of the header's title and the left margin (points), page by page.
  auto titulo = [&](const std::vector<Palavra>& ps, int pagina) {
    for (const Palavra& p : ps) {
      if (p.pagina == pagina && p.texto == "DANFE") return (p.x0 + p.x1) / 2;
    }
    ADD_FAILURE() << "no title on page " << pagina + 1;
    return 0.0;
  };
  const TNFe nota = AmostrasDANFE::ModeloNFe80Itens();
  // The same document with the stub in its usual place, as the reference for the positions below.
  const std::vector<Palavra> acima =
      PalavrasDoPdf(dir_.Write("acima.pdf", amostras_.DANFE(nota, "135240000012345")));
  amostras_.danfe.SetPosCanhoto(TPosRecibo::prEsquerda);
  const std::string pdf = amostras_.DANFE(nota, "135240000012345");
  amostras_.danfe.SetPosCanhoto(TPosRecibo::prCabecalho);
  // Taken after the second document, so the pages and cells are those of the layout with the stub
  // on the left.
  const report::Report& relatorio = amostras_.danfe.Engine().frxReport();
  ASSERT_GE(relatorio.PageCount(), 2u);
  const std::vector<Palavra> lidas = PalavrasDoPdf(dir_.Write("esquerda.pdf", pdf));
  const double margem = relatorio.Pages()[0].margins.left * kMm;
  // The stub once, turned, in the strip of 60 px at the left edge of the first page.
  int canhotos = 0;
  for (const Palavra& p : lidas) {
    // Two words that the stub holds once each, so the count below must be 2; a stub on the second
    // page as well would make it 4.
    if (p.texto != "RECEBIMENTO" && p.texto != "RECEBEDOR") continue;
    ++canhotos;
    SCOPED_TRACE(p.texto);
    EXPECT_EQ(p.pagina, 0);
    EXPECT_GE(p.x0, margem - 0.5);
    // The strip's 60 px are 45 points at 0.75 point a pixel.
    EXPECT_LE(p.x1, margem + 45 + 0.5);
    // Turned by a quarter, a word is much taller than wide.
    EXPECT_GT(p.y1 - p.y0, 3 * (p.x1 - p.x0));  // runs up the page
  }
  EXPECT_EQ(canhotos, 2);
  // The rest right of the strip (72 px) on every page, narrowed to the width left, nothing cut.
  const double largura = (210 - 6 - 5) * kMm, faixa = 72 * 0.75;
  // The printable width is 210 - 6 - 5 = 199 mm, or 564 points. The strip takes 54 of them, so the
  // rest is narrowed to about 0.904.
  const double escala = (largura - faixa) / largura;
  for (int pagina : {0, 1}) {
    SCOPED_TRACE(pagina);
    // A centre 200 points from the margin moves to 54 + 200 * 0.904, about 235. The rule holds on
    // the second page too, although it has no stub.
    EXPECT_NEAR(titulo(lidas, pagina) - margem, faixa + (titulo(acima, pagina) - margem) * escala,
                1);
  }
  EXPECT_EQ(ForaDasCelulas(relatorio, lidas), "");
}

TEST_F(DANFETemplates, TheBarStubCarriesTheAccessKeyBarcodeWhereverItIs) {
  for (TPosRecibo posicao :
       {TPosRecibo::prCabecalho, TPosRecibo::prRodape, TPosRecibo::prEsquerda}) {
    SCOPED_TRACE(static_cast<int>(posicao));
    amostras_.danfe.SetPosCanhoto(posicao);
    for (TPosReciboLayout layout : {TPosReciboLayout::prlPadrao, TPosReciboLayout::prlBarra}) {
      SCOPED_TRACE(static_cast<int>(layout));
      amostras_.danfe.SetPosCanhotoLayout(layout);
      const std::string pdf = amostras_.DANFE(test::NFeBase(), "135240000012345");
      const bool barra = layout == TPosReciboLayout::prlBarra;
      // The header's barcode, and the stub's with the bar layout: each read on its own.
      const std::vector<std::string> lidos = LerCadaBarra(pdf);
      EXPECT_EQ(lidos.size(), barra ? 2u : 1u);
      for (const std::string& lido : lidos) EXPECT_EQ(lido, Chave() + "\n");
      const std::vector<Palavra> lidas = PalavrasDoPdf(dir_.Write("barra.pdf", pdf));
      EXPECT_EQ(ForaDasCelulas(amostras_.danfe.Engine().frxReport(), lidas), "");
      int recebimento = 0;
      for (const Palavra& p : lidas) recebimento += p.texto == "RECEBIMENTO";
      EXPECT_EQ(recebimento, 1);
      if (posicao != TPosRecibo::prEsquerda) {
        // Left out for the stub on the side, whose text is turned and does not come out as a line
        // that can be searched.
        EXPECT_EQ(Ocorrencias(Paginas(pdf).at(0), ChaveBlocos()), barra ? 2 : 1);
      }
    }
  }
  amostras_.danfe.SetPosCanhoto(TPosRecibo::prCabecalho);
  amostras_.danfe.SetPosCanhotoLayout(TPosReciboLayout::prlPadrao);
}

TEST_F(DANFETemplates, TheAdditionalInformationBoxGrowsOnThePageOnlyWhenAsked) {
  // Where the box's title lies on the first page, and the pages in all.
  auto caixa = [&](const TNFe& nota, bool expandir) {
    // The option is on only while this one document is made, so each call states what it needs and
    // leaves the report as it was.
    amostras_.danfe.SetExpandirDadosAdicionaisAuto(expandir);
    const std::string pdf = amostras_.DANFE(nota, "135240000012345");
    amostras_.danfe.SetExpandirDadosAdicionaisAuto(false);
    double y = -1;
    for (const Palavra& p : PalavrasDoPdf(dir_.Write("adicionais.pdf", pdf))) {
      // The title's height on the page, counted from the top: a smaller value means that the box
      // starts higher. It stays at -1, and the check after the loop fails, if the title is
      // missing.
      if (p.pagina == 0 && p.texto == "INFORMAÇÕES") y = p.y0;
    }
    EXPECT_GE(y, 0);
    return std::make_pair(y, Paginas(pdf));
  };
  // A short text gives the resting place of the box, against which both long documents are
  // compared.
  const double base = caixa(test::NFeBase(), false).first;
  TNFe longa = test::NFeBase();
  longa.InfAdic.infCpl = test::TextoLongo(25);  // more lines than the box holds
  // The box keeps its place and height at the foot; the lines go on on the next page.
  const auto [fixa, paginasFixa] = caixa(longa, false);
  EXPECT_NEAR(fixa, base, 0.5);
  ASSERT_EQ(paginasFixa.size(), 2u);
  EXPECT_TRUE(Tem(paginasFixa[0], "LINHA 1 DAS"));
  EXPECT_FALSE(Tem(paginasFixa[0], "LINHA 25 DAS"));
  EXPECT_TRUE(Tem(paginasFixa[1], "DADOS ADICIONAIS (CONTINUAÇÃO)"));
  EXPECT_TRUE(Tem(paginasFixa[1], "LINHA 25 DAS"));
  // Expanding: the box grows up into the free room and every line stays on the first page.
  const auto [expandida, paginasExpandida] = caixa(longa, true);
  // More than 100 points higher, so the box has grown and not merely shifted a little.
  EXPECT_LT(expandida, base - 100);
  ASSERT_EQ(paginasExpandida.size(), 1u);
  for (int i = 1; i <= 25; ++i) {
    EXPECT_TRUE(Tem(paginasExpandida[0], "LINHA " + std::to_string(i) + " DAS")) << i;
  }
}

TEST_F(DANFETemplates, TheConsumerSaleLaysOutItsItemsAndQRCodeAsAsked) {
  TOrvNFeDANFCEFR& danfce = amostras_.danfce;
  auto palavras = [&](TNFe venda) {
    const std::string pdf = amostras_.DANFCE(std::move(venda), "135240000055555");
    // The QR code is read again for every layout, so a change that spoils or covers it is noticed
    // along with the positions.
    EXPECT_EQ(Ler(pdf, 1, "qrcode"), Nota().infNFeSupl.qrCode + "\n");
    return PalavrasDoPdf(dir_.Write("nfce.pdf", pdf));
  };
  auto achar = [](const std::vector<Palavra>& ps, const std::string& texto) {
    for (const Palavra& p : ps) {
      if (p.texto == texto) return p;
    }
    ADD_FAILURE() << texto << " not found";
    // A box of zeros after a recorded failure, so the callers can go on with their comparisons.
    return Palavra{};
  };
  // Items: the values beside the description, under it, or the description kept to one line.
  std::vector<Palavra> ps = palavras(test::NFCeCartaoEDinheiro());
  // Tops within 1 point of one another mean the same line.
  EXPECT_NEAR(achar(ps, "CAFE").y0, achar(ps, "37,80").y0, 1);
  danfce.SetImprimeEmDuasLinhas(true);
  ps = palavras(test::NFCeCartaoEDinheiro());
  EXPECT_GT(achar(ps, "37,80").y0, achar(ps, "CAFE").y1 - 0.5);
  danfce.SetImprimeEmUmaLinha(true);  // and no longer two
  TNFe longa = test::NFCeCartaoEDinheiro();
  // "ANO" is the last word and so tells whether the description was kept to one line, wrapped, or
  // cut short.
  longa.Det[0].Prod.xProd = "CAFE TORRADO E MOIDO TRADICIONAL EMBALAGEM A VACUO DE 500G DO ANO";
  ps = palavras(longa);
  EXPECT_NEAR(achar(ps, "CAFE").y0, achar(ps, "ANO").y0, 0.5);  // one line
  EXPECT_NEAR(achar(ps, "CAFE").y0, achar(ps, "37,80").y0, 1);
  // Both item options are off again: switching on the single line had already ended the two lines.
  danfce.SetImprimeEmUmaLinha(false);
  ps = palavras(longa);
  EXPECT_GT(achar(ps, "ANO").y0, achar(ps, "CAFE").y1 - 0.5);  // wrapped
  // The QR code beside the consultation text, which moves right of it.
  const double centrado = achar(palavras(test::NFCeCartaoEDinheiro()), "Consulte").x0;
  danfce.SetImprimeQRCodeLateral(true);
  const double lateral = achar(palavras(test::NFCeCartaoEDinheiro()), "Consulte").x0;
  danfce.SetImprimeQRCodeLateral(false);
  EXPECT_GT(centrado, 150);
  EXPECT_LT(lateral, centrado - 40);
  // 160 template pixels, or 120 points, from the left: the text must have moved left of its
  // centred place and still start to the right of the code.
  EXPECT_GT(lateral, 0.75 * 160);
}

TEST(DANFETemplateObjects, LabelsAndTheDocumentNumberAreAtLeastTheManualsSizes) {
  // Given to the report's constructor and declared before it, so it is destroyed after it.
  BrazilianReportFormats formatos;
  report::Report relatorio(formatos);
  relatorio.LoadFromFile(test::kModelos + "DANFeRetrato.fr3");
  // The raw text of the template supplies the names and the texts to loop over; the sizes come
  // from the loaded report, where the engine has already interpreted them.
  const std::string xml = ProgramOutput({"cat", test::kModelos + "DANFeRetrato.fr3"});
  static const std::regex kMemo(R"re(<TfrxMemoView Name="([^"]+)"[^>]*Text="([^"]*)")re");
  int rotulos = 0, numeros = 0;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kMemo);
       it != std::sregex_iterator(); ++it) {
    const std::string nome = (*it)[1], texto = (*it)[2];
    // Gives null both when the name is unknown and when the object is not a text object.
    const auto* memo = dynamic_cast<const report::MemoView*>(relatorio.FindObject(nome));
    ASSERT_NE(memo, nullptr) << nome;
    SCOPED_TRACE(nome + ": " + texto);
    // The opening bracket starts an expression, so these texts are the ones completed with a
    // number when the report is filled.
    if (texto.rfind("Nº [", 0) == 0 || texto.rfind("SÉRIE [", 0) == 0 ||
        texto.rfind("FOLHA [", 0) == 0) {
      ++numeros;
      EXPECT_GE(memo->font.sizePt, 10);
      EXPECT_TRUE(memo->font.bold);
    } else if (!texto.empty() && texto.find('[') == std::string::npos) {
      ++rotulos;  // a fixed text: a label (6 pt at least, never shrunk below)
      EXPECT_GE(memo->font.sizePt, 6);
      EXPECT_GE(memo->minFontSizePt, 6);
    }
  }
  EXPECT_EQ(numeros, 9);  // number and series in the three stubs and the header, and the page
  // If the pattern stopped matching the template, the loop would check nothing; the count makes
  // that show.
  EXPECT_GT(rotulos, 60);
}

TEST(DANFETemplateObjects, TheObjectsTheEngineLooksForExist) {
  BrazilianReportFormats formatos;
  report::Report relatorio(formatos);
  struct Caso {
    const char* modelo;
    std::vector<const char*> objetos;
  };
  // Two templates list no objects and are still loaded, which checks that the engine can read
  // them.
  for (const Caso& c : {Caso{"DANFeRetrato.fr3", {"PageHeader1", "ImgLogo"}},
                        Caso{"DANFeNFCeA4.fr3",
                             {"ReportTitle1", "ImgLogo", "ImgQrCode", "Memo25", "ValorTributos",
                              "ChildContingenciaCabecalho", "ChildContingenciaIdentificacao"}},
                        Caso{"DANFeEvento.fr3", {}}, Caso{"DANFeInutilizacao.fr3", {}}}) {
    SCOPED_TRACE(c.modelo);
    // One report object is loaded again for each template, so an object found must belong to the
    // template just read.
    relatorio.LoadFromFile(test::kModelos + c.modelo);
    for (const char* nome : c.objetos) {
      const report::ReportObject* o = relatorio.FindObject(nome);
      ASSERT_NE(o, nullptr) << nome;
      EXPECT_EQ(o->Name(), nome);  // the exact spelling: the QR prefix is compared exactly
    }
  }
  // The pictures the engine fills are pictures.
  relatorio.LoadFromFile(test::kModelos + "DANFeNFCeA4.fr3");
  // Finding the name is not enough: the engine puts an image into these two, so their kind matters
  // as well.
  EXPECT_EQ(relatorio.FindObject("ImgQrCode")->Kind(), report::ObjectKind::Picture);
  EXPECT_EQ(relatorio.FindObject("ImgLogo")->Kind(), report::ObjectKind::Picture);
}

}  // namespace
}  // namespace orv
