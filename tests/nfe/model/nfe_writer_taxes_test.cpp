// The tax groups of an item (ICMS, IPI, II, PIS, COFINS and their substitution groups, ISSQN,
// interstate sharing) and the returned-goods and observation groups, each compared with a golden
// fragment of a written document and with the alert lines of its field IDs.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/libxml_parse.h"
#include "nfe/model/nfe_writer.h"

namespace orv {
namespace {

// Shortens the amounts in the cases. They use at most four decimals, the largest number of
// decimals that the expected texts show.
Currency M(double valor) {
  return Currency::FromDouble(valor);
}

// ---- Writing and reading back ----

TNFe Documento() {
  // The smallest document these tests need, not a valid one: it has no recipient, totals or
  // payment. Alerts about other parts are therefore to be expected, which is why the checks look
  // only at the field IDs of the group under test.
  TNFe nfe;
  // The layout version decides which fields a group has and how many decimals a rate gets. Cases
  // for older layouts replace it.
  nfe.infNFe.Versao = 4.00;
  nfe.Ide.cUF = 35;
  nfe.Ide.modelo = 55;
  nfe.Ide.serie = 1;
  nfe.Ide.nNF = 10;
  nfe.Ide.cNF = 12345678;
  nfe.Ide.dEmi = EncodeDateTime(2024, 5, 10, 14, 30, 0);
  // The environment matters for the options that force a group in one environment only:
  // fgtSomenteHomologacao takes effect with this value and fgtSomenteProducao does not.
  nfe.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
  nfe.Emit.CNPJCPF = "11222333000181";
  // Normal regime makes the writer choose the ICMS group by CST. With Simples Nacional it goes by
  // CSOSN, so those cases change this field.
  nfe.Emit.CRT = TpcnCRT::crtRegimeNormal;
  TProd& prod = nfe.Det.Add().Prod;
  prod.nItem = 1;
  prod.cProd = "001";
  prod.xProd = "ITEM";
  // The import tax cases rely on this code: with 5102 a group without values is left out, while
  // 3102 brings it in with zeros.
  prod.CFOP = "5102";
  return nfe;
}

// Holds copies, because the writer they are taken from ends with Escrever.
struct Saida {
  std::string xml;
  std::vector<std::string> alertas;
};

Saida Escrever(TNFe& nfe, const std::function<void(TNFeW&)>& opcoes = {}) {
  TTimeZoneConf fuso;
  // A fixed manual offset keeps the result independent of the time zone of the machine running the
  // tests.
  fuso.SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
  fuso.SetTimeZoneStr("-03:00");
  TNFeW writer(nfe);
  writer.SetTimeZoneConf(fuso);
  // Runs last before writing, so it can set writer options and also change the document through
  // w.NFe, for example the model to 65 or the version to 3.10. Such a change wins over what the
  // case prepared.
  if (opcoes) opcoes(writer);
  writer.GerarXml();
  return {writer.Gerador.ArquivoFormatoXML, writer.Gerador.ListaDeAlertas};
}

// Whether the text at `at` opens (or closes, after "</") an element named tag.
bool NomeEm(const std::string& xml, std::size_t at, std::string_view tag) {
  // Callers pass a position just after a bracket they have found, or after the slash following it,
  // so it is at most the length of the text and compare does not throw.
  if (xml.compare(at, tag.size(), tag) != 0) return false;
  // The character after the name has to end it, otherwise a search for PIS would also accept
  // PISAliq or PISST. At the end of the text a null character stands in, which matches none of the
  // three endings.
  const char seguinte = at + tag.size() < xml.size() ? xml[at + tag.size()] : '\0';
  return seguinte == '>' || seguinte == ' ' || seguinte == '/';
}

// Every outermost element named tag, in document order, joined (nested ones of the same name
// stay inside their parent).
std::string Elementos(const std::string& xml, std::string_view tag) {
  // Stays empty when no element has the name, and that is how a case states that the group must be
  // absent.
  std::string juntos;
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string::npos) {
    if (!NomeEm(xml, at + 1, tag)) {
      // Moves one character on, so the next search finds the following bracket and not the same
      // one again.
      ++at;
      continue;
    }
    // Depth among elements of this name only; other tags pass without changing it. An ICMS element
    // inside ICMS takes it through 1, 2, 1 and 0, so both come back as one piece.
    int nivel = 0;
    std::size_t fim = at;
    for (std::size_t p = at; p != std::string::npos; p = xml.find('<', p + 1)) {
      const std::size_t gt = xml.find('>', p);
      if (gt == std::string::npos) break;
      // A self-closing tag opens nothing. If the wanted element is itself self-closing, the depth
      // stays 0 and the loop ends right after it.
      const bool vazio = xml[gt - 1] == '/';
      if (xml[p + 1] == '/' && NomeEm(xml, p + 2, tag)) {
        --nivel;
      } else if (NomeEm(xml, p + 1, tag) && !vazio) {
        ++nivel;
      }
      // Taken after every tag, so when the depth returns to 0 the piece includes the closing tag
      // itself.
      fim = gt + 1;
      if (nivel == 0) break;
    }
    juntos += xml.substr(at, fim - at);
    // Continues behind the copied element. That keeps nested ones of the same name from being
    // reported twice and lets a second group, as in the PISST case with both forms, be appended.
    at = fim;
  }
  return juntos;
}

// The alert lines of the field IDs beginning with the prefix, from the ID on.
std::vector<std::string> AlertasDe(const std::vector<std::string>& alertas,
                                   std::string_view prefixo) {
  std::vector<std::string> resultado;
  for (const std::string& linha : alertas) {
    // Everything before this marker is dropped, so the expected lines need not repeat the position
    // text. Lines without the marker are ignored. The 4 added below is the length of the marker.
    const std::size_t id = linha.find(" ID:");
    if (id == std::string::npos) continue;
    const std::string resto = linha.substr(id + 4);
    // A prefix can cover several groups: N matches N12 and N23a but also NA, and U matches the IDs
    // of whatever group begins with that letter. Each test picks the one that fits its group.
    if (resto.starts_with(prefixo)) resultado.push_back(resto);
  }
  return resultado;
}

// Follows the writer's default alert format, which these tests leave unchanged. N12, CST, a
// description and kNenhum give N12/CST(description) - Nenhum valor informado. with the full stop
// added here.
std::string Alerta(std::string_view id, std::string_view tag, std::string_view descricao,
                   std::string_view mensagem) {
  return std::string(id) + "/" + std::string(tag) + "(" + std::string(descricao) + ") - " +
         std::string(mensagem) + ".";
}

constexpr std::string_view kNenhum = "Nenhum valor informado";
// For numbers the writer adds the value in square brackets after this text, which those cases
// append themselves. The observation field names are reported without it.
constexpr std::string_view kMaior = "Tamanho maior que o máximo permitido";

// One row of a table test. Preparar fills the document and opcoes, if present, adjusts the writer
// afterwards.
struct Caso {
  std::string nome;
  std::function<void(TNFe&)> preparar;
  std::string esperado;
  // The default states that no alert with the tested prefix may appear, so a row without this
  // member still checks for alerts.
  std::vector<std::string> alertas = {};
  std::function<void(TNFeW&)> opcoes = {};
};

// Each case against the elements named grupo and the alerts of the field IDs beginning with
// prefixo.
void Verificar(std::string_view grupo, std::string_view prefixo, const std::vector<Caso>& casos) {
  // Each case starts from a new document, so rows are independent and can be reordered. Text and
  // alerts are both checked with EXPECT, so one run shows both differences and goes on with the
  // next row.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    TNFe nfe = Documento();
    c.preparar(nfe);
    const Saida s = Escrever(nfe, c.opcoes);
    EXPECT_EQ(Elementos(s.xml, grupo), c.esperado);
    EXPECT_EQ(AlertasDe(s.alertas, prefixo), c.alertas);
  }
}

TDetCollectionItem& Item(TNFe& nfe) {
  // Relies on the single item that Documento adds; an empty item list has no element 0.
  return nfe.Det[0];
}

TICMS& Icms(TNFe& nfe) {
  return Item(nfe).Imposto.ICMS;
}

// ---- ICMS ----

