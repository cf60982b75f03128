/*
 * Shows a TfrmMensagem as a dialog and offers that dialog to callers as a MessagePresenter.
 * MessageWindow holds widgets but no decisions: a click copies the fields into the form, runs its
 * handler, and then either closes or redraws from the form's state. QtMessagePresenter runs modal
 * messages in a nested event loop and leaves waiting ones open until CloseAll, with the keyboard
 * and pointer grabbed if asked. Calls to show a message from other threads go to a headless
 * fallback, because widgets belong to the GUI thread.
 */
#include "shell/gui/message_window.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "shell/gui/message_pictures.h"
#include "shell/gui/screen.h"

namespace orv {
namespace {

constexpr int kWidth = 556;
constexpr int kMinWidth = 550;
constexpr int kMinHeight = 300;
constexpr int kStripHeight = 27;
constexpr int kBodyHeight = 150;
constexpr int kButtonsHeight = 61;
constexpr int kDetailsHeight = 120;
constexpr int kPictureSide = 150;
// Inside the white body: the message beside the picture, the input fields over it.
constexpr QRect kMessageBox(160, 10, 380, 130);
constexpr QRect kUserRow(160, 46, 380, 40);
// Starts at the same point as kDateRow, so a look that shows both the edit and the date needs
// editAtUserRow to keep them apart. The user row ends at y 86, 8 above this one.
constexpr QRect kEditRow(160, 94, 380, 40);
constexpr QRect kDateRow(160, 94, 170, 40);

// Takes UTF-8 and passes the length, as the view need not end in a zero.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), text.size());
}
std::string S(const QString& text) {
  return text.toStdString();
}

// Gives the form style sheets expect: 0x2060A0 becomes "#2060a0". The top byte is ignored.
QString RgbName(std::uint32_t rgb) {
  return QColor::fromRgb(rgb).name();
}

QLineEdit* InputField(QWidget* parent, const char* name, QRect geometry) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setGeometry(geometry);
  QFont font = field->font();
  font.setPixelSize(22);
  field->setFont(font);
  // Hidden from the start; the constructor then shows the fields the look asks for.
  field->hide();
  return field;
}

QPushButton* Button(QWidget* parent, const char* name, const ButtonLook& look) {
  auto* button = new QPushButton(Q(look.caption), parent);
  button->setObjectName(name);
  button->setFixedSize(look.width, 51);
  // Otherwise a dialog makes whichever button has the focus its default; this way the default
  // stays where the look put it.
  button->setAutoDefault(false);
  button->setDefault(look.isDefault);
  // A size of 0 keeps the inherited font.
  if (look.pointSize > 0) {
    QFont font = button->font();
    font.setPointSize(look.pointSize);
    button->setFont(font);
  }
  button->setVisible(look.visible);
  return button;
}

}  // namespace

