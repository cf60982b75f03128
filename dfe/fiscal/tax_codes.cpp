/*
 * Converts the tax codes of a document item to their texts, group suffixes and printed
 * descriptions, and reads texts back into values. The conversions are lookups in constant tables:
 * the public functions hand a table to TableValueToStr or StrToTableValue, while the CSOSN group
 * suffixes go through FindCsosnGrupo. Reading and writing share one table except for the ICMS CST,
 * whose written texts are not unique and so need a second table for reading. The PIS and COFINS
 * tables are built at compile time from one list of texts, which ties that list to the order of
 * both enumerations.
 */
#include "dfe/fiscal/tax_codes.h"

#include <array>
#include <cstddef>

#include "dfe/fiscal/enums.h"

namespace orv {

namespace {

using Orig = TpcnOrigemMercadoria;
// The empty text belongs to oeVazio, which keeps an absent origin apart from oeNacional with its
// "0". Value and text are paired in each row, so the order of the enumeration does not affect the
// codes.
constexpr EnumText<Orig> kOrigemMercadoria[] = {
    {Orig::oeNacional, "0"},
    {Orig::oeEstrangeiraImportacaoDireta, "1"},
    {Orig::oeEstrangeiraAdquiridaBrasil, "2"},
    {Orig::oeNacionalConteudoImportacaoSuperior40, "3"},
    {Orig::oeNacionalProcessosBasicos, "4"},
    {Orig::oeNacionalConteudoImportacaoInferiorIgual40, "5"},
    {Orig::oeEstrangeiraImportacaoDiretaSemSimilar, "6"},
    {Orig::oeEstrangeiraAdquiridaBrasilSemSimilar, "7"},
    {Orig::oeNacionalConteudoImportacaoSuperior70, "8"},
    {Orig::oeReservadoParaUsoFuturo, "9"},
    {Orig::oeVazio, ""},
};

using Cst = TpcnCSTIcms;

// Written texts: the partition, pass-on and other-state values repeat the plain codes.
constexpr EnumText<Cst> kCSTIcmsEscrita[] = {
    {Cst::cstVazio, ""},         {Cst::cst00, "00"},     {Cst::cst10, "10"},
    {Cst::cst20, "20"},          {Cst::cst30, "30"},     {Cst::cst40, "40"},
    {Cst::cst41, "41"},          {Cst::cst45, "45"},     {Cst::cst50, "50"},
    {Cst::cst51, "51"},          {Cst::cst60, "60"},     {Cst::cst70, "70"},
    {Cst::cst80, "80"},          {Cst::cst81, "81"},     {Cst::cst90, "90"},
    {Cst::cstICMSOutraUF, "90"}, {Cst::cstICMSSN, "SN"}, {Cst::cstPart10, "10"},
    {Cst::cstPart90, "90"},      {Cst::cstRep41, "41"},  {Cst::cstRep60, "60"},
    {Cst::cst02, "02"},          {Cst::cst15, "15"},     {Cst::cst53, "53"},
    {Cst::cst61, "61"},
};

// Read texts: every value has a text of its own.
constexpr EnumText<Cst> kCSTIcmsLeitura[] = {
    {Cst::cstVazio, ""},         {Cst::cst00, "00"},       {Cst::cst10, "10"},
    {Cst::cst20, "20"},          {Cst::cst30, "30"},       {Cst::cst40, "40"},
    {Cst::cst41, "41"},          {Cst::cst45, "45"},       {Cst::cst50, "50"},
    {Cst::cst51, "51"},          {Cst::cst60, "60"},       {Cst::cst70, "70"},
    {Cst::cst80, "80"},          {Cst::cst81, "81"},       {Cst::cst90, "90"},
    {Cst::cstICMSOutraUF, "91"}, {Cst::cstICMSSN, "SN"},   {Cst::cstPart10, "10part"},
    {Cst::cstPart90, "90part"},  {Cst::cstRep41, "41rep"}, {Cst::cstRep60, "60rep"},
    {Cst::cst02, "02"},          {Cst::cst15, "15"},       {Cst::cst53, "53"},
    {Cst::cst61, "61"},
};

// Values that go into the same group share a suffix: cst40, cst41 and cst50 give "06", both
// partition values "10a" and both pass-on values "10b". The table therefore works only from value
// to suffix; a suffix cannot be read back to a single value.
constexpr EnumText<Cst> kCSTIcmsIdGrupo[] = {
    {Cst::cst00, "02"},     {Cst::cst10, "03"},      {Cst::cst20, "04"},
    {Cst::cst30, "05"},     {Cst::cst40, "06"},      {Cst::cst41, "06"},
    {Cst::cst50, "06"},     {Cst::cst51, "07"},      {Cst::cst60, "08"},
    {Cst::cst70, "09"},     {Cst::cst80, "10"},      {Cst::cst81, "11"},
    {Cst::cst90, "12"},     {Cst::cstPart10, "10a"}, {Cst::cstPart90, "10a"},
    {Cst::cstRep41, "10b"}, {Cst::cstRep60, "10b"},  {Cst::cst02, "13"},
    {Cst::cst15, "14"},     {Cst::cst53, "15"},      {Cst::cst61, "16"},
};

// The code at the head of a description is display text, not a key: cstICMSSN is described with
// "90" although CSTIcmsToStr writes "SN", and the partition and pass-on rows repeat the codes of
// the plain ones. A value cannot be recovered from it.
constexpr EnumText<Cst> kCSTIcmsDescricao[] = {
    {Cst::cstVazio, "VAZIO"},
    {Cst::cst00, "00 - TRIBUTAÇÃO NORMAL DO ICMS"},
    {Cst::cst10, "10 - TRIBUTAÇÃO COM COBRANÇA DO ICMS POR SUBST. TRIBUTÁRIA"},
    {Cst::cst20, "20 - TRIBUTAÇÃO COM REDUÇÃO DE BC DO ICMS"},
    {Cst::cst30, "30 - TRIBUTAÇÃO ISENTA E COM COBRANÇA DO ICMS POR SUBST. TRIBUTÁRIA"},
    {Cst::cst40, "40 - ICMS ISENÇÃO"},
    {Cst::cst41, "41 - ICMS NÃO TRIBUTADO"},
    {Cst::cst45, "45 - ICMS ISENTO, NÃO TRIBUTADO OU DIFERIDO"},
    {Cst::cst50, "50 - ICMS SUSPENSÃO"},
    {Cst::cst51, "51 - ICMS DIFERIDO"},
    {Cst::cst60, "60 - ICMS COBRADO POR SUBSTITUIÇÃO TRIBUTÁRIA"},
    {Cst::cst70, "70 - TRIBUTAÇÃO COM REDUÇÃO DE BC E COBRANÇA DO ICMS POR SUBST. TRIBUTÁRIA"},
    {Cst::cst80, "80 - RESPONSABILIDADE DO RECOLHIMENTO DO ICMS ATRIBUÍDO AO TOMADOR OU 3° POR ST"},
    {Cst::cst81, "81 - ICMS DEVIDO À OUTRA UF"},
    {Cst::cst90, "90 - ICMS OUTROS"},
    {Cst::cstICMSOutraUF,
     "90 - ICMS DEVIDO A UF DE ORIGEM DA PRESTACAO, QUANDO DIFERENTE DA UF DO EMITENTE"},
    {Cst::cstICMSSN, "90 - SIMPLES NACIONAL"},
    {Cst::cstPart10,
     "10 - TRIBUTADA E COM COBRANÇA DO ICMS POR SUBSTITUIÇÃO TRIBUTÁRIA - PARTILHA"},
    {Cst::cstPart90, "90 - OUTROS - PARTILHA"},
    {Cst::cstRep41, "41 - NÃO TRIBUTADO - REPASSE"},
    {Cst::cstRep60, "60 - COBRADO ANTERIORMENTE POR SUBSTITUIÇÃO TRIBUTÁRIA - REPASSE"},
    {Cst::cst02, "02 - Tributação monofásica própria sobre combustíveis"},
    {Cst::cst15,
     "15 - Tributação monofásica própria e com responsabilidade pela retenção sobre combustíveis"},
    {Cst::cst53, "53 - Tributação monofásica sobre combustíveis com recolhimento diferido"},
    {Cst::cst61, "61 - Tributação monofásica sobre combustíveis cobrada anteriormente"},
};

using Csosn = TpcnCSOSNIcms;
// One table serves both directions because no text occurs twice, so a written value reads back as
// itself.
constexpr EnumText<Csosn> kCSOSNIcms[] = {
    {Csosn::csosnVazio, ""},  {Csosn::csosn101, "101"}, {Csosn::csosn102, "102"},
    {Csosn::csosn103, "103"}, {Csosn::csosn201, "201"}, {Csosn::csosn202, "202"},
    {Csosn::csosn203, "203"}, {Csosn::csosn300, "300"}, {Csosn::csosn400, "400"},
    {Csosn::csosn500, "500"}, {Csosn::csosn900, "900"},
};

// Group name suffix and field ID suffix of the ICMSSN group opened for each CSOSN.
struct CsosnGrupo {
  // Search key; it may occur in one row only, as FindCsosnGrupo stops at the first match.
  Csosn value;
  // Code of the group, which can differ from the item's own code: the row of csosn103 holds "102".
  std::string_view grupo;
  // Belongs to the group as well, so rows with the same grupo must carry the same id_grupo.
  std::string_view id_grupo;
};

// Ten codes share six groups: 102, 103, 300 and 400 open group 102, and 202 and 203 open group
// 202. csosnVazio has no row, which is how it ends up with empty suffixes.
constexpr CsosnGrupo kCSOSNGrupos[] = {
    {Csosn::csosn101, "101", "10c"}, {Csosn::csosn102, "102", "10d"},
    {Csosn::csosn103, "102", "10d"}, {Csosn::csosn300, "102", "10d"},
    {Csosn::csosn400, "102", "10d"}, {Csosn::csosn201, "201", "10e"},
    {Csosn::csosn202, "202", "10f"}, {Csosn::csosn203, "202", "10f"},
    {Csosn::csosn500, "500", "10g"}, {Csosn::csosn900, "900", "10h"},
};

// The result points into the constant table and stays valid for the whole run. It is null for a
// value without a row, so callers must test it before use.
const CsosnGrupo* FindCsosnGrupo(Csosn value) {
  for (const auto& row : kCSOSNGrupos) {
    if (row.value == value) return &row;
  }
  return nullptr;
}

// PIS and COFINS share their codes; the texts follow the enumeration order.
constexpr std::string_view kCstPisCofinsTextos[] = {
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50",
    "51", "52", "53", "54", "55", "56", "60", "61", "62", "63", "64",
    "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99",
};
// Taken from the list itself, so a text added there also enlarges the generated tables and makes
// the assertions below demand a matching enumerator.
constexpr std::size_t kCstPisCofinsCount = std::size(kCstPisCofinsTextos);

// Pairs text i with the enumerator numbered i: 0 gives "01", 9 gives "49" and 17 gives "60". This
// needs enumerators numbered from 0 without gaps, in the order of the list.
template <typename E>
constexpr std::array<EnumText<E>, kCstPisCofinsCount> MakeCstPisCofinsTable() {
  std::array<EnumText<E>, kCstPisCofinsCount> table{};
  for (std::size_t i = 0; i < kCstPisCofinsCount; ++i) {
    table[i] = {static_cast<E>(i), kCstPisCofinsTextos[i]};
  }
  return table;
}

// The last enumerator's number plus 1 is the count of values, 33 here. The assertion catches a
// missing or surplus code but not two swapped ones, so the order itself has to be kept by hand.
static_assert(static_cast<std::size_t>(TpcnCstPis::pis99) + 1 == kCstPisCofinsCount);
static_assert(static_cast<std::size_t>(TpcnCstCofins::cof99) + 1 == kCstPisCofinsCount);
constexpr auto kCstPis = MakeCstPisCofinsTable<TpcnCstPis>();
constexpr auto kCstCofins = MakeCstPisCofinsTable<TpcnCstCofins>();

using Iss = TpcnRegTribISSQN;
// RTISSNenhum stands first here although it is last in the enumeration, because the first row
// supplies the value for an unlisted text. Moving the row would change that fallback.
constexpr EnumText<Iss> kRegTribISSQN[] = {
    {Iss::RTISSNenhum, "0"},      {Iss::RTISSMicroempresaMunicipal, "1"},
    {Iss::RTISSEstimativa, "2"},  {Iss::RTISSSociedadeProfissionais, "3"},
    {Iss::RTISSCooperativa, "4"}, {Iss::RTISSMEI, "5"},
    {Iss::RTISSMEEPP, "6"},
};

}  // namespace

std::string OrigemMercadoriaToStr(TpcnOrigemMercadoria value) {
  return TableValueToStr(value, kOrigemMercadoria);
}
TpcnOrigemMercadoria StrToOrigemMercadoria(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kOrigemMercadoria);
}

