#pragma once

// Document model: the items (det) with their product (prod) and its sub-groups: import
// declarations, export details, traceability batches, vehicle, medicines, weapons, fuel and
// presumed credits. Money, quantities and rates are Currency; the unit prices vUnCom and vUnTrib
// and the presumed-credit values are doubles.

#include <string>
#include <utility>

#include "dfe/text/currency.h"
#include "nfe/model/item_enums.h"
#include "nfe/model/item_taxes.h"
#include "nfe/model/model_list.h"
#include "platform/clock.h"

namespace orv {

// NVE code.
struct TNVECollectionItem : TAssignable<TNVECollectionItem> {
  std::string NVE;

  bool operator==(const TNVECollectionItem&) const = default;
};
using TNVECollection = TNFeCollection<TNVECollectionItem>;

// adi: addition of an import declaration.
struct TAdiCollectionItem : TAssignable<TAdiCollectionItem> {
  int nAdicao = 0;
  int nSeqAdi = 0;
  std::string cFabricante;
  Currency vDescDI;
  std::string nDraw;

  bool operator==(const TAdiCollectionItem&) const = default;
};
using TAdiCollection = TNFeCollection<TAdiCollectionItem>;

// DI: import declaration.
struct TDICollectionItem : TAssignable<TDICollectionItem> {
  std::string nDi;
  TDateTime dDi = 0;
  std::string xLocDesemb;
  std::string UFDesemb;
  TDateTime dDesemb = 0;
  TpcnTipoViaTransp tpViaTransp{};
  Currency vAFRMM;
  TpcnTipoIntermedio tpIntermedio{};
  std::string CNPJ;
  std::string UFTerceiro;
  std::string cExportador;
  TAdiCollection adi;

  bool operator==(const TDICollectionItem&) const = default;
};
using TDICollection = TNFeCollection<TDICollectionItem>;

struct TdetExportCollectionItem : TAssignable<TdetExportCollectionItem> {
  std::string nDraw;
  std::string nRE;
  std::string chNFe;
  Currency qExport;

  bool operator==(const TdetExportCollectionItem&) const = default;
};
using TdetExportCollection = TNFeCollection<TdetExportCollectionItem>;

// rastro: traceability batch.
struct TRastroCollectionItem : TAssignable<TRastroCollectionItem> {
  std::string nLote;
  Currency qLote;
  TDateTime dFab = 0;
  TDateTime dVal = 0;
  std::string cAgreg;

  bool operator==(const TRastroCollectionItem&) const = default;
};
using TRastroCollection = TNFeCollection<TRastroCollectionItem>;

// veicProd: new vehicle. pesoL, pesoB, pot, Cilin, CMT and dist stay texts as the layout gives
// them.
struct TveicProd : TAssignable<TveicProd> {
  TpcnTipoOperacao tpOP{};
  std::string chassi;
  std::string cCor;
  std::string xCor;
  std::string pot;
  std::string Cilin;
  std::string pesoL;
  std::string pesoB;
  std::string nSerie;
  std::string tpComb;
  std::string nMotor;
  std::string CMT;
  std::string dist;
  int anoMod = 0;
  int anoFab = 0;
  std::string tpPint;
  int tpVeic = 0;
  int espVeic = 0;
  std::string VIN;
  TpcnCondicaoVeiculo condVeic{};
  std::string cMod;
  std::string cCorDENATRAN;
  int lota = 0;
  int tpRest = 0;

  // Description of tpComb ("02 - GASOLINA"); tpComb itself for a code outside 1 to 18 or a text
  // that is not a number.
  std::string CombDescricao() const;

  bool operator==(const TveicProd&) const = default;
};

// med: medicine.
struct TMedCollectionItem : TAssignable<TMedCollectionItem> {
  std::string cProdANVISA;
  std::string xMotivoIsencao;
  std::string nLote;
  Currency qLote;
  TDateTime dFab = 0;
  TDateTime dVal = 0;
  Currency vPMC;

  bool operator==(const TMedCollectionItem&) const = default;
};
using TMedCollection = TNFeCollection<TMedCollectionItem>;

// arma: weapon.
struct TArmaCollectionItem : TAssignable<TArmaCollectionItem> {
  TpcnTipoArma tpArma{};
  std::string nSerie;
  std::string nCano;
  std::string descr;

  bool operator==(const TArmaCollectionItem&) const = default;
};
using TArmaCollection = TNFeCollection<TArmaCollectionItem>;

struct TCIDE : TAssignable<TCIDE> {
  Currency qBCProd;
  Currency vAliqProd;
  Currency vCIDE;

  bool operator==(const TCIDE&) const = default;
};

struct TICMSComb : TAssignable<TICMSComb> {
  Currency vBCICMS;
  Currency vICMS;
  Currency vBCICMSST;
  Currency vICMSST;

