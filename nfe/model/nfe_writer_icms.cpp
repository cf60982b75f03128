/*
 * Writes the ICMS element of one item from the values already in TICMS; nothing is calculated
 * here. GerarGrupoICMS opens the element, takes the CST or the CSOSN branch, opens the sub-group,
 * writes orig and the code, and then looks the code up in a table for the function that writes the
 * rest. Those functions share one Escrita, which holds the item, the layout version and the
 * forcing flags and passes catalogue entries on to TEscritaImposto. Fields are handed over in call
 * order, so the sequence of calls inside a group is part of the layout and must not be rearranged.
 */
#include <algorithm>
#include <span>

#include "nfe/model/nfe_writer.h"
#include "nfe/model/nfe_writer_tax_fields.h"

// The ICMS group of an item: a sub-group chosen by the CST (normal regime and monophasic fuel) or
// by the CSOSN (Simples Nacional). The groups are short functions over one catalogue of fields;
// a group that writes a field with another occurrence or ID than the catalogue says so.

namespace orv {

namespace {

using enum TTipoImposto;
using enum TpcnCSTIcms;
using enum TpcnCSOSNIcms;

// A field of the ICMS groups and where its value comes from.
struct CampoICMS {
  // In order: ID, tag, type, minimum and maximum size, occurrences (1 mandatory, 0 optional) and
  // description.
  TCampoImposto campo;
  // A plain function pointer keeps the entries constexpr. The value is read from the item passed
  // at writing time, so one catalogue serves every item.
  Variant (*valor)(const TICMS&);
};

// The member pointer is a template argument, which makes each instantiation an ordinary function
// without state whose address fits CampoICMS::valor.
template <auto Membro>
Variant Valor(const TICMS& icms) {
  return icms.*Membro;
}

// For enumerated members: ParaTexto turns the enumerator into its text, so the Variant carries
// that text and not the enumerator.
template <auto Membro, auto ParaTexto>
Variant Texto(const TICMS& icms) {
  return ParaTexto(icms.*Membro);
}

// ---- Catalogue ----

constexpr CampoICMS korig{{"N11", "orig", Str, 1, 1, 1, "Origem da mercadoria"},
                          Texto<&TICMS::orig, OrigemMercadoriaToStr>};
constexpr CampoICMS kCST{{"N12", "CST", Str, 2, 2, 1, "Código da situação tributária "},
                         Texto<&TICMS::CST, CSTIcmsToStr>};
constexpr CampoICMS kCSOSN{
    {"N12a", "CSOSN", Str, 3, 3, 1, "Código de Situação da Operação – Simples Nacional"},
    Texto<&TICMS::CSOSN, CSOSNIcmsToStr>};

// Own operation.
constexpr CampoICMS kmodBC{
    {"N13", "modBC", Str, 1, 1, 1, "Modalidade de determinação da BC do ICMS"},
    Texto<&TICMS::modBC, DeterminacaoBaseIcmsToStr>};
constexpr CampoICMS kpRedBC{{"N14", "pRedBC", Pct, 1, 7, 1, "Percentual da Redução de BC"},
                            Valor<&TICMS::pRedBC>};
// Two decimals at every version (interstate partition of CST 10).
constexpr CampoICMS kpRedBC2{{"N14", "pRedBC", D2, 1, 5, 0, "Percentual da Redução de BC"},
                             Valor<&TICMS::pRedBC>};
// Optional and written by Icms51 alone, between pRedBC and vBC.
constexpr CampoICMS kcBenefRBC{
    {"N14a", "cBenefRBC", Str, 8, 10, 0,
     "Código de Benefício Fiscal na UF aplicado ao item quando houver RBC."},
    Valor<&TICMS::cBenefRBC>};
constexpr CampoICMS kvBC{{"N15", "vBC", D2, 1, 15, 1, "Valor da BC do ICMS"}, Valor<&TICMS::vBC>};
constexpr CampoICMS kpICMS{{"N16", "pICMS", Pct, 1, 7, 1, "Alíquota do imposto"},
                           Valor<&TICMS::pICMS>};
constexpr CampoICMS kvICMSOp{{"N16a", "vICMSOp", D2, 1, 15, 1, "Valor do ICMS"},
                             Valor<&TICMS::vICMSOp>};
constexpr CampoICMS kpDif{{"N16b", "pDif", Pct, 1, 7, 1, "Percentual do diferimento"},
                          Valor<&TICMS::pDif>};
// vICMSOp, vICMSDif and vICMS carry the same description, so only the ID and the tag tell them
// apart.
constexpr CampoICMS kvICMSDif{{"N16c", "vICMSDif", D2, 1, 15, 1, "Valor do ICMS"},
                              Valor<&TICMS::vICMSDif>};
constexpr CampoICMS kvICMS{{"N17", "vICMS", D2, 1, 15, 1, "Valor do ICMS"}, Valor<&TICMS::vICMS>};

// Poverty fund (FCP) of the operation.
constexpr CampoICMS kvBCFCP{{"N17a", "vBCFCP", D2, 1, 15, 1, "Valor da Base de Cálculo do FCP"},
                            Valor<&TICMS::vBCFCP>};
constexpr CampoICMS kpFCP{{"N17b", "pFCP", Pct, 1, 7, 1,
                           "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
                          Valor<&TICMS::pFCP>};
constexpr CampoICMS kvFCP{
    {"N17c", "vFCP", D2, 1, 15, 1, "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    Valor<&TICMS::vFCP>};
constexpr CampoICMS kpFCPDif{
    {"N17d", "pFCPDif", Pct, 1, 7, 1,
     "Percentual do diferimento do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    Valor<&TICMS::pFCPDif>};
constexpr CampoICMS kvFCPDif{
    {"N17e", "vFCPDif", D2, 1, 15, 1,
     "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP) diferido"},
    Valor<&TICMS::vFCPDif>};
// Optional, unlike the two deferral fields before it: Icms51 opens the three together, and a block
// opened by pFCPDif need not carry an effective value.
constexpr CampoICMS kvFCPEfet{
    {"N17f", "vFCPEfet", D2, 1, 15, 0,
     "Valor efetivo do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    Valor<&TICMS::vFCPEfet>};

// Tax substitution (ST).
constexpr CampoICMS kmodBCST{
    {"N18", "modBCST", Str, 1, 1, 1, "Modalidade de determinação da BC do ICMS ST"},
    Texto<&TICMS::modBCST, DeterminacaoBaseIcmsSTToStr>};
constexpr CampoICMS kpMVAST{
    {"N19", "pMVAST", Pct, 1, 7, 0, "Percentual da margem de valor Adicionado do ICMS ST"},
    Valor<&TICMS::pMVAST>};
// Two decimals at every version (ICMS90).
constexpr CampoICMS kpMVAST2{
    {"N19", "pMVAST", D2, 1, 5, 0, "Percentual da margem de valor Adicionado do ICMS ST"},
    Valor<&TICMS::pMVAST>};
constexpr CampoICMS kpRedBCST{
    {"N20", "pRedBCST", Pct, 1, 7, 0, "Percentual da Redução de BC do ICMS ST"},
    Valor<&TICMS::pRedBCST>};
constexpr CampoICMS kvBCST{{"N21", "vBCST", D2, 1, 15, 1, "Valor da BC do ICMS ST"},
                           Valor<&TICMS::vBCST>};
constexpr CampoICMS kpICMSST{{"N22", "pICMSST", Pct, 1, 7, 1, "Alíquota do imposto do ICMS ST"},
                             Valor<&TICMS::pICMSST>};
constexpr CampoICMS kvICMSST{
    {"N23", "vICMSST", D2, 1, 15, 1, "Valor do ICMS Substituição Tributaria"},
    Valor<&TICMS::vICMSST>};
constexpr CampoICMS kvBCFCPST{{"N23a", "vBCFCPST", D2, 1, 15, 1,
                               "Valor da Base de Cálculo do FCP por Substituição Tributária"},
                              Valor<&TICMS::vBCFCPST>};
constexpr CampoICMS kpFCPST{
    {"N23b", "pFCPST", Pct, 1, 7, 1, "Percentual do FCP retido por Substituição Tributária"},
    Valor<&TICMS::pFCPST>};
constexpr CampoICMS kvFCPST{
    {"N23d", "vFCPST", D2, 1, 15, 1, "Valor do FCP retido por Substituição Tributária"},
    Valor<&TICMS::vFCPST>};

// Interstate partition.
constexpr CampoICMS kUFST{{"N24", "UFST", Str, 2, 2, 1, "UF para qual é devido o ICMS ST"},
                          Valor<&TICMS::UFST>};
constexpr CampoICMS kpBCOp{{"N25", "pBCOp", Pct, 1, 7, 1, "Percentual da BC operação própria"},
                           Valor<&TICMS::pBCOp>};

// ST retained earlier.
constexpr CampoICMS kvBCSTRet{{"N26", "vBCSTRet", D2, 1, 15, 1, "Valor da BC do ICMS ST Retido"},
                              Valor<&TICMS::vBCSTRet>};
// Neither writer of this field uses the occurrence given here: STRetido passes 1 with an ID of its
// own, and IcmsRepasse passes Ocorrencia938.
constexpr CampoICMS kpST{{"N26a", "pST", Pct, 1, 7, 1, "Alíquota suportada pelo Consumidor Final"},
                         Valor<&TICMS::pST>};
// Both writers replace this occurrence with Ocorrencia938, so changing the 0 here would have no
// effect on the output.
constexpr CampoICMS kvICMSSubstituto{
    {"N26b", "vICMSSubstituto", D2, 1, 15, 0, "Valor do ICMS Substituto"},
    Valor<&TICMS::vICMSSubstituto>};
constexpr CampoICMS kvICMSSTRet{
    {"N27", "vICMSSTRet", D2, 1, 15, 1, "Valor do ICMS Substituição Tributaria Retido"},
    Valor<&TICMS::vICMSSTRet>};
constexpr CampoICMS kvBCFCPSTRet{{"N27a", "vBCFCPSTRet", D2, 1, 15, 1,
                                  "Valor da Base de Cálculo do FCP por Substituição Tributária"},
                                 Valor<&TICMS::vBCFCPSTRet>};
constexpr CampoICMS kpFCPSTRet{
    {"N27b", "pFCPSTRet", Pct, 1, 7, 1,
     "Percentual do FCP retido anteriormente por Substituição Tributária"},
    Valor<&TICMS::pFCPSTRet>};
constexpr CampoICMS kvFCPSTRet{
    {"N27d", "vFCPSTRet", D2, 1, 15, 1, "Valor do FCP retido por Substituição Tributária"},
    Valor<&TICMS::vFCPSTRet>};

// The same values as the repasse group (ICMSST) describes them, and its destination values.
constexpr CampoICMS kvBCSTRetRepasse{{"N26", "vBCSTRet", D2, 1, 15, 1, "BC do ICMS ST retido"},
                                     Valor<&TICMS::vBCSTRet>};
// The three FCP fields of the repasse are optional, while kvBCFCPSTRet, kpFCPSTRet and kvFCPSTRet
// are mandatory. The two sets read the same members, so a group must take the set that matches its
// own rules.
constexpr CampoICMS kvBCFCPSTRetRepasse{
    {"N27a", "vBCFCPSTRet", D2, 1, 15, 0, "Valor da Base de Cálculo do FCP"},
    Valor<&TICMS::vBCFCPSTRet>};
constexpr CampoICMS kpFCPSTRetRepasse{
    {"N27b", "pFCPSTRet", Pct, 1, 7, 0,
     "Percentual do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    Valor<&TICMS::pFCPSTRet>};
constexpr CampoICMS kvFCPSTRetRepasse{
    {"N27c", "vFCPSTRet", D2, 1, 15, 0,
     "Valor do ICMS relativo ao Fundo de Combate à Pobreza (FCP)"},
    Valor<&TICMS::vFCPSTRet>};
constexpr CampoICMS kvBCSTDest{{"N31", "vBCSTDest", D2, 1, 15, 1, "BC do ICMS ST da UF de destino"},
                               Valor<&TICMS::vBCSTDest>};
constexpr CampoICMS kvICMSSTDest{
    {"N32", "vICMSSTDest", D2, 1, 15, 1, "BC do ICMS ST da UF de destino"},
    Valor<&TICMS::vICMSSTDest>};

// Exemption (desoneração).
constexpr CampoICMS kvICMSDeson{{"N27a", "vICMSDeson", D2, 1, 15, 1, "Valor do ICMS Desoneração"},
                                Valor<&TICMS::vICMSDeson>};
constexpr CampoICMS kmotDesICMS{
    {"N28", "motDesICMS", Str, 1, 2, 1, "Motivo da desoneração do ICMS"},
    Texto<&TICMS::motDesICMS, MotivoDesoneracaoICMSToStr>};
// One character before layout 3.10 (ICMS40).
constexpr CampoICMS kmotDesICMS1{
    {"N28", "motDesICMS", Str, 1, 1, 0, "Motivo da desoneração do ICMS"},
    Texto<&TICMS::motDesICMS, MotivoDesoneracaoICMSToStr>};
// Both places that write it, Desoneracao and Icms40, do so from 4.00 only.
constexpr CampoICMS kindDeduzDeson{{"N28b", "indDeduzDeson", Str, 1, 1, 0, ""},
                                   Texto<&TICMS::indDeduzDeson, IndicadorExToStr>};
constexpr CampoICMS kvICMSSTDeson{
    {"N33a", "vICMSSTDeson", D2, 1, 15, 1, "Valor do ICMS- ST desonerado"},
    Valor<&TICMS::vICMSSTDeson>};
constexpr CampoICMS kmotDesICMSST{
    {"N33b", "motDesICMSST", Str, 1, 2, 1, "Motivo da desoneração do ICMS- ST"},
    Texto<&TICMS::motDesICMSST, MotivoDesoneracaoICMSToStr>};

// Effective values.
constexpr CampoICMS kpRedBCEfet{
    {"N34", "pRedBCEfet", Pct, 1, 7, 1, "Percentual de redução da base de cálculo efetiva"},
    Valor<&TICMS::pRedBCEfet>};
constexpr CampoICMS kvBCEfet{{"N35", "vBCEfet", D2, 1, 15, 1, "Valor da base de cálculo efetiva"},
                             Valor<&TICMS::vBCEfet>};
constexpr CampoICMS kpICMSEfet{{"N36", "pICMSEfet", Pct, 1, 7, 1, "Alíquota do ICMS efetiva"},
                               Valor<&TICMS::pICMSEfet>};
constexpr CampoICMS kvICMSEfet{{"N37", "vICMSEfet", D2, 1, 15, 1, "Valor do ICMS efetivo"},
                               Valor<&TICMS::vICMSEfet>};

// Simples Nacional credit.
constexpr CampoICMS kpCredSN{{"N29", "pCredSN", Pct, 1, 7, 1,
                              "Alíquota aplicável de cálculo do crédito (Simples Nacional)."},
                             Valor<&TICMS::pCredSN>};
constexpr CampoICMS kvCredICMSSN{{"N30", "vCredICMSSN", D2, 1, 15, 1,
                                  "Valor crédito do ICMS que pode ser aproveitado nos termos do "
                                  "art. 23 da LC 123 (Simples Nacional)"},
                                 Valor<&TICMS::vCredICMSSN>};

// Monophasic fuel: fixed types at every version.
constexpr CampoICMS kqBCMono{{"N15", "qBCMono", D4, 1, 15, 1, "Quantidade tributada"},
                             Valor<&TICMS::qBCMono>};
// Has the same ID, N15, as qBCMono. IDs are not unique in this catalogue, so a field has to be
// identified by its tag.
constexpr CampoICMS kadRemICMS{{"N15", "adRemICMS", D4, 1, 5, 1, "Alíquota ad rem do imposto"},
                               Valor<&TICMS::adRemICMS>};
constexpr CampoICMS kvICMSMono{{"N17", "vICMSMono", D2, 1, 15, 1, "Valor do ICMS próprio"},
                               Valor<&TICMS::vICMSMono>};
constexpr CampoICMS kqBCMonoReten{
    {"N15", "qBCMonoReten", D4, 1, 15, 1, "Quantidade tributada sujeita a retenção"},
    Valor<&TICMS::qBCMonoReten>};
constexpr CampoICMS kadRemICMSReten{
    {"N15", "adRemICMSReten", D4, 1, 5, 1, "Alíquota ad rem do imposto com retenção "},
    Valor<&TICMS::adRemICMSReten>};
constexpr CampoICMS kvICMSMonoReten{
    {"N17", "vICMSMonoReten", D2, 1, 15, 1, "Valor do ICMS com retenção"},
    Valor<&TICMS::vICMSMonoReten>};
constexpr CampoICMS kpRedAdRem{
    {"N17", "pRedAdRem", D2, 1, 5, 1, "Percentual de redução do valor da alíquota adrem do ICMS"},
    Valor<&TICMS::pRedAdRem>};
// Mandatory, but Icms15 writes it only together with a pRedAdRem other than zero.
constexpr CampoICMS kmotRedAdRem{
    {"N33b", "motRedAdRem", Str, 1, 1, 1, "Motivo da redução do adrem"},
    Texto<&TICMS::motRedAdRem, MotRedAdRemToStr>};
constexpr CampoICMS kvICMSMonoOp{{"N17", "vICMSMonoOp", D2, 1, 15, 0, "Valor do ICMS da operação"},
                                 Valor<&TICMS::vICMSMonoOp>};
// Reads the same member as kpDif, with another type, size and occurrence: kpDif serves CST 51 and
// this one CST 53.
constexpr CampoICMS kpDifMono{{"N17", "pDif", D4, 1, 15, 0, "Percentual do diferimento"},
                              Valor<&TICMS::pDif>};
constexpr CampoICMS kvICMSMonoDif{{"N17", "vICMSMonoDif", D2, 1, 15, 0, "Valor do ICMS diferido"},
                                  Valor<&TICMS::vICMSMonoDif>};
constexpr CampoICMS kqBCMonoRet{
    {"N15", "qBCMonoRet", D4, 1, 15, 1, "Quantidade tributada retida anteriormente"},
    Valor<&TICMS::qBCMonoRet>};
constexpr CampoICMS kadRemICMSRet{
    {"N15", "adRemICMSRet", D4, 1, 5, 1, "Alíquota ad rem do imposto retido anteriormente"},
    Valor<&TICMS::adRemICMSRet>};
constexpr CampoICMS kvICMSMonoRet{
    {"N17", "vICMSMonoRet", D2, 1, 15, 1, "Valor do ICMS retido anteriormente"},
    Valor<&TICMS::vICMSMonoRet>};

// True when any of the values is above zero (negative values count as absent).
template <class... Valores>
bool Algum(Valores... valores) {
  // The fold stops at the first positive value. It decides for a block as a whole: with vBCFCP 0,
  // pFCP 0 and vFCP 1.50 the result is true, and the two zeros are handed over along with the
  // third value.
  return (Positivo(valores) || ...);
}

// ---- Writing ----

// One item's ICMS being written: the values, the layout version, the forcing predicates and the
// blocks that several groups share.
class Escrita {
 public:
  Escrita(const TEscritaImposto& saida, const TICMS& icms, double versao, bool forcar938,
          bool forcar906)
      : i(icms), v(versao), f938(forcar938), f906(forcar906), FSaida(saida) {}

  // A reference, not a copy: the item must stay alive and unchanged while its group is written.
  const TICMS& i;
  // Compared with literals such as 3.10, so the version must arrive as the double nearest to 3.10;
  // a value a hair below it would take the rules of the older layout.
  const double v;
  // Opens the retained-ST block even when its values are all zero, and makes vICMSSubstituto
  // mandatory, as well as pST in the repasse group.
  const bool f938;
  // Opens the effective block even when its four values are zero.
  const bool f906;

  // Serves for closing too: the caller then passes the tag with its slash, from Fechamento or
  // written out, and no ID.
  void Grupo(std::string_view tag, std::string_view id = {}) const {
    FSaida.Gerador.wGrupo(tag, id);
  }
  // Opens the sub-group named base + sufixo, with the ID "N" + sufixoID; gives its tag.
  std::string Subgrupo(std::string_view base, std::string_view sufixo,
                       std::string_view sufixoID) const {
    std::string tag(base);
    tag += sufixo;
    std::string id = "N";
    id += sufixoID;
    Grupo(tag, id);
    // The caller keeps the full name, because Fechamento needs it again once the fields are
    // written.
    return tag;
  }

  // The field with the catalogue's occurrence and ID, or with those the group gives.
  void Campo(const CampoICMS& c) const { FSaida.Campo(c.campo, c.valor(i)); }
  void Campo(const CampoICMS& c, std::int16_t ocorrencias, std::string_view id = {}) const {
    // Works on a copy, since the catalogue entry is shared by the other groups. An empty id keeps
    // the catalogue's ID: Campo(kpFCP, 0) stays at N17b, while Campo(kpFCP, 1, "N23b") changes it
    // for this call alone.
    TCampoImposto campo = c.campo;
    campo.ocorrencias = ocorrencias;
    if (!id.empty()) campo.ID = id;
    FSaida.Campo(campo, c.valor(i));
  }
  // The comma fold runs from left to right, so the order of the arguments is the order of the
  // fields. The constraint admits catalogue entries only; a field with another occurrence or ID
  // needs its own call to Campo, which splits the list around it.
  template <std::same_as<CampoICMS>... C>
  void Campos(const C&... campos) const {
    (Campo(campos), ...);
  }

  // Mandatory only when the tag of rejection 938 is forced.
  std::int16_t Ocorrencia938() const { return f938 ? 1 : 0; }

  // ST block.
  void ST(const CampoICMS& pMVAST = kpMVAST) const {
    // The parameter replaces pMVAST alone: Icms90 passes the two-decimal kpMVAST2, and the other
    // callers keep the default.
    Campos(kmodBCST, pMVAST, kpRedBCST, kvBCST, kpICMSST, kvICMSST);
  }
  // FCP block from 4.00, when any of its values > 0.
  void FCP(std::int16_t ocorrencias) const {
    // The three fields go together: a pFCP of 2.00 opens the block even with vBCFCP and vFCP at
    // zero. The callers pass 1 to make all three mandatory, except Icms90, which passes 0.
    if (v < 4 || !Algum(i.vBCFCP, i.pFCP, i.vFCP)) return;
    for (const CampoICMS* c : {&kvBCFCP, &kpFCP, &kvFCP}) Campo(*c, ocorrencias);
  }
  // FCP-ST block from 4.00, when any of its values > 0.
  void FCPST(std::int16_t ocorrencias) const {
    // Tested apart from the ST block, so FCP-ST values can be written by a group whose ST fields
    // were skipped, as in Icms90 and SN900.
    if (v < 4 || !Algum(i.vBCFCPST, i.pFCPST, i.vFCPST)) return;
    for (const CampoICMS* c : {&kvBCFCPST, &kpFCPST, &kvFCPST}) Campo(*c, ocorrencias);
  }
  // Exemption block (the group decides when).
  void Desoneracao() const {
    // Both fields are mandatory, so each caller first checks that vICMSDeson is above zero. The
    // callers also test the version themselves, since it differs: 3.00 in Icms70, 3.10 in Icms20,
    // Icms30 and Icms90.
    Campos(kvICMSDeson, kmotDesICMS);
    if (v >= 4) Campo(kindDeduzDeson);
  }
  // ST-exemption block from 4.00, when vICMSSTDeson > 0.
  void DesoneracaoST() const {
    // The value alone decides; a reason given without a value writes nothing.
    if (v >= 4 && Algum(i.vICMSSTDeson)) Campos(kvICMSSTDeson, kmotDesICMSST);
  }
  // Partition data, when UFST or pBCOp is given.
  void Partilha() const {
    // The comparison with zero lets a negative pBCOp count as given, which Algum would not. pBCOp
    // (N25) goes before UFST (N24): the sequence follows the arguments, not the IDs.
    if (!i.UFST.empty() || i.pBCOp != Currency()) Campos(kpBCOp, kUFST);
  }
  // Own operation of ICMS90 and CSOSN 900, when vBC or vICMS > 0.
  void Operacao() const {
    // pICMS or pRedBC alone does not open the block; without a base or a tax value the group goes
    // on to its ST part.
    if (!Algum(i.vBC, i.vICMS)) return;
    Campos(kmodBC, kvBC);
    // Optional here and placed after vBC, while Icms20 and Icms70 write it as mandatory and before
    // vBC. That is why those groups do not share this block.
    Campo(kpRedBC, 0);
    Campos(kpICMS, kvICMS);
  }
  // ST retained earlier (ICMS60 and CSOSN 500), when any value > 0 or rejection 938 is forced.
  void STRetido(std::string_view idPST) const {
    // With f938 set and every value at zero, version 4.00 still gets vBCSTRet, pST,
    // vICMSSubstituto and vICMSSTRet, all as mandatory fields.
    if (!Algum(i.vBCSTRet, i.pST, i.vICMSSubstituto, i.vICMSSTRet) && !f938) return;
    Campo(kvBCSTRet);
    if (v >= 4) {
      // The ID depends on the caller, N26a for CST 60 and N26.1 for CSOSN 500; the tag and the
      // place between vBCSTRet and vICMSSubstituto are the same.
      Campo(kpST, 1, idPST);
      Campo(kvICMSSubstituto, Ocorrencia938());
    }
    Campo(kvICMSSTRet);
  }
  // Retained-FCP block, when any of its values > 0.
  void FCPSTRet(std::string_view idBase) const {
    // Has no version test of its own: Icms60 and SN500 call it from 4.00 only, and a new caller
    // must do the same. Only the ID of the base varies; pFCPSTRet and vFCPSTRet keep those of the
    // catalogue.
    if (!Algum(i.vBCFCPSTRet, i.pFCPSTRet, i.vFCPSTRet)) return;
    Campo(kvBCFCPSTRet, 1, idBase);
    Campos(kpFCPSTRet, kvFCPSTRet);
  }
  // Effective block, when any of its values > 0 or rejection 906 is forced.
  void Efetivo() const {
    // The version is left to the caller here as well: Icms60 and SN500 ask for 4.00 first,
    // IcmsRepasse calls it at every version.
    if (Algum(i.pRedBCEfet, i.vBCEfet, i.pICMSEfet, i.vICMSEfet) || f906)
      Campos(kpRedBCEfet, kvBCEfet, kpICMSEfet, kvICMSEfet);
  }

 private:
  // Kept by reference; GerarGrupoICMS declares it before the Escrita, so it outlives this object.
  const TEscritaImposto& FSaida;
};

// ---- Normal regime, by CST ----

void Icms00(const Escrita& e) {
  e.Campos(kmodBC, kvBC, kpICMS, kvICMS);
  // CST 00 has no vBCFCP field, so FCP() cannot serve here, and a vBCFCP given alone opens
  // nothing.
  if (e.v >= 4 && Algum(e.i.pFCP, e.i.vFCP)) e.Campos(kpFCP, kvFCP);
}

// cst10 (ICMS10) and cstPart10 (ICMSPart).
void Icms10(const Escrita& e) {
  // ICMSPart differs from ICMS10 in four places: it adds pRedBC after vBC and the partition data
  // at the end, and leaves out the FCP block and the ST exemption. The rest, FCP-ST included, is
  // common, so a change to it reaches both groups.
  const bool partilha = e.i.CST == cstPart10;
  e.Campos(kmodBC, kvBC);
  if (partilha) e.Campo(kpRedBC2);
  e.Campos(kpICMS, kvICMS);
  if (!partilha) e.FCP(1);
  e.ST();
  e.FCPST(1);
  if (partilha) e.Partilha();
  if (!partilha) e.DesoneracaoST();
}

void Icms20(const Escrita& e) {
  e.Campos(kmodBC, kpRedBC, kvBC, kpICMS, kvICMS);
  e.FCP(1);
  if (e.v >= 3.10 && Algum(e.i.vICMSDeson)) e.Desoneracao();
}

void Icms30(const Escrita& e) {
  // This group has no fields for the own operation; it starts directly with ST.
  e.ST();
  e.FCPST(1);
  if (e.v >= 3.10 && Algum(e.i.vICMSDeson)) e.Desoneracao();
}

// cst40, cst41 and cst50.
void Icms40(const Escrita& e) {
  if (e.v >= 3.10) {
    // From 3.10 the exemption fields are all this group can add, so without a positive vICMSDeson
    // it holds just orig and CST.
    if (!Algum(e.i.vICMSDeson)) return;
    // The three exemption fields take the IDs N13a, N13b and N13c here instead of N27a, N28 and
    // N28b, which is why Desoneracao is not called.
    e.Campo(kvICMSDeson, 1, "N13a");
    e.Campo(kmotDesICMS, 1, "N13b");
    if (e.v >= 4) e.Campo(kindDeduzDeson, 0, "N13c");
  } else {
    // Before 3.10 the reason is tied to vICMS: a zero vICMS is optional and leaves the reason out,
    // a positive one brings it in.
    e.Campo(kvICMS, 0);
    if (Algum(e.i.vICMS)) e.Campo(kmotDesICMS1);
  }
}

void Icms51(const Escrita& e) {
  // The enumeration has a value for no modality, dbiNenhum, and this group then omits modBC; the
  // other groups that write modBC do so without this test.
  if (e.i.modBC != TpcnDeterminacaoBaseIcms::dbiNenhum) e.Campo(kmodBC);
  e.Campos(kpRedBC, kcBenefRBC, kvBC, kpICMS, kvICMSOp, kpDif, kvICMSDif, kvICMS);
  e.FCP(1);
  // Independent of the FCP block above: a vFCPEfet alone is enough to open the deferral fields,
  // with pFCPDif and vFCPDif then written as mandatory.
  if (e.v >= 4 && Algum(e.i.pFCPDif, e.i.vFCPDif, e.i.vFCPEfet))
    e.Campos(kpFCPDif, kvFCPDif, kvFCPEfet);
}

void Icms60(const Escrita& e) {
  // Before 2.00 the group takes its two amounts from vBCST and vICMSST, not from the retained
  // members, and ends there.
  if (e.v < 2) {
    e.Campos(kvBCST, kvICMSST);
    return;
  }
  e.STRetido("N26a");
  if (e.v >= 4) {
    e.FCPSTRet("N23a");
    e.Efetivo();
  }
}

void Icms70(const Escrita& e) {
  e.Campos(kmodBC, kpRedBC, kvBC, kpICMS, kvICMS);
  // The same condition as FCP(), repeated because CST 70 needs other IDs for all three fields and
  // FCP() can change only the occurrence. These IDs equal those of the FCP-ST fields that follow;
  // the tags differ.
  if (e.v >= 4 && Algum(e.i.vBCFCP, e.i.pFCP, e.i.vFCP)) {
    e.Campo(kvBCFCP, 1, "N23a");
    e.Campo(kpFCP, 1, "N23b");
    e.Campo(kvFCP, 1, "N23d");
  }
  e.ST();
  e.FCPST(1);
  if (e.v >= 3.00 && Algum(e.i.vICMSDeson)) e.Desoneracao();
  e.DesoneracaoST();
}

// cst90 (ICMS90) and cstPart90 (ICMSPart).
void Icms90(const Escrita& e) {
  // Both codes share this function. Only ICMS90 has FCP and the two exemptions, and only ICMSPart
  // has the partition data.
  const bool partilha = e.i.CST == cstPart90;
  e.Operacao();
  if (!partilha) e.FCP(0);
  // The base or the value of ST must be positive; modBCST, pMVAST or pICMSST alone does not bring
  // the block in.
  if (Algum(e.i.vBCST, e.i.vICMSST)) e.ST(kpMVAST2);
  e.FCPST(0);
  if (!partilha && e.v >= 3.10 && Algum(e.i.vICMSDeson)) e.Desoneracao();
  if (partilha) e.Partilha();
  if (!partilha) e.DesoneracaoST();
}

// cstRep41 and cstRep60: the repasse group (tagged ICMS60 before 4.00 for cstRep60).
void IcmsRepasse(const Escrita& e) {
  // Written with no test of the values, unlike in STRetido: the repasse carries vBCSTRet,
  // vICMSSTRet and both destination values in every case.
  e.Campo(kvBCSTRetRepasse);
  if (e.v >= 4) {
    // Optional unless rejection 938 is forced, while STRetido makes the same field mandatory.
    e.Campo(kpST, e.Ocorrencia938());
    e.Campo(kvICMSSubstituto, e.Ocorrencia938());
  }
  e.Campo(kvICMSSTRet);
  if (Algum(e.i.vBCFCPSTRet, e.i.pFCPSTRet, e.i.vFCPSTRet))
    e.Campos(kvBCFCPSTRetRepasse, kpFCPSTRetRepasse, kvFCPSTRetRepasse);
  e.Campos(kvBCSTDest, kvICMSSTDest);
  e.Efetivo();
}

// ---- Monophasic fuel ----

void Icms02(const Escrita& e) {
  e.Campos(kqBCMono, kadRemICMS, kvICMSMono);
}

void Icms15(const Escrita& e) {
  // CST 15 begins with exactly the fields of CST 02, so a change to Icms02 alters this group too.
  Icms02(e);
  e.Campos(kqBCMonoReten, kadRemICMSReten, kvICMSMonoReten);
  // Compared with zero, so a negative reduction is written as well. The reason is mandatory once
  // the percentage is present.
  if (e.i.pRedAdRem != Currency()) e.Campos(kpRedAdRem, kmotRedAdRem);
}

void Icms53(const Escrita& e) {
  e.Campo(kqBCMono);
  // Only qBCMono is mandatory for CST 53. adRemICMS and vICMSMono have occurrence 1 in the
  // catalogue for CST 02 and 15, so this group lowers it to 0.
  e.Campo(kadRemICMS, 0);
  e.Campos(kvICMSMonoOp, kpDifMono, kvICMSMonoDif);
  e.Campo(kvICMSMono, 0);
}

void Icms61(const Escrita& e) {
  e.Campos(kqBCMonoRet, kadRemICMSRet, kvICMSMonoRet);
}

// ---- Simples Nacional, by CSOSN ----

void SN101(const Escrita& e) {
  e.Campos(kpCredSN, kvCredICMSSN);
}

void SN201(const Escrita& e) {
  e.ST();
  e.FCPST(1);
  // The credit comes after the ST fields and is mandatory here, whereas SN900 writes it only for a
  // positive pCredSN.
  e.Campos(kpCredSN, kvCredICMSSN);
}

// CSOSN 202 and 203.
void SN202(const Escrita& e) {
  // The fields of CSOSN 201 without the credit.
  e.ST();
  e.FCPST(1);
}

void SN500(const Escrita& e) {
  e.STRetido("N26.1");
  if (e.v >= 4) {
    e.FCPSTRet("N27a");
    e.Efetivo();
  }
}

void SN900(const Escrita& e) {
  e.Operacao();
  // Takes the default pMVAST, whose format follows the version, where Icms90 asks for the
  // two-decimal one.
  if (Algum(e.i.vBCST, e.i.vICMSST)) e.ST();
  e.FCPST(1);
  // pCredSN decides for both fields; a vCredICMSSN without a rate is not written.
  if (Algum(e.i.pCredSN)) e.Campos(kpCredSN, kvCredICMSSN);
}

// ---- Choice of the group ----

template <class Codigo>
struct Conteudo {
  Codigo codigo;
  void (*escrever)(const Escrita&);
};

// What follows orig and CST; a CST without a row (cst80, cst81, cst45, cstVazio ...) has nothing.
constexpr Conteudo<TpcnCSTIcms> kPorCST[] = {
    {cst00, Icms00},     {cst10, Icms10},         {cstPart10, Icms10},     {cst20, Icms20},
    {cst30, Icms30},     {cst40, Icms40},         {cst41, Icms40},         {cst50, Icms40},
    {cst51, Icms51},     {cst60, Icms60},         {cst70, Icms70},         {cst90, Icms90},
    {cstPart90, Icms90}, {cstRep41, IcmsRepasse}, {cstRep60, IcmsRepasse}, {cst02, Icms02},
    {cst15, Icms15},     {cst53, Icms53},         {cst61, Icms61},
};

// What follows orig and CSOSN; 102, 103, 300, 400 and the empty CSOSN have nothing.
constexpr Conteudo<TpcnCSOSNIcms> kPorCSOSN[] = {
    {csosn101, SN101}, {csosn201, SN201}, {csosn202, SN202},
    {csosn203, SN202}, {csosn500, SN500}, {csosn900, SN900},
};

// Monophasic CSTs take their own group whatever the emitter's regime.
constexpr TpcnCSTIcms kMonofasicos[] = {cst02, cst15, cst53, cst61};

// CSOSNs whose group has an optional orig.
constexpr TpcnCSOSNIcms kOrigemOpcional[] = {csosn102, csosn103, csosn300, csosn400, csosn900};

// The array is taken by reference so that its length is known; the list and the value must have
// the same type.
template <class T, std::size_t N>
bool Contem(const T (&lista)[N], T valor) {
  return std::ranges::find(lista, valor) != std::end(lista);
}

template <class Codigo, std::size_t N>
void EscreverConteudo(const Conteudo<Codigo> (&tabela)[N], Codigo codigo, const Escrita& e) {
  // Compares the codigo of each row and stops at the first match, so a second row for the same
  // code would never be reached.
  const auto* linha = std::ranges::find(tabela, codigo, &Conteudo<Codigo>::codigo);
  // A code without a row is no error: the sub-group then ends after orig and the code.
  if (linha != std::end(tabela)) linha->escrever(e);
}

}  // namespace

void TNFeW::GerarGrupoICMS(int Index) {
  const TICMS& icms = NFe.Det[Index].Imposto.ICMS;
  const TEscritaImposto saida(Gerador, FormatoValor4ou2);
  const Escrita e(saida, icms, Versao(), ForcarTagRejeicao938(), ForcarTagRejeicao906());
  const TpcnCRT crt = NFe.Emit.CRT;
  // An emitter in Simples Nacional with CST 61 takes the CST branch because the list is checked as
  // well as the CRT; with CST 00 the same emitter goes to the CSOSN branch.
  // crtSimplesExcessoReceita counts as normal regime.
  const bool regimeNormal = Contem(kMonofasicos, icms.CST) ||
                            crt == TpcnCRT::crtSimplesExcessoReceita ||
                            crt == TpcnCRT::crtRegimeNormal;

  e.Grupo("ICMS", "N01");
  if (regimeNormal) {
    const std::string tag =
        e.Subgrupo("ICMS", CSTICMSGroupSuffix(icms.CST), CSTIcmsToIdGrupo(icms.CST));
    e.Campos(korig, kCST);
    EscreverConteudo(kPorCST, icms.CST, e);
    e.Grupo(Fechamento(tag));
  } else {
    const std::string tag =
        e.Subgrupo("ICMSSN", CSOSNIcmsToGrupo(icms.CSOSN), CSOSNIcmsToIdGrupo(icms.CSOSN));
    // The group needs no origin for the codes in kOrigemOpcional; for 101, 201, 202, 203 and 500
    // orig is mandatory.
    e.Campo(korig, Contem(kOrigemOpcional, icms.CSOSN) ? 0 : 1);
    e.Campo(kCSOSN);
    EscreverConteudo(kPorCSOSN, icms.CSOSN, e);
    e.Grupo(Fechamento(tag));
  }
  // Closes the outer element for both branches, after each has closed its own sub-group.
  e.Grupo("/ICMS");
}

}  // namespace orv
