/*
 * Normalises, logs and shows one message at a time, and supplies the presenter that answers
 * without a window. Each form is built over the service's own result fields, so what a presenter
 * does to the form is read afterwards through Results(). A modal form dies when the call returns;
 * a waiting one is kept in waiting_ until the next message or FechaMensagens.
 */
#include "shell/messages/message_service.h"

#include "data/routines/event_log.h"
#include "data/routines/system_routines.h"

namespace orv {

void HeadlessMessagePresenter::AnswerDefault(TfrmMensagem& form) {
  form.CancelClick();
}

std::string HeadlessMessagePresenter::Describe(const TfrmMensagem& form) {
  // The cause too: where nobody sees the dialog, the memo may be the only record left.
  std::string linha = form.Caption() + ": " + form.Message();
  if (!form.Details().empty()) linha += " - " + form.Details();
  return linha;
}

void HeadlessMessagePresenter::ShowModal(TfrmMensagem& form) {
  AnswerDefault(form);
  if (sink_) sink_(Describe(form));
}

void HeadlessMessagePresenter::ShowWaiting(TfrmMensagem& form) {
  if (sink_) sink_(Describe(form));
}

MessageService::MessageService(MessagePresenter& presenter, const EventLog& log)
    : presenter_(&presenter), log_(&log) {}

MessageService::~MessageService() {
  FechaMensagens();
}

const TfrmMensagem* MessageService::ExibeMensagem(eMSG kind, std::string_view text,
                                                  std::string_view title, std::string_view details,
                                                  std::string_view defaultInput,
                                                  int /*displayTime*/, std::string_view /*code*/,
                                                  bool focusSim) {
  // Looked up before anything changes: a kind outside the enumeration raises here, with the open
  // dialogs and the last answers untouched.
  const MessageKindLook& look = LookOf(kind);
  DesbloqueiaEntrada();
  FechaMensagens();
  results_.MsgFocoSim = focusSim;
  std::string normalText = NormalizaTexto(text);
  std::string normalTitle = NormalizaTexto(title);
  std::string normalDetails = NormalizaTexto(details);
  log_->Write(normalTitle, normalText, normalDetails);
  auto form =
      std::make_unique<TfrmMensagem>(kind, std::move(normalText), std::move(normalTitle),
                                     std::move(normalDetails), std::string(defaultInput), results_);
  // Reset before the form shows, so the previous message's answer cannot pass for this one's.
  results_.MsgResultado = kMsgFechado;
  if (look.waiting) {
    waiting_ = std::move(form);
    BloqueiaEntrada();
    presenter_->ShowWaiting(*waiting_);
    return waiting_.get();
  }
  DesbloqueiaEntrada();
  presenter_->ShowModal(*form);
  return nullptr;
}

void MessageService::FechaMensagens() {
  DesbloqueiaEntrada();
  // The presenter lets go of the waiting form before reset() destroys it.
  presenter_->CloseAll();
  waiting_.reset();
}

}  // namespace orv
