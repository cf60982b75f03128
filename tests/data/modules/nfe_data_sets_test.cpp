// The queries of the NF-e data-set module and of the configuration module against the schema,
// for a company with its configuration rows and two invoices.

#include "data/modules/nfe_data_sets.h"

#include <gtest/gtest.h>

#include "data/modules/config_module.h"
#include "data/routines/sql_lines.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

using test::TempDir;

// ORV_SOURCE_DIR is joined to the path as adjacent string literals, so it must be a macro that
// expands to a quoted string. The script is found from there whatever directory the tests run in.
// The text goes to CompanyDatabase as the extra rows of each test's own database.
std::string InvoiceRows() {
  return test::ReadFile(ORV_SOURCE_DIR "/tests/data/modules/data/modules/nota.sql");
}

// Sets just the file and the user; the other connection fields keep their defaults.
db::ConnectionParams Params(const std::string& database) {
  db::ConnectionParams params;
  params.database = database;
  params.userName = "SYSDBA";
  return params;
}

// Both members are bare pointers, so the text must outlive the check. String literals do; the
// result of a temporary string would not.
struct Column {
  const char* name;
  const char* text;
};

// Reads the query's current row, so the query must be open and standing on a row. Columns left out
// of the list are not looked at, which means a new column in the SQL passes unnoticed until it is
// added here.
void ExpectColumns(const db::Query& query, std::initializer_list<Column> columns) {
  for (const Column& c : columns) {
    const auto field = query.FindField(c.name);
    if (!field) {
      // A non-fatal failure followed by continue: the missing field is never dereferenced, and the
      // remaining columns are still compared, so one run lists each mismatch.
      ADD_FAILURE() << "no column " << c.name;
      continue;
    }
    // The comparison is on the text form, which fixes the formats too: dates as 15/03/2026,
    // amounts with a point and no trailing zeros (5.5, not 5.50). The column name is added because
    // each failure of the loop comes from this same line.
    EXPECT_EQ(field->AsString(), c.text) << c.name;
  }
}

