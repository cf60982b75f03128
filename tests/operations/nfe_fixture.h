#pragma once

// Fixture of the document-builder tests: one company database with the invoices of
// tests/operations/data/notas_fiscais.sql, and the modules a build works with on a connection of
// its own, with a clock standing still in another zone than the documents' and a random source
// that tells what it was asked.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/modules/config_module.h"
#include "data/modules/connection_module.h"
#include "data/routines/sql_lines.h"
#include "dfe/config/registration.h"
#include "dfe/time/date_time.h"
#include "nfe/services/notas_fiscais.h"
#include "operations/builder/gera_nfe.h"
#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"

namespace orv::test {

inline const std::string& NotasFiscaisScript() {
  static const std::string script =
      ReadFile(ORV_SOURCE_DIR "/tests/operations/data/notas_fiscais.sql");
  return script;
}

// The database of a test program, made on first use.
inline const db::ConnectionParams& BaseNotasFiscais() {
  static const SharedCompanyDatabase base(NotasFiscaisScript());
  return base.Params();
}

// Answers a fixed value and keeps the bound it was asked for.
class RandomFixo final : public RandomSource {
 public:
  explicit RandomFixo(std::uint32_t valor) : valor_(valor) {}
  std::uint32_t Next(std::uint32_t bound) override {
    limites.push_back(bound);
    return valor_;
  }
  std::vector<std::uint32_t> limites;

 private:
  std::uint32_t valor_;
};

// 2024-06-10 18:45:30 UTC, seen from a clock in Tokyo: 15:45:30 in Paraná.
inline constexpr int kFusoDoRelogio = 540;
inline TDateTime InstanteDoRelogio() {
  return EncodeDateTime(2024, 6, 11, 3, 45, 30);
}

// The shell's modules on a connection to the test database, the component configured as the
// component configuration leaves it (layout 4.00, homologation, normal emission, times of the
// documents' states) and a stand-in for that configuration that records the models asked for and
// opens the emitter settings of company 1.
class ModulosNFe {
 public:
  // On the database of the fixture invoices, or on another made from them.
  explicit ModulosNFe(const db::ConnectionParams& banco = BaseNotasFiscais())
      : connection(banco),
        dataSets(connection, Fabrica()),
        config(connection, mensagens, 1),
        clock(InstanteDoRelogio(), kFusoDoRelogio),
        random(1234567),
        empresa(connection),
        modulos{dataSets,
                busca,
                busca2,
                config.fdqConfig,
                empresa,
                cdsBusca,
                connection.DefaultTransaction(),
                [this](const std::string& modelo) {
                  modelosConfigurados.push_back(modelo);
                  ReopenWith(dataSets.fdqConfigEmissor, 1);
                },
                clock,
                random} {
    TConfiguracoesNFe& conf = dataSets.NFE.Configuracoes();
    conf.Geral().SetVersaoDF(TpcnVersaoDF::ve400);
    conf.Geral().SetFormaEmissao(TpcnTipoEmissao::teNormal);
    conf.WebServices().SetAmbiente(TpcnTipoAmbiente::taHomologacao);
    conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzPCN);
    empresa.Abre(1);
  }

  // Builds the invoice; the document, or a failure of the test when nothing was built.
  const TNFe& Monta(int idNFe) {
    GeraNFeContexto contexto(modulos, idNFe);
    const bool montada = MontaNFe(contexto);
    EXPECT_TRUE(montada) << idNFe;
    return Documento();
  }
  const TNFe& Documento() { return dataSets.NFE.NotasFiscais().Items(0).NFe(); }

  db::Connection connection;
  TdmDataSets dataSets;
  ConsultaBusca busca{connection};
  ConsultaBusca busca2{connection};
  RecordingMessages mensagens;
  TDMConfig config;
  FixedClock clock;
  RandomFixo random;
  std::vector<std::string> modelosConfigurados;
  CompanyQuery empresa;
  db::Query cdsBusca{connection};
  GeraNFeModulos modulos;

 private:
  // Signs with libxml2 and sends over HTTP, as the shell's start-up registers them.
  static TDFeSSLFactory& Fabrica() {
    static TDFeSSLFactory fabrica;
    static const bool registrada = (RegisterDFeLibraries(fabrica), true);
    (void)registrada;
    return fabrica;
  }
};

// Statements run in a transaction of the connection that is rolled back at the end of the scope,
// so every test sees the fixture as the script left it.
class Alteracao {
 public:
  Alteracao(db::Connection& connection, const std::vector<std::string>& comandos)
      : transacao_(connection.DefaultTransaction()) {
    transacao_.StartTransaction();
    db::Query q(connection);
    for (const std::string& comando : comandos) {
      q.SetSql(comando);
      q.Execute();
    }
  }
  ~Alteracao() { transacao_.Rollback(); }
  Alteracao(const Alteracao&) = delete;
  Alteracao& operator=(const Alteracao&) = delete;

 private:
  db::Transaction& transacao_;
};

// The message of whatever building the invoice raises; "" when it builds.
inline std::string FalhaAoMontar(ModulosNFe& m, int idNFe) {
  try {
    GeraNFeContexto contexto(m.modulos, idNFe);
    MontaNFe(contexto);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// The same after a statement, on fresh modules.
inline std::string FalhaAoMontar(int idNFe, const std::string& alteracao) {
  ModulosNFe m;
  Alteracao alterada(m.connection, {alteracao});
  return FalhaAoMontar(m, idNFe);
}

// A value of the model from its decimal text ("33.3333").
inline Currency Moeda(double valor) {
  return Currency::FromDouble(valor);
}

// The invoices the script holds whose documents are built.
inline constexpr int kNotasFiscais[] = {100, 101, 102, 103, 104, 105, 108};

}  // namespace orv::test
