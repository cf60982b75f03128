// Texts of the item columns and of the additional-information pieces every document report shares.

#include <string>
#include <string_view>

#include "dfe/fiscal/validators.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/model/nfe.h"
#include "nfe/services/danfe_report.h"
#include "nfe/services/orv_nfe.h"

namespace orv {

namespace {

constexpr std::string_view kCRLF = "\r\n";

// The entries of a list, each made a text, joined by the marker and closed by the marker and a
// blank; empty for an empty list.
template <class Lista, class Texto>
std::string ListaComMarcador(const Lista& lista, std::string_view marcador, Texto texto) {
  // Without this return an empty list would still print a lone marker and blank.
  if (lista.Count() == 0) return {};
  std::string resultado;
  for (int i = 0; i < lista.Count(); ++i) {
    // The marker goes before each entry but the first; with "|" two entries become "A: 1|B: 2| ".
    if (i > 0) resultado += marcador;
    resultado += texto(lista.Items(i));
  }
  resultado += marcador;
  resultado += ' ';
  return resultado;
}

// Shared by obsCont and obsFisco, whose item types differ but have the same two fields.
template <class Observacao>
std::string CampoETexto(const Observacao& o) {
  return Concat({o.xCampo, ": ", o.xTexto});
}

}  // namespace

std::string TOrvDFeDANFeReport::TextoValor(double valor) {
  return FormatFloatComma(valor, ",0.00");
}

std::string TOrvDFeDANFeReport::SeparadorDetalhamentos() const {
  // Used between the parts of a description; the two-line columns below use CR LF whatever this
  // option says.
  return std::string(FQuebraLinhaEmDetalhamentos ? kCRLF : " - ");
}

std::string TOrvDFeDANFeReport::CaractereQuebraDeLinha() const {
  // The marker is configured in the component, so an unlinked report needs a default of its own.
  if (FOrvNFe == nullptr) return "|";
  return FOrvNFe->Configuracoes().WebServices().QuebradeLinha();
}

// ---- Item columns ----

std::string TOrvDFeDANFeReport::ManterCodigo(const std::string& scEAN,
                                             const std::string& scProd) const {
  const std::string ean = Trim(scEAN);
  // The comparison is exact in case and made on the trimmed text, so " SEM GTIN " also falls back
  // to the product code.
  if (FImprimeCodigoEan && !ean.empty() && ean != "SEM GTIN") return ean;
  return Trim(scProd);
}

std::string TOrvDFeDANFeReport::ManterNomeImpresso(const std::string& sXNome,
                                                   const std::string& sXFant) const {
  // Only an empty trade name falls back; one made of blanks is printed as it is.
  return FImprimeNomeFantasia && !sXFant.empty() ? sXFant : sXNome;
}

std::string TOrvDFeDANFeReport::ManterUnidades(const std::string& sUCom,
                                               const std::string& sUTrib) const {
  std::string texto = Trim(sUCom);
  const std::string tributavel = Trim(sUTrib);
  // The unit, quantity and unit value columns each decide on their own second line. Their lines
  // match up only when the taxable unit, quantity and value are all given.
  if (!tributavel.empty()) texto += Concat({kCRLF, tributavel});
  return texto;
}

std::string TOrvDFeDANFeReport::ManterQuantidades(double dQCom, double dQTrib) const {
  // Forcing the decimals sends whole quantities through the mask too, so they look like the
  // fractional ones in the column.
  std::string texto = FormatarQuantidade(dQCom, true);
  if (dQTrib > 0) texto += Concat({kCRLF, FormatarQuantidade(dQTrib, true)});
  return texto;
}

std::string TOrvDFeDANFeReport::ManterValoresUnitarios(double dVCom, double dVTrib) const {
  std::string texto = FormatarValorUnitario(dVCom);
  // A taxable value of zero or below adds no line, not even an empty one.
  if (dVTrib > 0) texto += Concat({kCRLF, FormatarValorUnitario(dVTrib)});
  return texto;
}

std::string TOrvDFeDANFeReport::ManterVprod(double dVProd, double dvDesc) const {
  // The discount is the caller's figure; ExibeICMSDesoneradoComoDesconto is not applied here. With
  // value 100 and discount 10 the text is "90,00" when the option is on, else "100,00".
  return TextoValor(FImprimeTotalLiquido ? dVProd - dvDesc : dVProd);
}

std::string TOrvDFeDANFeReport::ManterCst(TpcnCRT dCRT, TpcnCSOSNIcms dCSOSN,
                                          TpcnCSTIcms dCST) const {
  using C = TpcnCSTIcms;
  const bool simplificado = dCRT == TpcnCRT::crtSimplesNacional || dCRT == TpcnCRT::crtMEI;
  // These codes win over the regime: a Simples Nacional issuer with cst61 gets the CST text, while
  // with another CST it gets the CSOSN.
  const bool monofasico =
      dCST == C::cst02 || dCST == C::cst15 || dCST == C::cst53 || dCST == C::cst61;
  return simplificado && !monofasico ? CSOSNIcmsToStr(dCSOSN) : CSTIcmsToStr(dCST);
}

std::string TOrvDFeDANFeReport::ManterdvTotTrib(double dvTotTrib) const {
  // With the option off the column shows "0,00", not an empty text.
  return TextoValor(FExibeTotalTributosItem ? dvTotTrib : 0);
}

// ---- Description of an item ----

std::string TOrvDFeDANFeReport::ManterXProd(const TNFe& aNFE, int inItem) const {
  // This check must come first, because ManterXPedNItemPed raises for a position outside Det.
  if (ItemNaPosicao(aNFE, inItem) == nullptr) return {};
  // Each added piece brings its own leading separator, so a missing piece leaves no stray one.
  // With " - " as separator and "|" as marker, "Mesa" and "cor azul|2 gavetas" give "Mesa - cor
  // azul - 2 gavetas".
  return Concat({aNFE.Det.Items(inItem).Prod.xProd, ManterinfAdProd(aNFE, inItem),
                 ManterXPedNItemPed(aNFE, inItem)});
}

std::string TOrvDFeDANFeReport::ManterinfAdProd(const TNFe& aNFE, int inItem) const {
  if (FExibeInforAdicProduto != TinfAdcProd::infDescricao || ItemNaPosicao(aNFE, inItem) == nullptr)
    return {};
  const std::string sep = SeparadorDetalhamentos();
  const std::string texto =
      ReplaceOccurrences(Trim(aNFE.Det.Items(inItem).infAdProd), CaractereQuebraDeLinha(), sep,
                         rfReplaceAll | rfIgnoreCase);
  // The separator is added only to a text with content, so blank information leaves the
  // description unchanged.
  return texto.empty() ? texto : sep + texto;
}

std::string TOrvDFeDANFeReport::ManterXPedNItemPed(const TNFe& aNFE, int inItem) const {
  // The item is fetched before the option is tested, so a bad position raises even when the option
  // is off.
  const TProd& prod = aNFE.Det.GetItem(inItem).Prod;
  if (!FImprimeXPedNItemPed || (prod.xPed.empty() && prod.nItemPed.empty())) return {};
  // The leading ";" stands for the separator, and a ";" inside the order number is replaced as
  // well. Order "12" and item "3" with " - " give " - N.Pedido = 12  N.Item = 3"; both labels
  // appear even when one value is empty.
  return ReplaceOccurrences(Concat({";N.Pedido = ", prod.xPed, "  N.Item = ", prod.nItemPed}), ";",
                            SeparadorDetalhamentos(), rfReplaceAll);
}

// ---- Parties and additional information ----

std::string TOrvDFeDANFeReport::TrataDocumento(const std::string& sCNPJCPF) const {
  if (sCNPJCPF.empty()) return {};
  // The label follows the characters the number is formatted from, so that a formatted CPF (14
  // characters) is not called a CNPJ.
  const bool cnpj = KeepLettersAndDigits(sCNPJCPF).size() == 14;
  // A CNPJ written with punctuation has 18 characters but keeps 14; a formatted CPF keeps 11. Any
  // length other than 14 gets the CPF label.
  return Concat({cnpj ? " CNPJ: " : " CPF: ", FormatCNPJOrCPF(sCNPJCPF)});
}

std::string TOrvDFeDANFeReport::ManterInfAdFisco(const TNFe& ANFe) const {
  const TInfAdic& adic = ANFe.InfAdic;
  // Removed first so that the marker follows the text directly; a text that is only CR LF becomes
  // empty and gets no marker.
  std::string texto = StripTrailingText(adic.infAdFisco, kCRLF);
  if (texto.empty()) return texto;
  const bool maisInformacao = !adic.infCpl.empty() || adic.obsFisco.Count() > 0 ||
                              adic.procRef.Count() > 0 || adic.obsCont.Count() > 0;
  const std::string marcador = CaractereQuebraDeLinha();
  // A text that already ends in the marker is not given a second one: with "|" and more to follow,
  // "Isento" and "Isento|" both give "Isento|".
  if (maisInformacao && !texto.ends_with(marcador)) texto += marcador;
  return texto;
}

std::string TOrvDFeDANFeReport::ManterInfCompl(const TNFe& ANFe) const {
  // Passed on untouched: no trimming, and markers stay for the caller to turn into line breaks.
  return ANFe.InfAdic.infCpl;
}

std::string TOrvDFeDANFeReport::ManterInfContr(const TNFe& ANFe) const {
  if (!FImprimeInfContr) return {};
  return ListaComMarcador(ANFe.InfAdic.obsCont, CaractereQuebraDeLinha(),
                          CampoETexto<TobsContCollectionItem>);
}

std::string TOrvDFeDANFeReport::ManterObsFisco(const TNFe& ANFe) const {
  return ListaComMarcador(ANFe.InfAdic.obsFisco, CaractereQuebraDeLinha(),
                          CampoETexto<TobsFiscoCollectionItem>);
}

std::string TOrvDFeDANFeReport::ManterProcreferenciado(const TNFe& ANFe) const {
  return ListaComMarcador(ANFe.InfAdic.procRef, CaractereQuebraDeLinha(),
                          [](const TprocRefCollectionItem& p) {
                            // The numeric or coded origin is not printed; its description is.
                            return Concat({"PROCESSO OU ATO CONCESSÓRIO Nº: ", p.nProc,
                                           " - ORIGEM: ", DescricaoIndicadorProcesso(p.indProc)});
                          });
}

}  // namespace orv
