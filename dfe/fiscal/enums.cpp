/*
 * Translates enumerations of the fiscal documents to their short text codes and back. Each
 * enumeration has one constant table of member and text pairs, and the functions below merely hand
 * that table to TableValueToStr or StrToTableValue. Where both directions exist they share a
 * table, so a code changed there changes for writing and reading together. Nothing here keeps
 * state between calls.
 */
#include "dfe/fiscal/enums.h"

namespace orv {

namespace {

using Amb = TpcnTipoAmbiente;
// The codes start at 1, and the table decides the text, not the position of the member in its
// enumeration.
constexpr EnumText<Amb> kTipoAmbiente[] = {{Amb::taProducao, "1"}, {Amb::taHomologacao, "2"}};

using Emis = TpcnTipoEmissao;
// The codes 1 to 9 are one character each, the width the emission type has at position 35 of the
// access key.
constexpr EnumText<Emis> kTipoEmissao[] = {
    {Emis::teNormal, "1"}, {Emis::teContingencia, "2"}, {Emis::teSCAN, "3"},
    {Emis::teDPEC, "4"},   {Emis::teFSDA, "5"},         {Emis::teSVCAN, "6"},
    {Emis::teSVCRS, "7"},  {Emis::teSVCSP, "8"},        {Emis::teOffLine, "9"},
};

using Imp = TpcnTipoImpressao;
// Here 0 is a real code, the one for no printout, so it must not be taken for a missing value.
constexpr EnumText<Imp> kTipoImpressao[] = {
    {Imp::tiSemGeracao, "0"},   {Imp::tiRetrato, "1"}, {Imp::tiPaisagem, "2"},
    {Imp::tiSimplificado, "3"}, {Imp::tiNFCe, "4"},    {Imp::tiMsgEletronica, "5"},
};

using Proc = TpcnProcessoEmissao;
constexpr EnumText<Proc> kProcessoEmissao[] = {
    {Proc::peAplicativoContribuinte, "0"},
    {Proc::peAvulsaFisco, "1"},
    {Proc::peAvulsaContribuinte, "2"},
    {Proc::peContribuinteAplicativoFisco, "3"},
};

// Incoming is 0 and outgoing is 1.
constexpr EnumText<TpcnTipoNFe> kTipoNFe[] = {{TpcnTipoNFe::tnEntrada, "0"},
                                              {TpcnTipoNFe::tnSaida, "1"}};

// The codes jump from 2 to 9, so they cannot be derived by counting members.
constexpr EnumText<TpcnindIEDest> kIndIEDest[] = {
    {TpcnindIEDest::inContribuinte, "1"},
    {TpcnindIEDest::inIsento, "2"},
    {TpcnindIEDest::inNaoContribuinte, "9"},
};

// No is 2 here but 0 in kIndicador below, so the two yes/no tables cannot stand in for each other.
constexpr EnumText<TpcnindIncentivo> kIndIncentivo[] = {{TpcnindIncentivo::iiSim, "1"},
                                                        {TpcnindIncentivo::iiNao, "2"}};

// The member for not informed has an entry of its own, so it can be written like the other two.
constexpr EnumText<TtpIntegra> kTpIntegra[] = {
    {TtpIntegra::tiNaoInformado, ""},
    {TtpIntegra::tiPagIntegrado, "1"},
    {TtpIntegra::tiPagNaoIntegrado, "2"},
};

constexpr EnumText<TIndicador> kIndicador[] = {{TIndicador::tiSim, "1"}, {TIndicador::tiNao, "0"}};

// Adds a third state, none, to the yes and no of kIndicador, and keeps 1 and 0 for those two.
constexpr EnumText<TIndicadorEx> kIndicadorEx[] = {
    {TIndicadorEx::tieNenhum, ""}, {TIndicadorEx::tieSim, "1"}, {TIndicadorEx::tieNao, "0"}};

// Serves reading alone: StrToSituacaoDFe is its one user here.
constexpr EnumText<TSituacaoDFe> kSituacaoDFe[] = {
    {TSituacaoDFe::snAutorizado, "1"},
    {TSituacaoDFe::snDenegado, "2"},
    {TSituacaoDFe::snCancelado, "3"},
    {TSituacaoDFe::snEncerrado, "4"},
};

using Rod = TpcteTipoRodado;
// The leading zero is part of the code: trTruck is written 01, not 1. Code 00 means not
// applicable.
constexpr EnumText<Rod> kTipoRodado[] = {
    {Rod::trNaoAplicavel, "00"},   {Rod::trTruck, "01"}, {Rod::trToco, "02"},
    {Rod::trCavaloMecanico, "03"}, {Rod::trVAN, "04"},   {Rod::trUtilitario, "05"},
    {Rod::trOutros, "06"},
};

using Car = TpcteTipoCarroceria;
// Two characters as in kTipoRodado, again with 00 for not applicable, but the other codes name
// bodies, not vehicles: 02 is a closed body here and trToco there.
constexpr EnumText<Car> kTipoCarroceria[] = {
    {Car::tcNaoAplicavel, "00"}, {Car::tcAberta, "01"},         {Car::tcFechada, "02"},
    {Car::tcGraneleira, "03"},   {Car::tcPortaContainer, "04"}, {Car::tcSider, "05"},
};

using Transp = TpcnUnidTransp;
constexpr EnumText<Transp> kUnidTransp[] = {
    {Transp::utRodoTracao, "1"}, {Transp::utRodoReboque, "2"}, {Transp::utNavio, "3"},
    {Transp::utBalsa, "4"},      {Transp::utAeronave, "5"},    {Transp::utVagao, "6"},
    {Transp::utOutros, "7"},
};

// These codes overlap those of kUnidTransp: 1 is a container here and a road tractor there, so a
// text has meaning only together with its table.
constexpr EnumText<TpcnUnidCarga> kUnidCarga[] = {
    {TpcnUnidCarga::ucContainer, "1"},
    {TpcnUnidCarga::ucULD, "2"},
    {TpcnUnidCarga::ucPallet, "3"},
    {TpcnUnidCarga::ucOutros, "4"},
};

using Modal = TpcteModal;
// Numbering starts at 01; there is no 00 entry.
constexpr EnumText<Modal> kModal[] = {
    {Modal::mdRodoviario, "01"},  {Modal::mdAereo, "02"},      {Modal::mdAquaviario, "03"},
    {Modal::mdFerroviario, "04"}, {Modal::mdDutoviario, "05"}, {Modal::mdMultimodal, "06"},
};

constexpr EnumText<TpcteProp> kProp[] = {
    {TpcteProp::tpTACAgregado, "0"},
    {TpcteProp::tpTACIndependente, "1"},
    {TpcteProp::tpOutros, "2"},
};

// Code 00 is a real unit, uM3, unlike the 00 of the vehicle tables, which means not applicable.
constexpr EnumText<TUnidMed> kUnidMed[] = {
    {TUnidMed::uM3, "00"},      {TUnidMed::uKG, "01"},     {TUnidMed::uTON, "02"},
    {TUnidMed::uUNIDADE, "03"}, {TUnidMed::uLITROS, "04"}, {TUnidMed::uMMBTU, "05"},
};

constexpr EnumText<TTipoNavegacao> kTipoNavegacao[] = {{TTipoNavegacao::tnInterior, "0"},
                                                       {TTipoNavegacao::tnCabotagem, "1"}};

}  // namespace

// The pattern for the writing functions below: pick the table of the type and let the shared
// helper find the member. A member added to an enumeration therefore needs a row in its table, not
// a change here.
std::string TipoAmbienteToStr(TpcnTipoAmbiente value) {
  return TableValueToStr(value, kTipoAmbiente);
}
// The pattern for the reading functions: ok is passed on by reference for StrToTableValue to
// report through, so a caller should test it before relying on the returned member.
TpcnTipoAmbiente StrToTipoAmbiente(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoAmbiente);
}

