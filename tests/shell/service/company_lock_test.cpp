// The company's lock between communicators sharing one embedded database.

#include "shell/service/company_lock.h"

#include <gtest/gtest.h>

#include "tests/shell/service/service_fixture.h"

namespace orv {
namespace {

TEST(TravaDaEmpresaTest, HeldByOneUntilItsAttachmentEndsAlsoWhenRenewed) {
  test::Banco banco;
  auto conexaoA = std::make_unique<db::Connection>(banco.Parametros());
  db::Connection conexaoB(banco.Parametros());
  // A renews its transaction at every call.
  auto a = std::make_unique<TravaDaEmpresa>(*conexaoA, 1, "caixa-1", 111, std::chrono::seconds(0));
  TravaDaEmpresa b(conexaoB, 1, "caixa-2", 222);
  TravaDaEmpresa outraEmpresa(conexaoB, 2, "caixa-2", 222);
  std::string dono;

  ASSERT_TRUE(a->Assume(dono));
  EXPECT_EQ(dono, "");
  for (int vez = 0; vez < 2; ++vez) {
    EXPECT_FALSE(b.Assume(dono));
    EXPECT_TRUE(dono.starts_with("máquina caixa-1, processo 111, desde ")) << dono;
    EXPECT_TRUE(a->Assume(dono));  // renewed, still held
  }
  EXPECT_TRUE(outraEmpresa.Assume(dono));

  a.reset();
  conexaoA.reset();
  EXPECT_TRUE(b.Assume(dono));
  EXPECT_TRUE(b.Assume(dono));
}

}  // namespace
}  // namespace orv
