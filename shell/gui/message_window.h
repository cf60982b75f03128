#pragma once

// The message dialog's window and the presenter that shows it. The window is a view of a
// TfrmMensagem: it shows the form's texts and look, passes the typed texts and the clicks to it and
// closes when the form says so.

#include <QDialog>
#include <QPointer>
#include <chrono>
#include <memory>
#include <vector>

#include "shell/gui/screen.h"
#include "shell/messages/message_service.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

namespace orv {

class MessageWindow final : public QDialog {
 public:
  // The form must outlive the window.
  explicit MessageWindow(TfrmMensagem& form, QWidget* parent = nullptr);
  ~MessageWindow() override;

  TfrmMensagem& Form() { return *form_; }
  // Lets a waiting window close (it ignores the window system otherwise).
  void AllowClose() { closeAllowed_ = true; }

 protected:
  // Escape presses the kind's cancel button.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Click(bool (TfrmMensagem::*handler)());
  void ShowFormState();
  void Focus(MessageControl control);
  void CentreOnScreen();

  TfrmMensagem* form_;
  bool closeAllowed_ = false;
  QLabel* lbMsg_ = nullptr;
  QLineEdit* edEdit_ = nullptr;
  QLineEdit* edUsuario_ = nullptr;
  QLineEdit* edData_ = nullptr;
  QPushButton* btSim_ = nullptr;
  QPushButton* btNao_ = nullptr;
  QPushButton* btOk_ = nullptr;
  QPushButton* lbDetalhes_ = nullptr;
  QToolButton* btDetalhes_ = nullptr;
  QWidget* pnMsgExtendida_ = nullptr;
  QTimer* telaaFrente_ = nullptr;
};

// How long a waiting dialog holds the desktop's keyboard and pointer at most.
inline constexpr std::chrono::milliseconds kLimiteDaCaptura = std::chrono::seconds(30);

// The keyboard and pointer grab of a waiting window (defined with the presenter).
class CapturaDeEntrada;

// Shows the dialog on the GUI thread: modal kinds application-modal until answered, waiting kinds
// application-modal without waiting; with `grabInput` (by default on X11) a waiting dialog also
// grabs the keyboard and the pointer, so the rest of the desktop takes no input until it closes,
// or for `limiteDaCaptura` at most: then the grab ends, also when the GUI thread is stuck in a
// call (a database that does not answer), and the dialog stays application-modal.
// Called from any other thread, or before a QApplication exists, it answers like the headless
// presenter.
class QtMessagePresenter final : public MessagePresenter {
 public:
  explicit QtMessagePresenter(HeadlessMessagePresenter::LineSink offThreadSink = {},
                              bool grabInput = PlataformaX11(),
                              std::chrono::milliseconds limiteDaCaptura = kLimiteDaCaptura);
  ~QtMessagePresenter() override;

  void ShowModal(TfrmMensagem& form) override;
  void ShowWaiting(TfrmMensagem& form) override;
  void CloseAll() override;

 private:
  static bool OnGuiThread();

  struct Espera {
    std::unique_ptr<MessageWindow> window;
    std::unique_ptr<CapturaDeEntrada> captura;  // released before the window goes
  };

  HeadlessMessagePresenter fallback_;
  bool grabInput_;
  std::chrono::milliseconds limiteDaCaptura_;
  std::vector<Espera> waiting_;
  std::vector<QPointer<MessageWindow>> modal_;
};

// The Qt presenter where the application has a screen; the headless one on the offscreen and
// minimal platforms (nobody could answer there) and without a QApplication.
std::unique_ptr<MessagePresenter> MakeMessagePresenter(HeadlessMessagePresenter::LineSink sink);

}  // namespace orv
