#pragma once

// Document model: the taxes of one item (imposto): ICMS, IPI, import tax, PIS and COFINS with
// their substitution groups, ISSQN, the interstate sharing for final consumers, and the reform
// group with the selective tax and IBS/CBS. Names beginning with p are percentages, with v values,
// with q quantities; ad and vAliqProd are rates per unit of quantity. Reform values are doubles.

#include <string>

#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/tax_codes.h"
#include "dfe/text/currency.h"
#include "nfe/model/item_enums.h"
#include "nfe/model/model_list.h"

namespace orv {

// ICMS: the values of whichever situation the item uses (CST in the normal regime, CSOSN in the
// simplified one, orig common to both); the writer picks the XML group from them.
struct TICMS : TAssignable<TICMS> {
  TpcnOrigemMercadoria orig{};
  TpcnCSTIcms CST{};
  TpcnCSOSNIcms CSOSN{};
  TpcnDeterminacaoBaseIcms modBC{};
  Currency pRedBC;
  Currency vBC;
  Currency pICMS;
  Currency vICMS;
  // May hold kNaoInformado.
  TpcnDeterminacaoBaseIcmsST modBCST{};
  Currency pMVAST;
  Currency pRedBCST;
  Currency vBCST;
  Currency pICMSST;
  Currency vICMSST;
  std::string UFST;
  Currency pBCOp;
  Currency vBCSTRet;
  Currency vICMSSTRet;
  // May hold kNaoInformado.
  TpcnMotivoDesoneracaoICMS motDesICMS{};
  Currency pCredSN;
  Currency vCredICMSSN;
  Currency vBCSTDest;
  Currency vICMSSTDest;
  Currency vICMSDeson;
  Currency vICMSOp;
  Currency pDif;
  Currency vICMSDif;
  Currency vBCFCP;
  Currency pFCP;
  Currency vFCP;
  Currency vBCFCPST;
  Currency pFCPST;
  Currency vFCPST;
  Currency vBCFCPSTRet;
  Currency pFCPSTRet;
  Currency vFCPSTRet;
  Currency pST;
  Currency pRedBCEfet;
  Currency vBCEfet;
  Currency pICMSEfet;
  Currency vICMSEfet;
  Currency vICMSSubstituto;
  Currency vICMSSTDeson;
  // May hold kNaoInformado.
  TpcnMotivoDesoneracaoICMS motDesICMSST{};
  Currency pFCPDif;
  Currency vFCPDif;
  Currency vFCPEfet;
  Currency adRemICMS;
  Currency vICMSMono;
  Currency qBCMono;
  Currency adRemICMSReten;
  Currency vICMSMonoReten;
  Currency qBCMonoReten;
  Currency pRedAdRem;
  TmotRedAdRem motRedAdRem{};
  Currency vICMSMonoOp;
  Currency vICMSMonoDif;
  Currency adRemICMSRet;
  Currency vICMSMonoRet;
  Currency qBCMonoRet;
  TIndicadorEx indDeduzDeson = TIndicadorEx::tieNenhum;
  std::string cBenefRBC;

  bool operator==(const TICMS&) const = default;
};

// IPI (IPITrib or IPINT by CST).
struct TIPI : TAssignable<TIPI> {
  std::string clEnq;
  std::string CNPJProd;
  std::string cSelo;
  int qSelo = 0;
  std::string cEnq;
  TpcnCstIpi CST{};
  Currency vBC;
  Currency qUnid;
  Currency vUnid;
  Currency pIPI;
  Currency vIPI;

  bool operator==(const TIPI&) const = default;
};

// II: import tax.
struct TII : TAssignable<TII> {
  Currency vBc;
  Currency vDespAdu;
  Currency vII;
  Currency vIOF;

  bool operator==(const TII&) const = default;
};

struct TPIS : TAssignable<TPIS> {
  TpcnCstPis CST{};
  Currency vBC;
  Currency pPIS;
  Currency vPIS;
  Currency qBCProd;
  Currency vAliqProd;

  bool operator==(const TPIS&) const = default;
};

struct TPISST : TAssignable<TPISST> {
  Currency vBc;
  Currency pPis;
  Currency qBCProd;
  Currency vAliqProd;
  Currency vPIS;
  TIndSomaPISST indSomaPISST{};

  bool operator==(const TPISST&) const = default;
};

struct TCOFINS : TAssignable<TCOFINS> {
  TpcnCstCofins CST{};
  Currency vBC;
  Currency pCOFINS;
  Currency vCOFINS;
  Currency vBCProd;
  Currency vAliqProd;
  Currency qBCProd;

  bool operator==(const TCOFINS&) const = default;
};

struct TCOFINSST : TAssignable<TCOFINSST> {
  Currency vBC;
  Currency pCOFINS;
  Currency qBCProd;
  Currency vAliqProd;
  Currency vCOFINS;
  TIndSomaCOFINSST indSomaCOFINSST{};

  bool operator==(const TCOFINSST&) const = default;
};

struct TISSQN : TAssignable<TISSQN> {
  Currency vBC;
  Currency vAliq;
  Currency vISSQN;
  int cMunFG = 0;
  std::string cListServ;
  TpcnISSQNcSitTrib cSitTrib{};
  Currency vDeducao;
  Currency vOutro;
  Currency vDescIncond;
  Currency vDescCond;
  TpcnindISSRet indISSRet{};
  Currency vISSRet;
  TpcnindISS indISS{};
  std::string cServico;
  int cMun = 0;
  int cPais = 0;
  std::string nProcesso;
  TpcnindIncentivo indIncentivo{};