// The form is kept by pointer and read again at each click and redraw, so it must outlive the
// window.
MessageWindow::MessageWindow(TfrmMensagem& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      form_(&form) {
  const MessageKindLook& look = form.Look();
  setObjectName("frmMensagem");
  setWindowTitle(Q(form.Caption()));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("QDialog#frmMensagem { background: white; border: 1px solid #808080; }");
  setMinimumSize(kMinWidth, kMinHeight);

  auto* strip = new QLabel(Q(look.strip), this);
  strip->setObjectName("pnTiraAlerta2");
  strip->setFixedHeight(kStripHeight);
  strip->setAlignment(Qt::AlignCenter);
  strip->setStyleSheet(QString("QLabel { background: %1; color: white; font-weight: bold; }")
                           .arg(RgbName(look.stripColour)));

  auto* body = new QWidget(this);
  body->setObjectName("pnFundo");
  body->setMinimumHeight(kBodyHeight);
  body->setStyleSheet("QWidget#pnFundo { background: white; }");
  body->setAttribute(Qt::WA_StyledBackground);
  auto* picture = new QLabel(body);
  picture->setObjectName("imMsgStatus");
  picture->setGeometry(0, 0, kPictureSide, kPictureSide);
  picture->setPixmap(MessagePicturePixmap(look.picture, kPictureSide));
  lbMsg_ = new QLabel(body);
  lbMsg_->setObjectName("lbMsg");
  lbMsg_->setGeometry(kMessageBox);
  lbMsg_->setWordWrap(true);
  lbMsg_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Without this a message holding something like markup would be shown as rich text; here "<" and
  // "&" appear as written.
  lbMsg_->setTextFormat(Qt::PlainText);
  QFont messageFont = lbMsg_->font();
  messageFont.setPixelSize(13);
  lbMsg_->setFont(messageFont);

  edUsuario_ = InputField(body, "edUsuario", kUserRow);
  edUsuario_->setPlaceholderText("Usuário");
  edUsuario_->setVisible(look.user);
  edEdit_ = InputField(body, "edEdit", look.editAtUserRow ? kUserRow : kEditRow);
  edEdit_->setVisible(look.edit != EditMode::Hidden);
  edEdit_->setEchoMode(look.edit == EditMode::Password ? QLineEdit::Password : QLineEdit::Normal);
  edEdit_->setText(Q(form.InitialEdit()));
  edData_ = InputField(body, "edData", kDateRow);
  // Day and month digits optional, year digits required, "_" for the blanks (Qt's mask: "0" an
  // optional digit, "9" a required one).
  edData_->setInputMask("00/00/9999;_");
  // The mask has exactly ten places: two digits, a slash, two digits, a slash and four digits.
  edData_->setMaxLength(10);
  edData_->setVisible(look.date);

  auto* buttons = new QWidget(this);
  buttons->setObjectName("Panel1");
  buttons->setFixedHeight(kButtonsHeight);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(8, 5, 8, 5);
  btDetalhes_ = new QToolButton(buttons);
  btDetalhes_->setObjectName("btDetalhes");
  btDetalhes_->setAutoRaise(true);
  lbDetalhes_ = new QPushButton(buttons);
  lbDetalhes_->setObjectName("lbDetalhes");
  lbDetalhes_->setFlat(true);
  lbDetalhes_->setAutoDefault(false);
  lbDetalhes_->setStyleSheet("QPushButton { color: #0071E1; text-align: left; border: none; }");
  btDetalhes_->setVisible(form.DetailsToggleVisible());
  lbDetalhes_->setVisible(form.DetailsToggleVisible());
  btSim_ = Button(buttons, "btSim", look.sim);
  btNao_ = Button(buttons, "btNao", look.nao);
  btOk_ = Button(buttons, "btOk", look.ok);
  if (look.waiting) {
    btOk_->setIcon(WaitGlyph());
    btOk_->setIconSize(QSize(24, 24));
  }
  buttonRow->addWidget(btDetalhes_);
  buttonRow->addWidget(lbDetalhes_);
  buttonRow->addStretch();
  buttonRow->addWidget(btSim_);
  buttonRow->addWidget(btNao_);
  buttonRow->addWidget(btOk_);

  pnMsgExtendida_ = new QWidget(this);
  pnMsgExtendida_->setObjectName("pnMsgExtendida");
  pnMsgExtendida_->setFixedHeight(kDetailsHeight);
  auto* detailsLayout = new QVBoxLayout(pnMsgExtendida_);
  detailsLayout->setContentsMargins(8, 0, 8, 8);
  auto* memo = new QPlainTextEdit(Q(form.Details()), pnMsgExtendida_);
  memo->setObjectName("mmMsgExtendida");
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  detailsLayout->addWidget(memo);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  column->addWidget(strip);
  column->addWidget(body, 1);
  column->addWidget(buttons);
  column->addWidget(pnMsgExtendida_);

  connect(btSim_, &QPushButton::clicked, this, [this] { Click(&TfrmMensagem::btSimClick); });
  connect(btNao_, &QPushButton::clicked, this, [this] { Click(&TfrmMensagem::btNaoClick); });
  connect(btOk_, &QPushButton::clicked, this, [this] { Click(&TfrmMensagem::btOkClick); });
  // The form flips its own state and the window redraws from it, so the button and the caption
  // cannot disagree.
  const auto toggle = [this] {
    form_->lbDetalhesClick();
    ShowFormState();
  };
  connect(btDetalhes_, &QToolButton::clicked, this, toggle);
  connect(lbDetalhes_, &QPushButton::clicked, this, toggle);

  telaaFrente_ = new QTimer(this);
  telaaFrente_->setObjectName("TelaaFrente");
  telaaFrente_->setInterval(1000);
  connect(telaaFrente_, &QTimer::timeout, this, [this] {
    raise();
    activateWindow();
  });
  if (look.toFront) telaaFrente_->start();

  // Runs after all the controls are made; one added later would miss the filter and with it the
  // handling of Enter.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  // Must precede the centring, which uses the size set in here.
  ShowFormState();
  CentreOnScreen();
}

MessageWindow::~MessageWindow() = default;

// Brings the window in line with the form: once when built, after the details toggle and after a
// refused click.
void MessageWindow::ShowFormState() {
  lbMsg_->setText(Q(form_->Message()));
  lbMsg_->setStyleSheet(form_->MessageInRed() ? "QLabel { color: red; }" : QString());
  pnMsgExtendida_->setVisible(form_->DetailsVisible());
  lbDetalhes_->setText(Q(form_->DetailsCaption()));
  btDetalhes_->setIcon(DetailsGlyph(form_->DetailsVisible()));
  // The position is put back after the resize, so opening the details lengthens the window
  // downwards from the same corner.
  const QPoint topLeft = pos();
  // A ClientHeight of 238 gives 300, the minimum; one of 358 is used as it is.
  resize(kWidth, std::max(kMinHeight, form_->ClientHeight()));
  move(topLeft);
}

void MessageWindow::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(0, 0), size());
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void MessageWindow::Click(bool (TfrmMensagem::*handler)()) {
  // The fields go to the form first, because the handler judges what the form holds. text() gives
  // a password's real characters, where displayText() would give the masking ones.
  form_->SetEdit(S(edEdit_->text()));
  form_->SetUsuario(S(edUsuario_->text()));
  // displayText() keeps the mask's blanks, so a day typed with one digit arrives as "5_/03/2024";
  // text() would drop the "_" and shift the places.
  form_->SetData(S(edData_->displayText()));
  if ((form_->*handler)()) {
    // Set before done(), so that a close event arising from it is not refused for a waiting
    // dialog.
    closeAllowed_ = true;
    done(QDialog::Accepted);
    return;
  }
  // The handler refused: the window stays open, shows whatever message the form now holds and
  // moves to the control the form names.
  ShowFormState();
  Focus(form_->RefusedFocus());
}

