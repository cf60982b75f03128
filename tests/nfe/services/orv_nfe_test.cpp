/*
 * Checks how the NF-e component turns its own settings into a service lookup: model, state,
 * environment, emission type and layout version go in, and address and version come out. The
 * fixture gives each test a new component over a fixed service table and a temporary schema
 * folder, so settings changed in one test do not reach the next. Settings have to be in place
 * before a lookup, which reads them when it is called. The last test needs no lookup and looks at
 * what building a component does for the event codes.
 */
#include "nfe/services/orv_nfe.h"

#include <gtest/gtest.h>

#include <string>

#include "dfe/fiscal/events.h"
#include "orv_nfe_services_fixture.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

constexpr auto P = TpcnTipoAmbiente::taProducao;
constexpr auto H = TpcnTipoAmbiente::taHomologacao;

// The NF-e component over the fixture table, with the schema files of the status and
// authorisation requests.
class NFeLookupTest : public ::testing::Test {
 protected:
  NFeLookupTest() {
    // Empty files will do, because the lookups take schema name and version from the file name.
    dir_.Write("consStatServ_v4.00.xsd", "");
    dir_.Write("nfe_v4.00.xsd", "");
    nfe_.Configuracoes().Arquivos().SetPathSchemas(dir_.Folder());
    // This file is never written, so the table given to the constructor stays in use; a path in
    // the temporary folder keeps a stray file in the program folder from replacing it.
    nfe_.Configuracoes().Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
  }

  // Declared first so that the folder outlives the component.
  test::TempDir dir_;
  TOrvNFe nfe_{DefaultSSLFactory(), SystemClock(), test::ServicosFixture()};
};

TEST_F(NFeLookupTest, ConfigurationNamesTheTableAndItsSection) {
  EXPECT_EQ(nfe_.Configuracoes().WebServices().ResourceName(), "OrvNFeServicos");
  EXPECT_EQ(nfe_.Configuracoes().SessaoIni(), "NFe");
  EXPECT_EQ(nfe_.Configuracoes().Name(), "Configuracoes");
  EXPECT_EQ(nfe_.Configuracoes().DFe(), &nfe_);
  // Without a file name of its own, the external table sits in the program folder.
  TOrvNFe padrao;
  EXPECT_TRUE(padrao.Configuracoes().Arquivos().IniServicos().ends_with("/OrvNFeServicos.ini"));
}

TEST_F(NFeLookupTest, ModelNameAndRequestSchemaOfAService) {
  EXPECT_EQ(nfe_.GetNomeModeloDFe(), "NFe");
  // The model name starts the table's section names, so this setting moves lookups from "NFe_MG_P"
  // to "NFCe_MG_P".
  nfe_.Configuracoes().Geral().SetModeloDF(TpcnModeloDF::moNFCe);
  EXPECT_EQ(nfe_.GetNomeModeloDFe(), "NFCe");

  // The lower-case entry shows that service names match without regard to case; an empty schema
  // name means the lookup keeps the key's version.
  const std::pair<const char*, const char*> schemas[] = {
      {"NfeStatusServico", "consStatServ"},
      {"NfeAutorizacao", "Nfe"},
      {"NfeRetAutorizacao", "retEnviNFe"},
      {"NfeConsultaProtocolo", "consSitNFe"},
      {"RecepcaoEvento", "envEvento"},
      {"nfedistribuicaodfe", "distDFeInt"},
      {"URL-QRCode", ""},
      {"URL-ConsultaNFCe", ""},
      {"Desconhecido", ""},
  };
  for (const auto& [servico, schema] : schemas) {
    EXPECT_EQ(nfe_.NomeSchemaDoServico(servico), schema) << servico;
  }
}

TEST_F(NFeLookupTest, LayoutServiceForTheConfiguredStateModelAndEmission) {
  struct Caso {
    TpcnModeloDF modelo;
    const char* uf;
    TpcnTipoAmbiente ambiente;
    TpcnTipoEmissao emissao;
    TLayOut layout;
    const char* url;
  };
  using E = TpcnTipoEmissao;
  const Caso casos[] = {
      {TpcnModeloDF::moNFe, "SP", P, E::teNormal, TLayOut::LayNfeStatusServico,
       "https://sp.exemplo/status4"},
      {TpcnModeloDF::moNFe, "PB", H, E::teNormal, TLayOut::LayNfeAutorizacao,
       "https://svrs-h.exemplo/autorizacao4"},
      // The contingency authorisers replace the state.
      {TpcnModeloDF::moNFe, "SP", P, E::teSVCAN, TLayOut::LayNfeAutorizacao,
       "https://svc-an.exemplo/autorizacao4"},
      {TpcnModeloDF::moNFe, "PB", H, E::teSVCRS, TLayOut::LayNfeAutorizacao,
       "https://svc-rs-h.exemplo/autorizacao4"},
      {TpcnModeloDF::moNFCe, "MG", P, E::teOffLine, TLayOut::LayNfeStatusServico,
       "https://mg.exemplo/nfce-status4"},
  };
  // One component serves all cases, so each case sets all four settings and leaves none from the
  // case before.
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.uf) + " " + LayOutToStr(c.layout));
    TConfiguracoesNFe& conf = nfe_.Configuracoes();
    conf.Geral().SetModeloDF(c.modelo);
    conf.Geral().SetFormaEmissao(c.emissao);
    conf.WebServices().SetUF(c.uf);
    conf.WebServices().SetAmbiente(c.ambiente);
    // The version passed in is ignored: the configured layout's is asked for.
    double versao = 1.0;
    // Old text tells an output that was emptied from one that was left alone.
    std::string url = "antigo";
    std::string servico = "antigo";
    std::string acao = "antiga";
    nfe_.LerServicoDeParams(c.layout, versao, url, servico, acao);
    EXPECT_EQ(url, c.url);
    EXPECT_DOUBLE_EQ(versao, 4.0);
    EXPECT_EQ(servico, "");
    EXPECT_EQ(acao, "");
  }
}

TEST_F(NFeLookupTest, VersionTextOfTheConfiguredLayout) {
  nfe_.Configuracoes().WebServices().SetUF("SP");
  nfe_.Configuracoes().WebServices().SetAmbiente(P);
  EXPECT_EQ(nfe_.LerVersaoDeParams(TLayOut::LayNfeStatusServico), "4.00");
  // No schema file at 3.10: the version of the key.
  nfe_.Configuracoes().Geral().SetVersaoDF(TpcnVersaoDF::ve310);
  EXPECT_EQ(nfe_.LerVersaoDeParams(TLayOut::LayNfeStatusServico), "3.10");
  double versao = 0;
  std::string url;
  std::string servico;
  std::string acao;
  nfe_.LerServicoDeParams(TLayOut::LayNfeStatusServico, versao, url, servico, acao);
  EXPECT_EQ(url, "https://sp.exemplo/status310");
}

// Downloaded events are named by their type: the component needs no call of its user for that.
TEST(TOrvNFeEventos, TheFirstComponentMakesTheEventCodesKnown) {
  // Not used again: building it is the step under test.
  const TOrvNFe nfe{DefaultSSLFactory(), SystemClock(), test::ServicosFixture()};
  bool ok = false;
  EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "NFe"), TpcnTpEvento::teCancelamento);
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToTpEventoDFe(ok, "210210", "NFe"), TpcnTpEvento::teManifDestCiencia);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace orv
