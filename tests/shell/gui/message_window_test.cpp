/*
 * Checks the message dialogs as real widgets on Qt's offscreen platform, from the call that asks a
 * question to the answer stored in the results. A blocking message runs its own event loop, so
 * each test queues what the user would do first, then calls the service, and reads the results
 * once that call has returned. Waiting messages return at once and are examined directly. The
 * later tests cover which presenter takes a message: the window, the line sink inside the request
 * loop, or the default answer off the GUI thread.
 */
#include "shell/gui/message_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/modules/connection_module.h"
#include "data/routines/event_log.h"
#include "dfe/time/date_time.h"
#include "tests/shell/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using test::Child;
using test::Text;

// Joins a Qt presenter and a message service over a log in a temporary folder. Tests call
// WhenShown before ExibeMensagem: the modal call blocks, so an action queued after it would come
// too late to answer the dialog.
class MessageWindowTest : public ::testing::Test {
 protected:
  // Runs the action on the modal dialog once it shows. A dialog the action leaves open is closed
  // as the window system would, and noted.
  void WhenShown(std::function<void(MessageWindow&)> action) {
    // Queued twice: after the calls the window queues when it shows.
    QTimer::singleShot(0,
                       [this, action] { QTimer::singleShot(0, [this, action] { Act(action); }); });
  }

  // Runs inside the dialog's own event loop, while ExibeMensagem is still on the stack. The active
  // modal widget is therefore the dialog under test, and the action can reach its fields by object
  // name.
  void Act(const std::function<void(MessageWindow&)>& action) {
    auto* window = dynamic_cast<MessageWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    action(*window);
    // Closing a dialog the action left open lets the blocked ExibeMensagem return, so a wrong
    // expectation ends as a failure and not as a hang. The flag keeps the difference visible to
    // the test.
    if (window->isVisible()) {
      leftOpen = true;
      window->close();
    }
  }

  // Replaces the whole content in one step, without key events, so key handling is not exercised
  // here. A field's input mask still applies to the text.
  static void Type(MessageWindow& window, const char* field, const char* text) {
    Child<QLineEdit>(window, field)->setText(QString::fromUtf8(text));
  }
  static void Press(MessageWindow& window, const char* button) {
    Child<QPushButton>(window, button)->click();
  }

  // Declaration order matters from here to the service: the log is built on the folder and the
  // clock, the service on the presenter and the log. Members are destroyed in reverse, so nothing
  // outlives what it was built on.
  test::TempDir dir;
  FixedClock clock{EncodeDateTime(2026, 3, 15, 9, 5, 7)};
  EventLog log{dir.Folder(), clock};
  QtMessagePresenter presenter;
  MessageService service{presenter, log};
  // Goes from false to true in Act and is not reset within a test; a test with several dialogs
  // must expect false before the one it means to leave open.
  bool leftOpen = false;
};

