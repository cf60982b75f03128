/*
 * Builds, in memory, INI text that maps each service key to an address under one base URL. The
 * tables of states, models and service paths drive nested loops over model, environment ("P", "H")
 * and place, and all output goes through one line-appending lambda into a single string. A state
 * section holds either its own addresses or a "Usar" line naming another section of the same model
 * and environment. The environment appears in section names but not in addresses, so both
 * environments reach the same paths.
 */
#include "tools/simulator_service_table.h"

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace orv {
namespace {

constexpr std::array<const char*, 27> kStates = {
    "AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
    "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RS", "RR", "SC", "SE", "SP", "TO"};

struct ModelPlaces {
  const char* model;
  std::vector<std::string_view> ownAuthoriser;  // states running their own services
  std::vector<std::pair<std::string_view, std::string_view>> servedBy;  // state -> authoriser
  // Must include "SVRS" and each authoriser named in servedBy; otherwise a "Usar" line would name
  // a section that is not written.
  std::vector<std::string_view> shared;  // authorisers serving other states
};

const std::vector<ModelPlaces>& Models() {
  static const std::vector<ModelPlaces> kModels = {
      {"NFe",
       {"AM", "BA", "GO", "MG", "MS", "MT", "PE", "PR", "RS", "SP"},
       {{"MA", "SVAN"}},
       {"SVRS", "SVAN", "SVC-AN", "SVC-RS"}},
      {"NFCe", {"AM", "CE", "GO", "MG", "MS", "MT", "PR", "RS", "SP"}, {}, {"SVRS"}},
  };
  return kModels;
}

// The services an authoriser answers, by the table's service keys.
constexpr std::array<std::pair<const char*, const char*>, 5> kAuthoriserServices = {{
    {"NfeStatusServico_4.00", "NFeStatusServico4"},
    {"NfeAutorizacao_4.00", "NFeAutorizacao4"},
    {"NfeRetAutorizacao_4.00", "NFeRetAutorizacao4"},
    {"NfeConsultaProtocolo_4.00", "NFeConsultaProtocolo4"},
    {"RecepcaoEvento_4.00", "NFeRecepcaoEvento4"},
}};
constexpr std::array<std::pair<const char*, const char*>, 2> kNationalServices = {{
    {"RecepcaoEvento_4.00", "NFeRecepcaoEvento4"},
    {"NFeDistribuicaoDFe_1.01", "NFeDistribuicaoDFe"},
}};

bool Contains(const std::vector<std::string_view>& list, std::string_view item) {
  for (auto entry : list) {
    if (entry == item) return true;
  }
  return false;
}

}  // namespace

std::string SimulatorServiceTable(std::string_view baseUrl) {
  const std::string base(baseUrl);
  std::string out;
  // Appends one line of the parts (no temporaries joined by "+").
  const auto line = [&out](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) out += part;
    out += "\r\n";
  };
  // The base is joined with "/", so a baseUrl ending in a slash would give a double one.
  const auto services = [&](const auto& list, std::string_view authority) {
    for (const auto& [key, path] : list) {
      line({key, "=", base, "/", authority, "/", path});
    }
  };
  for (const ModelPlaces& model : Models()) {
    line({"; ", model.model, " services of the tax-authority simulator at ", base});
    for (const char* environment : {"P", "H"}) {
      const auto section = [&](std::string_view place) {
        return std::string(model.model) + "_" + std::string(place) + "_" + environment;
      };
      for (std::string_view state : kStates) {
        line({"[", section(state), "]"});
        if (Contains(model.ownAuthoriser, state)) {
          services(kAuthoriserServices, state);
        } else {
          // SVRS is the default and servedBy holds the exceptions: MA in "P" gets
          // "Usar=NFe_SVAN_P" for NFe, but "Usar=NFCe_SVRS_P" for NFCe, whose servedBy is empty.
          std::string_view authoriser = "SVRS";
          for (const auto& [served, by] : model.servedBy) {
            if (served == state) authoriser = by;
          }
          line({"Usar=", section(authoriser)});
        }
        // Written for redirected states too, under the state's own path. The string_view makes ==
        // compare text, not pointers.
        if (std::string_view(model.model) == "NFCe") {
          line({"URL-QRCode=", base, "/", state, "/nfce/qrcode"});
          line({"URL-ConsultaNFCe=", base, "/", state, "/nfce/consulta"});
        }
      }
      for (std::string_view shared : model.shared) {
        line({"[", section(shared), "]"});
        services(kAuthoriserServices, shared);
      }
      if (std::string_view(model.model) == "NFe") {
        line({"[", section("AN"), "]"});
        // Refers by name to the section appended once after the loops.
        line({"SoapAction=SOAP_V4_AN"});
        services(kNationalServices, "AN");
      }
    }
  }
  // The national environment's published operation for events.
  line({"[SOAP_V4_AN]"});
  line(
      {"RecepcaoEvento_4.00=http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/"
       "nfeRecepcaoEventoNF"});
  return out;
}

}  // namespace orv
