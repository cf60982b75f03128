// What the program reads of a company database that grows with the years: the same send request,
// and the same idle passes, read the same rows on a database of a few invoices and on one of
// five thousand more, counted by Firebird itself (MON$TABLE_STATS of every attachment but the
// test's). The lock's row (NFE_COMUNICADOR), read at every pass, counts the passes; the catalogue
// (RDB$ tables), read to plan statements, holds no row of the company's and is left out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/script.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/large_database.h"

namespace orv {
namespace {

using test::kNota;
using test::Leituras;

constexpr char kTrava[] = "NFE_COMUNICADOR";
// Copies of the test's invoice, sent before and after the database grew.
constexpr int kCopiaAntes = 201;
constexpr int kCopiaDepois = 202;
// Invoices of the years added (with their lines, payments, places, downloads, given-up DANFEs).
constexpr int kNotasDosAnos = 5000;

class LeiturasTest : public test::ComunicadorTest {
 protected:
  LeiturasTest() {
    ComModeloDANFE();
    CopiaNota(kCopiaAntes);
    CopiaNota(kCopiaDepois);
  }

  // The test's invoice made again by the ERP under id `copia` (and its number moved as far): its
  // row and those of each table the build reads by the invoice.
  void CopiaNota(int copia) {
    const struct {
      const char* tabela;
      const char* chave;  // its own id
      const char* nota;   // the invoice's id
    } tabelas[] = {{"NF", "CODIGO", "CODIGO"},         {"NF_PRODUTOS", "CODIGO", "IDNF"},
                   {"NF_OPERACOES", "ID", "IDNF"},     {"NF_FATURA", "ID", "IDNF"},
                   {"NF_DEVOLUCOES", "ID", "IDNF"},    {"NF_ENTREGA", "ID", "IDNF"},
                   {"NF_RETIRADA", "ID", "IDNF"},      {"NF_ADICOES", "ID", "IDNF"},
                   {"NF_ADICOES_ITENS", "ID", "IDNF"}, {"PIX", "ID", "IDORIGEM"}};
    const std::string id = std::to_string(copia);
    const std::string deslocamento = std::to_string(copia * 1000);
    for (const auto& t : tabelas) {
      std::string colunas, valores;
      for (const std::string& coluna :
           test::Nomes(*conexao_,
                       "SELECT RDB$FIELD_NAME FROM RDB$RELATION_FIELDS WHERE "
                       "RDB$RELATION_NAME = '" +
                           std::string(t.tabela) + "' ORDER BY RDB$FIELD_POSITION")) {
        std::string valor = '"' + coluna + '"';
        if (coluna == t.nota)
          valor = id;
        else if (coluna == t.chave || coluna == "IDDI")
          valor += " + " + deslocamento;
        else if (std::string(t.tabela) == "NF" && coluna == "DOCUMENTO")
          valor += " + " + std::to_string(copia - kNota);
        colunas += (colunas.empty() ? "" : ", ") + ('"' + coluna + '"');
        valores += (valores.empty() ? "" : ", ") + valor;
      }
      Executa("INSERT INTO " + std::string(t.tabela) + " (" + colunas + ") SELECT " + valores +
              " FROM " + t.tabela + " WHERE " + t.nota + " = " + std::to_string(kNota));
    }
  }

  Leituras LeiturasDoPrograma() {
    return NaConexao([](db::Connection& c) { return test::LeiturasDosOutros(c); });
  }
  // What was read since `antes`, the lock's row and the catalogue apart.
  Leituras LidasDesde(const Leituras& antes) {
    Leituras lidas = test::Diferenca(LeiturasDoPrograma(), antes);
    std::erase_if(lidas, [](const auto& t) {
      return t.first.starts_with(kTrava) || t.first.starts_with("RDB$");
    });
    return lidas;
  }

  // The send request of the invoice, carried out to its DANFE: what the program read meanwhile.
  Leituras Envia(int id) {
    const std::size_t pdfs = PDFs().size();
    const Leituras antes = LeiturasDoPrograma();
    const std::string n = std::to_string(id);
    Executa("INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (" + n + ", " +
            n + ", 1, 'NOTA " + n + "')");
    // The request is gone with its outcome, and its DANFE made and no longer owed.
    EXPECT_TRUE(Espera([&] {
      return PDFs().size() > pdfs &&
             Valor("SELECT (SELECT COUNT(*) FROM NFE_INSTRUCAO WHERE CODIGO = " + n +
                   ") + (SELECT COUNT(*) FROM NFE_DANFE_PENDENTE WHERE IDNFE = " + n +
                   ") FROM RDB$DATABASE") == "0";
    }));
    EXPECT_EQ(Valor("SELECT STATUS FROM NF WHERE CODIGO = " + n), "100");
    return LidasDesde(antes);
  }

  // What the program read in at least `passagens` idle passes (twice as many reads of the lock's
  // row, which a pass reads once, or twice when it renews the lock).
  Leituras Ociosas(int passagens) {
    const Leituras antes = LeiturasDoPrograma();
    EXPECT_TRUE(Espera(
        [&] { return test::Diferenca(LeiturasDoPrograma(), antes)[kTrava] >= 2 * passagens; }));
    return LidasDesde(antes);
  }
};

// Each side on a program just started, so that its statements are planned on the database as it
// is then: the first request once the start is over (the emitter settings are read after its first
// pass), then idle passes.
TEST_F(LeiturasTest, ARequestAndAnIdlePassReadNoMoreOnADatabaseOfYears) {
  Inicia();
  Ociosas(2);
  const Leituras pequeno = Envia(kCopiaAntes);
  const Leituras ociosoPequeno = Ociosas(5);
  Encerra();

  NaConexao([](db::Connection& c) {
    db::ExecuteScript(c, test::AnosDeTrabalho(kNotasDosAnos));
    return 0;
  });
  ASSERT_EQ(
      Valor("SELECT COUNT(*) FROM NF WHERE CODIGO >= " + std::to_string(test::kPrimeiroIdDosAnos)),
      std::to_string(kNotasDosAnos));
  Inicia();
  Ociosas(2);
  const Leituras grande = Envia(kCopiaDepois);
  const Leituras ociosoGrande = Ociosas(5);

  EXPECT_EQ(test::Descreve(grande), test::Descreve(pequeno));
  EXPECT_LT(test::Total(pequeno), 1000) << test::Descreve(pequeno);
  EXPECT_EQ(test::Descreve(ociosoPequeno), "nenhuma");
  EXPECT_EQ(test::Descreve(ociosoGrande), "nenhuma");
}

}  // namespace
}  // namespace orv