TEST_F(MessageWindowTest, TheWindowShowsTheKindsLook) {
  // One row per kind. A null caption means the button must be hidden, and the height follows the
  // details panel: 360 with it open, 300 without. MSG_WAR has the toggle but starts closed, while
  // MSG_OK shows the panel with no toggle to hide it.
  const struct {
    eMSG kind;
    const char* details;
    const char* strip;
    const char* colour;
    const char* sim;  // nullptr: hidden
    const char* nao;
    const char* ok;
    bool edit, password, date, user, detailsPanel, toggle;
    int height;
  } cases[] = {
      {eMSG::MSG_ERR, "Pilha", "OCORREU UM ERRO", "#ff0000", nullptr, nullptr, "&Fechar", false,
       false, false, false, true, true, 360},
      {eMSG::MSG_WAR, "Pilha", "CUIDADO", "#ea7500", nullptr, nullptr, "&Fechar", false, false,
       false, false, false, true, 300},
      {eMSG::MSG_OK, "Feito", "PROCEDIMENTO CONCLUÍDO", "#008000", nullptr, nullptr, "&OK", false,
       false, false, false, true, false, 360},
      {eMSG::MSG_CONF, "", "ISTO REQUER SUA ATENÇÃO", "#ea7500", "&Sim", "&Não", nullptr, false,
       false, false, false, false, false, 300},
      {eMSG::MSG_PASSWORD, "", "SENHA DE LIBERAÇÃO", "#808080", nullptr, "&OK", "&Fechar", true,
       true, false, true, false, false, 300},
      {eMSG::MSG_INPUT_TEXT, "", "INSIRA UM VALOR", "#259df5", nullptr, "&OK", "&Fechar", true,
       false, false, false, false, false, 300},
      {eMSG::MSG_INPUT_DATE, "", "INSIRA UM VALOR", "#259df5", nullptr, "&OK", "&Fechar", false,
       false, true, false, false, false, 300},
      {eMSG::MSG_NOTACUPOM, "", "MENSAGEM", "#808080", "&Nota", "&Cupom", nullptr, false, false,
       false, false, false, false, 300},
      {eMSG::MSG_IMPRESSAO_CUPOM, "", "ISTO REQUER SUA ATENÇÃO", "#ea7500", "Principal",
       "Secundário", nullptr, false, false, false, false, false, false, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(MessageKindName(c.kind)));
    // Capturing the row by reference holds because ExibeMensagem returns only after the dialog has
    // closed, within the same turn of the loop.
    WhenShown([&](MessageWindow& w) {
      EXPECT_TRUE(w.isModal());
      EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
      EXPECT_EQ(w.width(), 556);
      EXPECT_EQ(w.height(), c.height);
      const QLabel* strip = Child<QLabel>(w, "pnTiraAlerta2");
      EXPECT_EQ(Text(strip->text()), c.strip);
      EXPECT_NE(Text(strip->styleSheet()).find(c.colour), std::string::npos);
      // The message is passed as "mensagem de teste"; the label must show it with its first letter
      // in upper case.
      EXPECT_EQ(Text(Child<QLabel>(w, "lbMsg")->text()), "Mensagem de teste");
      const std::pair<const char*, const char*> buttons[] = {
          {"btSim", c.sim}, {"btNao", c.nao}, {"btOk", c.ok}};
      for (const auto& [name, caption] : buttons) {
        const QPushButton* button = Child<QPushButton>(w, name);
        EXPECT_EQ(button->isVisible(), caption != nullptr) << name;
        if (caption) {
          EXPECT_EQ(Text(button->text()), caption) << name;
        }
      }
      const QLineEdit* edit = Child<QLineEdit>(w, "edEdit");
      EXPECT_EQ(edit->isVisible(), c.edit);
      EXPECT_EQ(edit->echoMode() == QLineEdit::Password, c.password);
      EXPECT_EQ(Child<QLineEdit>(w, "edData")->isVisible(), c.date);
      EXPECT_EQ(Child<QLineEdit>(w, "edUsuario")->isVisible(), c.user);
      EXPECT_EQ(Child<QWidget>(w, "pnMsgExtendida")->isVisible(), c.detailsPanel);
      // The details are filled in even where the panel is hidden: the MSG_WAR row expects "Pilha"
      // here with the panel closed.
      EXPECT_EQ(Text(Child<QPlainTextEdit>(w, "mmMsgExtendida")->toPlainText()), c.details);
      EXPECT_EQ(Child<QToolButton>(w, "btDetalhes")->isVisible(), c.toggle);
      EXPECT_EQ(Child<QPushButton>(w, "lbDetalhes")->isVisible(), c.toggle);
      w.close();
    });
    service.ExibeMensagem(c.kind, "mensagem de teste", "", c.details);
    EXPECT_FALSE(leftOpen);
    // Closing the window itself gives kMsgFechado, which is distinct from the kMsgFechar that the
    // "Fechar" button gives.
    EXPECT_EQ(service.Results().MsgResultado, kMsgFechado);
  }
}

TEST_F(MessageWindowTest, TypedAnswersReachTheResults) {
  WhenShown([](MessageWindow& w) {
    EXPECT_EQ(Text(Child<QLineEdit>(w, "edEdit")->text()), "");  // a password is never preset
    EXPECT_EQ(w.focusWidget(), Child<QLineEdit>(w, "edUsuario"));
    Type(w, "edUsuario", "ana");
    Type(w, "edEdit", "s3nha");
    Press(w, "btNao");
  });
  // The last argument is the preset text. "padrão" is passed on purpose, to show that a password
  // dialog ignores it and opens with an empty field.
  service.ExibeMensagem(eMSG::MSG_PASSWORD, "Digite a senha com permissão:", "", "", "padrão");
  EXPECT_EQ(service.Results().MsgResultado, kMsgConfirmado);
  EXPECT_EQ(service.Results().MsgResultado2, 2);
  EXPECT_EQ(service.Results().MsgUsuario, "ana");
  EXPECT_EQ(service.Results().MsgTexto, "s3nha");

  WhenShown([](MessageWindow& w) {
    const QLineEdit* edit = Child<QLineEdit>(w, "edEdit");
    EXPECT_EQ(Text(edit->text()), "50");
    // The preset stays unselected with the cursor after its two characters, so typing adds to "50"
    // and does not replace it.
    EXPECT_FALSE(edit->hasSelectedText());
    EXPECT_EQ(edit->cursorPosition(), 2);
    Type(w, "edEdit", "12a");
    Press(w, "btNao");
  });
  service.ExibeMensagem(eMSG::MSG_INPUT_INT, "Quantidade", "", "", "50");
  EXPECT_EQ(service.Results().MsgResultado, kMsgConfirmado);
  // "12a" is no whole number, so the integer result is -1 although the dialog still counts as
  // confirmed. MsgResultado alone does not tell a caller that the number was valid.
  EXPECT_EQ(service.Results().MsgInteiro, -1);
  EXPECT_FALSE(leftOpen);
}