// Every ICMS value set, each to its own number, so that a golden fragment shows which fields a
// group writes.
void Cheio(TICMS& i) {
  // The enumerated values appear in the output as codes: this origin as 1, the base mode below as
  // 3 and the substitution base mode as 4.
  i.orig = TpcnOrigemMercadoria::oeEstrangeiraImportacaoDireta;
  i.modBC = TpcnDeterminacaoBaseIcms::dbiValorOperacao;
  i.pRedBC = M(10);
  i.vBC = M(100);
  // Rate and amount are both 18, but stay distinct in the text: at layout 4.00 the rate has four
  // decimals, 18.0000, and the amount two, 18.00.
  i.pICMS = M(18);
  i.vICMS = M(18);
  i.vBCFCP = M(101);
  i.pFCP = M(2);
  // Two per cent of the base of 101 set above. The bases 100 and 101 differ so that a mix-up of
  // the two would be seen.
  i.vFCP = M(2.02);
  i.modBCST = TpcnDeterminacaoBaseIcmsST::dbisMargemValorAgregado;
  i.pMVAST = M(40);
  i.pRedBCST = M(5);
  i.vBCST = M(140);
  i.pICMSST = M(17);
  // Fits the other values: 17 per cent of 140 is 23.80, less the 18.00 of the operation's own tax
  // leaves 5.80.
  i.vICMSST = M(5.8);
  i.vBCFCPST = M(141);
  i.pFCPST = M(1);
  i.vFCPST = M(1.41);
  i.UFST = "SP";
  i.pBCOp = M(50);
  i.vBCSTRet = M(60);
  i.pST = M(19);
  i.vICMSSubstituto = M(3);
  i.vICMSSTRet = M(8);
  i.vBCFCPSTRet = M(61);
  i.pFCPSTRet = M(1.5);
  // 1.5 per cent of 61 is 0.915, rounded to 0.92. The amount is entered ready-made, as the groups
  // write stored values.
  i.vFCPSTRet = M(0.92);
  i.vBCSTDest = M(70);
  i.vICMSSTDest = M(9);
  i.vICMSDeson = M(4);
  // Written as code 7, while the reason for the substitution tax below becomes 12, so the two
  // reasons cannot be mistaken for each other.
  i.motDesICMS = TpcnMotivoDesoneracaoICMS::mdiSuframa;
  i.indDeduzDeson = TIndicadorEx::tieSim;
  i.vICMSSTDeson = M(3.5);
  i.motDesICMSST = TpcnMotivoDesoneracaoICMS::mdiOrgaoFomento;
  i.pRedBCEfet = M(12);
  i.vBCEfet = M(88);
  i.pICMSEfet = M(17.5);
  // 17.5 per cent of the effective base of 88.
  i.vICMSEfet = M(15.4);
  // Appears in the expected text of CST 51 and of no other ICMS group, so any other group writing
  // it would fail its comparison.
  i.cBenefRBC = "SP123456";
  i.vICMSOp = M(20);
  i.pDif = M(33.33);
  // 33.33 per cent of the operation's tax of 20 is 6.666, rounded to 6.67.
  i.vICMSDif = M(6.67);
  i.pFCPDif = M(0.5);
  i.vFCPDif = M(0.1);
  i.vFCPEfet = M(1.9);
  i.pCredSN = M(2.5);
  i.vCredICMSSN = M(1.25);
  i.qBCMono = M(1000);
  i.adRemICMS = M(1.2345);
  // Quantity times rate: 1000 by 1.2345. The withheld figures below follow the same pattern, 500
  // by 0.9876 giving 493.80.
  i.vICMSMono = M(1234.5);
  i.qBCMonoReten = M(500);
  i.adRemICMSReten = M(0.9876);
  i.vICMSMonoReten = M(493.8);
  i.pRedAdRem = M(10);
  i.motRedAdRem = TmotRedAdRem::motOutros;
  i.vICMSMonoOp = M(1500);
  // The difference between the 1500 of the operation and the 1234.50 set above.
  i.vICMSMonoDif = M(265.5);
  i.qBCMonoRet = M(300);
  i.adRemICMSRet = M(1.1);
  i.vICMSMonoRet = M(330);
}

// The fields of the full item as the layout-4.00 groups write them.
const std::string kOp =
    "<modBC>3</modBC><vBC>100.00</vBC><pICMS>18.0000</pICMS><vICMS>18.00</vICMS>";
// The reduction stands before the base here and after it in kOp90. The comparison is on text, so
// element order is part of what is tested and the two cannot be merged.
const std::string kOpReducao =
    "<modBC>3</modBC><pRedBC>10.0000</pRedBC><vBC>100.00</vBC><pICMS>18.0000</pICMS>"
    "<vICMS>18.00</vICMS>";
// Order used by CST 90, its partition form and CSOSN 900: base first, then the reduction.
const std::string kOp90 =
    "<modBC>3</modBC><vBC>100.00</vBC><pRedBC>10.0000</pRedBC><pICMS>18.0000</pICMS>"
    "<vICMS>18.00</vICMS>";
// Complete form with its base. CST 00 writes just the rate and the amount, so its cases spell
// those out.
const std::string kFCP = "<vBCFCP>101.00</vBCFCP><pFCP>2.0000</pFCP><vFCP>2.02</vFCP>";
// The part after the margin, which kST and kST90 share and which the case with an empty base mode
// joins to its own beginning. It has to stay above them, because constants in one source file are
// initialised from top to bottom.
const std::string kSTFim =
    "<pRedBCST>5.0000</pRedBCST><vBCST>140.00</vBCST><pICMSST>17.0000</pICMSST>"
    "<vICMSST>5.80</vICMSST>";
const std::string kST = "<modBCST>4</modBCST><pMVAST>40.0000</pMVAST>" + kSTFim;
// Differs from kST only in the margin, which has two decimals in the CST 90 groups: 40.00 instead
// of 40.0000. CSOSN 900 uses kST.
const std::string kST90 = "<modBCST>4</modBCST><pMVAST>40.00</pMVAST>" + kSTFim;
const std::string kFCPST =
    "<vBCFCPST>141.00</vBCFCPST><pFCPST>1.0000</pFCPST><vFCPST>1.41</vFCPST>";
// Ends with the deduction flag, which layout 4.00 has and 3.10 lacks. The case for 3.10 therefore
// writes the first two fields out.
const std::string kDeson =
    "<vICMSDeson>4.00</vICMSDeson><motDesICMS>7</motDesICMS><indDeduzDeson>1</indDeduzDeson>";
const std::string kDesonST = "<vICMSSTDeson>3.50</vICMSSTDeson><motDesICMSST>12</motDesICMSST>";
// Closes both partition groups. With the share at zero and the UF empty, neither field is written.
const std::string kPartilha = "<pBCOp>50.0000</pBCOp><UFST>SP</UFST>";
// Layout 4.00 form with rate and substitute's tax in the middle. At 3.10 those two fields are
// missing, so the cases for it list the remaining pair.
const std::string kSTRet =
    "<vBCSTRet>60.00</vBCSTRet><pST>19.0000</pST><vICMSSubstituto>3.00</vICMSSubstituto>"
    "<vICMSSTRet>8.00</vICMSSTRet>";
const std::string kFCPSTRet =
    "<vBCFCPSTRet>61.00</vBCFCPSTRet><pFCPSTRet>1.5000</pFCPSTRet><vFCPSTRet>0.92</vFCPSTRet>";
// Follows the retained values in the repasse groups, and also when CST 60 repasse is written as
// ICMS60 at layout 3.10.
const std::string kDestino = "<vBCSTDest>70.00</vBCSTDest><vICMSSTDest>9.00</vICMSSTDest>";
const std::string kEfetivo =
    "<pRedBCEfet>12.0000</pRedBCEfet><vBCEfet>88.00</vBCEfet><pICMSEfet>17.5000</pICMSEfet>"
    "<vICMSEfet>15.40</vICMSEfet>";
const std::string kCredito = "<pCredSN>2.5000</pCredSN><vCredICMSSN>1.25</vCredICMSSN>";
// What a forced effective group looks like without values: all four fields are present with zeros,
// the rates with four decimals and the amounts with two.
const std::string kEfetivoZero =
    "<pRedBCEfet>0.0000</pRedBCEfet><vBCEfet>0.00</vBCEfet><pICMSEfet>0.0000</pICMSEfet>"
    "<vICMSEfet>0.00</vICMSEfet>";

// <ICMS><tag>origin, code and contents</tag></ICMS>.
std::string IcmsEsperado(std::string_view tag, std::string_view codigo, std::string_view conteudo,
                         std::string_view origem = "<orig>1</orig>") {
  // The name of the code field follows from the group: tags beginning with ICMSSN carry CSOSN,
  // others CST. Tag and code are separate arguments since one group serves several codes, such as
  // ICMS40 for 40, 41 and 50 or ICMSSN102 for 102, 103, 300 and 400.
  const std::string campo = tag.starts_with("ICMSSN") ? "CSOSN" : "CST";
  return "<ICMS><" + std::string(tag) + ">" + std::string(origem) + "<" + campo + ">" +
         std::string(codigo) + "</" + campo + ">" + std::string(conteudo) + "</" +
         std::string(tag) + "></ICMS>";
}

// The full item with the CST (normal regime) and any further changes.
std::function<void(TNFe&)> ComCST(TpcnCSTIcms cst, std::function<void(TNFe&)> depois = {}) {
  // Captured by value, because the function is kept in the case and called after ComCST has
  // returned. The further changes run last, so they can override any of the full values and even
  // the emitter's regime.
  return [cst, depois](TNFe& nfe) {
    Cheio(Icms(nfe));
    Icms(nfe).CST = cst;
    if (depois) depois(nfe);
  };
}

// The full item of a Simples Nacional emitter with the CSOSN.
std::function<void(TNFe&)> ComCSOSN(TpcnCSOSNIcms csosn, std::function<void(TNFe&)> depois = {}) {
  return [csosn, depois](TNFe& nfe) {
    // Set before the further changes, so a case can replace it, as the one for a MEI does.
    nfe.Emit.CRT = TpcnCRT::crtSimplesNacional;
    Cheio(Icms(nfe));
    Icms(nfe).CSOSN = csosn;
    if (depois) depois(nfe);
  };
}

