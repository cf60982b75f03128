/*
 * Looks up report templates and the company logo on disk. ResolveModeloRelatorio and LogoEmpresa
 * try candidates in a fixed order and report a miss through their result, not by an exception.
 * LogoEmpresaGuardado keeps the last logo answer and repeats the search when its arguments or the
 * folders' times differ.
 */
#include "data/reports/report_files.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "data/routines/text_routines.h"
#include "data/settings/vornconfig.h"
#include "platform/path_case.h"

namespace orv {
namespace {

// Weakest first: LogoEmpresa keeps the last match, so reordering these changes which logo wins.
constexpr std::array<std::string_view, 3> kExtensoesLogo = {".jpeg", ".jpg", ".png"};

// The name is appended directly, so the relative folder must end in a slash.
std::string Modelo(std::string_view pasta, std::string_view relativo, std::string_view nome) {
  return JoinPath(pasta, std::string(relativo) + std::string(nome) + ".fr3");
}

}  // namespace

std::string ShowArquivos(const SettingsFile& ini, std::string_view programFolder) {
  return vornconfig::PastaBaseRelatorios(vornconfig::Read(ini, vornconfig::kLetraMapea),
                                         programFolder);
}

ModeloRelatorio ResolveModeloRelatorio(std::string_view nome, std::string_view base,
                                       std::string_view programFolder) {
  ModeloRelatorio r;
  auto acha = [&](const std::string& candidato) {
    r.caminho = candidato;
    const std::string achado = FindFileNoCase(candidato);
    if (achado.empty()) return false;
    r.caminho = achado;
    r.encontrado = true;
    return true;
  };
  if (acha(Modelo(base, "relatorios/personalizados/", nome))) return r;
  std::error_code ec;
  // Tried exactly as given, with no folder, extension or case matching. It returns before
  // dialogoImpressao is set, so the dialog stays off.
  if (!nome.empty() && std::filesystem::is_regular_file(std::string(nome), ec)) {
    r.caminho = std::string(nome);
    r.encontrado = true;
    return r;
  }
  r.dialogoImpressao = true;
  if (acha(Modelo(base, "relatorios/", nome))) return r;
  acha(Modelo(programFolder, "relatorios/", nome));
  return r;
}

std::string LogoEmpresa(std::string_view base, std::string_view cnpj) {
  const std::string pasta = JoinPath(base, "Relatorios/Logos/");
  // Without the folder under any spelling no file in it is looked for.
  if (ResolvePathCase(pasta).empty()) return {};
  std::string logo;
  auto procura = [&](const std::string& nome) {
    // There is no early exit, so a later match replaces an earlier one: with LogoEmpresa.png and
    // the CNPJ's .jpeg both present, the second call leaves the .jpeg.
    for (std::string_view extensao : kExtensoesLogo) {
      std::string achado = FindFileNoCase(pasta + nome + std::string(extensao));
      if (!achado.empty()) logo = std::move(achado);
    }
  };
  procura("LogoEmpresa");
  const std::string digitos = SoNumeros(cnpj);
  if (!digitos.empty()) procura(digitos);
  return logo;
}

// A missing folder counts as -1, so its appearing or vanishing changes the stamp. Folder times
// move when entries are added, removed or renamed, which is what can alter the path found.
std::vector<std::int64_t> LogoEmpresaGuardado::Carimbo() const {
  std::vector<std::int64_t> carimbo;
  for (const std::string& pasta :
       {base_, JoinPath(base_, "Relatorios"), JoinPath(base_, "relatorios"), pastaLogos_}) {
    struct stat st {};
    if (pasta.empty() || ::stat(pasta.c_str(), &st) != 0) {
      carimbo.push_back(-1);
      continue;
    }
    carimbo.push_back(std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  }
  return carimbo;
}

std::string LogoEmpresaGuardado::Caminho(std::string_view base, std::string_view cnpj) {
  // Carimbo comes last, so the disk is consulted only when both arguments match.
  if (valido_ && base == base_ && cnpj == cnpj_ && Carimbo() == carimbo_) return caminho_;
  base_ = base;
  cnpj_ = cnpj;
  // Must be set before the stamp is taken, since Carimbo reads base_ and pastaLogos_.
  pastaLogos_ = ResolvePathCase(JoinPath(base, "Relatorios/Logos/"));
  // Taken before the search: a change during it shows at the next call.
  carimbo_ = Carimbo();
  caminho_ = LogoEmpresa(base, cnpj);
  valido_ = true;
  return caminho_;
}

}  // namespace orv