TEST_F(MessageWindowTest, AnImpossibleDateKeepsTheDialogOpenWithTheRedHint) {
  WhenShown([](MessageWindow& w) {
    QLineEdit* date = Child<QLineEdit>(w, "edData");
    EXPECT_EQ(Text(date->displayText()), "__/__/____");
    // Focus is moved to the button first; otherwise the later check that the refusal puts it back
    // on the date field could pass without any move.
    Child<QPushButton>(w, "btNao")->setFocus();
    Type(w, "edData", "31/02/2024");
    Press(w, "btNao");
    EXPECT_TRUE(w.isVisible());
    const QLabel* message = Child<QLabel>(w, "lbMsg");
    EXPECT_EQ(Text(message->text()), kHintInvalidDate);
    EXPECT_NE(Text(message->styleSheet()).find("red"), std::string::npos);
    EXPECT_EQ(w.focusWidget(), date);
    // 2024 is a leap year, so 29 February is accepted by the same button that refused 31 February,
    // and the dialog closes.
    Type(w, "edData", "29/02/2024");
    Press(w, "btNao");
  });
  service.ExibeMensagem(eMSG::MSG_INPUT_DATE, "Vencimento");
  EXPECT_FALSE(leftOpen);
  EXPECT_EQ(service.Results().MsgResultado, kMsgConfirmado);
  EXPECT_EQ(service.Results().MsgData, EncodeDate(2024, 2, 29));
}

