/*
 * Signs small XML documents with the libxml2 signer behind TDFeSSL and holds the results against
 * two independent programs, xmlsec1 for signatures and xmllint for schemas, run as child
 * processes. The document table drives most tests: a fixture is read, signed through the shared
 * ssl_ object, sometimes altered as text, then given both to our verifier or validator and to the
 * outside program, and the two verdicts must agree. The fixture registers the signer in its own
 * factory before it builds ssl_, and a temporary directory carries the files handed to the
 * programs. The last tests need no fixture: they check the signature template builder, the textual
 * Id lookup and the registration in the program-wide factory.
 */
#include "dfe/security/ssl_xmlsign_libxml2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dfe/security/ssl.h"
#include "dfe/text/exceptions.h"
#include "dfe/xml/xml_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::ProgramResult;
using test::ReadFile;
using test::RunProgram;
using test::TestCerts;

// Both folders end in a slash, so a bare file name can be appended directly.
const std::string kSchemas = std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/";
const std::string kData = std::string(ORV_TEST_DATA_DIR) + "/xmlsign/";

// A document kind: where its signature goes and a text inside the signed element.
struct Documento {
  const char* name;
  const char* file;  // under tests/dfe/security/data/xmlsign
  // Passed to Assinar together with infElement; both are empty when the whole document is signed.
  const char* docElement;
  const char* infElement;
  // Joined with infElement as "namespace:element" for xmlsec1, so it must be the namespace in
  // force on that element in the file, even when it is inherited from an ancestor.
  const char* ns;        // of infElement
  const char* schema;    // empty: no schema
  // Must occur in the file exactly as written here. Tests flip the lowest bit of its last byte, so
  // that byte must be ASCII and must not turn into markup: '=' would become '<'.
  const char* conteudo;  // text of the signed element
};

const Documento kNFe{
    "NF-e",          "nfe-1-item.xml",     "NFe", "infNFe", "http://www.portalfiscal.inf.br/nfe",
    "nfe_v4.00.xsd", "VENDA DE MERCADORIA"};
const Documento kEvento{
    "evento",           "envEvento-cancelamento.xml",         "evento",
    "infEvento",        "http://www.portalfiscal.inf.br/nfe", "envEvento_v1.00.xsd",
    "erro de digitação"};
// Without Id: the whole document is signed with an empty Reference URI.
const Documento kSemId{"sem Id", "lote-sem-id.xml", "", "", "", "", "segundo item"};
// The signed element and the signature inherit namespaces and xml:* attributes of ancestors.
const Documento kHeranca{"herança", "lote-heranca.xml", "lote", "dados", "urn:orvalia:teste",
                         "",        "terceiro item"};

std::string Fixture(const Documento& doc) {
  return ReadFile(kData + doc.file);
}

// The callers use the result as literal search text for Replace, so it has to be the content as it
// stands in the document.
std::string Tag(const std::string& xml, const char* tag) {
  return ExtractTagContent(xml, tag, false, false, false);
}

std::string Without(std::string text, const std::string& characters) {
  std::erase_if(text, [&](char c) { return characters.find(c) != std::string::npos; });
  return text;
}

// Changes the first occurrence only. A missing text throws instead of returning the input, so a
// fixture that drifts away from a test breaks it loudly and cannot leave a change unmade. An empty
// `from` matches at position 0 and would put `to` in front of the text.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("not found: " + from);
  return text.replace(at, from.size(), to);
}

// Advances by one character after a match, so overlapping matches count: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// xmlsec1 with the action's words, the signed element's Id attribute (when it has one) and the
// file; its exit code and its messages.
ProgramResult Xmlsec(std::vector<std::string> words, const Documento& doc,
                     const std::string& file) {
  // The callers give the action and its options first; the program name goes in front and the file
  // last, as in "xmlsec1 --verify --trusted-pem ca.pem --id-attr:Id urn:orvalia:teste:dados
  // verify.xml".
  words.insert(words.begin(), "xmlsec1");
  // Without a DTD an attribute called Id is plain text to the parser. xmlsec1 has to be told that
  // it is an identifier, or a Reference such as "#NFe1" finds no target. An empty Reference URI
  // needs no such hint.
  if (*doc.infElement != '\0')
    words.insert(words.end(), {"--id-attr:Id", std::string(doc.ns) + ":" + doc.infElement});
  words.push_back(file);
  return RunProgram(words);
}

class XmlSignTest : public ::testing::Test {
 protected:
  XmlSignTest() {
    // Registration comes before MakeSSL, which selects xsLibXml2 on an object built from this
    // factory.
    TDFeSSLXmlSignLibXml2::Registrar(factory_);
    ssl_ = MakeSSL();
  }

  // Gives a fully configured object with the company's certificate, independent of ssl_; the
  // thread test builds one per thread.
  std::unique_ptr<TDFeSSL> MakeSSL() {
    auto ssl = std::make_unique<TDFeSSL>(factory_);
    ssl->SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl->SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    test::UseTestPfx(*ssl, TestCerts().EmpresaPfx);
    return ssl;
  }

  // Leaves the optional arguments of Assinar at their defaults and uses whatever digest was last
  // set on ssl_.
  std::string Sign(const std::string& xml, const Documento& doc) {
    return ssl_->Assinar(xml, doc.docElement, doc.infElement);
  }

  // Exit code 0 means that digest and signature hold and that the certificate inside the document
  // chains to the test CA. The file name is fixed, so a second call overwrites the first document.
  ProgramResult XmlsecVerify(const std::string& xml, const Documento& doc) {
    return Xmlsec({"--verify", "--trusted-pem", TestCerts().CaCert}, doc,
                  dir_.Write("verify.xml", xml));
  }

