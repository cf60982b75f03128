// Template and logo precedence on a case-sensitive file system.

#include "data/reports/report_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::TempDir;

void Touch(const TempDir& dir, const std::string& relative) {
  std::filesystem::create_directories(std::filesystem::path(dir.File(relative)).parent_path());
  dir.Write(relative, relative);
}

TEST(ReportFilesTest, BaseFolderComesFromLetraMapea) {
  TempDir dir;
  const std::string programa = "/opt/orvalia/";
  struct Case {
    const char* conteudo;
    std::string base;
  };
  const Case cases[] = {
      {"", programa},                                       // no key: "c:"
      {"[CONFIG]\r\nLetraMapea=\r\n", programa},            // empty
      {"[CONFIG]\r\nLetraMapea=D:\\\r\n", programa},        // a drive letter
      {"[CONFIG]\r\nLetraMapea=/srv/orv\r\n", "/srv/orv"},  // a folder, as written
      {"[CONFIG]\r\nLetraMapea=/srv/orv/\r\n", "/srv/orv/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conteudo);
    const SettingsFile ini(dir.Write("vornconfig.ini", c.conteudo));
    EXPECT_EQ(ShowArquivos(ini, programa), c.base);
  }
}

TEST(ReportFilesTest, CustomTemplateWinsThenTheBaseThenTheProgramFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> base;      // files under the base folder
    std::vector<std::string> programa;  // files under the program folder
    std::string esperado;               // "base/..." or "programa/..."; "" not found
    bool dialogo;
  };
  const Case cases[] = {
      {"custom beats standard",
       {"relatorios/personalizados/DANFeRetrato.fr3", "relatorios/DANFeRetrato.fr3"},
       {"relatorios/DANFeRetrato.fr3"},
       "base/relatorios/personalizados/DANFeRetrato.fr3",
       false},
      {"standard of the base beats the program folder",
       {"relatorios/DANFeRetrato.fr3"},
       {"relatorios/DANFeRetrato.fr3"},
       "base/relatorios/DANFeRetrato.fr3",
       true},
      {"differently cased standard folder",
       {"Relatorios/DANFeRetrato.fr3"},
       {},
       "base/Relatorios/DANFeRetrato.fr3",
       true},
      {"differently cased custom folder and file",
       {"RELATORIOS/Personalizados/danferetrato.FR3", "Relatorios/DANFeRetrato.fr3"},
       {},
       "base/RELATORIOS/Personalizados/danferetrato.FR3",
       false},
      {"custom under the other spelling of an existing folder",
       {"relatorios/DANFeRetrato.fr3", "Relatorios/personalizados/DANFeRetrato.fr3"},
       {},
       "base/Relatorios/personalizados/DANFeRetrato.fr3",
       false},
      {"only the program folder",
       {"relatorios/Outro.fr3"},
       {"Relatorios/DANFeRetrato.fr3"},
       "programa/Relatorios/DANFeRetrato.fr3",
       true},
      {"a folder of that name is no template",
       {"relatorios/personalizados/DANFeRetrato.fr3/x"},
       {},
       "",
       true},
      {"nowhere", {}, {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& f : c.base) Touch(dir, "base/" + f);
    for (const std::string& f : c.programa) Touch(dir, "programa/" + f);
    std::filesystem::create_directories(dir.File("base"));
    std::filesystem::create_directories(dir.File("programa"));

    const ModeloRelatorio m =
        ResolveModeloRelatorio("DANFeRetrato", dir.File("base"), dir.File("programa/"));
    EXPECT_EQ(m.encontrado, !c.esperado.empty());
    EXPECT_EQ(m.dialogoImpressao, c.dialogo);
    // Not found: the last path tried, the program folder's.
    EXPECT_EQ(m.caminho,
              dir.File(c.esperado.empty() ? "programa/relatorios/DANFeRetrato.fr3" : c.esperado));
  }
}

TEST(ReportFilesTest, NameOfAnExistingFileIsTakenAsItIs) {
  TempDir dir;
  Touch(dir, "modelos/Etiqueta.fr3");
  const ModeloRelatorio m =
      ResolveModeloRelatorio(dir.File("modelos/Etiqueta.fr3"), dir.File("base"), dir.Folder());
  EXPECT_TRUE(m.encontrado);
  EXPECT_FALSE(m.dialogoImpressao);
  EXPECT_EQ(m.caminho, dir.File("modelos/Etiqueta.fr3"));
}

TEST(ReportFilesTest, LogoOfTheCompanyBeatsTheGenericOnePngBeatsJpgBeatsJpeg) {
  const std::string cnpj = "11.222.333/0001-81";
  struct Case {
    const char* name;
    std::vector<std::string> arquivos;  // under the base folder
    std::string cnpj;
    std::string esperado;  // "" none
  };
  const Case cases[] = {
      {"none", {}, cnpj, ""},
      {"generic jpeg",
       {"Relatorios/Logos/LogoEmpresa.jpeg"},
       cnpj,
       "Relatorios/Logos/LogoEmpresa.jpeg"},
      {"jpg beats jpeg",
       {"Relatorios/Logos/LogoEmpresa.jpeg", "Relatorios/Logos/LogoEmpresa.jpg"},
       cnpj,
       "Relatorios/Logos/LogoEmpresa.jpg"},
      {"png beats jpg",
       {"Relatorios/Logos/LogoEmpresa.jpg", "Relatorios/Logos/LogoEmpresa.png"},
       cnpj,
       "Relatorios/Logos/LogoEmpresa.png"},
      {"company's jpeg beats generic jpg",
       {"Relatorios/Logos/LogoEmpresa.jpg", "Relatorios/Logos/11222333000181.jpeg"},
       cnpj,
       "Relatorios/Logos/11222333000181.jpeg"},
      {"company's jpeg beats generic png",
       {"Relatorios/Logos/LogoEmpresa.png", "Relatorios/Logos/11222333000181.jpeg"},
       cnpj,
       "Relatorios/Logos/11222333000181.jpeg"},
      {"company's png beats company's jpeg",
       {"Relatorios/Logos/11222333000181.jpeg", "Relatorios/Logos/11222333000181.png"},
       cnpj,
       "Relatorios/Logos/11222333000181.png"},
      {"differently cased folders and names",
       {"relatorios/logos/logoempresa.PNG"},
       cnpj,
       "relatorios/logos/logoempresa.PNG"},
      {"the logo in the second spelling of the folders",
       {"Relatorios/Logos/leia.txt", "relatorios/logos/LogoEmpresa.png"},
       cnpj,
       "relatorios/logos/LogoEmpresa.png"},
      {"no CNPJ: the company's file is not looked for",
       {"Relatorios/Logos/LogoEmpresa.jpg", "Relatorios/Logos/11222333000181.png"},
       "",
       "Relatorios/Logos/LogoEmpresa.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir.File("base"));
    for (const std::string& f : c.arquivos) Touch(dir, "base/" + f);
    EXPECT_EQ(LogoEmpresa(dir.File("base"), c.cnpj),
              c.esperado.empty() ? "" : dir.File("base/" + c.esperado));
  }
}

// The logo kept for a company is looked for again after a change on its way: a folder made, a
// logo added to or removed from the folder, another company or base.
TEST(ReportFilesTest, KeptLogoFollowsChangesOfItsFolders) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("base"));
  const std::string base = dir.File("base");
  const std::string cnpj = "11222333000181";
  LogoEmpresaGuardado logo;
  EXPECT_EQ(logo.Caminho(base, cnpj), "");
  EXPECT_EQ(logo.Caminho(base, cnpj), "");

  Touch(dir, "base/relatorios/logos/LogoEmpresa.png");
  EXPECT_EQ(logo.Caminho(base, cnpj), dir.File("base/relatorios/logos/LogoEmpresa.png"));
  Touch(dir, "base/relatorios/logos/11222333000181.jpg");
  EXPECT_EQ(logo.Caminho(base, cnpj), dir.File("base/relatorios/logos/11222333000181.jpg"));
  EXPECT_EQ(logo.Caminho(base, "99888777000166"),
            dir.File("base/relatorios/logos/LogoEmpresa.png"));
  std::filesystem::remove(dir.File("base/relatorios/logos/11222333000181.jpg"));
  EXPECT_EQ(logo.Caminho(base, cnpj), dir.File("base/relatorios/logos/LogoEmpresa.png"));
  EXPECT_EQ(logo.Caminho(dir.File("outra"), cnpj), "");
}

}  // namespace
}  // namespace orv
