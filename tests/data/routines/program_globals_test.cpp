// The program-wide small routines: names, numbers, rates, stock, the release log and grid layouts.

#include "data/routines/program_globals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dfe/time/date_time.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

using test::TempDir;

// Calls the shared routines directly and compares their answers with fixed expectations. The pure
// functions run over tables of inputs, while the stock and log tests build a throwaway database in
// a temporary folder and the layout test reads back the files it wrote there. Database failures
// are provoked by copying good connection parameters and pointing them at a file that was never
// created. Each test that touches the disk has its own folder, so no data passes from one test to
// another.
TEST(ProgramGlobalsTest, MonthNamesAndVersion) {
  const std::vector<std::string> meses = {"Janeiro",  "Fevereiro", "Março",    "Abril",
                                          "Maio",     "Junho",     "Julho",    "Agosto",
                                          "Setembro", "Outubro",   "Novembro", "Dezembro"};
  for (int m = 1; m <= 12; ++m) {
    SCOPED_TRACE(m);
    EXPECT_EQ(NOMEMES(m, false), meses[static_cast<std::size_t>(m - 1)]);
    // The short form is compared as the first three bytes. That equals three letters because the
    // only accented letter, in Março, comes fourth, so the cut never lands inside a UTF-8
    // sequence.
    EXPECT_EQ(NOMEMES(m, true), meses[static_cast<std::size_t>(m - 1)].substr(0, 3));
  }
  EXPECT_EQ(NOMEMES(3, true), "Mar");
  // Months outside 1 to 12 give an empty text and raise nothing.
  EXPECT_EQ(NOMEMES(0, false), "");
  EXPECT_EQ(NOMEMES(13, true), "");
  EXPECT_EQ(VersaoSistema(), "10.0.039");
}

TEST(ProgramGlobalsTest, NumeroNaoNuloReadsTheBrazilianFormatAndRoundsHalvesToEven) {
  // True means the rounded number is not zero: 0,5 rounds to 0 and fails, 1,5 and 2,5 both round
  // to 2 and pass. A dot is not accepted as a separator, so 0.6 and 1.000 are unreadable and count
  // as zero, like abc.
  const std::pair<const char*, bool> cases[] = {
      {"0,4", false},  {"0,6", true},  {"0,5", false},   {"1,5", true}, {"2,5", true},
      {"-0,5", false}, {"-0,6", true}, {"0", false},     {" 3 ", true}, {"abc", false},
      {"", false},     {"0.6", false}, {"1.000", false}, {"1e3", true}, {"0,49999", false},
  };
  for (const auto& [texto, esperado] : cases) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(NumeroNaoNulo(texto), esperado);
  }
}

TEST(ProgramGlobalsTest, AliquotaICMSPorUFByOriginAndDestination) {
  struct Case {
    const char* origem;
    const char* destino;
    int aliquota;
  };
  // The rate belongs to the pair, not to one state: from SP it is 18 to SP, 12 to MG and 7 to BA.
  // The sides are not treated alike either, since an empty destination gives 0 while an empty
  // origin still gives 12.
  const Case cases[] = {
      {"SP", "SP", 18}, {"PR", "PR", 18}, {"RJ", "RJ", 18}, {"RS", "RS", 18}, {"SC", "SC", 17},
      {"SP", "BA", 7},  {"SC", "TO", 7},  {"RS", "DF", 7},  {"SP", "MG", 12}, {"PR", "SC", 12},
      {"SC", "SP", 12}, {"BA", "SP", 12}, {"BA", "BA", 12}, {"MG", "MG", 12}, {"AM", "EX", 4},
      {"SP", "EX", 4},  {"SC", "EX", 4},  {"SP", "XX", 0},  {"SP", "", 0},    {"", "SP", 12},
      // States compare in capitals.
      {"sp", "ba", 7},  {"Sc", "sc", 17}, {"rs", "mg", 12}, {"ba", "Sp", 12}, {"pr", "ex", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origem) + " -> " + c.destino);
    EXPECT_EQ(AliquotaICMSPorUF(c.origem, c.destino), Currency::FromInt(c.aliquota));
  }
}

TEST(ProgramGlobalsTest, BuscaEstoqueReadsTheProcedureAndAnswersZeroOnAnyFailure) {
  TempDir dir;
  const db::ConnectionParams params = test::CompanyParams(
      dir, "empresa.fdb",
      "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ESTOQUE) VALUES (5, 'Café', 12.5);\n"
      "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ESTOQUE) VALUES (6, 'Chá', NULL);\nCOMMIT;\n");
  db::Connection connection(params);
  const FixedClock clock(EncodeDateTime(2026, 3, 5, 14, 0, 0, 0));
  const LocalDoEstoque local{1, 2};
  // Currency units are ten-thousandths, so 125000 units are the 12.5 stored in the row.
  EXPECT_EQ(BuscaEstoque(connection, 5, local, clock), Currency::FromUnits(125000));
  // A NULL stock answers zero just as a missing product does, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(BuscaEstoque(connection, 6, local, clock), Currency());
  EXPECT_EQ(BuscaEstoque(connection, 99, local, clock), Currency());  // no row

  db::ConnectionParams missing = params;
  missing.database = dir.File("nenhum.fdb");
  db::Connection broken(missing);
  EXPECT_EQ(BuscaEstoque(broken, 5, local, clock), Currency());
}