  // xmlsec1 signs the template with the company's key into the file kXmlsecSigned.
  ProgramResult XmlsecSign(const std::string& templateXml, const Documento& doc) {
    // Key and certificate are joined by a comma: xmlsec1 signs with the first and writes the
    // second into the template's empty X509Certificate.
    return Xmlsec(
        {"--sign", "--privkey-pem", TestCerts().EmpresaKey + "," + TestCerts().EmpresaCert,
         "--output", dir_.File(kXmlsecSigned)},
        doc, dir_.Write("template.xml", templateXml));
  }
  // Names both the output of XmlsecSign and the file the tests read back; the next call overwrites
  // it, so read it before signing again.
  static constexpr const char* kXmlsecSigned = "xmlsec-signed.xml";

  // Exit code 0 means valid; the output carries the validator's messages, which the tests compare
  // with ours.
  ProgramResult Xmllint(const std::string& xml, const std::string& schema) {
    return RunProgram({"xmllint", "--noout", "--schema", schema, dir_.Write("validate.xml", xml)});
  }

  // The reason for a refusal comes back in msg, while the result only says yes or no.
  bool Verify(const std::string& xml, const Documento& doc, std::string& msg) {
    return ssl_->VerificarAssinatura(xml, msg, doc.infElement);
  }

  // Declared before ssl_, so it is constructed first and destroyed after it.
  TDFeSSLFactory factory_;
  std::unique_ptr<TDFeSSL> ssl_;
  test::TempDir dir_;
};

// ---- signing and verification against the reference tool ----

TEST_F(XmlSignTest, SignedDocumentsVerifyHereAndWithXmlsec) {
  struct Caso {
    const Documento* doc;
    TSSLDgst digest;
    // Written with its leading space because it lands directly behind the xmlns attribute of the
    // start tag; the same holds for idSignatureValue behind the tag name.
    const char* idSignature;
    const char* idSignatureValue;
  } const casos[] = {
      {&kNFe, TSSLDgst::dgstSHA1, "", ""},
      {&kNFe, TSSLDgst::dgstSHA256, "", ""},
      {&kNFe, TSSLDgst::dgstSHA512, " Id=\"Assinatura1\"", " Id=\"Valor1\""},
      {&kEvento, TSSLDgst::dgstSHA1, "", ""},
      {&kEvento, TSSLDgst::dgstSHA256, "", ""},
      {&kSemId, TSSLDgst::dgstSHA1, "", ""},
      {&kHeranca, TSSLDgst::dgstSHA256, "", ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::string(caso.doc->name) + " " + EnumeratorName(caso.digest));
    // The digest stays set on ssl_ until it is changed, so it is set anew for each case.
    ssl_->SetSSLDgst(caso.digest);
    const std::string signed_ =
        ssl_->Assinar(Fixture(*caso.doc), caso.doc->docElement, caso.doc->infElement, "", "",
                      caso.idSignature, "", caso.idSignatureValue);

    EXPECT_EQ(signed_.find_first_of("\r\n"), std::string::npos);
    // The space after the name keeps SignatureValue and SignatureMethod out of the count.
    EXPECT_EQ(Count(signed_, "<Signature "), 1u);
    EXPECT_NE(signed_.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"" +
                           std::string(caso.idSignature) + ">"),
              std::string::npos);
    EXPECT_NE(signed_.find("<SignatureValue" + std::string(caso.idSignatureValue) + ">"),
              std::string::npos);
    // Empty elements keep their end tags.
    EXPECT_EQ(Count(Tag(signed_, "Signature"), "/>"), 0u);
    // The outside program goes first: agreement between our signer and our verifier alone would
    // not reveal a mistake that both share.
    const ProgramResult xmlsec = XmlsecVerify(signed_, *caso.doc);
    EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.output;

    // Starts non-empty to prove that a successful verification clears the message.
    std::string msg = "stale";
    EXPECT_TRUE(Verify(signed_, *caso.doc, msg)) << msg;
    EXPECT_EQ(msg, "");
    // The layout fixes the SHA-1 identifiers.
    if (*caso.doc->schema != '\0' && caso.digest == TSSLDgst::dgstSHA1) {
      EXPECT_TRUE(ssl_->Validar(signed_, kSchemas + caso.doc->schema, msg)) << msg;
    }
  }
}

