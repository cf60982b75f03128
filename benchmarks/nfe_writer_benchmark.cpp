// The NF-e writer on documents of 1, 50 and 500 items, alone and followed by signing and schema
// validation (the chain every document goes through before it is sent), each beside its floor in
// turns: the writer beside appending the same escaped elements to a string, and writing,
// signing and validating beside writing and then signing and validating in one libxml2 tree.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchmarks/benchmark_signer.h"
#include "benchmarks/side_by_side.h"
#include "nfe/model/nfe_writer.h"
#include "tests/nfe/model/nfe_documents.h"

namespace orv {
namespace {

const std::string& Escrever(TNFeW& w) {
  if (!w.GerarXml()) throw std::runtime_error("alerts: " + w.Gerador.ListaDeAlertas.front());
  return w.Gerador.ArquivoFormatoXML;
}

void BM_Escrever(benchmark::State& state) {
  TNFe nfe = test::NFeComItens(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    TNFeW w(nfe);
    bytes = Escrever(w).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// Two documents that differ in their number, taken in turns: the signer gives back its last
// signature for the same text without signing, which would leave signing out of the timing.
std::array<TNFe, 2> DuasNotas(int itens) {
  std::array<TNFe, 2> notas{test::NFeComItens(itens), test::NFeComItens(itens)};
  ++notas[1].Ide.nNF;
  return notas;
}

void BM_EscreverAssinarValidar(benchmark::State& state) {
  bench::Ambiente ambiente;
  std::array<TNFe, 2> notas = DuasNotas(static_cast<int>(state.range(0)));
  {
    TNFeW w(notas[0]);
    bench::Validar(ambiente.SSL(), bench::Assinar(ambiente.SSL(), Escrever(w)));  // schema compiled
  }
  std::size_t vez = 0;
  for (auto _ : state) {
    TNFeW w(notas[++vez % 2]);
    bench::Validar(ambiente.SSL(), bench::Assinar(ambiente.SSL(), Escrever(w)));
  }
}

// ---- The string floor ----

// What a writer appends, in order: literal markup, and values to escape (texts, attributes).
struct Peca {
  std::string markup;
  std::string valor;
  bool atributo = false;
};

void AppendEscapado(std::string& xml, const std::string& valor, bool atributo) {
  for (const char c : valor) {
    switch (c) {
      case '&':
        xml += "&amp;";
        break;
      case '<':
        xml += "&lt;";
        break;
      case '>':
        xml += "&gt;";
        break;
      case '"':
        if (atributo) {
          xml += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        xml += c;
    }
  }
}

void Pecas(const xmlNode* node, std::vector<Peca>& pecas) {
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_TEXT_NODE) {
      pecas.push_back({"", reinterpret_cast<const char*>(node->content), false});
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string nome = reinterpret_cast<const char*>(node->name);
    pecas.push_back({"<" + nome, "", false});
    const char* fecha = "";  // the quote of the attribute before
    for (const xmlNs* ns = node->nsDef; ns != nullptr; ns = ns->next, fecha = "\"")
      pecas.push_back(
          {fecha + std::string(" xmlns=\""), reinterpret_cast<const char*>(ns->href), true});
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next, fecha = "\"") {
      xmlChar* valor = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
      pecas.push_back({fecha + std::string(" ") + reinterpret_cast<const char*>(a->name) + "=\"",
                       reinterpret_cast<const char*>(valor), true});
      xmlFree(valor);
    }
    pecas.push_back({fecha + std::string(">"), "", false});
    Pecas(node->children, pecas);
    pecas.push_back({"</" + nome + ">", "", false});
  }
}

// The written document as pieces; the text before the root element (the declaration) is one.
std::vector<Peca> PecasDe(const std::string& xml) {
  xmlDoc* doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (doc == nullptr) throw std::runtime_error("the written document is not well-formed");
  std::vector<Peca> pecas{{xml.substr(0, xml.find("<NFe")), "", false}};
  Pecas(xmlDocGetRootElement(doc), pecas);
  xmlFreeDoc(doc);
  return pecas;
}

std::string PisoString(const std::vector<Peca>& pecas) {
  std::string xml;
  for (const Peca& p : pecas) {
    xml += p.markup;
    AppendEscapado(xml, p.valor, p.atributo);
  }
  return xml;
}

void BM_EscreverVsString(benchmark::State& state) {
  TNFe nfe = test::NFeComItens(static_cast<int>(state.range(0)));
  TNFeW escrito(nfe);
  const std::vector<Peca> pecas = PecasDe(Escrever(escrito));
  // The floor appends exactly the text the writer writes.
  if (PisoString(pecas) != escrito.Gerador.ArquivoFormatoXML) {
    state.SkipWithError("the string floor does not write the writer's text");
    return;
  }
  bench::LadoALado(
      state,
      [&] {
        TNFeW w(nfe);
        benchmark::DoNotOptimize(Escrever(w).data());
      },
      [&] { benchmark::DoNotOptimize(PisoString(pecas).data()); });
}

// ---- The one-tree floor ----

void BM_EscreverAssinarValidarVsPiso(benchmark::State& state) {
  bench::Ambiente ambiente;
  bench::Piso piso;
  std::array<TNFe, 2> notas = DuasNotas(static_cast<int>(state.range(0)));
  {
    TNFeW w(notas[0]);
    bench::Validar(ambiente.SSL(), bench::Assinar(ambiente.SSL(), Escrever(w)));  // schema compiled
  }
  // Both ways write the same document in a turn; the next turn takes the other one.
  std::size_t produto = 0;
  std::size_t doPiso = 0;
  bench::LadoALado(
      state,
      [&] {
        TNFeW w(notas[++produto % 2]);
        bench::Validar(ambiente.SSL(), bench::Assinar(ambiente.SSL(), Escrever(w)));
      },
      [&] {
        TNFeW w(notas[++doPiso % 2]);
        benchmark::DoNotOptimize(piso.AssinarEValidar(Escrever(w)).data());
      });
}

BENCHMARK(BM_Escrever)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EscreverAssinarValidar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EscreverVsString)->Arg(50)->Arg(500)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EscreverAssinarValidarVsPiso)
    ->Arg(1)
    ->Arg(50)
    ->Arg(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
