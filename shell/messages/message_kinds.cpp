/*
 * Maps each message kind to a constant description of its dialog: captions, colours, buttons,
 * input fields and the button Escape stands for. Notice builds the row of the simplest dialog; the
 * other builders start from it, directly or through Choice or Prompt, and override what differs.
 * The rows are built at compile time and indexed by the enumerator's value, so both tables must
 * follow the order of eMSG. Callers reach them through LookOf, MessageKindLooks and
 * MessageKindName.
 */
#include "shell/messages/message_kinds.h"

#include <stdexcept>
#include <string>

namespace orv {
namespace {

constexpr ButtonLook kHidden{};
constexpr ButtonLook kFechar{.visible = true, .caption = "&Fechar"};
constexpr ButtonLook kSim{.visible = true, .caption = "&Sim"};
constexpr ButtonLook kNao{.visible = true, .caption = "&Não"};
constexpr ButtonLook kNaoAsOk{.visible = true, .caption = "&OK"};
// Unlike kNaoAsOk this is the default button; the input prompts use it, the releases use the
// other.
constexpr ButtonLook kNaoAsDefaultOk{.visible = true, .caption = "&OK", .isDefault = true};
constexpr ButtonLook kAguarde{.visible = true, .caption = "Aguarde...", .width = 165};

constexpr std::string_view kAttention = "ISTO REQUER SUA ATENÇÃO";
constexpr std::string_view kWait = "AGUARDE, ISTO PODE DEMORAR";
constexpr std::string_view kInput = "INSIRA UM VALOR";

// A message closed by one button.
constexpr MessageKindLook Notice(eMSG kind, std::string_view heading, std::uint32_t colour,
                                 MessagePicture picture, std::string_view button, bool detailsOpen,
                                 bool detailsToggle, bool toFront) {
  // Caption and strip start out equal; builders that need them to differ change them afterwards.
  // The designators must stay in the member order of MessageKindLook, or the code does not
  // compile.
  return {.kind = kind,
          .caption = heading,
          .strip = heading,
          .stripColour = colour,
          .picture = picture,
          .sim = kHidden,
          .nao = kHidden,
          .ok = {.visible = true, .caption = button},
          .cancel = MessageButton::Ok,
          .waiting = false,
          .detailsOpen = detailsOpen,
          .detailsToggle = detailsToggle,
          .toFront = toFront,
          .edit = EditMode::Hidden,
          .user = false,
          .date = false,
          .editAtUserRow = false,
          .presetEdit = false};
}

// The button caption passed to Notice is empty because kAguarde replaces the whole button. With
// cancel at None Escape does nothing, and waiting makes btOkClick return false, so neither closes
// the dialog.
constexpr MessageKindLook WaitingLook(eMSG kind, std::uint32_t colour, MessagePicture picture) {
  MessageKindLook look = Notice(kind, kWait, colour, picture, {}, false, false, false);
  look.ok = kAguarde;
  look.cancel = MessageButton::None;
  look.waiting = true;
  return look;
}

// A choice between "Sim" and "Não" or their renamed forms.
constexpr MessageKindLook Choice(eMSG kind, ButtonLook sim, ButtonLook nao, bool detailsToggle) {
  MessageKindLook look =
      Notice(kind, kAttention, 0xEA7500, MessagePicture::Attention, {}, false, detailsToggle, true);
  look.sim = sim;
  look.nao = nao;
  look.ok = kHidden;
  // Escape gives the same answer as a click on the second button; for MSG_CLICKYES that means the
  // dialog stays open.
  look.cancel = MessageButton::Nao;
  return look;
}

// A prompt confirmed by btNao ("OK") and left by btOk ("Fechar").
constexpr MessageKindLook Prompt(eMSG kind, std::string_view caption, std::string_view strip,
                                 std::uint32_t colour, MessagePicture picture, ButtonLook nao,
                                 EditMode edit, bool toFront) {
  // Notice leaves cancel at Ok, so Escape takes the "Fechar" path and does not confirm, although
  // btNao is the confirming button.
  MessageKindLook look = Notice(kind, caption, colour, picture, "&Fechar", false, false, toFront);
  look.strip = strip;
  look.nao = nao;
  look.edit = edit;
  return look;
}

// The date prompt comes in with its edit hidden and gets the date field instead. Only clear text
// edits accept a default input, so the password prompt opens empty.
constexpr MessageKindLook InputLook(eMSG kind, MessagePicture picture, EditMode edit) {
  MessageKindLook look =
      Prompt(kind, kInput, kInput, 0x259DF5, picture, kNaoAsDefaultOk, edit, false);
  look.date = kind == eMSG::MSG_INPUT_DATE;
  look.presetEdit = edit == EditMode::Clear;
  return look;
}

// The user and password of a release, or the security code alone in the user's row.
constexpr MessageKindLook Release(eMSG kind, std::string_view caption, std::string_view strip) {
  MessageKindLook look = Prompt(kind, caption, strip, 0x808080, MessagePicture::Key, kNaoAsOk,
                                EditMode::Password, true);
  look.user = kind == eMSG::MSG_PASSWORD;
  look.editAtUserRow = kind == eMSG::MSG_SECURITY;
  return look;
}

// Built on Choice, so "Nota" answers as btSim and "Cupom" as btNao, which is also the default
// button and the one Escape stands for. The heading, strip and colour set by Choice are then
// replaced.
constexpr MessageKindLook NotaOuCupom() {
  MessageKindLook look =
      Choice(eMSG::MSG_NOTACUPOM, {.visible = true, .caption = "&Nota", .pointSize = 12},
             {.visible = true, .caption = "&Cupom", .pointSize = 12, .isDefault = true}, false);
  look.caption = "ESCOLHA CUPOM OU NOTA FISCAL";
  look.strip = kDesignStrip;
  look.stripColour = kDesignStripColour;
  look.toFront = false;
  return look;
}

using enum eMSG;
using enum MessagePicture;

// A new kind needs its row here and its name in kNames, both at the position of its enumerator.
constexpr std::array<MessageKindLook, kMessageKindCount> kLooks = {
    Notice(MSG_ERR, "OCORREU UM ERRO", 0xFF0000, Error, "&Fechar", true, true, true),
    Notice(ERR_OTHER, "OCORREU UM ERRO", 0xFF0000, Error, "&Fechar", true, true, true),
    Notice(MSG_WAR, "CUIDADO", 0xEA7500, Warning, "&Fechar", false, true, true),
    Notice(MSG_INF, "INFORMAÇÃO AO USUÁRIO", 0x0071E1, Information, "&Fechar", false, true, false),
    Notice(INF_OTHER, "INFORMAÇÃO AO USUÁRIO", 0x0071E1, Information, "&Fechar", false, true,
           false),
    WaitingLook(MSG_WAIT, 0x0071E1, Waiting),
    WaitingLook(MSG_WAIT_WAR, 0xEA7500, Warning),
    WaitingLook(WAIT_TEXT, 0x0071E1, Waiting),
    Choice(MSG_CONF, kSim, kNao, true),
    Choice(CONF_OTHER, kSim, kNao, true),
    Notice(MSG_OK, "PROCEDIMENTO CONCLUÍDO", 0x008000, Success, "&OK", true, false, true),
    Notice(INF_OK, "PROCEDIMENTO CONCLUÍDO", 0x008000, Success, "&OK", true, true, true),
    Release(MSG_PASSWORD, "DIGITE O USUÁRIO E A SENHA", "SENHA DE LIBERAÇÃO"),
    InputLook(MSG_INPUT_TEXT, Input, EditMode::Clear),
    InputLook(MSG_INPUT_DATE, Input, EditMode::Hidden),
    InputLook(MSG_INPUT_INT, Input, EditMode::Clear),
    InputLook(MSG_INPUT_CURR, Input, EditMode::Clear),
    InputLook(MSG_INPUT_PASSWORD, Key, EditMode::Password),
    NotaOuCupom(),
    Choice(MSG_CLICKYES, kSim, kNao, false),
    Release(MSG_SECURITY, "DIGITE O CÓDIGO DE SEGURANÇA", "CÓDIGO DE SEGURANÇA"),
    Choice(MSG_IMPRESSAO_CUPOM, {.visible = true, .caption = "Principal"},
           {.visible = true, .caption = "Secundário"}, true),
    Choice(CONF_IMPRESSAO_CUPOM, {.visible = true, .caption = "Principal"},
           {.visible = true, .caption = "Secundário"}, true),
};

// Guards the indexing in LookOf at compile time: MSG_WAR, for example, must have the value 2
// because its row is the third.
constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < kLooks.size(); ++i)
    if (static_cast<std::size_t>(kLooks[i].kind) != i) return false;
  return true;
}
static_assert(RowsInOrder(), "one row per kind, in the order of the enumeration");

