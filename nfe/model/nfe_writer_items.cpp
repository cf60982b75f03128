/*
 * Writes the items of a fiscal document as XML through the shared generator Gerador, reading them
 * from NFe.Det. GerarDet walks the items and passes an index down, so the helpers look their own
 * data up again in NFe rather than receive it. Most fields sit in static tables of TCampo entries
 * that pair a field's description with a function reading its value, optionally with a condition
 * and a check; wCampos runs a table against one record. The order of tables and calls is the order
 * of the XML elements, and a group opened with wGrupo must be closed by its "/" twin after its
 * children. Checks add alerts beside the fields and do not stop the writing.
 */
#include <algorithm>
#include <array>
#include <charconv>

#include "dfe/fiscal/access_key.h"
#include "dfe/fiscal/validators.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "nfe/model/nfe_writer.h"

// The items of the document: det with its product and the product's sub-groups, and the frame of
// the item's taxes.

namespace orv {

using enum TpcnTipoCampo;

namespace {

// Every list of the items carries this description in its limit alert.
constexpr std::string_view kDescricaoLimite = "Numero do item";
// Serves twice: GerarDetProd puts it into blank codes from version 4.00 on, and AlertaGTIN exempts
// it from the GTIN check. Both uses need the same text, or the filled-in value would go to the
// validator.
constexpr std::string_view kSemGTIN = "SEM GTIN";
// Shared by the nDraw of an import addition and the nDraw of an export, and there by both the
// field and its alert, so that their descriptions match.
constexpr std::string_view kDescricaoDrawback = "Número do Drawback";
constexpr std::string_view kDescricaoUFConsumo = "Sigla da UF de consumo";
// Compared with cProdANP in GerarDetProdComb: the three percentages and vPart are written for this
// product code alone.
constexpr int kANPGasLiquefeito = 210203001;

// The GTIN validator's message for a code that is neither empty nor "SEM GTIN".
std::string AlertaGTIN(std::string_view codigo) {
  // A blank code gives no message here. From 4.00 on, GerarDetProd has already replaced blanks by
  // kSemGTIN, so the blank case matters for older versions.
  if (TrimmedView(codigo).empty() || codigo == kSemGTIN) return {};
  return GTINErrorText(codigo);
}

// The drawback number is optional, so a blank one counts as valid and the || keeps it from
// reaching CheckDrawbackNumber. AlertaConteudo takes the outcome of the check, true meaning that
// there is nothing to report.
std::string AlertaDrawback(std::string_view nDraw) {
  return AlertaConteudo(TrimmedView(nDraw).empty() || CheckDrawbackNumber(nDraw));
}

// Strictly above zero: zero and negative amounts both give false, and the groups guarded by this
// test are then left out.
bool Positivo(Currency valor) {
  return valor > Currency();
}

// The item's opening tag, `det nItem="n"`: the number needs no escaping.
class TagDet {
 public:
  // Builds the text in the object's own buffer, without a heap string. For nItem 7 it becomes det
  // nItem="7", 13 characters: 11 of prefix, one digit and the closing quote.
  explicit TagDet(int nItem) {
    constexpr std::string_view kInicio = "det nItem=\"";
    char* out = std::copy(kInicio.begin(), kInicio.end(), fTexto.begin());
    // The end passed is one short of the buffer so that the closing quote always has a place. The
    // result's error code needs no test: the prefix takes 11 characters and a 32-bit int at most
    // 11 with its sign, 22 of the 31 available.
    out = std::to_chars(out, fTexto.end() - 1, nItem).ptr;
    *out++ = '"';
    // to_chars writes no terminator, so the length has to be kept; the view is built from it.
    fTamanho = static_cast<std::size_t>(out - fTexto.data());
  }
  // The view points into this object and is valid only while the object lives. In GerarDet the
  // temporary lasts until the end of the wGrupo call, which is long enough for the call itself.
  operator std::string_view() const { return {fTexto.data(), fTamanho}; }

