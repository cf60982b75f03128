/*
 * Builds filled TNFe models in memory, starting from NFeBase, a small sale that the other builders
 * take and change. A builder that replaces the items clears nfe.Det, adds its own lines with
 * AdicionarItem, sets their taxes, and only then calls Totalizar, because the totals are summed
 * from the items as they stand. The payment comes last, since the base document's payment still
 * holds the old total. NFeTransporte and NFeRespTec keep the base item, so its totals and payment
 * stay as they are.
 */
#pragma once

// Realistic NF-e and NFC-e documents for the writer's tests: each is a sale a real business could
// issue (valid numbers, consistent totals) exercising one area of the layout.

#include <string>
#include <string_view>

#include "dfe/text/currency.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "nfe/model/nfe.h"

namespace orv::test {

inline constexpr std::string_view kCNPJEmitente = "11222333000181";
inline constexpr std::string_view kCNPJCliente = "11444777000161";
inline constexpr std::string_view kCPFCliente = "52998224725";
inline constexpr std::string_view kCNPJTransportadora = "33000167000101";
inline constexpr std::string_view kCNPJCredenciadora = "01425787000104";
inline constexpr std::string_view kCNPJIntermediador = "07526557000100";
inline constexpr std::string_view kCNPJRespTec = "04252011000110";

// Lets the builders write amounts as plain doubles. In R(267 * (1 - 0.6111)) the whole product is
// worked out in double before the one conversion to Currency.
inline Currency R(double valor) {
  return Currency::FromDouble(valor);
}

// The issuer in Sao Paulo, normal regime.
inline void PreencherEmitente(TNFe& nfe) {
  TEmit& e = nfe.Emit;
  e.CNPJCPF = kCNPJEmitente;
  e.xNome = "ORVALHO COMERCIO DE UTILIDADES LTDA";
  e.xFant = "ORVALHO";
  e.EnderEmit.xLgr = "RUA DAS FLORES";
  e.EnderEmit.nro = "100";
  e.EnderEmit.xCpl = "SALA 2";
  e.EnderEmit.xBairro = "CENTRO";
  e.EnderEmit.cMun = 3550308;
  e.EnderEmit.xMun = "SAO PAULO";
  e.EnderEmit.UF = "SP";
  // The postal code is held as a number, so the leading zero of 01310-100 is not stored.
  e.EnderEmit.CEP = 1310100;
  e.EnderEmit.xPais = "BRASIL";
  // The phone and the state registration carry punctuation here, while the customer's phone is
  // bare digits, so the documents hold both forms.
  e.EnderEmit.fone = "(11) 3333-4444";
  e.IE = "110.042.490.114";
  e.CRT = TpcnCRT::crtRegimeNormal;
}

// A company customer in the same city, a taxpayer.
inline void PreencherDestinatario(TNFe& nfe) {
  // The address is in the issuer's state, which agrees with the doInterna destination set in
  // PreencherIde. A builder that moves the customer elsewhere has to change idDest too.
  TDest& d = nfe.Dest;
  d.CNPJCPF = kCNPJCliente;
  d.xNome = "MERCADO BOA VISTA LTDA";
  d.EnderDest.xLgr = "AV PAULISTA";
  d.EnderDest.nro = "1000";
  d.EnderDest.xBairro = "BELA VISTA";
  d.EnderDest.cMun = 3550308;
  d.EnderDest.xMun = "SAO PAULO";
  d.EnderDest.UF = "SP";
  d.EnderDest.CEP = 1311000;
  d.EnderDest.xPais = "BRASIL";
  d.EnderDest.fone = "1140041234";
  d.indIEDest = TpcnindIEDest::inContribuinte;
  d.IE = "111.111.111.111";
  d.Email = "compras@boavista.com.br";
}

// A product line: quantity times unit price, counted in the total; PIS and COFINS at the usual
// non-cumulative rates on the line's value.
inline TDetCollectionItem& AdicionarItem(TNFe& nfe, std::string_view xProd, std::string_view NCM,
                                         std::string_view CFOP, double quantidade,
                                         double unitario) {
  // The item is created inside nfe.Det and returned by reference, so what a caller sets on it
  // afterwards goes straight into the document.
  TDetCollectionItem& det = nfe.Det.Add();
  TProd& p = det.Prod;
  // Count is read after Add, so the first line gets number 1 and code "P1". Numbering starts again
  // at 1 once a builder has cleared the list.
  p.nItem = nfe.Det.Count();
  p.cProd = Concat({"P", std::to_string(p.nItem)});
  p.xProd = xProd;
  p.NCM = NCM;
  p.CFOP = CFOP;
  p.uCom = "UN";
  p.qCom = R(quantidade);
  p.vUnCom = unitario;
  // The line value comes from the two doubles, for example 10 * 1.5 = 15. The taxes below and
  // ICMSTributado read it from vProd, so it has to be set before them.
  p.vProd = R(quantidade * unitario);
  p.uTrib = "UN";
  // The taxable unit and quantity repeat the commercial ones, so quantity times price gives the
  // same line value on both sides.
  p.qTrib = p.qCom;
  p.vUnTrib = unitario;
  p.IndTot = TpcnIndicadorTotal::itSomaTotalNFe;
  TImposto& imp = det.Imposto;
  imp.PIS.CST = TpcnCstPis::pis01;
  imp.PIS.vBC = p.vProd;
  imp.PIS.pPIS = R(1.65);
  // The rate is written twice, as the percentage 1.65 and as the factor 0.0165, and both must
  // change together. A line of 15.00 gives 0.2475 here and 1.14 for COFINS.
  imp.PIS.vPIS = R(p.vProd.ToDouble() * 0.0165);
  imp.COFINS.CST = TpcnCstCofins::cof01;
  imp.COFINS.vBC = p.vProd;
  imp.COFINS.pCOFINS = R(7.6);
  imp.COFINS.vCOFINS = R(p.vProd.ToDouble() * 0.076);
  return det;
}

// ICMS of the own operation on the whole value.
inline void ICMSTributado(TDetCollectionItem& det, TpcnCSTIcms CST, double aliquota) {
  // Takes the full line value as the base, so it must run after AdicionarItem, and it overwrites
  // vBC and vICMS. Builders with a reduced or deferred tax therefore set their own figures after
  // this call. A line of 15.00 at 18 gives 2.70.
  TICMS& icms = det.Imposto.ICMS;
  icms.orig = TpcnOrigemMercadoria::oeNacional;
  icms.CST = CST;
  icms.modBC = TpcnDeterminacaoBaseIcms::dbiValorOperacao;
  icms.vBC = det.Prod.vProd;
  icms.pICMS = R(aliquota);
  icms.vICMS = R(det.Prod.vProd.ToDouble() * aliquota / 100);
}

// The document totals from the items, as the program that fills the model computes them.
inline void Totalizar(TNFe& nfe) {
  // Sums into a fresh group that replaces the document's at the end. Calling it again after the
  // items change gives the new totals and does not add to the old ones.
  TICMSTot t;
  for (int i = 0; i < nfe.Det.Count(); ++i) {
    const TDetCollectionItem& det = nfe.Det[i];
    const TImposto& imp = det.Imposto;
    t.vProd += det.Prod.vProd;
    t.vFrete += det.Prod.vFrete;
    t.vSeg += det.Prod.vSeg;
    t.vDesc += det.Prod.vDesc;
    t.vOutro += det.Prod.vOutro;
    t.vBC += imp.ICMS.vBC;
    t.vICMS += imp.ICMS.vICMS;
    t.vICMSDeson += imp.ICMS.vICMSDeson;
    t.vFCP += imp.ICMS.vFCP;
    t.vBCST += imp.ICMS.vBCST;
    t.vST += imp.ICMS.vICMSST;
    t.vFCPST += imp.ICMS.vFCPST;
    t.vFCPSTRet += imp.ICMS.vFCPSTRet;
    t.vFCPUFDest += imp.ICMSUFDest.vFCPUFDest;
    t.vICMSUFDest += imp.ICMSUFDest.vICMSUFDest;
    t.vICMSUFRemet += imp.ICMSUFDest.vICMSUFRemet;
    t.vII += imp.II.vII;
    t.vIPI += imp.IPI.vIPI;
    t.vPIS += imp.PIS.vPIS;
    t.vCOFINS += imp.COFINS.vCOFINS;
    t.vTotTrib += imp.vTotTrib;
  }
  // Substitution tax, its fund share, import tax and IPI are added on top of the goods. ICMS, PIS
  // and COFINS are summed above but left out here, because they are already within the price. For
  // lines worth 5156.50 with 60.00 of IPI the document comes to 5216.50.
  t.vNF = t.vProd - t.vDesc - t.vICMSDeson + t.vST + t.vFCPST + t.vFrete + t.vSeg + t.vOutro +
          t.vII + t.vIPI;
  nfe.Total.ICMSTot = t;
}

// One payment of the whole document value.
inline TpagCollectionItem& Pagamento(TNFe& nfe, TpcnFormaPagamento forma, Currency valor) {
  // Appends to the payments already there, so a builder that wants other payments clears nfe.pag
  // first. Payment starts as due at once, and callers selling on credit change indPag through the
  // returned reference.
  TpagCollectionItem& p = nfe.pag.Add();
  p.indPag = TpcnIndicadorPagamento::ipVista;
  p.tPag = forma;
  p.vPag = valor;
  return p;
}

// Identification of a layout-4.00 NF-e issued in Sao Paulo on 10 May 2024: a sale, delivered the
// same day, to a final consumer in person, in production.
inline void PreencherIde(TNFe& nfe) {
  nfe.infNFe.Versao = 4.00;
  TIde& ide = nfe.Ide;
  // The state code 35 is also the start of the municipality code 3550308. NFeRespTec moves the
  // document to another state and changes the two together.
  ide.cUF = 35;
  ide.cNF = 48151623;
  ide.natOp = "VENDA DE MERCADORIA";
  ide.modelo = 55;
  ide.serie = 1;
  ide.nNF = 1234;
  ide.dEmi = EncodeDateTime(2024, 5, 10, 14, 30, 0);
  ide.dSaiEnt = EncodeDateTime(2024, 5, 10, 16, 0, 0);
  ide.tpNF = TpcnTipoNFe::tnSaida;
  ide.idDest = TpcnDestinoOperacao::doInterna;
  ide.cMunFG = 3550308;
  ide.tpImp = TpcnTipoImpressao::tiRetrato;
  ide.tpEmis = TpcnTipoEmissao::teNormal;
  ide.tpAmb = TpcnTipoAmbiente::taProducao;
  ide.finNFe = TpcnFinalidadeNFe::fnNormal;
  // NFeBase replaces this value with cfNao because its customer is a company. The builders that
  // sell to a consumer set it again.
  ide.indFinal = TpcnConsumidorFinal::cfConsumidorFinal;
  ide.indPres = TpcnPresencaComprador::pcPresencial;
  ide.indIntermed = TindIntermed::iiOperacaoSemIntermediador;
  ide.procEmi = TpcnProcessoEmissao::peAplicativoContribuinte;
  ide.verProc = "ORV 1.0";
}

// Sale of one taxed product to a company in the same state, paid in cash, no freight.
inline TNFe NFeBase() {
  TNFe nfe;
  PreencherIde(nfe);
  nfe.Ide.indFinal = TpcnConsumidorFinal::cfNao;
  PreencherEmitente(nfe);
  PreencherDestinatario(nfe);
  // One line of 10 pens at 1.50: goods 15.00, ICMS 2.70, document value 15.00. The steps depend on
  // each other: the item must exist before Totalizar, and the payment below reads the vNF that
  // Totalizar wrote.
  ICMSTributado(AdicionarItem(nfe, "CANETA ESFEROGRAFICA AZUL", "96081000", "5102", 10, 1.5),
                TpcnCSTIcms::cst00, 18);
  Totalizar(nfe);
  nfe.Transp.modFrete = TpcnModalidadeFrete::mfSemFrete;
  Pagamento(nfe, TpcnFormaPagamento::fpDinheiro, nfe.Total.ICMSTot.vNF);
  return nfe;
}

// Items under different ICMS situations of the normal regime: taxed, reduced base, exempt,
// deferred, taxed before by substitution, other; IPI taxed on one and not taxed on another.
inline TNFe NFeRegimesVariados() {
  TNFe nfe = NFeBase();
  // Drops the base document's pen so that the new lines are numbered from 1 and the totals cover
  // only them.
  nfe.Det.Clear();
  ICMSTributado(AdicionarItem(nfe, "GELADEIRA FROST FREE 400L", "84181000", "5102", 1, 3200),
                TpcnCSTIcms::cst00, 18);
  {
    TDetCollectionItem& d = AdicionarItem(nfe, "FEIJAO CARIOCA 1KG", "07133399", "5102", 30, 8.9);
    ICMSTributado(d, TpcnCSTIcms::cst20, 18);
    // The line is 30 * 8.90 = 267.00. A reduction of 61.11 percent leaves 38.89 percent as the
    // base, about 103.84, and 18 percent of that is about 18.69. These replace the full-value
    // figures ICMSTributado has just written.
    d.Imposto.ICMS.pRedBC = R(61.11);
    d.Imposto.ICMS.vBC = R(267 * (1 - 0.6111));
    d.Imposto.ICMS.vICMS = R(267 * (1 - 0.6111) * 0.18);
  }
  {
    TDetCollectionItem& d = AdicionarItem(nfe, "LIVRO DIDATICO", "49019900", "5102", 5, 60);
    // An exempt line gets the code alone. Its base and tax stay at zero, so Totalizar takes only
    // its goods value.
    d.Imposto.ICMS.CST = TpcnCSTIcms::cst40;
  }
  {
    TDetCollectionItem& d = AdicionarItem(nfe, "CHAPA DE ACO", "72085200", "5101", 100, 12);
    TICMS& icms = d.Imposto.ICMS;
    ICMSTributado(d, TpcnCSTIcms::cst51, 18);
    // On 100 * 12.00 = 1200.00 the tax at 18 percent is 216.00, and deferring 100 percent of it
    // leaves nothing to pay.
    icms.vICMSOp = R(216);
    icms.pDif = R(100);
    icms.vICMSDif = R(216);
    // ICMSTributado left 216.00 here. Without this reset Totalizar would count the deferred tax as
    // due.
    icms.vICMS = Currency();
    d.Imposto.IPI.cEnq = "999";
    d.Imposto.IPI.CST = TpcnCstIpi::ipi50;
    d.Imposto.IPI.vBC = d.Prod.vProd;
    d.Imposto.IPI.pIPI = R(5);
    // Five percent of the 1200.00 line. This is the one amount that makes the document's value
    // higher than the sum of its goods.
    d.Imposto.IPI.vIPI = R(60);
  }
  {
    TDetCollectionItem& d = AdicionarItem(nfe, "REFRIGERANTE COLA 2L", "22021000", "5405", 24, 7.5);
    TICMS& icms = d.Imposto.ICMS;
    icms.CST = TpcnCSTIcms::cst60;
    // Tax already withheld at an earlier sale: 18 percent of 216.00 is 38.88, which is the 22.50
    // of the substitute plus the 16.38 withheld. These fields are not among those Totalizar sums.
    icms.vBCSTRet = R(216);
    icms.pST = R(18);
    icms.vICMSSubstituto = R(22.5);
    icms.vICMSSTRet = R(16.38);
    d.Imposto.IPI.CST = TpcnCstIpi::ipi53;
  }
  {
    TDetCollectionItem& d = AdicionarItem(nfe, "BRINDE PROMOCIONAL", "39269090", "5910", 2, 4.75);
    ICMSTributado(d, TpcnCSTIcms::cst90, 12);
  }
  Totalizar(nfe);
  // The payment made in NFeBase is still 15.00 at this point, so it is brought to the new document
  // value.
  nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;
  return nfe;
}

// An issuer of the simplified regime: credit allowed, no credit, substitution before, other.
inline TNFe NFeSimplesNacional() {
  TNFe nfe = NFeBase();
  nfe.Emit.CRT = TpcnCRT::crtSimplesNacional;
  nfe.Det.Clear();
  {
    TDetCollectionItem& d = AdicionarItem(nfe, "CAMISETA ALGODAO", "61091000", "5102", 10, 39.9);
    d.Imposto.ICMS.CSOSN = TpcnCSOSNIcms::csosn101;
    // The credit is 2.56 percent of 10 * 39.90 = 399.00, which is 10.21 to the cent.
    d.Imposto.ICMS.pCredSN = R(2.56);
    d.Imposto.ICMS.vCredICMSSN = R(10.21);
  }
  AdicionarItem(nfe, "BERMUDA JEANS", "62034200", "5102", 4, 79.9).Imposto.ICMS.CSOSN =
      TpcnCSOSNIcms::csosn102;
  {
    TDetCollectionItem& d = AdicionarItem(nfe, "PILHA ALCALINA AA", "85061019", "5405", 20, 3.5);
    TICMS& icms = d.Imposto.ICMS;
    icms.CSOSN = TpcnCSOSNIcms::csosn500;
    // The base equals the line value, 20 * 3.50 = 70.00. Its 18 percent, 12.60, is split into 7.70
    // from the substitute and 4.90 withheld.
    icms.vBCSTRet = R(70);
    icms.pST = R(18);
    icms.vICMSSubstituto = R(7.7);
    icms.vICMSSTRet = R(4.9);
  }
  for (int i = 0; i < nfe.Det.Count(); ++i) {
    TImposto& imp = nfe.Det[i].Imposto;
    imp.ICMS.orig = TpcnOrigemMercadoria::oeNacional;
    // AdicionarItem has filled PIS and COFINS with the normal regime's rates. Whole groups are
    // reset, not just the codes, and this happens before Totalizar so that no PIS or COFINS
    // reaches the totals.
    imp.PIS = TPIS{};
    imp.PIS.CST = TpcnCstPis::pis99;
    imp.COFINS = TCOFINS{};
    imp.COFINS.CST = TpcnCstCofins::cof99;
  }
  Totalizar(nfe);
  nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;
  return nfe;
}

// Sale with ICMS withheld by substitution (with its poverty fund share) and a vehicle sold with
// the tax shared between the states.
inline TNFe NFeSTePartilha() {
  TNFe nfe = NFeBase();
  nfe.Det.Clear();
  {
    TDetCollectionItem& d = AdicionarItem(nfe, "CERVEJA LATA 350ML", "22030000", "5401", 120, 3.2);
    ICMSTributado(d, TpcnCSTIcms::cst10, 18);
    TICMS& icms = d.Imposto.ICMS;
    icms.modBCST = TpcnDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
    // The goods are 120 * 3.20 = 384.00, and a margin of 70 percent makes the substitution base
    // 652.80. Its 18 percent, 117.50, less the 69.12 of the own operation leaves 48.38. The fund
    // share is 2 percent of the same base, 13.06.
    icms.pMVAST = R(70);
    icms.vBCST = R(652.8);
    icms.pICMSST = R(18);
    icms.vICMSST = R(48.38);
    icms.vBCFCPST = R(652.8);
    icms.pFCPST = R(2);
    icms.vFCPST = R(13.06);
  }
  {
    TDetCollectionItem& d =
        AdicionarItem(nfe, "AUTOMOVEL SEDAN 1.6 FLEX", "87032310", "5403", 1, 85000);
    ICMSTributado(d, TpcnCSTIcms::cstPart10, 12);
    TICMS& icms = d.Imposto.ICMS;
    icms.pRedBC = R(0);
    icms.modBCST = TpcnDeterminacaoBaseIcmsST::dbisPrecoTabelado;
    // The own operation at 12 percent of 85000.00 is 10200.00 and the full 18 percent is 15300.00,
    // so 5100.00 remains for the other state.
    icms.vBCST = R(85000);
    icms.pICMSST = R(18);
    icms.vICMSST = R(5100);
    icms.pBCOp = R(100);
    icms.UFST = "PR";
  }
  Totalizar(nfe);
  nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;
  return nfe;
}

// Sale from Sao Paulo to a consumer in Bahia who pays no ICMS: the destination state's share.
inline TNFe NFeInterestadualConsumidorFinal() {
  TNFe nfe = NFeBase();
  nfe.Ide.idDest = TpcnDestinoOperacao::doInterestadual;
  nfe.Ide.indFinal = TpcnConsumidorFinal::cfConsumidorFinal;
  nfe.Ide.indPres = TpcnPresencaComprador::pcInternet;
  // The base recipient is edited in place, so its phone, e-mail and country name carry over.
  TDest& d = nfe.Dest;
  d.CNPJCPF = kCPFCliente;
  d.xNome = "MARIA DE SOUZA";
  d.EnderDest.xLgr = "RUA CHILE";
  d.EnderDest.nro = "22";
  d.EnderDest.xBairro = "COMERCIO";
  d.EnderDest.cMun = 2927408;
  d.EnderDest.xMun = "SALVADOR";
  d.EnderDest.UF = "BA";
  d.EnderDest.CEP = 40020000;
  d.indIEDest = TpcnindIEDest::inNaoContribuinte;
  // The base customer is a taxpayer with a registration. It has to go, or it would contradict the
  // non-contributor indicator set above.
  d.IE.clear();
  nfe.Det.Clear();
  TDetCollectionItem& det = AdicionarItem(nfe, "SMARTPHONE 128GB", "85171231", "6108", 1, 1999.9);
  ICMSTributado(det, TpcnCSTIcms::cst00, 7);
  TICMSUFDest& uf = det.Imposto.ICMSUFDest;
  uf.vBCUFDest = R(1999.9);
  uf.vBCFCPUFDest = R(1999.9);
  uf.pFCPUFDest = R(2);
  // The destination's 20.5 percent less the interstate 7 percent leaves 13.5 percent, which on
  // 1999.90 is 269.99. All of it belongs to the destination, so the sender's part is zero. The
  // fund share of 2 percent rounds to 40.00. Totalizar sums these amounts apart from vNF, which
  // stays at 1999.90.
  uf.pICMSUFDest = R(20.5);
  uf.pICMSInter = R(7);
  uf.pICMSInterPart = R(100);
  uf.vFCPUFDest = R(40);
  uf.vICMSUFDest = R(269.99);
  uf.vICMSUFRemet = R(0);
  Totalizar(nfe);
  nfe.pag[0].tPag = TpcnFormaPagamento::fpPagamentoInstantaneo;
  nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;
  return nfe;
}

// Consumer sale at the counter: part on a credit card through an integrated terminal, the rest
// in cash with change.
inline TNFe NFCeCartaoEDinheiro() {
  TNFe nfe = NFeBase();
  nfe.Ide.modelo = 65;
  nfe.Ide.serie = 2;
  nfe.Ide.nNF = 5678;
  // Clears the departure time taken from the base document, which belongs to a delivered sale.
  nfe.Ide.dSaiEnt = 0;
  nfe.Ide.tpImp = TpcnTipoImpressao::tiNFCe;
  nfe.Ide.indFinal = TpcnConsumidorFinal::cfConsumidorFinal;
  // Replaces the whole group, so the counter sale has no identified customer and nothing of the
  // base company remains.
  nfe.Dest = TDest{};
  nfe.Det.Clear();
  ICMSTributado(AdicionarItem(nfe, "CAFE TORRADO 500G", "09012100", "5102", 2, 18.9),
                TpcnCSTIcms::cst00, 18);
  ICMSTributado(AdicionarItem(nfe, "ACUCAR CRISTAL 1KG", "17019900", "5102", 3, 4.79),
                TpcnCSTIcms::cst00, 7);
  Totalizar(nfe);
  // Both base payment and total are out of date here. The cash entry is removed so that the card
  // and the new cash payment stand alone.
  nfe.pag.Clear();
  TpagCollectionItem& cartao = Pagamento(nfe, TpcnFormaPagamento::fpCartaoCredito, R(40));
  cartao.tpIntegra = TtpIntegra::tiPagIntegrado;
  cartao.CNPJ = kCNPJCredenciadora;
  cartao.tBand = TpcnBandeiraCartao::bcMasterCard;
  cartao.cAut = "A1B2C3";
  Pagamento(nfe, TpcnFormaPagamento::fpDinheiro, R(20));
  // The lines are 37.80 and 14.37, together 52.17. Paying 40.00 by card and 20.00 in cash leaves a
  // change of 7.83. The total must already be computed when this runs.
  nfe.pag.vTroco = R(40 + 20) - nfe.Total.ICMSTot.vNF;
  return nfe;
}

// Export of coffee to a buyer abroad, shipped through the port of Santos.
inline TNFe NFeExportacao() {
  TNFe nfe = NFeBase();
  nfe.Ide.natOp = "EXPORTACAO DE MERCADORIA";
  nfe.Ide.idDest = TpcnDestinoOperacao::doExterior;
  TDest& d = nfe.Dest;
  // Starts from an empty recipient, so the Brazilian company's CNPJ and registration cannot stay
  // next to the foreign identification.
  d = TDest{};
  d.idEstrangeiro = "DE811907980";
  d.xNome = "KAFFEEHANDEL HAMBURG GMBH";
  d.EnderDest.xLgr = "AM SANDTORKAI";
  d.EnderDest.nro = "5";
  d.EnderDest.xBairro = "HAFENCITY";
  d.EnderDest.cMun = 9999999;
  d.EnderDest.xMun = "EXTERIOR";
  d.EnderDest.UF = "EX";
  d.EnderDest.cPais = 230;
  d.EnderDest.xPais = "ALEMANHA";
  d.indIEDest = TpcnindIEDest::inNaoContribuinte;
  nfe.Det.Clear();
  TDetCollectionItem& det =
      AdicionarItem(nfe, "CAFE VERDE EM GRAO SACA 60KG", "09011110", "7101", 320, 1450);
  // AdicionarItem writes "UN" into both units, so both are changed to keep the commercial and
  // taxable sides equal.
  det.Prod.uCom = "SC";
  det.Prod.uTrib = "SC";
  det.Imposto.ICMS.CST = TpcnCSTIcms::cst41;
  det.Imposto.IPI.CST = TpcnCstIpi::ipi53;
  // Clears the PIS that AdicionarItem computed, 7656.00 on goods of 464000.00, and the COFINS
  // group below is reset the same way. With only the code changed, those amounts would still enter
  // the totals.
  det.Imposto.PIS = TPIS{};
  det.Imposto.PIS.CST = TpcnCstPis::pis08;
  det.Imposto.COFINS = TCOFINS{};
  det.Imposto.COFINS.CST = TpcnCstCofins::cof08;
  Totalizar(nfe);
  nfe.pag[0].tPag = TpcnFormaPagamento::fpOutro;
  // The payment form is "other", so the means of payment is described in words.
  nfe.pag[0].xPag = "CARTA DE CREDITO";
  nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;
  nfe.exporta.UFSaidaPais = "SP";
  nfe.exporta.xLocExporta = "PORTO DE SANTOS";
  nfe.exporta.xLocDespacho = "RECINTO ALFANDEGADO SANTOS";
  return nfe;
}

// A sale of the given number of taxed products to a company in the same state, with a carrier
// and instalments: the shape of a large wholesale invoice.
inline TNFe NFeComItens(int itens) {
  TNFe nfe = NFeBase();
  nfe.Det.Clear();
  for (int i = 1; i <= itens; ++i) {
    TDetCollectionItem& d = AdicionarItem(nfe, Concat({"PRODUTO DE LINHA ", std::to_string(i)}),
                                          "39269090", "5102", i % 7 + 1, 10.25 + i);
    d.Prod.cEAN = "7891000315507";
    d.Prod.cEANTrib = "7891000315507";
    // Set before Totalizar, which sums it into its own total without adding it to the document
    // value.
    d.Imposto.vTotTrib = R(d.Prod.vProd.ToDouble() * 0.3);
    ICMSTributado(d, TpcnCSTIcms::cst00, 18);
  }
  Totalizar(nfe);
  nfe.Transp.modFrete = TpcnModalidadeFrete::mfContaDestinatario;
  nfe.Transp.Transporta.CNPJCPF = kCNPJTransportadora;
  nfe.Transp.Transporta.xNome = "TRANSPORTES RAPIDOS DO SUL LTDA";
  TVolCollectionItem& v = nfe.Transp.Vol.Add();
  v.qVol = itens;
  v.esp = "CAIXA";
  nfe.Cobr.Fat.nFat = "000777";
  nfe.Cobr.Fat.vOrig = nfe.Total.ICMSTot.vNF;
  nfe.Cobr.Fat.vLiq = nfe.Total.ICMSTot.vNF;
  // A single instalment carries the whole value, so it agrees with the invoice's net value and
  // with the payment below.
  TDupCollectionItem& dup = nfe.Cobr.Dup.Add();
  dup.nDup = "001";
  dup.dVenc = EncodeDate(2024, 6, 10);
  dup.vDup = nfe.Total.ICMSTot.vNF;
  nfe.pag[0].tPag = TpcnFormaPagamento::fpBoletoBancario;
  nfe.pag[0].indPag = TpcnIndicadorPagamento::ipPrazo;
  nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;
  nfe.InfAdic.infCpl = "PEDIDO 9981";
  return nfe;
}

// Freight by a carrier, with the ICMS on the freight withheld, a truck with two trailers and
// sealed volumes.
inline TNFe NFeTransporte() {
  TNFe nfe = NFeBase();
  TTransp& t = nfe.Transp;
  t.modFrete = TpcnModalidadeFrete::mfContaTerceiros;
  // The same number as kCNPJTransportadora, written with punctuation. The CFOP below has a dot as
  // well.
  t.Transporta.CNPJCPF = "33.000.167/0001-01";
  t.Transporta.xNome = "TRANSPORTES RAPIDOS DO SUL LTDA";
  t.Transporta.IE = "110.042.490.114";
  t.Transporta.xEnder = "RODOVIA ANHANGUERA KM 20";
  t.Transporta.xMun = "SAO PAULO";
  t.Transporta.UF = "SP";
  t.retTransp.vServ = R(450);
  // The full service value is the base, and 12 percent of 450.00 gives the 54.00 withheld. None of
  // this enters the document totals, which remain those of the base sale.
  t.retTransp.vBCRet = R(450);
  t.retTransp.pICMSRet = R(12);
  t.retTransp.vICMSRet = R(54);
  t.retTransp.CFOP = "5.353";
  t.retTransp.cMunFG = 3550308;
  t.veicTransp.placa = "ABC1D23";
  t.veicTransp.UF = "SP";
  t.veicTransp.RNTC = "012345678";
  TReboqueCollectionItem& r1 = t.Reboque.Add();
  r1.placa = "DEF4G56";
  r1.UF = "PR";
  r1.RNTC = "012345678";
  // The second trailer has no RNTC, so the document holds one trailer with the optional field and
  // one without.
  TReboqueCollectionItem& r2 = t.Reboque.Add();
  r2.placa = "GHI7J89";
  r2.UF = "SC";
  for (int i = 1; i <= 2; ++i) {
    TVolCollectionItem& v = t.Vol.Add();
    // The second volume doubles the figures of the first: 10 and 20 units, 12.5 and 25 net, 13.75
    // and 27.5 gross. Each has two seals, LCR1001 and LCR2001 on the first.
    v.qVol = 10 * i;
    v.esp = "CAIXA";
    v.marca = "ORVALHO";
    v.nVol = Concat({"LOTE-", std::to_string(i)});
    v.pesoL = R(12.5 * i);
    v.pesoB = R(13.75 * i);
    v.Lacres.Add().nLacre = Concat({"LCR", std::to_string(1000 + i)});
    v.Lacres.Add().nLacre = Concat({"LCR", std::to_string(2000 + i)});
  }
  return nfe;
}

// Sale invoiced in three monthly instalments by bank slip, through a marketplace, with notes to
// the customer and to the tax office, a legal process and a purchase order.
inline TNFe NFeCobrancaParcelada() {
  TNFe nfe = NFeBase();
  nfe.Det.Clear();
  ICMSTributado(AdicionarItem(nfe, "NOTEBOOK 15 POLEGADAS", "84713012", "5102", 1, 4500),
                TpcnCSTIcms::cst00, 18);
  Totalizar(nfe);
  nfe.Ide.indPres = TpcnPresencaComprador::pcInternet;
  nfe.Ide.indIntermed = TindIntermed::iiOperacaoComIntermediador;
  TFat& fat = nfe.Cobr.Fat;
  fat.nFat = "000123";
  // The invoice amounts are written out, not taken from the totals. They must be changed with the
  // item's price, and so must the three instalments of 1500.00 and the payment.
  fat.vOrig = R(4500);
  fat.vDesc = R(0);
  fat.vLiq = R(4500);
  for (int i = 1; i <= 3; ++i) {
    TDupCollectionItem& d = nfe.Cobr.Dup.Add();
    d.nDup = Concat({"00", std::to_string(i)});
    // Falls due on the 10th of June, July and August. The month is a plain sum, so more
    // instalments would fit only up to December.
    d.dVenc = EncodeDate(2024, 5 + i, 10);
    d.vDup = R(1500);
  }
  nfe.pag.Clear();
  Pagamento(nfe, TpcnFormaPagamento::fpBoletoBancario, R(4500)).indPag =
      TpcnIndicadorPagamento::ipPrazo;
  nfe.infIntermed.CNPJ = kCNPJIntermediador;
  nfe.infIntermed.idCadIntTran = "loja-orvalho-oficial";
  TInfAdic& a = nfe.InfAdic;
  a.infAdFisco = "ICMS RECOLHIDO CONFORME REGIME ESPECIAL 123/2024";
  a.infCpl = "PEDIDO 4512 - ENTREGA EM ATE 5 DIAS UTEIS";
  TobsContCollectionItem& oc = a.obsCont.Add();
  // Holds angle brackets, an ampersand and quotation marks, which XML text cannot all carry
  // unescaped.
  oc.xCampo = "Pedido <web> & \"app\"";
  oc.xTexto = "4512";
  TobsFiscoCollectionItem& of = a.obsFisco.Add();
  of.xCampo = "RegimeEspecial";
  of.xTexto = "123/2024";
  TprocRefCollectionItem& p = a.procRef.Add();
  p.nProc = "0001234-56.2023.8.26.0100";
  p.indProc = TpcnIndicadorProcesso::ipJusticaEstadual;
  p.tpAto = TtpAto::taNenhum;
  nfe.compra.xPed = "PO-2024-0451";
  nfe.compra.xCont = "CT-88";
  return nfe;
}

// The document of the official example of the responsible party's hash: Parana, June 2018,
// series 890, number 604, numeric code 02819069.
inline TNFe NFeRespTec() {
  TNFe nfe = NFeBase();
  nfe.Ide.cUF = 41;
  nfe.Ide.cMunFG = 4106902;
  nfe.Ide.dEmi = EncodeDateTime(2018, 6, 12, 10, 0, 0);
  // Follows the new issue time, because the base document's departure is in 2024.
  nfe.Ide.dSaiEnt = nfe.Ide.dEmi;
  nfe.Ide.serie = 890;
  nfe.Ide.nNF = 604;
  // The numeric code is a number, so the leading zero of 02819069 is not stored and has to come
  // back as padding in the key.
  nfe.Ide.cNF = 2819069;
  nfe.Emit.CNPJCPF = "78393592000146";
  nfe.Emit.EnderEmit.cMun = 4106902;
  nfe.Emit.EnderEmit.xMun = "CURITIBA";
  nfe.Emit.EnderEmit.UF = "PR";
  nfe.Emit.EnderEmit.CEP = 80010000;
  nfe.Emit.IE = "9012345678";
  // Assigns only the TCamposEndereco part of the address, so the recipient takes the issuer's new
  // city and state while anything its own address type adds stays untouched. The street is then
  // changed so that the two differ.
  static_cast<TCamposEndereco&>(nfe.Dest.EnderDest) = nfe.Emit.EnderEmit;
  nfe.Dest.EnderDest.xLgr = "RUA XV DE NOVEMBRO";
  nfe.Dest.IE = "1234567890";
  TinfRespTec& r = nfe.infRespTec;
  r.CNPJ = kCNPJRespTec;
  r.xContato = "SUPORTE ORVALHO SISTEMAS";
  r.email = "suporte@orvalho.com.br";
  r.fone = "4133334444";
  return nfe;
}

// The official example's security code and the key it is hashed with.
inline constexpr std::string_view kCSRTOficial = "G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO";
// The key's parts match what NFeRespTec sets: state 41, month 1806, the issuer's CNPJ, model 55,
// series 890, number 000000604, emission type 1, code 02819069 and a check digit. Changing one of
// those fields there parts the document from this key and from the hash below.
inline constexpr std::string_view kChaveOficial = "41180678393592000146558900000006041028190697";
inline constexpr std::string_view kHashCSRTOficial = "aWv6LeEM4X6u4+qBI2OYZ8grigw=";

}  // namespace orv::test
