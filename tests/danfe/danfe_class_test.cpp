// The DANFE and DANFC-e classes: their settings, the detail blocks of an item's description and
// the numbers of the discount and tax columns.

#include "danfe/danfe_class.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "danfe/danfce_class.h"
#include "dfe/time/date_time.h"
#include "nfe/model/nfe.h"
#include "tests/support/scoped_locale.h"

namespace orv {
namespace {

Currency R(double valor) {
  return Currency::FromDouble(valor);
}

// ---- Settings ----

TEST(DANFEClassTest, NewFormsHaveTheirDocumentedOptions) {
  // The getters are read from an untouched const object, so a changed default shows up here and
  // not as a puzzling difference in the block texts further down, which build on these defaults.
  const TOrvNFeDANFEClass d;
  EXPECT_EQ(d.ClassName(), "TOrvNFeDANFEClass");
  EXPECT_EQ(d.ImprimeValor(), TImprimirUnidQtdeValor::iuComercial);
  EXPECT_FALSE(d.ImprimeDescPorPercentual());
  EXPECT_TRUE(d.ImprimeDetalhamentoEspecifico());
  EXPECT_EQ(d.ImprimeDescAcrescItem(), TpcnImprimeDescAcrescItem::idaiSempre);
  EXPECT_EQ(d.PosCanhoto(), TPosRecibo::prCabecalho);
  EXPECT_EQ(d.PosCanhotoLayout(), TPosReciboLayout::prlPadrao);
  EXPECT_TRUE(d.ExibeResumoCanhoto());
  EXPECT_TRUE(d.ExibeCampoFatura());
  EXPECT_FALSE(d.ExibeDadosISSQN());
  EXPECT_TRUE(d.ExibeDadosDocReferenciados());
  EXPECT_TRUE(d.ExibeDadosInscricaoSuframa());
  using V = TDetVeiculo;
  // This set is compared whole, so a member gained or lost fails the test; the four sets below are
  // probed for one member each.
  EXPECT_EQ(d.DetVeiculos(), TDetVeiculos({V::dv_chassi, V::dv_xCor, V::dv_nSerie, V::dv_tpComb,
                                           V::dv_nMotor, V::dv_anoMod, V::dv_anoFab}));
  EXPECT_TRUE(d.DetMedicamentos().Contem(TDetMedicamento::dm_vPMC));
  EXPECT_TRUE(d.DetArmamentos().Contem(TDetArmamento::da_descr));
  EXPECT_TRUE(d.DetCombustiveis().Contem(TDetCombustivel::dc_CIDE));
  EXPECT_TRUE(d.DetRastros().Contem(TDetRastro::dr_cAgreg));
  EXPECT_EQ(d.TributosPercentual(), TpcnPercentualTributos::ptValorProdutos);
  EXPECT_EQ(d.ExibeCampoDePagamento(), TpcnInformacoesDePagamento::eipNunca);
  EXPECT_FALSE(d.FormularioContinuo());
  EXPECT_FALSE(d.Etiqueta());
  EXPECT_TRUE(d.FormatarNumeroDocumento());
  EXPECT_TRUE(d.ExibeCampoDuplicata());
  // The interface's own defaults hold under the form.
  EXPECT_TRUE(d.QuebraLinhaEmDetalhamentos());
  EXPECT_EQ(d.ExibeInforAdicProduto(), TinfAdcProd::infDescricao);

  const TOrvNFeDANFCEClass c;
  EXPECT_EQ(c.ClassName(), "TOrvNFeDANFCEClass");
  EXPECT_EQ(c.LarguraBobina(), 302);
  EXPECT_TRUE(c.ImprimeDescAcrescItem());
  EXPECT_TRUE(c.ImprimeItens());
  EXPECT_FALSE(c.ImprimeQRCodeLateral());
  EXPECT_FALSE(c.ImprimeLogoLateral());
  EXPECT_EQ(c.EspacoFinal(), 38);
  EXPECT_EQ(c.DescricaoPagamentos(),
            TDescricaoPagamentos({TDescricaoPagamento::icaTipo, TDescricaoPagamento::icaBandeira}));
  EXPECT_FALSE(c.ImprimeEmUmaLinha());
  EXPECT_FALSE(c.ImprimeEmDuasLinhas());
  EXPECT_TRUE(c.FormatarNumeroDocumento());
  EXPECT_EQ(c.vTroco(), Currency());
  EXPECT_FALSE(c.ViaConsumidor());
}

TEST(DANFEClassTest, CustomTaxPercentageLivesOnlyWithItsBase) {
  using P = TpcnPercentualTributos;
  TOrvNFeDANFEClass d;
  // The base is still ptValorProdutos here, so the setter drops the 15 and the percentage stays 0.
  d.SetTributosPercentualPersonalizado(15);
  EXPECT_EQ(d.TributosPercentualPersonalizado(), 0);

  d.SetTributosPercentual(P::ptPersonalizado);
  d.SetTributosPercentualPersonalizado(15);
  EXPECT_EQ(d.TributosPercentualPersonalizado(), 15);
  // Setting the base it already has must not reset the percentage; a change to another base, as
  // below, brings it back to 0.
  d.SetTributosPercentual(P::ptPersonalizado);
  EXPECT_EQ(d.TributosPercentualPersonalizado(), 15);

  d.SetTributosPercentual(P::ptValorNF);
  EXPECT_EQ(d.TributosPercentual(), P::ptValorNF);
  EXPECT_EQ(d.TributosPercentualPersonalizado(), 0);
}

TEST(DANFCEClassTest, OneLineAndTwoLinesExcludeEachOther) {
  TOrvNFeDANFCEClass c;
  c.SetImprimeEmUmaLinha(true);
  EXPECT_TRUE(c.ImprimeEmUmaLinha());
  // Turning the second option on has to turn the first one off, while turning either off never
  // turns the other on.
  c.SetImprimeEmDuasLinhas(true);
  EXPECT_TRUE(c.ImprimeEmDuasLinhas());
  EXPECT_FALSE(c.ImprimeEmUmaLinha());
  // Clearing one leaves the other alone.
  c.SetImprimeEmUmaLinha(false);
  EXPECT_TRUE(c.ImprimeEmDuasLinhas());
  c.SetImprimeEmDuasLinhas(false);
  EXPECT_FALSE(c.ImprimeEmDuasLinhas());
  EXPECT_FALSE(c.ImprimeEmUmaLinha());
  // Writing the value it already has changes nothing.
  c.SetImprimeEmDuasLinhas(true);
  c.SetImprimeEmUmaLinha(false);
  EXPECT_TRUE(c.ImprimeEmDuasLinhas());
}

// ---- Detail blocks ----

enum class Bloco { ValAprox, Veiculos, Medicamentos, Arma, Combustivel, Rastro, InfAdProd };

// Maps a Bloco to the method that builds it, so that the cases below can be plain data. The switch
// has no default, which lets a compiler warn when a new enumerator lacks its case; the empty
// return is reached just for a value outside the enumerators.
std::string Montar(const TOrvNFeDANFEClass& d, Bloco bloco, const TNFe& nfe, int item) {
  switch (bloco) {
    case Bloco::ValAprox:
      return d.ManterValAprox(nfe, item);
    case Bloco::Veiculos:
      return d.ManterVeiculos(nfe, item);
    case Bloco::Medicamentos:
      return d.ManterMedicamentos(nfe, item);
    case Bloco::Arma:
      return d.ManterArma(nfe, item);
    case Bloco::Combustivel:
      return d.ManterCombustivel(nfe, item);
    case Bloco::Rastro:
      return d.ManterRastro(nfe, item);
    case Bloco::InfAdProd:
      return d.ManterinfAdProd(nfe, item);
  }
  return {};
}

// A document of one item worth 100 and layout 4.00.
TNFe NotaDeUmItem() {
  // With a product value of 100 a tax amount reads the same as its percentage (12.34 gives
  // 12,34%), and layout 4.00 selects the newer medicine lines. Cases that need another value or
  // layout overwrite these.
  TNFe nfe;
  nfe.infNFe.Versao = 4.00;
  TProd& p = nfe.Det.Add().Prod;
  p.xProd = "PRODUTO";
  p.vProd = R(100);
  return nfe;
}

// Needs a document that already has an item, as NotaDeUmItem gives; the reference points into the
// document, so changes made through it are seen by the block methods.
TDetCollectionItem& Item(TNFe& nfe) {
  return nfe.Det[0];
}

// Fills the fields behind both the default lines and the descriptive ones, so a line missing from
// the result is due to the chosen set and not to missing data. The chassis decides whether the
// block appears at all.
void Veiculo(TNFe& nfe) {
  TveicProd& v = Item(nfe).Prod.veicProd;
  v.tpOP = TpcnTipoOperacao::toVendaConcessionaria;
  v.chassi = "9BWZZZ377VT004251";
  v.cCor = "1";
  v.xCor = "PRATA";
  v.pot = "110";
  v.nSerie = "004251";
  v.tpComb = "16";
  v.nMotor = "MTR123";
  v.anoMod = 2024;
  v.anoFab = 2023;
  v.tpVeic = 6;
  v.espVeic = 1;
  v.VIN = "N";
  v.condVeic = TpcnCondicaoVeiculo::cvAcabado;
  v.cCorDENATRAN = "10";
  v.lota = 5;
  v.tpRest = 0;
}

// Adds one medicine with a price and returns it, so that a case can change a single field in the
// same statement. Don't keep the reference across another call, since Add may move the entries.
TMedCollectionItem& Medicamento(TNFe& nfe, const std::string& anvisa) {
  TMedCollectionItem& m = Item(nfe).Prod.med.Add();
  m.cProdANVISA = anvisa;
  m.nLote = "L1";
  m.qLote = R(1234.5);
  m.dFab = EncodeDate(2024, 1, 15);
  m.dVal = EncodeDate(2026, 1, 31);
  m.vPMC = R(25.9);
  return m;
}

// Each call adds one more weapon; the serial number is the parameter because it is what tells two
// of them apart in the expected text.
TArmaCollectionItem& Arma(TNFe& nfe, const std::string& serie) {
  TArmaCollectionItem& a = Item(nfe).Prod.arma.Add();
  a.tpArma = TpcnTipoArma::taUsoRestrito;
  a.nSerie = serie;
  a.nCano = "C1";
  a.descr = "PISTOLA .380";
  return a;
}

// Fills all parts of the fuel block: product, CIDE and the pump readings. The cases then zero one
// field at a time: cProdANP removes the whole block, nBico removes the pump group, and nBomba
// removes just its own line.
void Combustivel(TNFe& nfe) {
  TComb& c = Item(nfe).Prod.comb;
  c.cProdANP = 320102001;
  c.CODIF = "COD1";
  c.qTemp = R(1234.5678);
  c.UFcons = "SP";
  c.CIDE.qBCProd = R(1000);
  c.CIDE.vAliqProd = R(0.05);
  c.CIDE.vCIDE = R(50);
  c.encerrante.nBico = 3;
  c.encerrante.nBomba = 1;
  c.encerrante.nTanque = 2;
  c.encerrante.vEncIni = R(123456.789);
  c.encerrante.vEncFin = R(123496.789);
}

// An empty agregacao leaves out the C.AGREGAÇÃO line; the two dates are fixed because no case
// varies them.
TRastroCollectionItem& Lote(TNFe& nfe, const std::string& lote, double quantidade,
                            const std::string& agregacao) {
  TRastroCollectionItem& r = Item(nfe).Prod.rastro.Add();
  r.nLote = lote;
  r.qLote = R(quantidade);
  r.dFab = EncodeDate(2024, 1, 15);
  r.dVal = EncodeDate(2026, 1, 31);
  r.cAgreg = agregacao;
  return r;
}

void Tributos(TNFe& nfe, double vTotTrib) {
  Item(nfe).Imposto.vTotTrib = R(vTotTrib);
}

using Configurar = std::function<void(TOrvNFeDANFEClass&)>;
using Preparar = std::function<void(TNFe&)>;

// One row of the block table: configurar sets the options, preparar fills the one-item document,
// and the text of bloco for item 0 must then equal esperado.
struct CasoBloco {
  const char* nome;
  Configurar configurar;
  Preparar preparar;
  Bloco bloco;
  // Compared in full, separators included: "\r\n" while line breaks are on, " - " when they are
  // off.
  std::string esperado;
};

// These three must stay above kCasosBloco. They are initialised at run time in the order of
// definition, and the table copies them.
const Configurar kPadrao = [](TOrvNFeDANFEClass&) {};
// The tax text is off by default, so a case that expects it has to use this or set the option
// itself.
const Configurar kTributosDoItem = [](TOrvNFeDANFEClass& d) { d.SetExibeTotalTributosItem(true); };
const Configurar kSemQuebra = [](TOrvNFeDANFEClass& d) { d.SetQuebraLinhaEmDetalhamentos(false); };

// Every addition of the approximate-tax base: freight 10, other 5, insurance 2.5, IPI 7.5 and ICMS
// ST 25 over the product's 100.
void AcrescimosDaBase(TNFe& nfe) {
  // With all additions the base of the document value is 100 + 10 + 5 + 2.5 + 7.5 + 25 = 150, so
  // 12.34 of tax is 8.2267%, shown as 8,23%. Subtracting the discount of 40 would give 110 and
  // 11,22%, which the expected text rules out.
  TDetCollectionItem& i = Item(nfe);
  i.Prod.vFrete = R(10);
  i.Prod.vOutro = R(5);
  i.Prod.vSeg = R(2.5);
  i.Imposto.IPI.vIPI = R(7.5);
  i.Imposto.ICMS.vICMSST = R(25);
  // Not part of either base.
  i.Prod.vDesc = R(40);
}

// Grouped by block. A detail block opens with one separator and ends each of its lines with
// another; the tax text has only the opening one. Many rows differ from a neighbour in a single
// option or field, so a failing name points to the rule that changed.
const CasoBloco kCasosBloco[] = {
    // Approximate taxes.
    {"tributos sobre o produto", kTributosDoItem, [](TNFe& n) { Tributos(n, 12.34); },
     Bloco::ValAprox, "\r\nVal Aprox Tributos: 12,34 (12,34%)"},
    {"tributos sem opção", kPadrao, [](TNFe& n) { Tributos(n, 12.34); }, Bloco::ValAprox, ""},
    {"tributos zero", kTributosDoItem, [](TNFe&) {}, Bloco::ValAprox, ""},
    {"base do produto ignora acréscimos", kTributosDoItem,
     [](TNFe& n) {
       // The additions are present but the base is still the product value: 12.34 of 100 stays
       // 12,34%.
       Tributos(n, 12.34);
       AcrescimosDaBase(n);
     },
     Bloco::ValAprox, "\r\nVal Aprox Tributos: 12,34 (12,34%)"},
    {"base do valor da nota",
     [](TOrvNFeDANFEClass& d) {
       d.SetExibeTotalTributosItem(true);
       // Same data as the row above; the change of base alone moves the result from 12,34% to
       // 8,23%.
       d.SetTributosPercentual(TpcnPercentualTributos::ptValorNF);
     },
     [](TNFe& n) {
       Tributos(n, 12.34);
       AcrescimosDaBase(n);
     },
     Bloco::ValAprox, "\r\nVal Aprox Tributos: 12,34 (8,23%)"},
    {"sem base não há percentual", kTributosDoItem,
     [](TNFe& n) {
       Tributos(n, 12.34);
       // A zero base must not be divided by: the amount stays and the bracketed percentage is left
       // out.
       Item(n).Prod.vProd = Currency();
     },
     Bloco::ValAprox, "\r\nVal Aprox Tributos: 12,34"},
    {"milhares", kTributosDoItem,
     [](TNFe& n) {
       // 1234.5 of 10000 is 12.345%, shown as 12,35%; the amount also needs the thousands dot,
       // 1.234,50.
       Tributos(n, 1234.5);
       Item(n).Prod.vProd = R(10000);
     },
     Bloco::ValAprox, "\r\nVal Aprox Tributos: 1.234,50 (12,35%)"},
    // Vehicles.
    {"veículo sem chassi", kPadrao,
     [](TNFe& n) {
       Veiculo(n);
       // The other vehicle fields stay filled, which shows that the missing chassis alone empties
       // the block.
       Item(n).Prod.veicProd.chassi.clear();
     },
     Bloco::Veiculos, ""},
    {"veículo com as linhas padrão", kPadrao, Veiculo, Bloco::Veiculos,
     "\r\nCHASSI: 9BWZZZ377VT004251\r\nNOME DA COR: PRATA\r\nNÚMERO DE SÉRIE: 004251\r\n"
     "COMBUSTÍVEL: 16-ÁLCOOL/GASOLINA\r\nNÚMERO DO MOTOR: MTR123\r\nANO DO MODELO: 2024\r\n"
     "ANO DE FABRICAÇÃO: 2023\r\n"},
    {"veículo com descrições, na ordem dos membros",
     [](TOrvNFeDANFEClass& d) {
       using V = TDetVeiculo;
       // The set is written in a mixed order on purpose, yet the text starts with the operation
       // type and ends with the restriction: the order is that of the members. The type 6 and
       // species 1 are padded to two digits, 06 and 01.
       d.SetQuebraLinhaEmDetalhamentos(false);
       d.SetDetVeiculos({V::dv_tpRest, V::dv_lota, V::dv_cCorDENATRAN, V::dv_condVeic, V::dv_VIN,
                         V::dv_espVeic, V::dv_tpVeic, V::dv_tpOp, V::dv_pot, V::dv_cCor});
     },
     Veiculo, Bloco::Veiculos,
     " - TIPO DA OPERAÇÃO: 1-VENDA CONCESSIONÁRIA - CÓDIGO DA COR: 1 - POTÊNCIA DO MOTOR: 110 - "
     "TIPO DE VEÍCULO: 06-AUTOMÓVEL - ESPÉCIE DO VEÍCULO: 01-PASSAGEIRO - VIN (CHASSI): "
     "N-NORMAL - CONDIÇÃO DO VEÍCULO: 1-ACABADO - CÓDIGO COR DENATRAN: 10-PRATA - "
     "CAPACIDADE MÁXIMA DE LOTAÇÃO: 5 - RESTRIÇÃO: 0-NÃO HÁ - "},
    {"veículo sem linhas escolhidas", [](TOrvNFeDANFEClass& d) { d.SetDetVeiculos({}); }, Veiculo,
     Bloco::Veiculos, "\r\n"},
    // Medicines.
    {"medicamento na 4.00", kPadrao, [](TNFe& n) { Medicamento(n, "1234567890123"); },
     Bloco::Medicamentos, "\r\nRegistro ANVISA 1234567890123\r\nPMC: R$25,90\r\n"},
    {"medicamento na 4.00 sem preço máximo", kPadrao,
     [](TNFe& n) { Medicamento(n, "1234567890123").vPMC = Currency(); }, Bloco::Medicamentos,
     "\r\nRegistro ANVISA 1234567890123\r\n"},
    {"medicamento na 4.00 sem linhas escolhidas",
     [](TOrvNFeDANFEClass& d) { d.SetDetMedicamentos({}); },
     [](TNFe& n) { Medicamento(n, "1234567890123"); }, Bloco::Medicamentos,
     "\r\nRegistro ANVISA 1234567890123\r\n"},
    {"dois medicamentos", kSemQuebra,
     [](TNFe& n) {
       // A has no price and so no PMC line, while B shows R$1.234,50. The entries follow each
       // other with a single separator, and the opening one appears once for the whole block.
       Medicamento(n, "A").vPMC = Currency();
       Medicamento(n, "B").vPMC = R(1234.5);
     },
     Bloco::Medicamentos, " - Registro ANVISA A - Registro ANVISA B - PMC: R$1.234,50 - "},
    {"medicamento antes da 4.00", kPadrao,
     [](TNFe& n) {
       // Below layout 4.00 the batch, quantity and dates are printed in place of the ANVISA
       // number; the quantity has three decimals, so 1234.5 reads 1.234,500.
       n.infNFe.Versao = 3.10;
       Medicamento(n, "1234567890123");
     },
     Bloco::Medicamentos,
     "\r\nLOTE: L1\r\nQTD: 1.234,500\r\nFAB: 15/01/2024\r\nVAL: 31/01/2026\r\nPMC: R$25,90\r\n"},
    {"medicamento antes da 4.00, lote e validade",
     [](TOrvNFeDANFEClass& d) {
       // Validity is listed before batch here, but LOTE is still printed first; the lines not
       // chosen, quantity, manufacture date and price, are left out.
       d.SetDetMedicamentos({TDetMedicamento::dm_dVal, TDetMedicamento::dm_nLote});
     },
     [](TNFe& n) {
       n.infNFe.Versao = 3.10;
       Medicamento(n, "1234567890123");
     },
     Bloco::Medicamentos, "\r\nLOTE: L1\r\nVAL: 31/01/2026\r\n"},
    {"sem medicamento", kPadrao, [](TNFe&) {}, Bloco::Medicamentos, ""},
    // Weapons.
    {"arma", kPadrao, [](TNFe& n) { Arma(n, "S1"); }, Bloco::Arma,
     "\r\nTIPO DE ARMA: 1-USO RESTRITO\r\nNo. SÉRIE ARMA: S1\r\nNo. SÉRIE CANO: C1\r\n"
     "DESCRIÇÃO ARMA: PISTOLA .380\r\n"},
    {"duas armas, só a série",
     [](TOrvNFeDANFEClass& d) { d.SetDetArmamentos({TDetArmamento::da_nSerie}); },
     [](TNFe& n) {
       // Each weapon gives its own serial line, in the order they were added, with no blank line
       // between the two.
       Arma(n, "S1");
       Arma(n, "S2");
     },
     Bloco::Arma, "\r\nNo. SÉRIE ARMA: S1\r\nNo. SÉRIE ARMA: S2\r\n"},
    {"sem arma", kPadrao, [](TNFe&) {}, Bloco::Arma, ""},
    // Fuel.
    {"combustível completo", kPadrao, Combustivel, Bloco::Combustivel,
     "\r\nCÓD. PRODUTO ANP: 320102001\r\nAUTORIZAÇÃO/CODIF: COD1\r\n"
     "QTD. FATURADA TEMP. AMBIENTE: 1.234,5678\r\nUF DE CONSUMO: SP\r\n"
     "BASE DE CÁLCULO CIDE: 1.000,0000\r\nALÍQUOTA CIDE: 0,0500\r\nVALOR CIDE: 50,00\r\n"
     "ENCERRANTE\r\nBICO: 3\r\nBOMBA: 1\r\nTANQUE: 2\r\nNO INÍCIO: 123.456,789\r\n"
     "NO FINAL: 123.496,789\r\n"},
    {"combustível sem linhas escolhidas mantém o encerrante",
     [](TOrvNFeDANFEClass& d) { d.SetDetCombustiveis({}); },
     [](TNFe& n) {
       Combustivel(n);
       // The pump group does not depend on the chosen lines, so it survives an empty set; a zero
       // pump number drops just the BOMBA line, and nozzle and tank remain.
       Item(n).Prod.comb.encerrante.nBomba = 0;
     },
     Bloco::Combustivel,
     "\r\nENCERRANTE\r\nBICO: 3\r\nTANQUE: 2\r\nNO INÍCIO: 123.456,789\r\nNO FINAL: "
     "123.496,789\r\n"},
    {"combustível sem conjunto nem bico", [](TOrvNFeDANFEClass& d) { d.SetDetCombustiveis({}); },
     [](TNFe& n) {
       Combustivel(n);
       // Without a nozzle the whole pump group goes, even with tank and readings filled. The
       // opening break remains because the block itself still exists; a vehicle with no lines
       // chosen gives the same, whereas batches with no lines chosen give no text at all.
       Item(n).Prod.comb.encerrante.nBico = 0;
     },
     Bloco::Combustivel, "\r\n"},
    {"combustível sem dados opcionais", kPadrao,
     [](TNFe& n) {
       // Starts from an empty fuel record instead of Combustivel, so CODIF, the temperature
       // quantity and the pump data are unset and their lines must not appear.
       TComb& c = Item(n).Prod.comb;
       c.cProdANP = 320102001;
       c.UFcons = "SP";
       // Without a CIDE base its rate and value are not shown.
       c.CIDE.vAliqProd = R(0.05);
       c.CIDE.vCIDE = R(50);
     },
     Bloco::Combustivel, "\r\nCÓD. PRODUTO ANP: 320102001\r\nUF DE CONSUMO: SP\r\n"},
    {"CIDE só com a base escolhida",
     [](TOrvNFeDANFEClass& d) { d.SetDetCombustiveis({TDetCombustivel::dc_qBCProd}); },
     [](TNFe& n) {
       Combustivel(n);
       // Keeps the pump group out, so that the text shows the CIDE base alone; rate and value are
       // filled but not chosen.
       Item(n).Prod.comb.encerrante.nBico = 0;
     },
     Bloco::Combustivel, "\r\nBASE DE CÁLCULO CIDE: 1.000,0000\r\n"},
    {"sem código ANP", kPadrao,
     [](TNFe& n) {
       Combustivel(n);
       // The ANP code decides for the whole block: even the pump group, with its nozzle still 3,
       // is not printed.
       Item(n).Prod.comb.cProdANP = 0;
     },
     Bloco::Combustivel, ""},
    // Traceability batches.
    {"dois lotes", kPadrao,
     [](TNFe& n) {
       // The second batch has no aggregation code, so its last line is VAL. The block opens with
       // one break and each line closes with one, so LT02 follows LT01 without a blank line.
       Lote(n, "LT01", 10, "AG1");
       Lote(n, "LT02", 2.5, "");
     },
     Bloco::Rastro,
     "\r\nLOTE: LT01\r\nQTD: 10,000\r\nFAB: 15/01/2024\r\nVAL: 31/01/2026\r\nC.AGREGAÇÃO: AG1\r\n"
     "LOTE: LT02\r\nQTD: 2,500\r\nFAB: 15/01/2024\r\nVAL: 31/01/2026\r\n"},
    {"lote com quantidade grande, sem datas",
     [](TOrvNFeDANFEClass& d) {
       // The dates and the aggregation code are filled by Lote but not chosen, and the batch
       // number is printed before the quantity although the set names it second.
       d.SetDetRastros({TDetRastro::dr_qLote, TDetRastro::dr_nLote});
       d.SetQuebraLinhaEmDetalhamentos(false);
     },
     [](TNFe& n) { Lote(n, "LT01", 12345.678, "AG1"); }, Bloco::Rastro,
     " - LOTE: LT01 - QTD: 12.345,678 - "},
    {"lotes sem linhas escolhidas", [](TOrvNFeDANFEClass& d) { d.SetDetRastros({}); },
     [](TNFe& n) { Lote(n, "LT01", 10, ""); }, Bloco::Rastro, ""},
    {"sem lotes", kPadrao, [](TNFe&) {}, Bloco::Rastro, ""},
    // The description's additions in their order.
    {"todos os blocos",
     [](TOrvNFeDANFEClass& d) {
       // Each block is cut down to one short line so that the order can be read off the text: item
       // information, taxes, vehicle, medicine, batch, weapon, fuel.
       d.SetExibeTotalTributosItem(true);
       d.SetQuebraLinhaEmDetalhamentos(false);
       d.SetDetVeiculos({TDetVeiculo::dv_chassi});
       d.SetDetRastros({TDetRastro::dr_nLote});
       d.SetDetArmamentos({TDetArmamento::da_nSerie});
       d.SetDetCombustiveis({TDetCombustivel::dc_UFCons});
     },
     [](TNFe& n) {
       // The "|" becomes a separator like any line break. Where two detail blocks meet, the
       // closing separator of one and the opening one of the next give " -  - "; the tax text has
       // no closing one, so a single " - " stands before CHASSI.
       Item(n).infAdProd = "OBS|ITEM";
       Tributos(n, 10);
       Veiculo(n);
       Medicamento(n, "ANV").vPMC = Currency();
       Lote(n, "LT01", 1, "");
       Arma(n, "S1");
       Combustivel(n);
       Item(n).Prod.comb.encerrante.nBico = 0;
     },
     Bloco::InfAdProd,
     " - OBS - ITEM - Val Aprox Tributos: 10,00 (10,00%) - CHASSI: 9BWZZZ377VT004251 - "
     " - Registro ANVISA ANV -  - LOTE: LT01 -  - No. SÉRIE ARMA: S1 -  - UF DE CONSUMO: SP - "},
    {"sem detalhamento específico",
     [](TOrvNFeDANFEClass& d) {
       d.SetExibeTotalTributosItem(true);
       // Turns off the vehicle and batch text though both are filled; the item's own information
       // and the taxes are not part of the specific detail and stay.
       d.SetImprimeDetalhamentoEspecifico(false);
     },
     [](TNFe& n) {
       Item(n).infAdProd = "OBS";
       Tributos(n, 10);
       Veiculo(n);
       Lote(n, "LT01", 1, "");
     },
     Bloco::InfAdProd, "\r\nOBS\r\nVal Aprox Tributos: 10,00 (10,00%)"},
};

TEST(DANFEClassTest, DetailBlocksOfAnItem) {
  // The expected texts are the same under each locale, so the decimal comma and the thousands dot
  // must not come from the locale of the process.
  for (const char* locale : test::kLocalesDeTeste) {
    test::ScopedLocale escopo(locale);
    // A missing locale stops the test with a message instead of letting the cases pass without
    // having tried it.
    ASSERT_TRUE(escopo.Active()) << locale << " missing: run tools/install-deps.sh as root";
    for (const CasoBloco& c : kCasosBloco) {
      // Form and document are built anew for each row, so no option or item data leaks into the
      // next one.
      TOrvNFeDANFEClass d;
      c.configurar(d);
      TNFe nfe = NotaDeUmItem();
      c.preparar(nfe);
      EXPECT_EQ(Montar(d, c.bloco, nfe, 0), c.esperado) << locale << ": " << c.nome;
    }
  }
}

// Every block of a position outside the items is empty, the description too.
TEST(DANFEClassTest, PositionsOutsideTheItemsGiveNoText) {
  // Each block has data and the tax option is on, so an empty answer can come from nothing but the
  // position.
  TOrvNFeDANFEClass d;
  d.SetExibeTotalTributosItem(true);
  TNFe nfe = NotaDeUmItem();
  Item(nfe).infAdProd = "OBS";
  Tributos(nfe, 10);
  Veiculo(nfe);
  Medicamento(nfe, "ANV");
  Arma(nfe, "S1");
  Combustivel(nfe);
  Lote(nfe, "LT01", 1, "");
  // The document has one item, so -1 lies just before the valid range, 1 just after it, and 1000
  // far outside.
  for (const int posicao : {-1, 1, 1000}) {
    for (const Bloco bloco : {Bloco::ValAprox, Bloco::Veiculos, Bloco::Medicamentos, Bloco::Arma,
                              Bloco::Combustivel, Bloco::Rastro, Bloco::InfAdProd}) {
      EXPECT_EQ(Montar(d, bloco, nfe, posicao), "")
          << "bloco " << static_cast<int>(bloco) << ", posição " << posicao;
    }
    EXPECT_EQ(d.ManterXProd(nfe, posicao), "") << posicao;
  }
  // The same item at position 0 has every block.
  EXPECT_EQ(d.ManterXProd(nfe, 0).rfind("PRODUTO\r\nOBS\r\nVal Aprox Tributos: 10,00", 0), 0u);
}

// A DANFC-e keeps the interface's description: no detail blocks.
TEST(DANFCEClassTest, DescriptionHasNoDetailBlocks) {
  TOrvNFeDANFCEClass c;
  // Option, tax and vehicle are all set, which would add text on a DANFE; here just the item
  // information may follow the name.
  c.SetExibeTotalTributosItem(true);
  TNFe nfe = NotaDeUmItem();
  Item(nfe).infAdProd = "OBS";
  Tributos(nfe, 10);
  Veiculo(nfe);
  EXPECT_EQ(c.ManterXProd(nfe, 0), "PRODUTO\r\nOBS");
}

// ---- Numbers of the columns ----

TEST(DANFEClassTest, DiscountColumn) {
  // As a percentage the discount is set against price times quantity: 12.5 of 10 × 5 is 25%, and 1
  // of 3 × 1 is 33.33%. Without the option the amount comes back unchanged, even with price and
  // quantity zero.
  struct Caso {
    bool percentual;
    double desconto, unitario, quantidade;
    double esperado;
  };
  // The last row has two negative factors whose product is a positive 50, yet 0 is expected:
  // testing the product alone would wrongly give 25.
  const Caso casos[] = {
      {false, 12.5, 10, 5, 12.5}, {false, 12.5, 0, 0, 12.5}, {true, 12.5, 10, 5, 25},
      {true, 1, 3, 1, 100.0 / 3}, {true, 0, 10, 5, 0},       {true, 12.5, 0, 5, 0},
      {true, 12.5, 10, 0, 0},     {true, 12.5, -10, -5, 0},
  };
  for (const Caso& c : casos) {
    TOrvNFeDANFEClass d;
    d.SetImprimeDescPorPercentual(c.percentual);
    EXPECT_DOUBLE_EQ(d.ManterVDesc(R(c.desconto), c.unitario, c.quantidade), c.esperado)
        << c.percentual << " " << c.desconto << " " << c.unitario << " " << c.quantidade;
  }
}

TEST(DANFEClassTest, TaxPercentageColumn) {
  using P = TpcnPercentualTributos;
  // The tax of 30 is 15% of products worth 200 and 10% of a document worth 300. A chosen base of
  // zero or below gives 0, and the custom base returns its own 17.5 whatever the amounts are,
  // zeros included.
  struct Caso {
    P base;
    double personalizado;
    double tributos, produtos, nota;
    double esperado;
  };
  const Caso casos[] = {
      {P::ptValorProdutos, 0, 30, 200, 300, 15}, {P::ptValorProdutos, 0, 30, 0, 300, 0},
      {P::ptValorNF, 0, 30, 200, 300, 10},       {P::ptValorNF, 0, 30, 200, 0, 0},
      {P::ptValorNF, 0, 30, 200, -5, 0},         {P::ptPersonalizado, 17.5, 30, 200, 300, 17.5},
      {P::ptPersonalizado, 17.5, 0, 0, 0, 17.5},
  };
  for (const Caso& c : casos) {
    TOrvNFeDANFEClass d;
    // The base has to be set before the custom percentage, because the setter drops the percentage
    // while another base is active.
    d.SetTributosPercentual(c.base);
    d.SetTributosPercentualPersonalizado(c.personalizado);
    EXPECT_DOUBLE_EQ(d.ManterVTribPerc(c.tributos, c.produtos, c.nota), c.esperado)
        << static_cast<int>(c.base) << " " << c.produtos << " " << c.nota;
  }
}

TEST(DANFEClassTest, DiscountColumnShows) {
  using I = TpcnImprimeDescAcrescItem;
  // The three options against the value: idaiSempre shows the column even for 0, idaiNunca hides
  // it even for 5, and idaiComValor needs a value above zero, so -1 hides it as well.
  struct Caso {
    I opcao;
    double valor;
    bool esperado;
  };
  const Caso casos[] = {
      {I::idaiSempre, 0, true},     {I::idaiSempre, 5, true},   {I::idaiNunca, 5, false},
      {I::idaiNunca, 0, false},     {I::idaiComValor, 5, true}, {I::idaiComValor, 0, false},
      {I::idaiComValor, -1, false},
  };
  for (const Caso& c : casos) {
    TOrvNFeDANFEClass d;
    d.SetImprimeDescAcrescItem(c.opcao);
    EXPECT_EQ(d.ManterColunaDesconto(c.valor), c.esperado)
        << static_cast<int>(c.opcao) << " " << c.valor;
  }
}

}  // namespace
}  // namespace orv
