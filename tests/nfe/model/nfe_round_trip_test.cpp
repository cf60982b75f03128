// Writer and reader agree: a document written, read back and written again comes out byte for
// byte the same, for the realistic documents of the writer's tests and for documents that carry
// the groups those leave out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/xml_text.h"
#include "nfe/model/nfe_reader.h"
#include "nfe/model/nfe_writer.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::R;

// 43 digits followed by their check digit.
std::string Chave(const std::string& digitos) {
  int dv = 0;
  ComputeAccessKeyCheckDigit(dv, digitos);
  return digitos + std::to_string(dv);
}

struct Escrita {
  std::string xml;
  std::vector<std::string> alertas;
};

Escrita Escrever(TNFe& nfe) {
  TNFeW w(nfe);
  TTimeZoneConf fuso;
  fuso.SetModoDeteccao(TTimeZoneModoDeteccao::tzPCN);
  w.SetTimeZoneConf(fuso);
  w.GerarXml();
  return {w.Gerador.ArquivoFormatoXML, w.Gerador.ListaDeAlertas};
}

TNFe Ler(const std::string& xml) {
  TNFe nfe;
  TNFeR leitor(nfe);
  leitor.Leitor.SetArquivo(xml);
  leitor.LerXml();
  return nfe;
}

// Written, read and written again: the same text and the same alerts.
void IdaEVolta(TNFe nfe) {
  const Escrita primeira = Escrever(nfe);
  ASSERT_NE(primeira.xml.find("</infNFe>"), std::string::npos);
  TNFe lido = Ler(primeira.xml);
  const Escrita segunda = Escrever(lido);
  EXPECT_EQ(segunda.xml, primeira.xml);
  EXPECT_EQ(segunda.alertas, primeira.alertas);
  // Reading the second text changes nothing more.
  EXPECT_TRUE(Ler(segunda.xml) == lido);
}

// The protocol of an authorised document and its signature values.
void Autorizar(TNFe& nfe) {
  nfe.signature.DigestValue = "kq3bSRqD6q2l8Ugx4m9D0SLH5yQ=";
  nfe.signature.SignatureValue = "c2lnbmF0dXJlLXZhbHVlLW9mLXRoZS1kb2N1bWVudA==";
  nfe.signature.X509Certificate = "TUlJQ2VydGlmaWNhZG8tZGUtdGVzdGU=";
  TProcNFe& p = nfe.procNFe;
  p.tpAmb = TpcnTipoAmbiente::taProducao;
  p.verAplic = "SP_NFE_PL009_V4";
  p.chNFe = "35240511222333000181550010000012341481516230";
  p.dhRecbto = EncodeDateTime(2024, 5, 10, 14, 31, 2);
  p.nProt = "135240000123456";
  p.digVal = nfe.signature.DigestValue;
  p.cStat = 100;
  p.xMotivo = "Autorizado o uso da NF-e";
}

