/*
 * Converts the enumerated item, tax, payment and freight fields of the document to and from their
 * XML texts, and gives the printed descriptions of some of them. Each enumeration has a constant
 * table; most ToStr and StrTo pairs hand theirs to the shared lookups TableValueToStr and
 * StrToTableValue, which take both directions from the same rows. Tables with a third column also
 * feed DescriptionOf, while the vehicle codes kept as plain numbers or texts in the model go
 * through CodeDescription. The tpGuia pair stands apart: it indexes its texts by ordinal and
 * reports an unknown text by exception instead of through ok. The tables are constant and no state
 * is kept, so the functions need no call order.
 */
#include "nfe/model/item_enums.h"

#include <cstddef>
#include <iterator>
#include <span>

#include "dfe/fiscal/enums.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"

namespace orv {

namespace {

using Dbi = TpcnDeterminacaoBaseIcms;
// The digits are those of the own-ICMS base and differ from the substitution table below: "0" is
// the added-value margin here but the listed price there, and "1" is dbiPauta here while dbisPauta
// is "5". The two tables can't be exchanged.
constexpr EnumText<Dbi> kDeterminacaoBaseIcms[] = {
    {Dbi::dbiMargemValorAgregado, "0"}, {Dbi::dbiPauta, "1"}, {Dbi::dbiPrecoTabelado, "2"},
    {Dbi::dbiValorOperacao, "3"},       {Dbi::dbiNenhum, ""},
};

using Dbis = TpcnDeterminacaoBaseIcmsST;
// The empty text belongs to the shared kNaoInformado value, not to an enumerator of this type as
// with dbiNenhum above. Code that tests for an absent field has to compare with that value.
constexpr EnumText<Dbis> kDeterminacaoBaseIcmsST[] = {
    {Dbis::dbisPrecoTabelado, "0"},       {Dbis::dbisListaNegativa, "1"},
    {Dbis::dbisListaPositiva, "2"},       {Dbis::dbisListaNeutra, "3"},
    {Dbis::dbisMargemValorAgregado, "4"}, {Dbis::dbisPauta, "5"},
    {Dbis::dbisValordaOperacao, "6"},     {kNaoInformado<Dbis>, ""},
};

using Mdi = TpcnMotivoDesoneracaoICMS;
// The codes have gaps, "12" being followed by "16" and then "90", so a text can't be computed from
// an ordinal and a new reason needs its own row. "13", for instance, has no row.
constexpr EnumText<Mdi> kMotivoDesoneracaoICMS[] = {
    {Mdi::mdiTaxi, "1"},
    {Mdi::mdiDeficienteFisico, "2"},
    {Mdi::mdiProdutorAgropecuario, "3"},
    {Mdi::mdiFrotistaLocadora, "4"},
    {Mdi::mdiDiplomaticoConsular, "5"},
    {Mdi::mdiAmazoniaLivreComercio, "6"},
    {Mdi::mdiSuframa, "7"},
    {Mdi::mdiVendaOrgaosPublicos, "8"},
    {Mdi::mdiOutros, "9"},
    {Mdi::mdiDeficienteCondutor, "10"},
    {Mdi::mdiDeficienteNaoCondutor, "11"},
    {Mdi::mdiOrgaoFomento, "12"},
    {Mdi::mdiOlimpiadaRio2016, "16"},
    {Mdi::mdiSolicitadoFisco, "90"},
    {kNaoInformado<Mdi>, ""},
};

using Ipi = TpcnCstIpi;
// The rows are grouped rather than sorted: 00, 49, 50 and 99 belong to the layout's IPITrib group,
// the other ten to IPINT. The leading zero is part of the text, as in "01".
constexpr EnumText<Ipi> kCstIpi[] = {
    {Ipi::ipi00, "00"}, {Ipi::ipi49, "49"}, {Ipi::ipi50, "50"}, {Ipi::ipi99, "99"},
    {Ipi::ipi01, "01"}, {Ipi::ipi02, "02"}, {Ipi::ipi03, "03"}, {Ipi::ipi04, "04"},
    {Ipi::ipi05, "05"}, {Ipi::ipi51, "51"}, {Ipi::ipi52, "52"}, {Ipi::ipi53, "53"},
    {Ipi::ipi54, "54"}, {Ipi::ipi55, "55"},
};

// There is no row for the empty text, so an absent indicator has no value of its own here.
constexpr EnumText<TpcnIndicadorTotal> kIndicadorTotal[] = {
    {TpcnIndicadorTotal::itNaoSomaTotalNFe, "0"}, {TpcnIndicadorTotal::itSomaTotalNFe, "1"}};

using Iss = TpcnISSQNcSitTrib;
// Letters serve as codes here, and the empty text has its own enumerator, so a field that was left
// out reads back as ISSQNcSitTribVazio and writes as empty again.
constexpr EnumText<Iss> kISSQNcSitTrib[] = {
    {Iss::ISSQNcSitTribVazio, ""},   {Iss::ISSQNcSitTribNORMAL, "N"},
    {Iss::ISSQNcSitTribRETIDA, "R"}, {Iss::ISSQNcSitTribSUBSTITUTA, "S"},
    {Iss::ISSQNcSitTribISENTA, "I"},
};

using IndIss = TpcnindISS;
// The codes start at "1", and no row holds "0" or the empty text.
constexpr EnumText<IndIss> kIndISS[] = {
    {IndIss::iiExigivel, "1"},
    {IndIss::iiNaoIncidencia, "2"},
    {IndIss::iiIsencao, "3"},
    {IndIss::iiExportacao, "4"},
    {IndIss::iiImunidade, "5"},
    {IndIss::iiExigSuspDecisaoJudicial, "6"},
    {IndIss::iiExigSuspProcessoAdm, "7"},
};

// Three states are kept apart: the empty text means that nothing was stated, while "0" states that
// the amount is not included. Merging the two would lose the difference when a document is read
// and written again.
constexpr EnumText<TIndSomaPISST> kIndSomaPISST[] = {{TIndSomaPISST::ispNenhum, ""},
                                                     {TIndSomaPISST::ispPISSTNaoCompoe, "0"},
                                                     {TIndSomaPISST::ispPISSTCompoe, "1"}};

// Same three states as the PIS table above, with an enumeration of its own, so a change to the
// codes of one has to be considered for the other.
constexpr EnumText<TIndSomaCOFINSST> kIndSomaCOFINSST[] = {
    {TIndSomaCOFINSST::iscNenhum, ""},
    {TIndSomaCOFINSST::iscCOFINSSTNaoCompoe, "0"},
    {TIndSomaCOFINSST::iscCOFINSSTCompoe, "1"}};

using Via = TpcnTipoViaTransp;
// Codes from ten on have two digits and the lower ones are not padded: tvPostal is "5", not "05",
// and tvCourier is "11".
constexpr EnumText<Via> kTipoViaTransp[] = {
    {Via::tvMaritima, "1"},      {Via::tvFluvial, "2"},
    {Via::tvLacustre, "3"},      {Via::tvAerea, "4"},
    {Via::tvPostal, "5"},        {Via::tvFerroviaria, "6"},
    {Via::tvRodoviaria, "7"},    {Via::tvConduto, "8"},
    {Via::tvMeiosProprios, "9"}, {Via::tvEntradaSaidaFicta, "10"},
    {Via::tvCourier, "11"},      {Via::tvEmMaos, "12"},
    {Via::tvPorReboque, "13"},
};

using Interm = TpcnTipoIntermedio;
// No row holds the empty text, so a declaration without this field has no matching value.
constexpr EnumText<Interm> kTipoIntermedio[] = {
    {Interm::tiContaPropria, "1"}, {Interm::tiContaOrdem, "2"}, {Interm::tiEncomenda, "3"}};

using Proc = TpcnIndicadorProcesso;
// Value, XML text and printed description.
struct ProcessoInfo {
  // The shared lookups work on this row type as well as on EnumText, which relies on the field
  // names value and text; DescriptionOf relies on value and descricao. Renaming a field breaks
  // those templates for this table.
  Proc value;
  std::string_view text;
  std::string_view descricao;
};
// The code jumps from "4" to "9" for ipOutros. Text and description sit in the same row, so a new
// origin is added once for both the XML and the print.
constexpr ProcessoInfo kIndicadorProcesso[] = {
    {Proc::ipSEFAZ, "0", "SEFAZ"},
    {Proc::ipJusticaFederal, "1", "JUSTIÇA FEDERAL"},
    {Proc::ipJusticaEstadual, "2", "JUSTIÇA ESTADUAL"},
    {Proc::ipSecexRFB, "3", "SECEX / RFB"},
    {Proc::ipCONFAZ, "4", "CONFAZ"},
    {Proc::ipOutros, "9", "OUTROS"},
};

using Ato = TtpAto;
// The two-digit texts keep their leading zero, as in "08", and are not consecutive: "09", "11" and
// "13" have no row. The empty text is taNenhum.
constexpr EnumText<Ato> kTpAto[] = {
    {Ato::taNenhum, ""},           {Ato::taTermoAcordo, "08"},
    {Ato::taRegimeEspecial, "10"}, {Ato::taAutorizacaoEspecifica, "12"},
    {Ato::taAjusteSNIEF, "14"},    {Ato::taConvenioICMS, "15"},
};

// Both origins are explicit codes; the empty text has no row.
constexpr EnumText<TindImport> kIndImport[] = {{TindImport::iiNacional, "0"},
                                               {TindImport::iiImportado, "1"}};

// Only "1" and "9" exist, so the text is not the ordinal and has to come from the table.
constexpr EnumText<TmotRedAdRem> kMotRedAdRem[] = {{TmotRedAdRem::motTranspColetivo, "1"},
                                                   {TmotRedAdRem::motOutros, "9"}};

// tpGuia texts by ordinal.
constexpr std::string_view kTpGuia[] = {"", "1", "2", "3", "4", "5", "6", "7"};
// Ties the array to the enumeration: eight texts require tpgGuiaFlorestal to have ordinal 7. An
// enumerator inserted before it stops the build until a text is added; one placed after it has to
// be named here in its stead.
static_assert(std::size(kTpGuia) == static_cast<std::size_t>(TtpGuia::tpgGuiaFlorestal) + 1);

using Fp = TpcnFormaPagamento;
// Value, XML text and printed description.
struct FormaPagamentoInfo {
  Fp value;
  std::string_view text;
  std::string_view descricao;
};
// Codes "20" to "22" stand after "99", so the rows are not in numeric order. The descriptions are
// print texts only: reading a document matches the second column, so their wording can change
// without affecting the XML.
constexpr FormaPagamentoInfo kFormaPagamento[] = {
    {Fp::fpDinheiro, "01", "Dinheiro"},
    {Fp::fpCheque, "02", "Cheque"},
    {Fp::fpCartaoCredito, "03", "Cartão de Crédito"},
    {Fp::fpCartaoDebito, "04", "Cartão de Débito"},
    {Fp::fpCreditoLoja, "05", "Cartão da Loja (Private Label)"},
    {Fp::fpValeAlimentacao, "10", "Vale Alimentação"},
    {Fp::fpValeRefeicao, "11", "Vale Refeição"},
    {Fp::fpValePresente, "12", "Vale Presente"},
    {Fp::fpValeCombustivel, "13", "Vale Combustível"},
    {Fp::fpDuplicataMercantil, "14", "Duplicata Mercantil"},
    {Fp::fpBoletoBancario, "15", "Boleto Bancário"},
    {Fp::fpDepositoBancario, "16", "Deposito Bancário"},
    {Fp::fpPagamentoInstantaneo, "17", "PIX - Dinâmico"},
    {Fp::fpTransfBancario, "18", "Transferência Bancária"},
    {Fp::fpProgramaFidelidade, "19", "Programa Fidelidade"},
    {Fp::fpSemPagamento, "90", "Sem Pagamento"},
    {Fp::fpRegimeEspecial, "98", "Regime Especial NFF"},
    {Fp::fpOutro, "99", "Outro"},
    {Fp::fpPagamentoInstantaneoEstatico, "20", "PIX - Estático"},
    {Fp::fpCreditoEmLojaPorDevolucao, "21", "Crédito em Loja"},
    {Fp::fpFalhaHardware, "22", "Falha de hardware do sistema emissor"},
};

using Bc = TpcnBandeiraCartao;
// Value, XML text and printed name.
struct BandeiraInfo {
  Bc value;
  std::string_view text;
  std::string_view descricao;
};
// The last row lets a payment without a card brand pass through: kNaoInformado writes the empty
// text and also prints nothing. That differs from bcOutros, which is the stated code "99" and
// prints "Outros".
constexpr BandeiraInfo kBandeiraCartao[] = {
    {Bc::bcVisa, "01", "Visa"},
    {Bc::bcMasterCard, "02", "MasterCard"},
    {Bc::bcAmericanExpress, "03", "AmericanExpress"},
    {Bc::bcSorocred, "04", "Sorocred"},
    {Bc::bcDinersClub, "05", "Diners Club"},
    {Bc::bcElo, "06", "Elo"},
    {Bc::bcHipercard, "07", "Hipercard"},
    {Bc::bcAura, "08", "Aura"},
    {Bc::bcCabal, "09", "Cabal"},
    {Bc::bcAlelo, "10", "Alelo"},
    {Bc::bcBanesCard, "11", "BanesCard"},
    {Bc::bcCalCard, "12", "CalCard"},
    {Bc::bcCredz, "13", "Credz"},
    {Bc::bcDiscover, "14", "Discover"},
    {Bc::bcGoodCard, "15", "GoodCard"},
    {Bc::bcGreenCard, "16", "GreenCard"},
    {Bc::bcHiper, "17", "Hiper"},
    {Bc::bcJcB, "18", "JcB"},
    {Bc::bcMais, "19", "Mais"},
    {Bc::bcMaxVan, "20", "MaxVan"},
    {Bc::bcPolicard, "21", "Policard"},
    {Bc::bcRedeCompras, "22", "RedeCompras"},
    {Bc::bcSodexo, "23", "Sodexo"},
    {Bc::bcValeCard, "24", "ValeCard"},
    {Bc::bcVerocheque, "25", "Verocheque"},
    {Bc::bcVR, "26", "VR"},
    {Bc::bcTicket, "27", "Ticket"},
    {Bc::bcOutros, "99", "Outros"},
    {kNaoInformado<Bc>, "", ""},
};

using Esc = TpcnIndEscala;
// TProd starts with ieNenhum, so an item on which the scale was never set gives the empty text,
// not "N".
constexpr EnumText<Esc> kIndEscala[] = {
    {Esc::ieRelevante, "S"}, {Esc::ieNaoRelevante, "N"}, {Esc::ieNenhum, ""}};

using Mf = TpcnModalidadeFrete;
// Value, XML text, and the printed texts before and from layout 4.00.
struct FreteInfo {
  Mf value;
  std::string_view text;
  // Two print columns take the place of the single descricao field of the other row types, so
  // DescriptionOf can't be used on this table; ModalidadeFreteToDescricao picks the column by
  // layout version.
  std::string_view descricaoAnterior;
  std::string_view descricao400;
};
// The two print columns differ only for codes "0" and "1": from 4.00 these name the sender and the
// recipient. The other rows repeat their text so that the choice of column needs no special case.
constexpr FreteInfo kModalidadeFrete[] = {
    {Mf::mfContaEmitente, "0", "0 - EMITENTE", "0 - REMETENTE"},
    {Mf::mfContaDestinatario, "1", "1 - DEST/REM", "1 - DESTINATARIO"},
    {Mf::mfContaTerceiros, "2", "2 - TERCEIROS", "2 - TERCEIROS"},
    {Mf::mfProprioRemetente, "3", "3 - PROP/REMT", "3 - PROP/REMT"},
    {Mf::mfProprioDestinatario, "4", "4 - PROP/DEST", "4 - PROP/DEST"},
    {Mf::mfSemFrete, "9", "9 - SEM FRETE", "9 - SEM FRETE"},
};

using Op = TpcnTipoOperacao;
// Value, XML text and printed description, where the description already begins with the code.
struct OperacaoInfo {
  Op value;
  std::string_view text;
  std::string_view descricao;
};
// The row for "0" comes last, after "1" to "3", so the position of a row says nothing about its
// code.
constexpr OperacaoInfo kTipoOperacao[] = {
    {Op::toVendaConcessionaria, "1", "1-VENDA CONCESSIONÁRIA"},
    {Op::toFaturamentoDireto, "2", "2-FAT. DIRETO CONS. FINAL"},
    {Op::toVendaDireta, "3", "3-VENDA DIRETA"},
    {Op::toOutros, "0", "0-OUTROS"},
};

using Cond = TpcnCondicaoVeiculo;
struct CondicaoInfo {
  Cond value;
  std::string_view text;
  std::string_view descricao;
};
constexpr CondicaoInfo kCondicaoVeiculo[] = {
    {Cond::cvAcabado, "1", "1-ACABADO"},
    {Cond::cvInacabado, "2", "2-INACABADO"},
    {Cond::cvSemiAcabado, "3", "3-SEMI-ACABADO"},
};

using Arma = TpcnTipoArma;
struct ArmaInfo {
  Arma value;
  std::string_view text;
  std::string_view descricao;
};
// Two codes only, and none for the empty text; the printed form repeats the code before the words.
constexpr ArmaInfo kTipoArma[] = {
    {Arma::taUsoPermitido, "0", "0-USO PERMITIDO"},
    {Arma::taUsoRestrito, "1", "1-USO RESTRITO"},
};

// Printed description of a numeric code.
struct CodigoTexto {
  // A plain number instead of an enumerator, because the model keeps these vehicle fields as int
  // or text and can therefore hold codes that no row knows.
  int code;
  std::string_view text;
};

// Zero is a real code here, unlike in the tables below. A vehicle whose tpRest was never set has 0
// and so prints "0-NÃO HÁ". Codes 5 to 8 have no row.
constexpr CodigoTexto kRestricaoVeiculo[] = {
    {0, "0-NÃO HÁ"},
    {1, "1-ALIENAÇÃO FIDUCIÁRIA"},
    {2, "2-RESERVA DE DOMICÍLIO"},
    {3, "3-RESERVA DE DOMÍNIO"},
    {4, "4-PENHOR DE VEÍCULOS"},
    {9, "9-OUTRAS"},
};

// Starts at 1, and must not get a row for 0: DescricaoCorVeiculo turns a text that is not a number
// into 0 and counts on finding nothing.
constexpr CodigoTexto kCorVeiculo[] = {
    {1, "01-AMARELO"}, {2, "02-AZUL"},    {3, "03-BEGE"},      {4, "04-BRANCA"},
    {5, "05-CINZA"},   {6, "06-DOURADA"}, {7, "07-GRENÁ"},     {8, "08-LARANJA"},
    {9, "09-MARROM"},  {10, "10-PRATA"},  {11, "11-PRETA"},    {12, "12-ROSA"},
    {13, "13-ROXA"},   {14, "14-VERDE"},  {15, "15-VERMELHA"}, {16, "16-FANTASIA"},
};

constexpr CodigoTexto kEspecieVeiculo[] = {
    {1, "01-PASSAGEIRO"}, {2, "02-CARGA"},    {3, "03-MISTO"},   {4, "04-CORRIDA"},
    {5, "05-TRAÇÃO"},     {6, "06-ESPECIAL"}, {7, "07-COLEÇÃO"},
};

constexpr CodigoTexto kTipoVeiculo[] = {
    {1, "01-BICICLETA"},
    {2, "02-CICLOMOTOR"},
    {3, "03-MOTONETA"},
    {4, "04-MOTOCICLETA"},
    {5, "05-TRICICLO"},
    {6, "06-AUTOMÓVEL"},
    {7, "07-MICROONIBUS"},
    {8, "08-ONIBUS"},
    {9, "09-BONDE"},
    {10, "10-REBOQUE"},
    {11, "11-SEMI-REBOQUE"},
    {12, "12-CHARRETE"},
    {13, "13-CAMIONETA"},
    {14, "14-CAMINHÃO"},
    {15, "15-CARROÇA"},
    {16, "16-CARRO DE MÃO"},
    {17, "17-CAMINHÃO TRATOR"},
    {18, "18-TRATOR DE RODAS"},
    {19, "19-TRATOR DE ESTEIRAS"},
    {20, "20-TRATOR MISTO"},
    {21, "21-QUADRICICLO"},
    {22, "22-CHASSI/PLATAFORMA"},
    {23, "23-CAMINHONETE"},
    {24, "24-SIDE-CAR"},
    {25, "25-UTILITÁRIO"},
    {26, "26-MOTOR-CASA"},
};

// As with the colours, 0 has to stay without a row, since DescricaoCombustivelVeiculo uses it for
// a text that is not a number. These texts have no blanks around the first hyphen, unlike the "02
// - GASOLINA" form documented for TveicProd::CombDescricao.
constexpr CodigoTexto kCombustivelVeiculo[] = {
    {1, "01-ÁLCOOL"},
    {2, "02-GASOLINA"},
    {3, "03-DIESEL"},
    {4, "04-GASOGÊNIO"},
    {5, "05-GÁS METANO"},
    {6, "06-ELETRICO/F INTERNA"},
    {7, "07-ELETRICO/F EXTERNA"},
    {8, "08-GASOLINA/GNC"},
    {9, "09-ÁLCOOL/GNC"},
    {10, "10-DIESEL / GNC"},
    {11, "11-VIDE CAMPO OBSERVAÇÃO"},
    {12, "12-ÁLCOOL/GNV"},
    {13, "13-GASOLINA/GNV"},
    {14, "14-DIESEL/GNV"},
    {15, "15-GÁS NATURAL VEICULAR"},
    {16, "16-ÁLCOOL/GASOLINA"},
    {17, "17-GASOLINA/ÁLCOOL/GNV"},
    {18, "18-GASOLINA/ELÉTRICO"},
};

// The masculine form goes with restriction, vehicle type and fuel, the feminine one below with
// colour, VIN and species.
constexpr std::string_view kNaoDefinido = "NÃO DEFINIDO";
constexpr std::string_view kNaoDefinida = "NÃO DEFINIDA";

// The description of the code, or the fallback text followed directly by the undefined word.
std::string CodeDescription(int code, std::span<const CodigoTexto> table, std::string_view fallback,
                            std::string_view undefined) {
  // The first row with the code wins and its text already includes the number, so fallback is used
  // only when the scan finds nothing. There is no separator then: restriction 7 gives "7NÃO
  // DEFINIDO".
  for (const auto& entry : table)
    if (entry.code == code) return std::string(entry.text);
  // Copies both views into a new string. Callers pass the temporary of std::to_string as fallback,
  // which lives only until the end of their call, so the view must not be kept or returned.
  return std::string(fallback) + std::string(undefined);
}

// Description field of the last row holding the value; empty when none does.
template <class Table, class E>
std::string DescriptionOf(const Table& table, E value) {
  // Stays empty if no row matches, which makes an unknown value print as nothing instead of
  // failing.
  std::string_view found;
  // Runs through the whole table without stopping, so a second row for the same value would
  // replace the description of the first.
  for (const auto& entry : table)
    if (entry.value == value) found = entry.descricao;
  return std::string(found);
}

}  // namespace

std::string DeterminacaoBaseIcmsToStr(TpcnDeterminacaoBaseIcms value) {
  return TableValueToStr(value, kDeterminacaoBaseIcms);
}
// The caller has to look at ok as well as at the result, since the return type alone can't tell a
// recognised text from an unknown one. The same holds for the other readers with an ok parameter.
TpcnDeterminacaoBaseIcms StrToDeterminacaoBaseIcms(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kDeterminacaoBaseIcms);
}

