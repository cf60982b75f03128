// Any text given to the reader of the status reply: it reads it or answers false, nothing else
// (no crash, leak, undefined behaviour or exception).

#include <cstddef>
#include <cstdint>

#include "nfe/services/cons_stat_serv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::TRetConsStatServ leitor;
  leitor.XmlRetorno.assign(reinterpret_cast<const char*>(data), size);
  leitor.LerXml();
  return 0;
}
