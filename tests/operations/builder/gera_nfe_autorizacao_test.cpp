// Invoices built from their rows as a filling station, a Simples Nacional seller, a sale to a
// consumer of another state and documents without volumes issue them: the values in the XML,
// the XML valid against the official schema, and the tax-authority simulator authorising it.

#include "operations/builder/gera_nfe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "nfe/services/notas_fiscais.h"
#include "tests/operations/nfe_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/sefaz_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::Alteracao;

const std::string kSchemas = std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/";

// The build's clock reads 2024-06-10 15:45:30 in Paraná; the authority receives half a minute
// later.
constexpr char kRecebimento[] = "2024-06-10T15:46:00-03:00";

class GeraNFeAutorizacaoTest : public ::testing::Test {
 protected:
  GeraNFeAutorizacaoTest() {
    TConfiguracoesNFe& conf = m_.dataSets.NFE.Configuracoes();
    conf.Geral().SetSSLLib(TSSLLib::libOpenSSL);
    test::UseTestPfx(conf.Certificados(), test::TestCerts().EmpresaPfx);
    conf.Arquivos().SetPathSchemas(kSchemas);
    conf.Arquivos().SetPathSalvar(dir_.File("xml"));
    conf.Arquivos().SetPathNFe(dir_.File("notas"));
    conf.Arquivos().SetSalvar(false);
    conf.Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
    sim_.WriteServiceTable(dir_.File("OrvNFeServicos.ini"));
    sim_.SetClock(kRecebimento);
    conf.WebServices().SetUF("PR");
    conf.WebServices().SetArquivoCAServidor(test::TestCerts().CaCert);
    conf.WebServices().SetSalvar(false);
    // The simulator is local; a loaded machine may still take a while to verify the signature.
    conf.WebServices().SetTimeOut(test::kCeilingMs);
  }

  // Builds the row, signs the document and checks it against the schema with the component and
  // with xmllint; the signed XML.
  std::string Gera(int id) {
    std::string mensagem;
    EXPECT_EQ(GeraXMLNFe(m_.modulos, id, mensagem), TResultadoGeraXML::Gerado) << mensagem;
    NotaFiscal& nota = m_.dataSets.NFE.NotasFiscais().Items(0);
    EXPECT_NO_THROW(nota.Assinar()) << nota.Alertas();
    EXPECT_NO_THROW(nota.Validar()) << nota.ErroValidacao();
    arquivo_ = dir_.Write("assinado.xml", nota.XMLAssinado());
    const test::ProgramResult schema =
        test::RunProgram({"xmllint", "--noout", "--schema", kSchemas + "nfe_v4.00.xsd", arquivo_});
    EXPECT_EQ(schema.exitCode, 0) << schema.output;
    return nota.XMLAssinado();
  }

  // A value of the last document built, by an XPath over local names ("string(...)",
  // "count(...)", "sum(...)").
  std::string Xml(const std::string& expressao) {
    std::string valor = test::ProgramOutput({"xmllint", "--xpath", expressao, arquivo_});
    while (!valor.empty() && valor.back() == '\n') valor.pop_back();
    return valor;
  }

  // The status the simulator gave the document sent now.
  std::string Autoriza() {
    TOrvNFe& nfe = m_.dataSets.NFE;
    try {
      nfe.Enviar(std::int64_t{1}, false, true, false);
    } catch (const std::exception&) {
      // A refusal raises; the simulator's log says which.
    }
    const std::vector<test::SimulatorRequest> pedidos = sim_.Requests("autorizacao");
    if (pedidos.empty() || pedidos.back().items.empty()) return "nothing authorised";
    return pedidos.back().items.front();
  }

  test::TempDir dir_;
  test::ModulosNFe m_;
  test::SefazSimulator sim_;
  std::string arquivo_;
};

// The path of the first element of that local name, and of the one under the n-th item.
std::string De(const std::string& tag) {
  return "//*[local-name()='" + tag + "']";
}
std::string DoItem(int n, const std::string& tag) {
  return "//*[local-name()='det'][@nItem='" + std::to_string(n) + "']" + De(tag);
}

