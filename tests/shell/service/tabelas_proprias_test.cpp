// The communicator's own tables in a shop's database whose ERP user may not create tables (in
// Firebird 3 only the owner may) nor, unless granted, use tables it did not make: the request
// monitor runs as that user on the embedded engine, the test is the owner.

#include "shell/service/tabelas_proprias.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dfe/text/text_utils.h"
#include "platform/db/query.h"
#include "shell/service/company_lock.h"
#include "shell/service/danfes_pendentes.h"
#include "tests/shell/service/service_fixture.h"
#include "tests/support/large_database.h"

namespace orv {
namespace {

using test::Banco;
using test::Monitor;
using test::Vezes;
using Codigos = std::vector<std::int64_t>;
using Devidos = std::map<std::int64_t, std::int64_t>;
using Linhas = std::vector<std::string>;

constexpr char kLoja[] = "LOJA";

// The database of the requests with the tables of `ausentes` dropped, and the ERP's user with
// every right but on the tables of `semDireito`.
struct Loja {
  explicit Loja(const std::vector<std::string>& ausentes,
                const std::set<std::string>& semDireito = {})
      : banco(Linhas(ausentes)) {
    db::Connection dono(banco.Parametros());
    test::DireitosDoERP(dono, kLoja, semDireito);
  }
  static std::string Linhas(const std::vector<std::string>& ausentes) {
    std::string linhas = test::kRequisicoes;
    for (const std::string& tabela : ausentes) linhas += "DROP TABLE " + tabela + ";\n";
    return linhas + "COMMIT;\n";
  }
  db::ConnectionParams DoERP() const {
    db::ConnectionParams params = banco.Parametros();
    params.userName = kLoja;
    return params;
  }
  // The owner runs what the program said to run.
  void DonoExecuta(const TabelaPropria& tabela, bool criar) const {
    for (std::string comando : SplitToArray(U';', ComandosDoDono(tabela, kLoja, criar))) {
      if (!Trim(comando).empty()) banco.Executa(comando);
    }
  }

  Banco banco;
};

std::string ComoDito(const TabelaPropria& tabela, const std::string& falta, bool criar) {
  return "Tabela " + std::string(tabela.nome) + falta + ": " + std::string(tabela.semEla) +
         ". Para corrigir, execute como dono do banco de dados (docs/requests.md): " +
         ComandosDoDono(tabela, kLoja, criar);
}

// The line the memo gave for the table, with the server's words between the parentheses taken
// out.
std::string SemCausa(const std::string& linha) {
  const std::size_t abre = linha.find(" (");
  const std::size_t fecha = linha.find("): ");
  if (abre == std::string::npos || fecha == std::string::npos) return linha;
  return linha.substr(0, abre) + linha.substr(fecha + 1);
}

// A database from before the owed DANFEs' table: the requests are carried out and each DANFE is
// made right after its request; a DANFE that fails is said, not kept. Said once; once the owner
// makes the table, that is said and the DANFEs are kept again.
TEST(TabelasPropriasTest, WithoutTheOwedDANFEsTableRequestsGoOnAndEachDANFEIsMadeRightAfter) {
  Loja loja({"NFE_DANFE_PENDENTE"});
  Monitor m(loja.DoERP(), loja.banco.dir.Folder());
  m.operacoes.aoChamar = [&](const std::string& chamada) {
    if (chamada == "EnviaNFe 11" || chamada == "CancelaNFe 13 [Erro de digitação no valor] []")
      m.operacoes.devidos.push_back(chamada == "EnviaNFe 11" ? 11 : 13);
  };
  m.operacoes.aoGerarDANFE = [](int id) {
    return id == 13 ? DANFEDevido{"Erro ao gerar DANFE: modelo ausente"} : DANFEDevido{};
  };

  m.monitor.MonitoraDocumentos();
  Linhas linhas = m.transcricao.Novas();
  ASSERT_FALSE(linhas.empty());
  EXPECT_EQ(SemCausa(linhas[0]),
            ComoDito(kTabelaDANFEPendente, " ausente e o usuário LOJA não pode criá-la", true));
  EXPECT_NE(linhas[0].find("privilege"), std::string::npos) << linhas[0];
  EXPECT_EQ(Linhas(linhas.begin() + 1, linhas.end()),
            (Linhas{"Enviando Documento: 000101", "XML gerado 11", "Autorizada 11", "",
                    "Consultando Documento: 000102", "Consultada 12", "",
                    "Cancelando Documento: 000103", "Cancelada 13",
                    "Erro ao gerar DANFE: modelo ausente (nota 13; sem a tabela "
                    "NFE_DANFE_PENDENTE não será tentado de novo)",
                    "", "Consultando Documento: 000102", "Consultada 12", ""}));
  EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());
  EXPECT_EQ(m.operacoes.danfes, (std::vector<int>{11, 13}));
  EXPECT_EQ(loja.banco.Restantes(), (Codigos{4}));

