// The text XML reader: groups, fields of every type and attributes of a hostile document, and its
// tag searches checked against a plain search of the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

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
  // The index of tags finds what a plain search finds, in the document and in a part of it.
  const std::string_view texto = leitor.Arquivo();
  orv::TLeitor parte;
  parte.SetArquivo(leitor, texto.substr(texto.size() / 3, texto.size() / 2));
  for (const char* padrao : {"<a>", "</a>", "<a ", "</a:", "<A>", "<det nItem=", "<b/", "<"}) {
    if (leitor.ProcuraNoArquivo(padrao) != texto.find(padrao)) std::abort();
    if (parte.ProcuraNoArquivo(padrao) != parte.Arquivo().find(padrao)) std::abort();
  }
  try {
    (void)leitor.rExtrai(1, "a");
    leitor.GroupStore();
    (void)leitor.rExtrai(2, "b", "", 2);
    (void)parte.rExtrai(1, "b");
    (void)parte.rCampo(tcStr, "a");
    leitor.SetArquivo("<a><b>1</b></a>");
    leitor.GroupRestore();
    (void)leitor.rExtrai(3, "c");
    (void)leitor.rAtributo("Id=", "a");
    (void)leitor.rCampoCNPJCPF();
  } catch (const std::exception&) {
  }
  return 0;
}
