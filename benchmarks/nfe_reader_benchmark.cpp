// Reading an authorised NF-e (nfeProc: the signed document and its protocol) of 50 and 500
// items into the document model, in turns with a libxml2 parse-and-free of the same text.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <stdexcept>
#include <string>

#include "benchmarks/benchmark_signer.h"
#include "benchmarks/side_by_side.h"
#include "nfe/model/nfe_reader.h"
#include "nfe/model/nfe_writer.h"
#include "tests/nfe/model/nfe_documents.h"

namespace orv {
namespace {

// The document of `itens` items written, signed and wrapped with its protocol.
std::string NfeProc(int itens) {
  TNFe nfe = test::NFeComItens(itens);
  TNFeW w(nfe);
  if (!w.GerarXml()) throw std::runtime_error("alerts: " + w.Gerador.ListaDeAlertas.front());
  bench::Ambiente ambiente;
  std::string assinado = bench::Assinar(ambiente.SSL(), w.Gerador.ArquivoFormatoXML);
  assinado.erase(0, assinado.find("<NFe"));
  const std::size_t id = assinado.find("Id=\"NFe") + 7;
  const std::string chave = assinado.substr(id, 44);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" "
         "xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
         assinado +
         "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
         "<chNFe>" +
         chave +
         "</chNFe><dhRecbto>2024-05-10T14:31:05-03:00</dhRecbto><nProt>135240000012345</nProt>"
         "<digVal>Zm9vYmFyZm9vYmFyZm9vYmFyZm8=</digVal><cStat>100</cStat>"
         "<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

void Ler(const std::string& xml, TNFe& nfe) {
  TNFeR leitor(nfe);
  leitor.Leitor.SetArquivo(xml);
  leitor.LerXml();
}

void BM_LerNfeProcVsLibxml2(benchmark::State& state) {
  const int itens = static_cast<int>(state.range(0));
  const std::string xml = NfeProc(itens);
  {
    // The text is read whole: every item and the protocol.
    TNFe nfe;
    Ler(xml, nfe);
    if (static_cast<int>(nfe.Det.Count()) != itens || nfe.procNFe.nProt != "135240000012345") {
      state.SkipWithError("the document was not read whole");
      return;
    }
  }
  bench::LadoALado(
      state,
      [&] {
        TNFe nfe;
        Ler(xml, nfe);
        benchmark::DoNotOptimize(nfe.Det.Count());
      },
      [&] {
        xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                    XML_PARSE_NONET);
        if (doc == nullptr) throw std::runtime_error("not well-formed");
        xmlFreeDoc(doc);
      });
  state.counters["bytes"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_LerNfeProcVsLibxml2)
    ->Arg(50)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