  // Later passes: nothing said again, the failed DANFE not tried again.
  loja.banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (6, 16, 2, '16')");
  m.monitor.MonitoraDocumentos();
  m.monitor.MonitoraDocumentos();
  EXPECT_EQ(m.transcricao.Novas(), (Linhas{"Consultando Documento: 16", "Consultada 16", ""}));
  EXPECT_EQ(m.operacoes.danfes, (std::vector<int>{11, 13}));
  EXPECT_EQ(Vezes(m.Log(), "Tabela NFE_DANFE_PENDENTE"), 1u);

  // The owner runs the statements said: the table is used from the next pass on.
  loja.DonoExecuta(kTabelaDANFEPendente, true);
  loja.banco.Executa(
      "INSERT INTO NFE_INSTRUCAO (CODIGO, IDNFE, INSTRUCAO, DOCUMENTO) VALUES (7, 13, 2, '13')");
  m.operacoes.aoChamar = [&](const std::string&) { m.operacoes.devidos.push_back(13); };
  m.monitor.MonitoraDocumentos();
  linhas = m.transcricao.Novas();
  ASSERT_FALSE(linhas.empty());
  EXPECT_EQ(linhas[0], "Tabela NFE_DANFE_PENDENTE disponível: " +
                           std::string(kTabelaDANFEPendente.comEla) + ".");
  EXPECT_EQ(loja.banco.DANFEsDevidos(), (Devidos{{13, 1}}));
  EXPECT_EQ(Vezes(m.Log(), "Tabela NFE_DANFE_PENDENTE"), 2u);
}

// Without the lock's table nothing tells the communicator it serves the company alone: no request
// is touched, and that is said once with the fix, with the DANFEs' table's; the owner makes it and
// the requests are carried out.
TEST(TabelasPropriasTest, WithoutTheLocksTableNoRequestIsTouchedUntilItsOwnerMakesIt) {
  Loja loja({"NFE_COMUNICADOR", "NFE_DANFE_PENDENTE"});
  Monitor m(loja.DoERP(), loja.banco.dir.Folder());

  m.monitor.MonitoraDocumentos();
  m.monitor.MonitoraDocumentos();
  Linhas linhas = m.transcricao.Novas();
  for (std::string& linha : linhas) linha = SemCausa(linha);
  EXPECT_EQ(
      linhas,
      (Linhas{ComoDito(kTabelaComunicador, " ausente e o usuário LOJA não pode criá-la", true),
              ComoDito(kTabelaDANFEPendente, " ausente e o usuário LOJA não pode criá-la", true)}));
  EXPECT_TRUE(m.operacoes.chamadas.empty());
  EXPECT_EQ(loja.banco.Restantes(), (Codigos{1, 2, 3, 4, 5}));
  const std::string log = m.Log();
  EXPECT_EQ(Vezes(log, "Tabela NFE_COMUNICADOR"), 1u);
  EXPECT_EQ(Vezes(log, "Passagem interrompida"), 0u);

  loja.DonoExecuta(kTabelaComunicador, true);
  m.monitor.MonitoraDocumentos();
  linhas = m.transcricao.Novas();
  ASSERT_FALSE(linhas.empty());
  EXPECT_EQ(linhas[0],
            "Tabela NFE_COMUNICADOR disponível: as solicitações voltam a ser executadas.");
  EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());
  EXPECT_EQ(loja.banco.Restantes(), (Codigos{4}));
}

