// The connection module's shared queries and report machinery on an embedded company database.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/modules/connection_module.h"
#include "dfe/config/report_formats.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

using test::RecordingMessages;
using test::TempDir;

class ConnectionReportsTest : public ::testing::Test {
 protected:
  ConnectionReportsTest() {
    const std::string database = test::CompanyDatabase(
        dir_, "empresa.fdb",
        "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ESTOQUE) VALUES (5, 'Café', 12.5);\n"
        "UPDATE JUROS SET TAXA = 3;\nCOMMIT;\n");
    std::filesystem::create_directories(dir_.File("base"));
    dir_.Write("vornconfig.ini",
               "[BANCO_DADOS]\r\nEMPRESA=1\r\nPATH=" + database +
                   "\r\nUSERBD=SYSDBA\r\n[CONFIG]\r\nLetraMapea=" + dir_.File("base") + "\r\n");
  }
  TempDir dir_;
};

TEST_F(ConnectionReportsTest, SharedQueriesAreIndependentAndInterestLeavesThemAlone) {
  RecordingMessages messages;
  TdmConnection dm(messages, test::QuietEnvironment(dir_));
  dm.fdqBusca.SetSql("SELECT CODIGO FROM EMPRESA WHERE CODIGO = :ID");
  dm.fdqBusca.ParamByName("ID").SetInteger(1);
  dm.fdqBusca.Open();
  dm.fdqBusca2.SetSql("SELECT CODIGO FROM PRODUTOS WHERE CODIGO = :ID");
  dm.fdqBusca2.ParamByName("ID").SetInteger(5);
  dm.fdqBusca2.Open();

  // Closing the second query touches neither the cursor nor the parameters of the first.
  dm.fdqBusca2.Close();
  EXPECT_TRUE(dm.fdqBusca2.ParamByName("ID").IsNull());  // its own are cleared
  EXPECT_TRUE(dm.fdqBusca.Active());
  EXPECT_EQ(dm.fdqBusca.Fields(0).AsInteger(), 1);
  EXPECT_FALSE(dm.fdqBusca.ParamByName("ID").IsNull());

  // Interest reads JUROS on a query of its own: the shared one keeps its text and cursor.
  EXPECT_EQ(dm.CALCJUROS(Currency::FromInt(1000), Currency::FromInt(10)), Currency::FromInt(10));
  EXPECT_EQ(dm.fdqBusca.Sql(), "SELECT CODIGO FROM EMPRESA WHERE CODIGO = :ID");
  EXPECT_TRUE(dm.fdqBusca.Active());
  EXPECT_EQ(dm.fdqBusca.Fields(0).AsInteger(), 1);

  dm.fdqBusca.Close();
  EXPECT_TRUE(dm.fdqBusca.ParamByName("ID").IsNull());
  dm.fdqBusca2.Open();  // the other one's values were its own
  EXPECT_TRUE(dm.fdqBusca2.Eof());
}

TEST_F(ConnectionReportsTest, TemplateAndLogoLookupsOfTheModule) {
  RecordingMessages messages;
  TdmConnection dm(messages, test::QuietEnvironment(dir_));
  EXPECT_EQ(dm.ShowArquivos(), dir_.File("base"));

  // Found nowhere: the dialog with the last path tried, which the name is replaced by.
  dm.prmRelatorioORV = "DANFeRetrato";
  EXPECT_FALSE(dm.ShowORV().encontrado);
  EXPECT_EQ(dm.prmRelatorioORV, dir_.File("relatorios/DANFeRetrato.fr3"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, eMSG::ERR_OTHER);
  EXPECT_EQ(messages.shown[0].text, "Arquivo de relat?rio n?o encontrado!");
  EXPECT_EQ(messages.shown[0].title, "ERRO NO RELAT?RIO");
  EXPECT_EQ(messages.shown[0].details, dir_.File("relatorios/DANFeRetrato.fr3"));

  std::filesystem::create_directories(dir_.File("base/Relatorios/Personalizados"));
  std::filesystem::create_directories(dir_.File("base/Relatorios/Logos"));
  dir_.Write("base/Relatorios/Personalizados/DANFeRetrato.fr3", "x");
  dir_.Write("base/Relatorios/Logos/LogoEmpresa.png", "x");
  dir_.Write("base/Relatorios/Logos/11222333000181.jpg", "x");
  dm.prmRelatorioORV = "DANFeRetrato";
  const ModeloRelatorio modelo = dm.ShowORV();
  EXPECT_TRUE(modelo.encontrado);
  EXPECT_FALSE(modelo.dialogoImpressao);
  EXPECT_EQ(dm.prmRelatorioORV, dir_.File("base/Relatorios/Personalizados/DANFeRetrato.fr3"));
  EXPECT_EQ(messages.shown.size(), 1u);
  // The company of the module's company query (CNPJ 11222333000181) has its own logo.
  EXPECT_EQ(dm.ConfigLogoEmpresa(), dir_.File("base/Relatorios/Logos/11222333000181.jpg"));
}

TEST_F(ConnectionReportsTest, ReportsGetTheModulesVariablesAndFunctions) {
  RecordingMessages messages;
  TdmConnection dm(messages, test::QuietEnvironment(dir_));
  dm.LimpaVarRel();
  ASSERT_EQ(dm.VariaveisRel.size(), 1u);  // no main window yet: the PIX key only
  EXPECT_EQ(dm.VariaveisRel[0].nome, "VORN_CHAVEPIX");

  dm.JanelaPrincipal = JanelaPrincipalRelatorio{1, 7, 2};
  dm.LimpaVarRel();
  ASSERT_EQ(dm.VariaveisRel.size(), 6u);
  EXPECT_EQ(dm.VariaveisRel[0].valor.AsNumber(), 1);

  BrazilianReportFormats formats;
  report::Report relatorio(formats);
  dm.PreparaRelatorio(relatorio);
  const report::Value produto[] = {report::Value::Number(5)};
  EXPECT_EQ(relatorio.Functions().Find("BuscaEstoque")->call(produto).AsNumber(), 12.5);
  const report::Value juros[] = {report::Value::Number(1000), report::Value::Number(10)};
  EXPECT_EQ(relatorio.Functions().Find("calcjuros")->call(juros).AsNumber(), 10);
}

}  // namespace
}  // namespace orv
