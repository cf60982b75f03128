#pragma once

// A fault that comes back at every pass of the loop (the database's disk full, a mail server
// away, an expired certificate) is said once when it starts, counted while it lasts and said
// again when it ends, instead of the same lines every few seconds. Faults are told apart by their
// cause.
//
//   for each request of a pass: falhas.Tentou(); ... on a failure:
//     if (falhas.Ocorreu(causa)) say it;  // else it lasts: counted only
//   at the pass's end: for (const std::string& linha : falhas.TerminaPassagem(true)) say it;

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv {

class FalhasRepetidas {
 public:
  // The fault of the cause happened in this pass: true when it starts now (to be said), false
  // while it lasts (only counted).
  bool Ocorreu(const std::string& causa);
  // Work was carried out in this pass, whatever its outcome.
  void Tentou() { tentou_ = true; }
  // The end of a pass: the faults that did not come back in a whole pass that carried work out
  // have ended, one line each in the order they started ("Falha encerrada após N ocorrência(s):
  // <cause>"). A pass cut short (`completa` false) or without work ends none.
  std::vector<std::string> TerminaPassagem(bool completa);
  // The fault of the cause ended now, whatever the pass (its own evidence came: a server that
  // answers again): its line as TerminaPassagem gives it, none when it did not last.
  std::optional<std::string> Encerra(const std::string& causa);
  // Whether the fault of the cause lasts now.
  bool EmCurso(const std::string& causa) const;
  // Whether some fault lasts now.
  bool EmCurso() const { return !falhas_.empty(); }

 private:
  struct Falha {
    std::string causa;
    std::uint64_t ocorrencias = 0;
    bool nestaPassagem = false;
  };
  static std::string LinhaDoFim(const Falha& falha);

  std::vector<Falha> falhas_;  // in the order they started
  bool tentou_ = false;
};

}  // namespace orv