// A signature is checked in two steps: the digest of the signed element against DigestValue, then
// the signature over SignedInfo against the certificate's key. Each change here upsets one step
// only, so the message shows which step failed.
TEST_F(XmlSignTest, ChangedSignedDocumentsFailHereAndWithXmlsec) {
  // Base64 of the DER form, the same form as the text inside X509Certificate.
  const std::string otherCert = test::DerBase64(TestCerts().AltNameCert);
  struct Caso {
    // A plain function pointer, so the lambdas cannot capture anything; the other certificate
    // therefore arrives as an argument.
    const char* name;
    // Changes one thing of the signed text.
    std::string (*change)(const std::string& xml, const Documento& doc, const std::string& cert);
    bool digestMessage;  // the digest check fails (otherwise the signature check)
  } const casos[] = {
      {"one byte of the content",
       [](const std::string& xml, const Documento& doc, const std::string&) {
         std::string from = doc.conteudo;
         std::string to = from;
         // Flips the lowest bit, which keeps length and encoding intact: "MERCADORIA" ends in 'A'
         // (0x41) and becomes "MERCADORI@" (0x40). SignedInfo is untouched, so its signature still
         // holds and only the digest differs.
         to.back() = static_cast<char>(to.back() ^ 0x01);
         return Replace(xml, from, to);
       },
       true},
      {"one byte of the signature value",
       [](const std::string& xml, const Documento&, const std::string&) {
         std::string value = Tag(xml, "SignatureValue");
         std::string changed = value;
         // Swaps one Base64 letter for another, so the value still decodes but to other bytes.
         // Choosing 'B' when the letter is already 'A' guarantees a real change.
         changed[10] = changed[10] == 'A' ? 'B' : 'A';
         return Replace(xml, value, changed);
       },
       false},
      {"another certificate of the same CA",
       [](const std::string& xml, const Documento&, const std::string& cert) {
         // The certificate lies outside both the signed content and SignedInfo, so the digest
         // still agrees; the signature fails because the public key now belongs to another pair.
         return Replace(xml, Tag(xml, "X509Certificate"), cert);
       },
       false},
  };
  for (const Documento* doc : {&kNFe, &kEvento, &kSemId, &kHeranca}) {
    const std::string signed_ = Sign(Fixture(*doc), *doc);
    for (const Caso& caso : casos) {
      SCOPED_TRACE(std::string(doc->name) + ": " + caso.name);
      const std::string changed = caso.change(signed_, *doc, otherCert);
      // Guards the table itself: a change that altered nothing would make the refusals below
      // meaningless.
      ASSERT_NE(changed, signed_);
      EXPECT_NE(XmlsecVerify(changed, *doc).exitCode, 0);
      std::string msg;
      EXPECT_FALSE(Verify(changed, *doc, msg));
      // Either check names its reason (a wrong signature value used to give none).
      EXPECT_EQ(msg, caso.digestMessage
                         ? "DigestValue não confere. Conteúdo de \"" +
                               std::string(doc->infElement) + "\" foi alterado"
                         : "SignatureValue não confere: a assinatura não foi feita com a chave do "
                           "certificado X509 que ela traz");
    }
  }
}

// RSA signatures of the kinds used here are deterministic, so the same SignedInfo and key must
// give the same bytes in both programs. Equal values prove that canonicalization, digest and
// signature all agree, which verification in one direction would not show so directly.
TEST_F(XmlSignTest, DigestAndSignatureEqualThoseOfXmlsecOnTheSameTemplate) {
  for (const Documento* doc : {&kNFe, &kEvento, &kSemId, &kHeranca}) {
    for (const TSSLDgst digest : {TSSLDgst::dgstSHA1, TSSLDgst::dgstSHA256, TSSLDgst::dgstSHA512}) {
      SCOPED_TRACE(std::string(doc->name) + " " + EnumeratorName(digest));
      ssl_->SetSSLDgst(digest);
      const std::string ours = Sign(Fixture(*doc), *doc);
      // Our output with the three values emptied is the template.
      std::string model = ours;
      // Emptying the values leaves the layout, algorithms and reference just as our signer wrote
      // them, so xmlsec1 computes over the same structure.
      for (const char* tag : {"DigestValue", "SignatureValue", "X509Certificate"})
        model = Replace(model, Tag(ours, tag), "");
      const ProgramResult xmlsec = XmlsecSign(model, *doc);
      ASSERT_EQ(xmlsec.exitCode, 0) << xmlsec.output;
      const std::string theirs = dir_.Read(kXmlsecSigned);
      // Line breaks and spaces in Base64 carry no data, so they are taken out before the values
      // are compared.
      EXPECT_EQ(Without(Tag(theirs, "DigestValue"), " \r\n"), Tag(ours, "DigestValue"));
      // xmlsec1 breaks Base64 lines at 64 characters: a SHA-512 DigestValue then changes its
      // SignedInfo, and with it the value signed.
      if (digest != TSSLDgst::dgstSHA512) {
        EXPECT_EQ(Without(Tag(theirs, "SignatureValue"), " \r\n"), Tag(ours, "SignatureValue"));
      }
      // Two missing values would also compare equal, so this proves that there was something to
      // compare.
      EXPECT_FALSE(Tag(ours, "SignatureValue").empty());
      std::string msg;
      // Runs for SHA-512 as well, where our verifier has to accept a DigestValue broken over
      // lines.
      EXPECT_TRUE(Verify(theirs, *doc, msg)) << msg;
    }
  }
}

// Signatures written with the "ds" prefix by the reference tool are found and checked as well.
TEST_F(XmlSignTest, VerifiesPrefixedSignaturesMadeByXmlsec) {
  for (const Documento* doc : {&kNFe, &kEvento}) {
    SCOPED_TRACE(doc->name);
    const std::string ours = Sign(Fixture(*doc), *doc);
    const std::size_t begin = ours.find("<Signature ");
    // One past the end tag, so that end - begin covers the complete element and substr(end) is the
    // rest of the document.
    const std::size_t end = ours.find("</Signature>") + std::string("</Signature>").size();
    std::string signature = ours.substr(begin, end - begin);
    for (const char* tag : {"DigestValue", "SignatureValue", "X509Certificate"})
      signature = Replace(signature, Tag(signature, tag), "");
    std::string prefixed;
    // Copies the element and puts the prefix behind each '<': "<SignedInfo>" becomes
    // "<ds:SignedInfo>" and "</SignedInfo>" becomes "</ds:SignedInfo>". For an end tag the slash
    // is written along with the prefix, so the loop then skips the original slash. The look-ahead
    // stays inside the text because the element ends in '>'.
    for (std::size_t i = 0; i < signature.size(); ++i) {
      prefixed += signature[i];
      if (signature[i] == '<') prefixed += signature[i + 1] == '/' ? "/ds:" : "ds:";
      if (signature[i] == '<' && signature[i + 1] == '/') ++i;
    }
    // Binds the prefix to the signature namespace. Replace changes the first match only, which is
    // the declaration on the Signature start tag.
    prefixed = Replace(prefixed, "xmlns=", "xmlns:ds=");
    const ProgramResult xmlsec =
        XmlsecSign(ours.substr(0, begin) + prefixed + ours.substr(end), *doc);
    ASSERT_EQ(xmlsec.exitCode, 0) << xmlsec.output;
    const std::string theirs = dir_.Read(kXmlsecSigned);
    // Makes sure the prefix survived xmlsec1; otherwise the test would repeat the unprefixed case.
    ASSERT_NE(theirs.find("<ds:SignatureValue>"), std::string::npos);

    std::string msg;
    EXPECT_TRUE(Verify(theirs, *doc, msg)) << msg;
    std::string edited = doc->conteudo;
    edited.back() = static_cast<char>(edited.back() ^ 0x01);
    // The prefixed signature must be really checked and not merely found, so a changed content has
    // to fail with the usual digest message.
    EXPECT_FALSE(Verify(Replace(theirs, doc->conteudo, edited), *doc, msg));
    EXPECT_EQ(msg, "DigestValue não confere. Conteúdo de \"" + std::string(doc->infElement) +
                       "\" foi alterado");
    // Signing again puts our own signature in its place.
    const std::string resigned = Sign(theirs, *doc);
    // The old signature has to be recognised by its namespace whatever its prefix; if it were left
    // in place, the document would carry two.
    EXPECT_EQ(resigned.find("ds:Signature"), std::string::npos);
    EXPECT_EQ(Count(resigned, "<Signature "), 1u);
    EXPECT_TRUE(Verify(resigned, *doc, msg)) << msg;
  }
}