 private:
  // Must hold prefix, number and closing quote, at most 23 characters with a 32-bit int. A longer
  // prefix means checking this size again.
  std::array<char, 32> fTexto{};
  std::size_t fTamanho = 0;
};

}  // namespace

// The limit is reported after the loop and does not cut it short: with 991 items all 991 are
// written, and the count goes to wAlertaLimite together with the 990.
void TNFeW::GerarDet() {
  const TDetCollection& itens = NFe.Det;
  for (int i = 0; i < itens.Count(); ++i) {
    const TDetCollectionItem& det = itens[i];
    // The number comes from the product's own nItem, not from the position i, so whoever fills the
    // collection must number the items. The attribute belongs to the opening tag only; the closing
    // one below is a plain /det.
    Gerador.wGrupo(TagDet(det.Prod.nItem), "H01");
    GerarDetProd(i);
    GerarDetImposto(i);
    // Returned-goods tax is a sibling of imposto, not a child, so it is written after
    // GerarDetImposto has closed its group. A pDevol of zero leaves it out.
    if (Positivo(det.pDevol)) GerarGrupoImpostoDevol(i);
    // The product and tax groups worked under IDs of their own. This names the item's level, H01,
    // again before the fields that belong directly to det.
    Gerador.SetIDNivel("H01");
    Gerador.wCampo(tcStr, "V01", "infAdProd", 1, 500, 0, det.infAdProd,
                   "Informações adicionais do Produto");
    GerarGrupoObsItem(i);
    Gerador.wGrupo("/det");
  }
  wAlertaLimite("H02", "nItem", kDescricaoLimite, itens.Count(), 990);
}

// The fields are split over several tables because sub-groups with their own loops stand between
// them in the layout. The tables are static and their functions capture nothing: writer and
// product arrive as arguments, so one table serves all items and all writers.
void TNFeW::GerarDetProd(int i) {
  using L = TCampo<TProd>;
  using W = const TNFeW&;
  using S = const TProd&;
  // Accepts a full code of 8 digits or the short form of 2. "84713012" and "00" pass, while
  // "847130" with its 6 digits raises the alert. Both NCM entries below share this check.
  static constexpr auto alertaNCM = [](W, S p) {
    const std::size_t digitos = KeepDigits(p.NCM).size();
    return AlertaConteudo(digitos == 2 || digitos == 8);
  };
  // indEscala and CNPJFab use this condition as well as CEST itself, so without any digit in CEST
  // the three disappear together, even if the other two are filled. cBenef depends on the version
  // alone.
  static constexpr auto comCEST = [](W w, S p) {
    return w.Versao() >= 4.00 && !KeepDigits(p.CEST).empty();
  };
  // NCM is listed twice with opposite version conditions, so exactly one entry applies: mandatory
  // from 2.00, optional before. Changing the boundary in only one of them would write the field
  // twice or not at all.
  static const auto kAteNCM = std::to_array<L>({
      {{tcStr, "I02", "cProd", 1, 60, 1, "Código do produto ou serviço"},
       [](W, S p) -> Variant { return p.cProd; }},
      {{tcStr, "I03", "cEAN", 0, 14, 1, "Código de Barra do Item"},
       [](W, S p) -> Variant { return p.cEAN; },
       nullptr,
       [](W, S p) { return AlertaGTIN(p.cEAN); }},
      {{tcStr, "I03a", "cBarra", 3, 30, 0, "Código de Barras próprio ou de terceiros"},
       [](W, S p) -> Variant { return p.cBarra; }},
      {{tcStr, "I04", "xProd", 1, 120, 1, "Descrição do Produto ou Serviço"},
       [](W w, S p) -> Variant {
         // In the test environment a model 65 document must show this fixed text as the
         // description of its first item. The test looks at nItem, not at the position, and only
         // the written value changes: xProd in the record stays as it was, and later items keep
         // their own description.
         if (p.nItem == 1 && w.NFe.Ide.modelo == 65 &&
             w.NFe.Ide.tpAmb == TpcnTipoAmbiente::taHomologacao)
           return "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
         return p.xProd;
       }},
      {{tcStr, "I05", "NCM", 2, 8, 1, "Código NCM"},
       [](W, S p) -> Variant { return p.NCM; },
       [](W w, S) { return w.Versao() >= 2.00; },
       alertaNCM},
      {{tcStr, "I05", "NCM", 2, 8, 0, "Código NCM"},
       [](W, S p) -> Variant { return p.NCM; },
       [](W w, S) { return w.Versao() < 2.00; },
       alertaNCM},
  });
  // Every entry here requires version 4.00 or later, so for older versions the table writes
  // nothing. Their CEST comes from the first entry of kAteIndTot.
  static const auto kCEST = std::to_array<L>({
      {{tcStr, "I05c", "CEST", 7, 7, 1, "Código Identificador da Substitução Tributária"},
       [](W, S p) -> Variant { return KeepDigits(p.CEST); },
       comCEST},
      {{tcStr, "I05d", "indEscala", 1, 1, 0, "Indicador de Escala de Produção"},
       [](W, S p) -> Variant { return IndEscalaToStr(p.indEscala); },
       comCEST},
      {{tcStr, "I05e", "CNPJFab", 14, 14, 0, "CNPJ do Fabricante da Mercadoria"},
       [](W, S p) -> Variant { return p.CNPJFab; },
       comCEST},
      {{tcStr, "I05f", "cBenef", 8, 10, 0, "Código de Benefício Fiscal na UF aplicado ao item"},
       [](W, S p) -> Variant { return p.cBenef; },
       [](W w, S) { return w.Versao() >= 4.00; }},
  });
  // The CEST entry takes over where comCEST stops, below 4.00, and is optional. The tables and
  // groups between NVE and this point are also limited to 4.00, so in the older layouts CEST still
  // comes right after NVE.
  static const auto kAteIndTot = std::to_array<L>({
      {{tcStr, "I05w", "CEST", 7, 7, 0, "Código Identificador da Substitução Tributária"},
       [](W, S p) -> Variant { return KeepDigits(p.CEST); },
       [](W w, S) { return w.Versao() < 4.00; }},
      {{tcStr, "I06", "EXTIPI", 2, 3, 0, "EX_TIPI"}, [](W, S p) -> Variant { return p.EXTIPI; }},
      {{tcEsp, "I08", "CFOP", 4, 4, 1, "CFOP"},
       [](W, S p) -> Variant { return KeepDigits(p.CFOP); }},
      {{tcStr, "I09", "uCom", 1, 6, 1, "Unidade Comercial"},
       [](W, S p) -> Variant { return p.uCom; }},
      {{tcDe4, "I10", "qCom", 0, 15, 1, "Quantidade Comercial"},
       [](W, S p) -> Variant { return p.qCom; }},
      {{tcDe10, "I10a", "vUnCom", 0, 21, 1, "Valor Unitário de Comercialização"},
       [](W, S p) -> Variant { return p.vUnCom; },
       nullptr,
       nullptr,
       TFormato::Valor10ou4},
      {{tcDe2, "I11", "vProd", 0, 15, 1, "Valor Total Bruto dos Produtos ou Serviços"},
       [](W, S p) -> Variant { return p.vProd; }},
      {{tcStr, "I12", "cEANTrib", 0, 14, 1, "Código de Barra do Item Tributação"},
       [](W, S p) -> Variant { return p.cEANTrib; },
       nullptr,
       [](W, S p) { return AlertaGTIN(p.cEANTrib); }},
      {{tcStr, "I12a", "cBarraTrib", 3, 30, 0,
        "Código de Barras próprio ou de terceiros (Tributação)"},
       [](W, S p) -> Variant { return p.cBarraTrib; }},
      {{tcStr, "I13", "uTrib", 1, 6, 1, "Unidade Tributável"},
       [](W, S p) -> Variant { return p.uTrib; }},
      {{tcDe4, "I14", "qTrib", 0, 15, 1, "Quantidade Tributável"},
       [](W, S p) -> Variant { return p.qTrib; }},
      {{tcDe10, "I14a", "vUnTrib", 0, 21, 1, "Valor unitário de Tributação"},
       [](W, S p) -> Variant { return p.vUnTrib; },
       nullptr,
       nullptr,
       TFormato::Valor10ou4},
      {{tcDe2, "I15", "vFrete", 0, 15, 0, "Valor Total do Frete"},
       [](W, S p) -> Variant { return p.vFrete; }},
      {{tcDe2, "I16", "vSeg", 0, 15, 0, "Valor Total do Seguro"},
       [](W, S p) -> Variant { return p.vSeg; }},
      {{tcDe2, "I17", "vDesc", 0, 15, 0, "Valor do desconto"},
       [](W, S p) -> Variant { return p.vDesc; }},
      {{tcDe2, "I17a", "vOutro", 0, 15, 0, "Outras Despesas Acessórias"},
       [](W, S p) -> Variant { return p.vOutro; }},
      {{tcStr, "I17b", "indTot", 1, 1, 1, "Indicador de soma no total da NFe"},
       [](W, S p) -> Variant { return IndicadorTotalToStr(p.IndTot); },
       [](W w, S) { return w.Versao() >= 2.00; }},
  });
  // Kept apart from kAteIndTot because the import and export groups come between indTot and xPed.
  // Only the digits of nItemPed are written: "item 12" becomes "12".
  static const auto kPedido = std::to_array<L>({
      {{tcStr, "I30", "xPed", 1, 15, 0, "Pedido"}, [](W, S p) -> Variant { return p.xPed; }},
      {{tcStr, "I31", "nItemPed", 1, 6, 0, "Item do Pedido de Compra da DI – adição"},
       [](W, S p) -> Variant { return KeepDigits(p.nItemPed); }},
      {{tcStr, "I70", "nFCI", 36, 36, 0, "Número de Controle da FCI"},
       [](W, S p) -> Variant { return p.nFCI; }},
  });
  // A single entry, written with wCampo rather than wCampos, because the field closes the product
  // after the vehicle, medicine, weapon and fuel groups.
  static const L kRECOPI = {
      {tcStr, "L109", "nRECOPI", 20, 20, 0, "Número do RECOPI"},
      [](W, S p) -> Variant { return p.nRECOPI; },
      nullptr,
      [](W, S p) {
        // An absent number is acceptable, so CheckRECOPINumber is asked only about a non-blank
        // one.
        return AlertaConteudo(TrimmedView(p.nRECOPI).empty() || CheckRECOPINumber(p.nRECOPI));
      }};

  // Deliberately not const: generating the XML changes the document. From 4.00 on, blank codes are
  // replaced in NFe itself, so they still read "SEM GTIN" after the writing. This has to come
  // before the tables run, since both the values and the GTIN alerts read these fields.
  TProd& prod = NFe.Det[i].Prod;
  if (Versao() >= 4.00) {
    if (TrimmedView(prod.cEAN).empty()) prod.cEAN = kSemGTIN;
    if (TrimmedView(prod.cEANTrib).empty()) prod.cEANTrib = kSemGTIN;
  }
  // From here to the closing tag the calls follow the element sequence of the NF-e layout. Moving
  // one yields XML that fails schema validation even though every field is correct.
  Gerador.wGrupo("prod", "I01");
  wCampos(kAteNCM, prod);
  GerarDetProdNVE(i);
  wCampos(kCEST, prod);
  // The version test for this group is made here; GerarDetProdgCred does not repeat it.
  if (Versao() >= 4.00) GerarDetProdgCred(i);
  wCampos(kAteIndTot, prod);
  GerarDetProdDI(i);
  GerarDetProddetExport(i);
  wCampos(kPedido, prod);
  // From 4.00 on, batches have this group of their own. Below it, batch number, quantity and dates
  // are written inside med, where GerarDetProdMed has the opposite condition.
  if (Versao() >= 4.00) GerarDetProdRastro(i);
  // These four can be called for any product: they write no group when the chassis is blank, the
  // lists are empty or cProdANP is not positive.
  GerarDetProdVeicProd(i);
  GerarDetProdMed(i);
  GerarDetProdArma(i);
  GerarDetProdComb(i);
  wCampo(kRECOPI, prod);
  Gerador.wGrupo("/prod");
}

// NVE is a repeated plain element without a group around it, so field and alert are written
// directly in the loop. An empty list writes nothing.
void TNFeW::GerarDetProdNVE(int i) {
  const TNVECollection& lista = NFe.Det[i].Prod.NVE;
  constexpr std::string_view kDescricao = "Nomenclatura de Valor Aduaneiro e Estatística";
  for (int j = 0; j < lista.Count(); ++j) {
    const std::string& nve = lista[j].NVE;
    Gerador.wCampo(tcStr, "I05a", "NVE", 6, 6, 0, nve, kDescricao);
    // The format check is separate from the field: a code that fails CheckNVECode has already been
    // passed to the generator and additionally raises this alert.
    Gerador.wAlerta("I05a", "NVE", kDescricao, AlertaConteudo(CheckNVECode(nve)));
  }
  wAlertaLimite("I05a", "NVE", kDescricaoLimite, lista.Count(), 8);
}

// Relies on the caller for the version limit of 4.00. Every list entry gives a gCred group of its
// own, and the count is then compared with 4.
void TNFeW::GerarDetProdgCred(int i) {
  using L = TCampo<TCredPresumidoCollectionItem>;
  using W = const TNFeW&;
  using S = const TCredPresumidoCollectionItem&;
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "I05h", "cCredPresumido", 8, 10, 1,
        "Código de Benefício Fiscal de Crédito Presumido na UF aplicado ao item"},
       [](W, S c) -> Variant { return c.cCredPresumido; }},
      {{tcDe4, "I05i", "pCredPresumido", 1, 7, 1, "Percentual do Crédito Presumido"},
       [](W, S c) -> Variant { return c.pCredPresumido; },
       nullptr,
       nullptr,
       TFormato::Valor4ou2},
      {{tcDe2, "I05j", "vCredPresumido", 1, 15, 1, "Valor do Crédito Presumido"},
       [](W, S c) -> Variant { return c.vCredPresumido; }},
  });
  const TCredPresumidoCollection& lista = NFe.Det[i].Prod.CredPresumido;
  for (int j = 0; j < lista.Count(); ++j) {
    Gerador.wGrupo("gCred", "I05g");
    wCampos(kCampos, lista[j]);
    Gerador.wGrupo("/gCred");
  }
  wAlertaLimite("I05g", "gCred", kDescricaoLimite, lista.Count(), 4);
}

