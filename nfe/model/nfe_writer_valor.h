#pragma once

// Value readers for the writer's field tables: ValorDe<&TClasse::campo> reads one member of the
// row's source as a Variant, so that a row names the field it writes once.

#include "dfe/xml/variant.h"

namespace orv {

class TNFeW;

namespace nfe_writer_detail {

template <class Membro>
struct ClasseDoMembro;
template <class Classe, class Valor>
struct ClasseDoMembro<Valor Classe::*> {
  using Tipo = Classe;
};

}  // namespace nfe_writer_detail

// The member's value: a text, an integer, a Currency, a double (a date for date fields).
template <auto Membro>
Variant ValorDe(const TNFeW&,
                const typename nfe_writer_detail::ClasseDoMembro<decltype(Membro)>::Tipo& fonte) {
  return Variant(fonte.*Membro);
}

}  // namespace orv
