// The report components' output: the engine's error texts, PDF files per document and per event
// (read back by pdfinfo, pdftotext, pdftoppm and zbarimg), the QR picture, printing to a CUPS queue
// of a print service started by the test, what a program without a display answers, the logo, the
// margins and the loaders' rules for events and special documents.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "danfe/danfe_fr.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "nfe/services/evento_nfe.h"
#include "platform/report/report_error.h"
#include "tests/danfe/fr_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/print_service.h"

namespace orv {
namespace {

using test::ProgramOutput;
using test::R;

// The ".fr3" ending makes the engine open a file; the two constants below hold no path but the
// template's own text, which the engine accepts in the same setting. kDadosTeste is an inline
// variable defined earlier in every unit that sees it, so it is initialised before these two.
const std::string kTemplateDANFE = test::kDadosTeste + "/danfe_teste.fr3";
const std::string kTemplateDANFCE = test::kDadosTeste + "/danfce_teste.fr3";

// A template given as its own text: one line per event, with the document's number when the
// event found its document.
const char* kTemplateEvento = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0">
  <Variables><item Name="PossuiNFe" Value="'N'"/></Variables>
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">
    <TfrxReportTitle Name="Titulo" Height="60" Left="0" Top="0" Width="718">
      <TfrxMemoView Name="Evento" Left="0" Top="0" Width="700" Height="18" Text="[Eventos.&#34;DescricaoTipoEvento&#34;] [Eventos.&#34;ChaveAcesso&#34;] [Eventos.&#34;nSeqEvento&#34;]"/>
      <TfrxMemoView Name="Nota" Left="0" Top="20" Width="700" Height="18" Visible="[&lt;PossuiNFe&gt; = 'S']" Text="NOTA [Identificacao.&#34;NNF&#34;]"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>)";

// The voiding test searches the PDF's text for "10 a 20 PRODUÇÃO", so the order and spacing of the
// three fields in this memo must stay in step with it.
const char* kTemplateInutilizacao = R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.0">
  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
    <TfrxReportTitle Name="Titulo" Height="40" Left="0" Top="0" Width="718">
      <TfrxMemoView Name="Faixa" Left="0" Top="0" Width="700" Height="18" Text="[Inutilizacao.&#34;nNFIni&#34;] a [Inutilizacao.&#34;nNFFin&#34;] [Inutilizacao.&#34;TpAmb&#34;]"/>
    </TfrxReportTitle>
  </TfrxReportPage>
</TfrxReport>)";

// Runs pdfinfo and returns the trimmed value of the first line that begins with the key and a
// colon: for "Pages" the line "Pages:           1" gives "1". A key that pdfinfo doesn't print
// gives an empty string, the same as a key with a blank value. The lines are views into info,
// which therefore has to outlive the loop.
std::string InfoPDF(const std::string& arquivo, const std::string& chave) {
  const std::string info = ProgramOutput({"pdfinfo", arquivo});
  for (std::string_view linha : SplitLines(info)) {
    // rfind with position 0 tests the prefix only. The colon belongs to the test so that a key
    // such as "Page" does not match the line "Pages:".
    if (linha.rfind(chave + ":", 0) == 0) return Trim(linha.substr(chave.size() + 1));
  }
  return {};
}

// The message of whatever the call raises.
std::string Erro(const std::function<void()>& chamada) {
  // Only exceptions derived from std::exception become text; anything else passes through to
  // gtest.
  try {
    chamada();
  } catch (const std::exception& e) {
    return e.what();
  }
  // A call that raises nothing gives this text, so both an exact comparison with an expected
  // message and a search for a name in it fail visibly.
  return "no error";
}

// gtest builds a new object for each test, so the document list, the log and the temporary
// directory are not shared between tests.
class FROutputTest : public test::ComponenteFixture {
 protected:
  // Two authorised invoices in the list, the DANFE linked to the component.
  void DuasNotas() {
    // The order of the calls fixes the positions: Autorizar appends, so this document is item 0
    // and the next one item 1. The protocols differ in their last digit, which lets a test tell
    // from a PDF's text which document it holds.
    Autorizar(test::NFeCobrancaParcelada(), "135240000098765");
    TNFe segunda = test::NFeBase();
    // NFeBase carries number 1234, as the event test reads back; the change gives this document a
    // number of its own.
    segunda.Ide.nNF = 1235;
    Autorizar(std::move(segunda), "135240000098766");
  }
  // The position counts from 0. Keeping only the digits drops the letters in front of the key in
  // the ID, which gives the form used in the PDF file names and in chNFe.
  std::string Chave(int i) { return KeepDigits(nfe_->NotasFiscais().Items(i).NFe().infNFe.ID); }
};