// Tables made by the owner without a grant for the ERP's user: each is named with the grant
// alone, and used once it is given.
TEST(TabelasPropriasTest, ATableTheUserMayNotUseIsNamedWithItsGrant) {
  Loja loja({}, {"NFE_COMUNICADOR", "NFE_DANFE_PENDENTE"});
  Monitor m(loja.DoERP(), loja.banco.dir.Folder());

  m.monitor.MonitoraDocumentos();
  Linhas linhas = m.transcricao.Novas();
  ASSERT_EQ(linhas.size(), 2u);
  const std::string semDireitos =
      " sem os direitos de que o comunicador precisa para o usuário LOJA";
  EXPECT_EQ(SemCausa(linhas[0]), ComoDito(kTabelaComunicador, semDireitos, false));
  EXPECT_EQ(SemCausa(linhas[1]), ComoDito(kTabelaDANFEPendente, semDireitos, false));
  EXPECT_NE(linhas[0].find("no permission"), std::string::npos) << linhas[0];
  EXPECT_TRUE(m.operacoes.chamadas.empty());

  loja.DonoExecuta(kTabelaComunicador, false);
  loja.DonoExecuta(kTabelaDANFEPendente, false);
  m.monitor.MonitoraDocumentos();
  linhas = m.transcricao.Novas();
  ASSERT_GE(linhas.size(), 2u);
  EXPECT_EQ(linhas[0],
            "Tabela NFE_COMUNICADOR disponível: as solicitações voltam a ser executadas.");
  EXPECT_EQ(linhas[1], "Tabela NFE_DANFE_PENDENTE disponível: " +
                           std::string(kTabelaDANFEPendente.comEla) + ".");
  EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());
}

// A user made with a quoted lower-case name ("loja") is another user than LOJA: the statements
// said to the owner name each user as the database knows it, and run as said they give the ERP's
// user its table.
TEST(TabelasPropriasTest, TheOwnersStatementsNameTheUserAsTheDatabaseKnowsIt) {
  const std::pair<std::string, std::string> nomes[] = {
      {"LOJA", "LOJA"},           {"LOJA_2$", "LOJA_2$"},     {"loja", "\"loja\""},
      {"Loja", "\"Loja\""},       {"CAIXA 2", "\"CAIXA 2\""}, {"2LOJA", "\"2LOJA\""},
      {"LO\"JA", "\"LO\"\"JA\""},
  };
  for (const auto& [usuario, nome] : nomes) {
    EXPECT_TRUE(ComandosDoDono(kTabelaDANFEPendente, usuario, false)
                    .ends_with(" ON NFE_DANFE_PENDENTE TO " + nome + ";"))
        << usuario;
  }

  Banco banco(Loja::Linhas({"NFE_DANFE_PENDENTE"}));
  {
    db::Connection dono(banco.Parametros());
    test::DireitosDoERP(dono, "\"loja\"");
  }
  db::ConnectionParams doERP = banco.Parametros();
  doERP.userName = "\"loja\"";
  db::Connection conexao(doERP);
  StatusMemo memo;
  TabelasProprias tabelas(conexao, memo, nullptr, {kTabelaDANFEPendente});
  tabelas.Verifica();
  ASSERT_EQ(memo.Lines().size(), 1u);
  const std::string linha = memo.Lines()[0];
  EXPECT_NE(linha.find("o usuário loja não pode criá-la"), std::string::npos) << linha;
  constexpr std::string_view kExecute = "execute como dono do banco de dados (docs/requests.md): ";
  ASSERT_NE(linha.find(kExecute), std::string::npos) << linha;
  for (std::string comando :
       SplitToArray(U';', linha.substr(linha.find(kExecute) + kExecute.size())))
    if (!Trim(comando).empty()) banco.Executa(comando);

  tabelas.Verifica();
  EXPECT_TRUE(tabelas.Disponivel("NFE_DANFE_PENDENTE")) << memo.Lines().back();
}