// Signing takes documents that already carry a signature. The old one must be gone before the new
// one is written, or the document would end up with two.
TEST_F(XmlSignTest, SigningAgainReplacesTheSignature) {
  for (const Documento* doc : {&kNFe, &kEvento, &kSemId, &kHeranca}) {
    SCOPED_TRACE(doc->name);
    const std::string first = Sign(Fixture(*doc), *doc);
    std::string msg;
    ASSERT_TRUE(Verify(first, *doc, msg)) << msg;
    // Verification reads the signature's certificate into a worker of its own: the company's
    // certificate stays loaded for the next signature.
    EXPECT_TRUE(ssl_->CertificadoLido());
    // Shows that the loaded certificate is still the company's own after the verification above,
    // not merely that some certificate is loaded.
    EXPECT_EQ(ssl_->CertCNPJ(), TestCerts().EmpresaCnpj);

    // Same content and key: the very same document.
    EXPECT_EQ(Sign(first, *doc), first);

    // Edited after signing: one new signature that holds.
    std::string edited = doc->conteudo;
    edited.back() = static_cast<char>(edited.back() ^ 0x01);
    // The edit makes the first signature stale: its digest must be computed again while the
    // certificate stays the same.
    const std::string again = Sign(Replace(first, doc->conteudo, edited), *doc);
    EXPECT_EQ(Count(again, "<Signature "), 1u);
    EXPECT_NE(Tag(again, "DigestValue"), Tag(first, "DigestValue"));
    EXPECT_EQ(Tag(again, "X509Certificate"), Tag(first, "X509Certificate"));
    const ProgramResult xmlsec = XmlsecVerify(again, *doc);
    EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.output;
  }
}

