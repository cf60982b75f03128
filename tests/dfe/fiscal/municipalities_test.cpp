/*
 * Tests reading municipality tables from CSV, searching them by code and by name, and the lookup
 * functions that do the same from a folder. A TOrvIBGE reads its file on Load or at the first
 * search, and each search replaces the list that Found returns. When no file exists at the path, a
 * built-in copy is used; a file that exists but cannot be parsed is an error instead. Tests that
 * need their own files write them into a TempDir.
 */
#include "dfe/fiscal/municipalities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/exceptions.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::TempDir;

// kTable below is built from this string, so the order of the two definitions matters: globals of
// one file are initialised from top to bottom.
const std::string kTablesFolder = std::string(ORV_SOURCE_DIR) + "/resources/tables";
const std::string kTable = kTablesFolder + "/municipios.csv";

// Reduces a result to its codes in the order found, so that ranking can be compared and towns of
// the same name stay distinct.
std::vector<int> Codes(const std::vector<TOrvIBGECidade>& found) {
  std::vector<int> codes;
  for (const auto& m : found) codes.push_back(m.Codigo);
  return codes;
}

TEST(MunicipalityTableTest, ReadsTheOfficialTable) {
  TOrvIBGE table(kTable);
  ASSERT_NO_THROW(table.Load());
  EXPECT_FALSE(table.BuiltIn());
  // A lower bound, so that a few added municipalities do not break the test.
  EXPECT_GT(table.Municipalities().size(), 5500u);
  ASSERT_EQ(table.SearchByCode(3550308), 1);
  EXPECT_EQ(table.Found()[0].Nome, "São Paulo");
  EXPECT_EQ(table.Found()[0].UF, "SP");
  EXPECT_EQ(table.Found()[0].CodigoUF, 35);
  // Differs from São Paulo's code in the last digit only. The miss must also clear Found, which
  // still held the previous hit.
  EXPECT_EQ(table.SearchByCode(3550307), 0);
  EXPECT_TRUE(table.Found().empty());
  for (const TOrvIBGECidade& m : table.Municipalities())
    ASSERT_EQ(m.UF.size(), 2u) << m.Codigo << " " << m.Nome;
}

TEST(MunicipalityTableTest, BuiltInTableIsTheOfficialOne) {
  TempDir dir;
  TOrvIBGE official(kTable);
  official.Load();
  // No file at the path: the program's own copy stands in.
  TOrvIBGE builtIn(dir.File("OrvIBGE.txt"));
  ASSERT_NO_THROW(builtIn.Load());
  EXPECT_TRUE(builtIn.BuiltIn());
  // Fatal, because the loop uses one index for both lists.
  ASSERT_EQ(builtIn.Municipalities().size(), official.Municipalities().size());
  for (std::size_t i = 0; i < official.Municipalities().size(); ++i) {
    const TOrvIBGECidade& a = official.Municipalities()[i];
    const TOrvIBGECidade& b = builtIn.Municipalities()[i];
    ASSERT_TRUE(a.Codigo == b.Codigo && a.Nome == b.Nome && a.UF == b.UF) << a.Codigo;
  }
  // A file written later at that path replaces it once the path is set again.
  dir.Write("OrvIBGE.txt", "codigo_ibge,nome,codigo_uf\n4317103,Santana do Livramento,43\n");
  // Moving to another path and back drops the rows already read, so the next search loads again
  // and now finds the file.
  builtIn.SetCacheArquivo(dir.File("other.txt"));
  builtIn.SetCacheArquivo(dir.File("OrvIBGE.txt"));
  // The new file holds a single town of state 43 (RS). Finding no São Paulo shows that the
  // built-in rows were replaced, not merged.
  ASSERT_EQ(builtIn.SearchByName("sao paulo", "SP"), 0);
  EXPECT_FALSE(builtIn.BuiltIn());
  EXPECT_EQ(builtIn.Municipalities().size(), 1u);
}

