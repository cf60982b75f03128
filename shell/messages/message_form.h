#pragma once

// The message dialog without its window: the texts it shows, the rules of its buttons and the
// checks of its input fields. The window (or the headless answer) feeds it the typed texts and
// the clicks; the answers go into the result variables of the message service.

#include <string>
#include <string_view>

#include "dfe/text/currency.h"
#include "platform/clock.h"
#include "shell/messages/message_kinds.h"

namespace orv {

// The codes of MsgResultado (kMsg...) are those of data/routines/message_dialogs.h.

// The answers of the last dialog; they keep their values until a dialog changes them.
struct MessageResults {
  int MsgResultado = 0;
  int MsgResultado2 = 0;
  std::string MsgTexto;    // edEdit
  std::string MsgUsuario;  // edUsuario
  TDateTime MsgData = 0;
  int MsgInteiro = 0;
  Currency MsgValor;
  bool MsgFocoSim = false;  // "Sim" takes the focus when the dialog shows
};

// Controls the window is asked to focus.
enum class MessageControl : std::uint8_t { None, edEdit, edUsuario, edData, btSim };

inline constexpr std::string_view kHintInvalidDate = "Insira uma Data Válida (Ex: 01/01/2000)";
inline constexpr std::string_view kHintInvalidCurrency = "Insira um valor numérico real válido!";
inline constexpr std::string_view kDetailsShow = "&Exibir detalhamento de mensagem";
inline constexpr std::string_view kDetailsHide = "&Ocultar detalhamento de mensagem";
// Empty text of the date field and its edit mask (digits of day and month optional, of the year
// required).
inline constexpr std::string_view kEmptyDate = "  /  /    ";

// Trims characters up to and including the blank at both ends, reduces each run of blanks inside
// to one and capitalises a first letter "a".."z".
std::string NormalizaTexto(std::string_view text);

// A date typed as "dd/mm/yyyy" (blanks and "_" of the mask ignored, day and month of one or two
// digits, a year of four); false for anything else or an impossible date.
bool ParseTypedDate(std::string_view text, TDateTime& out);
// An amount with a comma as decimal separator, an optional sign and blanks around, rounded to
// four places; false for anything else or an amount out of range. A point is refused: "1.000"
// could mean a thousand or one.
bool ParseTypedCurrency(std::string_view text, Currency& out);

class TfrmMensagem {
 public:
  // Texts are taken as given (the service normalises them). The results must outlive the form.
  TfrmMensagem(eMSG kind, std::string text, std::string caption, std::string details,
               std::string defaultInput, MessageResults& results);

  eMSG Kind() const { return kind_; }
  const MessageKindLook& Look() const { return *look_; }

  // The title when given, else the kind's caption.
  const std::string& Caption() const { return caption_; }
  // lbMsg: the message, or the hint after refused input (then shown in red).
  const std::string& Message() const { return message_; }
  bool MessageInRed() const { return messageInRed_; }
  const std::string& Details() const { return details_; }
  // The toggle of the details panel shows for some kinds, and only when there are details.
  bool DetailsToggleVisible() const { return look_->detailsToggle && !details_.empty(); }
  bool DetailsVisible() const { return detailsVisible_; }
  std::string_view DetailsCaption() const;
  // 360 with the details panel, 200 without (the window's minimum height still applies).
  int ClientHeight() const { return detailsVisible_ ? 360 : 200; }
  // edEdit's text when the dialog shows.
  const std::string& InitialEdit() const { return initialEdit_; }
  MessageControl InitialFocus() const;
  // The control to focus after refused input.
  MessageControl RefusedFocus() const { return refusedFocus_; }

  // Texts of the input fields, set by the window before a click.
  void SetEdit(std::string text) { edEdit_ = std::move(text); }
  void SetUsuario(std::string text) { edUsuario_ = std::move(text); }
  void SetData(std::string text) { edData_ = std::move(text); }

  // Button handlers: true when the dialog closes.
  bool btSimClick();
  bool btNaoClick();
  bool btOkClick();
  // Escape: the kind's cancel button; false when it does not close the dialog.
  bool CancelClick();
  void lbDetalhesClick();

 private:
  void Refuse(std::string_view hint, MessageControl focus);

  eMSG kind_;
  const MessageKindLook* look_;
  MessageResults* results_;
  std::string caption_, message_, details_, initialEdit_;
  std::string edEdit_, edUsuario_, edData_;
  bool messageInRed_ = false;
  bool detailsVisible_;
  MessageControl refusedFocus_ = MessageControl::None;
};

}  // namespace orv