void TNFeW::GerarDetProdDI(int i) {
  using L = TCampo<TDICollectionItem>;
  using W = const TNFeW&;
  using S = const TDICollectionItem&;
  // Shared by the entries that exist only from layout 3.00 on; as it captures nothing, it fits
  // both the positional entries and the one that names Quando.
  static constexpr auto desde300 = [](W w, S) { return w.Versao() >= 3.00; };
  // The CNPJ entry has no field description or value function. It supplies Escrever, which
  // receives the writer as non-const and calls wCampoCNPJCPF itself, since that call takes two
  // IDs, I23d and I23d1.
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "I19", "nDI", 1, 15, 1, "Numero do Documento de Importação DI/DSI/DA"},
       [](W, S d) -> Variant { return d.nDi; }},
      {{tcDat, "I20", "dDI", 10, 10, 1, "Data de registro da DI/DSI/DA"},
       [](W, S d) { return Variant::FromDateTime(d.dDi); }},
      {{tcStr, "I21", "xLocDesemb", 1, 60, 1, "Local de Desembaraço"},
       [](W, S d) -> Variant { return d.xLocDesemb; }},
      {{tcStr, "I22", "UFDesemb", 2, 2, 1, "Sigla da UF onde ocorreu o Desembaraço Aduaneiro"},
       [](W, S d) -> Variant { return d.UFDesemb; },
       nullptr,
       [](W, S d) { return AlertaConteudo(IsValidUFAbbrev(d.UFDesemb)); }},
      {{tcDat, "I23", "dDesemb", 10, 10, 1, "Data do Desembaraço Aduaneiro"},
       [](W, S d) { return Variant::FromDateTime(d.dDesemb); }},
      {{tcStr, "I23a", "tpViaTransp", 1, 2, 1, "Via de Transporte Internacional"},
       [](W, S d) -> Variant { return TipoViaTranspToStr(d.tpViaTransp); },
       desde300},
      // Mandatory (also when 0) for sea transport only.
      {{tcDe2, "I23b", "vAFRMM", 0, 15, 1, "Valor da AFRMM"},
       [](W, S d) -> Variant { return d.vAFRMM; },
       [](W w, S d) {
         return w.Versao() >= 3.00 && d.tpViaTransp == TpcnTipoViaTransp::tvMaritima;
       }},
      {{tcDe2, "I23b", "vAFRMM", 0, 15, 0, "Valor da AFRMM"},
       [](W, S d) -> Variant { return d.vAFRMM; },
       [](W w, S d) {
         // The exact opposite of the transport test above. From 3.00 on one of the two vAFRMM
         // entries applies, before 3.00 neither; a change to one condition needs the same change
         // in the other.
         return w.Versao() >= 3.00 && d.tpViaTransp != TpcnTipoViaTransp::tvMaritima;
       }},
      {{tcStr, "I23c", "tpIntermedio", 1, 1, 1, "Forma de Importação"},
       [](W, S d) -> Variant { return TipoIntermedioToStr(d.tpIntermedio); },
       desde300},
      {.Quando = desde300,
       .Escrever = [](TNFeW& w,
                      S d) { w.Gerador.wCampoCNPJCPF("I23d", "I23d1", d.CNPJ, false, true); }},
      {{tcStr, "I23e", "UFTerceiro", 2, 2, 0, "Sigla da UF"},
       [](W, S d) -> Variant { return d.UFTerceiro; },
       desde300,
       [](W, S d) {
         // This state is optional, so an empty value is accepted without a lookup. UFDesemb above
         // is mandatory and has no such exception.
         return AlertaConteudo(d.UFTerceiro.empty() || IsValidUFAbbrev(d.UFTerceiro));
       }},
      {{tcStr, "I24", "cExportador", 1, 60, 1, "Código do exportador"},
       [](W, S d) -> Variant { return d.cExportador; }},
  });
  const TDICollection& lista = NFe.Det[i].Prod.DI;
  for (int j = 0; j < lista.Count(); ++j) {
    const TDICollectionItem& di = lista[j];
    Gerador.wGrupo("DI", "I18");
    wCampos(kCampos, di);
    // The additions are children of DI and must be written before it closes. Both indices are
    // passed because the additions are found through item i and declaration j.
    GerarDetProdDIadi(i, j);
    Gerador.wGrupo("/DI");
  }
  wAlertaLimite("I18", "DI", kDescricaoLimite, lista.Count(), 100);
}

