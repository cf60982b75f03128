#pragma once

// Document model: additional information (infAdic with observation fields and legal processes),
// export, purchase, sugar-cane supply and the agricultural group.

#include <string>

#include "dfe/text/currency.h"
#include "nfe/model/item_enums.h"
#include "nfe/model/model_list.h"

namespace orv {

// obsCont and obsFisco: the same fields.
template <class Tag>
struct TObservacao : TAssignable<TObservacao<Tag>> {
  std::string xCampo;
  std::string xTexto;

  bool operator==(const TObservacao&) const = default;
};
using TobsContCollectionItem = TObservacao<struct TobsContTag>;
using TobsFiscoCollectionItem = TObservacao<struct TobsFiscoTag>;
using TobsContCollection = TNFeCollection<TobsContCollectionItem>;
using TobsFiscoCollection = TNFeCollection<TobsFiscoCollectionItem>;

// procRef: legal process.
struct TprocRefCollectionItem : TAssignable<TprocRefCollectionItem> {
  std::string nProc;
  TpcnIndicadorProcesso indProc{};
  TtpAto tpAto{};

  bool operator==(const TprocRefCollectionItem&) const = default;
};
using TprocRefCollection = TNFeCollection<TprocRefCollectionItem>;

// infAdic.
struct TInfAdic : TAssignable<TInfAdic> {
  std::string infAdFisco;
  std::string infCpl;
  TobsContCollection obsCont;
  TobsFiscoCollection obsFisco;
  TprocRefCollection procRef;

  bool operator==(const TInfAdic&) const = default;
};

// exporta: state and place of shipment (UFembarq and xLocEmbarq before layout 3.10).
struct TExporta : TAssignable<TExporta> {
  std::string UFembarq;
  std::string xLocEmbarq;
  std::string UFSaidaPais;
  std::string xLocExporta;
  std::string xLocDespacho;

  bool operator==(const TExporta&) const = default;
};

// compra.
struct TCompra : TAssignable<TCompra> {
  std::string xNEmp;
  std::string xPed;
  std::string xCont;

  bool operator==(const TCompra&) const = default;
};

// forDia: daily supply of sugar cane.
struct TForDiaCollectionItem : TAssignable<TForDiaCollectionItem> {
  int dia = 0;
  Currency qtde;

  bool operator==(const TForDiaCollectionItem&) const = default;
};
using TForDiaCollection = TNFeCollection<TForDiaCollectionItem>;

struct TDeducCollectionItem : TAssignable<TDeducCollectionItem> {
  std::string xDed;
  Currency vDed;

  bool operator==(const TDeducCollectionItem&) const = default;
};
using TDeducCollection = TNFeCollection<TDeducCollectionItem>;

// cana: sugar-cane supply.
struct Tcana : TAssignable<Tcana> {
  std::string safra;
  std::string ref;
  TForDiaCollection fordia;
  double qTotMes = 0;
  double qTotAnt = 0;
  double qTotGer = 0;
  TDeducCollection deduc;
  Currency vFor;
  Currency vTotDed;
  Currency vLiqFor;

  bool operator==(const Tcana&) const = default;
};

// defensivo: pesticide prescription.
struct TdefensivoCollectionItem : TAssignable<TdefensivoCollectionItem> {
  std::string nReceituario;
  std::string CPFRespTec;

  bool operator==(const TdefensivoCollectionItem&) const = default;
};
using TdefensivoCollection = TNFeCollection<TdefensivoCollectionItem>;

// guiaTransito: animal or plant transit guide.
struct TguiaTransito : TAssignable<TguiaTransito> {
  std::string UFGuia;
  TtpGuia tpGuia = TtpGuia::tpgNenhum;
  std::string serieGuia;
  std::string nGuia;

  bool operator==(const TguiaTransito&) const = default;
};

// agropecuario.
struct Tagropecuario : TAssignable<Tagropecuario> {
  TdefensivoCollection defensivo;
  TguiaTransito guiaTransito;

  bool operator==(const Tagropecuario&) const = default;
};

}  // namespace orv
