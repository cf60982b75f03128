// A shop's installation as it is: the ERP's own database user, who may not create tables, on a
// database of the previous release or one without the program's tables; a settings file that is
// empty or was cut short. The program says each once with its fix, carries out what it can, and
// leaves in the table every request it cannot carry out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "tests/e2e/comunicador_fixture.h"
#include "tests/support/child_process.h"

namespace orv {
namespace {

using test::kNota;
using test::Vezes;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kLoja[] = "LOJA";

// Passes of the loop (a tick is 250 ms) go by while nothing is there to be awaited; under load
// fewer go by, which weakens a check of what did not happen but never fails it.
void DeixaPassarPassagens() {
  std::this_thread::sleep_for(std::chrono::seconds(3));
}

class InstalacaoTest : public test::ComunicadorTest {
 protected:
  // The ERP's user of the shop, named by the settings file: every right on the database's
  // tables, generators and procedures, none to create tables; the tables of `ausentes` dropped.
  void UsuarioDoERP(const std::vector<std::string>& ausentes) {
    for (const std::string& tabela : ausentes) Executa("DROP TABLE " + tabela);
    Executa("CREATE USER " + std::string(kLoja) + " PASSWORD 'Loja-1'");
    NaConexao([](db::Connection& c) {
      test::DireitosDoERP(c, kLoja);
      return 0;
    });
    std::string configuracao = dir_.Read("vornconfig.ini");
    const std::string doDono =
        "USERBD=" + servidor_.User() + "\r\nPASSBD=" + servidor_.Password() + "\r\n";
    ASSERT_NE(configuracao.find(doDono), std::string::npos);
    configuracao.replace(configuracao.find(doDono), doDono.size(),
                         "USERBD=" + std::string(kLoja) + "\r\nPASSBD=Loja-1\r\n");
    dir_.Write("vornconfig.ini", configuracao);
  }

  // The owner runs the statements the documentation gives for the table: its creation, its
  // index (the owed DANFEs') and its grant.
  void DonoCria(const std::string& tabela) {
    const std::string docs = test::ReadFile(ORV_SOURCE_DIR "/docs/requests.md");
    const std::size_t inicio = docs.find("```sql\n");
    ASSERT_NE(inicio, std::string::npos);
    const std::size_t fim = docs.find("```", inicio + 7);
    std::size_t feitos = 0;
    for (const std::string& comando :
         SplitToArray(U';', docs.substr(inicio + 7, fim - inicio - 7))) {
      if (comando.find(tabela) == std::string::npos) continue;
      Executa(comando);
      ++feitos;
    }
    EXPECT_EQ(feitos, tabela == "NFE_DANFE_PENDENTE" ? 3u : 2u)
        << "a creation, an index and a grant for " << tabela;
  }