// Walks through the checks made before a report is prepared. The component, the engine and the
// fixture's document list are shared by all the cases, so each case starts from what the earlier
// ones set.
TEST_F(FROutputTest, TheEngineSaysWhatIsMissing) {
  EXPECT_EQ(test::MessageOf([] { TOrvNFeFRClass engine(nullptr); }),
            "AOwner deve ser do tipo TOrvDFeDANFeReport");
  TOrvNFeDANFEFR danfe;
  TOrvNFeFRClass& engine = danfe.Engine();
  TNFe nfe = test::NFeBase();
  TLoteEventosImpressao lote;
  lote.Evento.emplace_back();
  TRetInutNFe inutilizacao;
  // The capital in ".Fr3" is deliberate input: the path must still be taken as a file name. With
  // an exact comparison it would count as template text and raise a different error from the one
  // the table expects.
  const std::string ausente = dir_.File("nao-existe.Fr3");
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::function<void()> executar;
    std::string mensagem;
  };
  // The order of the cases matters. "no event lot" sets only the component and relies on the event
  // template given by the case before it; once the component is set, the "Propriedade OrvNFe não
  // assinalada." cases could no longer occur, so they come first.
  const std::vector<Caso> casos = {
      {"DANFE template blank", [&] { danfe.SetFastFile("  "); },
       [&] { engine.PrepareReport(&nfe); },
       "Caminho do arquivo de impressão do DANFE não assinalado."},
      {"DANFE template missing", [&] { danfe.SetFastFile(ausente); },
       [&] { engine.PrepareReport(&nfe); },
       "Caminho do arquivo de impressão do DANFE \"" + ausente + "\" inválido."},
      {"no component for the list", [&] { danfe.SetFastFile(kTemplateDANFE); },
       [&] { engine.PrepareReport(nullptr); }, "Propriedade OrvNFe não assinalada."},
      {"event template blank", [&] { danfe.SetFastFileEvento(""); },
       [&] { engine.PrepareReportEvento(); },
       "Caminho do arquivo de impressão do EVENTO não assinalado."},
      {"event template missing", [&] { danfe.SetFastFileEvento(ausente); },
       [&] { engine.PrepareReportEvento(); },
       "Caminho do arquivo de impressão do EVENTO \"" + ausente + "\" inválido."},
      {"event without component", [&] { danfe.SetFastFileEvento(kTemplateEvento); },
       [&] { engine.PrepareReportEvento(); }, "Propriedade OrvNFe não assinalada."},
      {"no event lot", [&] { danfe.SetOrvNFe(nfe_.get()); }, [&] { engine.PrepareReportEvento(); },
       "Evento não foi assinalado."},
      {"voiding template blank", [&] { danfe.SetFastFileInutilizacao(""); },
       [&] { engine.PrepareReportInutilizacao(); },
       "Caminho do arquivo de impressão de INUTILIZAÇÃO não assinalado."},
      {"voiding template missing", [&] { danfe.SetFastFileInutilizacao(ausente); },
       [&] { engine.PrepareReportInutilizacao(); },
       "Caminho do arquivo de impressão de INUTILIZAÇÃO \"" + ausente + "\" inválido."},
      {"no voiding", [&] { danfe.SetFastFileInutilizacao(kTemplateInutilizacao); },
       [&] { engine.PrepareReportInutilizacao(); }, "INUTILIZAÇÃO não foi assinalada."},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    c.preparar();
    // Catching only EOrvNFeDANFEFR makes the type part of the check: another exception leaves the
    // loop and is reported by gtest as a failure of the whole test.
    try {
      c.executar();
      ADD_FAILURE() << "no error";
    } catch (const EOrvNFeDANFEFR& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
  }
  // The same path without the extension is template text, which the platform refuses.
  danfe.SetFastFile(ausente.substr(0, ausente.size() - 4));
  // The four characters cut off are ".Fr3", so the remaining path no longer looks like a file name
  // and reaches the template parser.
  EXPECT_THROW(engine.PrepareReport(&nfe), report::TemplateError);
  // The prepared-report read answers nothing for a blank template; printing raises.
  danfe.SetFastFileEvento(" ");
  // The lot is handed over only now because a case in the table needs an engine without one. With
  // component and lot both present, the blank template is the only thing left to complain about.
  engine.SetEvento(&lote);
  EXPECT_EQ(danfe.PreparedReportEvento(), nullptr);
  EXPECT_EQ(test::MessageOf([&] { danfe.ImprimirEVENTO(); }),
            "Caminho do arquivo de impressão do EVENTO não assinalado.");
  EXPECT_EQ(test::MessageOf([&] { danfe.ImprimirDANFEResumidoPDF(); }),
            "ImprimirDANFEResumidoPDF não implementado em: TOrvNFeDANFEFR");
  TOrvNFeDANFCEFR danfce;
  std::string fluxo;
  // The message ends with the name of the concrete class, so the consumer-sale component is
  // checked separately, here through the stream form.
  EXPECT_EQ(test::MessageOf([&] { danfce.ImprimirDANFEResumidoPDF(fluxo); }),
            "ImprimirDANFEResumidoPDF não implementado em: TOrvNFeDANFCEFR");
}