// An item whose ICMS holds nothing but the CST.
std::function<void(TNFe&)> SoCST(TpcnCSTIcms cst, std::function<void(TNFe&)> depois = {}) {
  return [cst, depois](TNFe& nfe) {
    // Starts from a default item, so the expected texts show what the writer does with unset
    // fields. The origin then appears as 0, which is why these cases pass their own origin to
    // IcmsEsperado.
    Icms(nfe) = TICMS();
    Icms(nfe).CST = cst;
    if (depois) depois(nfe);
  };
}

// Lets a case switch the layout while preparing, before the writer exists. Other tests do the same
// through w.NFe in their options.
void Versao(TNFe& nfe, double versao) {
  nfe.infNFe.Versao = versao;
}

// Besides the choice of group by CST, these cases fix how a group shrinks. At 3.00 rates have two
// decimals; at 3.10 they have four, but the poverty fund of the operation and the deduction flag
// are still absent. Optional parts without values vanish, mandatory ones stay as zeros.
TEST(NFeWriterTaxes, IcmsNormalRegimeGroups) {
  using enum TpcnCSTIcms;
  // Equal in text to kDeson, but used for the ICMS40 group, where the alert for the amount has its
  // own field ID, N13a.
  const std::string deson40 =
      "<vICMSDeson>4.00</vICMSDeson><motDesICMS>7</motDesICMS><indDeduzDeson>1</indDeduzDeson>";
  // An enumerated field that is not informed is written empty and raises an alert, so the text
  // still shows where it belongs. CST 45 and an empty CST have no numbered group and come out in
  // an element named ICMS inside ICMS, which Elementos returns as a single piece.
  Verificar(
      "ICMS", "N",
      {
          {"00", ComCST(cst00),
           IcmsEsperado("ICMS00", "00", kOp + "<pFCP>2.0000</pFCP><vFCP>2.02</vFCP>")},
          {"00 at 3.00: two decimals, no FCP", ComCST(cst00, [](TNFe& n) { Versao(n, 3.00); }),
           IcmsEsperado(
               "ICMS00", "00",
               "<modBC>3</modBC><vBC>100.00</vBC><pICMS>18.00</pICMS><vICMS>18.00</vICMS>")},
          {"00 with a negative FCP",
           ComCST(cst00,
                  [](TNFe& n) {
                    // A negative rate with a zero amount counts as no poverty fund at all: both
                    // fields are left out and no alert is raised.
                    Icms(n).pFCP = M(-2);
                    Icms(n).vFCP = M(0);
                  }),
           IcmsEsperado("ICMS00", "00", kOp)},
          {"10 with ST", ComCST(cst10),
           IcmsEsperado("ICMS10", "10", kOp + kFCP + kST + kFCPST + kDesonST)},
          {"10 with nothing but its mandatory fields", SoCST(cst10),
           IcmsEsperado("ICMS10", "10",
                        "<modBC>0</modBC><vBC>0.00</vBC><pICMS>0.0000</pICMS><vICMS>0.00</vICMS>"
                        "<modBCST>0</modBCST><vBCST>0.00</vBCST><pICMSST>0.0000</pICMSST>"
                        "<vICMSST>0.00</vICMSST>",
                        "<orig>0</orig>")},
          {"10 with the ST base mode not informed",
           ComCST(cst10,
                  [](TNFe& n) { Icms(n).modBCST = kNaoInformado<TpcnDeterminacaoBaseIcmsST>; }),
           IcmsEsperado(
               "ICMS10", "10",
               kOp + kFCP + "<modBCST/><pMVAST>40.0000</pMVAST>" + kSTFim + kFCPST + kDesonST),
           {Alerta("N18", "modBCST", "Modalidade de determinação da BC do ICMS ST", kNenhum)}},
          {"10 partition", ComCST(cstPart10),
           IcmsEsperado(
               "ICMSPart", "10",
               "<modBC>3</modBC><vBC>100.00</vBC><pRedBC>10.00</pRedBC><pICMS>18.0000</pICMS>"
               "<vICMS>18.00</vICMS>" +
                   kST + kFCPST + kPartilha)},
          {"20", ComCST(cst20), IcmsEsperado("ICMS20", "20", kOpReducao + kFCP + kDeson)},
          {"20 with the exemption reason not informed",
           ComCST(cst20,
                  [](TNFe& n) { Icms(n).motDesICMS = kNaoInformado<TpcnMotivoDesoneracaoICMS>; }),
           IcmsEsperado(
               "ICMS20", "20",
               kOpReducao + kFCP +
                   "<vICMSDeson>4.00</vICMSDeson><motDesICMS/><indDeduzDeson>1</indDeduzDeson>"),
           {Alerta("N28", "motDesICMS", "Motivo da desoneração do ICMS", kNenhum)}},
          {"20 at 3.10: exemption without its deduction flag",
           ComCST(cst20, [](TNFe& n) { Versao(n, 3.10); }),
           IcmsEsperado("ICMS20", "20",
                        kOpReducao + "<vICMSDeson>4.00</vICMSDeson><motDesICMS>7</motDesICMS>")},
          {"30", ComCST(cst30), IcmsEsperado("ICMS30", "30", kST + kFCPST + kDeson)},
          {"40", ComCST(cst40), IcmsEsperado("ICMS40", "40", deson40)},
          {"41", ComCST(cst41), IcmsEsperado("ICMS40", "41", deson40)},
          {"50 without exemption", ComCST(cst50, [](TNFe& n) { Icms(n).vICMSDeson = M(0); }),
           IcmsEsperado("ICMS40", "50", "")},
          {"40 at 3.00", ComCST(cst40, [](TNFe& n) { Versao(n, 3.00); }),
           IcmsEsperado("ICMS40", "40", "<vICMS>18.00</vICMS><motDesICMS>7</motDesICMS>")},
          {"51", ComCST(cst51),
           IcmsEsperado("ICMS51", "51",
                        "<modBC>3</modBC><pRedBC>10.0000</pRedBC><cBenefRBC>SP123456</cBenefRBC>"
                        "<vBC>100.00</vBC><pICMS>18.0000</pICMS><vICMSOp>20.00</vICMSOp>"
                        "<pDif>33.3300</pDif><vICMSDif>6.67</vICMSDif><vICMS>18.00</vICMS>" +
                            kFCP +
                            "<pFCPDif>0.5000</pFCPDif><vFCPDif>0.10</vFCPDif>"
                            "<vFCPEfet>1.90</vFCPEfet>")},
          {"51 without base mode",
           SoCST(cst51, [](TNFe& n) { Icms(n).modBC = TpcnDeterminacaoBaseIcms::dbiNenhum; }),
           IcmsEsperado("ICMS51", "51",
                        "<pRedBC>0.0000</pRedBC><vBC>0.00</vBC><pICMS>0.0000</pICMS>"
                        "<vICMSOp>0.00</vICMSOp><pDif>0.0000</pDif><vICMSDif>0.00</vICMSDif>"
                        "<vICMS>0.00</vICMS>",
                        "<orig>0</orig>")},
          {"60", ComCST(cst60), IcmsEsperado("ICMS60", "60", kSTRet + kFCPSTRet + kEfetivo)},
          {"60 without retained values", SoCST(cst60),
           IcmsEsperado("ICMS60", "60", "", "<orig>0</orig>")},
          {"60 with rejection 938 forced",
           SoCST(cst60),
           IcmsEsperado("ICMS60", "60",
                        "<vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST>"
                        "<vICMSSubstituto>0.00</vICMSSubstituto><vICMSSTRet>0.00</vICMSSTRet>",
                        "<orig>0</orig>"),
           {},
           [](TNFeW& w) { w.Opcoes.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSempre; }},
          {"60 with rejection 906 forced for a final consumer",
           SoCST(cst60, [](TNFe& n) { n.Ide.indFinal = TpcnConsumidorFinal::cfConsumidorFinal; }),
           IcmsEsperado("ICMS60", "60", kEfetivoZero, "<orig>0</orig>"),
           {},
           [](TNFeW& w) {
             // Takes effect because the document is for homologation and the sale is to a final
             // consumer. The next case shows that without the final consumer even fgtSempre writes
             // nothing.
             w.Opcoes.ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtSomenteHomologacao;
           }},
          {"60 with rejection 906 forced, not a final consumer",
           SoCST(cst60),
           IcmsEsperado("ICMS60", "60", "", "<orig>0</orig>"),
           {},
           [](TNFeW& w) { w.Opcoes.ForcarGerarTagRejeicao906 = TForcarGeracaoTag::fgtSempre; }},
          {"60 with rejection 938 forced in production only",
           SoCST(cst60),
           IcmsEsperado("ICMS60", "60", "", "<orig>0</orig>"),
           {},
           [](TNFeW& w) {
             // The document is for homologation, so the production-only setting leaves the
             // retained values out, unlike fgtSempre two cases above the 906 ones.
             w.Opcoes.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSomenteProducao;
           }},
          {"60 at 1.10", ComCST(cst60, [](TNFe& n) { Versao(n, 1.10); }),
           IcmsEsperado("ICMS60", "60", "<vBCST>140.00</vBCST><vICMSST>5.80</vICMSST>")},
          {"70", ComCST(cst70),
           IcmsEsperado("ICMS70", "70", kOpReducao + kFCP + kST + kFCPST + kDeson + kDesonST)},
          {"80", ComCST(cst80), IcmsEsperado("ICMS80", "80", "")},
          {"81", ComCST(cst81), IcmsEsperado("ICMS81", "81", "")},
          {"90", ComCST(cst90),
           IcmsEsperado("ICMS90", "90", kOp90 + kFCP + kST90 + kFCPST + kDeson + kDesonST)},
          {"90 without values", SoCST(cst90), IcmsEsperado("ICMS90", "90", "", "<orig>0</orig>")},
          {"90 partition", ComCST(cstPart90),
           IcmsEsperado("ICMSPart", "90", kOp90 + kST90 + kFCPST + kPartilha)},
          {"90 partition without state and share",
           ComCST(cstPart90,
                  [](TNFe& n) {
                    // State and share are cleared together, so this case shows the form without
                    // both, not what happens when one alone is missing.
                    Icms(n).UFST.clear();
                    Icms(n).pBCOp = M(0);
                  }),
           IcmsEsperado("ICMSPart", "90", kOp90 + kST90 + kFCPST)},
          {"41 repasse", ComCST(cstRep41),
           IcmsEsperado("ICMSST", "41", kSTRet + kFCPSTRet + kDestino + kEfetivo)},
          {"60 repasse", ComCST(cstRep60),
           IcmsEsperado("ICMSST", "60", kSTRet + kFCPSTRet + kDestino + kEfetivo)},
          {"60 repasse at 3.10", ComCST(cstRep60, [](TNFe& n) { Versao(n, 3.10); }),
           IcmsEsperado("ICMS60", "60",
                        "<vBCSTRet>60.00</vBCSTRet><vICMSSTRet>8.00</vICMSSTRet>" + kFCPSTRet +
                            kDestino + kEfetivo)},
          {"41 repasse with nothing retained", SoCST(cstRep41),
           IcmsEsperado("ICMSST", "41",
                        "<vBCSTRet>0.00</vBCSTRet><vICMSSTRet>0.00</vICMSSTRet>"
                        "<vBCSTDest>0.00</vBCSTDest><vICMSSTDest>0.00</vICMSSTDest>",
                        "<orig>0</orig>")},
          {"41 repasse with rejection 938 forced",
           SoCST(cstRep41),
           IcmsEsperado("ICMSST", "41",
                        "<vBCSTRet>0.00</vBCSTRet><pST>0.0000</pST>"
                        "<vICMSSubstituto>0.00</vICMSSubstituto><vICMSSTRet>0.00</vICMSSTRet>"
                        "<vBCSTDest>0.00</vBCSTDest><vICMSSTDest>0.00</vICMSSTDest>",
                        "<orig>0</orig>"),
           {},
           [](TNFeW& w) { w.Opcoes.ForcarGerarTagRejeicao938 = TForcarGeracaoTag::fgtSempre; }},
          {"45 has no group of its own", ComCST(cst45), IcmsEsperado("ICMS", "45", "")},
          {"empty CST",
           ComCST(cstVazio),
           "<ICMS><ICMS><orig>1</orig><CST/></ICMS></ICMS>",
           {Alerta("N12", "CST", "Código da situação tributária", kNenhum)}},
          {"emitter above the Simples limit",
           ComCST(cst00, [](TNFe& n) { n.Emit.CRT = TpcnCRT::crtSimplesExcessoReceita; }),
           IcmsEsperado("ICMS00", "00", kOp + "<pFCP>2.0000</pFCP><vFCP>2.02</vFCP>")},
      });
}

