// Litter of interrupted saves beside the documents, removed at start.

#include "shell/service/temporarios.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

TEST(TemporariosTest, NamesOfTheProgramsTemporaries) {
  const struct {
    const char* nome;
    bool temporario;
  } casos[] = {
      {"41240611222333000181550010000015001000015005-nfe.xml.tmpa1B2c3", true},
      {"x-procEventoNFe.xml.tmpZZZZZZ", true},
      {"41240611222333000181550010000015001000015005.pdf.tmpQ9w8E7", true},
      {"41240611222333000181550010000015001000015005-nfe.xml", false},
      {"nota.xml.tmpa1B2c", false},    // five
      {"nota.xml.tmpa1B2c3d", false},  // seven
      {"nota.xml.tmpa1-2c3", false},   // not a letter or digit
      {"nota.txt.tmpa1B2c3", false},   // another kind
      {"nota.xml.antigo", false},      // a user's copy: six letters, but no "tmp"
      {"nota.xml.backup", false},
      {"nota.pdf.a1B2c3", false},
      {".xml.tmpa1B2c3", false},  // no document name
  };
  for (const auto& caso : casos)
    EXPECT_EQ(NomeDeTemporario(caso.nome), caso.temporario) << caso.nome;
}

TEST(TemporariosTest, OldTemporariesGoDocumentsAndYoungOnesStay) {
  test::TempDir dir;
  const auto velho = fs::file_time_type::clock::now() - std::chrono::hours(2);
  struct Arquivo {
    std::string caminho;
    bool antigo;
    bool fica;
  };
  const Arquivo arquivos[] = {
      {"xml/a-nfe.xml.tmpAb3dE9", true, false},
      {"xml/a-nfe.xml", true, true},
      {"xml/a-nfe.xml.backup", true, true},  // the user's
      {"notas/202406/b-nfe.xml.tmpQq1Ww2", true, false},
      {"pdf/c.pdf.tmpZx9Yw8", true, false},
      {"xml/d-nfe.xml.tmpKk7Jj6", false, true},  // a save that may still run
      {"xml/notas.txt.tmpAb3dE9", true, true},
      {"outra/e-nfe.xml.tmpAb3dE9", true, true},  // not a documents folder
  };
  for (const Arquivo& a : arquivos) {
    fs::create_directories(fs::path(dir.File(a.caminho)).parent_path());
    dir.Write(a.caminho, "<NFe");
    if (a.antigo) fs::last_write_time(dir.File(a.caminho), velho);
  }

  EXPECT_EQ(RemoveTemporariosAntigos({dir.File("xml"), dir.File("notas"), dir.File("pdf"),
                                      dir.File("xml"), "", dir.File("nao-existe")},
                                     std::chrono::hours(1)),
            3u);
  for (const Arquivo& a : arquivos) EXPECT_EQ(fs::exists(dir.File(a.caminho)), a.fica) << a.caminho;
}

}  // namespace
}  // namespace orv