// One component goes through files, streams, a joint report and an emptied list in turn, so every
// part works with the settings left by the part before.
TEST_F(FROutputTest, EachDocumentGetsAPdfNamedAfterItsKey) {
  DuasNotas();
  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  danfe.SetFastFile(kTemplateDANFE);
  danfe.SetSistema("Comunicador Orvalia 1.0");
  const std::string pasta = dir_.File("pdf/2024/maio");  // missing: created
  danfe.SetPathPDF(pasta);
  danfe.ImprimirDANFEPDF();

  for (int i = 0; i < 2; ++i) {
    const std::string arquivo = pasta + "/" + Chave(i) + "-nfe.pdf";
    SCOPED_TRACE(arquivo);
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    EXPECT_EQ(InfoPDF(arquivo, "Title"), "Nota Fiscal Eletrônica");
    EXPECT_EQ(InfoPDF(arquivo, "Subject"), "Nota Fiscal Eletrônica");
    EXPECT_EQ(InfoPDF(arquivo, "Keywords"), "Nota Fiscal Eletrônica");
    EXPECT_EQ(InfoPDF(arquivo, "Author"), "Comunicador Orvalia 1.0");
    EXPECT_EQ(InfoPDF(arquivo, "Creator"), "Comunicador Orvalia 1.0");
    EXPECT_EQ(InfoPDF(arquivo, "Pages"), "1");
    // pdfinfo writes the size in points followed by the paper's name; looking for the name avoids
    // comparing rounded numbers.
    EXPECT_NE(InfoPDF(arquivo, "Page size").find("(A4)"), std::string::npos);
    // One document per file: its own key and protocol, not the other's.
    const std::string texto = ProgramOutput({"pdftotext", arquivo, "-"});
    // The protocol number identifies the document. Below, 1 - i picks the other one (1 for 0, 0
    // for 1), which works only while the list holds exactly two.
    const std::string nProt = nfe_->NotasFiscais().Items(i).NFe().procNFe.nProt;
    EXPECT_NE(texto.find(nProt), std::string::npos) << texto;
    EXPECT_EQ(texto.find(nfe_->NotasFiscais().Items(1 - i).NFe().procNFe.nProt), std::string::npos);
  }
  // ArquivoPDF holds one name, that of the last file written, hence item 1 after a run over both.
  EXPECT_EQ(danfe.ArquivoPDF(), pasta + "/" + Chave(1) + "-nfe.pdf");
  // The stream form leaves ArquivoPDF alone.
  std::string fluxo;
  danfe.ImprimirDANFEPDF(fluxo, &nfe_->NotasFiscais().Items(0).NFe());
  EXPECT_EQ(fluxo.rfind("%PDF-", 0), 0u);
  EXPECT_EQ(danfe.ArquivoPDF(), pasta + "/" + Chave(1) + "-nfe.pdf");
  // The filter's dialog setting is back after the export.
  danfe.Engine().frxPDFExport().ShowDialog = true;
  // The flag was raised just before this call because its value must differ from what an
  // unattended export uses; a setting that was not restored would then show as false.
  danfe.ImprimirDANFEPDF(fluxo);
  EXPECT_TRUE(danfe.Engine().frxPDFExport().ShowDialog);

  // All documents in one prepared report; margins above zero replace the template's.
  danfe.Engine().frxPDFExport().ShowDialog = false;
  danfe.SetMargemSuperior(0);
  danfe.SetMargemEsquerda(12);
  // -1 selects all documents for one prepared report. With two one-page documents this gives the
  // two pages checked below.
  danfe.FIndexImpressaoIndividual = -1;
  report::Report* relatorio = danfe.PreparedReport();
  ASSERT_NE(relatorio, nullptr);
  // A failed ASSERT ends the test here, before Pages()[1] could be read out of range.
  ASSERT_EQ(relatorio->PageCount(), 2u);
  // The top margin was set to 0, so the template's 10 remains; the left one was set to 12 and
  // wins. The second page is the one examined, so the margins must reach the pages after the first
  // as well.
  EXPECT_DOUBLE_EQ(relatorio->Pages()[1].margins.top, 10);
  EXPECT_DOUBLE_EQ(relatorio->Pages()[1].margins.left, 12);
  // With an empty list nothing is exported, even for a given document.
  const TNFe copia = nfe_->NotasFiscais().Items(0).NFe();
  // The document was copied first because Clear removes the list's items; a pointer to item 0
  // would be left dangling.
  nfe_->NotasFiscais().Clear();
  // The stream still holds the previous export; without clearing it, the check for an empty result
  // would say nothing about this call.
  fluxo.clear();
  danfe.ImprimirDANFEPDF(fluxo, &copia);
  EXPECT_TRUE(fluxo.empty());
}

TEST_F(FROutputTest, TheConsumerSaleCarriesItsQRCodeAndHidesTheContingencyBands) {
  TNFe venda = test::NFCeCartaoEDinheiro();
  // The amount must not be zero, since a zero total hides the line about taxes that is looked for
  // below.
  venda.Total.ICMSTot.vTotTrib = R(9.87);
  // The signed text is kept so that the QR code's content can be read by xmllint, independently of
  // the component's own loader.
  const std::string xml = Autorizar(std::move(venda), "135240000055555");
  TOrvNFeDANFCEFR danfce;
  danfce.SetOrvNFe(nfe_.get());
  danfce.SetFastFile(kTemplateDANFCE);
  danfce.SetPathPDF(dir_.File("nfce"));
  danfce.ImprimirDANFEPDF();
  const std::string arquivo = dir_.File("nfce/" + Chave(0) + "-nfe.pdf");
  ASSERT_EQ(danfce.ArquivoPDF(), arquivo);

  // With -singlefile, pdftoppm adds no page number, so the prefix "pagina" becomes exactly
  // "pagina.png", the name zbarimg is given next.
  ProgramOutput({"pdftoppm", "-r", "150", "-png", "-f", "1", "-l", "1", "-singlefile", arquivo,
                 dir_.File("pagina")});
  // The order of the two -S options matters: the first switches every symbology off, the second
  // only QR codes back on, so a bar code on the page cannot be reported. With --raw the content
  // comes without a type prefix.
  const std::string lido = ProgramOutput(
      {"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", dir_.File("pagina.png")});
  // local-name() matches the element whatever its namespace, and string() returns its content
  // without tags. The loop below removes the line end that xmllint prints after it.
  std::string qrCode = XPath(xml, "string(//*[local-name()='qrCode'])");
  while (!qrCode.empty() && qrCode.back() == '\n') qrCode.pop_back();
  ASSERT_FALSE(qrCode.empty());
  // zbarimg ends each symbol with one line feed, so equality also means that exactly one QR code
  // was read from the page.
  EXPECT_EQ(lido, qrCode + "\n");
  EXPECT_EQ(nfe_->NotasFiscais().Items(0).NFe().infNFeSupl.qrCode, qrCode);

  const std::string texto = ProgramOutput({"pdftotext", arquivo, "-"});
  EXPECT_EQ(texto.find("EMITIDA EM CONTINGÊNCIA"), std::string::npos) << texto;
  EXPECT_NE(texto.find("Tributos totais incidentes"), std::string::npos) << texto;

  // Offline emission shows the contingency band; no approximate taxes hide their line.
  TNFe offline = nfe_->NotasFiscais().Items(0).NFe();
  // Only the copy is changed; the document in the list stays as authorised, and the copy is passed
  // to the export by address.
  offline.Ide.tpEmis = TpcnTipoEmissao::teOffLine;
  offline.Total.ICMSTot.vTotTrib = Currency();
  std::string fluxo;
  danfce.ImprimirDANFEPDF(fluxo, &offline);
  const std::string offlinePdf = dir_.Write("offline.pdf", fluxo);
  const std::string textoOffline = ProgramOutput({"pdftotext", offlinePdf, "-"});
  EXPECT_NE(textoOffline.find("EMITIDA EM CONTINGÊNCIA"), std::string::npos) << textoOffline;
  EXPECT_EQ(textoOffline.find("Tributos totais incidentes"), std::string::npos) << textoOffline;
}

