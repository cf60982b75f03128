// Any text given to the reader of a receipt's result: it reads it (at most the protocols one lot
// holds) or answers false, nothing else.

#include <cstddef>
#include <cstdint>

#include "nfe/services/cons_reci_nfe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::TRetConsReciDFe leitor("NFe");
  leitor.Leitor.SetArquivo(std::string(reinterpret_cast<const char*>(data), size));
  leitor.LerXML();
  return 0;
}
