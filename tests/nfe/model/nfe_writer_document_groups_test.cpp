// The groups after the items: totals, transport, billing, payments, intermediary, additional
// information, export, purchase, sugar cane and the responsible party.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/time/date_time.h"
#include "nfe/model/nfe_writer.h"
#include "tests/nfe/model/nfe_documents.h"

namespace orv {
namespace {

using test::R;

// Holds what one run of the writer leaves behind. Escrever copies the text and the alerts out of
// its local writer, so they stay usable after that writer is gone.
struct Escrita {
  std::string xml;
  std::vector<std::string> alertas;
  bool ok = false;
};

// Alerts as "ID/TAG - message" for short comparisons.
Escrita Escrever(TNFe& nfe, void (*configurar)(TNFeW&) = nullptr) {
  // The document goes in by non-const reference and can come back changed: the hash test at the
  // end of this group reads the new key from nfe.infNFe.ID after this call.
  TNFeW w(nfe);
  // Each expected alert in the case tables is written in this short form, for example "X19/placa -
  // Nenhum valor informado". Changing the pattern breaks all those comparisons and the text built
  // by Limite.
  w.Gerador.Opcoes.FormatoAlerta = "%ID%/%TAG% - %MSG%";
  // The hook runs after the alert format is set and before anything is generated, so a case can
  // set options such as CamposFatObrigatorios or the CSRT fields in time for them to count.
  if (configurar != nullptr) configurar(w);
  Escrita e;
  // Generation fills both the XML and the alert list, so the copies below must follow it. The XML
  // is copied even when the result is false, because many cases check what is written along with
  // an alert.
  e.ok = w.GerarXml();
  e.xml = w.Gerador.ArquivoFormatoXML;
  e.alertas = w.Gerador.ListaDeAlertas;
  return e;
}

// Finds the next opening tag with exactly this name, at or after desde, or npos. A plain search
// for "<transp" would also stop at "<transporta>"; here the character after the name is 'o' in
// that case, so the search moves on.
std::size_t Abertura(const std::string& xml, std::string_view tag, std::size_t desde) {
  const std::string abre = "<" + std::string(tag);
  for (std::size_t at = xml.find(abre, desde); at != std::string::npos;
       at = xml.find(abre, at + 1)) {
    // When the match ends the text, the index equals the size. Reading that position of a const
    // string is defined and gives a null character, which matches none of the three delimiters.
    const char c = xml[at + abre.size()];
    // The delimiters cover an element with attributes, as in "<forDia dia=", one without, as in
    // "<pag>", and a self-closed one, as in "<dCompet/>".
    if (c == ' ' || c == '>' || c == '/') return at;
  }
  return std::string::npos;
}

// From the first element named tag to the end of the last one; empty when there is none.
std::string Trecho(const std::string& xml, std::string_view tag) {
  // Repeated elements come back as one string, so a case can compare two reboque or vol elements
  // at once. Whatever stands between the first and the last is included too, so unexpected content
  // there makes the comparison fail.
  const std::size_t inicio = Abertura(xml, tag, 0);
  if (inicio == std::string::npos) return {};
  const std::string fecha = "</" + std::string(tag) + ">";
  // The closing tag is searched with its final '>', so a longer name that starts the same way
  // cannot match.
  const std::size_t fim = xml.rfind(fecha);
  // With no closing tag after the start, the element is taken as self-closed and only its first
  // tag is returned, up to and including '>'.
  if (fim == std::string::npos || fim < inicio)
    return xml.substr(inicio, xml.find('>', inicio) + 1 - inicio);
  return xml.substr(inicio, fim + fecha.size() - inicio);
}

// Counts opening tags, not closing ones: "</dup>" has a slash after '<' and does not match. Each
// search resumes one character after the last hit, so neighbouring elements are all found.
int Ocorrencias(const std::string& xml, std::string_view tag) {
  int n = 0;
  for (std::size_t at = Abertura(xml, tag, 0); at != std::string::npos;
       at = Abertura(xml, tag, at + 1))
    ++n;
  return n;
}

// The alerts whose ID begins with the prefix.
std::vector<std::string> AlertasDe(const std::vector<std::string>& alertas,
                                   std::string_view prefixo) {
  // The order of the alerts is kept, and the comparison in Verificar depends on it. A short prefix
  // catches longer IDs as well: "Y" also takes in "YA" and "YB", and "Z" takes in "ZA" to "ZC".
  std::vector<std::string> result;
  for (const std::string& a : alertas)
    if (a.starts_with(prefixo)) result.push_back(a);
  return result;
}

// Builds the full text of the alert for too many occurrences in the format set by Escrever.
// Limite("X22", "reboque", 5) gives "X22/reboque - ", the fixed message and "Máximo 5".
std::string Limite(std::string_view id, std::string_view tag, int maximo) {
  return std::string(id) + "/" + std::string(tag) +
         " - Número de ocorrências maior que o máximo permitido - Máximo " + std::to_string(maximo);
}

// One case: a change to the base document (and to the writer), the element written and the
// alerts raised under the element's ID prefix.
struct Caso {
  // Shown through SCOPED_TRACE when a check fails, so it should tell the case apart from the
  // others in its table.
  const char* nome;
  // A plain function pointer, so the lambdas in the tables must not capture anything. Values they
  // need have to be constants or be built inside the lambda.
  void (*alterar)(TNFe&);
  // The element name without brackets, as Trecho expects it.
  const char* elemento;
  // The exact text of the element, without tolerance for order or spacing. An empty string means
  // that the element must be absent, since that is what Trecho returns when it finds none.
  const char* esperado;
  // The complete list of alerts under the prefix, in the order they are raised. An empty list is a
  // check too: it demands that the group raises none.
  std::vector<std::string> alertas;
  // Limits the alert check to one group, so alerts from other parts of the document do not disturb
  // the case.
  const char* prefixo;
  // Left null, the writer runs with its initial options, apart from the alert format.
  void (*configurar)(TNFeW&) = nullptr;
};

// Runs every case of a table through the same steps. The result of GerarXml is not compared here;
// the limit and alert tests at the end check it.
void Verificar(const std::vector<Caso>& casos) {
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts from a new base document, so changes made by one case cannot reach the next
    // and the order of the table does not matter.
    TNFe nfe = test::NFeBase();
    c.alterar(nfe);
    const Escrita e = Escrever(nfe, c.configurar);
    // EXPECT rather than ASSERT lets the alerts be compared, and the later cases run, even when
    // the XML differs.
    EXPECT_EQ(Trecho(e.xml, c.elemento), c.esperado);
    EXPECT_EQ(AlertasDe(e.alertas, c.prefixo), c.alertas);
  }
}

// Optional totals appear only when they have a value, while the mandatory ones are written as
// 0.00. The version cases show which fields depend on the layout.
TEST(NFeWriterTotals, CopiedAsStoredWithVersionRules) {
  Verificar({
      {"no values: every mandatory total as 0.00, no approximate taxes",
       [](TNFe& n) { n.Total = TTotal{}; },
       "total",
       "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson>"
       "<vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST>"
       "<vFCPSTRet>0.00</vFCPSTRet><vProd>0.00</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg>"
       "<vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol>"
       "<vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro><vNF>0.00</vNF>"
       "</ICMSTot></total>",
       {},
       "W"},
      {"stored values written as they are, not the items' sums; monophasic when non-zero",
       [](TNFe& n) {
         TICMSTot& t = n.Total.ICMSTot;
         // Clearing the totals first makes each 0.00 and each missing tag in the expected text
         // follow from this case alone, not from what the base document stores.
         t = TICMSTot{};
         t.vBC = R(100);
         t.vICMS = R(18);
         t.vICMSUFDest = R(7.5);
         // Rounding is checked in both directions: 1.999 is written as 2.00 here, and the 1.234
         // below as 1.23.
         t.vFCP = R(1.999);
         // Of the monophasic fields only the three set here appear in the expected text. They
         // stand between vFCPSTRet and vProd.
         t.qBCMono = R(12.5);
         t.vICMSMono = R(1.234);
         t.vICMSMonoRet = R(3);
         t.vProd = R(999.99);
         t.vIPIDevol = R(4);
         t.vNF = R(1017.99);
         // The approximate tax total is written last and only when it has a value; the case above,
         // with cleared totals, has no vTotTrib.
         t.vTotTrib = R(30.1);
       },
       "ICMSTot",
       "<ICMSTot><vBC>100.00</vBC><vICMS>18.00</vICMS><vICMSDeson>0.00</vICMSDeson>"
       "<vICMSUFDest>7.50</vICMSUFDest><vFCP>2.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST>"
       "<vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet><qBCMono>12.50</qBCMono>"
       "<vICMSMono>1.23</vICMSMono><vICMSMonoRet>3.00</vICMSMonoRet><vProd>999.99</vProd>"
       "<vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII>"
       "<vIPI>0.00</vIPI><vIPIDevol>4.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>"
       "<vOutro>0.00</vOutro><vNF>1017.99</vNF><vTotTrib>30.10</vTotTrib></ICMSTot>",
       {},
       "W"},
      {"layout 3.10: no poverty-fund, returned-IPI or monophasic totals",
       [](TNFe& n) {
         n.infNFe.Versao = 3.10;
         n.Total.ICMSTot = TICMSTot{};
         // This value and the qBCMono below are set on purpose and must not reach the XML, which
         // proves that the version removes them and not a zero value. vFCPUFDest, also set, is
         // still written as 2.00.
         n.Total.ICMSTot.vFCP = R(5);
         n.Total.ICMSTot.qBCMono = R(5);
         n.Total.ICMSTot.vFCPUFDest = R(2);
         n.Total.ICMSTot.vNF = R(10);
       },
       "ICMSTot",
       "<ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson>"
       "<vFCPUFDest>2.00</vFCPUFDest><vBCST>0.00</vBCST><vST>0.00</vST><vProd>0.00</vProd>"
       "<vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII>"
       "<vIPI>0.00</vIPI><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro>"
       "<vNF>10.00</vNF></ICMSTot>",
       {},
       "W"},
      {"service totals with deductions only: no ISSQNtot",
       [](TNFe& n) {
         // None of the three values set here opens the group: deductions, withheld ISS and a date
         // are written only once another service total is present.
         n.Total.ISSQNtot.vDeducao = R(10);
         n.Total.ISSQNtot.vISSRet = R(2);
         n.Total.ISSQNtot.dCompet = EncodeDate(2024, 5, 10);
       },
       "ISSQNtot",
       "",
       {},
       "W"},
      {"service value without the service date: empty dCompet and its alert",
       [](TNFe& n) {
         // vServ alone opens the group. From then on dCompet is mandatory, so the missing date
         // gives an empty tag and an alert rather than no tag.
         n.Total.ISSQNtot.vServ = R(100);
         // Choosing the value for no regime explicitly makes the missing cRegTrib in the expected
         // text a result of this line.
         n.Total.ISSQNtot.cRegTrib = TpcnRegTribISSQN::RTISSNenhum;
       },
       "ISSQNtot",
       "<ISSQNtot><vServ>100.00</vServ><dCompet/></ISSQNtot>",
       {"W22a/dCompet - Nenhum valor informado"},
       "W"},
      {"service totals in full with the special regime",
       [](TNFe& n) {
         TISSQNtot& s = n.Total.ISSQNtot;
         s.vServ = R(100);
         s.vBC = R(100);
         s.vISS = R(5);
         s.vPIS = R(0.65);
         s.vCOFINS = R(3);
         // The date is set first here but written after vCOFINS: the output order is the writer's,
         // not the order of assignment.
         s.dCompet = EncodeDate(2024, 5, 10);
         s.vDeducao = R(10);
         s.vOutro = R(1);
         s.vDescIncond = R(2);
         s.vDescCond = R(3);
         s.vISSRet = R(5);
         // This regime is written with the code 6.
         s.cRegTrib = TpcnRegTribISSQN::RTISSMEEPP;
       },
       "ISSQNtot",
       "<ISSQNtot><vServ>100.00</vServ><vBC>100.00</vBC><vISS>5.00</vISS><vPIS>0.65</vPIS>"
       "<vCOFINS>3.00</vCOFINS><dCompet>2024-05-10</dCompet><vDeducao>10.00</vDeducao>"
       "<vOutro>1.00</vOutro><vDescIncond>2.00</vDescIncond><vDescCond>3.00</vDescCond>"
       "<vISSRet>5.00</vISSRet><cRegTrib>6</cRegTrib></ISSQNtot>",
       {},
       "W"},
      {"no special regime: no cRegTrib",
       [](TNFe& n) {
         // vISS opens the group without vServ, so any one of the main totals need not be vServ for
         // the group to appear.
         n.Total.ISSQNtot.vISS = R(5);
         n.Total.ISSQNtot.dCompet = EncodeDate(2024, 5, 10);
         n.Total.ISSQNtot.cRegTrib = TpcnRegTribISSQN::RTISSNenhum;
       },
       "ISSQNtot",
       "<ISSQNtot><vISS>5.00</vISS><dCompet>2024-05-10</dCompet></ISSQNtot>",
       {},
       "W"},
      {"before 3.10 the service group has no date, deductions or regime",
       [](TNFe& n) {
         // The date is left unset here and no W22a alert is expected, in contrast to the case
         // above with the same vServ: before 3.10 the field does not exist and so is not demanded.
         n.infNFe.Versao = 3.00;
         n.Total.ISSQNtot.vServ = R(100);
         n.Total.ISSQNtot.vDeducao = R(10);
         n.Total.ISSQNtot.cRegTrib = TpcnRegTribISSQN::RTISSMEI;
       },
       "ISSQNtot",
       "<ISSQNtot><vServ>100.00</vServ></ISSQNtot>",
       {},
       "W"},
      {"withholdings: only those above zero",
       [](TNFe& n) {
         // Two of the fields are enough to show that each is judged alone. The next case adds that
         // a negative value, -3, neither is written nor opens the group.
         n.Total.retTrib.vRetPIS = R(6.5);
         n.Total.retTrib.vIRRF = R(15);
       },
       "retTrib",
       "<retTrib><vRetPIS>6.50</vRetPIS><vIRRF>15.00</vIRRF></retTrib>",
       {},
       "W"},
      {"no withholdings: no retTrib",
       [](TNFe& n) { n.Total.retTrib.vRetCSLL = R(-3); },
       "retTrib",
       "",
       {},
       "W"},
  });
}

// Only modFrete is written without condition. The other groups need real data, and once a group is
// open its mandatory fields appear even when empty, each with an alert.
TEST(NFeWriterTransport, GroupsWrittenOnlyWithData) {
  Verificar({
      {"freight mode only",
       [](TNFe&) {},
       "transp",
       "<transp><modFrete>9</modFrete></transp>",
       {},
       "X"},
      {"a carrier of blanks is no carrier",
       [](TNFe& n) {
         // Written as 0, so the mode has to appear although its code is zero.
         n.Transp.modFrete = TpcnModalidadeFrete::mfContaEmitente;
         // Blanks in the name, state and plate count as no value, so neither transporta nor
         // veicTransp is opened and no missing-field alert is raised.
         n.Transp.Transporta.xNome = "   ";
         n.Transp.Transporta.UF = " ";
         n.Transp.veicTransp.placa = "  ";
       },
       "transp",
       "<transp><modFrete>0</modFrete></transp>",
       {},
       "X"},
      {"carrier with a name only: no CNPJ or CPF",
       [](TNFe& n) { n.Transp.Transporta.xNome = "TRANSPORTES LTDA"; },
       "transporta",
       "<transporta><xNome>TRANSPORTES LTDA</xNome></transporta>",
       {},
       "X"},
      {"carrier in full: CNPJ by its digits, exempt registration as it is",
       [](TNFe& n) {
         n.Transp.modFrete = TpcnModalidadeFrete::mfContaTerceiros;
         TTransporta& t = n.Transp.Transporta;
         // Fourteen digits remain once the punctuation is gone, so the tag is CNPJ. The person's
         // number in the next case leaves eleven and is written as CPF.
         t.CNPJCPF = "33.000.167/0001-01";
         t.xNome = "TRANSPORTES RAPIDOS LTDA";
         t.IE = "ISENTO";
         t.xEnder = "RODOVIA ANHANGUERA KM 20";
         t.xMun = "JUNDIAI";
         t.UF = "SP";
       },
       "transp",
       "<transp><modFrete>2</modFrete><transporta><CNPJ>33000167000101</CNPJ>"
       "<xNome>TRANSPORTES RAPIDOS LTDA</xNome><IE>ISENTO</IE>"
       "<xEnder>RODOVIA ANHANGUERA KM 20</xEnder><xMun>JUNDIAI</xMun><UF>SP</UF>"
       "</transporta></transp>",
       {},
       "X"},
      {"carrier who is a person: CPF; registration by its digits; unknown state",
       [](TNFe& n) {
         TTransporta& t = n.Transp.Transporta;
         t.CNPJCPF = "111.444.777-35";
         t.IE = "110.042.490.114";
         // An unknown state is still written as given. The alert reports it, but the value is
         // neither dropped nor replaced.
         t.UF = "XX";
       },
       "transporta",
       "<transporta><CPF>11144477735</CPF><IE>110042490114</IE><UF>XX</UF></transporta>",
       {"X10/UF - Conteúdo inválido"},
       "X"},
      {"withheld ICMS with only the municipality: zeros, an empty CFOP and its alerts",
       [](TNFe& n) { n.Transp.retTransp.cMunFG = 3550308; },
       "retTransp",
       "<retTransp><vServ>0.00</vServ><vBCRet>0.00</vBCRet><pICMSRet>0.00</pICMSRet>"
       "<vICMSRet>0.00</vICMSRet><CFOP/><cMunFG>3550308</cMunFG></retTransp>",
       {"X16/CFOP - Conteúdo inválido", "X16/CFOP - Nenhum valor informado"},
       "X"},
      {"withheld ICMS in full; CFOP by its digits; municipality with a wrong check digit",
       [](TNFe& n) {
         TretTransp& r = n.Transp.retTransp;
         r.vServ = R(450);
         r.vBCRet = R(450);
         r.pICMSRet = R(12.5);
         r.vICMSRet = R(56.25);
         // The punctuation is removed before the check, so "5.353" is written as 5353 and raises
         // no alert. The empty CFOP in the case above raises two.
         r.CFOP = "5.353";
         // Differs from the valid 3550308 above in the last digit only, so the alert can come only
         // from the check digit.
         r.cMunFG = 3550309;
       },
       "retTransp",
       "<retTransp><vServ>450.00</vServ><vBCRet>450.00</vBCRet><pICMSRet>12.50</pICMSRet>"
       "<vICMSRet>56.25</vICMSRet><CFOP>5353</CFOP><cMunFG>3550309</cMunFG></retTransp>",
       {"X17/cMunFG - Conteúdo inválido"},
       "X"},
      {"vehicle with an unknown state",
       [](TNFe& n) {
         n.Transp.veicTransp.placa = "ABC1D23";
         // The same check as for the carrier, reported under this group's own ID, X20 instead of
         // X10.
         n.Transp.veicTransp.UF = "ZZ";
         n.Transp.veicTransp.RNTC = "012345678";
       },
       "veicTransp",
       "<veicTransp><placa>ABC1D23</placa><UF>ZZ</UF><RNTC>012345678</RNTC></veicTransp>",
       {"X20/UF - Conteúdo inválido"},
       "X"},
      {"vehicle with a registration only: empty plate and its alert",
       [](TNFe& n) { n.Transp.veicTransp.RNTC = "012345678"; },
       "veicTransp",
       "<veicTransp><placa/><RNTC>012345678</RNTC></veicTransp>",
       {"X19/placa - Nenhum valor informado"},
       "X"},
      {"trailers with their own IDs",
       [](TNFe& n) {
         // The reference is used only before the next Add(), here and in the other cases with
         // several items, so nothing relies on it staying valid while the collection grows.
         TReboqueCollectionItem& r = n.Transp.Reboque.Add();
         r.placa = "DEF4G56";
         // Three letters break two rules, so two alerts come in order: first the length, with the
         // value in brackets, then the content. The whole text is still written.
         r.UF = "RJX";
         // A trailer without a state gets no UF tag and no alert, so the state is optional while
         // the plate identifies the item.
         n.Transp.Reboque.Add().placa = "GHI7J89";
       },
       "reboque",
       "<reboque><placa>DEF4G56</placa><UF>RJX</UF></reboque>"
       "<reboque><placa>GHI7J89</placa></reboque>",
       {"X24/UF - Tamanho maior que o máximo permitido [RJX]", "X24/UF - Conteúdo inválido"},
       "X"},
      {"wagon and ferry",
       [](TNFe& n) {
         // These two stand directly under transp and need neither a carrier nor a vehicle.
         n.Transp.vagao = "VAG-0042";
         n.Transp.balsa = "BALSA RIO NEGRO";
       },
       "transp",
       "<transp><modFrete>9</modFrete><vagao>VAG-0042</vagao><balsa>BALSA RIO NEGRO</balsa>"
       "</transp>",
       {},
       "X"},
      {"volumes: a count of 0 is written, weights with three decimals, seals in order",
       [](TNFe& n) {
         TVolCollectionItem& v = n.Transp.Vol.Add();
         // A count of zero is a value here and is written as 0, unlike the gross weight of the
         // same volume, which is left out when it is unset.
         v.qVol = 0;
         // Weights are padded to three decimals, so 12.5 becomes 12.500.
         v.pesoL = R(12.5);
         TVolCollectionItem& w = n.Transp.Vol.Add();
         w.qVol = 3;
         w.esp = "CAIXA";
         w.marca = "ORVALHO";
         w.nVol = "1-3";
         w.pesoB = R(40.125);
         // Each seal gets its own lacres element, not one shared by all seals of the volume.
         w.Lacres.Add().nLacre = "L1";
         w.Lacres.Add().nLacre = "L2";
       },
       "vol",
       "<vol><qVol>0</qVol><pesoL>12.500</pesoL></vol><vol><qVol>3</qVol><esp>CAIXA</esp>"
       "<marca>ORVALHO</marca><nVol>1-3</nVol><pesoB>40.125</pesoB>"
       "<lacres><nLacre>L1</nLacre></lacres><lacres><nLacre>L2</nLacre></lacres></vol>",
       {},
       "X"},
  });
}

// Covers the two parts of cobr, which open it independently: fat and the dup items. Whether empty
// fields are written depends on the layout version and, for fat, also on an option of the writer.
TEST(NFeWriterBilling, InvoiceAndInstalments) {
  Verificar({
      {"nothing to bill: no cobr", [](TNFe& n) { n.Cobr.Fat.nFat = "  "; }, "cobr", "", {}, "Y"},
      {"invoice with the net value only: its fields are mandatory at 4.00",
       [](TNFe& n) { n.Cobr.Fat.vLiq = R(100); },
       "cobr",
       "<cobr><fat><nFat/><vOrig>0.00</vOrig><vDesc>0.00</vDesc><vLiq>100.00</vLiq></fat>"
       "</cobr>",
       {"Y03/nFat - Nenhum valor informado"},
       "Y"},
      {"the same with the option off: optional fields",
       [](TNFe& n) { n.Cobr.Fat.vLiq = R(100); },
       "cobr",
       "<cobr><fat><vLiq>100.00</vLiq></fat></cobr>",
       {},
       "Y",
       [](TNFeW& w) { w.Opcoes.CamposFatObrigatorios = false; }},
      {"before 4.00 the invoice fields are optional whatever the option",
       [](TNFe& n) {
         // The option is left as it is here, and still vOrig, vDesc and vLiq are not written as
         // zeros: the version decides before the option.
         n.infNFe.Versao = 3.10;
         n.Cobr.Fat.nFat = "F-1";
       },
       "cobr",
       "<cobr><fat><nFat>F-1</nFat></fat></cobr>",
       {},
       "Y"},
      {"instalments without an invoice; one without number",
       [](TNFe& n) {
         TDupCollectionItem& a = n.Cobr.Dup.Add();
         a.nDup = "001";
         a.dVenc = EncodeDate(2024, 6, 10);
         a.vDup = R(50);
         // No number is set for this one. At the base document's layout nDup is mandatory, so an
         // empty tag is written and Y08 is raised, while the instalment itself is kept.
         TDupCollectionItem& b = n.Cobr.Dup.Add();
         b.dVenc = EncodeDate(2024, 7, 10);
         b.vDup = R(50.5);
       },
       "cobr",
       "<cobr><dup><nDup>001</nDup><dVenc>2024-06-10</dVenc><vDup>50.00</vDup></dup>"
       "<dup><nDup/><dVenc>2024-07-10</dVenc><vDup>50.50</vDup></dup></cobr>",
       {"Y08/nDup - Nenhum valor informado"},
       "Y"},
      {"before 4.00 number and due date of an instalment are optional",
       [](TNFe& n) {
         n.infNFe.Versao = 3.10;
         // The same gap as in the case above, now also without a due date, gives neither empty
         // tags nor alerts at 3.10.
         n.Cobr.Dup.Add().vDup = R(10);
       },
       "cobr",
       "<cobr><dup><vDup>10.00</vDup></dup></cobr>",
       {},
       "Y"},
  });
}

// From 4.00 on there is one pag group with a detPag for each payment and the change at its end. At
// 3.10 the groups repeat instead, and only for the NFC-e model.
TEST(NFeWriterPayment, DetailGroupsFrom400) {
  Verificar({
      {"no payments at 4.00: an empty pag group",
       [](TNFe& n) { n.pag.Clear(); },
       "pag",
       "<pag></pag>",
       {},
       "YA"},
      {"no payments but change",
       [](TNFe& n) {
         // Payments are removed first and the change is set afterwards, so the result does not
         // depend on whether Clear() touches vTroco.
         n.pag.Clear();
         n.pag.vTroco = R(5);
       },
       "pag",
       "<pag><vTroco>5.00</vTroco></pag>",
       {},
       "YA"},
      {"card through an integrated terminal; no payment indicator when none is set",
       [](TNFe& n) {
         // Starting from an empty list, the payment added below is the only one, whatever the base
         // document holds.
         n.pag.Clear();
         TpagCollectionItem& p = n.pag.Add();
         p.tPag = TpcnFormaPagamento::fpCartaoCredito;
         p.vPag = R(50);
         // The integration type is what opens the card group. The CNPJ, brand and authorisation
         // below are written because this is set.
         p.tpIntegra = TtpIntegra::tiPagIntegrado;
         p.CNPJ = std::string(test::kCNPJCredenciadora);
         p.tBand = TpcnBandeiraCartao::bcVisa;
         p.cAut = "123456";
       },
       "pag",
       "<pag><detPag><tPag>03</tPag><vPag>50.00</vPag><card><tpIntegra>1</tpIntegra>"
       "<CNPJ>01425787000104</CNPJ><tBand>01</tBand><cAut>123456</cAut></card></detPag></pag>",
       {},
       "YA"},
      {"instalment sale by slip; card fields without an integration type are not written",
       [](TNFe& n) {
         n.pag.Clear();
         TpagCollectionItem& p = n.pag.Add();
         p.indPag = TpcnIndicadorPagamento::ipPrazo;
         p.tPag = TpcnFormaPagamento::fpBoletoBancario;
         p.vPag = R(300);
         // Brand and authorisation are filled in but must not appear, since no integration type is
         // set to open the card group.
         p.tBand = TpcnBandeiraCartao::bcVisa;
         p.cAut = "999";
       },
       "pag",
       "<pag><detPag><indPag>1</indPag><tPag>15</tPag><vPag>300.00</vPag></detPag></pag>",
       {},
       "YA"},
      {"other means with description, date, payer's establishment without state; receiver",
       [](TNFe& n) {
         n.pag.Clear();
         TpagCollectionItem& p = n.pag.Add();
         // Written as 2, between the 0 or 1 of cash and instalment sales and the missing tag of a
         // payment without an indicator.
         p.indPag = TpcnIndicadorPagamento::ipOutras;
         p.tPag = TpcnFormaPagamento::fpOutro;
         p.xPag = "PERMUTA";
         p.vPag = R(20);
         p.dPag = EncodeDate(2024, 5, 9);
         // Naming the payer's establishment makes its state mandatory. UFPag is not set, so it is
         // written empty with the alert YA03d.
         p.CNPJPag = std::string(test::kCNPJCliente);
         p.tpIntegra = TtpIntegra::tiPagNaoIntegrado;
         // The receiver and the terminal belong to the card group, so they are written after
         // tpIntegra and not next to the payer's CNPJ.
         p.CNPJReceb = std::string(test::kCNPJEmitente);
         p.idTermPag = "POS-7";
       },
       "pag",
       "<pag><detPag><indPag>2</indPag><tPag>99</tPag><xPag>PERMUTA</xPag><vPag>20.00</vPag>"
       "<dPag>2024-05-09</dPag><CNPJPag>11444777000161</CNPJPag><UFPag/><card>"
       "<tpIntegra>2</tpIntegra><CNPJReceb>11222333000181</CNPJReceb><idTermPag>POS-7</idTermPag>"
       "</card></detPag></pag>",
       {"YA03d/UFPag - Nenhum valor informado"},
       "YA"},
      {"layout 3.10 NF-e: no payment group",
       [](TNFe& n) { n.infNFe.Versao = 3.10; },
       "pag",
       "",
       {},
       "YA"},
      {"layout 3.10 NFC-e: one pag group per payment, without indicator or change",
       [](TNFe& n) {
         n.infNFe.Versao = 3.10;
         // Model 65 is what makes payments appear at 3.10; the case above has the same version
         // without this line and writes none.
         n.Ide.modelo = 65;
         n.pag.Clear();
         // The change and the indicator of the first payment are set to show that this layout
         // leaves them out. With values absent the case would prove nothing.
         n.pag.vTroco = R(1);
         TpagCollectionItem& a = n.pag.Add();
         a.indPag = TpcnIndicadorPagamento::ipVista;
         a.tPag = TpcnFormaPagamento::fpDinheiro;
         a.vPag = R(10);
         TpagCollectionItem& b = n.pag.Add();
         b.tPag = TpcnFormaPagamento::fpCartaoDebito;
         b.vPag = R(20);
         b.tpIntegra = TtpIntegra::tiPagNaoIntegrado;
       },
       "pag",
       "<pag><tPag>01</tPag><vPag>10.00</vPag></pag><pag><tPag>04</tPag><vPag>20.00</vPag>"
       "<card><tpIntegra>2</tpIntegra></card></pag>",
       {},
       "YA"},
  });
}

// Each group has its own condition for being opened: either field for the intermediary, the state
// or the place for export, and data other than blanks for the purchase.
TEST(NFeWriterClosing, IntermediaryExportPurchaseAndSugarCane) {
  Verificar({
      {"intermediary",
       [](TNFe& n) {
         n.infIntermed.CNPJ = std::string(test::kCNPJIntermediador);
         n.infIntermed.idCadIntTran = "loja-orvalho";
       },
       "infIntermed",
       "<infIntermed><CNPJ>07526557000100</CNPJ><idCadIntTran>loja-orvalho</idCadIntTran>"
       "</infIntermed>",
       {},
       "YB"},
      {"intermediary with the CNPJ only: empty profile and its alert",
       [](TNFe& n) { n.infIntermed.CNPJ = std::string(test::kCNPJIntermediador); },
       "infIntermed",
       "<infIntermed><CNPJ>07526557000100</CNPJ><idCadIntTran/></infIntermed>",
       {"YB03/idCadIntTran - Nenhum valor informado"},
       "YB"},
      {"intermediary of blanks: none",
       [](TNFe& n) { n.infIntermed.CNPJ = "  "; },
       "infIntermed",
       "",
       {},
       "YB"},
      {"intermediary at layout 3.10: never written",
       [](TNFe& n) {
         // Both fields are filled, so only the version can account for the missing group.
         n.infNFe.Versao = 3.10;
         n.infIntermed.CNPJ = std::string(test::kCNPJIntermediador);
         n.infIntermed.idCadIntTran = "loja";
       },
       "infIntermed",
       "",
       {},
       "YB"},
      {"export",
       [](TNFe& n) {
         n.exporta.UFSaidaPais = "SP";
         n.exporta.xLocExporta = "PORTO DE SANTOS";
         // Written when another export field has opened the group, but not able to open it: the
         // next case sets only this one and expects nothing.
         n.exporta.xLocDespacho = "SANTOS";
       },
       "exporta",
       "<exporta><UFSaidaPais>SP</UFSaidaPais><xLocExporta>PORTO DE SANTOS</xLocExporta>"
       "<xLocDespacho>SANTOS</xLocDespacho></exporta>",
       {},
       "ZA"},
      {"export with the dispatch place only: none",
       [](TNFe& n) { n.exporta.xLocDespacho = "SANTOS"; },
       "exporta",
       "",
       {},
       "ZA"},
      {"export from an unknown state; no place",
       [](TNFe& n) { n.exporta.UFSaidaPais = "XX"; },
       "exporta",
       "<exporta><UFSaidaPais>XX</UFSaidaPais><xLocExporta/></exporta>",
       {"ZA02/UFSaidaPais - Conteúdo inválido", "ZA03/xLocExporta - Nenhum valor informado"},
       "ZA"},
      {"export before 3.10: boarding state and place",
       [](TNFe& n) {
         n.infNFe.Versao = 3.00;
         // Before 3.10 the group is built from the two boarding fields. The dispatch place and the
         // exit state set below belong to the later layout and must not appear.
         n.exporta.UFembarq = "PR";
         n.exporta.xLocEmbarq = "PARANAGUA";
         n.exporta.xLocDespacho = "IGNORADO";
         n.exporta.UFSaidaPais = "SP";
       },
       "exporta",
       "<exporta><UFEmbarq>PR</UFEmbarq><xLocEmbarq>PARANAGUA</xLocEmbarq></exporta>",
       {},
       "ZA"},
      {"export before 3.10 without boarding data: none",
       [](TNFe& n) {
         n.infNFe.Versao = 3.00;
         // The later layout's fields are filled and the boarding ones are not, so the group stays
         // closed at this version.
         n.exporta.UFSaidaPais = "SP";
         n.exporta.xLocExporta = "PORTO DE SANTOS";
       },
       "exporta",
       "",
       {},
       "ZA"},
      {"purchase",
       [](TNFe& n) { n.compra.xPed = "PO-2024-0451"; },
       "compra",
       "<compra><xPed>PO-2024-0451</xPed></compra>",
       {},
       "ZB"},
      {"purchase of blanks: none", [](TNFe& n) { n.compra.xNEmp = " "; }, "compra", "", {}, "ZB"},
      {"sugar cane with daily supplies and a deduction",
       [](TNFe& n) {
         Tcana& c = n.cana;
         c.safra = "2023/2024";
         c.ref = "05/2024";
         TForDiaCollectionItem& d1 = c.fordia.Add();
         // The day becomes an attribute of forDia and the quantity a child element with ten
         // decimals.
         d1.dia = 1;
         d1.qtde = R(10.5);
         // A supply with a day and no quantity is still written, with 0.0000000000 rather than an
         // empty tag.
         c.fordia.Add().dia = 2;
         // qTotAnt is left unset on purpose: once the group is open, all three quantity totals are
         // written, this one as zero.
         c.qTotMes = 10.5;
         c.qTotGer = 1234.25;
         TDeducCollectionItem& d = c.deduc.Add();
         d.xDed = "TAXA";
         d.vDed = R(1.5);
         c.vFor = R(100);
         c.vTotDed = R(1.5);
         // The net value matches the two above it, 100 less 1.5, but it is set by hand as stored
         // data.
         c.vLiqFor = R(98.5);
       },
       "cana",
       "<cana><safra>2023/2024</safra><ref>05/2024</ref><forDia dia=\"1\">"
       "<qtde>10.5000000000</qtde></forDia><forDia dia=\"2\"><qtde>0.0000000000</qtde></forDia>"
       "<qTotMes>10.5000000000</qTotMes><qTotAnt>0.0000000000</qTotAnt>"
       "<qTotGer>1234.2500000000</qTotGer><deduc><xDed>TAXA</xDed><vDed>1.50</vDed></deduc>"
       "<vFor>100.00</vFor><vTotDed>1.50</vTotDed><vLiqFor>98.50</vLiqFor></cana>",
       {},
       "ZC"},
      {"sugar cane with a deduction only",
       [](TNFe& n) { n.cana.deduc.Add().xDed = "FUNDO"; },
       "cana",
       "<cana><qTotMes>0.0000000000</qTotMes><qTotAnt>0.0000000000</qTotAnt>"
       "<qTotGer>0.0000000000</qTotGer><deduc><xDed>FUNDO</xDed><vDed>0.00</vDed></deduc>"
       "<vFor>0.00</vFor><vTotDed>0.00</vTotDed><vLiqFor>0.00</vLiqFor></cana>",
       {},
       "ZC"},
  });
}

TEST(NFeWriterClosing, AdditionalInformation) {
  Verificar({
      {"nothing: no infAdic", [](TNFe& n) { n.InfAdic.infCpl = "   "; }, "infAdic", "", {}, "Z"},
      {"one tax-office note alone; its field name trimmed",
       [](TNFe& n) {
         TobsFiscoCollectionItem& o = n.InfAdic.obsFisco.Add();
         // The blanks around the name disappear for this kind of note. The taxpayer note in the
         // next case gets the same input and keeps them, so the two cannot share one expected
         // text.
         o.xCampo = " Lote ";
         o.xTexto = "123";
       },
       "infAdic",
       "<infAdic><obsFisco xCampo=\"Lote\"><xTexto>123</xTexto></obsFisco></infAdic>",
       {},
       "Z"},
      {"taxpayer note keeps the blanks of its field name",
       [](TNFe& n) {
         TobsContCollectionItem& o = n.InfAdic.obsCont.Add();
         o.xCampo = " Lote ";
         o.xTexto = "123";
       },
       "obsCont",
       "<obsCont xCampo=\" Lote \"><xTexto>123</xTexto></obsCont>",
       {},
       "Z"},
      {"field names with XML special characters are escaped",
       [](TNFe& n) {
         TobsContCollectionItem& c = n.InfAdic.obsCont.Add();
         // One name holds all five special characters. In the output the quote becomes &quot; and
         // the apostrophe the numeric form &#39;.
         c.xCampo = "A\"B<C>&D'E";
         c.xTexto = "x";
         TobsFiscoCollectionItem& f = n.InfAdic.obsFisco.Add();
         f.xCampo = "P&D";
         f.xTexto = "y";
       },
       "infAdic",
       "<infAdic><obsCont xCampo=\"A&quot;B&lt;C&gt;&amp;D&#39;E\"><xTexto>x</xTexto></obsCont>"
       "<obsFisco xCampo=\"P&amp;D\"><xTexto>y</xTexto></obsFisco></infAdic>",
       {},
       "Z"},
      {"field names empty or longer than 20 characters (20 is fine)",
       [](TNFe& n) {
         // Without a name the note is still written, with an empty attribute and an alert.
         n.InfAdic.obsCont.Add().xTexto = "a";
         TobsContCollectionItem& c = n.InfAdic.obsCont.Add();
         // Twenty-one letters, one over the limit. The name is written in full, so the limit only
         // raises an alert and does not cut the text.
         c.xCampo = "ABCDEFGHIJKLMNOPQRSTU";
         c.xTexto = "b";
         TobsFiscoCollectionItem& f = n.InfAdic.obsFisco.Add();
         // Trimming comes before the check, so a name of blanks counts as empty.
         f.xCampo = "  ";
         f.xTexto = "c";
         TobsFiscoCollectionItem& g = n.InfAdic.obsFisco.Add();
         // Twenty characters but twenty-one bytes in UTF-8, because of the accented first letter.
         // No alert is expected, which shows that the length is counted in characters.
         g.xCampo = "ÁBCDEFGHIJKLMNOPQRST";
         g.xTexto = "d";
       },
       "infAdic",
       "<infAdic><obsCont xCampo=\"\"><xTexto>a</xTexto></obsCont>"
       "<obsCont xCampo=\"ABCDEFGHIJKLMNOPQRSTU\"><xTexto>b</xTexto></obsCont>"
       "<obsFisco xCampo=\"\"><xTexto>c</xTexto></obsFisco>"
       "<obsFisco xCampo=\"ÁBCDEFGHIJKLMNOPQRST\"><xTexto>d</xTexto></obsFisco></infAdic>",
       {"ZO5/xCampo - Nenhum valor informado", "ZO5/xCampo - Tamanho maior que o máximo permitido",
        "ZO8/xCampo - Nenhum valor informado"},
       "Z"},
      {"texts, a note without text and legal processes with and without act type",
       [](TNFe& n) {
         TInfAdic& a = n.InfAdic;
         a.infAdFisco = "REGIME ESPECIAL 123";
         a.infCpl = "ENTREGA EM 5 DIAS";
         // The opposite gap to a missing name: the text is mandatory, so an empty xTexto is
         // written and Z06 is raised.
         a.obsCont.Add().xCampo = "Vazio";
         // No act type is set for this process, so tpAto is left out without an alert. The second
         // one sets it and gets 15.
         TprocRefCollectionItem& p = a.procRef.Add();
         p.nProc = "0001234-56.2023";
         p.indProc = TpcnIndicadorProcesso::ipJusticaEstadual;
         TprocRefCollectionItem& q = a.procRef.Add();
         q.nProc = "CONV-15";
         q.indProc = TpcnIndicadorProcesso::ipOutros;
         q.tpAto = TtpAto::taConvenioICMS;
       },
       "infAdic",
       "<infAdic><infAdFisco>REGIME ESPECIAL 123</infAdFisco><infCpl>ENTREGA EM 5 DIAS</infCpl>"
       "<obsCont xCampo=\"Vazio\"><xTexto/></obsCont><procRef><nProc>0001234-56.2023</nProc>"
       "<indProc>2</indProc></procRef><procRef><nProc>CONV-15</nProc><indProc>9</indProc>"
       "<tpAto>15</tpAto></procRef></infAdic>",
       {"Z06/xTexto - Nenhum valor informado"},
       "Z"},
  });
}

TEST(NFeWriterClosing, ResponsibleParty) {
  // Captures nothing, so it converts to the function pointer that Caso holds. It is shared by the
  // cases that need both the identifier and the code.
  const auto comCodigo = [](TNFeW& w) {
    // Written with two digits, as 01. On its own the identifier has no effect: one case sets it
    // without the code and expects no idCSRT.
    w.IdCSRT = 1;
    w.CSRT = std::string(test::kCSRTOficial);
  };
  Verificar({
      {"without a security code: no identifier and hash",
       [](TNFe& n) { n = test::NFeRespTec(); },
       "infRespTec",
       "<infRespTec><CNPJ>04252011000110</CNPJ><xContato>SUPORTE ORVALHO SISTEMAS</xContato>"
       "<email>suporte@orvalho.com.br</email><fone>4133334444</fone></infRespTec>",
       {},
       "#"},
      {"the official example: identifier 1 written 01 and the hash of code and key",
       [](TNFe& n) { n = test::NFeRespTec(); },
       "infRespTec",
       "<infRespTec><CNPJ>04252011000110</CNPJ><xContato>SUPORTE ORVALHO SISTEMAS</xContato>"
       "<email>suporte@orvalho.com.br</email><fone>4133334444</fone><idCSRT>01</idCSRT>"
       "<hashCSRT>aWv6LeEM4X6u4+qBI2OYZ8grigw=</hashCSRT></infRespTec>",
       {},
       "#",
       comCodigo},
      {"an identifier without a code writes neither",
       [](TNFe& n) { n = test::NFeRespTec(); },
       "idCSRT",
       "",
       {},
       "#",
       [](TNFeW& w) { w.IdCSRT = 1; }},
      {"invalid CNPJ and missing contact data",
       [](TNFe& n) { n.infRespTec.CNPJ = "04.252.011/0001-11"; },
       "infRespTec",
       "<infRespTec><CNPJ>04252011000111</CNPJ><xContato/><email/><fone/></infRespTec>",
       {"#82/CNPJ - Conteúdo inválido", "#083/xContato - Nenhum valor informado",
        "#084/email - Nenhum valor informado", "#085/fone - Nenhum valor informado"},
       "#"},
      {"layout 3.10: never written",
       [](TNFe& n) {
         n = test::NFeRespTec();
         // The version must be set after the assignment above, which replaces the whole document
         // and would undo it.
         n.infNFe.Versao = 3.10;
       },
       "infRespTec",
       "",
       {},
       "#",
       comCodigo},
  });
}

// The case table compares the hash with a fixed text; this test ties it to the access key, first
// against known constants and then after the key has changed.
TEST(NFeWriterClosing, ResponsiblePartyHashIsOfTheDocumentsKey) {
  TNFe nfe = test::NFeRespTec();
  const Escrita e = Escrever(nfe, [](TNFeW& w) {
    w.IdCSRT = 1;
    w.CSRT = std::string(test::kCSRTOficial);
  });
  // Checks the key itself first, so that a wrong hash below can be told apart from a wrong key.
  EXPECT_EQ(nfe.infNFe.ID, "NFe" + std::string(test::kChaveOficial));
  EXPECT_EQ(Trecho(e.xml, "hashCSRT"),
            "<hashCSRT>" + std::string(test::kHashCSRTOficial) + "</hashCSRT>");

  // Another document number: another key, another hash.
  nfe.Ide.nNF = 605;
  // The same document is written again, with the ID of the first run still in it. The writer has
  // to renew that ID from the changed number for the checks below to pass.
  const Escrita outra = Escrever(nfe, [](TNFeW& w) {
    w.IdCSRT = 1;
    w.CSRT = std::string(test::kCSRTOficial);
  });
  // Removes the three letters "NFe" in front of the key. It has to be read after the second run,
  // because before it the ID still holds the old key.
  const std::string chave = nfe.infNFe.ID.substr(3);
  // Without this check a key that was never renewed would go unnoticed, since the old hash would
  // still agree with the old key in the comparison below.
  EXPECT_NE(chave, test::kChaveOficial);
  EXPECT_EQ(Trecho(outra.xml, "hashCSRT"),
            "<hashCSRT>" + CSRTHash(test::kCSRTOficial, chave) + "</hashCSRT>");
}

// Repeated groups: all written, and the limit alert only beyond the maximum.
TEST(NFeWriterLimits, AllOccurrencesWrittenAndOneAlertBeyondTheMaximum) {
  // The trailing underscore matters: a local type named Limite would hide the function Limite,
  // which the table below calls.
  struct Limite_ {
    const char* nome;
    // Adds the given number of items to the document. Each filler also sets enough fields for the
    // run to succeed at exactly the maximum.
    void (*encher)(TNFe&, int);
    int maximo;
    // The element counted in the XML. It can differ from the name in the alert: payments are
    // counted as detPag but reported as pag.
    const char* elemento;
    // Compared as a whole, so the ID, the tag and the maximum must all match.
    std::string alerta;
  };
  const std::vector<Limite_> limites = {
      {"trailers",
       [](TNFe& n, int q) {
         for (int i = 0; i < q; ++i) n.Transp.Reboque.Add().placa = "ABC1234";
       },
       5, "reboque", Limite("X22", "reboque", 5)},
      {"instalments",
       [](TNFe& n, int q) {
         for (int i = 0; i < q; ++i) {
           TDupCollectionItem& d = n.Cobr.Dup.Add();
           d.nDup = std::to_string(i + 1);
           // Number, due date and value are all filled because an instalment without them raises
           // alerts at this layout, and GerarXml must return true for 120 items.
           d.dVenc = EncodeDate(2024, 6, 1) + i;
           d.vDup = R(1);
         }
       },
       120, "dup", Limite("Y07", "dup", 120)},
      {"payments",
       [](TNFe& n, int q) {
         // Payments already in the base document would be added to the count, so the list is
         // emptied first.
         n.pag.Clear();
         for (int i = 0; i < q; ++i) test::Pagamento(n, TpcnFormaPagamento::fpDinheiro, R(1));
       },
       100, "detPag", Limite("YA01", "pag", 100)},
      {"taxpayer notes",
       [](TNFe& n, int q) {
         for (int i = 0; i < q; ++i) {
           TobsContCollectionItem& o = n.InfAdic.obsCont.Add();
           // Gives each note its own short name, C0, C1 and so on, which keeps the alerts for
           // empty or long names out of the way.
           o.xCampo = "C" + std::to_string(i);
           o.xTexto = "T";
         }
       },
       10, "obsCont", Limite("Z04", "obsCont", 10)},
      {"tax-office notes",
       [](TNFe& n, int q) {
         for (int i = 0; i < q; ++i) {
           TobsFiscoCollectionItem& o = n.InfAdic.obsFisco.Add();
           o.xCampo = "F" + std::to_string(i);
           o.xTexto = "T";
         }
       },
       10, "obsFisco", Limite("Z07", "obsFisco", 10)},
      {"legal processes",
       [](TNFe& n, int q) {
         for (int i = 0; i < q; ++i) n.InfAdic.procRef.Add().nProc = std::to_string(i);
       },
       100, "procRef", Limite("Z10", "procRef", 100)},
      {"daily cane supplies",
       [](TNFe& n, int q) {
         // Days start at 1, so the largest allowed amount covers days 1 to 31.
         for (int i = 0; i < q; ++i) n.cana.fordia.Add().dia = i + 1;
       },
       31, "forDia", Limite("ZC04", "forDia", 31)},
      {"cane deductions",
       [](TNFe& n, int q) {
         for (int i = 0; i < q; ++i) n.cana.deduc.Add().xDed = "D";
       },
       10, "deduc", Limite("ZC10", "deduc", 10)},
  };
  for (const Limite_& l : limites) {
    // Tests both sides of the border, for example 5 and 6 trailers: the first must pass without an
    // alert, the second must raise one.
    for (const int quantidade : {l.maximo, l.maximo + 1}) {
      SCOPED_TRACE(std::string(l.nome) + " " + std::to_string(quantidade));
      // A new document for each quantity, because the fillers append. The base document must hold
      // none of the counted groups, except payments, or the exact counts below would fail.
      TNFe nfe = test::NFeBase();
      l.encher(nfe, quantidade);
      const Escrita e = Escrever(nfe);
      // The items beyond the maximum are written as well: the limit is reported, not enforced by
      // dropping data.
      EXPECT_EQ(Ocorrencias(e.xml, l.elemento), quantidade);
      const int alertas =
          static_cast<int>(std::count(e.alertas.begin(), e.alertas.end(), l.alerta));
      EXPECT_EQ(alertas, quantidade > l.maximo ? 1 : 0);
      // The alert for too many items also turns the result of GerarXml to false, so a caller sees
      // the problem without reading the list.
      EXPECT_EQ(e.ok, quantidade <= l.maximo);
    }
  }
}

// Builds the writer directly, since Escrever would replace the alert format that is under test
// here.
TEST(NFeWriterAlerts, DefaultFormatNamesThePathOfOpenGroups) {
  TNFe nfe = test::NFeBase();
  // The value and the CFOP are valid so that the municipality is the only source of an alert; an
  // empty CFOP would add two more.
  nfe.Transp.retTransp.vServ = R(10);
  nfe.Transp.retTransp.CFOP = "5353";
  nfe.Transp.retTransp.cMunFG = 1234567;
  TNFeW w(nfe);
  EXPECT_FALSE(w.GerarXml());
  // A reference into the writer, not a copy, so it is valid only while w exists.
  const std::vector<std::string>& alertas = w.Gerador.ListaDeAlertas;
  // ASSERT stops the test here when the list is empty, because the next check reads its first
  // element.
  ASSERT_EQ(alertas.size(), 1u);
  // The default format adds the open groups from the outside in, the description of the field and
  // a final full stop. The short format would give only "X17/cMunFG - Conteúdo inválido".
  EXPECT_EQ(alertas[0],
            "TAG:<transp><retTransp> ID:X17/cMunFG(Código do Município FG) - "
            "Conteúdo inválido.");
}

}  // namespace
}  // namespace orv
