// The whole build of an invoice row: the XML written, signed with a test certificate and valid
// against the official schema, its totals equal to the sums over its lines (read from the file by
// xmllint), the file saved under the access key and the NF row recorded; and what a failing build
// leaves: the message, the row and the shared transaction as they were.

#include "operations/builder/gera_nfe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "nfe/services/notas_fiscais.h"
#include "tests/operations/nfe_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::Alteracao;
using test::ModulosNFe;

const std::string kSchemas = std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/";

// The modules with a component that signs with the test company's certificate, validates with
// the product's schemas and saves in a folder of its own.
class GeraXMLNFeTest : public ::testing::Test {
 protected:
  GeraXMLNFeTest() {
    TConfiguracoesNFe& conf = m_.dataSets.NFE.Configuracoes();
    conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    test::UseTestPfx(conf.Certificados(), test::TestCerts().EmpresaPfx);
    conf.Arquivos().SetPathSchemas(kSchemas);
    conf.Arquivos().SetPathSalvar(dir_.File("xml"));
    conf.Arquivos().SetSalvar(false);
  }

  TResultadoGeraXML Gera(int id, std::string& mensagem) {
    return GeraXMLNFe(m_.modulos, id, mensagem);
  }

  NotaFiscal& Nota() { return m_.dataSets.NFE.NotasFiscais().Items(0); }

  // The NF columns the build records, as texts ("<NULL>" for NULL).
  struct Linha {
    std::string STATUS, CHAVENFE, CHAVEORIGINAL, CHAVECONTINGENCIA, XML, DATAHORANFEORIGINAL,
        WEB_TRANSMITIDO, OBSERVACAOFISCO;
  };
  Linha LeLinha(db::Connection& conexao, int id) {
    db::Query q(conexao);
    q.SetSql(
        "SELECT STATUS, CHAVENFE, CHAVEORIGINAL, CHAVECONTINGENCIA, XML, DATAHORANFEORIGINAL, "
        "WEB_TRANSMITIDO, OBSERVACAOFISCO FROM NF WHERE CODIGO = :C");
    q.Params(0).SetInteger(id);
    q.Open();
    auto texto = [&q](const char* campo) {
      const db::Field f = q.FieldByName(campo);
      if (f.IsNull()) return std::string("<NULL>");
      if (f.Kind() == db::FieldKind::DateTime)
        return FormatDateTime("yyyy-mm-dd hh:nn:ss", f.AsDateTime());
      return f.AsString();
    };
    Linha l{texto("STATUS"),
            texto("CHAVENFE"),
            texto("CHAVEORIGINAL"),
            texto("CHAVECONTINGENCIA"),
            texto("XML"),
            texto("DATAHORANFEORIGINAL"),
            texto("WEB_TRANSMITIDO"),
            texto("OBSERVACAOFISCO")};
    q.Close();
    return l;
  }
  Linha LeLinha(int id) { return LeLinha(m_.connection, id); }

  test::TempDir dir_;
  ModulosNFe m_;
};

// A number xmllint computes from the file.
double XPath(const std::string& arquivo, const std::string& expressao) {
  const std::string saida = test::ProgramOutput({"xmllint", "--xpath", expressao, arquivo});
  return std::stod(saida);
}

// The path of a tag by its local name under a parent path.
std::string Em(const std::string& pai, const std::string& tag, const std::string& eixo = "/") {
  return pai + eixo + "*[local-name()='" + tag + "']";
}

