#pragma once

// Document model: transport (transp) with carrier, withheld transport ICMS, vehicle, trailers and
// volumes with their seals.

#include <string>

#include "dfe/text/currency.h"
#include "nfe/model/item_enums.h"
#include "nfe/model/model_list.h"

namespace orv {

// transporta: carrier.
struct TTransporta : TAssignable<TTransporta> {
  std::string CNPJCPF;
  std::string xNome;
  std::string IE;
  std::string xEnder;
  std::string xMun;
  std::string UF;

  bool operator==(const TTransporta&) const = default;
};

// retTransp: ICMS withheld on transport.
struct TretTransp : TAssignable<TretTransp> {
  Currency vServ;
  Currency vBCRet;
  Currency pICMSRet;
  Currency vICMSRet;
  std::string CFOP;
  int cMunFG = 0;

  bool operator==(const TretTransp&) const = default;
};

// Vehicle (veicTransp) and trailer (reboque): the same fields.
template <class Tag>
struct TVeiculo : TAssignable<TVeiculo<Tag>> {
  std::string placa;
  std::string UF;
  std::string RNTC;

  bool operator==(const TVeiculo&) const = default;
};
using TveicTransp = TVeiculo<struct TveicTranspTag>;
using TReboqueCollectionItem = TVeiculo<struct TReboqueTag>;
using TReboqueCollection = TNFeCollection<TReboqueCollectionItem>;

// lacres: seal of a volume.
struct TLacresCollectionItem : TAssignable<TLacresCollectionItem> {
  std::string nLacre;

  bool operator==(const TLacresCollectionItem&) const = default;
};
using TLacresCollection = TNFeCollection<TLacresCollectionItem>;

// vol: volume.
struct TVolCollectionItem : TAssignable<TVolCollectionItem> {
  int qVol = 0;
  std::string esp;
  std::string marca;
  std::string nVol;
  Currency pesoL;
  Currency pesoB;
  TLacresCollection Lacres;

  bool operator==(const TVolCollectionItem&) const = default;
};
using TVolCollection = TNFeCollection<TVolCollectionItem>;

// transp.
struct TTransp : TAssignable<TTransp> {
  TpcnModalidadeFrete modFrete{};
  TTransporta Transporta;
  TretTransp retTransp;
  TveicTransp veicTransp;
  TVolCollection Vol;
  TReboqueCollection Reboque;
  std::string vagao;
  std::string balsa;

  bool operator==(const TTransp&) const = default;
};

}  // namespace orv
