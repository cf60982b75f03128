/*
 * Reads NF-e texts with TNFeR and compares the model it fills with expected values. The first
 * group of tests uses one complete processed document from the test data, in several textual
 * shapes, and the second builds small documents with Doc and Item, each for a single rule. Many
 * cases pass in a model that already holds marker values, because the reader's contract covers
 * both what it overwrites and what it must leave alone. The last tests cover error messages and
 * broken or cut texts.
 */
#include "nfe/model/nfe_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::ReadFile;

// The data directory is a macro defined by the build, and the trailing slash lets the tests append
// bare file names.
const std::string kData = std::string(ORV_TEST_DATA_DIR) + "/reader/";

// The model comes in by value, is filled through the reader's reference to it, and goes back to
// the caller. The caller's own model stays unchanged and can serve as the "before" side. With no
// second argument the reading starts from a default model. An exception from LerXml passes through
// and fails the test.
TNFe Ler(const std::string& xml, TNFe nfe = {}) {
  TNFeR leitor(nfe);
  leitor.Leitor.SetArquivo(xml);
  EXPECT_TRUE(leitor.LerXml());
  return nfe;
}

// The same document without the blanks and line breaks between tags.
std::string Compacto(const std::string& xml) {
  // Touches only runs of blanks that stand directly between a closing and an opening bracket, so
  // blanks inside a value stay. An element holding nothing but blanks would become empty.
  return std::regex_replace(xml, std::regex(">\\s+<"), "><");
}

std::string ComCRLF(const std::string& xml) {
  // Expects LF line ends in the input, since a text that already had CR LF would get a second CR.
  return std::regex_replace(xml, std::regex("\n"), "\r\n");
}

std::string Dinheiro(Currency valor) {
  // The text has no trailing zeros, so 250.00 is expected as "250" and 10.50 as "10.5".
  return valor.ToString();
}
std::string Data(TDateTime valor) {
  // In this format "nn" stands for minutes, because "mm" is the month.
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", valor);
}

// One comparison as text, with a name for the failure message. Several fields are often joined
// into one string, which lets a row check a whole group.
struct Campo {
  const char* nome;
  std::string lido;
  std::string esperado;
};

void Conferir(const std::vector<Campo>& campos) {
  // Uses EXPECT, so one run reports every row that differs and not just the first.
  for (const Campo& c : campos) EXPECT_EQ(c.lido, c.esperado) << c.nome;
}

// ---- A complete processed document in the layout's real shape ----

class DocumentoCompleto : public ::testing::Test {
 protected:
  // The test framework makes a new fixture object for each test, so the file is read afresh and no
  // test sees another's text.
  const std::string xml_ = ReadFile(kData + "nfeProc-completa.xml");
};

TEST_F(DocumentoCompleto, HeaderGroupsAndParties) {
  const TNFe nfe = Ler(xml_);
  const TIde& ide = nfe.Ide;
  // The rows below index this list, so the test has to stop here if an entry is missing.
  ASSERT_EQ(ide.NFref.Count(), 4);
  // Each reference kind is looked up at its own position, which also checks that the entries keep
  // the document's order.
  const TNFrefCollectionItem& refNF = ide.NFref[1];
  const TNFrefCollectionItem& refNFP = ide.NFref[2];
  Conferir({
      {"infNFe.ID", nfe.infNFe.ID, "NFe35240511222333000181550010000004561876543210"},
      {"infNFe.Versao", std::to_string(nfe.infNFe.Versao), "4.000000"},
      {"cUF", std::to_string(ide.cUF), "35"},
      {"cNF", std::to_string(ide.cNF), "87654321"},
      {"natOp", ide.natOp, "VENDA DE MERCADORIA & SERVIÇO"},
      {"modelo/serie/nNF",
       std::to_string(ide.modelo) + "/" + std::to_string(ide.serie) + "/" + std::to_string(ide.nNF),
       "55/1/456"},
      {"dEmi", Data(ide.dEmi), "2024-05-10 10:20:30"},
      {"dSaiEnt", Data(ide.dSaiEnt), "2024-05-11 08:00:00"},
      // The offsets the texts carried; no contingency entry, none.
      {"offsets", ide.dhEmiFuso + " " + ide.dhSaiEntFuso + " [" + ide.dhContFuso + "]",
       "-03:00 -03:00 []"},
      {"tpNF", TipoNFeToStr(ide.tpNF), "1"},
      {"idDest", DestinoOperacaoToStr(ide.idDest), "2"},
      {"cMunFG", std::to_string(ide.cMunFG), "3550308"},
      {"tpImp", TipoImpressaoToStr(ide.tpImp), "1"},
      {"tpAmb", TipoAmbienteToStr(ide.tpAmb), "2"},
      {"indFinal", ConsumidorFinalToStr(ide.indFinal), "0"},
      {"indPres", PresencaCompradorToStr(ide.indPres), "9"},
      {"indIntermed", IndIntermedToStr(ide.indIntermed), "1"},
      {"verProc", ide.verProc, "Orvalia 2.1"},
      {"refNFe", ide.NFref[0].refNFe, "35240411222333000181550010000004551876543219"},
      {"refNF",
       refNF.RefNF.CNPJ + " " + refNF.RefNF.AAMM + " " + std::to_string(refNF.RefNF.modelo) + " " +
           std::to_string(refNF.RefNF.nNF),
       "11222333000181 2403 1 77"},
      {"refNFP", refNFP.RefNFP.CNPJCPF + " " + refNFP.RefNFP.IE + " " + refNFP.RefNFP.modelo,
       "12345678909 ISENTO 4"},
      {"refECF", ECFModRefToStr(ide.NFref[3].RefECF.modelo) + " " + ide.NFref[3].RefECF.nCOO,
       "2D 001234"},
      {"emit", nfe.Emit.CNPJCPF + " " + nfe.Emit.xFant + " " + nfe.Emit.IEST + " " + nfe.Emit.CNAE,
       "11222333000181 Padaria São João 123456789 1091101"},
      {"CRT", CRTToStr(nfe.Emit.CRT), "3"},
      {"enderEmit", nfe.Emit.EnderEmit.xCpl + " " + std::to_string(nfe.Emit.EnderEmit.CEP),
       "SALA 2 1001000"},
      {"dest", nfe.Dest.CNPJCPF + " " + nfe.Dest.xNome + " " + nfe.Dest.Email,
       "99888777000166 CLIENTE <ATACADO> S/A compras@cliente.com.br"},
      {"indIEDest", IndIEDestToStr(nfe.Dest.indIEDest), "1"},
      {"dest IM/ISUF", nfe.Dest.IM + "/" + nfe.Dest.ISUF, "778899/123456789"},
      // No country in the recipient's address: Brazil.
      {"enderDest país", std::to_string(nfe.Dest.EnderDest.cPais) + " " + nfe.Dest.EnderDest.xPais,
       "1058 BRASIL"},
      {"retirada", nfe.Retirada.xNome + " " + nfe.Retirada.Email + " " + nfe.Retirada.IE,
       "DEPOSITO NORTE deposito@empresa.com.br 633000000115"},
      // Pickup places get no country default.
      {"retirada país", std::to_string(nfe.Retirada.cPais) + "[" + nfe.Retirada.xPais + "]", "0[]"},
      {"entrega",
       nfe.Entrega.CNPJCPF + " " + nfe.Entrega.xCpl + " " + std::to_string(nfe.Entrega.cPais),
       "12345678909 FUNDOS 1058"},
      {"autXML", nfe.autXML[0].CNPJCPF + " " + nfe.autXML[1].CNPJCPF, "55666777000188 98765432100"},
  });
  // The row above reads just the first two entries, so the count is what would reveal a third.
  EXPECT_EQ(nfe.autXML.Count(), 2);
}

