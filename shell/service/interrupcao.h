#pragma once

// What the program's stop gave up while a request was carried out, so the line that keeps the
// request names it: the exchange with the authority, the e-mail to the mail server, a backup, a
// wait for a row in use.

#include <array>
#include <cstdint>
#include <string>

#include "platform/parada.h"

namespace orv {

// How much work a stop has given up so far: the exchanges with the authority (the component's
// facade counts them) and the work of each kind the program's stop counts.
struct Abandonos {
  std::uint64_t sefaz = 0;
  std::array<std::uint64_t, kTrabalhos> trabalhos{};

  bool operator==(const Abandonos&) const = default;
};

// The counts of the facade's interrupted exchanges and of the stop (none: zero).
Abandonos ContaAbandonos(std::uint64_t trocasInterrompidas, const Parada* parada);

// What was given up between the two counts, as the memo says it: "a comunicação com a SEFAZ foi
// interrompida", "a comunicação com o servidor de e-mail foi interrompida", two or more joined
// ("... e ... foram interrompidas"); empty when nothing was.
std::string OQueFoiInterrompido(const Abandonos& antes, const Abandonos& depois);

}  // namespace orv