// A pump line carries its own line record as the order number (its 32-digit digest does not fit
// in 15 characters) and the nozzle as the item; every fuel has a description.
TEST_F(GeraNFeAutorizacaoTest, FuelLinesOfAFillingStation) {
  Alteracao alteracao(m_.connection,
                      {"UPDATE NF SET AMBIENTE = 0 WHERE CODIGO = 103",
                       "UPDATE PRODUTOS SET CODIGOANP = '320102001' WHERE CODIGO = 8",
                       "UPDATE PRODUTOS SET CODIGOANP = '999999999' WHERE CODIGO = 10"});
  Gera(103);
  struct Linha {
    int nItem;
    const char *xPed, *nItemPed, *cProdANP, *descANP;
  };
  for (const Linha& linha :
       {Linha{1, "40", "3", "320102001", "GASOLINA C COMUM"},
        Linha{2, "41", "2", "210203001", "GLP"}, Linha{3, "", "", "999999999", "OUTROS"}}) {
    SCOPED_TRACE(linha.nItem);
    EXPECT_EQ(Xml("string(" + DoItem(linha.nItem, "xPed") + ")"), linha.xPed);
    EXPECT_EQ(Xml("string(" + DoItem(linha.nItem, "nItemPed") + ")"), linha.nItemPed);
    EXPECT_EQ(Xml("string(" + DoItem(linha.nItem, "cProdANP") + ")"), linha.cProdANP);
    EXPECT_EQ(Xml("string(" + DoItem(linha.nItem, "descANP") + ")"), linha.descANP);
  }
  EXPECT_EQ(Autoriza(), "100");
}

// An NFC-e is issued when it is built: the state's date and time of that moment, whatever the
// sale's date, its fiscal date or the computer's zone (here UTC). A sale just before a year's end
// built just after it is dated after it, in Paraná and in Acre, and the authority authorises it; a
// date of the sale joined to the time of the build would be a moment a day past, refused (704).
TEST_F(GeraNFeAutorizacaoTest, ConsumerInvoiceIsDatedWhenItIsBuilt) {
  const test::ScopedTimeZone utc("UTC");
  struct Caso {
    const char* nome;
    const char* uf;
    const char* datas;
    TDateTime agoraUtc;
    const char* dhEmi;
    const char* recebimento;
  };
  const Caso casos[] = {
      {"PR, sold before midnight, built after it", "PR",
       "DATAEMISSAO = '2026-12-31', HORA = '23:59:50', DATAFISCAL = NULL",
       EncodeDateTime(2027, 1, 1, 3, 0, 5), "2027-01-01T00:00:05-03:00",
       "2027-01-01T00:00:15-03:00"},
      {"AC, sold before midnight, built after it", "AC",
       "DATAEMISSAO = '2026-12-31', HORA = '23:59:50', DATAFISCAL = NULL",
       EncodeDateTime(2027, 1, 1, 5, 0, 5), "2027-01-01T00:00:05-05:00",
       "2027-01-01T00:00:15-05:00"},
      {"PR, aged and moved to today", "PR",
       "DATAEMISSAO = '2024-06-08', HORA = '09:00:00', DATAFISCAL = '2024-06-10'",
       EncodeDateTime(2024, 6, 10, 18, 45, 30), "2024-06-10T15:45:30-03:00", kRecebimento},
      {"PR, a fiscal date before the sale", "PR",
       "DATAEMISSAO = '2024-06-10', HORA = '09:00:00', DATAFISCAL = '2024-06-01'",
       EncodeDateTime(2024, 6, 10, 18, 45, 30), "2024-06-10T15:45:30-03:00", kRecebimento},
  };
  int numero = 900;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const bool acre = std::string_view(caso.uf) == "AC";
    std::vector<std::string> alteracoes = {
        "UPDATE NF SET AMBIENTE = 0, EMISSAO = 0, STATUS = '0', DOCUMENTO = " +
        std::to_string(++numero) + ", " + caso.datas + " WHERE CODIGO = 103"};
    if (acre) {
      alteracoes.push_back(
          "UPDATE CIDADE SET CIDADE = 'RIO BRANCO', IBGE = '1200401', ESTADO = "
          "'AC' WHERE CODIGO = (SELECT CIDADE FROM EMPRESA WHERE CODIGO = 1)");
    }
    Alteracao alteracao(m_.connection, alteracoes);
    m_.dataSets.NFE.Configuracoes().WebServices().SetUF(caso.uf);
    m_.clock = FixedClock(caso.agoraUtc, 0);
    sim_.SetClock(caso.recebimento);

    Gera(103);

    EXPECT_EQ(Xml("string(" + De("dhEmi") + ")"), caso.dhEmi);
    EXPECT_EQ(Xml("string(" + De("cUF") + ")"), acre ? "12" : "41");
    EXPECT_EQ(Xml("string(" + De("tpEmis") + ")"), "1");
    EXPECT_EQ(Autoriza(), "100");
  }
}

