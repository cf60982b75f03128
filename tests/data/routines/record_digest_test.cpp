// Digests of texts and rows against Python's hashlib over the texts the program must build.

#include "data/routines/record_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/query.h"
#include "platform/db/script.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

using test::TempDir;

// Pins how a text is reduced to ASCII and hashed, and how a database row is flattened into such a
// text. TextoDoCampo gives each field a fixed format, and MD5Registro trims those texts, joins
// them without separators and hashes the result. A change to one format therefore changes the
// digest of every row holding such a field.
TEST(RecordDigestTest, TextsBecomeSevenBitBeforeTheirDigest) {
  struct Case {
    std::string text;
    std::string ascii;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"Café com pão", "Caf? com p?o"},
      {"ção€", "??o?"},                // two-, three-byte characters: one "?" each
      {std::string("a\x80z"), "a?z"},  // a stray continuation byte
  };
  std::vector<std::string> asciiTexts;
  for (const Case& c : cases) asciiTexts.push_back(c.ascii);
  const std::vector<std::string> expected = test::PythonMD5s(asciiTexts);
  // The digests are matched to the cases by position, so a short list must stop the test before
  // the loop indexes it.
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].ascii);
    EXPECT_EQ(SeteBits(cases[i].text), cases[i].ascii);
    EXPECT_EQ(MD5Texto(cases[i].text), expected[i]);
  }
  EXPECT_EQ(MD5Texto(""), "D41D8CD98F00B204E9800998ECF8427E");
}

// Row 1 fills the bookkeeping columns, so their absence from the digest must come from their names
// and not from NULL.
constexpr char kTabela[] = R"(
CREATE TABLE LINHA (
  ID INTEGER NOT NULL PRIMARY KEY,
  CODIGO INTEGER, IDNF INTEGER, STATUS VARCHAR(3), CANCELADA INTEGER, CANCELADOITEM INTEGER,
  MD5 VARCHAR(32), DATA_ATUALIZACAO TIMESTAMP,
  NOME VARCHAR(40), SIGLA CHAR(4), QTD INTEGER, VALOR NUMERIC(15,4), VALOR2 NUMERIC(15,2),
  TAXA DOUBLE PRECISION, DIA DATE, HORA TIME, QUANDO TIMESTAMP, MEIANOITE TIMESTAMP,
  ATIVO BOOLEAN, OBS BLOB SUB_TYPE TEXT, BRUTO BLOB SUB_TYPE 0, VAZIO VARCHAR(10)
);
COMMIT;
INSERT INTO LINHA VALUES (1, 2, 3, '100', 0, 0, 'ABC', '2026-01-01 10:00:00',
  ' Café ' || ASCII_CHAR(9), 'AB', -7, 1234.5, 10.00, 0.1, '2026-03-05', '14:30:05',
  '2026-03-05 14:30:05', '2026-03-05 00:00:00', TRUE, 'linha' || ASCII_CHAR(10), x'41E942', NULL);
INSERT INTO LINHA (ID, VALOR, VALOR2) VALUES (2, -0.05, 0.5);
COMMIT;
)";

TEST(RecordDigestTest, FieldsReadAsTheProgramsFixedBrazilianTexts) {
  TempDir dir;
  db::ConnectionParams params;
  params.database = dir.File("linha.fdb");
  params.userName = "SYSDBA";
  db::CreateDatabase(params);
  db::Connection connection(params);
  db::ExecuteScript(connection, kTabela);

  db::Query q(connection);
  q.SetSql("SELECT * FROM LINHA ORDER BY ID");
  q.Open();
  // These are the texts before trimming, so NOME keeps its blank and tab. Trailing zeros drop out
  // (10.00 reads 10), and a timestamp at midnight shows only its date.
  const std::pair<const char*, std::string> textos[] = {
      {"NOME", " Café \t"},
      {"SIGLA", "AB"},
      {"QTD", "-7"},
      {"VALOR", "1234,5"},
      {"VALOR2", "10"},
      {"TAXA", "0,1"},
      {"DIA", "05/03/2026"},
      {"HORA", "14:30:05"},
      {"QUANDO", "05/03/2026 14:30:05"},
      {"MEIANOITE", "05/03/2026"},
      {"ATIVO", "True"},
      {"OBS", "linha\n"},
      {"BRUTO", "A?B"},
      {"VAZIO", ""},
  };
  for (const auto& [campo, texto] : textos) {
    SCOPED_TRACE(campo);
    EXPECT_EQ(TextoDoCampo(q.FieldByName(campo)), texto);
  }

  // Fields in table order, trimmed, NULL ones and the bookkeeping columns left out.
  const std::string first =
      "Caf?AB-71234,5100,105/03/202614:30:0505/03/2026 14:30:0505/03/2026TruelinhaA?B";
  // Row 2 has only VALOR and VALOR2 to offer: -0,05 and 0,5 run together, and the NULL columns
  // leave no mark.
  const std::string second = "-0,050,5";
  const std::vector<std::string> expected = test::PythonMD5s({first, second});
  EXPECT_EQ(MD5Registro(q), expected.at(0));
  // The caller's helper column is left out as well.
  EXPECT_EQ(MD5Registro(q, "NOME"),
            test::PythonMD5("AB-71234,5100,105/03/202614:30:0505/03/2026 14:30:0505/03/2026Truelin"
                            "haA?B"));
  // The digest is that of the row under the cursor. The two calls above did not move it, so the
  // test has to step to row 2 itself.
  q.Next();
  EXPECT_EQ(TextoDoCampo(q.FieldByName("VALOR")), "-0,05");
  EXPECT_EQ(MD5Registro(q), expected.at(1));
}

}  // namespace
}  // namespace orv