TEST_F(GeraXMLNFeTest, EveryInvoiceIsSignedValidAndTotalsItsLines) {
  struct Total {
    const char* campo;
    std::string linhas;  // the path of the lines' values
  };
  const std::string det = "//*[local-name()='det']";
  const std::string imposto = Em(det, "imposto");
  const std::string prod = Em(det, "prod");
  const std::vector<Total> totais = {
      {"vBC", Em(Em(imposto, "ICMS"), "vBC", "//")},
      {"vICMS", Em(Em(imposto, "ICMS"), "vICMS", "//")},
      {"vICMSDeson", Em(Em(imposto, "ICMS"), "vICMSDeson", "//")},
      {"vFCPUFDest", Em(Em(imposto, "ICMSUFDest"), "vFCPUFDest")},
      {"vICMSUFDest", Em(Em(imposto, "ICMSUFDest"), "vICMSUFDest")},
      {"vICMSUFRemet", Em(Em(imposto, "ICMSUFDest"), "vICMSUFRemet")},
      {"vBCST", Em(Em(imposto, "ICMS"), "vBCST", "//")},
      {"vST", Em(Em(imposto, "ICMS"), "vICMSST", "//")},
      {"vProd", Em(prod, "vProd")},
      {"vFrete", Em(prod, "vFrete")},
      {"vSeg", Em(prod, "vSeg")},
      {"vDesc", Em(prod, "vDesc")},
      {"vII", Em(Em(imposto, "II"), "vII")},
      {"vIPI", Em(Em(imposto, "IPI"), "vIPI", "//")},
      {"vIPIDevol", Em(Em(Em(det, "impostoDevol"), "IPI"), "vIPIDevol")},
      {"vPIS", Em(Em(imposto, "PIS"), "vPIS", "//")},
      {"vCOFINS", Em(Em(imposto, "COFINS"), "vCOFINS", "//")},
      {"vOutro", Em(prod, "vOutro")},
      {"vTotTrib", Em(imposto, "vTotTrib")},
  };
  for (int id : test::kNotasFiscais) {
    SCOPED_TRACE(id);
    Alteracao desfeita(m_.connection, {});
    std::string mensagem = "antes";
    ASSERT_EQ(Gera(id, mensagem), TResultadoGeraXML::Gerado) << mensagem;
    EXPECT_EQ(mensagem, "");

    NotaFiscal& nota = Nota();
    const std::string chave = nota.NumID();
    ASSERT_EQ(chave.size(), 44u);
    // Filed by the month of its emission, none left at the top of the folder.
    const std::string arquivo = dir_.File("xml/" + FormatDateTime("yyyymm", nota.NFe().Ide.dEmi) +
                                          "/" + chave + "-nfe.xml");
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("xml/" + chave + "-nfe.xml")));
    EXPECT_EQ(test::ReadFile(arquivo), nota.XMLOriginal());

    ASSERT_NO_THROW(nota.Assinar()) << nota.Alertas();
    EXPECT_NO_THROW(nota.Validar()) << nota.ErroValidacao();
    const std::string assinado = dir_.File("assinado-" + std::to_string(id) + ".xml");
    test::WriteFile(assinado, nota.XMLAssinado());
    const test::ProgramResult schema =
        test::RunProgram({"xmllint", "--noout", "--schema", kSchemas + "nfe_v4.00.xsd", assinado});
    EXPECT_EQ(schema.exitCode, 0) << schema.output;

    for (const Total& total : totais) {
      // A total the writer leaves out is 0, as the sum of no lines.
      const double documento =
          XPath(arquivo, "sum(" + Em("//*[local-name()='ICMSTot']", total.campo) + ")");
      const double linhas = XPath(arquivo, "sum(" + total.linhas + ")");
      EXPECT_NEAR(documento, linhas, 0.005) << total.campo;
    }
  }
}

