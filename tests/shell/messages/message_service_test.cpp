/*
 * Follows a message from the service call to the stored answer, with presenters standing in for
 * the screen. ExibeMensagem normalises the texts, logs them, has the presenter close what is open
 * and then shows a form built over the service's own results. Modal forms are answered before the
 * call returns, so it gives back null, while a waiting form stays held by the service until the
 * next message or FechaMensagens. The results live on between messages, which lets an earlier
 * answer remain in fields that a later dialog does not write.
 */
#include "shell/messages/message_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/routines/event_log.h"
#include "dfe/time/date_time.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// Records what the service asks for and answers modal dialogs with a scripted action.
class ScriptedPresenter final : public MessagePresenter {
 public:
  std::function<void(TfrmMensagem&)> answer;  // none: closed by the window system
  // Runs before answer, so a test can inspect the form and the service while the dialog is up and
  // still unanswered.
  std::function<void(const TfrmMensagem&)> onShow;
  std::vector<std::string> calls;

  void ShowModal(TfrmMensagem& form) override {
    calls.push_back("modal " + std::string(MessageKindName(form.Kind())));
    if (onShow) onShow(form);
    if (answer) answer(form);
  }
  // Waiting dialogs never reach answer: nothing is pressed and the call returns at once.
  void ShowWaiting(TfrmMensagem& form) override {
    calls.push_back("waiting " + std::string(MessageKindName(form.Kind())));
    if (onShow) onShow(form);
  }
  void CloseAll() override { calls.push_back("close"); }
};

class MessageServiceTest : public ::testing::Test {
 protected:
  // Reads the file for the fixed clock's day. With nothing logged the text is empty, which the
  // unknown-kind test relies on.
  std::string LogText() const { return test::ReadFile(log.FileName(clock.Now())); }

  // Declaration order matters here: log is built from dir and clock, and service from presenter
  // and log. Members are destroyed in reverse, so the service goes before the objects it was built
  // from.
  test::TempDir dir;
  FixedClock clock{EncodeDateTime(2026, 3, 15, 9, 5, 7)};
  EventLog log{dir.Folder(), clock};
  ScriptedPresenter presenter;
  MessageService service{presenter, log};
};

// Title, message and details are all normalised, and the form and the log show the same cleaned
// texts. The title becomes the log's tipo field.
TEST_F(MessageServiceTest, NormalisedTextsAreLoggedBeforeTheDialogShows) {
  std::string logWhenShown;
  presenter.onShow = [&](const TfrmMensagem& form) {
    // Copies the log while the dialog is still up, which proves that the record is written before
    // the user can answer.
    logWhenShown = LogText();
    EXPECT_EQ(form.Message(), "Falha ao gravar");
    EXPECT_EQ(form.Caption(), "Erro de gravação");
    EXPECT_EQ(form.Details(), "Two words");
    EXPECT_TRUE(form.DetailsVisible());
    EXPECT_TRUE(form.DetailsToggleVisible());
  };
  presenter.answer = [](TfrmMensagem& form) { EXPECT_TRUE(form.btOkClick()); };
  EXPECT_EQ(service.ExibeMensagem(eMSG::MSG_ERR, "  falha  ao gravar ", "erro de gravação",
                                  "   two  words", "", 5, "999"),
            nullptr);
  // The log is Windows-1252 text.
  EXPECT_EQ(logWhenShown,
            "| evento: 15/03/2026 09:05:07 tipo: Erro de grava\xE7\xE3o descricao: Falha ao gravar "
            "erro: Two words |\r\n");
  // The answer adds nothing to the log: its text is the same after the dialog has closed.
  EXPECT_EQ(LogText(), logWhenShown);
  EXPECT_EQ(service.Results().MsgResultado, kMsgFechar);
  // The presenter is told to close open dialogs before the new one is shown, even when none is
  // open.
  EXPECT_EQ(presenter.calls, (std::vector<std::string>{"close", "modal MSG_ERR"}));
}

