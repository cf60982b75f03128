// Paths resolved component by component without regard to letter case.

#include "platform/path_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::TempDir;

TEST(PathCaseTest, ComponentsResolveExactlyOrByCaseAndMissingOnesGiveNothing) {
  TempDir dir;
  const std::string root = dir.Folder();
  std::filesystem::create_directories(root + "Relatorios/Logos");
  std::filesystem::create_directories(root + "relatorios/personalizados");
  dir.Write("Relatorios/Logos/LogoEmpresa.PNG", "png");
  dir.Write("relatorios/personalizados/DANFeRetrato.fr3", "custom");
  std::filesystem::create_directories(root + "Dois/b");
  std::filesystem::create_directories(root + "dois/B");
  dir.Write("arquivo", "x");

  struct Case {
    std::string path;
    std::string expected;  // relative to the folder; "" for nothing
  };
  const Case cases[] = {
      // Both spellings exist: each keeps its own.
      {"Relatorios/Logos/LogoEmpresa.PNG", "Relatorios/Logos/LogoEmpresa.PNG"},
      {"relatorios/personalizados/DANFeRetrato.fr3", "relatorios/personalizados/DANFeRetrato.fr3"},
      // The rest exists only under another spelling: found through it, file name included, even
      // where the exact spelling of a folder exists but lacks the rest.
      {"relatorios/logos/logoempresa.png", "Relatorios/Logos/LogoEmpresa.PNG"},
      {"Relatorios/personalizados/DANFeRetrato.fr3", "relatorios/personalizados/DANFeRetrato.fr3"},
      {"RELATORIOS/PERSONALIZADOS/danferetrato.FR3", "relatorios/personalizados/DANFeRetrato.fr3"},
      // Several spellings lead somewhere: the exact one, else the first in byte order.
      {"dois/b", "dois/B"},
      {"DOIS/b", "Dois/b"},
      {"RELATORIOS/Logos", "Relatorios/Logos"},
      // Folders: a trailing "/" stays; "." and ".." stay as written.
      {"relatorios/./Personalizados/", "relatorios/./personalizados/"},
      {"Relatorios/../relatorios", "Relatorios/../relatorios"},
      // Nothing of that name at all.
      {"Relatorios/Logos/12345678000199.png", ""},
      {"nada/LogoEmpresa.png", ""},
      // A file is no folder.
      {"arquivo/x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ResolvePathCase(root + c.path), c.expected.empty() ? "" : root + c.expected);
  }
  EXPECT_EQ(FindFileNoCase(root + "relatorios/logos/LOGOEMPRESA.png"),
            root + "Relatorios/Logos/LogoEmpresa.PNG");
  EXPECT_EQ(FindFileNoCase(root + "relatorios/logos"), "");  // a folder is no file
  EXPECT_EQ(ResolvePathCase(""), "");
}

TEST(PathCaseTest, RelativePathsResolveFromTheCurrentFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.Folder() + "Relatorios");
  dir.Write("Relatorios/Modelo.fr3", "x");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const std::string resolved = ResolvePathCase("relatorios/modelo.FR3");
  std::filesystem::current_path(before);
  EXPECT_EQ(resolved, "Relatorios/Modelo.fr3");
}

TEST(PathCaseTest, JoinPutsOneSlashBetween) {
  EXPECT_EQ(JoinPath("/srv/orv", "relatorios/"), "/srv/orv/relatorios/");
  EXPECT_EQ(JoinPath("/srv/orv/", "relatorios/"), "/srv/orv/relatorios/");
  EXPECT_EQ(JoinPath("", "relatorios/"), "relatorios/");
}

}  // namespace
}  // namespace orv