// The template file is parsed once while it stays unchanged: what one document's printing hides
// does not stay hidden for the next, and a change of the file is taken at the next document.
TEST_F(FROutputTest, TheTemplateIsKeptWhileItsFileIsUnchanged) {
  TNFe venda = test::NFCeCartaoEDinheiro();
  venda.Total.ICMSTot.vTotTrib = R(9.87);
  Autorizar(std::move(venda), "135240000055555");
  TNFe offline = nfe_->NotasFiscais().Items(0).NFe();
  offline.Ide.tpEmis = TpcnTipoEmissao::teOffLine;
  offline.Total.ICMSTot.vTotTrib = Currency();

  // The test rewrites the template later, so it works on a copy in the temporary directory and
  // leaves the shared test data untouched.
  const std::string modelo = dir_.Write("modelo.fr3", test::ReadFile(kTemplateDANFCE));
  TOrvNFeDANFCEFR danfce;
  danfce.SetOrvNFe(nfe_.get());
  danfce.SetFastFile(modelo);
  // Each call exports through the same danfce, so whatever it keeps between documents stays in
  // play. The file "pagina.pdf" can be reused because pdftotext has finished with it before the
  // text is returned.
  auto texto = [&](const TNFe& nfe) {
    std::string fluxo;
    danfce.ImprimirDANFEPDF(fluxo, &nfe);
    return ProgramOutput({"pdftotext", dir_.Write("pagina.pdf", fluxo), "-"});
  };
  const TNFe& normal = nfe_->NotasFiscais().Items(0).NFe();
  // The second round covers the opposite direction: in the first, the normal document follows the
  // offline one and must get its tax line back; in the second, the offline document follows the
  // normal one and must get its contingency band back.
  for (int vez = 0; vez < 2; ++vez) {
    SCOPED_TRACE(vez);
    const std::string textoOffline = texto(offline);
    EXPECT_NE(textoOffline.find("EMITIDA EM CONTINGÊNCIA"), std::string::npos) << textoOffline;
    EXPECT_EQ(textoOffline.find("Tributos totais incidentes"), std::string::npos);
    const std::string textoNormal = texto(normal);
    EXPECT_EQ(textoNormal.find("EMITIDA EM CONTINGÊNCIA"), std::string::npos) << textoNormal;
    EXPECT_NE(textoNormal.find("Tributos totais incidentes"), std::string::npos) << textoNormal;
  }

  // The same size, written in place: a new version all the same.
  std::string alterado = test::ReadFile(modelo);
  const std::size_t at = alterado.find("Tributos totais incidentes");
  ASSERT_NE(at, std::string::npos);
  // "Tributos" and "IMPOSTOS" are both eight bytes long, so the file's size does not change and
  // cannot serve as the sign of a new version.
  alterado.replace(at, 8, "IMPOSTOS");
  {
    // Opening with in and out together keeps the existing file and writes over it; out alone would
    // truncate it first. The enclosing block closes the stream, so the bytes are written out
    // before the next export reads them.
    std::ofstream arquivo(modelo, std::ios::binary | std::ios::in | std::ios::out);
    arquivo.write(alterado.data(), static_cast<std::streamsize>(alterado.size()));
  }
  const std::string depois = texto(normal);
  EXPECT_NE(depois.find("IMPOSTOS totais incidentes"), std::string::npos) << depois;
  EXPECT_EQ(depois.find("Tributos totais incidentes"), std::string::npos) << depois;
}