// Taxes counted by quantity: quantities and rates have four decimals, amounts two. They share the
// full item of the other ICMS cases, so each group also has to ignore the percentage fields that
// are filled.
TEST(NFeWriterTaxes, IcmsMonophasicGroups) {
  using enum TpcnCSTIcms;
  // Used whole by 02 and 15. Group 53 has the operation's tax and the deferral between rate and
  // amount, so its case spells the fields out.
  const std::string proprio =
      "<qBCMono>1000.0000</qBCMono><adRemICMS>1.2345</adRemICMS><vICMSMono>1234.50</vICMSMono>";
  const std::string retencao =
      "<qBCMonoReten>500.0000</qBCMonoReten><adRemICMSReten>0.9876</adRemICMSReten>"
      "<vICMSMonoReten>493.80</vICMSMonoReten>";
  // Expected unchanged at 3.00, where percentage rates go down to two decimals, and also for a
  // Simples Nacional emitter, whose other items are written by CSOSN.
  const std::string retido =
      "<qBCMonoRet>300.0000</qBCMonoRet><adRemICMSRet>1.1000</adRemICMSRet>"
      "<vICMSMonoRet>330.00</vICMSMonoRet>";
  // In 15 the reduction is optional: with pRedAdRem at zero the reason is dropped too, although it
  // is still set. In 53 a default item keeps just the quantity, as zero.
  Verificar(
      "ICMS", "N",
      {
          {"02", ComCST(cst02), IcmsEsperado("ICMS02", "02", proprio)},
          {"15", ComCST(cst15),
           IcmsEsperado(
               "ICMS15", "15",
               proprio + retencao + "<pRedAdRem>10.00</pRedAdRem><motRedAdRem>9</motRedAdRem>")},
          {"15 without reduction", ComCST(cst15, [](TNFe& n) { Icms(n).pRedAdRem = M(0); }),
           IcmsEsperado("ICMS15", "15", proprio + retencao)},
          {"53", ComCST(cst53),
           IcmsEsperado("ICMS53", "53",
                        "<qBCMono>1000.0000</qBCMono><adRemICMS>1.2345</adRemICMS>"
                        "<vICMSMonoOp>1500.00</vICMSMonoOp><pDif>33.3300</pDif>"
                        "<vICMSMonoDif>265.50</vICMSMonoDif><vICMSMono>1234.50</vICMSMono>")},
          {"53 with the quantity only", SoCST(cst53),
           IcmsEsperado("ICMS53", "53", "<qBCMono>0.0000</qBCMono>", "<orig>0</orig>")},
          {"61", ComCST(cst61), IcmsEsperado("ICMS61", "61", retido)},
          {"61 at 3.00 keeps its four decimals", ComCST(cst61, [](TNFe& n) { Versao(n, 3.00); }),
           IcmsEsperado("ICMS61", "61", retido)},
          {"61 of a Simples Nacional emitter",
           ComCST(cst61, [](TNFe& n) { n.Emit.CRT = TpcnCRT::crtSimplesNacional; }),
           IcmsEsperado("ICMS61", "61", retido)},
      });
}

TEST(NFeWriterTaxes, IcmsSimplesNacionalGroups) {
  using enum TpcnCSOSNIcms;
  // An origin that is not informed is treated in two ways: 101 writes it empty and raises an
  // alert, while 400 leaves the field out silently. CSOSN 500 at 3.10 keeps only the retained base
  // and amount and drops the poverty fund and the effective values.
  Verificar(
      "ICMS", "N",
      {
          {"101", ComCSOSN(csosn101), IcmsEsperado("ICMSSN101", "101", kCredito)},
          {"101 of a MEI", ComCSOSN(csosn101, [](TNFe& n) { n.Emit.CRT = TpcnCRT::crtMEI; }),
           IcmsEsperado("ICMSSN101", "101", kCredito)},
          {"101 without origin",
           ComCSOSN(csosn101, [](TNFe& n) { Icms(n).orig = TpcnOrigemMercadoria::oeVazio; }),
           IcmsEsperado("ICMSSN101", "101", kCredito, "<orig/>"),
           {Alerta("N11", "orig", "Origem da mercadoria", kNenhum)}},
          {"102", ComCSOSN(csosn102), IcmsEsperado("ICMSSN102", "102", "")},
          {"103", ComCSOSN(csosn103), IcmsEsperado("ICMSSN102", "103", "")},
          {"300", ComCSOSN(csosn300), IcmsEsperado("ICMSSN102", "300", "")},
          {"400 without origin",
           ComCSOSN(csosn400, [](TNFe& n) { Icms(n).orig = TpcnOrigemMercadoria::oeVazio; }),
           IcmsEsperado("ICMSSN102", "400", "", "")},
          {"201", ComCSOSN(csosn201), IcmsEsperado("ICMSSN201", "201", kST + kFCPST + kCredito)},
          {"202", ComCSOSN(csosn202), IcmsEsperado("ICMSSN202", "202", kST + kFCPST)},
          {"203", ComCSOSN(csosn203), IcmsEsperado("ICMSSN202", "203", kST + kFCPST)},
          {"500", ComCSOSN(csosn500),
           IcmsEsperado("ICMSSN500", "500", kSTRet + kFCPSTRet + kEfetivo)},
          {"500 at 3.10", ComCSOSN(csosn500, [](TNFe& n) { Versao(n, 3.10); }),
           IcmsEsperado("ICMSSN500", "500",
                        "<vBCSTRet>60.00</vBCSTRet><vICMSSTRet>8.00</vICMSSTRet>")},
          {"900", ComCSOSN(csosn900),
           IcmsEsperado("ICMSSN900", "900", kOp90 + kST + kFCPST + kCredito)},
          {"900 without values",
           ComCSOSN(csosn900,
                    [](TNFe& n) {
                      // Replacing the whole ICMS also wipes the code that ComCSOSN has set, so it
                      // is put back here. The emitter stays in Simples Nacional, and the group
                      // comes out with origin and code alone.
                      TICMS vazio;
                      vazio.CSOSN = csosn900;
                      Icms(n) = vazio;
                    }),
           IcmsEsperado("ICMSSN900", "900", "", "<orig>0</orig>")},
          {"empty CSOSN",
           ComCSOSN(csosnVazio),
           "<ICMS><ICMSSN><orig>1</orig><CSOSN/></ICMSSN></ICMS>",
           {Alerta("N12a", "CSOSN", "Código de Situação da Operação – Simples Nacional", kNenhum)}},
      });
}

