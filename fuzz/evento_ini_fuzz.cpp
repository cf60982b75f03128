// Any INI text given to the event lot ([EVENTO] first, so that it is never taken for a file
// name), as events and as correction letters: the lot is filled or the program's own errors
// come, nothing else (no crash, leak, undefined behaviour or other exception).

#include <cstddef>
#include <cstdint>
#include <string>

#include "dfe/text/exceptions.h"
#include "nfe/services/evento_nfe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string texto =
      "[EVENTO]\r\n" + std::string(reinterpret_cast<const char*>(data), size);
  for (const bool cce : {false, true}) {
    orv::TEventoNFe lote;
    try {
      lote.LerFromIni(texto, cce);
    } catch (const orv::EOrvException&) {
    } catch (const orv::EConvertError&) {
    }
  }
  return 0;
}