  // Said how many times in the event log (Windows-1252 text).
  std::size_t NoRegistro(const std::string& trecho) const {
    return Vezes(Cp1252ToUtf8(RegistroDeEventos()), trecho);
  }
  // The output read so far and the event log: where a text must never stand.
  std::string Tudo() const {
    std::string tudo = Cp1252ToUtf8(RegistroDeEventos());
    for (const std::string& linha : saida_) tudo += "\n" + linha;
    return tudo;
  }
  // Memo lines that are a bare "erro" ("dd/mm/yyyy hh:nn:ss " before each).
  std::size_t ErrosSemCausa() const {
    std::size_t erros = 0;
    for (const std::string& linha : saida_)
      if (linha.size() == 24 && linha.ends_with(" erro")) ++erros;
    return erros;
  }
};

// A database of the previous release, without the owed DANFEs' table, and the ERP's user: the
// table is named once with its fix, the send is authorised and its DANFE made right after it; the
// owner runs the fix and the program says it uses the table again.
TEST_F(InstalacaoTest, AnERPUserOnADatabaseOfThePreviousReleaseHasItsRequestsCarriedOut) {
  ComModeloDANFE();
  UsuarioDoERP({"NFE_DANFE_PENDENTE"});
  Solicita(1);
  Inicia();
  ASSERT_TRUE(EsperaSaida("Tabela NFE_DANFE_PENDENTE ausente e o usuário LOJA não pode criá-la"));
  EXPECT_THAT(saida_.back(), HasSubstr("GRANT SELECT, INSERT, UPDATE, DELETE ON NFE_DANFE_PENDENTE "
                                       "TO LOJA;"));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  ConfereAutorizadaUmaVez();
  ASSERT_TRUE(Espera([&] { return PDFs().size() == 1; }));

  // More passes, with a request: nothing said again, no failed pass.
  ConsultaInexistente(2);
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  EXPECT_EQ(NoRegistro("Tabela NFE_DANFE_PENDENTE"), 1u);
  EXPECT_EQ(NoRegistro("Passagem interrompida"), 0u);

  DonoCria("NFE_DANFE_PENDENTE");
  ASSERT_TRUE(EsperaSaida("Tabela NFE_DANFE_PENDENTE disponível"));
  Encerra();
  EXPECT_EQ(NoRegistro("Tabela NFE_DANFE_PENDENTE"), 2u);
  EXPECT_EQ(ErrosSemCausa(), 0u);
}

// A database without the program's tables and the ERP's user: without the lock's table no request
// is touched; both tables are named once; the owner runs the documentation's statements and the
// request is carried out.
TEST_F(InstalacaoTest, WithoutTheProgramsTablesTheERPUserIsGivenTheFixAndRequestsWait) {
  UsuarioDoERP({"NFE_COMUNICADOR", "NFE_DANFE_PENDENTE"});
  Solicita(1);
  Inicia();
  ASSERT_TRUE(EsperaSaida("Tabela NFE_COMUNICADOR ausente e o usuário LOJA não pode criá-la"));
  EXPECT_THAT(saida_.back(), HasSubstr("nenhuma solicitação é executada"));
  ASSERT_TRUE(EsperaSaida("Tabela NFE_DANFE_PENDENTE ausente e o usuário LOJA não pode criá-la"));
  DeixaPassarPassagens();
  EXPECT_EQ(Pendentes(), 1);
  EXPECT_EQ(Pedidos("autorizacao"), 0u);
  EXPECT_EQ(NoRegistro("Tabela NFE_COMUNICADOR"), 1u);
  EXPECT_EQ(NoRegistro("Tabela NFE_DANFE_PENDENTE"), 1u);
  EXPECT_EQ(NoRegistro("Passagem interrompida"), 0u);

  DonoCria("NFE_COMUNICADOR");
  DonoCria("NFE_DANFE_PENDENTE");
  ASSERT_TRUE(EsperaSaida("Tabela NFE_COMUNICADOR disponível"));
  ASSERT_TRUE(Espera([&] { return Pendentes() == 0; }));
  ConfereAutorizadaUmaVez();
  Encerra();
  EXPECT_EQ(ErrosSemCausa(), 0u);
}

// A settings file that cannot be read whole: named at start, once, with what it lacks; no default
// stands in for it (no attach to an empty or truncated path, no send without a certificate), and
// the request stays until the file is right.
struct ArquivoDanificado {
  const char* nome;
  // The file as it was cut from the whole one.
  std::string (*corta)(const std::string& inteiro, const std::string& host);
  const char* dito;
  bool comBanco;  // the database can be reached: the loop runs
};

void PrintTo(const ArquivoDanificado& caso, std::ostream* os) {
  *os << caso.nome;
}

class ConfiguracaoTest : public InstalacaoTest,
                         public ::testing::WithParamInterface<ArquivoDanificado> {};

TEST_P(ConfiguracaoTest, ADamagedSettingsFileIsNamedOnceAndTheRequestStays) {
  const ArquivoDanificado& caso = GetParam();
  ComModeloDANFE();
  const std::string inteiro = dir_.Read("vornconfig.ini");
  dir_.Write("vornconfig.ini", caso.corta(inteiro, servidor_.Host()));
  Solicita(1);
  const std::string status = Coluna("STATUS");
  IniciaPrograma();
  ASSERT_TRUE(EsperaSaida(caso.dito));
  const std::string linha = saida_.back();
  EXPECT_THAT(linha, HasSubstr(dir_.File("vornconfig.ini")));

  if (caso.comBanco) {
    ASSERT_TRUE(EsperaSaida("1 solicitação(ões) aguardando em NFE_INSTRUCAO, nenhuma removida: " +
                            std::string(caso.dito)));
    // Further passes: the count changes, nothing else is said.
    Solicita(2, 2);
    ASSERT_TRUE(EsperaSaida("2 solicitação(ões) aguardando em NFE_INSTRUCAO, nenhuma removida"));
  } else {
    DeixaPassarPassagens();
  }
  EXPECT_EQ(Pendentes(), caso.comBanco ? 2 : 1);
  EXPECT_EQ(Coluna("STATUS"), status);
  EXPECT_EQ(Pedidos("autorizacao"), 0u);

  if (caso.comBanco) {
    // The file made whole again: read at the next pass, the requests are carried out.
    dir_.Write("vornconfig.ini", inteiro);
    ASSERT_TRUE(Espera([&] { return Pendentes() == 0 && Coluna("STATUS") == "100"; }));
  }
  Encerra();
  EXPECT_EQ(NoRegistro(caso.dito), caso.comBanco ? 3u : 1u);
  for (const char* ruido : {"I/O error", "Passagem interrompida", "DadosPFX"})
    EXPECT_THAT(Tudo(), Not(HasSubstr(ruido)));
  EXPECT_EQ(ErrosSemCausa(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ArquivosDanificados, ConfiguracaoTest,
    ::testing::Values(
        ArquivoDanificado{"Empty",
                          [](const std::string&, const std::string&) { return std::string(); },
                          "vazio ou sem nenhuma seção", false},
        ArquivoDanificado{"CutInsidePath",
                          [](const std::string& inteiro, const std::string& host) {
                            return inteiro.substr(0, inteiro.find("PATH=") + 5 + host.size());
                          },
                          "incompleto: falta(m) na seção [BANCO_DADOS] a(s) chave(s) USERBD",
                          false},
        ArquivoDanificado{"CutBeforeTheCertificatesSection",
                          [](const std::string& inteiro, const std::string&) {
                            return inteiro.substr(0, inteiro.find("[DFE]"));
                          },
                          "Certificado digital não configurado: falta a chave certificado na "
                          "seção [DFE]",
                          true}),
    [](const ::testing::TestParamInfo<ArquivoDanificado>& info) { return info.param.nome; });

}  // namespace
}  // namespace orv
