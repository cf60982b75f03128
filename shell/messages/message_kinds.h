#pragma once

// The kinds of the message dialog and the look of each: captions, strip colour, picture, buttons,
// input fields. One row per kind; the window and the headless answers both read it.

#include <array>
#include <cstdint>
#include <string_view>

#include "data/routines/message_dialogs.h"

namespace orv {

// eMSG and kMessageKindCount come from data/routines/message_dialogs.h.

// The name of the kind ("MSG_ERR"); an ordinal outside the enumeration gives "".
std::string_view MessageKindName(eMSG kind);

// The picture shown beside the message.
enum class MessagePicture : std::uint8_t {
  Error,
  Warning,
  Information,
  Waiting,
  Attention,
  Success,
  Key,
  Input,
};

enum class MessageButton : std::uint8_t { None, Sim, Nao, Ok };

// How edEdit shows: hidden, clear text or password characters.
enum class EditMode : std::uint8_t { Hidden, Clear, Password };

struct ButtonLook {
  bool visible = false;
  std::string_view caption;  // "&" marks the mnemonic
  int width = 120;
  int pointSize = 0;  // 0: the window's font
  bool isDefault = false;
};

// Colours are 0xRRGGBB.
struct MessageKindLook {
  eMSG kind;
  std::string_view caption;  // window caption; a non-empty title replaces it
  std::string_view strip;    // heading of the coloured strip
  std::uint32_t stripColour;
  MessagePicture picture;
  ButtonLook sim, nao, ok;
  // The button that Escape presses, which is also the answer given without a display.
  MessageButton cancel;
  bool waiting;        // shown without waiting for an answer; the caller closes it
  bool detailsOpen;    // the details panel is open from the start
  bool detailsToggle;  // the details toggle shows (when there are details)
  bool toFront;        // brought to the front every second
  EditMode edit;
  bool user;           // edUsuario shows
  bool date;           // edData shows
  bool editAtUserRow;  // edEdit takes the place of the user field
  bool presetEdit;     // edEdit starts with the default input text
};

// Design values of the window, kept by kinds that leave them unchanged.
inline constexpr std::string_view kDesignCaption = "Mensagem";
inline constexpr std::string_view kDesignStrip = "MENSAGEM";
inline constexpr std::uint32_t kDesignStripColour = 0x808080;

// The row of a kind. An ordinal outside the enumeration raises std::out_of_range.
const MessageKindLook& LookOf(eMSG kind);
const std::array<MessageKindLook, kMessageKindCount>& MessageKindLooks();

}  // namespace orv