  bool operator==(const TICMSComb&) const = default;
};

struct TICMSInter : TAssignable<TICMSInter> {
  Currency vBCICMSSTDest;
  Currency vICMSSTDest;

  bool operator==(const TICMSInter&) const = default;
};

struct TICMSCons : TAssignable<TICMSCons> {
  Currency vBCICMSSTCons;
  Currency vICMSSTCons;
  std::string UFcons;

  bool operator==(const TICMSCons&) const = default;
};

// Pump meter readings.
struct Tencerrante : TAssignable<Tencerrante> {
  int nBico = 0;
  int nBomba = 0;
  int nTanque = 0;
  Currency vEncIni;
  Currency vEncFin;

  bool operator==(const Tencerrante&) const = default;
};

// origComb: fuel origin.
struct TorigCombCollectionItem : TAssignable<TorigCombCollectionItem> {
  TindImport indImport{};
  int cUFOrig = 0;
  Currency pOrig;

  bool operator==(const TorigCombCollectionItem&) const = default;
};
using TorigCombCollection = TNFeCollection<TorigCombCollectionItem>;

// comb: fuel.
struct TComb : TAssignable<TComb> {
  int cProdANP = 0;
  Currency pMixGN;
  std::string descANP;
  Currency pGLP;
  Currency pGNn;
  Currency pGNi;
  Currency vPart;
  std::string CODIF;
  Currency qTemp;
  std::string UFcons;
  TCIDE CIDE;
  TICMSComb ICMS;
  TICMSInter ICMSInter;
  TICMSCons ICMSCons;
  Tencerrante encerrante;
  Currency pBio;
  TorigCombCollection origComb;

  bool operator==(const TComb&) const = default;
};

// gCred: presumed credit.
struct TCredPresumidoCollectionItem : TAssignable<TCredPresumidoCollectionItem> {
  std::string cCredPresumido;
  double pCredPresumido = 0;
  double vCredPresumido = 0;

  bool operator==(const TCredPresumidoCollectionItem&) const = default;
};
using TCredPresumidoCollection = TNFeCollection<TCredPresumidoCollectionItem>;

// prod.
struct TProd : TAssignable<TProd> {
  std::string cProd;
  // Item number (the nItem attribute of det, from 1).
  int nItem = 0;
  std::string cEAN;
  // Bar code other than the GTIN.
  std::string cBarra;
  std::string xProd;
  std::string NCM;
  TNVECollection NVE;
  std::string EXTIPI;
  std::string CFOP;
  std::string uCom;
  Currency qCom;
  double vUnCom = 0;
  Currency vProd;
  std::string cEANTrib;
  std::string cBarraTrib;
  std::string uTrib;
  Currency qTrib;
  double vUnTrib = 0;
  Currency vFrete;
  Currency vSeg;
  Currency vDesc;
  Currency vOutro;
  // Whether the item's value enters the document total.
  TpcnIndicadorTotal IndTot{};
  TDICollection DI;
  std::string xPed;
  std::string nItemPed;
  TdetExportCollection detExport;
  TRastroCollection rastro;
  TveicProd veicProd;
  TMedCollection med;
  TArmaCollection arma;
  TComb comb;
  std::string nRECOPI;
  std::string nFCI;
  std::string CEST;
  TpcnIndEscala indEscala = TpcnIndEscala::ieNenhum;
  std::string CNPJFab;
  std::string cBenef;
  TCredPresumidoCollection CredPresumido;

  // Stores the text unchanged.
  void SetCFOP(std::string value) { CFOP = std::move(value); }

  bool operator==(const TProd&) const = default;
};

// Per-item observation to the taxpayer (obsCont) or to the tax office (obsFisco).
struct TobsItem : TAssignable<TobsItem> {
  std::string xCampo;
  std::string xTexto;

  bool operator==(const TobsItem&) const = default;
};

// Item of a referenced electronic document.
struct TDFeReferenciado : TAssignable<TDFeReferenciado> {
  std::string chaveAcesso;
  int nItem = 0;

  bool operator==(const TDFeReferenciado&) const = default;
};

// det: one item.
struct TDetCollectionItem : TAssignable<TDetCollectionItem> {
  TProd Prod;
  TImposto Imposto;
  // Returned goods.
  Currency pDevol;
  Currency vIPIDevol;
  std::string infAdProd;
  TobsItem obsCont;
  TobsItem obsFisco;
  TDFeReferenciado DFeReferenciado;

  bool operator==(const TDetCollectionItem&) const = default;
};
using TDetCollection = TNFeCollection<TDetCollectionItem>;

}  // namespace orv
