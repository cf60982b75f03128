// The built-in service-address table with the schema files the program ships.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "dfe/text/text_utils.h"
#include "nfe/services/orv_nfe.h"
#include "platform/ini_file.h"
#include "resources/embedded_resources.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// Runs the component's address lookups across states, models, environments and emission forms, and
// checks that what comes back can be used. The fixture points the component at the shipped schema
// folder and at a services file in a temporary folder. Each test then sets the configuration, asks
// for an address and checks the scheme and the message version. The last test leaves the component
// out: it reads the embedded table as an INI file and compares its section names with a list built
// from the same state codes.
const char* const kEstados[] = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO",
                                "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                                "RJ", "RN", "RO", "RS", "RR", "SC", "SE", "SP", "TO"};
constexpr TpcnTipoAmbiente kAmbientes[] = {TpcnTipoAmbiente::taProducao,
                                           TpcnTipoAmbiente::taHomologacao};

// The services every note goes through, with the message version their schema settles.
struct ServicoUsado {
  TLayOut layout;
  const char* versao;
};
// The version is kept as text because it is compared with the looked-up number formatted to two
// decimals: 4.0 must read "4.00" and 1.0 must read "1.00".
constexpr ServicoUsado kServicos[] = {
    {TLayOut::LayNfeStatusServico, "4.00"},  {TLayOut::LayNfeAutorizacao, "4.00"},
    {TLayOut::LayNfeRetAutorizacao, "4.00"}, {TLayOut::LayNfeConsulta, "4.00"},
    {TLayOut::LayNFeEvento, "1.00"},
};

// Gives the same letters that end the table's section names, so a trace such as "NFe SP H" leads
// straight to section NFe_SP_H.
std::string Nome(TpcnTipoAmbiente ambiente) {
  return ambiente == TpcnTipoAmbiente::taProducao ? "P" : "H";
}

class TabelaServicosTest : public ::testing::Test {
 protected:
  TabelaServicosTest() {
    nfe_.Configuracoes().Arquivos().SetPathSchemas(std::string(ORV_SOURCE_DIR) +
                                                   "/resources/schemas/nfe-4.00");
    // No external file: the built-in table.
    nfe_.Configuracoes().Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
  }

  // Every used service of the configured model, state and environment.
  void ServicosResolvem(const std::string& contexto) {
    // Failures are recorded without stopping, so one run lists all the services that fail for a
    // configuration. The version starts at 0, so a lookup that leaves it untouched shows up as
    // "0.00".
    for (const ServicoUsado& s : kServicos) {
      SCOPED_TRACE(contexto + " " + LayOutToStr(s.layout));
      double versao = 0;
      std::string url;
      std::string servico;
      std::string acao;
      EXPECT_NO_THROW(nfe_.LerServicoDeParams(s.layout, versao, url, servico, acao));
      EXPECT_TRUE(url.starts_with("https://")) << url;
      EXPECT_EQ(FormatFloatWithSeparator('.', "0.00", versao), s.versao);
    }
  }

  // Declared before the component, so the folder exists when the component is built and is removed
  // only after the component is gone.
  test::TempDir dir_;
  TOrvNFe nfe_;
};

TEST_F(TabelaServicosTest, EveryStateModelAndEnvironmentReachesItsServices) {
  // Two models, 27 states and two environments give 108 configurations, each looked up for the
  // five services of kServicos.
  for (TpcnModeloDF modelo : {TpcnModeloDF::moNFe, TpcnModeloDF::moNFCe}) {
    for (const char* uf : kEstados) {
      for (TpcnTipoAmbiente ambiente : kAmbientes) {
        nfe_.Configuracoes().Geral().SetModeloDF(modelo);
        nfe_.Configuracoes().WebServices().SetUF(uf);
        nfe_.Configuracoes().WebServices().SetAmbiente(ambiente);
        ServicosResolvem(ModeloDFToPrefixo(modelo) + " " + uf + " " + Nome(ambiente));
      }
    }
  }
}

// In these emission forms the contingency authoriser takes the state's place.
TEST_F(TabelaServicosTest, ContingencyAuthorisers) {
  for (TpcnTipoEmissao emissao : {TpcnTipoEmissao::teSVCAN, TpcnTipoEmissao::teSVCRS}) {
    for (TpcnTipoAmbiente ambiente : kAmbientes) {
      // Only the emission form and the environment change here; the model and the state keep the
      // component's defaults.
      nfe_.Configuracoes().Geral().SetFormaEmissao(emissao);
      nfe_.Configuracoes().WebServices().SetAmbiente(ambiente);
      ServicosResolvem("tpEmis " + TipoEmissaoToStr(emissao) + " " + Nome(ambiente));
    }
  }
}