// Groups the realistic documents leave out: referenced documents, places, downloaders, products
// with their sub-groups, the other taxes, returned goods, observations, sugar cane, agriculture.
TNFe NFeComTodosOsGrupos() {
  TNFe nfe = test::NFeBase();
  TIde& ide = nfe.Ide;
  ide.finNFe = TpcnFinalidadeNFe::fnDevolucao;
  ide.NFref.Add().refNFe = Chave("3524041122233300018155001000000455187654321");
  TRefNF& nf = ide.NFref.Add().RefNF;
  nf.cUF = 35;
  nf.AAMM = "2403";
  nf.CNPJ = "11222333000181";
  nf.modelo = 1;
  nf.serie = 2;
  nf.nNF = 77;
  TRefNFP& nfp = ide.NFref.Add().RefNFP;
  nfp.cUF = 41;
  nfp.AAMM = "2402";
  nfp.CNPJCPF = "52998224725";
  nfp.IE = "ISENTO";
  nfp.modelo = "4";
  nfp.nNF = 12;
  ide.NFref.Add().refCTe = Chave("3524041122233300018157001000000001100000001");
  TRefECF& ecf = ide.NFref.Add().RefECF;
  ecf.modelo = TpcnECFModRef::ECFModRef2D;
  ecf.nECF = "005";
  ecf.nCOO = "001234";

  nfe.Retirada.CNPJCPF = test::kCNPJEmitente;
  nfe.Retirada.xNome = "DEPOSITO NORTE";
  nfe.Retirada.xLgr = "RUA DO PORTO";
  nfe.Retirada.nro = "5";
  nfe.Retirada.xBairro = "CAIS";
  nfe.Retirada.cMun = 3548500;
  nfe.Retirada.xMun = "SANTOS";
  nfe.Retirada.UF = "SP";
  nfe.Entrega.CNPJCPF = test::kCPFCliente;
  nfe.Entrega.xNome = "JOAO DA SILVA";
  nfe.Entrega.xLgr = "RUA TRES";
  nfe.Entrega.nro = "S/N";
  nfe.Entrega.xBairro = "VILA NOVA";
  nfe.Entrega.cMun = 4106902;
  nfe.Entrega.xMun = "CURITIBA";
  nfe.Entrega.UF = "PR";
  nfe.Entrega.cPais = 1058;
  nfe.Entrega.xPais = "BRASIL";
  nfe.Entrega.Email = "joao@exemplo.com.br";
  nfe.autXML.Add().CNPJCPF = test::kCNPJTransportadora;
  nfe.autXML.Add().CNPJCPF = test::kCPFCliente;

  TDetCollectionItem& importado =
      test::AdicionarItem(nfe, "ARROZ IMPORTADO", "10063021", "3102", 10.5, 23.8095238095);
  test::ICMSTributado(importado, TpcnCSTIcms::cst00, 12);
  TProd& p = importado.Prod;
  p.cEAN = "7891234567895";
  p.cEANTrib = "7891234567895";
  p.NVE.Add().NVE = "AA0001";
  p.NVE.Add().NVE = "AB0002";
  p.CEST = "1700100";
  p.indEscala = TpcnIndEscala::ieRelevante;
  p.cBenef = "SP123456";
  TCredPresumidoCollectionItem& cred = p.CredPresumido.Add();
  cred.cCredPresumido = "SP000001";
  cred.pCredPresumido = 1.5;
  cred.vCredPresumido = 3.75;
  p.vFrete = R(12.34);
  p.vSeg = R(1.5);
  p.vDesc = R(5);
  p.vOutro = R(0.75);
  TDICollectionItem& di = p.DI.Add();
  di.nDi = "2401234567";
  di.dDi = EncodeDate(2024, 4, 2);
  di.xLocDesemb = "PORTO DE SANTOS";
  di.UFDesemb = "SP";
  di.dDesemb = EncodeDate(2024, 4, 5);
  di.tpViaTransp = TpcnTipoViaTransp::tvMaritima;
  di.vAFRMM = R(45.1);
  di.tpIntermedio = TpcnTipoIntermedio::tiContaOrdem;
  di.CNPJ = test::kCNPJTransportadora;
  di.UFTerceiro = "RJ";
  di.cExportador = "EXP-778";
  for (int i = 1; i <= 2; ++i) {
    TAdiCollectionItem& adi = di.adi.Add();
    adi.nAdicao = 1;
    adi.nSeqAdi = i;
    adi.cFabricante = "FAB-0" + std::to_string(i);
    adi.vDescDI = R(i);
  }
  p.xPed = "PED-9";
  p.nItemPed = "3";
  for (int i = 1; i <= 2; ++i) {
    TRastroCollectionItem& lote = p.rastro.Add();
    lote.nLote = "L-0" + std::to_string(i);
    lote.qLote = R(4.125 * i);
    lote.dFab = EncodeDate(2024, i, 15);
    lote.dVal = EncodeDate(2025, i, 15);
  }
  TImposto& imp = importado.Imposto;
  imp.vTotTrib = R(31.25);
  imp.II.vBc = R(250);
  imp.II.vDespAdu = R(10);
  imp.II.vII = R(25);
  imp.II.vIOF = R(1);
  imp.PISST.vBc = R(250);
  imp.PISST.pPis = R(0.65);
  imp.PISST.vPIS = R(1.63);
  imp.COFINSST.vBC = R(250);
  imp.COFINSST.pCOFINS = R(3);
  imp.COFINSST.vCOFINS = R(7.5);
  importado.infAdProd = "PRODUTO IMPORTADO & CONFERIDO";
  importado.obsCont.xCampo = "Pedido";
  importado.obsCont.xTexto = "PED-9";
  importado.obsFisco.xCampo = "Regime";
  importado.obsFisco.xTexto = "ESPECIAL";

  TDetCollectionItem& devolvido =
      test::AdicionarItem(nfe, "MOTOR ELETRICO", "85015110", "5201", 1, 900);
  test::ICMSTributado(devolvido, TpcnCSTIcms::cst00, 18);
  devolvido.pDevol = R(50);
  devolvido.vIPIDevol = R(22.5);
  TdetExportCollectionItem& exp = devolvido.Prod.detExport.Add();
  exp.nDraw = "20240000001";
  exp.nRE = "240012345678";
  exp.chNFe = Chave("3524041122233300018155001000000455187654321");
  exp.qExport = R(1);

  TDetCollectionItem& remedio =
      test::AdicionarItem(nfe, "DIPIRONA 500MG", "30049099", "5102", 2, 12.5);
  test::ICMSTributado(remedio, TpcnCSTIcms::cst00, 18);
  TMedCollectionItem& med = remedio.Prod.med.Add();
  med.cProdANVISA = "1234567890123";
  med.vPMC = R(15.9);

  TDetCollectionItem& arma = test::AdicionarItem(nfe, "CARABINA .22", "93032000", "5102", 1, 3500);
  test::ICMSTributado(arma, TpcnCSTIcms::cst00, 25);
  TArmaCollectionItem& a = arma.Prod.arma.Add();
  a.tpArma = TpcnTipoArma::taUsoPermitido;
  a.nSerie = "SN123";
  a.nCano = "CN456";
  a.descr = "CARABINA CALIBRE .22 LR";

  TDetCollectionItem& diesel =
      test::AdicionarItem(nfe, "OLEO DIESEL S10", "27101921", "5656", 100, 5.89);
  diesel.Imposto.ICMS.CST = TpcnCSTIcms::cst61;
  diesel.Imposto.ICMS.qBCMonoRet = R(100);
  diesel.Imposto.ICMS.adRemICMSRet = R(1.12);
  diesel.Imposto.ICMS.vICMSMonoRet = R(112);
  TComb& comb = diesel.Prod.comb;
  comb.cProdANP = 820101034;
  comb.descANP = "OLEO DIESEL B S10 - COMUM";
  comb.CODIF = "123";
  comb.qTemp = R(99.5);
  comb.UFcons = "SP";
  comb.CIDE.qBCProd = R(100);
  comb.CIDE.vAliqProd = R(0.05);
  comb.CIDE.vCIDE = R(5);
  comb.encerrante.nBico = 3;
  comb.encerrante.nTanque = 2;
  comb.encerrante.vEncIni = R(1000);
  comb.encerrante.vEncFin = R(1100);
  comb.pBio = R(12);
  TorigCombCollectionItem& orig = comb.origComb.Add();
  orig.indImport = TindImport::iiNacional;
  orig.cUFOrig = 35;
  orig.pOrig = R(100);

  test::Totalizar(nfe);
  nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;

  nfe.cana.safra = "2023/2024";
  nfe.cana.ref = "04/2024";
  for (int dia = 1; dia <= 2; ++dia) {
    TForDiaCollectionItem& f = nfe.cana.fordia.Add();
    f.dia = dia;
    f.qtde = R(10.25 * dia);
  }
  nfe.cana.qTotMes = 30.75;
  nfe.cana.qTotAnt = 100;
  nfe.cana.qTotGer = 130.75;
  TDeducCollectionItem& deduc = nfe.cana.deduc.Add();
  deduc.xDed = "TAXA";
  deduc.vDed = R(3);
  nfe.cana.vFor = R(500);
  nfe.cana.vTotDed = R(3);
  nfe.cana.vLiqFor = R(497);
  for (const char* receita : {"REC-1", "REC-2"}) {
    TdefensivoCollectionItem& d = nfe.agropecuario.defensivo.Add();
    d.nReceituario = receita;
    d.CPFRespTec = test::kCPFCliente;
  }
  return nfe;
}

