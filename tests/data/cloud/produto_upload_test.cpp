/*
 * Runs the product upload from a database to a test HTTP server and looks at both ends. The
 * fixture fills three rows, and Upload() passes the connection, the HTTP client and the settings
 * to EnviaProdutos, collecting what its callback reports. Tests then compare the requests recorded
 * by the server with the rows, and the reported failures with the requests. One failed product
 * must not stop the others, whereas unusable settings must stop the upload before anything is
 * sent.
 */
#include "data/cloud/produto_upload.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/cloud/produto_model.h"
#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "platform/db/query.h"
#include "tests/data/cloud/cloud_server.h"
#include "tests/data/cloud/produto_fixture.h"
#include "tests/platform/db/db_fixture.h"
#include "tests/support/closed_port.h"

namespace orv {
namespace {

using test::Money;

constexpr char kUser[] = "envio";
// Has '@' and ':', which separate the parts of a URL and of a user:password pair, so a credential
// joined or split carelessly would fail to log in.
constexpr char kPassword[] = "s3nh@:de-teste";
constexpr char kPath[] = "/datasnap/rest/TProdutoControl";

// The ERP database with three products: one with most columns set, one with only its code, one
// the server rejects (code 13).
class ProdutoUploadTest : public ::testing::Test {
 protected:
  ProdutoUploadTest()
      : dbs_(test::Backend::kEmbedded),
        connection_(
            dbs_.Create("erp.fdb", test::ReadFile(ORV_SOURCE_DIR "/data/schema/orvalia.sql"))) {
    // The members are built before this body runs, so the connection is usable here. NCM is
    // inserted as a number, yet First() expects it as the text "17019900".
    db::Query insert(connection_);
    insert.SetSql(
        "INSERT INTO PRODUTOS (CODIGO, EMPRESA, CODIGOPRODUTO, DESCRICAO, UNIDADE, UNSAIDA, NCM, "
        "CEST, ATIVO, GRUPO, ESTOQUESECUNDARIO, PRECO, CUSTOMEDIO, ESTOQUE, DATA_ATUALIZACAO) "
        "VALUES (1, '1', 'CP-1', 'Açúcar \"cristal\"', 'UN', 'CX', 17019900, '1700100', 1, 4, 7, "
        "12.5, 3.1416, -2, '2024-03-15 13:45:30.250')");
    insert.Execute();
    // The other columns get no value here, and the upload is expected to send a product equal to a
    // default one with code 2.
    insert.SetSql("INSERT INTO PRODUTOS (CODIGO) VALUES (2)");
    insert.Execute();
    insert.SetSql("INSERT INTO PRODUTOS (CODIGO, EMPRESA, DESCRICAO) VALUES (13, '1', 'Recusado')");
    insert.Execute();
  }

  // What row 1 must look like after the trip. Amounts are in units of 1/10000: 12.5 is 125000,
  // 3.1416 is 31416 and -2 is -20000.
  static TProdutoModel First() {
    TProdutoModel p;
    p.Codigo = 1;
    p.Empresa = "1";
    p.Codigoproduto = "CP-1";
    p.Descricao = "Açúcar \"cristal\"";
    p.Unidade = "UN";
    p.Unsaida = "CX";
    p.Ncm = "17019900";
    p.Cest = "1700100";
    p.Ativo = 1;
    p.Grupo = 4;
    p.Preco = Money(125000);
    p.Customedio = Money(31416);
    p.Estoque = Money(-20000);
    p.Data_atualizacao = EncodeDateTime(2024, 3, 15, 13, 45, 30, 250);
    return p;  // ESTOQUESECUNDARIO is not carried
  }

  ProdutoUploadSettings Settings(const test::CloudServer& server) const {
    return {server.Url(kPath), kUser, kPassword};
  }

  // Runs the upload, collecting the failures.
  std::vector<ProdutoUploadFailure> Upload(const ProdutoUploadSettings& settings) {
    std::vector<ProdutoUploadFailure> failures;
    // The callback writes to a local vector by reference, which works because the list is complete
    // once EnviaProdutos returns.
    EnviaProdutos(connection_, http_, settings,
                  [&](const ProdutoUploadFailure& f) { failures.push_back(f); });
    return failures;
  }

  test::TestDatabases dbs_;
  db::Connection connection_;
  CurlHttpClient http_;
};

TEST_F(ProdutoUploadTest, EveryProductIsPutAsJsonAndRejectedOnesAreReported) {
  test::CloudServer server({"--user", kUser, "--password", kPassword, "--reject-codigo", "13"});
  const std::vector<ProdutoUploadFailure> failures = Upload(Settings(server));

  // Keyed by code so that the checks don't depend on the order in which the rows are sent.
  std::map<int, test::CloudRequest> byCode;
  for (const test::CloudRequest& r : server.Requests()) {
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, std::string(kPath) + "/produto");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
    byCode[TProdutoModel::FromJson(ParseJsonText(r.body)).Codigo] = r;
  }
  // Has to stop the test on a mismatch: operator[] below would otherwise create empty entries for
  // missing codes.
  ASSERT_EQ(byCode.size(), 3u);
  TProdutoModel second;
  second.Codigo = 2;
  EXPECT_EQ(TProdutoModel::FromJson(ParseJsonText(byCode[1].body)), First());
  EXPECT_EQ(TProdutoModel::FromJson(ParseJsonText(byCode[2].body)), second);
  EXPECT_EQ(byCode[1].status, 200);  // the credentials were accepted
  EXPECT_EQ(byCode[2].status, 200);
  EXPECT_EQ(byCode[13].status, 500);

  ASSERT_EQ(failures.size(), 1u);
  // The failure carries the very text that was sent, so the caller can tell which product it was.
  EXPECT_EQ(failures[0].produtoJson, byCode[13].body);
  EXPECT_NE(failures[0].erro.find("500"), std::string::npos) << failures[0].erro;
}

TEST_F(ProdutoUploadTest, CredentialsComeFromTheSettingsAndStayOutOfMessages) {
  // The server expects another password than the one in the settings, so it refuses each of the
  // three products.
  test::CloudServer server({"--user", kUser, "--password", "outra"});
  const std::vector<ProdutoUploadFailure> refused = Upload(Settings(server));
  EXPECT_EQ(refused.size(), 3u);  // 401 for every product

  test::ClosedPort closed;
  ProdutoUploadSettings unreachable = Settings(server);
  unreachable.url = "http://127.0.0.1:" + std::to_string(closed.Port()) + kPath;
  const std::vector<ProdutoUploadFailure> unsent = Upload(unreachable);
  EXPECT_EQ(unsent.size(), 3u);

  // Only the refused uploads got an answer, so only their messages can hold a status.
  for (const ProdutoUploadFailure& f : refused) EXPECT_NE(f.erro.find("401"), std::string::npos);
  for (const auto* list : {&refused, &unsent}) {
    for (const ProdutoUploadFailure& f : *list) {
      EXPECT_FALSE(f.produtoJson.empty());
      EXPECT_EQ(f.erro.find(kPassword), std::string::npos) << f.erro;
      EXPECT_EQ(f.produtoJson.find(kPassword), std::string::npos);
    }
  }

  ProdutoUploadSettings noUser = Settings(server);
  noUser.usuario.clear();
  // The server already holds the requests of the refused upload, so the count is compared with
  // this value and not with zero.
  const std::size_t before = server.Requests().size();
  EXPECT_THROW(Upload(noUser), EOrvException);
  EXPECT_EQ(server.Requests().size(), before);  // nothing sent
}

}  // namespace
}  // namespace orv