std::string TipoEmissaoToStr(TpcnTipoEmissao value) {
  return TableValueToStr(value, kTipoEmissao);
}
TpcnTipoEmissao StrToTipoEmissao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoEmissao);
}

std::string TipoImpressaoToStr(TpcnTipoImpressao value) {
  return TableValueToStr(value, kTipoImpressao);
}
TpcnTipoImpressao StrToTipoImpressao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoImpressao);
}

std::string ProcessoEmissaoToStr(TpcnProcessoEmissao value) {
  return TableValueToStr(value, kProcessoEmissao);
}
TpcnProcessoEmissao StrToProcessoEmissao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kProcessoEmissao);
}

std::string TipoNFeToStr(TpcnTipoNFe value) {
  return TableValueToStr(value, kTipoNFe);
}
// The text 1 means outgoing here and production in StrToTipoAmbiente, so the caller must choose
// the function by field, not by the look of the code.
TpcnTipoNFe StrToTipoNFe(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoNFe);
}

std::string IndIEDestToStr(TpcnindIEDest value) {
  return TableValueToStr(value, kIndIEDest);
}
TpcnindIEDest StrToIndIEDest(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndIEDest);
}

std::string IndIncentivoToStr(TpcnindIncentivo value) {
  return TableValueToStr(value, kIndIncentivo);
}
TpcnindIncentivo StrToIndIncentivo(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndIncentivo);
}