// The variant is lost in writing: cstICMSOutraUF becomes "90", which StrToCSTIcms reads back as
// cst90. A caller that needs the variant must keep the value, not the text.
std::string CSTIcmsToStr(TpcnCSTIcms value) {
  return TableValueToStr(value, kCSTIcmsEscrita);
}
// Needs the table with distinct texts; in the written one "10" would fit both cst10 and cstPart10.
TpcnCSTIcms StrToCSTIcms(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kCSTIcmsLeitura);
}
std::string CSTIcmsToIdGrupo(TpcnCSTIcms value) {
  return TableValueToStr(value, kCSTIcmsIdGrupo);
}
std::string CSTIcmsToDescricao(TpcnCSTIcms value) {
  return TableValueToStr(value, kCSTIcmsDescricao);
}

std::string CSOSNIcmsToStr(TpcnCSOSNIcms value) {
  return TableValueToStr(value, kCSOSNIcms);
}
TpcnCSOSNIcms StrToCSOSNIcms(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kCSOSNIcms);
}
std::string CSOSNIcmsToGrupo(TpcnCSOSNIcms value) {
  const CsosnGrupo* row = FindCsosnGrupo(value);
  return row ? std::string(row->grupo) : std::string();
}
std::string CSOSNIcmsToIdGrupo(TpcnCSOSNIcms value) {
  const CsosnGrupo* row = FindCsosnGrupo(value);
  return row ? std::string(row->id_grupo) : std::string();
}

// An enumerator's number is not its code (pis49 is number 9), so the value must go through the
// table rather than be cast to a number.
std::string CstPisToStr(TpcnCstPis value) {
  return TableValueToStr(value, kCstPis);
}
TpcnCstPis StrToCstPis(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kCstPis);
}

std::string CstCofinsToStr(TpcnCstCofins value) {
  return TableValueToStr(value, kCstCofins);
}
TpcnCstCofins StrToCstCofins(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kCstCofins);
}

std::string RegTribISSQNToStr(TpcnRegTribISSQN value) {
  return TableValueToStr(value, kRegTribISSQN);
}
TpcnRegTribISSQN StrToRegTribISSQN(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kRegTribISSQN);
}

}  // namespace orv