std::string DeterminacaoBaseIcmsSTToStr(TpcnDeterminacaoBaseIcmsST value) {
  return TableValueToStr(value, kDeterminacaoBaseIcmsST);
}
TpcnDeterminacaoBaseIcmsST StrToDeterminacaoBaseIcmsST(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kDeterminacaoBaseIcmsST);
}

std::string MotivoDesoneracaoICMSToStr(TpcnMotivoDesoneracaoICMS value) {
  return TableValueToStr(value, kMotivoDesoneracaoICMS);
}
TpcnMotivoDesoneracaoICMS StrToMotivoDesoneracaoICMS(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kMotivoDesoneracaoICMS);
}

std::string CstIpiToStr(TpcnCstIpi value) {
  return TableValueToStr(value, kCstIpi);
}
TpcnCstIpi StrToCstIpi(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kCstIpi);
}

std::string IndicadorTotalToStr(TpcnIndicadorTotal value) {
  return TableValueToStr(value, kIndicadorTotal);
}
TpcnIndicadorTotal StrToIndicadorTotal(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndicadorTotal);
}

std::string ISSQNcSitTribToStr(TpcnISSQNcSitTrib value) {
  return TableValueToStr(value, kISSQNcSitTrib);
}
TpcnISSQNcSitTrib StrToISSQNcSitTrib(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kISSQNcSitTrib);
}

