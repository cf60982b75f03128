/*
 * Keeps one process-wide set of connection parameters behind a mutex and fills such a set from a
 * section of the settings file. Reading a section does not touch the global set; the caller has to
 * pass the result to DefineParametrosConexao.
 */
#include "data/settings/connection_params.h"

#include <mutex>

#include "data/settings/vornconfig.h"

namespace orv {
namespace {

struct Global {
  std::mutex lock;
  TParametrosConexao value;
};

Global& TheGlobal() {
  // Built on first use, so it is ready even when called during static initialisation.
  static Global global;
  return global;
}

}  // namespace

TParametrosConexao ParametrosConexao() {
  Global& global = TheGlobal();
  std::lock_guard guard(global.lock);
  // The copy is made while the guard still holds the lock, so a caller cannot see half of a
  // concurrent write.
  return global.value;
}

void DefineParametrosConexao(const TParametrosConexao& parametros) {
  Global& global = TheGlobal();
  std::lock_guard guard(global.lock);
  global.value = parametros;
}

TParametrosConexao ParametrosConexaoDaSecao(const SettingsFile& ini, std::string_view section) {
  TParametrosConexao parametros;
  parametros.userName = vornconfig::Read(ini, vornconfig::kUserBd, section);
  parametros.password = vornconfig::Read(ini, vornconfig::kPassBd, section);
  parametros.database = vornconfig::Read(ini, vornconfig::kCaminho, section);
  parametros.Empresa = vornconfig::ReadInteger(ini, vornconfig::kEmpresa, section);
  parametros.server = vornconfig::Read(ini, vornconfig::kIp, section);
  return parametros;
}

}  // namespace orv
