/*
 * Checks that a file on disk becomes a JSON array of its bytes as decimal text, its size and its
 * name without the folder. Each test writes its inputs into its own TempDir and passes the
 * resulting path to fArquivoParaJSON. Failures must surface as EOrvException, not as an empty
 * result.
 */
#include "data/cloud/arquivo_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

TEST(ArquivoJsonTest, BytesSizeAndNameOfTheFile) {
  test::TempDir dir;
  std::string every;
  // Values from 128 up turn negative where char is signed, so the ", 254, 255" ending below proves
  // bytes are printed unsigned.
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  struct Case {
    std::string name;
    std::string bytes;
    std::string expected;  // JSON text
  };
  const std::vector<Case> cases = {
      {"tres.bin", std::string("\x01\x02\xFF", 3), R"(["1, 2, 255",3,"tres.bin"])"},
      {"vazio.txt", "", R"(["",0,"vazio.txt"])"},
      {"zero", std::string(1, '\0'), R"(["0",1,"zero"])"},
      {"nota fiscal ção.xml", "<a/>", R"(["60, 97, 47, 62",4,"nota fiscal ção.xml"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonText(fArquivoParaJSON(dir.Write(c.name, c.bytes))), c.expected);
  }
  const JsonValue all = fArquivoParaJSON(dir.Write("todos.bin", every));
  const std::string numbers = all[0].get<std::string>();
  EXPECT_EQ(all[1], 256);
  EXPECT_TRUE(numbers.starts_with("0, 1, 2, ")) << numbers.substr(0, 20);
  EXPECT_TRUE(numbers.ends_with(", 254, 255")) << numbers;
}

TEST(ArquivoJsonTest, MissingUnreadableAndOversizedFilesAreErrors) {
  test::TempDir dir;
  const std::string big = dir.Write("grande.bin", std::string(100, 'x'));
  // The limit is inclusive: 100 bytes pass with 100 and throw with 99 below.
  EXPECT_EQ(fArquivoParaJSON(big, 100)[1], 100);
  for (const std::string& path : {dir.File("ausente.bin"), dir.Folder()}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(fArquivoParaJSON(path), EOrvException);
  }
  try {
    fArquivoParaJSON(big, 99);
    // Reached only when nothing was thrown; otherwise the test would pass silently.
    ADD_FAILURE() << "no error";
  } catch (const EOrvException& e) {
    EXPECT_NE(std::string(e.what()).find("grande.bin"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orv
