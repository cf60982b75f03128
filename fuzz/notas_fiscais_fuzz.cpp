// Any text loaded through the component's document list, the way documents from files and rows
// come in: it is loaded or refused with the program's own errors, nothing else (no crash, leak,
// undefined behaviour or other exception).

#include <cstddef>
#include <cstdint>
#include <string>

#include "dfe/config/registration.h"
#include "dfe/text/exceptions.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static orv::TDFeSSLFactory fabrica;
  static const bool registradas = (orv::RegisterDFeLibraries(fabrica), true);
  (void)registradas;
  orv::TOrvNFe nfe(fabrica, orv::SystemClock());
  const std::string texto(reinterpret_cast<const char*>(data), size);
  try {
    nfe.NotasFiscais().LoadFromString(texto);
    for (int i = 0; i < nfe.NotasFiscais().Count(); ++i) nfe.NotasFiscais().Items(i).NumID();
  } catch (const orv::EOrvException&) {
  } catch (const orv::EConvertError&) {
  }
  return 0;
}
