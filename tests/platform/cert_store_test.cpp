/*
 * Checks where a certificate folder is placed, how it is listed and filled, and what the three
 * ways of writing a file promise: atomic replacement, quick replacement and writing in place. The
 * tests that touch the disk each start from a temporary folder of their own, call one of these
 * operations, then read back contents, permissions or inode. Folder listings are compared whole,
 * so a leftover temporary file fails a test just as a missing file does.
 */
#include "platform/cert_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// Sorted because a directory iterator gives its entries in no set order. Subfolders are listed
// too, and a missing folder throws.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CertStoreTest, DefaultFolderPerUserOrMachine) {
  struct Row {
    bool machine;
    std::string store, xdg, home, expected;
  };
  // The expected paths all end in one slash, whether or not the base had one. An empty xdg falls
  // back to .local/share under home, and the machine store ignores both. In a store name each
  // slash becomes an underscore, so "../../etc" gives ".._.._etc", while ".." alone, which would
  // still climb a level, becomes "_".
  const std::vector<Row> rows = {
      {false, "My", "/home/ana/.dados", "/home/ana", "/home/ana/.dados/orvalia/certificados/My/"},
      {false, "My", "/home/ana/.dados/", "/home/ana", "/home/ana/.dados/orvalia/certificados/My/"},
      {false, "My", "", "/home/ana", "/home/ana/.local/share/orvalia/certificados/My/"},
      {true, "My", "/home/ana/.dados", "/home/ana", "/var/lib/orvalia/certificados/My/"},
      {false, "", "/x", "/h", "/x/orvalia/certificados/"},
      {false, "../../etc", "/x", "/h", "/x/orvalia/certificados/.._.._etc/"},
      {false, "..", "/x", "/h", "/x/orvalia/certificados/_/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(CertStoreFolder::DefaultFolder(row.machine, row.store, row.xdg, row.home),
              row.expected);
  }
}

TEST(CertStoreTest, ListsOnlyPkcs12FilesInNameOrder) {
  test::TempDir dir;
  // Written out of name order, with one extension in capitals. The file called "pfx" has no dot,
  // hence no extension, and must be left out.
  dir.Write("b.PFX", "2");
  dir.Write("a.p12", "1");
  dir.Write("c.pfx", "3");
  dir.Write("leiame.txt", "x");
  dir.Write("pfx", "x");
  std::filesystem::create_directory(dir.File("d.pfx"));  // a folder, not a file
  const CertStoreFolder store(dir.Folder());
  EXPECT_TRUE(store.Exists());
  const std::vector<std::string> expected = {dir.File("a.p12"), dir.File("b.PFX"),
                                             dir.File("c.pfx")};
  EXPECT_EQ(store.Files(), expected);
  const std::vector<CertStoreFile> files = store.ReadFiles();
  ASSERT_EQ(files.size(), 3u);
  // Each file holds its place in name order, so "123" shows that the contents come back in the
  // order of the names.
  EXPECT_EQ(files[0].Bytes + files[1].Bytes + files[2].Bytes, "123");

  const CertStoreFolder missing(dir.File("nao-existe"));
  EXPECT_FALSE(missing.Exists());
  EXPECT_TRUE(missing.Files().empty());
  EXPECT_FALSE(CertStoreFolder("").Exists());
}