std::string IndISSToStr(TpcnindISS value) {
  return TableValueToStr(value, kIndISS);
}
TpcnindISS StrToIndISS(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndISS);
}

std::string IndSomaPISSTToStr(TIndSomaPISST value) {
  return TableValueToStr(value, kIndSomaPISST);
}
TIndSomaPISST StrToIndSomaPISST(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndSomaPISST);
}

std::string IndSomaCOFINSSTToStr(TIndSomaCOFINSST value) {
  return TableValueToStr(value, kIndSomaCOFINSST);
}
TIndSomaCOFINSST StrToIndSomaCOFINSST(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndSomaCOFINSST);
}

std::string TipoViaTranspToStr(TpcnTipoViaTransp value) {
  return TableValueToStr(value, kTipoViaTransp);
}
TpcnTipoViaTransp StrToTipoViaTransp(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoViaTransp);
}

std::string TipoIntermedioToStr(TpcnTipoIntermedio value) {
  return TableValueToStr(value, kTipoIntermedio);
}
TpcnTipoIntermedio StrToTipoIntermedio(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoIntermedio);
}

std::string IndicadorProcessoToStr(TpcnIndicadorProcesso value) {
  return TableValueToStr(value, kIndicadorProcesso);
}
TpcnIndicadorProcesso StrToIndicadorProcesso(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndicadorProcesso);
}
// Takes the enumerator, not the XML text, so a read document passes through StrToIndicadorProcesso
// first: "3" becomes ipSecexRFB, which prints "SECEX / RFB".
std::string DescricaoIndicadorProcesso(TpcnIndicadorProcesso value) {
  return DescriptionOf(kIndicadorProcesso, value);
}