// A vehicle sold new and an animal transport guide.
TNFe NFeVeiculoEGuia() {
  TNFe nfe = test::NFeSTePartilha();
  TveicProd& v = nfe.Det[1].Prod.veicProd;
  v.tpOP = TpcnTipoOperacao::toVendaConcessionaria;
  v.chassi = "9BWZZZ377VT004251";
  v.cCor = "01";
  v.xCor = "PRATA";
  v.pot = "120";
  v.Cilin = "1598";
  v.pesoL = "1100";
  v.pesoB = "1200";
  v.nSerie = "004251";
  v.tpComb = "16";
  v.nMotor = "CFZ123456";
  v.CMT = "1600";
  v.dist = "2600";
  v.anoMod = 2024;
  v.anoFab = 2024;
  v.tpPint = "M";
  v.tpVeic = 6;
  v.espVeic = 1;
  v.VIN = "N";
  v.condVeic = TpcnCondicaoVeiculo::cvAcabado;
  v.cMod = "123456";
  v.cCorDENATRAN = "10";
  v.lota = 5;
  v.tpRest = 0;
  TguiaTransito& g = nfe.agropecuario.guiaTransito;
  g.UFGuia = "MT";
  g.tpGuia = TtpGuia::tpgGTA;
  g.serieGuia = "A";
  g.nGuia = "123456";
  return nfe;
}