TEST(MunicipalityTableTest, SearchByNameIgnoresCaseAccentsAndBlanks) {
  TOrvIBGE table(kTable);
  struct Row {
    std::string name, state;
    bool exact;
    std::vector<int> firstCodes;  // the leading results, in order
    // Zero has two meanings: with an empty firstCodes nothing may be found, otherwise the total is
    // left open and only the leading codes are compared.
    std::size_t count;
  };
  const std::vector<Row> rows = {
      {"sao paulo", "SP", true, {3550308}, 1},
      {"  SÃO   PAULO ", "sp", false, {3550308}, 1},
      // Exact names first, then names starting with the text, then names containing it.
      {"São Paulo", "", false, {3550308, 4319307, 1303908, 2412609}, 0},
      {"Bom Jesus", "RS", true, {4302303}, 1},
      {"bom jesus", "", true, {4202537, 4302303, 2201903, 2401701, 2502201}, 5},
      {"Paulo", "SP", true, {}, 0},
      {"santana do livramento", "RS", true, {4317103}, 1},  // Sant'Ana do Livramento
      {"Embu Guacu", "SP", true, {3515103}, 1},             // Embu-Guaçu
      {"Nenhum Lugar", "SP", false, {}, 0},
      {"", "SP", false, {}, 0},
  };
  for (const Row& r : rows) {
    const int n = table.SearchByName(r.name, r.state, r.exact);
    const std::vector<int> codes = Codes(table.Found());
    EXPECT_EQ(n, static_cast<int>(codes.size()));
    // For "São Paulo" without a state the count is 0 but four codes are given, so the size check
    // is skipped. For the exact search "Paulo" both are empty, so the result must be empty too.
    if (r.count != 0 || r.firstCodes.empty()) {
      EXPECT_EQ(codes.size(), r.count) << r.name << "/" << r.state;
    }
    // Fatal, since the iterator range built next would run past the end of a shorter result.
    ASSERT_GE(codes.size(), r.firstCodes.size()) << r.name << "/" << r.state;
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + r.firstCodes.size()), r.firstCodes)
        << r.name << "/" << r.state;
  }
  // Inexact search by part of a name: names starting with it, then names containing it.
  table.SearchByName("paulo", "SP");
  // The exact search for "Paulo" in SP found nothing; without the third argument the search is
  // inexact and finds both.
  EXPECT_EQ(Codes(table.Found()), (std::vector<int>{3536604, 3550308}));
}

TEST(MunicipalityTableTest, OwnFileFormatsAndFailures) {
  TempDir dir;
  // Columns in another order, a byte-order mark, CRLF line ends and a quoted name.
  const std::string custom = dir.Write("custom.csv",
                                       "\xEF\xBB\xBF"
                                       "codigo_uf,nome,codigo_ibge\r\n"
                                       "43,\"Santana do Livramento, RS\",4317103\r\n"
                                       "\r\n"
                                       "52,Água Limpa,5200209\r\n");
  TOrvIBGE table(custom);
  ASSERT_NO_THROW(table.Load());
  // Neither the header nor the blank line counts as a row.
  ASSERT_EQ(table.Municipalities().size(), 2u);
  // The file gives only the number 52, so the filter "GO" works only if the abbreviation is
  // derived from the state code.
  ASSERT_EQ(table.SearchByName("agua limpa", "GO", true), 1);
  EXPECT_EQ(table.Found()[0].Codigo, 5200209);
  ASSERT_EQ(table.SearchByCode(4317103), 1);
  // The comma inside the quotes belongs to the name and does not start a new field.
  EXPECT_EQ(table.Found()[0].Nome, "Santana do Livramento, RS");

  // Another path drops what was read; without a file there the built-in table is read.
  table.SetCacheArquivo(dir.File("missing.csv"));
  EXPECT_FALSE(table.Loaded());
  ASSERT_EQ(table.SearchByCode(4317103), 1);
  // The spelling tells the sources apart: the custom file had "Santana do Livramento, RS" under
  // this code.
  EXPECT_EQ(table.Found()[0].Nome, "Sant'Ana do Livramento");
  EXPECT_TRUE(table.BuiltIn());
  ASSERT_EQ(table.SearchByCode(5200209), 1);
  EXPECT_EQ(table.Found()[0].Nome, "Água Limpa");

  const std::vector<std::string> broken = {
      "codigo,nome,codigo_uf\n1,A,43\n",        // no codigo_ibge column
      "codigo_ibge,nome,codigo_uf\nX,A,43\n",   // code is no number
      "codigo_ibge,nome,codigo_uf\n4317103\n",  // missing fields
      "",                                       // empty file
  };
  for (std::size_t i = 0; i < broken.size(); ++i) {
    TOrvIBGE bad(dir.Write("bad" + std::to_string(i) + ".csv", broken[i]));
    // Load must throw here and not fall back to the built-in table, because the file does exist.
    EXPECT_THROW(bad.Load(), EOrvException) << broken[i];
  }
}

