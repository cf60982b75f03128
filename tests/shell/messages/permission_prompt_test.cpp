// The special-permission prompt through the message service: typed answers and cancellations.

#include "shell/messages/permission_prompt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/routines/event_log.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// Answers each modal dialog with the test's action and records its kind and texts.
class TypingPresenter final : public MessagePresenter {
 public:
  std::function<void(TfrmMensagem&)> answer;
  std::vector<std::string> shown;
  void ShowModal(TfrmMensagem& form) override {
    shown.push_back(std::string(MessageKindName(form.Kind())) + " " + form.Caption() + ": " +
                    form.Message());
    // With no action set, the dialog returns unanswered, like one closed by the window system.
    if (answer) answer(form);
  }
  void ShowWaiting(TfrmMensagem&) override {}
  void CloseAll() override {}
};

// The prompt returns the result code with both typed texts. Confirming goes through btNaoClick,
// which these input kinds use as their confirm button, and closing through btOkClick, which
// discards what was typed. A security code has no user, so that text stays empty.
TEST(PermissionPromptTest, TypedTextsOrACancellationComeBack) {
  test::TempDir dir;
  const EventLog log(dir.Folder());
  struct Case {
    const char* name;
    eMSG kind;
    std::function<void(TfrmMensagem&)> answer;
    RespostaSenha expected;
  };
  const Case cases[] = {
      {"user and password confirmed",
       eMSG::MSG_PASSWORD,
       [](TfrmMensagem& f) {
         f.SetUsuario("beto");
         f.SetEdit("beto2");
         EXPECT_TRUE(f.btNaoClick());
       },
       {kMsgConfirmado, "beto2", "beto"}},
      {"security code confirmed",
       eMSG::MSG_SECURITY,
       [](TfrmMensagem& f) {
         f.SetEdit("2222");
         EXPECT_TRUE(f.btNaoClick());
       },
       {kMsgConfirmado, "2222", ""}},
      {"Fechar empties the texts",
       eMSG::MSG_PASSWORD,
       [](TfrmMensagem& f) {
         f.SetUsuario("beto");
         f.SetEdit("beto2");
         EXPECT_TRUE(f.btOkClick());
       },
       {kMsgFechar, "", ""}},
      {"closed by the window system", eMSG::MSG_PASSWORD, nullptr, {kMsgFechado, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Presenter and service are new for each case. The service keeps its results between messages,
    // so a shared one could hand "beto" to the case that is closed without a button and expects
    // empty texts.
    TypingPresenter presenter;
    presenter.answer = c.answer;
    MessageService service(presenter, log);
    // PerguntaSenhaDoServico wraps the service in a callable that takes kind, message and title;
    // the answer is read from what it returns, not from the service's results.
    const RespostaSenha r =
        PerguntaSenhaDoServico(service)(c.kind, "Deseja continuar?", "PERMISSÃO DE USUÁRIO");
    EXPECT_EQ(r.MsgResultado, c.expected.MsgResultado);
    EXPECT_EQ(r.MsgTexto, c.expected.MsgTexto);
    EXPECT_EQ(r.MsgUsuario, c.expected.MsgUsuario);
    // The text check below indexes the first entry, so the test stops unless exactly one dialog
    // was shown.
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0],
              std::string(MessageKindName(c.kind)) + " PERMISSÃO DE USUÁRIO: Deseja continuar?");
  }
}

// The headless presenter closes the password prompt with its default answer, which counts as a
// refusal, so no user or permission needs looking up.
TEST(PermissionPromptTest, TheUnattendedServiceRefusesWithoutReadingTheDatabase) {
  test::TempDir dir;
  const EventLog log(dir.Folder());
  std::vector<std::string> lines;
  HeadlessMessagePresenter presenter([&](const std::string& line) { lines.push_back(line); });
  MessageService service(presenter, log);
  MessageServiceDialogs mensagens(service);
  db::Connection nowhere;  // any read would fail and show the error dialog
  // The context gets the service twice: as plain dialogs for errors and as the password question.
  // Both write to the same lines, so an unexpected error dialog would raise the count checked
  // below.
  ContextoPermissao contexto{nowhere, nowhere.DefaultTransaction(), mensagens,
                             PerguntaSenhaDoServico(service)};
  contexto.usuarioLogado = 4;
  Liberacao liberacao;
  EXPECT_FALSE(SolicitaPermissaoEspecial(contexto, liberacao, 112, "Sem permissão",
                                         "Deseja continuar?", false));
  ASSERT_EQ(lines.size(), 1u);  // the prompt with its default answer, no error dialog
  EXPECT_NE(lines[0].find("Deseja continuar?"), std::string::npos);
  // Refusing must not open the connection either.
  EXPECT_FALSE(nowhere.Connected());
}

}  // namespace
}  // namespace orv