std::string TpIntegraToStr(TtpIntegra value) {
  return TableValueToStr(value, kTpIntegra);
}
TtpIntegra StrToTpIntegra(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTpIntegra);
}

std::string IndicadorToStr(TIndicador value) {
  return TableValueToStr(value, kIndicador);
}
// Takes the two-state type; a field that may also be left unstated belongs to StrToIndicadorEx.
TIndicador StrToIndicador(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndicador);
}

std::string IndicadorExToStr(TIndicadorEx value) {
  return TableValueToStr(value, kIndicadorEx);
}
TIndicadorEx StrToIndicadorEx(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kIndicadorEx);
}

// There is no function for the opposite direction, so this status is read from text but not
// written from here.
TSituacaoDFe StrToSituacaoDFe(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kSituacaoDFe);
}

std::string TipoRodadoToStr(TpcteTipoRodado value) {
  return TableValueToStr(value, kTipoRodado);
}
TpcteTipoRodado StrToTipoRodado(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoRodado);
}

std::string TipoCarroceriaToStr(TpcteTipoCarroceria value) {
  return TableValueToStr(value, kTipoCarroceria);
}
TpcteTipoCarroceria StrToTipoCarroceria(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoCarroceria);
}

std::string UnidTranspToStr(TpcnUnidTransp value) {
  return TableValueToStr(value, kUnidTransp);
}
TpcnUnidTransp StrToUnidTransp(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kUnidTransp);
}

std::string UnidCargaToStr(TpcnUnidCarga value) {
  return TableValueToStr(value, kUnidCarga);
}
TpcnUnidCarga StrToUnidCarga(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kUnidCarga);
}

std::string ModalToStr(TpcteModal value) {
  return TableValueToStr(value, kModal);
}
// Expects the two-character form, such as 01 for road and 06 for multimodal.
TpcteModal StrToModal(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kModal);
}

std::string PropToStr(TpcteProp value) {
  return TableValueToStr(value, kProp);
}
TpcteProp StrToProp(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kProp);
}

std::string UnidMedToStr(TUnidMed value) {
  return TableValueToStr(value, kUnidMed);
}
TUnidMed StrToUnidMed(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kUnidMed);
}

std::string TipoNavegacaoToStr(TTipoNavegacao value) {
  return TableValueToStr(value, kTipoNavegacao);
}
// Uses the table with 0 for inland and 1 for cabotage, the same one that TipoNavegacaoToStr writes
// from.
TTipoNavegacao StrToTipoNavegacao(bool& ok, std::string_view text) {
  return StrToTableValue(ok, text, kTipoNavegacao);
}

}  // namespace orv
