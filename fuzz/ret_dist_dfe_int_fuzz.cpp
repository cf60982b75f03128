// Any text given to the reader of the distribution reply: it reads it, answers false or raises
// EOrvDFeException, nothing else (no crash, leak, undefined behaviour, other exception or
// unbounded memory: a docZip unpacks to a bounded size).

#include <cstddef>
#include <cstdint>

#include "dfe/text/exceptions.h"
#include "nfe/model/enums.h"
#include "nfe/services/ret_dist_dfe_int.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registrado = (orv::RegisterNFeEventConverter(), true);
  (void)registrado;
  orv::TRetDistDFeInt leitor;
  leitor.Leitor.SetArquivo(std::string(reinterpret_cast<const char*>(data), size));
  try {
    leitor.LerXml();
  } catch (const orv::EOrvDFeException&) {
  }
  return 0;
}
