/*
 * Turns the text of four kinds of event document into the fields of one TRetEventoNFe. LerXml
 * counts the retEvento elements, parses the text and picks by the root's local name which groups
 * to read: LerEvento fills InfEvento from a request, and LerRetorno fills a retEvento item from an
 * answer. Both read through Filhos, which accepts a null element, so a missing group reads as
 * empty values. The parsed tree lives only as long as LerXml's try block, so nothing read may keep
 * a pointer into it.
 */
#include "nfe/services/ret_evento_nfe.h"

#include <exception>
#include <string_view>

#include "dfe/time/date_utils.h"
#include "dfe/xml/xml_document.h"
#include "dfe/xml/xml_writer.h"
#include "nfe/services/filhos_xml.h"

namespace orv {

namespace {

using enum TOrvTipoCampo;

// Values of the children of one element, by local name (any prefix); absent children give the
// empty text or 0.
class Filhos {
 public:
  explicit Filhos(const TOrvXmlNode* no) : no_(no) {}

  // A null no_ gives a null child, so lookups chain: without infEvento, f.No("detEvento") is null
  // and a Filhos built on that is usable too.
  const TOrvXmlNode* No(std::string_view nome) const {
    return no_ != nullptr ? no_->Childrens().FindAnyNs(nome) : nullptr;
  }
  std::string Texto(std::string_view nome) const {
    return NodeValueToVariant(No(nome), tcStr).ToString();
  }
  int Inteiro(std::string_view nome) const { return NodeValueToVariant(No(nome), tcInt).ToInt(); }
  std::int64_t Inteiro64(std::string_view nome) const {
    return NodeValueToVariant(No(nome), tcInt64).ToInt64();
  }
  TDateTime DataHora(std::string_view nome) const {
    return NodeValueToVariant(No(nome), tcDatHor).ToDateTime();
  }
  // The caller names the decimal type: LerEvento asks for tcDe6 for coordinates and tcDe2 for
  // amounts of money.
  double Decimal(std::string_view nome, TOrvTipoCampo tipo) const {
    return NodeValueToVariant(No(nome), tipo).ToDouble();
  }
  // The value of the converter for the child's text (its first value when it is no code).
  template <class Conversor>
  auto Enumeracao(Conversor conversor, std::string_view nome) const {
    // The flag stays here, so callers cannot tell a missing or unknown code from the converter's
    // first value.
    bool ok = false;
    return conversor(ok, Texto(nome));
  }