// Field IDs show only in alert lines: values too long for their fields name them.
TEST(NFeWriterTaxes, IcmsGroupsGiveTheirOwnFieldIDs) {
  using enum TpcnCSTIcms;
  // Fifteen digits before the decimal point, too long for the amount fields. A value is too long
  // without being invalid in any other way, so each alert names exactly the field and its ID.
  const Currency grande = M(1e14);
  // The alert shows the number without decimals, while the document has it as 100000000000000.00.
  const std::string texto = "100000000000000";
  // Captures by reference, which is fine because it is called only while the table below is being
  // built, within the lifetime of texto.
  const auto longo = [&](std::string_view id, std::string_view tag, std::string_view descricao) {
    return Alerta(id, tag, descricao, std::string(kMaior) + " [" + texto + "]");
  };
  const std::string fcp = "Fundo de Combate à Pobreza (FCP)";
  // A value that is too long is still written in full, so each case expects both the complete
  // group and the alert. The same field can have different IDs by group: the exemption is N13a in
  // ICMS40, and the retained poverty fund amount is N27c in the repasse group.
  Verificar(
      "ICMS", "N",
      {
          {"FCP of 70",
           ComCST(cst70,
                  [&](TNFe& n) {
                    // Base and amount are raised together, and two alerts are expected in the
                    // order of the fields in the group. The rate between them keeps its value and
                    // stays silent.
                    Icms(n).vBCFCP = grande;
                    Icms(n).vFCP = grande;
                  }),
           IcmsEsperado("ICMS70", "70",
                        kOpReducao + "<vBCFCP>100000000000000.00</vBCFCP><pFCP>2.0000</pFCP>" +
                            "<vFCP>100000000000000.00</vFCP>" + kST + kFCPST + kDeson + kDesonST),
           {longo("N23a", "vBCFCP", "Valor da Base de Cálculo do FCP"),
            longo("N23d", "vFCP", "Valor do ICMS relativo ao " + fcp)}},
          {"exemption of 40",
           ComCST(cst40, [&](TNFe& n) { Icms(n).vICMSDeson = grande; }),
           IcmsEsperado("ICMS40", "40",
                        "<vICMSDeson>100000000000000.00</vICMSDeson><motDesICMS>7</motDesICMS>"
                        "<indDeduzDeson>1</indDeduzDeson>"),
           {longo("N13a", "vICMSDeson", "Valor do ICMS Desoneração")}},
          {"retained FCP of 60",
           ComCST(cst60, [&](TNFe& n) { Icms(n).vBCFCPSTRet = grande; }),
           IcmsEsperado("ICMS60", "60",
                        kSTRet + "<vBCFCPSTRet>100000000000000.00</vBCFCPSTRet>" +
                            "<pFCPSTRet>1.5000</pFCPSTRet><vFCPSTRet>0.92</vFCPSTRet>" + kEfetivo),
           {longo("N23a", "vBCFCPSTRet",
                  "Valor da Base de Cálculo do FCP por Substituição Tributária")}},
          {"retained FCP of the repasse",
           ComCST(cstRep41,
                  [&](TNFe& n) {
                    // One field from the retained values and one from the retained poverty fund,
                    // to cover the IDs of both parts in a single case.
                    Icms(n).vBCSTRet = grande;
                    Icms(n).vFCPSTRet = grande;
                  }),
           IcmsEsperado("ICMSST", "41",
                        "<vBCSTRet>100000000000000.00</vBCSTRet><pST>19.0000</pST>"
                        "<vICMSSubstituto>3.00</vICMSSubstituto><vICMSSTRet>8.00</vICMSSTRet>"
                        "<vBCFCPSTRet>61.00</vBCFCPSTRet><pFCPSTRet>1.5000</pFCPSTRet>"
                        "<vFCPSTRet>100000000000000.00</vFCPSTRet>" +
                            kDestino + kEfetivo),
           {longo("N26", "vBCSTRet", "BC do ICMS ST retido"),
            longo("N27c", "vFCPSTRet", "Valor do ICMS relativo ao " + fcp)}},
          {"ST rate of CSOSN 500",
           ComCSOSN(TpcnCSOSNIcms::csosn500, [](TNFe& n) { Icms(n).pST = M(1000000); }),
           IcmsEsperado("ICMSSN500", "500",
                        "<vBCSTRet>60.00</vBCSTRet><pST>1000000.0000</pST>"
                        "<vICMSSubstituto>3.00</vICMSSubstituto><vICMSSTRet>8.00</vICMSSTRet>" +
                            kFCPSTRet + kEfetivo),
           {Alerta("N26.1", "pST", "Alíquota suportada pelo Consumidor Final",
                   std::string(kMaior) + " [1000000]")}},
      });
}

// ---- IPI and II ----

TEST(NFeWriterTaxes, IpiGroups) {
  using enum TpcnCstIpi;
  // Builds the preparation of a case from a CST and a function filling the values. Both are copied
  // into the returned lambda, which runs later inside Verificar.
  const auto ipi = [](TpcnCstIpi cst, std::function<void(TIPI&)> valores) {
    return [cst, valores](TNFe& nfe) {
      TIPI& i = Item(nfe).Imposto.IPI;
      i.CST = cst;
      valores(i);
    };
  };
  // Ten per cent of 100. The unit form below gives 15 instead, from 10 units at 1.50, so the
  // amount alone tells which form was filled last.
  const auto percentual = [](TIPI& i) {
    i.vBC = M(100);
    i.pIPI = M(10);
    i.vIPI = M(10);
  };
  const auto unidade = [](TIPI& i) {
    i.qUnid = M(10);
    i.vUnid = M(1.5);
    i.vIPI = M(15);
  };
  // Whether the group appears depends on its contents, not on the CST alone: 00 without values
  // gives nothing, but a framing code is enough to write it with zeros. An untaxed CST such as 53
  // drops the amounts that are set, and model 65 drops the group entirely.
  Verificar(
      "IPI", "O",
      {
          {"50, percentage form, framing code defaulted",
           ipi(ipi50,
               [&](TIPI& i) {
                 percentual(i);
                 // Set here to show that layout 4.00 leaves the class out; the 3.10 case with the
                 // same value has it. The framing code is not set and comes out as 999.
                 i.clEnq = "ABC";
                 i.CNPJProd = "11222333000181";
                 i.cSelo = "SELO1";
                 i.qSelo = 3;
               }),
           "<IPI><CNPJProd>11222333000181</CNPJProd><cSelo>SELO1</cSelo><qSelo>3</qSelo>"
           "<cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.0000</pIPI>"
           "<vIPI>10.00</vIPI></IPITrib></IPI>"},
          {"50 at 3.10 with its class",
           ipi(ipi50,
               [&](TIPI& i) {
                 percentual(i);
                 i.clEnq = "ABC";
                 i.cEnq = "101";
               }),
           "<IPI><clEnq>ABC</clEnq><cEnq>101</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC>"
           "<pIPI>10.0000</pIPI><vIPI>10.00</vIPI></IPITrib></IPI>",
           {},
           [](TNFeW& w) { w.NFe.infNFe.Versao = 3.10; }},
          {"99, unit form",
           ipi(ipi99,
               [&](TIPI& i) {
                 // Only the unit fields are filled, so the base and rate are absent from the text
                 // and no conflict alert is raised.
                 unidade(i);
                 i.cEnq = "101";
               }),
           "<IPI><cEnq>101</cEnq><IPITrib><CST>99</CST><qUnid>10.0000</qUnid><vUnid>1.5000</vUnid>"
           "<vIPI>15.00</vIPI></IPITrib></IPI>"},
          {"49 with both forms",
           ipi(ipi49,
               [&](TIPI& i) {
                 // The order matters: unidade overwrites the amount of 10 with 15, which is the
                 // one expected. With both forms filled the unit form is written and the
                 // percentage form is reported by an alert.
                 percentual(i);
                 unidade(i);
               }),
           "<IPI><cEnq>999</cEnq><IPITrib><CST>49</CST><qUnid>10.0000</qUnid><vUnid>1.5000</vUnid>"
           "<vIPI>15.00</vIPI></IPITrib></IPI>",
           {Alerta(
               "O07", "IPITrib", "IPI Tributável",
               "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e "
               "<vUnid>")}},
          {"53, not taxed", ipi(ipi53, percentual),
           "<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>"},
          {"00 without values", ipi(ipi00, [](TIPI&) {}), ""},
          {"00 with its framing code only", ipi(ipi00, [](TIPI& i) { i.cEnq = "301"; }),
           "<IPI><cEnq>301</cEnq><IPITrib><CST>00</CST><vBC>0.00</vBC><pIPI>0.0000</pIPI>"
           "<vIPI>0.00</vIPI></IPITrib></IPI>"},
          {"NFC-e",
           ipi(ipi50, [&](TIPI& i) { percentual(i); }),
           "",
           {},
           [](TNFeW& w) { w.NFe.Ide.modelo = 65; }},
          {"framing code too short",
           ipi(ipi50,
               [&](TIPI& i) {
                 percentual(i);
                 // Two characters fall below the minimum. The code is written as given, since the
                 // default of 999 replaces an empty code only.
                 i.cEnq = "12";
               }),
           "<IPI><cEnq>12</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.0000</pIPI>"
           "<vIPI>10.00</vIPI></IPITrib></IPI>",
           {Alerta("O06", "cEnq", "Código de Enquadramento Legal do IPI",
                   "Tamanho menor que o mínimo permitido [12]")}},
      });
}

