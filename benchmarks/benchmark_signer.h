/*
 * Pfx() makes one key and certificate for the whole process, and both signing paths load those
 * same bytes with kSenha, so they sign with the same key. Ambiente sets up a TDFeSSL, which
 * Assinar and Validar then take by reference. Piso does the same job directly on one libxml2 tree:
 * its constructor decodes the key and compiles the schema, so that AssinarEValidar is left with
 * the work of a single document. EmTurnos and OutroNumero supply a loop with two differing texts
 * of equal size.
 */
#pragma once

// The signer of the benchmarks: an RSA-2048 certificate made in memory at start, the OpenSSL
// and libxml2 signing variant, and the NF-e schema validation; and the floor of signing and
// validating a written document, the work no implementation can leave out.

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "dfe/security/ssl.h"
#include "dfe/security/ssl_xmlsign_libxml2.h"
#include "dfe/text/text_utils.h"
#include "dfe/xml/xmldsig.h"

namespace orv::bench {

inline const std::string kSenha = "benchmark";
inline const std::string kSchema =
    std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/nfe_v4.00.xsd";

// The free function is part of the type: integral_constant converts to the function pointer when
// unique_ptr calls it. No deleter has to be passed at construction, and a null pointer is not
// freed.
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

// A self-signed RSA-2048 certificate with its key, as PKCS#12 bytes.
inline std::string MakePfx() {
  Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
  Owned<X509, X509_free> cert(X509_new());
  if (!key || !cert) throw std::runtime_error("cannot make a key");
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Both times are offsets in seconds from now: valid at once, and for 365 days.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(
      name, "CN", MBSTRING_UTF8,
      reinterpret_cast<const unsigned char*>("EMPRESA BENCHMARK LTDA:11222333000181"), -1, -1, 0);
  // Issuer equal to subject makes the certificate self-signed. X509_sign covers every field, so it
  // has to come after the last of them is set.
  X509_set_issuer_name(cert.get(), name);
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    throw std::runtime_error("cannot sign the certificate");
  // The zeros leave the encryption algorithms and iteration counts to the library's defaults.
  Owned<PKCS12, PKCS12_free> pfx(
      PKCS12_create(kSenha.c_str(), "benchmark", key.get(), cert.get(), nullptr, 0, 0, 0, 0, 0));
  if (!pfx) throw std::runtime_error("cannot make the PFX");
  // Given a null pointer, i2d_PKCS12 allocates the buffer itself; it is copied into the string and
  // then released with OPENSSL_free.
  unsigned char* der = nullptr;
  const int size = i2d_PKCS12(pfx.get(), &der);
  if (size <= 0) throw std::runtime_error("cannot write the PFX");
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
  OPENSSL_free(der);
  return bytes;
}

// Built on the first call and kept until the process ends, so callers may hold the reference. If
// MakePfx throws, the next call tries again.
inline const std::string& Pfx() {
  static const std::string pfx = MakePfx();
  return pfx;
}

class Ambiente {
 public:
  // The libxml2 variant is registered in the factory before it is selected, and the PFX and its
  // password are set before the certificate is loaded.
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
  // Declared before fSSL, which is constructed from it and is destroyed first.
  TDFeSSLFactory fFactory;
  TDFeSSL fSSL{fFactory};
};

inline std::string Assinar(TDFeSSL& ssl, const std::string& xml) {
  return ssl.Assinar(xml, "NFe", "infNFe");
}

// Two things taken in turns. The signer gives back its last signature when asked to sign the same
// text again, so a loop signing one text over and over would time no signing at all.
template <class T>
class EmTurnos {
 public:
  EmTurnos(T um, T outro) : fItens{std::move(um), std::move(outro)} {}
  // The turn flips before the read, so the first call gives the second item, the next one the
  // first, and so on.
  T& Proximo() {
    fVez ^= 1;
    return fItens[fVez];
  }