// Works on one declaration only, so the limit of 999 at the end is per DI and not per item: two
// declarations with 600 additions each stay within it.
void TNFeW::GerarDetProdDIadi(int i, int j) {
  using L = TCampo<TAdiCollectionItem>;
  using W = const TNFeW&;
  using S = const TAdiCollectionItem&;
  static const auto kCampos = std::to_array<L>({
      {{tcInt, "I26", "nAdicao", 1, 3, 0, "Numero da Adição"},
       [](W, S a) -> Variant { return a.nAdicao; }},
      {{tcInt, "I27", "nSeqAdic", 1, 5, 1, "Numero seqüencial do item dentro da adição"},
       [](W, S a) -> Variant { return a.nSeqAdi; }},
      {{tcStr, "I28", "cFabricante", 1, 60, 1, "Fabricante"},
       [](W, S a) -> Variant { return a.cFabricante; }},
      {{tcDe2, "I29", "vDescDI", 0, 15, 0, "Valor do desconto do item da DI – adição"},
       [](W, S a) -> Variant { return a.vDescDI; }},
      {{tcStr, "I29a", "nDraw", 1, 20, 0, kDescricaoDrawback},
       [](W, S a) -> Variant { return a.nDraw; },
       nullptr,
       [](W, S a) { return AlertaDrawback(a.nDraw); }},
  });
  const TAdiCollection& lista = NFe.Det[i].Prod.DI[j].adi;
  for (int k = 0; k < lista.Count(); ++k) {
    Gerador.wGrupo("adi", "I25");
    wCampos(kCampos, lista[k]);
    Gerador.wGrupo("/adi");
  }
  wAlertaLimite("I25", "adi", kDescricaoLimite, lista.Count(), 999);
}

// The drawback number stands directly in detExport, ahead of the optional exportInd group, so it
// is written outside the table. Its alert has to be raised by hand for that reason.
void TNFeW::GerarDetProddetExport(int i) {
  using L = TCampo<TdetExportCollectionItem>;
  using W = const TNFeW&;
  using S = const TdetExportCollectionItem&;
  static const auto kExportInd = std::to_array<L>({
      {{tcStr, "I53", "nRE", 0, 12, 1, "Número do Registro de Exportação"},
       [](W, S e) -> Variant { return e.nRE; },
       nullptr,
       [](W, S e) { return AlertaConteudo(CheckExportRegistryNumber(e.nRE)); }},
      {{tcEsp, "I54", "chNFe", 44, 44, 1, "Chave de acesso das NF-e referenciadas"},
       [](W, S e) -> Variant { return KeepDigits(e.chNFe); },
       nullptr,
       [](W, S e) { return AlertaConteudo(IsValidAccessKey(e.chNFe)); }},
      {{tcDe4, "I55", "qExport", 0, 15, 1, "Qtde Exportada"},
       [](W, S e) -> Variant { return e.qExport; }},
  });
  const TdetExportCollection& lista = NFe.Det[i].Prod.detExport;
  for (int j = 0; j < lista.Count(); ++j) {
    const TdetExportCollectionItem& e = lista[j];
    Gerador.wGrupo("detExport", "I50");
    Gerador.wCampo(tcStr, "I51", "nDraw", 1, 20, 0, e.nDraw, kDescricaoDrawback);
    Gerador.wAlerta("I51", "nDraw", kDescricaoDrawback, AlertaDrawback(e.nDraw));
    // Either the registry number or the access key opens the group; qExport alone does not. Once
    // open, the whole table runs, so a record with only nRE also has its empty chNFe written and
    // checked.
    if (!e.nRE.empty() || !e.chNFe.empty()) {
      Gerador.wGrupo("exportInd", "I52");
      wCampos(kExportInd, e);
      Gerador.wGrupo("/exportInd");
    }
    Gerador.wGrupo("/detExport");
  }
  wAlertaLimite("I50", "detExport", kDescricaoLimite, lista.Count(), 500);
}