// Line breaks leave the content before the digest is taken: the document sent is the one signed.
TEST_F(XmlSignTest, FieldWithLineBreakStillVerifies) {
  // A line feed goes whether it was typed raw or as &#10;, since the parser gives the same
  // character for both. A carriage return written as &#13; stays a reference: written raw, it
  // would be read as a line feed by the next parser and the digest would no longer fit.
  struct Caso {
    const char* name;
    const char* infCpl;    // as written in the input
    const char* expected;  // as written in the signed output
  } const casos[] = {
      {"LF", "linha 1\nlinha 2", "linha 1linha 2"},
      {"CR LF", "linha 1\r\nlinha 2", "linha 1linha 2"},
      {"CR alone", "linha 1\rlinha 2", "linha 1linha 2"},
      {"LF reference", "linha 1&#10;linha 2", "linha 1linha 2"},
      {"CR reference", "linha 1&#13;linha 2", "linha 1&#13;linha 2"},
      {"CDATA", "<![CDATA[linha 1\nlinha 2]]>", "<![CDATA[linha 1linha 2]]>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.name);
    // The text is put into infCpl, inside the signed element, so a break removed after the digest
    // was taken would show up as a failed verification.
    const std::string input = Replace(Fixture(kNFe), "Documento emitido para testes", caso.infCpl);
    const std::string signed_ = Sign(input, kNFe);
    // Holds for the &#13; case too: the reference is five ordinary characters and contains no raw
    // carriage return.
    EXPECT_EQ(signed_.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Tag(signed_, "infCpl"), caso.expected);
    // A CDATA section is turned into plain text by canonicalization, so keeping it in the output
    // does not disturb the digest.
    const ProgramResult xmlsec = XmlsecVerify(signed_, kNFe);
    EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.output;
    std::string msg;
    EXPECT_TRUE(Verify(signed_, kNFe, msg)) << msg;
  }
}

TEST_F(XmlSignTest, DeclarationIsKeptOnlyWhenItDeclaresUtf8) {
  // The declaration is taken off once, so that each case can put its own in front of the same
  // body.
  const std::string body = RemoveXmlDeclaration(Fixture(kNFe), false);
  struct Caso {
    std::string declaration;
    // The declaration is kept letter for letter, including the case of "utf-8"; one without an
    // encoding is dropped.
    std::string expected;
  } const casos[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
      {"", ""},
      {"<?xml version=\"1.0\"?>", ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.declaration);
    const std::string signed_ = Sign(caso.declaration + body, kNFe);
    // The 4 is the length of "<NFe". With the 38-character declaration the first 42 characters are
    // compared; with nothing expected, the document must start with "<NFe" itself.
    EXPECT_EQ(signed_.substr(0, caso.expected.size() + 4), caso.expected + "<NFe");
    std::string msg;
    EXPECT_TRUE(Verify(signed_, kNFe, msg)) << msg;
  }
}

// The refusal has to come from signing: the template builder, given the same digest, falls back to
// the SHA-1 algorithms and reports nothing.
TEST_F(XmlSignTest, UnsupportedDigestIsRefused) {
  ssl_->SetSSLDgst(TSSLDgst::dgstMD5);
  try {
    Sign(Fixture(kNFe), kNFe);
    FAIL() << "signed with MD5";
  } catch (const EOrvDFeException& e) {
    EXPECT_STREQ(e.what(), "Digest Algorithm, \"dgstMD5\" não suportado");
  }
}

// ---- refused and malformed input ----

TEST_F(XmlSignTest, DoctypeAndMalformedInputAreRefusedByEveryOperation) {
  // The content is a word that occurs in neither the file's name nor the expected messages, so
  // finding it in a message can only mean that the file was read.
  const std::string secret = dir_.Write("secret.txt", "segredo-do-servidor");
  const std::string id = "NFe35240511222333000181550010000000011123456782";
  // The body refers to &xxe; throughout. The DOCTYPE cases declare it or name an external DTD;
  // used alone, the body has an undeclared entity and fails in the parser.
  const std::string body = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"" + id +
                           "\" versao=\"4.00\"><x>&xxe;</x></infNFe></NFe>";
  const std::string parseMsg = "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> ";
  struct Caso {
    const char* name;
    std::string xml;
    // The DOCTYPE refusal is a fixed text. Parser failures continue with the parser's own words,
    // so only their beginning is compared.
    std::string message;  // exact, or its beginning when prefix
    bool prefix;
  } const casos[] = {
      {"external entity", "<!DOCTYPE NFe [<!ENTITY xxe SYSTEM \"file://" + secret + "\">]>" + body,
       kMsgXmlComDoctype, false},
      {"external DTD", "<!DOCTYPE NFe SYSTEM \"file://" + secret + "\">" + body, kMsgXmlComDoctype,
       false},
      {"entity expansion",
       "<!DOCTYPE NFe [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY xxe \"&a;&a;&a;&a;&a;\">]>" + body,
       kMsgXmlComDoctype, false},
      {"undeclared entity", body, parseMsg, true},
      {"malformed", "<NFe><infNFe Id=\"" + id + "\"></NFe>", parseMsg, true},
  };
  const std::string schema = kSchemas + kNFe.schema;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.name);
    // Shared by the three operations: signing reports through the exception, verifying and
    // validating through msg, and the text must be the same.
    const auto check = [&](const std::string& msg) {
      if (caso.prefix)
        EXPECT_EQ(msg.substr(0, caso.message.size()), caso.message) << msg;
      else
        EXPECT_EQ(msg, caso.message);
      EXPECT_EQ(msg.find("segredo"), std::string::npos);
    };
    try {
      Sign(caso.xml, kNFe);
      ADD_FAILURE() << "signed";
    } catch (const EOrvDFeException& e) {
      check(e.what());
    }
    std::string msg;
    EXPECT_FALSE(Verify(caso.xml, kNFe, msg));
    check(msg);
    EXPECT_FALSE(ssl_->Validar(caso.xml, schema, msg));
    check(msg);
  }
}

TEST_F(XmlSignTest, VerificationWithoutSignatureOrSignedElement) {
  const std::string signed_ = Sign(Fixture(kNFe), kNFe);
  // A missing signed element is reported like a missing signature, although the Signature is still
  // there: the search depends on the element named by the caller. Renaming needs both tags
  // changed, or the parser would refuse the text first. An emptied DigestValue counts as a digest
  // that does not match, not as a missing signature.
  struct Caso {
    const char* name;
    std::string xml;
    const char* infElement;
    const char* message;
  } const casos[] = {
      {"unsigned", Fixture(kNFe), "infNFe", "Erro: Falha ao localizar o nó de Assinatura"},
      {"signed element missing",
       Replace(Replace(signed_, "<infNFe ", "<outro "), "</infNFe>", "</outro>"), "infNFe",
       "Erro: Falha ao localizar o nó de Assinatura"},
      {"digest without value", Replace(signed_, Tag(signed_, "DigestValue"), ""), "infNFe",
       "DigestValue não confere. Conteúdo de \"infNFe\" foi alterado"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.name);
    std::string msg;
    EXPECT_FALSE(ssl_->VerificarAssinatura(caso.xml, msg, caso.infElement));
    EXPECT_EQ(msg, caso.message);
  }
}

