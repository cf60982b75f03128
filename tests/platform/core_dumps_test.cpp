#include "platform/core_dumps.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace orv {
namespace {

// Runs DesligaCoreDumps in a child with the variable as given and reports the child's limits:
// bit 0 the call's result, bit 1 a zero core limit.
int LimitesDoFilho(const char* variavel) {
  const pid_t filho = ::fork();
  if (filho == 0) {
    if (variavel == nullptr) {
      ::unsetenv(kVariavelCoreDump);
    } else {
      ::setenv(kVariavelCoreDump, variavel, 1);
    }
    const bool desligou = DesligaCoreDumps();
    rlimit limite{};
    ::getrlimit(RLIMIT_CORE, &limite);
    ::_exit((desligou ? 1 : 0) | (limite.rlim_cur == 0 && limite.rlim_max == 0 ? 2 : 0));
  }
  int estado = 0;
  ::waitpid(filho, &estado, 0);
  return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

TEST(CoreDumpsTest, OffUnlessTheVariableAsksForThem) {
  rlimit antes{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &antes), 0);
  // A limit above zero to start from, so that keeping it shows.
  if (antes.rlim_max == 0) GTEST_SKIP() << "the hard core limit is already zero";
  rlimit aberto{1, antes.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &aberto), 0);
  EXPECT_EQ(LimitesDoFilho(nullptr), 3);
  EXPECT_EQ(LimitesDoFilho("0"), 3);
  EXPECT_EQ(LimitesDoFilho("1"), 0);
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &antes), 0);
}

}  // namespace
}  // namespace orv
