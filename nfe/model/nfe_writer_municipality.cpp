#include "dfe/access_key.h"
#include "nfe/model/nfe_writer.h"

// Municipality, name and state of an address before it is written.

namespace orv {

namespace {
constexpr int kCodigoMunicipioExterior = 9999999;
constexpr std::string_view kMunicipioExterior = "EXTERIOR";
}  // namespace

TNFeW::TMunicipio TNFeW::NormatizarMunicipio(int cMun, std::string_view xMun, std::string_view UF,
                                             int cPais) const {
  TMunicipio m;
  if (cPais == kCodigoPaisBrasil) {
    m = {std::string(UF), std::string(xMun), cMun};
  } else {
    m = {"EX", std::string(kMunicipioExterior), kCodigoMunicipioExterior};
  }
  if (!Opcoes.NormatizarMunicipios) return m;

  if (m.cMun == 0 && m.xMun != kMunicipioExterior) {
    m.cMun = LookupMunicipalityCode(m.xMun, m.UF, Opcoes.PathArquivoMunicipios);
  } else if (m.xMun.empty() && m.cMun != kCodigoMunicipioExterior) {
    LookupMunicipalityByCode(m.cMun, m.UF, Opcoes.PathArquivoMunicipios, m.xMun, true);
  }
  return m;
}

}  // namespace orv