TEST(FRQRCodeTest, OnePixelPerModuleWithALightBorder) {
  // 27 bytes: version 2 at level L, 25 modules.
  TQRCodeBitmap bitmap;
  // At level L in byte mode version 1 holds 17 bytes and version 2 holds 32, so 27 bytes need
  // version 2. Its side is 17 + 4 x 2 = 25 modules, and one light pixel on either side makes 27.
  PaintQRCode("https://orvalia.com.br/nfce", bitmap);
  ASSERT_EQ(bitmap.Width, 27);
  ASSERT_EQ(bitmap.Height, 27);
  // Three bytes per pixel and no padding at the end of a row: 27 x 27 x 3 = 2187.
  ASSERT_EQ(bitmap.Rgb.size(), 27u * 27u * 3u);
  for (int i = 0; i < 27; ++i) {
    EXPECT_FALSE(bitmap.IsBlack(0, i));
    EXPECT_FALSE(bitmap.IsBlack(26, i));
    EXPECT_FALSE(bitmap.IsBlack(i, 0));
    EXPECT_FALSE(bitmap.IsBlack(i, 26));
  }
  // Finder patterns: dark outer ring from module 0 (pixel 1), light ring, dark centre.
  EXPECT_TRUE(bitmap.IsBlack(1, 1));
  // Pixel 25 is module 24, the last one, so these two points are the outer corners of the other
  // two finder patterns.
  EXPECT_TRUE(bitmap.IsBlack(1, 25));
  EXPECT_TRUE(bitmap.IsBlack(25, 1));
  EXPECT_FALSE(bitmap.IsBlack(2, 2));
  // A finder pattern is 7 modules wide; pixel 4 is module 3, the middle of its 3 x 3 dark centre.
  EXPECT_TRUE(bitmap.IsBlack(4, 4));
  // Pixels are pure black or pure white.
  for (std::uint8_t c : bitmap.Rgb) EXPECT_TRUE(c == 0 || c == 255);
  // A longer text gets a larger symbol; one no version holds is refused.
  PaintQRCode(std::string(100, 'A'), bitmap);
  // The bitmap is reused, so the call also has to replace the size and pixels of the smaller
  // symbol.
  EXPECT_GT(bitmap.Width, 27);
  // Version 40 at level L, the largest, holds 2953 bytes. The lower-case letter matters: it forces
  // byte mode, whereas 3000 capitals would fit in alphanumeric mode.
  EXPECT_THROW(PaintQRCode(std::string(3000, 'x'), bitmap), report::ReportError);
}

TEST_F(FROutputTest, PrintingSendsTheDocumentWithTheCopiesAsked) {
  Autorizar(test::NFeBase(), "135240000098765");
  test::PrintService servico(dir_);
  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  danfe.SetFastFile(kTemplateDANFE);
  // The queue talks to the socket of the service started above, so the jobs don't go to a print
  // system of the machine running the test.
  danfe.Engine().SetPrintQueue(std::make_shared<report::CupsPrintQueue>(servico.Socket()));
  // Preview is on unless switched off, and without a display it is refused before anything is
  // printed.
  danfe.SetMostraPreview(false);
  struct Caso {
    const char* impressora;
    int copias;
  };
  // The named queue, then the default one.
  for (const Caso& c : {Caso{"Impressora", 3}, Caso{"", 2}}) {
    SCOPED_TRACE(c.impressora);
    // Removing the earlier output keeps the second round from reading the file of the first.
    std::filesystem::remove(servico.Output());
    danfe.SetImpressora(c.impressora);
    danfe.SetNumCopias(c.copias);
    danfe.ImprimirDANFE();
    const std::string esperado = std::to_string(c.copias);
    // The service writes its output independently of the call, so the result is polled for. The
    // document has one page, so the page count equals the copies: 3, then 2.
    EXPECT_TRUE(test::WaitUntil(
        [&] {
          // pdfinfo runs only once the file exists, and a file still being written simply fails to
          // match and is tried again. The line feed after the number keeps 3 from matching 30.
          return std::filesystem::exists(servico.Output()) &&
                 test::RunProgram({"pdfinfo", servico.Output()})
                         .output.find("Pages:           " + esperado + "\n") != std::string::npos;
        }))
        << test::RunProgram({"pdfinfo", servico.Output()}).output << servico.Log();
  }
  // A queue that does not exist is an error naming it.
  danfe.SetImpressora("NaoExiste");
  EXPECT_NE(Erro([&] { danfe.ImprimirDANFE(); }).find("NaoExiste"), std::string::npos);
}

TEST_F(FROutputTest, WithoutADisplayPreviewAndPrinterDialogAreRefused) {
  Autorizar(test::NFeBase(), "135240000098765");
  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  danfe.SetFastFile(kTemplateDANFE);
  // Nothing but the template and the component is set, so this shows the default: printing goes to
  // the preview.
  EXPECT_EQ(Erro([&] { danfe.ImprimirDANFE(); }),
            "report preview not supported: this program has no display");
  // Preview has to be off first; otherwise its refusal would come back again and the printer
  // dialog would not be reached.
  danfe.SetMostraPreview(false);
  danfe.SetMostraSetup(true);
  EXPECT_EQ(Erro([&] { danfe.ImprimirDANFE(); }),
            "printer dialog not supported: this program has no display");
}