void MessageWindow::Focus(MessageControl control) {
  switch (control) {
    case MessageControl::edEdit:
      edEdit_->setFocus();
      // Moves the caret to the end without selecting, so typing adds to the text instead of
      // replacing it.
      edEdit_->end(false);
      break;
    case MessageControl::edUsuario:
      edUsuario_->setFocus();
      break;
    case MessageControl::edData:
      edData_->setFocus();
      break;
    case MessageControl::btSim:
      btSim_->setFocus();
      break;
    case MessageControl::None:
      break;
  }
}

void MessageWindow::reject() {
  // Escape arrives here in a QDialog. Sending it through Click lets the form refuse the cancel as
  // it can refuse a button.
  Click(&TfrmMensagem::CancelClick);
}

void MessageWindow::closeEvent(QCloseEvent* event) {
  // The window system's close leaves the answers as they are; a waiting dialog stays until its
  // caller closes it.
  if (form_->Look().waiting && !closeAllowed_) {
    event->ignore();
    return;
  }
  closeAllowed_ = true;
  event->accept();
  // Ends a running exec() with the rejected result; no handler of the form is called on this way
  // out.
  done(QDialog::Rejected);
}

void MessageWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Focus(form_->InitialFocus());
  // Showing a dialog focuses it as if by Tab, which selects edEdit's text: put the caret back at
  // its end.
  QTimer::singleShot(0, this, [this] { Focus(form_->InitialFocus()); });
}

