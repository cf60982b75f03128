// Municipality, name and state of the addresses: fixed values abroad, and the municipality table
// completing a missing code or name on request.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "nfe/model/nfe_writer.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// The municipality fields as one address group writes them.
std::string Municipio(const std::string& xml, const std::string& grupo) {
  // The opening tag is searched with its closing bracket, so the group name must match whole and
  // the tag must carry no attributes. A missing group gives a readable marker instead of an
  // exception, which then shows up in the failed comparison.
  const std::size_t inicio = xml.find("<" + grupo + ">");
  const std::size_t fim = xml.find("</" + grupo + ">");
  if (inicio == std::string::npos || fim == std::string::npos) return "(sem " + grupo + ")";
  const std::string g = xml.substr(inicio, fim - inicio);
  // The slice runs from the municipality code up to the CEP field. A group without a CEP is read
  // to its end, and since g stops before the group's closing tag, nothing foreign gets in. The
  // group has to contain cMun, because substr throws when its start is npos.
  const std::size_t de = g.find("<cMun>");
  const std::size_t ate = g.find("<CEP>");
  return g.substr(de, ate == std::string::npos ? std::string::npos : ate - de);
}

// Options are set before GerarXml because they steer the writing. The Boolean result is dropped,
// as these tests compare text only, while an exception from the writer passes through to the
// caller, which the unreadable-table test needs.
std::string Escrever(TNFe& nfe, bool normatizar, const std::string& pasta = {}) {
  TNFeW w(nfe);
  w.Opcoes.NormatizarMunicipios = normatizar;
  w.Opcoes.PathArquivoMunicipios = pasta;
  w.GerarXml();
  return w.Gerador.ArquivoFormatoXML;
}