std::string TpAtoToStr(TtpAto value) {
  return TableValueToStr(value, kTpAto);
}
TtpAto StrToTpAto(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTpAto);
}

std::string IndImportToStr(TindImport value) {
  return TableValueToStr(value, kIndImport);
}
TindImport StrToIndImport(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndImport);
}

std::string MotRedAdRemToStr(TmotRedAdRem value) {
  return TableValueToStr(value, kMotRedAdRem);
}
TmotRedAdRem StrToMotRedAdRem(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kMotRedAdRem);
}

std::string TpGuiaToStr(TtpGuia value) {
  // The ordinal is the array index. The range check covers a value cast from a number outside the
  // enumeration, which yields the same empty text as ordinal 0 and so can't be told from it in the
  // output.
  const auto index = static_cast<std::size_t>(value);
  return index < std::size(kTpGuia) ? std::string(kTpGuia[index]) : std::string();
}
// The empty text matches index 0 and is accepted, so an absent field doesn't throw.
TtpGuia StrToTpGuia(std::string_view text) {
  // The position found is the ordinal, which is why the order of kTpGuia must follow the
  // enumeration: "3" is found at index 3 and cast to the enumerator with that ordinal.
  for (std::size_t i = 0; i < std::size(kTpGuia); ++i)
    if (kTpGuia[i] == text) return static_cast<TtpGuia>(i);
  // This reader has no ok parameter, so a text such as "8" ends in an exception that the caller
  // must be ready for; the message carries the rejected text.
  throw EOrvException("Valor string inválido para TtpGuia: " + std::string(text));
}