TEST_F(GeraXMLNFeTest, RowRecordsKeyXmlAndDateOrTheContingencyKey) {
  Alteracao desfeita(m_.connection, {});
  std::string mensagem;
  ASSERT_EQ(Gera(100, mensagem), TResultadoGeraXML::Gerado);
  const std::string chave = Nota().NumID();
  Linha normal = LeLinha(100);
  EXPECT_EQ(normal.STATUS, "0");
  EXPECT_EQ(normal.CHAVENFE, chave);
  EXPECT_EQ(normal.CHAVEORIGINAL, chave);
  EXPECT_EQ(normal.CHAVECONTINGENCIA, "<NULL>");
  EXPECT_EQ(normal.XML, Nota().XMLOriginal());
  EXPECT_EQ(normal.DATAHORANFEORIGINAL, "2024-06-10 15:45:30");  // the documents' wall clock
  EXPECT_EQ(normal.WEB_TRANSMITIDO, "0");

  // Offline contingency: the same key twice, no date.
  ASSERT_EQ(Gera(103, mensagem), TResultadoGeraXML::Gerado);
  const std::string offLine = Nota().NumID();
  const Linha contingencia = LeLinha(103);
  EXPECT_EQ(contingencia.STATUS, "0");
  EXPECT_EQ(contingencia.CHAVENFE, offLine);
  EXPECT_EQ(contingencia.CHAVECONTINGENCIA, offLine);
  EXPECT_EQ(contingencia.CHAVEORIGINAL, offLine);
  EXPECT_EQ(contingencia.DATAHORANFEORIGINAL, "<NULL>");
  EXPECT_EQ(contingencia.XML, Nota().XMLOriginal());

  // A rebuild keeps the first key ever recorded.
  const std::string primeira = "41240511222333000181550010000015001000001001";
  db::Query anterior(m_.connection);
  anterior.SetSql("UPDATE NF SET CHAVEORIGINAL = '" + primeira + "' WHERE CODIGO = 100");
  anterior.Execute();
  ASSERT_EQ(Gera(100, mensagem), TResultadoGeraXML::Gerado);
  normal = LeLinha(100);
  EXPECT_EQ(normal.CHAVEORIGINAL, primeira);
  EXPECT_EQ(normal.CHAVENFE, chave);
}

TEST_F(GeraXMLNFeTest, BuildCommitsWhenNobodyHoldsTheTransaction) {
  std::string mensagem;
  ASSERT_EQ(Gera(108, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  const std::string chave = Nota().NumID();
  {
    db::Connection outra(test::BaseNotasFiscais());
    EXPECT_EQ(LeLinha(outra, 108).CHAVENFE, chave);
  }
  EXPECT_TRUE(m_.connection.DefaultTransaction().Active());
  db::Query volta(m_.connection);
  volta.SetSql(
      "UPDATE NF SET CHAVENFE = NULL, CHAVEORIGINAL = NULL, XML = NULL, DATAHORANFEORIGINAL = "
      "NULL, WEB_TRANSMITIDO = NULL WHERE CODIGO = 108");
  volta.Execute();
  m_.connection.DefaultTransaction().Commit();
}

TEST_F(GeraXMLNFeTest, SettledRowIsLeftAndTheMessageUntouched) {
  Alteracao final(m_.connection, {"UPDATE NF SET STATUS = '100' WHERE CODIGO = 100"});
  const Linha antes = LeLinha(100);
  std::string mensagem = "do chamador";
  EXPECT_EQ(Gera(100, mensagem), TResultadoGeraXML::Finalizado);
  EXPECT_EQ(mensagem, "do chamador");
  EXPECT_EQ(LeLinha(100).CHAVENFE, antes.CHAVENFE);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("xml")));
}