// A processed document holds the protocol's own signature after the document's: the document's
// is the one checked, whatever signature name and namespace the caller passes.
TEST_F(XmlSignTest, VerifiesTheDocumentSignatureInsideAProcessedDocument) {
  // An XML declaration is allowed only at the very start of a document, so it must go before the
  // text is placed inside nfeProc.
  const std::string nfe = RemoveXmlDeclaration(Sign(Fixture(kNFe), kNFe), false);
  const std::string evento = Sign(Fixture(kEvento), kEvento);
  const std::size_t begin = evento.find("<Signature ");
  // The event's signature stands in for the protocol's. Its Reference names the event's Id, which
  // is not in this document, so checking it by mistake could not give a valid result. The 12 is
  // the length of "</Signature>".
  const std::string outraAssinatura =
      evento.substr(begin, evento.find("</Signature>") + 12 - begin);
  const std::string proc =
      "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" + nfe +
      "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000001\"><tpAmb>2</tpAmb>"
      "<cStat>100</cStat></infProt>" +
      outraAssinatura + "</protNFe></nfeProc>";
  std::string edited = kNFe.conteudo;
  edited.back() = static_cast<char>(edited.back() ^ 0x01);
  // The first match is in the document itself, which stands before the protocol.
  const std::string alterado = Replace(proc, kNFe.conteudo, edited);
  const std::string digestMsg = "DigestValue não confere. Conteúdo de \"infNFe\" foi alterado";
  struct Caso {
    const char* name;
    const std::string* xml;
    // Passed through to VerificarAssinatura; the results show that the actual Signature is found
    // even when these name something else.
    const char* signatureNode;
    const char* ns;
    bool valid;
    std::string message;
  } const casos[] = {
      {"processed", &proc, "", "", true, ""},
      {"processed, other name and namespace", &proc, "ds:Assinatura", "urn:outro", true, ""},
      {"processed and changed", &alterado, "", "", false, digestMsg},
      {"changed, other name and namespace", &alterado, "Assinatura", "urn:outro", false, digestMsg},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.name);
    std::string msg = "stale";
    EXPECT_EQ(ssl_->VerificarAssinatura(*caso.xml, msg, "infNFe", caso.signatureNode, caso.ns),
              caso.valid)
        << msg;
    EXPECT_EQ(msg, caso.message);
  }

  // Signing with another signature name and namespace still replaces the XML-DSig signature.
  const std::string again =
      ssl_->Assinar(Replace(nfe, kNFe.conteudo, edited), "NFe", "infNFe", "Assinatura", "urn:x");
  EXPECT_EQ(Count(again, "<Signature "), 1u);
  // The content was edited before signing, so a new digest proves that the signature was made
  // again and not just kept.
  EXPECT_NE(Tag(again, "DigestValue"), Tag(nfe, "DigestValue"));
  const ProgramResult xmlsec = XmlsecVerify(again, kNFe);
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.output;
}

// ---- schema validation ----

TEST_F(XmlSignTest, ValidarAgreesWithXmllint) {
  const std::string nfe = Sign(Fixture(kNFe), kNFe);
  const std::string evento = Sign(Fixture(kEvento), kEvento);
  using Troca = std::pair<std::string, std::string>;
  struct Caso {
    const char* name;
    const std::string* xml;
    const char* schema;
    // Applied in order, each to the result of the one before. The wrong-order case relies on this:
    // it first takes cNF out, then puts it back behind natOp.
    std::vector<Troca> trocas;
  } const casos[] = {
      {"valid NF-e", &nfe, "nfe_v4.00.xsd", {}},
      {"valid event", &evento, "envEvento_v1.00.xsd", {}},
      {"wrong tag order",
       &nfe,
       "nfe_v4.00.xsd",
       {{"<cNF>12345678</cNF>", ""}, {"</natOp>", "</natOp><cNF>12345678</cNF>"}}},
      {"missing mandatory field",
       &nfe,
       "nfe_v4.00.xsd",
       {{"<xNome>EMPRESA DE TESTE LTDA</xNome>", ""}}},
      {"bad pattern", &nfe, "nfe_v4.00.xsd", {{"<CEP>01001000</CEP>", "<CEP>0100100</CEP>"}}},
      {"value outside the enumeration",
       &nfe,
       "nfe_v4.00.xsd",
       {{"<tpAmb>2</tpAmb>", "<tpAmb>3</tpAmb>"}}},
      {"event without sequence",
       &evento,
       "envEvento_v1.00.xsd",
       {{"<nSeqEvento>1</nSeqEvento>", ""}}},
      {"event with wrong Id", &evento, "envEvento_v1.00.xsd", {{"Id=\"ID110111", "Id=\"XX110111"}}},
      {"event against the NF-e schema", &evento, "nfe_v4.00.xsd", {}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.name);
    std::string xml = *caso.xml;
    for (const auto& [from, to] : caso.trocas) xml = Replace(xml, from, to);
    const std::string schema = kSchemas + caso.schema;
    std::string msg = "stale";
    const bool ours = ssl_->Validar(xml, schema, msg);
    const ProgramResult xmllint = Xmllint(xml, schema);
    // Both outputs are shown on a mismatch, since either side may be the one that is wrong.
    EXPECT_EQ(ours, xmllint.exitCode == 0) << msg << "\n" << xmllint.output;
    if (ours) {
      EXPECT_EQ(msg, "");
      continue;
    }
    // " --> " + code + " - " + the message xmllint printed.
    ASSERT_EQ(msg.substr(0, 5), " --> ") << msg;
    // The first " - " ends the code; the arrow cannot match because its dashes stand together. In
    // " --> 1234 - text" the dash is found at 9, so the code is the 4 characters from 5 and the
    // message starts at 12.
    const std::size_t dash = msg.find(" - ");
    ASSERT_NE(dash, std::string::npos) << msg;
    const std::string code = msg.substr(5, dash - 5);
    EXPECT_FALSE(code.empty());
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << msg;
    // Only containment is asked for, as xmllint puts file and line information around the message.
    EXPECT_NE(xmllint.output.find(msg.substr(dash + 3)), std::string::npos) << msg << "\n"
                                                                            << xmllint.output;
  }
}

