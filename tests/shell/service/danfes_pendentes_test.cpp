// The owed DANFEs kept in the company database: written with the removal of the request that owed
// them, made at the end of a pass by the communicator holding the company's lock, tried again at
// each pass a bounded number of times, forgotten once made.

#include "shell/service/danfes_pendentes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/shell/service/service_fixture.h"
#include "tests/support/large_database.h"

namespace orv {
namespace {

using test::Banco;
using test::Monitor;
using ::testing::Contains;
using ::testing::HasSubstr;
using Devidos = std::map<std::int64_t, std::int64_t>;
using Linhas = std::vector<std::string>;

constexpr char kSemRequisicoes[] = "COMMIT;\n";
constexpr char kFalha[] = "Erro ao gerar DANFE: Arquivo de relatório não encontrado: DANFeX.fr3";

// A DANFE owed before the program stopped, as a former run left it.
void Deve(const Banco& banco, int id, int tentativas = 0) {
  banco.Executa("INSERT INTO NFE_DANFE_PENDENTE (IDNFE, TENTATIVAS) VALUES (" + std::to_string(id) +
                ", " + std::to_string(tentativas) + ")");
}

std::string Erro(const Banco& banco, int id) {
  db::Connection outra(banco.Parametros());
  db::Query q(outra);
  q.SetSql("SELECT ERRO FROM NFE_DANFE_PENDENTE WHERE IDNFE = " + std::to_string(id));
  q.Open();
  return q.Eof() ? std::string("<nenhuma>") : q.Fields(0).AsString();
}

// A DANFE left owed by a former run is made at the first pass; one that fails is said with its
// invoice and try, kept with its count and reason, tried again at each pass until it is made
// (which is said too), or given up after the last try (said once, in the memo and the event log,
// and kept with its reason). A new request that owes it starts its count again.
TEST(DANFEsPendentesTest, AFailureIsSaidAndTriedAgainAtEachPassUpToTheLimit) {
  const struct {
    const char* caso;
    int falhas;  // the tries that fail before the first that succeeds
  } casos[] = {{"made at once", 0}, {"made at the third try", 2}, {"given up", kTentativasDANFE}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    Banco banco(kSemRequisicoes);
    Deve(banco, 100);
    Monitor m(banco);
    m.operacoes.aoGerarDANFE = [&](int) {
      return DANFEDevido{
          static_cast<int>(m.operacoes.danfes.size()) <= caso.falhas ? std::string(kFalha) : ""};
    };

    for (int passagem = 1; passagem <= kTentativasDANFE + 1; ++passagem) {
      SCOPED_TRACE(passagem);
      m.monitor.MonitoraDocumentos();
      Linhas esperadas;
      const std::string tentativa = std::to_string(passagem) + " de 5";
      if (passagem <= caso.falhas) {
        esperadas.push_back(std::string(kFalha) + " (nota 100, tentativa " + tentativa + ")");
        EXPECT_EQ(banco.DANFEsDevidos(), (Devidos{{100, passagem}}));
        EXPECT_EQ(Erro(banco, 100), kFalha);
      }
      if (passagem == kTentativasDANFE && caso.falhas == kTentativasDANFE) {
        esperadas.push_back(
            "DANFE da nota 100 não gerado após 5 tentativas; não será tentado de novo até uma "
            "nova solicitação da nota (motivo mantido em NFE_DANFE_PENDENTE): " +
            std::string(kFalha));
      }
      if (passagem == caso.falhas + 1 && caso.falhas > 0 && caso.falhas < kTentativasDANFE)
        esperadas.push_back("DANFE da nota 100 gerado na tentativa " + tentativa + ".");
      EXPECT_EQ(m.transcricao.Novas(), esperadas);
    }
    const std::size_t tentativas = std::min(caso.falhas + 1, kTentativasDANFE);
    EXPECT_EQ(m.operacoes.danfes, std::vector<int>(tentativas, 100));
    if (caso.falhas < kTentativasDANFE) {
      EXPECT_EQ(banco.DANFEsDevidos(), Devidos{});
      continue;
    }
    EXPECT_EQ(banco.DANFEsDevidos(), (Devidos{{100, kTentativasDANFE}}));
    EXPECT_EQ(Erro(banco, 100), kFalha);
    EXPECT_THAT(m.Log(), HasSubstr("DANFE da nota 100 não gerado após 5 tentativas"));

    // Owed anew by a consultation of the invoice: tried again from the start.
    banco.Executa(
        "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (9, 100, 2, '9')");
    m.operacoes.aoChamar = [&](const std::string&) { m.operacoes.devidos.push_back(100); };
    m.operacoes.aoGerarDANFE = [](int) { return DANFEDevido{}; };
    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(m.operacoes.danfes.size(), kTentativasDANFE + 1u);
    EXPECT_EQ(banco.DANFEsDevidos(), Devidos{});
  }
}

// A DANFE whose document is on none of its copies (the operation says the failure is final) is
// given up at its first try: said once, with its reason, in the memo and the event log, kept with
// it, and not tried at the passes after; a new request that owes it tries it again.
TEST(DANFEsPendentesTest, ADANFEWithoutItsDocumentIsGivenUpAtOnceAndSaidOnce) {
  constexpr char kSemDocumento[] =
      "Erro ao gerar DANFE: Documento da chave 4124 não encontrado íntegro na nota";
  Banco banco(kSemRequisicoes);
  Deve(banco, 100);
  Monitor m(banco);
  m.operacoes.aoGerarDANFE = [&](int) { return DANFEDevido{kSemDocumento, true}; };

  const std::string dito = std::string(kSemDocumento) +
                           " (nota 100); não será tentado de novo até uma nova solicitação da nota "
                           "(motivo mantido em NFE_DANFE_PENDENTE).";
  for (int passagem = 1; passagem <= 3; ++passagem) {
    SCOPED_TRACE(passagem);
    m.monitor.MonitoraDocumentos();
    EXPECT_EQ(m.transcricao.Novas(), passagem == 1 ? Linhas{dito} : Linhas{});
  }
  EXPECT_EQ(m.operacoes.danfes, std::vector<int>{100});
  EXPECT_EQ(banco.DANFEsDevidos(), (Devidos{{100, kTentativasDANFE}}));
  EXPECT_EQ(Erro(banco, 100), kSemDocumento);
  EXPECT_THAT(m.Log(), HasSubstr("nota 100); não será tentado de novo"));

  banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (9, 100, 2, '9')");
  m.operacoes.aoChamar = [&](const std::string&) { m.operacoes.devidos.push_back(100); };
  m.operacoes.aoGerarDANFE = [](int) { return DANFEDevido{}; };
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.operacoes.danfes, (std::vector<int>{100, 100}));
  EXPECT_EQ(banco.DANFEsDevidos(), Devidos{});
}

// The DANFEs owed go with the removal of their request: a removal that fails (a trigger refuses
// it) leaves no owed row behind while the request stays, and the DANFE is recorded with the
// removal that succeeds.
TEST(DANFEsPendentesTest, AnOwedDANFEIsWrittenOnlyWithItsRequestsRemoval) {
  Banco banco(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (1, 11, 2, '11');\n"
      "CREATE EXCEPTION RECUSA 'exclusao recusada';\n"
      "CREATE TABLE RECUSADAS (CODIGO INTEGER);\n"
      "COMMIT;\n"
      "INSERT INTO RECUSADAS (CODIGO) VALUES (1);\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER RECUSA_EXCLUSAO FOR NFE_INSTRUCAO BEFORE DELETE AS BEGIN IF (EXISTS(SELECT "
      "1 FROM RECUSADAS WHERE CODIGO = OLD.CODIGO)) THEN EXCEPTION RECUSA; END^\n"
      "SET TERM ; ^\n"
      "COMMIT;\n");
  Monitor m(banco);
  m.operacoes.aoChamar = [&](const std::string&) { m.operacoes.devidos.push_back(11); };

  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(banco.Restantes(), std::vector<std::int64_t>{1});
  EXPECT_THAT(m.transcricao.Novas(), Contains(HasSubstr("exclusao recusada")));
  EXPECT_EQ(banco.DANFEsDevidos(), Devidos{});
  EXPECT_TRUE(m.operacoes.danfes.empty());

  banco.Executa("DELETE FROM RECUSADAS");
  m.operacoes.aoChamar = {};  // the request carried out again owes nothing new
  m.monitor.MonitoraDocumentos();
  EXPECT_TRUE(banco.Restantes().empty());
  EXPECT_EQ(m.operacoes.danfes, std::vector<int>{11});
  EXPECT_EQ(banco.DANFEsDevidos(), Devidos{});
}

// The table is made in a database that lacks it.
TEST(DANFEsPendentesTest, TheTableIsMadeInADatabaseThatLacksIt) {
  Banco banco(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (1, 11, 2, '11');\n"
      "DROP TABLE NFE_DANFE_PENDENTE;\n"
      "COMMIT;\n");
  Monitor m(banco);
  std::vector<Devidos> aoGerar;
  m.operacoes.aoChamar = [&](const std::string&) { m.operacoes.devidos.push_back(11); };
  m.operacoes.aoGerarDANFE = [&](int) {
    aoGerar.push_back(banco.DANFEsDevidos());
    return DANFEDevido{};
  };

  m.monitor.MonitoraDocumentos();

  EXPECT_EQ(aoGerar, (std::vector<Devidos>{{{11, 0}}}));
  EXPECT_EQ(banco.DANFEsDevidos(), Devidos{});
  // With the index that keeps the rows given up out of each pass's reads.
  EXPECT_EQ(test::Nomes(m.connection,
                        "SELECT I.RDB$INDEX_NAME FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON "
                        "S.RDB$INDEX_NAME = I.RDB$INDEX_NAME WHERE I.RDB$RELATION_NAME = "
                        "'NFE_DANFE_PENDENTE' AND S.RDB$FIELD_NAME = 'TENTATIVAS'"),
            Linhas{"IX_DANFE_PENDENTE_TENTATIVAS"});
}

// The DANFEs still owed are made in the order of their invoices; the rows given up (at the limit
// of tries), however many, are not read by a pass.
TEST(DANFEsPendentesTest, APassReadsTheDANFEsStillOwedNotThoseGivenUp) {
  Banco banco(
      "SET TERM ^ ;\n"
      "EXECUTE BLOCK AS DECLARE I INTEGER = 1000; BEGIN\n"
      "  WHILE (I < 1500) DO BEGIN\n"
      "    INSERT INTO NFE_DANFE_PENDENTE (IDNFE, TENTATIVAS, ERRO) VALUES (:I, 5, 'modelo');\n"
      "    I = I + 1;\n"
      "  END\n"
      "END^\n"
      "SET TERM ; ^\n"
      "INSERT INTO NFE_DANFE_PENDENTE (IDNFE, TENTATIVAS) VALUES (2000, 0);\n"
      "INSERT INTO NFE_DANFE_PENDENTE (IDNFE, TENTATIVAS) VALUES (40, 1);\n"
      "COMMIT;\n");
  Monitor m(banco);
  db::Connection medidor(banco.Parametros());
  auto passagem = [&] {
    const test::Leituras antes = test::LeiturasDosOutros(medidor);
    m.monitor.MonitoraDocumentos();
    return test::DaTabela(test::Diferenca(test::LeiturasDosOutros(medidor), antes),
                          "NFE_DANFE_PENDENTE");
  };

  // Listed, claimed and forgotten: a few reads of each of the two.
  EXPECT_LE(passagem(), 10);
  EXPECT_EQ(m.operacoes.danfes, (std::vector<int>{40, 2000}));
  EXPECT_EQ(banco.DANFEsDevidos().size(), 500u);
  EXPECT_EQ(passagem(), 0);
  EXPECT_EQ(m.operacoes.danfes.size(), 2u);
}

// Only the communicator holding the company's lock makes the DANFEs, and a row another
// transaction holds (another communicator making it) is left alone, its count untouched, until it
// is free.
TEST(DANFEsPendentesTest, OnlyTheLockHolderMakesThemAndARowHeldElsewhereIsLeftAlone) {
  Banco banco(kSemRequisicoes);
  Deve(banco, 31);
  Deve(banco, 32);
  Monitor primeiro(banco, true, {1, {}, "caixa-1", 111, {}, {}, {}});
  Monitor segundo(banco, true, {1, {}, "caixa-2", 222, {}, {}, {}});
  db::Connection outra(banco.Parametros());
  outra.DefaultTransaction().StartTransaction();
  db::Query trava(outra);
  trava.SetSql("UPDATE NFE_DANFE_PENDENTE SET TENTATIVAS = TENTATIVAS WHERE IDNFE = 32");
  trava.Execute();
  primeiro.operacoes.aoGerarDANFE = [&](int) {
    segundo.monitor.MonitoraDocumentos();
    return DANFEDevido{};
  };

  primeiro.monitor.MonitoraDocumentos();
  EXPECT_EQ(primeiro.operacoes.danfes, std::vector<int>{31});
  EXPECT_TRUE(segundo.operacoes.danfes.empty());
  EXPECT_EQ(banco.DANFEsDevidos(), (Devidos{{32, 0}}));

  outra.DefaultTransaction().Rollback();
  primeiro.monitor.MonitoraDocumentos();
  EXPECT_EQ(primeiro.operacoes.danfes, (std::vector<int>{31, 32}));
  EXPECT_TRUE(segundo.operacoes.danfes.empty());
  EXPECT_EQ(banco.DANFEsDevidos(), Devidos{});
}

// The wait the environment asks for lets one DANFE through per file, and ends at the program's
// stop.
// The DANFEs owed for another company's invoices are its communicator's: never made, counted or
// forgotten by this one; those of an invoice not found are anyone's.
TEST(DANFEsPendentesTest, AnotherCompanysOwedDANFEsAreLeftToItsCommunicator) {
  Banco banco(
      "INSERT INTO NF (CODIGO, EMPRESA) VALUES (21, 1);\n"
      "INSERT INTO NF (CODIGO, EMPRESA) VALUES (22, 2);\n"
      "COMMIT;\n");
  for (const int id : {21, 22, 99}) Deve(banco, id);
  Monitor primeira(banco, true, {.empresa = 1, .maquina = "caixa-1", .processo = 111});
  primeira.operacoes.aoGerarDANFE = [](int) { return DANFEDevido{kFalha}; };

  primeira.monitor.MonitoraDocumentos();
  EXPECT_EQ(primeira.operacoes.danfes, (std::vector<int>{21, 99}));
  EXPECT_EQ(banco.DANFEsDevidos(), (Devidos{{21, 1}, {22, 0}, {99, 1}}));

  Monitor segunda(banco, true, {.empresa = 2, .maquina = "caixa-2", .processo = 222});
  segunda.monitor.MonitoraDocumentos();
  EXPECT_EQ(segunda.operacoes.danfes, (std::vector<int>{22, 99}));
  EXPECT_EQ(banco.DANFEsDevidos(), (Devidos{{21, 1}}));
}

TEST(DANFEsPendentesTest, TheEnvironmentsWaitLetsOneThroughPerFileAndEndsAtTheStop) {
  test::TempDir dir;
  const std::string arquivo = dir.File("libera");
  Parada parada;
  ASSERT_EQ(::setenv(kVariavelLiberaDANFE, arquivo.c_str(), 1), 0);
  const std::function<void()> espera = LiberacaoDoAmbiente(kVariavelLiberaDANFE, &parada);
  ::unsetenv(kVariavelLiberaDANFE);
  ASSERT_TRUE(espera);
  EXPECT_FALSE(LiberacaoDoAmbiente(kVariavelLiberaDANFE, &parada));

  dir.Write("libera", "");
  espera();
  EXPECT_FALSE(std::filesystem::exists(arquivo));
  parada.Pede();
  espera();
  EXPECT_FALSE(std::filesystem::exists(arquivo));
}

}  // namespace
}  // namespace orv