TEST_F(DocumentoCompleto, ItemsHoldOnlyTheirOwnGroups) {
  const TNFe nfe = Ler(xml_);
  ASSERT_EQ(nfe.Det.Count(), 2);
  const TDetCollectionItem& um = nfe.Det[0];
  const TDetCollectionItem& dois = nfe.Det[1];
  const TProd& p1 = um.Prod;
  const TProd& p2 = dois.Prod;
  // The nested lists are checked before the table is built, because building it already indexes
  // into them.
  ASSERT_EQ(p1.CredPresumido.Count(), 2);
  ASSERT_EQ(p1.DI.Count(), 1);
  ASSERT_EQ(p1.DI[0].adi.Count(), 2);
  ASSERT_EQ(p1.rastro.Count(), 2);
  ASSERT_EQ(p2.comb.origComb.Count(), 2);
  // Money goes through Dinheiro, while plain doubles such as vUnCom use std::to_string and so show
  // six decimals. The indTot row joins both items: "10" means 1 for the first and 0 for the
  // second.
  Conferir({
      {"nItem", std::to_string(p1.nItem) + " " + std::to_string(p2.nItem), "1 2"},
      {"xProd", p1.xProd, "ARROZ TIPO 1 & FEIJAO"},
      {"NVE", std::to_string(p1.NVE.Count()) + " " + p1.NVE[0].NVE + " " + p1.NVE[1].NVE,
       "2 AA0001 AB0002"},
      {"indEscala", IndEscalaToStr(p1.indEscala), "S"},
      {"gCred 2",
       p1.CredPresumido[1].cCredPresumido + " " +
           std::to_string(p1.CredPresumido[1].pCredPresumido) + " " +
           std::to_string(p1.CredPresumido[1].vCredPresumido),
       "SP000002 2.250000 5.620000"},
      {"CFOP/EXTIPI", p1.CFOP + "/" + p1.EXTIPI, "6102/01"},
      {"qCom", Dinheiro(p1.qCom), "10.5"},
      {"vUnCom", std::to_string(p1.vUnCom), "23.809524"},
      {"vProd", Dinheiro(p1.vProd), "250"},
      {"uTrib qTrib", p1.uTrib + " " + Dinheiro(p1.qTrib), "KG 52.5"},
      {"vFrete vSeg vDesc vOutro",
       Dinheiro(p1.vFrete) + " " + Dinheiro(p1.vSeg) + " " + Dinheiro(p1.vDesc) + " " +
           Dinheiro(p1.vOutro),
       "12.34 1.5 5 0.75"},
      {"indTot", IndicadorTotalToStr(p1.IndTot) + IndicadorTotalToStr(p2.IndTot), "10"},
      {"DI",
       p1.DI[0].nDi + " " + Data(p1.DI[0].dDesemb) + " " + p1.DI[0].CNPJ + " " +
           TipoViaTranspToStr(p1.DI[0].tpViaTransp) + " " +
           TipoIntermedioToStr(p1.DI[0].tpIntermedio),
       "2401234567 2024-04-05 00:00:00 33444555000122 1 2"},
      {"adi 2", std::to_string(p1.DI[0].adi[1].nSeqAdi) + " " + p1.DI[0].adi[1].nDraw,
       "2 20240000001"},
      {"rastro 2",
       p1.rastro[1].nLote + " " + Dinheiro(p1.rastro[1].qLote) + " " + p1.rastro[1].cAgreg,
       "L-02 6.375 AG7"},
      {"nFCI", p1.nFCI, "B01F70AF-10BF-4B1F-848C-65FF57F616FE"},
      {"infAdProd", um.infAdProd, "LOTE CONFERIDO"},
      {"obsItem",
       um.obsCont.xCampo + ":" + um.obsCont.xTexto + " " + um.obsFisco.xCampo + ":" +
           um.obsFisco.xTexto,
       "Pedido:PED-9 & 10 Regime:ESPECIAL"},
      {"ICMS 1",
       Dinheiro(um.Imposto.ICMS.vBCST) + " " + Dinheiro(um.Imposto.ICMS.pMVAST) + " " +
           DeterminacaoBaseIcmsSTToStr(um.Imposto.ICMS.modBCST),
       "350 40 4"},
      {"IPI 1", CstIpiToStr(um.Imposto.IPI.CST) + " " + Dinheiro(um.Imposto.IPI.vIPI), "50 12.5"},
      {"PIS 1", CstPisToStr(um.Imposto.PIS.CST) + " " + Dinheiro(um.Imposto.PIS.vPIS), "01 4.13"},
      {"ICMSUFDest", Dinheiro(um.Imposto.ICMSUFDest.pICMSInterPart), "100"},
      // The second item keeps none of the first one's data.
      {"item 2 vazio",
       std::to_string(p2.NVE.Count() + p2.rastro.Count() + p2.DI.Count() +
                      p2.CredPresumido.Count()) +
           "[" + dois.infAdProd + dois.obsCont.xTexto + "]",
       "0[]"},
      {"comb",
       std::to_string(p2.comb.cProdANP) + " " + p2.comb.UFcons + " " + p2.comb.CODIF + " " +
           Dinheiro(p2.comb.pBio),
       "820101034 PR 123 12"},
      {"CIDE/encerrante",
       Dinheiro(p2.comb.CIDE.vCIDE) + " " + std::to_string(p2.comb.encerrante.nBico) + " " +
           Dinheiro(p2.comb.encerrante.vEncFin),
       "5 3 1100"},
      {"origComb 2",
       IndImportToStr(p2.comb.origComb[1].indImport) + " " +
           std::to_string(p2.comb.origComb[1].cUFOrig) + " " + Dinheiro(p2.comb.origComb[1].pOrig),
       "1 41 12"},
      {"ICMSPart", Dinheiro(dois.Imposto.ICMS.pBCOp) + " " + dois.Imposto.ICMS.UFST, "100 PR"},
      {"IPINT", CstIpiToStr(dois.Imposto.IPI.CST), "53"},
      {"II", Dinheiro(dois.Imposto.II.vBc) + " " + Dinheiro(dois.Imposto.II.vIOF), "10 0.5"},
      {"PISST",
       Dinheiro(dois.Imposto.PISST.pPis) + " " + IndSomaPISSTToStr(dois.Imposto.PISST.indSomaPISST),
       "0.65 1"},
      {"COFINS", CstCofinsToStr(dois.Imposto.COFINS.CST), "06"},
      {"COFINSST",
       Dinheiro(dois.Imposto.COFINSST.vAliqProd) + " " +
           IndSomaCOFINSSTToStr(dois.Imposto.COFINSST.indSomaCOFINSST),
       "0.2 0"},
      {"impostoDevol", Dinheiro(dois.pDevol) + " " + Dinheiro(dois.vIPIDevol), "50 6.25"},
  });
  // Compared as enumeration values, because the group around the code matters. The second item's
  // tax stands in the sharing group, so it must read as cstPart90 and not as cst90.
  EXPECT_EQ(um.Imposto.ICMS.CST, TpcnCSTIcms::cst10);
  EXPECT_EQ(dois.Imposto.ICMS.CST, TpcnCSTIcms::cstPart90);
}