TEST(NFeWriterTaxes, IpiFramingCodeStaysInTheModel) {
  TNFe nfe = Documento();
  // A CST and nothing else: the framing code is left empty for the writer to fill.
  Item(nfe).Imposto.IPI.CST = TpcnCstIpi::ipi52;
  Escrever(nfe);
  // Writing is not read-only here. The default ends up in the caller's document, so a later write
  // of the same document finds it already there.
  EXPECT_EQ(Item(nfe).Imposto.IPI.cEnq, "999");

  // The counterpart: an item without any IPI data gets no group, and its framing code must remain
  // empty, or the next write would produce one.
  TNFe semGrupo = Documento();
  Escrever(semGrupo);
  EXPECT_EQ(Item(semGrupo).Imposto.IPI.cEnq, "");
}

TEST(NFeWriterTaxes, ImportTaxGroup) {
  // Copies its arguments into the returned function, since they are parameters of a call that has
  // ended when the case runs.
  const auto ii = [](std::string cfop, double vBC, double vII) {
    return [=](TNFe& nfe) {
      Item(nfe).Prod.CFOP = cfop;
      Item(nfe).Imposto.II.vBc = M(vBC);
      Item(nfe).Imposto.II.vII = M(vII);
    };
  };
  // The first and third case differ only in CFOP: 3102 writes the group with zeros and 5102 writes
  // nothing. With 5102 a positive value is needed; minus 1 in vII does not count as one. Fields
  // not set, such as vIOF, are written as zero.
  Verificar(
      "II", "P",
      {
          {"import without values", ii("3102", 0, 0),
           "<II><vBC>0.00</vBC><vDespAdu>0.00</vDespAdu><vII>0.00</vII><vIOF>0.00</vIOF></II>"},
          {"values of another operation", ii("5102", 1000, 100),
           "<II><vBC>1000.00</vBC><vDespAdu>0.00</vDespAdu><vII>100.00</vII><vIOF>0.00</vIOF></"
           "II>"},
          {"no values", ii("5102", 0, 0), ""},
          {"negative value", ii("5102", 0, -1), ""},
      });
}

// ---- PIS and COFINS ----

TEST(NFeWriterTaxes, PisAndCofinsGroups) {
  // Arguments in order: base, percentage rate, quantity, rate per unit, amount. A case fills the
  // percentage pair, the quantity pair or both, and zeros mean not filled.
  const auto pis = [](TpcnCstPis cst, double vBC, double p, double q, double aliq, double v) {
    return [=](TNFe& nfe) {
      TPIS& x = Item(nfe).Imposto.PIS;
      x.CST = cst;
      x.vBC = M(vBC);
      x.pPIS = M(p);
      x.qBCProd = M(q);
      x.vAliqProd = M(aliq);
      x.vPIS = M(v);
    };
  };
  const auto cofins = [](TpcnCstCofins cst, double vBC, double p, double q, double aliq, double v) {
    return [=](TNFe& nfe) {
      TCOFINS& x = Item(nfe).Imposto.COFINS;
      x.CST = cst;
      x.vBC = M(vBC);
      x.pCOFINS = M(p);
      x.qBCProd = M(q);
      x.vAliqProd = M(aliq);
      x.vCOFINS = M(v);
    };
  };
  // Turns the document into model 65 after the case has prepared it, so the same preparation
  // serves both models.
  const auto nfce = [](TNFeW& w) { w.NFe.Ide.modelo = 65; };
  using enum TpcnCstPis;
  using enum TpcnCstCofins;
  const std::string conflitoPIS =
      "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e "
      "<vAliqProd>";
  // When both pairs are filled, the quantity form is written and an alert reports the conflict.
  // For model 65, a CST without values is left out for 01 and 50 but kept for 07 and 99, and with
  // values 01 is written as usual. At 3.00 the rate has two decimals.
  Verificar(
      "PIS", "Q",
      {
          {"PIS 01", pis(pis01, 100, 1.65, 0, 0, 1.65),
           "<PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS>"
           "</PISAliq></PIS>"},
          {"PIS 01 at 3.00",
           pis(pis01, 100, 1.65, 0, 0, 1.65),
           "<PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.65</pPIS><vPIS>1.65</vPIS>"
           "</PISAliq></PIS>",
           {},
           [](TNFeW& w) { w.NFe.infNFe.Versao = 3.00; }},
          {"PIS 03", pis(pis03, 0, 0, 10, 0.5, 5),
           "<PIS><PISQtde><CST>03</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.5000</vAliqProd>"
           "<vPIS>5.00</vPIS></PISQtde></PIS>"},
          {"PIS 07", pis(pis07, 100, 1.65, 0, 0, 1.65), "<PIS><PISNT><CST>07</CST></PISNT></PIS>"},
          {"PIS 49 by quantity, with percentage data too",
           pis(pis49, 100, 1.65, 10, 0.5, 5),
           "<PIS><PISOutr><CST>49</CST><qBCProd>10.0000</qBCProd><vAliqProd>0.5000</vAliqProd>"
           "<vPIS>5.00</vPIS></PISOutr></PIS>",
           {Alerta("Q05", "PISOutr", "Grupo PIS outras operações", conflitoPIS)}},
          {"PIS 99 by percentage", pis(pis99, 100, 1.65, 0, 0, 1.65),
           "<PIS><PISOutr><CST>99</CST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS>"
           "</PISOutr></PIS>"},
          {"NFC-e PIS 01 without values", pis(pis01, 0, 0, 0, 0, 0), "", {}, nfce},
          {"NFC-e PIS 01 with values",
           pis(pis01, 100, 1.65, 0, 0, 1.65),
           "<PIS><PISAliq><CST>01</CST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS>"
           "</PISAliq></PIS>",
           {},
           nfce},
          {"NFC-e PIS 07 without values",
           pis(pis07, 0, 0, 0, 0, 0),
           "<PIS><PISNT><CST>07</CST></PISNT></PIS>",
           {},
           nfce},
          {"NFC-e PIS 99 without values",
           pis(pis99, 0, 0, 0, 0, 0),
           "<PIS><PISOutr><CST>99</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS>"
           "</PISOutr></PIS>",
           {},
           nfce},
          {"NFC-e PIS 50 without values", pis(pis50, 0, 0, 0, 0, 0), "", {}, nfce},
      });
  // The same rules as for PIS. The last case adds that a quantity of minus 10 does not select the
  // quantity form: the percentage form is written and there is no conflict to report.
  Verificar("COFINS", "S",
            {
                {"COFINS 02", cofins(cof02, 100, 7.6, 0, 0, 7.6),
                 "<COFINS><COFINSAliq><CST>02</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS>"
                 "<vCOFINS>7.60</vCOFINS></COFINSAliq></COFINS>"},
                {"COFINS 03", cofins(cof03, 0, 0, 10, 0.76, 7.6),
                 "<COFINS><COFINSQtde><CST>03</CST><qBCProd>10.0000</qBCProd>"
                 "<vAliqProd>0.7600</vAliqProd><vCOFINS>7.60</vCOFINS></COFINSQtde></COFINS>"},
                {"COFINS 06", cofins(cof06, 0, 0, 0, 0, 0),
                 "<COFINS><COFINSNT><CST>06</CST></COFINSNT></COFINS>"},
                {"COFINS 50 by quantity, with percentage data too",
                 cofins(cof50, 100, 7.6, 10, 0.76, 7.6),
                 "<COFINS><COFINSOutr><CST>50</CST><qBCProd>10.0000</qBCProd>"
                 "<vAliqProd>0.7600</vAliqProd><vCOFINS>7.60</vCOFINS></COFINSOutr></COFINS>",
                 {Alerta("S05", "COFINSOutr", "Grupo PIS outras operações",
                         "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG "
                         "<qBCProd> e <vAliqProd>")}},
                {"COFINS 98 with a negative quantity", cofins(cof98, 100, 7.6, -10, 0, 7.6),
                 "<COFINS><COFINSOutr><CST>98</CST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS>"
                 "<vCOFINS>7.60</vCOFINS></COFINSOutr></COFINS>"},
            });
}