TEST_F(FROutputTest, TheLogoIsReadFromItsFileAndAMissingOneIsLeftOut) {
  Autorizar(test::NFeBase(), "135240000098765");
  const std::string png = dir_.File("logo.png");
  ProgramOutput({"convert", "-size", "40x20", "xc:#1060a0", png});
  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  danfe.SetFastFile(kTemplateDANFE);
  danfe.SetPathPDF(dir_.File("logo"));
  TOrvNFeFRClass& engine = danfe.Engine();

  danfe.SetLogo(png);
  danfe.ImprimirDANFEPDF();
  // LogoCarregado holds the bytes of the picture, Imagem the name it was given by; both are filled
  // when the file can be read.
  EXPECT_EQ(engine.DataSet("Parametros").Get(0, "LogoCarregado").TextRef(), test::ReadFile(png));
  EXPECT_EQ(engine.DataSet("Parametros").Get(0, "Imagem").TextRef(), png);
  EXPECT_EQ(engine.DataSet("Parametros").Get(0, "LogoExpandido").TextRef(), "0");
  // In the table printed by pdfimages "image" appears in the rows but not in the heading, so a PDF
  // without pictures does not match.
  EXPECT_NE(ProgramOutput({"pdfimages", "-list", danfe.ArquivoPDF()}).find("image"),
            std::string::npos);

  // A name of a file that is not there: no picture, a log line, and the PDF all the same.
  const std::string ausente = dir_.File("sumiu.png");
  danfe.SetLogo(ausente);
  // The second export writes to the same name, so the old file has to go before its existence can
  // prove anything. Clearing the log likewise lets the count of one below refer to this export
  // alone.
  std::filesystem::remove(danfe.ArquivoPDF());
  log_.clear();
  danfe.ImprimirDANFEPDF();
  EXPECT_TRUE(std::filesystem::exists(danfe.ArquivoPDF()));
  // The picture field is null rather than empty text, while the next check finds the configured
  // name still there.
  EXPECT_TRUE(engine.DataSet("Parametros").Get(0, "LogoCarregado").IsNull());
  EXPECT_EQ(engine.DataSet("Parametros").Get(0, "Imagem").TextRef(), ausente);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].rfind("Logotipo ignorado: \"" + ausente + "\"", 0), 0u) << log_[0];
}