TEST_F(DocumentoCompleto, GroupsAfterTheItemsSignatureAndProtocol) {
  const TNFe nfe = Ler(xml_);
  const TTransp& transp = nfe.Transp;
  // These counts protect the indexing below, including the second entry of most lists.
  ASSERT_EQ(transp.Reboque.Count(), 2);
  ASSERT_EQ(transp.Vol.Count(), 2);
  ASSERT_EQ(nfe.Cobr.Dup.Count(), 2);
  ASSERT_EQ(nfe.pag.Count(), 2);
  ASSERT_EQ(nfe.InfAdic.obsCont.Count(), 2);
  ASSERT_EQ(nfe.cana.fordia.Count(), 2);
  ASSERT_EQ(nfe.agropecuario.defensivo.Count(), 2);
  const TpagCollectionItem& dinheiro = nfe.pag[0];
  const TpagCollectionItem& cartao = nfe.pag[1];
  const TProcNFe& prot = nfe.procNFe;
  // The rows cover what follows the items. Some pairs of entries differ on purpose, such as one
  // volume with two seals and one with none, so a value carried over from the previous entry would
  // show.
  Conferir({
      {"ICMSTot",
       Dinheiro(nfe.Total.ICMSTot.vNF) + " " + Dinheiro(nfe.Total.ICMSTot.vIPIDevol) + " " +
           Dinheiro(nfe.Total.ICMSTot.qBCMonoRet),
       "912.62 6.25 5"},
      {"ISSQNtot",
       Dinheiro(nfe.Total.ISSQNtot.vISSRet) + " " + Data(nfe.Total.ISSQNtot.dCompet) + " " +
           RegTribISSQNToStr(nfe.Total.ISSQNtot.cRegTrib),
       "1 2024-05-10 00:00:00 6"},
      {"retTrib", Dinheiro(nfe.Total.retTrib.vRetPrev), "22"},
      {"modFrete", ModalidadeFreteToStr(transp.modFrete), "1"},
      {"transporta", transp.Transporta.CNPJCPF + " " + transp.Transporta.xEnder,
       "44555666000177 RODOVIA BR 116, KM 10"},
      {"retTransp",
       std::to_string(transp.retTransp.cMunFG) + " " + transp.retTransp.CFOP + " " +
           Dinheiro(transp.retTransp.vICMSRet),
       "3550308 5353 12"},
      {"veicTransp", transp.veicTransp.placa + " " + transp.veicTransp.RNTC, "ABC1D23 12345678"},
      {"reboque 2", transp.Reboque[1].placa + " " + transp.Reboque[1].RNTC, "QWE4R56 87654321"},
      {"vol 1",
       std::to_string(transp.Vol[0].qVol) + " " + Dinheiro(transp.Vol[0].pesoL) + " " +
           std::to_string(transp.Vol[0].Lacres.Count()) + " " + transp.Vol[0].Lacres[1].nLacre,
       "10 105.125 2 LAC-2"},
      {"vol 2", transp.Vol[1].esp + " " + std::to_string(transp.Vol[1].Lacres.Count()), "TAMBOR 0"},
      {"fat", nfe.Cobr.Fat.nFat + " " + Dinheiro(nfe.Cobr.Fat.vLiq), "456 912.62"},
      {"dup 2", nfe.Cobr.Dup[1].nDup + " " + Data(nfe.Cobr.Dup[1].dVenc),
       "002 2024-07-10 00:00:00"},
      {"vTroco", Dinheiro(nfe.pag.vTroco), "100"},
      {"detPag 1",
       IndicadorPagamentoToStr(dinheiro.indPag) + " " + FormaPagamentoToStr(dinheiro.tPag) + " " +
           std::to_string(static_cast<int>(dinheiro.tBand)),
       "1 15 255"},
      {"detPag 2",
       FormaPagamentoToStr(cartao.tPag) + " " + cartao.CNPJPag + " " +
           TpIntegraToStr(cartao.tpIntegra) + " " + BandeiraCartaoToStr(cartao.tBand) + " " +
           cartao.cAut + " " + cartao.idTermPag,
       "03 11222333000181 1 02 AUT123 TERM01"},
      {"infIntermed", nfe.infIntermed.idCadIntTran, "LOJA-123"},
      {"infCpl", nfe.InfAdic.infCpl, "ENTREGAR NO PORTAO 2 & AVISAR"},
      {"obsCont 2", nfe.InfAdic.obsCont[1].xCampo + ":" + nfe.InfAdic.obsCont[1].xTexto,
       "Rota:NORTE"},
      {"obsFisco", nfe.InfAdic.obsFisco[0].xCampo + ":" + nfe.InfAdic.obsFisco[0].xTexto,
       "Processo:12345"},
      {"procRef", nfe.InfAdic.procRef[0].nProc + " " + TpAtoToStr(nfe.InfAdic.procRef[0].tpAto),
       "0001234-55.2024 08"},
      {"exporta", nfe.exporta.UFSaidaPais + " " + nfe.exporta.xLocDespacho, "SP ARMAZEM 5"},
      {"compra", nfe.compra.xNEmp + " " + nfe.compra.xCont, "NE-2024-1 CT-9"},
      {"cana",
       nfe.cana.safra + " " + std::to_string(nfe.cana.qTotGer) + " " +
           std::to_string(nfe.cana.fordia[1].dia) + " " + Dinheiro(nfe.cana.fordia[1].qtde) + " " +
           nfe.cana.deduc[0].xDed,
       "2023/2024 130.750000 2 20.25 TAXA"},
      {"infRespTec",
       nfe.infRespTec.xContato + " " + std::to_string(nfe.infRespTec.idCSRT) + " " +
           nfe.infRespTec.hashCSRT,
       "SUPORTE ORVALIA 1 aWv6LeEM4X6u4+qBI2OYZ8grigw="},
      {"defensivo 2", nfe.agropecuario.defensivo[1].nReceituario, "REC-2"},
      // CDATA markers are not part of the QR code.
      {"qrCode", nfe.infNFeSupl.qrCode,
       "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p="
       "35240511222333000181550010000004561876543210|2|2|1|ABCDEF"},
      {"signature", nfe.signature.URI + " " + nfe.signature.DigestValue,
       "#NFe35240511222333000181550010000004561876543210 kq3bSRqD6q2l8Ugx4m9D0SLH5yQ="},
      {"X509Certificate", nfe.signature.X509Certificate, "TUlJQ2VydGlmaWNhZG8tZGUtdGVzdGU="},
      {"protocolo",
       prot.nProt + " " + std::to_string(prot.cStat) + " " + prot.xMotivo + " " +
           TipoAmbienteToStr(prot.tpAmb) + " " + prot.verAplic,
       "135240000123456 100 Autorizado o uso da NF-e 2 SP_NFE_PL009_V4"},
      {"protocolo chave", prot.chNFe + " " + prot.digVal + " " + Data(prot.dhRecbto),
       "35240511222333000181550010000004561876543210 kq3bSRqD6q2l8Ugx4m9D0SLH5yQ= 2024-05-10 "
       "10:21:05"},
      {"protocolo fuso", prot.dhRecbtoFuso, "-03:00"},
  });
}

