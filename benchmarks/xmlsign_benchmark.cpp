// Signing, signature checking and schema validation of NF-e documents of 1, 50 and 500 items,
// with an RSA-2048 key made in memory at start.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "dfe/ssl.h"
#include "dfe/ssl_xmlsign_libxml2.h"

namespace orv {
namespace {

const std::string kSenha = "benchmark";
const std::string kSchema =
    std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/nfe_v4.00.xsd";
const std::string kNFe = std::string(ORV_SOURCE_DIR) + "/tests/dfe/data/xmlsign/nfe-1-item.xml";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// A self-signed RSA-2048 certificate with its key, as PKCS#12 bytes.
std::string MakePfx() {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
  Owned<X509, X509_free> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot make a key");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_UTF8,
      reinterpret_cast<const unsigned char*>("EMPRESA BENCHMARK LTDA:11222333000181"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("cannot sign the certificate");
  Owned<PKCS12, PKCS12_free> pfx(
      PKCS12_create(kSenha.c_str(), "benchmark", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  if (!pfx) throw std::runtime_error("cannot make the PFX");
  unsigned char* der = nullptr;
  const int size = i2d_PKCS12(pfx.get(), &der);
  if (size <= 0) throw std::runtime_error("cannot write the PFX");
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

const std::string& Pfx() {
  static const std::string pfx = MakePfx();
  return pfx;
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

class Ambiente {
 public:
  Ambiente() {
    TDFeSSLXmlSignLibXml2::Registrar(fFactory);
    fSSL.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    fSSL.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    fSSL.SetDadosPFX(Pfx());
    fSSL.SetSenha(kSenha);
    fSSL.CarregarCertificado();
  }
  TDFeSSL& SSL() { return fSSL; }

 private:
  TDFeSSLFactory fFactory;
  TDFeSSL fSSL{fFactory};
};

std::string Assinar(TDFeSSL& ssl, const std::string& xml) {
  return ssl.Assinar(xml, "NFe", "infNFe");
}

void Validar(TDFeSSL& ssl, const std::string& xml) {
  std::string msg;
  if (!ssl.Validar(xml, kSchema, msg)) throw std::runtime_error("invalid: " + msg);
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
BENCHMARK(BM_AssinaturaRSA)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv

BENCHMARK_MAIN();
