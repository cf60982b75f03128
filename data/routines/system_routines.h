#pragma once

// Releasing an object held in a variable, looking up a function of a shared library, and the
// keyboard and mouse blocking of the device code.

#include <memory>
#include <string_view>
#include <utility>

namespace orv {

// Objects released through their event loop once pending events are handled (windows).
template <class T>
concept ReleasedLater = requires(T* object) {
  object->deleteLater();
};

// Clears the variable first, then releases the object: a window through its deferred release,
// anything else at once.
template <class T>
void LiberaObjeto(std::unique_ptr<T>& variable) {
  std::unique_ptr<T> object = std::move(variable);
  variable = nullptr;
  if (!object) return;
  if constexpr (ReleasedLater<T>)
    object.release()->deleteLater();
  else
    object.reset();
}

// Loads the library (it stays loaded) and looks the function up; false and a null address when
// either is missing.
bool CarregaFuncaoDLL(std::string_view biblioteca, std::string_view funcao, void*& endereco);

// Keyboard and mouse blocking exists only on the device code's platform. Here no such function is
// found, so these do nothing, as a refusal of the call would.
void BloqueiaEntrada();
void DesbloqueiaEntrada();
void BloqueiaTecladoMouse(bool bloquear);

}  // namespace orv