// A goods item repassing ICMS withheld before, a service item under the municipal tax, the
// service and withholding totals, issued by the tax office.
TNFe NFeServicosEAvulsa() {
  TNFe nfe = test::NFeBase();
  TICMS& repasse = nfe.Det[0].Imposto.ICMS;
  repasse = TICMS{};
  repasse.CST = TpcnCSTIcms::cstRep41;
  repasse.vBCSTRet = R(15);
  repasse.vICMSSTRet = R(2.7);
  repasse.vBCSTDest = R(15);
  repasse.vICMSSTDest = R(1.8);
  TDetCollectionItem& servico =
      test::AdicionarItem(nfe, "INSTALACAO DE EQUIPAMENTO", "00", "5933", 1, 300);
  TISSQN& iss = servico.Imposto.ISSQN;
  iss.vBC = R(300);
  iss.vAliq = R(5);
  iss.vISSQN = R(15);
  iss.cMunFG = 3550308;
  iss.cListServ = "14.01";
  iss.vDeducao = R(10);
  iss.vISSRet = R(15);
  iss.indISS = TpcnindISS::iiExigivel;
  iss.cServico = "1401";
  iss.cMun = 3550308;
  iss.cPais = 1058;
  iss.nProcesso = "PROC-1";
  iss.indIncentivo = TpcnindIncentivo::iiNao;
  test::Totalizar(nfe);
  TISSQNtot& tot = nfe.Total.ISSQNtot;
  tot.vServ = R(300);
  tot.vBC = R(300);
  tot.vISS = R(15);
  tot.dCompet = EncodeDate(2024, 5, 10);
  tot.vDeducao = R(10);
  tot.vISSRet = R(15);
  tot.cRegTrib = TpcnRegTribISSQN::RTISSMEEPP;
  TretTrib& ret = nfe.Total.retTrib;
  ret.vRetPIS = R(1.95);
  ret.vRetCOFINS = R(9);
  ret.vRetCSLL = R(3);
  ret.vBCIRRF = R(300);
  ret.vIRRF = R(4.5);
  nfe.pag[0].vPag = nfe.Total.ICMSTot.vNF;
  TAvulsa& a = nfe.Avulsa;
  a.CNPJ = test::kCNPJIntermediador;
  a.xOrgao = "POSTO FISCAL CENTRO";
  a.matr = "12345";
  a.xAgente = "FISCAL DE RENDAS";
  a.fone = "1133334444";
  a.UF = "SP";
  a.nDAR = "DAR-77";
  a.dEmi = EncodeDate(2024, 5, 10);
  a.vDAR = R(54.1);
  a.repEmi = "SAO PAULO";
  a.dPag = EncodeDate(2024, 5, 9);
  return nfe;
}

TNFe ComProtocolo(TNFe (*montar)()) {
  TNFe nfe = montar();
  Autorizar(nfe);
  return nfe;
}

