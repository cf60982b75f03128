#pragma once

// The database server out of reach: at start the program waits for it instead of ending (a
// service manager would start it again every few seconds, each start saying the same), and while
// it runs the loop goes on without it. Either way the loss is said once when it starts, counted,
// and said again when the server answers (FalhasRepetidas).

#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "platform/db/connection.h"
#include "platform/parada.h"
#include "shell/service/falhas_repetidas.h"

namespace orv {

// The fault's cause, one text for the whole outage whatever the client says at each try.
std::string CausaBancoInacessivel(const db::ConnectionParams& params);

// The exception is a database failure of a lost or impossible attachment (the server away or
// shut down); its text, when it is, goes to `detalhe`.
bool BancoInacessivel(const std::exception_ptr& erro, std::string& detalhe);

// Waits the pause unless the stop comes first: false when it did (at once when already asked).
bool PausaOuParada(Parada* parada, std::chrono::milliseconds pausa);

class EsperaDoBanco {
 public:
  struct Opcoes {
    std::chrono::milliseconds primeiraPausa{1000};
    // The pause doubles after every failed try up to this.
    std::chrono::milliseconds maiorPausa{60000};
    // Waits a pause; false when the program's stop came first. Empty: PausaOuParada(parada).
    std::function<bool(std::chrono::milliseconds)> pausa;
    Parada* parada = nullptr;
    // Where a line is said (the memo and the event log).
    std::function<void(const std::string&)> diz;
  };

  explicit EsperaDoBanco(Opcoes opcoes);

  // Attaches a connection of its own with the parameters, again and again with a growing pause
  // while the server cannot be reached; the outage's start and end are said once each. True
  // once attached (at once when the database is a local file the embedded engine opens: no
  // server to wait for); false when the stop came first. Any other failure raises.
  bool Aguarda(const db::ConnectionParams& params);

 private:
  Opcoes opcoes_;
};

}  // namespace orv
