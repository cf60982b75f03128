// Messages without windows: the event log and the console get them; questions get no answer.

#include "data/message_dialogs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "dfe/date_time.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// Sends a warning with title and details, then a question with text alone, through one
// ConsoleMessages, and compares the whole stream and the whole log file, so a change to either
// format fails here.
TEST(MessageDialogsTest, ConsoleMessagesGoToTheEventLogAndTheStream) {
  test::TempDir dir;
  // The fixed time makes both log entries predictable and lets FileName(clock.Now()) find the file
  // they went to.
  const FixedClock clock(EncodeDateTime(2026, 3, 15, 9, 30, 0, 0));
  const EventLog log(dir.Folder(), clock);
  std::ostringstream out;
  ConsoleMessages messages(out, log);

  EXPECT_EQ(messages.Exibe(eMSG::MSG_WAR, "O sistema será encerrado.", "OPS, ALGO DEU ERRADO!",
                           "[FireDAC][Phys][FB]Unable to complete network request to host"),
            kMsgFechadoOutro);
  EXPECT_EQ(messages.Exibe(eMSG::CONF_IMPRESSAO_CUPOM, "Imprimir?"), kMsgFechadoOutro);
  // An absent title drops its separator and absent details drop their indented line.
  EXPECT_EQ(out.str(),
            "MSG_WAR: OPS, ALGO DEU ERRADO!: O sistema será encerrado.\n"
            "  [FireDAC][Phys][FB]Unable to complete network request to host\n"
            "CONF_IMPRESSAO_CUPOM: Imprimir?\n");
  // Unlike the stream, the log omits the message kind, keeps the labels of empty fields and ends
  // lines with CRLF.
  EXPECT_EQ(test::ReadFile(log.FileName(clock.Now())),
            "| evento: 15/03/2026 09:30:00 tipo: OPS, ALGO DEU ERRADO! descricao: O sistema será "
            "encerrado. erro: [FireDAC][Phys][FB]Unable to complete network request to host |\r\n"
            "| evento: 15/03/2026 09:30:00 tipo:  descricao: Imprimir? erro:  |\r\n");
}

}  // namespace
}  // namespace orv
