// Temporaries of durable files that a killed writer leaves, told from those still being written
// or read.

#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;

constexpr DurableFile::Options kTravado{.marker = ".tmp-teste-", .locked = true};

// The temporary a writer killed in the middle of its file leaves (its process gone, its lock with
// it).
std::string DeixadoPorEscritorMorto(const std::string& alvo) {
  int canal[2];
  if (::pipe(canal) != 0) return {};
  const pid_t filho = ::fork();
  if (filho == 0) {
    DurableFile arquivo(alvo, kTravado);
    arquivo.Write("metade");
    const std::string& caminho = arquivo.TemporaryPath();
    (void)!::write(canal[1], caminho.data(), caminho.size());
    ::raise(SIGKILL);
  }
  ::close(canal[1]);
  std::string caminho(4096, '\0');
  const ssize_t n = ::read(canal[0], caminho.data(), caminho.size());
  ::close(canal[0]);
  int status = 0;
  ::waitpid(filho, &status, 0);
  caminho.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return caminho;
}

TEST(DurableFileTest, ALockedTemporaryIsKeptWhileWrittenAndRemovedOnceItsWriterIsGone) {
  test::TempDir dir;
  const std::string alvo = dir.File("12004.zip");

  const std::string deixado = DeixadoPorEscritorMorto(alvo);
  ASSERT_TRUE(deixado.starts_with(alvo + ".tmp-teste-")) << deixado;
  ASSERT_EQ(deixado.size(), alvo.size() + 11 + 6);
  ASSERT_TRUE(fs::exists(deixado));
  EXPECT_TRUE(RemoveLeftTemporary(deixado, seconds(0), hours(1)));
  EXPECT_FALSE(fs::exists(deixado));

  {
    DurableFile escrevendo(alvo, kTravado);
    escrevendo.Write("novo");
    EXPECT_FALSE(RemoveLeftTemporary(escrevendo.TemporaryPath(), seconds(0), hours(1)));
    EXPECT_TRUE(fs::exists(escrevendo.TemporaryPath()));
    // Held up to its rename: the file still takes its place.
    escrevendo.Commit();
  }
  EXPECT_EQ(dir.Read("12004.zip"), "novo");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  // A finished file still in use is kept the same way.
  {
    const FileInUse lendo(alvo);
    EXPECT_FALSE(RemoveLeftTemporary(alvo, seconds(0), hours(1)));
  }
  EXPECT_TRUE(RemoveLeftTemporary(alvo, seconds(0), hours(1)));
}

TEST(DurableFileTest, ATemporaryIsRemovedOnlyOnceUnchangedForItsTimeAndOnlyAFile) {
  test::TempDir dir;
  const auto antigo = fs::file_time_type::clock::now() - hours(2);
  const struct {
    const char* nome;
    bool antigo;
    seconds parado;
    bool removido;
  } casos[] = {
      {"novo-sem-espera.tmp", false, seconds(0), true},
      {"novo.tmp", false, hours(1), false},
      {"antigo.tmp", true, hours(1), true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string caminho = dir.Write(c.nome, "parte");
    if (c.antigo) fs::last_write_time(caminho, antigo);
    EXPECT_EQ(RemoveLeftTemporary(caminho, c.parado, hours(1)), c.removido);
    EXPECT_EQ(fs::exists(caminho), !c.removido);
  }

  fs::create_directory(dir.File("pasta.tmp"));
  fs::create_symlink(dir.File("antigo-alvo"), dir.File("ligacao.tmp"));
  dir.Write("antigo-alvo", "de outro");
  ASSERT_EQ(::mkfifo(dir.File("fila.tmp").c_str(), 0600), 0);
  for (const char* nome : {"pasta.tmp", "ligacao.tmp", "fila.tmp", "nao-existe.tmp"}) {
    SCOPED_TRACE(nome);
    EXPECT_FALSE(RemoveLeftTemporary(dir.File(nome), seconds(0), seconds(0)));
  }
  EXPECT_TRUE(fs::exists(dir.File("pasta.tmp")));
  EXPECT_TRUE(fs::is_symlink(dir.File("ligacao.tmp")));
  EXPECT_EQ(dir.Read("antigo-alvo"), "de outro");
}

}  // namespace
}  // namespace orv
