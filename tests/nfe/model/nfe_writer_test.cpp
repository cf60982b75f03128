/*
 * Writes small invoices with TNFeW and compares the XML and alerts with text spelled out by hand.
 * Most tests start from DocumentoBase, change a few fields, run the writer under a fixed time
 * zone, then cut one element out of the XML with Fragmentos and pick its alerts by ID letter with
 * AlertasDe. Verificar runs that sequence over a table of cases. The driver tests further down use
 * the writer directly where they need its options, its random source or a second run on the same
 * model. The check digit is computed here independently, so an error in the writer's own
 * calculation cannot hide itself. The writer works on the caller's document and changes it, which
 * is why several tests inspect the model after writing.
 */
#include "nfe/model/nfe_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/libxml_parse.h"
#include "tests/nfe/model/nfe_documents.h"

namespace orv {
namespace {

constexpr std::string_view kCNPJEmitente = "11222333000181";
constexpr std::string_view kCNPJCliente = "11444777000161";
// The last two digits are the usual modulus-11 check digits, so edits must keep them consistent.
// For the first one, the weights 10 down to 2 over 111444777 give 162, the remainder by 11 is 8,
// and 11 - 8 = 3. Its 11 digits, against 14 for the CNPJ values, also make the expected output use
// a CPF element.
constexpr std::string_view kCPF = "11144477735";

// ---- Independent checks ----

// Modulus-11 check digit of 43 digits, weights 2 to 9 from the right.
int DigitoChave(std::string_view digitos43) {
  int soma = 0;
  int peso = 2;
  for (auto it = digitos43.rbegin(); it != digitos43.rend(); ++it) {
    soma += (*it - '0') * peso;
    // The weights run 2 to 9 and start again at 2, a cycle of eight, so with 43 digits the
    // leftmost one is multiplied by 4. The input must hold decimal digits alone, because each
    // character is turned into a number by subtracting '0'.
    peso = peso == 9 ? 2 : peso + 1;
  }
  const int resto = soma % 11;
  // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become 0. For
  // the base document's key the weighted sum is 530, the remainder is 2 and the digit is 9.
  return resto < 2 ? 0 : 11 - resto;
}

// Turns a 43-digit prefix into a full 44-digit key. The length is not checked here, so the caller
// must pass exactly 43 digits.
std::string ComDigito(const std::string& digitos43) {
  return digitos43 + std::to_string(DigitoChave(digitos43));
}

// Every element named tag (with its attributes), in document order, joined.
std::string Fragmentos(const std::string& xml, std::string_view tag) {
  // Collects matches by plain text search, without an XML parser, so the comparison covers the
  // exact bytes written, including how empty elements are spelled. If the tag does not occur the
  // result is the empty string, which is how cases assert that a group is absent.
  std::string result;
  const std::string abre = "<" + std::string(tag);
  const std::string fecha = "</" + std::string(tag) + ">";
  for (std::size_t at = xml.find(abre); at != std::string::npos; at = xml.find(abre, at + 1)) {
    const char next = xml[at + abre.size()];
    // The opening text is only a prefix, so the character after it decides whether the name really
    // ends there. Searching for IE, for example, must not accept a longer name that merely begins
    // with IE. At the end of the string the index yields a null character, which is rejected too.
    if (next != ' ' && next != '>' && next != '/') continue;
    const std::size_t selfClose = xml.find("/>", at);
    const std::size_t gt = xml.find('>', at);
    // The tag closes itself only if the first slash-and-bracket pair ends at the very first
    // closing bracket after the name. Without this check an element with content would be mistaken
    // for an empty one as soon as a self-closed child followed, as with repEmi inside avulsa.
    if (selfClose != std::string::npos && selfClose + 1 == gt) {
      result += xml.substr(at, gt + 1 - at);
      continue;
    }
    const std::size_t end = xml.find(fecha, at);
    if (end == std::string::npos) break;
    result += xml.substr(at, end + fecha.size() - at);
    // Resuming from the closing tag keeps anything inside the copied element from being collected
    // a second time. An element nested in another of the same name would end at the inner closing
    // tag, so the helper suits tags that do not nest in themselves.
    at = end;
  }
  return result;
}

// The alert lines whose field ID begins with one of the letters.
std::vector<std::string> AlertasDe(const std::vector<std::string>& alertas,
                                   std::string_view letras) {
  std::vector<std::string> result;
  for (const std::string& a : alertas) {
    const std::size_t id = a.find(" ID:");
    // The ID starts four characters after the match, since the marker is a space plus "ID:". Only
    // its first letter is compared, so B12 and B20i both belong to letter B. The order of the
    // alerts is kept, and the cases depend on it.
    if (id != std::string::npos && letras.find(a[id + 4]) != std::string_view::npos)
      result.push_back(a);
  }
  return result;
}

// Rebuilds an alert line exactly as expected from the writer. Level "<avulsa>", ID D07, tag UF and
// message "Conteúdo inválido" become "TAG:<avulsa> ID:D07/UF(Sigla da UF) - Conteúdo inválido."
// The final period is added here, so a message that already ends in one yields two.
std::string Alerta(std::string_view nivel, std::string_view id, std::string_view tag,
                   std::string_view descricao, std::string_view msg) {
  return "TAG:" + std::string(nivel) + " ID:" + std::string(id) + "/" + std::string(tag) + "(" +
         std::string(descricao) + ") - " + std::string(msg) + ".";
}

// ---- A valid document ----

constexpr int kCNF = 48151623;

// Builds the starting point that the cases modify. Several values are deliberately not in their
// written form: the phone and state registration carry punctuation, CFOP has a dot, and the postal
// code is a number without its leading zero. The expected text shows them as 1133334444,
// 123456789110, 5102 and 01310100. Changing a value here affects many expected strings below.
TNFe DocumentoBase() {
  TNFe nfe;
  test::PreencherIde(nfe);
  // Fixing the numeric code makes the access key predictable. A zero here would make the writer
  // draw a code, and the expected cNF and cDV could no longer be written down.
  nfe.Ide.cNF = kCNF;

  TEmit& emit = nfe.Emit;
  emit.CNPJCPF = kCNPJEmitente;
  emit.xNome = "ORVALHO COMERCIO LTDA";
  emit.xFant = "ORVALHO";
  emit.EnderEmit.xLgr = "RUA DAS FLORES";
  emit.EnderEmit.nro = "100";
  emit.EnderEmit.xCpl = "SALA 2";
  emit.EnderEmit.xBairro = "CENTRO";
  emit.EnderEmit.cMun = 3550308;
  emit.EnderEmit.xMun = "SAO PAULO";
  emit.EnderEmit.UF = "SP";
  emit.EnderEmit.CEP = 1310100;
  emit.EnderEmit.fone = "(11) 3333-4444";
  emit.IE = "123.456.789.110";
  emit.IM = "12345";
  emit.CNAE = "4711302";
  emit.CRT = TpcnCRT::crtRegimeNormal;

  TDest& dest = nfe.Dest;
  dest.CNPJCPF = kCNPJCliente;
  dest.xNome = "CLIENTE EXEMPLO SA";
  dest.EnderDest.xLgr = "AV PAULISTA";
  dest.EnderDest.nro = "1000";
  dest.EnderDest.xBairro = "BELA VISTA";
  dest.EnderDest.cMun = 3550308;
  dest.EnderDest.xMun = "SAO PAULO";
  dest.EnderDest.UF = "SP";
  dest.EnderDest.CEP = 1311000;
  dest.EnderDest.fone = "11 4004-1234";
  dest.indIEDest = TpcnindIEDest::inContribuinte;
  dest.IE = "110.042.490.114";
  dest.Email = "compras@cliente.com.br";

  // The item's bar codes are left unset on purpose: in layout 4.00 the writer fills them with SEM
  // GTIN, while in 3.10 they come out as empty elements.
  TProd& prod = nfe.Det.Add().Prod;
  prod.nItem = 1;
  prod.cProd = "001";
  prod.xProd = "CANETA AZUL";
  prod.NCM = "96081000";
  prod.CFOP = "5.102";
  prod.uCom = "UN";
  prod.qCom = Currency::FromInt(10);
  prod.vUnCom = 1.5;
  prod.vProd = Currency::FromInt(15);
  prod.uTrib = "UN";
  prod.qTrib = Currency::FromInt(10);
  prod.vUnTrib = 1.5;
  prod.IndTot = TpcnIndicadorTotal::itSomaTotalNFe;
  return nfe;
}

// The 43 digits of the base document's key before its check digit.
std::string ChaveBaseSemDigito(std::string_view cnpj = kCNPJEmitente, int modelo = 55) {
  // The pieces add up to 43 digits: state 35 and year-month 2405 (6), CNPJ (14), model (2), series
  // 001 with number 000001234 (12), emission type 1 (1) and numeric code (8). The code is not
  // padded, so it must have eight digits, and the other pieces must agree with the identification
  // data of the base document.
  return "352405" + std::string(cnpj) + std::to_string(modelo) + "001000001234" + "1" +
         std::to_string(kCNF);
}

// Sets the offset by hand so that the timestamps in the expected text end in -03:00 whatever the
// time zone of the machine running the tests.
TTimeZoneConf FusoFixo() {
  TTimeZoneConf conf;
  conf.SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
  conf.SetTimeZoneStr("-03:00");
  return conf;
}

// Copies of what one run produced. They are plain values, so they outlive the local writer in
// Escrever.
struct Saida {
  bool ok = false;
  std::string xml;
  std::vector<std::string> alertas;
};

// Takes the document by non-const reference because the writer stores results in it, such as the
// key, the check digit and default bar codes, and callers look at them afterwards. The random
// source may be null, which is fine as long as the numeric code is not zero, as in the base
// document.
Saida Escrever(TNFe& nfe, RandomSource* random = nullptr) {
  TNFeW writer(nfe);
  writer.SetTimeZoneConf(FusoFixo());
  if (random != nullptr) writer.SetRandomSource(*random);
  Saida s;
  s.ok = writer.GerarXml();
  s.xml = writer.Gerador.ArquivoFormatoXML;
  s.alertas = writer.Gerador.ListaDeAlertas;
  return s;
}

// ---- Golden fragments ----

struct Caso {
  std::string nome;
  // Change applied to a fresh base document before writing. It may be null, and then the base
  // document is written as it is.
  std::function<void(TNFe&)> ajuste;
  // Element whose occurrences are compared, and the ID letters whose alerts are compared.
  std::string grupo;
  // Every letter listed here is checked, so an unexpected alert in those groups fails the case.
  // Alerts under other letters are ignored, which lets a case disturb one part of the document
  // without listing the side effects elsewhere.
  std::string letras;
  // A function rather than a string, so that text depending on computed keys and check digits is
  // built when the case runs.
  std::function<std::string()> esperado;
  // Exact list in the order the writer raises the alerts. An empty list asserts that there are
  // none for the chosen letters.
  std::vector<std::string> alertas;
};

void Verificar(const std::vector<Caso>& casos) {
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case gets its own document, because both the adjustment and the writer change it and
    // one case would otherwise leak into the next.
    TNFe nfe = DocumentoBase();
    if (c.ajuste) c.ajuste(nfe);
    const Saida s = Escrever(nfe);
    // Non-fatal expectations are used so that a mismatch in the XML still lets the alerts of the
    // same case, and the remaining cases, be reported. The trace added above names the failing
    // case.
    EXPECT_EQ(Fragmentos(s.xml, c.grupo), c.esperado());
    EXPECT_EQ(AlertasDe(s.alertas, c.letras), c.alertas);
  }
}

// Start of the identification group in layout 4.00, ending right before the check digit so that
// IdeMeio can follow it. It is shared with the case that appends contingency data and references,
// which have to come after both parts.
const std::string kIdeInicio =
    "<ide><cUF>35</cUF><cNF>48151623</cNF><natOp>VENDA DE MERCADORIA</natOp><mod>55</mod>"
    "<serie>1</serie><nNF>1234</nNF><dhEmi>2024-05-10T14:30:00-03:00</dhEmi>"
    "<dhSaiEnt>2024-05-10T16:00:00-03:00</dhSaiEnt><tpNF>1</tpNF><idDest>1</idDest>"
    "<cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis>";

std::string IdeMeio() {
  // The check digit comes from DigitoChave and not from a literal, so it stays right if the base
  // key changes. With the present values it is 9.
  return "<cDV>" + std::to_string(DigitoChave(ChaveBaseSemDigito())) +
         "</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><indFinal>1</indFinal><indPres>1</indPres>"
         "<indIntermed>0</indIntermed><procEmi>0</procEmi><verProc>ORV 1.0</verProc>";
}

// A valid key of another document (number 1) and of a transport document (model 57).
const std::string kChaveRef =
    ComDigito("352404" + std::string(kCNPJCliente) + "55001000000001" + "1" + "87654321");
// Differs from kChaveRef in the model digits 57, the number and the numeric code, and so in its
// check digit as well: 5 here against 2 there.
const std::string kChaveCTe =
    ComDigito("352404" + std::string(kCNPJCliente) + "57001000000002" + "1" + "87654322");

// Checks the identification group and the NFref elements inside it. Faulty values are expected in
// the XML as given: the writer reports them through alerts and does not drop or correct them.
TEST(NFeWriter, IdentificationAndReferencedDocuments) {
  const std::string ide = "<ide>";
  Verificar({
      {"every kind of reference, with contingency",
       [](TNFe& n) {
         // The contingency moment and its reason are expected together after verProc and before
         // the references, which is where the expected text places them.
         n.Ide.dhCont = EncodeDateTime(2024, 5, 10, 10, 0, 0);
         n.Ide.xJust = "FALHA DE COMUNICACAO COM A SEFAZ";
         TNFrefCollectionItem& a = n.Ide.NFref.Add();
         a.refNFe = kChaveRef;
         a.refNFeSig = "99999999999999999999999999999999999999999999";  // not with refNFe
         // The same collection item also has refNFe, and both are written inside a single NFref
         // element. Model 1 is padded to 01 in the output, while series 2 and number 55 are not
         // padded.
         a.RefNF = {{}, 35, "2404", std::string(kCNPJCliente), 1, 2, 55};
         TNFrefCollectionItem& b = n.Ide.NFref.Add();
         // An 11-digit document yields a CPF element, and the text ISENTO passes through unchanged
         // where a registration would stand. Series 0 is still written and not treated as missing.
         b.RefNFP = {{}, 35, "2403", std::string(kCPF), "ISENTO", "04", 0, 77};
         n.Ide.NFref.Add().refCTe = kChaveCTe;
         TNFrefCollectionItem& d = n.Ide.NFref.Add();
         // The short values show the padding: nECF 1 becomes 001 with three digits and nCOO 123
         // becomes 000123 with six.
         d.RefECF = {{}, TpcnECFModRef::ECFModRef2D, "1", "123"};
         n.Ide.NFref.Add().refNFeSig = "35240511222333000181650010000000011000000000";
       },
       "ide",
       "AB",
       [] {
         return kIdeInicio + IdeMeio() +
                "<dhCont>2024-05-10T10:00:00-03:00</dhCont>"
                "<xJust>FALHA DE COMUNICACAO COM A SEFAZ</xJust>"
                "<NFref><refNFe>" +
                kChaveRef +
                "</refNFe><refNF><cUF>35</cUF><AAMM>2404</AAMM><CNPJ>11444777000161</CNPJ>"
                "<mod>01</mod><serie>2</serie><nNF>55</nNF></refNF></NFref>"
                "<NFref><refNFP><cUF>35</cUF><AAMM>2403</AAMM><CPF>11144477735</CPF>"
                "<IE>ISENTO</IE><mod>04</mod><serie>0</serie><nNF>77</nNF></refNFP></NFref>"
                "<NFref><refCTe>" +
                kChaveCTe +
                "</refCTe></NFref>"
                "<NFref><refECF><mod>2D</mod><nECF>001</nECF><nCOO>000123</nCOO></refECF>"
                "</NFref>"
                "<NFref><refNFeSig>35240511222333000181650010000000011000000000</refNFeSig>"
                "</NFref></ide>";
       },
       {}},
      {"faulty references and codes",
       [](TNFe& n) {
         n.Ide.cUF = 35;
         // Only the last digit differs from the valid 3550308, enough for the code to be refused.
         // This alert belongs to the identification group itself and is expected ahead of those of
         // the references.
         n.Ide.cMunFG = 3550309;
         TNFrefCollectionItem& a = n.Ide.NFref.Add();
         // Breaks nothing but the check digit. The digits of kChaveRef sum to 658 when weighted,
         // the remainder is 9 and the right digit is 2, so 0 is wrong. The next line covers the
         // possibility that the right digit is 0 after someone edits the key; the expected text
         // repeats the same choice.
         a.refNFe = kChaveRef.substr(0, 43) + "0";
         if (kChaveRef.back() == '0') a.refNFe.back() = '1';
         // Three faults in one reference: state 99, month 13 in 2413, and model 99. Each raises
         // its own alert, in the order the fields are written.
         a.RefNF = {{}, 99, "2413", std::string(kCNPJCliente), 99, 1, 1};
         // A key of three characters raises two alerts for the same field, first for the length
         // and then for the content.
         n.Ide.NFref.Add().refCTe = "123";
       },
       "NFref",
       "AB",
       [] {
         std::string chave = kChaveRef.substr(0, 43) + (kChaveRef.back() == '0' ? "1" : "0");
         return "<NFref><refNFe>" + chave +
                "</refNFe><refNF><cUF>99</cUF><AAMM>2413</AAMM><CNPJ>11444777000161</CNPJ>"
                "<mod>99</mod><serie>1</serie><nNF>1</nNF></refNF></NFref>"
                "<NFref><refCTe>123</refCTe></NFref>";
       },
       {Alerta(ide, "B12", "cMunFG", "Código do Município FG", "Conteúdo inválido"),
        Alerta("<ide><NFref>", "B13", "refNFe", "Chave de acesso das NF-e referenciadas",
               "Conteúdo inválido"),
        Alerta("<ide><NFref><refNF>", "B15", "cUF", "Código IBGE da UF", "Conteúdo inválido"),
        Alerta("<ide><NFref><refNF>", "B16", "AAMM", "Ano e Mês", "Periodo inválido"),
        Alerta("<ide><NFref><refNF>", "B18", "mod", "Modelo do Documento Fiscal",
               "Modelo de documento inválido"),
        Alerta("<ide><NFref>", "B20i", "refCTe", "Chave de acesso do CT-e referenciado",
               "Tamanho menor que o mínimo permitido [123]"),
        Alerta("<ide><NFref>", "B20i", "refCTe", "Chave de acesso do CT-e referenciado",
               "Conteúdo inválido")}},
      {"layout 2.00: dates apart, references before the print format",
       [](TNFe& n) {
         // The older layout changes both fields and order: indPag appears, idDest, indFinal,
         // indPres and indIntermed disappear, and the contingency time loses its offset.
         n.infNFe.Versao = 2.00;
         // In this layout the exit hour comes from its own field, while the exit date still comes
         // from the combined date and time of the base document.
         n.Ide.hSaiEnt = EncodeTime(16, 0, 0);
         n.Ide.dhCont = EncodeDateTime(2024, 5, 10, 10, 0, 0);
         n.Ide.xJust = "FALHA DE COMUNICACAO COM A SEFAZ";
         n.Ide.NFref.Add().refNFe = kChaveRef;
       },
       "ide",
       "AB",
       [] {
         return "<ide><cUF>35</cUF><cNF>48151623</cNF><natOp>VENDA DE MERCADORIA</natOp>"
                "<indPag>0</indPag><mod>55</mod><serie>1</serie><nNF>1234</nNF>"
                "<dEmi>2024-05-10</dEmi><dSaiEnt>2024-05-10</dSaiEnt><hSaiEnt>16:00:00</hSaiEnt>"
                "<tpNF>1</tpNF><cMunFG>3550308</cMunFG><NFref><refNFe>" +
                kChaveRef + "</refNFe></NFref><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>" +
                std::to_string(DigitoChave(ChaveBaseSemDigito())) +
                "</cDV><tpAmb>1</tpAmb><finNFe>1</finNFe><procEmi>0</procEmi>"
                "<verProc>ORV 1.0</verProc><dhCont>2024-05-10T10:00:00</dhCont>"
                "<xJust>FALHA DE COMUNICACAO COM A SEFAZ</xJust></ide>";
       },
       {}},
  });
}

TEST(NFeWriter, IssuerAndTaxOfficeIssue) {
  Verificar({
      {"issuer with its address",
       nullptr,
       "emit",
       "C",
       [] {
         return std::string(
             "<emit><CNPJ>11222333000181</CNPJ><xNome>ORVALHO COMERCIO LTDA</xNome>"
             "<xFant>ORVALHO</xFant><enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>100</nro>"
             "<xCpl>SALA 2</xCpl><xBairro>CENTRO</xBairro><cMun>3550308</cMun>"
             "<xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01310100</CEP><cPais>1058</cPais>"
             "<xPais>BRASIL</xPais><fone>1133334444</fone></enderEmit><IE>123456789110</IE>"
             "<IM>12345</IM><CNAE>4711302</CNAE><CRT>3</CRT></emit>");
       },
       {}},
      {"issuer with a CPF, exempt, without municipal registration, wrong address codes",
       [](TNFe& n) {
         // An 11-digit issuer document switches the element from CNPJ to CPF. The same value would
         // also change the access key, but this case compares nothing outside the emit element.
         n.Emit.CNPJCPF = kCPF;
         n.Emit.IE = "ISENTO";
         // Clearing the municipal registration removes CNAE from the output too, although the
         // document still has 4711302 in it. CNAE is written only along with IM.
         n.Emit.IM.clear();
         n.Emit.CRT = TpcnCRT::crtSimplesNacional;
         n.Emit.EnderEmit.cMun = 3550309;
         n.Emit.EnderEmit.UF = "XX";
         n.Emit.EnderEmit.xCpl.clear();
         // One letter is below the minimum length for the district, so the alert quotes the value
         // in brackets. The text is still written.
         n.Emit.EnderEmit.xBairro = "C";
       },
       "emit",
       "C",
       [] {
         return std::string(
             "<emit><CPF>11144477735</CPF><xNome>ORVALHO COMERCIO LTDA</xNome>"
             "<xFant>ORVALHO</xFant><enderEmit><xLgr>RUA DAS FLORES</xLgr><nro>100</nro>"
             "<xBairro>C</xBairro><cMun>3550309</cMun>"
             "<xMun>SAO PAULO</xMun><UF>XX</UF><CEP>01310100</CEP><cPais>1058</cPais>"
             "<xPais>BRASIL</xPais><fone>1133334444</fone></enderEmit><IE>ISENTO</IE>"
             "<CRT>1</CRT></emit>");
       },
       {Alerta("<emit><enderEmit>", "C09", "xBairro", "Bairro",
               "Tamanho menor que o mínimo permitido [C]"),
        Alerta("<emit><enderEmit>", "C10", "cMun", "Código IBGE do município", "Conteúdo inválido"),
        Alerta("<emit><enderEmit>", "C12", "UF", "Sigla da UF", "Conteúdo inválido")}},
      {"tax-office issue",
       [](TNFe& n) {
         // Values are given in loose form to show the formatting: the phone is reduced to digits
         // and 12.5 becomes 12.50.
         TAvulsa& a = n.Avulsa;
         a.CNPJ = kCNPJCliente;
         a.xOrgao = "SECRETARIA DA FAZENDA";
         a.matr = "123";
         a.xAgente = "FULANO DE TAL";
         a.fone = "(11)9999-8888";
         a.UF = "SP";
         a.nDAR = "987";
         a.dEmi = EncodeDate(2024, 5, 9);
         a.vDAR = Currency::FromDouble(12.5);
         a.repEmi = "POSTO FISCAL";
         a.dPag = EncodeDate(2024, 5, 9);
       },
       "avulsa",
       "D",
       [] {
         return std::string(
             "<avulsa><CNPJ>11444777000161</CNPJ><xOrgao>SECRETARIA DA FAZENDA</xOrgao>"
             "<matr>123</matr><xAgente>FULANO DE TAL</xAgente><fone>1199998888</fone><UF>SP</UF>"
             "<nDAR>987</nDAR><dEmi>2024-05-09</dEmi><vDAR>12.50</vDAR>"
             "<repEmi>POSTO FISCAL</repEmi><dPag>2024-05-09</dPag></avulsa>");
       },
       {}},
      {"tax-office issue with a wrong state, without optional data",
       [](TNFe& n) {
         TAvulsa& a = n.Avulsa;
         // Leaves the phone, the collection document number, its dates and its value unset, and
         // these elements vanish without alerts. The issuing office is mandatory: it is written as
         // an empty element and reported.
         a.CNPJ = kCNPJCliente;
         a.xOrgao = "SEFAZ";
         a.matr = "1";
         a.xAgente = "A";
         a.UF = "ZZ";
       },
       "avulsa",
       "D",
       [] {
         return std::string(
             "<avulsa><CNPJ>11444777000161</CNPJ><xOrgao>SEFAZ</xOrgao><matr>1</matr>"
             "<xAgente>A</xAgente><UF>ZZ</UF><repEmi/></avulsa>");
       },
       {Alerta("<avulsa>", "D07", "UF", "Sigla da UF", "Conteúdo inválido"),
        Alerta("<avulsa>", "D11", "repEmi", "Repartição Fiscal emitente",
               "Nenhum valor informado")}},
  });
}

TEST(NFeWriter, Recipient) {
  Verificar({
      {"company recipient",
       nullptr,
       "dest",
       "E",
       [] {
         return std::string(
             "<dest><CNPJ>11444777000161</CNPJ><xNome>CLIENTE EXEMPLO SA</xNome><enderDest>"
             "<xLgr>AV PAULISTA</xLgr><nro>1000</nro><xBairro>BELA VISTA</xBairro>"
             "<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01311000</CEP>"
             "<cPais>1058</cPais><xPais>BRASIL</xPais><fone>1140041234</fone></enderDest>"
             "<indIEDest>1</indIEDest><IE>110042490114</IE>"
             "<email>compras@cliente.com.br</email></dest>");
       },
       {}},
      {"consumer of an NFC-e in homologation, no street",
       [](TNFe& n) {
         // Model 65 together with the homologation environment replaces the recipient's name with
         // a fixed text, so JOAO must not appear in the output.
         n.Ide.modelo = 65;
         n.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
         n.Dest.CNPJCPF = kCPF;
         n.Dest.xNome = "JOAO";
         // A fresh address has no street, and without a street the whole enderDest element is left
         // out with no alert.
         n.Dest.EnderDest = TEnderDest();
         n.Dest.indIEDest = TpcnindIEDest::inNaoContribuinte;
         n.Dest.IE.clear();
         n.Dest.Email.clear();
       },
       "dest",
       "E",
       [] {
         return std::string(
             "<dest><CPF>11144477735</CPF>"
             "<xNome>NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xNome>"
             "<indIEDest>9</indIEDest></dest>");
       },
       {}},
      {"NFC-e without recipient",
       [](TNFe& n) {
         n.Ide.modelo = 65;
         // For model 65 an empty recipient is acceptable, so neither a dest element nor an alert
         // under letter E is expected.
         n.Dest = TDest();
       },
       "dest",
       "E",
       [] { return std::string(); },
       {}},
      {"foreign recipient: no document, municipality of the exterior",
       [](TNFe& n) {
         n.Dest.CNPJCPF.clear();
         n.Dest.xNome = "IMPORTADORA";
         // A country other than 1058 makes the writer replace the place data: the municipality
         // becomes 9999999, its name EXTERIOR and the state EX. PEQUIM is therefore not expected
         // in the output, while the country's own code and name are kept.
         n.Dest.EnderDest.cPais = 1600;
         n.Dest.EnderDest.xPais = "CHINA";
         // Zero and empty values are set so that the fixed data for abroad cannot come from the
         // document. The zero postal code and the empty phone are simply left out.
         n.Dest.EnderDest.cMun = 0;
         n.Dest.EnderDest.xMun = "PEQUIM";
         n.Dest.EnderDest.UF.clear();
         n.Dest.EnderDest.CEP = 0;
         n.Dest.EnderDest.fone.clear();
         n.Dest.indIEDest = TpcnindIEDest::inNaoContribuinte;
         n.Dest.IE.clear();
         n.Dest.Email.clear();
       },
       "dest",
       "E",
       [] {
         return std::string(
             "<dest><idEstrangeiro/><xNome>IMPORTADORA</xNome><enderDest>"
             "<xLgr>AV PAULISTA</xLgr><nro>1000</nro><xBairro>BELA VISTA</xBairro>"
             "<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>"
             "<cPais>1600</cPais><xPais>CHINA</xPais></enderDest>"
             "<indIEDest>9</indIEDest></dest>");
       },
       {}},
      {"exempt recipient writes no registration; unknown country",
       [](TNFe& n) {
         n.Dest.indIEDest = TpcnindIEDest::inIsento;
         // One above the code of Brazil and not a known country, so it raises the alert. Only
         // indIEDest is compared as XML here, so the address text does not matter.
         n.Dest.EnderDest.cPais = 1059;
         n.Dest.idEstrangeiro = "AB123";
       },
       "indIEDest",
       "E",
       [] { return std::string("<indIEDest>2</indIEDest>"); },
       {Alerta("<dest><enderDest>", "E14", "cPais", "Código do País", "Conteúdo inválido")}},
  });
}

// In layout 3.00 the indicator is not written, yet the writer still forces the value in the model
// to contributor. As a result the registration of a recipient marked as exempt is written: the two
// IE elements are the issuer's and then the recipient's, in document order.
TEST(NFeWriter, LayoutsBefore310SetTheRecipientAsTaxpayer) {
  TNFe nfe = DocumentoBase();
  nfe.infNFe.Versao = 3.00;
  nfe.Dest.indIEDest = TpcnindIEDest::inIsento;
  const Saida s = Escrever(nfe);
  EXPECT_EQ(nfe.Dest.indIEDest, TpcnindIEDest::inContribuinte);
  EXPECT_EQ(Fragmentos(s.xml, "indIEDest"), "");
  EXPECT_EQ(Fragmentos(s.xml, "IE"), "<IE>123456789110</IE><IE>110042490114</IE>");
}

TEST(NFeWriter, PlacesAndDownloaders) {
  // Fills every field of the pickup place. Unlike the delivery case below, its registration is the
  // text ISENTO, which must survive the reduction to digits.
  const auto deposito = [](TNFe& n) {
    TRetirada& r = n.Retirada;
    r.CNPJCPF = kCNPJCliente;
    r.xNome = "DEPOSITO";
    r.xLgr = "RUA A";
    r.nro = "1";
    r.xBairro = "B";
    r.cMun = 3550308;
    r.xMun = "SAO PAULO";
    r.UF = "SP";
    r.CEP = 1000000;
    r.cPais = 1058;
    r.xPais = "BRASIL";
    r.fone = "11 3333-4444";
    r.Email = "dep@orvalho.com.br";
    r.IE = "ISENTO";
  };
  Verificar({
      {"pickup place",
       deposito,
       "retirada",
       "F",
       [] {
         return std::string(
             "<retirada><CNPJ>11444777000161</CNPJ><xNome>DEPOSITO</xNome><xLgr>RUA A</xLgr>"
             "<nro>1</nro><xBairro>B</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun>"
             "<UF>SP</UF><CEP>01000000</CEP><cPais>1058</cPais><xPais>BRASIL</xPais>"
             "<fone>1133334444</fone><email>dep@orvalho.com.br</email><IE>ISENTO</IE>"
             "</retirada>");
       },
       {}},
      {"delivery place as given, with a short CPF and a registration reduced to digits",
       [](TNFe& n) {
         TEntrega& e = n.Entrega;
         // Three digits are too few for a CNPJ, so the value goes out as a CPF. Two alerts follow,
         // one from the check of the CPF and one from the combined document check with ID
         // G02-G02a.
         e.CNPJCPF = "123";
         e.xLgr = "RUA B";
         e.nro = "S/N";
         e.xBairro = "CENTRO";
         e.cMun = 9999999;
         e.xMun = "EXTERIOR";
         e.UF = "EX";
         // The country code is written although no country name is given, and the place data for
         // abroad is kept exactly as supplied.
         e.cPais = 1600;
         e.IE = "12.345";
       },
       "entrega",
       "G",
       [] {
         return std::string(
             "<entrega><CPF>123</CPF><xLgr>RUA B</xLgr><nro>S/N</nro><xBairro>CENTRO</xBairro>"
             "<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF><cPais>1600</cPais>"
             "<IE>12345</IE></entrega>");
       },
       {Alerta("<entrega>", "G02a", "CPF", "CPF", "Conteúdo inválido"),
        Alerta("<entrega>", "G02-G02a", "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido")}},
      {"no street, no place",
       [](TNFe& n) {
         // The street decides whether a place is written. A name alone does not bring out the
         // pickup place, and a street of blanks counts as missing for the delivery place. Letters
         // F and G are both checked, so neither omission may raise an alert.
         n.Retirada.xNome = "SEM RUA";
         n.Entrega.xLgr = "   ";
       },
       "retirada",
       "FG",
       [] { return std::string(); },
       {}},
      {"authorised downloaders",
       [](TNFe& n) {
         n.autXML.Add().CNPJCPF = kCNPJCliente;
         n.autXML.Add().CNPJCPF = kCPF;
       },
       "autXML",
       "G",
       [] {
         return std::string(
             "<autXML><CNPJ>11444777000161</CNPJ></autXML><autXML><CPF>11144477735</CPF>"
             "</autXML>");
       },
       {}},
  });
}

// Tests both sides of each limit: exactly the maximum must pass quietly, and one more must raise
// the alert. For downloaders that means runs with 10 and 11 entries.
TEST(NFeWriter, OccurrenceLimitsOfTheHeader) {
  struct Limite {
    std::string nome;
    std::function<void(TNFe&, int)> encher;
    int limite;
    std::string alerta;
  };
  const std::vector<Limite> casos = {
      {"referenced documents",
       [](TNFe& n, int q) {
         for (int i = 0; i < q; ++i) n.Ide.NFref.Add().refNFe = kChaveRef;
       },
       999,
       Alerta("<ide>", "B12a", "NFref", "Quantidade de Documento Fiscal",
              "Número de ocorrências maior que o máximo permitido - Máximo 999")},
      {"authorised downloaders",
       [](TNFe& n, int q) {
         for (int i = 0; i < q; ++i) n.autXML.Add().CNPJCPF = kCPF;
       },
       10,
       Alerta("", "G50", "autXML", "",
              "Número de ocorrências maior que o máximo permitido - Máximo 10")},
      {"items",
       [](TNFe& n, int q) {
         // Starts at 1 because the base document already has one item, so q items exist in the
         // end. Add is evaluated before Det[0], so the source reference is taken only after the
         // collection has grown.
         for (int i = 1; i < q; ++i) n.Det.Add().Assign(n.Det[0]);
       },
       990,
       Alerta("", "H02", "nItem", "Numero do item",
              "Número de ocorrências maior que o máximo permitido - Máximo 990")},
  };
  for (const Limite& c : casos) {
    SCOPED_TRACE(c.nome);
    for (const int quantidade : {c.limite, c.limite + 1}) {
      TNFe nfe = DocumentoBase();
      c.encher(nfe, quantidade);
      const Saida s = Escrever(nfe);
      // Searches for one exact alert instead of comparing the whole list, because filling a
      // collection with copies may raise other alerts that are not the subject here.
      const bool alertou =
          std::find(s.alertas.begin(), s.alertas.end(), c.alerta) != s.alertas.end();
      EXPECT_EQ(alertou, quantidade > c.limite) << quantidade;
    }
  }
}

// ---- Items ----

const std::string kNivelProd = "<det nItem=\"1\"><prod>";

// Expected product of the base document in layout 4.00. It also documents the decimals: four for
// quantities, ten for unit prices and two for totals, so 1.5 is written as 1.5000000000.
std::string ProdSimples(std::string_view codigos = "<cEAN>SEM GTIN</cEAN>",
                        std::string_view codigosTrib = "<cEANTrib>SEM GTIN</cEANTrib>") {
  return "<prod><cProd>001</cProd>" + std::string(codigos) +
         "<xProd>CANETA AZUL</xProd><NCM>96081000</NCM><CFOP>5102</CFOP><uCom>UN</uCom>"
         "<qCom>10.0000</qCom><vUnCom>1.5000000000</vUnCom><vProd>15.00</vProd>" +
         std::string(codigosTrib) +
         "<uTrib>UN</uTrib><qTrib>10.0000</qTrib><vUnTrib>1.5000000000</vUnTrib>"
         "<indTot>1</indTot></prod>";
}

TEST(NFeWriter, ItemsAndProducts) {
  Verificar({
      {"item without bar codes", nullptr, "prod", "HIJKLV", [] { return ProdSimples(); }, {}},
      {"item with every optional code",
       [](TNFe& n) {
         TProd& p = n.Det[0].Prod;
         // A GTIN-13 with a correct check digit: weights 1 and 3 in turn over the first twelve
         // digits give 73, and the next multiple of ten is 80, which leaves 7. An altered digit
         // would add an alert to this case.
         p.cEAN = "7891000315507";
         p.cBarra = "ABC123";
         p.NVE.Add().NVE = "AA0001";
         // Two characters are too few, so this entry raises a length alert and then a content
         // alert. The valid entry before it raises none, and both are written in order.
         p.NVE.Add().NVE = "A1";
         // The dots are removed on writing, which gives 2803800.
         p.CEST = "28.038.00";
         p.indEscala = TpcnIndEscala::ieRelevante;
         p.CNPJFab = kCNPJCliente;
         p.cBenef = "SP123456";
         TCredPresumidoCollectionItem& c = p.CredPresumido.Add();
         c.cCredPresumido = "SP000001";
         c.pCredPresumido = 12.5;
         c.vCredPresumido = 1.25;
         p.EXTIPI = "01";
         p.cEANTrib = "7891000315507";
         p.vFrete = Currency::FromInt(1);
         p.vSeg = Currency::FromDouble(0.5);
         p.vDesc = Currency::FromInt(2);
         p.vOutro = Currency::FromDouble(0.25);
         p.xPed = "PED-1";
         // Only the digits are kept, so the output has 7.
         p.nItemPed = "item 7";
         p.nFCI = "B01F70AF-10BF-4B1F-848C-65FF57F616FE";
         p.nRECOPI = "12345678901234567890";
         // Reserved characters show that free text is escaped. Comparing the whole det element
         // also pins the default tax groups, which are written with zero values although this case
         // never sets any tax.
         n.Det[0].infAdProd = "LOTE 5 & <CAIXA>";
       },
       "det",
       "HIJKLV",
       [] {
         return std::string(
             "<det nItem=\"1\"><prod><cProd>001</cProd><cEAN>7891000315507</cEAN>"
             "<cBarra>ABC123</cBarra><xProd>CANETA AZUL</xProd><NCM>96081000</NCM>"
             "<NVE>AA0001</NVE><NVE>A1</NVE><CEST>2803800</CEST><indEscala>S</indEscala>"
             "<CNPJFab>11444777000161</CNPJFab><cBenef>SP123456</cBenef><gCred>"
             "<cCredPresumido>SP000001</cCredPresumido><pCredPresumido>12.5000</pCredPresumido>"
             "<vCredPresumido>1.25</vCredPresumido></gCred><EXTIPI>01</EXTIPI><CFOP>5102</CFOP>"
             "<uCom>UN</uCom><qCom>10.0000</qCom><vUnCom>1.5000000000</vUnCom>"
             "<vProd>15.00</vProd><cEANTrib>7891000315507</cEANTrib><uTrib>UN</uTrib>"
             "<qTrib>10.0000</qTrib><vUnTrib>1.5000000000</vUnTrib><vFrete>1.00</vFrete>"
             "<vSeg>0.50</vSeg><vDesc>2.00</vDesc><vOutro>0.25</vOutro><indTot>1</indTot>"
             "<xPed>PED-1</xPed><nItemPed>7</nItemPed>"
             "<nFCI>B01F70AF-10BF-4B1F-848C-65FF57F616FE</nFCI>"
             "<nRECOPI>12345678901234567890</nRECOPI></prod><imposto><ICMS><ICMS00>"
             "<orig>0</orig><CST>00</CST><modBC>0</modBC><vBC>0.00</vBC><pICMS>0.0000</pICMS>"
             "<vICMS>0.00</vICMS></ICMS00></ICMS><PIS><PISAliq><CST>01</CST><vBC>0.00</vBC>"
             "<pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISAliq></PIS><COFINS><COFINSAliq>"
             "<CST>01</CST><vBC>0.00</vBC><pCOFINS>0.0000</pCOFINS><vCOFINS>0.00</vCOFINS>"
             "</COFINSAliq></COFINS></imposto>"
             "<infAdProd>LOTE 5 &amp; &lt;CAIXA&gt;</infAdProd></det>");
       },
       {Alerta(kNivelProd, "I05a", "NVE", "Nomenclatura de Valor Aduaneiro e Estatística",
               "Tamanho menor que o mínimo permitido [A1]"),
        Alerta(kNivelProd, "I05a", "NVE", "Nomenclatura de Valor Aduaneiro e Estatística",
               "Conteúdo inválido"),
        Alerta(kNivelProd, "L109", "nRECOPI", "Número do RECOPI", "Conteúdo inválido")}},
      {"wrong bar code and classification; a two-digit classification is accepted",
       [](TNFe& n) {
         TProd& p = n.Det[0].Prod;
         // The check digit is wrong: the first twelve digits give a weighted sum of 135, so the
         // last one would have to be 5 and not 0.
         p.cEAN = "7891234567890";
         p.cEANTrib = "SEM GTIN";
         p.NCM = "9608";
         // The reference p is used again after Add, so this code relies on the collection leaving
         // its existing elements in place when it grows.
         TProd& segundo = n.Det.Add().Prod;
         segundo.Assign(p);
         segundo.nItem = 2;
         // The copy brought along the wrong bar code. Resetting it keeps the second item free of
         // alerts, so the two expected ones both belong to item 1.
         segundo.cEAN = "SEM GTIN";
         segundo.NCM = "00";
       },
       "NCM",
       "HIJKLV",
       [] { return std::string("<NCM>9608</NCM><NCM>00</NCM>"); },
       {Alerta(kNivelProd, "I03", "cEAN", "Código de Barra do Item", "Código GTIN inválido."),
        Alerta(kNivelProd, "I05", "NCM", "Código NCM", "Conteúdo inválido")}},
      {"NFC-e in homologation: the first item carries the fixed description",
       [](TNFe& n) {
         // Both conditions matter, model 65 and homologation. The replacement touches only the
         // first item, and the second one is there to prove that its own description survives.
         n.Ide.modelo = 65;
         n.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
         TProd& segundo = n.Det.Add().Prod;
         segundo.Assign(n.Det[0].Prod);
         segundo.nItem = 2;
         segundo.xProd = "LAPIS";
       },
       "xProd",
       "I",
       [] {
         return std::string(
             "<xProd>NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xProd>"
             "<xProd>LAPIS</xProd>");
       },
       {}},
      {"layout 3.10: bar codes as given, CEST after the credits' place",
       [](TNFe& n) {
         // In this layout missing bar codes stay as empty elements and are not replaced by SEM
         // GTIN, and the presumed credit added below is left out of the output.
         n.infNFe.Versao = 3.10;
         n.Det[0].Prod.CEST = "2803800";
         n.Det[0].Prod.CredPresumido.Add().cCredPresumido = "SP000001";
       },
       "prod",
       "HIJKLV",
       [] {
         return "<prod><cProd>001</cProd><cEAN/><xProd>CANETA AZUL</xProd><NCM>96081000</NCM>"
                "<CEST>2803800</CEST><CFOP>5102</CFOP><uCom>UN</uCom><qCom>10.0000</qCom>"
                "<vUnCom>1.5000000000</vUnCom><vProd>15.00</vProd><cEANTrib/><uTrib>UN</uTrib>"
                "<qTrib>10.0000</qTrib><vUnTrib>1.5000000000</vUnTrib><indTot>1</indTot>"
                "</prod>" +
                std::string();
       },
       {}},
  });
}

// The default text must end up in the document itself and not just in the XML. One code is unset
// and the other holds blanks, and both count as missing.
TEST(NFeWriter, ItemsWithoutBarCodesKeepSemGtinInTheModel) {
  TNFe nfe = DocumentoBase();
  nfe.Det[0].Prod.cEANTrib = "   ";
  const Saida s = Escrever(nfe);
  // The first alert is printed on failure to show the cause. The check for an empty list comes
  // first because front may not be called on an empty vector.
  EXPECT_TRUE(s.ok) << (s.alertas.empty() ? "" : s.alertas.front());
  EXPECT_EQ(nfe.Det[0].Prod.cEAN, "SEM GTIN");
  EXPECT_EQ(nfe.Det[0].Prod.cEANTrib, "SEM GTIN");
}

TEST(NFeWriter, ImportAndExport) {
  const std::string nivelDI = kNivelProd + "<DI>";
  Verificar({
      {"import declarations by sea and by road, with additions",
       [](TNFe& n) {
         TProd& p = n.Det[0].Prod;
         TDICollectionItem& mar = p.DI.Add();
         mar.nDi = "2412345678";
         mar.dDi = EncodeDate(2024, 4, 1);
         mar.xLocDesemb = "SANTOS";
         mar.UFDesemb = "SP";
         mar.dDesemb = EncodeDate(2024, 4, 3);
         // Transport by sea makes vAFRMM appear, here as 0.00 because it was never set. The road
         // declaration below has no such element.
         mar.tpViaTransp = TpcnTipoViaTransp::tvMaritima;
         mar.tpIntermedio = TpcnTipoIntermedio::tiContaPropria;
         mar.CNPJ = kCNPJCliente;
         mar.UFTerceiro = "SP";
         mar.cExportador = "EXP01";
         TAdiCollectionItem& a1 = mar.adi.Add();
         a1.nAdicao = 1;
         a1.nSeqAdi = 1;
         a1.cFabricante = "FAB";
         TAdiCollectionItem& a2 = mar.adi.Add();
         // The addition number is left at zero and its element is omitted, while the sequence
         // number is written. Compare with the first addition, which has both.
         a2.nSeqAdi = 2;
         a2.cFabricante = "FAB2";
         a2.vDescDI = Currency::FromDouble(1.5);
         // Three digits are not an acceptable drawback number. Its alert comes before the one for
         // the state of the second declaration, since the first declaration is written completely,
         // additions included, before the next begins.
         a2.nDraw = "123";
         TDICollectionItem& estrada = p.DI.Add();
         estrada.nDi = "2498765432";
         estrada.dDi = EncodeDate(2024, 4, 2);
         estrada.xLocDesemb = "FOZ";
         estrada.UFDesemb = "XX";
         estrada.dDesemb = EncodeDate(2024, 4, 2);
         estrada.tpViaTransp = TpcnTipoViaTransp::tvRodoviaria;
         // No CNPJ and no third-party state are given here, and both elements are omitted without
         // an alert.
         estrada.tpIntermedio = TpcnTipoIntermedio::tiContaOrdem;
         estrada.cExportador = "EXP02";
       },
       "DI",
       "I",
       [] {
         return std::string(
             "<DI><nDI>2412345678</nDI><dDI>2024-04-01</dDI><xLocDesemb>SANTOS</xLocDesemb>"
             "<UFDesemb>SP</UFDesemb><dDesemb>2024-04-03</dDesemb><tpViaTransp>1</tpViaTransp>"
             "<vAFRMM>0.00</vAFRMM><tpIntermedio>1</tpIntermedio><CNPJ>11444777000161</CNPJ>"
             "<UFTerceiro>SP</UFTerceiro><cExportador>EXP01</cExportador>"
             "<adi><nAdicao>1</nAdicao><nSeqAdic>1</nSeqAdic><cFabricante>FAB</cFabricante>"
             "</adi><adi><nSeqAdic>2</nSeqAdic><cFabricante>FAB2</cFabricante>"
             "<vDescDI>1.50</vDescDI><nDraw>123</nDraw></adi></DI>"
             "<DI><nDI>2498765432</nDI><dDI>2024-04-02</dDI><xLocDesemb>FOZ</xLocDesemb>"
             "<UFDesemb>XX</UFDesemb><dDesemb>2024-04-02</dDesemb><tpViaTransp>7</tpViaTransp>"
             "<tpIntermedio>2</tpIntermedio><cExportador>EXP02</cExportador></DI>");
       },
       {Alerta(nivelDI + "<adi>", "I29a", "nDraw", "Número do Drawback", "Conteúdo inválido"),
        Alerta(nivelDI, "I22", "UFDesemb", "Sigla da UF onde ocorreu o Desembaraço Aduaneiro",
               "Conteúdo inválido")}},
      {"export details, with and without indirect export",
       [](TNFe& n) {
         TProd& p = n.Det[0].Prod;
         p.detExport.Add().nDraw = "123";
         TdetExportCollectionItem& a = p.detExport.Add();
         // Data on indirect export opens the exportInd group. The first entry has none of it, so
         // only its drawback number is written.
         a.nRE = "000000000000";
         a.chNFe = kChaveRef;
         a.qExport = Currency::FromInt(5);
       },
       "detExport",
       "I",
       [] {
         return "<detExport><nDraw>123</nDraw></detExport>"
                "<detExport><exportInd><nRE>000000000000</nRE><chNFe>" +
                kChaveRef + "</chNFe><qExport>5.0000</qExport></exportInd></detExport>";
       },
       {Alerta(kNivelProd + "<detExport>", "I51", "nDraw", "Número do Drawback",
               "Conteúdo inválido")}},
  });
}

TEST(NFeWriter, SpecificProducts) {
  // Shared by the cases for layouts 4.00 and 3.10, because the same two medicines produce
  // different elements: 4.00 uses the ANVISA code and the reason for exemption, whereas 3.10 uses
  // batch, quantity and dates.
  const auto doisMedicamentos = [](TNFe& n) {
    TMedCollectionItem& a = n.Det[0].Prod.med.Add();
    a.cProdANVISA = "123456";
    a.nLote = "L1";
    a.qLote = Currency::FromInt(2);
    a.dFab = EncodeDate(2024, 1, 1);
    a.dVal = EncodeDate(2026, 1, 1);
    a.vPMC = Currency::FromInt(10);
    TMedCollectionItem& b = n.Det[0].Prod.med.Add();
    b.cProdANVISA = "ISENTO";
    b.xMotivoIsencao = "RESOLUCAO";
    // Quantity, dates and price stay unset. In 3.10 the numbers come out as zeros and the dates as
    // empty elements with an alert each; in 4.00 the dates are not written, so they raise nothing.
    b.nLote = "L2";
  };
  Verificar({
      {"traceability batch",
       [](TNFe& n) {
         TRastroCollectionItem& r = n.Det[0].Prod.rastro.Add();
         r.nLote = "L1";
         // Batch quantities carry three decimals, so 2.5 is written as 2.500.
         r.qLote = Currency::FromDouble(2.5);
         r.dFab = EncodeDate(2024, 1, 1);
         r.dVal = EncodeDate(2025, 1, 1);
       },
       "rastro",
       "I",
       [] {
         return std::string(
             "<rastro><nLote>L1</nLote><qLote>2.500</qLote><dFab>2024-01-01</dFab>"
             "<dVal>2025-01-01</dVal></rastro>");
       },
       {}},
      {"no traceability before 4.00",
       [](TNFe& n) {
         n.infNFe.Versao = 3.10;
         n.Det[0].Prod.rastro.Add().nLote = "L1";
       },
       "rastro",
       "I",
       [] { return std::string(); },
       {}},
      {"new vehicle",
       [](TNFe& n) {
         // Text fields such as pot and CMT are written as given, without padding or extra
         // decimals. The restriction type is never set and still appears, with its default 0.
         TveicProd& v = n.Det[0].Prod.veicProd;
         v.tpOP = TpcnTipoOperacao::toVendaConcessionaria;
         v.chassi = "9BWZZZ377VT004251";
         v.cCor = "1";
         v.xCor = "PRATA";
         v.pot = "110";
         v.Cilin = "1600";
         v.pesoL = "1200";
         v.pesoB = "1500";
         v.nSerie = "123456789";
         v.tpComb = "16";
         v.nMotor = "ABC123";
         v.CMT = "1.5";
         v.dist = "2600";
         v.anoMod = 2024;
         v.anoFab = 2023;
         v.tpPint = "M";
         v.tpVeic = 6;
         v.espVeic = 1;
         v.VIN = "N";
         v.condVeic = TpcnCondicaoVeiculo::cvAcabado;
         v.cMod = "123456";
         v.cCorDENATRAN = "10";
         v.lota = 5;
       },
       "veicProd",
       "J",
       [] {
         return std::string(
             "<veicProd><tpOp>1</tpOp><chassi>9BWZZZ377VT004251</chassi><cCor>1</cCor>"
             "<xCor>PRATA</xCor><pot>110</pot><cilin>1600</cilin><pesoL>1200</pesoL>"
             "<pesoB>1500</pesoB><nSerie>123456789</nSerie><tpComb>16</tpComb>"
             "<nMotor>ABC123</nMotor><CMT>1.5</CMT><dist>2600</dist><anoMod>2024</anoMod>"
             "<anoFab>2023</anoFab><tpPint>M</tpPint><tpVeic>6</tpVeic><espVeic>1</espVeic>"
             "<VIN>N</VIN><condVeic>1</condVeic><cMod>123456</cMod>"
             "<cCorDENATRAN>10</cCorDENATRAN><lota>5</lota><tpRest>0</tpRest></veicProd>");
       },
       {}},
      {"medicines in 4.00: one allowed, a six-character code refused",
       doisMedicamentos,
       "med",
       "K",
       [] {
         return std::string(
             "<med><cProdANVISA>123456</cProdANVISA><vPMC>10.00</vPMC></med>"
             "<med><cProdANVISA>ISENTO</cProdANVISA><xMotivoIsencao>RESOLUCAO</xMotivoIsencao>"
             "<vPMC>0.00</vPMC></med>");
       },
       {Alerta(kNivelProd + "<med>", "K01a", "cProdANVISA", "Código de Produto da ANVISA",
               "Valor inválido."),
        Alerta(kNivelProd, "K01", "med", "Numero do item",
               "Número de ocorrências maior que o máximo permitido - Máximo 1")}},
      {"medicines in 3.10: batches, no limit of one",
       [doisMedicamentos](TNFe& n) {
         // Only the version differs from the previous case. The alert about the maximum of one
         // medicine disappears, and so does the one about the ANVISA code, which this layout does
         // not write.
         n.infNFe.Versao = 3.10;
         doisMedicamentos(n);
       },
       "med",
       "K",
       [] {
         return std::string(
             "<med><nLote>L1</nLote><qLote>2.000</qLote><dFab>2024-01-01</dFab>"
             "<dVal>2026-01-01</dVal><vPMC>10.00</vPMC></med>"
             "<med><nLote>L2</nLote><qLote>0.000</qLote><dFab/><dVal/><vPMC>0.00</vPMC></med>");
       },
       {Alerta(kNivelProd + "<med>", "K04", "dFab", "Data de fabricação", "Nenhum valor informado"),
        Alerta(kNivelProd + "<med>", "K05", "dVal", "Data de validade", "Nenhum valor informado")}},
      {"weapon",
       [](TNFe& n) {
         TArmaCollectionItem& a = n.Det[0].Prod.arma.Add();
         a.tpArma = TpcnTipoArma::taUsoRestrito;
         a.nSerie = "S1";
         a.nCano = "C1";
         a.descr = "PISTOLA";
       },
       "arma",
       "L",
       [] {
         return std::string(
             "<arma><tpArma>1</tpArma><nSerie>S1</nSerie><nCano>C1</nCano><descr>PISTOLA</descr>"
             "</arma>");
       },
       {}},
  });
}

TEST(NFeWriter, Fuel) {
  const std::string nivelComb = kNivelProd + "<comb>";
  Verificar({
      {"liquefied petroleum gas with every sub-group",
       [](TNFe& n) {
         TComb& c = n.Det[0].Prod.comb;
         // With this product code the gas shares are written as a set: pGNi is never assigned and
         // still appears as 0.0000.
         c.cProdANP = 210203001;
         c.descANP = "GLP";
         c.pGLP = Currency::FromInt(100);
         c.pGNn = Currency::FromDouble(60.5);
         c.vPart = Currency::FromInt(100);
         c.CODIF = "123";
         c.qTemp = Currency::FromDouble(13.5);
         c.UFcons = "SP";
         c.CIDE.qBCProd = Currency::FromInt(13);
         c.CIDE.vAliqProd = Currency::FromDouble(0.1);
         // The figures agree with each other: 13 units at 0.1 give 1.3. The meter readings below
         // likewise differ by 13.5, the same as qTemp. Keep them in step when changing one.
         c.CIDE.vCIDE = Currency::FromDouble(1.3);
         c.encerrante.nBico = 1;
         c.encerrante.nTanque = 2;
         c.encerrante.vEncIni = Currency::FromInt(1000);
         c.encerrante.vEncFin = Currency::FromDouble(1013.5);
         c.pBio = Currency::FromInt(12);
         TorigCombCollectionItem& o = c.origComb.Add();
         o.indImport = TindImport::iiNacional;
         o.cUFOrig = 35;
         o.pOrig = Currency::FromInt(100);
       },
       "comb",
       "L",
       [] {
         return std::string(
             "<comb><cProdANP>210203001</cProdANP><descANP>GLP</descANP><pGLP>100.00</pGLP>"
             "<pGNn>60.5000</pGNn><pGNi>0.0000</pGNi><vPart>100.00</vPart><CODIF>123</CODIF>"
             "<qTemp>13.5000</qTemp><UFCons>SP</UFCons><CIDE><qBCProd>13.0000</qBCProd>"
             "<vAliqProd>0.1000</vAliqProd><vCIDE>1.30</vCIDE></CIDE><encerrante>"
             "<nBico>1</nBico><nTanque>2</nTanque><vEncIni>1000.000</vEncIni>"
             "<vEncFin>1013.500</vEncFin></encerrante><pBio>12.0000</pBio><origComb>"
             "<indImport>0</indImport><cUFOrig>35</cUFOrig><pOrig>100.0000</pOrig></origComb>"
             "</comb>");
       },
       {}},
      {"layout 3.10: gas mix, wrong state of consumption, no fuel ICMS groups",
       [](TNFe& n) {
         n.infNFe.Versao = 3.10;
         TComb& c = n.Det[0].Prod.comb;
         c.cProdANP = 320102001;
         c.pMixGN = Currency::FromDouble(5.5);
         c.UFcons = "XX";
         // Set only to prove that it is ignored in this layout. In the next case the same field
         // brings out the ICMS groups.
         c.ICMS.vBCICMS = Currency::FromInt(100);
       },
       "comb",
       "L",
       [] {
         return std::string(
             "<comb><cProdANP>320102001</cProdANP><pMixGN>5.5000</pMixGN><UFCons>XX</UFCons>"
             "</comb>");
       },
       {Alerta(nivelComb, "L120", "UFcons", "Sigla da UF de consumo", "Conteúdo inválido")}},
      {"before 2.00 with fuel ICMS: the tax groups instead of the state",
       [](TNFe& n) {
         // In this old layout a fuel ICMS base makes the three tax groups appear. Amounts left
         // unset inside them are written as 0.00, and the state of consumption moves into
         // ICMSCons.
         n.infNFe.Versao = 1.10;
         TComb& c = n.Det[0].Prod.comb;
         c.cProdANP = 320102001;
         c.ICMS.vBCICMS = Currency::FromInt(100);
         c.ICMS.vICMS = Currency::FromInt(18);
         c.ICMSInter.vBCICMSSTDest = Currency::FromInt(50);
         c.ICMSInter.vICMSSTDest = Currency::FromInt(6);
         c.ICMSCons.UFcons = "RJ";
       },
       "comb",
       "L",
       [] {
         return std::string(
             "<comb><cProdANP>320102001</cProdANP><ICMSComb><vBCICMS>100.00</vBCICMS>"
             "<vICMS>18.00</vICMS><vBCICMSST>0.00</vBCICMSST><vICMSST>0.00</vICMSST>"
             "</ICMSComb><ICMSInter><vBCICMSSTDest>50.00</vBCICMSSTDest>"
             "<vICMSSTDest>6.00</vICMSSTDest></ICMSInter><ICMSCons>"
             "<vBCICMSSTCons>0.00</vBCICMSSTCons><vICMSSTCons>0.00</vICMSSTCons>"
             "<UFCons>RJ</UFCons></ICMSCons></comb>");
       },
       {}},
  });
}

// ---- Driver ----

std::string IdDoXml(const std::string& xml) {
  // The search text is five characters long, which is where the offsets below come from. Its
  // leading space keeps it from matching the end of a longer attribute name. An XML without the
  // attribute gives an empty string.
  const std::size_t at = xml.find(" Id=\"");
  if (at == std::string::npos) return {};
  const std::size_t end = xml.find('"', at + 5);
  return xml.substr(at + 5, end - at - 5);
}

TEST(NFeWriter, AccessKeyChecksAndCompletesTheModel) {
  TNFe nfe = DocumentoBase();
  const Saida fixo = Escrever(nfe);
  EXPECT_TRUE(fixo.ok);
  EXPECT_EQ(IdDoXml(fixo.xml), "NFe" + ComDigito(ChaveBaseSemDigito()));
  EXPECT_TRUE(
      fixo.xml.starts_with("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                           "<infNFe versao=\"4.00\" Id=\"NFe"));
  EXPECT_TRUE(fixo.xml.ends_with("</infNFe></NFe>"));

  // A zero numeric code is drawn once and kept.
  nfe.Ide.cNF = 0;
  SeededRandom random(7);
  // A writer is created here instead of calling Escrever because the file name and a second run on
  // the same object are checked below.
  TNFeW writer(nfe);
  writer.SetTimeZoneConf(FusoFixo());
  writer.SetRandomSource(random);
  ASSERT_TRUE(writer.GerarXml());
  const std::string id = IdDoXml(writer.Gerador.ArquivoFormatoXML);
  // Three letters of prefix plus 44 digits. This has to hold before the fixed positions below are
  // cut out, hence the fatal assertion.
  ASSERT_EQ(id.size(), 47u);
  const std::string chave = id.substr(3);
  EXPECT_EQ(chave.back() - '0', DigitoChave(chave.substr(0, 43)));
  // The first 35 digits cover everything up to the emission type and must not change. Positions 35
  // to 42 hold the numeric code and position 43 the check digit.
  EXPECT_EQ(chave.substr(0, 35), ChaveBaseSemDigito().substr(0, 35));
  EXPECT_NE(nfe.Ide.cNF, 0);
  // The drawn number may have fewer than eight digits, so it is padded with zeros before it is
  // compared with the key.
  EXPECT_EQ(chave.substr(35, 8), IntToFixedDigits(nfe.Ide.cNF, 8));
  EXPECT_EQ(nfe.Ide.cDV, chave.back() - '0');
  EXPECT_EQ(nfe.infNFe.ID, id);
  EXPECT_EQ(writer.ObterNomeArquivo(), chave + "-nfe.xml");
  EXPECT_NE(writer.Gerador.ArquivoFormatoXML.find("<cNF>" + chave.substr(35, 8) + "</cNF>"),
            std::string::npos);

  const std::string primeiro = writer.Gerador.ArquivoFormatoXML;
  ASSERT_TRUE(writer.GerarXml());
  // The second run finds a nonzero code in the document and draws nothing, so the XML is
  // identical. Drawing again would give the same invoice another key.
  EXPECT_EQ(writer.Gerador.ArquivoFormatoXML, primeiro);
}

TEST(NFeWriter, AFieldTooWideForTheKeyIsAnAlert) {
  TNFe nfe = DocumentoBase();
  // The key has three digits for the series, so 1000 does not fit. The writer has to report this
  // and fail without letting an exception reach the caller.
  nfe.Ide.serie = 1000;
  // A valid old ID is planted first. The test then proves that it is erased from the document and
  // not written, so a failed key cannot leave a stale one behind.
  nfe.infNFe.ID = "NFe" + ComDigito(ChaveBaseSemDigito());
  Saida s;
  ASSERT_NO_THROW(s = Escrever(nfe));
  EXPECT_FALSE(s.ok);
  const std::vector<std::string> chave = AlertasDe(s.alertas, "A");
  ASSERT_EQ(chave.size(), 1u);
  EXPECT_TRUE(chave[0].starts_with("TAG: ID:A03/Id(Chave de acesso) - ")) << chave[0];
  EXPECT_NE(chave[0].find("1000"), std::string::npos) << chave[0];
  EXPECT_EQ(nfe.infNFe.ID, "");
  EXPECT_EQ(IdDoXml(s.xml), "");
}

TEST(NFeWriter, ProcessedDocumentCarriesTheEscapedProtocol) {
  struct Caso {
    int cMsg;
    std::string xMsg;
    std::string mensagem;
  };
  // The message pair is written when either part is present. With both missing nothing appears;
  // code 200 alone brings an empty xMsg, and a text alone brings cMsg with 0.
  const std::vector<Caso> casos = {
      {0, "", ""},
      {200, "", "<cMsg>200</cMsg><xMsg></xMsg>"},
      {0, "Aviso <importante> & urgente",
       "<cMsg>0</cMsg><xMsg>Aviso &lt;importante&gt; &amp; urgente</xMsg>"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mensagem);
    TNFe nfe = DocumentoBase();
    // Uses the key of the document being written, so the protocol refers to the same invoice.
    const std::string chave = ComDigito(ChaveBaseSemDigito());
    TProcNFe& p = nfe.procNFe;
    p.tpAmb = TpcnTipoAmbiente::taProducao;
    p.verAplic = "SP_NFE_PL_009_V4";
    p.chNFe = chave;
    p.dhRecbto = EncodeDateTime(2024, 5, 10, 14, 31, 5);
    p.nProt = "135240000000001";
    p.digVal = "abc=";
    p.cStat = 100;
    // Contains reserved characters on purpose. They must be escaped, or the text would break the
    // protocol element around it.
    p.xMotivo = "Autorizado o uso da NF-e & <ok>";
    p.cMsg = c.cMsg;
    p.xMsg = c.xMsg;
    const Saida s = Escrever(nfe);
    EXPECT_TRUE(
        s.xml.starts_with("<nfeProc versao=\"4.00\" "
                          "xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe xmlns="));
    EXPECT_TRUE(s.xml.ends_with(
        "</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb>"
        "<verAplic>SP_NFE_PL_009_V4</verAplic><chNFe>" +
        chave +
        "</chNFe><dhRecbto>2024-05-10T14:31:05-03:00</dhRecbto><nProt>135240000000001</nProt>"
        "<digVal>abc=</digVal><cStat>100</cStat>"
        "<xMotivo>Autorizado o uso da NF-e &amp; &lt;ok&gt;</xMotivo>" +
        c.mensagem + "</infProt></protNFe></nfeProc>"))
        << s.xml.substr(s.xml.size() - 400);
    // Parses the result as well, because matching the beginning and the end says nothing about
    // whether everything in between is well formed.
    const libxml::ParseResult parsed = libxml::ParseMemory(s.xml, 0);
    EXPECT_NE(parsed.doc, nullptr) << parsed.errors.Message();
  }
}

TEST(NFeWriter, SignatureElementFollowsTheOption) {
  struct Caso {
    TpcnTagAssinatura opcao;
    bool assinada;
    bool escreve;
  };
  using enum TpcnTagAssinatura;
  // Each row pairs an option with a signed or unsigned document and states whether a Signature
  // element is expected. Two options react to the document and get a row for either state; the
  // other two are tested only in the state that would tempt the writer to do the opposite.
  const std::vector<Caso> casos = {
      {taSomenteSeAssinada, true, true},
      {taSomenteSeAssinada, false, false},
      {taSempre, false, true},
      {taNunca, true, false},
      {taSomenteParaNaoAssinada, false, true},
      {taSomenteParaNaoAssinada, true, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(static_cast<int>(c.opcao) * 10 + c.assinada);
    TNFe nfe = DocumentoBase();
    // A document counts as signed here when all three signature values are filled.
    if (c.assinada) {
      nfe.signature.DigestValue = "ZGlnZXN0";
      nfe.signature.SignatureValue = "c2lnbmF0dXJl";
      nfe.signature.X509Certificate = "Y2VydA==";
    }
    TNFeW writer(nfe);
    writer.SetTimeZoneConf(FusoFixo());
    writer.Opcoes.GerarTagAssinatura = c.opcao;
    // The result is not examined, since only the presence and place of the signature matter.
    writer.GerarXml();
    const std::string& xml = writer.Gerador.ArquivoFormatoXML;
    const std::size_t assinatura = xml.find("<Signature xmlns=");
    EXPECT_EQ(assinatura != std::string::npos, c.escreve);
    if (c.escreve) {
      // The reference must name the Id of infNFe, prefix included, with a hash sign before it. The
      // element has to come after infNFe closes and stay the last child of NFe.
      EXPECT_NE(xml.find("URI=\"#NFe" + ComDigito(ChaveBaseSemDigito()) + "\""), std::string::npos);
      EXPECT_GT(assinatura, xml.find("</infNFe>"));
      EXPECT_TRUE(xml.ends_with("</Signature></NFe>"));
    }
  }
}

TEST(NFeWriter, QrCodeSupplement) {
  // The issuer has to be passed explicitly to reach the model argument behind it. The model is
  // part of the key, so the check digit is worked out again for 65.
  const std::string chave = ComDigito(ChaveBaseSemDigito(kCNPJEmitente, 65));
  const std::string urlChave = "https://www.fazenda.sp.gov.br/nfce/consulta";
  const std::string novo = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + chave +
                           "|2|2|1|" + std::string(40, 'A');
  const std::string antigo =
      "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?chNFe=" + chave +
      "&nVersao=100&tpAmb=2&cDest=&dhEmi=abc";
  struct Caso {
    std::string qrCode;
    std::string esperado;
  };
  // The form of the address decides how the text is protected: the old one with separate
  // parameters goes into a CDATA section, the new one does not. The third case shows that an
  // ampersand alone does not trigger CDATA. With an empty code the whole group is missing, even
  // though urlChave is set.
  const std::vector<Caso> casos = {
      {novo, "<infNFeSupl><qrCode>" + novo + "</qrCode><urlChave>" + urlChave +
                 "</urlChave></infNFeSupl>"},
      {antigo, "<infNFeSupl><qrCode><![CDATA[" + antigo + "]]></qrCode><urlChave>" + urlChave +
                   "</urlChave></infNFeSupl>"},
      // Outside a CDATA section the text is escaped.
      {novo + "&x=<1>", "<infNFeSupl><qrCode>" + novo + "&amp;x=&lt;1&gt;</qrCode><urlChave>" +
                            urlChave + "</urlChave></infNFeSupl>"},
      {"", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.qrCode);
    TNFe nfe = DocumentoBase();
    nfe.Ide.modelo = 65;
    nfe.infNFeSupl.qrCode = c.qrCode;
    nfe.infNFeSupl.urlChave = urlChave;
    const Saida s = Escrever(nfe);
    EXPECT_EQ(Fragmentos(s.xml, "infNFeSupl"), c.esperado);
    EXPECT_EQ(AlertasDe(s.alertas, "Z"), std::vector<std::string>());
  }
}

TEST(NFeWriter, MunicipalitiesCompletedFromTheTableOnRequest) {
  struct Caso {
    bool normatizar;
    int cMun;
    std::string xMun;
    std::string UF;
    std::string esperado;
  };
  // With the option on, a missing code is found by name and state, and a missing name and state
  // are found by code, with the name spelled as in the table. A complete entry keeps its own
  // spelling. With the option off, the empty name stays an empty element.
  const std::vector<Caso> casos = {
      {true, 0, "CAMPINAS", "SP", "<cMun>3509502</cMun><xMun>CAMPINAS</xMun><UF>SP</UF>"},
      {true, 3304557, "", "", "<cMun>3304557</cMun><xMun>Rio de Janeiro</xMun><UF>RJ</UF>"},
      {true, 3509502, "CAMPINAS", "SP", "<cMun>3509502</cMun><xMun>CAMPINAS</xMun><UF>SP</UF>"},
      {false, 3304557, "", "RJ", "<cMun>3304557</cMun><xMun/><UF>RJ</UF>"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.esperado);
    TNFe nfe = DocumentoBase();
    nfe.Dest.EnderDest.cMun = c.cMun;
    nfe.Dest.EnderDest.xMun = c.xMun;
    nfe.Dest.EnderDest.UF = c.UF;
    TNFeW writer(nfe);
    writer.SetTimeZoneConf(FusoFixo());
    writer.Opcoes.NormatizarMunicipios = c.normatizar;
    writer.GerarXml();
    const std::string enderDest = Fragmentos(writer.Gerador.ArquivoFormatoXML, "enderDest");
    // Looks for the three neighbouring elements only, so the rest of the address need not be
    // repeated. The whole address is printed on failure.
    EXPECT_NE(enderDest.find(c.esperado), std::string::npos) << enderDest;
  }
}

// ---- Services of the ICMS writer ----

TEST(NFeWriter, IcmsGroupSuffix) {
  using enum TpcnCSTIcms;
  struct Caso {
    TpcnCSTIcms cst;
    std::string v400;
    std::string v310;
  };
  // Codes 41 and 50 share group 40. The only row that depends on the layout is cstRep60, with ST
  // in 4.00 and 60 in 3.10. An empty suffix is expected for every value without a group of its
  // own, so a new enum value needs a row here.
  const std::vector<Caso> casos = {
      {cst00, "00", "00"},
      {cst10, "10", "10"},
      {cst20, "20", "20"},
      {cst30, "30", "30"},
      {cst40, "40", "40"},
      {cst41, "40", "40"},
      {cst45, "", ""},
      {cst50, "40", "40"},
      {cst51, "51", "51"},
      {cst60, "60", "60"},
      {cst70, "70", "70"},
      {cst80, "80", "80"},
      {cst81, "81", "81"},
      {cst90, "90", "90"},
      {cstPart10, "Part", "Part"},
      {cstPart90, "Part", "Part"},
      {cstRep41, "ST", "ST"},
      {cstVazio, "", ""},
      {cstICMSOutraUF, "", ""},
      {cstICMSSN, "", ""},
      {cstRep60, "ST", "60"},
      {cst02, "02", "02"},
      {cst15, "15", "15"},
      {cst53, "53", "53"},
      {cst61, "61", "61"},
      {cst01, "", ""},
      {cst12, "", ""},
      {cst13, "", ""},
      {cst14, "", ""},
      {cst21, "", ""},
      {cst72, "", ""},
      {cst73, "", ""},
      {cst74, "", ""},
  };
  TNFe nfe;
  // One writer serves all rows although the version is changed between calls. That works only
  // because the writer refers to this document and reads the version on each call.
  TNFeW writer(nfe);
  for (const Caso& c : casos) {
    // The enum's number is added so that a row can be identified even if two values have the same
    // text.
    SCOPED_TRACE(CSTIcmsToStr(c.cst) + "/" + std::to_string(static_cast<int>(c.cst)));
    nfe.infNFe.Versao = 4.00;
    EXPECT_EQ(writer.CSTICMSGroupSuffix(c.cst), c.v400);
    nfe.infNFe.Versao = 3.10;
    EXPECT_EQ(writer.CSTICMSGroupSuffix(c.cst), c.v310);
  }
}

TEST(NFeWriter, ForcedRejectionTags) {
  using enum TForcarGeracaoTag;
  using A = TpcnTipoAmbiente;
  using F = TpcnConsumidorFinal;
  struct Caso {
    TForcarGeracaoTag opcao;
    A ambiente;
    F final;
    bool forca938;
    bool forca906;
  };
  // The environment decides both tags, but 906 also needs a final consumer. The rows with cfNao
  // separate the two: the option applies there, so 938 is forced and 906 is not.
  const std::vector<Caso> casos = {
      {fgtNunca, A::taProducao, F::cfConsumidorFinal, false, false},
      {fgtSempre, A::taHomologacao, F::cfConsumidorFinal, true, true},
      {fgtSempre, A::taProducao, F::cfNao, true, false},
      {fgtSomenteProducao, A::taProducao, F::cfConsumidorFinal, true, true},
      {fgtSomenteProducao, A::taHomologacao, F::cfConsumidorFinal, false, false},
      {fgtSomenteHomologacao, A::taHomologacao, F::cfConsumidorFinal, true, true},
      {fgtSomenteHomologacao, A::taProducao, F::cfConsumidorFinal, false, false},
      {fgtSomenteHomologacao, A::taHomologacao, F::cfNao, true, false},
  };
  for (const Caso& c : casos) {
    // Packs the three inputs into one number for the failure message: the option in the hundreds,
    // the environment in the tens and the consumer flag in the units.
    SCOPED_TRACE(static_cast<int>(c.opcao) * 100 + static_cast<int>(c.ambiente) * 10 +
                 static_cast<int>(c.final));
    TNFe nfe;
    nfe.Ide.tpAmb = c.ambiente;
    nfe.Ide.indFinal = c.final;
    TNFeW writer(nfe);
    writer.Opcoes.ForcarGerarTagRejeicao938 = c.opcao;
    writer.Opcoes.ForcarGerarTagRejeicao906 = c.opcao;
    EXPECT_EQ(writer.ForcarTagRejeicao938(), c.forca938);
    EXPECT_EQ(writer.ForcarTagRejeicao906(), c.forca906);
  }
}

}  // namespace
}  // namespace orv
