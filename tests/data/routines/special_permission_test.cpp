// The special-permission prompt against a database of users and permissions, with the typed
// answers given by the test and the digests of the passwords made by Python.

#include "data/routines/special_permission.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/db/query.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

using test::RecordingMessages;

// Runs SolicitaPermissaoEspecial through a table of scenarios, then once against a database that
// cannot be opened. Each scenario gets a fresh context whose prompt callback returns a scripted
// answer, and afterwards the result, the releasing user, the recorded prompts, the error dialog
// and the log are compared. All scenarios share one database and one connection, so log rows pile
// up from one to the next and are checked as a difference, not as a total.
constexpr int kCodigo = 112;
// The question marks are literal characters of the text, which has to reach the dialog's details
// unchanged.
constexpr char kNegacao[] =
    "Voc? precisa de permiss?o para excluir arquivos de configura??o das tabelas";

// MD5 of the MD5 of the upper-cased text, by Python.
std::vector<std::string> Digestos(const std::vector<std::string>& senhas) {
  std::vector<std::string> upper;
  for (std::string s : senhas) {
    // The cast to unsigned char is required: toupper is undefined for negative values, which bytes
    // above 127 become where char is signed.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.push_back(s);
  }
  // The second round hashes the hexadecimal text of the first, in upper-case digits, and not its
  // raw bytes.
  return test::PythonMD5s(test::PythonMD5s(upper));
}

// Ana holds 112; Beto every permission; Caio is refused 112 though he holds every other; Dino
// nothing; Eva has a row for 112 that does not permit. The security codes are numbers.
const test::SharedCompanyDatabase& Database() {
  // Built on the first call and kept until the program ends, so both tests use the same users and
  // Python hashes them only once.
  static const test::SharedCompanyDatabase database([] {
    // Order matters: d[0] to d[4] are the passwords of users 1 to 5, and d[5] to d[7] the security
    // codes of users 1 to 3.
    const std::vector<std::string> d =
        Digestos({"ana1", "beto2", "caio3", "dino4", "eva5", "1111", "2222", "3333"});
    return "INSERT INTO USUARIOS VALUES (1, 'ANA', '" + d[0] + "', '" + d[5] + "', 11);\n" +
           "INSERT INTO USUARIOS VALUES (2, 'BETO', '" + d[1] + "', '" + d[6] + "', 22);\n" +
           "INSERT INTO USUARIOS VALUES (3, 'CAIO', '" + d[2] + "', '" + d[7] + "', 33);\n" +
           "INSERT INTO USUARIOS VALUES (4, 'DINO', '" + d[3] + "', NULL, 44);\n" +
           "INSERT INTO USUARIOS VALUES (5, 'EVA', '" + d[4] + "', NULL, 55);\n" +
           "INSERT INTO USUARIOS_ESPECIAIS VALUES (1, 1, 112, 1);\n"
           "INSERT INTO USUARIOS_ESPECIAIS VALUES (2, 2, 0, 1);\n"
           "INSERT INTO USUARIOS_ESPECIAIS VALUES (3, 3, 112, 0);\n"
           "INSERT INTO USUARIOS_ESPECIAIS VALUES (4, 3, 0, 1);\n"
           "INSERT INTO USUARIOS_ESPECIAIS VALUES (5, 5, 112, 0);\nCOMMIT;\n";
  }());
  return database;
}

// One call of the prompt callback. It owns copies of the texts because the callback receives
// views, which may not outlive the call.
struct Prompt {
  eMSG kind;
  std::string text;
  std::string title;
};

struct Scenario {
  const char* name;
  int logado;
  bool semSenha;
  bool codigoSeguranca;
  std::optional<RespostaSenha> resposta;  // none: the prompt must not show
  const char* pergunta;                   // the caller's prompt text
  // Decides only what follows a Cancel: the answer is false either way, but the denial dialog
  // appears only when this is set.
  bool informaCancelamento;
  bool esperado;
  // Stays the logged user unless the typed answer identifies someone else, which can happen on a
  // refusal too: Caio's attempt answers false yet leaves 3.
  int liberou;          // UserLiberou afterwards
  // The context's 900 stays unless a typed answer replaces it. Beto's leaves his own 22, but Dino,
  // who has no permission rows, leaves 900 and not 44 even with the right password.
  int pessoa;           // PessoaLiberou afterwards
  const char* negacao;  // details of the error dialog, nullptr: no dialog
};