TEST(NFeWriterTaxes, PisAndCofinsSubstitutionGroups) {
  // As for PIS, with the indicator that tells whether the amount is part of the total as a further
  // argument.
  const auto pisst = [](double vBC, double p, double q, double aliq, double v, TIndSomaPISST ind) {
    return [=](TNFe& nfe) {
      TPISST& x = Item(nfe).Imposto.PISST;
      x.vBc = M(vBC);
      x.pPis = M(p);
      x.qBCProd = M(q);
      x.vAliqProd = M(aliq);
      x.vPIS = M(v);
      x.indSomaPISST = ind;
    };
  };
  const auto cofinsst = [](double vBC, double p, double q, double aliq, double v,
                           TIndSomaCOFINSST ind) {
    return [=](TNFe& nfe) {
      // Its members are spelled differently from those of TPISST, vBC against vBc for instance, so
      // the two helpers cannot share one body.
      TCOFINSST& x = Item(nfe).Imposto.COFINSST;
      x.vBC = M(vBC);
      x.pCOFINS = M(p);
      x.qBCProd = M(q);
      x.vAliqProd = M(aliq);
      x.vCOFINS = M(v);
      x.indSomaCOFINSST = ind;
    };
  };
  using enum TIndSomaPISST;
  using enum TIndSomaCOFINSST;
  // Left without its closing tag, so a case can add the indicator or close the group at once.
  const std::string aliquota = "<PISST><vBC>100.00</vBC><pPIS>1.6500</pPIS><vPIS>1.65</vPIS>";
  // Unlike PIS, filling both forms writes two groups, percentage first and then quantity, both
  // with the same amount and indicator, plus one alert. The amount alone or negative values write
  // nothing. The indicator is left out when it is none and at layout 3.10.
  Verificar(
      "PISST", "R",
      {
          {"percentage form", pisst(100, 1.65, 0, 0, 1.65, ispPISSTCompoe),
           aliquota + "<indSomaPISST>1</indSomaPISST></PISST>"},
          {"both forms",
           pisst(100, 1.65, 10, 0.5, 1.65, ispPISSTNaoCompoe),
           aliquota + "<indSomaPISST>0</indSomaPISST></PISST><PISST><qBCProd>10.0000</qBCProd>"
                      "<vAliqProd>0.5000</vAliqProd><vPIS>1.65</vPIS><indSomaPISST>0</indSomaPISST>"
                      "</PISST>",
           {Alerta("R01", "PISST", "Grupo PIS outras operações",
                   "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG "
                   "<qBCProd> e <vAliqProd>")}},
          {"indicator none", pisst(100, 1.65, 0, 0, 1.65, ispNenhum), aliquota + "</PISST>"},
          {"indicator before 4.00",
           pisst(100, 1.65, 0, 0, 1.65, ispPISSTCompoe),
           aliquota + "</PISST>",
           {},
           [](TNFeW& w) { w.NFe.infNFe.Versao = 3.10; }},
          {"no values", pisst(0, 0, 0, 0, 0, ispPISSTCompoe), ""},
          {"negative values", pisst(-100, -1, 0, 0, -1, ispPISSTCompoe), ""},
          {"value alone", pisst(0, 0, 0, 0, 1.65, ispPISSTCompoe), ""},
      });
  // The second case repeats the double group without an indicator, since iscNenhum leaves that
  // field out of both.
  Verificar("COFINSST", "T",
            {
                {"COFINSST quantity form", cofinsst(0, 0, 10, 0.76, 7.6, iscCOFINSSTCompoe),
                 "<COFINSST><qBCProd>10.0000</qBCProd><vAliqProd>0.7600</vAliqProd>"
                 "<vCOFINS>7.60</vCOFINS><indSomaCOFINSST>1</indSomaCOFINSST></COFINSST>"},
                {"COFINSST both forms",
                 cofinsst(100, 7.6, 10, 0.76, 7.6, iscNenhum),
                 "<COFINSST><vBC>100.00</vBC><pCOFINS>7.6000</pCOFINS><vCOFINS>7.60</vCOFINS>"
                 "</COFINSST><COFINSST><qBCProd>10.0000</qBCProd><vAliqProd>0.7600</vAliqProd>"
                 "<vCOFINS>7.60</vCOFINS></COFINSST>",
                 {Alerta("T01", "COFINSST", "Grupo de COFINS Substituição Tributária",
                         "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG "
                         "<qBCProd> e <vAliqProd>")}},
            });
}

// ---- ISSQN, interstate sharing, returned goods, observations ----

TEST(NFeWriterTaxes, IssqnGroup) {
  // The further function is optional and runs after the two codes are set. All three are copied,
  // as the returned function is called only when the case runs.
  const auto servico = [](std::string cListServ, int cMunFG,
                          std::function<void(TISSQN&)> mais = {}) {
    return [=](TNFe& nfe) {
      TISSQN& s = Item(nfe).Imposto.ISSQN;
      s.cListServ = cListServ;
      s.cMunFG = cMunFG;
      if (mais) mais(s);
    };
  };
  // A complete and consistent set: 5 per cent of 100 is 5. It is shared by the cases that are
  // about another field.
  const auto valores = [](TISSQN& s) {
    s.vBC = M(100);
    s.vAliq = M(5);
    s.vISSQN = M(5);
  };
  // At 4.00 optional amounts without a value are left out, while base, rate, tax, indISS and
  // indIncentivo are present even when unset. A municipality code of 0 is padded to seven zeros
  // and reported, whereas 9999999 is accepted. Older layouts use two decimals for the rate and
  // lack the two indicators.
  Verificar(
      "ISSQN", "U",
      {
          {"4.00 with every field",
           servico("01.07", 3550308,
                   [&](TISSQN& s) {
                     // The base amounts come from valores and the rest gets its own number where
                     // possible, so swapped fields would change the text.
                     valores(s);
                     s.vDeducao = M(1);
                     s.vOutro = M(2);
                     s.vDescIncond = M(3);
                     s.vDescCond = M(4);
                     s.vISSRet = M(5);
                     s.indISS = TpcnindISS::iiExigivel;
                     s.cServico = "0107";
                     s.cMun = 3550308;
                     s.cPais = 1058;
                     s.nProcesso = "P-1";
                     s.indIncentivo = TpcnindIncentivo::iiNao;
                   }),
           "<ISSQN><vBC>100.00</vBC><vAliq>5.0000</vAliq><vISSQN>5.00</vISSQN>"
           "<cMunFG>3550308</cMunFG><cListServ>01.07</cListServ><vDeducao>1.00</vDeducao>"
           "<vOutro>2.00</vOutro><vDescIncond>3.00</vDescIncond><vDescCond>4.00</vDescCond>"
           "<vISSRet>5.00</vISSRet><indISS>1</indISS><cServico>0107</cServico><cMun>3550308</cMun>"
           "<cPais>1058</cPais><nProcesso>P-1</nProcesso><indIncentivo>2</indIncentivo></ISSQN>"},
          {"service list item only, municipality missing",
           servico("14.01", 0),
           "<ISSQN><vBC>0.00</vBC><vAliq>0.0000</vAliq><vISSQN>0.00</vISSQN>"
           "<cMunFG>0000000</cMunFG><cListServ>14.01</cListServ><indISS>1</indISS>"
           "<indIncentivo>1</indIncentivo></ISSQN>",
           {Alerta("U05", "cMunFG", "Código do Município FG", "Conteúdo inválido")}},
          {"foreign municipality code", servico("14.01", 9999999),
           "<ISSQN><vBC>0.00</vBC><vAliq>0.0000</vAliq><vISSQN>0.00</vISSQN>"
           "<cMunFG>9999999</cMunFG><cListServ>14.01</cListServ><indISS>1</indISS>"
           "<indIncentivo>1</indIncentivo></ISSQN>"},
          {"service list item of four characters",
           servico("1401", 3550308, valores),
           "<ISSQN><vBC>100.00</vBC><vAliq>5.0000</vAliq><vISSQN>5.00</vISSQN>"
           "<cMunFG>3550308</cMunFG><cListServ>1401</cListServ><indISS>1</indISS>"
           "<indIncentivo>1</indIncentivo></ISSQN>",
           {Alerta("U06", "cListServ", "Lista Prestação de Serviços",
                   "Tamanho menor que o mínimo permitido [1401]")}},
          {"2.00 with its situation",
           servico("107", 3550308,
                   [&](TISSQN& s) {
                     valores(s);
                     // Written as N at layout 2.00. The 3.00 case sets a situation too and expects
                     // the field to be absent.
                     s.cSitTrib = TpcnISSQNcSitTrib::ISSQNcSitTribNORMAL;
                   }),
           "<ISSQN><vBC>100.00</vBC><vAliq>5.00</vAliq><vISSQN>5.00</vISSQN>"
           "<cMunFG>3550308</cMunFG><cListServ>107</cListServ><cSitTrib>N</cSitTrib></ISSQN>",
           {},
           [](TNFeW& w) { w.NFe.infNFe.Versao = 2.00; }},
          {"3.00 with its situation",
           servico("107", 3550308,
                   [&](TISSQN& s) {
                     valores(s);
                     s.cSitTrib = TpcnISSQNcSitTrib::ISSQNcSitTribISENTA;
                   }),
           "<ISSQN><vBC>100.00</vBC><vAliq>5.00</vAliq><vISSQN>5.00</vISSQN>"
           "<cMunFG>3550308</cMunFG><cListServ>107</cListServ></ISSQN>",
           {},
           [](TNFeW& w) { w.NFe.infNFe.Versao = 3.00; }},
      });
}

