// The NF-e status icon through the component's status service against the tax-authority
// simulator: in operation (107), any other status, and no authority at all.

#include <gtest/gtest.h>

#include "shell/service/master.h"
#include "tests/nfe/services/componente_web.h"
#include "tests/shell/service/service_fixture.h"
#include "tests/support/sefaz_simulator.h"

namespace orv {
namespace {

using test::Banco;
using test::Modulos;
using test::SefazSimulator;
using test::SimulatorRule;
using test::TemporizadorDeTeste;
using test::VistaDeTeste;

// Each case builds its own simulator, component and window, calls Status() once, then checks both
// the icon in the view and what reached the simulator. Only the database is shared between cases.
TEST(StatusIconTest, TheNFeIconFollowsTheAuthoritysServiceStatus) {
  enum Cenario { EmOperacao, Paralisado, ForaDoAr };
  const struct {
    const char* nome;
    Cenario cenario;
    bool emOperacao;
  } casos[] = {
      {"107: in operation", EmOperacao, true},
      {"108: stopped for a while", Paralisado, false},
      {"the simulator stopped", ForaDoAr, false},
  };
  Banco banco;
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    SefazSimulator sefaz;
    test::ComponenteWeb componente;
    componente.Tabela(sefaz.ServiceTable());
    // Only 108 is scripted; the 107 case relies on the simulator's own default answer.
    if (caso.cenario == Paralisado) {
      SimulatorRule regra;
      regra.service = "status";
      regra.cStat = 108;
      regra.xMotivo = "Serviço Paralisado Momentaneamente (curto prazo)";
      sefaz.Script(regra);
    }
    // The component already has the service table, so its query goes to a simulator that has
    // stopped.
    if (caso.cenario == ForaDoAr) sefaz.Stop();

    StatusServicoDoComponente status(componente.nfe());
    Modulos m(banco);
    // Set before Colaboradores() is called below, so that the window is built with this service.
    m.statusServico = &status;
    VistaDeTeste vista;
    TemporizadorDeTeste timer;
    TfrmMaster master(vista, timer, m.Colaboradores());
    master.Status();
    EXPECT_EQ(vista.icones[static_cast<int>(Icone::NFe)], caso.emOperacao);
    // The request count tells the two dark icons apart: with 108 the authority was asked once and
    // its answer turned the icon off, while a stopped simulator records nothing.
    EXPECT_EQ(sefaz.Requests("status").size(), caso.cenario == ForaDoAr ? 0u : 1u);
  }
}

}  // namespace
}  // namespace orv
