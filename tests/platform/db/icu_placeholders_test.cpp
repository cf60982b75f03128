// Stand-ins for the ICU names the embedded engine tries before the installed one.

#include "platform/db/icu_placeholders.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/support/temp_dir.h"

namespace orv::db {
namespace {

namespace fs = std::filesystem;

std::string Icu(const std::string& version) {
  return "libicuuc.so." + version;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(IcuPlaceholdersTest, TheEngineTriesItsFavouriteThenMajorsFourToSevenFromMinorNineteenDown) {
  const std::vector<std::string> names = EngineIcuProbeNames();
  const std::vector<std::string> first(names.begin(), names.begin() + 6);
  EXPECT_EQ(first, (std::vector<std::string>{Icu("5"), Icu("5_2"), Icu("52"), Icu("4"), Icu("4_19"),
                                             Icu("419")}));
  EXPECT_EQ(names.back(), Icu("70"));
  // Four bare majors and two spellings of each of the 80 versions, each name once.
  EXPECT_EQ(names.size(), 4u + 2 * 80);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(IcuPlaceholdersTest, OnlyNamesTriedBeforeTheInstalledOneAndNotInstalledStandIn) {
  const auto none = [](std::string_view) { return false; };
  const auto second = [](std::string_view name) { return name == "libicuuc.so.63"; };
  struct Case {
    std::string installed;
    std::function<bool(std::string_view)> present;
    std::vector<std::string> included;
    std::vector<std::string> excluded;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      // Debian 12: everything up to its spelling before "72".
      {Icu("72"),
       none,
       {Icu("5_2"), Icu("419"), Icu("63"), Icu("7_2")},
       {Icu("72"), Icu("71"), Icu("7_1")},
       4 + 2 * 78 - 1},
      // Another ICU installed beside it keeps its name: the engine may still want it.
      {Icu("72"), second, {Icu("62"), Icu("6_3")}, {Icu("63"), Icu("72")}, 4 + 2 * 78 - 2},
      // The favourite is found at once.
      {Icu("52"), none, {Icu("5"), Icu("5_2")}, {Icu("52")}, 2},
      // A version the engine never tries: it would find nothing, so nothing is hidden.
      {Icu("80"), none, {}, {Icu("5_2")}, 0},
      {"", none, {}, {Icu("5_2")}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed);
    const std::vector<std::string> names = IcuPlaceholderNames(c.installed, c.present);
    EXPECT_EQ(names.size(), c.count);
    for (const std::string& name : c.included) EXPECT_TRUE(Contains(names, name)) << name;
    for (const std::string& name : c.excluded) EXPECT_FALSE(Contains(names, name)) << name;
  }
}

TEST(IcuPlaceholdersTest, InstalledLibrariesAreThoseTheLoaderFinds) {
  test::TempDir dir;
  test::WriteFile(dir.File("libextra.so.1"), "x");
  const InstalledLibraries installed({dir.Path().string()});
  EXPECT_TRUE(installed.Has("libc.so.6"));
  EXPECT_TRUE(installed.Has("libextra.so.1"));
  EXPECT_FALSE(installed.Has(Icu("4_19")));
  // A prefix of an installed name is no name: the bare major the engine tries first.
  EXPECT_FALSE(installed.Has(Icu("7")));
}

TEST(IcuPlaceholdersTest, TheFolderHoldsExactlyTheStandInsAndTheLoaderRefusesThemAtOnce) {
  test::TempDir dir;
  const fs::path folder = dir.Path() / kIcuPlaceholderFolder;
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
  // A stand-in of an earlier start for an ICU now installed, one overwritten, a file of someone's.
  test::WriteFile((folder / Icu("63")).string(), "");
  test::WriteFile((folder / Icu("5_2")).string(), "ELF");
  test::WriteFile((folder / "leia-me.txt").string(), "nota");

  const std::vector<std::string> names = {Icu("5"), Icu("5_2"), Icu("52")};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(WriteIcuPlaceholders(folder.string(), names));
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      found.insert(entry.path().filename().string());
      if (entry.path().filename() == "leia-me.txt") continue;
      EXPECT_EQ(entry.file_size(), 0u) << entry.path();
      EXPECT_EQ(fs::status(entry).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(found, (std::set<std::string>{Icu("5"), Icu("5_2"), Icu("52"), "leia-me.txt"}));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  }

  // What the engine meets: the name fails with no search of the system's folders.
  void* handle = ::dlopen((folder / Icu("52")).c_str(), RTLD_LAZY);
  ASSERT_EQ(handle, nullptr);
  EXPECT_NE(std::string(::dlerror()).find("file too short"), std::string::npos);

  // Without names the folder is emptied of them.
  ASSERT_TRUE(WriteIcuPlaceholders(folder.string(), {}));
  EXPECT_FALSE(fs::exists(folder / Icu("5_2")));
  EXPECT_TRUE(fs::exists(folder / "leia-me.txt"));
}

TEST(IcuPlaceholdersTest, AFolderThatIsNoDirectoryIsRefused) {
  test::TempDir dir;
  test::WriteFile(dir.File("arquivo"), "x");
  EXPECT_FALSE(WriteIcuPlaceholders(dir.File("arquivo"), {Icu("5")}));
  fs::create_directory_symlink(dir.Path(), dir.Path() / "atalho");
  EXPECT_FALSE(WriteIcuPlaceholders(dir.File("atalho"), {Icu("5")}));
}

}  // namespace
}  // namespace orv::db
