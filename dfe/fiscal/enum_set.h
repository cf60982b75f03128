#pragma once

// A set over an enumeration of at most 64 members, each member one bit at its ordinal.

#include <cstdint>
#include <initializer_list>

namespace orv {

template <class E>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> membros) {
    for (E m : membros) FBits |= Bit(m);
  }

  constexpr bool Contem(E membro) const { return (FBits & Bit(membro)) != 0; }
  constexpr bool Vazio() const { return FBits == 0; }
  constexpr void Incluir(E membro) { FBits |= Bit(membro); }
  constexpr void Excluir(E membro) { FBits &= ~Bit(membro); }

  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

 private:
  static constexpr std::uint64_t Bit(E m) { return std::uint64_t{1} << static_cast<unsigned>(m); }
  std::uint64_t FBits = 0;
};

}  // namespace orv
