#pragma once

// The program-wide message function as the data modules and operations call it. The windows give
// the dialog; without them (no display, or before they exist) ConsoleMessages stands in.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "data/event_log.h"

namespace orv {

// The 23 kinds of message, by ordinal.
enum class eMSG : std::uint8_t {
  MSG_ERR,
  ERR_OTHER,
  MSG_WAR,
  MSG_INF,
  INF_OTHER,
  MSG_WAIT,
  MSG_WAIT_WAR,
  WAIT_TEXT,
  MSG_CONF,
  CONF_OTHER,
  MSG_OK,
  INF_OK,
  MSG_PASSWORD,
  MSG_INPUT_TEXT,
  MSG_INPUT_DATE,
  MSG_INPUT_INT,
  MSG_INPUT_CURR,
  MSG_INPUT_PASSWORD,
  MSG_NOTACUPOM,
  MSG_CLICKYES,
  MSG_SECURITY,
  MSG_IMPRESSAO_CUPOM,
  CONF_IMPRESSAO_CUPOM,
};

inline constexpr std::array<std::string_view, 23> kMsgKindNames = {"MSG_ERR",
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
                                                                   "CONF_IMPRESSAO_CUPOM"};

inline std::string_view MsgKindName(eMSG kind) {
  return kMsgKindNames[static_cast<std::size_t>(kind)];
}

// Answers of a modal message (the dialog's MsgResultado).
inline constexpr int kMsgInvalido = 0;
inline constexpr int kMsgConfirmado = 1;
inline constexpr int kMsgFechadoOutro = 2;  // closed without a button
inline constexpr int kMsgFechar = 3;
inline constexpr int kMsgSim = 6;
inline constexpr int kMsgNao = 7;

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // Shows the message, the event log getting it first. The code is passed as "999" by every
  // caller and is neither shown nor logged; the display time has no effect. Answers the result of
  // a modal kind (kMsg...); waiting kinds stay open until FechaMensagens or the next message.
  virtual int ExibeMensagem(eMSG kind, std::string_view text, std::string_view title,
                            std::string_view details, std::string_view defaultInput,
                            int displayTime, std::string_view code, bool focusYes) = 0;
  virtual void FechaMensagens() = 0;

  // The usual call: no default input, no display time, code "999".
  int Exibe(eMSG kind, std::string_view text, std::string_view title = {},
            std::string_view details = {}) {
    return ExibeMensagem(kind, text, title, details, {}, 0, "999", false);
  }
};

// Messages without windows: each goes to the event log and, as "KIND: title: text" with the
// details on the next line, to the stream. Questions and prompts get no answer
// (kMsgFechadoOutro), as a dialog closed without a button.
class ConsoleMessages final : public MessageDialogs {
 public:
  ConsoleMessages(std::ostream& out, const EventLog& log) : out_(out), log_(log) {}
  int ExibeMensagem(eMSG kind, std::string_view text, std::string_view title,
                    std::string_view details, std::string_view defaultInput, int displayTime,
                    std::string_view code, bool focusYes) override;
  void FechaMensagens() override {}

 private:
  std::ostream& out_;
  const EventLog& log_;
};

}  // namespace orv