TEST_F(FROutputTest, EventsGetOneFileEachAndFindTheirDocument) {
  Autorizar(test::NFeBase(), "135240000098765");
  const std::string chave = Chave(0);
  TLoteEventosImpressao lote;
  // Appends an event and returns std::ref because a lambda with a deduced return type would
  // otherwise return a copy, and the fields filled in afterwards would not reach the lot.
  auto evento = [&](TpcnTpEvento tipo, const std::string& codigo, int seq) {
    TEventoImpressao& e = lote.Evento.emplace_back();
    e.tpEvento = tipo;
    e.TipoEvento = codigo;
    e.chNFe = chave;
    e.nSeqEvento = seq;
    // The Id is "ID", the six-digit event code, the key and the sequence in two digits: sequence 1
    // ends in "01". Its digits later form the file name.
    e.Id = "ID" + codigo + chave + (seq < 10 ? "0" : "") + std::to_string(seq);
    e.tpAmb = TpcnTipoAmbiente::taHomologacao;
    e.RetInfEvento.cStat = 135;
    return std::ref(e);
  };
  TEventoImpressao& cce = evento(TpcnTpEvento::teCCe, "110110", 1);
  cce.DescricaoTipoEvento = "CARTA DE CORRECAO";
  // The "com: I -" sequence and the "|" in the next field are there for the line breaks checked at
  // the end of this test.
  cce.detEvento.xCondUso = "A Carta de Correcao e disciplinada pelo art. 1, com: I - as variaveis";
  cce.detEvento.xCorrecao = "ONDE SE LE A|LEIA-SE B";
  // The correction letter is complete before this event is added, and only this last one is used
  // through its reference later; adding another event after it could leave that reference invalid
  // if the container moves its elements.
  TEventoImpressao& ator = evento(TpcnTpEvento::teAtorInteressadoNFe, "110150", 1);
  ator.DescricaoTipoEvento = "ATOR INTERESSADO";
  ator.detEvento.tpAutorizacao = TAutorizacao::taPermite;

  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  danfe.SetFastFileEvento(kTemplateEvento);
  danfe.SetPathPDF(dir_.File("eventos"));
  TOrvNFeFRClass& engine = danfe.Engine();
  // The engine works on the lot behind this pointer: the cases below change the event in place and
  // load it again without another SetEvento. The lot must outlive those calls.
  engine.SetEvento(&lote);

  // The interested party without an authorised-download entry prints without a justification.
  danfe.ImprimirEVENTOPDF();
  for (const TEventoImpressao& e : lote.Evento) {
    // Both events belong to the same document, so the name is built from the event's Id rather
    // than the document's key, and the files don't overwrite each other.
    const std::string arquivo = dir_.File("eventos/" + KeepDigits(e.Id) + "-procEventoNFe.pdf");
    ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;
    EXPECT_EQ(InfoPDF(arquivo, "Title"), "Eventos Nota Fiscal Eletrônica");
    // The event found its document in the list.
    EXPECT_NE(ProgramOutput({"pdftotext", arquivo, "-"}).find("NOTA 000.001.234"),
              std::string::npos);
  }
  EXPECT_EQ(danfe.ArquivoPDF(), dir_.File("eventos/" + KeepDigits(ator.Id) + "-procEventoNFe.pdf"));
  // The reference is taken once and read again after every reload. At this point it shows the
  // event exported last, the interested party.
  const report::DataSet& eventos = engine.DataSet("Eventos");
  EXPECT_EQ(eventos.Get(0, "xJust").TextRef(), "");
  EXPECT_EQ(eventos.Get(0, "tpAmb").TextRef(), "HOMOLOGAÇÃO - SEM VALOR FISCAL");
  EXPECT_EQ(eventos.Get(0, "Modelo").TextRef(), "55");
  EXPECT_EQ(eventos.Get(0, "Numero").TextRef(), "000001234");
  // Month and year correspond to the digits "2405" that follow the state code in the access key,
  // turned round to "05/24".
  EXPECT_EQ(eventos.Get(0, "MesAno").TextRef(), "05/24");

  struct Caso {
    const char* nome;
    std::vector<std::string> autXML;
    TAutorizacao tp;
    std::string xJust;
  };
  // Eleven digits are labelled CPF and fourteen CNPJ; an empty document is labelled CNPJ too, and
  // its missing number leaves two spaces before the dash. When the kind of authorisation is not
  // given, the whole suffix is left out.
  const std::vector<Caso> casos = {
      {"a CPF", {"52998224725"}, TAutorizacao::taPermite, "CPF: 52998224725 - Tipo Autorização: 1"},
      {"a CNPJ, kind not given",
       {"11444777000161"},
       TAutorizacao::taNaoInformar,
       "CNPJ: 11444777000161"},
      {"an empty document", {""}, TAutorizacao::taNaoPermite, "CNPJ:  - Tipo Autorização: 0"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ator.detEvento.autXML = c.autXML;
    ator.detEvento.tpAutorizacao = c.tp;
    // This index counts from 1: 2 is the interested party, and 1 below is the correction letter.
    // The loader is called directly, so no report is prepared for these checks.
    danfe.FIndexImpressaoEventosIndividual = 2;
    engine.CarregaDadosEventos();
    EXPECT_EQ(eventos.Get(0, "xJust").TextRef(), c.xJust);
  }
  // The correction letter: a line break after "com:" and one for each marker.
  danfe.FIndexImpressaoEventosIndividual = 1;
  engine.CarregaDadosEventos();
  // The break is inserted after "com:" and the space that followed stays, hence "\r I". In the
  // correction text the "|" is itself replaced by the break.
  EXPECT_EQ(eventos.Get(0, "xCondUso").TextRef(),
            "A Carta de Correcao e disciplinada pelo art. 1, com:\r I - as variaveis");
  EXPECT_EQ(eventos.Get(0, "xCorrecao").TextRef(), "ONDE SE LE A\rLEIA-SE B");
}

TEST_F(FROutputTest, EventFormsTakeTheEventsLoadedInTheComponent) {
  Autorizar(test::NFeBase(), "135240000098765");
  const std::string chave = Chave(0);
  TEventoNFe& lote = nfe_->EventoNFe();
  // The reference return type is spelled out because plain auto would copy the item. Both items
  // are used until the end of the test, the first also after the second was added, so New must
  // leave earlier items in place.
  auto novo = [&](TpcnTpEvento tipo, const std::string& codigo) -> TInfEventoCollectionItem& {
    TInfEventoCollectionItem& item = lote.Evento().New();
    item.InfEvento.tpEvento = tipo;
    item.InfEvento.chNFe = chave;
    item.InfEvento.nSeqEvento = 1;
    item.InfEvento.id = "ID" + codigo + chave + "01";
    item.InfEvento.dhEvento = EncodeDateTime(2024, 5, 11, 9, 15, 0);
    item.RetInfEvento.cStat = 135;
    item.RetInfEvento.xMotivo = "Evento registrado e vinculado a NF-e";
    return item;
  };
  TInfEventoCollectionItem& cancelamento = novo(TpcnTpEvento::teCancelamento, "110111");
  cancelamento.InfEvento.detEvento.nProt = "135240000098765";
  cancelamento.InfEvento.detEvento.xJust = "CANCELADA POR ERRO NO PEDIDO DO CLIENTE";
  cancelamento.RetInfEvento.nProt = "135240000111111";
  TInfEventoCollectionItem& carta = novo(TpcnTpEvento::teCCe, "110110");
  carta.InfEvento.detEvento.xCorrecao = "ONDE SE LE: PEDIDO 9981|LEIA-SE: PEDIDO 9982";
  carta.RetInfEvento.nProt = "135240000222222";

  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  // This is the template kept among the program's resources, not one written for the tests.
  danfe.SetFastFileEvento(std::string(ORV_SOURCE_DIR) + "/resources/relatorios/DANFeEvento.fr3");
  danfe.SetPathPDF(dir_.File("eventos"));
  std::vector<std::pair<int, int>> avisos;
  danfe.Engine().OnProgresso = [&](int feitos, int total) { avisos.emplace_back(feitos, total); };
  danfe.ImprimirEVENTOPDF();  // no lot given to the engine: the component's
  // One call comes before the first event and one after each, so two events give three calls.
  EXPECT_EQ(avisos, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
  struct Caso {
    const TInfEventoCollectionItem* evento;
    std::vector<std::string> textos;
  };
  // "CARTA DE CORRE" stops before the letters that may carry a cedilla and a tilde, so it matches
  // either spelling. The text after the "|" is the one searched for, which shows that the second
  // part of the correction is printed too.
  for (const Caso& c :
       {Caso{&cancelamento, {"CANCELAMENTO", "135240000111111", "CANCELADA POR ERRO NO PEDIDO"}},
        Caso{&carta, {"CARTA DE CORRE", "135240000222222", "LEIA-SE: PEDIDO 9982"}}}) {
    const std::string arquivo =
        dir_.File("eventos/" + KeepDigits(c.evento->InfEvento.id) + "-procEventoNFe.pdf");
    SCOPED_TRACE(arquivo);
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    const std::string texto = ProgramOutput({"pdftotext", arquivo, "-"});
    for (const std::string& t : c.textos) EXPECT_NE(texto.find(t), std::string::npos) << t;
  }
  // The stream form of the component's lot, too.
  std::string fluxo;
  danfe.ImprimirEVENTOPDF(fluxo);
  EXPECT_EQ(fluxo.rfind("%PDF-", 0), 0u);
}

TEST_F(FROutputTest, ExportingTheWholeListTellsItsProgress) {
  DuasNotas();
  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  danfe.SetFastFile(kTemplateDANFE);
  danfe.SetPathPDF(dir_.File("progresso"));
  std::vector<std::pair<int, int>> avisos;
  danfe.Engine().OnProgresso = [&](int feitos, int total) { avisos.emplace_back(feitos, total); };
  const std::vector<std::pair<int, int>> passos{{0, 2}, {1, 2}, {2, 2}};
  danfe.ImprimirDANFEPDF();
  EXPECT_EQ(avisos, passos);
  // The joint report is compared with the same three steps, so the calls from the file export must
  // not remain in the vector.
  avisos.clear();
  danfe.FIndexImpressaoIndividual = -1;
  ASSERT_NE(danfe.PreparedReport(), nullptr);  // one report of all documents
  EXPECT_EQ(avisos, passos);
  // One document of the list, or the status not to be shown: nothing told.
  avisos.clear();
  // The index counts from 1, so 2 is the second and last document of the list.
  danfe.FIndexImpressaoIndividual = 2;
  ASSERT_NE(danfe.PreparedReport(), nullptr);
  // The vector is not cleared between the two calls, so the final check covers the single document
  // as well as the export with the status off.
  danfe.SetMostraStatus(false);
  danfe.ImprimirDANFEPDF();
  EXPECT_TRUE(avisos.empty());
}

TEST_F(FROutputTest, BackgroundsGoIntoThePdfOnlyWhenAsked) {
  Autorizar(test::NFeBase(), "135240000098765");
  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  // A red cell of 200 x 100 px at the top-left corner of the printable area.
  danfe.SetFastFile(R"(<TfrxReport><TfrxReportPage Name="P"><TfrxReportTitle Name="T" Height="100">
    <TfrxMemoView Name="Fundo" Width="200" Height="100" Fill.BackColor="255" Text="NOTA [Identificacao.&#34;NNF&#34;]"/>
    </TfrxReportTitle></TfrxReportPage></TfrxReport>)");
  // Renders the same document with the setting on or off and returns the colour at the middle of
  // the cell; everything else stays equal, so a difference comes from the setting.
  auto centro = [&](bool fundo) {
    danfe.SetIncorporarBackgroundPdf(fundo);
    std::string pdf;
    danfe.ImprimirDANFEPDF(pdf, &nfe_->NotasFiscais().Items(0).NFe());
    const std::string arquivo = dir_.Write("fundo.pdf", pdf);
    // At 72 dpi one pixel is one point. The cell's 200 x 100 px at 96 per inch are 150 x 75 pt, so
    // its centre lies 75 and 37.5 pt inside. Adding the margins gives 17.0 + 75 = 92 and 22.7 +
    // 37.5 = 60, the pixel read below.
    ProgramOutput({"pdftoppm", "-r", "72", "-png", "-singlefile", arquivo, dir_.File("fundo")});
    // 6 mm + 75 pt across, 8 mm + 37.5 pt down.
    return ProgramOutput({"convert", dir_.File("fundo.png"), "-format", "%[pixel:p{92,60}]",
                          "info:"});
  };
  // The template's colour number 255 sets only the lowest byte, which stands for red.
  EXPECT_EQ(centro(true), "srgb(255,0,0)");
  EXPECT_EQ(centro(false), "srgb(255,255,255)");
}

TEST_F(FROutputTest, TheVoidingFormIsNamedAfterItsIdOrTheDocumentName) {
  TRetInutNFe inut;
  inut.Id = "ID35241122233300018155001000000010000000020";
  inut.tpAmb = TpcnTipoAmbiente::taProducao;
  inut.cUF = 35;
  inut.CNPJ = std::string(test::kCNPJEmitente);
  inut.nNFIni = 10;
  inut.nNFFin = 20;
  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  danfe.SetFastFileInutilizacao(kTemplateInutilizacao);
  danfe.SetPathPDF(dir_.File("inut"));
  // The engine is given the address, so inut has to live until the last export of this test.
  danfe.Engine().SetInutilizacao(&inut);
  danfe.ImprimirINUTILIZACAOPDF();
  // Only the digits of the Id go into the name; the leading "ID" is dropped.
  EXPECT_EQ(danfe.ArquivoPDF(), dir_.File("inut/" + KeepDigits(inut.Id) + "-procInutNFe.pdf"));
  EXPECT_EQ(InfoPDF(danfe.ArquivoPDF(), "Title"), "Inutilização de Numeração");
  EXPECT_NE(ProgramOutput({"pdftotext", danfe.ArquivoPDF(), "-"}).find("10 a 20 PRODUÇÃO"),
            std::string::npos);
  const report::DataSet& ds = danfe.Engine().DataSet("Inutilizacao");
  // The data set holds values ready for print, not the raw ones: state code 35 becomes "SP", and
  // the CNPJ gets its dots, slash and dash.
  EXPECT_EQ(ds.Get(0, "cUF").TextRef(), "SP");
  EXPECT_EQ(ds.Get(0, "CNPJ").TextRef(), "11.222.333/0001-81");
  // A document name replaces the one built from the Id while the folder stays the same. The name
  // already ends in ".pdf", and the extension must not be added a second time.
  danfe.SetNomeDocumento("inutilizacao.pdf");
  danfe.ImprimirINUTILIZACAOPDF();
  EXPECT_EQ(danfe.ArquivoPDF(), dir_.File("inut/inutilizacao.pdf"));
  EXPECT_TRUE(std::filesystem::exists(danfe.ArquivoPDF()));
}

}  // namespace
}  // namespace orv