// Layout is not content: the compact text, CR LF line ends, and apostrophes around attribute
// values read to the same model as the pretty-printed text.
TEST_F(DocumentoCompleto, EveryShapeOfTheSameDocumentReadsToTheSameModel) {
  const TNFe bonito = Ler(xml_);
  const std::string compacto = Compacto(xml_);
  // Confirms that the compaction took effect. If line breaks between tags had survived, the
  // compact case would repeat the first reading and prove little.
  ASSERT_EQ(compacto.find(">\n<"), std::string::npos);
  // The apostrophe form rewrites attribute values of the compact text. The bare form cuts from
  // "<NFe " to the end of "</NFe>", where the 6 is the length of that end tag, and so drops the
  // envelope and the protocol. The blank in "<NFe " keeps the search from stopping at longer tag
  // names.
  struct Forma {
    const char* nome;
    std::string xml;
  } const formas[] = {
      {"compact", compacto},
      {"CR LF", ComCRLF(xml_)},
      {"compact with apostrophes",
       std::regex_replace(compacto, std::regex("=\"([^\"]*)\""), "='$1'")},
      {"bare NFe", compacto.substr(compacto.find("<NFe "),
                                   compacto.find("</NFe>") + 6 - compacto.find("<NFe "))},
  };
  for (const Forma& forma : formas) {
    SCOPED_TRACE(forma.nome);
    TNFe nfe = Ler(forma.xml);
    // The case is picked by its name, so renaming the row without changing this text would make
    // the comparison below fail.
    if (std::string(forma.nome) == "bare NFe") {
      // Without the protocol the model's protocol stays as it was.
      EXPECT_EQ(nfe.procNFe, TProcNFe());
      // Fills in the one group this form cannot contain, so that the equality below still compares
      // all the rest.
      nfe.procNFe = bonito.procNFe;
    }
    EXPECT_TRUE(nfe == bonito);
    // Equality alone would also hold if both readings had lost their items, so the count is
    // checked separately.
    EXPECT_EQ(nfe.Det.Count(), 2);
  }
}

