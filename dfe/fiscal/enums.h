#pragma once

// Enumerations shared by every fiscal-document kind and the table conversion between an
// enumeration value and its fixed text (the XML code or a fixed word).

#include <concepts>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dfe/text/unicode.h"

namespace orv {

// One entry of a conversion table: the text at this position belongs to this value.
template <typename E>
struct EnumText {
  E value;
  std::string_view text;
};

// Any range of EnumText entries (C array, std::array, std::span, std::vector).
template <typename T>
concept EnumTextTable = std::ranges::forward_range<const T> &&
    requires(std::ranges::range_reference_t<const T> entry) {
  entry.value;
  { entry.text } -> std::convertible_to<std::string_view>;
};

template <EnumTextTable T>
using EnumTableValue =
    std::remove_cvref_t<decltype(std::ranges::begin(std::declval<const T&>())->value)>;

// Text of the LAST entry holding the value; the empty text when no entry holds it. Values outside
// the enumeration (such as a "not informed" state held as 255) convert like any other value.
template <EnumTextTable Table>
std::string TableValueToStr(EnumTableValue<Table> value, const Table& table) {
  std::string_view found;
  for (const auto& entry : table) {
    if (entry.value == value) found = entry.text;
  }
  return std::string(found);
}

// Value of the LAST entry whose whole text equals the text ignoring ASCII case (no trimming). When
// nothing matches, ok is false and the result is the value of the table's FIRST entry. The empty
// text matches an entry whose text is empty.
template <EnumTextTable Table>
EnumTableValue<Table> StrToTableValue(bool& ok, std::string_view text, const Table& table) {
  ok = false;
  EnumTableValue<Table> result{};
  if (std::ranges::begin(table) != std::ranges::end(table))
    result = std::ranges::begin(table)->value;
  for (const auto& entry : table) {
    if (SameTextAscii(entry.text, text)) {
      result = entry.value;
      ok = true;
    }
  }
  return result;
}

// --- Identification and emission ---------------------------------------------------------------

enum class TpcnTipoAmbiente : std::uint8_t { taProducao, taHomologacao };
std::string TipoAmbienteToStr(TpcnTipoAmbiente value);
TpcnTipoAmbiente StrToTipoAmbiente(bool& ok, std::string_view text);

enum class TpcnTipoEmissao : std::uint8_t {
  teNormal,
  teContingencia,
  teSCAN,
  teDPEC,
  teFSDA,
  teSVCAN,
  teSVCRS,
  teSVCSP,
  teOffLine
};
std::string TipoEmissaoToStr(TpcnTipoEmissao value);
TpcnTipoEmissao StrToTipoEmissao(bool& ok, std::string_view text);

enum class TpcnTipoImpressao : std::uint8_t {
  tiSemGeracao,
  tiRetrato,
  tiPaisagem,
  tiSimplificado,
  tiNFCe,
  tiMsgEletronica
};
std::string TipoImpressaoToStr(TpcnTipoImpressao value);
TpcnTipoImpressao StrToTipoImpressao(bool& ok, std::string_view text);

enum class TpcnProcessoEmissao : std::uint8_t {
  peAplicativoContribuinte,
  peAvulsaFisco,
  peAvulsaContribuinte,
  peContribuinteAplicativoFisco
};
std::string ProcessoEmissaoToStr(TpcnProcessoEmissao value);
TpcnProcessoEmissao StrToProcessoEmissao(bool& ok, std::string_view text);

enum class TpcnTipoNFe : std::uint8_t { tnEntrada, tnSaida };
std::string TipoNFeToStr(TpcnTipoNFe value);
TpcnTipoNFe StrToTipoNFe(bool& ok, std::string_view text);

// indIEDest of the recipient (also indIEToma of the transport documents).
enum class TpcnindIEDest : std::uint8_t { inContribuinte, inIsento, inNaoContribuinte };
std::string IndIEDestToStr(TpcnindIEDest value);
TpcnindIEDest StrToIndIEDest(bool& ok, std::string_view text);

enum class TpcnindIncentivo : std::uint8_t { iiSim, iiNao };
std::string IndIncentivoToStr(TpcnindIncentivo value);
TpcnindIncentivo StrToIndIncentivo(bool& ok, std::string_view text);

// tpIntegra of a card payment; tiNaoInformado is the empty text.
enum class TtpIntegra : std::uint8_t { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
std::string TpIntegraToStr(TtpIntegra value);
TtpIntegra StrToTpIntegra(bool& ok, std::string_view text);

enum class TIndicador : std::uint8_t { tiSim, tiNao };
std::string IndicadorToStr(TIndicador value);
TIndicador StrToIndicador(bool& ok, std::string_view text);

// Optional yes/no field; tieNenhum is the empty text.
enum class TIndicadorEx : std::uint8_t { tieNenhum, tieSim, tieNao };
std::string IndicadorExToStr(TIndicadorEx value);
TIndicadorEx StrToIndicadorEx(bool& ok, std::string_view text);

// cSitNFe of a distributed document summary (read only).
enum class TSituacaoDFe : std::uint8_t { snAutorizado, snDenegado, snCancelado, snEncerrado };
TSituacaoDFe StrToSituacaoDFe(bool& ok, std::string_view text);

// --- Transport documents ------------------------------------------------------------------------

enum class TpcteTipoRodado : std::uint8_t {
  trNaoAplicavel,
  trTruck,
  trToco,
  trCavaloMecanico,
  trVAN,
  trUtilitario,
  trOutros
};
std::string TipoRodadoToStr(TpcteTipoRodado value);
TpcteTipoRodado StrToTipoRodado(bool& ok, std::string_view text);

enum class TpcteTipoCarroceria : std::uint8_t {
  tcNaoAplicavel,
  tcAberta,
  tcFechada,
  tcGraneleira,
  tcPortaContainer,
  tcSider
};
std::string TipoCarroceriaToStr(TpcteTipoCarroceria value);
TpcteTipoCarroceria StrToTipoCarroceria(bool& ok, std::string_view text);

enum class TpcnUnidTransp : std::uint8_t {
  utRodoTracao,
  utRodoReboque,
  utNavio,
  utBalsa,
  utAeronave,
  utVagao,
  utOutros
};
std::string UnidTranspToStr(TpcnUnidTransp value);
TpcnUnidTransp StrToUnidTransp(bool& ok, std::string_view text);

enum class TpcnUnidCarga : std::uint8_t { ucContainer, ucULD, ucPallet, ucOutros };
std::string UnidCargaToStr(TpcnUnidCarga value);
TpcnUnidCarga StrToUnidCarga(bool& ok, std::string_view text);

enum class TpcteModal : std::uint8_t {
  mdRodoviario,
  mdAereo,
  mdAquaviario,
  mdFerroviario,
  mdDutoviario,
  mdMultimodal
};
std::string ModalToStr(TpcteModal value);
TpcteModal StrToModal(bool& ok, std::string_view text);

enum class TpcteProp : std::uint8_t { tpTACAgregado, tpTACIndependente, tpOutros };
std::string PropToStr(TpcteProp value);
TpcteProp StrToProp(bool& ok, std::string_view text);

enum class TUnidMed : std::uint8_t { uM3, uKG, uTON, uUNIDADE, uLITROS, uMMBTU };
std::string UnidMedToStr(TUnidMed value);
TUnidMed StrToUnidMed(bool& ok, std::string_view text);

enum class TTipoNavegacao : std::uint8_t { tnInterior, tnCabotagem };
std::string TipoNavegacaoToStr(TTipoNavegacao value);
TTipoNavegacao StrToTipoNavegacao(bool& ok, std::string_view text);

// --- Without a text form ------------------------------------------------------------------------

// Whether the document writer writes the Signature element.
enum class TpcnTagAssinatura : std::uint8_t {
  taSempre,
  taNunca,
  taSomenteSeAssinada,
  taSomenteParaNaoAssinada
};

// Position and layout of the printed document's receipt stub (printed as their ordinals).
enum class TPosRecibo : std::uint8_t { prCabecalho, prRodape, prEsquerda };
enum class TPosReciboLayout : std::uint8_t { prlPadrao, prlBarra };

enum class TpcnTamanhoPapel : std::uint8_t { tpA4, tpA4_2vias, tpA5 };

// Field type of the text XML generator and reader; selects how a value becomes text and back.
enum class TpcnTipoCampo : std::uint8_t {
  tcStr,
  tcInt,
  tcDat,
  tcDatHor,
  tcEsp,
  tcDe2,
  tcDe3,
  tcDe4,
  tcDe5,
  tcDe6,
  tcDe7,
  tcDe8,
  tcDe10,
  tcHor,
  tcDatCFe,
  tcHorCFe,
  tcDatVcto,
  tcDatHorCFe,
  tcBoolStr,
  tcStrOrig,
  tcNumStr,
  tcInt64,
  tcDe1,
  tcDatBol
};

// Value type of the DOM writer and of node reading. Not the same enumeration as TpcnTipoCampo:
// members and order differ.
enum class TOrvTipoCampo : std::uint8_t {
  tcStr,
  tcInt,
  tcInt64,
  tcDat,
  tcDatHor,
  tcEsp,
  tcDe2,
  tcDe3,
  tcDe4,
  tcDe5,
  tcDe6,
  tcDe7,
  tcDe8,
  tcDe10,
  tcHor,
  tcDatCFe,
  tcHorCFe,
  tcDatVcto,
  tcDatHorCFe,
  tcBool,
  tcStrOrig,
  tcNumStr,
  tcDatUSA
};

}  // namespace orv