// The assertion covers kLooks alone; the order of these names has to be kept by hand.
constexpr std::array<std::string_view, kMessageKindCount> kNames = {
    "MSG_ERR",
    "ERR_OTHER",
    "MSG_WAR",
    "MSG_INF",
    "INF_OTHER",
    "MSG_WAIT",
    "MSG_WAIT_WAR",
    "WAIT_TEXT",
    "MSG_CONF",
    "CONF_OTHER",
    "MSG_OK",
    "INF_OK",
    "MSG_PASSWORD",
    "MSG_INPUT_TEXT",
    "MSG_INPUT_DATE",
    "MSG_INPUT_INT",
    "MSG_INPUT_CURR",
    "MSG_INPUT_PASSWORD",
    "MSG_NOTACUPOM",
    "MSG_CLICKYES",
    "MSG_SECURITY",
    "MSG_IMPRESSAO_CUPOM",
    "CONF_IMPRESSAO_CUPOM",
};

}  // namespace

// A value outside the enumeration gives an empty name, where LookOf throws.
std::string_view MessageKindName(eMSG kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

// The reference points into a constant table that lasts for the whole program, so a form may keep
// its address.
const MessageKindLook& LookOf(eMSG kind) {
  const auto i = static_cast<std::size_t>(kind);
  if (i >= kLooks.size())
    throw std::out_of_range("tipo de mensagem inválido: " + std::to_string(i));
  return kLooks[i];
}

const std::array<MessageKindLook, kMessageKindCount>& MessageKindLooks() {
  return kLooks;
}

}  // namespace orv