TEST(SpecialPermissionTest, ScenariosOfThePrompt) {
  // The denial expected when the caller passes none. The mixed capitals are part of the compared
  // text.
  const char* padrao = "Esse uSUÁRio não tem permiSSÃO para isso";
  // Typed in lower case although the user is stored as BETO and the digest is of BETO2, so both
  // name and password must match whatever their case.
  const RespostaSenha beto{kMsgConfirmado, "beto2", "beto"};
  // The window-closed and refused-input cases carry Beto's correct credentials, so their false
  // answer can come only from the kind of result and not from a failed lookup.
  const Scenario scenarios[] = {
      {"logged user holds 112 and needs no password", 1, true, false, std::nullopt,
       "Deseja continuar?", false, true, 1, 900, nullptr},
      {"logged user holds every permission", 2, true, false, std::nullopt, "Deseja continuar?",
       false, true, 2, 900, nullptr},
      {"a row that does not permit asks for a password", 5, true, false,
       RespostaSenha{kMsgFechar, "", ""}, "Deseja continuar?", false, false, 5, 900, nullptr},
      {"a supervisor holding every permission releases it", 4, false, false, beto,
       "Deseja continuar?", false, true, 2, 22, nullptr},
      {"the holder of 112 releases it by name and password", 4, false, false,
       RespostaSenha{kMsgConfirmado, "ANA1", "Ana"}, "", false, true, 1, 11, nullptr},
      {"Cancel without reporting: false, no dialog", 4, false, false,
       RespostaSenha{kMsgFechar, "", ""}, "Deseja continuar?", false, false, 4, 900, nullptr},
      {"Cancel reported: the denial shows", 4, false, false, RespostaSenha{kMsgFechar, "", ""},
       "Deseja continuar?", true, false, 4, 900, kNegacao},
      {"window closed with a supervisor's password typed: still false", 4, false, false,
       RespostaSenha{kMsgFechado, "beto2", "beto"}, "Deseja continuar?", false, false, 4, 900,
       nullptr},
      {"refused input: false", 4, false, false, RespostaSenha{kMsgInvalido, "beto2", "beto"},
       "Deseja continuar?", false, false, 4, 900, nullptr},
      {"wrong password", 4, false, false, RespostaSenha{kMsgConfirmado, "errada", "beto"},
       "Deseja continuar?", false, false, 4, 900, kNegacao},
      {"refused for 112 though holding every other", 4, false, false,
       RespostaSenha{kMsgConfirmado, "caio3", "caio"}, "Deseja continuar?", false, false, 3, 33,
       kNegacao},
      {"a user without rows", 4, false, false, RespostaSenha{kMsgConfirmado, "dino4", "dino"},
       "Deseja continuar?", false, false, 4, 900, kNegacao},
      {"security code of the supervisor", 4, false, true, RespostaSenha{kMsgConfirmado, "2222", ""},
       "", false, true, 2, 22, nullptr},
      {"security code of nobody", 4, false, true, RespostaSenha{kMsgConfirmado, "0000", ""}, "",
       false, false, 4, 900, kNegacao},
  };

  db::Connection connection(Database().Params());
  // Counts on the connection whose default transaction the context also uses. The test itself
  // never commits.
  auto logRows = [&] {
    db::Query q(connection);
    q.SetSql("SELECT COUNT(*) FROM LOG_LIBERACAO");
    q.Open();
    return q.Fields(0).AsInteger();
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    RecordingMessages mensagens;
    std::vector<Prompt> prompts;
    ContextoPermissao contexto{connection, connection.DefaultTransaction(), mensagens, {}};
    contexto.pergunta = [&](eMSG kind, std::string_view texto, std::string_view titulo) {
      prompts.push_back({kind, std::string(texto), std::string(titulo)});
      // A scenario without a scripted answer still gets an empty one here, so an unexpected prompt
      // is reported by the check on prompts below.
      return s.resposta.value_or(RespostaSenha{});
    };
    contexto.usuarioLogado = s.logado;
    contexto.permiteSemSenha = s.semSenha;
    contexto.idFuncionario = 900;
    contexto.usaCodigoSeguranca = s.codigoSeguranca;
    Liberacao liberacao;
    const std::int64_t before = logRows();

    // The wrong-password scenario passes an empty denial to bring out the default one. It is found
    // by its name, so renaming it means changing this line too.
    const bool negacaoPropria = std::string(s.name) != "wrong password";
    EXPECT_EQ(
        SolicitaPermissaoEspecial(contexto, liberacao, kCodigo, negacaoPropria ? kNegacao : "",
                                  s.pergunta, s.informaCancelamento),
        s.esperado);
    EXPECT_EQ(liberacao.UserLiberou, s.liberou);
    EXPECT_EQ(liberacao.PessoaLiberou, s.pessoa);
    // Each grant writes exactly one row, also when no password was asked, and a refusal writes
    // none.
    EXPECT_EQ(logRows() - before, s.esperado ? 1 : 0);

    if (!s.resposta) {
      EXPECT_TRUE(prompts.empty());
    } else {
      ASSERT_EQ(prompts.size(), 1u);
      EXPECT_EQ(prompts[0].kind, s.codigoSeguranca ? eMSG::MSG_SECURITY : eMSG::MSG_PASSWORD);
      const std::string textoPadrao =
          s.codigoSeguranca ? "Digite a senha de Segurança:" : "Digite a senha com permissão:";
      // An empty caller text is replaced by a default that depends on whether a password or a
      // security code is asked for.
      EXPECT_EQ(prompts[0].text, *s.pergunta ? std::string(s.pergunta) : textoPadrao);
      EXPECT_EQ(prompts[0].title, "PERMISSÃO DE USUÁRIO");
    }
    if (s.negacao == nullptr) {
      EXPECT_TRUE(mensagens.shown.empty());
    } else {
      ASSERT_EQ(mensagens.shown.size(), 1u);
      EXPECT_EQ(mensagens.shown[0].kind, eMSG::ERR_OTHER);
      EXPECT_EQ(mensagens.shown[0].text, "não foi possível enviar a solicitação!");
      EXPECT_EQ(mensagens.shown[0].title, "OPS, ALGO DEU ERRADO!");
      EXPECT_EQ(mensagens.shown[0].details, negacaoPropria ? s.negacao : padrao);
    }
  }

  // The grant's log row names the screen, the prompt, the code and both users.
  db::Query q(connection);
  // In this pair the releasing user differs from the logged one, so a row written with the two
  // columns swapped would not be found.
  q.SetSql(
      "SELECT TELA, MENSAGEM, CODIGOLIBERACAO, USUARIOSISTEMA, USUARIOLIBEROU FROM LOG_LIBERACAO "
      "WHERE USUARIOLIBEROU = 2 AND USUARIOSISTEMA = 4");
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldByName("TELA").AsString(), "NÃO IMPLEMENTADO");
  EXPECT_EQ(q.FieldByName("MENSAGEM").AsString(), "Deseja continuar?");
  EXPECT_EQ(q.FieldByName("CODIGOLIBERACAO").AsInteger(), kCodigo);
}

TEST(SpecialPermissionTest, DatabaseFailureIsShownAndAnswersFalse) {
  db::Connection connection(Database().Missing());
  RecordingMessages mensagens;
  ContextoPermissao contexto{connection, connection.DefaultTransaction(), mensagens, {}};
  // The answer would be accepted if the database could be read, so the false result comes from the
  // failure alone.
  contexto.pergunta = [](eMSG, std::string_view, std::string_view) {
    return RespostaSenha{kMsgConfirmado, "beto2", "beto"};
  };
  Liberacao liberacao;
  EXPECT_FALSE(SolicitaPermissaoEspecial(contexto, liberacao, kCodigo, kNegacao, "", false));
  ASSERT_EQ(mensagens.shown.size(), 1u);
  EXPECT_EQ(mensagens.shown[0].kind, eMSG::ERR_OTHER);
  // The details carry the driver's own error and not the denial passed in, so the user can tell a
  // fault from a refusal.
  EXPECT_NE(mensagens.shown[0].details.find("[FireDAC][Phys][FB]"), std::string::npos);
}

}  // namespace
}  // namespace orv
