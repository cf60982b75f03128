#pragma once

// Enumerations of the NF-e items, taxes, payments, freight and special product groups with their
// fixed texts (table rules of dfe/fiscal/enums.h), and the fixed descriptions the printed documents
// show.

#include <cstdint>
#include <string>
#include <string_view>

#include "nfe/model/enums.h"

namespace orv {

// The "not informed" state of modBCST, motDesICMS, motDesICMSST and tBand: the ordinal 255, which
// has no name and converts to and from the empty text.
template <class E>
inline constexpr E kNaoInformado = static_cast<E>(255);

// --- Item and tax codes -----------------------------------------------------------------------

// modBC; dbiNenhum is the empty text.
enum class TpcnDeterminacaoBaseIcms : std::uint8_t {
  dbiMargemValorAgregado,
  dbiPauta,
  dbiPrecoTabelado,
  dbiValorOperacao,
  dbiNenhum
};
std::string DeterminacaoBaseIcmsToStr(TpcnDeterminacaoBaseIcms value);
TpcnDeterminacaoBaseIcms StrToDeterminacaoBaseIcms(bool& ok, std::string_view text);

// modBCST; may hold kNaoInformado.
enum class TpcnDeterminacaoBaseIcmsST : std::uint8_t {
  dbisPrecoTabelado,
  dbisListaNegativa,
  dbisListaPositiva,
  dbisListaNeutra,
  dbisMargemValorAgregado,
  dbisPauta,
  dbisValordaOperacao
};
std::string DeterminacaoBaseIcmsSTToStr(TpcnDeterminacaoBaseIcmsST value);
TpcnDeterminacaoBaseIcmsST StrToDeterminacaoBaseIcmsST(bool& ok, std::string_view text);

// motDesICMS and motDesICMSST; may hold kNaoInformado.
enum class TpcnMotivoDesoneracaoICMS : std::uint8_t {
  mdiTaxi,
  mdiDeficienteFisico,
  mdiProdutorAgropecuario,
  mdiFrotistaLocadora,
  mdiDiplomaticoConsular,
  mdiAmazoniaLivreComercio,
  mdiSuframa,
  mdiVendaOrgaosPublicos,
  mdiOutros,
  mdiDeficienteCondutor,
  mdiDeficienteNaoCondutor,
  mdiOrgaoFomento,
  mdiOlimpiadaRio2016,
  mdiSolicitadoFisco
};
std::string MotivoDesoneracaoICMSToStr(TpcnMotivoDesoneracaoICMS value);
TpcnMotivoDesoneracaoICMS StrToMotivoDesoneracaoICMS(bool& ok, std::string_view text);

// CST of the IPI group.
enum class TpcnCstIpi : std::uint8_t {
  ipi00,
  ipi49,
  ipi50,
  ipi99,
  ipi01,
  ipi02,
  ipi03,
  ipi04,
  ipi05,
  ipi51,
  ipi52,
  ipi53,
  ipi54,
  ipi55
};
std::string CstIpiToStr(TpcnCstIpi value);
TpcnCstIpi StrToCstIpi(bool& ok, std::string_view text);

// indTot: "1" for itSomaTotalNFe, "0" for itNaoSomaTotalNFe (the table's first entry).
enum class TpcnIndicadorTotal : std::uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };
std::string IndicadorTotalToStr(TpcnIndicadorTotal value);
TpcnIndicadorTotal StrToIndicadorTotal(bool& ok, std::string_view text);

// cSitTrib of the ISSQN group; ISSQNcSitTribVazio is the empty text.
enum class TpcnISSQNcSitTrib : std::uint8_t {
  ISSQNcSitTribVazio,
  ISSQNcSitTribNORMAL,
  ISSQNcSitTribRETIDA,
  ISSQNcSitTribSUBSTITUTA,
  ISSQNcSitTribISENTA
};
std::string ISSQNcSitTribToStr(TpcnISSQNcSitTrib value);
TpcnISSQNcSitTrib StrToISSQNcSitTrib(bool& ok, std::string_view text);

enum class TpcnindISS : std::uint8_t {
  iiExigivel,
  iiNaoIncidencia,
  iiIsencao,
  iiExportacao,
  iiImunidade,
  iiExigSuspDecisaoJudicial,
  iiExigSuspProcessoAdm
};
std::string IndISSToStr(TpcnindISS value);
TpcnindISS StrToIndISS(bool& ok, std::string_view text);

// indISSRet; no text form.
enum class TpcnindISSRet : std::uint8_t { iirSim, iirNao };

