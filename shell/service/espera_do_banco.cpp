/*
 * Tries the database server with short-lived connections until one opens, the program's stop is
 * asked for, or a failure of another kind escapes to the caller. Aguarda runs the loop:
 * BancoInacessivel sorts each exception, FalhasRepetidas decides whether the outage is news, and
 * the pause callback both waits and reports the stop. The constructor fills in missing callbacks,
 * so the loop calls them without testing.
 */
#include "shell/service/espera_do_banco.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "platform/db/db_error.h"

namespace orv {
namespace {

// The client's text on one line, ended by a full stop.
std::string Frase(std::string texto) {
  std::ranges::replace(texto, '\n', ' ');
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\r')) texto.pop_back();
  if (!texto.empty() && texto.back() != '.') texto += '.';
  return texto;
}

// Drops the fraction but never says zero: 1500 ms gives "1 s", and so does 200 ms.
std::string Segundos(std::chrono::milliseconds pausa) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(pausa).count();
  return std::to_string(std::max<long long>(s, 1)) + " s";
}

}  // namespace

std::string CausaBancoInacessivel(const db::ConnectionParams& params) {
  return "Banco de dados inacessível (" + params.AttachString() + ")";
}

bool BancoInacessivel(const std::exception_ptr& erro, std::string& detalhe) {
  try {
    std::rethrow_exception(erro);
  } catch (const db::DbError& e) {
    if (!db::LostConnection(e.Code())) return false;
    detalhe = Frase(e.what());
    return true;
  } catch (...) {
    return false;
  }
}

bool PausaOuParada(Parada* parada, std::chrono::milliseconds pausa) {
  std::mutex mutex;
  // Local to the call, so nobody notifies it: only the elapsed time or the stop's token ends a
  // wait whose predicate is always false.
  std::condition_variable_any aviso;
  std::unique_lock<std::mutex> lock(mutex);
  if (parada == nullptr) {
    aviso.wait_for(lock, pausa, [] { return false; });
    return true;
  }
  aviso.wait_for(lock, parada->Token(), pausa, [] { return false; });
  // The wait's own result is false both for a timeout and for a stop, so the stop is asked
  // directly.
  return !parada->Pedida();
}

EsperaDoBanco::EsperaDoBanco(Opcoes opcoes) : opcoes_(std::move(opcoes)) {
  if (!opcoes_.pausa) {
    // Captures the pointer and not `this`, so the callback does not depend on where this object
    // lives.
    opcoes_.pausa = [parada = opcoes_.parada](std::chrono::milliseconds pausa) {
      return PausaOuParada(parada, pausa);
    };
  }
  if (!opcoes_.diz) opcoes_.diz = [](const std::string&) {};
}

bool EsperaDoBanco::Aguarda(const db::ConnectionParams& params) {
  std::string host, path;
  params.SplitTarget(host, path);
  if (host.empty()) return true;
  const std::string causa = CausaBancoInacessivel(params);
  FalhasRepetidas falhas;
  std::chrono::milliseconds pausa = opcoes_.primeiraPausa;
  for (;;) {
    if (ParadaPedida(opcoes_.parada)) return false;
    try {
      db::Connection sonda(params);
      sonda.Open();
      // Encerra gives a line only when an earlier try failed; a server that answers at once is not
      // mentioned.
      if (const std::optional<std::string> fim = falhas.Encerra(causa)) opcoes_.diz(*fim);
      return true;
    } catch (...) {
      std::string detalhe;
      if (!BancoInacessivel(std::current_exception(), detalhe)) throw;
      if (falhas.Ocorreu(causa)) {
        opcoes_.diz(causa + ": " + detalhe + " Aguardando o servidor: nova tentativa em " +
                    Segundos(pausa) + ", com pausas crescentes até " +
                    Segundos(opcoes_.maiorPausa) + ".");
      }
    }
    if (!opcoes_.pausa(pausa)) return false;
    // With the default options the pauses are 1, 2, 4, 8, 16 and 32 s, then 60 s, since 64 is over
    // the limit.
    pausa = std::min(pausa * 2, opcoes_.maiorPausa);
  }
}

}  // namespace orv