// The reform groups of the text are not read: whatever the model held stays.
TEST_F(DocumentoCompleto, ReformGroupsKeepTheModelsValues) {
  // The marker values differ from the defaults, so a group that was reset would be noticed as well
  // as one that was read.
  TNFe antes;
  antes.Ide.cMunFGIBS = 4106902;
  antes.Ide.indMultaJuros = TindMultaJuros::timjJuros;
  antes.Ide.gCompraGov.pRedutor = 7.5;
  antes.IBSCBSSelTot.vBCIBSCBS = 99;
  antes.IBSCBSSelTot.gCBS.vCBS = 1.25;
  const TNFe nfe = Ler(xml_, antes);
  EXPECT_EQ(nfe.Ide.cMunFGIBS, 4106902);
  EXPECT_EQ(nfe.Ide.indMultaJuros, TindMultaJuros::timjJuros);
  EXPECT_EQ(nfe.Ide.gCompraGov, antes.Ide.gCompraGov);
  EXPECT_EQ(nfe.IBSCBSSelTot, antes.IBSCBSSelTot);
  // The items are created anew by the reading, so they have no earlier values to keep and these
  // groups are expected at their defaults.
  EXPECT_EQ(nfe.Det[0].Imposto.IBSCBSSel, TIBSCBSSel());
  EXPECT_EQ(nfe.Det[0].DFeReferenciado, TDFeReferenciado());
  // The selective tax's unit and quantity are not the product's.
  EXPECT_EQ(nfe.Det[0].Prod.uTrib, "KG");
}

// ---- Small documents for one rule each ----

// A minimal NF-e: version, the ide fields and the groups given.
std::string Doc(const std::string& corpo, const std::string& versao = "4.00",
                const std::string& ide = "<cUF>35</cUF><cNF>12345678</cNF><tpNF>1</tpNF>") {
  // The body goes after the ide group, as given and without escaping. A case that passes its own
  // ide text replaces the default one whole, so cUF, cNF and tpNF are then absent unless it writes
  // them. The version decides which rules the reader applies, as the 3.10 and 2.00 cases show.
  return "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"" + versao +
         "\" Id=\"NFe35240511222333000181550010000000011123456782\"><ide>" + ide + "</ide>" +
         corpo + "</infNFe></NFe>";
}

std::string Item(int n, const std::string& conteudo) {
  // The number is written as given, without any check, so cases can use gaps or a descending
  // order.
  return "<det nItem=\"" + std::to_string(n) + "\">" + conteudo + "</det>";
}

// The reader takes items only when a total group follows them, so a case about items has to end
// with this text.
constexpr const char* kTotal = "<total><ICMSTot><vNF>1.00</vNF></ICMSTot></total>";

