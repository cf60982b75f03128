/*
 * Holds totals as plain values: nothing here adds them up, rounds them or checks them against each
 * other, so whoever fills a field is responsible for its consistency. Two separate trees exist,
 * one rooted in TTotal with Currency amounts and one in TIBSCBSSelTot with doubles, and neither
 * refers to the other. Each struct passes itself to TAssignable and has a defaulted comparison, so
 * comparing a root compares its nested groups too.
 */
#pragma once

// Document model: the totals (ICMS, ISSQN and withheld-tax totals) and the reform totals of the
// selective tax, IBS and CBS (doubles).

#include "dfe/fiscal/tax_codes.h"
#include "dfe/text/currency.h"
#include "nfe/model/model_list.h"
#include "platform/clock.h"

namespace orv {

struct TICMSTot : TAssignable<TICMSTot> {
  Currency vBC;
  Currency vICMS;
  Currency vICMSDeson;
  Currency vFCPUFDest;
  Currency vICMSUFDest;
  Currency vICMSUFRemet;
  Currency vFCP;
  Currency vBCST;
  Currency vST;
  Currency vFCPST;
  Currency vFCPSTRet;
  Currency vProd;
  Currency vFrete;
  Currency vSeg;
  Currency vDesc;
  Currency vII;
  Currency vIPI;
  Currency vIPIDevol;
  Currency vPIS;
  Currency vCOFINS;
  Currency vOutro;
  Currency vNF;
  Currency vTotTrib;
  Currency vICMSMono;
  Currency vICMSMonoReten;
  Currency vICMSMonoRet;
  Currency qBCMono;
  Currency qBCMonoReten;
  Currency qBCMonoRet;

  // The defaulted comparison takes in every member, so a new field is covered without a change
  // here.
  bool operator==(const TICMSTot&) const = default;
};

struct TISSQNtot : TAssignable<TISSQNtot> {
  Currency vServ;
  Currency vBC;
  Currency vISS;
  Currency vPIS;
  Currency vCOFINS;
  // Service date.
  TDateTime dCompet = 0;
  Currency vDeducao;
  Currency vOutro;
  Currency vDescIncond;
  Currency vDescCond;
  Currency vISSRet;
  // The braces give the enumerator value zero; without them the field would start indeterminate.
  TpcnRegTribISSQN cRegTrib{};

  bool operator==(const TISSQNtot&) const = default;
};

// retTrib: withheld taxes.
struct TretTrib : TAssignable<TretTrib> {
  Currency vRetPIS;
  Currency vRetCOFINS;
  Currency vRetCSLL;
  Currency vBCIRRF;
  Currency vIRRF;
  Currency vBCRetPrev;
  Currency vRetPrev;

  bool operator==(const TretTrib&) const = default;
};

// total.
struct TTotal : TAssignable<TTotal> {
  TICMSTot ICMSTot;
  TISSQNtot ISSQNtot;
  TretTrib retTrib;

  bool operator==(const TTotal&) const = default;
};

// --- Reform totals ----------------------------------------------------------------------------

// Selective tax.
struct TgSel : TAssignable<TgSel> {
  // Doubles need the explicit zero to start defined. They compare exactly, so a total summed as
  // 0.1 + 0.2 differs from one set to 0.3.
  double vBCSel = 0;
  double vImpSel = 0;

  bool operator==(const TgSel&) const = default;
};

struct TgIBSUFTot : TAssignable<TgIBSUFTot> {
  double vDif = 0;
  double vDevTrib = 0;
  double vDeson = 0;
  double vIBSUF = 0;

  bool operator==(const TgIBSUFTot&) const = default;
};

struct TgIBSMunTot : TAssignable<TgIBSMunTot> {
  double vDif = 0;
  double vDevTrib = 0;
  double vDeson = 0;
  double vIBSMun = 0;
  // Kept in the municipal group, so it is reached as gIBS.gIBSMunTot.vIBSTot and not directly on
  // TgIBS.
  double vIBSTot = 0;

  bool operator==(const TgIBSMunTot&) const = default;
};

// IBS totals; the presumed credit is named vCresPres.
struct TgIBS : TAssignable<TgIBS> {
  TgIBSUFTot gIBSUFTot;
  TgIBSMunTot gIBSMunTot;
  double vCresPres = 0;
  double vCredPresCondSus = 0;

  bool operator==(const TgIBS&) const = default;
};

// CBS totals; the presumed credit is named vCresPres.
struct TgCBSTot : TAssignable<TgCBSTot> {
  double vCresPres = 0;
  double vCredPresCondSus = 0;
  // The same three names also occur in both IBS groups; each group keeps its own values.
  double vDif = 0;
  double vDevTrib = 0;
  double vDeson = 0;
  double vCBS = 0;

  bool operator==(const TgCBSTot&) const = default;
};

// Single-phase totals.
struct TgMono : TAssignable<TgMono> {
  double vTotIBSMono = 0;
  double vTotCBSMono = 0;
  double vTotNF = 0;

  bool operator==(const TgMono&) const = default;
};

struct TIBSCBSSelTot : TAssignable<TIBSCBSSelTot> {
  TgSel gSel;
  double vBCIBSCBS = 0;
  TgIBS gIBS;
  TgCBSTot gCBS;
  TgMono gMono;

  bool operator==(const TIBSCBSSelTot&) const = default;
};

}  // namespace orv
