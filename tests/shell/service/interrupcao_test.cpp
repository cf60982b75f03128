// What a stop gave up while a request was carried out, as the line that keeps the request names
// it, from the counts of the facade and of the program's stop.

#include "shell/service/interrupcao.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(InterrupcaoTest, NamesWhatTheStopGaveUp) {
  Parada parada;
  const Abandonos antes = ContaAbandonos(3, &parada);
  EXPECT_EQ(OQueFoiInterrompido(antes, ContaAbandonos(3, &parada)), "");
  EXPECT_EQ(OQueFoiInterrompido(antes, ContaAbandonos(4, &parada)),
            "a comunicação com a SEFAZ foi interrompida");

  parada.Abandona(Trabalho::Email);
  EXPECT_EQ(OQueFoiInterrompido(antes, ContaAbandonos(3, &parada)),
            "a comunicação com o servidor de e-mail foi interrompida");

  parada.Abandona(Trabalho::Backup);
  parada.Abandona(Trabalho::EsperaDeLinha);
  EXPECT_EQ(OQueFoiInterrompido(antes, ContaAbandonos(4, &parada)),
            "a comunicação com a SEFAZ, a comunicação com o servidor de e-mail, a cópia de "
            "segurança do banco de dados e a espera por um registro em uso no banco de dados "
            "foram interrompidas");
  EXPECT_EQ(parada.Abandonadas(), 3u);

  // Without the program's stop only the facade counts.
  EXPECT_EQ(ContaAbandonos(2, nullptr), (Abandonos{.sefaz = 2}));
}

}  // namespace
}  // namespace orv