// Makes no version test of its own: GerarDetProd calls it from 4.00 on only. cAgreg is the single
// optional field of the group.
void TNFeW::GerarDetProdRastro(int i) {
  using L = TCampo<TRastroCollectionItem>;
  using W = const TNFeW&;
  using S = const TRastroCollectionItem&;
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "I81", "nLote", 1, 20, 1, "Número do Lote do medicamento"},
       [](W, S r) -> Variant { return r.nLote; }},
      {{tcDe3, "I82", "qLote", 0, 11, 1, "Quantidade de produto no Lote do medicamento"},
       [](W, S r) -> Variant { return r.qLote; }},
      {{tcDat, "I83", "dFab", 10, 10, 1, "Data de fabricação"},
       [](W, S r) { return Variant::FromDateTime(r.dFab); }},
      {{tcDat, "I84", "dVal", 10, 10, 1, "Data de validade"},
       [](W, S r) { return Variant::FromDateTime(r.dVal); }},
      {{tcStr, "I85", "cAgreg", 1, 20, 0, "Código de Agregação"},
       [](W, S r) -> Variant { return r.cAgreg; }},
  });
  const TRastroCollection& lista = NFe.Det[i].Prod.rastro;
  for (int j = 0; j < lista.Count(); ++j) {
    Gerador.wGrupo("rastro", "I80");
    wCampos(kCampos, lista[j]);
    Gerador.wGrupo("/rastro");
  }
  wAlertaLimite("I80", "rastro", kDescricaoLimite, lista.Count(), 500);
}

void TNFeW::GerarDetProdVeicProd(int i) {
  using L = TCampo<TveicProd>;
  using W = const TNFeW&;
  using S = const TveicProd&;
  // This condition and the next split the layouts at 2.00. Engine size and towing capacity changed
  // tag there: CM3 became cilin and CMKG became CMT. Each pair reads the same field under the same
  // ID, and the older tags have a fixed length, 4 and 9, where the newer ones allow a range.
  static constexpr auto desde200 = [](W w, S) { return w.Versao() >= 2.00; };
  static constexpr auto antes200 = [](W w, S) { return w.Versao() < 2.00; };
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "J02", "tpOp", 1, 1, 1, "Tipo da operação"},
       [](W, S v) -> Variant { return TipoOperacaoToStr(v.tpOP); }},
      {{tcStr, "J03", "chassi", 17, 17, 1, "Número do chassi"},
       [](W, S v) -> Variant { return v.chassi; }},
      {{tcStr, "J04", "cCor", 1, 4, 1, "Cor do Veículo"}, [](W, S v) -> Variant { return v.cCor; }},
      {{tcStr, "J05", "xCor", 1, 40, 1, "Descrição da Cor"},
       [](W, S v) -> Variant { return v.xCor; }},
      {{tcStr, "J06", "pot", 1, 4, 1, "Potência Motor"}, [](W, S v) -> Variant { return v.pot; }},
      {{tcStr, "J07", "cilin", 1, 4, 1, "Cilindradas"},
       [](W, S v) -> Variant { return v.Cilin; },
       desde200},
      {{tcStr, "J07", "CM3", 4, 4, 1, "Cilindradas"},
       [](W, S v) -> Variant { return v.Cilin; },
       antes200},
      {{tcStr, "J08", "pesoL", 0, 9, 1, "Peso Líquido (em kg)"},
       [](W, S v) -> Variant { return v.pesoL; }},
      {{tcStr, "J09", "pesoB", 0, 9, 1, "Peso Bruto (em kg)"},
       [](W, S v) -> Variant { return v.pesoB; }},
      {{tcStr, "J10", "nSerie", 0, 9, 1, "Número de série"},
       [](W, S v) -> Variant { return v.nSerie; }},
      {{tcStr, "J11", "tpComb", 1, 2, 1, "Tipo de combustível"},
       [](W, S v) -> Variant { return v.tpComb; }},
      {{tcStr, "J12", "nMotor", 0, 21, 1, "Número de Motor"},
       [](W, S v) -> Variant { return v.nMotor; }},
      {{tcStr, "J13", "CMT", 1, 9, 1, "Capacidade Máxima de Tração"},
       [](W, S v) -> Variant { return v.CMT; },
       desde200},
      {{tcStr, "J13", "CMKG", 9, 9, 1, "Capacidade Máxima de Tração"},
       [](W, S v) -> Variant { return v.CMT; },
       antes200},
      {{tcStr, "J14", "dist", 0, 4, 1, "Distância entre os eixos"},
       [](W, S v) -> Variant { return v.dist; }},
      {{tcInt, "J16", "anoMod", 0, 4, 1, "Ano do Modelo de Fabricação"},
       [](W, S v) -> Variant { return v.anoMod; }},
      {{tcInt, "J17", "anoFab", 0, 4, 1, "Ano de Fabricação"},
       [](W, S v) -> Variant { return v.anoFab; }},
      {{tcStr, "J18", "tpPint", 0, 1, 1, "Tipo de Pintura"},
       [](W, S v) -> Variant { return v.tpPint; }},
      {{tcInt, "J19", "tpVeic", 0, 2, 1, "Tipo de Veículo"},
       [](W, S v) -> Variant { return v.tpVeic; }},
      {{tcInt, "J20", "espVeic", 0, 1, 1, "Espécie de veículo"},
       [](W, S v) -> Variant { return v.espVeic; }},
      {{tcStr, "J21", "VIN", 0, 1, 1, "Condição do VIN"}, [](W, S v) -> Variant { return v.VIN; }},
      {{tcStr, "J22", "condVeic", 0, 1, 1, "Condições do Veículo"},
       [](W, S v) -> Variant { return CondicaoVeiculoToStr(v.condVeic); }},
      {{tcStr, "J23", "cMod", 0, 6, 1, "Modelo do Veículo"},
       [](W, S v) -> Variant { return v.cMod; }},
      {{tcStr, "J24", "cCorDENATRAN", 0, 2, 1, "Código da Cor DENATRAN"},
       [](W, S v) -> Variant { return v.cCorDENATRAN; },
       desde200},
      {{tcInt, "J25", "lota", 1, 3, 1, "Indicador de lotação"},
       [](W, S v) -> Variant { return v.lota; },
       desde200},
      {{tcInt, "J26", "tpRest", 1, 1, 1, "Restrição"},
       [](W, S v) -> Variant { return v.tpRest; },
       desde200},
  });
  const TveicProd& veiculo = NFe.Det[i].Prod.veicProd;
  // The chassis number decides whether the product is a vehicle at all. If it is blank the group
  // is left out, whatever the other fields hold.
  if (TrimmedView(veiculo.chassi).empty()) return;
  Gerador.wGrupo("veicProd", "J01");
  wCampos(kCampos, veiculo);
  Gerador.wGrupo("/veicProd");
}