// The text just signed is validated on the signer's own tree; the result must be the one of
// parsing that text (a line break after the document makes the text differ, so it is parsed).
TEST_F(XmlSignTest, ValidatingTheTextJustSignedAgreesWithParsingIt) {
  const std::string schema = kSchemas + "nfe_v4.00.xsd";
  struct Caso {
    const char* name;
    std::string input;
  } const casos[] = {
      {"valid", Fixture(kNFe)},
      {"bad pattern", Replace(Fixture(kNFe), "<CEP>01001000</CEP>", "<CEP>0100100</CEP>")},
      {"line breaks taken out by the signer",
       Replace(Fixture(kNFe), "Documento emitido para testes", "linha 1\r\nlinha 2")},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.name);
    const std::string signed_ = Sign(caso.input, kNFe);
    std::string onTree, parsed;
    const bool validOnTree = ssl_->Validar(signed_, schema, onTree);
    // A line break after the root element is legal XML and has no effect on validity, so both
    // calls must give the same verdict and the same message.
    const bool validParsed = ssl_->Validar(signed_ + "\n", schema, parsed);
    EXPECT_EQ(validOnTree, validParsed);
    EXPECT_EQ(onTree, parsed);
    // The tree serves one validation; the next parses the text.
    std::string again;
    // Validates the identical text again, so a result that held only for the kept tree would show
    // here.
    EXPECT_EQ(ssl_->Validar(signed_, schema, again), validOnTree);
    EXPECT_EQ(again, onTree);
    EXPECT_EQ(validOnTree, Xmllint(signed_, schema).exitCode == 0) << onTree;
  }
  // Another signature replaces the kept tree: the first text is parsed again, same result.
  const std::string first = Sign(Fixture(kNFe), kNFe);
  // The result is dropped on purpose: the call is made only to replace the kept tree.
  Sign(Fixture(kEvento), kEvento);
  std::string msg;
  EXPECT_TRUE(ssl_->Validar(first, schema, msg)) << msg;
  // Text that differs from the signed one must be judged on its own content and not by an earlier
  // result.
  EXPECT_FALSE(ssl_->Validar(Replace(first, "<CEP>01001000</CEP>", "<CEP>x</CEP>"), schema, msg));
}

// Every schema shipped compiles: a foreign document is then refused by validation, not by the
// schema.
TEST_F(XmlSignTest, EveryShippedSchemaCompiles) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kSchemas)) {
    if (entry.path().extension() != ".xsd") continue;
    ++count;
    SCOPED_TRACE(entry.path().filename().string());
    std::string msg;
    // No shipped schema declares this root element, so refusal is certain. The prefix tells the
    // two kinds apart: a validation message starts with " --> ", a schema that does not compile
    // gives "Erro: Schema inválido --> ".
    EXPECT_FALSE(ssl_->Validar("<estranho/>", entry.path().string(), msg));
    EXPECT_EQ(msg.substr(0, 5), " --> ") << msg;
  }
  // Keeps the test from passing on an empty or badly reduced folder, where the loop would check
  // little or nothing.
  EXPECT_GE(count, 50u);
}

TEST_F(XmlSignTest, SchemaIsCompiledAgainWhenItsFileChanges) {
  // Builds a schema for an <a> that holds exactly one child of the given name, so a document
  // accepted by one of the two schemas is refused by the other.
  const auto schemaFor = [](const char* child) {
    return std::string(
               "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
               "<xs:element name=\"a\"><xs:complexType><xs:sequence><xs:element name=\"") +
           child + "\" type=\"xs:string\"/></xs:sequence></xs:complexType></xs:element>" +
           "</xs:schema>";
  };
  const std::string schema = dir_.Write("a.xsd", schemaFor("b"));
  std::string msg;
  EXPECT_TRUE(ssl_->Validar("<a><b>x</b></a>", schema, msg)) << msg;
  EXPECT_FALSE(ssl_->Validar("<a><cc>x</cc></a>", schema, msg));

  // Same path, other content: using the earlier compiled schema would swap both answers below. The
  // longer child name also changes the file's size, so the two files differ even if their time
  // stamps agree.
  dir_.Write("a.xsd", schemaFor("cc"));
  EXPECT_TRUE(ssl_->Validar("<a><cc>x</cc></a>", schema, msg)) << msg;
  EXPECT_FALSE(ssl_->Validar("<a><b>x</b></a>", schema, msg));

  // An element declaration at the top level needs a name, so this schema does not compile. The
  // change must be reported as an error rather than answered from the schema that compiled before.
  dir_.Write("a.xsd",
             "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/>"
             "</xs:schema>");
  EXPECT_FALSE(ssl_->Validar("<a><cc>x</cc></a>", schema, msg));
  const std::string invalido = "Erro: Schema inválido --> ";
  EXPECT_EQ(msg.substr(0, invalido.size()), invalido) << msg;
}

