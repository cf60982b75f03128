// Any text given to the reader of a document's situation (and of a synchronous authorisation
// reply): it reads it or answers false, nothing else.

#include <cstddef>
#include <cstdint>

#include "nfe/services/cons_sit_nfe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::TRetConsSitNFe leitor("4.00");
  leitor.XmlRetorno.assign(reinterpret_cast<const char*>(data), size);
  leitor.LerXml();
  return 0;
}