void TNFeW::GerarDetProdMed(int i) {
  using L = TCampo<TMedCollectionItem>;
  using W = const TNFeW&;
  using S = const TMedCollectionItem&;
  // This condition and the next divide the medicine fields: from 4.00 on the ANVISA code and the
  // exemption reason, before that the batch data, which now go to rastro. vPMC has no condition
  // and is written in both.
  static constexpr auto desde400 = [](W w, S) { return w.Versao() >= 4.00; };
  static constexpr auto antes400 = [](W w, S) { return w.Versao() < 4.00; };
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "K01a", "cProdANVISA", 6, 13, 1, "Código de Produto da ANVISA"},
       [](W, S m) -> Variant { return m.cProdANVISA; },
       desde400,
       [](W, S m) {
         // The length range of 6 to 13 exists so that the word ISENTO fits beside a full code. A
         // value of 6 characters must therefore be exactly that word: "ISENTO" passes, "123456"
         // gives the invalid-value message. Other lengths are not judged here.
         return TextLength(m.cProdANVISA) == 6 && m.cProdANVISA != "ISENTO"
                    ? std::string(kMsgValorInvalido)
                    : std::string();
       }},
      {{tcStr, "K01b", "xMotivoIsencao", 1, 255, 0, "Código de Produto da ANVISA"},
       [](W, S m) -> Variant { return m.xMotivoIsencao; },
       desde400},
      {{tcStr, "K02", "nLote", 1, 20, 1, "Número do Lote do medicamento"},
       [](W, S m) -> Variant { return m.nLote; },
       antes400},
      {{tcDe3, "K03", "qLote", 0, 11, 1, "Quantidade de produto no Lote do medicamento"},
       [](W, S m) -> Variant { return m.qLote; },
       antes400},
      {{tcDat, "K04", "dFab", 10, 10, 1, "Data de fabricação"},
       [](W, S m) { return Variant::FromDateTime(m.dFab); },
       antes400},
      {{tcDat, "K05", "dVal", 10, 10, 1, "Data de validade"},
       [](W, S m) { return Variant::FromDateTime(m.dVal); },
       antes400},
      {{tcDe2, "K06", "vPMC", 0, 15, 1, "Preço Máximo ao Consumidor"},
       [](W, S m) -> Variant { return m.vPMC; }},
  });
  const TMedCollection& lista = NFe.Det[i].Prod.med;
  for (int j = 0; j < lista.Count(); ++j) {
    Gerador.wGrupo("med", "K01");
    wCampos(kCampos, lista[j]);
    Gerador.wGrupo("/med");
  }
  // Before 4.00 a med group described one batch, so a product could have up to 500. With the
  // batches moved to rastro, one group is enough.
  wAlertaLimite("K01", "med", kDescricaoLimite, lista.Count(), Versao() >= 4.00 ? 1 : 500);
}

// An empty list writes nothing, so products that are not weapons need no test by the caller. The
// group's ID, L01, is also that of comb, so an alert is told apart by its tag.
void TNFeW::GerarDetProdArma(int i) {
  using L = TCampo<TArmaCollectionItem>;
  using W = const TNFeW&;
  using S = const TArmaCollectionItem&;
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "L02", "tpArma", 1, 1, 1, "Indicador do tipo de arma de fogo"},
       [](W, S a) -> Variant { return TipoArmaToStr(a.tpArma); }},
      {{tcStr, "L03", "nSerie", 1, 15, 1, "Número de série"},
       [](W, S a) -> Variant { return a.nSerie; }},
      {{tcStr, "L04", "nCano", 1, 15, 1, "Numero de série do cano"},
       [](W, S a) -> Variant { return a.nCano; }},
      {{tcStr, "L05", "descr", 1, 256, 1, "Descrição completa"},
       [](W, S a) -> Variant { return a.descr; }},
  });
  const TArmaCollection& lista = NFe.Det[i].Prod.arma;
  for (int j = 0; j < lista.Count(); ++j) {
    Gerador.wGrupo("arma", "L01");
    wCampos(kCampos, lista[j]);
    Gerador.wGrupo("/arma");
  }
  wAlertaLimite("L01", "arma", kDescricaoLimite, lista.Count(), 500);
}

namespace {

// The state of consumption of a fuel, checked under the model's field name.
void EscreverUFCons(TGerador& g, std::string_view UF) {
  // Used for the consumption state in both places it can appear: directly in comb, or inside
  // ICMSCons in the older layout.
  g.wCampo(tcStr, "L120", "UFCons", 2, 2, 1, UF, kDescricaoUFConsumo);
  g.wAlerta("L120", "UFcons", kDescricaoUFConsumo, AlertaConteudo(IsValidUFAbbrev(UF)));
}

}  // namespace

