#pragma once

// What the login form holds in this program, where it is never shown: the running module's name,
// by which the operations know they run inside the communicator, and the user (none).

#include <string>

namespace orv {

inline constexpr char kModuloComunicador[] = "VornComunicador";
// The point-of-sale module, whose documents carry its digest.
inline constexpr char kModuloPAF[] = "VornPAF";

struct TfrmLogin {
  std::string Modulo = kModuloComunicador;
  int User = 0;
};

}  // namespace orv
