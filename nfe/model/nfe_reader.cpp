/*
 * Turns the XML text of an NF-e into the document model in NFe. The tables pair a tag and a value
 * kind with the member to fill, some rows limited to certain layout versions, and the methods
 * apply them to the group the reader currently holds. LerXml checks Id and versao first, because
 * FVersao selects rows and the payment layout, and then reads group after group. The methods share
 * Leitor, whose current group moves with an extraction, so a group's own fields are read before
 * its inner groups. An absent group usually leaves its part of NFe as it was.
 */
#include "nfe/model/nfe_reader.h"

#include <cmath>

#include "dfe/text/decimal_digits.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "nfe/model/nfe_reader_campos.h"

namespace orv {

namespace leitura {

// Converts a number read from the text to Currency, which has four decimals. Rounding works on
// decimal digits, not on a multiplied double, so no further binary error creeps in. Ties go to the
// even digit: the digits of 12.34565 give 12.3456, those of 12.34575 give 12.3458.
Currency MoedaLida(double valor) {
  // NaN and the infinities have no digits to round, so they are refused before any conversion.
  if (!std::isfinite(valor))
    throw EConvertError("'" + FloatToStr(valor) + "' está fora da faixa de valores monetários");
  // A value that Currency can hold exactly needs no rounding and leaves here.
  if (const std::optional<Currency> exata = Currency::FromExactDouble(valor)) return *exata;
  DecimalDigits d = DecimalFromDouble(valor);
  if (!d.IsZero()) {
    // The number of leading digits that reach the fourth decimal: 12.34565 has the digits 1234565
    // and Exponent 2, so 6 are kept. For 0.000005 the result is -1; casas is then held at 0,
    // because a negative number cast to size_t would become huge.
    const int manter = d.Exponent + 4;
    const auto casas = static_cast<std::size_t>(std::max(manter, 0));
    // A five alone after the kept digits is a tie: it goes to the even digit, which truncating
    // keeps when the last kept digit is already even.
    const bool empate = manter >= 0 && d.Digits.size() == casas + 1 && d.Digits.back() == '5';
    // For 0.00005 manter is 0 and the only digit is 5: nothing is kept, which counts as even, so
    // the amount becomes a fresh zero instead of an empty digit string with an old exponent.
    // Testing casas == 0 first also keeps the index casas - 1 from wrapping around.
    if (empate && (casas == 0 || (d.Digits[casas - 1] - '0') % 2 == 0)) {
      d.Digits.resize(casas);
      if (d.Digits.empty()) d = DecimalDigits{};
    } else {
      // Covers whatever is not a tie, and also a tie after an odd digit, which has to go up:
      // 1234575 cut to 6 digits becomes 123458.
      RoundToDigits(d, manter);
    }
  }
  // Counts ten-thousandths, so 12.3456 becomes 123456. An amount that cannot be scaled into this
  // 64-bit count raises the same range error as a non-finite one.
  std::int64_t unidades = 0;
  if (!DecimalToScaled(d, 4, unidades))
    throw EConvertError("'" + FloatToStr(valor) + "' está fora da faixa de valores monetários");
  return Currency::FromUnits(unidades);
}

}  // namespace leitura

namespace {

using namespace leitura;
using enum TpcnTipoCampo;
using V = TVersoes;

// Fields are text (tcStr), whole numbers (tcInt) and decimals (tcDe2) unless a row says
// otherwise; the decimal kinds only matter with FloatIsIntString, which the reader never sets.

constexpr TCampoLido<TIde> kIde[] = {
    {"cUF", tcInt, &TIde::cUF},
    {"cNF", tcInt, &TIde::cNF},
    {"natOp", tcStr, &TIde::natOp},
    {"indPag", tcStr, Enum<&TIde::indPag, StrToIndicadorPagamento>()},
    {"mod", tcInt, &TIde::modelo},
    {"serie", tcInt, &TIde::serie},
    {"nNF", tcInt, &TIde::nNF},
    {"dhEmi", tcDatHor, &TIde::dEmi, V::Desde3},
    {"dhSaiEnt", tcDatHor, &TIde::dSaiEnt, V::Desde3},
    {"dhEmi", tcStr, Fuso<&TIde::dhEmiFuso>(), V::Desde3},
    {"dhSaiEnt", tcStr, Fuso<&TIde::dhSaiEntFuso>(), V::Desde3},
    {"dEmi", tcDat, &TIde::dEmi, V::Antes3},
    {"dSaiEnt", tcDat, &TIde::dSaiEnt, V::Antes3},
    {"hSaiEnt", tcHor, &TIde::hSaiEnt, V::Antes3},
    {"tpNF", tcStr, Enum<&TIde::tpNF, StrToTipoNFe>()},
    {"idDest", tcStr, Enum<&TIde::idDest, StrToDestinoOperacao>(), V::Desde3},
    {"cMunFG", tcInt, &TIde::cMunFG},
    {"tpImp", tcStr, Enum<&TIde::tpImp, StrToTipoImpressao>()},
    {"tpEmis", tcStr, Enum<&TIde::tpEmis, StrToTipoEmissao>()},
    {"cDV", tcInt, &TIde::cDV},
    {"tpAmb", tcStr, Enum<&TIde::tpAmb, StrToTipoAmbiente>()},
    {"finNFe", tcStr, Enum<&TIde::finNFe, StrToFinalidadeNFe>()},
    {"indFinal", tcStr, Enum<&TIde::indFinal, StrToConsumidorFinal>(), V::Desde3},
    {"indPres", tcStr, Enum<&TIde::indPres, StrToPresencaComprador>(), V::Desde3},
    {"indIntermed", tcStr, Enum<&TIde::indIntermed, StrToIndIntermed>(), V::Desde4},
    {"procEmi", tcStr, Enum<&TIde::procEmi, StrToProcessoEmissao>()},
    {"verProc", tcStr, &TIde::verProc},
    {"dhCont", tcDatHor, &TIde::dhCont},
    {"dhCont", tcStr, Fuso<&TIde::dhContFuso>()},
    {"xJust", tcStr, &TIde::xJust},
};

// References given as a bare access key. The other kinds of reference have their own tables and go
// into records of the same item, except refCTe, which is again a plain member.
constexpr TCampoLido<TNFrefCollectionItem> kNFref[] = {
    {"refNFe", tcEsp, &TNFrefCollectionItem::refNFe},
    {"refNFeSig", tcEsp, &TNFrefCollectionItem::refNFeSig},
};
// Shares cUF, AAMM, mod, serie and nNF with kRefNFP, so LerIde checks which group the item holds
// before it applies either table.
constexpr TCampoLido<TRefNF> kRefNF[] = {
    {"cUF", tcInt, &TRefNF::cUF},     {"AAMM", tcEsp, &TRefNF::AAMM},
    {"CNPJ", tcEsp, &TRefNF::CNPJ},   {"mod", tcInt, &TRefNF::modelo},
    {"serie", tcInt, &TRefNF::serie}, {"nNF", tcInt, &TRefNF::nNF},
};
// mod is read as a number and kept as its decimal text ("04" becomes "4").
constexpr TCampoLido<TRefNFP> kRefNFP[] = {
    {"cUF", tcInt, &TRefNFP::cUF},           {"AAMM", tcEsp, &TRefNFP::AAMM},
    {"", tcStr, CNPJCPF(&TRefNFP::CNPJCPF)}, {"IE", tcEsp, &TRefNFP::IE},
    {"mod", tcInt, &TRefNFP::modelo},        {"serie", tcInt, &TRefNFP::serie},
    {"nNF", tcInt, &TRefNFP::nNF},
};
constexpr TCampoLido<TNFrefCollectionItem> kRefCTe[] = {
    {"refCTe", tcEsp, &TNFrefCollectionItem::refCTe},
};
// Here mod is a text turned into an enum value, while in kRefNF and kRefNFP it is read as a
// number.
constexpr TCampoLido<TRefECF> kRefECF[] = {
    {"mod", tcStr, Enum<&TRefECF::modelo, StrToECFModRef>()},
    {"nECF", tcStr, &TRefECF::nECF},
    {"nCOO", tcStr, &TRefECF::nCOO},
};

// A row with an empty tag names no tag itself; its CNPJCPF target takes care of that, as the model
// has one member for the party's number. The address is missing here because it is an inner group.
constexpr TCampoLido<TEmit> kEmit[] = {
    {"", tcStr, CNPJCPF(&TEmit::CNPJCPF)}, {"xNome", tcStr, &TEmit::xNome},
    {"xFant", tcStr, &TEmit::xFant},       {"IE", tcStr, &TEmit::IE},
    {"IEST", tcStr, &TEmit::IEST},         {"IM", tcStr, &TEmit::IM},
    {"CNAE", tcStr, &TEmit::CNAE},         {"CRT", tcStr, Enum<&TEmit::CRT, StrToCRT>()},
};

using E = TCamposEndereco;
// Serves issuer, recipient, pickup and delivery alike. The rows point to members of
// TCamposEndereco, so an address has to be that type or derive from it. No country is filled in
// here; LerEnderecoNacional adds it where it is wanted.
constexpr TCampoLido<E> kEndereco[] = {
    {"xLgr", tcStr, &E::xLgr},       {"nro", tcStr, &E::nro},   {"xCpl", tcStr, &E::xCpl},
    {"xBairro", tcStr, &E::xBairro}, {"cMun", tcInt, &E::cMun}, {"xMun", tcStr, &E::xMun},
    {"UF", tcStr, &E::UF},           {"CEP", tcInt, &E::CEP},   {"cPais", tcInt, &E::cPais},
    {"xPais", tcStr, &E::xPais},     {"fone", tcStr, &E::fone},
};

constexpr TCampoLido<TAvulsa> kAvulsa[] = {
    {"CNPJ", tcStr, &TAvulsa::CNPJ}, {"xOrgao", tcStr, &TAvulsa::xOrgao},
    {"matr", tcStr, &TAvulsa::matr}, {"xAgente", tcStr, &TAvulsa::xAgente},
    {"fone", tcStr, &TAvulsa::fone}, {"UF", tcStr, &TAvulsa::UF},
    {"nDAR", tcStr, &TAvulsa::nDAR}, {"dEmi", tcDat, &TAvulsa::dEmi},
    {"vDAR", tcDe2, &TAvulsa::vDAR}, {"repEmi", tcStr, &TAvulsa::repEmi},
    {"dPag", tcDat, &TAvulsa::dPag},
};

// The rows marked Desde3 belong to layouts from version 3 on. LerDest reads the address
// separately, from enderDest.
constexpr TCampoLido<TDest> kDest[] = {
    {"", tcStr, CNPJCPF(&TDest::CNPJCPF)},
    {"idEstrangeiro", tcStr, &TDest::idEstrangeiro, V::Desde3},
    {"xNome", tcStr, &TDest::xNome},
    {"indIEDest", tcStr, Enum<&TDest::indIEDest, StrToIndIEDest>(), V::Desde3},
    {"IE", tcStr, &TDest::IE},
    {"ISUF", tcStr, &TDest::ISUF},
    {"IM", tcStr, &TDest::IM, V::Desde3},
    {"email", tcStr, &TDest::Email},
};

// The party of a pickup or delivery place; its address is read with kEndereco.
template <class L>
constexpr TCampoLido<L> kLocal[] = {
    {"", tcStr, CNPJCPF(&L::CNPJCPF)},
    {"xNome", tcStr, &L::xNome},
    {"email", tcStr, &L::Email},
    {"IE", tcStr, &L::IE},
};

constexpr TCampoLido<TautXMLCollectionItem> kAutXML[] = {
    {"", tcStr, CNPJCPF(&TautXMLCollectionItem::CNPJCPF)},
};

// vBC, vPIS, vCOFINS and vOutro also occur in kISSQNtot, so these rows pick up the right totals
// only while the reader holds ICMSTot.
constexpr TCampoLido<TICMSTot> kICMSTot[] = {
    {"vBC", tcDe2, &TICMSTot::vBC},
    {"vICMS", tcDe2, &TICMSTot::vICMS},
    {"vICMSDeson", tcDe2, &TICMSTot::vICMSDeson},
    {"vFCPUFDest", tcDe2, &TICMSTot::vFCPUFDest},
    {"vICMSUFDest", tcDe2, &TICMSTot::vICMSUFDest},
    {"vICMSUFRemet", tcDe2, &TICMSTot::vICMSUFRemet},
    {"vFCP", tcDe2, &TICMSTot::vFCP},
    {"vBCST", tcDe2, &TICMSTot::vBCST},
    {"vST", tcDe2, &TICMSTot::vST},
    {"vFCPST", tcDe2, &TICMSTot::vFCPST},
    {"vFCPSTRet", tcDe2, &TICMSTot::vFCPSTRet},
    {"qBCMono", tcDe2, &TICMSTot::qBCMono},
    {"vICMSMono", tcDe2, &TICMSTot::vICMSMono},
    {"qBCMonoReten", tcDe2, &TICMSTot::qBCMonoReten},
    {"vICMSMonoReten", tcDe2, &TICMSTot::vICMSMonoReten},
    {"qBCMonoRet", tcDe2, &TICMSTot::qBCMonoRet},
    {"vICMSMonoRet", tcDe2, &TICMSTot::vICMSMonoRet},
    {"vProd", tcDe2, &TICMSTot::vProd},
    {"vFrete", tcDe2, &TICMSTot::vFrete},
    {"vSeg", tcDe2, &TICMSTot::vSeg},
    {"vDesc", tcDe2, &TICMSTot::vDesc},
    {"vII", tcDe2, &TICMSTot::vII},
    {"vIPI", tcDe2, &TICMSTot::vIPI},
    {"vIPIDevol", tcDe2, &TICMSTot::vIPIDevol},
    {"vPIS", tcDe2, &TICMSTot::vPIS},
    {"vCOFINS", tcDe2, &TICMSTot::vCOFINS},
    {"vOutro", tcDe2, &TICMSTot::vOutro},
    {"vNF", tcDe2, &TICMSTot::vNF},
    {"vTotTrib", tcDe2, &TICMSTot::vTotTrib},
};

// From dCompet down, the rows apply only from layout version 3 on; older documents keep whatever
// the model already has in those members.
constexpr TCampoLido<TISSQNtot> kISSQNtot[] = {
    {"vServ", tcDe2, &TISSQNtot::vServ},
    {"vBC", tcDe2, &TISSQNtot::vBC},
    {"vISS", tcDe2, &TISSQNtot::vISS},
    {"vPIS", tcDe2, &TISSQNtot::vPIS},
    {"vCOFINS", tcDe2, &TISSQNtot::vCOFINS},
    {"dCompet", tcDat, &TISSQNtot::dCompet, V::Desde3},
    {"vDeducao", tcDe2, &TISSQNtot::vDeducao, V::Desde3},
    {"vOutro", tcDe2, &TISSQNtot::vOutro, V::Desde3},
    {"vDescIncond", tcDe2, &TISSQNtot::vDescIncond, V::Desde3},
    {"vDescCond", tcDe2, &TISSQNtot::vDescCond, V::Desde3},
    {"vISSRet", tcDe2, &TISSQNtot::vISSRet, V::Desde3},
    // An empty text gives RTISSNenhum, the converter's first value.
    {"cRegTrib", tcStr, Enum<&TISSQNtot::cRegTrib, StrToRegTribISSQN>(), V::Desde3},
};

constexpr TCampoLido<TretTrib> kRetTrib[] = {
    {"vRetPIS", tcDe2, &TretTrib::vRetPIS},   {"vRetCOFINS", tcDe2, &TretTrib::vRetCOFINS},
    {"vRetCSLL", tcDe2, &TretTrib::vRetCSLL}, {"vBCIRRF", tcDe2, &TretTrib::vBCIRRF},
    {"vIRRF", tcDe2, &TretTrib::vIRRF},       {"vBCRetPrev", tcDe2, &TretTrib::vBCRetPrev},
    {"vRetPrev", tcDe2, &TretTrib::vRetPrev},
};

constexpr TCampoLido<TTransp> kTransp[] = {
    {"modFrete", tcStr, Enum<&TTransp::modFrete, StrToModalidadeFrete>()},
    {"vagao", tcStr, &TTransp::vagao},
    {"balsa", tcStr, &TTransp::balsa},
};
constexpr TCampoLido<TTransporta> kTransporta[] = {
    {"", tcStr, CNPJCPF(&TTransporta::CNPJCPF)},
    {"xNome", tcStr, &TTransporta::xNome},
    {"IE", tcStr, &TTransporta::IE},
    {"xEnder", tcStr, &TTransporta::xEnder},
    {"xMun", tcStr, &TTransporta::xMun},
    {"UF", tcStr, &TTransporta::UF},
};
// cMunFG is read as text and converted strictly: an empty or non-numeric code is an error.
constexpr TCampoLido<TretTransp> kRetTransp[] = {
    {"vServ", tcDe2, &TretTransp::vServ},       {"vBCRet", tcDe2, &TretTransp::vBCRet},
    {"pICMSRet", tcDe2, &TretTransp::pICMSRet}, {"vICMSRet", tcDe2, &TretTransp::vICMSRet},
    {"CFOP", tcEsp, &TretTransp::CFOP},         {"cMunFG", tcStr, &TretTransp::cMunFG},
};
// One table for veicTransp and for each reboque: T can be any class with placa, UF and RNTC
// members that suit a text row.
template <class T>
constexpr TCampoLido<T> kVeiculo[] = {
    {"placa", tcStr, &T::placa},
    {"UF", tcStr, &T::UF},
    {"RNTC", tcStr, &T::RNTC},
};
constexpr TCampoLido<TVolCollectionItem> kVol[] = {
    {"qVol", tcInt, &TVolCollectionItem::qVol},   {"esp", tcStr, &TVolCollectionItem::esp},
    {"marca", tcStr, &TVolCollectionItem::marca}, {"nVol", tcStr, &TVolCollectionItem::nVol},
    {"pesoL", tcDe3, &TVolCollectionItem::pesoL}, {"pesoB", tcDe3, &TVolCollectionItem::pesoB},
};
constexpr TCampoLido<TLacresCollectionItem> kLacres[] = {
    {"nLacre", tcStr, &TLacresCollectionItem::nLacre},
};

constexpr TCampoLido<TFat> kFat[] = {
    {"nFat", tcStr, &TFat::nFat},
    {"vOrig", tcDe2, &TFat::vOrig},
    {"vDesc", tcDe2, &TFat::vDesc},
    {"vLiq", tcDe2, &TFat::vLiq},
};
constexpr TCampoLido<TDupCollectionItem> kDup[] = {
    {"nDup", tcStr, &TDupCollectionItem::nDup},
    {"dVenc", tcDat, &TDupCollectionItem::dVenc},
    {"vDup", tcDe2, &TDupCollectionItem::vDup},
};

using P = TpagCollectionItem;
constexpr TCampoLido<P> kPag[] = {
    {"indPag", tcStr, Enum<&P::indPag, StrToIndicadorPagamento>()},
    {"tPag", tcStr, Enum<&P::tPag, StrToFormaPagamento>()},
    {"xPag", tcStr, &P::xPag},
    {"vPag", tcDe2, &P::vPag},
    {"dPag", tcDat, &P::dPag},
    {"CNPJPag", tcStr, &P::CNPJPag},
    {"UFPag", tcStr, &P::UFPag},
};
// In the XML card is a group inside the payment, but the model keeps its fields flat, so this
// table and kPag fill the same item.
constexpr TCampoLido<P> kCard[] = {
    {"tpIntegra", tcStr, Enum<&P::tpIntegra, StrToTpIntegra>()},
    {"CNPJ", tcStr, &P::CNPJ},
    {"tBand", tcStr, Enum<&P::tBand, StrToBandeiraCartao>()},
    {"cAut", tcStr, &P::cAut},
    {"CNPJReceb", tcStr, &P::CNPJReceb},
    {"idTermPag", tcStr, &P::idTermPag},
};

constexpr TCampoLido<TinfIntermed> kInfIntermed[] = {
    {"CNPJ", tcStr, &TinfIntermed::CNPJ},
    {"idCadIntTran", tcStr, &TinfIntermed::idCadIntTran},
};
constexpr TCampoLido<TInfAdic> kInfAdic[] = {
    {"infAdFisco", tcStr, &TInfAdic::infAdFisco},
    {"infCpl", tcStr, &TInfAdic::infCpl},
};
constexpr TCampoLido<TprocRefCollectionItem> kProcRef[] = {
    {"nProc", tcStr, &TprocRefCollectionItem::nProc},
    {"indProc", tcStr, Enum<&TprocRefCollectionItem::indProc, StrToIndicadorProcesso>()},
    {"tpAto", tcStr, Enum<&TprocRefCollectionItem::tpAto, StrToTpAto>()},
};
// The tag UFEmbarq and the member UFembarq differ in the case of one letter; the quoted spelling
// is the one searched for in the XML.
constexpr TCampoLido<TExporta> kExporta[] = {
    {"UFEmbarq", tcStr, &TExporta::UFembarq},
    {"xLocEmbarq", tcStr, &TExporta::xLocEmbarq},
    {"UFSaidaPais", tcStr, &TExporta::UFSaidaPais},
    {"xLocExporta", tcStr, &TExporta::xLocExporta},
    {"xLocDespacho", tcStr, &TExporta::xLocDespacho},
};
constexpr TCampoLido<TCompra> kCompra[] = {
    {"xNEmp", tcStr, &TCompra::xNEmp},
    {"xPed", tcStr, &TCompra::xPed},
    {"xCont", tcStr, &TCompra::xCont},
};
// Only the single values of cana; the forDia and deduc repetitions go into lists, through the two
// tables below.
constexpr TCampoLido<Tcana> kCana[] = {
    {"safra", tcStr, &Tcana::safra},      {"ref", tcStr, &Tcana::ref},
    {"qTotMes", tcDe10, &Tcana::qTotMes}, {"qTotAnt", tcDe10, &Tcana::qTotAnt},
    {"qTotGer", tcDe10, &Tcana::qTotGer}, {"vFor", tcDe2, &Tcana::vFor},
    {"vTotDed", tcDe2, &Tcana::vTotDed},  {"vLiqFor", tcDe2, &Tcana::vLiqFor},
};
constexpr TCampoLido<TForDiaCollectionItem> kForDia[] = {
    {"qtde", tcDe10, &TForDiaCollectionItem::qtde},
};
constexpr TCampoLido<TDeducCollectionItem> kDeduc[] = {
    {"xDed", tcStr, &TDeducCollectionItem::xDed},
    {"vDed", tcDe2, &TDeducCollectionItem::vDed},
};
constexpr TCampoLido<TinfRespTec> kInfRespTec[] = {
    {"CNPJ", tcStr, &TinfRespTec::CNPJ},     {"xContato", tcStr, &TinfRespTec::xContato},
    {"email", tcStr, &TinfRespTec::email},   {"fone", tcStr, &TinfRespTec::fone},
    {"idCSRT", tcInt, &TinfRespTec::idCSRT}, {"hashCSRT", tcStr, &TinfRespTec::hashCSRT},
};
constexpr TCampoLido<TinfNFeSupl> kInfNFeSupl[] = {
    {"qrCode", tcStr, &TinfNFeSupl::qrCode},
    {"urlChave", tcStr, &TinfNFeSupl::urlChave},
};
// nGuia is read as a number and kept as its decimal text.
constexpr TCampoLido<TguiaTransito> kGuiaTransito[] = {
    {"UFGuia", tcStr, &TguiaTransito::UFGuia},
    {"tpGuia", tcStr, Enum<&TguiaTransito::tpGuia, StrToTpGuia>()},
    {"serieGuia", tcStr, &TguiaTransito::serieGuia},
    {"nGuia", tcInt, &TguiaTransito::nGuia},
};
constexpr TCampoLido<TdefensivoCollectionItem> kDefensivo[] = {
    {"nReceituario", tcStr, &TdefensivoCollectionItem::nReceituario},
    {"CPFRespTec", tcStr, &TdefensivoCollectionItem::CPFRespTec},
};
// dhRecbto has two rows on purpose: one takes the date and time, the other takes the same text
// again for dhRecbtoFuso.
constexpr TCampoLido<TProcNFe> kProtNFe[] = {
    {"tpAmb", tcStr, Enum<&TProcNFe::tpAmb, StrToTipoAmbiente>()},
    {"verAplic", tcStr, &TProcNFe::verAplic},
    {"chNFe", tcStr, &TProcNFe::chNFe},
    {"dhRecbto", tcDatHor, &TProcNFe::dhRecbto},
    {"dhRecbto", tcStr, Fuso<&TProcNFe::dhRecbtoFuso>()},
    {"nProt", tcStr, &TProcNFe::nProt},
    {"digVal", tcStr, &TProcNFe::digVal},
    {"cStat", tcInt, &TProcNFe::cStat},
    {"xMotivo", tcStr, &TProcNFe::xMotivo},
    {"cMsg", tcInt, &TProcNFe::cMsg},
    {"xMsg", tcStr, &TProcNFe::xMsg},
};

// The address of the issuer or the recipient: a country missing or 0 is Brazil.
void LerEnderecoNacional(TLeitor& leitor, double versao, TCamposEndereco& endereco) {
  // Reading comes before the defaults, so a code or name present in the text wins. Each of the two
  // is completed on its own.
  LerCampos(leitor, versao, kEndereco, endereco);
  if (endereco.cPais == 0) endereco.cPais = kCodigoPaisBrasil;
  if (endereco.xPais.empty()) endereco.xPais = "BRASIL";
}

// Asks only for one digit somewhere: an Id of "NFe" counts as missing, while the length and check
// digit of the key are not verified.
bool ContemDigito(std::string_view texto) {
  return texto.find_first_of("0123456789") != std::string_view::npos;
}

}  // namespace

// ---- Driver ----

bool TNFeR::LerXml() {
  // Starts from the whole text; the group readers narrow the reader down as they go.
  Leitor.SetGrupoArquivo();
  // A text with versao='4.00' contains no versao=" and so selects the single quote.
  FAspas = ProcuraTexto(Leitor.Arquivo(), "versao=\"") != std::string::npos ? '"' : '\'';

  // The ID is stored before it is checked, so after an exception NFe may already be partly
  // changed.
  NFe.infNFe.ID = Leitor.rAtributo("Id", "infNFe").ToString();
  if (!ContemDigito(NFe.infNFe.ID)) throw EOrvException("Não encontrei o atributo: Id");
  const std::string versao = Trim(Leitor.rAtributo("versao", "infNFe").ToString());
  double numero = 0;
  // The number is tried with the default settings and then with explicit separators, so one
  // unsuitable default does not reject the document. The isfinite test stops a versao that parses
  // as NaN or infinity, which would make the later version comparisons meaningless.
  if (!(TryStrToFloat(versao, numero) || TryStrToFloat(versao, numero, FormatSettings{',', '.'})) ||
      !std::isfinite(numero))
    throw EOrvException("Não encontrei o atributo: versao");
  NFe.infNFe.Versao = numero;
  // Has to be set before the first group is read: LerCampos receives it for the version-limited
  // rows and LerPag branches on it.
  FVersao = numero;

  LerIde();
  LerEmit();
  LerAvulsa();
  LerDest();
  LerLocais();
  LerAutXML();
  LerItens();
  LerTotal();
  LerTransp();
  LerCobr();
  LerPag();
  LerGruposFinais();
  LerAssinatura();
  LerInfNFeSupl();
  LerAgropecuario();
  LerProtNFe();
  // Reached only when nothing was thrown; failures are reported as exceptions, not as false.
  return true;
}

// ---- Groups before the items ----

void TNFeR::LerIde() {
  // Leaves before the Clear below, so without ide the references already in the model stay too.
  if (Leitor.rExtrai(1, "ide").empty()) return;
  TIde& ide = NFe.Ide;
  // dEmi has two sources: dhEmi from version 3 on, with dhEmiFuso taken from the same tag, and the
  // tag dEmi in older layouts, where the exit time comes apart in hSaiEnt.
  LerCampos(Leitor, FVersao, kIde, ide);
  // Code 0 is kept as 0 when the key is built again instead of drawing a new one.
  if (ide.cNF == 0) ide.cNF = -2;

  // Emptied first, so reading again into the same model does not append the references a second
  // time.
  ide.NFref.Clear();
  LerRepetidos(Leitor, Leitor.Grupo(), "NFref", [&](TLeitor& l, int) {
    TNFrefCollectionItem& ref = ide.NFref.New();
    LerCampos(l, FVersao, kNFref, ref);
    // The group's presence decides which record is filled. The rows run on the whole NFref item,
    // and without this test a refNFP would also fill RefNF, since the two share most tags.
    if (!Trim(l.rCampo(tcEsp, "refNF").ToString()).empty())
      LerCampos(l, FVersao, kRefNF, ref.RefNF);
    if (!Trim(l.rCampo(tcEsp, "refNFP").ToString()).empty())
      LerCampos(l, FVersao, kRefNFP, ref.RefNFP);
    LerCampos(l, FVersao, kRefCTe, ref);
    LerCampos(l, FVersao, kRefECF, ref.RefECF);
  });
}

void TNFeR::LerEmit() {
  if (Leitor.rExtrai(1, "emit").empty()) return;
  // Must come before the extraction of enderEmit, which moves the reader from emit to the address.
  LerCampos(Leitor, FVersao, kEmit, NFe.Emit);
  if (!Leitor.rExtrai(2, "enderEmit").empty())
    LerEnderecoNacional(Leitor, FVersao, NFe.Emit.EnderEmit);
}

void TNFeR::LerAvulsa() {
  if (!Leitor.rExtrai(1, "avulsa").empty()) LerCampos(Leitor, FVersao, kAvulsa, NFe.Avulsa);
}

void TNFeR::LerDest() {
  // A document without dest still gets a definite indIEDest, in any layout version; the other
  // members of Dest are not touched.
  if (Leitor.rExtrai(1, "dest").empty()) {
    NFe.Dest.indIEDest = TpcnindIEDest::inNaoContribuinte;
    return;
  }
  LerCampos(Leitor, FVersao, kDest, NFe.Dest);
  if (!Leitor.rExtrai(2, "enderDest").empty())
    LerEnderecoNacional(Leitor, FVersao, NFe.Dest.EnderDest);
}

void TNFeR::LerLocais() {
  // Pickup and delivery places have no country default.
  auto ler = [this](std::string_view tag, auto& local) {
    if (Leitor.rExtrai(1, tag).empty()) return;
    using L = std::decay_t<decltype(local)>;
    // Party and address tags lie side by side in this group, with no inner address group, so both
    // tables run on one extraction. The cast works because the place itself derives from
    // TCamposEndereco.
    LerCampos(Leitor, FVersao, kLocal<L>, local);
    LerCampos(Leitor, FVersao, kEndereco, static_cast<TCamposEndereco&>(local));
  };
  ler("retirada", NFe.Retirada);
  ler("entrega", NFe.Entrega);
}

void TNFeR::LerAutXML() {
  // Cleared without testing for a group, so a text with no autXML leaves the list empty. The
  // search covers the whole text and does not depend on the reader's current group.
  NFe.autXML.Clear();
  LerRepetidos(Leitor, Leitor.Arquivo(), "autXML",
               [&](TLeitor& l, int) { LerCampos(l, FVersao, kAutXML, NFe.autXML.New()); });
}

// ---- Groups after the items ----

void TNFeR::LerTotal() {
  if (Leitor.rExtrai(1, "total").empty()) return;
  TTotal& total = NFe.Total;
  // The extraction matters as much as the test: it puts the reader on the inner group, which keeps
  // equal tags of ICMSTot and ISSQNtot apart. Each group that is absent keeps its earlier totals.
  if (!Leitor.rExtrai(2, "ICMSTot").empty()) LerCampos(Leitor, FVersao, kICMSTot, total.ICMSTot);
  if (!Leitor.rExtrai(2, "ISSQNtot").empty()) LerCampos(Leitor, FVersao, kISSQNtot, total.ISSQNtot);
  if (!Leitor.rExtrai(2, "retTrib").empty()) LerCampos(Leitor, FVersao, kRetTrib, total.retTrib);
}

void TNFeR::LerTransp() {
  if (Leitor.rExtrai(1, "transp").empty()) return;
  TTransp& transp = NFe.Transp;
  LerCampos(Leitor, FVersao, kTransp, transp);
  // Keeps the view of transp for the lists below, because the level 2 extractions that follow move
  // the reader to other groups.
  const std::string_view grupo = Leitor.Grupo();
  if (!Leitor.rExtrai(2, "transporta").empty())
    LerCampos(Leitor, FVersao, kTransporta, transp.Transporta);
  if (!Leitor.rExtrai(2, "retTransp").empty())
    LerCampos(Leitor, FVersao, kRetTransp, transp.retTransp);
  if (!Leitor.rExtrai(2, "veicTransp").empty())
    LerCampos(Leitor, FVersao, kVeiculo<TveicTransp>, transp.veicTransp);

  transp.Reboque.Clear();
  LerRepetidos(Leitor, grupo, "reboque", [&](TLeitor& l, int) {
    LerCampos(l, FVersao, kVeiculo<TReboqueCollectionItem>, transp.Reboque.New());
  });
  transp.Vol.Clear();
  LerRepetidos(Leitor, grupo, "vol", [&](TLeitor& l, int) {
    TVolCollectionItem& vol = transp.Vol.New();
    LerCampos(l, FVersao, kVol, vol);
    // The search is limited to the current vol, so each seal lands in its own volume and not in
    // that of a neighbour.
    LerRepetidos(l, l.Grupo(), "lacres", [&](TLeitor& lacre, int) {
      LerCampos(lacre, FVersao, kLacres, vol.Lacres.New());
    });
  });
}

void TNFeR::LerCobr() {
  if (Leitor.rExtrai(1, "cobr").empty()) return;
  TCobr& cobr = NFe.Cobr;
  // After this the reader may hold fat instead of cobr, so the dup search below runs over the
  // whole text and not over Leitor.Grupo().
  if (!Leitor.rExtrai(1, "fat").empty()) LerCampos(Leitor, FVersao, kFat, cobr.Fat);
  cobr.Dup.Clear();
  LerRepetidos(Leitor, Leitor.Arquivo(), "dup",
               [&](TLeitor& l, int) { LerCampos(l, FVersao, kDup, cobr.Dup.New()); });
}

void TNFeR::LerPag() {
  // For older layouts payments are not read, and the list stays as it was instead of being
  // cleared.
  if (FVersao < 3) return;
  TpagCollection& pag = NFe.pag;
  pag.Clear();
  // From version 4 on there is one pag group, which carries vTroco and encloses the detPag
  // payments. In version 3 each pag is itself a payment and has no vTroco to read.
  if (FVersao >= 4 && !Leitor.rExtrai(1, "pag").empty())
    pag.vTroco = MoedaLida(Leitor.rCampo(tcDe2, "vTroco").ToDouble());
  // The repeated tag follows the layout: 4.00 searches for detPag, 3.10 for pag. Both give the
  // same kind of item.
  LerRepetidos(Leitor, Leitor.Arquivo(), FVersao >= 4 ? "detPag" : "pag", [&](TLeitor& l, int) {
    TpagCollectionItem& item = pag.New();
    LerCampos(l, FVersao, kPag, item);
    // Comes after kPag because it moves the reader from the payment to its card group. A payment
    // without card keeps the defaults of those members.
    if (!l.rExtrai(2, "card").empty()) LerCampos(l, FVersao, kCard, item);
  });
}

void TNFeR::LerGruposFinais() {
  if (!Leitor.rExtrai(1, "infIntermed").empty())
    LerCampos(Leitor, FVersao, kInfIntermed, NFe.infIntermed);

  // The lists are cleared only inside this branch, so a text without infAdic keeps the earlier
  // notes and process references.
  if (!Leitor.rExtrai(1, "infAdic").empty()) {
    TInfAdic& adic = NFe.InfAdic;
    LerCampos(Leitor, FVersao, kInfAdic, adic);
    // One saved view serves the three searches below, each of which picks its own tag out of
    // infAdic.
    const std::string_view grupo = Leitor.Grupo();
    adic.obsCont.Clear();
    LerRepetidos(Leitor, grupo, "obsCont",
                 [&](TLeitor& l, int) { LerObservacao(l, "obsCont", adic.obsCont.New()); });
    adic.obsFisco.Clear();
    LerRepetidos(Leitor, grupo, "obsFisco",
                 [&](TLeitor& l, int) { LerObservacao(l, "obsFisco", adic.obsFisco.New()); });
    adic.procRef.Clear();
    LerRepetidos(Leitor, grupo, "procRef",
                 [&](TLeitor& l, int) { LerCampos(l, FVersao, kProcRef, adic.procRef.New()); });
  }

  if (!Leitor.rExtrai(1, "exporta").empty()) LerCampos(Leitor, FVersao, kExporta, NFe.exporta);
  if (!Leitor.rExtrai(1, "compra").empty()) LerCampos(Leitor, FVersao, kCompra, NFe.compra);

  if (!Leitor.rExtrai(1, "cana").empty()) {
    Tcana& cana = NFe.cana;
    LerCampos(Leitor, FVersao, kCana, cana);
    // Taken while the reader still holds cana, so forDia and deduc are both searched within it.
    const std::string_view grupo = Leitor.Grupo();
    cana.fordia.Clear();
    LerRepetidos(Leitor, grupo, "forDia", [&](TLeitor& l, int) {
      TForDiaCollectionItem& dia = cana.fordia.New();
      // The day is an attribute: an empty or non-numeric one is an error.
      dia.dia = StrToInt(l.rAtributo("dia", "forDia").ToString());
      LerCampos(l, FVersao, kForDia, dia);
    });
    cana.deduc.Clear();
    LerRepetidos(Leitor, grupo, "deduc",
                 [&](TLeitor& l, int) { LerCampos(l, FVersao, kDeduc, cana.deduc.New()); });
  }

  if (!Leitor.rExtrai(1, "infRespTec").empty())
    LerCampos(Leitor, FVersao, kInfRespTec, NFe.infRespTec);
}

// The reader is first put back on the whole text, because the groups read before have left it on
// an inner group, and Signature is a sibling of infNFe, not a part of it.
void TNFeR::LerAssinatura() {
  // The signature belongs to the text read: its values are taken even when they are missing.
  Leitor.SetGrupoArquivo();
  TSignature& signature = NFe.signature;
  signature.URI = Leitor.rAtributo("URI", "Reference").ToString();
  signature.DigestValue = Leitor.rCampo(tcStr, "DigestValue").ToString();
  signature.SignatureValue = Leitor.rCampo(tcStr, "SignatureValue").ToString();
  signature.X509Certificate = Leitor.rCampo(tcStr, "X509Certificate").ToString();
}

void TNFeR::LerInfNFeSupl() {
  if (Leitor.rExtrai(1, "infNFeSupl").empty()) return;
  LerCampos(Leitor, FVersao, kInfNFeSupl, NFe.infNFeSupl);
  std::string& qrCode = NFe.infNFeSupl.qrCode;
  // Removes the first occurrence of each marker and keeps what lies between them:
  // "<![CDATA[abc]]>" becomes "abc". A text without markers is unchanged, and urlChave is not
  // treated.
  for (const std::string_view marcador : {"<![CDATA[", "]]>"})
    if (const std::size_t at = qrCode.find(marcador); at != std::string::npos)
      qrCode.erase(at, marcador.size());
}

void TNFeR::LerAgropecuario() {
  if (Leitor.rExtrai(1, "agropecuario").empty()) return;
  Tagropecuario& agro = NFe.agropecuario;
  // Saved before guiaTransito is tried, so that the search for defensivo runs over agropecuario
  // itself.
  const std::string_view grupo = Leitor.Grupo();
  if (!Leitor.rExtrai(2, "guiaTransito").empty()) {
    // A transit guide leaves the prescriptions as they were.
    LerCampos(Leitor, FVersao, kGuiaTransito, agro.guiaTransito);
    return;
  }
  // Reached only without a transit guide. A guide already in the model stays, just as the branch
  // above keeps the prescriptions.
  agro.defensivo.Clear();
  LerRepetidos(Leitor, grupo, "defensivo",
               [&](TLeitor& l, int) { LerCampos(l, FVersao, kDefensivo, agro.defensivo.New()); });
}

void TNFeR::LerProtNFe() {
  // The protocol stands beside the NFe element, and only in a text that carries the authorisation.
  // Without it procNFe keeps what it had.
  if (!Leitor.rExtrai(1, "protNFe").empty()) LerCampos(Leitor, FVersao, kProtNFe, NFe.procNFe);
}

}  // namespace orv
