/*
 * Checks that TSignature turns four texts (reference URI, digest, signature and certificate) into
 * an XML Signature element. GerarXML writes through the Gerador member, which keeps the resulting
 * XML, the alerts and the indentation level, so the tests inspect that member after the call. The
 * output is compared character by character, parsed by xmllint, or read back with TLeitor. Alerts
 * gathered by Gerador decide the result of GerarXML and outlast a call, which matters when an
 * object is used again.
 */
#include "dfe/xml/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "dfe/xml/leitor.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// Base64-looking text of the given length.
std::string Base64Text(std::size_t length) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Since 7 and 64 share no factor, the index passes through all 64 characters before repeating,
  // starting D, K, R. The text is the same on every run, and a cut or shifted value is easy to
  // detect.
  for (std::size_t i = 0; i < length; ++i) out.push_back(kAlphabet[(i * 7 + 3) % 64]);
  return out;
}

// Values with realistic lengths, so that limits set too low in the writer would raise alerts: 28
// characters hold a 20-byte SHA-1 digest, and 344 hold the 256 bytes of a 2048-bit RSA signature.
TSignature Signed() {
  TSignature s;
  s.URI = "#NFe35240311222333000181550010000000011000000010";
  s.DigestValue = Base64Text(27) + "=";
  s.SignatureValue = Base64Text(344);
  // A 2048-bit certificate runs to well over a thousand Base64 characters.
  s.X509Certificate = Base64Text(1788);
  return s;
}

// xmllint's verdict on the text: exit code 0 when well-formed, with its messages.
test::ProgramResult XmlLint(const std::string& xml) {
  // Stays in scope until RunProgram has returned, so the file is there while xmllint reads it.
  const test::TempDir dir;
  return test::RunProgram({"xmllint", "--noout", dir.Write("signature.xml", xml)});
}

// Empty values must not drop their elements: the URI attribute stays as "" and the value elements
// keep a start and an end tag, with no alert raised. The literal has no blanks or line breaks
// between tags, so any added character fails the test.
TEST(SignatureTest, EmptyValuesWriteTheWholeSkeleton) {
  TSignature s;
  EXPECT_TRUE(s.GerarXML());
  EXPECT_EQ(
      s.Gerador.ArquivoFormatoXML,
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
      "<Reference URI=\"\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
      "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
      "<DigestValue></DigestValue></Reference></SignedInfo><SignatureValue></SignatureValue>"
      "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>"
      "</Signature>");
  EXPECT_TRUE(s.Gerador.ListaDeAlertas.empty());
}

// Long values must arrive uncut. Reading them back with tcStr trims and decodes, which leaves
// Base64 text untouched because it has neither blanks nor ampersands.
TEST(SignatureTest, ValuesAreWrittenWholeAndReadBack) {
  TSignature s = Signed();
  EXPECT_TRUE(s.GerarXML());
  EXPECT_TRUE(s.Gerador.ListaDeAlertas.empty());
  const test::ProgramResult lint = XmlLint(s.Gerador.ArquivoFormatoXML);
  EXPECT_EQ(lint.exitCode, 0) << lint.output;

  TLeitor leitor;
  // The generated text becomes the current group directly, so no extraction is needed before the
  // lookups.
  leitor.SetGrupo(s.Gerador.ArquivoFormatoXML);
  EXPECT_EQ(leitor.rAtributo("URI", "Reference").ToString(), s.URI);
  EXPECT_EQ(leitor.rCampo(TpcnTipoCampo::tcStr, "DigestValue").ToString(), s.DigestValue);
  EXPECT_EQ(leitor.rCampo(TpcnTipoCampo::tcStr, "SignatureValue").ToString(), s.SignatureValue);
  EXPECT_EQ(leitor.rCampo(TpcnTipoCampo::tcStr, "X509Certificate").ToString(), s.X509Certificate);
}