// Opens the same query objects for one key after another, so it also shows that a reopened query
// follows its new key and keeps nothing of the row before.
TEST(NFeDataSetsTest, InvoiceQueryGivesTheColumnsTheDocumentBuilderReads) {
  // Declared before the connection so that it is destroyed after it: the database file inside the
  // directory is closed by the time the directory object goes away.
  TempDir dir;
  db::Connection connection(Params(test::CompanyDatabase(dir, "nfe.fdb", InvoiceRows())));
  NFeDataSetQueries dm(connection);
  ReopenWith(dm.fdqNFE, 1);
  // Fatal on purpose, since the column checks below need a current row.
  ASSERT_EQ(dm.fdqNFE.RecordCount(), 1u);
  // The amounts agree with each other: VPROD 100 + VFRETE 5.5 - VDESC 1.25 = VNF 104.25.
  // XLOCEXPORTA ends in the middle of a word because the expected text stops at exactly 60
  // characters. Changing a value in nota.sql means changing it here as well.
  ExpectColumns(dm.fdqNFE,
                {{"NNF", "123"},
                 {"NATOP", "VENDA A VISTA"},
                 {"MODELO", "55"},
                 {"SERIE", "1"},
                 {"DEMI", "15/03/2026"},
                 {"DSAIENT", "16/03/2026"},
                 {"HSAIENT", "10:30:00"},
                 {"HSAI", "10:31:05"},
                 {"TPNF", "1"},
                 {"TPEMIS", "1"},
                 {"TPAMB", "2"},
                 {"CUF", "41"},
                 {"VERPROC", "10.0.039"},  // the first of the two SISTEMA rows
                 {"CMUNFG", "4106902"},
                 {"CNPJCPF", "11222333000181"},
                 {"IE", "9044016688"},
                 {"XNOME", "EMPRESA DE DEMONSTRAÇÃO LTDA"},
                 {"XFANT", "DEMONSTRAÇÃO"},
                 {"FONE", "4133334444"},
                 {"CEP", "80010000"},
                 {"XLGR", "RUA XV DE NOVEMBRO"},
                 {"NRO", "100"},
                 {"XCPL", ""},
                 {"XBAIRRO", "CENTRO"},
                 {"CMUN", "4106902"},
                 {"XMUN", "CURITIBA"},
                 {"UF", "PR"},
                 {"CNAE", "4751201"},
                 {"CRT", "S"},
                 {"INDFINAL", "1"},
                 {"INDPRES", "1"},
                 {"STATUS", "0"},
                 {"CHAVENFE", ""},
                 {"DEST_PFJ", "F"},
                 {"DEST_CNPJCPF", "12345678909"},
                 {"DEST_IE", ""},
                 {"DEST_XNOME", "JOSÉ DA SILVA"},
                 {"DEST_XFANT", "ZÉ"},
                 {"DEST_FONE", "11999998888"},
                 {"DEST_XLGR", "AV. PAULISTA"},
                 {"DEST_XNUM", "1000"},
                 {"DEST_XCPL", "APTO 12"},
                 {"DEST_XBAIRRO", "BELA VISTA"},
                 {"DEST_CMUN", "3550308"},
                 {"DEST_XMUN", "SÃO PAULO"},
                 {"DEST_CEP", "01310100"},
                 {"DEST_CPAIS", "1058"},
                 {"DEST_XPAIS", "BRASIL"},
                 {"DEST_UF", "SP"},
                 {"DEST_SUFRAMA", "0"},
                 {"VBC", "100"},
                 {"VICMS", "18"},
                 {"VPROD", "100"},
                 {"VFRETE", "5.5"},
                 {"VDESC", "1.25"},
                 {"VPIS", "0.65"},
                 {"VCOFINS", "3"},
                 {"VOUTRO", "0"},
                 {"VNF", "104.25"},
                 {"INFCPL", "PEDIDO 123"},  // the wallet type is NULL: the observation stays
                 {"INFADFISCO", "DOCUMENTO EMITIDO POR ME"},
                 {"UFEMBARQ", "SP"},
                 {"XLOCEMBARQ", "PORTO DE SANTOS"},
                 {"CONTRIBUINTEICMS", "9"},
                 {"XLOCEXPORTA", "RUA DAS FLORES 1000 BLOCO B APARTAMENTO 1201 JARDIM DAS ACAC"},
                 {"FINALIDADE", "1"},
                 {"UFDESEMBARQUE", "SP"},
                 {"TIPOCARTEIRA", ""},
                 {"IMPOSTOSTOTAIS", "21.3"},
                 {"VALOROUTROS_SOMADO", "0"},
                 {"DATANFCE", "15/03/2026"},
                 {"INTERESTADUAL", "0"},
                 {"ISENTO", "0"}});
  // Currency units are ten-thousandths held as an integer: 104.25 x 10000 = 1042500. The
  // comparison is therefore exact, with no floating-point rounding between the database and the
  // document.
  EXPECT_EQ(dm.fdqNFE.FieldByName("VNF").AsCurrencyUnits(), 1042500);

  // Invoice 2 covers the other outcome of INFCPL: a wallet text stands there, where invoice 1,
  // whose wallet type is NULL, kept its observation.
  ReopenWith(dm.fdqNFE, 2);
  ExpectColumns(dm.fdqNFE, {{"NNF", "124"}, {"INFCPL", "CARTEIRA 30 DIAS"}, {"STATUS", "999"}});
  // There is no invoice 3. An unknown key must give an open, empty query and no exception.
  ReopenWith(dm.fdqNFE, 3);
  EXPECT_TRUE(dm.fdqNFE.IsEmpty());

  ReopenWith(dm.fdqAdicaoNF, 1);
  ExpectColumns(dm.fdqAdicaoNF, {{"NUMERO", "DI-0001"}, {"UFDESPACHO", "SP"}, {"AFRMM", "10.5"}});
  ReopenWith(dm.fdqNFDev, 2);
  // Brings in the whole result before the count, so that a second row could not stay unseen.
  dm.fdqNFDev.FetchAll();
  ASSERT_EQ(dm.fdqNFDev.RecordCount(), 1u);
  // Compared as text because 44 digits do not fit any built-in integer type.
  EXPECT_EQ(dm.fdqNFDev.FieldByName("CHAVE").AsString(),
            "41260311222333000181550010000001011000001010");
}

