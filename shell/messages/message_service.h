#pragma once

// The program's message function: every message, question and small prompt goes through
// MessageService::ExibeMensagem, which logs it and hands it to a presenter. The Qt presenter
// shows the dialog window (shell/gui); the headless presenter shows nothing and answers every
// question with its default, for the unattended request loop and for tests.
//
// Callers hold a MessageService handed to them and read the answers from Results() after a
// modal kind returns. One service is used by one thread at a time.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/routines/message_dialogs.h"
#include "shell/messages/message_form.h"

namespace orv {

class EventLog;

class MessagePresenter {
 public:
  virtual ~MessagePresenter() = default;
  // Shows a dialog and returns once the user closed it; the form holds the answers.
  virtual void ShowModal(TfrmMensagem& form) = 0;
  // Shows a waiting dialog and returns at once. It stays open until CloseAll; the form lives
  // until then.
  virtual void ShowWaiting(TfrmMensagem& form) = 0;
  // Closes every dialog the presenter shows, a modal one included (its ShowModal then returns
  // with the answers untouched).
  virtual void CloseAll() = 0;
};

// Shows nothing. A question gets the answer of its cancel button, the one Escape presses:
//   - errors, warnings, information, "PROCEDIMENTO CONCLUÍDO" and every prompt (MSG_PASSWORD,
//     MSG_SECURITY, MSG_INPUT_*): "Fechar", MsgResultado 3, MsgTexto and MsgUsuario empty,
//     MsgInteiro -1. So a missing e-mail recipient sends nothing and a permission prompt
//     refuses.
//   - MSG_CONF, CONF_OTHER (MsgResultado2 9999), MSG_NOTACUPOM ("Cupom"), MSG_IMPRESSAO_CUPOM and
//     CONF_IMPRESSAO_CUPOM ("Secundário"): "Não", MsgResultado 7. So the question whether to
//     delete a cancelled document's card instalments keeps them, and "Deseja imprimir?" prints
//     nothing.
//   - MSG_CLICKYES, which only "Sim" closes: no answer, MsgResultado stays 2.
//   - the waiting kinds: nothing to answer; MsgResultado is 2.
// Each message and its answer also go to the optional line sink, for a console or a memo.
class HeadlessMessagePresenter final : public MessagePresenter {
 public:
  using LineSink = std::function<void(const std::string&)>;
  explicit HeadlessMessagePresenter(LineSink sink = {}) : sink_(std::move(sink)) {}

  void ShowModal(TfrmMensagem& form) override;
  void ShowWaiting(TfrmMensagem& form) override;
  void CloseAll() override {}

  // The default answer, given to a form whose window cannot show.
  static void AnswerDefault(TfrmMensagem& form);
  // "<caption>: <message>", and " - <details>" when there are details: the line the sink gets.
  static std::string Describe(const TfrmMensagem& form);

 private:
  LineSink sink_;
};

// Hands each dialog to the screen's presenter, or to the unattended one while `unattended` holds
// (a pass of the request loop: nothing may wait for a person there). Closing reaches both.
class RoutingMessagePresenter final : public MessagePresenter {
 public:
  // Both presenters must outlive this one.
  RoutingMessagePresenter(MessagePresenter& screen, MessagePresenter& unattended,
                          std::function<bool()> unattendedNow)
      : screen_(&screen), unattended_(&unattended), unattendedNow_(std::move(unattendedNow)) {}

  void ShowModal(TfrmMensagem& form) override { Chosen().ShowModal(form); }
  void ShowWaiting(TfrmMensagem& form) override { Chosen().ShowWaiting(form); }
  void CloseAll() override {
    screen_->CloseAll();
    unattended_->CloseAll();
  }

 private:
  MessagePresenter& Chosen() const {
    return unattendedNow_ && unattendedNow_() ? *unattended_ : *screen_;
  }

  MessagePresenter* screen_;
  MessagePresenter* unattended_;
  std::function<bool()> unattendedNow_;
};

class MessageService {
 public:
  // The presenter and the log must outlive the service.
  MessageService(MessagePresenter& presenter, const EventLog& log);
  ~MessageService();
  MessageService(const MessageService&) = delete;
  MessageService& operator=(const MessageService&) = delete;

  // Closes the open dialogs, normalises text, title and details (NormalizaTexto), writes them to
  // the event log (title as type, text as description, details as error) and shows the dialog.
  // Modal kinds return once it closed, with the answers in Results(), and give nullptr. The
  // waiting kinds (MSG_WAIT, MSG_WAIT_WAR, WAIT_TEXT) return at once and give the open dialog,
  // which stays until FechaMensagens or the next message. The display time and the code are
  // accepted for the callers' sake and ignored: the code is neither shown nor logged.
  const TfrmMensagem* ExibeMensagem(eMSG kind, std::string_view text, std::string_view title = {},
                                    std::string_view details = {},
                                    std::string_view defaultInput = {}, int displayTime = 0,
                                    std::string_view code = "999", bool focusSim = false);
  // Closes every open message dialog.
  void FechaMensagens();

  const MessageResults& Results() const { return results_; }
  // The open waiting dialog, or nullptr.
  const TfrmMensagem* OpenWaiting() const { return waiting_.get(); }

 private:
  MessagePresenter* presenter_;
  const EventLog* log_;
  MessageResults results_;
  std::unique_ptr<TfrmMensagem> waiting_;
};

// The service as the data modules and the operations reach it: MsgResultado is the answer.
class MessageServiceDialogs final : public MessageDialogs {
 public:
  explicit MessageServiceDialogs(MessageService& service) : service_(&service) {}
  int ExibeMensagem(eMSG kind, std::string_view text, std::string_view title,
                    std::string_view details, std::string_view defaultInput, int displayTime,
                    std::string_view code, bool focusSim) override {
    service_->ExibeMensagem(kind, text, title, details, defaultInput, displayTime, code, focusSim);
    return service_->Results().MsgResultado;
  }
  void FechaMensagens() override { service_->FechaMensagens(); }

 private:
  MessageService* service_;
};

}  // namespace orv