TEST_F(MessageWindowTest, KeysEscapeAndTheWindowSystem) {
  // Sends the key straight to the given widget and returns once it is handled, so the effect can
  // be checked on the next line without running the event loop.
  const auto key = [](QWidget* target, int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
  };
  // Enter moves the focus on and never presses the default "OK"; Escape presses "Fechar".
  WhenShown([&](MessageWindow& w) {
    QLineEdit* edit = Child<QLineEdit>(w, "edEdit");
    edit->setFocus();
    key(edit, Qt::Key_Return);
    EXPECT_TRUE(w.isVisible());
    EXPECT_NE(w.focusWidget(), edit);
    // Goes to whichever widget received the focus from Enter, as a real key press would.
    key(w.focusWidget(), Qt::Key_Escape);
  });
  service.ExibeMensagem(eMSG::MSG_INPUT_TEXT, "Informe", "", "", "texto");
  EXPECT_FALSE(leftOpen);
  EXPECT_EQ(service.Results().MsgResultado, kMsgFechar);

  // Only "Sim" closes MSG_CLICKYES, apart from the window system.
  WhenShown([&](MessageWindow& w) {
    // Neither the button nor Escape may close this kind. The action then ends with the dialog
    // open, so Act closes it, which is why leftOpen is expected true below.
    Press(w, "btNao");
    key(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
  });
  service.ExibeMensagem(eMSG::MSG_CLICKYES, "Clique em Sim");
  EXPECT_TRUE(leftOpen);
  EXPECT_EQ(service.Results().MsgResultado, kMsgFechado);
}

TEST_F(MessageWindowTest, DetailsToggle) {
  WhenShown([](MessageWindow& w) {
    // The text button and the arrow button drive the same panel: the first click opens it and
    // grows the window from 300 to 360, the second, on the other button, takes both back.
    QPushButton* toggle = Child<QPushButton>(w, "lbDetalhes");
    EXPECT_EQ(Text(toggle->text()), kDetailsShow);
    toggle->click();
    EXPECT_TRUE(Child<QWidget>(w, "pnMsgExtendida")->isVisible());
    EXPECT_EQ(Text(toggle->text()), kDetailsHide);
    EXPECT_EQ(w.height(), 360);
    Child<QToolButton>(w, "btDetalhes")->click();
    EXPECT_FALSE(Child<QWidget>(w, "pnMsgExtendida")->isVisible());
    EXPECT_EQ(w.height(), 300);
    Press(w, "btOk");
  });
  service.ExibeMensagem(eMSG::MSG_WAR, "Cuidado", "", "linha 1\r\nlinha 2");
  EXPECT_FALSE(leftOpen);
}

TEST_F(MessageWindowTest, AWaitingDialogIsApplicationModalAndStaysUntilClosed) {
  // A waiting message returns its form at once and does not block, so no action is queued and the
  // window is inspected straight from the test.
  ASSERT_NE(service.ExibeMensagem(eMSG::MSG_WAIT, "Sincronizando tabelas, aguarde..."), nullptr);
  auto* waiting = dynamic_cast<MessageWindow*>(QApplication::activeModalWidget());
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(waiting->windowModality(), Qt::ApplicationModal);
  QPushButton* aguarde = Child<QPushButton>(*waiting, "btOk");
  EXPECT_EQ(Text(aguarde->text()), "Aguarde...");
  EXPECT_EQ(aguarde->width(), 165);
  // Neither its button nor a close request ends the wait; only the service does, through the next
  // message or FechaMensagens.
  aguarde->click();
  waiting->close();
  EXPECT_TRUE(waiting->isVisible());

  // The next message closes it and shows modally.
  QPointer<MessageWindow> gone(waiting);
  // A QPointer becomes null when its object is destroyed, so this shows that the waiting window
  // was deleted, not just hidden, by the time the error dialog runs its action.
  WhenShown([&](MessageWindow& w) {
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(w.Form().Kind(), eMSG::MSG_ERR);
    Press(w, "btOk");
  });
  service.ExibeMensagem(eMSG::MSG_ERR, "Falhou");
  EXPECT_FALSE(leftOpen);

  service.ExibeMensagem(eMSG::WAIT_TEXT, "Download de XML");
  ASSERT_NE(QApplication::activeModalWidget(), nullptr);
  service.FechaMensagens();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(service.OpenWaiting(), nullptr);
}

// A message asked while a modal dialog is open (a timer of the main window) closes that dialog;
// the answers are the later dialog's.
TEST_F(MessageWindowTest, AMessageDuringAModalDialogReplacesIt) {
  // The first dialog's action asks the second message itself, so two modal calls are nested. The
  // inner one must return before the outer can.
  WhenShown([this](MessageWindow& first) {
    QPointer<MessageWindow> outer(&first);
    WhenShown([&](MessageWindow& second) {
      // Accepts either outcome for the replaced dialog, destroyed or merely hidden; the QPointer
      // guards the call in the first case.
      EXPECT_FALSE(outer && outer->isVisible());
      Press(second, "btSim");
    });
    service.ExibeMensagem(eMSG::MSG_CONF, "Segunda");
  });
  service.ExibeMensagem(eMSG::MSG_INF, "Primeira");
  EXPECT_FALSE(leftOpen);
  // The outer call returns last but must not overwrite the answer: "Sim" from the second dialog is
  // what remains.
  EXPECT_EQ(service.Results().MsgResultado, kMsgSim);
}

// Widgets may not be touched off the GUI thread: there the presenter answers the default.
TEST_F(MessageWindowTest, OffTheGuiThreadQuestionsGetTheirDefault) {
  // The GUI thread waits in join and runs no events meanwhile, so a presenter that handed the
  // question over to it and waited for a reply would never return. Reading the results after join
  // also avoids a race.
  std::thread worker(
      [this] { service.ExibeMensagem(eMSG::MSG_CONF, "Existe(m) Duplicata(s) deste Documento"); });
  worker.join();
  EXPECT_EQ(service.Results().MsgResultado, kMsgNao);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The data modules' messages show their dialog where a person sees the screen; inside a pass of
// the request loop they go to the line sink with the default answer and no window opens.
TEST_F(MessageWindowTest, TheClosingWarningShowsOutsideTheLoopOnly) {
  std::vector<std::string> lines;
  HeadlessMessagePresenter unattended([&lines](const std::string& line) { lines.push_back(line); });
  bool inLoop = false;
  // The predicate reads inLoop by reference, so changing the variable redirects later messages
  // through the same service without rebuilding it.
  RoutingMessagePresenter routing(presenter, unattended, [&inLoop] { return inLoop; });
  MessageService routed(routing, log);
  MessageServiceDialogs dialogs(routed);
  constexpr char kFailure[] = "Unable to complete network request to host \"servidor\"";
  constexpr char kWarning[] =
      "Para garantir a integridade dos dados, o sistema será encerrado. Por favor, execute-o "
      "novamente!";
  // Set inside the action, it proves that the dialog really opened; the expectations in there
  // would otherwise be skipped unnoticed.
  bool shown = false;
  WhenShown([&](MessageWindow& w) {
    shown = true;
    EXPECT_EQ(Text(w.windowTitle()), "OPS, ALGO DEU ERRADO!");
    EXPECT_EQ(Text(Child<QLabel>(w, "pnTiraAlerta2")->text()), "CUIDADO");
    EXPECT_EQ(Text(Child<QLabel>(w, "lbMsg")->text()), kWarning);
    EXPECT_EQ(Text(Child<QPlainTextEdit>(w, "mmMsgExtendida")->toPlainText()), kFailure);
    Press(w, "btOk");
  });
  EXPECT_TRUE(TrataFalhaBanco(kFailure, dialogs));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(leftOpen);
  EXPECT_EQ(routed.Results().MsgResultado, kMsgFechar);
  EXPECT_TRUE(lines.empty());

  // No action is queued for this second call: a dialog opened by mistake would have nobody to
  // answer it.
  inLoop = true;
  EXPECT_TRUE(TrataFalhaBanco(kFailure, dialogs));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // The headless line carries the details too.
  EXPECT_EQ(lines, std::vector<std::string>{std::string("OPS, ALGO DEU ERRADO!: ") + kWarning +
                                            " - " + kFailure});
  // The default answer equals the one "OK" gave in the window, so callers see the same result on
  // both routes.
  EXPECT_EQ(routed.Results().MsgResultado, kMsgFechar);
}

// The date field takes day and month blank and wants the year (in Qt's masks "0" is an optional
// digit and "9" a required one).
TEST_F(MessageWindowTest, TheDateFieldWantsTheYear) {
  const struct {
    const char* typed;
    bool acceptable;
  } cases[] = {{"15/03/2026", true}, {"  /  /2026", true}, {"15/03/", false}, {"15/03/26", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Starts as the opposite of the expected value, so the case fails if the action never runs.
    bool acceptable = !c.acceptable;
    WhenShown([&](MessageWindow& w) {
      auto* date = Child<QLineEdit>(w, "edData");
      date->setText(QString::fromUtf8(c.typed));
      acceptable = date->hasAcceptableInput();
      // Closed without confirming: only the field's mask is under test, not the dialog's own date
      // check.
      w.close();
    });
    service.ExibeMensagem(eMSG::MSG_INPUT_DATE, "Data de emissão");
    EXPECT_EQ(acceptable, c.acceptable);
  }
}

// A waiting dialog of a presenter that grabs input (X11) holds the keyboard and the pointer until
// it closes; one that does not grab leaves them.
TEST_F(MessageWindowTest, AWaitingDialogGrabsTheInputWhereTheDisplayAllows) {
  EXPECT_FALSE(PlataformaX11());  // offscreen here: grabbing is asked for explicitly below
  for (const bool grab : {true, false}) {
    SCOPED_TRACE(grab);
    // A presenter and service of their own for each case, since grabbing is chosen when the
    // presenter is built. The fixture's log is shared.
    QtMessagePresenter grabbing({}, grab);
    MessageService waitingService(grabbing, log);
    const TfrmMensagem* form = waitingService.ExibeMensagem(eMSG::MSG_WAIT, "Aguarde...");
    ASSERT_NE(form, nullptr);
    auto* window = dynamic_cast<MessageWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(window, nullptr);
    // Qt keeps one keyboard grabber and one mouse grabber for the whole application, so a grab
    // left behind would take input from other windows; both must be null again after the close.
    EXPECT_EQ(QWidget::keyboardGrabber(), grab ? window : nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), grab ? window : nullptr);
    waitingService.FechaMensagens();
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
  }
}

TEST_F(MessageWindowTest, NoScreenMeansTheHeadlessPresenter) {
  // The check below means something only on this platform, so the test stops here on another. The
  // fixture builds its Qt presenter directly, which is how the other tests get windows although
  // the factory would choose the headless one.
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  const auto chosen = MakeMessagePresenter({});
  EXPECT_NE(dynamic_cast<HeadlessMessagePresenter*>(chosen.get()), nullptr);
}

}  // namespace
}  // namespace orv
