// Signing, signature checking and schema validation of NF-e documents of 1, 50 and 500 items,
// with an RSA-2048 key made in memory at start, beside the floor of signing and validating (the
// work no implementation can leave out) measured on the same documents in the same run.

#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "benchmarks/benchmark_signer.h"
#include "dfe/text_utils.h"
#include "dfe/xmldsig.h"

namespace orv {
namespace {

using bench::Ambiente;
using bench::Assinar;
using bench::kSchema;
using bench::kSenha;
using bench::Owned;
using bench::Pfx;
using bench::Validar;

const std::string kNFe = std::string(ORV_SOURCE_DIR) + "/tests/dfe/data/xmlsign/nfe-1-item.xml";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture in one line (as the writer produces it) with its item repeated `itens` times.
std::string NFeComItens(int itens) {
  const std::string fixture = ReadFile(kNFe);
  std::string xml;
  for (std::size_t i = 0; i < fixture.size(); ++i) {
    if (fixture[i] == '>') {
      std::size_t next = i + 1;
      while (next < fixture.size() && (fixture[next] == ' ' || fixture[next] == '\n')) ++next;
      if (next < fixture.size() && fixture[next] == '<') {
        xml += '>';
        i = next - 1;
        continue;
      }
    }
    xml += fixture[i];
  }
  const std::string abre = "<det nItem=\"1\">";
  const std::size_t inicio = xml.find(abre);
  const std::size_t fim = xml.find("</det>", inicio) + 6;
  const std::string item = xml.substr(inicio + abre.size(), fim - inicio - abre.size());
  std::string itens_;
  for (int n = 1; n <= itens; ++n) itens_ += "<det nItem=\"" + std::to_string(n) + "\">" + item;
  return xml.substr(0, inicio) + itens_ + xml.substr(fim);
}

void Tamanho(benchmark::State& state, const std::string& xml) {
  state.counters["bytes"] = static_cast<double>(xml.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void BM_Assinar(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = NFeComItens(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Assinar(ambiente.SSL(), xml));
  Tamanho(state, xml);
}

void BM_Validar(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = Assinar(ambiente.SSL(), NFeComItens(static_cast<int>(state.range(0))));
  Validar(ambiente.SSL(), xml);  // the schema is compiled once, here
  for (auto _ : state) Validar(ambiente.SSL(), xml);
  Tamanho(state, xml);
}

void BM_AssinarEValidar(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = NFeComItens(static_cast<int>(state.range(0)));
  Validar(ambiente.SSL(), Assinar(ambiente.SSL(), xml));
  for (auto _ : state) Validar(ambiente.SSL(), Assinar(ambiente.SSL(), xml));
  Tamanho(state, xml);
}

void BM_VerificarAssinatura(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = Assinar(ambiente.SSL(), NFeComItens(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string msg;
    if (!ambiente.SSL().VerificarAssinatura(xml, msg, "infNFe"))
      throw std::runtime_error("signature: " + msg);
  }
  Tamanho(state, xml);
}

// Signing right after a verification: the verification must leave the signing key loaded, so
// this costs what BM_Assinar costs.
void BM_AssinarAposVerificar(benchmark::State& state) {
  Ambiente ambiente;
  const std::string xml = NFeComItens(static_cast<int>(state.range(0)));
  const std::string assinado = Assinar(ambiente.SSL(), xml);
  for (auto _ : state) {
    state.PauseTiming();
    std::string msg;
    if (!ambiente.SSL().VerificarAssinatura(assinado, msg, "infNFe"))
      throw std::runtime_error("signature: " + msg);
    state.ResumeTiming();
    benchmark::DoNotOptimize(Assinar(ambiente.SSL(), xml));
  }
  Tamanho(state, xml);
}

// ---- The floor ----

int AppendTo(void* context, const char* buffer, int len) {
  static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(len));
  return len;
}

xmlNode* FindElement(xmlNode* node, const char* name) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name))) return node;
    if (xmlNode* found = FindElement(node->children, name)) return found;
  }
  return nullptr;
}

int InSubtree(void* apex, xmlNodePtr node, xmlNodePtr parent) {
  for (const xmlNode* n = node->type == XML_NAMESPACE_DECL ? parent : node; n != nullptr;
       n = n->parent)
    if (n == apex) return 1;
  return 0;
}

// One parse; the digest of infNFe canonicalised in that tree; SignedInfo written directly in its
// canonical form and signed; the Signature element added to the tree; the tree validated against
// the schema compiled once; one serialisation.
class Piso {
 public:
  Piso() {
    const auto* der = reinterpret_cast<const unsigned char*>(Pfx().data());
    Owned<PKCS12, PKCS12_free> p12(d2i_PKCS12(nullptr, &der, static_cast<long>(Pfx().size())));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    if (!p12 || PKCS12_parse(p12.get(), kSenha.c_str(), &key, &cert, nullptr) != 1)
      throw std::runtime_error("cannot read the PFX");
    fKey.reset(key);
    unsigned char* certDer = nullptr;
    const int size = i2d_X509(cert, &certDer);
    fCertificado = EncodeBase64(std::string(reinterpret_cast<const char*>(certDer), size));
    OPENSSL_free(certDer);
    X509_free(cert);
    xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(kSchema.c_str());
    fSchema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (fSchema == nullptr) throw std::runtime_error("schema");
  }
  ~Piso() { xmlSchemaFree(fSchema); }

