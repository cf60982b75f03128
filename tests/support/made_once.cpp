#include "tests/support/made_once.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace orv::test {

namespace fs = std::filesystem;

namespace {

// The running test program's name, and its build: the time and size of its file.
struct Programa {
  std::string nome;
  std::string versao;
};

Programa EstePrograma() {
  struct stat info {};
  if (::stat("/proc/self/exe", &info) != 0) throw std::runtime_error("stat /proc/self/exe failed");
  std::ostringstream versao;
  versao << info.st_mtim.tv_sec << '.' << info.st_mtim.tv_nsec << '/' << info.st_size;
  return {fs::read_symlink("/proc/self/exe").filename().string(), versao.str()};
}

// Removes the program's entries older than its file: an earlier build made them.
void RemoveAntigas(const fs::path& pasta, const std::string& prefixo) {
  std::error_code erro;
  const fs::file_time_type build = fs::last_write_time("/proc/self/exe", erro);
  if (erro) return;
  for (const fs::directory_entry& e : fs::directory_iterator(pasta, erro)) {
    if (e.path().filename().string().starts_with(prefixo) && e.last_write_time(erro) < build)
      fs::remove(e.path(), erro);
  }
}

}  // namespace

void MadeOnce(const std::string& key, const std::string& target, const std::function<void()>& make) {
  const Programa programa = EstePrograma();
  const fs::path pasta = ORV_TEST_CACHE_DIR;
  fs::create_directories(pasta);
  std::ostringstream nome;
  nome << programa.nome << '-' << std::hex << std::hash<std::string>{}(programa.versao + '\n' + key)
       << fs::path(target).extension().string();
  const fs::path guardado = pasta / nome.str();
  std::error_code ausente;
  if (fs::exists(guardado, ausente)) {
    fs::copy_file(guardado, target);
    return;
  }
  make();
  RemoveAntigas(pasta, programa.nome + '-');
  // Copied aside and renamed into place: a test process making the same entry at the same time
  // either wins or is overwritten by an equal file, and no reader sees half of one.
  fs::path copia = guardado;
  copia += ".tmp" + std::to_string(::getpid());
  fs::copy_file(target, copia, fs::copy_options::overwrite_existing);
  fs::rename(copia, guardado);
}

}  // namespace orv::test
