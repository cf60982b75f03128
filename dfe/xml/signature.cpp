/*
 * Keeps the texts of an XML-DSig signature and writes them out as a Signature element, feeding the
 * generator one group or field at a time. The order is fixed: SignedInfo with its reference, then
 * SignatureValue, then KeyInfo with the certificate. The algorithm names are constants from
 * xmldsig; only the URI and the three Base64 texts come from the object.
 */
#include "dfe/xml/signature.h"

#include <cstdint>

#include "dfe/xml/xml_text.h"
#include "dfe/xml/xmldsig.h"

namespace orv {
namespace {

// A certificate's Base64 runs well past a thousand characters.
constexpr std::int16_t kMaxCertificado = 32767;

}  // namespace

void TSignature::Clear() {
  URI.clear();
  DigestValue.clear();
  SignatureValue.clear();
  X509Certificate.clear();
}

void TSignature::Assign(const TSignature& source) {
  URI = source.URI;
  DigestValue = source.DigestValue;
  SignatureValue = source.SignatureValue;
  X509Certificate = source.X509Certificate;
}

bool TSignature::GerarXML() {
  using enum TpcnTipoCampo;
  TGerador& g = Gerador;
  g.ArquivoFormatoXML.clear();
  g.Opcoes.TagVaziaNoFormatoResumido = false;
  const std::string c14n(xmldsig::kC14N);
  g.FIgnorarTagIdentacao =
      "|Reference URI|SignatureMethod|Transform Algorithm=\"" + c14n + "|/Transforms|/Reference|";

  g.wGrupo("Signature xmlns=\"" + std::string(xmldsig::kNamespace) + "\"", "XS01");
  g.wGrupo("SignedInfo", "XS02");
  g.wGrupo("CanonicalizationMethod Algorithm=\"" + c14n + "\"/", "XS03");
  g.wGrupo("SignatureMethod Algorithm=\"" + std::string(xmldsig::kRsaSha1) + "\"/", "XS05");
  // The URI is the one group attribute that comes from data, so it is escaped before it is joined
  // into the tag.
  g.wGrupo("Reference URI=\"" + ConvertXmlEntities(URI, false, true) + "\"", "XS07");
  g.wGrupo("Transforms", "XS10");
  g.wGrupo("Transform Algorithm=\"" + std::string(xmldsig::kEnvelopedSignature) + "\"/", "SX12");
  g.wGrupo("Transform Algorithm=\"" + c14n + "\"/", "SX12");
  g.wGrupo("/Transforms");
  g.wGrupo("DigestMethod Algorithm=\"" + std::string(xmldsig::kSha1) + "\"/", "XS15");
  g.wCampo(tcStr, "XS17", "DigestValue", 0, 999, 1, DigestValue, "Digest Value", false);
  g.wGrupo("/Reference");
  g.wGrupo("/SignedInfo");
  g.wCampo(tcStr, "XS18", "SignatureValue", 0, 999, 1, SignatureValue, "Signature Value", false);
  g.wGrupo("KeyInfo", "XS19");
  g.wGrupo("X509Data", "XS20");
  g.wCampo(tcStr, "XS21", "X509Certificate", 0, kMaxCertificado, 1, X509Certificate,
           "X509 Certificate", false);
  g.wGrupo("/X509Data");
  g.wGrupo("/KeyInfo");
  g.wGrupo("/Signature");
  // The list is not emptied at the start, so an alert left by earlier use of the generator also
  // gives false.
  return g.ListaDeAlertas.empty();
}

}  // namespace orv
