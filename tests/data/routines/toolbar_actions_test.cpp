// The shared toolbar's actions: which grid-layout files of a window are deleted, the permission
// and confirmation in front of it on a database of users, the minimise question and the help
// search address.

#include "data/routines/toolbar_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "tests/data/modules/module_fixture.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::RecordingMessages;
using test::TempDir;

// For user 7 and window frmVenda only the first two names match. Each of the others breaks one
// part of the pattern: the user number, the window, the extension, or the grid part after the
// window's name.
const char* const kArquivos[] = {"7frmVendaGrid1.ini", "7frmVendaGrid2.ini", "8frmVendaGrid1.ini",
                                 "7frmNotaGrid1.ini",  "7frmVendaGrid1.xml", "7frmVenda.ini"};

// Walks kArquivos instead of the folder, so the result has a fixed order and can be compared with
// a literal list.
std::vector<std::string> Restantes(const TempDir& dir) {
  std::vector<std::string> restantes;
  for (const char* nome : kArquivos)
    if (fs::exists(dir.File(std::string("Config/") + nome))) restantes.push_back(nome);
  return restantes;
}

// Can be called again on the same folder: an existing Config is accepted and all six files are
// written anew.
void CriaLayouts(const TempDir& dir) {
  fs::create_directories(dir.File("Config"));
  for (const char* nome : kArquivos) dir.Write(std::string("Config/") + nome, "[Coluna0]");
}

TEST(ToolbarActions, OnlyTheUsersLayoutsOfTheWindowAreDeleted) {
  TempDir dir;
  EXPECT_EQ(ApagaLayoutsDaTela(dir.Folder(), 7, "frmVenda"), 0);  // no folder yet
  CriaLayouts(dir);
  // An empty window name must not act as a wildcard for all of user 7's files; the count of 2 on
  // the next call shows that none went here.
  EXPECT_EQ(ApagaLayoutsDaTela(dir.Folder(), 7, ""), 0);
  EXPECT_EQ(ApagaLayoutsDaTela(dir.Folder(), 7, "frmVenda"), 2);
  EXPECT_EQ(Restantes(dir), (std::vector<std::string>{"8frmVendaGrid1.ini", "7frmNotaGrid1.ini",
                                                      "7frmVendaGrid1.xml", "7frmVenda.ini"}));
}

TEST(ToolbarActions, DeletingLayoutsNeedsThePermissionAndTheConfirmation) {
  // User 7 holds permission 112 without a password; user 4 holds nothing.
  TempDir dir;
  const db::ConnectionParams params =
      test::CompanyParams(dir, "empresa.fdb",
                          "INSERT INTO USUARIOS VALUES (7, 'ANA', 'X', NULL, 11);\n"
                          "INSERT INTO USUARIOS VALUES (4, 'DINO', 'X', NULL, 44);\n"
                          "INSERT INTO USUARIOS_ESPECIAIS VALUES (1, 7, 112, 1);\nCOMMIT;\n");
  db::Connection conexao(params);
  // In the last case the prepared answer is yes, yet nothing is deleted and no message is shown:
  // the permission is checked before the question is put.
  const struct {
    int usuario;
    int resposta;  // of the confirmation
    bool apagou;
    std::size_t mensagens;
  } cases[] = {{7, kMsgSim, true, 1}, {7, kMsgNao, false, 1}, {4, kMsgSim, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.usuario) + "/" + std::to_string(c.resposta));
    // The first case deletes two files, so the full set is restored before each one.
    CriaLayouts(dir);
    RecordingMessages mensagens;
    mensagens.answer = c.resposta;
    int prompts = 0;
    // The callback takes the place of the password dialog: it counts its calls and answers as if
    // the dialog had been closed.
    const ContextoPermissao contexto{conexao,
                                     conexao.DefaultTransaction(),
                                     mensagens,
                                     [&](eMSG, std::string_view, std::string_view) {
                                       ++prompts;
                                       return RespostaSenha{kMsgFechar, "", ""};
                                     },
                                     c.usuario,
                                     true,
                                     900,
                                     false};
    // A new object for each case, so that nothing granted in one can carry over to the next.
    Liberacao liberacao;
    EXPECT_EQ(ExcluiConfiguracaoDaTela(contexto, liberacao, dir.Folder(), c.usuario, "frmVenda"),
              c.apagou);
    // Six files less the two layouts of frmVenda leave four.
    EXPECT_EQ(Restantes(dir).size(), c.apagou ? 4u : 6u);
    // Must stop the test on a mismatch, since shown[0] is read below.
    ASSERT_EQ(mensagens.shown.size(), c.mensagens);
    if (c.mensagens > 0) {
      EXPECT_EQ(mensagens.shown[0].kind, eMSG::MSG_CONF);
    }
    // Without the permission the password is asked; cancelled, nothing is asked after it.
    EXPECT_EQ(prompts, c.usuario == 4 ? 1 : 0);
  }
}

TEST(ToolbarActions, MinimiseQuestionAndHelpAddress) {
  // Minimising is refused only when it is not permitted and items are present; either condition
  // alone is not enough, as the second row shows for a window without items.
  const struct {
    bool permite, itens, pode;
  } cases[] = {{true, true, true}, {false, false, true}, {false, true, false}};
  for (const auto& c : cases) {
    RecordingMessages mensagens;
    EXPECT_EQ(PodeMinimizar(c.permite, c.itens, mensagens), c.pode);
    ASSERT_EQ(mensagens.shown.size(), c.pode ? 0u : 1u);
    if (!c.pode) {
      EXPECT_EQ(mensagens.shown[0].kind, eMSG::MSG_WAR);
      EXPECT_EQ(mensagens.shown[0].text, "Você não pode minimizar a tela com itens lançados");
    }
  }
  // Form encoding: blanks become "+", "&" becomes %26 so that it does not start another parameter,
  // and each accented letter gives its two UTF-8 bytes, ç being %C3%A7.
  EXPECT_EQ(EnderecoAjudaPesquisa("Nota Fiscal & Ação"),
            "https://orvalia.com.br/?s=Nota+Fiscal+%26+A%C3%A7%C3%A3o");
}

}  // namespace
}  // namespace orv