// The owed DANFEs' table of an earlier build, without the index of its tries: the program makes it
// where its user may (the owner); the ERP's user is given the statement once, and the table is
// used all the same.
TEST(TabelasPropriasTest, ATableWithoutItsIndexHasItMadeOrNamedWithItsFix) {
  for (const bool dono : {true, false}) {
    SCOPED_TRACE(dono ? "owner" : "ERP user");
    Banco banco(std::string(test::kRequisicoes) +
                "DROP INDEX IX_DANFE_PENDENTE_TENTATIVAS;\nCOMMIT;\n");
    db::ConnectionParams doERP = banco.Parametros();
    doERP.userName = kLoja;
    {
      db::Connection conexao(banco.Parametros());
      test::DireitosDoERP(conexao, kLoja);
    }
    auto indices = [&] {
      db::Connection outra(banco.Parametros());
      return test::Nomes(outra,
                         "SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$RELATION_NAME = "
                         "'NFE_DANFE_PENDENTE' AND RDB$INDEX_NAME STARTING WITH 'IX_'");
    };
    ASSERT_EQ(indices(), Linhas{});
    Monitor m(dono ? banco.Parametros() : doERP, banco.dir.Folder());

    m.monitor.MonitoraDocumentos();
    m.monitor.MonitoraDocumentos();
    Linhas linhas = m.transcricao.Novas();
    EXPECT_EQ(m.operacoes.Requisicoes(), test::ChamadasDaPassagemCompleta());
    if (dono) {
      EXPECT_EQ(linhas, test::PassagemCompleta());
      EXPECT_EQ(indices(), Linhas{"IX_DANFE_PENDENTE_TENTATIVAS"});
      continue;
    }
    ASSERT_FALSE(linhas.empty());
    EXPECT_EQ(SemCausa(linhas[0]),
              "Tabela NFE_DANFE_PENDENTE sem índice de TENTATIVAS, que o usuário LOJA não pôde "
              "criar: cada passagem lê a tabela inteira. Para corrigir, execute como dono do "
              "banco de dados (docs/requests.md): " +
                  std::string(kTabelaDANFEPendente.indice) + ";");
    EXPECT_EQ(Linhas(linhas.begin() + 1, linhas.end()), test::PassagemCompleta());
    EXPECT_EQ(Vezes(m.Log(), "sem índice"), 1u);
    EXPECT_EQ(indices(), Linhas{});
    banco.Executa(std::string(kTabelaDANFEPendente.indice));
    EXPECT_EQ(indices(), Linhas{"IX_DANFE_PENDENTE_TENTATIVAS"});
  }
}

// The checks of the rights at the start read no row of the tables, however many they hold.
TEST(TabelasPropriasTest, TheChecksOfTheRightsReadNoRow) {
  Banco banco(
      "SET TERM ^ ;\n"
      "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN\n"
      "  WHILE (I < 300) DO BEGIN\n"
      "    INSERT INTO NFE_DANFE_PENDENTE (IDNFE, TENTATIVAS) VALUES (:I, 5);\n"
      "    INSERT INTO NFE_COMUNICADOR (EMPRESA, MAQUINA) VALUES (:I + 10, 'OUTRA');\n"
      "    I = I + 1;\n"
      "  END\n"
      "END^\n"
      "SET TERM ; ^\n"
      "COMMIT;\n");
  ASSERT_EQ(banco.DANFEsDevidos().size(), 300u);
  db::Connection medidor(banco.Parametros());
  const test::Leituras antes = test::LeiturasDosOutros(medidor);
  {
    db::Connection conexao(banco.Parametros());
    StatusMemo memo;
    TabelasProprias tabelas(conexao, memo, nullptr, {kTabelaComunicador, kTabelaDANFEPendente});
    EXPECT_FALSE(tabelas.Verifica());
    EXPECT_TRUE(tabelas.Disponivel(kTabelaComunicador.nome));
    EXPECT_TRUE(tabelas.Disponivel(kTabelaDANFEPendente.nome));
    EXPECT_TRUE(memo.Lines().empty());
  }
  test::Leituras lidas = test::Diferenca(test::LeiturasDosOutros(medidor), antes);
  std::erase_if(lidas, [](const auto& t) { return !t.first.starts_with("NFE_"); });
  EXPECT_EQ(test::Descreve(lidas), "nenhuma");
}

}  // namespace
}  // namespace orv
