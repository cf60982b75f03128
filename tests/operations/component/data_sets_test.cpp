// The NF-e data-set module as the operations get it: the component with its design-time settings
// beside the invoice queries on the main connection.

#include "operations/component/data_sets.h"

#include <gtest/gtest.h>

#include "data/routines/sql_lines.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

TEST(DataSetsModuleTest, ComponentCarriesItsDesignSettingsBesideTheQueries) {
  test::TempDir dir;
  db::ConnectionParams params;
  params.database = test::CompanyDatabase(dir, "nfe.fdb");
  params.userName = "SYSDBA";
  db::Connection connection(params);
  TdmDataSets dm(connection);

  const TConfiguracoesNFe& config = dm.NFE.Configuracoes();
  EXPECT_EQ(config.Geral().SSLLib(), TSSLLib::libNone);
  EXPECT_EQ(config.Geral().SSLCryptLib(), TSSLCryptLib::cryNone);
  EXPECT_EQ(config.Geral().SSLHttpLib(), TSSLHttpLib::httpNone);
  EXPECT_EQ(config.Geral().SSLXmlSignLib(), TSSLXmlSignLib::xsNone);
  EXPECT_EQ(config.Geral().FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
  EXPECT_TRUE(config.Geral().AtualizarXMLCancelado());
  EXPECT_EQ(config.Geral().VersaoQRCode(), TpcnVersaoQrCode::veqr000);
  EXPECT_EQ(config.WebServices().UF(), "SP");
  EXPECT_EQ(config.WebServices().AguardarConsultaRet(), 1000u);
  EXPECT_TRUE(config.WebServices().AjustaAguardaConsultaRet());
  EXPECT_EQ(config.WebServices().QuebradeLinha(), "|");
  EXPECT_EQ(config.RespTec().IdCSRT(), 0);
  // The mail sender's design values; the host comes with each e-mail.
  EXPECT_EQ(dm.MAILNFE.Port(), "25");
  EXPECT_FALSE(dm.MAILNFE.SSL());
  EXPECT_FALSE(dm.MAILNFE.TLS());
  EXPECT_EQ(dm.MAILNFE.Attempts(), 3);
  EXPECT_FALSE(dm.MAILNFE.AceitaCertificadoAutoAssinado());
  // The report components are there but linked to nothing.
  EXPECT_EQ(dm.NFE.DANFE(), nullptr);
  EXPECT_EQ(dm.DANFE.OrvNFe(), nullptr);
  EXPECT_EQ(dm.DANFCE.OrvNFe(), nullptr);

  // The main window's reopening of the emitter settings for the company.
  ReopenWith(dm.fdqConfigEmissor, 1);
  EXPECT_EQ(dm.fdqConfigEmissor.FieldByName("MANIFESTACOMUNICADOR").AsInteger(), 0);
  EXPECT_EQ(dm.fdqConfigEmissor.FieldByName("LAYOUTNFE").AsInteger(), 3);
}

}  // namespace
}  // namespace orv