// Two rules in one test. Columns of the same name from two tables are told apart by a suffix, the
// first keeping the plain name, so reordering the SELECT would swap their values without any
// error. And the search queries, whose SQL callers replace, drop their parameter values on Close,
// while the fixed queries do not.
TEST(NFeDataSetsTest, EmitterSettingsKeepTheirOwnColumnsAndSearchQueriesForgetTheirValues) {
  TempDir dir;
  db::Connection connection(Params(test::CompanyDatabase(dir, "nfe.fdb", InvoiceRows())));
  NFeDataSetQueries dm(connection);
  ReopenWith(dm.fdqConfigEmissor, 1);
  ASSERT_FALSE(dm.fdqConfigEmissor.IsEmpty());
  // NFE_ENVIAEMAIL is 1 for the emitter and 0 in CONFIG: the emitter's keeps the name.
  ExpectColumns(dm.fdqConfigEmissor, {{"EMISSAO", "0"},
                                      {"EMISSAO_NFCE", "0"},
                                      {"LAYOUTNFE", "3"},
                                      {"AMBIENTE", "0"},
                                      {"TIMEOUTNFE", "30000"},
                                      {"TIMEOUTDFEDOWNLOAD", "30000"},
                                      {"INTERVALOCONSULTANFE", "1000"},
                                      {"TENTATIVASNFE", "5"},
                                      {"ESTADO", "PR"},
                                      {"PATH_LOG", "/nfe/log"},
                                      {"PATH_EMITIDOS", ""},
                                      {"PATH_INUTILIZADOS", ""},
                                      {"PATH_EVENTOS", ""},
                                      {"PATH_SCHEMAS", ""},
                                      {"PATH_DOWNLOAD", ""},
                                      {"PATH_PDF", "/nfe/pdf"},
                                      {"CERTIFICADO_NUMERO", "0A1B2C"},
                                      {"CERTIFICADO_SENHA", ""},
                                      {"NFE_ENVIAEMAIL", "1"},
                                      {"NFE_ENVIAEMAIL_1", "0"},
                                      {"MANIFESTACOMUNICADOR", "1"},
                                      {"CONCATENACODIGO", "0"},
                                      {"INDUSTRIA", "0"},
                                      {"CNPJ", "11222333000181"}});

  // The list holds pointers, so the loop works on the module's own queries and not on copies.
  for (db::Query* search : {&dm.fdqBusca, &dm.fdqBusca2, &dm.fdqBusca3, &dm.fdqBuscaXML}) {
    search->SetSql("SELECT DOCUMENTO FROM NF WHERE CODIGO = :ID");
    // Set after SetSql, as the parameter ID exists only through the :ID in that text.
    search->ParamByName("ID").SetInteger(2);
    search->Open();
    search->Open();  // opening again keeps the value
    // 124 is the DOCUMENTO of the invoice whose CODIGO is 2, the value bound above.
    EXPECT_EQ(search->Fields(0).AsInteger(), 124);
    search->Close();
    // A caller must therefore bind its values after Close and before the next Open; values bound
    // earlier are lost.
    EXPECT_TRUE(search->ParamByName("ID").IsNull());
    // With the parameter NULL the condition CODIGO = NULL is never true in SQL, so a forgotten
    // value gives no rows instead of the previous search's row.
    search->Open();
    EXPECT_TRUE(search->IsEmpty());
    search->Close();
  }
  // The fixed queries keep their parameters.
  dm.fdqNFDev.Params(0).SetInteger(1);
  // The contrast with the loop above: the value 1 set before Close is still there after it.
  dm.fdqNFDev.Close();
  EXPECT_FALSE(dm.fdqNFDev.Params(0).IsNull());
}