TEST(NFeWriterTaxes, InterstateSharingGroup) {
  // Consistent figures: 18 less 12 per cent of 100 is the 6 for the destination, and 2 per cent is
  // the poverty fund. The share of the origin is not set and still appears as 0.00.
  const auto partilha = [](TNFe& nfe) {
    TICMSUFDest& u = Item(nfe).Imposto.ICMSUFDest;
    u.vBCUFDest = M(100);
    u.vBCFCPUFDest = M(100);
    u.pFCPUFDest = M(2);
    u.pICMSUFDest = M(18);
    u.pICMSInter = M(12);
    u.pICMSInterPart = M(100);
    u.vFCPUFDest = M(2);
    u.vICMSUFDest = M(6);
  };
  // Common ending of both layouts, which differ in the poverty fund base before it: 4.00 has it,
  // 3.10 does not. The interstate rate has two decimals, the other rates four.
  const std::string fim =
      "<pFCPUFDest>2.0000</pFCPUFDest><pICMSUFDest>18.0000</pICMSUFDest>"
      "<pICMSInter>12.00</pICMSInter><pICMSInterPart>100.0000</pICMSInterPart>"
      "<vFCPUFDest>2.00</vFCPUFDest><vICMSUFDest>6.00</vICMSUFDest>"
      "<vICMSUFRemet>0.00</vICMSUFRemet></ICMSUFDest>";
  Verificar(
      "ICMSUFDest", "NA",
      {
          {"4.00", partilha,
           "<ICMSUFDest><vBCUFDest>100.00</vBCUFDest><vBCFCPUFDest>100.00</vBCFCPUFDest>" + fim},
          {"3.10",
           partilha,
           "<ICMSUFDest><vBCUFDest>100.00</vBCUFDest>" + fim,
           {},
           [](TNFeW& w) { w.NFe.infNFe.Versao = 3.10; }},
          {"no share",
           [&](TNFe& nfe) {
             partilha(nfe);
             // Everything else stays filled, so the zero share alone is what removes the group.
             Item(nfe).Imposto.ICMSUFDest.pICMSInterPart = M(0);
           },
           ""},
      });
}

TEST(NFeWriterTaxes, ReturnedGoodsGroup) {
  const auto devolucao = [](double pDevol, double vIPIDevol) {
    return [=](TNFe& nfe) {
      Item(nfe).pDevol = M(pDevol);
      Item(nfe).vIPIDevol = M(vIPIDevol);
    };
  };
  // The share decides whether the group is written: with 100 it appears even when the returned IPI
  // is zero, and with minus 50 it is omitted although the IPI has a value.
  Verificar("impostoDevol", "U",
            {
                {"half returned", devolucao(50, 5),
                 "<impostoDevol><pDevol>50.00</pDevol><IPI><vIPIDevol>5.00</vIPIDevol></IPI>"
                 "</impostoDevol>"},
                {"all returned, no IPI", devolucao(100, 0),
                 "<impostoDevol><pDevol>100.00</pDevol><IPI><vIPIDevol>0.00</vIPIDevol></IPI>"
                 "</impostoDevol>"},
                {"negative share", devolucao(-50, 5), ""},
            });
}

TEST(NFeWriterTaxes, ItemObservationGroup) {
  // Name and text of the two observations, taxpayer first and tax office second. They are captured
  // by copy for the later call.
  const auto obs = [](std::string campoCont, std::string textoCont, std::string campoFisco,
                      std::string textoFisco) {
    return [=](TNFe& nfe) {
      Item(nfe).obsCont.xCampo = campoCont;
      Item(nfe).obsCont.xTexto = textoCont;
      Item(nfe).obsFisco.xCampo = campoFisco;
      Item(nfe).obsFisco.xTexto = textoFisco;
    };
  };
  // Parentheses are needed: with braces this would be a string of two characters instead of 25
  // times the letter c.
  const std::string vinteECinco(25, 'c');
  // The text decides whether an observation is written, so a name without text leaves nothing
  // behind, and with both texts empty the enclosing group disappears too. A name of two spaces is
  // written as given but reported as missing. Quote, less-than sign and ampersand are escaped in
  // the attribute.
  Verificar("obsItem", "VA",
            {
                {"both", obs("Lote", "L123", "Lei", "Art 1"),
                 "<obsItem><obsCont xCampo=\"Lote\"><xTexto>L123</xTexto></obsCont>"
                 "<obsFisco xCampo=\"Lei\"><xTexto>Art 1</xTexto></obsFisco></obsItem>"},
                {"tax office only", obs("Lote", "", "Lei", "Art 1"),
                 "<obsItem><obsFisco xCampo=\"Lei\"><xTexto>Art 1</xTexto></obsFisco></obsItem>"},
                {"no texts", obs("Lote", "", "Lei", ""), ""},
                {"field name of 25 characters",
                 obs(vinteECinco, "L123", "", ""),
                 "<obsItem><obsCont xCampo=\"" + vinteECinco +
                     "\"><xTexto>L123</xTexto></obsCont></obsItem>",
                 {Alerta("VA03", "xCampo", "Identificação do Campo", kMaior)}},
                {"field name missing",
                 obs("", "", "  ", "Art 1"),
                 "<obsItem><obsFisco xCampo=\"  \"><xTexto>Art 1</xTexto></obsFisco></obsItem>",
                 {Alerta("VA06", "xCampo", "Identificação do Campo", kNenhum)}},
                {"special characters", obs("a\"b<&", "L123", "", ""),
                 "<obsItem><obsCont xCampo=\"a&quot;b&lt;&amp;\"><xTexto>L123</xTexto></obsCont>"
                 "</obsItem>"},
            });
}

// Depth-first search for the first element of the name.
xmlNode* Procurar(xmlNode* no, std::string_view nome) {
  // Goes through the siblings and, for each one, into its children before moving on, so the first
  // match is the first in document order. The search covers the start node and its following
  // siblings as well.
  for (; no != nullptr; no = no->next) {
    // The type is tested first, because other node types such as text also have names. The name
    // libxml2 stores here is without a namespace prefix, so the plain element name is enough.
    if (no->type == XML_ELEMENT_NODE && nome == reinterpret_cast<const char*>(no->name)) return no;
    if (xmlNode* achado = Procurar(no->children, nome)) return achado;
  }
  return nullptr;
}

TEST(NFeWriterTaxes, ObservationFieldNameWithMarkupKeepsTheDocumentWellFormed) {
  TNFe nfe = Documento();
  // Compared with the golden text of the previous test, this goes through a real parser: what
  // matters is that the reader gets back the original characters, whichever way they were escaped.
  Item(nfe).obsCont.xCampo = "a\"b<&";
  Item(nfe).obsCont.xTexto = "L123";
  // An apostrophe and a greater-than sign, which may stand unescaped in a double-quoted attribute,
  // cover the characters the first name lacks.
  Item(nfe).obsFisco.xCampo = "x'y>z";
  Item(nfe).obsFisco.xTexto = "Art 1";
  const Saida s = Escrever(nfe);
  const libxml::ParseResult lido = libxml::ParseMemory(s.xml, 0);
  // Ends the test at once when parsing fails, as the root element below cannot be read without a
  // document.
  ASSERT_NE(lido.doc, nullptr) << lido.errors.Message();
  xmlNode* raiz = xmlDocGetRootElement(lido.doc.get());
  // The type of the second pair follows from the first, which is spelled out. The values are the
  // names as set in the document, not their escaped form.
  for (const auto& [grupo, valor] : {std::pair{"obsCont", "a\"b<&"}, {"obsFisco", "x'y>z"}}) {
    xmlNode* no = Procurar(raiz, grupo);
    ASSERT_NE(no, nullptr) << grupo;
    // Returns a newly allocated copy with the entities already resolved, which the caller has to
    // release with xmlFree.
    xmlChar* atributo = xmlGetProp(no, BAD_CAST "xCampo");
    ASSERT_NE(atributo, nullptr) << grupo;
    // EXPECT rather than ASSERT, so a difference does not leave the function before the copy is
    // released. The check for null above may leave, since there is nothing to release then.
    EXPECT_STREQ(reinterpret_cast<const char*>(atributo), valor);
    xmlFree(atributo);
  }
}

}  // namespace
}  // namespace orv
