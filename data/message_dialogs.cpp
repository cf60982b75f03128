/*
 * Records a message in the event log first and prints it second, so a stream that fails still
 * leaves the entry, then flushes the stream.
 */
#include "data/message_dialogs.h"

namespace orv {

int ConsoleMessages::ExibeMensagem(eMSG kind, std::string_view text, std::string_view title,
                                   std::string_view details, std::string_view, int,
                                   std::string_view, bool) {
  log_.Write(title, text, details);
  out_ << MsgKindName(kind) << ": ";
  if (!title.empty()) out_ << title << ": ";
  out_ << text << '\n';
  if (!details.empty()) out_ << "  " << details << '\n';
  out_.flush();
  return kMsgFechadoOutro;
}

}  // namespace orv
