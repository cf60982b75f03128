// The data sets of the DANFE templates filled from authorised documents (built, signed, joined with
// their protocol and loaded back), field by field against values xmllint reads from the same
// processed XML; then the loaders' rules on documents changed one feature at a time.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "danfe/danfe_fr.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "tests/danfe/fr_fixture.h"
#include "tests/support/scoped_locale.h"

namespace orv {
namespace {

using test::R;

// XPath of an element by local names: "ide/natOp", "det[2]/prod/cProd", "infNFe/@Id".
std::string P(const std::string& caminho) {
  std::string out;
  std::size_t inicio = 0;
  bool primeiro = true;
  // The comparison is <= because inicio ends at size() + 1, one past the last step. A trailing
  // slash would therefore add a step with an empty name, which matches nothing.
  while (inicio <= caminho.size()) {
    std::size_t fim = caminho.find('/', inicio);
    if (fim == std::string::npos) fim = caminho.size();
    std::string passo = caminho.substr(inicio, fim - inicio);
    // An attribute is joined with a slash alone, since local-name() with * selects elements only:
    // "infNFe/@Id" ends in "/@Id".
    if (passo[0] == '@') {
      out += "/" + passo;
    } else {
      std::string indice;
      // The index is cut off before the name goes into the quotes, then put back behind the test.
      // "det[2]" splits into "det" and "[2]".
      if (const std::size_t a = passo.find('['); a != std::string::npos) {
        indice = passo.substr(a);
        passo = passo.substr(0, a);
      }
      const std::string no = "*[local-name()='" + passo + "']";
      if (primeiro) {
        // The parentheses make the index count over the whole document. Without them //x[2] would
        // mean an x that is the second among its own siblings, under whichever parent.
        out = indice.empty() ? "//" + no : "(//" + no + ")" + indice;
      } else {
        out += "/" + no + indice;
      }
    }
    primeiro = false;
    inicio = fim + 1;
  }
  return out;
}
std::string S(const std::string& caminho) {
  // string() takes the first node in document order and gives an empty text when nothing matches;
  // Conferir turns that empty text into a failure.
  return "string(" + P(caminho) + ")";
}
// "DD/MM/YYYY" of an ISO date-time element.
std::string Data(const std::string& caminho) {
  // XPath positions start at 1, so in 2024-05-10T14:31:05-03:00 the day is at 9, the month at 6
  // and the year at 1, which gives 10/05/2024. The text is sliced as written, with no time zone
  // conversion.
  const std::string e = P(caminho);
  return "concat(substring(" + e + ",9,2),'/',substring(" + e + ",6,2),'/',substring(" + e +
         ",1,4))";
}
std::string DataHora(const std::string& caminho) {
  const std::string e = P(caminho);
  // The substr drops the 7 characters of "concat(" and the closing parenthesis of Data's result,
  // leaving its bare arguments to be extended with a blank and the time. This depends on Data
  // returning exactly one concat call. The sample date above becomes 10/05/2024 14:31:05.
  return "concat(" + Data(caminho).substr(7, Data(caminho).size() - 8) + ",' ',substring(" + e +
         ",12,8))";
}
std::string CNPJ(const std::string& caminho) {
  // Expects the 14 bare digits of the XML: 11222333000181 becomes 11.222.333/0001-81.
  const std::string e = P(caminho);
  return "concat(substring(" + e + ",1,2),'.',substring(" + e + ",3,3),'.',substring(" + e +
         ",6,3),'/',substring(" + e + ",9,4),'-',substring(" + e + ",13,2))";
}
std::string CEP(const std::string& caminho) {
  // Expects eight digits: 12345678 becomes 12345-678.
  const std::string e = P(caminho);
  return "concat(substring(" + e + ",1,5),'-',substring(" + e + ",6,3))";
}

// The 44 key digits of the Id in blocks of four separated by blanks.
std::string ChaveEmBlocos() {
  // The Id is "NFe" plus 44 digits, so the first block starts at position 4 and the eleventh at
  // 44, ending on the last character, 47. The separator is written before a block, except the
  // first, so the result has no blank at either end.
  std::string out = "concat(";
  for (int i = 0; i < 11; ++i) {
    if (i > 0) out += ",' ',";
    out += "substring(" + P("infNFe/@Id") + "," + std::to_string(4 + 4 * i) + ",4)";
  }
  return out + ")";
}

// Says how Conferir compares a field. Texto wants the exact text, Numero wants a value stored as a
// number, and Valor wants a formatted text whose amount is right, whatever its number of decimals.
enum class Tipo { Texto, Numero, Valor, Inscricao };  // Inscricao: the digits in a mask

// One row of a check table: the field of a record and the XPath that gives its expected value.
// Records count from 0 while XPath indexes count from 1, so det[1] belongs to registro 0. The two
// names are kept as pointers and must outlive the row; the tables here use literals.
struct Conferencia {
  const char* conjunto;
  int registro;
  const char* campo;
  std::string expressao;  // XPath over the processed document
  Tipo tipo = Tipo::Texto;
};

// "1.234,56" read as a number.
double ValorDoTexto(const std::string& texto) {
  // Points are dropped as thousands separators and the comma becomes the decimal point, so
  // 1.234,56 is read as 1234.56. A text that used a point for its decimals would come out as
  // 123456 and fail the comparison. std::stod raises an exception on a text without a number and
  // follows the C locale's decimal mark.
  std::string s;
  for (char c : texto) {
    if (c == ',') {
      s += '.';
    } else if (c != '.') {
      s += c;
    }
  }
  return std::stod(s);
}

class FRDataSetsTest : public test::ComponenteFixture {
 protected:
  // Expects an engine already loaded from the document that xml holds. The ASSERT checks leave
  // only this method, so after such a failure the rest of the table is skipped but the calling
  // test goes on.
  void Conferir(const TOrvNFeFRClass& engine, const std::string& xml,
                const std::vector<Conferencia>& tabela) {
    for (const Conferencia& c : tabela) {
      // Names the row in failure messages, as in "Volumes[1].QVol <- string(...)", since the
      // comparisons below are shared by the whole table.
      SCOPED_TRACE(std::string(c.conjunto) + "[" + std::to_string(c.registro) + "]." + c.campo +
                   " <- " + c.expressao);
      std::string esperado = XPath(xml, c.expressao);
      while (!esperado.empty() && esperado.back() == '\n') esperado.pop_back();
      const report::DataSet& ds = engine.DataSet(c.conjunto);
      // The record must exist before Get reads from it, so a data set with too few records fails
      // here.
      ASSERT_LT(static_cast<std::size_t>(c.registro), ds.RecordCount());
      const report::Value& v = ds.Get(static_cast<std::size_t>(c.registro), c.campo);
      // A mistyped path also yields an empty text, which would agree with a field left empty.
      // Fields expected to be empty are therefore checked outside the tables.
      ASSERT_FALSE(esperado.empty());
      switch (c.tipo) {
        case Tipo::Texto:
          EXPECT_EQ(v.TextRef(), esperado);
          break;
        case Tipo::Inscricao:
          EXPECT_EQ(KeepDigits(v.TextRef()), esperado);
          // The digits must agree and the text must still differ from them, so a number printed
          // without its mask fails.
          EXPECT_NE(v.TextRef(), esperado);
          break;
        case Tipo::Numero:
          // The kind is checked first, so a number delivered as text does not pass.
          ASSERT_EQ(v.GetKind(), report::Value::Kind::Number);
          EXPECT_NEAR(v.AsNumber(), std::stod(esperado), 1e-9);
          break;
        case Tipo::Valor:
          EXPECT_NEAR(ValorDoTexto(v.TextRef()), std::stod(esperado), 1e-9) << v.TextRef();
          break;
      }
    }
  }
};

// A sale invoiced in instalments, carried by a third party, with notes and a purchase order.
TNFe VendaFaturada() {
  TNFe nfe = test::NFeCobrancaParcelada();
  // Replaces the whole transport group, so the carrier's CNPJ has to be set after it.
  nfe.Transp = test::NFeTransporte().Transp;
  nfe.Transp.Transporta.CNPJCPF = std::string(test::kCNPJTransportadora);
  nfe.Entrega.CNPJCPF = std::string(test::kCNPJCliente);
  nfe.Entrega.xNome = "MERCADO BOA VISTA LTDA - DEPOSITO";
  nfe.Entrega.xLgr = "RUA DO DEPOSITO";
  nfe.Entrega.nro = "50";
  nfe.Entrega.xBairro = "BRAS";
  nfe.Entrega.cMun = 3550308;
  // The accent and the small letters matter: the test below expects this city as SAO PAULO in the
  // data set, which is why LocalEntrega's XMun is not in its table.
  nfe.Entrega.xMun = "São Paulo";
  nfe.Entrega.UF = "SP";
  nfe.Entrega.IE = "110042490114";
  return nfe;
}

TEST_F(FRDataSetsTest, AnAuthorisedInvoiceFillsTheDataSetsWithItsOwnValues) {
  // Autorizar returns the same text it loads into the component's list, so Items(0) and xml
  // describe one document. The engine reads the first and the XPath expressions the second.
  const std::string xml = Autorizar(VendaFaturada(), "135240000098765");
  TOrvNFeDANFEFR danfe;
  danfe.SetOrvNFe(nfe_.get());
  TOrvNFeFRClass& engine = danfe.Engine();
  engine.SetNFe(&nfe_->NotasFiscais().Items(0).NFe());
  engine.CarregaDadosNFe();

  const std::string det1 = "det[1]/";
  // Most rows copy an element; a few follow a rule. cNF goes through number() to lose its leading
  // zeros. NNF is padded to nine digits: for 1234, '000000000' is put in front and the text is
  // read from position 5, giving 000001234, then 000.001.234. ValorApagar and vTotPago must both
  // equal the invoice total.
  std::vector<Conferencia> tabela = {
      {"Identificacao", 0, "Id", "substring(" + P("infNFe/@Id") + ",4)"},
      {"Identificacao", 0, "NatOp", S("ide/natOp")},
      {"Identificacao", 0, "Mod_", S("ide/mod")},
      {"Identificacao", 0, "Serie", S("ide/serie")},
      {"Identificacao", 0, "cUF", S("ide/cUF")},
      {"Identificacao", 0, "cNF", "string(number(" + P("ide/cNF") + "))"},
      {"Identificacao", 0, "NNF",
       "concat(substring(substring(concat('000000000'," + P("ide/nNF") + "),string-length(" +
           P("ide/nNF") + ")+1),1,3),'.',substring(substring(concat('000000000'," + P("ide/nNF") +
           "),string-length(" + P("ide/nNF") +
           ")+1),4,3),'.',substring(substring(concat('000000000'," + P("ide/nNF") +
           "),string-length(" + P("ide/nNF") + ")+1),7,3))"},
      {"Identificacao", 0, "DEmi", Data("ide/dhEmi")},
      {"Identificacao", 0, "DSaiEnt", Data("ide/dhSaiEnt")},
      {"Identificacao", 0, "HoraSaida", "substring(" + P("ide/dhSaiEnt") + ",12,8)"},
      {"Identificacao", 0, "TpNF", S("ide/tpNF")},
      {"Identificacao", 0, "CMunFG", S("ide/cMunFG")},
      {"Identificacao", 0, "TpImp", S("ide/tpImp")},
      {"Identificacao", 0, "TpEmis", S("ide/tpEmis")},
      {"Identificacao", 0, "CDV", S("ide/cDV")},
      {"Identificacao", 0, "TpAmb", S("ide/tpAmb")},
      {"Identificacao", 0, "FinNFe", S("ide/finNFe")},
      {"Identificacao", 0, "ProcEmi", S("ide/procEmi")},
      // A text field of 6 characters.
      {"Identificacao", 0, "VerProc", "substring(" + P("ide/verProc") + ",1,6)"},
      {"Identificacao", 0, "xPed", S("compra/xPed")},
      {"Identificacao", 0, "Versao", S("infNFe/@versao"), Tipo::Numero},
      {"Emitente", 0, "CNPJ", CNPJ("emit/CNPJ")},
      {"Emitente", 0, "XNome", S("emit/xNome")},
      {"Emitente", 0, "XFant", S("emit/xFant")},
      {"Emitente", 0, "XLgr", S("enderEmit/xLgr")},
      {"Emitente", 0, "Nro", S("enderEmit/nro")},
      {"Emitente", 0, "XCpl", S("enderEmit/xCpl")},
      {"Emitente", 0, "XBairro", S("enderEmit/xBairro")},
      {"Emitente", 0, "CMun", S("enderEmit/cMun")},
      {"Emitente", 0, "XMun", S("enderEmit/xMun")},
      {"Emitente", 0, "UF", S("enderEmit/UF")},
      {"Emitente", 0, "CEP", CEP("enderEmit/CEP")},
      {"Emitente", 0, "CPais", S("enderEmit/cPais")},
      {"Emitente", 0, "XPais", S("enderEmit/xPais")},
      {"Emitente", 0, "IE", S("emit/IE"), Tipo::Inscricao},
      {"Emitente", 0, "CRT", S("emit/CRT")},
      {"Destinatario", 0, "CNPJCPF", CNPJ("dest/CNPJ")},
      {"Destinatario", 0, "XNome", S("dest/xNome")},
      {"Destinatario", 0, "XLgr", S("enderDest/xLgr")},
      {"Destinatario", 0, "Nro", S("enderDest/nro")},
      {"Destinatario", 0, "XBairro", S("enderDest/xBairro")},
      {"Destinatario", 0, "CMun", S("enderDest/cMun")},
      {"Destinatario", 0, "UF", S("enderDest/UF")},
      {"Destinatario", 0, "CEP", CEP("enderDest/CEP")},
      {"Destinatario", 0, "IE", S("dest/IE"), Tipo::Inscricao},
      {"DadosProdutos", 0, "CProd", S(det1 + "prod/cProd")},
      {"DadosProdutos", 0, "cEAN", S(det1 + "prod/cEAN")},
      {"DadosProdutos", 0, "XProd", S(det1 + "prod/xProd")},
      {"DadosProdutos", 0, "NCM", S(det1 + "prod/NCM")},
      {"DadosProdutos", 0, "CFOP", S(det1 + "prod/CFOP")},
      {"DadosProdutos", 0, "UCom", S(det1 + "prod/uCom")},
      {"DadosProdutos", 0, "QCom", S(det1 + "prod/qCom"), Tipo::Numero},
      {"DadosProdutos", 0, "VUnCom", S(det1 + "prod/vUnCom"), Tipo::Numero},
      {"DadosProdutos", 0, "VProd", S(det1 + "prod/vProd"), Tipo::Valor},
      {"DadosProdutos", 0, "cEANTrib", S(det1 + "prod/cEANTrib")},
      {"DadosProdutos", 0, "UTrib", S(det1 + "prod/uTrib")},
      {"DadosProdutos", 0, "QTrib", S(det1 + "prod/qTrib"), Tipo::Numero},
      {"DadosProdutos", 0, "vUnTrib", S(det1 + "prod/vUnTrib"), Tipo::Numero},
      {"DadosProdutos", 0, "ORIGEM", S(det1 + "imposto/ICMS/ICMS00/orig")},
      {"DadosProdutos", 0, "CST", S(det1 + "imposto/ICMS/ICMS00/CST")},
      {"DadosProdutos", 0, "vBC", S(det1 + "imposto/ICMS/ICMS00/vBC"), Tipo::Valor},
      {"DadosProdutos", 0, "pICMS", S(det1 + "imposto/ICMS/ICMS00/pICMS"), Tipo::Valor},
      {"DadosProdutos", 0, "vICMS", S(det1 + "imposto/ICMS/ICMS00/vICMS"), Tipo::Valor},
      {"DadosProdutos", 0, "ChaveNFe", S("infNFe/@Id")},
      {"DadosProdutos", 0, "nItemPed", S("det[1]/@nItem"), Tipo::Numero},
      {"DadosProdutos", 0, "ValorLiquido", S(det1 + "prod/vProd"), Tipo::Valor},
      {"CalculoImposto", 0, "VBC", S("ICMSTot/vBC"), Tipo::Numero},
      {"CalculoImposto", 0, "VICMS", S("ICMSTot/vICMS"), Tipo::Numero},
      {"CalculoImposto", 0, "VProd", S("ICMSTot/vProd"), Tipo::Numero},
      {"CalculoImposto", 0, "VPIS", S("ICMSTot/vPIS"), Tipo::Numero},
      {"CalculoImposto", 0, "VCOFINS", S("ICMSTot/vCOFINS"), Tipo::Numero},
      {"CalculoImposto", 0, "VNF", S("ICMSTot/vNF"), Tipo::Numero},
      {"CalculoImposto", 0, "ValorApagar", S("ICMSTot/vNF"), Tipo::Numero},
      {"CalculoImposto", 0, "vTotPago", S("ICMSTot/vNF"), Tipo::Numero},
      {"Transportador", 0, "CNPJCPF", CNPJ("transporta/CNPJ")},
      {"Transportador", 0, "XNome", S("transporta/xNome")},
      {"Transportador", 0, "IE", S("transporta/IE"), Tipo::Inscricao},
      {"Transportador", 0, "XEnder", S("transporta/xEnder")},
      {"Transportador", 0, "XMun", S("transporta/xMun")},
      {"Transportador", 0, "UF", S("transporta/UF")},
      {"Veiculo", 0, "PLACA", S("veicTransp/placa")},
      {"Veiculo", 0, "UF", S("veicTransp/UF")},
      {"Veiculo", 0, "RNTC", S("veicTransp/RNTC")},
      {"LocalEntrega", 0, "CNPJ", CNPJ("entrega/CNPJ")},
      {"LocalEntrega", 0, "XLgr", S("entrega/xLgr")},
      {"LocalEntrega", 0, "XNome", S("entrega/xNome")},
      {"LocalEntrega", 0, "IE", S("entrega/IE"), Tipo::Inscricao},
      {"Fatura", 0, "nFat", S("fat/nFat")},
      {"Fatura", 0, "vOrig", S("fat/vOrig"), Tipo::Numero},
      {"Fatura", 0, "vLiq", S("fat/vLiq"), Tipo::Numero},
      {"Parametros", 0, "nProt", S("infProt/nProt")},
      {"Parametros", 0, "Contingencia_Valor",
       "concat(" + S("infProt/nProt") + ",' '," + DataHora("infProt/dhRecbto") + ")"},
  };
  // v is the XPath index and v - 1 the record, so the second volume is compared with record 1.
  for (int v = 1; v <= 2; ++v) {
    const std::string vol = "vol[" + std::to_string(v) + "]/";
    // The field name comes first and the XML element second, as they differ in their capitals.
    const std::pair<const char*, const char*> textos[] = {
        {"Esp", "esp"}, {"Marca", "marca"}, {"NVol", "nVol"}};
    for (const auto& [campo, elemento] : textos) {
      tabela.push_back({"Volumes", v - 1, campo, S(vol + elemento)});
    }
    tabela.push_back({"Volumes", v - 1, "QVol", S(vol + "qVol"), Tipo::Numero});
    tabela.push_back({"Volumes", v - 1, "PesoL", S(vol + "pesoL"), Tipo::Numero});
    tabela.push_back({"Volumes", v - 1, "PesoB", S(vol + "pesoB"), Tipo::Numero});
  }
  for (int d = 1; d <= 3; ++d) {
    const std::string dup = "dup[" + std::to_string(d) + "]/";
    tabela.push_back({"Duplicatas", d - 1, "NDup", S(dup + "nDup")});
    tabela.push_back({"Duplicatas", d - 1, "VDup", S(dup + "vDup"), Tipo::Numero});
    // The due date has its year, month and day at the same positions as a date-time, so the slices
    // match those of Data.
    const std::string e = P(dup + "dVenc");
    tabela.push_back({"Duplicatas", d - 1, "DVenc",
                      "concat(substring(" + e + ",9,2),'/',substring(" + e +
                          ",6,2),'/',substring(" + e + ",1,4))"});
  }
  Conferir(engine, xml, tabela);

  // Counts follow the document; what the XML does not carry follows the Parts' rules.
  EXPECT_EQ(engine.DataSet("DadosProdutos").RecordCount(), 1u);
  // The tables would not notice a surplus record, so the counts are checked apart.
  EXPECT_EQ(engine.DataSet("Volumes").RecordCount(), 2u);
  EXPECT_EQ(engine.DataSet("Duplicatas").RecordCount(), 3u);
  // A document without a pick-up place gives no record at all, not a record of empty fields.
  EXPECT_EQ(engine.DataSet("LocalRetirada").RecordCount(), 0u);
  // This heading goes with an invoice that has a number; the layout 3.10 cash sale in
  // FRLoadersTest gets another one.
  EXPECT_EQ(engine.DataSet("Fatura").Get(0, "Pagamento").TextRef(), "DADOS DA FATURA");
  EXPECT_EQ(engine.DataSet("Pagamento").RecordCount(), 0u);  // eipNunca: no payment table
  EXPECT_EQ(engine.DataSet("LocalEntrega").Get(0, "XMun").TextRef(), "SAO PAULO");
  const report::DataSet& par = engine.DataSet("Parametros");
  EXPECT_EQ(par.Get(0, "Contingencia_Descricao").TextRef(), "PROTOCOLO DE AUTORIZAÇÃO DE USO");
  EXPECT_EQ(par.Get(0, "ChaveAcesso_Descricao").TextRef(), "CHAVE DE ACESSO");
  // Mensagem0 carries the watermark lines. It is empty here and filled for homologation and
  // cancelled documents in the cases of FRLoadersTest.
  EXPECT_EQ(par.Get(0, "Mensagem0").TextRef(), "");
  EXPECT_EQ(par.Get(0, "QtdeItens").AsNumber(), 1);
  const std::string obs = engine.DataSet("InformacoesAdicionais").Get(0, "OBS").TextRef();
  // Only the first 20 bytes of infCpl are looked for, so how the loader lays out the rest is left
  // open.
  EXPECT_NE(obs.find(XPath(xml, S("infAdic/infCpl")).substr(0, 20)), std::string::npos) << obs;
  EXPECT_NE(obs.find("ICMS RECOLHIDO CONFORME REGIME ESPECIAL 123/2024\r\n"), std::string::npos)
      << obs;
  EXPECT_EQ(obs.substr(obs.size() - 2), "\r\n");
  // These three fields serve the consumer sale; the next test and FRLoadersTest find them filled.
  EXPECT_EQ(engine.DataSet("Identificacao").Get(0, "MensagemFiscal").TextRef(), "");
  EXPECT_EQ(engine.DataSet("Identificacao").Get(0, "URL").TextRef(), "");
  EXPECT_EQ(engine.DataSet("Destinatario").Get(0, "Consumidor").TextRef(), "");
}

TEST_F(FRDataSetsTest, AnAuthorisedConsumerSaleFillsTheDataSetsWithItsOwnValues) {
  const std::string xml = Autorizar(test::NFCeCartaoEDinheiro(), "135240000055555");
  TOrvNFeDANFCEFR danfce;
  danfce.SetOrvNFe(nfe_.get());
  TOrvNFeFRClass& engine = danfce.Engine();
  engine.SetNFe(&nfe_->NotasFiscais().Items(0).NFe());
  engine.CarregaDadosNFe();

  // Here the emission date carries its time, the number is not padded and the key is split into
  // blocks. The change counts as paid: a total of 50 with a change of 5 gives a vTotPago of 55.
  // The XPath + turns both strings into numbers, and a missing element makes the sum NaN, which
  // fails. The change is also an extra payment record, after the two of the document.
  std::vector<Conferencia> tabela = {
      {"Identificacao", 0, "Mod_", S("ide/mod")},
      {"Identificacao", 0, "NNF", S("ide/nNF")},  // the DANFC-e prints the plain number
      {"Identificacao", 0, "DEmi", DataHora("ide/dhEmi")},
      {"Identificacao", 0, "URL", S("infNFeSupl/urlChave")},
      {"Identificacao", 0, "Chave", ChaveEmBlocos()},
      {"CalculoImposto", 0, "VNF", S("ICMSTot/vNF"), Tipo::Numero},
      {"CalculoImposto", 0, "vTroco", S("pag/vTroco"), Tipo::Numero},
      {"CalculoImposto", 0, "vTotPago", S("ICMSTot/vNF") + " + " + S("pag/vTroco"), Tipo::Numero},
      {"Pagamento", 0, "vPag", S("detPag[1]/vPag"), Tipo::Numero},
      {"Pagamento", 0, "CNPJ", CNPJ("detPag[1]/card/CNPJ")},
      {"Pagamento", 0, "cAut", S("detPag[1]/card/cAut")},
      {"Pagamento", 1, "vPag", S("detPag[2]/vPag"), Tipo::Numero},
      {"Pagamento", 2, "vPag", S("pag/vTroco"), Tipo::Numero},
  };
  for (int i = 1; i <= 2; ++i) {
    const std::string det = "det[" + std::to_string(i) + "]/prod/";
    tabela.push_back({"DadosProdutos", i - 1, "XProd", S(det + "xProd")});
    tabela.push_back({"DadosProdutos", i - 1, "Unidade", S(det + "uCom")});
    // In this data set the quantities and prices are formatted texts, hence Valor, while the
    // invoice's QCom and VUnCom above are stored numbers.
    tabela.push_back({"DadosProdutos", i - 1, "Quantidade", S(det + "qCom"), Tipo::Valor});
    tabela.push_back({"DadosProdutos", i - 1, "ValorUnitario", S(det + "vUnCom"), Tipo::Valor});
    tabela.push_back({"DadosProdutos", i - 1, "VProd", S(det + "vProd"), Tipo::Valor});
  }
  Conferir(engine, xml, tabela);
  EXPECT_EQ(engine.DataSet("Pagamento").RecordCount(), 3u);
  // The blank at the end is part of the text the loader gives.
  EXPECT_EQ(engine.DataSet("Pagamento").Get(0, "tPag").TextRef(), "Cartão de Crédito MasterCard ");
  EXPECT_EQ(engine.DataSet("Pagamento").Get(2, "tPag").TextRef(), "Troco R$");
  EXPECT_EQ(engine.DataSet("Destinatario").Get(0, "Consumidor").TextRef(),
            "CONSUMIDOR NÃO IDENTIFICADO");
  EXPECT_EQ(engine.DataSet("Parametros").Get(0, "DescricaoViaEstabelec").TextRef(),
            "Via Estabelecimento");
  EXPECT_EQ(engine.DataSet("Fatura").RecordCount(), 0u);
  EXPECT_EQ(engine.DataSet("Duplicatas").RecordCount(), 0u);
}

// Uses no component and no XML: the documents are built in memory and the expected values are
// written out.
TEST(FRLoadersTest, TheLoadersFollowTheirRules) {
  // Accents go, letters become capitals and the point is dropped, while the apostrophe, the
  // hyphen, blanks and digits stay.
  for (const auto& [nome, esperado] :
       std::vector<std::pair<std::string, std::string>>{{"São José d'Oeste", "SAO JOSE D'OESTE"},
                                                        {"Sta. Rita", "STA RITA"},
                                                        {"Ýpsilon-Ñandú 2", "YPSILON-NANDU 2"}}) {
    EXPECT_EQ(TOrvNFeFRClass::NormalizeCityName(nome), esperado) << nome;
  }

  // A consumer sale in homologation, issued offline and not yet authorised.
  TNFe nfce = test::NFCeCartaoEDinheiro();
  // Nothing is signed here, so the key is written by hand.
  nfce.infNFe.ID = "NFe35240511222333000181650020000056789148151623";
  nfce.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
  nfce.Ide.tpEmis = TpcnTipoEmissao::teOffLine;
  // The document's own change is cleared so that the 5 given to the report below is the only
  // source of a change.
  nfce.pag.vTroco = Currency();
  // None of the reports in this test is given a component, so the loaders work from the document
  // and the report's own settings.
  TOrvNFeDANFCEFR danfce;
  danfce.SetImprimeItens(false);
  danfce.SetvTroco(R(5));
  TOrvNFeFRClass& e = danfce.Engine();
  e.SetNFe(&nfce);
  e.CarregaDadosNFe();
  // Both notices apply and are joined, contingency first, with an empty line between them.
  EXPECT_EQ(e.DataSet("Identificacao").Get(0, "MensagemFiscal").TextRef(),
            "EMITIDA EM CONTINGÊNCIA\r\nPendente de autorização\r\n\r\n"
            "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL");
  EXPECT_EQ(e.DataSet("DadosProdutos").RecordCount(), 0u);
  // Leaving the items out of the print empties DadosProdutos but does not change the count, which
  // still comes to the document's two items.
  EXPECT_EQ(e.DataSet("Parametros").Get(0, "QtdeItens").AsNumber(), 2);
  const report::DataSet& pag = e.DataSet("Pagamento");
  ASSERT_EQ(pag.RecordCount(), 3u);
  EXPECT_EQ(pag.Get(2, "tPag").TextRef(), "Troco R$");
  // The change set on the report acts like one in the document: it becomes the third payment and
  // enters vTroco and vTotPago.
  EXPECT_DOUBLE_EQ(pag.Get(2, "vPag").AsNumber(), 5);
  const double vNF = nfce.Total.ICMSTot.vNF.ToDouble();
  EXPECT_DOUBLE_EQ(e.DataSet("CalculoImposto").Get(0, "vTroco").AsNumber(), 5);
  EXPECT_DOUBLE_EQ(e.DataSet("CalculoImposto").Get(0, "vTotPago").AsNumber(), vNF + 5);
  // Unlike MensagemFiscal, this text starts with a line break, has bold tags and writes
  // "Autorização" with a capital.
  EXPECT_EQ(e.DataSet("InformacoesAdicionais").Get(0, "MensagemSEFAZ").TextRef(),
            "\r\n<b>EMITIDA EM CONTINGÊNCIA</b>\r\nPendente de Autorização");

  // Invoices: watermark lines, a cancellation reply in normal emission, the owner's protocol.
  struct Caso {
    // mudar alters the document, the report or both before loading; the other fields are what
    // Parametros must then hold. A dhRecbto of 0 stands for a protocol without a date.
    const char* nome;
    std::function<void(TNFe&, TOrvNFeDANFEFR&)> mudar;
    std::string mensagem0, descricao, nProt;
    double dhRecbto;
  };
  // A cancellation by cStat 135 changes only the watermark, while SetCancelada also changes the
  // description. The owner's protocol replaces the document's: its text is split into number and
  // date at the hyphen, and surrounding blanks are removed.
  const std::vector<Caso> casos = {
      {"homologation with a watermark",
       [](TNFe& n, TOrvNFeDANFEFR& d) {
         n.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
         // The message is cut to 60 characters in all: "SEM VALOR FISCAL" and its line break take
         // 18, which leaves room for 42 of the 80 letters.
         d.SetMarcaDaguaMSG(std::string(80, 'W'));
       },
       ("SEM VALOR FISCAL\n\r" + std::string(80, 'W')).substr(0, 60),
       "PROTOCOLO DE AUTORIZAÇÃO DE USO", "135240000012345",
       EncodeDateTime(2024, 5, 10, 14, 35, 12)},
      {"cancelled by event", [](TNFe& n, TOrvNFeDANFEFR&) { n.procNFe.cStat = 135; },
       "NFE CANCELADA\n\r", "PROTOCOLO DE AUTORIZAÇÃO DE USO", "135240000012345",
       EncodeDateTime(2024, 5, 10, 14, 35, 12)},
      {"the owner's protocol with a date",
       [](TNFe&, TOrvNFeDANFEFR& d) { d.SetProtocolo("135249999999999 - 11/05/2024 08:00:01"); },
       "", "PROTOCOLO DE AUTORIZAÇÃO DE USO", "135249999999999",
       EncodeDateTime(2024, 5, 11, 8, 0, 1)},
      {"the owner's protocol without a date",
       [](TNFe&, TOrvNFeDANFEFR& d) { d.SetProtocolo(" 135249999999999 "); }, "",
       "PROTOCOLO DE AUTORIZAÇÃO DE USO", "135249999999999", 0},
      {"cancelled by the owner", [](TNFe&, TOrvNFeDANFEFR& d) { d.SetCancelada(true); },
       "NFE CANCELADA\n\r", "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO", "135240000012345",
       EncodeDateTime(2024, 5, 10, 14, 35, 12)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The document and the report are new for each case, so one case's changes do not reach the
    // next.
    TNFe nfe = test::NFeBase();
    nfe.infNFe.ID = "NFe35240511222333000181550010000012341481516230";
    nfe.procNFe.nProt = "135240000012345";
    nfe.procNFe.dhRecbto = EncodeDateTime(2024, 5, 10, 14, 35, 12);
    nfe.procNFe.cStat = 100;
    TOrvNFeDANFEFR danfe;
    // Must run after the defaults above, which would otherwise overwrite a changed cStat, and
    // before the loading below.
    c.mudar(nfe, danfe);
    danfe.Engine().SetNFe(&nfe);
    danfe.Engine().CarregaDadosNFe();
    const report::DataSet& par = danfe.Engine().DataSet("Parametros");
    EXPECT_EQ(par.Get(0, "Mensagem0").TextRef(), c.mensagem0);
    EXPECT_EQ(par.Get(0, "Contingencia_Descricao").TextRef(), c.descricao);
    EXPECT_EQ(par.Get(0, "nProt").TextRef(), c.nProt);
    EXPECT_NEAR(par.Get(0, "dhRecbto").AsNumber(), c.dhRecbto, 1e-6);
  }

  // A layout 3.10 cash sale without an invoice number; an exit at midnight has no time.
  TNFe antiga = test::NFeBase();
  antiga.infNFe.Versao = 3.10;
  antiga.Ide.indPag = TpcnIndicadorPagamento::ipVista;
  // A date without a time means midnight, so HoraSaida is left empty although DSaiEnt is still
  // printed.
  antiga.Ide.dSaiEnt = EncodeDate(2024, 5, 11);
  TOrvNFeDANFEFR danfe;
  danfe.Engine().SetNFe(&antiga);
  danfe.Engine().CarregaDadosNFe();
  const report::DataSet& fatura = danfe.Engine().DataSet("Fatura");
  ASSERT_EQ(fatura.RecordCount(), 1u);
  EXPECT_EQ(fatura.Get(0, "Pagamento").TextRef(), "PAGAMENTO À VISTA");
  // The record exists only for its heading; the amount is null, not zero.
  EXPECT_TRUE(fatura.Get(0, "vOrig").IsNull());
  EXPECT_EQ(danfe.Engine().DataSet("Identificacao").Get(0, "HoraSaida").TextRef(), "");
  EXPECT_EQ(danfe.Engine().DataSet("Identificacao").Get(0, "DSaiEnt").TextRef(), "11/05/2024");
  // Layout 4.00 without an invoice number: no record.
  antiga.infNFe.Versao = 4.0;
  // SetNFe is not called again: the engine keeps the pointer and reads the changed version from
  // the same document, which must therefore outlive the loading.
  danfe.Engine().CarregaDadosNFe();
  // The reference taken before the second loading is still used, so the data set must be emptied
  // in place, not replaced by another object. The record of the first loading must not remain.
  EXPECT_EQ(fatura.RecordCount(), 0u);
}

}  // namespace
}  // namespace orv