TEST(NFeWriterMunicipality, RecipientAddress) {
  struct Caso {
    const char* nome;
    bool normatizar;
    int cPais;
    int cMun;
    const char* xMun;
    const char* UF;
    const char* esperado;
  };
  // Country 1600 marks the rows abroad and 1058 the others. A found code leaves the typed name
  // alone: salvador with BA gives 2927408 but keeps its lower case, whereas a lookup by code
  // writes the table's own spelling, Salvador, and replaces the given SP by BA.
  const std::vector<Caso> casos = {
      {"abroad: the fixed values whatever is stored", false, 1600, 3550308, "SAO PAULO", "SP",
       "<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>"},
      {"abroad with the option: the same", true, 1600, 0, "", "",
       "<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>"},
      {"name without code: the code found for name and state", true, 1058, 0, "salvador", "BA",
       "<cMun>2927408</cMun><xMun>salvador</xMun><UF>BA</UF>"},
      {"name the table lacks: no code", true, 1058, 0, "ATLANTIDA DO NORTE", "SP",
       "<cMun>0</cMun><xMun>ATLANTIDA DO NORTE</xMun><UF>SP</UF>"},
      {"code and name: unchanged even when the table says otherwise", true, 1058, 3550308, "SAMPA",
       "RJ", "<cMun>3550308</cMun><xMun>SAMPA</xMun><UF>RJ</UF>"},
      {"code without name: name and state from the table", true, 1058, 2927408, "", "SP",
       "<cMun>2927408</cMun><xMun>Salvador</xMun><UF>BA</UF>"},
      {"code the table lacks: no name, the given state kept", true, 1058, 3599999, "", "SP",
       "<cMun>3599999</cMun><xMun/><UF>SP</UF>"},
      {"code without a state prefix: no name, the given state kept", true, 1058, 9912345, "", "SP",
       "<cMun>9912345</cMun><xMun/><UF>SP</UF>"},
      {"without the option an empty name stays empty", false, 1058, 2927408, "", "BA",
       "<cMun>2927408</cMun><xMun/><UF>BA</UF>"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // A new document for each row, so nothing a previous row stored or the writer changed carries
    // over.
    TNFe nfe = test::NFeBase();
    TEnderDest& e = nfe.Dest.EnderDest;
    e.cPais = c.cPais;
    e.cMun = c.cMun;
    e.xMun = c.xMun;
    e.UF = c.UF;
    EXPECT_EQ(Municipio(Escrever(nfe, c.normatizar), "enderDest"), c.esperado);
  }
}

TEST(NFeWriterMunicipality, IssuerIsAlwaysInBrazilPickupFollowsTheIssuerDeliveryIsAsGiven) {
  TNFe nfe = test::NFeBase();
  nfe.Emit.EnderEmit.cPais = 1600;
  // With the name empty and the option on, the name in the result can come only from a lookup of
  // the issuer's code, which proves the foreign country above was ignored for this group.
  nfe.Emit.EnderEmit.xMun.clear();
  TRetirada& r = nfe.Retirada;
  r.CNPJCPF = std::string(test::kCNPJCliente);
  r.xLgr = "RUA DO DEPOSITO";
  r.nro = "9";
  r.xBairro = "BRAS";
  // A valid-looking code and PR are stored on purpose: both must give way to the fixed values for
  // abroad.
  r.cMun = 4106902;
  r.UF = "PR";
  TEntrega& g = nfe.Entrega;
  g.CNPJCPF = std::string(test::kCNPJCliente);
  g.xLgr = "RUA DA LOJA";
  g.nro = "1";
  g.xBairro = "CENTRO";
  g.cMun = 4106902;
  // The same code as the pickup place but with another UF value and no name. A lookup would fill
  // in the name, so the empty xMun in the result shows that none took place although the option is
  // on.
  g.UF = "SC";
  const std::string xml = Escrever(nfe, true);
  EXPECT_EQ(Municipio(xml, "enderEmit"), "<cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF>");
  // The pickup place takes the issuer's stored country: abroad.
  EXPECT_EQ(Municipio(xml, "retirada"), "<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</UF>");
  // The delivery place is written as the caller filled it.
  EXPECT_EQ(Municipio(xml, "entrega"), "<cMun>4106902</cMun><xMun/><UF>SC</UF>");
}

TEST(NFeWriterMunicipality, TableFromTheGivenFolder) {
  test::TempDir pasta;
  // The name differs from the built-in one, so the output tells which table answered. The row
  // holds only the numeric state code 29, yet BA is expected in the document.
  pasta.Write("municipios.csv",
              "codigo_ibge,nome,codigo_uf\n2927408,Salvador da Tabela Local,29\n");
  TNFe nfe = test::NFeBase();
  nfe.Dest.EnderDest.cMun = 2927408;
  nfe.Dest.EnderDest.xMun.clear();
  // The same document is written twice. The second result holds only if the first write neither
  // stored the found name in the document nor left its table in use for the next writer.
  EXPECT_EQ(Municipio(Escrever(nfe, true, pasta.Folder()), "enderDest"),
            "<cMun>2927408</cMun><xMun>Salvador da Tabela Local</xMun><UF>BA</UF>");
  // The built-in table again without a folder.
  EXPECT_EQ(Municipio(Escrever(nfe, true), "enderDest"),
            "<cMun>2927408</cMun><xMun>Salvador</xMun><UF>BA</UF>");
}

TEST(NFeWriterMunicipality, UnreadableTableStopsTheDocumentOnlyWhenANameIsLookedUp) {
  test::TempDir pasta;
  // The header lacks the column names used by the readable table above, which makes the file
  // unusable as a municipality table.
  pasta.Write("municipios.csv", "sem,as,colunas\n1,2,3\n");
  TNFe nfe = test::NFeBase();
  nfe.Dest.EnderDest.xMun.clear();
  EXPECT_THROW(Escrever(nfe, true, pasta.Folder()), EOrvDFeException);
  // A code looked up by name answers 0 instead; without the option nothing is looked up.
  nfe.Dest.EnderDest.xMun = "SAO PAULO";
  // Name present and code zero turns the lookup round: from name to code instead of code to name.
  // The same broken table now yields 0 and no exception.
  nfe.Dest.EnderDest.cMun = 0;
  EXPECT_EQ(Municipio(Escrever(nfe, true, pasta.Folder()), "enderDest"),
            "<cMun>0</cMun><xMun>SAO PAULO</xMun><UF>SP</UF>");
  // Back to an empty name with the broken folder still given, so the option is what keeps this
  // write from throwing.
  nfe.Dest.EnderDest.xMun.clear();
  EXPECT_NO_THROW(Escrever(nfe, false, pasta.Folder()));
}

}  // namespace
}  // namespace orv