TEST(TNFeR, IdentificationAndPartyDefaults) {
  // Each row pairs a document with a check of the resulting model. In the first row a cNF made of
  // zeros must read as -2, which keeps it apart from a plain 0.
  struct Caso {
    const char* nome;
    std::string xml;
    std::function<void(const TNFe&)> conferir;
  } const casos[] = {
      {"cNF of zeros is kept as the code 0", Doc("", "4.00", "<cNF>00000000</cNF>"),
       [](const TNFe& n) { EXPECT_EQ(n.Ide.cNF, -2); }},
      {"no dest: not a contributor", Doc(""),
       [](const TNFe& n) { EXPECT_EQ(n.Dest.indIEDest, TpcnindIEDest::inNaoContribuinte); }},
      {"enderEmit without country",
       Doc("<emit><CNPJ>1</CNPJ><enderEmit><UF>SP</UF></enderEmit></emit>"),
       [](const TNFe& n) {
         // The address is present but names no country, so the reader supplies Brazil. The
         // recipient's address in the complete document gets the same default.
         EXPECT_EQ(n.Emit.EnderEmit.cPais, 1058);
         EXPECT_EQ(n.Emit.EnderEmit.xPais, "BRASIL");
       }},
      {"foreign recipient keeps its country",
       Doc("<dest><idEstrangeiro>A1</idEstrangeiro><enderDest><cPais>1600</cPais><xPais>CHINA</"
           "xPais>"
           "</enderDest><indIEDest>9</indIEDest></dest>"),
       [](const TNFe& n) {
         // The default must not replace a country that the text does give.
         EXPECT_EQ(n.Dest.EnderDest.cPais, 1600);
         EXPECT_EQ(n.Dest.EnderDest.xPais, "CHINA");
         EXPECT_EQ(n.Dest.idEstrangeiro, "A1");
         EXPECT_EQ(n.Dest.indIEDest, TpcnindIEDest::inNaoContribuinte);
       }},
      {"entrega without country stays without",
       Doc("<entrega><CNPJ>11222333000181</CNPJ><xLgr>R</xLgr></entrega>"),
       [](const TNFe& n) {
         // Unlike the issuer's and recipient's addresses, a delivery place gets no default country
         // and stays at zero and empty.
         EXPECT_EQ(n.Entrega.cPais, 0);
         EXPECT_EQ(n.Entrega.xPais, "");
       }},
      {"version 3.10: no intermediary, repeated pag, no change",
       Doc("<pag><tPag>01</tPag><vPag>5.00</vPag><vTroco>9.00</vTroco></pag><pag><tPag>03</tPag>"
           "<vPag>2.00</vPag><card><tBand>01</tBand></card></pag>",
           "3.10",
           "<dhEmi>2014-03-01T10:20:30-03:00</dhEmi><idDest>2</idDest><indFinal>1</indFinal>"
           "<indPres>1</indPres><indIntermed>1</indIntermed>"),
       [](const TNFe& n) {
         // Version 3.10 already has the combined date and time, the destination and the final
         // consumer flag, so these are read.
         EXPECT_EQ(Data(n.Ide.dEmi), "2014-03-01 10:20:30");
         EXPECT_EQ(n.Ide.idDest, TpcnDestinoOperacao::doInterestadual);
         EXPECT_EQ(n.Ide.indFinal, TpcnConsumidorFinal::cfConsumidorFinal);
         // The text carries an intermediary flag and a change of 9.00, but neither is taken for
         // this version, so both fields keep their defaults.
         EXPECT_EQ(n.Ide.indIntermed, TindIntermed{});
         // Each repeated pag group becomes one payment. The list had one marker entry before, so a
         // count of two also shows that it was replaced.
         ASSERT_EQ(n.pag.Count(), 2);
         EXPECT_EQ(Dinheiro(n.pag[0].vPag), "5");
         EXPECT_EQ(n.pag[1].tBand, TpcnBandeiraCartao::bcVisa);
         EXPECT_EQ(n.pag.vTroco, Currency());
       }},
      {"version 2.00: dates apart and payments untouched",
       Doc("<pag><tPag>01</tPag></pag>", "2.00",
           "<dEmi>2009-12-31</dEmi><dSaiEnt>2010-01-02</dSaiEnt><hSaiEnt>07:08:09</hSaiEnt>"
           "<idDest>2</idDest><dhEmi>2011-01-01T00:00:00</dhEmi>"),
       [](const TNFe& n) {
         // Version 2.00 takes the separate date fields. The dhEmi of 2011 and the idDest are also
         // in the text and must be ignored, and the departure time goes to hSaiEnt without
         // changing the departure date.
         EXPECT_EQ(Data(n.Ide.dEmi), "2009-12-31 00:00:00");
         EXPECT_EQ(Data(n.Ide.dSaiEnt), "2010-01-02 00:00:00");
         EXPECT_EQ(FormatDateTime("hh:nn:ss", n.Ide.hSaiEnt), "07:08:09");
         EXPECT_EQ(n.Ide.idDest, TpcnDestinoOperacao{});
         // The payment in the text is not read for this version, so the marker entry survives.
         ASSERT_EQ(n.pag.Count(), 1);
         EXPECT_EQ(n.pag[0].xPag, "ANTES");
       }},
      {"refNFP model as a number", Doc("", "4.00", "<NFref><refNFP><mod>04</mod></refNFP></NFref>"),
       [](const TNFe& n) { EXPECT_EQ(n.Ide.NFref[0].RefNFP.modelo, "4"); }},
      {"agropecuario with a guide keeps the prescriptions",
       Doc("<agropecuario><guiaTransito><UFGuia>MT</UFGuia><tpGuia>2</tpGuia><nGuia>0042</nGuia>"
           "</guiaTransito><defensivo><nReceituario>X</nReceituario></defensivo></agropecuario>"),
       [](const TNFe& n) {
         EXPECT_EQ(n.agropecuario.guiaTransito.UFGuia, "MT");
         EXPECT_EQ(n.agropecuario.guiaTransito.tpGuia, TtpGuia::tpgTTA);
         // The guide number passes through a numeric reading, so "0042" loses its zeros. The
         // reference's model "04" becomes "4" in the same way.
         EXPECT_EQ(n.agropecuario.guiaTransito.nGuia, "42");
         // When a transit guide is present the prescriptions are not read: the list is neither
         // cleared nor given the "X" of the text.
         ASSERT_EQ(n.agropecuario.defensivo.Count(), 1);
         EXPECT_EQ(n.agropecuario.defensivo[0].nReceituario, "ANTES");
       }},
      {"a group missing keeps the model's values", Doc(""),
       [](const TNFe& n) {
         // An absent group leaves the model as it was and is not treated as an empty one.
         EXPECT_EQ(n.Emit.xNome, "ANTES");
         EXPECT_EQ(n.compra.xPed, "ANTES");
       }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Built anew for each case with "ANTES" in several places. A check can then tell a value that
    // was kept from one that was read or reset.
    TNFe antes;
    antes.Emit.xNome = "ANTES";
    antes.compra.xPed = "ANTES";
    antes.pag.New().xPag = "ANTES";
    antes.agropecuario.defensivo.New().nReceituario = "ANTES";
    caso.conferir(Ler(caso.xml, antes));
  }
}

TEST(TNFeR, ItemRules) {
  const std::string prod = "<prod><cProd>A</cProd></prod>";
  // Wraps a single ICMS group in the elements around it, so that each case shows just the group it
  // is about.
  const auto icms = [](const std::string& grupo) {
    return "<imposto><ICMS>" + grupo + "</ICMS></imposto>";
  };
  // In the first row the items are well formed but no total follows, so none is taken. The marker
  // item placed in the model below is gone too, which shows that the list is emptied in any case.
  struct Caso {
    const char* nome;
    std::string xml;
    std::function<void(const TNFe&)> conferir;
  } const casos[] = {
      {"no <total after the items: no items", Doc(Item(1, prod)),
       [](const TNFe& n) { EXPECT_EQ(n.Det.Count(), 0); }},
      {"item numbers as written, in document order",
       Doc(Item(7, "<prod><cProd>X</cProd></prod>") + Item(3, prod) + kTotal),
       [](const TNFe& n) {
         ASSERT_EQ(n.Det.Count(), 2);
         // Numbers come from the attribute and are neither sorted nor counted again: 7 stays
         // before 3, and each keeps its own product.
         EXPECT_EQ(n.Det[0].Prod.nItem, 7);
         EXPECT_EQ(n.Det[0].Prod.cProd, "X");
         EXPECT_EQ(n.Det[1].Prod.nItem, 3);
         EXPECT_EQ(n.Det[1].Prod.cProd, "A");
       }},
      {"ICMSST with CST 41 is a repass",
       Doc(Item(1, icms("<ICMSST><orig>0</orig><CST>41</CST><vBCSTRet>1.00</vBCSTRet></ICMSST>")) +
           kTotal),
       [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ICMS.CST, TpcnCSTIcms::cstRep41); }},
      {"ICMSST with CST 60 is a repass",
       Doc(Item(1, icms("<ICMSST><CST>60</CST></ICMSST>")) + kTotal),
       [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ICMS.CST, TpcnCSTIcms::cstRep60); }},
      {"ICMSPart with CST 10 is a sharing",
       Doc(Item(1, icms("<ICMSPart><CST>10</CST></ICMSPart>")) + kTotal),
       [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ICMS.CST, TpcnCSTIcms::cstPart10); }},
      {"ICMS60 stays 60", Doc(Item(1, icms("<ICMS60><CST>60</CST></ICMS60>")) + kTotal),
       [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.ICMS.CST, TpcnCSTIcms::cst60); }},
      {"CSOSN read as a number",
       Doc(Item(1, icms("<ICMSSN101><orig>2</orig><CSOSN>101</CSOSN><pCredSN>1.25</pCredSN>"
                        "</ICMSSN101>")) +
           kTotal),
       [](const TNFe& n) {
         // The tax situation of the simplified regime has its own field, and the credit rate is
         // read from the same group.
         EXPECT_EQ(n.Det[0].Imposto.ICMS.CSOSN, TpcnCSOSNIcms::csosn101);
         EXPECT_EQ(Dinheiro(n.Det[0].Imposto.ICMS.pCredSN), "1.25");
       }},
      {"indDeduzDeson absent, 0 and 1",
       Doc(Item(1, icms("<ICMS40><CST>40</CST></ICMS40>")) +
           Item(2, icms("<ICMS40><CST>40</CST><indDeduzDeson>0</indDeduzDeson></ICMS40>")) +
           Item(3, icms("<ICMS40><CST>40</CST><indDeduzDeson>1</indDeduzDeson></ICMS40>")) +
           kTotal),
       [](const TNFe& n) {
         // Absence is a third state. A missing element gives tieNenhum, while a written 0 gives
         // tieNao, so the two can be told apart later.
         EXPECT_EQ(n.Det[0].Imposto.ICMS.indDeduzDeson, TIndicadorEx::tieNenhum);
         EXPECT_EQ(n.Det[1].Imposto.ICMS.indDeduzDeson, TIndicadorEx::tieNao);
         EXPECT_EQ(n.Det[2].Imposto.ICMS.indDeduzDeson, TIndicadorEx::tieSim);
       }},
      {"motRedAdRem only with a reduction",
       Doc(Item(1,
                icms("<ICMS02><pRedAdRem>0.00</pRedAdRem><motRedAdRem>9</motRedAdRem></ICMS02>")) +
           Item(2,
                icms("<ICMS02><pRedAdRem>5.00</pRedAdRem><motRedAdRem>9</motRedAdRem></ICMS02>")) +
           kTotal),
       [](const TNFe& n) {
         // With a reduction of zero the reason 9 in the text is passed over. The second item has
         // the same reason with a reduction of 5.00, and there it is read.
         EXPECT_EQ(n.Det[0].Imposto.ICMS.motRedAdRem, TmotRedAdRem::motTranspColetivo);
         EXPECT_EQ(n.Det[1].Imposto.ICMS.motRedAdRem, TmotRedAdRem::motOutros);
       }},
      {"IPI without IPITrib or IPINT in an exit document",
       Doc(Item(1, "<imposto><IPI><cEnq>999</cEnq></IPI></imposto>") + kTotal),
       [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.IPI.CST, TpcnCstIpi::ipi03); }},
      {"IPI without IPITrib or IPINT in an entry document",
       Doc(Item(1, "<imposto><IPI><cEnq>999</cEnq></IPI></imposto>") + kTotal, "4.00",
           "<tpNF>0</tpNF>"),
       [](const TNFe& n) { EXPECT_EQ(n.Det[0].Imposto.IPI.CST, TpcnCstIpi::ipi53); }},
      {"money brought to four places, ties to even",
       Doc(Item(1,
                "<prod><qCom>1.00005</qCom><qTrib>1.00015</qTrib><vProd>-2.00025</vProd>"
                "<vFrete>0.00006</vFrete><vSeg>1,5</vSeg><vUnCom>1.123456789012</vUnCom>"
                "<vDesc>274877906943.9999</vDesc><vOutro>-0.0001</vOutro></prod>") +
           kTotal),
       [](const TNFe& n) {
         const TProd& p = n.Det[0].Prod;
         // 1.00005 lies midway between 1.0000 and 1.0001 and goes to the even last digit, 1.0000.
         // For the same reason 1.00015 goes up to 1.0002, and -2.00025 becomes -2.0002.
         EXPECT_EQ(Dinheiro(p.qCom), "1");
         EXPECT_EQ(Dinheiro(p.qTrib), "1.0002");
         EXPECT_EQ(Dinheiro(p.vProd), "-2.0002");
         // 0.00006 is past the midpoint, so it simply rounds up to 0.0001.
         EXPECT_EQ(Dinheiro(p.vFrete), "0.0001");
         // A decimal comma is accepted like a point.
         EXPECT_EQ(Dinheiro(p.vSeg), "1.5");
         // A large amount must keep all four decimals.
         EXPECT_EQ(Dinheiro(p.vDesc), "274877906943.9999");
         EXPECT_EQ(Dinheiro(p.vOutro), "-0.0001");
         // The unit price is a double, not money, so its twelve decimals are kept and not cut to
         // four.
         EXPECT_DOUBLE_EQ(p.vUnCom, 1.123456789012);
       }},
      {"an item without its end tag is not taken",
       Doc(Item(1, prod) + "<det nItem=\"2\"><prod><cProd>B</cProd></prod>" + kTotal),
       [](const TNFe& n) { EXPECT_EQ(n.Det.Count(), 1); }},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TNFe antes;
    // Every case starts with one foreign item in the list. The expected counts would be one too
    // high if the reading appended to it.
    antes.Det.New().Prod.cProd = "ANTES";
    caso.conferir(Ler(caso.xml, antes));
  }
}

