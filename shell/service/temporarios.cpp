#include "shell/service/temporarios.h"

#include <filesystem>
#include <set>

namespace orv {

namespace fs = std::filesystem;

bool NomeDeTemporario(const std::string& nome) {
  constexpr std::size_t kSufixo = 6;
  static const char* const kPadroes[] = {".xml.tmp", ".pdf.tmp"};
  if (nome.size() <= kSufixo) return false;
  const std::string_view inicio(nome.data(), nome.size() - kSufixo);
  for (std::size_t i = nome.size() - kSufixo; i < nome.size(); ++i) {
    const char c = nome[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  for (const char* padrao : kPadroes) {
    const std::string_view p(padrao);
    if (inicio.size() > p.size() && inicio.ends_with(p)) return true;
  }
  return false;
}

std::size_t RemoveTemporariosAntigos(const std::vector<std::string>& pastas,
                                     std::chrono::seconds idade, std::size_t limite) {
  const fs::file_time_type antesDe = fs::file_time_type::clock::now() - idade;
  std::set<std::string> vistas;
  std::size_t removidos = 0;
  std::size_t visitados = 0;
  for (const std::string& pasta : pastas) {
    std::error_code erro;
    if (pasta.empty()) continue;
    const fs::path raiz = fs::weakly_canonical(pasta, erro);
    if (erro || !vistas.insert(raiz.string()).second) continue;
    fs::recursive_directory_iterator it(raiz, fs::directory_options::skip_permission_denied, erro);
    for (; !erro && it != fs::recursive_directory_iterator(); it.increment(erro)) {
      if (++visitados > limite) return removidos;
      const fs::directory_entry& entrada = *it;
      std::error_code e;
      if (!entrada.is_regular_file(e) || entrada.is_symlink(e)) continue;
      if (!NomeDeTemporario(entrada.path().filename().string())) continue;
      if (entrada.last_write_time(e) >= antesDe || e) continue;
      if (fs::remove(entrada.path(), e)) ++removidos;
    }
  }
  return removidos;
}

}  // namespace orv
