// Any text as the authority's HTTP reply to the services that need no certificate (status,
// consultation, receipt query, distribution), handled the whole way the component does it: a
// result or the program's own errors, nothing else (no crash, leak, undefined behaviour or
// other exception). No network: the component's transmit hook gives the reply; the request and
// reply files go to a folder of the run's own, documents are not saved.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "dfe/config/registration.h"
#include "dfe/text/exceptions.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/web_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static orv::TDFeSSLFactory fabrica;
  static const bool registradas = (orv::RegisterDFeLibraries(fabrica), true);
  (void)registradas;
  static const std::string pasta = [] {
    std::string modelo = (std::filesystem::temp_directory_path() / "orv-fuzz-XXXXXX").string();
    if (::mkdtemp(modelo.data()) == nullptr) std::abort();
    return modelo;
  }();
  const std::string resposta(reinterpret_cast<const char*>(data), size);

  orv::TOrvNFe nfe(fabrica, orv::SystemClock());
  orv::TConfiguracoesNFe& conf = nfe.Configuracoes();
  conf.WebServices().SetUF("SP");
  conf.WebServices().SetAmbiente(orv::TpcnTipoAmbiente::taHomologacao);
  conf.WebServices().SetTentativas(1);
  conf.Arquivos().SetPathSalvar(pasta);
  conf.Arquivos().SetSalvar(false);
  conf.Geral().SetSalvar(true);
  nfe.SetOnTransmit([&resposta](const std::string&, const std::string&, const std::string&,
                                const std::string&, std::string& Resposta, int& HTTPResultCode,
                                int&) {
    Resposta = resposta;
    HTTPResultCode = 200;
  });
  orv::TWebServices& ws = nfe.WebServices();
  ws.Retorno().SetAguardar([](std::chrono::milliseconds) {});
  const std::function<void()> servicos[] = {
      [&] { ws.StatusServico().Executar(); },
      [&] {
        ws.Consulta().SetNFeChave("35240511222333000181550010000000011123456782");
        ws.Consulta().Executar();
      },
      [&] {
        ws.Retorno().SetRecibo("351000000000777");
        ws.Retorno().Executar();
      },
      [&] { ws.DistribuicaoDFe().Executar(); },
  };
  for (const auto& servico : servicos) {
    try {
      servico();
    } catch (const orv::EOrvException&) {
    } catch (const orv::EConvertError&) {
    }
  }
  return 0;
}
