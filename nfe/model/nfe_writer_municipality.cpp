#include "dfe/fiscal/access_key.h"
#include "nfe/model/nfe_writer.h"

// Municipality, name and state of an address before it is written.

namespace orv {

namespace {
constexpr int kCodigoMunicipioExterior = 9999999;
constexpr std::string_view kMunicipioExterior = "EXTERIOR";
constexpr std::string_view kUFExterior = "EX";
}  // namespace

TNFeW::TMunicipio TNFeW::NormatizarMunicipio(int cMun, std::string_view xMun, std::string_view UF,
                                             int cPais) const {
  TMunicipio m;
  if (cPais == kCodigoPaisBrasil) {
    m = {std::string(UF), std::string(xMun), cMun};
  } else {
    m = {std::string(kUFExterior), std::string(kMunicipioExterior), kCodigoMunicipioExterior};
  }
  if (!Opcoes.NormatizarMunicipios) return m;

  if (m.cMun == 0 && m.xMun != kMunicipioExterior) {
    m.cMun = LookupMunicipalityCode(m.xMun, m.UF, Opcoes.PathArquivoMunicipios);
  } else if (m.xMun.empty() && m.cMun != kCodigoMunicipioExterior) {
    // A failing table raises; a code the table lacks keeps the caller's state.
    std::string UFTabela;
    std::string nomeTabela;
    LookupMunicipalityByCode(m.cMun, UFTabela, Opcoes.PathArquivoMunicipios, nomeTabela, true);
    if (!nomeTabela.empty()) {
      m.UF = std::move(UFTabela);
      m.xMun = std::move(nomeTabela);
    }
  }
  return m;
}

}  // namespace orv
