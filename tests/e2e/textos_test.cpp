// Texts as shops type them, pasted from a word processor into the ERP, in a database made in
// WIN1252 as the shops' are: the program reads them whole, narrows what has a plain equivalent and
// stops an invoice whose text holds a character the document cannot carry, saying which text and
// which character, in the memo and in the row.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/comunicador_fixture.h"

namespace orv::test {
namespace {

using ::testing::HasSubstr;

class TextosDoERPTest : public ComunicadorTest {
 protected:
  TextosDoERPTest() : ComunicadorTest(ModeloBancoWin1252()) {}

  // A statement of the ERP, whose texts go in whole (its attachment writes UTF8).
  void NoERP(const std::string& sql, const std::string& texto) {
    db::ConnectionParams erp = Parametros();
    erp.characterSet = "UTF8";
    db::Connection conexao(erp);
    db::Query q(conexao);
    q.SetSql(sql);
    q.Params(0).SetString(texto);
    q.Execute();
    conexao.DefaultTransaction().Commit();
  }
  void Observacao(const std::string& texto) {
    NoERP("UPDATE NF SET OBSERVACAO = :T WHERE CODIGO = 100", texto);
  }
  // The description of the product of the invoice's second line.
  void Descricao(const std::string& texto) {
    NoERP("UPDATE PRODUTOS SET DESCRICAO = :T WHERE CODIGO = 2", texto);
  }

  // A send request the ERP files, refused for the text named: both steps of the request say it,
  // the row keeps it with status 999 (its WIN1252 column holds the character), and nothing goes
  // to the authority.
  void Recusada(int codigo, const std::string& texto) {
    const std::string motivo = texto +
                               " com o caractere \"€\" (U+20AC), que a NF-e não aceita: "
                               "corrija o texto no ERP e solicite o envio de novo";
    Solicita(codigo);
    ASSERT_TRUE(EsperaLinhaDoMemo("Erro ao Gerar XML: " + motivo));
    ASSERT_TRUE(EsperaLinhaDoMemo("Erro ao enviar NFE/NFCe: Erro ao Gerar XML: " + motivo));
    ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
    EXPECT_EQ(Coluna("STATUS"), "999");
    EXPECT_EQ(Coluna("XEVENTOMANIFESTO"), "Erro ao Gerar XML: " + motivo);
    EXPECT_EQ(Coluna("CHAVENFE"), "");
    EXPECT_EQ(Pedidos("autorizacao"), 0u);
  }
};

TEST_F(TextosDoERPTest, ACharacterTheDocumentCannotCarryIsNamedAndTheRestIsNarrowed) {
  Observacao("“Promoção” – válida até sábado… 10 €");
  Descricao("Cabo “USB-C” – 2 m… €");
  ComModeloDANFE();
  Inicia();

  // The lines are read first: the product's description is named first.
  Recusada(1, "Descrição do item 2");
  Descricao("Cabo “USB-C” – 2 m…");
  Recusada(2, "Observação da nota");

  Observacao("“Promoção” – válida até sábado… 10 EUR");
  Solicita(3);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }));
  ConfereAutorizadaUmaVez();
  // Quotes, dashes and the ellipsis in their plain form (the accents go as the document's settings
  // have them go); the authority checked the document against its schema.
  const std::string xml = Coluna("XML");
  EXPECT_THAT(xml, HasSubstr("<xProd>Cabo \"USB-C\" - 2 m...</xProd>"));
  EXPECT_THAT(xml, HasSubstr("<infCpl>\"Promocao\" - valida ate sabado... 10 EUR"));
  // The texts the ERP typed are as it typed them.
  EXPECT_EQ(Valor("SELECT DESCRICAO FROM PRODUTOS WHERE CODIGO = 2"), "Cabo “USB-C” – 2 m…");
  Encerra();
}

}  // namespace
}  // namespace orv::test
