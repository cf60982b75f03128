// The items of the NF-e reader: each det element is cut out of the text and read alone.

#include <string>
#include <vector>

#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "nfe/model/nfe_reader.h"
#include "nfe/model/nfe_reader_campos.h"

namespace orv {

namespace {

using namespace leitura;
using enum TpcnTipoCampo;
using V = TVersoes;

// The text stops before the quote character, so its length is also where the quoted item number
// starts. The space after det keeps other tags that begin with "det", such as detExport, from
// counting as an item.
constexpr std::string_view kInicioItem = "<det nItem=";
// The closing bracket matters: without it "</detExport>" inside an item would be taken as the end
// of that item.
constexpr std::string_view kFimItem = "</det>";

// Read before the presumed credits and kProd. The rows limited to layout 4.00 are skipped for an
// earlier versao, so those three fields keep what the new item held rather than being set to an
// empty text.
constexpr TCampoLido<TProd> kProdInicio[] = {
    {"cProd", tcStr, &TProd::cProd},
    {"cEAN", tcStr, &TProd::cEAN},
    {"cBarra", tcStr, &TProd::cBarra},
    {"xProd", tcStr, &TProd::xProd},
    {"NCM", tcStr, &TProd::NCM},
    {"CEST", tcStr, &TProd::CEST},
    {"indEscala", tcStr, Enum<&TProd::indEscala, StrToIndEscala>(), V::Desde4},
    {"CNPJFab", tcStr, &TProd::CNPJFab, V::Desde4},
    {"cBenef", tcStr, &TProd::cBenef, V::Desde4},
};
// indTot is read as a decimal and converted through its text.
constexpr TCampoLido<TProd> kProd[] = {
    {"EXTIPI", tcStr, &TProd::EXTIPI},
    {"CFOP", tcEsp, &TProd::CFOP},
    {"uCom", tcStr, &TProd::uCom},
    {"qCom", tcDe4, &TProd::qCom},
    {"vUnCom", tcDe10, &TProd::vUnCom},
    {"vProd", tcDe2, &TProd::vProd},
    {"cEANTrib", tcStr, &TProd::cEANTrib},
    {"cBarraTrib", tcStr, &TProd::cBarraTrib},
    {"uTrib", tcStr, &TProd::uTrib},
    {"qTrib", tcDe4, &TProd::qTrib},
    {"vUnTrib", tcDe10, &TProd::vUnTrib},
    {"vFrete", tcDe2, &TProd::vFrete},
    {"vSeg", tcDe2, &TProd::vSeg},
    {"vDesc", tcDe2, &TProd::vDesc},
    {"vOutro", tcDe2, &TProd::vOutro},
    {"indTot", tcDe2, Enum<&TProd::IndTot, StrToIndicadorTotal>()},
    {"xPed", tcStr, &TProd::xPed},
    {"nItemPed", tcStr, &TProd::nItemPed},
    {"nRECOPI", tcStr, &TProd::nRECOPI},
    {"nFCI", tcStr, &TProd::nFCI},
};

using DI = TDICollectionItem;
// tpViaTransp and tpIntermedio are read as numbers and converted through their decimal text.
constexpr TCampoLido<DI> kDI[] = {
    {"nDI", tcStr, &DI::nDi},
    {"dDI", tcDat, &DI::dDi},
    {"xLocDesemb", tcStr, &DI::xLocDesemb},
    {"UFDesemb", tcStr, &DI::UFDesemb},
    {"dDesemb", tcDat, &DI::dDesemb},
    {"tpViaTransp", tcInt, Enum<&DI::tpViaTransp, StrToTipoViaTransp>()},
    {"vAFRMM", tcDe2, &DI::vAFRMM},
    {"tpIntermedio", tcInt, Enum<&DI::tpIntermedio, StrToTipoIntermedio>()},
    {"", tcStr, CNPJCPF(&DI::CNPJ)},
    {"UFTerceiro", tcStr, &DI::UFTerceiro},
    {"cExportador", tcStr, &DI::cExportador},
};
// Applied once per adi occurrence, on a reader that holds only that occurrence, so the tags of one
// addition can't be taken for those of the next.
constexpr TCampoLido<TAdiCollectionItem> kAdi[] = {
    {"nAdicao", tcInt, &TAdiCollectionItem::nAdicao},
    {"nSeqAdic", tcInt, &TAdiCollectionItem::nSeqAdi},
    {"cFabricante", tcStr, &TAdiCollectionItem::cFabricante},
    {"vDescDI", tcDe2, &TAdiCollectionItem::vDescDI},
    {"nDraw", tcStr, &TAdiCollectionItem::nDraw},
};
using Exp = TdetExportCollectionItem;
// Separate from kExportInd because nDraw sits directly in detExport, while the other fields are in
// its exportInd sub-group, which may be missing. Both tables fill the same list item.
constexpr TCampoLido<Exp> kDetExport[] = {
    {"nDraw", tcStr, &Exp::nDraw},
};
constexpr TCampoLido<Exp> kExportInd[] = {
    {"nRE", tcStr, &Exp::nRE},
    {"chNFe", tcStr, &Exp::chNFe},
    {"qExport", tcDe4, &Exp::qExport},
};
// nLote, qLote, dFab and dVal are also tags of med. The two tables can share the names because
// each is applied to a reader that holds just its own group.
constexpr TCampoLido<TRastroCollectionItem> kRastro[] = {
    {"nLote", tcStr, &TRastroCollectionItem::nLote},
    {"qLote", tcDe3, &TRastroCollectionItem::qLote},
    {"dFab", tcDat, &TRastroCollectionItem::dFab},
    {"dVal", tcDat, &TRastroCollectionItem::dVal},
    {"cAgreg", tcStr, &TRastroCollectionItem::cAgreg},
};
using Veic = TveicProd;
// Engine, weight and capacity values go into text fields and keep the form the reader returns as
// text. The years, tpVeic, espVeic, lota and tpRest are read as integers.
constexpr TCampoLido<Veic> kVeicProd[] = {
    {"tpOp", tcStr, Enum<&Veic::tpOP, StrToTipoOperacao>()},
    {"chassi", tcStr, &Veic::chassi},
    {"cCor", tcStr, &Veic::cCor},
    {"xCor", tcStr, &Veic::xCor},
    {"pot", tcStr, &Veic::pot},
    {"cilin", tcStr, &Veic::Cilin},
    {"pesoL", tcStr, &Veic::pesoL},
    {"pesoB", tcStr, &Veic::pesoB},
    {"nSerie", tcStr, &Veic::nSerie},
    {"tpComb", tcStr, &Veic::tpComb},
    {"nMotor", tcStr, &Veic::nMotor},
    {"CMT", tcStr, &Veic::CMT},
    {"dist", tcStr, &Veic::dist},
    {"anoMod", tcInt, &Veic::anoMod},
    {"anoFab", tcInt, &Veic::anoFab},
    {"tpPint", tcStr, &Veic::tpPint},
    {"tpVeic", tcInt, &Veic::tpVeic},
    {"espVeic", tcInt, &Veic::espVeic},
    {"VIN", tcStr, &Veic::VIN},
    {"condVeic", tcStr, Enum<&Veic::condVeic, StrToCondicaoVeiculo>()},
    {"cMod", tcStr, &Veic::cMod},
    {"cCorDENATRAN", tcStr, &Veic::cCorDENATRAN},
    {"lota", tcInt, &Veic::lota},
    {"tpRest", tcInt, &Veic::tpRest},
};
using Med = TMedCollectionItem;
// One row set per med occurrence. A date missing from the group is stored as no date, and a
// missing price or quantity as 0.
constexpr TCampoLido<Med> kMed[] = {
    {"cProdANVISA", tcStr, &Med::cProdANVISA},
    {"xMotivoIsencao", tcStr, &Med::xMotivoIsencao},
    {"nLote", tcStr, &Med::nLote},
    {"qLote", tcDe3, &Med::qLote},
    {"dFab", tcDat, &Med::dFab},
    {"dVal", tcDat, &Med::dVal},
    {"vPMC", tcDe2, &Med::vPMC},
};
using Arma = TArmaCollectionItem;
// nSerie is also a tag of veicProd, so this table must run on an arma occurrence and not on the
// whole prod group.
constexpr TCampoLido<Arma> kArma[] = {
    {"tpArma", tcStr, Enum<&Arma::tpArma, StrToTipoArma>()},
    {"nSerie", tcStr, &Arma::nSerie},
    {"nCano", tcStr, &Arma::nCano},
    {"descr", tcStr, &Arma::descr},
};
// Holds the fields of comb itself. It has to run while comb is the current group, before CIDE,
// encerrante or one of the ICMS sub-groups is extracted.
constexpr TCampoLido<TComb> kComb[] = {
    {"cProdANP", tcInt, &TComb::cProdANP}, {"pMixGN", tcDe4, &TComb::pMixGN},
    {"descANP", tcStr, &TComb::descANP},   {"pGLP", tcDe4, &TComb::pGLP},
    {"pGNn", tcDe4, &TComb::pGNn},         {"pGNi", tcDe4, &TComb::pGNi},
    {"vPart", tcDe2, &TComb::vPart},       {"CODIF", tcEsp, &TComb::CODIF},
    {"qTemp", tcDe4, &TComb::qTemp},       {"UFCons", tcStr, &TComb::UFcons},
    {"pBio", tcDe4, &TComb::pBio},
};
// Applied per origComb occurrence, each giving one entry in the comb.origComb list.
constexpr TCampoLido<TorigCombCollectionItem> kOrigComb[] = {
    {"indImport", tcStr, Enum<&TorigCombCollectionItem::indImport, StrToIndImport>()},
    {"cUFOrig", tcInt, &TorigCombCollectionItem::cUFOrig},
    {"pOrig", tcDe4, &TorigCombCollectionItem::pOrig},
};
// qBCProd and vAliqProd are also tags of PIS and COFINS, so these rows are only meaningful once
// CIDE is the current group.
constexpr TCampoLido<TCIDE> kCIDE[] = {
    {"qBCProd", tcDe4, &TCIDE::qBCProd},
    {"vAliqProd", tcDe4, &TCIDE::vAliqProd},
    {"vCIDE", tcDe2, &TCIDE::vCIDE},
};
// The pump, nozzle and tank numbers are integers; the two meter readings are read as three-place
// decimals.
constexpr TCampoLido<Tencerrante> kEncerrante[] = {
    {"nBico", tcInt, &Tencerrante::nBico},     {"nBomba", tcInt, &Tencerrante::nBomba},
    {"nTanque", tcInt, &Tencerrante::nTanque}, {"vEncIni", tcDe3, &Tencerrante::vEncIni},
    {"vEncFin", tcDe3, &Tencerrante::vEncFin},
};
// Goes to comb.ICMS, which is separate from the item's imposto.ICMS although vICMS, vBCICMS-style
// tags look alike. The comb group selects the right one.
constexpr TCampoLido<TICMSComb> kICMSComb[] = {
    {"vBCICMS", tcDe2, &TICMSComb::vBCICMS},
    {"vICMS", tcDe2, &TICMSComb::vICMS},
    {"vBCICMSST", tcDe2, &TICMSComb::vBCICMSST},
    {"vICMSST", tcDe2, &TICMSComb::vICMSST},
};
constexpr TCampoLido<TICMSInter> kICMSInter[] = {
    {"vBCICMSSTDest", tcDe2, &TICMSInter::vBCICMSSTDest},
    {"vICMSSTDest", tcDe2, &TICMSInter::vICMSSTDest},
};
// UFCons is also a row of kComb. This one reads it from the ICMSCons sub-group into that group's
// own field.
constexpr TCampoLido<TICMSCons> kICMSCons[] = {
    {"vBCICMSSTCons", tcDe2, &TICMSCons::vBCICMSSTCons},
    {"vICMSSTCons", tcDe2, &TICMSCons::vICMSSTCons},
    {"UFCons", tcStr, &TICMSCons::UFcons},
};

// The tags are looked up in the whole ICMS group, whichever situation sub-group it holds. CSOSN
// is read as a number and converted through its decimal text.
constexpr TCampoLido<TICMS> kICMS[] = {
    {"orig", tcStr, Enum<&TICMS::orig, StrToOrigemMercadoria>()},
    {"CST", tcStr, Enum<&TICMS::CST, StrToCSTIcms>()},
    {"CSOSN", tcInt, Enum<&TICMS::CSOSN, StrToCSOSNIcms>()},
    {"modBC", tcStr, Enum<&TICMS::modBC, StrToDeterminacaoBaseIcms>()},
    {"pRedBC", tcDe2, &TICMS::pRedBC},
    {"vBC", tcDe2, &TICMS::vBC},
    {"pICMS", tcDe2, &TICMS::pICMS},
    {"vICMSOp", tcDe2, &TICMS::vICMSOp},
    {"pDif", tcDe4, &TICMS::pDif},
    {"vICMSDif", tcDe2, &TICMS::vICMSDif},
    {"vICMS", tcDe2, &TICMS::vICMS},
    {"vBCFCP", tcDe2, &TICMS::vBCFCP},
    {"pFCP", tcDe4, &TICMS::pFCP},
    {"vFCP", tcDe2, &TICMS::vFCP},
    {"modBCST", tcStr, Enum<&TICMS::modBCST, StrToDeterminacaoBaseIcmsST>()},
    {"pMVAST", tcDe2, &TICMS::pMVAST},
    {"pRedBCST", tcDe2, &TICMS::pRedBCST},
    {"vBCST", tcDe2, &TICMS::vBCST},
    {"pICMSST", tcDe2, &TICMS::pICMSST},
    {"vICMSST", tcDe2, &TICMS::vICMSST},
    {"vBCFCPST", tcDe2, &TICMS::vBCFCPST},
    {"pFCPST", tcDe4, &TICMS::pFCPST},
    {"vFCPST", tcDe2, &TICMS::vFCPST},
    {"UFST", tcStr, &TICMS::UFST},
    {"pBCOp", tcDe2, &TICMS::pBCOp},
    {"vBCSTRet", tcDe2, &TICMS::vBCSTRet},
    {"vICMSSTRet", tcDe2, &TICMS::vICMSSTRet},
    {"vICMSDeson", tcDe2, &TICMS::vICMSDeson},
    {"vBCFCPSTRet", tcDe2, &TICMS::vBCFCPSTRet},
    {"pFCPSTRet", tcDe4, &TICMS::pFCPSTRet},
    {"vFCPSTRet", tcDe2, &TICMS::vFCPSTRet},
    {"pST", tcDe4, &TICMS::pST},
    {"motDesICMS", tcStr, Enum<&TICMS::motDesICMS, StrToMotivoDesoneracaoICMS>()},
    {"pCredSN", tcDe2, &TICMS::pCredSN},
    {"vCredICMSSN", tcDe2, &TICMS::vCredICMSSN},
    {"vBCSTDest", tcDe2, &TICMS::vBCSTDest},
    {"vICMSSTDest", tcDe2, &TICMS::vICMSSTDest},
    {"pRedBCEfet", tcDe4, &TICMS::pRedBCEfet},
    {"vBCEfet", tcDe2, &TICMS::vBCEfet},
    {"pICMSEfet", tcDe4, &TICMS::pICMSEfet},
    {"vICMSEfet", tcDe2, &TICMS::vICMSEfet},
    {"vICMSSTDeson", tcDe2, &TICMS::vICMSSTDeson},
    {"motDesICMSST", tcStr, Enum<&TICMS::motDesICMSST, StrToMotivoDesoneracaoICMS>()},
    {"pFCPDif", tcDe4, &TICMS::pFCPDif},
    {"vFCPDif", tcDe2, &TICMS::vFCPDif},
    {"vFCPEfet", tcDe2, &TICMS::vFCPEfet},
    {"adRemICMS", tcDe4, &TICMS::adRemICMS},
    {"vICMSMono", tcDe2, &TICMS::vICMSMono},
    {"adRemICMSReten", tcDe4, &TICMS::adRemICMSReten},
    {"vICMSMonoReten", tcDe2, &TICMS::vICMSMonoReten},
    {"vICMSMonoDif", tcDe2, &TICMS::vICMSMonoDif},
    {"adRemICMSRet", tcDe4, &TICMS::adRemICMSRet},
    {"vICMSMonoRet", tcDe2, &TICMS::vICMSMonoRet},
    {"qBCMono", tcDe4, &TICMS::qBCMono},
    {"qBCMonoReten", tcDe4, &TICMS::qBCMonoReten},
    {"pRedAdRem", tcDe4, &TICMS::pRedAdRem},
    {"qBCMonoRet", tcDe4, &TICMS::qBCMonoRet},
    {"vICMSMonoOp", tcDe2, &TICMS::vICMSMonoOp},
    {"vICMSSubstituto", tcDe2, &TICMS::vICMSSubstituto},
    // "1" and "0"; anything else is tieNenhum, the converter's first value.
    {"indDeduzDeson", tcStr, Enum<&TICMS::indDeduzDeson, StrToIndicadorEx>()},
    {"cBenefRBC", tcStr, &TICMS::cBenefRBC},
};
// Kept apart from kICMS because it is read on a condition that depends on a kICMS field,
// pRedAdRem. When it is not read, motRedAdRem keeps the value the model held.
constexpr TCampoLido<TICMS> kMotRedAdRem[] = {
    {"motRedAdRem", tcStr, Enum<&TICMS::motRedAdRem, StrToMotRedAdRem>()},
};

// ICMSUFDest is a group beside ICMS under imposto, not inside it, so it has its own extraction and
// its own model object.
constexpr TCampoLido<TICMSUFDest> kICMSUFDest[] = {
    {"vBCUFDest", tcDe2, &TICMSUFDest::vBCUFDest},
    {"vBCFCPUFDest", tcDe2, &TICMSUFDest::vBCFCPUFDest},
    {"pFCPUFDest", tcDe2, &TICMSUFDest::pFCPUFDest},
    {"pICMSUFDest", tcDe2, &TICMSUFDest::pICMSUFDest},
    {"pICMSInter", tcDe2, &TICMSUFDest::pICMSInter},
    {"pICMSInterPart", tcDe2, &TICMSUFDest::pICMSInterPart},
    {"vFCPUFDest", tcDe2, &TICMSUFDest::vFCPUFDest},
    {"vICMSUFDest", tcDe2, &TICMSUFDest::vICMSUFDest},
    {"vICMSUFRemet", tcDe2, &TICMSUFDest::vICMSUFRemet},
};

// The fields found directly in IPI. CST is left out because it belongs to the IPITrib or IPINT
// sub-group, and LerItem sets a default for it between this table and those two.
constexpr TCampoLido<TIPI> kIPI[] = {
    {"clEnq", tcStr, &TIPI::clEnq}, {"CNPJProd", tcStr, &TIPI::CNPJProd},
    {"cSelo", tcStr, &TIPI::cSelo}, {"qSelo", tcInt, &TIPI::qSelo},
    {"cEnq", tcStr, &TIPI::cEnq},
};
// Its CST row replaces the default set in LerItem. Both forms of the tax, by rate and by unit, are
// listed; the tags of the form not used read as 0.
constexpr TCampoLido<TIPI> kIPITrib[] = {
    {"CST", tcStr, Enum<&TIPI::CST, StrToCstIpi>()},
    {"vBC", tcDe2, &TIPI::vBC},
    {"qUnid", tcDe4, &TIPI::qUnid},
    {"vUnid", tcDe4, &TIPI::vUnid},
    {"pIPI", tcDe2, &TIPI::pIPI},
    {"vIPI", tcDe2, &TIPI::vIPI},
};
// Only the situation code is read here, so the amounts of the IPI object stay as they were.
constexpr TCampoLido<TIPI> kIPINT[] = {
    {"CST", tcStr, Enum<&TIPI::CST, StrToCstIpi>()},
};
constexpr TCampoLido<TII> kII[] = {
    {"vBC", tcDe2, &TII::vBc},
    {"vDespAdu", tcDe2, &TII::vDespAdu},
    {"vII", tcDe2, &TII::vII},
    {"vIOF", tcDe2, &TII::vIOF},
};
// As with kICMS, the tags are looked up in the whole PIS group, so the table does not need to know
// which situation sub-group is present. Tags that the sub-group lacks read as 0.
constexpr TCampoLido<TPIS> kPIS[] = {
    {"CST", tcStr, Enum<&TPIS::CST, StrToCstPis>()},
    {"vBC", tcDe2, &TPIS::vBC},
    {"pPIS", tcDe2, &TPIS::pPIS},
    {"vPIS", tcDe2, &TPIS::vPIS},
    {"qBCProd", tcDe4, &TPIS::qBCProd},
    {"vAliqProd", tcDe4, &TPIS::vAliqProd},
};
// The substitution group has no CST row. It has instead the indicator that tells whether its value
// is part of the total.
constexpr TCampoLido<TPISST> kPISST[] = {
    {"vBC", tcDe2, &TPISST::vBc},
    {"pPIS", tcDe2, &TPISST::pPis},
    {"qBCProd", tcDe4, &TPISST::qBCProd},
    {"vAliqProd", tcDe4, &TPISST::vAliqProd},
    {"vPIS", tcDe2, &TPISST::vPIS},
    {"indSomaPISST", tcStr, Enum<&TPISST::indSomaPISST, StrToIndSomaPISST>()},
};
// Follows kPIS: one table covers every situation sub-group, with the rate and quantity tags side
// by side.
constexpr TCampoLido<TCOFINS> kCOFINS[] = {
    {"CST", tcStr, Enum<&TCOFINS::CST, StrToCstCofins>()},
    {"vBC", tcDe2, &TCOFINS::vBC},
    {"pCOFINS", tcDe2, &TCOFINS::pCOFINS},
    {"qBCProd", tcDe4, &TCOFINS::qBCProd},
    {"vAliqProd", tcDe4, &TCOFINS::vAliqProd},
    {"vCOFINS", tcDe2, &TCOFINS::vCOFINS},
};
constexpr TCampoLido<TCOFINSST> kCOFINSST[] = {
    {"vBC", tcDe2, &TCOFINSST::vBC},
    {"pCOFINS", tcDe2, &TCOFINSST::pCOFINS},
    {"qBCProd", tcDe4, &TCOFINSST::qBCProd},
    {"vAliqProd", tcDe4, &TCOFINSST::vAliqProd},
    {"vCOFINS", tcDe2, &TCOFINSST::vCOFINS},
    {"indSomaCOFINSST", tcStr, Enum<&TCOFINSST::indSomaCOFINSST, StrToIndSomaCOFINSST>()},
};
// indISSRet is not read.
constexpr TCampoLido<TISSQN> kISSQN[] = {
    {"vBC", tcDe2, &TISSQN::vBC},
    {"vAliq", tcDe2, &TISSQN::vAliq},
    {"vISSQN", tcDe2, &TISSQN::vISSQN},
    {"cMunFG", tcInt, &TISSQN::cMunFG},
    {"cListServ", tcStr, &TISSQN::cListServ},
    {"cSitTrib", tcStr, Enum<&TISSQN::cSitTrib, StrToISSQNcSitTrib>()},
    {"vDeducao", tcDe2, &TISSQN::vDeducao},
    {"vOutro", tcDe2, &TISSQN::vOutro},
    {"vDescIncond", tcDe2, &TISSQN::vDescIncond},
    {"vDescCond", tcDe2, &TISSQN::vDescCond},
    {"vISSRet", tcDe2, &TISSQN::vISSRet},
    {"indISS", tcStr, Enum<&TISSQN::indISS, StrToIndISS>()},
    {"cServico", tcStr, &TISSQN::cServico},
    {"cMun", tcInt, &TISSQN::cMun},
    {"cPais", tcInt, &TISSQN::cPais},
    {"nProcesso", tcStr, &TISSQN::nProcesso},
    {"indIncentivo", tcStr, Enum<&TISSQN::indIncentivo, StrToIndIncentivo>()},
};
// The destination is the item itself, not a sub-object. pDevol is read from impostoDevol and
// vIPIDevol from the IPI nested in it, hence two tables for two current groups.
constexpr TCampoLido<TDetCollectionItem> kImpostoDevol[] = {
    {"pDevol", tcDe2, &TDetCollectionItem::pDevol},
};
constexpr TCampoLido<TDetCollectionItem> kIPIDevol[] = {
    {"vIPIDevol", tcDe2, &TDetCollectionItem::vIPIDevol},
};

// The value of every occurrence of a tag in the text (a part of the reader's text), in order.
std::vector<double> Ocorrencias(const TLeitor& leitor, std::string_view texto,
                                std::string_view tag) {
  std::vector<double> valores;
  // An occurrence's group is the tag's own element, so the value is read with the same tag name
  // that was searched for. A text without the tag gives an empty vector.
  LerRepetidos(leitor, texto, tag,
               [&](TLeitor& l, int) { valores.push_back(l.rCampo(tcDe4, tag).ToDouble()); });
  return valores;
}

// The sharing and substitution situations share their CST texts with the plain ones: the group
// the item holds tells them apart.
void RemapearCST(TLeitor& leitor, TICMS& icms) {
  using C = TpcnCSTIcms;
  // Needs ICMS at level 3 and CST already read, and must come last among the ICMS steps because
  // extracting at level 4 changes the current group. For example, CST "10" is first stored as
  // cst10 and becomes cstPart10 when ICMSPart is present; a code not listed here stays unchanged.
  if (!leitor.rExtrai(4, "ICMSPart").empty()) {
    if (icms.CST == C::cst10) icms.CST = C::cstPart10;
    if (icms.CST == C::cst90) icms.CST = C::cstPart90;
  } else if (!leitor.rExtrai(4, "ICMSST").empty()) {
    // The two tests can't chain, since the value written by the first is not the one the second
    // looks for.
    if (icms.CST == C::cst41) icms.CST = C::cstRep41;
    if (icms.CST == C::cst60) icms.CST = C::cstRep60;
  }
}

}  // namespace

// Cuts the stretch from the first item to "<total" into items and hands them one by one to LerItem
// through Leitor, whose text is swapped for each item and put back at the end. FVersao, FAspas and
// NFe.Ide.tpNF must be set before this runs: the number cutting, the version checks and the IPI
// default depend on them.
void TNFeR::LerItens() {
  // Holds the document while the reader holds one item at a time.
  TLeitor documento;
  // Shares the text with Leitor, so the views cut from it below stay valid when Leitor is given
  // another text.
  documento.SetArquivo(Leitor, Leitor.Arquivo());
  // The items not read yet.
  TLeitor regiao;
  const std::size_t inicio = documento.ProcuraNoArquivo(kInicioItem);
  const std::size_t total = documento.ProcuraNoArquivo("<total");
  // Without an item, without "<total", or with "<total" ahead of the first item, regiao stays
  // empty, the loop does not run and Det ends up empty.
  if (inicio != std::string_view::npos && total != std::string_view::npos && total > inicio) {
    const std::string_view itens = documento.Arquivo().substr(inicio, total - inicio);
    // Line breaks of the CR LF form are removed inside the items, so "ab\r\ncd" is read as "abcd";
    // a lone line feed stays. The text is copied only when there is such a break, otherwise regiao
    // shares the document's text.
    if (ProcuraTexto(itens, "\r\n") == std::string_view::npos)
      regiao.SetArquivo(documento, itens);
    else
      regiao.SetArquivo(ReplaceOccurrences(itens, "\r\n", "", rfReplaceAll));
  }

  // Runs even when no item was found, so items from an earlier reading do not remain.
  NFe.Det.Clear();
  // Each item runs from its start tag to the first end tag after it; the next one is searched
  // after that.
  for (std::size_t at = regiao.ProcuraNoArquivo(kInicioItem); at != std::string_view::npos;
       at = regiao.ProcuraNoArquivo(kInicioItem)) {
    // Positions are relative to what regiao holds now, which shrinks after each item.
    const std::string_view resto = regiao.Arquivo().substr(at);
    const std::size_t fim = ProcuraTexto(resto, kFimItem);
    // An item with no end tag ends the pass without an error; the items before it are kept.
    if (fim == std::string_view::npos) break;
    const std::string_view item = resto.substr(0, fim + kFimItem.size());

    // Leitor receives a new text of its own, while item and numero remain views into regiao's
    // text, which must not change until the item is done.
    Leitor.SetArquivo(Concat({"Item ", item}));
    // For <det nItem="12"> the start text has 11 characters, position 11 is the quote, so the
    // number starts at 12. The next quote is at 14, which leaves the two characters "12".
    std::size_t numeroAt = kInicioItem.size();
    if (numeroAt < item.size() && item[numeroAt] == FAspas) ++numeroAt;
    // If no further quote is found the number runs to the end of the item, and the conversion
    // below then raises.
    const std::size_t numeroFim = item.find(FAspas, numeroAt);
    const std::string_view numero =
        item.substr(numeroAt, numeroFim == std::string_view::npos ? std::string_view::npos
                                                                  : numeroFim - numeroAt);
    // Converted before Det.New() is called, so an unreadable number adds no empty item to the
    // list.
    const int nItem = StrToInt(numero);
    // The start tag is rebuilt with its attribute and quotes exactly as it stands in the text,
    // because LerItem extracts the group by that full tag and by "det" as the end tag.
    LerItem(
        NFe.Det.New(), nItem,
        Concat({"det nItem=", std::string_view(&FAspas, 1), numero, std::string_view(&FAspas, 1)}));
    // Drops the item just read together with everything before it. The remaining text gets shorter
    // each time, so the loop ends.
    regiao.SetArquivo(regiao, resto.substr(item.size()));
  }
  // The groups after the items are read from Leitor too, so it must hold the whole document again.
  Leitor.SetArquivo(documento, documento.Arquivo());
}

// Works by levels: det is 1, its direct groups are 2, and theirs are 3 and 4. Extracting a group
// makes it the current one, so a group's own fields are read before its sub-groups are extracted.
// Repeated groups go through LerRepetidos, which uses separate readers and leaves Leitor's current
// group alone.
void TNFeR::LerItem(TDetCollectionItem& item, int nItem, std::string_view tagItem) {
  Leitor.rExtrai(1, tagItem, "det");
  // Kept now because Leitor.Grupo() gives another group after the next extraction.
  const std::string_view det = Leitor.Grupo();
  TProd& prod = item.Prod;
  prod.nItem = nItem;
  // infAdProd is a child of det beside prod, so it is read while det is still the current group.
  item.infAdProd = Leitor.rCampo(tcStr, "infAdProd").ToString();

  if (!Leitor.rExtrai(2, "prod").empty()) {
    // The repeated groups below are all searched in this view, since Leitor's current group may
    // have moved to veicProd by the time med and arma are read.
    const std::string_view grupo = Leitor.Grupo();
    LerCampos(Leitor, FVersao, kProdInicio, prod);
    if (FVersao >= 4) {
      // Rates and values are taken by position among all of the item's.
      const std::vector<double> p = Ocorrencias(Leitor, det, "pCredPresumido");
      // Collected apart from the rates: each list has its own length, and a gCred whose position
      // lies past the end of one gets 0 for that field only.
      const std::vector<double> v = Ocorrencias(Leitor, det, "vCredPresumido");
      LerRepetidos(Leitor, grupo, "gCred", [&](TLeitor& l, int k) {
        TCredPresumidoCollectionItem& cred = prod.CredPresumido.New();
        cred.cCredPresumido = l.rCampo(tcStr, "cCredPresumido").ToString();
        // k counts from 1 and the vectors from 0. With rates 1.5 and 2 in the item, the second
        // gCred has k = 2, i = 1 and takes 2.
        const auto i = static_cast<std::size_t>(k - 1);
        cred.pCredPresumido = i < p.size() ? p[i] : 0;
        cred.vCredPresumido = i < v.size() ? v[i] : 0;
      });
    }
    // Leitor is still on prod here, because the credits were read through other readers.
    LerCampos(Leitor, FVersao, kProd, prod);

    // NVE is a plain repeated field, so each occurrence is both the group and the tag that is
    // read.
    LerRepetidos(Leitor, grupo, "NVE",
                 [&](TLeitor& l, int) { prod.NVE.New().NVE = l.rCampo(tcStr, "NVE").ToString(); });
    // The additions are searched in the occurrence's own group, which ties each adi to the DI that
    // contains it.
    LerRepetidos(Leitor, grupo, "DI", [&](TLeitor& l, int) {
      DI& di = prod.DI.New();
      LerCampos(l, FVersao, kDI, di);
      LerRepetidos(l, l.Grupo(), "adi",
                   [&](TLeitor& adi, int) { LerCampos(adi, FVersao, kAdi, di.adi.New()); });
    });
    LerRepetidos(Leitor, grupo, "detExport", [&](TLeitor& l, int) {
      Exp& exp = prod.detExport.New();
      LerCampos(l, FVersao, kDetExport, exp);
      // Level 2 and not 4, because in an occurrence's reader detExport itself is level 1. An entry
      // without exportInd keeps the defaults of a new one for those fields.
      if (!l.rExtrai(2, "exportInd").empty()) LerCampos(l, FVersao, kExportInd, exp);
    });
    LerRepetidos(Leitor, grupo, "rastro",
                 [&](TLeitor& l, int) { LerCampos(l, FVersao, kRastro, prod.rastro.New()); });
    // At most one veicProd is read, straight into the product, and it becomes Leitor's current
    // group.
    if (!Leitor.rExtrai(3, "veicProd").empty())
      LerCampos(Leitor, FVersao, kVeicProd, prod.veicProd);
    LerRepetidos(Leitor, grupo, "med",
                 [&](TLeitor& l, int) { LerCampos(l, FVersao, kMed, prod.med.New()); });
    LerRepetidos(Leitor, grupo, "arma",
                 [&](TLeitor& l, int) { LerCampos(l, FVersao, kArma, prod.arma.New()); });

    if (!Leitor.rExtrai(3, "comb").empty()) {
      TComb& comb = prod.comb;
      LerCampos(Leitor, FVersao, kComb, comb);
      // Leitor.Grupo() is still comb at this point; the sub-group extractions below change it, so
      // origComb has to be read first.
      LerRepetidos(Leitor, Leitor.Grupo(), "origComb",
                   [&](TLeitor& l, int) { LerCampos(l, FVersao, kOrigComb, comb.origComb.New()); });
      // The sub-groups of comb all take level 4. Each extraction searches comb at level 3 again,
      // so a missing one does not affect the next.
      if (!Leitor.rExtrai(4, "CIDE").empty()) LerCampos(Leitor, FVersao, kCIDE, comb.CIDE);
      if (!Leitor.rExtrai(4, "encerrante").empty())
        LerCampos(Leitor, FVersao, kEncerrante, comb.encerrante);
      if (!Leitor.rExtrai(4, "ICMSComb").empty()) LerCampos(Leitor, FVersao, kICMSComb, comb.ICMS);
      if (!Leitor.rExtrai(4, "ICMSInter").empty())
        LerCampos(Leitor, FVersao, kICMSInter, comb.ICMSInter);
      if (!Leitor.rExtrai(4, "ICMSCons").empty())
        LerCampos(Leitor, FVersao, kICMSCons, comb.ICMSCons);
    }
  }

  // Takes over level 2 from prod; from here on level 3 means a child of imposto.
  if (!Leitor.rExtrai(2, "imposto").empty()) {
    TImposto& imposto = item.Imposto;
    // Read before ICMS and the other taxes are extracted, while imposto is the current group.
    imposto.vTotTrib = MoedaLida(Leitor.rCampo(tcDe2, "vTotTrib").ToDouble());

    // The order is fixed: kICMS supplies pRedAdRem for the test and CST for RemapearCST, and the
    // remapping leaves a level 4 group as the current one.
    if (!Leitor.rExtrai(3, "ICMS").empty()) {
      LerCampos(Leitor, FVersao, kICMS, imposto.ICMS);
      // The reason of the reduced rate only counts with a reduction.
      if (imposto.ICMS.pRedAdRem != Currency())
        LerCampos(Leitor, FVersao, kMotRedAdRem, imposto.ICMS);
      RemapearCST(Leitor, imposto.ICMS);
    }
    if (!Leitor.rExtrai(3, "ICMSUFDest").empty())
      LerCampos(Leitor, FVersao, kICMSUFDest, imposto.ICMSUFDest);

    if (!Leitor.rExtrai(3, "IPI").empty()) {
      TIPI& ipi = imposto.IPI;
      LerCampos(Leitor, FVersao, kIPI, ipi);
      // Kept only when the group holds neither IPITrib nor IPINT.
      ipi.CST = NFe.Ide.tpNF == TpcnTipoNFe::tnEntrada ? TpcnCstIpi::ipi53 : TpcnCstIpi::ipi03;
      // IPITrib and IPINT are extracted at level 3, in place of IPI, so both are searched in
      // imposto and taking the first does not hide the second. If both were present, the CST of
      // IPINT would stand.
      if (!Leitor.rExtrai(3, "IPITrib").empty()) LerCampos(Leitor, FVersao, kIPITrib, ipi);
      if (!Leitor.rExtrai(3, "IPINT").empty()) LerCampos(Leitor, FVersao, kIPINT, ipi);
    }
    if (!Leitor.rExtrai(3, "II").empty()) LerCampos(Leitor, FVersao, kII, imposto.II);
    if (!Leitor.rExtrai(3, "PIS").empty()) LerCampos(Leitor, FVersao, kPIS, imposto.PIS);
    if (!Leitor.rExtrai(3, "PISST").empty()) LerCampos(Leitor, FVersao, kPISST, imposto.PISST);
    if (!Leitor.rExtrai(3, "COFINS").empty()) LerCampos(Leitor, FVersao, kCOFINS, imposto.COFINS);
    if (!Leitor.rExtrai(3, "COFINSST").empty())
      LerCampos(Leitor, FVersao, kCOFINSST, imposto.COFINSST);
    if (!Leitor.rExtrai(3, "ISSQN").empty()) LerCampos(Leitor, FVersao, kISSQN, imposto.ISSQN);
  }

  // Replacing imposto at level 2 is what makes the IPI extracted at level 3 below the returned tax
  // and not the item's ordinary IPI.
  if (!Leitor.rExtrai(2, "impostoDevol").empty()) {
    LerCampos(Leitor, FVersao, kImpostoDevol, item);
    if (!Leitor.rExtrai(3, "IPI").empty()) LerCampos(Leitor, FVersao, kIPIDevol, item);
  }

  if (!Leitor.rExtrai(2, "obsItem").empty()) {
    // Each tag is read at most once, from its first occurrence in obsItem. A missing one leaves
    // its object untouched.
    for (auto [tag, obs] : {std::pair{"obsCont", &item.obsCont}, {"obsFisco", &item.obsFisco}})
      if (!Leitor.rExtrai(3, tag).empty()) LerObservacao(Leitor, tag, *obs);
  }
}

}  // namespace orv