// ispNenhum / iscNenhum are the empty text.
enum class TIndSomaPISST : std::uint8_t { ispNenhum, ispPISSTNaoCompoe, ispPISSTCompoe };
std::string IndSomaPISSTToStr(TIndSomaPISST value);
TIndSomaPISST StrToIndSomaPISST(bool& ok, std::string_view text);

enum class TIndSomaCOFINSST : std::uint8_t { iscNenhum, iscCOFINSSTNaoCompoe, iscCOFINSSTCompoe };
std::string IndSomaCOFINSSTToStr(TIndSomaCOFINSST value);
TIndSomaCOFINSST StrToIndSomaCOFINSST(bool& ok, std::string_view text);

// tpViaTransp of an import declaration.
enum class TpcnTipoViaTransp : std::uint8_t {
  tvMaritima,
  tvFluvial,
  tvLacustre,
  tvAerea,
  tvPostal,
  tvFerroviaria,
  tvRodoviaria,
  tvConduto,
  tvMeiosProprios,
  tvEntradaSaidaFicta,
  tvCourier,
  tvEmMaos,
  tvPorReboque
};
std::string TipoViaTranspToStr(TpcnTipoViaTransp value);
TpcnTipoViaTransp StrToTipoViaTransp(bool& ok, std::string_view text);

enum class TpcnTipoIntermedio : std::uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };
std::string TipoIntermedioToStr(TpcnTipoIntermedio value);
TpcnTipoIntermedio StrToTipoIntermedio(bool& ok, std::string_view text);

// indProc of a referenced process.
enum class TpcnIndicadorProcesso : std::uint8_t {
  ipSEFAZ,
  ipJusticaFederal,
  ipJusticaEstadual,
  ipSecexRFB,
  ipCONFAZ,
  ipOutros
};
std::string IndicadorProcessoToStr(TpcnIndicadorProcesso value);
TpcnIndicadorProcesso StrToIndicadorProcesso(bool& ok, std::string_view text);

// tpAto of a referenced process; taNenhum is the empty text.
enum class TtpAto : std::uint8_t {
  taNenhum,
  taTermoAcordo,
  taRegimeEspecial,
  taAutorizacaoEspecifica,
  taAjusteSNIEF,
  taConvenioICMS
};
std::string TpAtoToStr(TtpAto value);
TtpAto StrToTpAto(bool& ok, std::string_view text);

// indImport of a fuel origin.
enum class TindImport : std::uint8_t { iiNacional, iiImportado };
std::string IndImportToStr(TindImport value);
TindImport StrToIndImport(bool& ok, std::string_view text);

enum class TmotRedAdRem : std::uint8_t { motTranspColetivo, motOutros };
std::string MotRedAdRemToStr(TmotRedAdRem value);
TmotRedAdRem StrToMotRedAdRem(bool& ok, std::string_view text);

// tpGuia of an animal or plant transit guide. Not a table conversion: StrToTpGuia compares exactly
// (case counts), the first match wins, and a text without match raises EOrvException.
enum class TtpGuia : std::uint8_t {
  tpgNenhum,
  tpgGTA,
  tpgTTA,
  tpgDTA,
  tpgATV,
  tpgPTV,
  tpgGTV,
  tpgGuiaFlorestal
};
std::string TpGuiaToStr(TtpGuia value);
TtpGuia StrToTpGuia(std::string_view text);

// --- Payments ---------------------------------------------------------------------------------

// tPag.
enum class TpcnFormaPagamento : std::uint8_t {
  fpDinheiro,
  fpCheque,
  fpCartaoCredito,
  fpCartaoDebito,
  fpCreditoLoja,
  fpValeAlimentacao,
  fpValeRefeicao,
  fpValePresente,
  fpValeCombustivel,
  fpDuplicataMercantil,
  fpBoletoBancario,
  fpDepositoBancario,
  fpPagamentoInstantaneo,
  fpTransfBancario,
  fpProgramaFidelidade,
  fpSemPagamento,
  fpRegimeEspecial,
  fpOutro,
  fpPagamentoInstantaneoEstatico,
  fpCreditoEmLojaPorDevolucao,
  fpFalhaHardware
};
std::string FormaPagamentoToStr(TpcnFormaPagamento value);
TpcnFormaPagamento StrToFormaPagamento(bool& ok, std::string_view text);
// The free text (xPag) for fpOutro when it is not empty; otherwise the form's printed description.
std::string FormaPagamentoToDescricao(TpcnFormaPagamento value, std::string_view xPag);