// The credit sentence states what the lines grant (CSOSN 101 on 45.00 and 900 on 9.50 at 1.25 %:
// 0.56 + 0.12), not the invoice's ICMS base; lines that grant none get no sentence.
TEST_F(GeraNFeAutorizacaoTest, SimplesNacionalCreditOfTheLines) {
  // The document is written without accents.
  const std::string frase =
      "Documento emitido por ME optante do simples nacional permite credito do ICMS no valor de "
      "R$ 0,68, correspondente a aliquota de 1,25% conforme Art. 23 da LC 123 de 2006.";
  Gera(100);
  EXPECT_NE(Xml("string(" + De("infCpl") + ")").find(frase), std::string::npos)
      << Xml("string(" + De("infCpl") + ")");
  EXPECT_EQ(Xml("round(sum(" + De("vCredICMSSN") + ") * 100)"), "68");
  EXPECT_EQ(Xml("string(//*[local-name()='ICMSTot']/*[local-name()='vBC'])"), "9.50");
  EXPECT_EQ(Autoriza(), "100");

  Alteracao semCredito(m_.connection,
                       {"UPDATE NF_PRODUTOS SET CSTICMS = '102' WHERE IDNF = 100",
                        "UPDATE NF SET DOCUMENTO = 1600, BASEICMS = 0, VALORICMS = 0, "
                        "BASEICMSST = 0, VALORICMSST = 0, STATUS = '0' WHERE CODIGO = 100"});
  Gera(100);
  EXPECT_EQ(Xml("string(" + De("infCpl") + ")").find("simples nacional"), std::string::npos);
  EXPECT_EQ(Xml("count(" + De("vCredICMSSN") + ")"), "0");
  EXPECT_EQ(Autoriza(), "100");
}

// The poverty fund of the destination state is charged on the share's base, so its base goes
// with its rate: 100.00 for a line at 2 %, 0.00 for a line without the fund.
TEST_F(GeraNFeAutorizacaoTest, InterstateShareCarriesTheBaseOfThePovertyFund) {
  Alteracao alteracao(m_.connection,
                      {"UPDATE NF_PRODUTOS SET ALIQUOTAFUNDOPROBREZA = 0 WHERE CODIGO = 81"});
  Gera(108);
  struct Linha {
    int nItem;
    const char *vBCUFDest, *vBCFCPUFDest, *pFCPUFDest, *vFCPUFDest;
  };
  for (const Linha& linha : {Linha{1, "100.00", "100.00", "2.0000", "2.00"},
                             Linha{12, "100.00", "0.00", "0.0000", "0.00"}}) {
    SCOPED_TRACE(linha.nItem);
    EXPECT_EQ(Xml("string(" + DoItem(linha.nItem, "vBCUFDest") + ")"), linha.vBCUFDest);
    EXPECT_EQ(Xml("string(" + DoItem(linha.nItem, "vBCFCPUFDest") + ")"), linha.vBCFCPUFDest);
    EXPECT_EQ(Xml("string(" + DoItem(linha.nItem, "pFCPUFDest") + ")"), linha.pFCPUFDest);
    EXPECT_EQ(Xml("string(" + DoItem(linha.nItem, "vFCPUFDest") + ")"), linha.vFCPUFDest);
  }
  // Every line with the fund charges it on a base of its own share.
  EXPECT_EQ(Xml("count(" + De("ICMSUFDest") +
                "[*[local-name()='vFCPUFDest'] > 0 and *[local-name()='vBCFCPUFDest'] = 0])"),
            "0");
  EXPECT_EQ(Autoriza(), "100");
}

// Without a quantity, kind, brand or weight there is no volume group to print with quantity 0.
TEST_F(GeraNFeAutorizacaoTest, DocumentsWithoutVolumesHaveNoVolumeGroup) {
  Gera(100);
  EXPECT_EQ(Xml("count(" + De("vol") + ")"), "1");
  EXPECT_EQ(Xml("string(" + De("qVol") + ")"), "3");

  // Issued before the authority receives it: a document dated later is refused (703).
  Alteracao alteracao(m_.connection,
                      {"UPDATE NF SET AMBIENTE = 0 WHERE CODIGO = 103",
                       "UPDATE NF SET DATAEMISSAO = '2024-06-10', DATAENTRADA = '2024-06-10' "
                       "WHERE CODIGO = 101"});
  for (const int id : {101, 103}) {
    SCOPED_TRACE(id);
    Gera(id);
    EXPECT_EQ(Xml("count(" + De("vol") + ")"), "0");
    EXPECT_EQ(Xml("count(" + De("transp") + ")"), "1");
    EXPECT_EQ(Autoriza(), "100");
  }
}

}  // namespace
}  // namespace orv
