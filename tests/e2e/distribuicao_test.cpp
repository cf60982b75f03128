// The documents addressed to the company, as the program fetches them while it runs: the
// authority offers a document it cannot read, and later batches move the stored NSU past it.
// The download thread's pauses and waits run faster (kVariavelAceleraDownload).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/download/download_xml.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/nfe/services/documentos_distribuicao.h"

namespace orv {
namespace {

using ::testing::HasSubstr;

// An hour of the thread in six seconds; in thirty, where a test must see it has not passed yet.
const std::string kAcelerado = std::string(kVariavelAceleraDownload) + "=600";
const std::string kPoucoAcelerado = std::string(kVariavelAceleraDownload) + "=120";

std::string NSU(int numero) {
  std::string texto = std::to_string(numero);
  return texto.insert(0, 15 - texto.size(), '0');
}

class DistribuicaoTest : public test::ComunicadorTest {
 protected:
  DistribuicaoTest() {
    Executa(
        "UPDATE CONFIG_EMISSORELETRONICO SET MANIFESTACOMUNICADOR = 1, SLEEP = '00:00:00' "
        "WHERE EMPRESA = 1");
  }

  static test::SimulatorRule RuleFor137() {
    return test::RuleFor("distribuicao", [](test::SimulatorRule& r) { r.cStat = 137; });
  }

  void Oferece(test::SimulatorOffer oferta) {
    oferta.party = std::string(test::kCNPJEmpresa);
    sim_.Offer(oferta);
  }
};

TEST_F(DistribuicaoTest, ADocumentThatCannotBeReadIsSaidAndAskedAgainByItsNSUUntilStored) {
  // NSU 1: a summary whose docZip is a cut gzip the first time it is served; 2 to 51: event
  // summaries (not stored); 52: a summary. Two batches: 1 to 50, then 51 and 52.
  test::SimulatorOffer quebrado;
  quebrado.xml = test::ResNFe(test::ChaveFornecedor(1));
  quebrado.corrupt = "gzip";
  quebrado.corruptTimes = 1;
  Oferece(quebrado);
  for (int numero = 2; numero <= 51; ++numero) {
    test::SimulatorOffer evento;
    evento.xml = test::ResEvento(test::ChaveFornecedor(numero));
    Oferece(evento);
  }
  test::SimulatorOffer ultimo;
  ultimo.xml = test::ResNFe(test::ChaveFornecedor(52));
  Oferece(ultimo);

  IniciaPrograma({kAcelerado});
  ASSERT_TRUE(EsperaSaida("Documento destinado NSU " + NSU(1) + " não pôde ser gravado ("));
  EXPECT_THAT(saida_.back(), HasSubstr("); será pedido de novo pelo NSU."));
  ASSERT_TRUE(EsperaSaida("Documento destinado NSU " + NSU(1) + " gravado ao ser pedido de novo."));

  // Both batches were stored, the second past the document; it was asked again by its NSU.
  EXPECT_EQ(
      Valor("SELECT COUNT(*) FROM NSU WHERE ULTIMONSU IN ('" + NSU(0) + "', '" + NSU(50) + "')"),
      "2");
  const auto pedidos = sim_.Requests("distribuicao");
  std::vector<std::string> porNSU;
  for (const auto& pedido : pedidos)
    if (pedido.body.find("<consNSU>") != std::string::npos) porNSU.push_back(pedido.body);
  ASSERT_EQ(porNSU.size(), 1u);
  EXPECT_THAT(porNSU[0], HasSubstr("<NSU>" + NSU(1) + "</NSU>"));
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM MANIFESTOS WHERE NSU = 1 AND CHAVE = '" +
                  test::ChaveFornecedor(1) + "'"),
            "1");
  EXPECT_EQ(Valor("SELECT COUNT(*) FROM NSU WHERE ULTIMONSU IS NULL AND MAXIMONSU IS NOT NULL"),
            "0");
  // The event log (Windows-1252) names it with its cause, and its end.
  const std::string registro = Cp1252ToUtf8(RegistroDeEventos());
  EXPECT_THAT(registro, HasSubstr("Documento destinado NSU " + NSU(1) + " não pôde ser gravado ("));
  EXPECT_THAT(registro, HasSubstr("Documento destinado NSU " + NSU(1) + " gravado"));
}

TEST_F(DistribuicaoTest, TheAuthoritysWaitOutlivesAKillAndARestart) {
  // "Nothing found": the authority's hour starts; the program is killed and started again.
  sim_.Script(RuleFor137());
  IniciaPrograma({kPoucoAcelerado});
  ASSERT_TRUE(Espera([&] { return Pedidos("distribuicao") == 1; }));
  ASSERT_TRUE(Espera([&] {
    return Valor(
               "SELECT COUNT(*) FROM NSU WHERE ULTIMONSU IS NULL AND MAXIMONSU IS NULL AND "
               "CSTAT = 137") == "1";
  }));
  Mata();

  IniciaPrograma({kPoucoAcelerado});
  // Said at the first pass, before it would ask; then nothing is asked until the rest of the
  // hour passed.
  ASSERT_TRUE(EsperaSaida("Documentos destinados: a SEFAZ pediu espera (status 137)"));
  EXPECT_EQ(Pedidos("distribuicao"), 1u);
  ASSERT_TRUE(Espera([&] { return Pedidos("distribuicao") == 2; }));
}

}  // namespace
}  // namespace orv
