/*
 * Holds one program-wide value behind a mutex and hands out copies, so a later change does not
 * reach a caller that has already read it.
 */
#include "data/connection_params.h"

#include <mutex>

namespace orv {
namespace {

struct Global {
  std::mutex lock;
  TParametrosConexao value;
};

// Built on first use, so it also works while other static objects are being initialised.
Global& TheGlobal() {
  static Global global;
  return global;
}

}  // namespace

TParametrosConexao ParametrosConexao() {
  Global& global = TheGlobal();
  std::lock_guard guard(global.lock);
  return global.value;
}

void DefineParametrosConexao(const TParametrosConexao& parametros) {
  Global& global = TheGlobal();
  std::lock_guard guard(global.lock);
  global.value = parametros;
}

}  // namespace orv
