// Where the builder's copy of a document is filed and where the send looks for it.

#include "operations/invoice_row/xml_salvo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace orv {
namespace {

constexpr char kChave[] = "41240611222333000181550010000015001000015005";

TEST(XMLSalvoTest, FolderOfTheMonthTheKeyCarries) {
  struct Caso {
    std::string chave, pasta;
  };
  const Caso casos[] = {
      {kChave, "/log/202406"},
      {"35991211222333000181650010000000011000000019", "/log/209912"},
      {"41241211222333000181550010000015001000015005", "/log/202412"},
      {"41240011222333000181550010000015001000015005", "/log/"},   // month 00
      {"41241311222333000181550010000015001000015005", "/log/"},   // month 13
      {"4124061122233300018155001000001500100001500", "/log/"},    // 43 digits
      {"41240611222333000181550010000015001000015005 ", "/log/"},  // not all digits
      {"../../etc/passwd", "/log/"},
      {"", "/log/"},
  };
  for (const Caso& caso : casos)
    EXPECT_EQ(PastaXMLSalvo("/log/", caso.chave), caso.pasta) << caso.chave;
}

// The month's copy first, then the one an earlier version left at the top, else the month's
// place for the error to name.
TEST(XMLSalvoTest, SavedFileIsLookedForInItsMonthThenAtTheTop) {
  test::TempDir dir;
  const std::string pasta = dir.File("log");
  const std::string nome = std::string(kChave) + "-nfe.xml";
  const std::string doMes = pasta + "/202406/" + nome;
  const std::string doTopo = pasta + "/" + nome;

  EXPECT_EQ(ArquivoXMLSalvo(pasta, kChave), doMes);

  std::filesystem::create_directories(pasta + "/202406");
  test::WriteFile(doTopo, "<NFe/>");
  EXPECT_EQ(ArquivoXMLSalvo(pasta, kChave), doTopo);

  test::WriteFile(doMes, "<NFe/>");
  EXPECT_EQ(ArquivoXMLSalvo(pasta, kChave), doMes);

  // A folder under the file's name is no file.
  std::filesystem::remove(doMes);
  std::filesystem::remove(doTopo);
  std::filesystem::create_directories(doTopo);
  EXPECT_EQ(ArquivoXMLSalvo(pasta, kChave), doMes);
}

}  // namespace
}  // namespace orv
