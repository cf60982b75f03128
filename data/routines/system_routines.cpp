/*
 * Forwards library lookups and sends both blocking and unblocking of input through one function.
 */
#include "data/routines/system_routines.h"

#include "dfe/system/file_utils.h"

namespace orv {

bool CarregaFuncaoDLL(std::string_view biblioteca, std::string_view funcao, void*& endereco) {
  return LoadLibraryFunction(biblioteca, funcao, endereco);
}

void BloqueiaTecladoMouse(bool bloquear) {
  // Looked up at each call and tested, because the result can be null.
  if (const BlockInputFunction blockInput = LoadBlockInput()) blockInput(bloquear ? 1 : 0);
}

void BloqueiaEntrada() {
  BloqueiaTecladoMouse(true);
}

void DesbloqueiaEntrada() {
  BloqueiaTecladoMouse(false);
}

}  // namespace orv