// tBand; may hold kNaoInformado (no brand).
enum class TpcnBandeiraCartao : std::uint8_t {
  bcVisa,
  bcMasterCard,
  bcAmericanExpress,
  bcSorocred,
  bcDinersClub,
  bcElo,
  bcHipercard,
  bcAura,
  bcCabal,
  bcAlelo,
  bcBanesCard,
  bcCalCard,
  bcCredz,
  bcDiscover,
  bcGoodCard,
  bcGreenCard,
  bcHiper,
  bcJcB,
  bcMais,
  bcMaxVan,
  bcPolicard,
  bcRedeCompras,
  bcSodexo,
  bcValeCard,
  bcVerocheque,
  bcVR,
  bcTicket,
  bcOutros
};
std::string BandeiraCartaoToStr(TpcnBandeiraCartao value);
TpcnBandeiraCartao StrToBandeiraCartao(bool& ok, std::string_view text);
// Brand name; empty for kNaoInformado.
std::string BandeiraCartaoToDescricao(TpcnBandeiraCartao value);

// --- Freight, scale, vehicles, weapons --------------------------------------------------------

// indEscala; ieNenhum is the empty text.
enum class TpcnIndEscala : std::uint8_t { ieRelevante, ieNaoRelevante, ieNenhum };
std::string IndEscalaToStr(TpcnIndEscala value);
TpcnIndEscala StrToIndEscala(bool& ok, std::string_view text);

// modFrete.
enum class TpcnModalidadeFrete : std::uint8_t {
  mfContaEmitente,
  mfContaDestinatario,
  mfContaTerceiros,
  mfProprioRemetente,
  mfProprioDestinatario,
  mfSemFrete
};
std::string ModalidadeFreteToStr(TpcnModalidadeFrete value);
TpcnModalidadeFrete StrToModalidadeFrete(bool& ok, std::string_view text);
// Printed freight mode; the first two read differently from layout 4.00 on.
std::string ModalidadeFreteToDescricao(TpcnModalidadeFrete value, TpcnVersaoDF versao);

// tpOp of a new vehicle.
enum class TpcnTipoOperacao : std::uint8_t {
  toVendaConcessionaria,
  toFaturamentoDireto,
  toVendaDireta,
  toOutros
};
std::string TipoOperacaoToStr(TpcnTipoOperacao value);
TpcnTipoOperacao StrToTipoOperacao(bool& ok, std::string_view text);

enum class TpcnCondicaoVeiculo : std::uint8_t { cvAcabado, cvInacabado, cvSemiAcabado };
std::string CondicaoVeiculoToStr(TpcnCondicaoVeiculo value);
TpcnCondicaoVeiculo StrToCondicaoVeiculo(bool& ok, std::string_view text);

enum class TpcnTipoArma : std::uint8_t { taUsoPermitido, taUsoRestrito };
std::string TipoArmaToStr(TpcnTipoArma value);
TpcnTipoArma StrToTipoArma(bool& ok, std::string_view text);

// Printed descriptions of the process indicator and of vehicle and weapon data. A code outside
// the listed ones gives the code followed directly by "NÃO DEFINIDO" or "NÃO DEFINIDA"; the
// enumeration-valued ones give the empty text for a value without a description.
std::string DescricaoIndicadorProcesso(TpcnIndicadorProcesso value);
std::string DescricaoRestricaoVeiculo(int tpRest);
// The code is read as an integer (0 when it is not one); the default repeats the given text.
std::string DescricaoCorVeiculo(std::string_view cCorDENATRAN);
std::string DescricaoCondicaoVeiculo(TpcnCondicaoVeiculo value);
// "R" and "N" exactly (case counts); anything else gives "NÃO DEFINIDA" alone.
std::string DescricaoVINVeiculo(std::string_view vin);
std::string DescricaoEspecieVeiculo(int espVeic);
std::string DescricaoTipoVeiculo(int tpVeic);
// The code is read as an integer (0 when it is not one); the default repeats the given text.
std::string DescricaoCombustivelVeiculo(std::string_view tpComb);
std::string DescricaoTipoOperacaoVeiculo(TpcnTipoOperacao value);
std::string DescricaoTipoArma(TpcnTipoArma value);

// --- Without a text form ----------------------------------------------------------------------

// Reform fields held by the model only.
enum class TindMultaJuros : std::uint8_t { timjNenhum, timjMulta, timjJuros };
enum class TtpCompraGov : std::uint8_t { tcgUniao, tcgEstados, tcgDistritoFederal, tcgMunicipios };
enum class TindPerecimento : std::uint8_t { tipNenhum, tipPercimento };

}  // namespace orv
