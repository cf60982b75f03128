#pragma once

// Enumerations stored in an INI document by their ordinal.

#include <string>
#include <string_view>

#include "dfe/text/exceptions.h"
#include "platform/ini_file.h"

namespace orv {

// The value of the key; the current value when the key is missing. An ordinal outside
// [0, ultimo] raises EOrvDFeException naming the section and key.
template <class E>
E LerOrdinal(const IniFile& ini, std::string_view secao, std::string_view chave, E atual,
             E ultimo) {
  const int valor = ini.ReadInteger(secao, chave, static_cast<int>(atual));
  if (valor < 0 || valor > static_cast<int>(ultimo)) {
    throw EOrvDFeException("Valor inválido em [" + std::string(secao) + "] " + std::string(chave) +
                           ": " + std::to_string(valor));
  }
  return static_cast<E>(valor);
}

template <class E>
void GravarOrdinal(IniFile& ini, std::string_view secao, std::string_view chave, E valor) {
  ini.WriteInteger(secao, chave, static_cast<int>(valor));
}

}  // namespace orv
