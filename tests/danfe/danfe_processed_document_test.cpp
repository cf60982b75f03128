// The texts of a DANFE and a DANFC-e built from processed documents as the program meets them:
// written with their protocol by the document writer and read back by the reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "danfe/danfce_class.h"
#include "danfe/danfe_class.h"
#include "dfe/time/date_time.h"
#include "nfe/model/nfe_reader.h"
#include "nfe/model/nfe_writer.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/support/scoped_locale.h"

namespace orv {
namespace {

using test::R;

// Builds two sales, sends them through the document writer and reader, and checks the printed
// texts on the model that was read back, so the expectations also cover what the XML carries.
// VendaEmContingencia prepares the invoice; Processada writes it, adds the authorisation and reads
// it again; Conferir compares a list of named texts. Inside Processada a first write must come
// before the protocol is filled, because the protocol repeats the access key.
constexpr const char* kChaveReferenciada = "35240411222333000181550010000012001876543210";

// The instalment sale of a notebook with a box of medicine added: the medicine's registration,
// batch and notes, the customer's order, approximate taxes, a referenced earlier invoice, and
// issue on the security form (FS-DA) during an outage, authorised afterwards. Part is paid in cash
// at the counter, the rest by bank slip.
TNFe VendaEmContingencia() {
  TNFe nfe = test::NFeCobrancaParcelada();
  // Together with the status 100 that Processada sets, this type yields both a protocol line and a
  // contingency notice.
  nfe.Ide.tpEmis = TpcnTipoEmissao::teFSDA;
  nfe.Ide.dhCont = EncodeDateTime(2024, 5, 10, 14, 0, 0);
  nfe.Ide.xJust = "SEFAZ SP FORA DO AR POR PROBLEMAS TECNICOS";
  nfe.Ide.NFref.Add().refNFe = kChaveReferenciada;

  // This reference is last used before AdicionarItem adds to the same list, so it need not survive
  // the list growing.
  TDetCollectionItem& notebook = nfe.Det[0];
  // Text used when a product has no barcode: with barcodes requested as codes, ManterCodigo then
  // returns the product code, "P1".
  notebook.Prod.cEAN = "SEM GTIN";
  notebook.Prod.cEANTrib = "SEM GTIN";
  // 1485 is 33% of the notebook's 4500, the percentage expected in its description.
  notebook.Imposto.vTotTrib = R(1485);

  TDetCollectionItem& remedio =
      test::AdicionarItem(nfe, "DIPIRONA SODICA 500MG CX 10 COMP", "30049099", "5102", 10, 8.4);
  test::ICMSTributado(remedio, TpcnCSTIcms::cst00, 18);
  TProd& p = remedio.Prod;
  p.cEAN = "7896422506519";
  // The taxable unit has another barcode than the commercial one, so printing the wrong one of the
  // two would show.
  p.cEANTrib = "7896422506526";
  p.uCom = "CX";
  p.uTrib = "UN";
  // 100 units at 0.84 and 10 boxes at 8.40 both make 84.00: quantities and unit values differ
  // between the units, the item's value does not.
  p.qTrib = R(100);
  p.vUnTrib = 0.84;
  p.xPed = "PO-2024-0451";
  p.nItemPed = "2";
  TMedCollectionItem& med = p.med.Add();
  med.cProdANVISA = "1057303030016";
  med.vPMC = R(12.35);
  TRastroCollectionItem& lote = p.rastro.Add();
  lote.nLote = "DP2403";
  lote.qLote = R(10);
  lote.dFab = EncodeDate(2024, 3, 1);
  lote.dVal = EncodeDate(2026, 2, 28);
  // The marker must come out as a line break in the item's description.
  remedio.infAdProd = "LOTE CONFERIDO|MANTER EM LOCAL SECO";
  // 12.60 of 84.00 is the 15% expected in the text.
  remedio.Imposto.vTotTrib = R(12.6);

  // Runs after both items are complete, because the invoice, the instalments and the payments
  // below take their amounts from the total: 4500 + 84 = 4584.
  test::Totalizar(nfe);
  const Currency total = nfe.Total.ICMSTot.vNF;
  nfe.Cobr.Fat.vOrig = total;
  nfe.Cobr.Fat.vLiq = total;
  // 1528 is a third of 4584.
  for (int i = 0; i < nfe.Cobr.Dup.Count(); ++i) nfe.Cobr.Dup[i].vDup = R(1528);
  // The payments of the base document belong to its old total and would add to the new ones.
  nfe.pag.Clear();
  test::Pagamento(nfe, TpcnFormaPagamento::fpDinheiro, R(500));
  // The bank slip takes what the cash leaves, 4584 - 500 = 4084, so the payments add up to the
  // total.
  test::Pagamento(nfe, TpcnFormaPagamento::fpBoletoBancario, total - R(500)).indPag =
      TpcnIndicadorPagamento::ipPrazo;
  return nfe;
}

// Writes the document with the authority's protocol (nfeProc) and reads it into a new model.
TNFe Processada(TNFe nfe, const std::string& nProt, TDateTime recebimento) {
  {
    // The output of this first pass is discarded. It is run for the document's ID, which the
    // protocol needs a few lines below.
    TNFeW chave(nfe);
    chave.GerarXml();
  }
  TProcNFe& prot = nfe.procNFe;
  prot.tpAmb = nfe.Ide.tpAmb;
  prot.verAplic = "SP_NFE_PL009_V4";
  // Drops the three letters "NFe" in front of the key. substr would throw on an ID shorter than
  // that, so the first pass cannot be left out.
  prot.chNFe = nfe.infNFe.ID.substr(3);
  prot.dhRecbto = recebimento;
  prot.nProt = nProt;
  prot.digVal = "kq3bSRqD6q2l8Ugx4m9D0SLH5yQ=";
  prot.cStat = 100;
  prot.xMotivo = "Autorizado o uso da NF-e";
  TNFeW w(nfe);
  // The second write, now with the protocol in the model; the writer's alerts are printed if it
  // fails.
  EXPECT_TRUE(w.GerarXml()) << ::testing::PrintToString(w.Gerador.ListaDeAlertas);
  const std::string& xml = w.Gerador.ArquivoFormatoXML;
  // rfind at position 0 tests for a prefix: the root must be the processed form, not the bare
  // invoice.
  EXPECT_EQ(xml.rfind("<nfeProc", 0), 0u) << xml.substr(0, 200);

  // An empty model filled by the reader, so no value can reach the checks except through the XML.
  TNFe lida;
  TNFeR leitor(lida);
  leitor.Leitor.SetArquivo(xml);
  EXPECT_TRUE(leitor.LerXml());
  return lida;
}

struct Campo {
  const char* nome;
  // Holds the finished text, so the formatter calls have all run by the time Conferir makes its
  // first comparison.
  std::string texto;
  std::string esperado;
};

void Conferir(const std::vector<Campo>& campos, const char* locale) {
  for (const Campo& c : campos) EXPECT_EQ(c.texto, c.esperado) << locale << ": " << c.nome;
}

TEST(DANFEProcessedDocumentTest, TextsOfAnAuthorisedContingencyInvoice) {
  for (const char* locale : test::kLocalesDeTeste) {
    test::ScopedLocale escopo(locale);
    ASSERT_TRUE(escopo.Active()) << locale << " missing: run tools/install-deps.sh as root";
    const TNFe nfe = Processada(VendaEmContingencia(), "135240000012345",
                                EncodeDateTime(2024, 5, 10, 14, 35, 12));
    // Stops here if an item was lost, before Det[1] is read.
    ASSERT_EQ(nfe.Det.Count(), 2);
    ASSERT_EQ(nfe.procNFe.cStat, 100);

    TOrvNFeDANFEClass d;
    d.SetExibeTotalTributosItem(true);
    d.SetImprimeXPedNItemPed(true);
    d.SetImprimeCodigoEan(true);
    d.SetExibeCampoDePagamento(TpcnInformacoesDePagamento::eipAdicionais);
    // Three decimals for unit values: 8.4 prints as 8,400 and 0.84 as 0,840.
    d.CasasDecimais().SetvUnCom(3);

    const TDetCollectionItem& notebook = nfe.Det[0];
    const TDetCollectionItem& remedio = nfe.Det[1];
    const TProd& p = remedio.Prod;
    // Taken alone, the protocol and the notice still end in '|'; inside the whole block the same
    // lines end in CRLF.
    Conferir(
        {
            {"código do notebook", d.ManterCodigo(notebook.Prod.cEAN, notebook.Prod.cProd), "P1"},
            {"descrição do notebook", d.ManterXProd(nfe, 0),
             "NOTEBOOK 15 POLEGADAS\r\nVal Aprox Tributos: 1.485,00 (33,00%)"},
            {"valor do notebook", d.ManterVprod(notebook.Prod.vProd.ToDouble(), 0), "4.500,00"},
            {"CST do notebook",
             d.ManterCst(nfe.Emit.CRT, notebook.Imposto.ICMS.CSOSN, notebook.Imposto.ICMS.CST),
             "00"},
            {"código do remédio", d.ManterCodigo(p.cEAN, p.cProd), "7896422506519"},
            {"descrição do remédio", d.ManterXProd(nfe, 1),
             "DIPIRONA SODICA 500MG CX 10 COMP\r\nLOTE CONFERIDO\r\nMANTER EM LOCAL SECO\r\n"
             "Val Aprox Tributos: 12,60 (15,00%)\r\nRegistro ANVISA 1057303030016\r\n"
             "PMC: R$12,35\r\n\r\nLOTE: DP2403\r\nQTD: 10,000\r\nFAB: 01/03/2024\r\n"
             "VAL: 28/02/2026\r\n\r\nN.Pedido = PO-2024-0451  N.Item = 2"},
            {"unidades do remédio", d.ManterUnidades(p.uCom, p.uTrib), "CX\r\nUN"},
            {"quantidades do remédio", d.ManterQuantidades(p.qCom.ToDouble(), p.qTrib.ToDouble()),
             "10,00\r\n100,00"},
            {"valores unitários do remédio", d.ManterValoresUnitarios(p.vUnCom, p.vUnTrib),
             "8,400\r\n0,840"},
            {"tributos do remédio", d.ManterdvTotTrib(remedio.Imposto.vTotTrib.ToDouble()),
             "12,60"},
            {"emitente", d.ManterNomeImpresso(nfe.Emit.xNome, nfe.Emit.xFant),
             "ORVALHO COMERCIO DE UTILIDADES LTDA"},
            {"destinatário", d.TrataDocumento(nfe.Dest.CNPJCPF), " CNPJ: 11.444.777/0001-61"},
            {"pagamentos", d.ManterPagamentos(nfe),
             "Pagamento(s): (Dinheiro R$500,00, Boleto Bancário R$4.084,00)\r\n"},
            {"documentos referenciados", d.ManterDocreferenciados(nfe),
             "NFe Ref.:(3524 0411 2223 3300 0181 5500 1000 0012 0018 7654 3210)\r\n"},
            {"protocolo", d.ManterProtocolo(nfe),
             "PROTOCOLO DE AUTORIZAÇÃO DE USO: 135240000012345 10/05/2024 14:35:12|"},
            {"contingência", d.ManterContingencia(nfe),
             "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS|"},
            {"informações adicionais", d.ManterInformacoesDadosAdicionais(nfe),
             "PROTOCOLO DE AUTORIZAÇÃO DE USO: 135240000012345 10/05/2024 14:35:12\r\n"
             "Pagamento(s): (Dinheiro R$500,00, Boleto Bancário R$4.084,00)\r\n"
             "NFe Ref.:(3524 0411 2223 3300 0181 5500 1000 0012 0018 7654 3210)\r\n"
             "ICMS RECOLHIDO CONFORME REGIME ESPECIAL 123/2024\r\n"
             "RegimeEspecial: 123/2024\r\n "
             "PROCESSO OU ATO CONCESSÓRIO Nº: 0001234-56.2023.8.26.0100 - ORIGEM: JUSTIÇA "
             "ESTADUAL\r\n "
             "Pedido <web> & \"app\": 4512\r\n "
             "PEDIDO 4512 - ENTREGA EM ATE 5 DIAS UTEIS"
             "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS\r\n"},
        },
        locale);
  }
}

TEST(DANFCEProcessedDocumentTest, PaymentLinesOfAConsumerSale) {
  for (const char* locale : test::kLocalesDeTeste) {
    test::ScopedLocale escopo(locale);
    ASSERT_TRUE(escopo.Active()) << locale << " missing: run tools/install-deps.sh as root";
    const TNFe nfce = Processada(test::NFCeCartaoEDinheiro(), "135240000067890",
                                 EncodeDateTime(2024, 5, 10, 14, 31, 2));
    ASSERT_EQ(nfce.pag.Count(), 2);

    TOrvNFeDANFCEClass c;
    // One object keeps the default parts and the other adds the authorisation. The cash line is
    // the same in both, since a payment without a code gets no "- Aut:" part.
    TOrvNFeDANFCEClass completa;
    completa.SetDescricaoPagamentos({TDescricaoPagamento::icaTipo, TDescricaoPagamento::icaBandeira,
                                     TDescricaoPagamento::icaAutorizacao});
    // With 0 as the second quantity a single line comes out, "3,00", unlike the two lines of the
    // medicine.
    Conferir(
        {
            {"cartão", c.ManterDescricaoPagamentos(nfce.pag[0]), "Cartão de Crédito MasterCard "},
            {"dinheiro", c.ManterDescricaoPagamentos(nfce.pag[1]), "Dinheiro  "},
            {"cartão com autorização", completa.ManterDescricaoPagamentos(nfce.pag[0]),
             "Cartão de Crédito MasterCard - Aut: A1B2C3"},
            {"dinheiro com autorização", completa.ManterDescricaoPagamentos(nfce.pag[1]),
             "Dinheiro  "},
            {"descrição do café", c.ManterXProd(nfce, 0), "CAFE TORRADO 500G"},
            {"quantidade do açúcar", c.ManterQuantidades(nfce.Det[1].Prod.qCom.ToDouble(), 0),
             "3,00"},
            {"valor do açúcar", c.ManterVprod(nfce.Det[1].Prod.vProd.ToDouble(), 0), "14,37"},
        },
        locale);
  }
}

}  // namespace
}  // namespace orv
