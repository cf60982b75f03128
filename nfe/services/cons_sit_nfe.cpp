/*
 * Writes the query for one access key and spreads the reply over status, protocol, cancellation
 * and events. The reply is parsed into a tree, and its status code decides whether the protocol
 * and cancellation blocks are looked at. Events are read whatever the status, each by a reader of
 * its own that receives the element's text. The protocol is also kept as XML, in a form that can
 * be joined to the signed document.
 */
#include "nfe/services/cons_sit_nfe.h"

#include <algorithm>
#include <array>

#include "dfe/text/text_utils.h"
#include "dfe/xml/libxml_parse.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/services/filhos_xml.h"

namespace orv {

namespace {

// Replies that carry the document's protocol (of its authorisation or of its denial), and those
// that also carry its cancellation.
constexpr std::array kComProtocolo = {100, 101, 104, 110, 150, 151, 155, 301, 302};
// Each of these codes is in kComProtocolo too, so a cancelled document has both its protocol and
// its cancellation read.
constexpr std::array kComCancelamento = {101, 151, 155};

// A document's events in one reply: its corrections, cancellation and manifestations.
constexpr std::size_t kMaximoEventosPorConsulta = 100;

template <std::size_t N>
bool Contem(const std::array<int, N>& codigos, int cStat) {
  return std::find(codigos.begin(), codigos.end(), cStat) != codigos.end();
}

TpcnTipoAmbiente Ambiente(const std::string& texto) {
  bool ok = false;
  return StrToTipoAmbiente(ok, texto);
}

// The protocol as the reply wrote it when that text stands on its own. Cut out of a reply that
// declared its prefix above it, the protocol takes the NF-e namespace as its default instead, so
// that it joins an nfeProc (whose default namespace that is) well-formed and without prefixes.
std::string ProtocoloAutonomo(const TOrvXmlNode& prot) {
  std::string xml = prot.OuterXml();
  // A protocol such as <n:protNFe> whose xmlns:n stands on the reply's root fails this test,
  // because the cut leaves the prefix undeclared.
  if (libxml::WellFormedError(xml).empty()) return xml;
  const std::string autonomo = prot.OuterXmlStandalone();
  const std::string nome = prot.Name();
  const std::size_t doisPontos = nome.find(':');
  const std::string prefixo = nome.substr(0, doisPontos);
  const std::string declaracao = " xmlns:" + prefixo + "=\"" + std::string(kNFeNamespace) + "\"";
  // Only a prefix bound to the NF-e namespace may be dropped; removing one bound elsewhere would
  // move the elements to another namespace. Without a colon, prefixo holds the whole name and is
  // not used beyond this test.
  if (doisPontos == std::string::npos || autonomo.find(declaracao) == std::string::npos) {
    return autonomo;
  }
  // For the prefix n, <n:protNFe xmlns:n="..."><n:infProt> becomes <protNFe xmlns="..."><infProt>.
  // The declaration goes first, then the start and end tags; matching from the "<" to the colon
  // leaves ordinary text that contains "n:" alone.
  xml = ReplaceOccurrences(autonomo, declaracao, " xmlns=\"" + std::string(kNFeNamespace) + "\"",
                           rfReplaceAll);
  xml = ReplaceOccurrences(xml, "<" + prefixo + ":", "<", rfReplaceAll);
  xml = ReplaceOccurrences(xml, "</" + prefixo + ":", "</", rfReplaceAll);
  // A prefix still in use, on an attribute for instance, has lost its declaration by now, so the
  // prefixed form is returned instead.
  return libxml::WellFormedError(xml).empty() ? xml : autonomo;
}

}  // namespace

std::string TConsSitNFe::GerarXML() const {
  // The values are joined as they are, without escaping, and the layout fixes the order tpAmb,
  // xServ, chNFe.
  return "<consSitNFe xmlns=\"" + std::string(kNFeNamespace) + "\" versao=\"" + Versao +
         "\"><tpAmb>" + TipoAmbienteToStr(tpAmb) + "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
         chNFe + "</chNFe></consSitNFe>";
}

TRetConsSitNFe::TRetConsSitNFe(const std::string& Versao)
    : protNFe(Versao, "xmlns=\"" + std::string(kNFeNamespace) + "\"", "nfeProc", "NFe") {}

bool TRetConsSitNFe::LerXml() {
  // Exactly 100 events are accepted and 101 refused; the fields are still untouched at this point.
  if (ContarElementos(XmlRetorno, "procEventoNFe", kMaximoEventosPorConsulta) >
      kMaximoEventosPorConsulta)
    return false;
  return LerRaizXml(XmlRetorno, [this](const TOrvXmlNode& raiz) {
    const TFilhosXml filhos(raiz);

    versao = filhos.Atributo("versao");
    verAplic = filhos.Texto("verAplic");
    tpAmb = Ambiente(filhos.Texto("tpAmb"));
    cUF = filhos.Inteiro("cUF");
    nRec = filhos.Texto("nRec");
    cStat = filhos.Inteiro("cStat");
    xMotivo = filhos.Texto("xMotivo");
    dhRecbto = filhos.DataHora("dhRecbto");
    chNfe = filhos.Texto("chNFe");

    if (Contem(kComProtocolo, cStat)) {
      if (const TOrvXmlNode* prot = filhos.No("protNFe")) {
        // Stored before infProt is looked for, so the XML is kept even when that group is absent.
        XMLprotNFe = ProtocoloAutonomo(*prot);
        if (const TOrvXmlNode* infProt = TFilhosXml(*prot).No("infProt")) {
          const TFilhosXml inf(*infProt);
          bool ok = false;
          // This field is a TOrvTipoAmbiente, unlike the reply's own tpAmb, hence the other
          // conversion.
          protNFe.tpAmb = TextToAmbiente(inf.Texto("tpAmb"), ok);
          protNFe.verAplic = inf.Texto("verAplic");
          protNFe.chDFe = inf.Texto("chNFe");
          protNFe.dhRecbto = inf.DataHora("dhRecbto");
          protNFe.nProt = inf.Texto("nProt");
          protNFe.digVal = inf.Texto("digVal");
          protNFe.cStat = inf.Inteiro("cStat");
          protNFe.xMotivo = inf.Texto("xMotivo");
          protNFe.cMsg = inf.Inteiro("cMsg");
          protNFe.xMsg = inf.Texto("xMsg");
        }
      }
    }

    // TNFeConsulta takes a status above 0 as a cancellation, so it has to be 0 when the reply
    // brings no infCanc.
    retCancNFe.cStat = 0;
    if (Contem(kComCancelamento, cStat)) {
      if (const TOrvXmlNode* infCanc = filhos.No("infCanc")) {
        const TFilhosXml canc(*infCanc);
        retCancNFe.tpAmb = Ambiente(canc.Texto("tpAmb"));
        retCancNFe.verAplic = canc.Texto("verAplic");
        retCancNFe.cStat = canc.Inteiro("cStat");
        retCancNFe.xMotivo = canc.Texto("xMotivo");
        retCancNFe.cUF = canc.Inteiro("cUF");
        retCancNFe.chNFE = canc.Texto("chNFe");
        retCancNFe.dhRecbto = canc.DataHora("dhRecbto");
        retCancNFe.nProt = canc.Texto("nProt");
      }
    }

    procEventoNFe.Clear();
    for (const TOrvXmlNode* evento : raiz.Childrens().FindAllAnyNs("procEventoNFe")) {
      TRetEventoNFe& leitor = procEventoNFe.New().RetEventoNFe;
      // The event's reader works from its own XmlRetorno, which must be filled before LerXml is
      // called.
      leitor.XmlRetorno = evento->OuterXml();
      leitor.XML = TextToAnsiBytes(leitor.XmlRetorno);
      leitor.LerXml();
    }
  });
}

}  // namespace orv