// The constructor alone must leave the three queries open for company 1; the test calls no opening
// method until it changes company.
TEST(ConfigModuleTest, CreationOpensTheCompanyWebAndEmitterRowsWithTheColumnsTheOperationsRead) {
  TempDir dir;
  db::Connection connection(Params(test::CompanyDatabase(dir, "config.fdb", InvoiceRows())));
  test::RecordingMessages messages;
  TDMConfig config(connection, messages, 1);
  // Checked before any query, so that a problem the module reported while opening is seen first.
  // The same list is checked again at the end, after the change of company.
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_TRUE(config.fdqConfig.Active());
  // UF is the numeric code 41 here but the letters PR in fdqEmissorEletronico below, so the two
  // columns cannot stand in for each other. Likewise CNPJ holds bare digits, while CONT_CPF and
  // CONT_CNPJ keep their punctuation.
  ExpectColumns(config.fdqConfig, {{"CNPJ", "11222333000181"},
                                   {"UF", "41"},  // the state's IBGE code
                                   {"CRT", "S"},
                                   {"CODCIDADE", "1"},
                                   {"DESCRICAOCIDADE", "CURITIBA"},
                                   {"DATANFEPRODUCAO", "02/01/2024"},
                                   {"NF_DESCRICAOMULTIPLAS", "VENDA DE MERCADORIAS"},
                                   {"NFE_ENDERECOEMOBSNFCE", ""},
                                   {"NF_CONCATENAMEDIDAOBS", ""},
                                   {"CONT_CPF", "123.456.789-09"},
                                   {"CONT_CNPJ", "11.222.333/0001-81"},
                                   {"ALIQUOTASIMPLES", "1.25"},
                                   {"NFE_MUDAIE", "0"},
                                   {"NFE_REVOGADOSERVIDOR", ""},
                                   {"NFE_REVOGADOFORNECEDOR", ""},
                                   {"NFE_TSL10", ""},
                                   {"NFE_TSL11", ""},
                                   {"NFE_TSL12", "1"},
                                   {"NFCE_CONTINGENCIAAUTOMATICA", "0"},
                                   {"NFE_ENVIAEMAIL", "0"},
                                   {"NFE_LISTAEMAIL", "fiscal@empresa.com.br"},
                                   {"NFE_VALORLIQUIDODANFE", "0"},
                                   {"FIN_JUROSSIMPLES", "1"},
                                   {"PROD_ORDEM1", "1"},
                                   {"PROD_UTILIZAMULTIPLOSCODIGO", "0"}});
  ASSERT_TRUE(config.fdqConfigWeb.Active());
  ExpectColumns(config.fdqConfigWeb, {{"URL", "https://loja.empresa.com.br"}});
  ASSERT_TRUE(config.fdqEmissorEletronico.Active());
  ExpectColumns(config.fdqEmissorEletronico,
                {{"SLEEP", "00:05:00"}, {"IBGE", "4106902"}, {"UF", "PR"}, {"ESTADO", "PR"}});
  // The interval is a time of day stored as a fraction of a day: 00:05:00 is 5 of 1440 minutes,
  // about 0.00347. Code that needs milliseconds has to convert it.
  EXPECT_DOUBLE_EQ(config.fdqEmissorEletronico.FieldByName("SLEEP").AsDateTime(), 5.0 / 1440);

  // Another company: the rows are gone, the queries open and empty.
  config.AbreConfigEmpresa(2);
  // Each method reopens its own query, so a change of company takes both calls.
  config.AbreConfigEmissorEletronico(2);
  // Active and empty are checked separately: code that reads the configuration finds an open query
  // without rows, not a closed one.
  EXPECT_TRUE(config.fdqConfig.Active());
  EXPECT_TRUE(config.fdqConfig.IsEmpty());
  EXPECT_TRUE(config.fdqEmissorEletronico.IsEmpty());
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace orv