TEST(TNFeR, ErrorsEndTheReadingWithTheirMessage) {
  // Removes the whole attribute together with its leading blank, so the text stays well formed and
  // only the Id is missing.
  const std::string semId = std::regex_replace(Doc(""), std::regex(" Id=\"[^\"]*\""), "");
  // An unusable attribute is reported like a missing one: an Id without digits, an empty versao
  // and "quatro" give the same messages as no attribute at all.
  struct Caso {
    const char* nome;
    std::string xml;
    const char* mensagem;  // empty: any conversion error
  } const casos[] = {
      {"no Id", semId, "Não encontrei o atributo: Id"},
      {"Id without digits",
       std::regex_replace(Doc(""), std::regex(" Id=\"[^\"]*\""), " Id=\"NFe\""),
       "Não encontrei o atributo: Id"},
      {"empty versao", Doc("", ""), "Não encontrei o atributo: versao"},
      {"versao not a number", Doc("", "quatro"), "Não encontrei o atributo: versao"},
      {"no versao", std::regex_replace(Doc(""), std::regex(" versao=\"4.00\""), ""),
       "Não encontrei o atributo: versao"},
      {"item number not a number", Doc("<det nItem=\"um\"><prod/></det>" + std::string(kTotal)),
       ""},
      {"retTransp without municipality",
       Doc("<transp><retTransp><vServ>1.00</vServ></retTransp></transp>"), ""},
      {"forDia day not a number", Doc("<cana><forDia dia=\"x\"><qtde>1</qtde></forDia></cana>"),
       ""},
      {"impossible date", Doc("<cobr><dup><dVenc>2024-02-30</dVenc></dup></cobr>"), ""},
      {"unknown transit guide",
       Doc("<agropecuario><guiaTransito><tpGuia>99</tpGuia></guiaTransito></agropecuario>"),
       "Valor string inválido para TtpGuia: 99"},
      {"money out of range",
       Doc("<total><ICMSTot><vNF>99999999999999999999</vNF></ICMSTot></total>"), ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TNFe nfe;
    // The reader is used directly and not through Ler, because these calls are expected to throw.
    TNFeR leitor(nfe);
    leitor.Leitor.SetArquivo(caso.xml);
    // A row with an empty message asks just for the conversion error type. The continue keeps it
    // out of the message check below.
    if (*caso.mensagem == '\0') {
      EXPECT_THROW(leitor.LerXml(), EConvertError);
      continue;
    }
    // Written out by hand because the exact text has to be compared, and EXPECT_THROW checks the
    // type alone. Without the failure on the line after the call, a reading that raised nothing
    // would pass unnoticed. An exception of another type leaves the test and fails it.
    try {
      leitor.LerXml();
      ADD_FAILURE() << "no error";
    } catch (const EOrvException& e) {
      EXPECT_STREQ(e.what(), caso.mensagem);
    }
  }
}

// Outside documents may be anything: a broken one is read as far as it goes or refused with an
// error, never more.
TEST(TNFeR, MalformedDocumentsNeverBreakTheReader) {
  // Compacted first, so that the cuts below fall within tags and values and are not spent on
  // indentation.
  const std::string completo = Compacto(ReadFile(kData + "nfeProc-completa.xml"));
  // Short texts that stop or go wrong at awkward places: an open tag or quotation mark at the end,
  // end tags with foreign suffixes, a total before the item is closed, and a version too large for
  // a double.
  std::vector<std::string> textos = {
      "",
      "<",
      "<infNFe Id=\"NFe1\" versao=\"4.00\">",
      "<infNFe Id=\"NFe1\" versao=\"4.00\"><det nItem=\"1\"><total",
      "<infNFe Id=\"NFe1\" versao=\"4.00\"><det nItem=\"1\"></det><det nItem=<total>",
      "<infNFe Id=\"NFe1\" versao=\"4.00\"><det nItem=\"",
      "<infNFe Id=\"NFe1\" versao='4.00'><det nItem=\"1\"></det><total>",
      "<infNFe Id=\"NFe1\" versao=\"4.00\"><ide></ide:x><dup></dup></dup></dup:y></autXML:",
      "<infNFe Id=\"NFe1\" versao=\"1e999\">",
  };
  // Adds the document cut after 0, 97, 194 and so on bytes. Cuts count bytes, so they may also
  // fall inside an accented character. The whole document is not among them.
  for (std::size_t corte = 0; corte < completo.size(); corte += 97)
    textos.push_back(completo.substr(0, corte));
  int lidos = 0;
  for (const std::string& texto : textos) {
    TNFe nfe;
    TNFeR leitor(nfe);
    leitor.Leitor.SetArquivo(texto);
    try {
      // Reading must end in one of two ways, a true result or one of the two exception types
      // caught below. Other exceptions escape and fail the test.
      ASSERT_TRUE(leitor.LerXml());
    } catch (const EOrvException&) {
      continue;
    } catch (const EConvertError&) {
      continue;
    }
    // Counts the readings that ended normally; refused texts have already gone on to the next
    // turn.
    ++lidos;
    // After the item pass the reader holds the whole document again.
    EXPECT_EQ(leitor.Leitor.Arquivo(), texto);
    // The complete document has two items and a cut can only lose some, so a higher count would
    // mean that a piece was taken twice.
    EXPECT_LE(nfe.Det.Count(), 2);
  }
  // Most truncations still carry infNFe's Id and versao and read as far as they go.
  EXPECT_GT(lidos, static_cast<int>(textos.size()) / 2);
}

}  // namespace
}  // namespace orv
