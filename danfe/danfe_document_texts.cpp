// Document texts of the DANFE: referenced documents, contingency notice, protocol, SUFRAMA
// registration, payments and the whole additional-information block.

#include <string>
#include <string_view>

#include "danfe/danfe_class.h"
#include "dfe/fiscal/access_key.h"
#include "dfe/fiscal/validators.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_utils.h"
#include "nfe/model/nfe.h"

namespace orv {

namespace {

using Ref = TNFrefCollectionItem;

// One kind of referenced document: when an entry holds it, its title and its value.
struct TipoReferencia {
  // presente guards the other two: ManterDocreferenciados calls titulo and valor for an entry only
  // after it has returned true, so they may assume their fields are filled.
  bool (*presente)(const Ref&);
  std::string (*titulo)(const Ref&);
  std::string (*valor)(const Ref&);
};

// The model digits of a key (characters 21 and 22) name the kind of electronic document.
std::string TituloDaChave(const Ref& r) {
  // A key whose two digits are 65 gets the NFCe title and one with 59 the CFe-SAT title. Any other
  // model, or characters that do not parse as a number, falls through to the NFe title.
  int modelo = 0;
  if (TryStrToInt(Copy(r.refNFe, 21, 2), modelo)) {
    if (modelo == 59) return "CFe-SAT Ref.:";
    if (modelo == 65) return "NFCe Ref.:";
  }
  return "NFe Ref.:";
}

// The rows are tried in this order for each entry, so the order here is also the order of the
// printed text. The lambdas must stay without captures, or they no longer convert to the plain
// function pointers of TipoReferencia.
const TipoReferencia kTiposReferencia[] = {
    {[](const Ref& r) { return !r.refNFe.empty(); }, TituloDaChave,
     [](const Ref& r) { return FormatAccessKeyBlocks(r.refNFe); }},
    {[](const Ref& r) { return !r.refCTe.empty(); },
     [](const Ref&) { return std::string("CTe Ref.:"); },
     [](const Ref& r) { return FormatAccessKeyBlocks(r.refCTe); }},
    {[](const Ref& r) { return r.RefECF.modelo != TpcnECFModRef::ECFModRefVazio; },
     [](const Ref&) { return std::string("ECF Ref.:"); },
     [](const Ref& r) {
       return Concat({"modelo: ", ECFModRefToStr(r.RefECF.modelo), " ECF: ", r.RefECF.nECF,
                      " COO: ", r.RefECF.nCOO});
     }},
    {[](const Ref& r) { return !r.RefNF.CNPJ.empty(); },
     [](const Ref&) { return std::string("NF Ref.:"); },
     [](const Ref& r) {
       const TRefNF& nf = r.RefNF;
       return Concat({"série: ", std::to_string(nf.serie), " número: ", std::to_string(nf.nNF),
                      " emit: ", FormatCNPJOrCPF(nf.CNPJ), " modelo: ", std::to_string(nf.modelo)});
     }},
    {[](const Ref& r) { return r.RefNFP.nNF > 0; },
     [](const Ref&) { return std::string("NFP Ref.:"); },
     [](const Ref& r) {
       const TRefNFP& nfp = r.RefNFP;
       return Concat({"série: ", std::to_string(nfp.serie), " número: ", std::to_string(nfp.nNF),
                      " modelo: ", nfp.modelo, " emit: ", FormatCNPJOrCPF(nfp.CNPJCPF),
                      " IE: ", nfp.IE, " UF: ", CodigoUFToSigla(nfp.cUF)});
     }},
};

constexpr std::string_view kContingenciaTecnica =
    "DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS";

}  // namespace

// Walks the entries in list order and tests each against every row of kTiposReferencia. There is
// no break after a match, so an entry that fills the fields of two kinds is printed under both.
std::string TOrvNFeDANFEClass::ManterDocreferenciados(const TNFe& aNFE) const {
  if (!FExibeDadosDocReferenciados || aNFE.Ide.NFref.Count() == 0) return {};
  std::string texto;
  for (int i = 0; i < aNFE.Ide.NFref.Count(); ++i) {
    const Ref& ref = aNFE.Ide.NFref.Items(i);
    for (const TipoReferencia& tipo : kTiposReferencia) {
      if (!tipo.presente(ref)) continue;
      // A kind's title is written once; its further documents follow after a comma.
      const std::string titulo = tipo.titulo(ref);
      // Two NF-e keys k1 and k2 followed by a CT-e key k3 give "NFe Ref.:(k1), (k2), CTe
      // Ref.:(k3)". The title is searched for in the text built so far, so no title may be
      // contained in another one.
      if (texto.empty())
        texto = titulo;
      else if (texto.find(titulo) != std::string::npos)
        texto += ", ";
      else
        texto += Concat({", ", titulo});
      texto += Concat({"(", tipo.valor(ref), ")"});
    }
  }
  // The separator is added only when something was written; entries that match no kind leave the
  // block empty, without a stray separator.
  if (!texto.empty()) texto += SeparadorDetalhamentos();
  return texto;
}

// Each emission type with a notice ends it with the line mark, so the next block starts on its own
// line. Normal emission gives an empty text.
std::string TOrvNFeDANFEClass::ManterContingencia(const TNFe& aNFE) const {
  const TIde& ide = aNFE.Ide;
  const std::string marca = CaractereQuebraDeLinha();
  switch (ide.tpEmis) {
    case TpcnTipoEmissao::teNormal:
      return {};
    // This notice alone carries the start time and the reason. A dhCont of 0 means no time was
    // given and prints a blank instead of a date; an empty reason is treated the same way.
    case TpcnTipoEmissao::teDPEC:
      return Concat(
          {"DANFE IMPRESSO EM CONTINGÊNCIA - DPEC REGULARMENTE RECEBIDA PELA RECEITA "
           "FEDERAL DO BRASIL",
           marca,
           "DATA/HORA INÍCIO: ", ide.dhCont == 0 ? " " : FormatDateTimeSlashed({}, ide.dhCont),
           marca, "MOTIVO CONTINGÊNCIA: ", ide.xJust.empty() ? " " : ide.xJust, marca});
    case TpcnTipoEmissao::teContingencia:
    case TpcnTipoEmissao::teSCAN:
    case TpcnTipoEmissao::teFSDA:
    case TpcnTipoEmissao::teSVCAN:
    case TpcnTipoEmissao::teSVCRS:
    case TpcnTipoEmissao::teSVCSP:
    case TpcnTipoEmissao::teOffLine:
      return Concat({kContingenciaTecnica, marca});
  }
  // Reached only by a value that has no case above; it adds no notice.
  return {};
}

std::string TOrvNFeDANFEClass::ManterProtocolo(const TNFe& aNFE) const {
  const TpcnTipoEmissao tpEmis = aNFE.Ide.tpEmis;
  // Only these two emission types print the protocol here, and only with status 100, the code for
  // authorised use. Any other combination yields no line at all.
  const bool contingencia =
      tpEmis == TpcnTipoEmissao::teContingencia || tpEmis == TpcnTipoEmissao::teFSDA;
  if (!contingencia || aNFE.procNFe.cStat != 100) return {};
  return Concat({"PROTOCOLO DE AUTORIZAÇÃO DE USO: ", aNFE.procNFe.nProt, " ",
                 FormatDateTimeSlashed({}, aNFE.procNFe.dhRecbto), CaractereQuebraDeLinha()});
}

std::string TOrvNFeDANFEClass::ManterSuframa(const TNFe& aNFE) const {
  if (aNFE.Dest.ISUF.empty() || !FExibeDadosInscricaoSuframa) return {};
  return Concat({"INSCRIÇÃO SUFRAMA: ", aNFE.Dest.ISUF, CaractereQuebraDeLinha()});
}

// Builds "Pagamento(s): (A R$x, B R$y)". The still empty text marks the first payment, which opens
// the parenthesis; the early return on an empty list ensures that the closing one has a partner.
std::string TOrvNFeDANFEClass::ManterPagamentos(const TNFe& aNFE) const {
  if (FExibeCampoDePagamento != TpcnInformacoesDePagamento::eipAdicionais || aNFE.pag.Count() == 0)
    return {};
  std::string texto;
  for (int i = 0; i < aNFE.pag.Count(); ++i) {
    const TpagCollectionItem& p = aNFE.pag.Items(i);
    const std::string pagamento =
        Concat({FormaPagamentoToDescricao(p.tPag, p.xPag), " R$", TextoValor(p.vPag.ToDouble())});
    texto += Concat({texto.empty() ? "Pagamento(s): (" : ", ", pagamento});
  }
  texto += Concat({")", SeparadorDetalhamentos()});
  return texto;
}

// The order of the calls is the order on the page. Each part brings its own line end or is empty,
// so they are joined with nothing between them.
std::string TOrvNFeDANFEClass::ManterInformacoesDadosAdicionais(const TNFe& aNFE) const {
  const std::string bloco =
      Concat({ManterProtocolo(aNFE), ManterSuframa(aNFE), ManterPagamentos(aNFE),
              ManterDocreferenciados(aNFE), ManterInfAdFisco(aNFE), ManterObsFisco(aNFE),
              ManterProcreferenciado(aNFE), ManterInfContr(aNFE), ManterInfCompl(aNFE),
              ManterContingencia(aNFE)});
  // The parts use the configurable line mark, and it becomes a real line break only here, once for
  // the whole block. Marks that came in with free text, such as the contingency reason, are
  // converted too.
  return ReplaceOccurrences(bloco, CaractereQuebraDeLinha(), "\r\n", rfReplaceAll);
}

}  // namespace orv