// An unescaped quote would end the attribute early and a bare ampersand would make the document
// ill-formed; xmllint confirms the result as a whole.
TEST(SignatureTest, ReferenceUriIsEscaped) {
  TSignature s = Signed();
  s.URI = "#a&b\"c";
  EXPECT_TRUE(s.GerarXML());
  EXPECT_NE(s.Gerador.ArquivoFormatoXML.find("<Reference URI=\"#a&amp;b&quot;c\">"),
            std::string::npos);
  const test::ProgramResult lint = XmlLint(s.Gerador.ArquivoFormatoXML);
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
}

// Compares the complete layout, including CR LF after the last tag. A value stays on the line of
// its tags, so indenting adds no blanks to the digest.
TEST(SignatureTest, IndentedSkeleton) {
  TSignature s;
  s.Gerador.Opcoes.IdentarXML = true;
  s.DigestValue = "ZGlnZXN0";
  EXPECT_TRUE(s.GerarXML());
  EXPECT_EQ(
      s.Gerador.ArquivoFormatoXML,
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\r\n"
      "   <SignedInfo>\r\n"
      "      <CanonicalizationMethod "
      "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\r\n"
      "      <SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>\r\n"
      "      <Reference URI=\"\">\r\n"
      "         <Transforms>\r\n"
      "            <Transform "
      "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>\r\n"
      "            <Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\r\n"
      "         </Transforms>\r\n"
      "         <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>\r\n"
      "            <DigestValue>ZGlnZXN0</DigestValue>\r\n"
      "      </Reference>\r\n"
      "   </SignedInfo>\r\n"
      "   <SignatureValue></SignatureValue>\r\n"
      "   <KeyInfo>\r\n"
      "      <X509Data>\r\n"
      "         <X509Certificate></X509Certificate>\r\n"
      "      </X509Data>\r\n"
      "   </KeyInfo>\r\n"
      "</Signature>\r\n");
  // Back at zero after the closing tag; a leftover level would push the next text written through
  // the same Gerador to the right.
  EXPECT_EQ(s.Gerador.Opcoes.FNivelIdentacao, 0);
}

// The first call has a digest of 1000 characters, over the limit, and yields one alert. The second
// has a valid digest and adds none, yet still returns false because the first alert remains in the
// list.
TEST(SignatureTest, AlertsMakeItFalseAndStayAcrossCalls) {
  TSignature s = Signed();
  s.DigestValue = Base64Text(1000);
  EXPECT_FALSE(s.GerarXML());
  ASSERT_EQ(s.Gerador.ListaDeAlertas.size(), 1U);
  // The search text stops at the opening bracket, so what the message says after it is left free.
  EXPECT_NE(s.Gerador.ListaDeAlertas[0].find(
                " ID:XS17/DigestValue(Digest Value) - Tamanho maior que o máximo permitido ["),
            std::string::npos)
      << s.Gerador.ListaDeAlertas[0];
  s.DigestValue = Base64Text(28);
  EXPECT_FALSE(s.GerarXML());
  EXPECT_EQ(s.Gerador.ListaDeAlertas.size(), 1U);
  // The XML is rebuilt on the second call even though the result is false.
  EXPECT_NE(s.Gerador.ArquivoFormatoXML.find("<DigestValue>" + s.DigestValue + "</DigestValue>"),
            std::string::npos);
}

TEST(SignatureTest, ClearAndAssignTouchOnlyTheFourTexts) {
  const TSignature source = Signed();
  TSignature copy;
  // A marker in the generator's output, to show that Assign leaves Gerador alone.
  copy.Gerador.ArquivoFormatoXML = "anterior";
  copy.Assign(source);
  EXPECT_EQ(copy.URI, source.URI);
  EXPECT_EQ(copy.DigestValue, source.DigestValue);
  EXPECT_EQ(copy.SignatureValue, source.SignatureValue);
  EXPECT_EQ(copy.X509Certificate, source.X509Certificate);
  EXPECT_EQ(copy.Gerador.ArquivoFormatoXML, "anterior");
  copy.Clear();
  // The joined text is empty exactly when all four parts are, so one check covers them.
  EXPECT_EQ(copy.URI + copy.DigestValue + copy.SignatureValue + copy.X509Certificate, "");
  // Clearing the copy must not reach the object it was assigned from.
  EXPECT_EQ(source.X509Certificate.size(), 1788U);
}

}  // namespace
}  // namespace orv
