/*
 * Turns the tax values of one item, picked by Index from NFe.Det, into XML groups sent through
 * Gerador. For PIS, COFINS and their ST groups, a method copies the item's values into a neutral
 * struct, pairs it with a constant table of tags and IDs, and lets a shared routine choose between
 * the percentage and the quantity form. IPI and II run the writer's own row tables over the model
 * object instead. Output order is simply call order, so fields and closing tags have to stay in
 * sequence. GerarGrupoIPI also writes into the model; the other methods only read it.
 */
#include <array>

#include "dfe/text/format_float.h"
#include "dfe/text/unicode.h"
#include "nfe/model/nfe_writer.h"
#include "nfe/model/nfe_writer_tax_fields.h"

// The IPI, II, PIS and COFINS groups of an item. PIS and COFINS are twins, and so are PISST and
// COFINSST: each pair is one routine over a table of what differs between the two.

namespace orv {

using enum TpcnTipoCampo;

namespace {

using enum TTipoImposto;

// These views point at string literals, which live as long as the program, so the constant and
// static tables below can hold them without copying.
constexpr std::string_view kDescricaoCST = "Código da situação tributária ";
constexpr std::string_view kDescricaoVBC = "Valor da BC do ICMS";
constexpr std::string_view kDescricaoQBCProd = "BC da CIDE";
constexpr std::string_view kDescricaoVAliqProd = "Valor da alíquota (em reais)";

// ---- PIS and COFINS ----

struct Subgrupo {
  std::string_view tag;
  std::string_view id;
};

// What differs between PIS and COFINS.
struct GemeoPIS {
  Subgrupo grupo;
  Subgrupo aliquota;
  Subgrupo quantidade;
  Subgrupo naoTributado;
  Subgrupo outras;
  // A field has one ID whichever subgroup it ends up in: the PIS CST is Q06 in PISAliq, PISQtde,
  // PISNT and PISOutr alike.
  TCampoImposto CST;
  TCampoImposto vBC;
  TCampoImposto percentual;
  TCampoImposto qBCProd;
  TCampoImposto vAliqProd;
  TCampoImposto valor;
  std::string_view alerta;
};

constexpr std::string_view kDescricaoAlertaOutras = "Grupo PIS outras operações";

// Filled by position, so the rows must follow the member order of GemeoPIS; two swapped field rows
// would still compile and put values under the wrong tag. This is not the output order, which the
// lambdas in EscreverPIS set.
constexpr GemeoPIS kPIS{
    {"PIS", "Q01"},
    {"PISAliq", "Q02"},
    {"PISQtde", "Q03"},
    {"PISNT", "Q04"},
    {"PISOutr", "Q05"},
    {"Q06", "CST", Str, 2, 2, 1, kDescricaoCST},
    {"Q07", "vBC", D2, 1, 15, 1, kDescricaoVBC},
    {"Q08", "pPIS", Pct, 1, 7, 1, "Alíquota do PIS (em percentual)"},
    {"Q10", "qBCProd", D4, 1, 16, 1, kDescricaoQBCProd},
    {"Q11", "vAliqProd", D4, 1, 15, 1, kDescricaoVAliqProd},
    {"Q09", "vPIS", D2, 1, 15, 1, "Valor do PIS"},
    "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e "
    "<vAliqProd>",
};

constexpr GemeoPIS kCOFINS{
    {"COFINS", "S01"},
    {"COFINSAliq", "S02"},
    {"COFINSQtde", "S03"},
    {"COFINSNT", "S04"},
    {"COFINSOutr", "S05"},
    {"S06", "CST", Str, 2, 2, 1, kDescricaoCST},
    {"S07", "vBC", D2, 1, 15, 1, kDescricaoVBC},
    {"S08", "pCOFINS", Pct, 1, 7, 1, "Alíquota da COFINS (em percentual)"},
    {"S09", "qBCProd", D4, 1, 16, 1, kDescricaoQBCProd},
    {"S10", "vAliqProd", D4, 1, 15, 1, kDescricaoVAliqProd},
    {"S11", "vCOFINS", D2, 1, 15, 1, "Valor do COFINS"},
    "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e "
    "<vAliqProd>",
};

// An item's PIS or COFINS values.
struct ValoresPIS {
  // Kept as text because it is written as it stands, leading zero included; EscreverPIS parses a
  // number from it only to choose the subgroup.
  std::string CST;
  Currency vBC;
  Currency percentual;
  Currency valor;
  Currency qBCProd;
  Currency vAliqProd;
};

// Opens the group, writes its fields and closes it.
template <class Campos>
void Grupo(const TEscritaImposto& saida, const Subgrupo& grupo, Campos campos) {
  // The same Subgrupo supplies both tags, so they cannot drift apart: "PIS" is closed by "/PIS".
  // Calls nest, with the inner group opened and closed inside campos, which must return normally
  // for the closing tag to be written.
  saida.Gerador.wGrupo(grupo.tag, grupo.id);
  campos();
  saida.Gerador.wGrupo(Fechamento(grupo.tag));
}

// The CST picks one subgroup inside the outer group: 1 and 2 the percentage form, 3 the quantity
// form, 4 to 9 the CST alone, and any other number the "outras" subgroup, which picks its form
// from the values.
void EscreverPIS(const TEscritaImposto& saida, const GemeoPIS& g, int modelo, const ValoresPIS& x) {
  // Text that is not a number becomes 0, which matches none of the named codes and so falls to the
  // "outras" subgroup.
  const int cst = StrToIntDef(x.CST, 0);
  const bool naoTributado = cst >= 4 && cst <= 9;
  const Currency zero;
  // Compares with zero rather than using Positivo, so a negative amount counts as a value here and
  // keeps the group.
  const bool semValores = x.vBC == zero && x.percentual == zero && x.valor == zero &&
                          x.qBCProd == zero && x.vAliqProd == zero;
  // In model 65 an item without values drops the whole group unless its CST can stand without
  // them. With all amounts zero, CST 01 writes nothing, 07 still writes PISNT, and 99 still writes
  // PISOutr with zero amounts. In other models the group is always written.
  if (modelo == 65 && semValores && !naoTributado && cst != 49 && cst != 99) return;

  // The two forms are shared by the fixed subgroups and by "outras", so a change to a field list
  // here reaches both places.
  const auto aliquota = [&] {
    saida.Campo(g.CST, x.CST);
    saida.Campo(g.vBC, x.vBC);
    saida.Campo(g.percentual, x.percentual);
    saida.Campo(g.valor, x.valor);
  };
  const auto quantidade = [&] {
    saida.Campo(g.CST, x.CST);
    saida.Campo(g.qBCProd, x.qBCProd);
    saida.Campo(g.vAliqProd, x.vAliqProd);
    saida.Campo(g.valor, x.valor);
  };
  Grupo(saida, g.grupo, [&] {
    if (cst == 1 || cst == 2) {
      Grupo(saida, g.aliquota, aliquota);
    } else if (cst == 3) {
      Grupo(saida, g.quantidade, quantidade);
    } else if (naoTributado) {
      Grupo(saida, g.naoTributado, [&] { saida.Campo(g.CST, x.CST); });
    } else {
      Grupo(saida, g.outras, [&] {
        // The quantity form wins when both are filled. With vBC 100 and percentual 1.65 alone the
        // percentage fields are written; add qBCProd 10 and the warning is raised, then only the
        // quantity fields go out. With nothing filled, the percentage form is the fallback.
        const bool porQuantidade = SomaPositiva(x.vAliqProd, x.qBCProd);
        if (porQuantidade && SomaPositiva(x.percentual, x.vBC))
          saida.Gerador.wAlerta(g.outras.id, g.outras.tag, kDescricaoAlertaOutras, g.alerta);
        if (porQuantidade)
          quantidade();
        else
          aliquota();
      });
    }
  });
}

// ---- PISST and COFINSST ----

// What differs between PISST and COFINSST.
struct GemeoPISST {
  Subgrupo grupo;
  TCampoImposto vBC;
  TCampoImposto percentual;
  TCampoImposto qBCProd;
  TCampoImposto vAliqProd;
  TCampoImposto valor;
  TCampoImposto indicador;
  std::string_view alerta;
  std::string_view descricaoAlerta;
};

// Borrows its warning text from kPIS, which therefore has to be declared first; editing that text
// changes the warning of both groups.
constexpr GemeoPISST kPISST{
    {"PISST", "R01"},
    {"R02", "vBC", D2, 1, 15, 1, kDescricaoVBC},
    {"R03", "pPIS", Pct, 1, 7, 1, "Alíquota do PIS (em percentual)"},
    {"R04", "qBCProd", D4, 1, 16, 1, kDescricaoQBCProd},
    {"R05", "vAliqProd", D4, 1, 15, 1, kDescricaoVAliqProd},
    {"R06", "vPIS", D2, 1, 15, 1, "Valor do PIS"},
    {"R07", "indSomaPISST", Str, 1, 1, 1,
     "Indica se o valor do PIS ST compõe o valor total da NF-e"},
    kPIS.alerta,
    kDescricaoAlertaOutras,
};

constexpr GemeoPISST kCOFINSST{
    {"COFINSST", "T01"},
    {"T02", "vBC", D2, 1, 15, 1, kDescricaoVBC},
    {"T03", "pCOFINS", Pct, 1, 7, 1, "Alíquota da COFINS (em percentual)"},
    {"T04", "qBCProd", D4, 1, 16, 1, kDescricaoQBCProd},
    {"T05", "vAliqProd", D4, 1, 15, 1, kDescricaoVAliqProd},
    {"T06", "vCOFINS", D2, 1, 15, 1, "Valor do COFINS"},
    {"T07", "indSomaCOFINSST", Str, 1, 1, 1,
     "Indica se o valor da COFINS ST compõe o valor total da NF-e"},
    kCOFINS.alerta,
    "Grupo de COFINS Substituição Tributária",
};

// An item's PISST or COFINSST values; the indicator's text is empty for "none".
struct ValoresPISST {
  // The member order differs from ValoresPIS: valor comes after the quantity pair here, before it
  // there. Callers fill both by position and the amounts share one type, so the compiler does not
  // notice a mix-up.
  Currency vBC;
  Currency percentual;
  Currency qBCProd;
  Currency vAliqProd;
  Currency valor;
  std::string indicador;
};

void EscreverPISST(const TEscritaImposto& saida, const GemeoPISST& g, double versao,
                   const ValoresPISST& x) {
  // Returning here loses neither form, since a sum can be above zero only if one of its two terms
  // is.
  if (!Positivo(x.vBC) && !Positivo(x.percentual) && !Positivo(x.qBCProd) &&
      !Positivo(x.vAliqProd) && !Positivo(x.valor))
    return;
  // The test is on the sum, so a negative term can cancel a positive one: 1.65 with a base of -2
  // gives -0.35 and the percentage form is not chosen.
  const bool porAliquota = SomaPositiva(x.percentual, x.vBC);
  const bool porQuantidade = SomaPositiva(x.vAliqProd, x.qBCProd);
  // Unlike EscreverPIS, no form takes precedence: the two tests below are independent, so values
  // in both forms raise the warning and then write the group twice, once per form.
  if (porAliquota && porQuantidade)
    saida.Gerador.wAlerta(g.grupo.id, g.grupo.tag, g.descricaoAlerta, g.alerta);
  const auto indicador = [&] {
    // The indicator exists from layout 4.00 on, and comes last in either form.
    if (versao >= 4.00 && !x.indicador.empty()) saida.Campo(g.indicador, x.indicador);
  };
  if (porAliquota) {
    Grupo(saida, g.grupo, [&] {
      saida.Campo(g.vBC, x.vBC);
      saida.Campo(g.percentual, x.percentual);
      saida.Campo(g.valor, x.valor);
      indicador();
    });
  }
  if (porQuantidade) {
    Grupo(saida, g.grupo, [&] {
      saida.Campo(g.qBCProd, x.qBCProd);
      saida.Campo(g.vAliqProd, x.vAliqProd);
      saida.Campo(g.valor, x.valor);
      indicador();
    });
  }
}

}  // namespace

// ---- IPI ----

void TNFeW::GerarGrupoIPI(int Index) {
  if (NFe.Ide.modelo != 55) return;
  TIPI& ipi = NFe.Det[Index].Imposto.IPI;
  using enum TpcnCstIpi;
  // These four codes use IPITrib, with amounts; any other code uses IPINT, which holds only the
  // CST and is written only if the option asks for it.
  const bool tributado =
      ipi.CST == ipi00 || ipi.CST == ipi49 || ipi.CST == ipi50 || ipi.CST == ipi99;
  if (!tributado && !Opcoes.GerarTagIPIparaNaoTributado()) return;
  const Currency zero;
  // CST 00 with a blank cEnq and no amounts is taken as an IPI that was not filled in. This has to
  // run before the default below, because once cEnq is "999" the test could never succeed.
  if (ipi.CST == ipi00 && TrimmedView(ipi.cEnq).empty() && ipi.vBC == zero && ipi.qUnid == zero &&
      ipi.vUnid == zero && ipi.pIPI == zero && ipi.vIPI == zero)
    return;
  // The model keeps the default framing code.
  if (TrimmedView(ipi.cEnq).empty()) ipi.cEnq = "999";

  using L = TCampo<TIPI>;
  using W = const TNFeW&;
  using S = const TIPI&;
  // The two conditions are exact opposites, so one form is always chosen. With qUnid 10 and vUnid
  // 0.5 the rows O11 and O12 apply; with both at zero, O10 and O13 do. O14 has no condition and
  // closes either form.
  static constexpr auto porUnidade = [](W, S p) { return SomaPositiva(p.vUnid, p.qUnid); };
  static constexpr auto porAliquota = [](W, S p) { return !SomaPositiva(p.vUnid, p.qUnid); };
  // Static tables are built on the first call and reused for later items, so their lambdas capture
  // nothing and get the writer and the IPI as arguments.
  static const auto kCabecalho = std::to_array<L>({
      {{tcStr, "O02", "clEnq", 1, 5, 0, "Classe de enquadramento do IPI para Cigarros e Bebidas"},
       [](W, S p) -> Variant { return p.clEnq; },
       [](W w, S) { return w.Versao() < 4.00; }},
      {{tcStr, "O03", "CNPJProd", 14, 14, 0,
        "CNPJ do produtor da mercadoria, quando diferente do emitente"},
       [](W, S p) -> Variant { return p.CNPJProd; }},
      {{tcStr, "O04", "cSelo", 1, 60, 0, "Código do selo"},
       [](W, S p) -> Variant { return p.cSelo; }},
      {{tcInt, "O05", "qSelo", 1, 12, 0, "Quantidade de selo de controle"},
       [](W, S p) -> Variant { return p.qSelo; }},
      {{tcStr, "O06", "cEnq", 3, 3, 1, "Código de Enquadramento Legal do IPI"},
       [](W, S p) -> Variant { return p.cEnq; }},
  });
  static const L kCST{{tcStr, "O09", "CST", 2, 2, 1, kDescricaoCST},
                      [](W, S p) -> Variant { return CstIpiToStr(p.CST); }};
  // After CST; the unit form or the percentage form.
  static const auto kTributavel = std::to_array<L>({
      {{tcDe4, "O11", "qUnid", 1, 16, 1,
        "Quantidade total na unidade padrão para tributação (somente para os produtos tributados "
        "por unidade)"},
       [](W, S p) -> Variant { return p.qUnid; },
       porUnidade},
      {{tcDe4, "O12", "vUnid", 1, 15, 1, "Valor por Unidade Tributável"},
       [](W, S p) -> Variant { return p.vUnid; },
       porUnidade},
      {{tcDe2, "O10", "vBC", 1, 15, 1, kDescricaoVBC},
       [](W, S p) -> Variant { return p.vBC; },
       porAliquota},
      {{tcDe4, "O13", "pIPI", 1, 7, 1, "Alíquota do IPI"},
       [](W, S p) -> Variant { return p.pIPI; },
       porAliquota,
       nullptr,
       TFormato::Valor4ou2},
      {{tcDe2, "O14", "vIPI", 1, 15, 1, "Valor do Imposto sobre Produtos Industrializados"},
       [](W, S p) -> Variant { return p.vIPI; }},
  });

  Gerador.wGrupo("IPI", "O01");
  wCampos(kCabecalho, ipi);
  if (tributado) {
    // Only warns; the unit form is still the one written, as porUnidade decides.
    if (SomaPositiva(ipi.pIPI, ipi.vBC) && SomaPositiva(ipi.vUnid, ipi.qUnid))
      Gerador.wAlerta("O07", "IPITrib", "IPI Tributável",
                      "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG "
                      "<qUnid> e <vUnid>");
    Gerador.wGrupo("IPITrib", "O07");
    wCampo(kCST, ipi);
    wCampos(kTributavel, ipi);
    Gerador.wGrupo("/IPITrib");
  } else {
    Gerador.wGrupo("IPINT", "O08");
    wCampo(kCST, ipi);
    Gerador.wGrupo("/IPINT");
  }
  Gerador.wGrupo("/IPI");
}

// ---- II ----

void TNFeW::GerarGrupoII(int Index) {
  const TDetCollectionItem& det = NFe.Det[Index];
  const TII& ii = det.Imposto.II;
  // A CFOP starting with 3 brings the group even when the amounts are all zero: "3102" gives a II
  // group of zeros, while "5102" gives none.
  const bool importacao = Trim(det.Prod.CFOP).starts_with('3');
  if (!Positivo(ii.vBc) && !Positivo(ii.vDespAdu) && !Positivo(ii.vII) && !Positivo(ii.vIOF) &&
      !importacao)
    return;

  using L = TCampo<TII>;
  using W = const TNFeW&;
  using S = const TII&;
  static const auto kCampos = std::to_array<L>({
      {{tcDe2, "P02", "vBC", 1, 15, 1, kDescricaoVBC}, [](W, S i) -> Variant { return i.vBc; }},
      {{tcDe2, "P03", "vDespAdu", 1, 15, 1, "Valor das despesas aduaneiras"},
       [](W, S i) -> Variant { return i.vDespAdu; }},
      {{tcDe2, "P04", "vII", 1, 15, 1, "Valor do Imposto de Importação"},
       [](W, S i) -> Variant { return i.vII; }},
      {{tcDe2, "P04", "vIOF", 1, 15, 1, "Valor do Imposto sobre operações Financeiras"},
       [](W, S i) -> Variant { return i.vIOF; }},
  });
  Gerador.wGrupo("II", "P01");
  wCampos(kCampos, ii);
  Gerador.wGrupo("/II");
}

// ---- PIS, PISST, COFINS, COFINSST ----

void TNFeW::GerarGrupoPIS(int Index) {
  const TPIS& p = NFe.Det[Index].Imposto.PIS;
  // The temporary TEscritaImposto only refers to Gerador and lives until the call ends, long
  // enough for the lambdas that use it. The braces follow the member order of ValoresPIS, with
  // vPIS fourth.
  EscreverPIS(TEscritaImposto(Gerador, FormatoValor4ou2), kPIS, NFe.Ide.modelo,
              {CstPisToStr(p.CST), p.vBC, p.pPIS, p.vPIS, p.qBCProd, p.vAliqProd});
}

void TNFeW::GerarGrupoCOFINS(int Index) {
  const TCOFINS& c = NFe.Det[Index].Imposto.COFINS;
  EscreverPIS(TEscritaImposto(Gerador, FormatoValor4ou2), kCOFINS, NFe.Ide.modelo,
              {CstCofinsToStr(c.CST), c.vBC, c.pCOFINS, c.vCOFINS, c.qBCProd, c.vAliqProd});
}

void TNFeW::GerarGrupoPISST(int Index) {
  const TPISST& p = NFe.Det[Index].Imposto.PISST;
  // Here vPIS goes fifth, after the quantity pair, to match ValoresPISST.
  EscreverPISST(TEscritaImposto(Gerador, FormatoValor4ou2), kPISST, Versao(),
                {p.vBc, p.pPis, p.qBCProd, p.vAliqProd, p.vPIS, IndSomaPISSTToStr(p.indSomaPISST)});
}

void TNFeW::GerarGrupoCOFINSST(int Index) {
  const TCOFINSST& c = NFe.Det[Index].Imposto.COFINSST;
  EscreverPISST(TEscritaImposto(Gerador, FormatoValor4ou2), kCOFINSST, Versao(),
                {c.vBC, c.pCOFINS, c.qBCProd, c.vAliqProd, c.vCOFINS,
                 IndSomaCOFINSSTToStr(c.indSomaCOFINSST)});
}

}  // namespace orv