TEST_F(MessageServiceTest, EveryKindIsLoggedOnce) {
  for (int i = 0; i < kMessageKindCount; ++i)
    service.ExibeMensagem(static_cast<eMSG>(i), "m" + std::to_string(i), "", "");
  const std::string text = LogText();
  std::size_t lines = 0;
  // Counts record endings, stepping 2 characters past each match so that the same \r\n is not
  // found twice.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 23u);
  // Empty details still leave their label, hence the two blanks before the closing bar. The m of
  // "m22" was capitalised on the way.
  EXPECT_NE(text.find("descricao: M22 erro:  |"), std::string::npos);
  EXPECT_EQ(text.find("999"), std::string::npos);
}

// The returned pointer is the form the service holds, so it must not be used once another message
// is shown or FechaMensagens is called.
TEST_F(MessageServiceTest, AWaitingDialogStaysUntilTheNextMessage) {
  const TfrmMensagem* waiting = service.ExibeMensagem(eMSG::MSG_WAIT, "Sincronizando tabelas");
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting, service.OpenWaiting());
  EXPECT_EQ(waiting->Kind(), eMSG::MSG_WAIT);
  // No button was pressed, so the result keeps the value it has when a dialog opens.
  EXPECT_EQ(service.Results().MsgResultado, kMsgFechado);

  // By the time the next dialog is on screen the service has already let go of the waiting one.
  presenter.onShow = [&](const TfrmMensagem&) { EXPECT_EQ(service.OpenWaiting(), nullptr); };
  presenter.answer = [](TfrmMensagem& form) { form.btOkClick(); };
  EXPECT_EQ(service.ExibeMensagem(eMSG::MSG_ERR, "falhou"), nullptr);
  EXPECT_EQ(presenter.calls,
            (std::vector<std::string>{"close", "waiting MSG_WAIT", "close", "modal MSG_ERR"}));

  // The hook expects no waiting dialog to be open, a claim meant for the modal message only, so it
  // is removed before another waiting dialog is shown.
  presenter.onShow = nullptr;
  ASSERT_NE(service.ExibeMensagem(eMSG::WAIT_TEXT, "Download de XML"), nullptr);
  service.FechaMensagens();
  EXPECT_EQ(service.OpenWaiting(), nullptr);
  EXPECT_EQ(presenter.calls.back(), "close");
}

// Three messages share one results object. The input leaves "digitado" in MsgTexto, the question
// leaves 6 in MsgResultado2, and the last dialog, closed without a button, resets only
// MsgResultado to 2.
TEST_F(MessageServiceTest, ADialogClosedWithoutAButtonAnswersTwoAndKeepsTheRest) {
  presenter.answer = [](TfrmMensagem& form) {
    form.SetEdit("digitado");
    form.btNaoClick();
  };
  service.ExibeMensagem(eMSG::MSG_INPUT_TEXT, "Informe");
  EXPECT_EQ(service.Results().MsgResultado, kMsgConfirmado);
  presenter.answer = [](TfrmMensagem& form) { form.btSimClick(); };
  service.ExibeMensagem(eMSG::MSG_CONF, "Confirma?", "", "", "", 0, "999", true);
  EXPECT_EQ(service.Results().MsgResultado, kMsgSim);
  // The call asked for focus on Sim with its last argument, and pressing Sim cleared the flag
  // again.
  EXPECT_FALSE(service.Results().MsgFocoSim);

  presenter.answer = nullptr;
  service.ExibeMensagem(eMSG::MSG_CLICKYES, "Clique em Sim", "", "", "", 0, "999", true);
  EXPECT_EQ(service.Results().MsgResultado, kMsgFechado);
  EXPECT_EQ(service.Results().MsgResultado2, kMsgSim);
  EXPECT_EQ(service.Results().MsgTexto, "digitado");
  EXPECT_TRUE(service.Results().MsgFocoSim);
}

