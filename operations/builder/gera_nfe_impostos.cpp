// The tax groups of each product line and the document totals. The invoice rows hold the computed
// taxes: the builder copies them and derives deferral, retained single-phase values and the
// interstate difference for final consumers.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "data/routines/program_globals.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "operations/builder/gera_nfe_passos.h"

namespace orv {
namespace {

// The destination rate of the line's own tax rule.
constexpr std::array<std::string_view, 2> kAliquotaEfetivaSql = {
    "SELECT I.ALIQUOTAUFDESTINO FROM TRIBUTACAO_ITENS I",
    "WHERE I.CODIGO = :PARAM AND I.ALIQUOTAUFDESTINO > 0"};

// SUM gives one row even when no product matches, with II null in it. PreencheTotais therefore
// tests for null and not for an empty result.
constexpr std::array<std::string_view, 1> kSomaIISql = {
    "SELECT SUM(P.VALORIMPOSTOIMPORTACAO) AS II FROM NF_PRODUTOS P WHERE P.IDNF = :IDNF"};

// TIPOPRODUTO of a service line, which takes ISSQN in place of ICMS, IPI and II. The constant of
// the same name in the item builder is a unit text, not this code.
constexpr std::string_view kServico = "09";

// One row of a lookup table from a database code to its enumerator. Busca reads these tables, so
// codes need not match the enumerators' ordinals.
template <class E>
struct Codigo {
  int codigo;
  E valor;
};

using enum TpcnCSTIcms;
using enum TpcnCSOSNIcms;
// CST codes have at most two digits and CSOSN codes have three, so a code from CSTICMS matches one
// of the two tables at most. PreencheICMS can search both without first asking for the tax regime.
constexpr std::array<Codigo<TpcnCSTIcms>, 15> kCSTs = {{{0, cst00},
                                                        {10, cst10},
                                                        {20, cst20},
                                                        {30, cst30},
                                                        {40, cst40},
                                                        {41, cst41},
                                                        {45, cst45},
                                                        {50, cst50},
                                                        {51, cst51},
                                                        {60, cst60},
                                                        {61, cst61},
                                                        {70, cst70},
                                                        {80, cst80},
                                                        {81, cst81},
                                                        {90, cst90}}};
constexpr std::array<Codigo<TpcnCSOSNIcms>, 10> kCSOSNs = {{{101, csosn101},
                                                            {102, csosn102},
                                                            {103, csosn103},
                                                            {201, csosn201},
                                                            {202, csosn202},
                                                            {203, csosn203},
                                                            {300, csosn300},
                                                            {400, csosn400},
                                                            {500, csosn500},
                                                            {900, csosn900}}};

using enum TpcnDeterminacaoBaseIcmsST;
// TIPOBCICMSST; only 4 (added value margin) takes its margin from CORINGAICMSST.
constexpr std::array<Codigo<TpcnDeterminacaoBaseIcmsST>, 7> kModalidadesST = {
    {{-1, dbisMargemValorAgregado},
     {0, dbisPrecoTabelado},
     {1, dbisListaNegativa},
     {2, dbisListaPositiva},
     {3, dbisListaNeutra},
     {4, dbisMargemValorAgregado},
     {5, dbisPauta}}};
// Compared with the column's code and not with the enumerator, because -1 maps to the same
// enumerator but must leave the margin at zero.
constexpr int kModalidadeMargem = 4;

// Origins of imported goods: the interstate rate is 4 %.
constexpr std::array<int, 4> kOrigensImportadas = {1, 2, 3, 8};
constexpr std::int64_t kAliquotaImportados = 4;

// Share of the destination state by year; from 2019 on the whole difference.
struct Partilha {
  int ano;
  std::int64_t percentual;
};
// Keep the years ascending: the loop in PreencheICMSUFDest lets each later match replace the
// earlier one. 2018 matches two rows and ends at 80; 2020 matches all three and ends at 100.
constexpr std::array<Partilha, 3> kPartilhas = {{{2017, 60}, {2018, 80}, {2019, 100}}};

// Returns the first row with the code, or nothing for an unknown code, so callers can leave their
// field untouched.
template <class E, std::size_t N>
std::optional<E> Busca(const std::array<Codigo<E>, N>& tabela, std::int64_t codigo) {
  for (const Codigo<E>& linha : tabela)
    if (linha.codigo == codigo) return linha.valor;
  return std::nullopt;
}

ValorExato Cem() {
  return ValorExato::Inteiro(100);
}

// The two-digit code of a CST column as its enumerator; other codes leave the field.
template <class E>
void CodigoCST(std::int64_t codigo, E (*conversao)(bool&, std::string_view), E& campo) {
  // Outside 0 to 99 the arithmetic below would not give two digit characters.
  if (codigo < 0 || codigo > 99) return;
  bool ok = false;
  // The leading zero is kept: 5 becomes "05". The array has no terminator, so its size is passed
  // along with it.
  const char texto[] = {static_cast<char>('0' + codigo / 10), static_cast<char>('0' + codigo % 10)};
  const E valor = conversao(ok, std::string_view(texto, sizeof texto));
  if (ok) campo = valor;
}

// Reads finNFe, so PreencheFinalidade must have run. PreencheImpostos and PreencheTotais share
// this test, which keeps the IPI of the lines and of the totals in the same field.
bool DevolucaoSemIndustria(const GeraNFeContexto& c) {
  return c.NFe().Ide.finNFe == TpcnFinalidadeNFe::fnDevolucao &&
         Inteiro(c.Modulos.dataSets.fdqConfigEmissor, "INDUSTRIA") == 0;
}

// ICMS retained earlier by substitution, per unit sold.
void RetidoST(const db::Query& item, Currency qCom, TICMS& icms) {
  // The column is a unit value: 3 units with 10.00 each give a base of 30.00.
  icms.vBCSTRet = (ValorExato(qCom) * ValorObrigatorio(item, "BASESTRETIDO")).Arredondado();
  icms.pST = ValorObrigatorio(item, "ALIQUOTASTRETIRDO");
  icms.vICMSSubstituto =
      (ValorExato(qCom) * ValorObrigatorio(item, "VALORICMSSUBISTITUTO")).Arredondado();
  icms.vICMSSTRet = ValorObrigatorio(item, "VALORICMSSTRETIDO");
}

// The effective ICMS of a sale to a final consumer, at the destination rate of the line's tax
// rule; false when the rule has none.
bool Efetivo(GeraNFeContexto& c, const db::Query& item, Currency vProd, TICMS& icms) {
  // The item row being read lives in another query, Modulos.fdqBusca. Opening this search there
  // would lose the current line.
  db::Query& aliquota = c.Modulos.dataSets.fdqBusca2;
  AbreConsulta(aliquota, kAliquotaEfetivaSql, {Inteiro(item, "IDTRIBUTACAOITENS")});
  if (aliquota.IsEmpty()) return false;
  icms.pRedBCEfet = Currency{};
  icms.vBCEfet = vProd;
  icms.pICMSEfet = ValorObrigatorio(aliquota, "ALIQUOTAUFDESTINO");
  // A rate of 18 on a product value of 200.00 gives 36.00. The base is the full vProd, in keeping
  // with the zero reduction above.
  icms.vICMSEfet = (ValorExato(icms.pICMSEfet) / Cem() * icms.vBCEfet).Arredondado();
  return true;
}

// Single-phase ICMS of code 61. A buyer who is not a final consumer gets retained values worked
// out from the unit columns; a final consumer gets the fuel quantity as base, zero single-phase
// values and the effective ICMS.
void Monofasico(GeraNFeContexto& c, const db::Query& item, const TProd& prod, TICMS& icms) {
  const TpcnConsumidorFinal indFinal = c.NFe().Ide.indFinal;
  if (indFinal != TpcnConsumidorFinal::cfNao) {
    icms.qBCMonoRet = Currency{};
    icms.vICMSMonoRet = Currency{};
  } else {
    icms.qBCMonoRet =
        (ValorExato(prod.qCom) * ValorObrigatorio(item, "BASESTRETIDO")).Arredondado();
    icms.vICMSMonoRet =
        (ValorExato(prod.qCom) * ValorObrigatorio(item, "VALORICMSSUBISTITUTO")).Arredondado();
    RetidoST(item, prod.qCom, icms);
  }
  if (indFinal != TpcnConsumidorFinal::cfConsumidorFinal) return;
  // PreencheCombustivel fills qTemp, so it has to run before the taxes, as PreencheProduto does. A
  // line it skips keeps the quantity it had.
  icms.qBCMonoRet = prod.comb.qTemp;
  icms.vICMSMono = icms.vICMSMonoReten = icms.vICMSMonoOp = icms.vICMSMonoDif = icms.vICMSMonoRet =
      Currency{};
  Efetivo(c, item, prod.vProd, icms);
  // PreencheTotais writes this sum to the document, so a line processed twice would count twice.
  c.SomaQBCMonoRet += icms.qBCMonoRet;
}

// Retained ST for a buyer who resells; effective ICMS for a final consumer.
void RetidoOuEfetivo(GeraNFeContexto& c, const db::Query& item, const TProd& prod, TICMS& icms) {
  const TpcnConsumidorFinal indFinal = c.NFe().Ide.indFinal;
  if (indFinal == TpcnConsumidorFinal::cfNao)
    RetidoST(item, prod.qCom, icms);
  else if (indFinal == TpcnConsumidorFinal::cfConsumidorFinal)
    Efetivo(c, item, prod.vProd, icms);
}

// Deferral: the operation's ICMS, the part deferred and its percentage (0 without an operation
// value).
void Diferimento(const db::Query& item, TICMS& icms) {
  // With a base of 1000.00 and a rate of 18, the operation's ICMS is 180.00. If VALORICMS is
  // 90.00, the deferred part is 90.00 and pDif is 50.
  const ValorExato operacao = ValorExato(ValorObrigatorio(item, "BASEICMS")) *
                              ValorObrigatorio(item, "ALIQUOTAICMS") / Cem();
  icms.vICMSOp = operacao.Arredondado();
  icms.vICMSDif = icms.vICMSOp - ValorObrigatorio(item, "VALORICMS");
  // A zero base or rate makes the operation value zero, and the division must not run then.
  icms.pDif =
      operacao.Zero() ? Currency{} : (ValorExato(icms.vICMSDif) / operacao * Cem()).Arredondado();
}

// Fills the fields special to the code first, then the columns common to all codes.
// PreencheICMSUFDest later reads the origin set here, so this must come before it.
void PreencheICMS(GeraNFeContexto& c, const db::Query& item, const TProd& prod, TICMS& icms) {
  // Text that is not an integer is treated as code 90.
  const std::int64_t codigo = TextoInteiro(Texto(item, "CSTICMS")).value_or(90);
  if (auto cst = Busca(kCSTs, codigo)) icms.CST = *cst;
  if (auto csosn = Busca(kCSOSNs, codigo)) icms.CSOSN = *csosn;
  switch (codigo) {
    case 40:
      // For a SUFRAMA buyer the discounts go out as relieved ICMS. PreencheProduto leaves vDesc at
      // zero for the same buyers, so the amount is not deducted twice.
      if (Inteiro(c.NF, "DEST_SUFRAMA") != 0) {
        icms.motDesICMS = TpcnMotivoDesoneracaoICMS::mdiSuframa;
        icms.vICMSDeson =
            ValorObrigatorio(item, "DESCONTOS") + ValorObrigatorio(item, "DESCONTO_RATEIO");
      }
      break;
    case 51:
      Diferimento(item, icms);
      break;
    // CST 60 and CSOSN 500 both mean ICMS already collected by substitution, one for each tax
    // regime.
    case 60:
    case 500:
      RetidoOuEfetivo(c, item, prod, icms);
      break;
    case 61:
      Monofasico(c, item, prod, icms);
      break;
    default:
      break;
  }

  const std::string origem = TextoObrigatorio(item, "ORIGEM_CST");
  // Text that is not an integer counts as origin 0. PreencheICMSUFDest casts this enumerator back
  // to a number to find imported goods, so its ordinals must stay equal to the origin codes.
  if (auto orig = Ordinal<TpcnOrigemMercadoria>(TextoInteiro(origem).value_or(0), 9))
    icms.orig = *orig;
  if (auto modBC =
          Ordinal<TpcnDeterminacaoBaseIcms>(Obrigatorio(item, "TIPOBCICMS").AsInteger(), 4))
    icms.modBC = *modBC;
  icms.vBC = ValorObrigatorio(item, "BASEICMS");
  icms.pICMS = ValorObrigatorio(item, "ALIQUOTAICMS");
  icms.vICMS = ValorObrigatorio(item, "VALORICMS");
  const std::int64_t modalidadeST = Obrigatorio(item, "TIPOBCICMSST").AsInteger();
  if (auto modBCST = Busca(kModalidadesST, modalidadeST)) {
    icms.modBCST = *modBCST;
    icms.pMVAST =
        modalidadeST == kModalidadeMargem ? ValorObrigatorio(item, "CORINGAICMSST") : Currency{};
  }
  icms.pRedBCST = Currency{};
  icms.vBCST = ValorObrigatorio(item, "BASEICMSST");
  icms.pICMSST = ValorObrigatorio(item, "ALIQUOTAICMSST");
  icms.vICMSST = ValorObrigatorio(item, "VALORICMSST");
  icms.pRedBC = ValorObrigatorio(item, "REDUCAOICMS");
  // Emit.CRT must be filled before the items. The credit uses the company's configured rate: a
  // base of 1000.00 at 1.25 gives 12.50.
  if (c.NFe().Emit.CRT == TpcnCRT::crtSimplesNacional) {
    icms.pCredSN = Valor(c.Modulos.fdqConfig, "ALIQUOTASIMPLES");
    icms.vCredICMSSN =
        (ValorExato(ValorObrigatorio(item, "BASEICMS")) * icms.pCredSN / Cem()).Arredondado();
  }
}

void PreencheIPI(const db::Query& item, TIPI& ipi) {
  const std::int64_t cst = Obrigatorio(item, "CSTIPI").AsInteger();
  CodigoCST(cst, &StrToCstIpi, ipi.CST);
  ipi.clEnq = "00000";
  // Codes 52 and 55, exempt and suspended exits, must name their legal framing, so it comes from
  // the line. Other codes take the general "999".
  ipi.cEnq = cst == 52 || cst == 55 ? TextoObrigatorio(item, "ENQUADRAMENTOIPI") : "999";
  ipi.vBC = ValorObrigatorio(item, "BASEIPI");
  ipi.pIPI = ValorObrigatorio(item, "ALIQUOTAIPI");
  ipi.vIPI = ValorObrigatorio(item, "VALORIPI");
}

// Called for goods of any origin, not just imported ones. VALORIMPOSTOIMPORTACAO is also the
// column summed for the total, so both places must keep reading the same one.
void PreencheII(const db::Query& item, TII& ii) {
  ii.vBc = ValorObrigatorio(item, "BASEIMPORTACAO");
  ii.vDespAdu = ValorObrigatorio(item, "VALORADUANEIRO");
  ii.vII = ValorObrigatorio(item, "VALORIMPOSTOIMPORTACAO");
  ii.vIOF = ValorObrigatorio(item, "VALORIOF");
}

void PreencheISSQN(const GeraNFeContexto& c, const db::Query& item, TISSQN& issqn) {
  issqn.cSitTrib = TpcnISSQNcSitTrib::ISSQNcSitTribNORMAL;
  issqn.vBC = ValorObrigatorio(item, "BASEISS");
  issqn.vAliq = ValorObrigatorio(item, "ALIQUOTAISS");
  issqn.vISSQN = ValorObrigatorio(item, "VALORISS");
  // The municipality is the issuer's, so the issuer's address must be filled before the items.
  issqn.cMunFG = c.NFe().Emit.EnderEmit.cMun;
  issqn.cListServ = Texto(item, "CODIGOSERVICO");
}

// Substitution groups exist for CST 05 and 75.
bool ComSubstituicao(std::string_view cst) {
  return cst == "75" || cst == "05";
}

// PIS and COFINS: the same columns fill the percentage and the quantity forms; the writer picks
// one by the CST.
template <class Grupo, class GrupoST, class CST>
void PreencheContribuicao(const db::Query& item, std::string_view sufixo,
                          CST (*conversao)(bool&, std::string_view), Grupo& grupo, GrupoST& st,
                          Currency Grupo::*percentual, Currency Grupo::*valor,
                          Currency GrupoST::*percentualST, Currency GrupoST::*valorST,
                          Currency GrupoST::*baseST) {
  // The suffix builds the column names: "PIS" reads CSTPIS, BASEPIS, ALIQUOTAPIS and VALORPIS. The
  // member pointers do the same for the fields, whose names differ between the groups.
  const std::string colunaCST = "CST" + std::string(sufixo);
  const std::string textoCST = Trim(TextoObrigatorio(item, colunaCST));
  // Text that is not an integer falls back to 4, which CodigoCST turns into "04".
  CodigoCST(TextoInteiro(textoCST).value_or(4), conversao, grupo.CST);
  const Currency base = ValorObrigatorio(item, "BASE" + std::string(sufixo));
  const Currency aliquota = ValorObrigatorio(item, "ALIQUOTA" + std::string(sufixo));
  const Currency total = ValorObrigatorio(item, "VALOR" + std::string(sufixo));
  grupo.vBC = base;
  grupo.*percentual = aliquota;
  grupo.*valor = total;
  grupo.qBCProd = base;
  grupo.vAliqProd = aliquota;
  if (!ComSubstituicao(textoCST)) return;
  // One form only: the writer would write a group for each form given, twice the same group.
  st.*baseST = base;
  st.*percentualST = aliquota;
  st.*valorST = total;
}

// A final consumer without state registration in another state: the destination state's share.
bool Interestadual(const GeraNFeContexto& c, const db::Query& item) {
  // Depends on the recipient's indicator and on tpNF, idDest and indFinal. PreencheProduto may
  // have just changed idDest from this line's CFOP. A null VALORISS fails the test, in line with
  // PreencheProduto, which treats it as a service.
  const TNFe& nfe = c.NFe();
  const db::Field iss = item.FieldByName("VALORISS");
  const TpcnindIEDest ie = nfe.Dest.indIEDest;
  return !iss.IsNull() && iss.AsCurrencyUnits() == 0 && nfe.Ide.tpNF == TpcnTipoNFe::tnSaida &&
         nfe.Ide.idDest == TpcnDestinoOperacao::doInterestadual &&
         nfe.Ide.indFinal == TpcnConsumidorFinal::cfConsumidorFinal &&
         (ie == TpcnindIEDest::inNaoContribuinte || ie == TpcnindIEDest::inIsento);
}

// Raises a negative amount to zero, for example when the ICMS already charged exceeds the
// destination's ICMS.
Currency NaoNegativo(Currency valor) {
  return valor < Currency{} ? Currency{} : valor;
}

void PreencheICMSUFDest(GeraNFeContexto& c, const db::Query& item, const TICMS& icms,
                        TICMSUFDest& dest) {
  const Currency baseICMS = ValorObrigatorio(item, "BASEICMS");
  const Currency baseDestino = ValorObrigatorio(item, "BASEUFDESTINO");
  // BASEUFDESTINO is a percentage, not an amount. With a base of 1000.00, IPI of 50.00 and 80 in
  // the column, the result is 840.00. Zero or less means no reduction, and the ICMS base is used
  // without the IPI.
  dest.vBCUFDest = NaoNegativo(
      baseDestino > Currency{}
          ? ((ValorExato(baseICMS) + ValorObrigatorio(item, "VALORIPI")) * baseDestino / Cem())
                .Arredondado()
          : baseICMS);
  dest.pFCPUFDest = NaoNegativo(ValorObrigatorio(item, "ALIQUOTAFUNDOPROBREZA"));
  dest.pICMSUFDest = NaoNegativo(ValorObrigatorio(item, "ALIQUOTAUFDESTINO"));

  const int origem = static_cast<int>(icms.orig);
  const bool importado = std::ranges::find(kOrigensImportadas, origem) != kOrigensImportadas.end();
  dest.pICMSInter = importado
                        ? Currency::FromInt(kAliquotaImportados)
                        : AliquotaICMSPorUF(c.NFe().Emit.EnderEmit.UF, c.NFe().Dest.EnderDest.UF);
  // The year comes from the current moment given by the context, not from the issue date.
  const int ano = YearOf(c.Agora());
  for (const Partilha& partilha : kPartilhas)
    if (ano >= partilha.ano) dest.pICMSInterPart = Currency::FromInt(partilha.percentual);

  // The poverty fund is charged on the same base, which goes with its rate.
  dest.vBCFCPUFDest = dest.pFCPUFDest > Currency{} ? dest.vBCUFDest : Currency{};
  dest.vFCPUFDest =
      NaoNegativo((ValorExato(dest.pFCPUFDest) * dest.vBCFCPUFDest / Cem()).Arredondado(2));
  // The ICMS already charged on the line is taken off: 18 percent of 1000.00 is 180.00, less
  // 120.00 of VALORICMS leaves 60.00. The rate in pICMSInter is informed but takes no part in this
  // sum.
  dest.vICMSUFDest =
      NaoNegativo((ValorExato(dest.pICMSUFDest) * dest.vBCUFDest / Cem()).Arredondado(2) -
                  ValorObrigatorio(item, "VALORICMS"));
  dest.vICMSUFRemet = Currency{};

  // The line amounts are already rounded to cents here, so the totals equal the sum of what the
  // lines show.
  c.SomaVFCPUFDest += dest.vFCPUFDest;
  c.SomaVICMSUFDest += dest.vICMSUFDest;
  c.SomaVICMSUFRemet += dest.vICMSUFRemet;
}

}  // namespace

// Last step of PreencheProduto, because it needs the finished product fields and fuel data. Goods
// get ICMS, IPI and II, services get ISSQN, and both get PIS and COFINS.
void PreencheImpostos(GeraNFeContexto& c, const db::Query& item, TDetCollectionItem& det) {
  TImposto& imposto = det.Imposto;
  const bool servico = Texto(item, "TIPOPRODUTO") == kServico;
  const bool semIPI = !servico && DevolucaoSemIndustria(c);
  // On a return by a company that is not an industry, the IPI goes out as returned tax, at 100
  // percent of the goods, and the normal IPI group is left out.
  if (semIPI) {
    det.vIPIDevol = ValorObrigatorio(item, "VALORIPI");
    det.pDevol = Currency::FromInt(100);
  }
  if (!servico) {
    PreencheICMS(c, item, det.Prod, imposto.ICMS);
    if (c.Modelo55() && !semIPI) PreencheIPI(item, imposto.IPI);
    PreencheII(item, imposto.II);
  } else {
    PreencheISSQN(c, item, imposto.ISSQN);
  }
  PreencheContribuicao(item, "PIS", &StrToCstPis, imposto.PIS, imposto.PISST, &TPIS::pPIS,
                       &TPIS::vPIS, &TPISST::pPis, &TPISST::vPIS, &TPISST::vBc);
  PreencheContribuicao(item, "COFINS", &StrToCstCofins, imposto.COFINS, imposto.COFINSST,
                       &TCOFINS::pCOFINS, &TCOFINS::vCOFINS, &TCOFINSST::pCOFINS,
                       &TCOFINSST::vCOFINS, &TCOFINSST::vBC);
  // Must follow PreencheICMS, whose origin decides between the imported rate and the rate between
  // the two states.
  if (Interestadual(c, item)) PreencheICMSUFDest(c, item, imposto.ICMS, imposto.ICMSUFDest);
}

// Run after PreencheItens: it uses the sums gathered by the lines, may change the lines
// themselves, and reopens the query that PreencheItens iterates.
void PreencheTotais(GeraNFeContexto& c) {
  TNFe& nfe = c.NFe();
  const db::Query& nf = c.NF;
  db::Query& soma = c.Modulos.fdqBusca;
  AbreConsulta(soma, kSomaIISql, {c.IDNFE});
  TICMSTot& tot = nfe.Total.ICMSTot;
  tot.vBC = Valor(nf, "VBC");
  tot.vICMS = Valor(nf, "VICMS");
  tot.vBCST = Valor(nf, "VBCST");
  tot.vST = Valor(nf, "VST");
  const Currency vProd = Valor(nf, "VPROD");
  // The invoice's own total is preferred; the sum of the lines stands in when VPROD is zero or
  // negative.
  tot.vProd = vProd > Currency{} ? vProd : c.SomaVProd;
  tot.vFrete = Valor(nf, "VFRETE");
  tot.vSeg = Valor(nf, "VSEG");
  // With SUFRAMA the discount is relieved ICMS.
  const Currency vDesc = Valor(nf, "VDESC");
  if (Inteiro(nf, "DEST_SUFRAMA") != 0) {
    tot.vICMSDeson = vDesc;
    tot.vDesc = Currency{};
  } else {
    tot.vICMSDeson = Currency{};
    tot.vDesc = NaoNegativo(vDesc);
  }
  if (!Nulo(soma, "II")) tot.vII = Valor(soma, "II");
  // Same choice as on the lines, so that the total lands in the field the lines used.
  if (DevolucaoSemIndustria(c))
    tot.vIPIDevol = Valor(nf, "VIPI");
  else
    tot.vIPI = Valor(nf, "VIPI");
  tot.vPIS = Valor(nf, "VPIS");
  tot.vCOFINS = Valor(nf, "VCOFINS");
  const Currency couvert = Valor(nf, "COUVERT");
  // PreencheProduto adds the couvert to the vOutro of the last line, so the total has to include
  // it as well.
  tot.vOutro = couvert > Currency{} ? Valor(nf, "VOUTRO") + couvert : Valor(nf, "VOUTRO");
  // A zero total with amounts left on the lines would not add up, so the lines are cleared to
  // match.
  if (tot.vOutro == Currency{})
    for (int i = 0; i < nfe.Det.Count(); ++i) nfe.Det[i].Prod.vOutro = Currency{};
  tot.vNF = Valor(nf, "VNF");
  tot.vFCPUFDest = c.SomaVFCPUFDest;
  tot.vICMSUFDest = c.SomaVICMSUFDest;
  tot.vICMSUFRemet = c.SomaVICMSUFRemet;
  tot.qBCMono = tot.qBCMonoReten = Currency{};
  tot.qBCMonoRet = c.SomaQBCMonoRet;
  const Currency tributos = Valor(nf, "IMPOSTOSTOTAIS");
  // Same buyer condition as the approximate tax of each line in PreencheProduto.
  if (tributos > Currency{} && nfe.Ide.indFinal == TpcnConsumidorFinal::cfConsumidorFinal)
    tot.vTotTrib = tributos;

  if (Valor(nf, "VALORISS") > Currency{}) {
    TISSQNtot& iss = nfe.Total.ISSQNtot;
    iss.vISS = Valor(nf, "VALORISS");
    iss.vBC = Valor(nf, "BASEISS");
    // The discount is added back to the base to show the gross services: a base of 90.00 and a
    // discount of 10.00 give 100.00. It uses the raw vDesc, because tot.vDesc is zero for a
    // SUFRAMA buyer.
    iss.vServ = vDesc + iss.vBC;
    iss.vPIS = iss.vCOFINS = Currency{};
    iss.cRegTrib = TpcnRegTribISSQN::RTISSMEEPP;
    iss.dCompet = c.Agora();
    tot.vProd = Currency{};
  }
}

}  // namespace orv