std::string FormaPagamentoToStr(TpcnFormaPagamento value) {
  return TableValueToStr(value, kFormaPagamento);
}
TpcnFormaPagamento StrToFormaPagamento(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kFormaPagamento);
}
std::string FormaPagamentoToDescricao(TpcnFormaPagamento value, std::string_view xPag) {
  // The free text counts only for code "99". With fpOutro and "Permuta" the result is "Permuta",
  // with an empty xPag it is "Outro", and with fpDinheiro it is "Dinheiro" whatever xPag holds.
  if (value == Fp::fpOutro && !xPag.empty()) return std::string(xPag);
  return DescriptionOf(kFormaPagamento, value);
}

std::string BandeiraCartaoToStr(TpcnBandeiraCartao value) {
  return TableValueToStr(value, kBandeiraCartao);
}
TpcnBandeiraCartao StrToBandeiraCartao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kBandeiraCartao);
}
// Gives an empty string for kNaoInformado, so a caller that prints a label before the brand should
// test for that.
std::string BandeiraCartaoToDescricao(TpcnBandeiraCartao value) {
  return DescriptionOf(kBandeiraCartao, value);
}

std::string IndEscalaToStr(TpcnIndEscala value) {
  return TableValueToStr(value, kIndEscala);
}
TpcnIndEscala StrToIndEscala(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndEscala);
}

