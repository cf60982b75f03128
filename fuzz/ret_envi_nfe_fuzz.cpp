// Any text given to the reader of a lot's acknowledgement: it reads it or answers false, nothing
// else (no crash, leak, undefined behaviour or exception).

#include <cstddef>
#include <cstdint>

#include "nfe/services/ret_envi_nfe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::TretEnvDFe leitor;
  leitor.XmlRetorno.assign(reinterpret_cast<const char*>(data), size);
  leitor.LerXml();
  return 0;
}
