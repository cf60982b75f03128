/*
 * Holds the state of one message dialog and turns its button clicks into values in the caller's
 * MessageResults. The look of the kind, fetched at construction, decides the initial focus and
 * what Escape does, while btNaoClick branches on the kind itself. The window passes typed texts in
 * through the setters before a click; a handler then returns true to close or false to stay open.
 * Refused dates and amounts go through Refuse, which swaps the message for a hint.
 */
#include "shell/messages/message_form.h"

#include <algorithm>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/time/date_time.h"

namespace orv {

std::string NormalizaTexto(std::string_view text) {
  // The cast keeps the bytes of accented UTF-8 letters from being negative where char is signed,
  // which would trim them as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  // Collapses spaces only: "a  b" becomes "a b", while a tab or line break inside the text stays.
  for (const char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

bool ParseTypedDate(std::string_view text, TDateTime& out) {
  std::string digits;
  // A partly filled mask such as "1_/ 2/2024" is reduced to "1/2/2024" before parsing.
  std::ranges::copy_if(text, std::back_inserter(digits),
                       [](char c) { return c != ' ' && c != '_'; });
  return TryParseDateTime("d/m/yyyy", digits, out);
}

bool ParseTypedCurrency(std::string_view text, Currency& out) {
  double value = 0;
  if (!TryStrToFloat(text, value,
                     FormatSettings{.DecimalSeparator = ',', .ThousandSeparator = '.'}))
    return false;
  try {
    out = Currency::FromDouble(value);
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

// look_ must stay declared before caption_, initialEdit_ and detailsVisible_, since members
// initialise in declaration order and these read it. LookOf throws for an unknown kind, so no form
// exists then. The default input is dropped unless the kind has presetEdit.
TfrmMensagem::TfrmMensagem(eMSG kind, std::string text, std::string caption, std::string details,
                           std::string defaultInput, MessageResults& results)
    : kind_(kind),
      look_(&LookOf(kind)),
      results_(&results),
      caption_(caption.empty() ? std::string(look_->caption) : std::move(caption)),
      message_(std::move(text)),
      details_(std::move(details)),
      initialEdit_(look_->presetEdit ? std::move(defaultInput) : std::string()),
      edEdit_(initialEdit_),
      edData_(kEmptyDate),
      detailsVisible_(look_->detailsOpen) {}

std::string_view TfrmMensagem::DetailsCaption() const {
  return detailsVisible_ ? kDetailsHide : kDetailsShow;
}

// The user field is tested before edEdit because a password release shows both.
MessageControl TfrmMensagem::InitialFocus() const {
  if (results_->MsgFocoSim && look_->sim.visible) return MessageControl::btSim;
  if (look_->user) return MessageControl::edUsuario;
  if (look_->edit != EditMode::Hidden) return MessageControl::edEdit;
  if (look_->date) return MessageControl::edData;
  return MessageControl::None;
}

bool TfrmMensagem::btSimClick() {
  results_->MsgFocoSim = false;
  results_->MsgResultado = kMsgSim;
  results_->MsgResultado2 = kMsgSim;
  return true;
}

bool TfrmMensagem::btOkClick() {
  if (look_->waiting) return false;  // "Aguarde..." does nothing
  results_->MsgResultado = kMsgFechar;
  results_->MsgTexto.clear();
  results_->MsgUsuario.clear();
  results_->MsgInteiro = -1;
  return true;
}

bool TfrmMensagem::btNaoClick() {
  MessageResults& r = *results_;
  switch (kind_) {
    case eMSG::CONF_OTHER:
      r.MsgResultado = kMsgNao;
      r.MsgResultado2 = 9999;
      return true;
    case eMSG::MSG_PASSWORD:
    case eMSG::MSG_SECURITY:
      r.MsgTexto = edEdit_;
      r.MsgUsuario = edUsuario_;
      r.MsgResultado = kMsgConfirmado;
      r.MsgResultado2 = 2;
      return true;
    case eMSG::MSG_INPUT_TEXT:
    case eMSG::MSG_INPUT_PASSWORD:
      r.MsgTexto = edEdit_;
      r.MsgUsuario = edUsuario_;
      r.MsgResultado = kMsgConfirmado;
      return true;
    case eMSG::MSG_INPUT_DATE: {
      // Parsed into a local, so a refused date leaves MsgData as it was.
      TDateTime date = 0;
      if (!ParseTypedDate(edData_, date)) {
        Refuse(kHintInvalidDate, MessageControl::edData);
        return false;
      }
      r.MsgData = date;
      r.MsgResultado = kMsgConfirmado;
      return true;
    }
    case eMSG::MSG_INPUT_INT:
      // Text that is no integer gives -1 and still closes the dialog.
      r.MsgInteiro = StrToIntDef(edEdit_, -1);
      r.MsgResultado = kMsgConfirmado;
      return true;
    case eMSG::MSG_INPUT_CURR: {
      Currency value;
      if (!ParseTypedCurrency(edEdit_, value)) {
        Refuse(kHintInvalidCurrency, MessageControl::edEdit);
        return false;
      }
      r.MsgValor = value;
      r.MsgResultado = kMsgConfirmado;
      return true;
    }
    // Neither this button nor Escape, which is routed here, closes this kind; the results stay
    // untouched.
    case eMSG::MSG_CLICKYES:
      return false;
    default:
      r.MsgResultado = kMsgNao;
      r.MsgResultado2 = kMsgNao;
      return true;
  }
}

bool TfrmMensagem::CancelClick() {
  switch (look_->cancel) {
    case MessageButton::Ok:
      return btOkClick();
    case MessageButton::Nao:
      return btNaoClick();
    case MessageButton::Sim:
    case MessageButton::None:
      break;
  }
  return false;
}

void TfrmMensagem::lbDetalhesClick() {
  detailsVisible_ = !detailsVisible_;
}

// MsgResultado holds kMsgInvalido while the dialog stays open, until a later click overwrites it.
// The original message text is not kept.
void TfrmMensagem::Refuse(std::string_view hint, MessageControl focus) {
  results_->MsgResultado = kMsgInvalido;
  message_ = hint;
  messageInRed_ = true;
  refusedFocus_ = focus;
}

}  // namespace orv
