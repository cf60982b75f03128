// Folders and files that are the running user's alone, and the private run-time folder.

#include "platform/private_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr uid_t kOutroUsuario = 65534;  // nobody

// Another user's only where the test may give things away.
bool PodeTrocarDono() {
  // Only root may give files away, so the ownership checks are skipped for other users. It is also
  // why the messages expected there can name uid 0 as the program's user.
  return ::geteuid() == 0;
}

// Changes a link itself rather than its target, and the group id of -1 leaves the group as it is.
// A failed ASSERT here returns from this helper only, and the calling test goes on.
void Dono(const std::string& path, uid_t uid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
}

TEST(PrivateFilesTest, AFolderIsPrivateOnlyWhenItIsThisUsersWithMode0700) {
  test::TempDir dir;
  struct Case {
    const char* nome;
    std::function<void(const std::string&)> prepara;
    const char* motivo;  // empty: private
  };
  // The open folders get their mode from chmod after mkdir, because the umask may take bits away
  // from the mode given to mkdir.
  const std::vector<Case> cases = {
      {"ausente", [](const std::string&) {}, ""},
      {"privada", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, ""},
      {"aberta",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 0755);
       },
       ": modo 0755, e não 0700"},
      {"do grupo",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 0770);
       },
       ": modo 0770, e não 0700"},
      {"arquivo", [](const std::string& p) { test::WriteFile(p, ""); }, ": não é uma pasta"},
      {"atalho",
       [&dir](const std::string& p) {
         ::mkdir(dir.File("alvo").c_str(), 0700);
         // The target is a private folder, so the refusal comes from the link itself.
         fs::create_directory_symlink(dir.File("alvo"), p);
       },
       ": não é uma pasta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    const std::string pasta = dir.File(c.nome);
    c.prepara(pasta);
    const std::string motivo = NotPrivateFolderReason(pasta);
    if (*c.motivo == '\0') {
      EXPECT_EQ(motivo, "");
    } else {
      // Compares only the beginning, as the message may go on after the reason.
      EXPECT_EQ(motivo.rfind(pasta + c.motivo, 0), 0u) << motivo;
    }
  }
  if (PodeTrocarDono()) {
    const std::string alheia = dir.File("alheia");
    ::mkdir(alheia.c_str(), 0700);
    Dono(alheia, kOutroUsuario);
    EXPECT_EQ(NotPrivateFolderReason(alheia),
              alheia + ": pertence a uid 65534, não ao usuário do programa (uid 0)");
  }
}

TEST(PrivateFilesTest, CodeFilesMustBeThisUsersOrRootsAndWritableByNoOneElse) {
  test::TempDir dir;
  struct Case {
    const char* nome;
    mode_t modo;  // 0: no file
    const char* motivo;
  };
  // Reading by others is allowed and writing is not: 0755 passes, while 0775 has the group's write
  // bit 020 and 0646 the others' 002. A missing file gives no reason.
  const Case cases[] = {
      {"ausente", 0, ""},
      {"proprio", 0755, ""},
      {"so-dono", 0600, ""},
      {"grupo-grava", 0775, ": modo 0775, gravável por outros usuários"},
      {"todos-gravam", 0646, ": modo 0646, gravável por outros usuários"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nome);
    const std::string arquivo = dir.File(c.nome);
    if (c.modo != 0) {
      test::WriteFile(arquivo, "#!/bin/sh\n");
      ::chmod(arquivo.c_str(), c.modo);
    }
    EXPECT_EQ(UntrustedFileReason(arquivo), *c.motivo == '\0' ? "" : arquivo + c.motivo);
  }
  // A link is judged by what it leads to; one that leads nowhere may be made to lead anywhere.
  fs::create_symlink(dir.File("proprio"), dir.File("atalho"));
  // The links reuse files made by the loop above, so their names and modes must match the table.
  EXPECT_EQ(UntrustedFileReason(dir.File("atalho")), "");
  fs::create_symlink(dir.File("grupo-grava"), dir.File("atalho-aberto"));
  EXPECT_THAT(UntrustedFileReason(dir.File("atalho-aberto")), HasSubstr("gravável por outros"));
  fs::create_symlink(dir.File("nenhum"), dir.File("atalho-solto"));
  EXPECT_EQ(UntrustedFileReason(dir.File("atalho-solto")),
            dir.File("atalho-solto") + ": atalho para um arquivo que não existe");
  fs::create_directory(dir.File("pasta"));
  EXPECT_EQ(UntrustedFileReason(dir.File("pasta")), dir.File("pasta") + ": não é um arquivo comum");

  if (PodeTrocarDono()) {
    // Done last, because the file changes hands here and the link checked above leads to it.
    Dono(dir.File("proprio"), kOutroUsuario);
    EXPECT_EQ(UntrustedFileReason(dir.File("proprio")),
              dir.File("proprio") +
                  ": pertence a uid 65534, nem ao usuário do programa (uid 0) nem ao root");
  }
}

TEST(PrivateFilesTest, TheRunTimeFolderIsThisUsersAloneAndKeptForLaterRuns) {
  test::TempDir dir;
  const std::string nome = dir.File("runtime-" + std::to_string(::geteuid()));
  const std::string pasta = PrivateRuntimeFolder(dir.Folder());
  EXPECT_EQ(pasta, nome);
  EXPECT_EQ(fs::status(pasta).permissions(), fs::perms::owner_all);
  // The same folder given without its trailing slash; the folder made by the first call is found
  // again and kept.
  EXPECT_EQ(PrivateRuntimeFolder(dir.Path().string()), nome);

  // The name taken by what is not this user's private folder: a new private folder, the other
  // thing left as it is.
  const std::vector<std::pair<const char*, std::function<void()>>> tomadas = {
      {"aberta", [&] { ::chmod(nome.c_str(), 0777); }},
      {"atalho",
       [&] {
         fs::remove(nome);
         fs::create_directory_symlink(dir.File("outra"), nome);
       }},
  };
  fs::create_directory(dir.File("outra"));
  for (const auto& [caso, toma] : tomadas) {
    SCOPED_TRACE(caso);
    toma();
    const std::string nova = PrivateRuntimeFolder(dir.Folder());
    ASSERT_FALSE(nova.empty());
    EXPECT_NE(nova, nome);
    // The replacement is made next to the taken name, inside the folder that was asked for.
    EXPECT_EQ(fs::path(nova).parent_path(), dir.Path());
    EXPECT_EQ(NotPrivateFolderReason(nova), "");
    // exists() follows links, so in the second case this also shows that the link's target is
    // still there.
    EXPECT_TRUE(fs::exists(nome));
  }
  if (PodeTrocarDono()) {
    // The name is a link by now, and remove() deletes the link and not the folder behind it.
    fs::remove(nome);
    ::mkdir(nome.c_str(), 0700);
    Dono(nome, kOutroUsuario);
    const std::string nova = PrivateRuntimeFolder(dir.Folder());
    EXPECT_NE(nova, nome);
    EXPECT_EQ(NotPrivateFolderReason(nova), "");
  }

  // A base folder that does not exist is not created; the result is an empty string and no
  // exception.
  EXPECT_EQ(PrivateRuntimeFolder(dir.File("nenhuma")), "");
}

}  // namespace
}  // namespace orv
