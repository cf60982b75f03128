// Any text given to the NF-e reader: it reads it or refuses it with its own errors, nothing else
// (no crash, leak, undefined behaviour, or other exception).

#include <cstddef>
#include <cstdint>

#include "dfe/text/exceptions.h"
#include "nfe/model/nfe_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::TNFe nfe;
  orv::TNFeR leitor(nfe);
  leitor.Leitor.SetArquivo(std::string(reinterpret_cast<const char*>(data), size));
  try {
    leitor.LerXml();
  } catch (const orv::EOrvException&) {
  } catch (const orv::EConvertError&) {
  }
  return 0;
}
