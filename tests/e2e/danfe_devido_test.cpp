// The DANFE a request owes, as a business meets it: the program killed after the request was
// removed and before the PDF was made, a template missing and put back, a PDF that never can be
// made. The DANFE step is held by the test (VORN_LIBERA_DANFE) where the window must be certain.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dfe/fiscal/access_key.h"
#include "dfe/text/unicode.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/child_process.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::kNota;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kTentativa1[] = "(nota 100, tentativa 1 de 5)";
// The lines of the failed tries.
constexpr char kTentativas[] = "(nota 100, tentativa ";

class DANFEDevidoTest : public test::ComunicadorTest {
 protected:
  // The DANFE's template where the program looks for it, as an installation has it.
  DANFEDevidoTest() { ComModeloDANFE(); }

  // Starts the program with every owed DANFE held until Libera.
  void IniciaRetido() {
    IniciaPrograma({"VORN_LIBERA_DANFE=" + Liberacao()});
    ASSERT_TRUE(EsperaSaida("Serviço Iniciado!"));
  }
  // Lets one DANFE through and waits until the program took it.
  void Libera() {
    dir_.Write("libera-danfe", "");
    ASSERT_TRUE(Espera([&] { return !fs::exists(Liberacao()); }));
  }
  std::string Liberacao() const { return dir_.File("libera-danfe"); }

  // The template of the invoice's model: missing, or back to the default.
  void ModeloAusente(bool ausente) {
    Executa(
        "UPDATE MODELO SET ARQ_RELATORIO = " + std::string(ausente ? "'DANFeAusente'" : "NULL") +
        " WHERE CODIGO = (SELECT IDMODELO FROM NF WHERE CODIGO = " + std::to_string(kNota) + ")");
  }

  std::string Devido(const char* coluna) {
    return Valor("SELECT " + std::string(coluna) +
                 " FROM NFE_DANFE_PENDENTE WHERE IDNFE = " + std::to_string(kNota));
  }
  int Devidos() { return std::stoi(Valor("SELECT COUNT(*) FROM NFE_DANFE_PENDENTE")); }

  // The invoice's DANFE, made once: the only PDF, named by its key, showing its key and protocol.
  void ConfereDANFE() {
    const std::vector<std::string> pdfs = PDFs();
    ASSERT_EQ(pdfs.size(), 1u);
    const std::string chave = Coluna("CHAVENFE");
    EXPECT_EQ(fs::path(pdfs[0]).filename(), chave + "-nfe.pdf");
    const std::string texto = test::ProgramOutput({"pdftotext", pdfs[0], "-"});
    EXPECT_THAT(texto, HasSubstr(FormatAccessKeyBlocks(chave)));
    EXPECT_THAT(texto, HasSubstr(Coluna("PROTOCOLO")));
  }
};

// Killed after the request was settled and removed and before its DANFE was made: the owed DANFE
// was recorded with the removal, and the next start makes it once.
TEST_F(DANFEDevidoTest, AKillBetweenTheRequestsRemovalAndItsDANFELosesNoDANFE) {
  Solicita(1);
  IniciaRetido();
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  EXPECT_EQ(Coluna("STATUS"), "100");
  EXPECT_EQ(Devido("TENTATIVAS"), "0");
  Mata();
  EXPECT_TRUE(PDFs().empty());
  EXPECT_EQ(Devidos(), 1);

  Inicia();
  ASSERT_TRUE(Espera([&] { return Devidos() == 0; }));
  ConfereDANFE();
  Encerra();
  ASSERT_FALSE(Linhas("Comunicador Orvalia encerrado.").empty());
  EXPECT_TRUE(Linhas("DANFE").empty());
  EXPECT_THAT(RegistroDeEventos(), Not(HasSubstr("DANFE")));
}

// A DANFE that cannot be made (its template missing) is said with its invoice in the memo and the
// event log and stays owed; once the template is back, the next pass makes it and says so.
TEST_F(DANFEDevidoTest, AFailedDANFEIsSaidAndMadeAtTheNextPassOnceItCanBe) {
  ModeloAusente(true);
  Solicita(1);
  IniciaRetido();
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  Libera();
  ASSERT_TRUE(EsperaSaida("Erro ao gerar DANFE: "));
  EXPECT_THAT(saida_.back(), HasSubstr("DANFeAusente"));
  EXPECT_THAT(saida_.back(), HasSubstr(kTentativa1));
  EXPECT_EQ(Devido("TENTATIVAS"), "1");
  EXPECT_THAT(Devido("ERRO"), HasSubstr("DANFeAusente"));
  const std::string registro = Cp1252ToUtf8(RegistroDeEventos());
  EXPECT_THAT(registro, HasSubstr("DANFE da nota 100 não gerado"));
  EXPECT_THAT(registro, HasSubstr("DANFeAusente"));
  EXPECT_TRUE(PDFs().empty());

  ModeloAusente(false);
  Libera();
  ASSERT_TRUE(EsperaSaida("DANFE da nota 100 gerado na tentativa 2 de 5."));
  EXPECT_EQ(Devidos(), 0);
  ConfereDANFE();
}

// A DANFE that keeps failing is tried at five passes, then given up (said once, its reason kept)
// and not tried at the passes after; a new request for the invoice owes it anew.
TEST_F(DANFEDevidoTest, AFailingDANFEIsGivenUpAfterFiveTriesUntilANewRequest) {
  ModeloAusente(true);
  Solicita(1);
  Inicia();
  ASSERT_TRUE(EsperaSaida("DANFE da nota 100 não gerado após 5 tentativas"));
  EXPECT_THAT(saida_.back(), HasSubstr("DANFeAusente"));
  const std::vector<std::string> falhas = Linhas(kTentativas);
  ASSERT_EQ(falhas.size(), 5u);
  for (std::size_t i = 0; i < falhas.size(); ++i)
    EXPECT_THAT(falhas[i], HasSubstr("Erro ao gerar DANFE: Arquivo de relatório não encontrado: " +
                                     dir_.File("relatorios/DANFeAusente.fr3") + " " + kTentativas +
                                     std::to_string(i + 1) + " de 5)"));
  EXPECT_EQ(Devido("TENTATIVAS"), "5");
  EXPECT_THAT(Devido("ERRO"), HasSubstr("DANFeAusente"));
  EXPECT_THAT(Cp1252ToUtf8(RegistroDeEventos()),
              HasSubstr("DANFE da nota 100 não gerado após 5 tentativas"));

  // Two passes later, each ended by its DANFE step, nothing more was tried.
  ConsultaInexistente(2);
  ConsultaInexistente(3);
  EXPECT_EQ(Linhas(kTentativas).size(), 5u);
  EXPECT_TRUE(PDFs().empty());

  ModeloAusente(false);
  Solicita(4, 2);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Devidos() == 0; }));
  ConfereDANFE();
}

}  // namespace
}  // namespace orv