 private:
  std::array<T, 2> fItens;
  std::size_t fVez = 0;
};

// The text with the last digit of its first nNF changed: another document of the same size.
inline std::string OutroNumero(std::string xml) {
  const std::size_t fim = xml.find("</nNF>");
  if (fim == std::string::npos || fim == 0) throw std::runtime_error("no nNF in the document");
  char& digito = xml[fim - 1];
  // A 9 steps down instead of carrying, which keeps the length: 1234 becomes 1235, and 1239
  // becomes 1238.
  digito = digito == '9' ? '8' : static_cast<char>(digito + 1);
  return xml;
}

// Raises std::runtime_error with the validator's message for an invalid document.
inline void Validar(TDFeSSL& ssl, const std::string& xml) {
  std::string msg;
  if (!ssl.Validar(xml, kSchema, msg)) throw std::runtime_error("invalid: " + msg);
}

// ---- The floor of signing and validating ----

inline int AppendTo(void* context, const char* buffer, int len) {
  // Write callback of libxml2, with the target string as context. Returning len reports all the
  // bytes as taken.
  static_cast<std::string*>(context)->append(buffer, static_cast<std::size_t>(len));
  return len;
}

// Depth-first in document order, covering the given node, its descendants and its following
// siblings. Only the local name is compared, not the namespace; a null node gives null.
inline xmlNode* FindElement(xmlNode* node, const char* name) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name))) return node;
    if (xmlNode* found = FindElement(node->children, name)) return found;
  }
  return nullptr;
}

// Tells the canonicaliser whether a node belongs to the output, by climbing from it until the apex
// or the top of the tree. A namespace declaration has no parent link of its own, so it is judged
// by the element it is written on; this lets a namespace inherited from NFe appear on infNFe.
inline int InSubtree(void* apex, xmlNodePtr node, xmlNodePtr parent) {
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
    // d2i_PKCS12 advances the pointer it is given, hence a separate variable.
    const auto* der = reinterpret_cast<const unsigned char*>(Pfx().data());
    Owned<PKCS12, PKCS12_free> p12(d2i_PKCS12(nullptr, &der, static_cast<long>(Pfx().size())));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // On success the caller owns both the key and the certificate: fKey takes the first, and the
    // second is freed once its Base64 text is stored.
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
  // The Owned member rules out copying and this destructor suppresses the implicit move, so the
  // schema has a single owner.
  ~Piso() { xmlSchemaFree(fSchema); }

  // Expects well-formed text with an NFe that holds an infNFe with an Id. Returns the signed
  // document, or throws when the schema refuses it.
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
    // Closing flushes what is still buffered; the digest must not be taken before this.
    xmlOutputBufferClose(out);

    const std::string ns(xmldsig::kNamespace);
    const std::string c14n(xmldsig::kC14N);
    // Canonical XML has no short form for empty elements, so a start and an end tag are written.
    const auto metodo = [](const char* tag, std::string_view uri) {
      std::string element = "<";
      element.append(tag).append(" Algorithm=\"").append(uri).append("\"></");
      return element.append(tag).append(">");
    };
    // These exact bytes are signed and then embedded unchanged. The namespace is declared here
    // too, because the canonical form of SignedInfo taken alone carries it.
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
    // The deep copy belongs to doc, so the fragment can be freed on its own. It is added before
    // validation so that the schema sees the signed document.
    xmlAddChild(nfe, xmlDocCopyNode(xmlDocGetRootElement(fragmento), doc, 1));
    xmlFreeDoc(fragmento);

    xmlSchemaValidCtxt* validacao = xmlSchemaNewValidCtxt(fSchema);
    // Zero means valid; a positive code is a validation error and a negative one an internal
    // failure.
    const int invalido = xmlSchemaValidateDoc(validacao, doc);
    xmlSchemaFreeValidCtxt(validacao);
    if (invalido != 0) throw std::runtime_error("invalid");

    std::string resultado;
    resultado.reserve(xml.size() + 4096);
    xmlSaveCtxt* save = xmlSaveToIO(AppendTo, nullptr, &resultado, "UTF-8", XML_SAVE_NO_EMPTY);
    xmlSaveDoc(save, doc);
    // Closing flushes the rest of the output into resultado, so it precedes the return.
    xmlSaveClose(save);
    xmlFreeDoc(doc);
    return resultado;
  }

 private:
  // Returns the raw digest, 20 bytes for SHA-1, not hexadecimal text.
  static std::string Digest(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), md, &size, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(md), size);
  }
  std::string Sign(const std::string& data) {
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(fKey.get())), '\0');
    // Goes in as the buffer's capacity, 256 bytes for an RSA-2048 key, and comes out as the length
    // written, to which the string is then cut.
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

}  // namespace orv::bench