TEST_F(TabelaServicosTest, NationalEnvironmentEventsAndDistribution) {
  struct Nacional {
    const char* servico;
    double versao;
  };
  const Nacional servicos[] = {{"RecepcaoEvento", 1.0}, {"NFeDistribuicaoDFe", 1.01}};
  for (TpcnTipoAmbiente ambiente : kAmbientes) {
    for (const Nacional& s : servicos) {
      SCOPED_TRACE(std::string(s.servico) + " " + Nome(ambiente));
      // The version goes in as 4.0 and must come out as the one expected for the service, 1.0 or
      // 1.01. Neither equals the starting value, so an unchanged version fails.
      double versao = 4.0;
      std::string url;
      nfe_.LerServicoDeParams("NFe", "AN", ambiente, s.servico, versao, url);
      EXPECT_TRUE(url.starts_with("https://")) << url;
      EXPECT_DOUBLE_EQ(versao, s.versao);
    }
  }
}

TEST_F(TabelaServicosTest, EveryNFCeStateHasQRCodeAndConsultationAddresses) {
  for (const char* uf : kEstados) {
    for (TpcnTipoAmbiente ambiente : kAmbientes) {
      SCOPED_TRACE(std::string(uf) + " " + Nome(ambiente));
      const std::string qrCode = nfe_.LerURLDeParams("NFCe", uf, ambiente, "URL-QRCode", 2.0);
      EXPECT_TRUE(qrCode.starts_with("http://") || qrCode.starts_with("https://")) << qrCode;
      const std::string consulta =
          nfe_.LerURLDeParams("NFCe", uf, ambiente, "URL-ConsultaNFCe", 2.0);
      // No scheme is asked of the consultation address, unlike the QR-code one: a dot and the
      // absence of blanks are enough, so a bare host and path passes.
      EXPECT_NE(consulta.find('.'), std::string::npos) << consulta;
      EXPECT_EQ(consulta.find(' '), std::string::npos) << consulta;
    }
  }
}

TEST_F(TabelaServicosTest, SectionsOfEveryPlace) {
  IniFile tabela;
  // The resource must exist, as the result of the search is dereferenced without a check.
  tabela.LoadFromText(*FindResource("OrvNFeServicos"));
  std::vector<std::string> esperadas = {"WSDL_V4",    "SOAP_V4",   "WSDL_V4_SP",
                                        "SOAP_V4_SP", "SOAP_V4_BA", "SOAP_V4_AN"};
  for (const std::string modelo : {"NFe", "NFCe"}) {
    std::vector<std::string> locais(std::begin(kEstados), std::end(kEstados));
    locais.insert(locais.end(), {"SVAN", "SVRS"});
    // The contingency authorisers and the national environment are expected for NFe only, so an
    // NFCe_AN_P section would fail the comparison.
    if (modelo == "NFe") locais.insert(locais.end(), {"SVC-AN", "SVC-RS", "AN"});
    for (const std::string& local : locais) {
      for (const char* ambiente : {"P", "H"})
        esperadas.push_back(modelo + "_" + local + "_" + ambiente);
    }
  }
  // Both lists are sorted because only the content matters, not the order in the table. The
  // comparison is exact, so a missing, extra or repeated section fails: 6 shared sections, 64 for
  // NFe and 58 for NFCe make 128.
  std::vector<std::string> presentes = tabela.ReadSections();
  std::sort(esperadas.begin(), esperadas.end());
  std::sort(presentes.begin(), presentes.end());
  EXPECT_EQ(presentes, esperadas);
  // Only the BA and national-environment sections name a SOAP-action section.
  for (const std::string& secao : presentes) {
    // Stays empty for the other sections, so a SOAP-action name appearing in one of them fails
    // too.
    std::string acoes;
    if (secao == "NFe_BA_P" || secao == "NFe_BA_H") acoes = "SOAP_V4_BA";
    if (secao == "NFe_AN_P" || secao == "NFe_AN_H") acoes = "SOAP_V4_AN";
    EXPECT_EQ(tabela.ReadString(secao, "SoapAction"), acoes) << secao;
  }
  // The national environment publishes its event operation under a name of its own.
  EXPECT_EQ(tabela.ReadString("SOAP_V4_AN", "RecepcaoEvento_4.00"),
            "http://www.portalfiscal.inf.br/nfe/wsdl/NFeRecepcaoEvento4/nfeRecepcaoEventoNF");
}

}  // namespace
}  // namespace orv
