// Any text given to the reader of the event documents, and to the lot's loading of an event: it
// reads it or answers false, nothing else (no crash, leak, undefined behaviour or exception).

#include <cstddef>
#include <cstdint>
#include <string>

#include "nfe/services/ret_evento_nfe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string texto(reinterpret_cast<const char*>(data), size);
  orv::TRetEventoNFe leitor;
  leitor.XmlRetorno = texto;
  leitor.LerXml();
  orv::TEventoNFe lote;
  lote.LerXMLFromString(texto);
  return 0;
}