std::string ModalidadeFreteToStr(TpcnModalidadeFrete value) {
  return TableValueToStr(value, kModalidadeFrete);
}
TpcnModalidadeFrete StrToModalidadeFrete(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kModalidadeFrete);
}
std::string ModalidadeFreteToDescricao(TpcnModalidadeFrete value, TpcnVersaoDF versao) {
  for (const auto& entry : kModalidadeFrete) {
    // Only ve400 selects the newer wording; ve200, ve300 and ve310 share the older one. For
    // mfContaEmitente that means "0 - REMETENTE" under 4.00 and "0 - EMITENTE" under 3.10. A
    // layout added after ve400 would get the older wording unless this test is extended.
    if (entry.value == value)
      return std::string(versao == TpcnVersaoDF::ve400 ? entry.descricao400
                                                       : entry.descricaoAnterior);
  }
  // Reached for a value without a row; the result is empty, in line with DescriptionOf.
  return {};
}

std::string TipoOperacaoToStr(TpcnTipoOperacao value) {
  return TableValueToStr(value, kTipoOperacao);
}
TpcnTipoOperacao StrToTipoOperacao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoOperacao);
}
std::string DescricaoTipoOperacaoVeiculo(TpcnTipoOperacao value) {
  return DescriptionOf(kTipoOperacao, value);
}

