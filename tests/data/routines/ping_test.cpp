#include "data/routines/ping.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dfe/time/date_time.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

class PingTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  FixedClock clock_{EncodeDateTime(2026, 4, 1, 10, 0, 0)};
  EventLog log_{dir_.Folder(), clock_};

  std::string LogText() const { return test::ReadFile(log_.FileName(clock_.Now())); }
};

// Whether the kernel lets this user open an ICMP socket of the type.
bool IcmpAllowed(int type) {
  const int fd = OpenIcmpSocket(type);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST_F(PingTest, LoopbackAddressAnswersWithoutARequest) {
  int opened = 0;
  const IcmpSocketOpener counting = [&](int) {
    ++opened;
    errno = EPERM;
    return -1;
  };
  EXPECT_TRUE(PingHost("127.0.0.1", log_, counting));
  EXPECT_EQ(opened, 0);
}

TEST_F(PingTest, NoIcmpPermissionAnswersFalseAndLogsWhy) {
  std::vector<int> tried;
  const IcmpSocketOpener refusing = [&](int type) {
    tried.push_back(type);
    errno = type == SOCK_DGRAM ? EACCES : EPERM;
    return -1;
  };
  EXPECT_FALSE(PingHost("127.0.0.2", log_, refusing));
  EXPECT_EQ(tried, (std::vector<int>{SOCK_DGRAM, SOCK_RAW}));
  const std::string text = LogText();
  EXPECT_EQ(text.rfind("| evento: 01/04/2026 10:00:00 tipo: PingHost descricao: ", 0), 0u) << text;
  EXPECT_NE(text.find("127.0.0.2"), std::string::npos) << text;
  EXPECT_NE(text.find("SOCK_DGRAM: Permission denied; SOCK_RAW: Operation not permitted"),
            std::string::npos)
      << text;
}

// Another loopback address goes through a real echo request.
TEST_F(PingTest, LoopbackAliasAnswersAnEchoRequest) {
  const bool allowed = IcmpAllowed(SOCK_DGRAM) || IcmpAllowed(SOCK_RAW);
  const bool answered = PingHost("127.0.0.2", log_);
  if (allowed) {
    EXPECT_TRUE(answered);
  } else {
    // The kernel refuses ICMP to this user: false, with the reason in the log.
    EXPECT_FALSE(answered);
    EXPECT_NE(LogText().find("tipo: PingHost"), std::string::npos);
  }
}

TEST_F(PingTest, RawSocketIsTheFallback) {
  if (!IcmpAllowed(SOCK_RAW)) GTEST_SKIP() << "the kernel refuses raw ICMP sockets to this user";
  std::vector<int> tried;
  const IcmpSocketOpener dgramRefused = [&](int type) {
    tried.push_back(type);
    if (type == SOCK_DGRAM) {
      errno = EACCES;
      return -1;
    }
    return OpenIcmpSocket(type);
  };
  EXPECT_TRUE(PingHost("127.0.0.3", log_, dgramRefused));
  EXPECT_EQ(tried, (std::vector<int>{SOCK_DGRAM, SOCK_RAW}));
}

TEST_F(PingTest, FailedRequestsAnswerFalse) {
  // A host that does not resolve opens no socket.
  const IcmpSocketOpener unused = [](int) -> int {
    ADD_FAILURE() << "no socket expected";
    return -1;
  };
  EXPECT_FALSE(PingHost("", log_, unused));
  // A socket on which the request cannot be sent (a UDP socket refuses port 0).
  const IcmpSocketOpener udp = [](int) { return ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP); };
  EXPECT_FALSE(PingHost("127.0.0.2", log_, udp));
}

TEST_F(PingTest, NoEchoReplyAnswersFalse) {
  // A raw UDP socket sends the request where nobody answers it, and sees no ICMP coming back.
  const int probe = ::socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
  if (probe < 0) GTEST_SKIP() << "the kernel refuses raw sockets to this user";
  ::close(probe);
  const IcmpSocketOpener silent = [](int) { return ::socket(AF_INET, SOCK_RAW, IPPROTO_UDP); };
  EXPECT_FALSE(PingHost("127.0.0.2", log_, silent));
}

}  // namespace
}  // namespace orv