TEST_F(XmlSignTest, ValidatesFromSeveralThreadsAtOnce) {
  const std::string valid = Sign(Fixture(kNFe), kNFe);
  // Made from the signed text by shortening one field, so its digest no longer fits; that does not
  // matter here, since Validar looks only at the schema.
  const std::string invalid = Replace(valid, "<CEP>01001000</CEP>", "<CEP>0100100</CEP>");
  const std::string schema = kSchemas + kNFe.schema;
  constexpr int kThreads = 4;
  constexpr int kRounds = 5;
  // One counter per thread, each written by its own thread and read after the join, so no lock is
  // needed.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The threads do not share an object, but they use the same schema file at the same time, so
      // anything kept per schema is under load from all of them.
      std::unique_ptr<TDFeSSL> ssl = MakeSSL();
      for (int round = 0; round < kRounds; ++round) {
        std::string msg;
        if (!ssl->Validar(valid, schema, msg)) ++wrong[t];
        // The message is checked too, so that a result or text mixed up between threads counts as
        // wrong. A thread can reach at most 10: two checks in each of 5 rounds.
        if (ssl->Validar(invalid, schema, msg) || msg.find("CEP") == std::string::npos) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// ---- document utilities ----

TEST(MontarModeloAssinatura, AlgorithmsReferenceAndOptionalParts) {
  const std::string w3 = "http://www.w3.org/";
  struct Caso {
    TSSLDgst digest;
    std::string signatureMethod;
    std::string digestMethod;
  } const casos[] = {
      {TSSLDgst::dgstSHA1, w3 + "2000/09/xmldsig#rsa-sha1", w3 + "2000/09/xmldsig#sha1"},
      {TSSLDgst::dgstSHA256, w3 + "2001/04/xmldsig-more#rsa-sha256", w3 + "2001/04/xmlenc#sha256"},
      {TSSLDgst::dgstSHA512, w3 + "2001/04/xmldsig-more#rsa-sha512", w3 + "2001/04/xmlenc#sha512"},
      {TSSLDgst::dgstMD5, w3 + "2000/09/xmldsig#rsa-sha1", w3 + "2000/09/xmldsig#sha1"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(EnumeratorName(caso.digest));
    const std::string modelo = MontarModeloAssinatura("ID1", true, "", "", caso.digest);
    // The template writes " />" for empty elements, while the signed document has full end tags,
    // so this text is looked for in the template only.
    EXPECT_NE(modelo.find("<SignatureMethod Algorithm=\"" + caso.signatureMethod + "\" />"),
              std::string::npos)
        << modelo;
    EXPECT_NE(modelo.find("<DigestMethod Algorithm=\"" + caso.digestMethod + "\" />"),
              std::string::npos)
        << modelo;
  }

  const std::string semId =
      MontarModeloAssinatura("", false, " Id=\"S\"", " Id=\"V\"", TSSLDgst::dgstSHA1);
  // Without an Id the reference is empty, which in XML signatures means the whole document; with
  // one it becomes "#" plus the Id, as in "#NFe1" below.
  EXPECT_NE(semId.find("<Reference URI=\"\">"), std::string::npos);
  EXPECT_EQ(semId.find("X509Data"), std::string::npos);
  EXPECT_NE(semId.find("<KeyInfo></KeyInfo></Signature>"), std::string::npos);
  const std::string inicio =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S\"><SignedInfo>";
  EXPECT_EQ(semId.substr(0, inicio.size()), inicio);
  EXPECT_NE(semId.find("<SignatureValue Id=\"V\"></SignatureValue>"), std::string::npos);
  // Whitespace inside SignedInfo is part of what gets signed, so the template has to come without
  // line breaks or tabs.
  EXPECT_EQ(semId.find_first_of("\r\n\t"), std::string::npos);
  const std::string comId = MontarModeloAssinatura("NFe1", true, "", "", TSSLDgst::dgstSHA1);
  EXPECT_NE(comId.find("<Reference URI=\"#NFe1\">"), std::string::npos);
  EXPECT_NE(comId.find("<X509Data><X509Certificate></X509Certificate></X509Data>"),
            std::string::npos);
}

// The lookup works on text, not on a parsed tree, so the unclosed fragments below are accepted. It
// starts at the named element and takes the first matching attribute from there on, even one that
// belongs to a child: for "NFe" it returns the Id of infNFe.
TEST(ObterIdDoElemento, FindsTheAttributeTextually) {
  struct Caso {
    const char* xml;
    // Empty means that the search starts at the beginning of the text.
    const char* element;
    // Empty means "Id".
    const char* attr;
    // Empty when the element or the attribute is not found; that is a result and not an error.
    const char* expected;
  } const casos[] = {
      {"<NFe><infNFe versao=\"4.00\" Id=\"NFe123\">", "NFe", "", "NFe123"},
      {"<envEvento><evento><infEvento Id=\"ID1\"/>", "evento", "", "ID1"},
      {"<a Id=\"primeiro\"><b Id=\"segundo\"/></a>", "b", "", "segundo"},
      {"<a Id=\"primeiro\"><b Id=\"segundo\"/></a>", "", "", "primeiro"},
      {"<a><b Chave=\"x\" Id=\"y\"/></a>", "a", "Chave", "x"},
      {"<a><b Id=\"y\"/></a>", "c", "", ""},
      {"<a><b versao=\"1\"/></a>", "a", "", ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.xml);
    EXPECT_EQ(ObterIdDoElemento(caso.xml, caso.element, caso.attr), caso.expected);
  }
  // An attribute that is found but badly quoted throws instead, with separate messages for a
  // missing opening and a missing closing quote.
  struct Falha {
    const char* xml;
    const char* message;
  } const falhas[] = {
      {"<a Id=x/>", "Não encontrei inicio do URI: aspas inicial"},
      {"<a Id=\"x/>", "Não encontrei inicio do URI: aspas final"},
  };
  for (const Falha& falha : falhas) {
    SCOPED_TRACE(falha.xml);
    try {
      ObterIdDoElemento(falha.xml, "a");
      ADD_FAILURE() << "no exception";
    } catch (const EOrvDFeException& e) {
      EXPECT_STREQ(e.what(), falha.message);
    }
  }
}

TEST(TDFeSSLXmlSignLibXml2, IsRegisteredInTheProgramFactoryForLibXml2) {
  // Without an argument the registration goes to the factory that a default-constructed TDFeSSL
  // uses, unlike the fixture, which passes its own.
  TDFeSSLXmlSignLibXml2::Registrar();
  TDFeSSL ssl;
  ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
  // The cast on the pointer gives null for any other class, so the test fails with a plain message
  // and no exception.
  EXPECT_NE(dynamic_cast<TDFeSSLXmlSignLibXml2*>(&ssl.SSLXmlSignClass()), nullptr);
  EXPECT_EQ(ssl.SSLXmlSignClass().ClassName(), "TDFeSSLXmlSignLibXml2");
}

}  // namespace
}  // namespace orv
