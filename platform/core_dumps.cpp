/*
 * Turns off core dumps by a zero core limit and the non-dumpable flag, unless the environment asks
 * to keep them; the result is true only if each step tried succeeded.
 */
#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string_view>

namespace orv {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRastreavel = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kRastreavel = true;
#else
constexpr bool kRastreavel = false;
#endif
#else
constexpr bool kRastreavel = false;
#endif

}  // namespace

bool DesligaCoreDumps() {
  const char* pedido = std::getenv(kVariavelCoreDump);
  if (pedido != nullptr && std::string_view(pedido) == "1") return false;
  const rlimit zero{0, 0};
  bool ok = ::setrlimit(RLIMIT_CORE, &zero) == 0;
  // prctl stands before ok, so it runs even when setrlimit failed.
  if (!kRastreavel) ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
  return ok;
}

}  // namespace orv
