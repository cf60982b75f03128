#pragma once

// Where the report templates and the company logo are found. Folder and file names are matched
// without regard to letter case when the exact name is missing (the ERP writes "relatorios" and
// "Relatorios" for one folder).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/settings/settings_file.h"

namespace orv {

// The report base folder: CONFIG LetraMapea of the settings file (default "c:"); empty or a bare
// drive letter stands for the program's folder.
std::string ShowArquivos(const SettingsFile& ini, std::string_view programFolder);

struct ModeloRelatorio {
  std::string caminho;  // the template found, or the last path tried
  bool encontrado = false;
  bool dialogoImpressao = false;  // the standard template asks for the printer
};

// The template of the name: base + "relatorios/personalizados/" + name + ".fr3" (a custom one
// wins), a name that is itself an existing file, base + "relatorios/" + name + ".fr3", then the
// program's folder + "relatorios/" + name + ".fr3". Past the custom folder the print dialog is on.
ModeloRelatorio ResolveModeloRelatorio(std::string_view nome, std::string_view base,
                                       std::string_view programFolder);

inline constexpr std::string_view kRelatorioNaoEncontrado = "Arquivo de relat?rio n?o encontrado!";
inline constexpr std::string_view kTituloErroRelatorio = "ERRO NO RELAT?RIO";

// The company logo under base + "Relatorios/Logos/": "LogoEmpresa" and then, when the CNPJ has
// digits, the CNPJ's digits, each with ".jpeg", ".jpg" and ".png"; the last one that exists wins
// (the company's own over the generic one, PNG over JPG over JPEG). Empty when there is none.
std::string LogoEmpresa(std::string_view base, std::string_view cnpj);

// LogoEmpresa kept for its base and CNPJ while the folders on its way stay unchanged (the
// modification times of the base, of "Relatorios" and "relatorios" in it, and of the logo folder
// found), so the folders are searched again only after a change there.
class LogoEmpresaGuardado {
 public:
  std::string Caminho(std::string_view base, std::string_view cnpj);

 private:
  std::vector<std::int64_t> Carimbo() const;

  bool valido_ = false;
  std::string base_, cnpj_, pastaLogos_, caminho_;
  std::vector<std::int64_t> carimbo_;
};

}  // namespace orv