void TNFeW::GerarDetProdComb(int i) {
  const TComb& c = NFe.Det[i].Prod.comb;
  // A product code of zero or less means the item is not a fuel, and everything else in the record
  // is ignored.
  if (c.cProdANP <= 0) return;
  Gerador.wGrupo("comb", "L01");
  Gerador.wCampo(tcInt, "L102", "cProdANP", 9, 9, 1, c.cProdANP, "Código do produto ANP");
  // Below 4.00 the natural gas percentage follows the product code; from 4.00 on the ANP
  // description takes its place, with the percentages below for one product.
  if (Versao() < 4.00) {
    Gerador.wCampo(tcDe4, "L102a", "pMixGN", 0, 6, 0, c.pMixGN, "Percentual de Gás Natural");
  } else {
    Gerador.wCampo(tcStr, "LA03", "descANP", 2, 95, 1, c.descANP,
                   "Descrição do produto conforme ANP");
    if (c.cProdANP == kANPGasLiquefeito) {
      struct Percentual {
        std::string_view ID;
        std::string_view TAG;
        Currency valor;
        std::string_view Descricao;
      };
      // Unlike the field tables elsewhere this one is not static: it holds the item's own values
      // and must be built anew for each call.
      const auto percentuais = std::to_array<Percentual>({
          {"LA03a", "pGLP", c.pGLP, "Percentual do GLP derivado do petróleo no produto GLP"},
          {"LA03b", "pGNn", c.pGNn,
           "Percentual de Gás Natural Nacional – GLGNn para o produto GLP"},
          {"LA03c", "pGNi", c.pGNi,
           "Percentual de Gás Natural Importado – GLGNi para o produto GLP"},
      });
      // A whole 100 is written with two decimals.
      for (const Percentual& p : percentuais) {
        // The field allows 7 characters. 99.5 with four decimals is 99.5000, exactly 7, but
        // 100.0000 would need 8, while 100.00 takes 6. Values other than 100 are mandatory and
        // written even when zero.
        const bool cem = p.valor == Currency::FromInt(100);
        Gerador.wCampo(cem ? tcDe2 : tcDe4, p.ID, p.TAG, 1, 7, cem ? 0 : 1, p.valor, p.Descricao);
      }
      Gerador.wCampo(tcDe2, "LA03d", "vPart", 1, 15, 1, c.vPart, "Valor de partida");
    }
  }
  // The field itself is marked mandatory, so without this test a fuel with no CODIF would still
  // have an empty one written.
  if (!TrimmedView(c.CODIF).empty())
    Gerador.wCampo(tcEsp, "L103", "CODIF", 0, 21, 1, c.CODIF,
                   "Código de autorização / registro do CODIF");
  // Compared for being different from zero, not with Positivo, so a negative quantity is written
  // as well.
  if (c.qTemp != Currency())
    Gerador.wCampo(tcDe4, "L104", "qTemp", 1, 16, 1, c.qTemp,
                   "Quantidade de combustível faturada à temperatura ambiente.");

  const Currency zero;
  // Looks at all eight amounts of the three older ICMS groups. One amount other than zero in any
  // of them makes this false.
  const bool semICMS = c.ICMS.vBCICMS == zero && c.ICMS.vICMS == zero && c.ICMS.vBCICMSST == zero &&
                       c.ICMS.vICMSST == zero && c.ICMSInter.vBCICMSSTDest == zero &&
                       c.ICMSInter.vICMSSTDest == zero && c.ICMSCons.vBCICMSSTCons == zero &&
                       c.ICMSCons.vICMSSTCons == zero;
  // From 2.00 on the state is written directly in comb and the amounts are ignored. Before that
  // they decide: if all are zero this same form is used, but a vICMS of 5.00 leads to the other
  // branch, where the state comes from ICMSCons.UFcons instead of c.UFcons.
  if (Versao() >= 2.00 || semICMS) {
    EscreverUFCons(Gerador, c.UFcons);
    GerarDetProdCombCIDE(i);
    // GerarDetProdCombencerrante opens its group without looking at the data, so the test has to
    // be made here. A nozzle number above zero marks the pump readings as present.
    if (c.encerrante.nBico > 0) GerarDetProdCombencerrante(i);
    Gerador.wCampo(tcDe4, "LA17", "pBio", 1, 7, 0, c.pBio,
                   "Percentual do índice de mistura do Biodiesel");
    if (c.origComb.Count() > 0) GerarDetProdCombOrigComb(i);
  } else {
    // The first of the ICMS groups is written every time this branch runs; the interstate and
    // consumption groups decide for themselves whether they have data.
    GerarDetProdCombCIDE(i);
    GerarDetProdCombICMS(i);
    GerarDetProdCombICMSInter(i);
    GerarDetProdCombICMSCons(i);
  }
  Gerador.wGrupo("/comb");
}

void TNFeW::GerarDetProdCombCIDE(int i) {
  using L = TCampo<TCIDE>;
  using W = const TNFeW&;
  using S = const TCIDE&;
  static const auto kCampos = std::to_array<L>({
      {{tcDe4, "L106", "qBCProd", 1, 16, 1, "BC da CIDE"},
       [](W, S c) -> Variant { return c.qBCProd; }},
      {{tcDe4, "L107", "vAliqProd", 1, 15, 1, "Valor da alíquota (em reais)"},
       [](W, S c) -> Variant { return c.vAliqProd; }},
      {{tcDe2, "L108", "vCIDE", 1, 15, 1, "Valor da CIDE"},
       [](W, S c) -> Variant { return c.vCIDE; }},
  });
  const TCIDE& cide = NFe.Det[i].Prod.comb.CIDE;
  // One positive amount is enough to open the group, and then all three fields are written:
  // qBCProd 10 with the others at zero gives 10, 0 and 0. With none positive there is no CIDE
  // element.
  if (!Positivo(cide.qBCProd) && !Positivo(cide.vAliqProd) && !Positivo(cide.vCIDE)) return;
  Gerador.wGrupo("CIDE", "L105");
  wCampos(kCampos, cide);
  Gerador.wGrupo("/CIDE");
}

void TNFeW::GerarDetProdCombencerrante(int i) {
  using L = TCampo<Tencerrante>;
  using W = const TNFeW&;
  using S = const Tencerrante&;
  static const auto kCampos = std::to_array<L>({
      {{tcInt, "LA12", "nBico", 1, 3, 1, "Número de identificação do bico"},
       [](W, S e) -> Variant { return e.nBico; }},
      {{tcInt, "LA13", "nBomba", 1, 3, 0, "Número de identificação da bomba"},
       [](W, S e) -> Variant { return e.nBomba; }},
      {{tcInt, "LA14", "nTanque", 1, 3, 1, "Número de identificação do tanque"},
       [](W, S e) -> Variant { return e.nTanque; }},
      {{tcDe3, "LA15", "vEncIni", 1, 15, 1, "Valor do Encerrante no início do abastecimento"},
       [](W, S e) -> Variant { return e.vEncIni; }},
      {{tcDe3, "LA16", "vEncFin", 1, 15, 1, "Valor do Encerrante no final do abastecimento"},
       [](W, S e) -> Variant { return e.vEncFin; }},
  });
  Gerador.wGrupo("encerrante", "LA11");
  wCampos(kCampos, NFe.Det[i].Prod.comb.encerrante);
  Gerador.wGrupo("/encerrante");
}