std::string CondicaoVeiculoToStr(TpcnCondicaoVeiculo value) {
  return TableValueToStr(value, kCondicaoVeiculo);
}
TpcnCondicaoVeiculo StrToCondicaoVeiculo(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kCondicaoVeiculo);
}
std::string DescricaoCondicaoVeiculo(TpcnCondicaoVeiculo value) {
  return DescriptionOf(kCondicaoVeiculo, value);
}

std::string TipoArmaToStr(TpcnTipoArma value) {
  return TableValueToStr(value, kTipoArma);
}
TpcnTipoArma StrToTipoArma(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoArma);
}
std::string DescricaoTipoArma(TpcnTipoArma value) {
  return DescriptionOf(kTipoArma, value);
}

std::string DescricaoRestricaoVeiculo(int tpRest) {
  return CodeDescription(tpRest, kRestricaoVeiculo, std::to_string(tpRest), kNaoDefinido);
}
std::string DescricaoCorVeiculo(std::string_view cCorDENATRAN) {
  // The text is compared as a number but shown unchanged if it has no row: "17" gives "17NÃO
  // DEFINIDA", and an empty field gives just "NÃO DEFINIDA".
  return CodeDescription(StrToIntDef(cCorDENATRAN, 0), kCorVeiculo, cCorDENATRAN, kNaoDefinida);
}
std::string DescricaoVINVeiculo(std::string_view vin) {
  // Compares the exact capital letter, so "r" counts as undefined. Unlike the numeric codes, an
  // unknown text is not repeated in the result.
  if (vin == "R") return "R-REMARCADO";
  if (vin == "N") return "N-NORMAL";
  return std::string(kNaoDefinida);
}
std::string DescricaoEspecieVeiculo(int espVeic) {
  // An unset espVeic is 0, which has no row, so it prints "0NÃO DEFINIDA".
  return CodeDescription(espVeic, kEspecieVeiculo, std::to_string(espVeic), kNaoDefinida);
}
std::string DescricaoTipoVeiculo(int tpVeic) {
  return CodeDescription(tpVeic, kTipoVeiculo, std::to_string(tpVeic), kNaoDefinido);
}
std::string DescricaoCombustivelVeiculo(std::string_view tpComb) {
  // The original tpComb is passed as fallback rather than the parsed number, so an unreadable text
  // shows up as it was entered and not as 0.
  return CodeDescription(StrToIntDef(tpComb, 0), kCombustivelVeiculo, tpComb, kNaoDefinido);
}

}  // namespace orv
