// The text XML reader: groups, fields of every type and attributes of a hostile document.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/xml/leitor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::TLeitor leitor;
  leitor.SetArquivo(std::string(reinterpret_cast<const char*>(data), size));
  leitor.SetGrupoArquivo();
  using enum orv::TpcnTipoCampo;
  for (const auto tipo : {tcStr, tcInt, tcInt64, tcDat, tcDatHor, tcHor, tcDe2, tcDe10, tcEsp}) {
    for (const char* tag : {"a", "xNome", "dhEmi", "vProd"}) {
      try {
        (void)leitor.rCampo(tipo, tag, "det");
      } catch (const std::exception&) {
        // Conversion errors are answers, not faults.
      }
    }
  }
  try {
    (void)leitor.rExtrai(1, "a");
    (void)leitor.rExtrai(2, "b", "", 2);
    (void)leitor.rAtributo("Id=", "a");
    (void)leitor.rCampoCNPJCPF();
  } catch (const std::exception&) {
  }
  return 0;
}