// The kind is checked before the log or the presenter is touched, so the exception leaves no
// record and closes no dialog.
TEST_F(MessageServiceTest, AnUnknownKindIsRefusedBeforeAnythingHappens) {
  EXPECT_THROW(service.ExibeMensagem(static_cast<eMSG>(23), "x"), std::out_of_range);
  EXPECT_TRUE(presenter.calls.empty());
  EXPECT_EQ(LogText(), "");
}

// Without a display every question gets its cancel button's answer.
TEST(HeadlessMessagePresenterTest, DefaultAnswersByKind) {
  std::vector<std::string> lines;
  HeadlessMessagePresenter presenter([&](const std::string& line) { lines.push_back(line); });
  const struct {
    eMSG kind;
    int resultado, resultado2;
    bool cleared;  // MsgTexto and MsgUsuario emptied, MsgInteiro -1
  } cases[] = {
      {eMSG::MSG_ERR, 3, 55, true},
      {eMSG::ERR_OTHER, 3, 55, true},
      {eMSG::MSG_WAR, 3, 55, true},
      {eMSG::MSG_INF, 3, 55, true},
      {eMSG::INF_OTHER, 3, 55, true},
      {eMSG::MSG_WAIT, 2, 55, false},
      {eMSG::MSG_WAIT_WAR, 2, 55, false},
      {eMSG::WAIT_TEXT, 2, 55, false},
      {eMSG::MSG_CONF, 7, 7, false},
      {eMSG::CONF_OTHER, 7, 9999, false},
      {eMSG::MSG_OK, 3, 55, true},
      {eMSG::INF_OK, 3, 55, true},
      {eMSG::MSG_PASSWORD, 3, 55, true},
      {eMSG::MSG_INPUT_TEXT, 3, 55, true},
      {eMSG::MSG_INPUT_DATE, 3, 55, true},
      {eMSG::MSG_INPUT_INT, 3, 55, true},
      {eMSG::MSG_INPUT_CURR, 3, 55, true},
      {eMSG::MSG_INPUT_PASSWORD, 3, 55, true},
      {eMSG::MSG_NOTACUPOM, 7, 7, false},
      {eMSG::MSG_CLICKYES, 2, 55, false},
      {eMSG::MSG_SECURITY, 3, 55, true},
      {eMSG::MSG_IMPRESSAO_CUPOM, 7, 7, false},
      {eMSG::CONF_IMPRESSAO_CUPOM, 7, 7, false},
  };
  // Ties the table's length to the number of kinds, so adding a kind without a row here fails the
  // test.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(kMessageKindCount));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(MessageKindName(c.kind)));
    // As a dialog finds them: MsgResultado 2, the rest left by earlier dialogs.
    MessageResults r;
    r.MsgResultado = kMsgFechado;
    r.MsgResultado2 = 55;
    r.MsgTexto = r.MsgUsuario = "antes";
    r.MsgInteiro = 55;
    TfrmMensagem form(c.kind, "Pergunta", "", "", "padrão", r);
    // Typed text that the default answer must discard: no row expects "digitado" in MsgTexto.
    form.SetEdit("digitado");
    lines.clear();
    if (form.Look().waiting)
      presenter.ShowWaiting(form);
    else
      presenter.ShowModal(form);
    EXPECT_EQ(r.MsgResultado, c.resultado);
    EXPECT_EQ(r.MsgResultado2, c.resultado2);
    EXPECT_EQ(r.MsgTexto, c.cleared ? "" : "antes");
    EXPECT_EQ(r.MsgUsuario, c.cleared ? "" : "antes");
    EXPECT_EQ(r.MsgInteiro, c.cleared ? -1 : 55);
    // Exactly one line per dialog, waiting ones included. The form has no title, so the line
    // starts with the kind's default caption.
    EXPECT_EQ(lines,
              (std::vector<std::string>{std::string(LookOf(c.kind).caption) + ": Pergunta"}));
  }
}

