#pragma once

// The program-wide message function as the data modules and the operations call it: the kinds of
// message, the answer codes, and the interface the shell's message service is reached through
// (shell/messages adapts it), so that code below the shell can show messages and read answers.

#include <cstdint>
#include <string_view>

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

inline constexpr int kMessageKindCount = 23;

// Codes of MsgResultado.
inline constexpr int kMsgInvalido = 0;    // input refused, the dialog stays open
inline constexpr int kMsgConfirmado = 1;  // a prompt confirmed with "OK"
inline constexpr int kMsgFechado = 2;     // closed without a button (set when a dialog opens)
inline constexpr int kMsgFechar = 3;      // "Fechar" (or "OK" of a notice)
inline constexpr int kMsgSim = 6;
inline constexpr int kMsgNao = 7;

class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  // Shows the message (logged first) and answers MsgResultado once a modal kind closed; the
  // waiting kinds return at once. Every caller passes the code "999"; neither it nor the display
  // time has an effect.
  virtual int ExibeMensagem(eMSG kind, std::string_view text, std::string_view title,
                            std::string_view details, std::string_view defaultInput,
                            int displayTime, std::string_view code, bool focusSim) = 0;
  virtual void FechaMensagens() = 0;

  // The usual call: no default input, no display time, code "999".
  int Exibe(eMSG kind, std::string_view text, std::string_view title = {},
            std::string_view details = {}) {
    return ExibeMensagem(kind, text, title, details, {}, 0, "999", false);
  }
};

}  // namespace orv