TEST(NFeIdaEVolta, WrittenReadAndWrittenAgainIsTheSameText) {
  struct Documento {
    const char* nome;
    TNFe nfe;
  };
  TNFe nfce = test::NFCeCartaoEDinheiro();
  nfce.infNFeSupl.qrCode =
      "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=35240511222333000181650020000056781"
      "481516230|2|2|1|ABCDEF0123456789";
  nfce.infNFeSupl.urlChave = "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta";
  TNFe layout310 = test::NFeCobrancaParcelada();
  layout310.infNFe.Versao = 3.10;
  const std::vector<Documento> documentos = {
      {"single taxed item, cash", test::NFeBase()},
      {"items under different ICMS situations, IPI", test::NFeRegimesVariados()},
      {"simplified-regime issuer", test::NFeSimplesNacional()},
      {"substitution with poverty fund and shared vehicle tax", test::NFeSTePartilha()},
      {"interstate sale to a final consumer", test::NFeInterestadualConsumidorFinal()},
      {"NFC-e paid by card and cash with change", test::NFCeCartaoEDinheiro()},
      {"export", test::NFeExportacao()},
      {"carrier, vehicle, trailers, sealed volumes", test::NFeTransporte()},
      {"instalments, marketplace, notes, process, purchase", test::NFeCobrancaParcelada()},
      {"responsible party", test::NFeRespTec()},
      {"signed and authorised", ComProtocolo(test::NFeBase)},
      {"NFC-e with its QR code", nfce},
      {"every other group", NFeComTodosOsGrupos()},
      {"every other group, authorised", ComProtocolo(NFeComTodosOsGrupos)},
      {"new vehicle and transit guide", NFeVeiculoEGuia()},
      {"services, withholdings, issued by the tax office", NFeServicosEAvulsa()},
      {"layout 3.10", layout310},
  };
  for (const Documento& d : documentos) {
    SCOPED_TRACE(d.nome);
    IdaEVolta(d.nfe);
  }
}

// A document dated elsewhere (another state's offset, the offset of the computer that wrote it)
// keeps its texts of dhEmi, dhSaiEnt and dhCont when read and written again, whatever the
// writer's own setting.
TEST(NFeIdaEVolta, ReadDatesKeepTheirOffsets) {
  TNFe nfe = test::NFeBase();
  nfe.Ide.dhCont = EncodeDateTime(2024, 5, 10, 9, 0, 0);
  nfe.Ide.xJust = "SERVIDOR DA SEFAZ FORA DO AR";
  std::string xml = Escrever(nfe).xml;
  const std::string dhEmi = ExtractTagContent(xml, "dhEmi", false, false, true);
  const std::string dhSaiEnt = ExtractTagContent(xml, "dhSaiEnt", false, false, true);
  const std::string dhCont = ExtractTagContent(xml, "dhCont", false, false, true);
  ASSERT_EQ(dhEmi.substr(19), "-03:00");
  ASSERT_EQ(dhCont.substr(19), "-03:00");
  const struct {
    std::string antes, depois;
  } trocas[] = {{dhEmi, dhEmi.substr(0, 19) + "-04:00"},
                {dhSaiEnt, dhSaiEnt.substr(0, 19) + "+00:00"},
                {dhCont, dhCont.substr(0, 19) + "-02:00"}};
  for (const auto& troca : trocas)
    xml.replace(xml.find(troca.antes), troca.antes.size(), troca.depois);

  TNFe lido = Ler(xml);
  const std::string escrito = Escrever(lido).xml;

  for (const auto& troca : trocas)
    EXPECT_NE(escrito.find(troca.depois), std::string::npos) << troca.depois;
}

// Items are cut out of the text one by one: the most the layout allows come back in order.
TEST(NFeIdaEVolta, TheMostItemsTheLayoutAllows) {
  IdaEVolta(test::NFeComItens(990));
}

// The hand-written processed document: once written from what was read, it is a fixed point.
TEST(NFeIdaEVolta, HandWrittenDocumentReadWrittenAndReadAgain) {
  TNFe nfe = Ler(test::ReadFile(std::string(ORV_TEST_DATA_DIR) + "/reader/nfeProc-completa.xml"));
  ASSERT_EQ(nfe.Det.Count(), 2);
  IdaEVolta(nfe);
}

}  // namespace
}  // namespace orv
