#pragma once

// Internal to the NF-e reader: field lists as data. A group is read by one table whose rows name
// the tag, the field type given to TLeitor::rCampo, the model field that receives the value and
// the layout versions that carry the tag. The model field's type decides the conversion:
//   text      the value as text (an integer type gives its decimal text)
//   int       the integer read (a tcStr row converts its trimmed text strictly, raising
//             EConvertError for an empty or non-numeric text)
//   Currency  the decimal brought to four places, a tie going to the even digit
//   double    the decimal, date or time as read
//   CNPJCPF   TLeitor::rCampoCNPJCPF
//   Enum      the value's text through the enumeration's converter

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "dfe/fiscal/enums.h"
#include "dfe/text/currency.h"
#include "dfe/text/format_float.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/leitor.h"
#include "dfe/xml/variant.h"

namespace orv::leitura {

// Which layout versions carry a tag.
enum class TVersoes : std::uint8_t { Todas, Desde3, Desde4, Antes3 };

inline bool VersaoAtende(TVersoes versoes, double versao) {
  switch (versoes) {
    case TVersoes::Desde3:
      return versao >= 3;
    case TVersoes::Desde4:
      return versao >= 4;
    case TVersoes::Antes3:
      return versao < 3;
    case TVersoes::Todas:
      break;
  }
  return true;
}

template <class T>
struct TCNPJCPF {
  std::string T::*Campo;
};

template <class T>
struct TEnumeracao {
  void (*Converter)(T&, std::string_view);
};

template <class T>
using TDestino = std::variant<std::string T::*, int T::*, Currency T::*, double T::*, TCNPJCPF<T>,
                              TEnumeracao<T>>;

template <class T>
struct TCampoLido {
  std::string_view TAG;
  TpcnTipoCampo Tipo;
  TDestino<T> Destino;
  TVersoes Versoes = TVersoes::Todas;
};

template <class M>
struct TMembro;
template <class C, class V>
struct TMembro<V C::*> {
  using Classe = C;
};

// The CNPJ, or the CPF when that is blank, into a text field.
template <class T>
constexpr TCNPJCPF<T> CNPJCPF(std::string T::*campo) {
  return {campo};
}

// An enumeration field read through its converter: either one with a success flag, which the
// reader ignores (a text without match gives the table's first value), or one that raises.
template <auto Membro, auto Conversor>
constexpr auto Enum() {
  using C = typename TMembro<decltype(Membro)>::Classe;
  return TEnumeracao<C>{+[](C& destino, std::string_view texto) {
    if constexpr (std::is_invocable_v<decltype(Conversor), bool&, std::string_view>) {
      bool ok = false;
      destino.*Membro = Conversor(ok, texto);
    } else {
      destino.*Membro = Conversor(texto);
    }
  }};
}

// The UTC offset that ends a date-time text ("-03:00", "Z") into a text field; empty without one.
template <auto Membro>
constexpr auto Fuso() {
  using C = typename TMembro<decltype(Membro)>::Classe;
  return TEnumeracao<C>{
      +[](C& destino, std::string_view texto) { destino.*Membro = TimeZoneSuffixOf(texto); }};
}

// A decimal brought to four places with ties to the even digit (on the decimal representation
// of the value). A value outside the Currency range raises EConvertError.
Currency MoedaLida(double valor);

// Reads every row whose versions include the document's from the reader's current group into
// the destination.
template <class T>
void LerCampos(TLeitor& leitor, double versao, std::span<const TCampoLido<T>> campos, T& destino) {
  for (const TCampoLido<T>& campo : campos) {
    if (!VersaoAtende(campo.Versoes, versao)) continue;
    std::visit(
        [&](const auto& alvo) {
          using A = std::decay_t<decltype(alvo)>;
          if constexpr (std::is_same_v<A, TCNPJCPF<T>>) {
            destino.*alvo.Campo = leitor.rCampoCNPJCPF();
            return;
          } else {
            const Variant valor = leitor.rCampo(campo.Tipo, campo.TAG);
            if constexpr (std::is_same_v<A, std::string T::*>)
              destino.*alvo = valor.ToString();
            else if constexpr (std::is_same_v<A, int T::*>)
              destino.*alvo = campo.Tipo == TpcnTipoCampo::tcStr ? StrToInt(Trim(valor.ToString()))
                                                                 : valor.ToInt();
            else if constexpr (std::is_same_v<A, Currency T::*>)
              destino.*alvo = MoedaLida(valor.ToDouble());
            else if constexpr (std::is_same_v<A, double T::*>)
              destino.*alvo = valor.ToDouble();
            else
              alvo.Converter(destino, valor.ToString());
          }
        },
        campo.Destino);
  }
}

template <class T, std::size_t N>
void LerCampos(TLeitor& leitor, double versao, const TCampoLido<T> (&campos)[N], T& destino) {
  LerCampos(leitor, versao, std::span<const TCampoLido<T>>(campos), destino);
}

// An observation group of the current group (obsCont, obsFisco of the document or of an item):
// its xCampo attribute and its text.
template <class T>
void LerObservacao(TLeitor& leitor, std::string_view tag, T& obs) {
  obs.xCampo = leitor.rAtributo("xCampo", tag).ToString();
  obs.xTexto = leitor.rCampo(TpcnTipoCampo::tcStr, "xTexto").ToString();
}

// Calls ler(leitor, n) for each occurrence n = 1, 2, ... of a repeated group of the text, until
// one is not found or ler returns false: the same groups as TLeitor::rExtrai with item n, found in
// one pass. Each occurrence is the whole text of a reader of its own (sharing the text of origem,
// which the text is part of) and its group at level 1, so its sub-groups are at levels 2 and on.
template <class F>
void LerRepetidos(const TLeitor& origem, std::string_view texto, std::string_view tag, F&& ler) {
  const std::string fim = Concat({"</", tag, ">"});
  const std::string fimAlternativo = Concat({"</", tag, ":"});
  TLeitor resto;
  resto.SetArquivo(origem, texto);
  TLeitor ocorrencia;
  for (int n = 1;; ++n) {
    std::size_t at = resto.ProcuraNoArquivo(fim);
    std::size_t tamanho = fim.size();
    const bool ultima = at == std::string_view::npos;
    if (ultima) {
      // Only the first occurrence may end with a prefixed end tag.
      if (n > 1) return;
      at = resto.ProcuraNoArquivo(fimAlternativo);
      tamanho = fimAlternativo.size();
      if (at == std::string_view::npos) return;
    }
    const std::string_view restante = resto.Arquivo();
    ocorrencia.SetArquivo(resto, restante.substr(0, at + tamanho));
    if (ocorrencia.rExtrai(1, tag).empty()) return;
    if constexpr (std::is_same_v<std::invoke_result_t<F&, TLeitor&, int>, bool>) {
      if (!ler(ocorrencia, n)) return;
    } else {
      ler(ocorrencia, n);
    }
    if (ultima) return;
    resto.SetArquivo(resto, restante.substr(at + tamanho));
  }
}

}  // namespace orv::leitura