// The unattended loop's service: questions return at once with their default.
TEST(HeadlessMessagePresenterTest, ThroughTheService) {
  test::TempDir dir;
  FixedClock clock(EncodeDateTime(2026, 3, 15, 9, 5, 7));
  const EventLog log(dir.Folder(), clock);
  HeadlessMessagePresenter presenter;
  MessageService service(presenter, log);
  service.ExibeMensagem(eMSG::MSG_CONF,
                        "Existe(m) Duplicata(s) deste Documento, Deseja excluí-la(s) agora?");
  EXPECT_EQ(service.Results().MsgResultado, kMsgNao);
  service.ExibeMensagem(eMSG::MSG_INPUT_TEXT, "Para informar mais de um E-mail, separe com ponto",
                        "Informe o(s) E-mail(s)");
  EXPECT_EQ(service.Results().MsgResultado, kMsgFechar);
  EXPECT_EQ(service.Results().MsgTexto, "");
  EXPECT_NE(service.ExibeMensagem(eMSG::WAIT_TEXT, "Download de XML"), nullptr);
  EXPECT_NE(service.OpenWaiting(), nullptr);
  service.FechaMensagens();
  EXPECT_EQ(service.OpenWaiting(), nullptr);
  EXPECT_NE(test::ReadFile(log.FileName(clock.Now())).find("tipo: Informe o(s) E-mail(s)"),
            std::string::npos);
}

// The memo line carries the failure's cause: the event log may be lost (a read-only folder).
TEST(HeadlessMessagePresenterTest, TheLineCarriesTheDetails) {
  test::TempDir dir;
  const EventLog log(dir.Folder());
  std::vector<std::string> lines;
  HeadlessMessagePresenter presenter([&](const std::string& line) { lines.push_back(line); });
  MessageService service(presenter, log);
  service.ExibeMensagem(eMSG::ERR_OTHER, "Não foi possível enviar a XML",
                        "DOCUMENTOS ELETRÔNICOS - NFE/NFCE", "Certificado vencido");
  service.ExibeMensagem(eMSG::MSG_INF, "Sem detalhes");
  // Stops here on a wrong count, because the checks below index both lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "DOCUMENTOS ELETRÔNICOS - NFE/NFCE: Não foi possível enviar a XML - Certificado vencido");
  EXPECT_EQ(lines[1], std::string(LookOf(eMSG::MSG_INF).caption) + ": Sem detalhes");
}

// Exibe passes its texts on to the service and returns MsgResultado, so a caller needs no access
// to the results object. The fourth argument is the details text and ends up in the log's erro
// field.
TEST_F(MessageServiceTest, DataModulesReachTheServiceAndReadItsAnswer) {
  MessageServiceDialogs dialogs(service);
  presenter.answer = [](TfrmMensagem& form) { EXPECT_TRUE(form.btSimClick()); };
  EXPECT_EQ(dialogs.Exibe(eMSG::MSG_CONF, "Remover o fator?", "", "Produto : 5"), kMsgSim);
  presenter.answer = [](TfrmMensagem& form) { EXPECT_TRUE(form.btNaoClick()); };
  EXPECT_EQ(dialogs.Exibe(eMSG::MSG_CONF, "Remover o fator?"), kMsgNao);
  presenter.answer = nullptr;  // closed by the window system
  // 2 means closed without a button; pressing Ok on a warning would have given 3.
  EXPECT_EQ(dialogs.Exibe(eMSG::MSG_WAR, "Cuidado"), kMsgFechado);
  dialogs.FechaMensagens();
  EXPECT_EQ(presenter.calls.back(), "close");
  EXPECT_NE(LogText().find("descricao: Remover o fator? erro: Produto : 5"), std::string::npos);
}

}  // namespace
}  // namespace orv
