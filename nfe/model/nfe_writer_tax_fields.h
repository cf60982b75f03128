#pragma once

// Fields of the item tax groups whose rows are chosen while writing: the ICMS sub-groups share
// one catalogue of fields, each group giving a field its own occurrence or ID where the layout
// says so; PIS and COFINS (and their substitution groups) are one routine over a table of what
// differs between the two. The plain tables of the other groups use TNFeW's own rows.

#include <cstdint>
#include <string>
#include <string_view>

#include "dfe/xml/gerador.h"

namespace orv {

// The type column of the layout tables. Pct is a percentage: four decimals and size 1-7 from
// layout 3.10, two decimals and size 1-5 before (the writer's FormatoValor4ou2).
enum class TTipoImposto : std::uint8_t { Str, Int, D2, D4, Pct };

struct TCampoImposto {
  std::string_view ID;
  std::string_view TAG;
  TTipoImposto Tipo;
  std::int16_t min;  // Pct: taken from the format
  std::int16_t max;
  std::int16_t ocorrencias;
  std::string_view Descricao;
};

// Values "> 0": a negative value counts as absent.
inline bool Positivo(Currency valor) {
  return valor > Currency();
}

// a + b > 0, without overflow.
inline bool SomaPositiva(Currency a, Currency b) {
  std::int64_t soma = 0;
  if (__builtin_add_overflow(a.Units(), b.Units(), &soma)) return a.Units() > 0;
  return soma > 0;
}

// The text of a closing tag for wGrupo ("/" + tag), built by appending.
inline std::string Fechamento(std::string_view tag) {
  std::string texto(1, '/');
  texto += tag;
  return texto;
}

// Writes such rows through the writer's generator in the run's percentage format.
class TEscritaImposto {
 public:
  // formatoPct: the writer's FormatoValor4ou2 (tcDe4 or tcDe2).
  TEscritaImposto(TGerador& gerador, TpcnTipoCampo formatoPct)
      : Gerador(gerador), FFormatoPct(formatoPct) {}

  void Campo(const TCampoImposto& campo, const Variant& valor) const {
    TCampoDef def{TpcnTipoCampo::tcStr, campo.ID,       campo.TAG, campo.min, campo.max,
                  campo.ocorrencias,    campo.Descricao};
    switch (campo.Tipo) {
      case TTipoImposto::Str:
        break;
      case TTipoImposto::Int:
        def.Tipo = TpcnTipoCampo::tcInt;
        break;
      case TTipoImposto::D2:
        def.Tipo = TpcnTipoCampo::tcDe2;
        break;
      case TTipoImposto::D4:
        def.Tipo = TpcnTipoCampo::tcDe4;
        break;
      case TTipoImposto::Pct:
        def.Tipo = FFormatoPct;
        def.min = 1;
        def.max = FFormatoPct == TpcnTipoCampo::tcDe4 ? 7 : 5;
        break;
    }
    Gerador.wCampo(def, valor);
  }

  TGerador& Gerador;

 private:
  TpcnTipoCampo FFormatoPct;
};

}  // namespace orv
