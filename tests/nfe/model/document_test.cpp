/*
 * Tests the in-memory invoice tree: the values a new document starts with, copies that share
 * nothing with their source, and lists that own their items. Filled() builds the same populated
 * document on every call, so a fresh one serves as the expected value after a copy or its source
 * has been changed. Mutations() supplies single changes at many depths of that document, and the
 * copy test applies them one at a time to one side and checks that the other side has not moved.
 * The tests keep no state between them and can run in any order.
 */
#include "nfe/model/nfe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv {
namespace {

Currency Money(double value) {
  return Currency::FromDouble(value);
}

// A document with something in every group and every list.
TNFe Filled() {
  // The changes in Mutations() are written against this content: they index items that must exist
  // here and set values that must differ from the ones here. Removing an item or reusing one of
  // those values breaks the copy test without any fault in the model.
  TNFe nfe;
  nfe.infNFe.ID = "NFe35240112345678000195550010000001231000001238";
  nfe.infNFe.Versao = 4.0;

  TIde& ide = nfe.Ide;
  ide.cUF = 35;
  ide.cNF = 100000123;
  ide.natOp = "VENDA";
  ide.modelo = 55;
  ide.serie = 1;
  ide.nNF = 123;
  ide.dEmi = 45300.5;
  ide.tpNF = TpcnTipoNFe::tnSaida;
  ide.idDest = TpcnDestinoOperacao::doInterestadual;
  ide.cMunFG = 3550308;
  ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
  ide.finNFe = TpcnFinalidadeNFe::fnDevolucao;
  ide.indIntermed = TindIntermed::iiOperacaoComIntermediador;
  ide.verProc = "1.0";
  ide.gCompraGov.pRedutor = 12.5;
  // New() appends an item and returns a reference to it, so the item is filled in place. This is
  // item 0, whose RefNF.nNF of 77 a change later sets to 1; the Add() below makes item 1.
  TNFrefCollectionItem& ref = ide.NFref.New();
  ref.refNFe = "35240112345678000195550010000001001000001000";
  ref.RefNF.nNF = 77;
  ref.RefNFP.IE = "123";
  ref.RefECF.modelo = TpcnECFModRef::ECFModRef2C;
  ide.NFref.Add().refCTe = "35240112345678000195570010000000011000000019";

  nfe.Emit.CNPJCPF = "12345678000195";
  nfe.Emit.xNome = "EMITENTE LTDA";
  nfe.Emit.EnderEmit.xMun = "SAO PAULO";
  nfe.Emit.EnderEmit.CEP = 1001000;
  nfe.Emit.CRT = TpcnCRT::crtSimplesNacional;
  nfe.Avulsa.vDAR = Money(10.25);
  nfe.Dest.CNPJCPF = "12345678909";
  nfe.Dest.EnderDest.UF = "RJ";
  nfe.Dest.indIEDest = TpcnindIEDest::inNaoContribuinte;
  nfe.Retirada.xLgr = "RUA A";
  nfe.Entrega.xLgr = "RUA B";
  nfe.Entrega.cPais = 1058;
  nfe.autXML.New().CNPJCPF = "11222333000181";

  // Two lines, because the changes address Items(0) and Items(1) and delete index 1. Indexes start
  // at 0 while n starts at 1, so Items(0) holds nItem 1 and cProd "P1". Values built from n make
  // the two lines differ, so a copy that repeated or swapped them would not compare equal.
  for (int n = 1; n <= 2; ++n) {
    TDetCollectionItem& det = nfe.Det.New();
    TProd& prod = det.Prod;
    prod.nItem = n;
    prod.cProd = "P" + std::to_string(n);
    prod.xProd = "PRODUTO " + std::to_string(n);
    prod.SetCFOP("6102");
    prod.qCom = Money(2.5);
    // Set from a plain number with nine decimals, without going through Money() as the amounts
    // around it do. The line adds up: 2.5 x 10.123456789 = 25.3086, which rounds to the 25.31 of
    // vProd.
    prod.vUnCom = 10.123456789;
    prod.vProd = Money(25.31);
    prod.NVE.New().NVE = "AA0001";
    TDICollectionItem& di = prod.DI.New();
    di.nDi = "DI" + std::to_string(n);
    di.adi.New().nSeqAdi = n;
    prod.detExport.New().chNFe = "key";
    prod.rastro.New().qLote = Money(3);
    prod.veicProd.chassi = "9BWZZZ377VT004251";
    prod.veicProd.tpComb = "02";
    prod.med.New().vPMC = Money(9.99);
    prod.arma.New().tpArma = TpcnTipoArma::taUsoRestrito;
    prod.comb.cProdANP = 210203001;
    prod.comb.CIDE.vCIDE = Money(1);
    prod.comb.encerrante.nBico = 3;
    prod.comb.origComb.New().pOrig = Money(100);
    prod.CredPresumido.New().vCredPresumido = 1.5;

    TImposto& imp = det.Imposto;
    imp.vTotTrib = Money(4.2);
    imp.ICMS.CST = TpcnCSTIcms::cst20;
    imp.ICMS.vBC = Money(25.31);
    // The "not informed" marker is set among ordinary values, so a copy has to carry it like any
    // other enum value.
    imp.ICMS.modBCST = kNaoInformado<TpcnDeterminacaoBaseIcmsST>;
    imp.IPI.CST = TpcnCstIpi::ipi50;
    imp.PIS.CST = TpcnCstPis::pis01;
    imp.COFINS.vCOFINS = Money(0.76);
    imp.ISSQN.cListServ = "14.01";
    imp.ICMSUFDest.pICMSInterPart = Money(100);
    imp.IBSCBSSel.cClassTrib = "000001";
    imp.IBSCBSSel.gIBSCBS.vBC = 25.31;
    imp.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif = 10;
    imp.IBSCBSSel.gIBSCBS.gIBSUF.gDeson.vIBSUF = 0.5;
    imp.IBSCBSSel.gIBSCBSMono.vCRedPresIBS = 0.25;

    det.infAdProd = "ITEM " + std::to_string(n);
    det.obsCont.xCampo = "campo";
    det.DFeReferenciado.chaveAcesso = "35240112345678000195550010000000991000000995";
    det.DFeReferenciado.nItem = n;
  }

  // The sum of the two lines: 2 x 25.31 = 50.62.
  nfe.Total.ICMSTot.vNF = Money(50.62);
  nfe.Total.ISSQNtot.cRegTrib = TpcnRegTribISSQN::RTISSMEEPP;
  nfe.Total.retTrib.vIRRF = Money(1.1);
  nfe.IBSCBSSelTot.vBCIBSCBS = 50.62;
  nfe.IBSCBSSelTot.gIBS.gIBSMunTot.vIBSTot = 1.25;
  nfe.IBSCBSSelTot.gCBS.vCresPres = 0.75;

  nfe.Transp.modFrete = TpcnModalidadeFrete::mfContaDestinatario;
  nfe.Transp.Transporta.xNome = "TRANSPORTADORA";
  nfe.Transp.veicTransp.placa = "ABC1D23";
  nfe.Transp.Reboque.New().placa = "XYZ9A87";
  TVolCollectionItem& vol = nfe.Transp.Vol.New();
  vol.qVol = 3;
  vol.pesoB = Money(12.5);
  vol.Lacres.New().nLacre = "L1";

  nfe.Cobr.Fat.nFat = "FAT1";
  // Two equal instalments, again 50.62 together. Since they are identical, the change that deletes
  // index 0 leaves an item equal to the deleted one, and only the number of items tells the
  // documents apart.
  nfe.Cobr.Dup.New().vDup = Money(25.31);
  nfe.Cobr.Dup.New().vDup = Money(25.31);

  // The change given back belongs to the payment list itself, not to a payment: 55 paid less 50.62
  // due leaves 4.38.
  nfe.pag.vTroco = Money(4.38);
  TpagCollectionItem& pag = nfe.pag.New();
  pag.tPag = TpcnFormaPagamento::fpCartaoCredito;
  pag.vPag = Money(55);
  pag.tBand = TpcnBandeiraCartao::bcElo;

  nfe.infIntermed.CNPJ = "99888777000166";
  nfe.InfAdic.infCpl = "OBS";
  nfe.InfAdic.obsCont.New().xTexto = "cont";
  nfe.InfAdic.obsFisco.New().xTexto = "fisco";
  nfe.InfAdic.procRef.New().tpAto = TtpAto::taConvenioICMS;
  nfe.exporta.UFSaidaPais = "SP";
  nfe.compra.xPed = "PED1";
  nfe.cana.safra = "2023/2024";
  nfe.cana.fordia.New().qtde = Money(7);
  nfe.cana.deduc.New().vDed = Money(2);
  nfe.infNFeSupl.qrCode = "https://qr";
  nfe.signature.DigestValue = "digest";
  nfe.signature.SignatureValue = "sig";
  nfe.signature.X509Certificate = "cert";
  nfe.procNFe.nProt = "135240000000001";
  nfe.procNFe.cStat = 100;
  nfe.infRespTec.idCSRT = 1;
  nfe.agropecuario.defensivo.New().nReceituario = "R1";
  nfe.agropecuario.guiaTransito.tpGuia = TtpGuia::tpgGTA;
  return nfe;
}

// One change somewhere in the tree.
struct Mutation {
  // Shown in the trace of a failing check, to tell which change was being applied.
  const char* where;
  // Has to leave the document different from Filled(); a change that writes the value already
  // there fails the comparison test.
  std::function<void(TNFe&)> apply;
};

// Built once, on the first call, and shared by reference. The functions capture nothing, so each
// can be applied to several documents. They expect a document as Filled() makes it: on a new one,
// Items(0) of an empty list would be out of range. Some only append a default item or clear a
// list, so equality must look at list lengths as well as at field values.
const std::vector<Mutation>& Mutations() {
  static const std::vector<Mutation> mutations = {
      {"infNFe.ID", [](TNFe& d) { d.infNFe.ID.clear(); }},
      {"Ide.NFref item group", [](TNFe& d) { d.Ide.NFref.Items(0).RefNF.nNF = 1; }},
      {"Ide.NFref added", [](TNFe& d) { d.Ide.NFref.New(); }},
      {"Ide.NFref cleared", [](TNFe& d) { d.Ide.NFref.Clear(); }},
      {"Ide.gCompraGov", [](TNFe& d) { d.Ide.gCompraGov.tipoNotaCredito = "01"; }},
      {"Emit.EnderEmit", [](TNFe& d) { d.Emit.EnderEmit.xMun = "CAMPINAS"; }},
      {"Dest.EnderDest", [](TNFe& d) { d.Dest.EnderDest.cPais = 0; }},
      {"Avulsa", [](TNFe& d) { d.Avulsa.dPag = 1; }},
      {"Retirada", [](TNFe& d) { d.Retirada.Email = "a@b"; }},
      {"Entrega", [](TNFe& d) { d.Entrega.xLgr = "RUA C"; }},
      {"autXML", [](TNFe& d) { d.autXML.Items(0).CNPJCPF = "0"; }},
      {"Det item removed", [](TNFe& d) { d.Det.Delete(1); }},
      {"Det.Prod", [](TNFe& d) { d.Det.Items(0).Prod.vUnCom = 1; }},
      {"Det.Prod.DI.adi", [](TNFe& d) { d.Det.Items(0).Prod.DI.Items(0).adi.New(); }},
      {"Det.Prod.comb.origComb", [](TNFe& d) { d.Det.Items(1).Prod.comb.origComb.Clear(); }},
      {"Det.Prod.comb.encerrante", [](TNFe& d) { d.Det.Items(0).Prod.comb.encerrante.nBico = 9; }},
      {"Det.Prod.veicProd", [](TNFe& d) { d.Det.Items(0).Prod.veicProd.tpComb = "03"; }},
      {"Det.Prod.CredPresumido", [](TNFe& d) { d.Det.Items(0).Prod.CredPresumido.New(); }},
      {"Det.Imposto.ICMS", [](TNFe& d) { d.Det.Items(0).Imposto.ICMS.vBC = Money(1); }},
      {"Det.Imposto reform deferral",
       [](TNFe& d) { d.Det.Items(0).Imposto.IBSCBSSel.gIBSCBS.gCBS.gDif.pDif = 3; }},
      {"Det.Imposto reform single phase",
       [](TNFe& d) { d.Det.Items(1).Imposto.IBSCBSSel.gIBSCBSMono.vCRedPresIBS = 0; }},
      {"Det.DFeReferenciado",
       [](TNFe& d) { d.Det.Items(0).DFeReferenciado.chaveAcesso = "outra"; }},
      {"Det.obsCont", [](TNFe& d) { d.Det.Items(1).obsCont.xTexto = "t"; }},
      {"Total.ICMSTot", [](TNFe& d) { d.Total.ICMSTot.vNF = Money(1); }},
      {"IBSCBSSelTot.gIBS", [](TNFe& d) { d.IBSCBSSelTot.gIBS.gIBSUFTot.vIBSUF = 2; }},
      {"Transp.Vol.Lacres", [](TNFe& d) { d.Transp.Vol.Items(0).Lacres.New().nLacre = "L2"; }},
      {"Transp.Reboque", [](TNFe& d) { d.Transp.Reboque.Items(0).RNTC = "1"; }},
      {"Transp.veicTransp", [](TNFe& d) { d.Transp.veicTransp.UF = "MG"; }},
      {"Cobr.Dup", [](TNFe& d) { d.Cobr.Dup.Delete(0); }},
      {"pag.vTroco", [](TNFe& d) { d.pag.vTroco = Money(0); }},
      {"pag item", [](TNFe& d) { d.pag.Items(0).tBand = kNaoInformado<TpcnBandeiraCartao>; }},
      {"infIntermed", [](TNFe& d) { d.infIntermed.idCadIntTran = "x"; }},
      {"exporta", [](TNFe& d) { d.exporta.xLocDespacho = "PORTO"; }},
      {"compra", [](TNFe& d) { d.compra.xCont = "C"; }},
      {"infNFeSupl", [](TNFe& d) { d.infNFeSupl.urlChave = "u"; }},
      {"infRespTec", [](TNFe& d) { d.infRespTec.hashCSRT = "h"; }},
      {"Total.ISSQNtot", [](TNFe& d) { d.Total.ISSQNtot.dCompet = 2; }},
      {"Cobr.Fat", [](TNFe& d) { d.Cobr.Fat.vLiq = Money(1); }},
      {"InfAdic.procRef", [](TNFe& d) { d.InfAdic.procRef.Items(0).nProc = "9"; }},
      {"InfAdic.obsFisco", [](TNFe& d) { d.InfAdic.obsFisco.New(); }},
      {"cana.fordia", [](TNFe& d) { d.cana.fordia.Items(0).dia = 31; }},
      {"cana.deduc", [](TNFe& d) { d.cana.deduc.Clear(); }},
      {"signature", [](TNFe& d) { d.signature.X509Certificate.clear(); }},
      {"procNFe", [](TNFe& d) { d.procNFe.xMotivo = "Autorizado"; }},
      {"agropecuario.defensivo",
       [](TNFe& d) { d.agropecuario.defensivo.Items(0).CPFRespTec = "1"; }},
      {"agropecuario.guiaTransito", [](TNFe& d) { d.agropecuario.guiaTransito.nGuia = "7"; }},
  };
  return mutations;
}

TEST(NFeDocument, NewDocumentDefaults) {
  const TNFe nfe;
  EXPECT_EQ(nfe.Det.Count(), 0);
  EXPECT_EQ(nfe.pag.Count(), 0);
  EXPECT_EQ(nfe.autXML.Count(), 0);
  EXPECT_EQ(nfe.Ide.NFref.Count(), 0);
  EXPECT_EQ(nfe.Ide.tpAmb, TpcnTipoAmbiente::taProducao);
  EXPECT_EQ(nfe.Ide.tpEmis, TpcnTipoEmissao::teNormal);
  // The document's own payment indicator starts at ipVista, unlike that of a payment in the list,
  // which starts at ipNenhum.
  EXPECT_EQ(nfe.Ide.indPag, TpcnIndicadorPagamento::ipVista);
  EXPECT_EQ(nfe.Emit.CRT, TpcnCRT::crtRegimeNormal);
  EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
  EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
  EXPECT_EQ(nfe.Dest.EnderDest.xPais, "BRASIL");
  EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
  // Pick-up and delivery addresses get no country by default even inside a document, unlike the
  // issuer's and the recipient's; code that needs one has to set it, as Filled() does for
  // Entrega.cPais.
  EXPECT_EQ(nfe.Retirada.xPais, "");
  EXPECT_EQ(nfe.Retirada.cPais, 0);
  EXPECT_EQ(nfe.Entrega.xPais, "");
  EXPECT_EQ(nfe.Entrega.cPais, 0);
  EXPECT_EQ(nfe.infNFe.ID, "");
  EXPECT_EQ(nfe.infNFe.Versao, 0);
  EXPECT_EQ(nfe.procNFe.nProt, "");
  EXPECT_EQ(nfe.pag.vTroco, Currency());
  EXPECT_EQ(nfe.agropecuario.guiaTransito.tpGuia, TtpGuia::tpgNenhum);
  // The addresses of groups that are not the document's carry no country.
  EXPECT_EQ(TEmit().EnderEmit.cPais, 0);
  // The tax regime is a default of the group itself, so it holds outside a document too, while the
  // country comes only with the document.
  EXPECT_EQ(TEmit().CRT, TpcnCRT::crtRegimeNormal);
}

TEST(NFeDocument, ClosingGroupsDefaults) {
  TNFe nfe;
  const TpagCollectionItem& pag = nfe.pag.New();
  EXPECT_EQ(pag.indPag, TpcnIndicadorPagamento::ipNenhum);
  EXPECT_EQ(pag.tPag, TpcnFormaPagamento::fpDinheiro);
  // The brand of a new payment is 255, not a named brand, and its conversion to text has to give
  // an empty string for it.
  EXPECT_EQ(static_cast<int>(pag.tBand), 255);
  EXPECT_EQ(BandeiraCartaoToStr(pag.tBand), "");
  EXPECT_EQ(IndicadorPagamentoToStr(pag.indPag), "");
  // A list made outside a document also starts with zero change.
  EXPECT_EQ(TpagCollection().vTroco, Currency());

  const TTransp& transp = nfe.Transp;
  EXPECT_EQ(transp.modFrete, TpcnModalidadeFrete::mfContaEmitente);
  EXPECT_EQ(transp.Vol.Count(), 0);
  EXPECT_EQ(transp.Reboque.Count(), 0);
  EXPECT_EQ(transp.Transporta.CNPJCPF, "");
  EXPECT_EQ(transp.retTransp.vICMSRet, Currency());
  EXPECT_EQ(transp.veicTransp.placa, "");
}

TEST(NFeDocument, CopyEqualsTheSourceAndSharesNothing) {
  // Both documents are built anew for each change, so changes never pile up and a failure points
  // to one entry.
  for (const Mutation& m : Mutations()) {
    SCOPED_TRACE(m.where);
    // Changing the source leaves the copy as it was, and the other way round.
    TNFe source = Filled();
    TNFe copy;
    copy.Assign(source);
    // Stops the test here if the copy is not equal to begin with, since the checks after it would
    // then prove nothing.
    ASSERT_TRUE(copy == source);
    m.apply(source);
    // Guards the next check: if the change had no visible effect, the untouched copy would pass
    // even while sharing that part with the source.
    EXPECT_FALSE(copy == source) << "the change is not seen by the comparison";
    EXPECT_TRUE(copy == Filled());

    TNFe original = Filled();
    // The second half goes through the copy constructor instead of Assign() and changes the copy,
    // not the source. That the change is visible was already shown above.
    TNFe other(original);
    m.apply(other);
    EXPECT_TRUE(original == Filled());
  }
}

TEST(NFeDocument, CopyOutlivesTheSource) {
  auto source = std::make_unique<TNFe>(Filled());
  TNFe copy;
  copy.Assign(*source);
  // A reference into the source, valid only until the reset below destroys the document and its
  // items with it. The change made through it must not reach the copy.
  TDetCollectionItem& kept = source->Det.Items(0);
  kept.Prod.xProd = "ALTERADO";
  source.reset();
  EXPECT_TRUE(copy == Filled());
  // The copy's lists and groups are its own: they can still grow and change.
  copy.Det.Items(0).Prod.DI.Items(0).adi.New().cFabricante = "F";
  copy.Transp.Vol.Items(0).Lacres.Clear();
  // One item copied from Filled() and the one just added.
  EXPECT_EQ(copy.Det.Items(0).Prod.DI.Items(0).adi.Count(), 2);
}

TEST(NFeDocument, AssignReplacesWhatTheTargetHeld) {
  TNFe target = Filled();
  // Leaves the target with five lines and, after the next statement, two payments, against none in
  // the source: a copy that merged or only overwrote matching items would leave some behind.
  for (int i = 0; i < 3; ++i) target.Det.New();
  target.pag.New();
  const TNFe empty;
  target.Assign(empty);
  EXPECT_TRUE(target == empty);
  EXPECT_EQ(target.Det.Count(), 0);
  EXPECT_EQ(target.Emit.EnderEmit.xPais, "BRASIL");

  // Assigning a document to itself changes nothing.
  TNFe self = Filled();
  const TNFe& alias = self;
  // Source and target are the same object here: an assignment that emptied its lists before
  // reading the source would lose them. Assign() and the operator are both checked.
  self.Assign(alias);
  self = alias;
  EXPECT_TRUE(self == Filled());
}

TEST(NFeDocument, CopiesKeepTheirOwnGenerators) {
  TNFe source = Filled();
  source.signature.Gerador.ArquivoFormatoXML = "<Signature/>";
  source.procNFe.Gerador.ArquivoFormatoXML = "<nfeProc/>";
  // The signature and protocol data are copied, but the text held by their generators is not: the
  // copy's generators start empty, so generated XML has to be read from the original.
  TNFe copy(source);
  EXPECT_EQ(copy.signature.DigestValue, "digest");
  EXPECT_EQ(copy.procNFe.nProt, "135240000000001");
  EXPECT_EQ(copy.signature.Gerador.ArquivoFormatoXML, "");
  EXPECT_EQ(copy.procNFe.Gerador.ArquivoFormatoXML, "");
}

TEST(NFeDocument, ListsAppendInCallOrderAndCheckTheirIndexes) {
  TNFe nfe;
  // New() and Add() both append at the end and can be mixed freely.
  nfe.Ide.NFref.New().refNFe = "first";
  nfe.Ide.NFref.Add().refNFe = "second";
  nfe.Ide.NFref.New().refNFe = "third";
  ASSERT_EQ(nfe.Ide.NFref.Count(), 3);
  EXPECT_EQ(nfe.Ide.NFref.GetItem(0).refNFe, "first");
  EXPECT_EQ(nfe.Ide.NFref.GetItem(1).refNFe, "second");
  EXPECT_EQ(nfe.Ide.NFref[2].refNFe, "third");
  // Valid indexes run from 0 to Count() - 1: with three items, 3 is the first one refused.
  // Negative indexes, and 0 on an empty list, throw as well.
  EXPECT_THROW(nfe.Ide.NFref.GetItem(3), std::out_of_range);
  EXPECT_THROW(nfe.Ide.NFref.GetItem(-1), std::out_of_range);
  EXPECT_THROW(nfe.Det.GetItem(0), std::out_of_range);

  // A new reference has its three groups, the coupon model not informed.
  const TNFrefCollectionItem& ref = nfe.Ide.NFref.GetItem(0);
  EXPECT_EQ(ref.RefECF.modelo, TpcnECFModRef::ECFModRefVazio);
  EXPECT_EQ(ref.RefNF.nNF, 0);
  EXPECT_EQ(ref.RefNFP.modelo, "");
}

TEST(NFeDocument, ItemsStayInPlaceWhileTheListGrows) {
  TNFe nfe;
  TDetCollectionItem& first = nfe.Det.New();
  TpagCollectionItem& payment = nfe.pag.Add();
  // Enough growth to make contiguous storage move many times. References returned by New() and
  // Add() must survive it, since callers keep filling an item while others are appended.
  for (int i = 0; i < 1000; ++i) {
    nfe.Det.New();
    nfe.pag.New();
  }
  first.Prod.cProd = "KEPT";
  payment.vPag = Money(1);
  EXPECT_EQ(nfe.Det.Items(0).Prod.cProd, "KEPT");
  EXPECT_EQ(nfe.pag.Items(0).vPag, Money(1));
  // The same object at the same address, not an equal one put in its place.
  EXPECT_EQ(&nfe.Det.Items(0), &first);
}

TEST(NFeDocument, ListFieldsCopyOrTakeTheGivenList) {
  TNFe nfe;
  // Assigning copies: the document's items are new objects.
  TDetCollection dets;
  dets.New().Prod.cProd = "A";
  nfe.Det = dets;
  dets.Items(0).Prod.cProd = "B";
  EXPECT_EQ(nfe.Det.Items(0).Prod.cProd, "A");
  EXPECT_NE(&nfe.Det.Items(0), &dets.Items(0));

  // Moving hands the list itself over: the document owns the very items.
  TautXMLCollection aut;
  // The address is taken before the move, to be compared with the item the document holds
  // afterwards.
  TautXMLCollectionItem* item = &aut.New();
  nfe.autXML = std::move(aut);
  ASSERT_EQ(nfe.autXML.Count(), 1);
  EXPECT_EQ(&nfe.autXML.Items(0), item);

  // Payment lists copy their change, also without payments.
  TpagCollection pagamentos;
  pagamentos.vTroco = Money(3.5);
  // This payment has to disappear: the assigned list has none, yet its 3.50 of change must still
  // arrive.
  nfe.pag.New();
  nfe.pag.Assign(pagamentos);
  EXPECT_EQ(nfe.pag.vTroco, Money(3.5));
  EXPECT_EQ(nfe.pag.Count(), 0);
}

}  // namespace
}  // namespace orv