// The limit of 30 applies to the origins of this one fuel. The group is a repeated child of comb,
// without an enclosing list element.
void TNFeW::GerarDetProdCombOrigComb(int i) {
  using L = TCampo<TorigCombCollectionItem>;
  using W = const TNFeW&;
  using S = const TorigCombCollectionItem&;
  static const auto kCampos = std::to_array<L>({
      {{tcStr, "LA19", "indImport", 1, 1, 1, "indicador de importação"},
       [](W, S o) -> Variant { return IndImportToStr(o.indImport); }},
      {{tcInt, "LA20", "cUFOrig", 2, 2, 1, "Código IBGE da UF"},
       [](W, S o) -> Variant { return o.cUFOrig; }},
      {{tcDe4, "LA21", "pOrig", 1, 7, 1, "Percentual originário para a UF"},
       [](W, S o) -> Variant { return o.pOrig; }},
  });
  const TorigCombCollection& lista = NFe.Det[i].Prod.comb.origComb;
  for (int j = 0; j < lista.Count(); ++j) {
    Gerador.wGrupo("origComb", "LA18");
    wCampos(kCampos, lista[j]);
    Gerador.wGrupo("/origComb");
  }
  wAlertaLimite("LA18", "origComb", kDescricaoLimite, lista.Count(), 30);
}

// Has no test for empty amounts. The caller arrives here only when at least one of the eight is
// not zero, but that one may belong to ICMSInter or ICMSCons, and then this group is written with
// four zeros.
void TNFeW::GerarDetProdCombICMS(int i) {
  using L = TCampo<TICMSComb>;
  using W = const TNFeW&;
  using S = const TICMSComb&;
  static const auto kCampos = std::to_array<L>({
      {{tcDe2, "L110", "vBCICMS", 1, 15, 1, "BC do ICMS"},
       [](W, S c) -> Variant { return c.vBCICMS; }},
      {{tcDe2, "L111", "vICMS", 1, 15, 1, "Valor do ICMS"},
       [](W, S c) -> Variant { return c.vICMS; }},
      {{tcDe2, "L112", "vBCICMSST", 1, 15, 1, "BC do ICMS ST retido"},
       [](W, S c) -> Variant { return c.vBCICMSST; }},
      {{tcDe2, "L113", "vICMSST", 1, 15, 1, "Valor do ICMS Substituição Tributaria"},
       [](W, S c) -> Variant { return c.vICMSST; }},
  });
  Gerador.wGrupo("ICMSComb", "L109");
  wCampos(kCampos, NFe.Det[i].Prod.comb.ICMS);
  Gerador.wGrupo("/ICMSComb");
}

void TNFeW::GerarDetProdCombICMSInter(int i) {
  const TICMSInter& inter = NFe.Det[i].Prod.comb.ICMSInter;
  // Needs at least one positive amount; the other is then written too, even as zero.
  if (!Positivo(inter.vBCICMSSTDest) && !Positivo(inter.vICMSSTDest)) return;
  Gerador.wGrupo("ICMSInter", "L114");
  Gerador.wCampo(tcDe2, "L115", "vBCICMSSTDest", 1, 15, 1, inter.vBCICMSSTDest,
                 "BC do ICMS ST da UF de destino");
  Gerador.wCampo(tcDe2, "L116", "vICMSSTDest", 1, 15, 1, inter.vICMSSTDest,
                 "Valor do ICMS Substituição Tributaria da UF de Destino");
  Gerador.wGrupo("/ICMSInter");
}

void TNFeW::GerarDetProdCombICMSCons(int i) {
  const TICMSCons& cons = NFe.Det[i].Prod.comb.ICMSCons;
  // Unlike ICMSInter, this group is also opened by the state alone. In the older branch this is
  // the only place where the consumption state is written, so it must not be lost when both
  // amounts are zero.
  if (!Positivo(cons.vBCICMSSTCons) && !Positivo(cons.vICMSSTCons) &&
      TrimmedView(cons.UFcons).empty())
    return;
  Gerador.wGrupo("ICMSCons", "L117");
  Gerador.wCampo(tcDe2, "L118", "vBCICMSSTCons", 1, 15, 1, cons.vBCICMSSTCons,
                 "Valor do ICMS ST da UF de consumo");
  Gerador.wCampo(tcDe2, "L119", "vICMSSTCons", 1, 15, 1, cons.vICMSSTCons,
                 "Valor do ICMS Substituição Tributaria da UF de Consumo");
  EscreverUFCons(Gerador, cons.UFcons);
  Gerador.wGrupo("/ICMSCons");
}

void TNFeW::GerarDetImposto(int i) {
  const TImposto& imposto = NFe.Det[i].Imposto;
  const TISSQN& issqn = imposto.ISSQN;
  // An item counts as a service when its ISSQN situation is set or, in versions above 3.00, when a
  // service list code is present. At exactly 3.00 the code alone is not enough; at 3.10 it is. The
  // result chooses between ISSQN and ICMS, which never appear together in one item.
  const bool servico = issqn.cSitTrib != TpcnISSQNcSitTrib::ISSQNcSitTribVazio ||
                       (Versao() > 3.00 && !issqn.cListServ.empty());
  Gerador.wGrupo("imposto", "M01");
  Gerador.wCampo(tcDe2, "M02", "vTotTrib", 1, 15, 0, imposto.vTotTrib,
                 "Valor Aproximado Total de Tributos");
  if (servico) {
    // A service item carries IPI only from 3.00 on, and ahead of ISSQN. Goods have it in every
    // version, between ICMS and II.
    if (Versao() >= 3.00) GerarGrupoIPI(i);
    GerarGrupoISSQN(i);
  } else {
    GerarGrupoICMS(i);
    GerarGrupoIPI(i);
    GerarGrupoII(i);
  }
  GerarGrupoPIS(i);
  GerarGrupoPISST(i);
  GerarGrupoCOFINS(i);
  GerarGrupoCOFINSST(i);
  // The interstate share percentage alone decides on this group: if it is not positive, other
  // values filled in ICMSUFDest are left out. It comes last, after PIS and COFINS, as the layout
  // requires.
  if (Positivo(imposto.ICMSUFDest.pICMSInterPart)) GerarGrupoICMSUFDest(i);
  Gerador.wGrupo("/imposto");
}

}  // namespace orv
