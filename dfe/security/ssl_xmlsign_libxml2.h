#pragma once

// The XML-signature worker over libxml2 (xsLibXml2): enveloped XML-DSig signatures of one element
// found by its Id attribute, their verification, and validation against XSD schema files.
//
// Parsing never touches the network, never loads a DTD, never substitutes entities and refuses
// any document carrying a DOCTYPE. libxml2 errors are captured per call. Digests and RSA
// signatures come from the facade's crypt class. Compiled schemas are kept for the process,
// one per file path, shared by every thread. The tree of the last document signed is kept: the
// first validation of exactly that text uses it instead of parsing the text again.

#include <mutex>
#include <string>

#include "dfe/security/ssl.h"
#include "dfe/xml/libxml_parse.h"

namespace orv {

// The message given for a document that carries a DOCTYPE.
inline constexpr const char* kMsgXmlComDoctype = "Erro: XML com DOCTYPE não é aceito";

// The unfilled Signature element, one line without blanks between elements: the Reference URI is
// "#" + URI (empty when URI is empty), X509Data is written when AddX509Data; IdSignature and
// IdSignatureValue go unchanged inside the start tags of Signature and SignatureValue. SHA-256
// and SHA-512 name their RSA-SHA2 identifiers; every other digest names RSA-SHA1 and SHA-1.
std::string MontarModeloAssinatura(const std::string& URI, bool AddX509Data,
                                   const std::string& IdSignature,
                                   const std::string& IdSignatureValue, TSSLDgst Digest);

// The value of the attribute IdAttr ("Id" when empty) found as text from the first
// "<" + NomeElemento (from the beginning when NomeElemento is empty); empty when the element or
// the attribute is missing. A value without its quotes raises EOrvDFeException.
std::string ObterIdDoElemento(const std::string& ConteudoXML, const std::string& NomeElemento,
                              const std::string& IdAttr = {});

class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
 public:
  explicit TDFeSSLXmlSignLibXml2(TDFeSSL& ADFeSSL);

  // Registers the class for xsLibXml2 in the factory.
  static void Registrar(TDFeSSLFactory& factory = DefaultSSLFactory());

  std::string ClassName() const override { return "TDFeSSLXmlSignLibXml2"; }

  // Signs infElement (found by name, referenced by its Id) with the facade's SSLDgst and the
  // loaded certificate; the Signature element becomes the last child of docElement (of the root
  // when docElement is empty). An existing signature is replaced. Line breaks of the content are
  // removed before the digest, so the result, which holds no line break, is exactly what was
  // signed. The XML declaration is kept when the input declares UTF-8, dropped otherwise.
  std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                      const std::string& infElement, const std::string& SignatureNode,
                      const std::string& SelectionNamespaces, const std::string& IdSignature,
                      const std::string& IdAttr, const std::string& IdSignatureValue) override;
  // Validates against the schema file ArqSchema. A parse failure gives false with its message;
  // an invalid document false with " --> " + libxml2 error code + " - " + its message.
  bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
               std::string& MsgErro) override;
  // Checks the digest of infElement and the signature of SignedInfo with the certificate carried
  // by the signature, loaded into a worker of its own: the facade's certificate stays loaded.
  // MsgErro names the reason of a false result.
  bool VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                           const std::string& infElement, const std::string& SignatureNode,
                           const std::string& SelectionNamespaces, const std::string& IdSignature,
                           const std::string& IdAttr) override;

 protected:
  // The signature element sought: always "Signature" in the XML-DSig namespace.
  virtual void AjustarNoAssinatura(std::string& SignatureNode, std::string& SelectionNamespaces);

 private:
  void GuardarAssinado(const std::string& texto, libxml::DocPtr arvore);
  bool ValidarArvore(xmlDoc* doc, const std::string& ArqSchema, std::string& MsgErro);

  std::mutex FUltimoLock;
  std::string FUltimoTexto;  // the last document signed, as returned
  libxml::DocPtr FUltimaArvore;
};

}  // namespace orv