TEST(CertStoreTest, AddCreatesAPrivateFolderAndReplacesByName) {
  test::TempDir dir;
  const CertStoreFolder store(dir.File("a/b"));
  // The length is given because the bytes hold a NUL: 3 + 1 + 5 = 9. Without it the string would
  // end at "pfx". Neither "a" nor "a/b" exists yet, so Add has to make both levels.
  const std::string path = store.Add("0A1B", std::string("pfx\0bytes", 9));
  EXPECT_EQ(path, dir.File("a/b/0A1B.pfx"));
  EXPECT_EQ(test::ReadFile(path), std::string("pfx\0bytes", 9));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.File("a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  store.Add("0A1B", "novo");
  EXPECT_EQ(test::ReadFile(path), "novo");
  store.Add("x/../y", "z");  // a name never leaves the folder
  // Two entries after three calls: the second Add took the place of the first file. The slashes of
  // the last name became underscores, so its dots no longer mean a parent folder.
  EXPECT_EQ(Names(dir.File("a/b")), (std::vector<std::string>{"0A1B.pfx", "x_.._y.pfx"}));
}

TEST(CertStoreTest, AtomicReplacementLeavesNoTemporaryFile) {
  test::TempDir dir;
  const std::string target = dir.Write("cache.pfx", "antigo");
  ReplaceFileAtomically(target, "novo conteúdo");
  EXPECT_EQ(test::ReadFile(target), "novo conteúdo");
  // No file to replace and nothing to write: the result must still be an existing, empty file.
  ReplaceFileAtomically(dir.File("novo.pfx"), "");
  EXPECT_EQ(test::ReadFile(dir.File("novo.pfx")), "");
  EXPECT_EQ(Names(dir.Folder()), (std::vector<std::string>{"cache.pfx", "novo.pfx"}));
  // A target whose folder is missing raises and creates nothing.
  EXPECT_THROW(ReplaceFileAtomically(dir.File("nao/existe.pfx"), "x"), std::system_error);
  // Renaming over a folder fails: the temporary file is removed and the folder kept.
  std::filesystem::create_directory(dir.File("pasta"));
  // Something inside the folder, so that its contents can be seen to survive the failed rename.
  dir.Write("pasta/dentro", "y");
  EXPECT_THROW(ReplaceFileAtomically(dir.File("pasta"), "x"), std::system_error);
  EXPECT_EQ(Names(dir.Folder()), (std::vector<std::string>{"cache.pfx", "novo.pfx", "pasta"}));
  EXPECT_EQ(test::ReadFile(dir.File("pasta/dentro")), "y");
}

// Copies are written without flushing: a quick replacement is whole with nothing left beside it;
// a diagnostic copy is written where it stands and holds exactly the last bytes whatever their
// length, a link in its place is replaced rather than followed, and no folder is written over.
TEST(CertStoreTest, CopiesAreWholeAndDiagnosticCopiesAreWrittenInPlace) {
  test::TempDir dir;
  // Longer than its replacement, so a write that failed to shorten the file would leave a tail of
  // old text.
  const std::string copia = dir.Write("copia.xml", "conteúdo antigo e mais longo");
  ReplaceFileQuickly(copia, "novo");
  EXPECT_EQ(test::ReadFile(copia), "novo");
  EXPECT_EQ(Names(dir.Folder()), (std::vector<std::string>{"copia.xml"}));

  // The inode tells writing in place from replacing, since a file renamed over the target would
  // bring its own. lstat looks at the path itself and not at what a link points to.
  auto inode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_ino;
  };
  const std::string lote = dir.Write("1-env-lot.xml", std::string(9000, 'x'));
  const auto antes = inode(lote);
  // From 9000 bytes the file goes to 8, 12000, 0 and 6, so it shrinks, grows, empties and grows
  // again on the same inode.
  for (const std::string& conteudo :
       {std::string("<curto/>"), std::string(12000, 'y'), std::string(), std::string("<fim/>")}) {
    WriteFileInPlace(lote, conteudo);
    EXPECT_EQ(test::ReadFile(lote), conteudo);
    EXPECT_EQ(inode(lote), antes);
  }
  const std::string novo = dir.File("novo.xml");
  WriteFileInPlace(novo, "<novo/>");
  EXPECT_EQ(test::ReadFile(novo), "<novo/>");
  struct stat st {};
  ASSERT_EQ(::stat(novo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string alvo = dir.Write("alvo.txt", "alvo");
  const std::string ligacao = dir.File("ligacao.xml");
  std::filesystem::create_symlink(alvo, ligacao);
  // Following the link would overwrite alvo.txt. Its text must stay, and the link's name must
  // become a regular file holding the copy.
  WriteFileInPlace(ligacao, "<copia/>");
  EXPECT_EQ(test::ReadFile(alvo), "alvo");
  EXPECT_FALSE(std::filesystem::is_symlink(ligacao));
  EXPECT_EQ(test::ReadFile(ligacao), "<copia/>");

  std::filesystem::create_directory(dir.File("pasta"));
  EXPECT_THROW(WriteFileInPlace(dir.File("pasta"), "x"), std::system_error);
  EXPECT_THROW(WriteFileInPlace(dir.File("nao/existe.xml"), "x"), std::system_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("pasta")));
  EXPECT_EQ(Names(dir.Folder()), (std::vector<std::string>{"1-env-lot.xml", "alvo.txt", "copia.xml",
                                                           "ligacao.xml", "novo.xml", "pasta"}));
}

}  // namespace
}  // namespace orv