TEST(ProgramGlobalsTest, ReleaseLogWaitsForTheSharedCommitAndFailuresAreIgnored) {
  TempDir dir;
  const db::ConnectionParams params = test::CompanyParams(dir, "empresa.fdb");
  db::Connection connection(params);
  db::Transaction& shared = connection.DefaultTransaction();
  shared.StartTransaction();
  GravaLogLiberacao(shared, "NÃO IMPLEMENTADO", "Deseja continuar?", "", 112, 3, 9);

  // Counts through a connection of its own, which sees only committed rows. The writing connection
  // would see its own pending row and hide a missing commit.
  auto count = [&] {
    db::Connection other(params);
    db::Query q(other);
    q.SetSql("SELECT COUNT(*) FROM LOG_LIBERACAO");
    q.Open();
    return q.Fields(0).AsInteger();
  };
  EXPECT_EQ(count(), 0);  // not committed yet
  shared.Commit();
  EXPECT_EQ(count(), 1);
  db::Query q(connection);
  q.SetSql("SELECT * FROM LOG_LIBERACAO");
  q.Open();
  EXPECT_EQ(q.FieldByName("TELA").AsString(), "NÃO IMPLEMENTADO");
  EXPECT_EQ(q.FieldByName("MENSAGEM").AsString(), "Deseja continuar?");
  EXPECT_EQ(q.FieldByName("CODIGOLIBERACAO").AsInteger(), 112);
  EXPECT_EQ(q.FieldByName("USUARIOSISTEMA").AsInteger(), 3);
  EXPECT_EQ(q.FieldByName("USUARIOLIBEROU").AsInteger(), 9);
  EXPECT_FALSE(q.FieldByName("DATAHORA").IsNull());
  q.Close();

  // A text too long for its column, and a database that is not there: nothing raised.
  GravaLogLiberacao(shared, std::string(300, 'x'), "", "", 1, 1, 1);
  db::ConnectionParams missing = params;
  missing.database = dir.File("nenhum.fdb");
  db::Connection broken(missing);
  GravaLogLiberacao(broken.DefaultTransaction(), "T", "M", "", 1, 1, 1);
  EXPECT_EQ(count(), 1);
}

TEST(ProgramGlobalsTest, GridLayoutsGoUnderConfigPerUserFormAndGrid) {
  TempDir dir;
  const std::vector<LayoutGrade> grades = {{"gridItens", "[Colunas]\r\nCODIGO=80\r\n"},
                                           {"gridPagamentos", "[Colunas]\r\nVALOR=120\r\n"}};
  SalvaLayoutGrades(dir.Folder(), 7, "frmConfigPAF", grades, true, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Config")));  // ignored: nothing at all

  SalvaLayoutGrades(dir.Folder(), 7, "frmConfigPAF", grades, false, nullptr);
  // User, form and grid are joined without separators: 7, frmConfigPAF and gridItens make
  // 7frmConfigPAFgridItens.ini.
  EXPECT_EQ(dir.Read("Config/7frmConfigPAFgridItens.ini"), "[Colunas]\r\nCODIGO=80\r\n");
  EXPECT_EQ(dir.Read("Config/7frmConfigPAFgridPagamentos.ini"), "[Colunas]\r\nVALOR=120\r\n");

  // A later save replaces the file whole.
  const LayoutGrade menor[] = {{"gridItens", "[Colunas]\r\n"}};
  SalvaLayoutGrades(dir.Folder(), 7, "frmConfigPAF", menor, false, nullptr);
  // The new text is shorter than the old one, so a merge or an overwrite without truncation would
  // leave CODIGO=80 behind.
  EXPECT_EQ(dir.Read("Config/7frmConfigPAFgridItens.ini"), "[Colunas]\r\n");

  // A folder that cannot be made is the caller's failure.
  dir.Write("bloqueio", "x");
  // A plain file stands where the parent folder should be, so creating anything below it fails
  // whatever rights the user has.
  EXPECT_THROW(SalvaLayoutGrades(dir.File("bloqueio") + "/", 7, "f", grades, false, nullptr),
               std::exception);
}

}  // namespace
}  // namespace orv