// Each failure gives the message and leaves the row as it was; the caller's own change in the
// shared transaction survives.
TEST_F(GeraXMLNFeTest, FailingBuildLeavesRowAndTransaction) {
  struct Caso {
    std::string alteracao;
    std::string mensagem;
  };
  const std::vector<Caso> casos = {
      {"UPDATE NF_OPERACOES SET CNPJOPERADORA = '11.444.777/0001-62' WHERE ID = 6",
       "Erro ao Gerar XML: Você utilizou uma operação de venda com cartão e não vinculou a "
       "operadora de cartão com um CNPJ válido"},
      {"UPDATE NF_PRODUTOS SET BASEICMS = NULL WHERE CODIGO = 40", "BASEICMS"},
      {"UPDATE NF SET OBSERVACAOFISCO = 'RECUSAR GRAVACAO' WHERE CODIGO = 103",
       "NF_GRAVACAO_RECUSADA"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.alteracao);
    Alteracao alterada(m_.connection,
                       {caso.alteracao, "UPDATE NF SET PLACA = 'XYZ9K87' WHERE CODIGO = 103"});
    const Linha antes = LeLinha(103);
    std::string mensagem;
    EXPECT_EQ(Gera(103, mensagem), TResultadoGeraXML::Falhou);
    EXPECT_NE(mensagem.find(caso.mensagem), std::string::npos) << mensagem;
    EXPECT_EQ(mensagem.rfind("Erro ao Gerar XML: ", 0), 0u) << mensagem;
    const Linha depois = LeLinha(103);
    EXPECT_EQ(depois.CHAVEORIGINAL, antes.CHAVEORIGINAL);
    EXPECT_EQ(depois.CHAVENFE, antes.CHAVENFE);
    EXPECT_EQ(depois.XML, antes.XML);
    EXPECT_TRUE(m_.connection.DefaultTransaction().Active());
    db::Query placa(m_.connection);
    placa.SetSql("SELECT PLACA FROM NF WHERE CODIGO = 103");
    placa.Open();
    EXPECT_EQ(placa.FieldByName("PLACA").AsString(), "XYZ9K87");
  }
}

// Outside the communicator a failed build shows "Não foi possível criar XML" with the failure and
// ends the caller's operation silently; the point-of-sale module opens the additional
// information with its digest.
TEST_F(GeraXMLNFeTest, OtherModulesShowTheFailureAndThePointOfSaleItsDigest) {
  m_.modulos.Mensagens = &m_.mensagens;
  m_.modulos.Modulo = "VornRetaguarda";
  {
    Alteracao alterada(m_.connection, {"UPDATE NF_PRODUTOS SET BASEICMS = NULL WHERE CODIGO = 40"});
    std::string mensagem = "anterior";
    EXPECT_THROW(Gera(103, mensagem), EAbort);
    EXPECT_EQ(mensagem.rfind("Erro ao Gerar XML: ", 0), 0u) << mensagem;
    ASSERT_EQ(m_.mensagens.shown.size(), 1u);
    const test::ShownMessage& shown = m_.mensagens.shown[0];
    EXPECT_EQ(shown.kind, eMSG::ERR_OTHER);
    EXPECT_EQ(shown.text, "Não foi possível criar XML");
    EXPECT_EQ(shown.title, "DOCUMENTOS ELETRÔNICOS - NFE/NFCE");
    EXPECT_EQ("Erro ao Gerar XML: " + shown.details, mensagem);
  }

  m_.modulos.Modulo = kModuloPAF;
  m_.modulos.ParamMD5 = "0123456789ABCDEF0123456789ABCDEF  ";
  std::string mensagem;
  ASSERT_EQ(Gera(103, mensagem), TResultadoGeraXML::Gerado) << mensagem;
  EXPECT_EQ(Nota().NFe().InfAdic.infCpl.rfind("MD-5: 0123456789ABCDEF0123456789ABCDEF", 0), 0u)
      << Nota().NFe().InfAdic.infCpl;
  EXPECT_EQ(m_.mensagens.shown.size(), 1u);
}

TEST_F(GeraXMLNFeTest, FileThatCannotBeSavedFailsTheBuild) {
  test::WriteFile(dir_.File("ocupado"), "um arquivo, não uma pasta");
  m_.dataSets.NFE.Configuracoes().Arquivos().SetPathSalvar(dir_.File("ocupado/xml"));
  Alteracao desfeita(m_.connection, {});
  const Linha antes = LeLinha(100);
  std::string mensagem;
  EXPECT_EQ(Gera(100, mensagem), TResultadoGeraXML::Falhou);
  EXPECT_EQ(mensagem.rfind("Erro ao Gerar XML: ", 0), 0u) << mensagem;
  const Linha depois = LeLinha(100);
  EXPECT_EQ(depois.CHAVENFE, antes.CHAVENFE);
  EXPECT_EQ(depois.XML, antes.XML);
}

}  // namespace
}  // namespace orv