 private:
  const TOrvXmlNode* no_;
};

// Accepts a null infEvento, which overwrites the plain fields with empty values instead of
// failing.
void LerEvento(const TOrvXmlNode* infEvento, TInfEvento& inf) {
  const Filhos f(infEvento);
  // The attribute is read from the node itself and not through Filhos, hence the null test here.
  inf.id = infEvento != nullptr ? AttributeValueText(infEvento->Attributes().GetItem("Id")) : "";
  inf.SetcOrgao(f.Inteiro("cOrgao"));
  inf.tpAmb = f.Enumeracao(StrToTipoAmbiente, "tpAmb");
  inf.CNPJ = ReadCNPJOrCPFChild(infEvento);
  inf.chNFe = f.Texto("chNFe");
  inf.dhEvento = f.DataHora("dhEvento");
  // The numeric dhEvento has no place for a time zone, so the suffix is taken from the same text a
  // second time.
  inf.dhEventoFuso = TimeZoneSuffixOf(f.Texto("dhEvento"));
  inf.tpEvento = f.Enumeracao(StrToTpEventoNFe, "tpEvento");
  inf.nSeqEvento = f.Inteiro("nSeqEvento");
  inf.versaoEvento = f.Texto("verEvento");

  TDetEvento& det = inf.detEvento;
  const TOrvXmlNode* detEvento = f.No("detEvento");
  const Filhos d(detEvento);
  det.descEvento = d.Texto("descEvento");
  det.xCorrecao = d.Texto("xCorrecao");
  det.SetxCondUso(d.Texto("xCondUso"));
  det.nProt = d.Texto("nProt");
  det.xJust = d.Texto("xJust");
  det.cOrgaoAutor = d.Inteiro("cOrgaoAutor");
  det.tpAutor = d.Enumeracao(StrToTipoAutor, "tpAutor");
  det.verAplic = d.Texto("verAplic");
  det.dhEmi = d.DataHora("dhEmi");
  det.tpNF = d.Enumeracao(StrToTipoNFe, "tpNF");
  det.IE = d.Texto("IE");
  det.dhEntrega = d.DataHora("dhEntrega");
  det.nDoc = d.Texto("nDoc");
  det.xNome = d.Texto("xNome");
  det.latGPS = d.Decimal("latGPS", tcDe6);
  det.longGPS = d.Decimal("longGPS", tcDe6);
  det.hashComprovante = d.Texto("hashComprovante");
  det.dhHashComprovante = d.DataHora("dhHashComprovante");
  det.nProtEvento = d.Texto("nProtEvento");
  det.tpAutorizacao = d.Enumeracao(StrToAutorizacao, "tpAutorizacao");
  det.dhTentativaEntrega = d.DataHora("dhTentativaEntrega");
  det.nTentativa = d.Inteiro("nTentativa");
  det.tpMotivo = d.Enumeracao(StrToTpMotivo, "tpMotivo");
  det.xJustMotivo = d.Texto("xJustMotivo");
  det.hashTentativaEntrega = d.Texto("hashTentativaEntrega");
  det.dhHashTentativaEntrega = d.DataHora("dhHashTentativaEntrega");

  // The three amounts are children of dest, not of detEvento; without dest they and det.dest keep
  // what they held before.
  if (const TOrvXmlNode* dest = d.No("dest")) {
    const Filhos e(dest);
    det.dest.UF = e.Texto("UF");
    det.dest.CNPJCPF = ReadCNPJOrCPFChild(dest);
    det.dest.idEstrangeiro = e.Texto("idEstrangeiro");
    det.dest.IE = e.Texto("IE");
    det.vNF = Currency::FromDouble(e.Decimal("vNF", tcDe2));
    det.vICMS = Currency::FromDouble(e.Decimal("vICMS", tcDe2));
    det.vST = Currency::FromDouble(e.Decimal("vST", tcDe2));
  }
  // The item is created only when the element is there, so an event without autXML leaves the
  // collection as it was.
  if (const TOrvXmlNode* autXML = d.No("autXML")) {
    det.autXML.New().CNPJCPF = ReadCNPJOrCPFChild(autXML);
  }
}

void LerRetorno(const TOrvXmlNode& infEvento, TRetInfEvento& ret) {
  const Filhos f(&infEvento);
  // The text kept is that of infEvento alone, without the retEvento around it.
  ret.XML = infEvento.OuterXml();
  ret.Id = AttributeValueText(infEvento.Attributes().GetItem("Id"));
  ret.tpAmb = f.Enumeracao(StrToTipoAmbiente, "tpAmb");
  ret.verAplic = f.Texto("verAplic");
  ret.cOrgao = f.Inteiro("cOrgao");
  ret.cStat = f.Inteiro("cStat");
  ret.xMotivo = f.Texto("xMotivo");
  ret.chNFe = f.Texto("chNFe");
  ret.tpEvento = f.Enumeracao(StrToTpEventoNFe, "tpEvento");
  ret.xEvento = f.Texto("xEvento");
  ret.nSeqEvento = f.Inteiro("nSeqEvento");
  ret.CNPJDest = f.Texto("CNPJDest");
  // The recipient is identified by one of two elements; an absent or empty CNPJDest falls back to
  // CPFDest, and both end up in the same field.
  if (ret.CNPJDest.empty()) ret.CNPJDest = f.Texto("CPFDest");
  ret.emailDest = f.Texto("emailDest");
  ret.cOrgaoAutor = f.Inteiro("cOrgaoAutor");
  ret.dhRegEvento = f.DataHora("dhRegEvento");
  ret.dhRegEventoFuso = TimeZoneSuffixOf(f.Texto("dhRegEvento"));
  ret.nProt = f.Texto("nProt");
  for (const TOrvXmlNode* pendente : infEvento.Childrens().FindAllAnyNs("chNFePend")) {
    ret.chNFePend.New().ChavePend = NodeValueToVariant(pendente, tcStr).ToString();
  }
}

}  // namespace

namespace {

// An event lot holds at most 20 events, so its reply at most 20 retEvento.
constexpr std::size_t kMaximoRetornosPorLote = 20;

}  // namespace

bool TRetEventoNFe::LerXml() {
  if (XmlRetorno.empty()) return false;
  // Exactly 20 pass and 21 are refused; counting on the raw text spares building a tree for an
  // oversized reply.
  if (ContarElementos(XmlRetorno, "retEvento", kMaximoRetornosPorLote) > kMaximoRetornosPorLote)
    return false;
  try {
    TOrvXmlDocument documento;
    documento.LoadFromXml(XmlRetorno);
    const TOrvXmlNode* raiz = documento.Root();
    if (raiz == nullptr) return true;

    const std::string nome = raiz->LocalName();
    // Shared by the roots that can carry answers. It reads direct children of the root only, so a
    // lot field the root lacks, such as idLote in a procEventoNFe, becomes empty or 0.
    const auto lerLote = [&] {
      const Filhos f(raiz);
      versao = AttributeValueText(raiz->Attributes().GetItem("versao"));
      idLote = f.Inteiro64("idLote");
      tpAmb = f.Enumeracao(StrToTipoAmbiente, "tpAmb");
      verAplic = f.Texto("verAplic");
      cOrgao = f.Inteiro("cOrgao");
      cStat = f.Inteiro("cStat");
      xMotivo = f.Texto("xMotivo");
      // Replies may carry namespace prefixes; the elements are known by their local names.
      for (const TOrvXmlNode* ret : raiz->Childrens().FindAllAnyNs("retEvento")) {
        // A retEvento without infEvento adds no item, so the collection can be shorter than the
        // number of retEvento elements.
        if (const TOrvXmlNode* infEvento = ret->Childrens().FindAnyNs("infEvento")) {
          LerRetorno(*infEvento, retEvento.New().RetInfEvento);
        }
      }
    };

    if (nome == "procEventoNFe" || nome == "envEvento") {
      versao = AttributeValueText(raiz->Attributes().GetItem("versao"));
      const TOrvXmlNode* evento = raiz->Childrens().FindAnyNs("evento");
      // versao has already been replaced at this point, although the read fails.
      if (evento == nullptr) return false;
      // FindAnyNs gives one evento, so further events of a lot request are not read into
      // InfEvento.
      LerEvento(evento->Childrens().FindAnyNs("infEvento"), InfEvento);
      lerLote();
    } else if (nome == "retEnvEvento") {
      lerLote();
    } else if (nome == "evento") {
      LerEvento(raiz->Childrens().FindAnyNs("infEvento"), InfEvento);
    }
    ReadSignatureNode(raiz->Childrens().FindAnyNs("Signature"), signature);
    return true;
  } catch (const std::exception&) {
    // Fields assigned before the exception keep their new values; after false the object may be
    // partly filled.
    return false;
  }
}

}  // namespace orv