TEST(MunicipalityLookupTest, ByCode) {
  // Both outputs start with leftovers so that the checks show they are overwritten, also when
  // nothing is found.
  std::string uf = "XX", name = "stale";
  LookupMunicipalityByCode(3550308, uf, kTablesFolder, name, true);
  EXPECT_EQ(uf, "SP");
  EXPECT_EQ(name, "São Paulo");
  // The folder is accepted with or without a trailing slash.
  LookupMunicipalityByCode(5203962, uf, kTablesFolder + "/", name, true);
  EXPECT_EQ(uf, "GO");
  EXPECT_EQ(name, "Buritinópolis");

  struct Row {
    int code;
    std::string folder;
  };
  TempDir dir;
  const std::vector<Row> empty = {
      {3550300, kTablesFolder},      // not in the table
      {9999999, "/no/such/folder"},  // 99 is no state: the table is not read
  };
  for (const Row& r : empty) {
    uf = "XX";
    name = "stale";
    // An unknown code is not an error even with the last argument true; it only empties both
    // outputs.
    EXPECT_NO_THROW(LookupMunicipalityByCode(r.code, uf, r.folder, name, true)) << r.code;
    EXPECT_EQ(uf, "") << r.code;
    EXPECT_EQ(name, "") << r.code;
  }

  // A folder without the table file uses the built-in table.
  TempDir noTable;
  uf = "XX";
  name = "stale";
  LookupMunicipalityByCode(4317103, uf, noTable.Path().string(), name, true);
  EXPECT_EQ(uf, "RS");
  EXPECT_EQ(name, "Sant'Ana do Livramento");

  // A table file that cannot be read is an error when the caller asks for errors.
  const std::vector<std::string> broken = {"codigo_ibge;nome;codigo_uf\n",
                                           "codigo_ibge,nome,codigo_uf\n3550308,Sao Paulo\n"};
  // The first content uses semicolons, so its header has no codigo_ibge column; the second has a
  // row without the state field.
  for (const std::string& content : broken) {
    dir.Write("municipios.csv", content);
    uf = "XX";
    name = "stale";
    EXPECT_THROW(LookupMunicipalityByCode(3550308, uf, dir.Path().string(), name, true),
                 EOrvDFeException)
        << content;
    // The name is cleared even though the call throws, so a caller that catches the error does not
    // keep the old one.
    EXPECT_EQ(name, "") << content;
    name = "stale";
    EXPECT_NO_THROW(LookupMunicipalityByCode(3550308, uf, dir.Path().string(), name, false))
        << content;
    EXPECT_EQ(uf, "") << content;
    EXPECT_EQ(name, "") << content;
  }
}

TEST(MunicipalityLookupTest, ByNameAndState) {
  EXPECT_EQ(LookupMunicipalityCode("sao paulo", "SP", kTablesFolder), 3550308);
  // Five towns are called Bom Jesus; the state picks the one in PB.
  EXPECT_EQ(LookupMunicipalityCode("BOM JESUS", "PB", kTablesFolder), 2502201);
  EXPECT_EQ(LookupMunicipalityCode("Nenhum Lugar", "SP", kTablesFolder), 0);
  TempDir noTable;
  EXPECT_EQ(LookupMunicipalityCode("sao paulo", "SP", noTable.Path().string()), 3550308);
  TempDir dir;
  dir.Write("municipios.csv", "codigo_ibge,nome,codigo_uf\n4317103,Santana do Livramento,43\n");
  EXPECT_EQ(LookupMunicipalityCode("santana do livramento", "RS", dir.Path().string()), 4317103);
  EXPECT_EQ(LookupMunicipalityCode("santana do livramento", "RS", kTablesFolder), 4317103);
  // The folder's own file has one town, and a miss in it is not looked up in the built-in table,
  // so the result is 0.
  EXPECT_EQ(LookupMunicipalityCode("sao paulo", "SP", dir.Path().string()), 0);
}

}  // namespace
}  // namespace orv