  bool operator==(const TISSQN&) const = default;
};

// ICMSUFDest: interstate sharing for a final consumer.
struct TICMSUFDest : TAssignable<TICMSUFDest> {
  Currency vBCUFDest;
  Currency vBCFCPUFDest;
  Currency pFCPUFDest;
  Currency pICMSUFDest;
  Currency pICMSInter;
  Currency pICMSInterPart;
  Currency vFCPUFDest;
  Currency vICMSUFDest;
  Currency vICMSUFRemet;

  bool operator==(const TICMSUFDest&) const = default;
};

// --- Reform group of the item -----------------------------------------------------------------

// Classification of the selective tax.
struct Tseletivo : TAssignable<Tseletivo> {
  std::string cClassTrib;

  bool operator==(const Tseletivo&) const = default;
};

// Selective tax values.
struct TgImpSel : TAssignable<TgImpSel> {
  double vBCImpSel = 0;
  double pImpSel = 0;
  double pImpSelEspec = 0;
  std::string uTrib;
  double qTrib = 0;
  double vImpSel = 0;

  bool operator==(const TgImpSel&) const = default;
};

// Deferral.
struct TgDif : TAssignable<TgDif> {
  double pDif = 0;
  double vDif = 0;

  bool operator==(const TgDif&) const = default;
};

// Returned tax.
struct TgDevTrib : TAssignable<TgDevTrib> {
  double vDevTrib = 0;

  bool operator==(const TgDevTrib&) const = default;
};

// Rate reduction.
struct TgRed : TAssignable<TgRed> {
  double pRedAliq = 0;
  double pAliqEfet = 0;

  bool operator==(const TgRed&) const = default;
};

struct TgDesonUF : TAssignable<TgDesonUF> {
  std::string cClassTrib;
  double vBC = 0;
  double pAliq = 0;
  double vDeson = 0;
  double vIBSUF = 0;

  bool operator==(const TgDesonUF&) const = default;
};

struct TgDesonMun : TAssignable<TgDesonMun> {
  std::string cClassTrib;
  double vBC = 0;
  double pAliq = 0;
  double vDeson = 0;
  double vIBSMun = 0;

  bool operator==(const TgDesonMun&) const = default;
};

struct TgDesonCBS : TAssignable<TgDesonCBS> {
  std::string cClassTrib;
  double vBC = 0;
  double pAliq = 0;
  double vDeson = 0;
  double vCBS = 0;

  bool operator==(const TgDesonCBS&) const = default;
};

// Presumed credit.
struct TgIBSCBSCredPres : TAssignable<TgIBSCBSCredPres> {
  int cCredPres = 0;
  double pCredPres = 0;
  double vCredPres = 0;
  double vCredPresCondSus = 0;

  bool operator==(const TgIBSCBSCredPres&) const = default;
};

// State IBS.
struct TgIBSUF : TAssignable<TgIBSUF> {
  double pIBSUF = 0;
  double vTribOp = 0;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  TgDesonUF gDeson;

  bool operator==(const TgIBSUF&) const = default;
};

// Municipal IBS.
struct TgIBSMun : TAssignable<TgIBSMun> {
  double pIBSMun = 0;
  double vTribOp = 0;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  TgDesonMun gDeson;

  bool operator==(const TgIBSMun&) const = default;
};

struct TgCBS : TAssignable<TgCBS> {
  double pCBS = 0;
  double vTribOp = 0;
  TgIBSCBSCredPres gCBSCredPres;
  TgDif gDif;
  TgDevTrib gDevTrib;
  TgRed gRed;
  TgDesonCBS gDeson;

  bool operator==(const TgCBS&) const = default;
};

// IBS and CBS of the item.
struct TgIBSCBS : TAssignable<TgIBSCBS> {
  double vBC = 0;
  TgIBSUF gIBSUF;
  TgIBSMun gIBSMun;
  TgIBSCBSCredPres gIBSCredPres;
  TgCBS gCBS;

  bool operator==(const TgIBSCBS&) const = default;
};

// Single-phase taxation.
struct TgIBSCBSMono : TAssignable<TgIBSCBSMono> {
  double qBCMono = 0;
  double adRemIBS = 0;
  double adRemCBS = 0;
  double vIBSMono = 0;
  double vCBSMono = 0;
  double qBCMonoReten = 0;
  double adRemIBSReten = 0;
  double vIBSMonoReten = 0;
  double pCredPresIBS = 0;
  double vCRedPresIBS = 0;
  double pCredPresCBS = 0;
  double vCredPresCBS = 0;
  double pDifIBS = 0;
  double vIBSMonoDif = 0;
  double pDifCBS = 0;
  double vCBSMonoDif = 0;
  double vTotIBSMono = 0;
  double vTotCBSMono = 0;

  bool operator==(const TgIBSCBSMono&) const = default;
};

// Selective tax and IBS/CBS of the item.
struct TIBSCBSSel : TAssignable<TIBSCBSSel> {
  Tseletivo seletivo;
  TgImpSel gImpSel;
  std::string cClassTrib;
  TindPerecimento indPerecimento{};
  TgIBSCBS gIBSCBS;
  TgIBSCBSMono gIBSCBSMono;

  bool operator==(const TIBSCBSSel&) const = default;
};

// imposto.
struct TImposto : TAssignable<TImposto> {
  // Approximate total of taxes.
  Currency vTotTrib;
  TICMS ICMS;
  TIPI IPI;
  TII II;
  TPIS PIS;
  TPISST PISST;
  TCOFINS COFINS;
  TCOFINSST COFINSST;
  TISSQN ISSQN;
  TICMSUFDest ICMSUFDest;
  TIBSCBSSel IBSCBSSel;

  bool operator==(const TImposto&) const = default;
};

}  // namespace orv