  std::string AssinarEValidar(const std::string& xml) {
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_COMPACT);
    xmlNode* nfe = FindElement(xmlDocGetRootElement(doc), "NFe");
    xmlNode* inf = FindElement(nfe, "infNFe");
    xmlChar* id = xmlGetProp(inf, reinterpret_cast<const xmlChar*>("Id"));

    std::string canonico;
    canonico.reserve(xml.size());
    xmlOutputBuffer* out = xmlOutputBufferCreateIO(AppendTo, nullptr, &canonico, nullptr);
    xmlC14NExecute(doc, InSubtree, inf, XML_C14N_1_0, nullptr, 0, out);
    xmlOutputBufferClose(out);

    const std::string ns(xmldsig::kNamespace);
    const std::string c14n(xmldsig::kC14N);
    const auto metodo = [](const char* tag, std::string_view uri) {
      std::string element = "<";
      element.append(tag).append(" Algorithm=\"").append(uri).append("\"></");
      return element.append(tag).append(">");
    };
    const std::string signedInfo =
        "<SignedInfo xmlns=\"" + ns + "\">" + metodo("CanonicalizationMethod", c14n) +
        metodo("SignatureMethod", xmldsig::kRsaSha1) + "<Reference URI=\"#" +
        reinterpret_cast<const char*>(id) + "\"><Transforms>" +
        metodo("Transform", xmldsig::kEnvelopedSignature) + metodo("Transform", c14n) +
        "</Transforms>" + metodo("DigestMethod", xmldsig::kSha1) + "<DigestValue>" +
        EncodeBase64(Digest(canonico)) + "</DigestValue></Reference></SignedInfo>";
    xmlFree(id);
    const std::string assinatura =
        "<Signature xmlns=\"" + ns + "\">" + signedInfo + "<SignatureValue>" +
        EncodeBase64(Sign(signedInfo)) + "</SignatureValue><KeyInfo><X509Data><X509Certificate>" +
        fCertificado + "</X509Certificate></X509Data></KeyInfo></Signature>";
    xmlDoc* fragmento = xmlReadMemory(assinatura.data(), static_cast<int>(assinatura.size()),
                                      nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_COMPACT);
    xmlAddChild(nfe, xmlDocCopyNode(xmlDocGetRootElement(fragmento), doc, 1));
    xmlFreeDoc(fragmento);

    xmlSchemaValidCtxt* validacao = xmlSchemaNewValidCtxt(fSchema);
    const int invalido = xmlSchemaValidateDoc(validacao, doc);
    xmlSchemaFreeValidCtxt(validacao);
    if (invalido != 0) throw std::runtime_error("invalid");

    std::string resultado;
    resultado.reserve(xml.size() + 4096);
    xmlSaveCtxt* save = xmlSaveToIO(AppendTo, nullptr, &resultado, "UTF-8", XML_SAVE_NO_EMPTY);
    xmlSaveDoc(save, doc);
    xmlSaveClose(save);
    xmlFreeDoc(doc);
    return resultado;
  }

 private:
  static std::string Digest(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), md, &size, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(md), size);
  }
  std::string Sign(const std::string& data) {
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(fKey.get())), '\0');
    std::size_t size = signature.size();
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, fKey.get());
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    signature.resize(size);
    return signature;
  }

  Owned<EVP_PKEY, EVP_PKEY_free> fKey;
  std::string fCertificado;
  xmlSchema* fSchema = nullptr;
};

void BM_Piso(benchmark::State& state) {
  Piso piso;
  const std::string xml = NFeComItens(static_cast<int>(state.range(0)));
  // The floor signs like the product: its signature verifies.
  Ambiente ambiente;
  std::string msg;
  if (!ambiente.SSL().VerificarAssinatura(piso.AssinarEValidar(xml), msg, "infNFe"))
    throw std::runtime_error("floor signature: " + msg);
  for (auto _ : state) benchmark::DoNotOptimize(piso.AssinarEValidar(xml));
  Tamanho(state, xml);
}

// The RSA-2048 signature alone, for scale.
void BM_AssinaturaRSA(benchmark::State& state) {
  Ambiente ambiente;
  const std::string texto(600, 'x');
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ambiente.SSL().CalcHash(texto, TSSLDgst::dgstSHA1, TSSLHashOutput::outBinary, true));
}

BENCHMARK(BM_Assinar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Validar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinarEValidar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerificarAssinatura)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinarAposVerificar)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Piso)->Arg(1)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinaturaRSA)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