bool MessageWindow::eventFilter(QObject* watched, QEvent* event) {
  // Enter moves the focus to the next control; it never presses a button.
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      // Keeps the key from the child, and so from the dialog's default button. Key_Return is the
      // main key, Key_Enter the one on the keypad.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

// Qt's connection to the X11 display; null on any other platform.
xcb_connection_t* ConexaoX11() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

// Grabs the window's keyboard and pointer for as long as it lives, and on X11 a thread of its own
// ends the grab once the limit passes: the X11 connection takes calls from any thread, so the
// desktop is given back also while the GUI thread is stuck.
class CapturaDeEntrada {
 public:
  // The window must be visible, as a hidden widget cannot take a grab; ShowWaiting shows it first.
  // Without an X11 connection no thread is started and the grab lasts as long as this object.
  CapturaDeEntrada(QWidget& window, std::chrono::milliseconds limite) : window_(window) {
    window_.grabKeyboard();
    window_.grabMouse();
    xcb_connection_t* conexao = ConexaoX11();
    if (conexao == nullptr) return;
    vigia_ = std::jthread([this, conexao, limite](const std::stop_token& fim) {
      std::unique_lock lock(mutex_);
      // True means the destructor asked for a stop in time and will release the grab itself. False
      // means the limit passed, and the thread goes on to release it. Waiting with the stop token
      // lets a stop request wake it at once.
      if (fim_.wait_for(lock, fim, limite, [&fim] { return fim.stop_requested(); })) return;
      // Plain X11 requests, since Qt's release functions belong to the GUI thread. They wait in a
      // buffer until the flush sends them.
      xcb_ungrab_keyboard(conexao, XCB_CURRENT_TIME);
      xcb_ungrab_pointer(conexao, XCB_CURRENT_TIME);
      xcb_flush(conexao);
      // Qt's own record of the grab, once the GUI thread runs again.
      QMetaObject::invokeMethod(
          &window_,
          [w = &window_] {
            // The closure holds the window, not this object, which may be gone by then. Should the
            // window die first, Qt discards the call.
            w->releaseKeyboard();
            w->releaseMouse();
          },
          Qt::QueuedConnection);
    });
  }
  ~CapturaDeEntrada() {
    // Assigning an empty thread requests a stop and joins the old one, so the thread no longer
    // touches the members when they are destroyed.
    vigia_ = {};
    window_.releaseKeyboard();
    window_.releaseMouse();
  }
  CapturaDeEntrada(const CapturaDeEntrada&) = delete;
  CapturaDeEntrada& operator=(const CapturaDeEntrada&) = delete;

 private:
  QWidget& window_;
  std::mutex mutex_;
  std::condition_variable_any fim_;
  // Declared last, so the mutex and the condition exist before the thread starts and are destroyed
  // after it.
  std::jthread vigia_;
};

QtMessagePresenter::QtMessagePresenter(HeadlessMessagePresenter::LineSink offThreadSink,
                                       bool grabInput, std::chrono::milliseconds limiteDaCaptura)
    : fallback_(std::move(offThreadSink)),
      grabInput_(grabInput),
      limiteDaCaptura_(limiteDaCaptura) {}

QtMessagePresenter::~QtMessagePresenter() {
  CloseAll();
}

bool QtMessagePresenter::OnGuiThread() {
  return QCoreApplication::instance() != nullptr &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

void QtMessagePresenter::ShowModal(TfrmMensagem& form) {
  if (!OnGuiThread()) return fallback_.ShowModal(form);
  MessageWindow window(form);
  window.setWindowModality(Qt::ApplicationModal);
  // Listed before exec(), so that a CloseAll made from within the nested event loop can find the
  // window and end it.
  modal_.emplace_back(&window);
  window.exec();
  std::erase_if(modal_, [&](const QPointer<MessageWindow>& w) { return w == &window; });
  // Lets the windows beneath repaint before the caller goes on with work that may hold the thread.
  QCoreApplication::processEvents();
}

void QtMessagePresenter::ShowWaiting(TfrmMensagem& form) {
  if (!OnGuiThread()) return fallback_.ShowWaiting(form);
  Espera espera{std::make_unique<MessageWindow>(form), nullptr};
  espera.window->setWindowModality(Qt::ApplicationModal);
  // Shown without exec(), so the caller carries on at once. The events processed at the end give
  // the dialog a chance to be painted before the caller keeps the thread busy.
  espera.window->show();
  if (grabInput_)
    espera.captura = std::make_unique<CapturaDeEntrada>(*espera.window, limiteDaCaptura_);
  waiting_.push_back(std::move(espera));
  QCoreApplication::processEvents();
}

void QtMessagePresenter::CloseAll() {
  // From another thread nothing is closed, as neither the windows nor these lists may be touched
  // there.
  if (!OnGuiThread()) return;
  for (Espera& espera : waiting_) {
    // Permission to close comes first, since a waiting dialog otherwise ignores close events. The
    // grab is then released while its window still exists; clearing the list destroys the windows.
    espera.window->AllowClose();
    espera.captura.reset();
  }
  waiting_.clear();
  for (const QPointer<MessageWindow>& window : modal_) {
    if (!window) continue;
    window->AllowClose();
    // Only ends the exec() in ShowModal. The window lives on that method's stack, and ShowModal
    // removes the entry afterwards, so the list does not change during this loop.
    window->done(QDialog::Rejected);
  }
}

std::unique_ptr<MessagePresenter> MakeMessagePresenter(HeadlessMessagePresenter::LineSink sink) {
  // Widgets need a QApplication, not just a core or GUI application object; with none, or on a
  // platform without a screen, messages go to the sink.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr || PlataformaSemTela())
    return std::make_unique<HeadlessMessagePresenter>(std::move(sink));
  return std::make_unique<QtMessagePresenter>(std::move(sink));
}

}  // namespace orv
